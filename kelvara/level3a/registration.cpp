#include "kelvara/level3a/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void averagedatamatrix();
void wavelengthinterpolation();
void masterlevel3aperiodic();
void masterlevel3a();
}  // namespace entries

void registerLevel3a() {
    entries::averagedatamatrix();
    entries::wavelengthinterpolation();
    entries::masterlevel3aperiodic();
    entries::masterlevel3a();
}

}  // namespace kelvara
