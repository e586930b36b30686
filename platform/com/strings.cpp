// 16-byte ids and length-prefixed UTF-16 strings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/types.h"

namespace platform::com {

namespace {

// Converts ids and strings between their text, UTF-8 and UTF-16 forms and manages the memory of
// BSTRs. A BSTR points just behind a 32-bit byte length in a malloc block, so it must be freed
// through SysFreeString and not with free. The allocation functions all build on allocate, and the
// length functions read the prefix instead of scanning for a terminator. The UTF converters do not
// fail on malformed input but put U+FFFD in its place.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller guarantees that the field lies inside the text and has at most 8 digits, the most
// that 32 bits hold. "1A" gives 1, then (1 << 4) | 10 = 0x1A. On failure out may hold the digits
// read so far.
bool hexField(std::string_view text, std::size_t at, int digits, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(text[at + static_cast<std::size_t>(i)]);
        if (v < 0) return false;
        out = (out << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

// The 32-bit byte length stands in front of the text.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

BSTR allocate(std::size_t bytes) {
    // Keeps the byte count within the 32-bit prefix.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    // Room for the prefix, the text and a 16-bit terminator.
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    // Counts the text's bytes without the terminator. The text itself is still uninitialised on
    // return, and the callers fill it.
    std::uint32_t length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

// Example for three bytes: U+20AC gives E2 82 AC. Surrogates are not tested here; utf8FromUtf16
// replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool parseGuid(std::string_view text, GUID& out) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    // The length is tested first, which makes the fixed indexes here and the hexField calls below
    // stay inside the text.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return false;
    // Filled apart from out, so a failed parse leaves the caller's id unchanged.
    GUID g;
    std::uint32_t v = 0;
    if (!hexField(text, 0, 8, g.Data1)) return false;
    if (!hexField(text, 9, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!hexField(text, 14, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Offsets of the last eight bytes; the step from 21 to 24 skips the hyphen at 23.
    const std::size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hexField(text, at[i], 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    out = g;
    return true;
}

std::string formatGuid(const GUID& id) {
    // The text takes 38 characters and a terminator, 39 in all. parseGuid accepts the result with
    // its braces.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return buffer;
}

BSTR SysAllocString(const OLECHAR* text) {
    // Null stays null, while an empty text gives a BSTR of length zero that is not null.
    if (!text) return nullptr;
    std::size_t n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Widened before multiplying: with a 64-bit size_t, a length of 0x80000000 gives 0x100000000
    // bytes, which allocate refuses, instead of wrapping to 0.
    BSTR s = allocate(std::size_t{length} * sizeof(OLECHAR));
    if (s && text) std::memcpy(s, text, std::size_t{length} * sizeof(OLECHAR));
    if (s && !text) std::memset(s, 0, std::size_t{length} * sizeof(OLECHAR));
    return s;
}

// The length is in bytes and may be odd; SysStringLen then rounds down, so 5 bytes count as 2
// characters.
BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    BSTR s = allocate(length);
    if (!s) return nullptr;
    char* at = reinterpret_cast<char*>(s);
    if (bytes)
        std::memcpy(at, bytes, length);
    else
        std::memset(at, 0, length);
    return s;
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return 0;
    // Copied before the old string is freed, so text may point into *target, and a failed
    // allocation leaves the old string in place. A null text sets *target to null and succeeds.
    BSTR copy = SysAllocString(text);
    if (text && !copy) return 0;
    SysFreeString(*target);
    *target = copy;
    return 1;
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
    return length;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence turns into more UTF-16 units than it has
    // bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    auto continuation = [&](std::size_t k) {
        return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // The defaults cover a bad byte: one U+FFFD, then decoding resumes at the next byte. E2 82
        // 41 thus gives two U+FFFD and "A".
        char32_t c = 0xFFFD;
        std::size_t used = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0 && continuation(1)) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            used = 2;
            // Rejects overlong forms: C1 81 would decode to 0x41, but becomes a single U+FFFD for
            // both bytes.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            used = 3;
            // Refuses overlong forms and also encoded surrogates, which are not characters.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
            c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            used = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        i += used;
        if (c >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and
            // whose low ten bits give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra ++i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

BSTR bstrFromUtf8(std::string_view text) {
    std::u16string wide = utf16FromUtf8(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string utf8FromBstr(BSTR text) {
    if (!text) return {};
    // The length comes from the prefix, so zero characters inside the text are kept.
    return utf8FromUtf16(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace platform::com
