// Case folding of ASCII letters: the one rule behind every case-insensitive name of the program
// (property and object type names, file names looked up as the original file system did, program
// ids, solver parameters). Other bytes, those of UTF-8 sequences included, are left as they are,
// whatever the locale. Header-only, so that libraries which do not link the runtime use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::runtime {

constexpr char toLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char toUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = toLowerAscii(c);
    return r;
}
inline std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = toUpperAscii(c);
    return r;
}

// a and b compared with their letters folded to lower case, byte by byte as unsigned values (a
// text that is the start of the other comes first): < 0, 0 or > 0, as strcmp answers.
constexpr int compareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(toLowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(toLowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareIgnoringCase(a, b) == 0;
}
// Whether text begins with prefix, ignoring case.
constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform::runtime
