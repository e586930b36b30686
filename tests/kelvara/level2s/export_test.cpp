/*
 * Checks the export of merged records to SeaBASS and ASCII text files, from fetching a stream,
 * naming columns and formatting numbers up to the finished files. Most cases build a record with
 * addStream, hand it to the fixture's seabass() or ascii(), which run the writers in a scratch
 * folder with a fixed clock, and then read the result back through exportText, exportLines,
 * splitAt and seabassTable. Printed messages are part of the expected behaviour and are collected
 * with CapturePrint. The runtime globals SBASS_END_DATE, SBASS_END_TIME, LS_DIST_SURF and Sensor
 * outlive a test: SetUp resets the first three, so a test that sets Sensor has to clear it itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kelvara/level2s/RenameAncillaryFields.h"
#include "kelvara/level2s/get_profiler_optical_data.h"
#include "kelvara/level2s/get_reference_optical_data.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "kelvara/level2s/localExtractWavelengths.h"
#include "kelvara/level2s/set_seabass_endtime.h"
#include "kelvara/level2s/writelevel2s_ascii_files.h"
#include "kelvara/level2s/writelevel2s_seabass_files.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace {

namespace fs = std::filesystem;
using platform::runtime::Value;

constexpr std::time_t kExportClock = 1204898709;  // 07-Mar-2008 14:05:09 UTC
// Handed to both writers as their clock, so the creation time in the headers is the constant
// 07-Mar-2008 14:05:09 and can be compared as text.
std::time_t exportClock() {
    return kExportClock;
}

// Binary mode keeps the line endings as they were written, which the byte-for-byte comparisons
// need. A file that cannot be opened reads as an empty string, so a missing file shows up as a
// failed comparison in the caller.
std::string exportText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blank lines are kept as empty strings, which the ASCII checks use to find the end of the header.
// A final newline adds no extra empty line, so the last element is the last data row.
std::vector<std::string> exportLines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

std::vector<std::string> splitAt(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string piece; std::getline(s, piece, sep);) out.push_back(piece);
    // getline gives no piece after a trailing separator, so "a,b," would count as two columns. The
    // empty third piece is added here to keep column counts honest; an empty line still gives no
    // pieces.
    if (!line.empty() && line.back() == sep) out.push_back("");
    return out;
}

// One stream of a merged record: `rows` samples one second apart from 14:30:15.250 on day 163
// of 2007, `columns` channels at 412.5, 442.5... with value row + column / 10.
void addStream(Value& record, const std::string& name, std::size_t rows, std::size_t columns,
               std::vector<std::string> units = {}) {
    // Dates are year and day of year in one number, times are hhmmssmmm in one number. Adding 1000
    // moves on by one second without carrying into the minutes, so starting at second 15 a stream
    // can have at most 45 rows before its time tags become invalid.
    std::vector<double> date(rows, 2007163), time(rows), depth(rows), data(rows * columns);
    std::string fields;
    for (std::size_t i = 0; i < rows; ++i) {
        time[i] = 143015250 + 1000.0 * static_cast<double>(i);
        depth[i] = 1.5 + static_cast<double>(i);
    }
    for (std::size_t j = 0; j < columns; ++j) {
        fields += (j ? "," : "") + std::to_string(412.5 + 30.0 * static_cast<double>(j));
        // Tops up a short unit list by at most one entry per channel, which is enough to reach
        // `columns`. A list that is already long enough stays as passed, so a test that needs a
        // short list stored has to overwrite the units field afterwards.
        if (units.size() < columns) units.push_back("uW/cm^2/nm");
        // Samples are stored column by column: with 3 rows, index 4 is row 1 of channel 1 and
        // holds 1.1. Tests that overwrite single samples with setNumber rely on this layout.
        for (std::size_t i = 0; i < rows; ++i)
            data[i + j * rows] = static_cast<double>(i) + static_cast<double>(j) / 10;
    }
    record.setField("datetag" + name, Value::column(date));
    record.setField("timetag2" + name, Value::column(time));
    record.setField("depth" + name, Value::column(depth));
    record.setField("fields" + name, Value(fields));
    record.setField("units" + name, Value::cellstrRow(units));
    record.setField("data" + name, Value::matrix(rows, columns, data));
}

// Gives each test an empty scratch folder, known globals and one set of header names and values,
// and wraps the two writers so that a test passes just the profiler and reference records. An
// empty Value stands for a record that is absent.
class Level2sExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixes the zone so that a creation time rendered as local time also reads 14:05:09; tzset
        // makes the C library pick up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // The process id keeps test processes running at the same time out of each other's folder.
        // Removing the folder first clears what an earlier run with the same id may have left.
        dir = fs::temp_directory_path() / ("kelvara_l2s_export_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Emptied so that an end date or time found later was set by the test itself and not by
        // the one before it.
        platform::runtime::setGlobal("SBASS_END_DATE", Value());
        platform::runtime::setGlobal("SBASS_END_TIME", Value());
        // The depth that the surface streams Ls and Ev get when there is no profiler record; it
        // appears as 0.25 in their expected rows.
        platform::runtime::setGlobal("LS_DIST_SURF", Value(0.25));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string global(const char* name) { return platform::runtime::getGlobal(name).text(); }
    // The number of files not written.
    std::size_t seabass(const Value& profiler, const Value& reference) {
        return kelvara::writelevel2s_seabass_files(dir.string(), "cast_", names, values, profiler,
                                                   reference, exportClock);
    }
    std::size_t ascii(const Value& profiler, const Value& reference) {
        return kelvara::writelevel2s_ascii_files(dir.string(), "cast_", names, values, profiler,
                                                 reference, exportClock);
    }
    std::vector<std::string> folderFiles(const char* folder) {
        std::vector<std::string> out;
        // A folder that was not created counts as having no files, since directory_iterator would
        // throw on it.
        if (!fs::exists(dir / folder)) return out;
        for (const auto& e : fs::directory_iterator(dir / folder))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The data rows of a SeaBASS file and its "/fields=" names.
    void seabassTable(const std::string& file, std::vector<std::string>& fields,
                      std::vector<std::string>& rows) {
        const auto lines = exportLines(exportText(dir / "SeaBASS Files" / file));
        bool data = false;
        for (const std::string& line : lines) {
            // Tested before the flag is set below, so the "/end_header" line itself is not taken
            // as a row. Rows are appended to what the caller passes in, while `fields` is
            // replaced, so a caller that reuses `rows` has to clear it first.
            if (data) rows.push_back(line);
            if (line.rfind("/fields=", 0) == 0) fields = splitAt(line.substr(8), ',');
            if (line == "/end_header") data = true;
        }
    }

    fs::path dir;
    // Names and values pair up by position, so both lists must keep the same length. The "then"
    // given for FILE_CREATION_TIME is replaced by the clock's time in the files, and the last pair
    // is empty to cover a header entry with neither name nor value.
    Value names = Value::cellstrRow({"PROCESSING_LEVEL", "FILE_CREATION_TIME", "EXPERIMENT", ""});
    Value values = Value::cellstrRow({"2s", "then", "A B", ""});
};

// A row's date and clock are the digits that "%04d%02d%02d" and "%02d:%02d:%02d" print, at
// the ends of their ranges and beyond them.
TEST(Level2sExportRows, DateAndClockDigitsAsTheFormatterPrintsThem) {
    using kelvara::level2s_export::SampleTime;
    // The widths are minimums, not limits: year 99 gives "0099", year 12345 keeps its five digits,
    // a month of 100 keeps three, and -1 prints as "-1" because the sign counts towards the width.
    const std::vector<SampleTime> times = {{2008, 3, 7, 14, 5, 9},
                                           {0, 1, 1, 0, 0, 0},
                                           {9999, 12, 31, 23, 59, 59},
                                           {99, 10, 9, 9, 10, 60},
                                           {12345, 100, -1, 100, -5, 123}};
    for (const SampleTime& t : times) {
        char date[64], clock[64];
        std::snprintf(date, sizeof date, "%04d%02d%02d", t.year, t.month, t.day);
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        EXPECT_EQ(t.dateDigits(), date);
        EXPECT_EQ(t.clockText(), clock);
    }
}

TEST_F(Level2sExportTest, FetchReturnsTheSeriesAndSetsTheEnd) {
    Value profiler;
    addStream(profiler, "ED_downcast", 3, 2);
    // Five rows against the three of ED, so the end time shows which fetch set it last: 143015250
    // plus 4000 is 14:30:19, where ED ends at 14:30:17.
    addStream(profiler, "ES", 5, 1);
    const auto p = kelvara::get_profiler_optical_data(profiler, "ED");
    EXPECT_TRUE(p.data.equals(profiler.field("dataED_downcast")));
    EXPECT_TRUE(p.depth.equals(profiler.field("depthED_downcast")));
    EXPECT_TRUE(p.datetag.equals(profiler.field("datetagED_downcast")));
    EXPECT_TRUE(p.timetag2.equals(profiler.field("timetag2ED_downcast")));
    EXPECT_TRUE(p.units.equals(profiler.field("unitsED_downcast")));
    // The wavelengths are parsed from the stream's comma-separated field list, which addStream
    // writes as "412.500000,442.500000".
    EXPECT_TRUE(p.wlens.equals(Value::row({412.5, 442.5})));
    // Day 163 of 2007 is 12 June; the last of three samples is at 14:30:17.250.
    EXPECT_EQ(global("SBASS_END_DATE"), "20070612");
    EXPECT_EQ(global("SBASS_END_TIME"), "14:30:17");
    const auto r = kelvara::get_reference_optical_data(profiler, "ES");
    EXPECT_EQ(r.data.rows(), 5u);
    // Each fetch overwrites the end globals with the last sample of its own stream, so the order
    // in which streams are fetched decides what a header written afterwards would show.
    EXPECT_EQ(global("SBASS_END_TIME"), "14:30:19");
    // No LU stream was added, with or without the "_downcast" suffix, and a missing stream is an
    // error rather than an empty result.
    EXPECT_THROW(kelvara::get_profiler_optical_data(profiler, "LU"),
                 platform::runtime::RuntimeError);
}

TEST_F(Level2sExportTest, EndTimeFromTagsOrNA) {
    struct EndCase {
        double timetag2, datetag;
        std::string date, time, console;
    };
    const std::string failure = "MasterLevel2Merging: Get SeaBASS end date/time error.\n";
    // Milliseconds are cut off, not rounded: 235959999 must stay 23:59:59 and not spill into the
    // next day. Day 366 of 2008 checks the leap year. A NaN in either tag sets both globals to
    // "NA" and prints the message, so a valid date is not kept beside an unknown time.
    for (const EndCase& c : {EndCase{143015250, 2007163, "20070612", "14:30:15", ""},
                             EndCase{235959999, 2008366, "20081231", "23:59:59", ""},
                             EndCase{NAN, 2007163, "NA", "NA", failure},
                             EndCase{143015250, NAN, "NA", "NA", failure}}) {
        // Created anew for each case, so the text compared below holds the output of this one
        // call.
        platform::runtime::CapturePrint out;
        kelvara::set_seabass_endtime(c.timetag2, c.datetag);
        EXPECT_EQ(global("SBASS_END_DATE"), c.date) << c.timetag2 << " " << c.datetag;
        EXPECT_EQ(global("SBASS_END_TIME"), c.time);
        EXPECT_EQ(out.text(), c.console);
    }
}

TEST_F(Level2sExportTest, WavelengthsOfFieldLists) {
    struct WaveCase {
        std::string list;
        std::vector<double> expected;  // NaN compared as NaN
    };
    // Empty entries are treated by position: leading commas and a doubled comma inside the list
    // add nothing, but a trailing comma adds a NaN, so "412.5,443,,490," gives four values. Text
    // that is not a number gives a NaN and keeps its place, as both entries of "Lu412,x" show.
    for (const WaveCase& c :
         {WaveCase{"412.5,443,,490,", {412.5, 443, 490, NAN}},
          WaveCase{"412.5,443,490", {412.5, 443, 490}}, WaveCase{",,510", {510}}, WaveCase{"", {}},
          WaveCase{"Lu412,x", {NAN, NAN}}}) {
        const Value w = kelvara::localExtractWavelengths(c.list);
        ASSERT_EQ(w.numel(), c.expected.size()) << c.list;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            // NaN compares unequal to itself, so EXPECT_EQ would fail on a matching pair.
            if (std::isnan(c.expected[k]))
                EXPECT_TRUE(std::isnan(w.number(k))) << c.list;
            else
                EXPECT_EQ(w.number(k), c.expected[k]) << c.list;
        }
    }
}

TEST_F(Level2sExportTest, AncillaryNames) {
    using V = std::vector<std::string>;
    // Names are matched whole: "T" becomes "Wt", yet "TRANS" becomes "trans" and is not caught by
    // the rule for "T". A name without a rule, such as "PRES", comes back unchanged.
    EXPECT_EQ(kelvara::RenameAncillaryFields({"ABS_TILT", "T", "TRANS", "PAR", "PRES"}),
              (V{"tilt", "Wt", "trans", "par", "PRES"}));
    // Different inputs may map to the same name, and repeats are kept, so the result has one name
    // per input in the same order and stays aligned with the ancillary data and units.
    EXPECT_EQ(kelvara::RenameAncillaryFields({"T", "TEMP", "ABS_TILT", "ABS_TILT"}),
              (V{"Wt", "Wt", "tilt", "tilt"}));
    // A trailing underscore does not stop a match, and a name that is already in its output form,
    // such as "par", passes through.
    EXPECT_EQ(kelvara::RenameAncillaryFields(
                  {"COMP_", "COND_", "FLUOR_", "NTR_CONC_", "SAL_", "VELOCITY_", "T_", "par"}),
              (V{"compass", "cond", "fluor", "nitrate", "salinity", "pvel", "Wt", "par"}));
    EXPECT_EQ(kelvara::RenameAncillaryFields({}), V{});
}

TEST_F(Level2sExportTest, ColumnNamesAndUnits) {
    const Value depth = Value::column({1, 2});
    const Value wl = Value::row({411.934, 443});
    const Value units = Value::cellstrRow({"uW'", "'uW'"});
    const std::vector<std::string> anc = {"T_", "PAR_"};
    // Units come either as a list or as plain text. From a list the first entry is used, so "x"
    // does not appear in the result. Quotes are removed, and a bare C becomes "degreesC".
    const std::vector<Value> ancUnits = {Value::cellstrRow({"'C'", "x"}), Value("u'E")};
    // The wavelength is written with two decimals, so 411.934 becomes 411.93. The record kind is
    // given here in lower case and must work like "PRO".
    EXPECT_EQ(kelvara::SeabassGenerateFields(depth, "Lu", wl, anc, "pro"),
              "date,time,depth,Wt,par,Lu411.93,Lu443.00");
    // A "REF" table leaves out depth and ancillary columns even though both are passed in; the
    // unit function below has to leave out the same ones or names and units would no longer line
    // up.
    EXPECT_EQ(kelvara::SeabassGenerateFields(depth, "Es", wl, anc, "REF"),
              "date,time,Es411.93,Es443.00");
    // An empty depth drops the depth column and empty wavelengths drop the channels, leaving the
    // ancillary names in place.
    EXPECT_EQ(kelvara::SeabassGenerateFields(Value(), "Lu", Value(), anc, "PRO"),
              "date,time,Wt,par");
    EXPECT_EQ(kelvara::SeabassGenerateUnits(depth, units, ancUnits, "PRO"),
              "yyyymmdd,hh:mm:ss,m,degreesC,uE,uW,uW");
    EXPECT_EQ(kelvara::SeabassGenerateUnits(depth, units, ancUnits, "REF"),
              "yyyymmdd,hh:mm:ss,uW,uW");
    const auto a = kelvara::AsciiGenerateFields(depth, "Lu", wl, anc, "PRO");
    EXPECT_EQ(a.fields, "date\tdoy\ttime\tdepth\tWt\tpar\tLu411.93\tLu443.00");
    // The wavelength line needs a value in each column to stay parallel with the names, so the
    // columns that are not channels get 0.
    EXPECT_EQ(a.wl_line, "0\t0\t0\t0\t0\t0\t411.93\t443.00");
    const auto r = kelvara::AsciiGenerateFields(depth, "Es", wl, anc, "REF");
    EXPECT_EQ(r.fields, "date\tdoy\ttime\tEs411.93\tEs443.00");
    EXPECT_EQ(r.wl_line, "0\t0\t0\t411.93\t443.00");
    EXPECT_EQ(kelvara::AsciiGenerateUnits(depth, units, ancUnits, "PRO"),
              "yyyymmdd\tDDD\thh.hhhhhhhh\tm\tdegreesC\tuE\tuW\tuW");
    EXPECT_EQ(kelvara::AsciiGenerateUnits(Value(), units, ancUnits, "REF"),
              "yyyymmdd\tDDD\thh.hhhhhhhh\tuW\tuW");
}

TEST_F(Level2sExportTest, SeabassProfilerFilesRowByRow) {
    Value profiler;
    addStream(profiler, "LU_downcast", 3, 2);
    addStream(profiler, "ED_downcast", 2, 3);
    addStream(profiler, "LD_downcast", 2, 1);
    // A second, longer LU stream without the suffix. The rows expected below come from the
    // three-row downcast, which shows that the downcast is preferred when both exist.
    addStream(profiler, "LU", 9, 2);
    addStream(profiler, "T_downcast", 3, 1, {"'C'"});
    addStream(profiler, "PAR_downcast", 3, 1, {"uE"});
    // Missing values: a NaN depth, a negative and a NaN radiance, a NaN temperature.
    Value lu = profiler.field("dataLU_downcast");
    // With three rows, index 1 is row 1 of the first channel and index 3 is row 0 of the second.
    lu.setNumber(1, -0.5);
    lu.setNumber(3, NAN);
    profiler.setField("dataLU_downcast", lu);
    Value depth = profiler.field("depthLU_downcast");
    depth.setNumber(2, NAN);
    profiler.setField("depthLU_downcast", depth);
    Value t = profiler.field("dataT_downcast");
    t.setNumber(0, NAN);
    // A negative temperature is a real value and must be written as -1.25, whereas the negative
    // radiance above becomes -999.
    t.setNumber(1, -1.25);
    profiler.setField("dataT_downcast", t);
    platform::runtime::CapturePrint out;
    seabass(profiler, Value());
    // LD_downcast is in the record but gets neither a message nor a SeaBASS file; the ASCII export
    // does write an Ld table.
    EXPECT_EQ(out.text(),
              "(Level 2s) Writing SeaBASS File: cast_SB_Lu_L2s.dat\n"
              "(Level 2s) Writing SeaBASS File: cast_SB_Ed_L2s.dat\n");
    EXPECT_EQ(folderFiles("SeaBASS Files"),
              (std::vector<std::string>{"cast_SB_Ed_L2s.dat", "cast_SB_Lu_L2s.dat"}));
    const std::string text = exportText(dir / "SeaBASS Files" / "cast_SB_Lu_L2s.dat");
    // The space in "A B" becomes an underscore in the SeaBASS header; the ASCII header keeps it.
    EXPECT_NE(text.find("/experiment=A_B\n"), std::string::npos);
    // The header starts and ends where the rows do.
    EXPECT_NE(text.find("/start_date=20070612\n/end_date=20070612\n/start_time=14:30:15[GMT]\n"
                        "/end_time=14:30:17[GMT]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("!PROCESSING_LEVEL : 2s\n!FILE_CREATION_TIME : 07-Mar-2008 14:05:09\n"),
              std::string::npos);
    // Missing values are written as -999 in the precision of their column: two decimals for depth,
    // eight for ancillary and radiance values. A row with a missing value is kept, with the other
    // columns unchanged.
    const std::string tail =
        "/fields=date,time,depth,Wt,par,Lu412.50,Lu442.50\n"
        "/units=yyyymmdd,hh:mm:ss,m,degreesC,uE,uW/cm^2/nm,uW/cm^2/nm\n/end_header\n"
        "20070612,14:30:15,1.50,-999.00000000,0.00000000,0.00000000,-999.00000000\n"
        "20070612,14:30:16,2.50,-1.25000000,1.00000000,-999.00000000,1.10000000\n"
        "20070612,14:30:17,-999.00,2.00000000,2.00000000,2.00000000,2.10000000\n";
    // Guards the unsigned subtraction below, which would wrap around for a text shorter than the
    // tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    std::vector<std::string> fields, rows;
    seabassTable("cast_SB_Ed_L2s.dat", fields, rows);
    ASSERT_EQ(rows.size(), 2u);
    // Ed has two rows and three channels while the ancillary streams have three rows. The surplus
    // ancillary row is ignored, and the rows still have one value per named column.
    for (const std::string& row : rows) EXPECT_EQ(splitAt(row, ',').size(), fields.size()) << row;
}

TEST_F(Level2sExportTest, SeabassReferenceWithAndWithoutProfiler) {
    Value profiler, reference;
    addStream(profiler, "LU_downcast", 2, 1);
    // PAR is given by the profiler alone and T by the reference alone, yet the Ls and Ev files
    // must have both a Wt and a par column, so ancillary data is gathered from both records. The T
    // stream has two channels but yields a single Wt column.
    addStream(profiler, "PAR_downcast", 2, 1, {"uE"});
    for (const char* s : {"ES_downcast", "LS_downcast", "EV_downcast", "T_downcast"})
        addStream(reference, s, 2, 2);
    {
        platform::runtime::CapturePrint quiet;
        seabass(profiler, reference);
    }
    std::vector<std::string> fields, rows;
    seabassTable("cast_SB_Es_L2s.dat", fields, rows);
    EXPECT_EQ(fields, (std::vector<std::string>{"date", "time", "Es412.50", "Es442.50"}));
    for (const char* file : {"cast_SB_Ls_L2s.dat", "cast_SB_Ev_L2s.dat"}) {
        fields.clear();
        rows.clear();
        seabassTable(file, fields, rows);
        // Position 8 is the first letter after "cast_SB_", so the expected channel prefix follows
        // from the file name.
        const std::string prefix = file[8] == 'L' ? "Ls" : "Ev";
        EXPECT_EQ(fields, (std::vector<std::string>{"date", "time", "depth", "Wt", "par",
                                                    prefix + "412.50", prefix + "442.50"}));
        ASSERT_EQ(rows.size(), 2u);
        for (const std::string& row : rows) EXPECT_EQ(splitAt(row, ',').size(), fields.size());
    }

    // Reference alone: Ls and Ev read as Lu and Eu at the surface distance.
    fs::remove_all(dir / "SeaBASS Files");
    Value alone;
    for (const char* s : {"ES", "LS", "EV", "PAR"}) addStream(alone, s, 2, 1);
    {
        platform::runtime::CapturePrint quiet;
        seabass(Value(), alone);
    }
    EXPECT_EQ(folderFiles("SeaBASS Files"),
              (std::vector<std::string>{"cast_SB_Es_L2s.dat", "cast_SB_Ev_L2s.dat",
                                        "cast_SB_Ls_L2s.dat"}));
    fields.clear();
    rows.clear();
    seabassTable("cast_SB_Ls_L2s.dat", fields, rows);
    // The file is still named after Ls, but its channel is now called Lu.
    EXPECT_EQ(fields, (std::vector<std::string>{"date", "time", "depth", "par", "Lu412.50"}));
    // The depth is the 0.25 that SetUp put into LS_DIST_SURF, repeated for both rows in place of
    // the stream's own depths of 1.50 and 2.50.
    EXPECT_EQ(rows, (std::vector<std::string>{"20070612,14:30:15,0.25,0.00000000,0.00000000",
                                              "20070612,14:30:16,0.25,1.00000000,1.00000000"}));
    fields.clear();
    seabassTable("cast_SB_Ev_L2s.dat", fields, rows);
    EXPECT_EQ(fields.back(), "Eu412.50");
    fields.clear();
    seabassTable("cast_SB_Es_L2s.dat", fields, rows);
    EXPECT_EQ(fields, (std::vector<std::string>{"date", "time", "Es412.50"}));
}

// The instrument context's sensor table as the context file gives it: names and distances to
// the surface.
Value sensorTable(const std::vector<std::pair<std::string, double>>& sensors) {
    // Made with all its elements up front; the last argument of setField picks the element to
    // fill, so `k` must stay below the size given here.
    Value table = Value::structArray(1, sensors.size(), {"name", "distanceSurface"});
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        table.setField("name", Value(sensors[k].first), k);
        table.setField("distanceSurface", Value(sensors[k].second), k);
    }
    return table;
}

// The surface reference's Es has no depth column: its header gives the sensor's distance to the
// surface (0 when the context gives none). The reference's Ls and Ev take their depths from
// LS_DIST_SURF; without it their SeaBASS files, which cannot hold a missing depth, are not
// written and each is named in a line and counted, while the ASCII tables say their depths are
// NaN.
TEST_F(Level2sExportTest, FixedDepthTablesGiveTheirDepthAndAMissingSurfaceDistanceIsNamed) {
    struct DepthCase {
        Value sensors;
        Value lsDistance;
        std::string esDepth, lsDepth;  // "/measurement_depth=" of Es, depth column of Ls or none
    };
    // The first two cases supply a surface distance and the last two do not, once as an empty
    // value and once as NaN, which must be treated alike. For Es, a NaN distance, no table at all
    // and a table without that sensor each give 0. The header writes 0.4 as it is, while a depth
    // column has two decimals, so 0.1 reads "0.10".
    const std::vector<DepthCase> cases = {
        {sensorTable({{"ES", 0.4}, {"LU", 0.25}}), Value(0.25), "0.4", "0.25"},
        {sensorTable({{"Es", NAN}, {"LU", 0.1}}), Value(0.1), "0", "0.10"},
        {Value(), Value(), "0", ""},
        {sensorTable({{"ED", 0.3}}), Value(NAN), "0", ""},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.esDepth + " " + c.lsDepth);
        // Both folders go before each case; otherwise the Ls and Ev files of an earlier case would
        // make the existence checks below wrong.
        fs::remove_all(dir / "SeaBASS Files");
        fs::remove_all(dir / "Ascii Files");
        platform::runtime::setGlobal("Sensor", c.sensors);
        platform::runtime::setGlobal("LS_DIST_SURF", c.lsDistance);
        Value alone;
        for (const char* s : {"ES", "LS", "EV"}) addStream(alone, s, 2, 1);
        platform::runtime::CapturePrint out;
        const bool missing = c.lsDepth.empty();
        // The two files counted as not written are Ls and Ev; Es does not need the surface
        // distance and is written in each case.
        EXPECT_EQ(seabass(Value(), alone), missing ? 2u : 0u);
        ascii(Value(), alone);
        const std::string es = exportText(dir / "SeaBASS Files" / "cast_SB_Es_L2s.dat");
        // The text after the depth is part of the search, so an expected "0" cannot match a header
        // that says "0.4".
        EXPECT_NE(es.find("\n/documents=readme.txt\n/measurement_depth=" + c.esDepth + "\n!\n"),
                  std::string::npos)
            << es;
        EXPECT_EQ(fs::exists(dir / "SeaBASS Files" / "cast_SB_Ls_L2s.dat"), !missing);
        EXPECT_EQ(fs::exists(dir / "SeaBASS Files" / "cast_SB_Ev_L2s.dat"), !missing);
        if (!missing) {
            std::vector<std::string> fields, rows;
            seabassTable("cast_SB_Ls_L2s.dat", fields, rows);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(splitAt(rows[0], ',').at(2), c.lsDepth);
            // A table with a depth column must not also state a fixed measurement depth in its
            // header.
            EXPECT_EQ(exportText(dir / "SeaBASS Files" / "cast_SB_Ls_L2s.dat").find("measurement"),
                      std::string::npos);
        }
        for (const std::string& line :
             {std::string("write_seabass_file: LS_DIST_SURF holds no surface distance (the "
                          "instrument context gives none for its LU sensor), so "
                          "cast_SB_Ls_L2s.dat is not written: its depths would be missing\n"),
              std::string("write_seabass_file: LS_DIST_SURF holds no surface distance (the "
                          "instrument context gives none for its LU sensor), so "
                          "cast_SB_Ev_L2s.dat is not written: its depths would be missing\n"),
              std::string("write_ascii_file: LS_DIST_SURF holds no surface distance (the "
                          "instrument context gives none for its LU sensor); the depths of "
                          "cast_Ls_L2s.dat are written as NaN\n")}) {
            // One check serves both directions: the line has to be there when the distance is
            // missing and absent when it is known.
            EXPECT_EQ(out.text().find(line) != std::string::npos, missing) << out.text();
            // The first and last match are the same place when the line occurs once; when it is
            // absent both searches return npos, so this also holds for the cases with a distance.
            EXPECT_EQ(out.text().find(line), out.text().rfind(line)) << "once";
        }
    }
    // SetUp does not reset this global, so it is emptied here to keep the last sensor table out of
    // later tests.
    platform::runtime::setGlobal("Sensor", Value());
}

TEST_F(Level2sExportTest, RowsThatCannotBeWrittenLeaveNoFile) {
    Value profiler;
    addStream(profiler, "LU_downcast", 4, 1);
    addStream(profiler, "ED_downcast", 2, 1);
    addStream(profiler, "T_downcast", 2, 1);  // shorter than the Lu rows
    // A sample without a date is left out silently; the rows after it follow.
    Value date = profiler.field("datetagED_downcast");
    date.setNumber(0, NAN);
    profiler.setField("datetagED_downcast", date);
    platform::runtime::CapturePrint out;
    seabass(profiler, Value());
    ascii(profiler, Value());
    const std::string sb = (dir / "SeaBASS Files" / "cast_SB_Lu_L2s.dat").string();
    const std::string as = (dir / "Ascii Files" / "cast_Lu_L2s.dat").string();
    // Rows are numbered from one in the message: T has two values, so the third Lu row is the
    // first that cannot be completed. The failure ends that file alone, and the writer goes on to
    // Ed.
    EXPECT_EQ(out.text(),
              "(Level 2s) Writing SeaBASS File: cast_SB_Lu_L2s.dat\n"
              "write_seabass_file: Unable to write row 3 of " +
                  sb +
                  "; the file is not written.\n"
                  "(Level 2s) Writing SeaBASS File: cast_SB_Ed_L2s.dat\n"
                  "(Level 2s) Writing ASCII File: cast_Lu_L2s.dat\n"
                  "write_ascii_file: Unable to write row 3 of " +
                  as +
                  "; the file is not written.\n"
                  "(Level 2s) Writing ASCII File: cast_Ed_L2s.dat\n");
    EXPECT_EQ(folderFiles("SeaBASS Files"), std::vector<std::string>{"cast_SB_Ed_L2s.dat"});
    EXPECT_EQ(folderFiles("Ascii Files"), std::vector<std::string>{"cast_Ed_L2s.dat"});
    std::vector<std::string> fields, rows;
    seabassTable("cast_SB_Ed_L2s.dat", fields, rows);
    // Leaving out the first sample does not shift the columns against each other: the remaining
    // row still takes its depth, temperature and radiance from index 1.
    EXPECT_EQ(rows, std::vector<std::string>{"20070612,14:30:16,2.50,1.00000000,1.00000000"});
}

TEST_F(Level2sExportTest, UnwritableFolderReportsEachFile) {
    // A regular file under the folder's name makes opening fail for any user, even one whom
    // permission bits do not stop. The temporary stream is closed at the end of this statement, so
    // the file exists before the writer runs.
    std::ofstream(dir / "SeaBASS Files") << "a file where the folder should be";
    Value profiler;
    addStream(profiler, "LU_downcast", 2, 1);
    addStream(profiler, "ED_downcast", 2, 1);
    platform::runtime::CapturePrint out;
    // Both files are tried and counted; the first failure does not end the export.
    EXPECT_EQ(seabass(profiler, Value()), 2u);
    // Each line names the file and the system's reason.
    const std::string folder = (dir / "SeaBASS Files").string();
    EXPECT_EQ(out.text(),
              "(Level 2s) Writing SeaBASS File: cast_SB_Lu_L2s.dat\n"
              "write_seabass_file: Unable to open a new SeaBASS file to write to. Unable to write "
              "file " +
                  folder +
                  "/cast_SB_Lu_L2s.dat: Not a directory.\n"
                  "(Level 2s) Writing SeaBASS File: cast_SB_Ed_L2s.dat\n"
                  "write_seabass_file: Unable to open a new SeaBASS file to write to. Unable to "
                  "write file " +
                  folder + "/cast_SB_Ed_L2s.dat: Not a directory.\n");
}

TEST_F(Level2sExportTest, AsciiTables) {
    Value profiler, reference;
    addStream(profiler, "LU_downcast", 2, 2);
    addStream(profiler, "LD_downcast", 1, 1);
    addStream(profiler, "T_downcast", 2, 1, {"'C'"});
    addStream(profiler, "PAR_downcast", 2, 1, {"uE"});
    // Day 5 at 13:30:00.000, and a negative radiance.
    Value date = profiler.field("datetagLU_downcast");
    // Gives the first row a one-digit day of year, which the table pads with spaces to three
    // characters, as "  5".
    date.setNumber(0, 2007005);
    profiler.setField("datetagLU_downcast", date);
    Value time = profiler.field("timetag2LU_downcast");
    // The ASCII time column holds decimal hours, so 13:30:00.000 becomes 13.50000000. The
    // untouched second row, at 14:30:16.250, gives 14 + 30/60 + 16.25/3600 = 14.50451389, so the
    // milliseconds count here.
    time.setNumber(0, 133000000);
    profiler.setField("timetag2LU_downcast", time);
    Value lu = profiler.field("dataLU_downcast");
    // Index 1 is the second row of the first channel. The ASCII table writes this negative value
    // as 0.00000000, unlike the SeaBASS file, which writes -999.
    lu.setNumber(1, -3);
    profiler.setField("dataLU_downcast", lu);
    for (const char* s : {"ES_downcast", "LS_downcast", "T_downcast"})
        addStream(reference, s, 2, 1);
    {
        platform::runtime::CapturePrint quiet;
        ascii(profiler, reference);
    }
    EXPECT_EQ(folderFiles("Ascii Files"),
              (std::vector<std::string>{"cast_Es_L2s.dat", "cast_Ld_L2s.dat", "cast_Ls_L2s.dat",
                                        "cast_Lu_L2s.dat"}));
    EXPECT_EQ(exportText(dir / "Ascii Files" / "cast_Lu_L2s.dat"),
              "PROCESSING_LEVEL : L2s\nFILE_CREATION_TIME : 07-Mar-2008 14:05:09\n"
              "EXPERIMENT : A B\n\n"
              "date\tdoy\ttime\tdepth\tWt\tpar\tLu412.50\tLu442.50\n"
              "yyyymmdd\tDDD\thh.hhhhhhhh\tm\tdegreesC\tuE\tuW/cm^2/nm\tuW/cm^2/nm\n"
              "0\t0\t0\t0\t0\t0\t412.50\t442.50\n"
              "20070105\t  5\t13.50000000\t1.50\t0.00000000\t0.00000000\t0.00000000\t0.10000000\n"
              "20070612\t163\t14.50451389\t2.50\t1.00000000\t1.00000000\t0.00000000\t1.10000000\n");
    const auto es = exportLines(exportText(dir / "Ascii Files" / "cast_Es_L2s.dat"));
    ASSERT_GE(es.size(), 3u);
    // The two data rows come last, so the third line from the end is the wavelength line. Its
    // three zeros stand for date, day of year and time, as a reference table has no depth.
    EXPECT_EQ(es[es.size() - 3], "0\t0\t0\t412.50");
    const auto ls = exportLines(exportText(dir / "Ascii Files" / "cast_Ls_L2s.dat"));
    ASSERT_GE(ls.size(), 5u);
    // Counted from the end: two data rows, the wavelength line, the units and then the names. With
    // a profiler record present the channel keeps its own name, Ls.
    EXPECT_EQ(ls[ls.size() - 5], "date\tdoy\ttime\tdepth\tWt\tpar\tLs412.50");
}

// A stream whose stored unit list is longer than its channels (the reader keeps the unit of a
// dropped "Dark" field) or shorter (one unit for the table) still gets one unit per channel in
// both exports: its own where it has one, else its last.
TEST_F(Level2sExportTest, OneUnitPerChannelWhateverTheStoredListHolds) {
    const struct {
        const char* what;
        std::vector<std::string> stored;
        std::vector<std::string> written;
    } cases[] = {
        {"one unit more",
         {"uW/cm^2/nm/sr", "uW/cm^2/nm/sr", "uW/cm^2/nm/sr", "counts"},
         {"uW/cm^2/nm/sr", "uW/cm^2/nm/sr", "uW/cm^2/nm/sr"}},
        {"one unit for all",
         {"uW/cm^2/nm/sr"},
         {"uW/cm^2/nm/sr", "uW/cm^2/nm/sr", "uW/cm^2/nm/sr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Value profiler;
        addStream(profiler, "LU_downcast", 2, 3);
        // Stored after addStream, which would have filled the short list up to three units.
        profiler.setField("unitsLU_downcast", Value::cellstrRow(c.stored));
        {
            platform::runtime::CapturePrint quiet;
            seabass(profiler, Value());
            ascii(profiler, Value());
        }
        // The channels are the last columns of a table, so the last three units are theirs
        // whatever stands before them.
        const auto lastUnits = [&](const std::vector<std::string>& units) {
            return std::vector<std::string>(units.end() - 3, units.end());
        };
        std::vector<std::string> fields, rows, units;
        seabassTable("cast_SB_Lu_L2s.dat", fields, rows);
        for (const std::string& line :
             exportLines(exportText(dir / "SeaBASS Files" / "cast_SB_Lu_L2s.dat")))
            if (line.rfind("/units=", 0) == 0) units = splitAt(line.substr(7), ',');
        EXPECT_EQ(units.size(), fields.size());
        ASSERT_GE(units.size(), 3u);
        EXPECT_EQ(lastUnits(units), c.written);
        const auto lines = exportLines(exportText(dir / "Ascii Files" / "cast_Lu_L2s.dat"));
        // The first empty line separates the header from the table: names follow at blank[1] and
        // units at blank[2]. If there is no such line the distance to the end is 0, and the
        // assertion below stops the test before anything is read past the end.
        const auto blank = std::find(lines.begin(), lines.end(), "");
        ASSERT_GE(lines.end() - blank, 4);
        const std::vector<std::string> names = splitAt(blank[1], '\t'),
                                       asciiUnits = splitAt(blank[2], '\t');
        EXPECT_EQ(asciiUnits.size(), names.size());
        ASSERT_GE(asciiUnits.size(), 3u);
        EXPECT_EQ(lastUnits(asciiUnits), c.written);
    }
}

TEST_F(Level2sExportTest, LocalEntriesNameTheStep) {
    const auto* ep =
        platform::runtime::findLocalFunction("masterlevel2merging", "write_seabass_file");
    // Has to stop the test, since the pointer is dereferenced next.
    ASSERT_NE(ep, nullptr);
    try {
        // Sixteen inputs are one more than the function declares. The call must be rejected
        // because of the count alone, before the empty values matter.
        platform::runtime::callChecked(*ep, 0, std::vector<Value>(16));
        ADD_FAILURE() << "took 16 inputs";
    } catch (const platform::runtime::RuntimeError& e) {
        // The whole message is compared, including the line and column it reports, so a change to
        // the registered position of the function has to be repeated here.
        EXPECT_EQ(
            e.message(),
            "Run-time Error: File: masterlevel2merging/write_seabass_file Line: 771 Column: 1 "
            "The function \"masterlevel2merging/write_seabass_file\" was called with more "
            "than the declared number of inputs (15).");
    }
    // These functions are looked up by name at run time, so a lost or misspelt registration would
    // show up here and not when the program is built.
    for (const char* name :
         {"get_profiler_optical_data", "get_reference_optical_data", "set_seabass_endtime",
          "RenameAncillaryFields", "localExtractWavelengths", "writelevel2s_seabass_files",
          "SeabassGenerateFields", "SeabassGenerateUnits", "writelevel2s_ascii_files",
          "write_ascii_file", "AsciiGenerateFields", "AsciiGenerateUnits"})
        EXPECT_NE(platform::runtime::findLocalFunction("masterlevel2merging", name), nullptr)
            << name;
}

}  // namespace

namespace {

// The rows are formatted without printf; they must read exactly as "%.8f" and "%.2f" write.
TEST(Level2sExportNumbers, FixedPointAsPrintfWritesIt) {
    // Values whose rounding is easy to get wrong. With two decimals 0.125 is an exact tie and
    // gives 0.12, 0.375 gives 0.38, and 2.675 gives 2.67 because the stored double lies just below
    // the tie. Negative zero and tiny negative values must keep their sign, as in "-0.00".
    std::vector<double> values = {
        0, -0.0, 0.125, 0.375, 2.5e-9, 5e-9, 1.5e-8, -999, 1e20, 5e-324, 1e-300, 0.005, 0.015,
        2.675, 1.0 / 3, -2.0 / 3, 123456789.123456789,
        // Ties and near-ties of each precision: exact halves round to
        // even, 9.9995 lies below its half.
        0.5, 1.5, 2.5, -0.5, -2.5, 9.9995, 0.999999995, 0.001953125, -0.001953125,
        7.450580596923828e-9, 99999999.999999995,
        // Either side of the range worked out in integers, and beyond.
        9999999999.5, std::nextafter(1e10, 0.0), 1e10, -1e10, 4503599627370495.5, 1e300,
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        // Subnormal and tiny, of both signs.
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        2.2250738585072009e-308, std::numeric_limits<double>::min(), -1e-20, -4.9e-9};
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated. It must
    // not be zero, because the shifts and exclusive-ors below would then produce zeros for ever.
    std::uint64_t state = 88172645463325252ull;
    for (int k = 0; k < 20000; ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The shift leaves 53 bits, as many as a double holds exactly, and dividing by 2^53 puts
        // the result in the range from 0 up to but not including 1.
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        // Subtracting 0.3 gives both signs, and the power runs from 10^-4 to 10^7 as `k` goes
        // round.
        values.push_back((unit - 0.3) * std::pow(10.0, static_cast<double>(k % 12) - 4));
        // Dyadic values whose decimals end in a 5 at many places: the ties of every precision.
        values.push_back(static_cast<double>(state % 2000001) / std::ldexp(1.0, 1 + k % 40) -
                         500000.0 / std::ldexp(1.0, 1 + k % 40));
        // Any bit pattern: every exponent, subnormals included.
        double any = std::bit_cast<double>(state);
        // Infinities and NaN are left out because printf spells them differently from appendFixed;
        // they are checked on their own at the end.
        if (std::isfinite(any)) values.push_back(any);
    }
    // The exports use 0, 2 and 8 decimals; 9 and 10 are either side of the most the integer
    // arithmetic takes.
    for (int precision : {0, 1, 2, 3, 8, 9, 10}) {
        for (double v : values) {
            // The largest double has 309 digits before the point; with a sign, the point, ten
            // decimals and the terminator that makes 322 characters, so nothing is cut off.
            char b[512];
            std::snprintf(b, sizeof b, "%.*f", precision, v);
            // Must be a new string for each value, since appendFixed adds to what is already
            // there.
            std::string ours;
            kelvara::level2s_export::appendFixed(ours, v, precision);
            // An assertion rather than an expectation, so the first mismatch ends the test instead
            // of reporting thousands of them.
            ASSERT_EQ(ours, b) << v << " with " << precision << " decimals";
        }
    }
    std::string special;
    // All three go into one string, which also shows that appendFixed leaves the earlier text in
    // place and adds no separator. The precision has no effect on these values.
    for (double v : {NAN, INFINITY, -INFINITY}) kelvara::level2s_export::appendFixed(special, v, 8);
    EXPECT_EQ(special, "NaNInf-Inf");
}

}  // namespace
