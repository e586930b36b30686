/*
 * Connects this folder to the rest of the program at start-up. It first runs the registration
 * function of each module, then installs three callbacks: the large-file cutter, the recording
 * splitter and the level step. The callbacks let other code reach these functions without calling
 * them by name.
 */
#include "kelvara/level1a/registration.h"

#include "kelvara/level1a/largefileparser.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/vaulxparser.h"
#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/errors.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void convdouble();
void get_additional_sensorlist();
void get_remove_sensorlist();
void largefileparser();
void master_level1_level1a();
void my_deblank();
void qnt_binary2ascii();
void transbytepos2framepos();
void vaulxparser();
}  // namespace entries

void registerLevel1a() {
    entries::convdouble();
    entries::get_additional_sensorlist();
    entries::get_remove_sensorlist();
    entries::largefileparser();
    entries::master_level1_level1a();
    entries::my_deblank();
    entries::qnt_binary2ascii();
    entries::transbytepos2framepos();
    entries::vaulxparser();
    // The step and what comes before it, called by the chain.
    installLargeFileCutter(largefileparser);
    // The parser's numeric error becomes a flag here: zero gives false and anything else true. The
    // file list and directory are moved out of the local result.
    installRecordingSplitter([](const std::string& rawFile, const std::string& directory) {
        VaulxparserResult r = vaulxparser(rawFile, directory);
        return RecordingSplit{std::move(r.return_file_list), std::move(r.return_directory),
                              r.error != 0};
    });
    // The context is optional in the step input, so its absence is reported before it is
    // dereferenced.
    installLevelStep("master_level1_level1a", [](const LevelStepInput& in) -> LevelStepResult {
        if (!in.context) platform::runtime::indexOutOfRange();
        return master_level1_level1a(in.fileName.text(), in.directory.text(), *in.context);
    });
}

}  // namespace kelvara
