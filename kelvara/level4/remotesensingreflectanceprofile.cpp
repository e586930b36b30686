#include "kelvara/level4/remotesensingreflectanceprofile.h"

#include "kelvara/level4/profile_ratios.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

const level4::ProfileRatio kProduct{"RemoteSensingReflectanceProfile",
                                    "Remote Sensing Reflectance Profiles",
                                    "RSR",
                                    "LU_downcast",
                                    true,
                                    true,
                                    1,
                                    "/sr"};

void registerRemotesensingreflectanceprofile() {
    platform::runtime::registerEntryPoint({
        "remotesensingreflectanceprofile",
        [](int, const Args& a) -> Results {
            if (a.size() < 1) platform::runtime::undefinedError("Instrument");
            if (a.size() < 2) platform::runtime::undefinedError("idHdf");
            remotesensingreflectanceprofile(a[0], a[1]);
            return {};
        },
        2,
        0,
    });
}

}  // namespace

void remotesensingreflectanceprofile(const Value& Instrument, const Value& idHdf) {
    level4::writeProfileRatios(Instrument, idHdf, kProduct);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void remotesensingreflectanceprofile() {
    registerRemotesensingreflectanceprofile();
}
}  // namespace entries

}  // namespace kelvara
