#include "kelvara/level4/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void propogatesurfacedata();
void masterlevel4();
}  // namespace entries

void registerLevel4() {
    entries::propogatesurfacedata();
    entries::masterlevel4();
}

}  // namespace kelvara
