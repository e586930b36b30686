/*
 * Converts a value to the class given by name and reports whether the name was known. The runtime
 * entry point "convdouble" wraps the same function and returns the converted value, then the
 * status.
 */
#include "convdouble.h"

#include <array>
#include <utility>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::ClassId;
using platform::runtime::Value;

ConvdoubleResult convdouble(const Value& datV, std::string_view datype) {
    static constexpr std::array<std::pair<std::string_view, ClassId>, 7> kClasses{{
        {"int32", ClassId::Int32},
        {"int16", ClassId::Int16},
        {"int8", ClassId::Int8},
        {"uint32", ClassId::UInt32},
        {"uint16", ClassId::UInt16},
        {"uint8", ClassId::UInt8},
        {"char", ClassId::Char},
    }};
    // Case is ignored but the rest must match exactly: "UInt16" casts and gives status 1, while
    // "double" or "uint 16" matches nothing.
    const std::string name = platform::runtime::lower(datype);
    for (const auto& [known, cls] : kClasses)
        if (name == known) return {datV.cast(cls), 1};
    // An unknown name is no error; the value comes back in its own class, and only status 0 tells
    // the caller that nothing was converted.
    return {datV, 0};
}

namespace {
void registerConvdouble() {
    platform::runtime::registerEntryPoint({
        "convdouble",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            const auto r = convdouble(args[0], args[1].text());
            return {r.datV, Value(r.status)};
        },
        2,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void convdouble() {
    registerConvdouble();
}
}  // namespace entries

}  // namespace kelvara
