#include "kelvara/level4/reflectanceprofile.h"

#include "kelvara/level4/profile_ratios.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

const level4::ProfileRatio kProduct{
    "ReflectanceProfile", "Reflectance Profiles", "RFL", "EU_downcast", false, false, 100, "%"};

void registerReflectanceprofile() {
    platform::runtime::registerEntryPoint({
        "reflectanceprofile",
        [](int, const Args& a) -> Results {
            if (a.size() < 1) platform::runtime::undefinedError("Instrument");
            if (a.size() < 2) platform::runtime::undefinedError("id_hdf");
            reflectanceprofile(a[0], a[1]);
            return {};
        },
        2,
        0,
    });
}

}  // namespace

void reflectanceprofile(const Value& Instrument, const Value& id_hdf) {
    level4::writeProfileRatios(Instrument, id_hdf, kProduct);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void reflectanceprofile() {
    registerReflectanceprofile();
}
}  // namespace entries

}  // namespace kelvara
