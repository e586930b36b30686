/*
 * Reads and replaces the runtime's last error, passing it in and out as a one-element struct;
 * nothing is stored here, the state lives in the runtime.
 */
#include "lasterror.h"

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

Value lasterror() {
    const auto le = platform::runtime::lastError();
    Value rec = Value::structArray(1, 1);
    rec.setField("message", Value(le.message));
    rec.setField("identifier", Value(le.identifier));
    return rec;
}

Value lasterror(const Value& newLe) {
    // The old record must be taken before setLastError overwrites it, since it is the result.
    Value previous = lasterror();
    if (!newLe.isStruct()) platform::runtime::error("Input must be a structure.");
    auto textOf = [&](const char* name) -> std::string {
        // A missing field, an empty struct array or a field that is not text all yield an empty
        // text, so a message of 5 clears the message instead of raising an error.
        if (!newLe.hasField(name) || newLe.isEmpty()) return {};
        const Value& v = newLe.field(name);
        return v.isChar() ? v.text() : std::string();
    };
    platform::runtime::setLastError(textOf("message"), textOf("identifier"));
    return previous;
}

namespace {
void registerLasterror() {
    platform::runtime::registerEntryPoint({
        "lasterror",
        [](int, const Args& args) -> Results {
            if (args.empty()) return {lasterror()};
            return {lasterror(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void lasterror() {
    registerLasterror();
}
}  // namespace entries

}  // namespace kelvara
