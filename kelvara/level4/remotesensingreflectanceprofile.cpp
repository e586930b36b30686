/*
 * Describes the remote-sensing reflectance profile in one constant that both the C++ call and the
 * registered entry point use, so the two give the same product; the computing and writing are left
 * to the shared profile-ratio code.
 */
#include "kelvara/level4/remotesensingreflectanceprofile.h"

#include "kelvara/level4/profile_ratios.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// LU / ED is kept unscaled, hence the 1 where a percent product has 100.
const level4::ProfileRatio kProduct{"RemoteSensingReflectanceProfile",
                                    "Remote Sensing Reflectance Profiles",
                                    "RSR",
                                    "LU_downcast",
                                    true,
                                    true,
                                    1,
                                    "/sr"};

}  // namespace

void remotesensingreflectanceprofile(const Value& Instrument, hdf4::File& file) {
    level4::writeProfileRatios(Instrument, file, kProduct);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void remotesensingreflectanceprofile() {
    level4::registerProfileRatio("remotesensingreflectanceprofile", kProduct, "idHdf");
}
}  // namespace entries

}  // namespace kelvara
