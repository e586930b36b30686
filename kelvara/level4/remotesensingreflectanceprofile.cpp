#include "kelvara/level4/remotesensingreflectanceprofile.h"

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/profile_ratios.h"

namespace kelvara {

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

void rsrProfiles(const Value& Instrument, const Value& idHdf) {
    level4::writeProfileRatios(Instrument, idHdf, kProduct);
}

}  // namespace

void remotesensingreflectanceprofile(const Value& Instrument, hdf4::File& file) {
    rsrProfiles(Instrument, product::fileNumber(file.id()));
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void remotesensingreflectanceprofile() {
    level4::registerProfileRatio("remotesensingreflectanceprofile", kProduct, "idHdf");
}
}  // namespace entries

}  // namespace kelvara
