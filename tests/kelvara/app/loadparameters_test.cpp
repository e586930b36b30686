#include "kelvara/app/loadparameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "tests/support/parameter_set.h"

namespace fs = std::filesystem;
using namespace platform::runtime;

namespace {

using Vars = MatVariables;

Vars withoutDefaults() {
    return kelvara::testing::parametersWithoutDefaults();
}

class LoadParameters : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvara_params_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        clearGlobals();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const Vars& vars) {
        const std::string path = (dir / (name + ".mat")).string();
        matSave(path, vars);
        return path;
    }
    fs::path dir;
};

TEST_F(LoadParameters, DefaultsFillWhatTheFileLacks) {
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
        ASSERT_TRUE(v.isDouble()) << c.global;
        EXPECT_DOUBLE_EQ(v.scalarValue(), c.value) << c.global;
    }
    for (const char* g :
         {"STRAYLIGHT", "THERMALRESP", "MULTICAST", "MC_NORMALIZATION", "MC_GRAPHS", "SELFSHADE"})
        EXPECT_EQ(getGlobal(g).text(), "OFF") << g;
    for (const char* g : {"SURFACE_EDIT", "PROFILE_EDIT", "PRO_AUTO_EDIT", "MC_DATA_FILTER",
                          "K_RANGE_CHECK_ED", "K_RANGE_CHECK_LU", "EXTRAP_DEPTH_AUTO"})
        EXPECT_EQ(getGlobal(g).text(), "ON") << g;
    // Copied values keep their type; converted text that is no number becomes NaN.
    EXPECT_EQ(getGlobal("AUTODARK").text(), "BIN");
    EXPECT_EQ(getGlobal("ET_SOLARSPEC").text(), "10");
    EXPECT_TRUE(std::isnan(getGlobal("REF_NOISE_THRESH").scalarValue()));
}

TEST_F(LoadParameters, StoredNamesAndConversions) {
    Vars vars = withoutDefaults();
    vars.push_back({"min_pro_pres", Value("1.25")});
    vars.push_back({"plot_upper_wlen", Value("650")});
    vars.push_back({"multicast", Value("ON")});
    vars[1] = {"dark_bins", Value(5.0)};  // a number where text is stored
    setGlobal("PARAMETERS_PATH", Value(write("renamed", vars)));
    kelvara::loadparameters();
    EXPECT_DOUBLE_EQ(getGlobal("MC_MIN_PRES").scalarValue(), 1.25);
    EXPECT_DOUBLE_EQ(getGlobal("MC_PLOT_UPPER_WLEN").scalarValue(), 650);
    EXPECT_EQ(getGlobal("MULTICAST").text(), "ON");
    EXPECT_TRUE(std::isnan(getGlobal("DARK_BINS").scalarValue()));
}

TEST_F(LoadParameters, AMissingParameterFailsNamingItAndChangesNothing) {
    setGlobal("PARAMETERS_PATH", Value(write("full", withoutDefaults())));
    kelvara::loadparameters();
    setGlobal("LOADED_PARAMETERS", Value(0.0));

    Vars vars = withoutDefaults();
    vars.erase(vars.begin() + 1);  // dark_bins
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
        setGlobal("PARAMETERS_PATH", Value(path));
        EXPECT_THROW(kelvara::loadparameters(), RuntimeError);
        EXPECT_EQ(getGlobal("AUTODARK").text(), "BIN");
    }
}

}  // namespace
