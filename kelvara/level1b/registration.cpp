#include "kelvara/level1b/registration.h"

#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/levelfile/level_step.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void master_level1a_level1b();
void qnt_calibration();
}  // namespace entries

void registerLevel1b() {
    entries::master_level1a_level1b();
    entries::qnt_calibration();
    // The step, called by the chain.
    installLevelStep("master_level1a_level1b", [](const LevelStepInput& in) -> LevelStepResult {
        StepFiles files = stepFiles(in, "master_level1a_level1b", "kelvara:level1b:argument");
        return master_level1a_level1b(files);
    });
}

}  // namespace kelvara
