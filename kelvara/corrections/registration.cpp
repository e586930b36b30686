#include "kelvara/corrections/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void check_sensorhead_attributes();
void check_wl_sequence();
void deglitch_dat2();
void sampledelaycorrection();
}  // namespace entries

void registerCorrections() {
    entries::check_sensorhead_attributes();
    entries::check_wl_sequence();
    entries::deglitch_dat2();
    entries::sampledelaycorrection();
}

}  // namespace kelvara
