#include "kelvara/level2/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {}  // namespace entries

void registerLevel2() {}

}  // namespace kelvara
