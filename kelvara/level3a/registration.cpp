#include "kelvara/level3a/registration.h"

#include "kelvara/level3a/masterlevel3a.h"
#include "kelvara/level3a/masterlevel3aperiodic.h"
#include "kelvara/levelfile/level_step.h"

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
    // The step, called by the chain.
    installLevelStep("masterlevel3a", [](const LevelStepInput& in) -> LevelStepResult {
        StepFiles files = stepFiles(in, "masterlevel3a", "kelvara:level3a:argument");
        return masterlevel3a(files);
    });
    installLevelStep("masterlevel3aperiodic", [](const LevelStepInput& in) -> LevelStepResult {
        return masterlevel3aperiodic(in.fileName, platform::runtime::textOf(in.directory));
    });
}

}  // namespace kelvara
