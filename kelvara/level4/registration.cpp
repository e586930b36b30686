#include "kelvara/level4/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void waterproperties();
void waterscattering();
}  // namespace entries

void registerLevel4() {
    entries::waterproperties();
    entries::waterscattering();
}

}  // namespace kelvara
