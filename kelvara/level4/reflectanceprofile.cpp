#include "kelvara/level4/reflectanceprofile.h"

#include "kelvara/level4/profile_ratios.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

const level4::ProfileRatio kProduct{
    "ReflectanceProfile", "Reflectance Profiles", "RFL", "EU_downcast", false, false, 100, "%"};

}  // namespace

void reflectanceprofile(const Value& Instrument, hdf4::File& file) {
    level4::writeProfileRatios(Instrument, file, kProduct);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void reflectanceprofile() {
    level4::registerProfileRatio("reflectanceprofile", kProduct, "id_hdf");
}
}  // namespace entries

}  // namespace kelvara
