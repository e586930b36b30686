// The reflectance, chlorophyll and profile products of a batch run from raw to Level 4, checked
// with an independent reader and against the light field the simulator cast its profiler
// through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/level4/read_fit.h"
#include "platform/runtime/entrypoints.h"
#include "sim/sample.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::runProgram;
using kelvara::testing::WrittenGroup;
using kelvara::testing::WrittenTable;

namespace {

// The simulator's light field per channel (412, 443, 490, 555, 665 nm): Ed and Lu just below the
// surface and their attenuation.
const std::vector<double> kEd0 = {95, 110, 110, 105, 80};
const std::vector<double> kLu0 = {1.6, 1.9, 2.0, 1.4, 0.5};
constexpr double kKd490 = 0.025;

const WrittenTable* findTable(const std::vector<WrittenGroup>& groups, const std::string& group,
                              const std::string& table) {
    for (const WrittenGroup& g : groups)
        if (g.name == group)
            for (const WrittenTable& t : g.tables)
                if (t.name == table) return &t;
    return nullptr;
}

// The Morel 2001 table value at 490 nm, from the installation's table.
double at490(const fs::path& table) {
    const kelvara::ReadFitResult r = kelvara::read_fit(table.string());
    for (std::size_t k = 0; k < r.x.size(); ++k)
        if (r.x[k] == 490) return r.y[k];
    return NAN;
}

class Level4Products : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_e2e4_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        // The installation's tables beside the program, in the folder it runs in.
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
        raws = sim::writeSample(root / "appdata", root / "raw");
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    fs::path root;
    std::vector<std::string> raws;
};

// hdp lists the chlorophyll and profile vgroups of every cast; the remote-sensing reflectance
// profile is Lu0 / Ed0 of the simulated light at every depth, the Morel 2001 chlorophyll the
// inversion of its attenuation at 490 nm, and the SeaBAM OC2 estimate (when the surface
// reflectances are in the build) the band ratio of that light.
TEST_F(Level4Products, ChlorophyllAndReflectanceProfilesOfTheSimulatedCast) {
    if (!platform::runtime::findEntryPoint("profilerregression"))
        GTEST_SKIP() << "no K values in this build";
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* product :
         {"seabamoc2pigmentsurface", "gordonpigmentsurface", "morelpigmentprofile",
          "remotesensingreflectanceprofile", "reflectanceprofile"})
        EXPECT_EQ(run.output.find(std::string(product) + " not available"), std::string::npos)
            << run.output;
    const bool hdp = !kelvara::testing::onPath("hdp").empty();

    const fs::path work = root / "work";
    const double Kw = at490(work / "MOR2001KW.FIT"), chi = at490(work / "MOR2001CHI.FIT"),
                 e = at490(work / "MOR2001EPS.FIT");
    // K within 1 % of the simulated attenuation bounds the chlorophyll it inverts to.
    const double chlLow = std::pow((0.99 * kKd490 - Kw) / chi, 1 / e),
                 chlHigh = std::pow((1.01 * kKd490 - Kw) / chi, 1 / e);
    const double R = std::log10((kLu0[2] / kEd0[2]) / (kLu0[3] / kEd0[3]));
    const double oc2 =
        std::pow(10.0, 0.2974 - 2.2429 * R + 0.8358 * R * R - 0.0077 * R * R * R) - 0.0929;

    std::size_t casts = 0;
    for (const std::string& raw : raws) {
        const std::string base = raw.substr(0, raw.size() - 4);
        if (!base.starts_with("cast")) continue;
        ++casts;
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L4.hdf");
        ASSERT_TRUE(fs::exists(file)) << run.output;
        const auto level3a =
            kelvara::testing::readWrittenGroups((root / "raw" / (base + "_L3a.hdf")).string());
        const bool eu = findTable(level3a, "Profiler", "EU_downcast") != nullptr;
        if (hdp) {
            const std::string listed =
                runProgram(kelvara::testing::onPath("hdp"), {"dumpvg", "-h", file.string()}).output;
            std::vector<std::string> groups = {"Chlorophyll Estimates",
                                               "Remote Sensing Reflectance Profiles"};
            if (eu) groups.push_back("Reflectance Profiles");
            for (const std::string& group : groups)
                EXPECT_NE(listed.find("name = " + group + ";"), std::string::npos) << group << "\n"
                                                                                   << listed;
        }
        const auto level4 = kelvara::testing::readWrittenGroups(file.string());

        const WrittenTable* rsr = findTable(level4, "Remote Sensing Reflectance Profiles", "RSR");
        const WrittenTable* ed = findTable(level3a, "Profiler", "ED_downcast");
        ASSERT_TRUE(rsr && ed);
        ASSERT_EQ(rsr->fields, (std::vector<std::string>{"Depth", "412.00", "443.00", "490.00",
                                                         "555.00", "665.00"}));
        EXPECT_EQ(rsr->columns[0], ed->columns.at(2));
        for (std::size_t c = 0; c < kEd0.size(); ++c)
            for (std::size_t r = 0; r < rsr->columns[0].size(); ++r)
                EXPECT_NEAR(rsr->columns[1 + c][r], kLu0[c] / kEd0[c], 0.005 * kLu0[c] / kEd0[c])
                    << rsr->fields[1 + c] << " at " << rsr->columns[0][r] << " m";

        const WrittenTable* morel = findTable(level4, "Chlorophyll Estimates", "Morel_Chl");
        ASSERT_TRUE(morel);
        EXPECT_EQ(morel->fields, (std::vector<std::string>{"Depth", "490"}));
        EXPECT_EQ(morel->units, (std::vector<std::string>{"m", "ug/l"}));
        EXPECT_EQ(morel->columns[0], ed->columns.at(2));
        for (const double chl : morel->columns[1]) {
            EXPECT_GE(chl, chlLow);
            EXPECT_LE(chl, chlHigh);
        }

        if (const WrittenTable* s = findTable(level4, "Chlorophyll Estimates", "SeaBAM_OC2_Chl")) {
            ASSERT_GE(s->columns.size(), 2u);
            for (std::size_t c = 1; c < s->columns.size(); ++c)
                EXPECT_NEAR(s->columns[c].at(0), oc2, 0.01 * oc2) << s->fields[c];
        }
    }
    EXPECT_EQ(casts, 3u);
}

}  // namespace
