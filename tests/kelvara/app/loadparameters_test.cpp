/*
 * Checks how a stored parameter set becomes the program's globals, and when it is refused. Each
 * test builds a list of variables, writes it to a MAT file in a temporary directory, puts the path
 * in the PARAMETERS_PATH global and calls loadparameters, which takes no argument and reports
 * through globals, printed lines and a thrown RuntimeError. The tests cover defaults, conversion
 * between text and number, required parameters, the range of each value and the rules between
 * pairs. A refused set must leave the globals of the earlier load as they were, so several tests
 * load a good set first.
 */
#include "kelvara/app/loadparameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/parameter_set.h"
#include "tests/support/parameter_set.h"

namespace fs = std::filesystem;
using namespace platform::runtime;

namespace {

using Vars = MatVariables;

// Returned by value, so each test edits its own copy. The order of the entries matters to callers:
// some tests address autodark, dark_bins and depth_resolution by the positions 0, 1 and 9.
Vars withoutDefaults() {
    return kelvara::testing::parametersWithoutDefaults();
}

// The same set with one variable stored as `value` (last, as another writer might put it).
Vars withStored(const std::string& name, const Value& value) {
    Vars vars = withoutDefaults();
    // The old entry goes first so that the name stands in the file once. For a parameter that has
    // a default, such as multicast, nothing is erased and the entry is simply added.
    std::erase_if(vars, [&](const MatVariable& v) { return v.name == name; });
    vars.push_back({name, value});
    return vars;
}

// Gives each test a directory named after the process, so that test processes running at the same
// time do not overwrite each other's sets. Globals outlive a test, which is why they are cleared
// before each one; otherwise values loaded by one test could satisfy the checks of the next.
class LoadParameters : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvara_params_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        clearGlobals();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the full path, ready for PARAMETERS_PATH. The path depends on the name alone, so
    // loops that reuse a name such as "bad" write to the same path for each case and must load it
    // before the next write.
    std::string write(const std::string& name, const Vars& vars) {
        const std::string path = (dir / (name + ".mat")).string();
        matSave(path, vars);
        return path;
    }
    fs::path dir;
};

TEST_F(LoadParameters, DefaultsFillWhatTheFileLacks) {
    // The set holds just the parameters that have no default, so the loader has to supply the
    // rest. DARK_BINS, UPPER_PRES_LEVEL, DEPTH_RESOLUTION and BIN_WIDTH in the table below come
    // from the file; values such as OUT_MIN_WLEN 350 are defaults.
    setGlobal("PARAMETERS_PATH", Value(write("minimal", withoutDefaults())));
    kelvara::loadparameters();
    struct NumberCase {
        const char* global;
        double value;
    } numbers[] = {
        {"OUT_MIN_WLEN", 350},       {"OUT_MAX_WLEN", 900},       {"SURF_HIGH_TILT", 5},
        {"PRO_LOW_VEL", 0.1},        {"PRO_HIGH_TILT", 5},        {"MC_MIN_PRES", 0},
        {"MC_MAX_PRES", 10},         {"MC_FILTER_THRESHOLD", 10}, {"OPTICAL_DEPTH_LIMIT", 2.5},
        {"MC_PLOT_LOWER_WLEN", 490}, {"MC_PLOT_UPPER_WLEN", 700}, {"DEFAULT_SALINITY", 35},
        {"SEABASS_L2S", 0},          {"SEABASS_L3A", 0},          {"DARK_BINS", 5},
        {"UPPER_PRES_LEVEL", 1.5},   {"DEPTH_RESOLUTION", 10},    {"BIN_WIDTH", 50},
        {"LOADED_PARAMETERS", 1},
    };
    for (const auto& c : numbers) {
        const Value& v = getGlobal(c.global);
        // The type is checked before the value: a default or stored text that reached the global
        // as the characters "350" must not count as the number 350.
        ASSERT_TRUE(v.isDouble()) << c.global;
        EXPECT_DOUBLE_EQ(v.scalarValue(), c.value) << c.global;
    }
    for (const char* g :
         {"STRAYLIGHT", "THERMALRESP", "MULTICAST", "MC_NORMALIZATION", "MC_GRAPHS", "SELFSHADE"})
        EXPECT_EQ(getGlobal(g).text(), "OFF") << g;
    for (const char* g : {"SURFACE_EDIT", "PROFILE_EDIT", "PRO_AUTO_EDIT", "MC_DATA_FILTER",
                          "K_RANGE_CHECK_ED", "K_RANGE_CHECK_LU", "EXTRAP_DEPTH_AUTO"})
        EXPECT_EQ(getGlobal(g).text(), "ON") << g;
    // Words stay texts; numbers stored as text become the numbers they write.
    EXPECT_EQ(getGlobal("AUTODARK").text(), "BIN");
    // The solar spectrum is one of the words 09 and 10, so it stays text although it looks like a
    // number. As a number, 09 would lose its leading zero.
    EXPECT_EQ(getGlobal("ET_SOLARSPEC").text(), "10");
    EXPECT_EQ(getGlobal("REF_NOISE_THRESH").scalarValue(), 20);
}

TEST_F(LoadParameters, StoredNamesAndConversions) {
    // The variable names in the file and the globals differ for some parameters: min_pro_pres
    // fills MC_MIN_PRES and plot_upper_wlen fills MC_PLOT_UPPER_WLEN. These have defaults, so they
    // are appended, which leaves the positions used just below unchanged.
    Vars vars = withoutDefaults();
    vars.push_back({"min_pro_pres", Value("1.25")});
    vars.push_back({"plot_upper_wlen", Value("650")});
    vars.push_back({"multicast", Value("ON")});
    // Replaces by position, so it relies on dark_bins being the second entry and depth_resolution
    // the tenth. With another order a different parameter would be overwritten and the named one
    // would stand in the set twice.
    vars[1] = {"dark_bins", Value(5.0)};          // a number where text is stored
    vars[9] = {"depth_resolution", Value("10")};  // text where a number is stored
    setGlobal("PARAMETERS_PATH", Value(write("renamed", vars)));
    kelvara::loadparameters();
    EXPECT_DOUBLE_EQ(getGlobal("MC_MIN_PRES").scalarValue(), 1.25);
    EXPECT_DOUBLE_EQ(getGlobal("MC_PLOT_UPPER_WLEN").scalarValue(), 650);
    EXPECT_EQ(getGlobal("MULTICAST").text(), "ON");
    // Either way the global is the number written, never a character code.
    for (const auto& [global, number] :
         std::vector<std::pair<const char*, double>>{{"DARK_BINS", 5}, {"DEPTH_RESOLUTION", 10}}) {
        ASSERT_TRUE(getGlobal(global).isDouble()) << global;
        // The text "10" taken as character codes would give the two elements 49 and 48. One
        // element equal to 10 shows that the text was parsed instead.
        EXPECT_EQ(getGlobal(global).numel(), 1u) << global;
        EXPECT_EQ(getGlobal(global).scalarValue(), number) << global;
    }
}

TEST_F(LoadParameters, AMissingParameterFailsNamingItAndChangesNothing) {
    setGlobal("PARAMETERS_PATH", Value(write("full", withoutDefaults())));
    kelvara::loadparameters();
    // A successful load leaves this flag at 1. It is set back to 0 so that the failing load below
    // would be caught if it raised the flag.
    setGlobal("LOADED_PARAMETERS", Value(0.0));

    Vars vars = withoutDefaults();
    vars.erase(vars.begin() + 1);  // dark_bins
    // NULL is an admitted word, so this entry alone would load. A loader that assigned globals
    // while reading would have changed AUTODARK from BIN to NULL before it noticed that dark_bins
    // is absent; the check after the catch detects that.
    vars[0] = {"autodark", Value("NULL")};
    setGlobal("PARAMETERS_PATH", Value(write("nodark", vars)));
    try {
        kelvara::loadparameters();
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.message().find("dark_bins"), std::string::npos) << e.message();
    }
    EXPECT_EQ(getGlobal("AUTODARK").text(), "BIN");
    EXPECT_EQ(getGlobal("DARK_BINS").scalarValue(), 5);
    EXPECT_EQ(getGlobal("LOADED_PARAMETERS").scalarValue(), 0);

    // A missing or unreadable file fails before anything changes.
    for (const std::string& path : {(dir / "absent.mat").string(), std::string()}) {
        // Neither path leads to a set written by this test. AUTODARK must still hold the BIN of
        // the first load after each failure.
        setGlobal("PARAMETERS_PATH", Value(path));
        EXPECT_THROW(kelvara::loadparameters(), RuntimeError);
        EXPECT_EQ(getGlobal("AUTODARK").text(), "BIN");
    }
}

// The twenty parameters without a default are exactly those the set must hold.
TEST_F(LoadParameters, EachParameterWithoutADefaultMustBeInTheSet) {
    const std::vector<std::string> required = {
        "autodark",          "dark_bins",         "shut_dark_deglitch", "deglitch_prodat",
        "pro_noise_thresh",  "upper_pres_level",  "lower_pres_level",   "deglitch_refdat",
        "ref_noise_thresh",  "depth_resolution",  "bin_interval",       "bin_width",
        "time_interval",     "time_width",        "wavel_interp",       "integration_points",
        "reflection_albedo", "reflectance_index", "refractive_index",   "et_solarspec"};
    for (const std::string& name : required) {
        Vars vars = withoutDefaults();
        std::erase_if(vars, [&](const MatVariable& v) { return v.name == name; });
        // Guards the list above against drifting from the support set. With 20 names, each removal
        // must leave 19 entries; a misspelt name removes nothing and leaves 20, and a parameter
        // newly added to the set also leaves 20.
        ASSERT_EQ(vars.size(), required.size() - 1) << name;
        setGlobal("PARAMETERS_PATH", Value(write("lacking", vars)));
        // The capture has to exist before the load, because the line about the lacking variable is
        // printed during the call, apart from the exception that also names it.
        CapturePrint capture;
        try {
            kelvara::loadparameters();
            // Records the failure without leaving the test, so the remaining names are still tried
            // when one is wrongly accepted.
            ADD_FAILURE() << name;
        } catch (const RuntimeError& e) {
            EXPECT_NE(e.message().find(name), std::string::npos) << e.message();
        }
        EXPECT_NE(capture.text().find("lacking.mat has no variable " + name), std::string::npos)
            << capture.text();
    }
}

// One stored value that must be refused. The same line is expected twice: bare as the message of
// the exception, and behind the name of the function and the path of the set as printed output.
struct Refusal {
    const char* variable;
    Value stored;
    std::string line;  // after "loadparameters: <set>: "
};

// Every rule of the catalogue refuses what it must, with one line naming the set, the parameter
// and the value, and leaves the globals of the set loaded before.
TEST_F(LoadParameters, AValueOutsideItsRangeIsRefusedNamingSetParameterAndValue) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The wording shows how the value was stored: the text "0" appears in quotes, the number 0
    // without them, and an array by its size and type. A large number is written out, so 1e12
    // appears as 1000000000000. Text must be a number as a whole: "1,345" is refused rather than
    // read as 1 up to the comma.
    const std::vector<Refusal> cases = {
        // steps of the depth grid, the depth and time bins
        {"depth_resolution", Value(0.0),
         "depth_resolution (Depth Resolution) is 0, not a number above 0 cm"},
        {"depth_resolution", Value(-1.0),
         "depth_resolution (Depth Resolution) is -1, not a number above 0 cm"},
        {"depth_resolution", Value(nan),
         "depth_resolution (Depth Resolution) is NaN, not a number above 0 cm"},
        {"depth_resolution", Value(inf),
         "depth_resolution (Depth Resolution) is Inf, not a number above 0 cm"},
        {"depth_resolution", Value("ten"),
         "depth_resolution (Depth Resolution) is \"ten\", not a number above 0 cm"},
        {"depth_resolution", Value::row({5, 10}),
         "depth_resolution (Depth Resolution) is a 1x2 double value, not a number above 0 cm"},
        {"bin_interval", Value(0.0), "bin_interval (Bin Interval) is 0, not a number above 0 cm"},
        {"bin_interval", Value(nan), "bin_interval (Bin Interval) is NaN, not a number above 0 cm"},
        {"bin_width", Value(-10.0),
         "bin_width (Bin Width) is -10, not a number from 0 to 550000 cm"},
        {"bin_width", Value(1e12),
         "bin_width (Bin Width) is 1000000000000, not a number from 0 to 550000 cm"},
        {"time_interval", Value("0"),
         "time_interval (Time Interval) is \"0\", not a number above 0 s"},
        {"time_interval", Value(""),
         "time_interval (Time Interval) is \"\", not a number above 0 s"},
        {"time_width", Value("-1"),
         "time_width (Time Width) is \"-1\", not a number of at least 0 s"},
        {"wavel_interp", Value(0.01),
         "wavel_interp (Wavelength Interpolation) is 0.01, not 0 or a number from 0.1 to 1000 nm"},
        {"wavel_interp", Value(-5.0),
         "wavel_interp (Wavelength Interpolation) is -5, not 0 or a number from 0.1 to 1000 nm"},
        // counts
        {"dark_bins", Value("2.5"),
         "dark_bins (Dark Bins) is \"2.5\", not a whole number of at least 1"},
        {"dark_bins", Value("0"),
         "dark_bins (Dark Bins) is \"0\", not a whole number of at least 1"},
        {"integration_points", Value("4"),
         "integration_points (Integration Points) is \"4\", not an odd whole number of at least 1"},
        {"seabass_l3a", Value(2.0),
         "seabass_l3a (SeaBASS Files of Level 3a) is 2, not a whole number from 0 to 1"},
        // thresholds, limits, wavelengths and the optical constants
        {"pro_noise_thresh", Value("0"),
         "pro_noise_thresh (Profiler Noise Threshold) is \"0\", not a number above 0"},
        {"mc_filter_threshold", Value("-1"),
         "mc_filter_threshold (Filter Threshold) is \"-1\", not a number of at least 0"},
        {"optical_depth_limit", Value("0"),
         "optical_depth_limit (Optical Depth Limit) is \"0\", not a number above 0 and at most "
         "100"},
        {"upper_pres_level", Value("1e6"),
         "upper_pres_level (Upper Depth Level) is \"1e6\", not a number from -100 to 100000 dbar"},
        {"surf_high_tilt", Value("200"),
         "surf_high_tilt (Surface High Tilt) is \"200\", not a number from 0 to 180 degrees"},
        {"pro_low_vel", Value("NaN"),
         "pro_low_vel (Low Velocity) is \"NaN\", not a number from -10 to 10 m/s"},
        {"out_min_wlen", Value("-5"),
         "out_min_wlen (Output Minimum Wavelength) is \"-5\", not a number from 0 to 10000 nm"},
        {"plot_upper_wlen", Value("Inf"),
         "plot_upper_wlen (Plot Upper Wavelength) is \"Inf\", not a number from 0 to 10000 nm"},
        {"refractive_index", Value("1,345"),
         "refractive_index (Refractive Index) is \"1,345\", not a number from 1 to 1.5"},
        {"refractive_index", Value("1.6"),
         "refractive_index (Refractive Index) is \"1.6\", not a number from 1 to 1.5"},
        {"reflection_albedo", Value("1"),
         "reflection_albedo (Reflection Albedo) is \"1\", not a number of at least 0 and below 1"},
        {"reflectance_index", Value("-0.1"),
         "reflectance_index (Reflectance Index) is \"-0.1\", not a number of at least 0 and below "
         "1"},
        {"default_salinity", Value("350"),
         "default_salinity (Default Salinity) is \"350\", not a number from 0 to 50"},
        // words
        {"multicast", Value("on"), "multicast (Multicast) is \"on\", not one of OFF, ON"},
        {"straylight", Value(1.0), "straylight (Stray-Light Correction) is 1, not one of OFF, ON"},
        {"straylight", Value(""),
         "straylight (Stray-Light Correction) is \"\", not one of OFF, ON"},
        {"autodark", Value("Cal"),
         "autodark (Dark Correction) is \"Cal\", not one of CAL, BIN, SHUTTER, NULL"},
        {"mc_normalization", Value("CAST"),
         "mc_normalization (Normalization) is \"CAST\", not one of OFF, CAST BEGIN, CAST MIDDLE, "
         "CAST END, ENTER TIME"},
        {"et_solarspec", Value("9"), "et_solarspec (Solar Spectrum) is \"9\", not one of 09, 10"},
        // A number where a word belongs is read as the text it writes: no word writes these.
        {"et_solarspec", Value(9.0), "et_solarspec (Solar Spectrum) is 9, not one of 09, 10"},
        {"et_solarspec", Value(10.5), "et_solarspec (Solar Spectrum) is 10.5, not one of 09, 10"},
        {"et_solarspec", Value::row({10, 10}),
         "et_solarspec (Solar Spectrum) is a 1x2 double value, not one of 09, 10"},
    };
    // Gives the globals known values, so that the checks at the end of each case can tell an
    // untouched global from one that a refused set has overwritten.
    setGlobal("PARAMETERS_PATH", Value(write("good", withoutDefaults())));
    kelvara::loadparameters();
    setGlobal("LOADED_PARAMETERS", Value(0.0));
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.line);
        // Apart from the one replaced or added value the set is good, so the refusal can be traced
        // to that value.
        const std::string path = write("bad", withStored(c.variable, c.stored));
        setGlobal("PARAMETERS_PATH", Value(path));
        CapturePrint capture;
        try {
            kelvara::loadparameters();
            ADD_FAILURE() << "accepted";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.identifier(), "kelvara:parameters:refused");
            EXPECT_EQ(e.message(), c.line);
        }
        // Comparing the whole text also demands that there is one line and no more. A
        // depth_resolution of 0 must not bring a second complaint that the stored bin_width of 50
        // does not fit the grid.
        EXPECT_EQ(capture.text(), "loadparameters: " + path + ": " + c.line + "\n");
        // The set loaded before is still the one in force.
        EXPECT_EQ(getGlobal("DEPTH_RESOLUTION").scalarValue(), 10);
        // The three globals read here belong to parameters that are themselves refused in some of
        // the cases: a number, a word that came from its default, and a number stored in the set.
        EXPECT_EQ(getGlobal("MULTICAST").text(), "OFF");
        EXPECT_EQ(getGlobal("REFRACTIVE_INDEX").scalarValue(), 1.34);
        EXPECT_EQ(getGlobal("LOADED_PARAMETERS").scalarValue(), 0);
    }
}

// Several refused values: one line each, and still nothing changes.
TEST_F(LoadParameters, EveryRefusedValueHasItsLine) {
    Vars vars = withoutDefaults();
    for (auto& v : vars) {
        // One number and one word are spoilt in the same set, so the loader has to go on checking
        // after the first refusal. "On" is refused because the words are compared with their case.
        if (v.name == "bin_interval") v.value = Value(0.0);
        if (v.name == "deglitch_prodat") v.value = Value("On");
    }
    const std::string path = write("twice", vars);
    setGlobal("PARAMETERS_PATH", Value(path));
    CapturePrint capture;
    EXPECT_THROW(kelvara::loadparameters(), RuntimeError);
    // The order of the lines is part of the expectation: deglitch_prodat comes before
    // bin_interval, as it does in the list of required parameters.
    EXPECT_EQ(capture.text(),
              "loadparameters: " + path +
                  ": deglitch_prodat (Profiler Deglitching) is \"On\", not one of OFF, ON\n"
                  "loadparameters: " +
                  path + ": bin_interval (Bin Interval) is 0, not a number above 0 cm\n");
    // This test loads no good set first and the fixture has cleared the globals, so the refused
    // load must leave this one empty.
    EXPECT_TRUE(getGlobal("BIN_INTERVAL").isEmpty());
}

// Values each admitted alone that cannot work together: a bin width that fills no bin on the
// set's depth grid, crossed wavelength or multicast pressure limits. One line names both
// parameters and their values; their sound neighbours load.
TEST_F(LoadParameters, ParametersThatMustAgreeAreRefusedNamingBoth) {
    // Holds the two values to store together. An empty line marks a pair that must load, so one
    // table can set the accepted pairs beside the refused ones that border on them.
    struct Case {
        std::vector<std::pair<const char*, Value>> stored;
        std::string line;  // after "loadparameters: <set>: "; empty: the set loads
    };
    const std::string binWidth = "bin_width (Bin Width) is ";
    const std::string wavelengths = "out_max_wlen (Output Maximum Wavelength) is ";
    const std::string pressures = "max_pro_pres (Max Pressure) is ";
    // The width must be 0 or a whole number of grid steps. With a step of 10, a width of 20 spans
    // two rows and loads, while 5 is half a row and 15 is one and a half, so both are refused. A
    // width of 6 fits a step of 2 three times.
    const std::string noBin =
        ", not 0 or a whole multiple of it: a bin spans whole rows of the depth grid, so no depth "
        "bin would be filled";
    // Equal limits are admitted here because one wavelength still lies within them: 443 to 443
    // loads. The upper limit must also be above 0, so 0 to 0 is refused although the limits are
    // equal.
    const std::string noChannel =
        ", not above 0 and at least it: no channel would lie between the two, and no optical "
        "table could be written";
    // Pressure limits are stricter than wavelength limits: 5 to 5 is refused because the upper one
    // must be truly greater. A negative lower limit is no obstacle, so -1 to 0.5 loads.
    const std::string noCast =
        ", not above it: no record of the cast would lie between the two, and no cast could be "
        "cut";
    const Case cases[] = {
        {{{"depth_resolution", Value(10.0)}, {"bin_width", Value(5.0)}},
         binWidth + "5 cm with depth_resolution (Depth Resolution) 10 cm" + noBin},
        {{{"depth_resolution", Value(10.0)}, {"bin_width", Value(0.001)}},
         binWidth + "0.001 cm with depth_resolution (Depth Resolution) 10 cm" + noBin},
        {{{"depth_resolution", Value(10.0)}, {"bin_width", Value(15.0)}},
         binWidth + "15 cm with depth_resolution (Depth Resolution) 10 cm" + noBin},
        {{{"depth_resolution", Value(10.0)}, {"bin_width", Value(0.0)}}, ""},
        {{{"depth_resolution", Value(10.0)}, {"bin_width", Value(20.0)}}, ""},
        {{{"depth_resolution", Value(2.0)}, {"bin_width", Value(6.0)}}, ""},
        {{{"out_min_wlen", Value("350")}, {"out_max_wlen", Value("0")}},
         wavelengths + "0 nm with out_min_wlen (Output Minimum Wavelength) 350 nm" + noChannel},
        {{{"out_min_wlen", Value("0")}, {"out_max_wlen", Value("0")}},
         wavelengths + "0 nm with out_min_wlen (Output Minimum Wavelength) 0 nm" + noChannel},
        {{{"out_min_wlen", Value("700")}, {"out_max_wlen", Value("400")}},
         wavelengths + "400 nm with out_min_wlen (Output Minimum Wavelength) 700 nm" + noChannel},
        {{{"out_min_wlen", Value("443")}, {"out_max_wlen", Value("443")}}, ""},
        {{{"min_pro_pres", Value("10")}, {"max_pro_pres", Value("2")}},
         pressures + "2 dbar with min_pro_pres (Min Pressure) 10 dbar" + noCast},
        {{{"min_pro_pres", Value("5")}, {"max_pro_pres", Value("5")}},
         pressures + "5 dbar with min_pro_pres (Min Pressure) 5 dbar" + noCast},
        {{{"min_pro_pres", Value("-1")}, {"max_pro_pres", Value("0.5")}}, ""},
    };
    setGlobal("PARAMETERS_PATH", Value(write("good", withoutDefaults())));
    kelvara::loadparameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Vars vars = withoutDefaults();
        for (const auto& [name, value] : c.stored) {
            // Does for both members of the pair what withStored does for one variable. Each old
            // entry is removed before the new one is added, so the pair under test is the one the
            // loader reads.
            std::erase_if(vars, [&](const MatVariable& v) { return v.name == name; });
            vars.push_back({name, value});
        }
        const std::string path = write("pair", vars);
        setGlobal("PARAMETERS_PATH", Value(path));
        CapturePrint capture;
        if (c.line.empty()) {
            EXPECT_NO_THROW(kelvara::loadparameters());
            // An accepted pair must also load silently; a warning printed beside a successful load
            // would fail here.
            EXPECT_EQ(capture.text(), "");
            continue;
        }
        EXPECT_THROW(kelvara::loadparameters(), RuntimeError);
        EXPECT_EQ(capture.text(), "loadparameters: " + path + ": " + c.line + "\n");
    }
}

// One stored value that must load. The name in the file and the global are given separately
// because they can differ, and the type of the expected value decides whether the global is
// compared as text or as a number.
struct Admitted {
    const char* variable;
    Value stored;
    const char* global;
    Value loaded;
};

// The edges of the ranges, and values real sets hold that a narrower rule would lose.
TEST_F(LoadParameters, ValuesAtTheEdgesOfTheirRangesAreAdmitted) {
    // Each value also has to agree with the rest of the set. The stored bin_width of 50 is a whole
    // multiple of the depth steps tried here: 5 times 10, 25 times 2 and 100 times 0.5. Blanks
    // around a number are ignored, so " 2 " loads as 2, and "1e3" loads as 1000.
    const std::vector<Admitted> cases = {
        {"depth_resolution", Value("10"), "DEPTH_RESOLUTION", Value(10.0)},
        {"depth_resolution", Value(" 2 "), "DEPTH_RESOLUTION", Value(2.0)},
        {"depth_resolution", Value(0.5), "DEPTH_RESOLUTION", Value(0.5)},
        {"bin_width", Value(0.0), "BIN_WIDTH", Value(0.0)},  // the editor's first width
        {"time_width", Value("0"), "TIME_WIDTH", Value(0.0)},
        {"wavel_interp", Value(0.0), "WAVEL_INTERP", Value(0.0)},  // no resampling
        {"wavel_interp", Value("10"), "WAVEL_INTERP", Value(10.0)},
        {"seabass_l2s", Value(1.0), "SEABASS_L2S", Value(1.0)},
        {"integration_points", Value("1"), "INTEGRATION_POINTS", Value(1.0)},
        {"integration_points", Value(7.0), "INTEGRATION_POINTS", Value(7.0)},
        {"pro_low_vel", Value("-5"), "PRO_LOW_VEL", Value(-5.0)},
        {"min_pro_pres", Value("-0.5"), "MC_MIN_PRES", Value(-0.5)},
        {"lower_pres_level", Value("1e3"), "LOWER_PRES_LEVEL", Value(1000.0)},
        {"mc_filter_threshold", Value("0"), "MC_FILTER_THRESHOLD", Value(0.0)},
        {"refractive_index", Value("1"), "REFRACTIVE_INDEX", Value(1.0)},
        {"refractive_index", Value(" 1.345"), "REFRACTIVE_INDEX", Value(1.345)},
        {"reflection_albedo", Value("0"), "REFLECTION_ALBEDO", Value(0.0)},
        {"reflectance_index", Value("0.54"), "REFLECTANCE_INDEX", Value(0.54)},
        {"default_salinity", Value("0"), "DEFAULT_SALINITY", Value(0.0)},
        {"out_min_wlen", Value("0"), "OUT_MIN_WLEN", Value(0.0)},
        {"surf_high_tilt", Value("90"), "SURF_HIGH_TILT", Value(90.0)},
        {"mc_normalization", Value("ENTER TIME"), "MC_NORMALIZATION", Value("ENTER TIME")},
        {"autodark", Value("NULL"), "AUTODARK", Value("NULL")},
        {"et_solarspec", Value("09"), "ET_SOLARSPEC", Value("09")},
        {"et_solarspec", Value(10.0), "ET_SOLARSPEC", Value("10")},  // as older sets hold it
    };
    for (const Admitted& c : cases) {
        // The trace carries the stored value as well as the name, since several parameters occur
        // more than once in the table.
        SCOPED_TRACE(std::string(c.variable) + " " + platform::runtime::textOf(c.stored));
        setGlobal("PARAMETERS_PATH", Value(write("edge", withStored(c.variable, c.stored))));
        // Stops at the first refusal. Going on would read the global that an earlier case had left
        // and report a misleading difference.
        ASSERT_NO_THROW(kelvara::loadparameters());
        const Value& v = getGlobal(c.global);
        if (c.loaded.isChar()) {
            EXPECT_EQ(v.text(), c.loaded.text());
        } else {
            // Text such as "10" must have become a number, so a global that still holds characters
            // fails here before its value is compared.
            ASSERT_TRUE(v.isDouble());
            EXPECT_DOUBLE_EQ(v.scalarValue(), c.loaded.scalarValue());
        }
    }
}

// The simulator's sets are the ones the samples and the end-to-end tests run with.
TEST_F(LoadParameters, TheSimulatorsSetsLoad) {
    // These are complete sets as the simulator builds them, written without any change. A rule
    // tightened so far that it refuses one of their values, or a pair of them, fails here as well
    // as in the runs that depend on those sets.
    for (const auto& set : {sim::standardParameterSet(), sim::multicastParameterSet()}) {
        setGlobal("PARAMETERS_PATH", Value(write("sim", set)));
        EXPECT_NO_THROW(kelvara::loadparameters());
        EXPECT_EQ(getGlobal("LOADED_PARAMETERS").scalarValue(), 1);
    }
}

}  // namespace
