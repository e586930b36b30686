// The sample cast's Level 1b file as the Level 2 step reads it, changed as the input's bytes say
// (step_input.h).
#include "kelvara/level2/master_level1b_level2.h"
#include "step_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)step_input::sampleFile("level1b_file", "1b");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    step_input::runStepOn(data, size, step_input::sampleFile("level1b_file", "1b"),
                          "cast01_L1b.hdf", "cast01_L2.hdf",
                          [](const std::string& input, const std::string& folder) {
                              return kelvara::master_level1b_level2(input, folder).error != 0;
                          });
    return 0;
}
