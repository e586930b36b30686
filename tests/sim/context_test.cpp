/*
 * Checks the simulated instrument context at three levels: the tab-separated context text, the
 * definition files it lists, and the files the command-line tool writes. Most tests build a
 * Context in memory through standardContext, whose options add instruments or split the profiler,
 * and compare its rendered text or its fields. The last test runs the tool as a separate process
 * and holds its context file against the same library text, so the two cannot drift apart.
 */
#include "sim/context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Reads in binary so that carriage returns survive for the CRLF comparison; an unreadable file
// gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    // A final newline adds no empty row, so the row count equals the number of written lines.
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

TEST(SimContext, ContextFileLayout) {
    const sim::Context ctx = sim::standardContext();
    const auto rows = lines(sim::contextText(ctx));
    // 2 leading lines, 3 file rows, 3 head rows, 2 distance rows for each of 3 sensors.
    ASSERT_EQ(rows.size(), 2u + 3u + 3u + 6u);
    // The 14 rows fall into fixed places: 0-1 lead, 2-4 are files, 5-7 heads and 8-13 distances.
    EXPECT_EQ(rows[0], "PressureTare\tIn Water");
    EXPECT_EQ(rows[2],
              "CalFileName\tPRO0001.cal\tProfiler\tWater\tFreeFall\tLightAncCombined\tSATHPR0001");
    EXPECT_EQ(rows[4],
              "CalFileName\tGPS0003.tdf\tGPS\tNot Required\tNot Required\tNot Required\t$GPRMC");
    EXPECT_EQ(rows[5], "Head\tPRO0001.cal\tED\t1\t1\t0001\tDY");
    EXPECT_EQ(rows[8], "DISTANCE\tPRO0001.cal\tPressure\tED\t1\t1\t0.25");
    EXPECT_EQ(rows[11], "DISTANCE\tPRO0001.cal\tSurface\tLU\t1\t1\t0");
    for (const auto& r : rows) {
        if (r.rfind("PressureTare", 0) == 0 || r.rfind("WaterMedium", 0) == 0) continue;
        // Six tabs make seven cells; rows with fewer values must still fill the width.
        EXPECT_EQ(std::count(r.begin(), r.end(), '\t'), 6) << r;
    }
}

TEST(SimContext, DefinitionsDescribeTheFrames) {
    const sim::Context ctx = sim::standardContext();
    // Record length of the combined profiler frame: every field's bytes.
    int bytes = 0;
    for (const auto& l : ctx.files[0].blocks[0].lines) bytes += l.bytes;
    // The terms add up to 56 bytes.
    EXPECT_EQ(bytes, 6 + 4 + 1 + 10 + 5 * 2 + 2 + 5 * 2 + 3 * 2 + 3 + 4);
    const std::string gps = sim::definitionText(ctx.files[2]);
    // The expected text runs across neighbouring lines, so it pins their order too, with the
    // coefficients directly under their field.
    EXPECT_NE(
        gps.find(
            "field\tNONE\t','\t6\tAS\t0\tNONE\nSPEED\tNONE\t'm/s'\t6\tAF\t1\tPOLYU\n0\t0.514444\n"),
        std::string::npos)
        << gps;
    const std::string pro = sim::definitionText(ctx.files[0], sim::LineEnd::CRLF);
    EXPECT_NE(
        pro.find("LU\t412.0\t'uW/cm^2/nm/sr'\t2\tBU\t1\tOPTIC3\r\n2000\t4e-04\t1.75\t0.128\r\n"),
        std::string::npos);
    // Split heads: a definition file and a frame of its own for each head and for the ancillary
    // sensors.
    const sim::Context split = sim::standardContext({.splitProfilerHeads = true});
    ASSERT_EQ(split.files.size(), 5u);
    EXPECT_EQ(split.files[0].frameTag, "SATHED0001");
    EXPECT_EQ(split.files[1].frameTag, "SATHLU0001");
    EXPECT_EQ(split.files[2].frameTag, "SATPAN0001");
    EXPECT_EQ(split.files[2].frameType, "Anc");
    for (const sim::DefinitionFile& f : split.files) EXPECT_EQ(f.blocks.size(), 1u) << f.name;
}

// The above-water radiometer and the IOP sensors come after the standard three, each under the
// instrument type and measurement mode the program sorts them by.
TEST(SimContext, AboveWaterAndIopInstrumentsFollowTheStandardOnes) {
    const sim::Context ctx = sim::standardContext({.aboveWaterAndIop = true});
    const auto rows = lines(sim::contextText(ctx));
    std::vector<std::string> files;
    // Keeps context order, so index 3 is the first instrument after the standard three.
    for (const auto& r : rows)
        if (r.rfind("CalFileName", 0) == 0) files.push_back(r);
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[3],
              "CalFileName\tDKS0004.cal\tDKS\tAir\tSurface\tLightAncCombined\tSATDKS0004");
    EXPECT_EQ(files[4],
              "CalFileName\tIOP0005.cal\tECO Series IOP\tWater\tSurface\tAnc\tECOIOP0005");
    EXPECT_EQ(files[5],
              "CalFileName\tIOP0006.cal\tECO Series IOP\tWater\tFreeFall\tAnc\tECOIOP0006");
    // Only the free-falling IOP sensor carries its own pressure.
    const auto hasPressure = [&](std::size_t f) {
        const auto& l = ctx.files[f].blocks.front().lines;
        return std::any_of(l.begin(), l.end(), [](const auto& x) { return x.type == "PRES"; });
    };
    EXPECT_FALSE(hasPressure(4));
    EXPECT_TRUE(hasPressure(5));
    EXPECT_EQ(sim::standardContext().files.size(), 3u);
}

TEST(SimContext, ToolWritesEveryFileWhole) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvara_sim_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since the listing below
    // must match exactly.
    std::filesystem::remove_all(dir);
    const std::string cmd = std::string(KELVARA_SIM_TOOL) + " context " + dir.string() +
                            " --name Test --crlf > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"GPS0003.tdf", "PRO0001.cal", "REF0002.cal", "Test.cfs"}));
    // Compares whole contents, line ends included.
    EXPECT_EQ(slurp(dir / "Test.cfs"),
              sim::contextText(sim::standardContext({.name = "Test"}), sim::LineEnd::CRLF));
    const std::string bad =
        std::string(KELVARA_SIM_TOOL) + " context " + dir.string() + " --name ../x 2> /dev/null";
    // A name that climbs out of the folder must make the tool exit with a failure status.
    EXPECT_NE(std::system(bad.c_str()), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
