#include "kelvara/editors/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void parameters();
}  // namespace entries

void registerEditors() {
    entries::parameters();
}

}  // namespace kelvara
