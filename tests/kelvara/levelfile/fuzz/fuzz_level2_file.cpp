// The sample cast's Level 2 file as the Level 2s step reads it, changed as the input's bytes say
// (step_input.h).
#include "kelvara/level2s/masterlevel2merging.h"
#include "step_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)step_input::sampleFile("level2_file", "2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    step_input::runStepOn(data, size, step_input::sampleFile("level2_file", "2"), "cast01_L2.hdf",
                          "cast01_L2s.hdf",
                          [](const std::string& input, const std::string& folder) {
                              return kelvara::masterlevel2merging(input, folder).error != 0;
                          });
    return 0;
}
