#include "kelvara/level2/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void write2level2hdf();
void master_level1b_level2();
}  // namespace entries

void registerLevel2() {
    entries::write2level2hdf();
    entries::master_level1b_level2();
}

}  // namespace kelvara
