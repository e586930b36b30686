// A survey in batch mode to Level 2s: a profiler, a reference, a GPS receiver, an above-water
// radiometer and two IOP sensors; the merged file holds every group and the down-casts go out as
// SeaBASS files and ASCII tables that outside tools can read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/outside_tools.h"
#include "tests/support/physical_values.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using kelvara::testing::runProgram;

namespace {

class Level2sExports : public kelvara::testing::SampleJobTest {
  protected:
    void SetUp() override {
        SampleJobTest::SetUp();
        raws = sim::writeSample(root / "appdata", root / "raw", sim::surveySample(), &written);
    }

    kelvara::testing::ProgramRun kelvara(const std::string& level) const {
        return SampleJobTest::kelvara("SimSurvey", level);
    }

    std::vector<std::string> bases() const {
        std::vector<std::string> out;
        for (const std::string& raw : raws) out.push_back(raw.substr(0, raw.size() - 4) + "_");
        return out;
    }

    std::vector<std::string> raws;
    std::vector<sim::WrittenRecording> written;
};

std::string exportText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The new instruments decode to what the simulator recorded, each in its own group of its kind.
TEST_F(Level2sExports, TheAboveWaterAndIopInstrumentsCalibrateToTheRecordedValues) {
    const auto run = kelvara("1b");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    ASSERT_EQ(written.size(), raws.size());
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const std::string base = raws[k].substr(0, raws[k].size() - 4);
        SCOPED_TRACE(base);
        platform::runtime::CapturePrint quiet;
        const kelvara::GetLevel1bDataResult l =
            kelvara::get_level1b_data((root / "raw").string() + "/", base + "_L1b.hdf");
        ASSERT_EQ(l.error, 0) << quiet.text();
        EXPECT_EQ(kelvara::testing::texts(l.Instrument_TypeC),
                  (std::vector<std::string>{"Profiler", "Reference", "GPS", "DKS", "ECO Series IOP",
                                            "ECO Series IOP"}));
        EXPECT_GT(kelvara::testing::expectPhysicalValues(l, written[k]), 2000u);
    }
}

// The SeaBASS files and the ASCII tables of both profiler streams; awk counts the "/fields="
// names and the values of every data row.
TEST_F(Level2sExports, EveryCastIsExportedWithRowsAsWideAsTheirFieldList) {
    const auto run = kelvara("2s");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Unable"), std::string::npos) << run.output;
    const std::string awk = kelvara::testing::onPath("awk");
    ASSERT_FALSE(awk.empty()) << "awk is not on PATH";
    ASSERT_EQ(raws.size(), 2u);
    // Each cast's header starts at its own first row, on the GPS's clock (3 minutes ahead of the
    // logger's): the casts are a quarter of an hour apart.
    const std::vector<std::string> starts{"/start_time=14:08:33[GMT]\n",
                                          "/start_time=14:23:33[GMT]\n"};
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const std::string base = bases()[k];
        SCOPED_TRACE(base);
        EXPECT_TRUE(fs::exists(root / "raw" / (base + "L2s.hdf")));
        for (const char* stream : {"Lu", "Ed"}) {
            const fs::path seabass =
                root / "raw" / "SeaBASS Files" / (base + "SB_" + stream + "_L2s.dat");
            const fs::path ascii = root / "raw" / "Ascii Files" / (base + stream + "_L2s.dat");
            ASSERT_TRUE(fs::exists(seabass)) << seabass;
            ASSERT_TRUE(fs::exists(ascii)) << ascii;
            const std::string text = exportText(seabass);
            EXPECT_TRUE(text.starts_with("/begin_header\n")) << text.substr(0, 200);
            EXPECT_NE(text.find("\n/end_header\n"), std::string::npos);
            EXPECT_NE(text.find("\n/fields=date,time,depth,"), std::string::npos);
            EXPECT_NE(text.find("\n/start_date=20080307\n"), std::string::npos);
            EXPECT_NE(text.find("\n" + starts[k]), std::string::npos) << text.substr(0, 800);
            EXPECT_FALSE(exportText(ascii).empty());
            // Prints: data rows (every line after the header), names in "/fields=", rows of
            // another width.
            const auto counted = runProgram(
                awk, {"-F,",
                      "/^\\/fields=/ { sub(/^\\/fields=/, \"\"); n = split($0, f, \",\") } "
                      "/^\\/end_header/ { body = 1; next } "
                      "body { rows++; if (NF != n) bad++ } "
                      "END { print rows + 0, n + 0, bad + 0 }",
                      seabass.string()});
            ASSERT_EQ(counted.status, 0) << counted.output;
            std::istringstream in(counted.output);
            int rows = -1, names = -1, bad = -1;
            in >> rows >> names >> bad;
            EXPECT_GT(rows, 10) << counted.output;
            // date, time, depth, two ancillary columns and five channels at least.
            EXPECT_GE(names, 8) << counted.output;
            EXPECT_EQ(bad, 0) << counted.output;
        }
    }
    // No leftover temporary files beside the exports.
    for (const char* folder : {"SeaBASS Files", "Ascii Files"})
        for (const auto& entry : fs::directory_iterator(root / "raw" / folder))
            EXPECT_TRUE(entry.path().extension() == ".dat") << entry.path();
}

// An independent reader finds the above-water radiometer's and both IOP sensors' groups in the
// merged file beside the profiler, reference and GPS, with the radiometer's three streams.
TEST_F(Level2sExports, AnIndependentReaderListsTheAboveWaterAndIopGroups) {
    KELVARA_NEED_HDP();
    const auto run = kelvara("2s");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string hdp = kelvara::testing::onPath("hdp");
    for (const std::string& base : bases()) {
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "L2s.hdf");
        ASSERT_TRUE(fs::exists(file));
        const std::string groups = runProgram(hdp, {"dumpvg", "-h", file.string()}).output;
        for (const char* group : {"Profiler", "Reference", "GPS", "DKS"})
            EXPECT_NE(groups.find("name = " + std::string(group) + ";"), std::string::npos)
                << group << "\n"
                << groups;
        // One group per IOP sensor: the surface one and the free-falling one.
        std::size_t iop = 0;
        for (auto at = groups.find("name = ECO Series IOP;"); at != std::string::npos;
             at = groups.find("name = ECO Series IOP;", at + 1))
            ++iop;
        EXPECT_EQ(iop, 2u) << groups;
        // The radiometer's streams and the surface IOP sensor's on time, the free-falling IOP
        // sensor's on the profiler's depth grid.
        const std::vector<std::pair<std::string, std::string>> tables{
            {"LT", "[Datetag, Timetag2, 412.0, 443.0,"},
            {"LI", "[Datetag, Timetag2, 412.0, 443.0,"},
            {"BB", "[Datetag, Timetag2, 412.0, 490.0, 665.0]"},
            {"BB_downcast", "[Datetag, Timetag2, Depth, 412.0, 490.0, 665.0]"},
            {"FL_downcast", "[Datetag, Timetag2, Depth, CHL]"}};
        for (const auto& [stream, fields] : tables) {
            const std::string table =
                runProgram(hdp, {"dumpvd", "-h", "-n", stream, file.string()}).output;
            EXPECT_NE(table.find("fields = " + fields), std::string::npos) << stream << "\n"
                                                                           << table;
        }
    }
}

}  // namespace
