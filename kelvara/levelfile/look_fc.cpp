/*
 * Cuts an array of character codes into tokens at a set of delimiter codes and registers that as a
 * by-name word. One scan records where each token starts and ends; a second pass cuts the tokens
 * out by those positions, and both come back together. The registered word passes its first
 * argument as the text and all later ones as delimiters.
 */
#include "look_fc.h"

#include <algorithm>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

LookFcResult look_fc(const Value& a, const std::vector<Value>& delimiters) {
    LookFcResult r;
    if (a.isEmpty() || delimiters.empty()) return r;
    const std::size_t mm = a.numel();
    bool allBlank = true, allLineFeed = true;
    for (std::size_t i = 0; i < mm; ++i) {
        allBlank = allBlank && a.number(i) == 32;
        allLineFeed = allLineFeed && a.number(i) == 10;
    }
    // Blanks alone or line feeds alone give no token even if neither is a delimiter; a mixture of
    // the two goes on to the scan.
    if (allBlank || allLineFeed) return r;
    std::vector<double> charNum;
    for (const Value& d : delimiters)
        for (std::size_t i = 0; i < d.numel(); ++i) charNum.push_back(d.number(i));
    auto isDelimiter = [&](double code) {
        return std::find(charNum.begin(), charNum.end(), code) != charNum.end();
    };
    // Starts and ends alternate, counted from 1: "ab,,c" cut at "," gives 1 2 5 5, so the tokens
    // are "ab" and "c".
    std::vector<double> x;
    bool between = true;
    for (std::size_t i = 0; i < mm; ++i) {
        const bool delim = isDelimiter(a.number(i));
        if (!delim && between) {
            x.push_back(static_cast<double>(i + 1));
            between = false;
        } else if (delim && !between) {
            x.push_back(static_cast<double>(i));
            between = true;
        }
    }
    // A token still open at the end gets its end here, which keeps the positions in pairs.
    if (!isDelimiter(a.number(mm - 1))) x.push_back(static_cast<double>(mm));
    if (x.empty()) return r;
    std::vector<Value> tokens;
    for (std::size_t k = 0; k + 1 < x.size(); k += 2) {
        std::vector<std::size_t> idx;
        for (auto p = static_cast<std::size_t>(x[k]); p <= static_cast<std::size_t>(x[k + 1]); ++p)
            idx.push_back(p - 1);
        Value tok = a.elements(idx);
        if (tok.rows() != 1) tok.reshape({1, tok.numel()});
        tokens.push_back(std::move(tok));
    }
    r.out_cell = Value::cellRow(std::move(tokens));
    r.posV = Value::row(std::move(x));
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerLookFc() {
    platform::runtime::registerEntryPoint({
        "look_fc",
        [](int, const Args& args) -> Results {
            // At least one argument must be there, since args[0] and args.begin() + 1 are used
            // unchecked below.
            platform::runtime::checkArgumentCount(args.size(), 1, static_cast<std::size_t>(-1));
            LookFcResult r = look_fc(args[0], std::vector<Value>(args.begin() + 1, args.end()));
            return {r.out_cell, r.posV};
        },
        -2,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void look_fc() {
    registerLookFc();
}
}  // namespace entries

}  // namespace kelvara
