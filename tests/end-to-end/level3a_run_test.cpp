// Batch runs from raw files to Level 3a: the bins an independent reader finds in the Level 3a file
// against the Level 2s file they were averaged from and the light field the simulator recorded,
// the file's level and bin attributes, and the exports the parameter set asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/sample.h"
#include "tests/support/dumped_table.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::between;
using kelvara::testing::DumpedTable;
using kelvara::testing::dumpTable;
using kelvara::testing::onPath;
using kelvara::testing::runProgram;

namespace {

// `hdp dumpvd` lists values with six decimals.
constexpr double kListed = 5e-7;

// The value of a file attribute as `hdp dumpsds` shows it, and how often the name occurs.
struct FileAttribute {
    std::string value;
    std::size_t count = 0;
};
FileAttribute fileAttribute(const std::string& sds, const std::string& name) {
    FileAttribute a;
    const std::string key = "Name = " + name + "\n";
    for (auto at = sds.find(key); at != std::string::npos; at = sds.find(key, at + 1)) {
        if (a.count++ == 0) a.value = between(sds, "Value = ", "\n", at);
    }
    return a;
}

// The lines of a text file that ends in a line feed; none when the file is missing, empty or
// cut off inside a line.
std::vector<std::string> wholeLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    if (text.empty() || text.back() != '\n') return out;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) out.push_back(l);
    return out;
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, by);) out.push_back(w);
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

// The channels of a kind as the simulator recorded them, from whichever head, and the pressure;
// every instrument sends one frame per cycle.
struct RecordedCast {
    std::vector<std::vector<double>> channels;
    std::vector<double> pres;
};
RecordedCast recordedCast(const sim::WrittenRecording& w, const std::string& kind) {
    RecordedCast r;
    for (const sim::WrittenInstrument& instrument : w.instruments)
        for (const sim::WrittenField& f : instrument.fields) {
            if (f.name == kind) r.channels.push_back(f.physical);
            if (f.name == "PRES") r.pres = f.physical;
        }
    return r;
}

class Level3aRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_e2e3a_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }

    void writeSample(const sim::Sample& s) {
        sample = s;
        raws = sim::writeSample(root / "appdata", root / "raw", s, &written);
    }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    static std::string base(const std::string& raw) { return raw.substr(0, raw.size() - 4); }
    fs::path file(const std::string& raw, const std::string& level) const {
        return root / "raw" / (base(raw) + "_" + level + ".hdf");
    }

    // Every table of the Level 3a file against the Level 2s table it was binned from: a bin
    // centred on each whole metre of the down-cast's depth grid whose 1 m window lies inside the
    // Level 2s rows, its tags (and depth, when the table has one) those of the centre row, each
    // channel the geometric mean of the window.
    void expectBinsOfTheLevelTwoSTable(const std::string& raw, const std::string& table) {
        SCOPED_TRACE(raw + " " + table);
        const DumpedTable l2s = dumpTable(file(raw, "L2s"), table);
        const DumpedTable l3a = dumpTable(file(raw, "L3a"), table);
        const DumpedTable grid = dumpTable(file(raw, "L2s"), "ED_downcast");
        ASSERT_GE(l2s.fields.size(), 4u);
        ASSERT_EQ(l2s.columns.size(), l2s.fields.size());
        ASSERT_EQ(l3a.columns.size(), l3a.fields.size());
        EXPECT_EQ(l3a.fields, l2s.fields);
        EXPECT_EQ(l3a.units, l2s.units);
        ASSERT_EQ(grid.fields.at(2), "Depth");
        const std::vector<double>& depth = grid.columns[2];
        ASSERT_EQ(l2s.records, depth.size());
        const std::size_t first = l2s.fields[2] == "Depth" ? 3 : 2;
        const std::size_t n = depth.size();
        const std::size_t half = 10;  // a 1 m half-width on a 10 cm grid
        std::vector<std::size_t> centres;
        for (std::size_t r = half; r + half < n; ++r)
            if (std::abs(depth[r] - std::round(depth[r])) < 1e-9) centres.push_back(r);
        ASSERT_FALSE(centres.empty());
        ASSERT_EQ(l3a.records, centres.size());
        for (std::size_t b = 0; b < centres.size(); ++b) {
            const std::size_t c = centres[b];
            EXPECT_EQ(l3a.columns[0][b], l2s.columns[0][c]) << "bin " << b;
            EXPECT_EQ(l3a.columns[1][b], l2s.columns[1][c]) << "bin " << b;
            if (first == 3) {
                EXPECT_EQ(l3a.columns[2][b], depth[c]) << "bin " << b;
            }
            for (std::size_t f = first; f < l2s.fields.size(); ++f) {
                // The listed values are rounded: the mean is as uncertain as the value whose
                // rounding weighs most.
                double logs = 0, uncertainty = 0;
                std::size_t count = 0;
                for (std::size_t r = c - half; r <= c + half; ++r) {
                    const double v = l2s.columns[f][r];
                    if (!(v > 0)) continue;
                    logs += std::log(v);
                    uncertainty = std::max(uncertainty, kListed / v);
                    ++count;
                }
                if (count == 0) {
                    EXPECT_TRUE(std::isnan(l3a.columns[f][b])) << l2s.fields[f] << " bin " << b;
                    continue;
                }
                const double want = std::exp(logs / static_cast<double>(count));
                EXPECT_NEAR(l3a.columns[f][b], want, kListed + 1.01 * uncertainty * want)
                    << l2s.fields[f] << " bin at " << depth[c] << " m";
            }
        }
    }

    // The Level 3a light of a profiler table against what the simulator recorded: each bin's
    // value is the geometric mean, over the window's grid depths, of the recorded channel at that
    // depth (the frames of the descent joined by straight lines against their recorded pressure).
    void expectTheRecordedLightField(std::size_t k, const std::string& table,
                                     const std::string& kind) {
        SCOPED_TRACE(raws[k] + " " + table);
        const DumpedTable l2s = dumpTable(file(raws[k], "L2s"), table);
        const DumpedTable l3a = dumpTable(file(raws[k], "L3a"), table);
        ASSERT_EQ(l2s.columns.size(), 8u);
        ASSERT_EQ(l3a.columns.size(), 8u);
        const auto [channels, pres] = recordedCast(written[k], kind);
        ASSERT_EQ(channels.size(), 5u);
        // The frames that went deeper than every frame before them.
        std::vector<std::size_t> descent;
        for (std::size_t f = 0; f < pres.size(); ++f) {
            ASSERT_EQ(channels[0].size(), pres.size());
            if (descent.empty() || pres[f] > pres[descent.back()]) descent.push_back(f);
        }
        const auto recorded = [&](std::size_t c, double z) -> double {
            const auto after =
                std::upper_bound(descent.begin(), descent.end(), z,
                                 [&](double depth, std::size_t f) { return depth < pres[f]; });
            if (after == descent.begin() || after == descent.end()) return NAN;
            const std::size_t a = *(after - 1), b = *after;
            const double w = (z - pres[a]) / (pres[b] - pres[a]);
            return channels[c][a] + w * (channels[c][b] - channels[c][a]);
        };
        std::size_t compared = 0;
        for (std::size_t b = 0; b < l3a.records; ++b) {
            const double centre = l3a.columns[2][b];
            for (std::size_t ch = 0; ch < 5; ++ch) {
                double logs = 0;
                int count = 0;
                for (int r = -10; r <= 10; ++r) {
                    const double v = recorded(ch, centre + 0.1 * r);
                    if (!(v > 0)) continue;
                    logs += std::log(v);
                    ++count;
                }
                if (count == 0) continue;
                const double want = std::exp(logs / count);
                EXPECT_NEAR(l3a.columns[3 + ch][b], want, kListed + 1e-6 * want)
                    << l3a.fields[3 + ch] << " at " << centre << " m";
                ++compared;
            }
        }
        EXPECT_GE(compared, 15u);
    }

    // The ASCII table of a label: the header, the three description lines and one line per bin
    // of the Level 3a table, each with every column, the channels as the file holds them.
    void expectWholeAsciiTable(const std::string& raw, const std::string& label,
                               const std::string& table) {
        const fs::path path = root / "raw" / "Ascii Files" / (base(raw) + "_" + label + "_L3a.dat");
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::string> all = wholeLines(path);
        const auto blank = std::find(all.begin(), all.end(), "");
        ASSERT_NE(blank, all.end());
        EXPECT_NE(std::find(all.begin(), blank, "PROCESSING_LEVEL : L3a"), blank);
        const std::vector<std::string> body(blank + 1, all.end());
        const DumpedTable l3a = dumpTable(file(raw, "L3a"), table);
        ASSERT_EQ(body.size(), 3 + l3a.records);
        const std::vector<std::string> names = split(body[0], '\t');
        ASSERT_GE(names.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
                  (std::vector<std::string>{"date", "doy", "time"}));
        for (std::size_t f = 3; f < l3a.fields.size(); ++f)
            EXPECT_EQ(names[names.size() - l3a.fields.size() + f], label + l3a.fields[f]);
        for (std::size_t r = 0; r < l3a.records; ++r) {
            const std::vector<std::string> row = split(body[3 + r], '\t');
            ASSERT_EQ(row.size(), names.size()) << "record " << r + 1;
            for (std::size_t f = 3; f < l3a.fields.size(); ++f) {
                const double got =
                    std::strtod(row[names.size() - l3a.fields.size() + f].c_str(), nullptr);
                // Missing and negative light is written as 0.
                const double v = l3a.columns[f][r] > 0 ? l3a.columns[f][r] : 0;
                EXPECT_NEAR(got, v, kListed + 1e-8)
                    << label << l3a.fields[f] << " record " << r + 1;
            }
        }
    }

    // The SeaBASS file of a label: a header ending in "/end_header" that names as many fields as
    // every data row holds, one row per bin of the Level 3a table.
    void expectWholeSeabassFile(const std::string& raw, const std::string& label,
                                const std::string& table) {
        const fs::path path =
            root / "raw" / "SeaBASS Files" / (base(raw) + "_SB_" + label + "_L3a.dat");
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::string> all = wholeLines(path);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front(), "/begin_header");
        const auto end = std::find(all.begin(), all.end(), "/end_header");
        ASSERT_NE(end, all.end());
        const auto fields = std::find_if(
            all.begin(), end, [](const std::string& l) { return l.starts_with("/fields="); });
        ASSERT_NE(fields, end);
        const std::size_t columns = split(fields->substr(8), ',').size();
        EXPECT_NE(std::find(all.begin(), end, "/missing=-999"), end);
        const DumpedTable l3a = dumpTable(file(raw, "L3a"), table);
        ASSERT_EQ(static_cast<std::size_t>(all.end() - end - 1), l3a.records);
        for (auto row = end + 1; row != all.end(); ++row)
            EXPECT_EQ(split(*row, ',').size(), columns) << *row;
    }

    fs::path root;
    sim::Sample sample;
    std::vector<std::string> raws;
    std::vector<sim::WrittenRecording> written;
};

// The sample job to Level 3a: every cast binned on whole metres with the file's level and bin
// attributes, the means those of the Level 2s windows and of the light the simulator recorded,
// and the ASCII tables the parameter set asks for (its SeaBASS box is off).
TEST_F(Level3aRun, EveryRawFileReachesLevelThreeAOnTheSimulatedLightField) {
    KELVARA_NEED_HDP();
    writeSample({});
    const auto run = kelvara("3a");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Batch Processing completed.\n"), std::string::npos) << run.output;
    ASSERT_EQ(raws.size(), 6u);
    for (std::size_t k = 0; k < raws.size(); ++k) {
        SCOPED_TRACE(raws[k]);
        ASSERT_TRUE(fs::exists(file(raws[k], "L3a")));
        const std::string sds =
            runProgram(onPath("hdp"), {"dumpsds", "-h", file(raws[k], "L3a").string()}).output;
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"PROCESSING_LEVEL", "3a"},
                                                              {"BIN_INTERVAL", "1 m"},
                                                              {"BIN_WIDTH", "1 m"},
                                                              {"TIME_INTERVAL", "10 sec"},
                                                              {"TIME_WIDTH", "10 sec"},
                                                              {"WAVEL_INTERP", "1 nm"},
                                                              {"DEPTH_RESOLUTION", "0.1 m"},
                                                              {"RAW_FILE_NAME", raws[k]}}) {
            const FileAttribute a = fileAttribute(sds, name);
            EXPECT_EQ(a.count, 1u) << name;
            EXPECT_EQ(a.value, value) << name;
        }
        const std::string groups =
            runProgram(onPath("hdp"), {"dumpvg", "-h", file(raws[k], "L3a").string()}).output;
        for (const char* group : {"Profiler", "Reference", "GPS"})
            EXPECT_NE(groups.find("name = " + std::string(group) + ";"), std::string::npos)
                << group << "\n"
                << groups;
        for (const char* table : {"ED_downcast", "LU_downcast", "ES_downcast"})
            expectBinsOfTheLevelTwoSTable(raws[k], table);
        expectTheRecordedLightField(k, "ED_downcast", "ED");
        expectTheRecordedLightField(k, "LU_downcast", "LU");
        expectWholeAsciiTable(raws[k], "Ed", "ED_downcast");
        expectWholeAsciiTable(raws[k], "Lu", "LU_downcast");
        expectWholeAsciiTable(raws[k], "Es", "ES_downcast");
    }
    EXPECT_FALSE(fs::exists(root / "raw" / "SeaBASS Files" / "cast01_SB_Ed_L3a.dat"));
}

// A profiler whose Ed and Lu heads and whose pressure and tilt sensors send frames of their own,
// with the parameter set's SeaBASS box on: the heads are merged into one profiler group on one
// depth grid, every channel in wavelength order, and binned on the light they recorded at each
// depth, although profile editing cut the heads' first frames and not the pressure's and the GPS
// clock runs minutes ahead; both exports are written.
TEST_F(Level3aRun, TwoProfilerHeadsAreJoinedOnTheWayToLevelThreeA) {
    KELVARA_NEED_HDP();
    sim::Sample split;
    split.casts = 2;
    split.tiltedCast = false;
    split.soakedCast = false;
    split.restartingCast = false;
    split.splitProfilerHeads = true;
    writeSample(split);
    platform::runtime::MatVariables set = sim::standardParameterSet();
    for (auto& [name, value] : set)
        if (name == "seabass_l3a") value = platform::runtime::Value(1.0);
    platform::runtime::matSave(
        (root / "appdata" / "Kelvara 8.0" / "Processing Parameters" / "SimStandard.mat").string(),
        set);
    ASSERT_EQ(written.front().instruments.size(), 5u);
    EXPECT_EQ(written.front().instruments[0].frameTag, "SATHED0001");
    EXPECT_EQ(written.front().instruments[1].frameTag, "SATHLU0001");
    EXPECT_EQ(written.front().instruments[2].frameTag, "SATPAN0001");

    const auto run = kelvara("3a");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    ASSERT_EQ(raws.size(), 2u);
    for (std::size_t k = 0; k < raws.size(); ++k) {
        SCOPED_TRACE(raws[k]);
        const std::string groups =
            runProgram(onPath("hdp"), {"dumpvg", "-h", file(raws[k], "L2s").string()}).output;
        std::size_t profilers = 0;
        for (auto at = groups.find("name = Profiler;"); at != std::string::npos;
             at = groups.find("name = Profiler;", at + 1))
            ++profilers;
        EXPECT_EQ(profilers, 1u) << groups;
        const DumpedTable ed = dumpTable(file(raws[k], "L2s"), "ED_downcast");
        const DumpedTable lu = dumpTable(file(raws[k], "L2s"), "LU_downcast");
        const std::vector<std::string> fields{"Datetag", "Timetag2", "Depth",  "412.00",
                                              "443.00",  "490.00",   "555.00", "665.00"};
        EXPECT_EQ(ed.fields, fields);
        EXPECT_EQ(lu.fields, fields);
        ASSERT_EQ(lu.columns.size(), fields.size());
        ASSERT_EQ(ed.columns.size(), fields.size());
        // Neither head has a pressure sensor: both take their depths from the ancillary frames.
        EXPECT_EQ(lu.columns[2], ed.columns[2]);
        for (const char* table : {"ED_downcast", "LU_downcast", "ES_downcast"})
            expectBinsOfTheLevelTwoSTable(raws[k], table);
        expectTheRecordedLightField(k, "ED_downcast", "ED");
        expectTheRecordedLightField(k, "LU_downcast", "LU");
        for (const auto& [label, table] : std::vector<std::pair<std::string, std::string>>{
                 {"Ed", "ED_downcast"}, {"Lu", "LU_downcast"}, {"Es", "ES_downcast"}}) {
            expectWholeAsciiTable(raws[k], label, table);
            expectWholeSeabassFile(raws[k], label, table);
        }
    }
}

}  // namespace
