/*
 * Builds two parameter sets from literal values and passes each through one check against the
 * parameter catalogue before handing it out. The check rebuilds the set in catalogue order, so the
 * order of the literals does not matter. The multicast set starts from the finished standard set,
 * replaces a few values and is checked again. A set that fails is never returned: the check throws
 * std::logic_error instead.
 */
#include "parameter_set.h"

#include <stdexcept>

#include "kelvara/parameters/parameter_catalogue.h"

namespace sim {

using platform::runtime::Value;

namespace {

// A set in the catalogue's order, every value one its parameter admits: a sample the program
// would refuse is a fault of the simulator.
platform::runtime::MatVariables checked(const platform::runtime::MatVariables& values) {
    namespace catalogue = kelvara::parameter_catalogue;
    // Two parallel lists: `set` keeps each value as it was given and is what the caller gets,
    // while `admitted` holds what the catalogue read from it and serves only the pair check below.
    platform::runtime::MatVariables set, admitted;
    for (const catalogue::Parameter& p : catalogue::all()) {
        // The loop walks the catalogue, not the given values. A parameter missing from `values`
        // therefore throws, while a name the catalogue does not know is left out of the result
        // without an error.
        const Value* v = platform::runtime::findVariable(values, p.stored);
        if (!v) throw std::logic_error(std::string("sim: the parameter set lacks ") + p.stored);
        const catalogue::Reading reading = catalogue::read(p, *v);
        if (!reading.value)
            throw std::logic_error("sim: the parameter set's " +
                                   catalogue::refusalLine(p, reading));
        set.push_back({p.stored, *v});
        admitted.push_back({p.stored, *reading.value});
    }
    // Runs after the loop because a pair can only be judged once both values have been read and
    // admitted. The lookup goes to `admitted`, so it sees the catalogue's readings rather than the
    // stored text. Only the first refusal is reported.
    const std::vector<std::string> pairs = catalogue::pairRefusals(
        [&](std::string_view name) { return platform::runtime::findVariable(admitted, name); });
    if (!pairs.empty()) throw std::logic_error("sim: the parameter set's " + pairs.front());
    return set;
}

}  // namespace

platform::runtime::MatVariables standardParameterSet() {
    // Whether a value is text or a number is part of the set: "10.0" and 10.0 are different
    // entries, and `checked` hands them on as written here. A parameter added to the catalogue
    // needs a line here too, or both sets throw.
    return checked({
        {"autodark", Value("CAL")},
        {"dark_bins", Value("5")},
        {"shut_dark_deglitch", Value("OFF")},
        {"straylight", Value("OFF")},
        {"thermalresp", Value("OFF")},
        {"out_min_wlen", Value("350.0")},
        {"out_max_wlen", Value("900.0")},
        {"surface_edit", Value("OFF")},
        {"surf_high_tilt", Value("5.0")},
        {"profile_edit", Value("ON")},
        {"pro_auto_edit", Value("ON")},
        {"pro_low_vel", Value("0.1")},
        {"pro_high_tilt", Value("5.0")},
        {"multicast", Value("OFF")},
        {"min_pro_pres", Value("0.0")},
        {"max_pro_pres", Value("10.0")},
        {"mc_normalization", Value("OFF")},
        {"mc_data_filter", Value("ON")},
        {"mc_filter_threshold", Value("10.0")},
        {"k_range_check_ed", Value("ON")},
        {"k_range_check_lu", Value("ON")},
        {"extrap_depth_auto", Value("ON")},
        {"optical_depth_limit", Value("2.5")},
        {"mc_graphs", Value("OFF")},
        {"plot_lower_wlen", Value("490.0")},
        {"plot_upper_wlen", Value("700.0")},
        {"deglitch_prodat", Value("OFF")},
        {"pro_noise_thresh", Value("20")},
        {"upper_pres_level", Value("1.0")},
        {"lower_pres_level", Value("2.0")},
        {"deglitch_refdat", Value("OFF")},
        {"ref_noise_thresh", Value("20")},
        {"depth_resolution", Value(10.0)},
        {"seabass_l2s", Value(1.0)},
        {"bin_interval", Value(100.0)},
        {"bin_width", Value(100.0)},
        {"time_interval", Value("10")},
        {"time_width", Value("10")},
        {"wavel_interp", Value(1.0)},
        {"seabass_l3a", Value(0.0)},
        {"integration_points", Value("3")},
        {"reflection_albedo", Value("0.043")},
        {"reflectance_index", Value("0.021")},
        {"refractive_index", Value("1.34")},
        {"et_solarspec", Value("09")},
        {"default_salinity", Value("35.0")},
        {"selfshade", Value("OFF")},
    });
}

platform::runtime::MatVariables multicastParameterSet() {
    platform::runtime::MatVariables set = standardParameterSet();
    // The binding is a reference, so the assignments change the set in place and keep its order. A
    // name that matched no entry would change nothing and raise no error.
    for (auto& [name, value] : set) {
        if (name == "multicast") value = Value("ON");
        if (name == "min_pro_pres") value = Value("0.5");
        if (name == "max_pro_pres") value = Value("10.0");
    }
    // The first check saw only the standard values, so the changed ones, such as the lower
    // pressure limit raised from 0.0 to 0.5, must pass on their own and in their pairs.
    return checked(set);
}

}  // namespace sim
