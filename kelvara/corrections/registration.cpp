#include "kelvara/corrections/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void check_sensorhead_attributes();
void check_wl_sequence();
void deglitch_dat2();
void sampledelaycorrection();
void stray_light_correction();
void thermal_resp_correction();
}  // namespace entries

void registerCorrections() {
    entries::check_sensorhead_attributes();
    entries::check_wl_sequence();
    entries::deglitch_dat2();
    entries::sampledelaycorrection();
    entries::stray_light_correction();
    entries::thermal_resp_correction();
}

}  // namespace kelvara
