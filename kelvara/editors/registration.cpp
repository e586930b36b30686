#include "kelvara/editors/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {}  // namespace entries

void registerEditors() {}

}  // namespace kelvara
