// The sample cast's Level 2s file as the Level 3a step reads it, changed as the input's bytes say
// (step_input.h).
#include "kelvara/level3a/masterlevel3a.h"
#include "step_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)step_input::sampleFile("level2s_file", "2s");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    step_input::runStepOn(data, size, step_input::sampleFile("level2s_file", "2s"),
                          "cast01_L2s.hdf", "cast01_L3a.hdf",
                          [](const std::string& input, const std::string& folder) {
                              return kelvara::masterlevel3a(input, folder).error != 0;
                          });
    return 0;
}
