#include "loadparameters.h"

#include <map>
#include <string>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

enum class Conversion { Copy, Number };

struct Parameter {
    const char* global;
    const char* stored;
    Conversion conversion;
    bool hasDefault;
    Value fallback;
};

const std::vector<Parameter>& parameterTable() {
    using C = Conversion;
    static const std::vector<Parameter> table = {
        {"AUTODARK", "autodark", C::Copy, false, {}},
        {"DARK_BINS", "dark_bins", C::Number, false, {}},
        {"SHUT_DARK_DEGLITCH", "shut_dark_deglitch", C::Copy, false, {}},
        {"STRAYLIGHT", "straylight", C::Copy, true, Value("OFF")},
        {"THERMALRESP", "thermalresp", C::Copy, true, Value("OFF")},
        {"OUT_MIN_WLEN", "out_min_wlen", C::Number, true, Value("350.0")},
        {"OUT_MAX_WLEN", "out_max_wlen", C::Number, true, Value("900.0")},
        {"SURFACE_EDIT", "surface_edit", C::Copy, true, Value("ON")},
        {"SURF_HIGH_TILT", "surf_high_tilt", C::Number, true, Value("5.0")},
        {"PROFILE_EDIT", "profile_edit", C::Copy, true, Value("ON")},
        {"PRO_AUTO_EDIT", "pro_auto_edit", C::Copy, true, Value("ON")},
        {"PRO_LOW_VEL", "pro_low_vel", C::Number, true, Value("0.1")},
        {"PRO_HIGH_TILT", "pro_high_tilt", C::Number, true, Value("5.0")},
        {"MULTICAST", "multicast", C::Copy, true, Value("OFF")},
        {"MC_MIN_PRES", "min_pro_pres", C::Number, true, Value("0.0")},
        {"MC_MAX_PRES", "max_pro_pres", C::Number, true, Value("10.0")},
        {"MC_NORMALIZATION", "mc_normalization", C::Copy, true, Value("OFF")},
        {"MC_DATA_FILTER", "mc_data_filter", C::Copy, true, Value("ON")},
        {"MC_FILTER_THRESHOLD", "mc_filter_threshold", C::Number, true, Value("10.0")},
        {"K_RANGE_CHECK_ED", "k_range_check_ed", C::Copy, true, Value("ON")},
        {"K_RANGE_CHECK_LU", "k_range_check_lu", C::Copy, true, Value("ON")},
        {"EXTRAP_DEPTH_AUTO", "extrap_depth_auto", C::Copy, true, Value("ON")},
        {"OPTICAL_DEPTH_LIMIT", "optical_depth_limit", C::Number, true, Value("2.5")},
        {"MC_GRAPHS", "mc_graphs", C::Copy, true, Value("OFF")},
        {"MC_PLOT_LOWER_WLEN", "plot_lower_wlen", C::Number, true, Value("490.0")},
        {"MC_PLOT_UPPER_WLEN", "plot_upper_wlen", C::Number, true, Value("700.0")},
        {"DEGLITCH_PRODAT", "deglitch_prodat", C::Copy, false, {}},
        {"PRO_NOISE_THRESH", "pro_noise_thresh", C::Number, false, {}},
        {"UPPER_PRES_LEVEL", "upper_pres_level", C::Number, false, {}},
        {"LOWER_PRES_LEVEL", "lower_pres_level", C::Number, false, {}},
        {"DEGLITCH_REFDAT", "deglitch_refdat", C::Copy, false, {}},
        {"REF_NOISE_THRESH", "ref_noise_thresh", C::Number, false, {}},
        {"DEPTH_RESOLUTION", "depth_resolution", C::Copy, false, {}},
        {"SEABASS_L2S", "seabass_l2s", C::Copy, true, Value(0.0)},
        {"BIN_INTERVAL", "bin_interval", C::Copy, false, {}},
        {"BIN_WIDTH", "bin_width", C::Copy, false, {}},
        {"TIME_INTERVAL", "time_interval", C::Number, false, {}},
        {"TIME_WIDTH", "time_width", C::Number, false, {}},
        {"WAVEL_INTERP", "wavel_interp", C::Copy, false, {}},
        {"SEABASS_L3A", "seabass_l3a", C::Copy, true, Value(0.0)},
        {"INTEGRATION_POINTS", "integration_points", C::Number, false, {}},
        {"REFLECTION_ALBEDO", "reflection_albedo", C::Number, false, {}},
        {"REFLECTANCE_INDEX", "reflectance_index", C::Number, false, {}},
        {"REFRACTIVE_INDEX", "refractive_index", C::Number, false, {}},
        {"ET_SOLARSPEC", "et_solarspec", C::Copy, false, {}},
        {"DEFAULT_SALINITY", "default_salinity", C::Number, true, Value("35.0")},
        {"SELFSHADE", "selfshade", C::Copy, true, Value("OFF")},
    };
    return table;
}

}  // namespace

void loadparameters() {
    const auto& table = parameterTable();
    std::map<std::string, Value> stored;
    for (const auto& p : table)
        if (p.hasDefault) stored[p.stored] = p.fallback;

    const Value& path = platform::runtime::getGlobal("PARAMETERS_PATH");
    const std::string file = path.isChar() ? path.text() : std::string();
    std::vector<std::string> names;
    for (const auto& p : table) names.emplace_back(p.stored);
    // Only the set's own variables are converted, so anything else in the file cannot spoil it.
    for (auto& [name, value] : platform::runtime::matLoad(file, names)) stored[name] = value;

    // Every row is checked before any global changes, so a set missing a parameter leaves the
    // globals of the previous set intact.
    for (const auto& p : table)
        if (stored.find(p.stored) == stored.end()) platform::runtime::undefinedError(p.stored);
    for (const auto& p : table) {
        const Value& v = stored[p.stored];
        platform::runtime::setGlobal(p.global, p.conversion == Conversion::Number
                                                   ? Value(platform::runtime::str2double(v))
                                                   : v);
    }
    platform::runtime::setGlobal("LOADED_PARAMETERS", Value(1.0));
}

namespace {
void registerLoadparameters() {
    platform::runtime::registerEntryPoint({
        "loadparameters",
        [](int, const platform::runtime::Args&) -> platform::runtime::Results {
            loadparameters();
            return {};
        },
        0,
        0,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void loadparameters() {
    registerLoadparameters();
}
}  // namespace entries

}  // namespace kelvara
