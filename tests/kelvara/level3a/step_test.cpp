// The single-file Level 3a step on Level 2s files written for each case: its failure lines and
// results, the coordinate each table is binned on, channels per instrument and the export names.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level3a/level3a_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvara::testing::level3a;
using platform::runtime::setGlobal;

// Rows on a depth grid from 0 m every 10 cm, one second apart from 12:00:00 on 4 July 2005;
// channel k holds `values[k]` in every row.
L2sTable downcast(const std::string& name, const std::vector<std::string>& channels,
                  const std::vector<double>& values, std::size_t rows = 31) {
    L2sTable t{name, {"Datetag", "Timetag2", "Depth"}, {"None", "None", "m"}, {}};
    std::vector<double> date(rows, 2005185), time(rows), depth(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        time[r] = 120000000.0 + static_cast<double>(r / 60) * 100000.0 +
                  static_cast<double>(r % 60) * 1000.0;
        depth[r] = static_cast<double>(r) / 10;
    }
    t.columns = {date, time, depth};
    for (std::size_t k = 0; k < channels.size(); ++k) {
        t.fields.push_back(channels[k]);
        t.units.push_back("uW/cm^2/nm");
        t.columns.emplace_back(rows, values[k]);
    }
    return t;
}

// The same rows without the depth column: a table on the time base.
L2sTable onTime(const std::string& name, const std::vector<std::string>& channels,
                const std::vector<double>& values) {
    L2sTable t = downcast(name, channels, values);
    t.fields.erase(t.fields.begin() + 2);
    t.units.erase(t.units.begin() + 2);
    t.columns.erase(t.columns.begin() + 2);
    return t;
}

class Level3aStep : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("l3a_step_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, double>>{{"DYNAMIC_FILES", 0},
                                                         {"SEABASS_L3A", 0},
                                                         {"WAVEL_INTERP", 0},
                                                         {"BIN_INTERVAL", 100},
                                                         {"BIN_WIDTH", 50},
                                                         {"DEPTH_RESOLUTION", 10},
                                                         {"TIME_INTERVAL", 10},
                                                         {"TIME_WIDTH", 10}})
            setGlobal(name, Value(value));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The step's three results and everything it printed.
    struct Run {
        platform::runtime::Results results;
        std::string console;
    };
    Run run(const std::string& name) {
        platform::runtime::CapturePrint capture;
        Run r;
        r.results =
            platform::runtime::feval("masterlevel3a", 3, {Value(name), Value(dir.string())});
        r.console = capture.text();
        return r;
    }

    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

// Each failure prints its line and nothing else of its own, returns 1 with both names empty
// and leaves the folder as it was.
TEST_F(Level3aStep, FailuresPrintTheirLinesAndWriteNothing) {
    const std::string reading = "(Level 3a) Reading HDF File: x_L2s.hdf\n";
    // The line names what the file holds instead of a merged instrument's group.
    const auto invalid = [&](const std::string& holds) {
        return reading +
               "Invalid instrument for level 3a or incorrect level 2s parameters to enable level "
               "3a data processing of file: x_L2s.hdf: it holds no group of a merged instrument "
               "(Profiler, Reference, DKS, GPS, ECO Series IOP); " +
               holds + "\n";
    };
    const L2sTable ed = downcast("ED_downcast", {"412.00"}, {1});
    const L2sTable pres = onTime("PRES", {"PRES"}, {1});
    struct Case {
        const char* what;
        bool written;
        std::vector<L2sGroup> groups;
        std::string console;
    } cases[] = {
        {"no such file",
         false,
         {},
         "Error: MasterLevel3a.zs: Unable to open HDF file x_L2s.hdf: Hopen failed: No such file "
         "or "
         "directory\n"},
        {"no group at all", true, {}, invalid("it has no group at all")},
        {"only a METEO group", true, {{"METEO", {ed}}}, invalid("its one group is METEO")},
        {"a name that only begins with an instrument's",
         true,
         {{"Profiler2", {ed}}, {"METEO", {ed}}},
         invalid("its groups are Profiler2, METEO")},
        {"neither a depth grid nor a time base",
         true,
         {{"profiler", {pres}}},
         reading +
             "MasterLevel3a: x_L2s.hdf: no down-cast table (ED, LU, EU or T) gives a depth grid "
             "and no ES, ED, LS, LU or LT table a time base; the file is not processed\n"},
        // A profiler's down-cast holds the depths the step bins on; a time base elsewhere does
        // not make up for them.
        {"a down-cast without its Depth field",
         true,
         {{"Profiler", {onTime("ED_downcast", {"412.00"}, {1})}},
          {"Reference", {onTime("ES", {"412.00"}, {1})}}},
         reading +
             "MasterLevel3a: x_L2s.hdf: table ED_downcast of group Profiler has no Depth field; "
             "the file is not processed\n"},
    };
    // Tables that form no bin leave nothing to write: each is named with why, then the file.
    L2sTable nan = downcast("ED_downcast", {"412.00"}, {std::nan("")});
    for (double& d : nan.columns[2]) d = std::nan("");
    const L2sTable few = downcast("ED_downcast", {"412.00"}, {1}, 5);
    const std::string noBins =
        "MasterLevel3a: Master coordinates are Pressure\r\n"
        "MasterLevel3a: No radiance sensors detected, no wavelength matchups\n";
    const auto unbinned = [&](const std::string& why) {
        return reading + noBins + "MasterLevel3a: x_L2s.hdf: Profiler ED_downcast forms no bin (" +
               why +
               "); it is missing from the Level 3a file\n"
               "MasterLevel3a: x_L2s.hdf: no table forms a bin; no Level 3a file is written\n";
    };
    const Case empty[] = {
        {"a down-cast of NaN depths",
         true,
         {{"Profiler", {nan}}},
         unbinned("no depth of its 31 rows lies on a multiple of the bin interval of 100 cm")},
        {"a down-cast of five rows",
         true,
         {{"Profiler", {few}}},
         unbinned("a bin spans 11 rows (bin width 50 cm): none fits around a bin centre within "
                  "the table's 5 rows")},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(empty), std::end(empty));
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.written) writeL2s(dir / "x_L2s.hdf", c.groups, {{"PROCESSING_LEVEL", Value("2s")}});
        const std::vector<std::string> before = folderNames();
        const Run r = run("x_L2s.hdf");
        EXPECT_EQ(r.console, c.console);
        ASSERT_EQ(r.results.size(), 3u);
        EXPECT_EQ(r.results[0].scalarValue(), 1);
        EXPECT_TRUE(r.results[1].isEmpty());
        EXPECT_TRUE(r.results[2].isEmpty());
        EXPECT_EQ(folderNames(), before);
    }
}

// A table the step cannot read stops it with an error naming the table and its group (the batch
// run's line adds the file and the step), and leaves nothing open or written.
TEST_F(Level3aStep, ATableItCannotReadIsNamedWithItsGroup) {
    writeL2s(dir / "x_L2s.hdf",
             {{"Profiler",
               {downcast("ED_downcast", {"412.00"}, {1}),
                L2sTable{"LU_downcast", {"Datetag"}, {"None"}, {{2005185}}}}}},
             {{"PROCESSING_LEVEL", Value("2s")}});
    try {
        run("x_L2s.hdf");
        ADD_FAILURE() << "the step went on";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "while reading table LU_downcast of group Profiler: Index exceeds matrix "
                  "dimensions.");
    }
    EXPECT_EQ(folderNames(), std::vector<std::string>{"x_L2s.hdf"});
    EXPECT_EQ(kelvara::hdf4::openIdentifierCount(), 0);
}

// With pressure bins only down-casts are binned, on the depth grid; a table on the time base is
// named and left out instead of being averaged against depths it was never measured at. Its
// instrument keeps its (empty) group.
TEST_F(Level3aStep, PressureBinsLeaveOutTablesOnTheTimeBase) {
    writeL2s(dir / "x_L2s.hdf",
             {{"Profiler", {downcast("ED_downcast", {"412.00", "443.00"}, {2, 8})}},
              {"Reference", {onTime("ES", {"412.00", "443.00"}, {5, 6})}}},
             {{"PROCESSING_LEVEL", Value("2s")}});
    const Run r = run("x_L2s.hdf");
    ASSERT_EQ(r.results[0].scalarValue(), 0) << r.console;
    EXPECT_EQ(r.results[1].text(), "x_L3a.hdf");
    EXPECT_NE(r.console.find("MasterLevel3a: Master coordinates are Pressure\r\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("MasterLevel3a: Reference ES is on the time base, not on the depth "
                             "grid, left out of the Level 3a file\n"),
              std::string::npos)
        << r.console;
    const L3aFile f = readL3a(dir / "x_L3a.hdf");
    EXPECT_EQ(f.groups, (std::vector<std::string>{"Profiler", "Reference"}));
    EXPECT_TRUE(f.tableNames.count("Reference") == 0 || f.tableNames.at("Reference").empty());
    ASSERT_EQ(f.tables.count("Profiler/ED_downcast"), 1u);
    const L3aTable& ed = f.tables.at("Profiler/ED_downcast");
    // 0 to 3 m: centres at 1 m and 2 m with windows of 50 cm either side.
    ASSERT_EQ(ed.columns.size(), 5u);
    EXPECT_EQ(ed.columns[2], (std::vector<double>{1, 2}));
    EXPECT_EQ(ed.columns[1], (std::vector<double>{120010000, 120020000}));
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_NEAR(ed.columns[3][b], 2, 1e-12);
        EXPECT_NEAR(ed.columns[4][b], 8, 1e-12);
    }
    EXPECT_EQ(f.attributes.at("PROCESSING_LEVEL").text(), "3a");
    EXPECT_EQ(f.attributes.at("BIN_WIDTH").text(), "0.5 m");
}

// A depth-gridded spectrum of channels at `wavelengths` (written "%.2f"), channel w holding
// w * `scale` in every row, each channel field carrying `unit`.
L2sTable spectrum(const std::string& name, const std::vector<double>& wavelengths, double scale,
                  const std::string& unit = "uW/cm^2/nm") {
    std::vector<std::string> channels;
    std::vector<double> values;
    for (const double w : wavelengths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", w);
        channels.emplace_back(text);
        values.push_back(w * scale);
    }
    L2sTable t = downcast(name, channels, values);
    for (std::size_t k = 3; k < t.units.size(); ++k) t.units[k] = unit;
    return t;
}

// `n` wavelengths from `first` nm, `step` nm apart.
std::vector<double> every(double first, double step, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t k = 0; k < n; ++k) w[k] = first + step * static_cast<double>(k);
    return w;
}

const char* const kRadiance = "uW/cm^2/nm/sr";
const char* const kIrradiance = "uW/cm^2/nm";

// Channels meet by wavelength, never by position: a radiance table keeps the channels its
// instrument's irradiance spans, whatever their place, and names the others in one line;
// irradiance is put on those channels (NaN, named, where it did not measure); a reference's
// irradiance is put on the Lu channels inside its own span, the others named in one line and left
// out (kept on its own channels when it spans none); a reference of two channels shortens nothing
// of the profiler's. Every table has one unit per field. The expectations are worked out
// from the wavelengths alone: each channel holds its wavelength times its table's scale, so a
// matched irradiance (linear in wavelength) is that line at the radiance wavelengths.
TEST_F(Level3aStep, ChannelsAreMatchedByWavelengthWithinEachInstrument) {
    struct Expected {
        std::string table;  // "group/table"
        std::vector<double> channels;
        double scale;
        std::vector<double> missing;  // channels that hold NaN
        std::string unit;
    };
    struct Case {
        const char* what;
        std::vector<L2sGroup> groups;
        std::vector<Expected> tables;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::vector<double> lu18 = every(400, 10, 18), ed8 = every(405, 20, 8);
    const std::vector<double> lu410to540 = every(410, 10, 14);
    const L2sGroup reference{"Reference", {spectrum("ES_downcast", {412, 443}, 1)}};
    const Case cases[] = {
        {"an 18-channel Lu (400-570 nm) beside an 8-channel Ed (405-545 nm)",
         {{"Profiler",
           {spectrum("LU_downcast", lu18, 0.01, kRadiance), spectrum("ED_downcast", ed8, 0.1)}},
          reference},
         {{"Profiler/LU_downcast", lu410to540, 0.01, {}, kRadiance},
          {"Profiler/ED_downcast", lu410to540, 0.1, {}, kIrradiance},
          {"Reference/ES_downcast", {420, 430, 440}, 1, {}, kIrradiance}},
         {"MasterLevel3a: Radiance sensors detected, wavelength matchups will be performed\n",
          "MasterLevel3a: Profiler LU_downcast channels at 400.00, 550.00, 560.00, 570.00 nm "
          "left out, outside its irradiance's 405.00 to 545.00 nm\n",
          "MasterLevel3a: Reference ES_downcast reaches no radiance channel at 410.00, 450.00, "
          "460.00, 470.00, 480.00, 490.00, 500.00, 510.00, 520.00, 530.00, 540.00 nm, outside its "
          "412.00 to 443.00 nm; left out\n"},
         {}},
        {"an Eu narrower than the Ed",
         {{"Profiler",
           {spectrum("LU_downcast", {400, 450, 500, 550}, 0.01, kRadiance),
            spectrum("ED_downcast", every(400, 40, 5), 0.1),
            spectrum("EU_downcast", {450, 475, 500}, 0.05)}}},
         {{"Profiler/LU_downcast", {400, 450, 500, 550}, 0.01, {}, kRadiance},
          {"Profiler/ED_downcast", {400, 450, 500, 550}, 0.1, {}, kIrradiance},
          {"Profiler/EU_downcast", {400, 450, 500, 550}, 0.05, {400, 550}, kIrradiance}},
         {"MasterLevel3a: Profiler EU_downcast reaches no radiance channel at 400.00, 550.00 nm, "
          "outside its 450.00 to 500.00 nm; NaN there\n"},
         {}},
        {"radiance without irradiance beside it",
         {{"Profiler", {spectrum("LU_downcast", {400, 450, 700}, 0.01, kRadiance)}}, reference},
         {{"Profiler/LU_downcast", {400, 450, 700}, 0.01, {}, kRadiance},
          {"Reference/ES_downcast", {412, 443}, 1, {}, kIrradiance}},
         {"MasterLevel3a: Radiance sensors detected, wavelength matchups will be performed\n",
          "MasterLevel3a: Reference ES_downcast reaches no radiance channel at 400.00, 450.00, "
          "700.00 nm, outside its 412.00 to 443.00 nm; kept on its own channels\n"},
         {}},
        {"no Lu, Ls or Lt: nothing is matched and nothing cut",
         {{"Profiler",
           {spectrum("LD_downcast", every(400, 10, 8), 0.01, kRadiance),
            spectrum("ED_downcast", ed8, 0.1), spectrum("EU_downcast", lu18, 0.05)}}},
         {{"Profiler/LD_downcast", every(400, 10, 8), 0.01, {}, kRadiance},
          {"Profiler/ED_downcast", ed8, 0.1, {}, kIrradiance},
          {"Profiler/EU_downcast", lu18, 0.05, {}, kIrradiance}},
         {"MasterLevel3a: No radiance sensors detected, no wavelength matchups\n"},
         {}},
        {"a radiance table that no irradiance reaches",
         {{"Profiler",
           {spectrum("LU_downcast", {300, 310}, 0.01, kRadiance),
            spectrum("ED_downcast", {400, 500}, 0.1)}}},
         {{"Profiler/ED_downcast", {400, 500}, 0.1, {}, kIrradiance}},
         {"MasterLevel3a: Profiler LU_downcast has no channel inside its irradiance's 400.00 to "
          "500.00 nm, left out of the Level 3a file\n"},
         {"Profiler/LU_downcast"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeL2s(dir / "x_L2s.hdf", c.groups, {{"PROCESSING_LEVEL", Value("2s")}});
        const Run r = run("x_L2s.hdf");
        ASSERT_EQ(r.results[0].scalarValue(), 0) << r.console;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.console.find(line), std::string::npos) << line << r.console;
        // Only the lines asked for name channels: one per table.
        const auto naming = [](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find(" nm") != std::string::npos;
            });
        };
        std::vector<std::string> printed;
        std::istringstream console(r.console);
        for (std::string l; std::getline(console, l);) printed.push_back(l);
        EXPECT_EQ(naming(printed), naming(c.lines)) << r.console;
        const L3aFile f = readL3a(dir / "x_L3a.hdf");
        for (const std::string& table : c.absent) EXPECT_EQ(f.tables.count(table), 0u) << table;
        for (const Expected& e : c.tables) {
            SCOPED_TRACE(e.table);
            ASSERT_EQ(f.tables.count(e.table), 1u);
            const L3aTable& t = f.tables.at(e.table);
            std::vector<std::string> fields{"Datetag", "Timetag2", "Depth"};
            std::vector<std::string> units{"None", "None", "m"};
            for (const double w : e.channels) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", w);
                fields.emplace_back(text);
                units.push_back(e.unit);
            }
            EXPECT_EQ(t.fields, fields);
            EXPECT_EQ(t.units, units);
            ASSERT_EQ(t.columns.size(), fields.size());
            for (std::size_t k = 0; k < e.channels.size(); ++k) {
                const double w = e.channels[k];
                const bool missing =
                    std::find(e.missing.begin(), e.missing.end(), w) != e.missing.end();
                for (const double v : t.columns[3 + k]) {
                    if (missing)
                        EXPECT_TRUE(std::isnan(v)) << w << " nm: " << v;
                    else
                        EXPECT_NEAR(v, w * e.scale, 1e-9 * w * e.scale) << w << " nm";
                }
            }
        }
    }
}

// Irradiance matched onto radiance channels of its own wavelengths is its samples, exactly: its
// bins are bit for bit those of the same samples in an instrument without radiance, which are
// not matched at all, also for a light near zero beside one a million million times brighter
// whose rows alternate in sign (only the positive ones enter a geometric mean).
TEST_F(Level3aStep, IrradianceOnItsOwnWavelengthsKeepsItsSamplesExactly) {
    const std::vector<double> wavelengths{400, 412.5, 443, 490, 555, 669.9};
    const std::vector<double> light{104.2, 96.7, 61.3, 3.1, 2.7e-4, 3.9e-14};
    const auto irradiance = [&] {
        L2sTable t = spectrum("ED_downcast", wavelengths, 1);
        for (std::size_t k = 0; k < light.size(); ++k)
            for (std::size_t r = 0; r < t.columns[3 + k].size(); ++r) {
                const double sign = k + 1 == light.size() && r % 2 ? -0.4 : 1;
                t.columns[3 + k][r] = sign * light[k] * (1 + 0.013 * static_cast<double>(r));
            }
        return t;
    };
    writeL2s(dir / "x_L2s.hdf",
             {{"Profiler", {spectrum("LU_downcast", wavelengths, 0.01, kRadiance), irradiance()}},
              {"Reference", {irradiance()}}},
             {{"PROCESSING_LEVEL", Value("2s")}});
    const Run r = run("x_L2s.hdf");
    ASSERT_EQ(r.results[0].scalarValue(), 0) << r.console;
    EXPECT_NE(r.console.find("wavelength matchups will be performed"), std::string::npos);
    const L3aFile f = readL3a(dir / "x_L3a.hdf");
    const L3aTable& matched = f.tables.at("Profiler/ED_downcast");
    const L3aTable& unmatched = f.tables.at("Reference/ED_downcast");
    EXPECT_EQ(matched.fields, unmatched.fields);
    ASSERT_EQ(matched.columns.size(), 3 + light.size());
    ASSERT_EQ(unmatched.columns.size(), matched.columns.size());
    for (std::size_t k = 0; k < matched.columns.size(); ++k) {
        ASSERT_EQ(matched.columns[k].size(), unmatched.columns[k].size());
        for (std::size_t b = 0; b < matched.columns[k].size(); ++b)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(matched.columns[k][b]),
                      std::bit_cast<std::uint64_t>(unmatched.columns[k][b]))
                << matched.fields[k] << " bin " << b << ": " << matched.columns[k][b] << " vs "
                << unmatched.columns[k][b];
    }
}

// A label that two instruments export names each file after its vgroup; a label of one
// instrument keeps its plain name.
TEST_F(Level3aStep, ALabelOfTwoInstrumentsIsToldApartByTheGroupNames) {
    writeL2s(
        dir / "x_L2s.hdf",
        {{"Profiler",
          {downcast("ED_downcast", {"412.00"}, {3}), downcast("LU_downcast", {"412.00"}, {1})}},
         {"Reference", {downcast("ED_downcast", {"412.00"}, {5})}}},
        {{"PROCESSING_LEVEL", Value("2s")}});
    setGlobal("SEABASS_L3A", Value(1.0));
    const Run r = run("x_L2s.hdf");
    ASSERT_EQ(r.results[0].scalarValue(), 0) << r.console;
    for (const char* name : {"x_Profiler_Ed_L3a.dat", "x_Reference_Ed_L3a.dat", "x_Lu_L3a.dat"})
        EXPECT_TRUE(fs::exists(dir / "Ascii Files" / name)) << name;
    for (const char* name :
         {"x_SB_Profiler_Ed_L3a.dat", "x_SB_Reference_Ed_L3a.dat", "x_SB_Lu_L3a.dat"})
        EXPECT_TRUE(fs::exists(dir / "SeaBASS Files" / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "Ascii Files" / "x_Ed_L3a.dat"));
}

// With dynamic files the Level 3a file goes to the "Level 3a Files" folder beside the Level 2s
// files: an input already in "Level 2s Files" (any case) stays, any other input moves into that
// folder once the Level 3a file is written, but never over a different file of its name.
TEST_F(Level3aStep, DynamicFilesFolders) {
    struct Case {
        const char* what;
        std::string input;   // the input's folder under the test folder
        std::string output;  // the Level 3a folder
        std::string after;   // where the input lies afterwards
        bool clash;          // a different file of the input's name waits in "Level 2s Files"
    } cases[] = {
        {"an input in its level folder stays", "level 2s files", "Level 3a Files", "level 2s files",
         false},
        {"any other input moves", "cruise", "cruise/Level 3a Files", "cruise/Level 2s Files",
         false},
        {"nothing is moved over a different file", "cruise", "cruise/Level 3a Files", "cruise",
         true},
    };
    setGlobal("DYNAMIC_FILES", Value(1.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        const fs::path in = dir / c.input;
        fs::create_directories(in);
        writeL2s(in / "x_L2s.hdf", {{"Profiler", {downcast("ED_downcast", {"412.00"}, {3})}}},
                 {{"PROCESSING_LEVEL", Value("2s")}});
        if (c.clash) {
            fs::create_directories(in / "Level 2s Files");
            writeL2s(in / "Level 2s Files" / "x_L2s.hdf", {}, {{"CRUISE", Value("other")}});
        }
        platform::runtime::CapturePrint capture;
        const platform::runtime::Results r =
            platform::runtime::feval("masterlevel3a", 3, {Value("x_L2s.hdf"), Value(in.string())});
        ASSERT_EQ(r[0].scalarValue(), 0) << capture.text();
        EXPECT_EQ(fs::path(r[2].text()), dir / c.output);
        EXPECT_TRUE(fs::exists(dir / c.output / "x_L3a.hdf"));
        EXPECT_TRUE(fs::exists(dir / c.output / "Ascii Files" / "x_Ed_L3a.dat"));
        EXPECT_TRUE(fs::exists(dir / c.after / "x_L2s.hdf"));
        if (c.clash) {
            EXPECT_NE(capture.text().find("MasterLevel3a: cannot move x_L2s.hdf: a different file"),
                      std::string::npos)
                << capture.text();
            EXPECT_EQ(readL3a(in / "Level 2s Files" / "x_L2s.hdf").attributes.at("CRUISE").text(),
                      "other");
        }
    }
}

TEST_F(Level3aStep, ALevelFolderThatCannotBeMadeFailsTheFileAndMovesNothing) {
    // A file stands where the Level 3a folder should go.
    setGlobal("DYNAMIC_FILES", Value(1.0));
    fs::remove_all(dir);
    const fs::path in = dir / "cruise";
    fs::create_directories(in);
    writeL2s(in / "x_L2s.hdf", {{"Profiler", {downcast("ED_downcast", {"412.00"}, {3})}}},
             {{"PROCESSING_LEVEL", Value("2s")}});
    std::ofstream(in / "Level 3a Files") << "not a folder";
    platform::runtime::CapturePrint capture;
    const platform::runtime::Results r =
        platform::runtime::feval("masterlevel3a", 3, {Value("x_L2s.hdf"), Value(in.string())});
    EXPECT_NE(r[0].scalarValue(), 0) << capture.text();
    EXPECT_NE(capture.text().find("MasterLevel3a: cannot create folder " +
                                  (in / "Level 3a Files").string() + ": "),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(capture.text().find("Level 3a processing complete"), std::string::npos);
    EXPECT_TRUE(fs::exists(in / "x_L2s.hdf"));  // the input stays where it was
    EXPECT_FALSE(fs::exists(in / "Level 2s Files"));
    EXPECT_TRUE(fs::is_regular_file(in / "Level 3a Files"));
}

}  // namespace

namespace {

// A reference's surface radiance lies at the distance LS_DIST_SURF gives: with it, the SeaBASS
// Ls file holds that depth on every row; without it, the file, which cannot state a missing
// depth, is not written, one line names the distance and the file, and the run counts it as an
// output it could not write. The ASCII table and the other exports are written either way.
TEST_F(Level3aStep, ASurfaceRadianceWithoutItsDistanceHasNoSeabassFile) {
    setGlobal("SEABASS_L3A", Value(1.0));
    for (const Value& distance : {Value(0.25), Value()}) {
        SCOPED_TRACE(distance.isEmpty() ? "without" : "with");
        fs::remove_all(dir);
        fs::create_directories(dir);
        setGlobal("LS_DIST_SURF", distance);
        writeL2s(dir / "x_L2s.hdf",
                 {{"Reference",
                   {onTime("ES", {"412.00", "443.00"}, {5, 6}),
                    onTime("LS", {"412.00", "443.00"}, {1, 2})}}},
                 {{"PROCESSING_LEVEL", Value("2s")}});
        platform::runtime::forgetRunOutputs();
        const Run r = run("x_L2s.hdf");
        ASSERT_EQ(r.results[0].scalarValue(), 0) << r.console;
        const fs::path ls = dir / "SeaBASS Files" / "x_SB_Ls_L3a.dat";
        EXPECT_TRUE(fs::exists(dir / "SeaBASS Files" / "x_SB_Es_L3a.dat"));
        EXPECT_TRUE(fs::exists(dir / "Ascii Files" / "x_Ls_L3a.dat"));
        const std::string line =
            "write_seabass_file: LS_DIST_SURF holds no surface distance (the instrument context "
            "gives none for its LU sensor), so x_SB_Ls_L3a.dat is not written: its depths would "
            "be missing\n";
        if (distance.isEmpty()) {
            EXPECT_FALSE(fs::exists(ls));
            EXPECT_NE(r.console.find(line), std::string::npos) << r.console;
            EXPECT_EQ(r.console.find(line), r.console.rfind(line));
            EXPECT_EQ(platform::runtime::unwrittenOutputs(), 1u);
        } else {
            ASSERT_TRUE(fs::exists(ls));
            EXPECT_EQ(r.console.find("LS_DIST_SURF"), std::string::npos) << r.console;
            EXPECT_EQ(platform::runtime::unwrittenOutputs(), 0u);
            std::ifstream in(ls);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::string body = text.substr(text.find("/end_header\n") + 12);
            ASSERT_FALSE(body.empty());
            std::istringstream rows(body);
            for (std::string row; std::getline(rows, row);)
                EXPECT_EQ(row.substr(row.find(',', row.find(',') + 1) + 1, 5), "0.25,") << row;
        }
    }
    setGlobal("LS_DIST_SURF", Value());
}

}  // namespace
