// A multicast station run in batch from raw to Level 2: the casts are written, fitted together,
// merged one by one, and the station's tables follow, with K and the surface values of the light
// field the synthetic instrument recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/support/multicast_table.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using kelvara::testing::runProgram;
using kelvara::testing::tableBlock;

namespace {

// The station's wavelengths, as the standard context lists them.
const std::vector<double> kMulticastWavelengths{412, 443, 490, 555, 665};

class MulticastRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_mc_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }

    // A station in its own folder, run with the multicast set changed by `change`.
    template <class Change>
    kelvara::testing::ProgramRun station(const std::string& name, Change change) {
        const fs::path appdata = root / ("appdata_" + name);
        raw = sim::writeMulticastStation(appdata, root / name);
        platform::runtime::MatVariables set = sim::multicastParameterSet();
        for (auto& [variable, value] : set) change(variable, value);
        platform::runtime::matSave(
            (appdata / "Kelvara 8.0" / "Processing Parameters" / "SimMulticast.mat").string(), set);
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimMulticast", "-R", (root / name).string(), "-L", "2"},
            {{"APPDATA", appdata.string()}}, (root / "work").string());
    }

    std::string stem() const { return raw.substr(0, raw.size() - 4) + "_"; }

    // A header tag of a cast's Level 2 file.
    std::string castTag(const std::string& folder, int cast, const std::string& tag) const {
        platform::runtime::CapturePrint quiet;
        const kelvara::GetLevel1bDataResult l2 = kelvara::get_level1b_data(
            (root / folder).string() + "/", stem() + "P" + std::to_string(cast) + "_L2.hdf");
        if (l2.error != 0) return "<no file>";
        const std::vector<std::string> names = kelvara::testing::texts(l2.fulltagC);
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k] == tag) return l2.tagDatC.cellAt(k).text();
        return "<no tag>";
    }

    fs::path root;
    std::string raw;
};

// Each text found after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" after position " << at << "\n"
                                            << text;
        at = found + piece.size();
    }
}

TEST_F(MulticastRun, TheCastsAreWrittenFittedTogetherMergedAndTabled) {
    const auto run = station("station", [](const std::string&, platform::runtime::Value&) {});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    const std::string s = stem();
    const bool writers =
        run.output.find("multicast_write_ascii is not available") == std::string::npos;
    std::vector<std::string> order{"multicast profile data record count: ",
                                   "multicast_level4: Computing unnormalized Ed extrapolation\r\n",
                                   "multicast_level4: Computing unnormalized Lu extrapolation\r\n",
                                   "multicast_level4: Multicast graphs off\r\n",
                                   "multicast_level4: Generate level 4 headers\r\n",
                                   "multicast_level4: Level 4 processing complete\r\n",
                                   "(Level 2) Writing HDF File: " + s + "P1_L2.hdf",
                                   "(Level 2) Writing HDF File: " + s + "P2_L2.hdf",
                                   "(Level 2) Writing HDF File: " + s + "P3_L2.hdf",
                                   "master_level1b_level2: Level 2 processing complete",
                                   "(Level 2s) Reading HDF File: " + s + "P1_L2.hdf",
                                   "(Level 2s) Reading HDF File: " + s + "P2_L2.hdf",
                                   "(Level 2s) Reading HDF File: " + s + "P3_L2.hdf"};
    if (writers) {
        order.push_back(s + "MC_L4.dat");
        order.push_back(s + "MC_SB_L4.dat");
    }
    order.push_back("Multicast Data processing complete\r\n");
    order.push_back("Batch Processing completed.");
    expectInOrder(run.output, order);
    EXPECT_FALSE(fs::exists(root / "station" / (s + "L2.hdf")));
    for (int p = 1; p <= 3; ++p) {
        EXPECT_TRUE(fs::exists(root / "station" / (s + "P" + std::to_string(p) + "_L2.hdf")));
        EXPECT_TRUE(fs::exists(root / "station" / (s + "P" + std::to_string(p) + "_L2s.hdf")));
    }
    // Every cast carries the station's Level 4 tags. Unnormalised, Es/Ed(0+) is the surface
    // reference over the profiler's Ed(0-) carried into air: 1 / (1 + albedo) for this sky.
    EXPECT_EQ(castTag("station", 2, "EXTRAPOLATION_NORMALIZATION_TIME"), "OFF");
    EXPECT_EQ(castTag("station", 2, "MULTICAST_DATA_FILTER"), "10.00 SE per 100 points");
    EXPECT_EQ(castTag("station", 3, "EXTRAP_DEPTH_AUTO_ED"), "2.50 OD");
    const double ratio =
        platform::runtime::str2double(castTag("station", 1, "ES/ED(0+)_RATIO_490"));
    EXPECT_NEAR(ratio, 1 / 1.043, 0.02) << run.output;

    if (!writers) return;  // the tables come with the writers
    const fs::path table = root / "station" / "Ascii Files" / (s + "MC_L4.dat");
    ASSERT_TRUE(fs::exists(table));
    EXPECT_TRUE(fs::exists(root / "station" / "SeaBASS Files" / (s + "MC_SB_L4.dat")));
    const std::vector<double> K = tableBlock(table, "K_ED"), ed0 = tableBlock(table, "ED(0-)");
    ASSERT_EQ(K.size(), kMulticastWavelengths.size());
    ASSERT_EQ(ed0.size(), kMulticastWavelengths.size());
    // The light drifts through the station; unnormalised, the fit sees its mean.
    const double meanLight = 1 + sim::kStationLightDrift * 20;
    for (std::size_t w = 0; w + 1 < kMulticastWavelengths.size(); ++w) {
        const sim::CastLight light = sim::castLight(w);
        EXPECT_NEAR(K[w], light.K, 0.1 * light.K) << kMulticastWavelengths[w];
        EXPECT_NEAR(ed0[w], light.Ed0 * meanLight, 0.05 * light.Ed0) << kMulticastWavelengths[w];
    }
}

// Every normalisation mode runs through; "ENTER TIME" in batch takes the first record.
TEST_F(MulticastRun, EveryNormalisationModeRunsInBatch) {
    const std::vector<std::string> modes{"CAST BEGIN", "CAST MIDDLE", "CAST END", "ENTER TIME"};
    for (std::size_t m = 0; m < modes.size(); ++m) {
        const std::string& mode = modes[m];
        SCOPED_TRACE(mode);
        const std::string folder = "mode" + std::to_string(m);
        const auto run =
            station(folder, [&](const std::string& variable, platform::runtime::Value& value) {
                if (variable == "mc_normalization") value = platform::runtime::Value(mode);
            });
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Multicast Data processing complete"), std::string::npos)
            << run.output;
        const std::string time = castTag(folder, 1, "EXTRAPOLATION_NORMALIZATION_TIME");
        // A time of day of the station (it begins at 14:05:33 and lasts under a minute).
        ASSERT_EQ(time.size(), 8u) << time;
        EXPECT_TRUE(time.rfind("14:05:", 0) == 0 || time.rfind("14:06:", 0) == 0) << time;
        // Normalised, the ratio is Es over Ed(0+) whatever the light did.
        EXPECT_NEAR(platform::runtime::str2double(castTag(folder, 1, "ES/ED(0+)_RATIO_490")),
                    1 / 1.043, 0.02);
        if (mode == "ENTER TIME") {
            EXPECT_NE(run.output.find("No normalization time dialog without windows"),
                      std::string::npos);
        }
    }
}

// An unknown mode refuses the set before the station is read, naming the mode; nothing is
// written for its casts.
TEST_F(MulticastRun, AnUnknownNormalisationFailsTheStation) {
    const auto run =
        station("station", [](const std::string& variable, platform::runtime::Value& value) {
            if (variable == "mc_normalization") value = platform::runtime::Value("MIDDLE");
        });
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("SimMulticast.mat: mc_normalization (Normalization) is \"MIDDLE\", "
                              "not one of OFF, CAST BEGIN, CAST MIDDLE, CAST END, ENTER TIME"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(root / "station" / (stem() + "P1_L2.hdf")));
}

}  // namespace
