#include "kelvara/level2/registration.h"

#include "kelvara/level2/master_level1b_level2.h"
#include "kelvara/levelfile/level_step.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void write2level2hdf();
void master_level1b_level2();
}  // namespace entries

void registerLevel2() {
    entries::write2level2hdf();
    entries::master_level1b_level2();
    // The step, called by the chain.
    installLevelStep("master_level1b_level2", [](const LevelStepInput& in) -> LevelStepResult {
        StepFiles files = stepFiles(in, "master_level1b_level2", "kelvara:level2:argument");
        return master_level1b_level2(files);
    });
}

}  // namespace kelvara
