#include "kelvara/level2s/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {}  // namespace entries

void registerLevel2s() {}

}  // namespace kelvara
