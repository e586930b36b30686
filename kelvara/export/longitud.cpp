/*
 * Reads a longitude for C++ callers and, through the entry point "longitud", for the runtime. Both
 * share readPositionText, with E as the positive letter and W as the negative one.
 */
#include "kelvara/export/longitud.h"

#include "kelvara/export/position_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

LongitudResult longitud(const std::string& hdr_info) {
    // "longitude" only starts the console messages; the entry point keeps its own spelling,
    // "longitud".
    PositionText p = readPositionText(hdr_info, 'E', 'W', "longitude");
    return {p.degrees, std::move(p.hemi)};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerLongitud() {
    platform::runtime::registerEntryPoint({
        "longitud",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            auto r = longitud(platform::runtime::textOf(args[0]));
            return {Value(r.lon_deg), Value(r.hemi)};
        },
        1,
        2,
    });
}
}  // namespace

namespace entries {
void longitud() {
    registerLongitud();
}
}  // namespace entries

}  // namespace kelvara
