#include "kelvara/editors/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void configurationfile();
}  // namespace entries

void registerEditors() {
    entries::configurationfile();
}

}  // namespace kelvara
