/*
 * Offers the latitude reading both as a C++ function and as the runtime entry point "latitude".
 * The entry point calls the function, which leaves the parsing to readPositionText with N as the
 * positive letter and S as the negative one.
 */
#include "kelvara/export/latitude.h"

#include "kelvara/export/position_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

LatitudeResult latitude(const std::string& hdr_info) {
    PositionText p = readPositionText(hdr_info, 'N', 'S', "latitude");
    return {p.degrees, std::move(p.hemi)};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerLatitude() {
    platform::runtime::registerEntryPoint({
        "latitude",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            auto r = latitude(platform::runtime::textOf(args[0]));
            // Callers get degrees first, then the letter; a text without degrees arrives as -999,
            // not as an error.
            return {Value(r.lat_deg), Value(r.hemi)};
        },
        1,
        2,
    });
}
}  // namespace

namespace entries {
void latitude() {
    registerLatitude();
}
}  // namespace entries

}  // namespace kelvara
