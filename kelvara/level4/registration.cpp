#include "kelvara/level4/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {}  // namespace entries

void registerLevel4() {}

}  // namespace kelvara
