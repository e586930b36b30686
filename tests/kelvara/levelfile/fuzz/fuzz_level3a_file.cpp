// The sample cast's Level 3a file as the Level 4 step reads it, every product asked for, changed as
// the input's bytes say (step_input.h).
#include "kelvara/level4/masterlevel4.h"
#include "step_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)step_input::sampleFile("level3a_file", "3a");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    step_input::runStepOn(
        data, size, step_input::sampleFile("level3a_file", "3a"), "cast01_L3a.hdf", "cast01_L4.hdf",
        [](const std::string& input, const std::string& folder) {
            return kelvara::masterlevel4(input, folder, step_input::everyProduct()).error != 0;
        });
    return 0;
}
