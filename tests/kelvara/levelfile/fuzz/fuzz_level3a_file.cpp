// The sample cast's Level 3a file as the Level 4 step reads it, every product asked for, changed as
// the input's bytes say (step_input.h).
#include "kelvara/level4/masterlevel4.h"
#include "step_input.h"

namespace {

// The products a batch run asks for: all of them.
platform::runtime::Value everyProduct() {
    platform::runtime::Value options = platform::runtime::Value::structArray(1, 1);
    for (const char* name :
         {"k_value", "surf_value", "lwn_value", "par_value", "rsr_surf_value", "rsr_prof_value",
          "rfl_surf_value", "rfl_prof_value", "chla_prof_value", "chla_surf_oc2_value",
          "chla_surf_gordon_value", "energy_flux_value", "water_prop_value", "scattering_value"})
        options.setField(name, platform::runtime::Value(1.0));
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)step_input::sampleFile("level3a_file", "3a");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    step_input::runStepOn(
        data, size, step_input::sampleFile("level3a_file", "3a"), "cast01_L3a.hdf", "cast01_L4.hdf",
        [](const std::string& input, const std::string& folder) {
            return kelvara::masterlevel4(input, folder, everyProduct()).error != 0;
        });
    return 0;
}
