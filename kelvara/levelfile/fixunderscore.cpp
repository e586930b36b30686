/*
 * Copies text with a backslash inserted before each underscore. The Value overload, which the
 * entry point calls, wraps the string overload.
 */
#include "fixunderscore.h"

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

std::string fixunderscore(const std::string& string) {
    std::string out;
    out.reserve(string.size() + 8);
    for (char c : string) {
        // Existing backslashes are not recognised: a_b becomes a\_b, and a second pass makes it
        // a\\_b, so apply this once.
        if (c == '_') out += '\\';
        out += c;
    }
    return out;
}

Value fixunderscore(const Value& string) {
    // Values that are not text, and empty text, come back as they are rather than raising an
    // error.
    if (!string.isChar() || string.isEmpty()) return string;
    return Value::str(fixunderscore(string.text()));
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerFixunderscore() {
    platform::runtime::registerEntryPoint({
        "fixunderscore",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {fixunderscore(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void fixunderscore() {
    registerFixunderscore();
}
}  // namespace entries

}  // namespace kelvara
