#include "kelvara/multicast/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void regress2();
void multicast_level4();
}  // namespace entries

void registerMulticast() {
    entries::regress2();
    entries::multicast_level4();
}

}  // namespace kelvara
