#include "kelvara/editors/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void parameters();
void configurationfile();
void hdfviewer();
}  // namespace entries

void registerEditors() {
    entries::parameters();
    entries::configurationfile();
    entries::hdfviewer();
}

}  // namespace kelvara
