#include "isvarname.h"

#include <algorithm>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

bool isvarname(const Value& s) {
    // The three shape conditions are all evaluated, as the element-wise and does.
    const bool isChar = s.isChar();
    const bool oneRow = s.dims().size() == 2 && s.rows() == 1;
    std::size_t longest = 0;
    for (auto d : s.dims()) longest = std::max(longest, d);
    const bool shortEnough = longest <= 63;
    if (!(isChar && oneRow && shortEnough)) return false;
    const std::string t = s.text();
    // A one-row array without characters has no first letter.
    if (t.empty()) return false;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (char c : t)
        if (!isLetter(c) && !isDigit(c) && c != '_') return false;
    if (!isLetter(t[0])) return false;
    return !iskeyword(s);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerIsvarname() {
    platform::runtime::registerEntryPoint({
        "isvarname",
        [](int, const Args& args) -> Results {
            if (args.empty()) platform::runtime::undefinedError("s");
            return {Value::logical(isvarname(args[0]))};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void isvarname() {
    registerIsvarname();
}
}  // namespace entries

}  // namespace kelvara
