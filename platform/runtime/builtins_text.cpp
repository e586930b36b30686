/*
 * Implements text built-ins on language values and plain strings: comparison, printf-style
 * formatting, number reading, set union, case mapping and trimming. Formatting runs in stages:
 * escapes are resolved, the result is cut into pieces of literal text plus one conversion, and the
 * pieces are replayed while a cursor over the arguments still has elements. Reading a number tries
 * a short path for plain decimals first and a full grammar second, with NaN as the answer for text
 * that is no number. The Value overloads unpack cells and char arrays, then rely on the same
 * helpers as the string overloads. No state outlives a call.
 */
#include "builtins_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#include "ascii_case.h"
#include "errors.h"

namespace platform::runtime {

namespace {

// NUL counts as blank, so zero-padded text trims like space-padded text. The character set in the
// matrix branch of strtrim lists the same seven characters and has to change together with this
// one.
bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

// A logical array shaped like `shape`.
Value logicalShaped(const Value& shape, const std::vector<bool>& flags) {
    // Each flag becomes 1.0 or 0.0. The flags must be in the element order of `shape` and as many
    // as it has elements.
    std::vector<double> d(flags.begin(), flags.end());
    Value out = Value::matrix(shape.rows(), shape.cols(), std::move(d), ClassId::Logical);
    if (shape.dims().size() > 2) out.reshape(shape.dims());
    return out;
}

// The view borrows the characters held by `v` and copies nothing, so it must not be used after `v`
// is gone or changed.
std::string_view charData(const Value& v) {
    auto c = v.chars();
    return {c.data(), c.size()};
}

// Comparison of two values as texts: both char arrays, equal sizes (or both empty) and contents.
// n: compare only the first n characters (texts must have at least n).
bool textsEqual(const Value& a, const Value& b, bool ignoreCase, std::optional<std::size_t> n) {
    // Anything that is not a char array is unequal to everything, itself included: comparing the
    // number 5 with the number 5 gives false.
    if (!a.isChar() || !b.isChar()) return false;
    std::string_view x = charData(a), y = charData(b);
    if (n) {
        // Zero characters always agree, whatever the two texts hold. This is tested after the char
        // check, so a number still compares false.
        if (*n == 0) return true;
        // A text shorter than n fails even when both are identical: "abc" against "abc" with n = 4
        // is false.
        if (x.size() < *n || y.size() < *n) return false;
        x = x.substr(0, *n);
        y = y.substr(0, *n);
    } else {
        // Empty texts may differ in shape, for example 0x0 and 1x0, so this test has to come
        // before the one on dimensions.
        if (a.isEmpty() && b.isEmpty()) return true;
        // The characters alone do not tell shapes apart: a 1x4 and a 2x2 text can hold the same
        // sequence and must still differ.
        if (a.dims() != b.dims()) return false;
    }
    return ignoreCase ? equalsIgnoringCase(x, y) : x == y;
}

// Picks the pairing by which sides are cells: cell with cell goes element by element, cell with
// anything else compares that value with each element, and two plain values give one logical. A
// nested cell inside a cell is not char and so compares false.
Value compareTexts(const Value& a, const Value& b, bool ignoreCase, std::optional<std::size_t> n) {
    auto eq = [&](const Value& x, const Value& y) { return textsEqual(x, y, ignoreCase, n); };
    if (a.isCell() && b.isCell()) {
        const bool same = a.dims() == b.dims();
        // Two cells of different shape can only be paired when one has a single element to repeat.
        // Otherwise the answer is one false, not an array.
        if (!same && a.numel() != 1 && b.numel() != 1) return Value::logical(false);
        // The result takes the shape of the side that is not repeated. With a 1x1 and b 2x3 it is
        // b; with b 1x1 it is a, so an empty a gives an empty result.
        const Value& shape = (same || b.numel() == 1) ? a : b;
        std::vector<bool> r(shape.numel());
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = eq(a.cellAt(a.numel() == 1 ? 0 : i), b.cellAt(b.numel() == 1 ? 0 : i));
        return logicalShaped(shape, r);
    }
    if (a.isCell() || b.isCell()) {
        const Value& cell = a.isCell() ? a : b;
        // `other` is compared whole, so a char matrix is not split into rows to match the
        // elements.
        const Value& other = a.isCell() ? b : a;
        std::vector<bool> r(cell.numel());
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = eq(cell.cellAt(i), other);
        return logicalShaped(cell, r);
    }
    return Value::logical(eq(a, b));
}

// --- number formatting ------------------------------------------------------------------------

// Locale-independent printf-style conversion of a finite double.
std::string formatDouble(double v, std::chars_format fmt, int precision) {
    // The size is a first guess only. `precision` must not be negative, which the callers ensure
    // by clamping it or by passing fixed values.
    std::string buf(64 + static_cast<std::size_t>(precision), '\0');
    for (;;) {
        auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
        if (ec == std::errc()) {
            buf.resize(static_cast<std::size_t>(p - buf.data()));
            return buf;
        }
        // to_chars reports a short buffer instead of writing past it, so the size doubles until
        // the text fits. 1e300 in fixed form with 6 decimals needs 308 characters and passes
        // through 70, 140 and 280 to 560.
        buf.resize(buf.size() * 2);
    }
}

// NaN and the infinities are not whole, so callers may print the digits of a value that passes.
bool isWhole(double v) {
    return std::isfinite(v) && v == std::floor(v);
}

// Expects a finite whole value that is not negative. Below the limit the cast to a 64-bit integer
// is exact and cannot overflow; larger values are written out in full by the fixed format without
// decimals.
std::string wholeDigits(double absValue) {
    if (absValue < 9.0e18) {
        const auto u = static_cast<unsigned long long>(absValue);
        return std::to_string(u);
    }
    return formatDouble(absValue, std::chars_format::fixed, 0);
}

// One parsed conversion such as %-8.3f. The star flags say that width or precision is still to be
// taken from the arguments, which convert does on its own copy.
struct Conversion {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    // Not given and zero are different: without a precision formatFloat uses 6 decimals, and
    // formatInteger allows zero padding only then.
    std::optional<int> width, precision;
    bool starWidth = false, starPrecision = false;
    char conv = 0;
};

// Lays out a converted number: sign, optional prefix, digits, padding.
std::string layout(const Conversion& s, bool negative, std::string_view prefix, std::string digits,
                   bool allowZeroPad) {
    std::string sign;
    if (negative)
        sign = "-";
    else if (s.plus)
        sign = "+";
    else if (s.space)
        sign = " ";
    const std::size_t len = sign.size() + prefix.size() + digits.size();
    const std::size_t width = s.width ? static_cast<std::size_t>(std::max(0, *s.width)) : 0;
    // The width is a minimum, so a longer number is never cut.
    if (len >= width) return sign + std::string(prefix) + digits;
    const std::size_t pad = width - len;
    // Left alignment is tested before zero padding and wins, because zeros after the digits would
    // change the number.
    if (s.left) return sign + std::string(prefix) + digits + std::string(pad, ' ');
    // Zeros go between the sign or prefix and the digits: -5 under %05d becomes -0005, and 255
    // under %#06x becomes 0x00ff.
    if (s.zero && allowZeroPad) return sign + std::string(prefix) + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + sign + std::string(prefix) + digits;
}

std::string padText(const Conversion& s, std::string text) {
    const std::size_t width = s.width ? static_cast<std::size_t>(std::max(0, *s.width)) : 0;
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return s.left ? text + pad : pad + text;
}

// Infinities and NaN are padded with blanks even when the zero flag is set, so Inf under %05f is
// two blanks and Inf. The plus flag shows on a positive infinity but not on NaN.
std::string nonFinite(const Conversion& s, double v) {
    std::string t = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : (s.plus ? "+Inf" : "Inf"));
    return padText(s, t);
}

// `conv` is passed apart from s.conv because formatInteger and the %s case come here to print in
// exponent form under a different conversion letter.
std::string formatFloat(const Conversion& s, double v, char conv) {
    if (!std::isfinite(v)) return nonFinite(s, v);
    const int prec = s.precision ? std::max(0, *s.precision) : 6;
    const bool upperCase = conv == 'E' || conv == 'G';
    const char lc = toLowerAscii(conv);
    const std::chars_format fmt = lc == 'e'   ? std::chars_format::scientific
                                  : lc == 'f' ? std::chars_format::fixed
                                              : std::chars_format::general;
    // Only the magnitude is converted; the sign is left to layout, which may have to put zeros
    // after it. A %g precision of 0 counts as 1, since at least one significant digit is needed.
    std::string digits = formatDouble(std::fabs(v), fmt, lc == 'g' ? std::max(prec, 1) : prec);
    // With the # flag the point stays even without decimals, and it belongs before the exponent: 5
    // under %#.0e turns from 5e+00 into 5.e+00.
    if (s.alt && prec == 0 && lc != 'g' && digits.find('.') == std::string::npos) {
        const auto e = digits.find('e');
        digits.insert(e == std::string::npos ? digits.size() : e, ".");
    }
    // Must follow the insertion above, which looks for a lower-case e.
    if (upperCase) std::transform(digits.begin(), digits.end(), digits.begin(), toUpperAscii);
    // Negative zero prints without a minus, but a negative value that merely rounds to zero keeps
    // it: -0.0001 under %.1f gives -0.0.
    return layout(s, std::signbit(v) && v != 0.0, "", std::move(digits), true);
}

std::string formatInteger(const Conversion& s, double v) {
    if (!std::isfinite(v)) return nonFinite(s, v);
    const char c = s.conv;
    const bool unsignedConv = c == 'u' || c == 'x' || c == 'X' || c == 'o';
    // The bound of 1.8e19 lies below 2^64, so the cast to unsigned further down cannot overflow.
    // Signed conversions need no bound, as wholeDigits handles large values. Examples that leave
    // here: 2.5 under %d gives 2.500000e+00, and -1 under %u gives -1.000000e+00.
    if (!isWhole(v) || (unsignedConv && v < 0) || (unsignedConv && v >= 1.8e19)) {
        // The language prints such values in exponent form.
        return formatFloat(s, v, 'e');
    }
    const double a = std::fabs(v);
    std::string digits, prefix;
    if (c == 'x' || c == 'X' || c == 'o') {
        const auto u = static_cast<unsigned long long>(a);
        // The longest result is a 64-bit value in octal, 22 digits, so the conversion cannot fail
        // and its error code is ignored.
        char buf[32];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, u, c == 'o' ? 8 : 16);
        (void)ec;
        digits.assign(buf, p);
        if (c == 'X') std::transform(digits.begin(), digits.end(), digits.begin(), toUpperAscii);
        // Zero gets no prefix.
        if (s.alt && u != 0) prefix = c == 'o' ? "0" : (c == 'x' ? "0x" : "0X");
    } else {
        digits = wholeDigits(a);
    }
    // The precision of an integer is a minimum number of digits: 7 under %.3d gives 007. The zero
    // flag is then switched off in the layout call, so a larger width is filled with blanks.
    if (s.precision) {
        const auto minDigits = static_cast<std::size_t>(std::max(0, *s.precision));
        if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    }
    return layout(s, v < 0, prefix, std::move(digits), !s.precision);
}

// Codes are rounded first, so 65.4 gives A. A code outside 0 to 255 becomes a question mark, and a
// non-finite one no character at all, which %c still pads to its width.
std::string charFromCode(double v) {
    if (!std::isfinite(v)) return {};
    const double r = std::round(v);
    if (r < 0 || r > 255) return "?";
    return std::string(1, static_cast<char>(static_cast<unsigned char>(r)));
}

// --- the format -------------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Runs before the format is parsed, so a percent sign written as an escape takes part in parsing
// like a typed one.
std::string interpretEscapes(std::string_view f) {
    std::string out;
    out.reserve(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (f[i] != '\\' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        const char e = f[i + 1];
        // The `continue` in these cases goes on with the outer loop, after ++i has stepped over
        // the letter; only `default` falls through to the numeric escapes.
        switch (e) {
            case 'n':
                out += '\n';
                ++i;
                continue;
            case 't':
                out += '\t';
                ++i;
                continue;
            case 'r':
                out += '\r';
                ++i;
                continue;
            case '\\':
                out += '\\';
                ++i;
                continue;
            case 'a':
                out += '\a';
                ++i;
                continue;
            case 'b':
                out += '\b';
                ++i;
                continue;
            case 'f':
                out += '\f';
                ++i;
                continue;
            case 'v':
                out += '\v';
                ++i;
                continue;
            default:
                break;
        }
        // Needs at least one hex digit and takes at most two: \x41B is the character A followed by
        // a plain B. Without a digit the backslash stays.
        if (e == 'x' && i + 2 < f.size() && hexValue(f[i + 2]) >= 0) {
            int code = 0;
            std::size_t j = i + 2;
            for (; j < f.size() && j < i + 4 && hexValue(f[j]) >= 0; ++j)
                code = code * 16 + hexValue(f[j]);
            out += static_cast<char>(code);
            // The loop header adds one, so the next round starts at j, the first character not
            // consumed.
            i = j - 1;
            continue;
        }
        // Up to three octal digits: \101 is 65, the letter A. Three digits can reach 511, so only
        // the low eight bits are kept.
        if (e >= '0' && e <= '7') {
            int code = 0;
            std::size_t j = i + 1;
            for (; j < f.size() && j < i + 4 && f[j] >= '0' && f[j] <= '7'; ++j)
                code = code * 8 + (f[j] - '0');
            out += static_cast<char>(code & 0xFF);
            i = j - 1;
            continue;
        }
        // Not an escape sequence: the backslash stays.
        out += '\\';
    }
    return out;
}

// Only the last piece can lack a conversion; it then holds the text after the final conversion.
struct Piece {
    std::string literal;  // text before the conversion
    std::optional<Conversion> conversion;
};

// Cuts the format at each conversion. `i` stays on the percent sign while `j` looks ahead, so a
// sequence that turns out not to be a conversion can be copied back as text.
std::vector<Piece> parseFormat(const std::string& f) {
    std::vector<Piece> pieces;
    Piece cur;
    std::size_t i = 0;
    while (i < f.size()) {
        if (f[i] != '%') {
            cur.literal += f[i++];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            cur.literal += '%';
            i += 2;
            continue;
        }
        Conversion s;
        std::size_t j = i + 1;
        for (; j < f.size(); ++j) {
            const char c = f[j];
            if (c == '-')
                s.left = true;
            else if (c == '+')
                s.plus = true;
            else if (c == ' ')
                s.space = true;
            else if (c == '0')
                s.zero = true;
            else if (c == '#')
                s.alt = true;
            else
                break;
        }
        // Reads a star or a run of digits at `j`, for width and precision alike. With neither
        // present both targets stay untouched, which the caller uses to tell a missing number from
        // a zero.
        auto readNumber = [&](std::optional<int>& target, bool& star) {
            if (j < f.size() && f[j] == '*') {
                star = true;
                ++j;
                return;
            }
            int n = 0;
            bool any = false;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
                // The cap is applied at each digit, so `n` cannot overflow however long the run
                // is.
                n = std::min(n * 10 + (f[j] - '0'), 100000);
                any = true;
                ++j;
            }
            if (any) target = n;
        };
        readNumber(s.width, s.starWidth);
        if (j < f.size() && f[j] == '.') {
            ++j;
            readNumber(s.precision, s.starPrecision);
            // A point without digits means precision 0, not the default: 2.7 under %.f prints as
            // 3.
            if (!s.precision && !s.starPrecision) s.precision = 0;
        }
        while (j < f.size() && std::strchr("lhLqjzt", f[j]) != nullptr) ++j;
        if (j < f.size() && std::strchr("diuoxXcseEfgG", f[j]) != nullptr) {
            s.conv = f[j];
            cur.conversion = s;
            pieces.push_back(std::move(cur));
            // The piece was moved away, so a fresh one is needed before more literal text is
            // gathered.
            cur = Piece{};
            i = j + 1;
        } else {
            // Not a conversion: printed as it stands.
            cur.literal += f.substr(i, j - i);
            // Scanning goes on at the character that did not fit: %5y gives the text %5 and then
            // an ordinary y. `j` is past the percent sign by now, so the loop moves forward.
            i = j;
        }
    }
    if (!cur.literal.empty()) pieces.push_back(std::move(cur));
    return pieces;
}

// The arguments as one stream of elements.
class ArgStream {
  public:
    // Arguments are checked up front, so a wrong type fails before any output is built. The stream
    // keeps a reference, so `args` must outlive it.
    explicit ArgStream(const std::vector<Value>& args) : args_(args) {
        for (const auto& a : args)
            if (a.isCell() || a.isStruct())
                error("sprintf: arguments must be numbers, logical values or texts, not " +
                      std::string(a.className()) + ".");
        skipEmptyNumbers();
    }
    // An empty text still counts as left, because %s can consume it.
    bool anyLeft() const { return arg_ < args_.size(); }
    bool currentIsText() const { return anyLeft() && args_[arg_].isChar(); }
    // The rest of the current char argument (possibly empty).
    std::string takeText() {
        // Only valid when currentIsText() holds. The text starts at the current element: with
        // "%c%s" and the argument "abc", %c takes a and %s takes bc.
        const Value& a = args_[arg_];
        auto c = a.chars();
        std::string t(c.begin() + static_cast<std::ptrdiff_t>(elem_), c.end());
        advanceArg();
        return t;
    }
    // One element as a number; false when none is left.
    bool takeNumber(double& v, bool& fromText) {
        while (anyLeft() && elem_ >= args_[arg_].numel()) advanceArg();
        // The loop above has passed over empty texts, which hold no element to read as a number,
        // and may have reached the end that way.
        if (!anyLeft()) return false;
        const Value& a = args_[arg_];
        v = a.number(elem_);
        fromText = a.isChar();
        // Moves on right after the last element, so anyLeft() turns false at once and the repeat
        // loop in sprintf starts no extra pass.
        if (++elem_ >= a.numel()) advanceArg();
        return true;
    }

  private:
    // The element index must go back to zero with each new argument, and empty numbers are skipped
    // here so that anyLeft() does not count them.
    void advanceArg() {
        ++arg_;
        elem_ = 0;
        skipEmptyNumbers();
    }
    // Empty numeric arguments hold no element; an empty text is still one text for %s.
    void skipEmptyNumbers() {
        while (arg_ < args_.size() && args_[arg_].isEmpty() && !args_[arg_].isChar()) ++arg_;
    }
    const std::vector<Value>& args_;
    std::size_t arg_ = 0, elem_ = 0;
};

std::string numberAsText(double v) {
    Conversion s;
    s.conv = 'd';
    return formatInteger(s, v);
}

// Converts one element under the conversion; false when the stream ran out.
bool convert(const Conversion& conversionIn, ArgStream& in, std::string& out) {
    // A copy, because star values and the left flag are set per use while sprintf applies the same
    // parsed conversion again in later passes.
    Conversion s = conversionIn;
    double v = 0;
    bool fromText = false;
    if (s.starWidth) {
        if (!in.takeNumber(v, fromText)) return false;
        s.width = static_cast<int>(std::clamp(v, -100000.0, 100000.0));
        // A negative star width means left alignment with its magnitude: -8 becomes width 8,
        // padded on the right.
        if (*s.width < 0) {
            s.left = true;
            s.width = -*s.width;
        }
    }
    if (s.starPrecision) {
        if (!in.takeNumber(v, fromText)) return false;
        // A negative star precision counts as not given, so the default applies.
        s.precision = v < 0 ? std::optional<int>() : static_cast<int>(std::min(v, 100000.0));
    }
    // The stars may have used up the last element; the conversion then prints nothing and ends the
    // whole output.
    if (!in.anyLeft()) return false;
    switch (s.conv) {
        case 's': {
            if (in.currentIsText()) {
                std::string t = in.takeText();
                // For a text the precision is a maximum length: "abcdef" under %.3s gives abc.
                if (s.precision && t.size() > static_cast<std::size_t>(*s.precision))
                    t.resize(static_cast<std::size_t>(*s.precision));
                out += padText(s, std::move(t));
                return true;
            }
            if (!in.takeNumber(v, fromText)) return false;
            Conversion plain = s;
            // A precision meant to cut texts does not apply to a number, so a fraction is printed
            // with the default six decimals: 2.5 under %s gives 2.500000e+00, while 3 gives just
            // 3.
            plain.precision.reset();
            plain.conv = 'd';
            if (isWhole(v) || !std::isfinite(v))
                out += padText(s, numberAsText(v));
            else
                out += formatFloat(plain, v, 'e');
            return true;
        }
        case 'c':
            if (!in.takeNumber(v, fromText)) return false;
            out += padText(s, charFromCode(v));
            return true;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (!in.takeNumber(v, fromText)) return false;
            out += formatInteger(s, v);
            return true;
        default:
            if (!in.takeNumber(v, fromText)) return false;
            out += formatFloat(s, v, s.conv);
            return true;
    }
}

// --- str2double -------------------------------------------------------------------------------

// The value of a checked decimal text whose digits fit in 2^53 and whose power of ten is at most
// 22 either way: both are exact doubles, so one multiplication or division rounds correctly, as
// the library's reader would. Nothing for any other number.
std::optional<double> exactDecimal(std::uint64_t digits, bool exactDigits, long exponent) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!exactDigits) return std::nullopt;
    // Zero is zero under any power of ten, so it is answered before the range test.
    if (digits == 0) return 0.0;
    if (exponent < -22 || exponent > 22) return std::nullopt;
    const double m = static_cast<double>(digits);
    // Negative powers divide because 0.1 and its like are not exact doubles: 1.25 is 125 / 100,
    // rounded once, where 125 * 0.01 would round twice.
    return exponent >= 0 ? m * kPow10[exponent] : m / kPow10[-exponent];
}

// The plain decimals raw telemetry is full of ("252000.000", "4807.0380"), read without the
// general reader's trimming, sign and exponent steps: at most 15 digits are exact in a double, so
// the result is exactDecimal's, as the general reader gives it. NaN (which no plain decimal is)
// for any other text: a double alone comes back in a register, where an optional was copied
// through memory in a way the processor stalls on.
inline double plainDecimal(std::string_view t) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    static constexpr std::uint64_t kPow10Int[] = {1,
                                                  10,
                                                  100,
                                                  1000,
                                                  10000,
                                                  100000,
                                                  1000000,
                                                  10000000,
                                                  100000000,
                                                  1000000000,
                                                  10000000000,
                                                  100000000000,
                                                  1000000000000,
                                                  10000000000000,
                                                  100000000000000,
                                                  1000000000000000};
    constexpr std::size_t kMaxExactDigits = 15;
    const std::size_t n = t.size();
    // Sixteen characters are let in only because one of them may be the point; sixteen digits are
    // turned away further down.
    if (n == 0 || n > kMaxExactDigits + 1) return kNone;
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    // Unsigned on purpose: a character below '0' wraps to a huge number, so the single test `< 10`
    // rejects both sides of the digit range.
    const auto digit = [&](std::size_t k) { return static_cast<unsigned>(s[k]) - '0'; };
    // The digits before and after the point are gathered apart, two a step: two short chains of
    // multiplications, which the processor overlaps, instead of one long one it waits on.
    const auto digits = [&](std::size_t& i, std::uint64_t& w) {
        for (; i + 1 < n && digit(i) < 10 && digit(i + 1) < 10; i += 2)
            w = w * 100 + digit(i) * 10 + digit(i + 1);
        // Picks up the last digit of a run of odd length.
        if (i < n && digit(i) < 10) w = w * 10 + digit(i++);
    };
    std::size_t i = 0;
    std::uint64_t whole = 0, fraction = 0;
    digits(i, whole);
    if (i == n) {
        // 16 characters that are all digits may not be exact.
        if (n > kMaxExactDigits) return kNone;
        return static_cast<double>(whole);
    }
    // A lone point is no number.
    if (s[i] != '.' || n == 1) return kNone;
    const std::size_t point = i++;
    digits(i, fraction);
    // Whatever stopped the digits, such as an exponent, a blank or a second point, is left to
    // parseNumber.
    if (i != n) return kNone;
    // At most 15, the last index of the table. For "4807.0380" whole is 4807, fraction 380 and
    // fracDigits 4, so the result is 48070380 / 10000. Either side of the point may be empty: ".5"
    // is 5 / 10 and "12." is 12 / 1.
    const std::size_t fracDigits = n - point - 1;
    // Both exact doubles: one division rounds correctly.
    return static_cast<double>(whole * kPow10Int[fracDigits] + fraction) /
           static_cast<double>(kPow10Int[fracDigits]);
}

// Any other text str2double reads (its plain decimals taken before, by plainDecimal). Not inlined
// there: its registers and stack would be set up on every call, also for the plain decimals.
[[gnu::noinline]] std::optional<double> parseNumber(std::string_view t) {
    while (!t.empty() && isBlankChar(t.front())) t.remove_prefix(1);
    while (!t.empty() && isBlankChar(t.back())) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    bool negative = false;
    // One sign at most. It is removed here and applied to the result, so a second sign fails the
    // check below.
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Only the words for infinity and NaN may start with something other than a digit or a point.
    // They must fill the rest of the text, so "info" is rejected.
    if (!t.empty() && (t.front() < '0' || t.front() > '9') && t.front() != '.') {
        if (equalsIgnoringCase(t, "inf") || equalsIgnoringCase(t, "infinity"))
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        if (equalsIgnoringCase(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    // digits [. digits] | . digits, then an optional exponent; nothing else. The digits are
    // gathered on the way while they stay exact.
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    std::uint64_t w = 0;
    bool exactDigits = true;
    std::size_t i = 0, intDigits = 0, fracDigits = 0;
    const auto digit = [&] {
        if (exactDigits) {
            // Before this step `w` is at most 2^53, so ten times it plus a digit fits easily in 64
            // bits. Once it goes over the limit, `w` stops growing and is no longer used.
            w = w * 10 + static_cast<std::uint64_t>(t[i] - '0');
            exactDigits = w <= kExactLimit;
        }
        ++i;
    };
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') digit(), ++intDigits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') digit(), ++fracDigits;
    }
    // Catches a lone point, or an exponent without digits before it; "5." and ".5" pass.
    if (intDigits + fracDigits == 0) return std::nullopt;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        // The sign is noted before the next line steps over it.
        const bool negativeExp = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        // Digits after the fourth are checked but not added, so a very long exponent cannot
        // overflow.
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++expDigits)
            if (expDigits < 4) exponent = exponent * 10 + (t[i] - '0');
        if (expDigits == 0) return std::nullopt;
        // The gathered exponent may be incomplete from here on, so the exact path is closed and
        // the library reads the text itself.
        if (expDigits > 3) exactDigits = false;
        if (negativeExp) exponent = -exponent;
    }
    // The whole text must be used up: "12abc" is no number, not 12.
    if (i != t.size()) return std::nullopt;
    // The digits were gathered as if there were no point, so each decimal lowers the exponent by
    // one: "1.25e3" gives w = 125 and exponent 3 - 2 = 1, which is 1250.
    if (const auto exact = exactDecimal(w, exactDigits, exponent - static_cast<long>(fracDigits)))
        return negative ? -*exact : *exact;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives Inf, underflow 0, as a decimal reading would.
        const auto e = t.find_first_of("eE");
        const bool negExp = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
        v = negExp ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || p != t.data() + t.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// --- text helpers -----------------------------------------------------------------------------

template <class F>
Value mapChars(const Value& v, F f) {
    if (v.isChar()) {
        // Works on a copy, so the argument keeps its characters and the result keeps its shape.
        Value out = v;
        for (char& c : out.mutableChars()) c = f(c);
        return out;
    }
    if (v.isCell()) {
        Value out = v;
        // Recursive, so cells inside cells are mapped too.
        for (std::size_t i = 0; i < v.numel(); ++i) out.setCell(i, mapChars(v.cellAt(i), f));
        return out;
    }
    return v;
}

// Unlike mapChars, `f` gets each value whole and may change its size. It is also handed numbers
// and other non-text values, so it has to pass those through itself.
template <class F>
Value mapTexts(const Value& v, F f) {
    if (v.isCell()) {
        Value out = v;
        for (std::size_t i = 0; i < v.numel(); ++i) out.setCell(i, mapTexts(v.cellAt(i), f));
        return out;
    }
    return f(v);
}

// Brings an argument of union_ into one form. An empty array that is not a cell gives no text at
// all, whatever its class, while a char matrix gives one text per row.
std::vector<std::string> textList(const Value& v) {
    if (v.isCell()) return v.cellTexts();
    if (v.isEmpty()) return {};
    if (v.isChar()) return v.rows() == 1 ? std::vector<std::string>{v.text()} : v.rowTexts();
    error("union: arguments must be texts or cell arrays of texts.");
}

}  // namespace

// --- comparison -------------------------------------------------------------------------------

Value strcmp(const Value& a, const Value& b) {
    return compareTexts(a, b, false, std::nullopt);
}
Value strcmpi(const Value& a, const Value& b) {
    return compareTexts(a, b, true, std::nullopt);
}
Value strncmp(const Value& a, const Value& b, std::size_t n) {
    return compareTexts(a, b, false, n);
}
Value strncmpi(const Value& a, const Value& b, std::size_t n) {
    return compareTexts(a, b, true, n);
}

// Returns true when the texts are equal, the reverse of the C library function of this name, where
// 0 means equal. A null pointer counts as the empty text.
bool strcmp(const char* a, const char* b) {
    return std::string_view(a ? a : "") == std::string_view(b ? b : "");
}
bool strcmpi(const char* a, const char* b) {
    return strcmpiText(a ? a : "", b ? b : "");
}
bool strcmpiText(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

// --- str2double -------------------------------------------------------------------------------

double str2double(std::string_view text) {
    // NaN from plainDecimal means only that the text is not a plain decimal, so the general reader
    // decides. Blanks, signs, exponents and long numbers take that second path.
    if (const double plain = plainDecimal(text); !std::isnan(plain)) return plain;
    return parseNumber(text).value_or(std::numeric_limits<double>::quiet_NaN());
}
double str2double(const char* text) {
    return str2double(std::string_view(text ? text : ""));
}
double str2double(const std::string& text) {
    return str2double(std::string_view(text));
}

// A cell gives an array of its shape with one number per element; anything else gives a single
// number. An element that cannot be read becomes NaN without disturbing the others.
Value str2double(const Value& v) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    auto one = [&](const Value& e) {
        // Only a single line of text can be a number. A value that is already numeric gives NaN as
        // well.
        if (!e.isChar() || e.rows() > 1 || e.dims().size() > 2) return nan;
        return str2double(charData(e));
    };
    if (v.isCell()) {
        std::vector<double> out(v.numel());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = one(v.cellAt(i));
        Value r = Value::matrix(v.rows(), v.cols(), std::move(out));
        if (v.dims().size() > 2) r.reshape(v.dims());
        return r;
    }
    return Value(one(v));
}

// --- num2str ----------------------------------------------------------------------------------

std::string num2str(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
    std::string out = x < 0 ? "-" : "";
    const double a = std::fabs(x);
    if (isWhole(x)) return out.append(wholeDigits(a));
    // From 1 upwards this leaves four digits after the point: 1234.56789 has floor(log10) = 3, so
    // 8 significant digits and the text 1234.5679. Below 1 it is five significant digits: 0.123456
    // gives 0.12346.
    int precision = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 5 : 5;
    precision = std::min(precision, 16);  // beyond that only binary noise would show
    return out.append(formatDouble(a, std::chars_format::general, precision));
}

std::string num2str(double x, std::string_view format) {
    return sprintf(format, std::vector<Value>{Value(x)});
}

// Precision here means significant digits, at least one: 3.14159 with 3 gives 3.14.
std::string num2str(double x, int precision) {
    return sprintf("%." + std::to_string(std::max(precision, 1)) + "g",
                   std::vector<Value>{Value(x)});
}

Value num2str(const Value& v) {
    if (v.isChar()) return v;
    if (!v.isNumberLike())
        error("num2str: input must be numeric, logical or text, not " + std::string(v.className()) +
              ".");
    if (v.isEmpty()) return Value::str("");
    if (v.isScalar()) return Value::str(num2str(v.number(0)));
    const std::size_t nr = v.rows(), nc = v.cols();
    // All elements are formatted before any row is built, because every column uses the width of
    // the longest one.
    std::vector<std::string> cellsText(v.numel());
    std::size_t width = 0;
    for (std::size_t i = 0; i < cellsText.size(); ++i) {
        cellsText[i] = num2str(v.number(i));
        width = std::max(width, cellsText[i].size());
    }
    std::vector<std::string> rows(nr);
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c < nc; ++c) {
            // Elements are stored column by column, so row r of column c is at c * nr + r.
            const std::string& t = cellsText[c * nr + r];
            if (c > 0) rows[r] += "  ";
            rows[r] += std::string(width - t.size(), ' ') + t;
        }
    // Columns are right-aligned; the blanks that every row starts with are dropped.
    std::size_t common = std::string::npos;
    // For the row [1 100] the width is 3 and the row reads two blanks, 1, two blanks, 100; the two
    // leading blanks go, leaving "1  100". The cut is the same for all rows, which keeps the
    // columns aligned.
    for (const auto& r : rows) common = std::min(common, r.find_first_not_of(' '));
    if (common != std::string::npos && common > 0)
        for (auto& r : rows) r.erase(0, common);
    return nr == 1 ? Value::str(rows[0]) : Value::charMatrix(rows);
}

Value num2str(const Value& v, std::string_view format) {
    if (v.isChar()) return v;
    if (!v.isNumberLike())
        error("num2str: input must be numeric, logical or text, not " + std::string(v.className()) +
              ".");
    if (v.isEmpty()) return Value::str("");
    const std::size_t nr = v.rows(), nc = v.cols();
    std::vector<std::string> rows(nr);
    for (std::size_t r = 0; r < nr; ++r) {
        std::vector<double> row(nc);
        for (std::size_t c = 0; c < nc; ++c) row[c] = v.number(c * nr + r);
        // The whole row is one argument, so sprintf repeats the format along it: "%d," over [1 2
        // 3] gives "1,2,3,". Each row starts the format afresh.
        rows[r] = sprintf(format, std::vector<Value>{Value::row(std::move(row))});
    }
    return nr == 1 ? Value::str(rows[0]) : Value::charMatrix(rows);
}

Value num2str(const Value& v, int precision) {
    if (v.isChar()) return v;
    return num2str(v, "%." + std::to_string(std::max(precision, 1)) + "g");
}

// --- sprintf ----------------------------------------------------------------------------------

std::string sprintf(std::string_view format, const std::vector<Value>& args) {
    const std::vector<Piece> pieces = parseFormat(interpretEscapes(format));
    ArgStream in(args);
    std::string out;
    // Also reached when every argument is an empty number: "%d\n" with [] gives just the line
    // break.
    if (!in.anyLeft()) {
        // Nothing to format: the literal text once, the conversions empty.
        for (const auto& p : pieces) out += p.literal;
        return out;
    }
    // Without a conversion nothing consumes arguments, and the loop below would never end.
    const bool hasConversion = std::any_of(pieces.begin(), pieces.end(),
                                           [](const Piece& p) { return p.conversion.has_value(); });
    do {
        for (const auto& p : pieces) {
            // The literal is written before the arguments are checked, so output stops just before
            // the first conversion left without data: "%d,%d;" with 1, 2, 3 gives "1,2;3,".
            out += p.literal;
            if (!p.conversion) continue;
            if (!in.anyLeft() || !convert(*p.conversion, in, out)) return out;
        }
    } while (hasConversion && in.anyLeft());
    return out;
}

// --- union ------------------------------------------------------------------------------------

std::vector<std::string> union_(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    // std::string orders by unsigned character codes.
    std::set<std::string> all(a.begin(), a.end());
    // The set does both jobs at once: duplicates within or across the inputs collapse, and the
    // result comes out sorted.
    all.insert(b.begin(), b.end());
    return {all.begin(), all.end()};
}

// The result is a cell row even when both arguments are plain texts.
Value union_(const Value& a, const Value& b) {
    return Value::cellstrRow(union_(textList(a), textList(b)));
}

// --- helpers ----------------------------------------------------------------------------------

Value upper(const Value& v) {
    // Reaches texts inside cells at any depth; values that are neither text nor cell come back
    // unchanged.
    return mapChars(v, toUpperAscii);
}
Value lower(const Value& v) {
    return mapChars(v, toLowerAscii);
}
std::string upper(std::string_view s) {
    return upperAscii(s);
}
std::string lower(std::string_view s) {
    return lowerAscii(s);
}
std::string upper(const char* s) {
    return upper(std::string_view(s ? s : ""));
}
std::string lower(const char* s) {
    return lower(std::string_view(s ? s : ""));
}
std::string upper(const std::string& s) {
    return upper(std::string_view(s));
}
std::string lower(const std::string& s) {
    return lower(std::string_view(s));
}

// Trims the end only, and takes NUL as well as white space.
std::string deblank(std::string_view s) {
    while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
    return std::string(s);
}
std::string deblank(const char* s) {
    return deblank(std::string_view(s ? s : ""));
}
std::string deblank(const std::string& s) {
    return deblank(std::string_view(s));
}

std::string strtrim(std::string_view s) {
    while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
    return deblank(s);
}
std::string strtrim(const char* s) {
    return strtrim(std::string_view(s ? s : ""));
}
std::string strtrim(const std::string& s) {
    return strtrim(std::string_view(s));
}

Value deblank(const Value& v) {
    return mapTexts(v, [](const Value& e) -> Value {
        if (!e.isChar() || e.dims().size() > 2) return e;
        if (e.rows() <= 1) return Value::str(deblank(charData(e)));
        // A char matrix keeps its rows; the columns blank in every row go.
        auto rows = e.rowTexts();
        std::size_t width = 0;
        for (const auto& r : rows) width = std::max(width, deblank(r).size());
        // The rows are equally long and `width` is the longest trimmed one, so this only cuts:
        // rows "ab  " and "c   " become "ab" and "c ".
        for (auto& r : rows) r.resize(width);
        // With every row blank no column is left, but the number of rows is kept.
        if (width == 0) return Value::zeros(e.rows(), 0, ClassId::Char);
        return Value::charMatrix(rows);
    });
}

Value strtrim(const Value& v) {
    return mapTexts(v, [](const Value& e) -> Value {
        if (!e.isChar() || e.dims().size() > 2) return e;
        if (e.rows() <= 1) return Value::str(strtrim(charData(e)));
        auto rows = e.rowTexts();
        std::size_t lead = std::string::npos, width = 0;
        for (const auto& r : rows) {
            // The length is given explicitly because the set contains NUL, where a plain C string
            // would end.
            const auto g = r.find_first_not_of(std::string_view(" \t\n\r\v\f\0", 7));
            // A row that is all blank has no first character and must not influence the common
            // margin.
            if (g != std::string::npos) lead = std::min(lead, g);
            width = std::max(width, deblank(r).size());
        }
        if (lead == std::string::npos) return Value::zeros(e.rows(), 0, ClassId::Char);
        // One cut for all rows keeps their alignment: "  ab " and "   c " have lead 2 and width 4,
        // giving "ab" and " c". `width` exceeds `lead` here, since some row has a non-blank
        // character.
        for (auto& r : rows) r = r.substr(lead, width - lead);
        return Value::charMatrix(rows);
    });
}

}  // namespace platform::runtime
