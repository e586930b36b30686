/*
 * Runs the periodic Level 3a step on small Level 2s files and checks its results, its console text
 * and the file it writes. A typical test builds tables with tableOf, stores them with writeL2s,
 * calls run() and reads the output back with readL3a; expected values follow from tableOf's simple
 * formulas. Tests that expect a failure call feval themselves, because run() expects status 0.
 * Globals and the clock are shared by the whole process, so the fixture sets them before each
 * test. Two tests take another way: one calls the step's table reader directly, one checks the
 * output with the hdp tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelvara/level3a/masterlevel3aperiodic.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level3a/level3a_files.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
namespace h4 = kelvara::hdf4;
using platform::runtime::setGlobal;
using platform::runtime::Value;

constexpr double kPNaN = std::numeric_limits<double>::quiet_NaN();

using namespace kelvara::testing::level3a;

// Turns a field list into one string for comparison. The comma depends on the text so far, so none
// precedes the first name.
std::string joinedFields(const std::vector<std::string>& f) {
    std::string s;
    for (const auto& x : f) s += (s.empty() ? "" : ",") + x;
    return s;
}

// The expected channel mean: NaN entries count neither in the sum nor in the divisor, so {NaN, 42}
// gives 42, and a column without any number gives NaN.
double meanSkippingNaN(const std::vector<double>& v) {
    double s = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            s += x;
            ++n;
        }
    return n ? s / n : kPNaN;
}

// Rows `rows` one second apart from 12:34:00 + startSecond on 4 July 2005; channel k of row r is
// 10*k + r + offset.
L2sTable tableOf(const std::string& name, std::vector<std::string> channels, std::size_t rows,
                 int startSecond, double offset, bool depth = false) {
    L2sTable t{name, {"Datetag", "Timetag2"}, {"None", "None"}, {}};
    // Datetag is the year followed by the day of the year: 4 July 2005 is day 185.
    std::vector<double> date(rows, 2005185), time(rows), dep(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const int s = startSecond + static_cast<int>(r);
        // Timetag2 reads as HHMMSS and milliseconds, so minutes and seconds are added separately.
        // With s = 65 it is 123400000 + 100000 + 5000 = 123505000, or 12:35:05. Minutes do not
        // carry into the hour, so s has to stay below 26 * 60.
        time[r] = 120000000.0 + 3400000.0 + (s / 60) * 100000.0 + (s % 60) * 1000.0;
        // Half a metre per row, so six rows have a mean depth of 1.25.
        dep[r] = 0.5 * static_cast<double>(r);
    }
    t.columns = {date, time};
    // Depth goes between the tags and the channels: the first channel is columns[2] without it and
    // columns[3] with it.
    if (depth) {
        t.fields.push_back("Depth");
        t.units.push_back("m");
        t.columns.push_back(dep);
    }
    // The mean of channel k is 10*k + (rows - 1) / 2 + offset, which the tests rely on: four rows
    // with offset 5 give 6.5 for the first channel.
    for (std::size_t k = 0; k < channels.size(); ++k) {
        t.fields.push_back(channels[k]);
        t.units.push_back("uW/cm^2/nm");
        std::vector<double> c(rows);
        for (std::size_t r = 0; r < rows; ++r)
            c[r] = 10.0 * static_cast<double>(k) + static_cast<double>(r) + offset;
        t.columns.push_back(c);
    }
    return t;
}

// Gives each test its own folder, named after the process and the test, so that tests running side
// by side do not touch each other's files.
class Level3aPeriodic : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("l3a_periodic_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // The folder name matters once DYNAMIC_FILES is on: the output then goes to "Level 3a
        // Files" beside this folder, and the inputs stay here.
        l2s = dir / "Level 2s Files";
        fs::create_directories(l2s);
        // Some tests switch these globals on, and a global outlives the test that set it; each
        // test therefore starts with both off.
        setGlobal("DYNAMIC_FILES", Value(0.0));
        setGlobal("WAVEL_INTERP", Value(0.0));
        // A fixed time lets a test compare FILE_CREATION_TIME with an exact text.
        kelvara::setLevel3aPeriodicClock([] { return std::time_t{1120478709}; });
    }
    void TearDown() override {
        kelvara::setLevel3aPeriodicClock({});
        fs::remove_all(dir);
    }
    // Calls the step with the names and the Level 2s folder. Of its three results the status is
    // checked here, the file name is returned and the folder is kept in outFolder. A bad status is
    // recorded as a failure but does not stop the test.
    Value run(const std::vector<std::string>& names, std::string* console = nullptr) {
        platform::runtime::CapturePrint capture;
        const platform::runtime::Results r = platform::runtime::feval(
            "masterlevel3aperiodic", 3, {Value::cellstrRow(names), Value(l2s.string())});
        if (console) *console = capture.text();
        EXPECT_EQ(r[0].scalarValue(), 0) << capture.text();
        outFolder = r[2].text();
        return r[1];
    }
    // outFolder holds the folder reported by the latest run() and is empty before the first.
    fs::path dir, l2s, outFolder;
};

const std::vector<std::string> kFiveChannels = {"412.0", "443.0", "490.0", "555.0", "670.0"};
// One minute apart, like the start seconds 0, 60 and 120 given to tableOf. The output name is the
// last name without its final two "_" parts, hence station4_20050704_L3a.hdf.
const std::vector<std::string> kRecordings = {"station4_20050704_123400_L2s.hdf",
                                              "station4_20050704_123500_L2s.hdf",
                                              "station4_20050704_123600_L2s.hdf"};

TEST_F(Level3aPeriodic, ThreeRecordingsGiveOneRecordEachWithMedianTimeAndMeans) {
    std::vector<L2sTable> es;
    for (int l = 0; l < 3; ++l) {
        L2sTable t = tableOf("ES", kFiveChannels, 40, 60 * l, 100.0 * l);
        // 100000 is one minute in Timetag2: over 40 rows it would shift the mean by 2500, that is
        // 2.5 seconds.
        t.columns[1].back() += 100000;  // a late last row moves the mean time, not the median
        if (l == 1) {
            for (double& v : t.columns[2]) v = kPNaN;  // a channel without any number
            for (double& v : t.columns[3]) v = kPNaN;
            t.columns[3][7] = 42;  // one number among NaN
        }
        // Stored after the changes above, so the expected means are taken from the very samples
        // that were written.
        es.push_back(t);
        // METEO carries the same table as Reference; the check on the groups below shows that it
        // is not taken over.
        writeL2s(l2s / kRecordings[l], {{"Reference", {t}}, {"METEO", {t}}},
                 {{"PROCESSING_LEVEL", Value("2s")},
                  {"CRUISE", Value("recording " + std::to_string(l))},
                  {"FILE_CREATION_TIME", Value("01-Jan-2005 00:00:00")}});
    }
    std::string console;
    const Value name = run(kRecordings, &console);
    EXPECT_EQ(name.text(), "station4_20050704_L3a.hdf");
    EXPECT_EQ(fs::path(outFolder), l2s);
    EXPECT_NE(console.find("(Level 3a) Reading HDF File: station4_20050704_123500_L2s.hdf\n"),
              std::string::npos);
    EXPECT_NE(console.find("(Level 3a) Writing Reference data table: ES (File "
                           "station4_20050704_L3a.hdf)\n"),
              std::string::npos);
    EXPECT_NE(console.find("MasterLevel3aPeriodic: Level 3a processing complete\n"),
              std::string::npos);

    const L3aFile f = readL3a(l2s / "station4_20050704_L3a.hdf");
    EXPECT_EQ(f.groups, std::vector<std::string>{"Reference"});
    // Copied first, in their order; the step's own three replace or follow them.
    EXPECT_EQ(f.attributeOrder, (std::vector<std::string>{"PROCESSING_LEVEL", "CRUISE",
                                                          "FILE_CREATION_TIME", "WAVEL_INTERP"}));
    EXPECT_EQ(f.attributes.at("PROCESSING_LEVEL").text(), "3a");
    // Each recording has its own CRUISE text, and the one read last stands.
    EXPECT_EQ(f.attributes.at("CRUISE").text(), "recording 2");
    EXPECT_EQ(f.attributes.at("WAVEL_INTERP").text(), "0 nm");
    EXPECT_EQ(f.attributes.at("FILE_CREATION_TIME").text(),
              platform::runtime::dateText(1120478709));

    const L3aTable& t = f.tables.at("Reference/ES");
    EXPECT_EQ(joinedFields(t.fields), "Datetag,Timetag2," + joinedFields(kFiveChannels));
    EXPECT_EQ(t.units[0], "None");
    EXPECT_EQ(t.units[6], "uW/cm^2/nm");
    ASSERT_EQ(t.columns.size(), 7u);
    for (int l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(t.columns[0][l], 2005185);
        // 40 rows: halfway between the 20th and 21st second, a time no row has.
        EXPECT_EQ(t.columns[1][l], 123400000.0 + 100000.0 * l + 19500);
        for (std::size_t k = 2; k < 7; ++k) {
            // EXPECT_NEAR fails on NaN, so the two altered channels of the second recording are
            // checked after the loop.
            if (l == 1 && (k == 2 || k == 3)) continue;
            EXPECT_NEAR(t.columns[k][l], meanSkippingNaN(es[l].columns[k]), 1e-9) << k;
        }
    }
    EXPECT_TRUE(std::isnan(t.columns[2][1]));
    EXPECT_EQ(t.columns[3][1], 42);
}

// Groups and tables are matched across recordings without regard to case and keep the spelling met
// first. A table has one row for each recording that holds it: ES three, LT two, BB one.
TEST_F(Level3aPeriodic, TablesAndInstrumentsMetLaterOrUnderOtherCases) {
    const L2sTable es = tableOf("ES", kFiveChannels, 4, 0, 0);
    L2sTable lt2 = tableOf("LT", {"412.0", "443.0"}, 4, 60, 5);
    lt2.units = {"None", "None", "uW/cm^2/nm/sr", "uW/cm^2/nm/sr"};
    L2sTable lt3 = tableOf("lt", {"412.0", "443.0"}, 4, 120, 7);
    // Units that differ from those of the earlier LT, so a later recording that replaced them
    // would show.
    lt3.units = {"x", "x", "x", "x"};
    const L2sTable eco = tableOf("BB", {"bb1", "bb2"}, 4, 0, 0);
    writeL2s(l2s / kRecordings[0], {{"Reference", {es}}, {"ECO Series IOP", {eco}}}, {});
    writeL2s(l2s / kRecordings[1], {{"reference", {es, lt2}}}, {});
    // Profiler2 only begins like an instrument's name and must not appear among the output groups.
    writeL2s(l2s / kRecordings[2], {{"REFERENCE", {lt3, es}}, {"Profiler2", {es}}}, {});
    // A missing recording in the middle is passed over without a word.
    std::vector<std::string> names = kRecordings;
    // Placed second rather than last, because the last name decides the output name.
    names.insert(names.begin() + 1, "station4_20050704_999999_L2s.hdf");
    std::string console;
    run(names, &console);
    EXPECT_EQ(console.find("999999"), std::string::npos);
    // The console shows the group name with underscores for its blanks, while the file keeps the
    // blanks.
    EXPECT_NE(console.find("(Level 3a) Writing ECO_Series_IOP data table: BB"), std::string::npos);

    const L3aFile f = readL3a(l2s / "station4_20050704_L3a.hdf");
    EXPECT_EQ(f.groups, (std::vector<std::string>{"Reference", "ECO Series IOP"}));
    EXPECT_EQ(f.tableNames.at("Reference"), (std::vector<std::string>{"ES", "LT"}));
    EXPECT_EQ(f.tables.at("Reference/ES").columns[0].size(), 3u);
    const L3aTable& lt = f.tables.at("Reference/LT");
    ASSERT_EQ(lt.columns[1].size(), 2u);
    // Four rows at 0 to 3 seconds have their median at 1.5 seconds, hence 1500.
    EXPECT_EQ(lt.columns[1][0], 123500000.0 + 1500);
    EXPECT_EQ(lt.columns[1][1], 123600000.0 + 1500);
    EXPECT_DOUBLE_EQ(lt.columns[2][0], 1.5 + 5);
    EXPECT_DOUBLE_EQ(lt.columns[2][1], 1.5 + 7);
    EXPECT_EQ(lt.units[2], "uW/cm^2/nm/sr");  // from the recording that first held it
    EXPECT_EQ(f.tables.at("ECO Series IOP/BB").columns[0].size(), 1u);
}

TEST_F(Level3aPeriodic, DepthGetsItsMeanColumnAndSpectraAreResampled) {
    setGlobal("WAVEL_INTERP", Value(5.0));
    std::vector<std::string> wl;
    // Gives 31 channels from 400.50 to 699.60 nm, none on a multiple of 5, so every resampled
    // value has to be interpolated.
    for (double w = 400.5; w < 700.3; w += 9.97) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.2f", w);
        wl.push_back(buf);
    }
    const L2sTable lu1 = tableOf("LU_downcast", wl, 6, 0, 1, true);
    const L2sTable lu2 = tableOf("LU_downcast", wl, 6, 60, 3, true);
    // Temp is no wavelength, so this table must come through with its single channel although
    // resampling is on.
    const L2sTable temp1 = tableOf("T_downcast", {"Temp"}, 6, 0, 1, true);
    writeL2s(l2s / kRecordings[0], {{"Profiler", {lu1, temp1}}}, {});
    writeL2s(l2s / kRecordings[1], {{"Profiler", {lu2, temp1}}}, {});
    run({kRecordings[0], kRecordings[1]});
    const L3aFile f = readL3a(l2s / "station4_20050704_L3a.hdf");
    EXPECT_EQ(f.attributes.at("WAVEL_INTERP").text(), "5 nm");

    const L3aTable& lu = f.tables.at("Profiler/LU_downcast");
    std::vector<std::string> want{"Datetag", "Timetag2", "Depth"};
    const double last = std::stod(wl.back());
    // Integer division finds the last multiple of 5 inside the spectrum: 699 / 5 * 5 = 695. The
    // grid starts at 405, the first multiple above 400.5.
    for (int g = 405; g <= static_cast<int>(last) / 5 * 5; g += 5)
        want.push_back(std::to_string(g) + ".0");
    EXPECT_EQ(lu.fields, want);
    ASSERT_EQ(lu.columns.size(), want.size());  // every field has its column
    EXPECT_DOUBLE_EQ(lu.columns[2][0], 1.25);   // mean depth of 0, 0.5, ... 2.5
    // Channels rise by 10 per measured channel: resampled values lie on that line.
    const double w0 = std::stod(wl[0]);
    const double slope = 10.0 / (std::stod(wl[1]) - w0);
    // 2.5 is the mean row number of six rows and 1 the offset; the slope of 10 / 9.97 over 4.5 nm
    // adds about 4.51, so roughly 8.01 is expected.
    EXPECT_NEAR(lu.columns[3][0], 2.5 + 1 + slope * (405 - w0), 1e-9);
    EXPECT_NEAR(lu.columns[3][1], 2.5 + 3 + slope * (405 - w0), 1e-9);
    // Columns past the units of the Level 2s table take its last unit.
    EXPECT_EQ(lu.units[2], "m");
    EXPECT_EQ(lu.units.back(), "uW/cm^2/nm");

    const L3aTable& t = f.tables.at("Profiler/T_downcast");
    EXPECT_EQ(joinedFields(t.fields), "Datetag,Timetag2,Depth,Temp");
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_DOUBLE_EQ(t.columns[3][0], 2.5 + 1);
}

// With the two tags the table has 302 fields, more than the 256 that one HDF4 vdata takes, so both
// writing and reading have to go through a chain of vdatas.
TEST_F(Level3aPeriodic, WideTablesAreReadAndWrittenWhole) {
    std::vector<std::string> channels;
    for (int k = 0; k < 300; ++k) channels.push_back("C" + std::to_string(k));
    const L2sTable wide = tableOf("WIDE", channels, 3, 0, 0);
    writeL2s(l2s / kRecordings[0], {{"DKS", {wide}}}, {});
    writeL2s(l2s / kRecordings[1], {{"DKS", {wide}}}, {});
    run({kRecordings[0], kRecordings[1]});
    // Kept in a variable because t refers into it; a reference into the temporary result would
    // dangle.
    const auto file = readL3a(l2s / "station4_20050704_L3a.hdf");
    const L3aTable& t = file.tables.at("DKS/WIDE");
    ASSERT_EQ(t.fields.size(), 302u);
    EXPECT_EQ(t.fields.back(), "C299");
    // Channel 299 contributes 2990, and rows 0 to 2 have a mean of 1.
    EXPECT_DOUBLE_EQ(t.columns.back()[1], 2990 + 1);
    EXPECT_EQ(t.units.back(), "uW/cm^2/nm");
}

TEST_F(Level3aPeriodic, OutputNameFolderAndReplacement) {
    const L2sTable es = tableOf("ES", kFiveChannels, 4, 0, 0);
    writeL2s(l2s / "cast_L2s.hdf", {{"GPS", {es}}}, {});
    writeL2s(l2s / kRecordings[0], {{"GPS", {es}}}, {});
    // A last name with a single "_" gives the bare name.
    EXPECT_EQ(run({kRecordings[0], "cast_L2s.hdf"}).text(), "L3a.hdf");

    setGlobal("DYNAMIC_FILES", Value(1.0));
    // The order is turned round so that the recording with the full name comes last and names the
    // output.
    run({"cast_L2s.hdf", kRecordings[0]});
    EXPECT_EQ(fs::path(outFolder), dir / "Level 3a Files");
    const fs::path out = dir / "Level 3a Files" / "station4_20050704_L3a.hdf";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(l2s / kRecordings[0]));  // the inputs stay where they are
    // Run again on one recording: the file is replaced, not extended.
    writeL2s(l2s / "x_y_L2s.hdf", {{"GPS", {es}}}, {});
    run({"x_y_L2s.hdf", kRecordings[0]});
    // Two recordings give two rows; had the rows been added to those of the previous run, there
    // would be four.
    EXPECT_EQ(readL3a(out).tables.at("GPS/ES").columns[0].size(), 2u);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir / "Level 3a Files")) files += e.exists();
    EXPECT_EQ(files, 1u);  // nothing temporary left
}

TEST_F(Level3aPeriodic, ALevelFolderThatCannotBeMadeFailsTheRun) {
    writeL2s(l2s / kRecordings[0], {{"GPS", {tableOf("ES", kFiveChannels, 4, 0, 0)}}}, {});
    // The stream is a temporary, so the file is closed and on disk before the step runs.
    std::ofstream(dir / "Level 3a Files") << "a file where the folder goes";
    setGlobal("DYNAMIC_FILES", Value(1.0));
    platform::runtime::CapturePrint capture;
    const platform::runtime::Results r = platform::runtime::feval(
        "masterlevel3aperiodic", 3, {Value::cellstrRow({kRecordings[0]}), Value(l2s.string())});
    EXPECT_EQ(r[0].scalarValue(), 1);
    EXPECT_NE(capture.text().find("masterlevel3aperiodic: cannot create folder " +
                                  (dir / "Level 3a Files").string() + ": "),
              std::string::npos)
        << capture.text();
    // The closing message must be absent too, or a failed run would read like a finished one.
    EXPECT_EQ(capture.text().find("processing complete"), std::string::npos);
}

// Both names are well formed but neither file exists. The run still succeeds, and with nothing to
// copy the output has just the step's own three attributes.
TEST_F(Level3aPeriodic, NoRecordingReadableStillWritesTheAttributes) {
    run({"a_1_L2s.hdf", "a_2_L2s.hdf"});
    const L3aFile f = readL3a(l2s / "a_L3a.hdf");
    EXPECT_TRUE(f.groups.empty());
    EXPECT_EQ(f.attributeOrder,
              (std::vector<std::string>{"PROCESSING_LEVEL", "FILE_CREATION_TIME", "WAVEL_INTERP"}));
}

// A name with a folder part ends the run with status 1 and is quoted on the console, even when an
// acceptable name precedes it.
TEST_F(Level3aPeriodic, NamesThatAreNoPlainFileNamesFail) {
    platform::runtime::CapturePrint capture;
    const auto r = platform::runtime::feval(
        "masterlevel3aperiodic", 3,
        {Value::cellstrRow({"a_1_L2s.hdf", "../b_2_L2s.hdf"}), Value(l2s.string())});
    EXPECT_EQ(r[0].scalarValue(), 1);
    EXPECT_NE(capture.text().find("../b_2_L2s.hdf"), std::string::npos);
    // Asking for a fourth result is an error of the call itself, so it is thrown instead of being
    // reported as a status.
    EXPECT_THROW(platform::runtime::feval("masterlevel3aperiodic", 4,
                                          {Value::cellstrRow({"a"}), Value(l2s.string())}),
                 platform::runtime::RuntimeError);
}

// The reader by name, on tables of one file: what it returns for three and five results.
TEST_F(Level3aPeriodic, ReaderByNameFindsDepthByTheWholeFieldList) {
    L2sTable withDepth = tableOf("ED_downcast", {"412.0", "443.0", "490.0"}, 10, 0, 0, true);
    L2sTable lowerDepth = withDepth;
    lowerDepth.name = "A";
    lowerDepth.fields[2] = "depth";
    // The joined field list contains "Depth" inside MaxDepth, so the reader takes the third
    // column, 412.0, as the depth. Only MaxDepth is left as data, and its first value is 10.
    L2sTable depthElsewhere = tableOf("B", {"412.0", "MaxDepth"}, 10, 0, 0);
    L2sTable noUnits = tableOf("C", {"412.0"}, 10, 0, 0);
    noUnits.units.clear();
    L2sTable tagsOnly = tableOf("D", {}, 10, 0, 0);
    writeL2s(l2s / "r.hdf",
             {{"Profiler", {withDepth, lowerDepth, depthElsewhere, noUnits, tagsOnly}}}, {});
    h4::Result<h4::File> file = h4::File::open(l2s / "r.hdf");
    ASSERT_TRUE(file.ok());
    h4::Result<h4::Vgroup> vg = file->attachVgroup(h4::vLone(file->id()).value().front());
    // The refs come in the order the tables were inserted, so refs[k] is table k of the list
    // above; 10 is just an upper limit.
    const auto refs = h4::vGetTagRefs(vg->id(), 10).value().refs;
    ASSERT_EQ(refs.size(), 5u);
    // vd stays in scope until the call returns, so the vdata is still attached while the reader
    // uses its id, passed as a plain number.
    auto read = [&](std::size_t k, int nargout) {
        h4::Result<h4::Vdata> vd = file->attachVdata(refs[k]);
        return platform::runtime::feval("localReadVdata", nargout,
                                        {Value(static_cast<double>(vd->id().value))},
                                        "masterlevel3aperiodic");
    };
    struct Case {
        std::size_t table;
        std::size_t dataColumns;
        double firstValue;  // row 1 of the first data column
    };
    // The lowercase "depth" of table 1 is not recognised and stays among the data, which makes
    // four columns instead of three. Each case runs in its own lambda, so a failed ASSERT leaves
    // that case alone and the others still run.
    for (const Case c : {Case{0, 3, 0}, Case{1, 4, 0}, Case{2, 1, 10}, Case{3, 1, 0}})
        [&] {
            SCOPED_TRACE(c.table);
            const auto r = read(c.table, 3);
            ASSERT_EQ(r.size(), 3u);
            EXPECT_EQ(r[0].rows(), 10u);
            EXPECT_EQ(r[0].cols(), 1u);
            EXPECT_EQ(r[1].rows(), 10u);
            EXPECT_EQ(r[2].rows(), 10u);
            EXPECT_EQ(r[2].cols(), c.dataColumns);
            EXPECT_EQ(r[2].number(0), c.firstValue);
        }();
    // Five results add the field names as one comma-separated text and the units as a cell with
    // one entry per field, tags and depth included.
    const auto five = read(0, 5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[3].text(), "Datetag,Timetag2,Depth,412.0,443.0,490.0");
    ASSERT_EQ(five[4].numel(), 6u);
    EXPECT_EQ(five[4].cellAt(2).text(), "m");
    EXPECT_EQ(five[4].cellAt(5).text(), "uW/cm^2/nm");
    // Without any Units attribute the fifth result is an empty value that is not a cell, so
    // callers cannot index it as one.
    const auto bare = read(3, 5);
    EXPECT_FALSE(bare[4].isCell());
    EXPECT_TRUE(bare[4].isEmpty());
    // A table with nothing but the two tags has no data columns, and the reader returns an empty
    // third result instead of failing.
    EXPECT_TRUE(read(4, 3)[2].isEmpty());
    EXPECT_THROW(platform::runtime::feval("localReadVdata", 3, {Value(1.0), Value(2.0)},
                                          "masterlevel3aperiodic"),
                 platform::runtime::RuntimeError);
}

// An independent reader sees the records, the fields with their units and the level.
TEST_F(Level3aPeriodic, HdpSeesTheRecordsFieldsAndLevel) {
    // Comes before any other work because the checks below depend on the hdp program.
    KELVARA_NEED_HDP();
    const L2sTable ed = tableOf("ED", {"412.0", "443.0"}, 6, 0, 0, true);
    // The same table three times is enough here: the record count depends on the number of
    // recordings, not on their values.
    for (const std::string& name : kRecordings) writeL2s(l2s / name, {{"Profiler", {ed}}}, {});
    run(kRecordings);
    const std::string file = (l2s / "station4_20050704_L3a.hdf").string();
    const std::string hdp = kelvara::testing::onPath("hdp");
    const kelvara::testing::ProgramRun vd =
        kelvara::testing::runProgram(hdp, {"dumpvd", "-n", "ED", file});
    ASSERT_EQ(vd.status, 0) << vd.output;
    EXPECT_NE(vd.output.find("number of records = 3;"), std::string::npos) << vd.output;
    EXPECT_NE(vd.output.find("fields = [Datetag, Timetag2, Depth, 412.0, 443.0];"),
              std::string::npos)
        << vd.output;
    EXPECT_NE(vd.output.find("name=Units"), std::string::npos) << vd.output;
    const kelvara::testing::ProgramRun sd =
        kelvara::testing::runProgram(hdp, {"dumpsds", "-h", file});
    ASSERT_EQ(sd.status, 0) << sd.output;
    const std::size_t level = sd.output.find("Name = PROCESSING_LEVEL");
    ASSERT_NE(level, std::string::npos) << sd.output;
    // Both searches start at the attribute's name and must stop at the same place, so "3a" is the
    // value of PROCESSING_LEVEL and not that of a later attribute.
    EXPECT_EQ(sd.output.find("Value = 3a\n", level), sd.output.find("Value = ", level))
        << sd.output;
}

}  // namespace
