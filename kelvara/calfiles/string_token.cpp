/*
 * Splits text by alternating two scans over the characters: one skips a run of delimiters, the
 * next finds where the token ends. The public overloads settle empty and non-text input first,
 * then turn the delimiter codes into a 256-entry lookup table for the scan. The one-argument form
 * supplies white-space codes and takes the same path.
 */
#include "string_token.h"

#include <array>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

using DelimiterSet = std::array<bool, 256>;

Value splitText(const std::string& text, const DelimiterSet& isDelimiter) {
    std::vector<Value> tokens;
    // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
    const auto delim = [&](char c) { return isDelimiter[static_cast<unsigned char>(c)]; };
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        while (pos < n && delim(text[pos])) ++pos;
        if (pos == n) {
            // Only delimiters were left: the remainder and the token are both empty.
            tokens.emplace_back();
            break;
        }
        std::size_t end = pos;
        while (end < n && !delim(text[end])) ++end;
        // Trailing spaces and NULs are trimmed even when they are not delimiters, while leading
        // ones stay: "ab , c" split at a comma gives "ab" and " c".
        std::size_t last = end;
        while (last > pos && (text[last - 1] == ' ' || text[last - 1] == '\0')) --last;
        tokens.emplace_back(Value::str(std::string_view(text).substr(pos, last - pos)));
        // Resumes at the untrimmed end, so trimmed characters are not scanned again as another
        // token.
        pos = end;
    }
    return Value::cellRow(std::move(tokens));
}

}  // namespace

Value string_token(const Value& string, const Value& delimiters) {
    if (string.isEmpty()) return Value();
    if (!string.isText()) return Value::cellRow({string});
    DelimiterSet set{};
    for (std::size_t i = 0; i < delimiters.numel(); ++i) {
        const double code = delimiters.number(i);
        // The range test comes first because converting an out-of-range double to int is
        // undefined; fractional and NaN codes are ignored.
        if (code >= 0 && code < 256 && code == static_cast<double>(static_cast<int>(code)))
            set[static_cast<std::size_t>(code)] = true;
    }
    return splitText(string.text(), set);
}

Value string_token(const Value& string) {
    return string_token(string, Value::row({9, 10, 11, 12, 13, 32}));
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerStringToken() {
    platform::runtime::registerEntryPoint({
        "string_token",
        [](int, const Args& args) -> Results {
            if (args.empty()) platform::runtime::notEnoughInputs();
            if (args.size() == 1) return {string_token(args[0])};
            if (args.size() == 2) return {string_token(args[0], args[1])};
            platform::runtime::printLine("string_token.zs: Incorrect number of input arguments");
            return {};
        },
        -2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void string_token() {
    registerStringToken();
}
}  // namespace entries

}  // namespace kelvara
