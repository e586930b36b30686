#include "kelvara/level3a/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {}  // namespace entries

void registerLevel3a() {}

}  // namespace kelvara
