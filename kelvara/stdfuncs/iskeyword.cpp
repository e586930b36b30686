/*
 * Keeps the keyword list and tests values against it; the entry point gives the list without an
 * argument and a logical with one, and isvarname uses the same test to turn down keywords.
 */
#include "isvarname.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

const Value& iskeyword() {
    // Built on the first call and shared afterwards, so the reference handed out stays valid
    // between calls.
    static const Value keywords = Value::cellstrColumn(
        {"break", "case", "catch", "continue", "else", "elseif", "end", "for", "function", "global",
         "if", "otherwise", "persistent", "return", "switch", "try", "while"});
    return keywords;
}

bool iskeyword(const Value& s) {
    if (!s.isChar()) return false;
    const Value& list = iskeyword();
    // Whole values are compared, so "ends" does not match "end".
    for (std::size_t i = 0; i < list.numel(); ++i)
        if (list.cellAt(i).equals(s)) return true;
    return false;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerIskeyword() {
    platform::runtime::registerEntryPoint({
        "iskeyword",
        [](int, const Args& args) -> Results {
            if (args.empty()) return {iskeyword()};
            return {Value::logical(iskeyword(args[0]))};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void iskeyword() {
    registerIskeyword();
}
}  // namespace entries

}  // namespace kelvara
