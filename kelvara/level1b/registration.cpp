#include "kelvara/level1b/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void master_level1a_level1b();
void qnt_calibration();
}  // namespace entries

void registerLevel1b() {
    entries::master_level1a_level1b();
    entries::qnt_calibration();
}

}  // namespace kelvara
