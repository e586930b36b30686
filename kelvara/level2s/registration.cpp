#include "kelvara/level2s/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void configureprofilerstructure();
void configurereferencestructure();
void configuredksstructure();
void configureecosensor();
void configuregpsstructure();
void masterlevel2merging();
}  // namespace entries

void registerLevel2s() {
    entries::configureprofilerstructure();
    entries::configurereferencestructure();
    entries::configuredksstructure();
    entries::configureecosensor();
    entries::configuregpsstructure();
    entries::masterlevel2merging();
}

}  // namespace kelvara
