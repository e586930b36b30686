/*
 * Puts the entry points of the Level 2s modules into the runtime's table and hooks the merge into
 * two places that call it directly. registerLevel2s runs the modules' registrars, then installs
 * the merge as a step of the level chain and as the callback of the Level 2 step. The hooks differ
 * in how results travel: the chain gets the full LevelStepResult, the callback gives back only a
 * bool.
 */
#include "kelvara/level2s/registration.h"

#include "kelvara/level2/later_steps.h"
#include "kelvara/level2s/masterlevel2merging.h"
#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/file_names.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
// The registrars share names with functions they register, such as qntnetgpshandler, and the
// nested namespace keeps the two apart. One declared here also needs its call in registerLevel2s,
// or its entry point is not registered by it.
void generatedecimalhour();
void filterpressuredata();
void generateinterppressure();
void convertgpstimedate();
void gpstimeadjust();
void qntnetgpshandler();
void qntnetprofilerhandler();
void qntnetreferencehandler();
void qntnetdkshandler();
void qntnetecosensorhandler();
void level2sprofilerdataintegration();
void level2sreferencedataintegration();
void level2sgpsdataintegration();
void level2sdksdataintegration();
void level2secosensordataintegration();
void configureprofilerstructure();
void configurereferencestructure();
void configuredksstructure();
void configureecosensor();
void configuregpsstructure();
void masterlevel2merging();
void get_profiler_optical_data();
void get_reference_optical_data();
void set_seabass_endtime();
void localExtractWavelengths();
void RenameAncillaryFields();
void writelevel2s_seabass_files();
void writelevel2s_ascii_files();
}  // namespace entries

void registerLevel2s() {
    entries::generatedecimalhour();
    entries::filterpressuredata();
    entries::generateinterppressure();
    entries::convertgpstimedate();
    entries::gpstimeadjust();
    entries::qntnetgpshandler();
    entries::qntnetprofilerhandler();
    entries::qntnetreferencehandler();
    entries::qntnetdkshandler();
    entries::qntnetecosensorhandler();
    entries::level2sprofilerdataintegration();
    entries::level2sreferencedataintegration();
    entries::level2sgpsdataintegration();
    entries::level2sdksdataintegration();
    entries::level2secosensordataintegration();
    entries::configureprofilerstructure();
    entries::configurereferencestructure();
    entries::configuredksstructure();
    entries::configureecosensor();
    entries::configuregpsstructure();
    entries::masterlevel2merging();
    entries::get_profiler_optical_data();
    entries::get_reference_optical_data();
    entries::set_seabass_endtime();
    entries::localExtractWavelengths();
    entries::RenameAncillaryFields();
    entries::writelevel2s_seabass_files();
    entries::writelevel2s_ascii_files();
    // The step, called by the chain.
    installLevelStep("masterlevel2merging", [](const LevelStepInput& in) -> LevelStepResult {
        StepFiles files = stepFiles(in, "masterlevel2merging", "kelvara:level2s:argument");
        return masterlevel2merging(files);
    });
    // The Level 2 step merges each cast of a multicast station; the exports it could not write
    // count for the run as they do when the merge is called by name.
    laterSteps().mergeToLevel2s = [](const std::string& name, const std::string& folder) {
        const LevelStepResult r = masterlevel2merging(name, folder);
        // Noted before the return because the caller sees only the bool; a merge that ends in an
        // error still has its unwritten exports counted.
        platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
        // True says only that the error flag is unset; the unwritten count is not looked at here.
        return !r.error;
    };
}

}  // namespace kelvara
