/*
 * Holds the table of processing parameters and the rules that judge their values. The table is
 * built once, on first use, and the lookups by stored name or by global scan it. A stored value
 * goes through read, which compares words exactly or turns the value into a double and tests it
 * with inRange; the refusal is worded by describe and admitted from the same words and range that
 * were tested, so rule and message cannot drift apart. globalNumber applies that reading to a
 * runtime global and raises an error on refusal. pairRefusals comes after single readings and
 * judges two accepted values against each other.
 */
#include "kelvara/parameters/parameter_catalogue.h"

#include <cmath>
#include <limits>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara::parameter_catalogue {

using platform::runtime::Value;

namespace {

// As an upper bound this stands for no bound at all: admitted then words only the lower one, while
// inRange still refuses an infinite value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Refusals list the words in this order, as in "one of OFF, ON".
const std::vector<std::string> kOnOff = {"OFF", "ON"};
constexpr const char* kSwitchWhy = "a switch, compared as the exact text";

// The ranges several parameters share. Every bound admits the defaults, what the editor offers
// and what sets written elsewhere hold in practice; it refuses what no instrument, cast or
// product could mean (and NaN and Inf always).
constexpr Range kWavelength{0, false, 10000, false};
constexpr const char* kWavelengthWhy =
    "an optical channel lies between the ultraviolet and the short-wave infrared (under "
    "2500 nm); 0 as a lower bound keeps every channel, and up to 10000 a bound typed to mean "
    "'every channel' still passes";
constexpr Range kPressure{-100, false, 100000, false};
// The deepest ocean, in cm: no cast reaches further.
constexpr double kDeepestCast = 1100000;
constexpr const char* kPressureWhy =
    "a pressure of the cast in dbar: a little above the surface, where a tare leaves readings, "
    "down to ten times the deepest ocean (about 11000 dbar), so a level typed to mean 'no "
    "limit' still passes";
constexpr Range kTilt{0, false, 180, false};
constexpr const char* kTiltWhy =
    "an angle from the vertical; a limit of 90 or more cuts nothing on tilt";
// Open at 0, so 0 itself is refused; kNotNegative below differs only in admitting it.
constexpr Range kPositive{0, true, kInf, true};
constexpr Range kNotNegative{0, false, kInf, true};
// The last true asks for a whole number: 1 and 20 pass, 0 and 1.5 do not.
constexpr Range kCount{1, false, kInf, true, true};
constexpr Range kFlag{0, false, 1, false, true};
// Fills the range field of word parameters. Neither read nor admitted looks at the range once the
// form is Word.
constexpr Range kNone{0, false, 0, false};
constexpr const char* kNoiseWhy =
    "the factor of the ratios' spread beyond which a frame is a glitch; 0 or less would flag "
    "every frame";
constexpr const char* kCheckWhy = "a check box: 0 or 1";

// A parameter stored as one of its words.
Parameter word(const char* stored, const char* global, std::vector<std::string> words,
               const char* why, std::optional<Value> loaderDefault, const char* tag,
               Control control, const char* label, const char* newSet, bool disabled = false) {
    // The fields are given by position and must follow the order of Parameter. Several neighbours
    // share the type const char*, such as stored and global, so a swap would still compile.
    return {
        stored, global,  Form::Word, std::move(words), kNone,   "", why, std::move(loaderDefault),
        tag,    control, label,      Value(newSet),    disabled};
}

// A switch: the steps compare its text exactly, so "on" would be neither.
Parameter onOff(const char* stored, const char* global, std::optional<Value> loaderDefault,
                const char* tag, const char* label, const char* newSet, bool disabled = false) {
    return word(stored, global, kOnOff, kSwitchWhy, std::move(loaderDefault), tag,
                Control::WordPopup, label, newSet, disabled);
}

// A number typed into an edit box.
Parameter typed(const char* stored, const char* global, Range range, const char* unit,
                const char* why, std::optional<Value> loaderDefault, const char* tag,
                const char* label, const char* newSet, bool disabled = false) {
    // The new-set value is made from the text and not from a number, because the edit box shows
    // what was typed: "5" and "5.0" read as the same double but look different in the editor.
    return {stored,
            global,
            Form::NumberText,
            {},
            range,
            unit,
            why,
            std::move(loaderDefault),
            tag,
            Control::Edit,
            label,
            Value(newSet),
            disabled};
}

// A number chosen from a popup or a check box.
Parameter chosen(const char* stored, const char* global, Range range, const char* unit,
                 const char* why, std::optional<Value> loaderDefault, const char* tag,
                 Control control, const char* label, Value newSet = Value()) {
    // Unlike the other helpers this one takes the new-set value as a Value, so a row can give a
    // double or leave it empty. Parameters built here are never disabled in a new set.
    return {
        stored,  global, Form::Number,      {},   range, unit, why, std::move(loaderDefault), tag,
        control, label,  std::move(newSet), false};
}

std::vector<Parameter> build() {
    using C = Control;
    // Marks a row without a loader default, one whose variable the set itself has to hold.
    const auto none = std::nullopt;
    // The loader default and the new-set value are separate arguments and may differ: mc_graphs
    // becomes OFF when a set lacks it, while a new set shows ON. Stored and global names must each
    // be unique, since the lookups return the first match and a second row of the same name would
    // never be found.
    return {
        word("autodark", "AUTODARK", {"CAL", "BIN", "SHUTTER", "NULL"},
             "the dark modes the calibration knows", none, "popupAutoDark", C::WordPopup,
             "Dark Correction", "CAL"),
        typed("dark_bins", "DARK_BINS", kCount, "",
              "records per bin of the dark estimate: a count of at least one record", none,
              "editDarkBins", "Dark Bins", "20", true),
        onOff("shut_dark_deglitch", "SHUT_DARK_DEGLITCH", none, "popupShutDarkDeglitch",
              "Shutter Dark Deglitching", "OFF", true),
        onOff("straylight", "STRAYLIGHT", Value("OFF"), "popupStrayLight", "Stray-Light Correction",
              "OFF"),
        onOff("thermalresp", "THERMALRESP", Value("OFF"), "popupThermalResp",
              "Thermal Response Correction", "OFF"),
        typed("out_min_wlen", "OUT_MIN_WLEN", kWavelength, "nm", kWavelengthWhy, Value("350.0"),
              "editOutMinWLength", "Output Minimum Wavelength", "350.0"),
        typed("out_max_wlen", "OUT_MAX_WLEN", kWavelength, "nm", kWavelengthWhy, Value("900.0"),
              "editOutMaxWLength", "Output Maximum Wavelength", "900.0"),
        onOff("surface_edit", "SURFACE_EDIT", Value("ON"), "popupSurfaceEdit", "Surface Editing",
              "ON"),
        typed("surf_high_tilt", "SURF_HIGH_TILT", kTilt, "degrees", kTiltWhy, Value("5.0"),
              "editSurfHighTilt", "Surface High Tilt", "5"),
        onOff("profile_edit", "PROFILE_EDIT", Value("ON"), "popupProfileEdit", "Profile Editing",
              "ON"),
        onOff("pro_auto_edit", "PRO_AUTO_EDIT", Value("ON"), "popupAutoEdit",
              "Automatic Profile Editing", "ON"),
        typed("pro_low_vel", "PRO_LOW_VEL", Range{-10, false, 10, false}, "m/s",
              "a free-falling profiler sinks at about 0.1 to 1 m/s; a limit at or below 0 cuts "
              "nothing on velocity, and no cast moves at 10 m/s",
              Value("0.1"), "editProLowVelocity", "Low Velocity", "0.1"),
        typed("pro_high_tilt", "PRO_HIGH_TILT", kTilt, "degrees", kTiltWhy, Value("5.0"),
              "editProHighTilt", "High Tilt", "5"),
        onOff("multicast", "MULTICAST", Value("OFF"), "popupMulticast", "Multicast", "OFF"),
        typed("min_pro_pres", "MC_MIN_PRES", kPressure, "dbar", kPressureWhy, Value("0.0"),
              "editMinPressure", "Min Pressure", "0.0"),
        typed("max_pro_pres", "MC_MAX_PRES", kPressure, "dbar", kPressureWhy, Value("10.0"),
              "editMaxPressure", "Max Pressure", "10.0"),
        word("mc_normalization", "MC_NORMALIZATION",
             {"OFF", "CAST BEGIN", "CAST MIDDLE", "CAST END", "ENTER TIME"},
             "the normalisation times the multicast processing knows", Value("OFF"),
             "popupNormalization", C::WordPopup, "Normalization", "OFF"),
        onOff("mc_data_filter", "MC_DATA_FILTER", Value("ON"), "popupDataFiltering",
              "Data Filtering", "ON"),
        typed("mc_filter_threshold", "MC_FILTER_THRESHOLD", kNotNegative, "",
              "the width factor of the outlier band: 0 keeps only samples on the first fit, a "
              "larger factor widens the band",
              Value("10.0"), "editFilterThreshold", "Filter Threshold", "10.0"),
        onOff("k_range_check_ed", "K_RANGE_CHECK_ED", Value("ON"), "popupKRangeCheckEd",
              "K Range Check, Ed", "ON"),
        onOff("k_range_check_lu", "K_RANGE_CHECK_LU", Value("ON"), "popupKRangeCheckLu",
              "K Range Check, Lu", "ON"),
        onOff("extrap_depth_auto", "EXTRAP_DEPTH_AUTO", Value("ON"), "popupExtrapDepthAuto",
              "Auto Extrapolation Depth", "ON"),
        typed("optical_depth_limit", "OPTICAL_DEPTH_LIMIT", Range{0, true, 100, false}, "",
              "optical depths of the fitted layer: 0 leaves no layer, and the light is gone "
              "(e^-100) long before 100",
              Value("2.5"), "editOpticalDepthLimit", "Optical Depth Limit", "2.5"),
        onOff("mc_graphs", "MC_GRAPHS", Value("OFF"), "popupGraphs", "Multicast Graphs", "ON"),
        typed("plot_lower_wlen", "MC_PLOT_LOWER_WLEN", kWavelength, "nm", kWavelengthWhy,
              Value("490.0"), "editPlotLowerWLen", "Plot Lower Wavelength", "490.0"),
        typed("plot_upper_wlen", "MC_PLOT_UPPER_WLEN", kWavelength, "nm", kWavelengthWhy,
              Value("700.0"), "editPlotUpperWLen", "Plot Upper Wavelength", "700.0"),
        onOff("deglitch_prodat", "DEGLITCH_PRODAT", none, "popupDeglitchProData",
              "Profiler Deglitching", "OFF"),
        typed("pro_noise_thresh", "PRO_NOISE_THRESH", kPositive, "", kNoiseWhy, none,
              "editProNoiseThresh", "Profiler Noise Threshold", "5", true),
        typed("upper_pres_level", "UPPER_PRES_LEVEL", kPressure, "dbar", kPressureWhy, none,
              "editUpperPresLevel", "Upper Depth Level", "0", true),
        typed("lower_pres_level", "LOWER_PRES_LEVEL", kPressure, "dbar", kPressureWhy, none,
              "editLowerPresLevel", "Lower Depth Level", "10000", true),
        onOff("deglitch_refdat", "DEGLITCH_REFDAT", none, "popupDeglitchRefData",
              "Reference Deglitching", "OFF"),
        typed("ref_noise_thresh", "REF_NOISE_THRESH", kPositive, "", kNoiseWhy, none,
              "editRefNoiseThresh", "Reference Noise Threshold", "20", true),
        chosen("depth_resolution", "DEPTH_RESOLUTION", kPositive, "cm",
               "the step of the Level 2s depth grids: a step of 0 or less never reaches the "
               "deep end (the editor offers 1, 2, 5 and 10)",
               none, "popupDepthResolution", C::ResolutionPopup, "Depth Resolution", Value(10.0)),
        chosen("seabass_l2s", "SEABASS_L2S", kFlag, "", kCheckWhy, Value(0.0), "checkSeabassL2s",
               C::Check, "SeaBASS Files of Level 2s"),
        chosen("bin_interval", "BIN_INTERVAL", kPositive, "cm",
               "the spacing of the depth bins: 0 gives no bin at all", none, "popupBinInterval",
               C::IntervalPopup, "Bin Interval"),
        chosen("bin_width", "BIN_WIDTH", Range{0, false, kDeepestCast / 2, false}, "cm",
               "the half-width of a depth bin: 0, a bin of one grid row, is one of the editor's "
               "entries; a bin twice as wide as the deepest ocean (about 11000 m) lies within no "
               "cast, so none would be filled",
               none, "popupBinWidth", C::WidthPopup, "Bin Width"),
        typed("time_interval", "TIME_INTERVAL", kPositive, "s",
              "the spacing of the time bins: 0 gives no bin at all", none, "editTimeInterval",
              "Time Interval", "2"),
        typed("time_width", "TIME_WIDTH", kNotNegative, "s",
              "the half-width of a time bin: 0 averages nothing beyond the centre row", none,
              "editTimeWidth", "Time Width", "1"),
        chosen("wavel_interp", "WAVEL_INTERP", Range{0.1, false, 1000, false, false, false, true},
               "nm",
               "the step of the wavelength grid, 0 leaving the spectra as measured: no "
               "radiometer's channels lie a tenth of a nanometre apart, and beyond 1000 nm no "
               "grid is left (the editor offers 1, 2, 5 and 10)",
               none, "popupWaveInterp", C::WavePopup, "Wavelength Interpolation", Value(0.0)),
        chosen("seabass_l3a", "SEABASS_L3A", kFlag, "", kCheckWhy, Value(0.0), "checkSeabassL3a",
               C::Check, "SeaBASS Files of Level 3a"),
        typed("integration_points", "INTEGRATION_POINTS", Range{1, false, kInf, true, true, true},
              "", "the samples of one regression window, centred on its sample: an odd count", none,
              "editIntegrationPoints", "Integration Points", "5"),
        typed("reflection_albedo", "REFLECTION_ALBEDO", Range{0, false, 1, true}, "",
              "the fraction of the downwelling irradiance the surface reflects; at 1 the "
              "irradiance above the surface is infinite",
              none, "editReflectionAlbedo", "Reflection Albedo", "0.043"),
        typed("reflectance_index", "REFLECTANCE_INDEX", Range{0, false, 1, true}, "",
              "the fraction of a radiance the water-air interface reflects back; at 1 no light "
              "leaves the water",
              none, "editReflectanceIndex", "Reflectance Index", "0.021"),
        typed("refractive_index", "REFRACTIVE_INDEX", Range{1, false, 1.5, false}, "",
              "the refractive index of water (about 1.33 to 1.35 over the optical channels); 1, "
              "no interface, carries a radiance through unchanged",
              none, "editRefractiveIndex", "Refractive Index", "1.345"),
        word("et_solarspec", "ET_SOLARSPEC", {"09", "10"},
             "the two extraterrestrial solar spectra the products know", none, "radioSolarSpec10",
             C::SolarRadios, "Solar Spectrum", "09"),
        typed("default_salinity", "DEFAULT_SALINITY", Range{0, false, 50, false}, "",
              "practical salinity: fresh water (0) to beyond the saltiest open sea (about 41); "
              "the density formulae hold to 42",
              Value("35.0"), "editDefaultSalinity", "Default Salinity", "35.0"),
        onOff("selfshade", "SELFSHADE", Value("OFF"), "popupSelfShade", "Self-Shading Correction",
              "OFF"),
    };
}

std::string number(double v) {
    return platform::runtime::num2str(v);
}

// Judges a number against a range. The order of the tests matters: finiteness first, then the
// exception for 0, then the bounds, and parity last.
bool inRange(const Range& r, double v) {
    // NaN and both infinities stop here, so a text that str2double reads as NaN is refused
    // whatever the range.
    if (!std::isfinite(v)) return false;
    // Has to come before the lower bound. For wavel_interp, whose low is 0.1, a 0 is admitted
    // here, while 0.05 goes on and fails the next test.
    if (r.orZero && v == 0) return true;
    // An open bound excludes its own value: with low 0, the value 0 fails when lowOpen is set and
    // passes when it is not. The upper bound below works the same way.
    if (r.lowOpen ? !(v > r.low) : !(v >= r.low)) return false;
    if (r.highOpen ? !(v < r.high) : !(v <= r.high)) return false;
    // Asking for odd also asks for whole. Without this test 2.5 would pass as odd, because its
    // remainder by 2 is 0.5 and not 0.
    if ((r.whole || r.odd) && v != std::floor(v)) return false;
    // 5 leaves 1 and passes; 4 leaves 0 and is refused.
    if (r.odd && std::fmod(v, 2) == 0) return false;
    return true;
}

}  // namespace

const std::vector<Parameter>& all() {
    // A local static is initialised once, on the first call, even when threads race for it. The
    // vector is const, so the pointers that byStored and byGlobal return into it stay valid until
    // the program shuts down.
    static const std::vector<Parameter> table = build();
    return table;
}

// Compares the whole name with exact case, and gives null for an unknown name, which a caller has
// to test unless it knows that the name is in the table.
const Parameter* byStored(std::string_view stored) {
    for (const Parameter& p : all())
        if (stored == p.stored) return &p;
    return nullptr;
}

// Not interchangeable with byStored, since the two names can differ by more than case:
// min_pro_pres fills MC_MIN_PRES.
const Parameter* byGlobal(std::string_view global) {
    for (const Parameter& p : all())
        if (global == p.global) return &p;
    return nullptr;
}

std::string describe(const Value& v) {
    std::string out;
    // Text is tested before emptiness, so a text without characters shows as a pair of quotes and
    // not as the word empty.
    if (v.isText()) {
        out.append(1, '"').append(v.text()).append(1, '"');
    } else if (v.isEmpty()) {
        out = "empty";
    } else if (v.isScalar() && v.isNumberLike()) {
        out = number(v.number(0));
    } else {
        // Anything else is shown by shape and class instead of by content: a 2 by 3 array of class
        // double gives "a 2x3 double value".
        out = "a ";
        for (std::size_t i = 0; i < v.dims().size(); ++i)
            out.append(i ? "x" : "").append(std::to_string(v.dims()[i]));
        out.append(" ").append(v.className()).append(" value");
    }
    return out;
}

// Builds the phrase that follows "not" in a refusal. It reads the same fields as inRange, so a new
// kind of limit in Range has to be added in both places.
std::string admitted(const Parameter& p) {
    if (p.form == Form::Word) {
        std::string list;
        for (const std::string& w : p.words) list += (list.empty() ? "" : ", ") + w;
        return "one of " + list;
    }
    const Range& r = p.range;
    // Odd is looked at first because it implies whole; integration_points gives "an odd whole
    // number of at least 1".
    std::string text = r.odd ? "an odd whole number" : r.whole ? "a whole number" : "a number";
    // Three wordings follow: the lower bound alone, "from ... to ..." when both ends are closed,
    // and otherwise each end in its own words. For reflection_albedo that is "a number of at least
    // 0 and below 1", for optical_depth_limit "a number above 0 and at most 100".
    const bool upper = std::isfinite(r.high);
    if (!upper)
        text += (r.lowOpen ? " above " : " of at least ") + number(r.low);
    else if (!r.lowOpen && !r.highOpen)
        text += " from " + number(r.low) + " to " + number(r.high);
    else
        text += (r.lowOpen ? " above " : " of at least ") + number(r.low) +
                (r.highOpen ? " and below " : " and at most ") + number(r.high);
    // Looks at the first character, so a parameter without a unit must hold an empty string and
    // not a null pointer.
    if (*p.unit) text += std::string(" ") + p.unit;
    // The exception for 0 goes in front of the finished text: wavel_interp gives "0 or a number
    // from 0.1 to 1000 nm".
    return r.orZero ? "0 or " + text : text;
}

// Returns either a value or a refusal, never both. It touches neither globals nor the table, so
// the loader's defaults are not applied here: an empty stored value is judged like any other.
Reading read(const Parameter& p, const Value& stored) {
    // Captures by reference, which holds because the lambda is called only while read is running.
    const auto refused = [&] {
        return Reading{std::nullopt, "is " + describe(stored) + ", not " + admitted(p)};
    };
    if (p.form == Form::Word) {
        // Older sets hold a word that writes a number as that number (et_solarspec 10).
        const bool asNumber = stored.isDouble() && stored.isScalar();
        if (!stored.isText() && !asNumber) return refused();
        // The number becomes text before the comparison, so a stored 10 is matched as "10" and the
        // reading holds the word, not the number.
        const std::string word = asNumber ? number(stored.number(0)) : stored.text();
        for (const std::string& w : p.words)
            if (word == w) return {Value(word), {}};
        return refused();
    }
    // Both number forms take the same path: text or a scalar double is accepted whichever form the
    // parameter has, and arrays and other classes are refused.
    double v;
    if (stored.isText())
        v = platform::runtime::str2double(stored.text());
    else if (stored.isDouble() && stored.isScalar())
        v = stored.number(0);
    else
        return refused();
    // The refusal shows the stored value and not v, so the user sees the text as it was typed.
    if (!inRange(p.range, v)) return refused();
    // The reading is a double even when the set holds text: "350.0" comes out as 350.
    return {Value(v), {}};
}

// Reads the runtime global afresh on each call and keeps no copy, so a global changed in the
// meantime is judged again.
double globalNumber(std::string_view global, const char* id, std::string_view who) {
    const Parameter* p = byGlobal(global);
    const std::string prefix = std::string(who) + ": " + std::string(global) + " ";
    // The code below dereferences p and so counts on error not returning.
    if (!p || p->form == Form::Word)
        platform::runtime::error(id, prefix + "is no numeric processing parameter");
    const Reading r = read(*p, platform::runtime::getGlobal(global));
    if (!r.value) platform::runtime::error(id, prefix + r.refusal);
    // An accepted reading of a number parameter holds one double, so element 0 is the whole value.
    return r.value->number(0);
}

namespace {

// A number of a parameter with its unit, as a refusal shows it.
std::string withUnit(const Parameter& p, double v) {
    // A parameter with an empty unit gives the bare number, without a trailing space.
    return number(v) + (*p.unit ? std::string(" ") + p.unit : std::string());
}

// Has the same shape as the start of refusalLine, so single and paired refusals name a parameter
// alike.
std::string named(const Parameter& p) {
    return std::string(p.stored) + " (" + p.label + ")";
}

// One rule over two parameters: `agree` judges their values; `relation` and `why` say, after
// "<first> is <v1> with <second> <v2>, ", what the first must be and what else would follow.
struct PairRule {
    // Both names must be stored names of the table, because pairRefusals dereferences what
    // byStored returns for them.
    const char* first;
    const char* second;
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    bool (*agree)(double first, double second);
    const char* relation;
    const char* why;
};

// A width of 20 cm with a step of 10 leaves remainder 0 and agrees; 5 with 10 leaves 5 and is
// refused. The wavelength limits may be equal, which keeps a single wavelength, but the range
// admits 0 for both, hence the extra test that the maximum is above 0. The pressure limits must
// differ: 10 with 10 is refused.
const PairRule kPairRules[] = {
    {"bin_width", "depth_resolution",
     // A half-width in whole rows of the depth grid: otherwise no bin is averaged at all.
     [](double width, double step) { return width == 0 || std::fmod(width, step) == 0; },
     "not 0 or a whole multiple of it",
     "a bin spans whole rows of the depth grid, so no depth bin would be filled"},
    {"out_max_wlen", "out_min_wlen", [](double max, double min) { return max > 0 && max >= min; },
     "not above 0 and at least it",
     "no channel would lie between the two, and no optical table could be written"},
    {"max_pro_pres", "min_pro_pres", [](double max, double min) { return max > min; },
     "not above it", "no record of the cast would lie between the two, and no cast could be cut"},
};

}  // namespace

std::vector<std::string> pairRefusals(
    const std::function<const Value*(std::string_view stored)>& value) {
    // Follows the order of kPairRules. An empty result means that no judged pair disagreed, which
    // is also the outcome when no pair could be judged.
    std::vector<std::string> refusals;
    for (const PairRule& rule : kPairRules) {
        const Parameter& first = *byStored(rule.first);
        const Parameter& second = *byStored(rule.second);
        // The callback is asked by stored name, and the pointers it gives are used only within
        // this pass of the loop.
        const Value* a = value(rule.first);
        const Value* b = value(rule.second);
        // The null tests must stay ahead of the calls through a and b. One unusable value drops
        // the pair without a message.
        if (!a || !b || !a->isNumberLike() || !b->isNumberLike() || !a->isScalar() ||
            !b->isScalar())
            continue;
        // The arguments go in the rule's order, first then second. A pair that disagrees does not
        // stop the later rules, so one call reports them all.
        if (rule.agree(a->number(0), b->number(0))) continue;
        // With a maximum of 5 and a minimum of 10 this starts "max_pro_pres (Max Pressure) is 5
        // dbar with min_pro_pres (Min Pressure) 10 dbar, not above it: ".
        refusals.push_back(named(first) + " is " + withUnit(first, a->number(0)) + " with " +
                           named(second) + " " + withUnit(second, b->number(0)) + ", " +
                           rule.relation + ": " + rule.why);
    }
    return refusals;
}

// Meant for a refused reading: the refusal text begins with "is" and completes the sentence, while
// an accepted reading has an empty one and would leave only the name.
std::string refusalLine(const Parameter& p, const Reading& r) {
    return std::string(p.stored) + " (" + p.label + ") " + r.refusal;
}

}  // namespace kelvara::parameter_catalogue
