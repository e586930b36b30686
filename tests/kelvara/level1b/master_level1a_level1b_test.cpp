/*
 * Runs the step that turns a Level 1a file into a calibrated Level 1b file and checks its files,
 * console text and return values. The fixture builds small HDF inputs through the gateway calls,
 * the step reads, calibrates and writes them, and the results come back through the Level 1b
 * reader, through outside tools or as raw bytes. Two tests call the writer alone with hand-made
 * cells. The tests share process-wide state: runtime globals, the step's clock, the worker count
 * and the HDF fault plan. Inputs must be fully closed before the step opens them, and forced
 * faults are cleared before results are checked.
 */
#include "kelvara/level1b/master_level1a_level1b.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "kelvara/level1b/qnt_calibration.h"
#include "kelvara/levelfile/create_vdata.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/levelfile/open_vgroup.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/stdfuncs/hdf_gateway.h"
#include "level_cells.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"
#include "tests/kelvara/levelfile/test_support.h"
#include "tests/support/console_text.h"
#include "tests/support/outside_tools.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using namespace kelvara::testing;
using platform::runtime::CapturePrint;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, so a test comparing two files should also check that the bytes are not empty.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One column of a table for writeTable. The type decides how the records are measured, and the
// attributes become attributes of the field, not of the table.
struct Field {
    std::string name;
    std::string type;  // "double" or "char8"
    Value records;     // a row of numbers, or a char array with one record per column
    std::vector<std::pair<std::string, Value>> attributes;
};

// Creates one table, defines its fields, writes the data and puts it into the open group vg of the
// open file fid. A failed ASSERT here returns from this helper alone: the test is marked as
// failed, but the caller goes on with its next line.
void writeTable(double fid, double vg, const std::string& name, const std::vector<Field>& fields) {
    const CreateVdataResult vd = create_vdata(fid, Value(name), Value("Level1a"));
    ASSERT_GE(vd.vdata_id, 0);
    // The storage order has to be chosen before any records are written. Without interlace, the
    // values of one field lie together, which matches data passed as one cell per field.
    hdfvs(1, {"setinterlace", vd.vdata_id, "no"});
    std::vector<std::string> names;
    Value types, sizes, attrNames, attrValues, data;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field& f = fields[k];
        names.push_back(f.name);
        types.setCell(k, Value(f.type));
        // A text field's order is its record length. Records are columns, so that is the row
        // count: "123456.78" gives 9, while a number field has order 1.
        sizes.setCell(k, Value(f.type == "char8" ? static_cast<double>(f.records.rows()) : 1.0));
        // Starting from empty rows gives a field without attributes, such as POS, its own empty
        // entry, so the attribute lists stay aligned with the field names.
        Value n = Value::cell(1, 0), v = Value::cell(1, 0);
        for (const auto& [an, av] : f.attributes) {
            // An empty value gets no attribute at all. A GPSTIME field built with an empty
            // coefficient therefore has no attribute "1" in the file.
            if (av.isEmpty()) continue;
            n.appendCell(Value(an));
            v.appendCell(av);
        }
        attrNames.setCell(k, n);
        attrValues.setCell(k, v);
        data.setCell(k, f.records);
    }
    ASSERT_EQ(set_vdata_fields(vd.vdata_id, Value::cellstrRow(names), types, sizes, attrNames,
                               attrValues),
              0);
    // The fields must be defined before this write, and the table must still be attached when it
    // goes into the group, so the detach comes last.
    hdfvs(1, {"write", vd.vdata_id, data});
    hdfv(1, {"insert", vg, vd.vdata_id});
    hdfvs(1, {"detach", vd.vdata_id});
}

// Builds the calibration attributes that a Level 1a channel carries: unit, gain, fit type and,
// under the name "1", the coefficients. An empty coef is dropped later by writeTable, which suits
// fits that need none.
std::vector<std::pair<std::string, Value>> fit(const std::string& unit, const std::string& poly,
                                               Value coef, double gains = 1) {
    return {
        {"Units", Value(unit)}, {"Gains", Value(gains)}, {"PolyType", Value(poly)}, {"1", coef}};
}

// Gives each test its own empty folder, the same globals and a constant clock. Tests may change
// the globals freely, because SetUp sets these four again before the next one.
class Level1bStep : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() /
               ("kelvara_l1b_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left from an earlier run must go first, because several tests count or list the
        // folder's entries.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::runtime::setGlobal("AUTODARK", Value("CAL"));
        platform::runtime::setGlobal("DARK_BINS", Value(5.0));
        platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
        platform::runtime::setGlobal("KELVARA_VERSION", Value("Kelvara 8.0"));
        // The creation time is stored in the Level 1b file, so a constant clock is what makes two
        // runs comparable byte by byte.
        setLevel1bClock([] { return std::time_t{1700000000}; });
    }
    void TearDown() override {
        setLevel1bClock({});
        // A test stopped by a failed assertion can leave identifiers open. Closing them here keeps
        // them out of the next test's open count, and it comes before their files are removed.
        hdfzl(0, {"closeall"});
        // Setting the variable to any value, even an empty one, keeps the folder so its files can
        // be inspected.
        if (!std::getenv("KELVARA_KEEP_TEST_FILES")) fs::remove_all(dir_);
    }

    // A Level 1a file: a profiler (Es in two channels, PRES, a GPS-time text field) and a GPS
    // with a hemisphere text field, each with its frame positions.
    void writeLevel1a(const fs::path& file, bool withVersion = true) {
        // The file is first created through the low-level interface, and fid stays open for the
        // groups and tables until the end of this method.
        const double fid = hdfh(1, {"open", Value(file.string()), "create", 0.0})[0].scalarValue();
        ASSERT_GE(fid, 0);
        hdfv(1, {"start", fid});
        // File attributes go through the scientific data interface, which opens the same path a
        // second time. It is ended again before the first group is made.
        const double sd = hdfsd(1, {"start", Value(file.string()), "write"})[0].scalarValue();
        hdfsd(1, {"setattr", sd, "CRUISE", "c1"});
        // Leaving the version out has two uses: it checks that the step adds none, and it gives a
        // file of the same name with different bytes.
        if (withVersion) hdfsd(1, {"setattr", sd, "KELVARA", "Kelvara 7.9"});
        hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1a"});
        hdfsd(1, {"setattr", sd, "DEPTH_RESOLUTION", 0.1});
        hdfsd(1, {"end", sd});

        const OpenVgroupResult prof = open_vgroup(fid, Value("Profiler"), Value("Instrument"));
        hdfv(1, {"setattr", prof.vgroup_id, "FrameType", "Normal"});
        hdfv(1, {"setattr", prof.vgroup_id, "Media", "Water"});
        // With these coefficients OPTIC2 takes off 10 and multiplies by 1 and 2, so a count of 110
        // becomes (110 - 10) x 1 x 2 = 200.
        const Value cal = Value::row({10, 1, 2});
        writeTable(fid, prof.vgroup_id, "Es",
                   {{"ES_412", "double", Value::row({110, 210, 310}), fit("uW", "OPTIC2", cal)},
                    {"ES_443", "double", Value::row({60, 70, 80}), fit("uW", "OPTIC2", cal)}});
        // The coefficients are those of a polynomial in rising powers: 0 + 0.1 x 5 gives a
        // pressure of 0.5.
        writeTable(fid, prof.vgroup_id, "PRES",
                   {{"PRES", "double", Value::row({5, 10, 15}),
                     fit("dbar", "POLYU", Value::row({0, 0.1}))}});
        // The records are hours, minutes and seconds run together, and GPSTIME turns them into
        // seconds of the day. All are nine characters long, so no padding is added.
        writeTable(fid, prof.vgroup_id, "TIME",
                   {{"UTC", "char8", textRecords({"123456.78", "000010.00", "235959.00"}),
                     fit("hhmmss", "GPSTIME", Value())}});
        // Frame positions have neither unit nor fit. There is one for each of the profiler's three
        // records.
        writeTable(fid, prof.vgroup_id, "POSFRAME",
                   {{"POS", "double", Value::row({1, 50, 99}), {}}});
        hdfv(1, {"detach", prof.vgroup_id});

        // The GPS has two records where the profiler has three, so a step that mixed up the
        // instruments' lengths would show here.
        const OpenVgroupResult gps = open_vgroup(fid, Value("GPS"), Value("Instrument"));
        hdfv(1, {"setattr", gps.vgroup_id, "FrameType", "Normal"});
        writeTable(fid, gps.vgroup_id, "HEMI",
                   {{"NS", "char8", textRecords({"N", "S"}), fit("", "GPSHEMI", Value())}});
        // COUNT leaves the text as it is, unlike GPSHEMI above, so this table covers text that
        // must reach Level 1b unchanged.
        writeTable(fid, gps.vgroup_id, "STATUS",
                   {{"ST", "char8", textRecords({"AV", "VV"}), fit("", "COUNT", Value())}});
        writeTable(fid, gps.vgroup_id, "POSFRAME", {{"POS", "double", Value::row({7, 70}), {}}});
        hdfv(1, {"detach", gps.vgroup_id});
        // Closing runs from the inside out: groups are detached, then the group interface ends,
        // then the file closes. The check on the close catches anything still attached.
        hdfv(1, {"end", fid});
        ASSERT_EQ(hdfh(1, {"close", fid})[0].scalarValue(), 0);
    }

    // A Level 1a file whose calibration and writing print warnings: no medium and no dark mode,
    // a shutter-dark offset, channels that cannot be calibrated, a sensor whose conversion gives
    // fewer columns than it has channel names, and a GPS with a polynomial of two gains.
    void writeWarningLevel1a(const fs::path& file) {
        const double fid = hdfh(1, {"open", Value(file.string()), "create", 0.0})[0].scalarValue();
        ASSERT_GE(fid, 0);
        hdfv(1, {"start", fid});
        const double sd = hdfsd(1, {"start", Value(file.string()), "write"})[0].scalarValue();
        hdfsd(1, {"setattr", sd, "CRUISE", "c2"});
        hdfsd(1, {"setattr", sd, "KELVARA", "Kelvara 7.9"});
        hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1a"});
        hdfsd(1, {"end", sd});

        const OpenVgroupResult prof = open_vgroup(fid, Value("Profiler"), Value("Instrument"));
        hdfv(1, {"setattr", prof.vgroup_id, "FrameType", "ShutterDark"});
        // The offset is stored as text and belongs to Es by its name. It leads to the console line
        // "using shutter dark offset: Es 2".
        hdfv(1, {"setattr", prof.vgroup_id, "OFFSET_DARK_ES", "2"});
        const Value cal = Value::row({10, 1, 2});
        // One sensor with a good and a bad channel. Only ES_443 fails, since its two gains do not
        // go with three coefficients, so the console names that channel rather than the whole
        // sensor.
        writeTable(fid, prof.vgroup_id, "Es",
                   {{"ES_412", "double", Value::row({110, 210, 310}), fit("uW", "OPTIC2", cal)},
                    {"ES_443", "double", Value::row({61, 73, 81}), fit("uW", "OPTIC1", cal, 2)}});
        // A fit type that calibration does not know. The sensor is still written, with NaN values.
        writeTable(fid, prof.vgroup_id, "Lu",
                   {{"LU_1", "double", Value::row({1, 2, 3}), fit("uW", "WEIRD", cal)}});
        // OPTIC3 divides by an integration time. The number of coefficients is right, but this
        // file has no INTTIME table, so the sensor fails for that reason.
        writeTable(fid, prof.vgroup_id, "Lt",
                   {{"LT_1", "double", Value::row({4, 5, 6}),
                     fit("uW", "OPTIC3", Value::row({1, 2, 3, 4}))}});
        writeTable(fid, prof.vgroup_id, "TIME",
                   {{"UTC", "char8", textRecords({"123456.78", "000010.00", "235959.00"}),
                     fit("hhmmss", "GPSTIME", Value())}});
        // Both channels convert from text, yet the result has one data column for two channel
        // names. That mismatch is reported by the writer, after calibration is over.
        writeTable(fid, prof.vgroup_id, "HEMI2",
                   {{"NS", "char8", textRecords({"N", "S", "N"}), fit("", "GPSHEMI", Value())},
                    {"EW", "char8", textRecords({"E", "W", "W"}), fit("", "GPSHEMI", Value())}});
        writeTable(fid, prof.vgroup_id, "POSFRAME",
                   {{"POS", "double", Value::row({1, 50, 99}), {}}});
        hdfv(1, {"detach", prof.vgroup_id});

        const OpenVgroupResult gps = open_vgroup(fid, Value("GPS"), Value("Instrument"));
        // POLYF wants one gain and gets two. The GPS group also has no attributes here, so the
        // message about the missing medium appears a second time.
        writeTable(fid, gps.vgroup_id, "SPEED",
                   {{"SOG", "double", Value::row({1, 2}), fit("kn", "POLYF", cal, 2)}});
        writeTable(fid, gps.vgroup_id, "POSFRAME", {{"POS", "double", Value::row({7, 70}), {}}});
        hdfv(1, {"detach", gps.vgroup_id});
        hdfv(1, {"end", fid});
        ASSERT_EQ(hdfh(1, {"close", fid})[0].scalarValue(), 0);
    }

    // Holds the inputs, the outputs and any helper script of one test. Extra files put here count
    // in the tests that look at the folder's entries.
    fs::path dir_;
};

TEST_F(Level1bStep, WritesTheCalibratedFileReadableByTheLevel1bReader) {
    writeLevel1a(dir_ / "station7_cast01_L1a.hdf");
    CapturePrint cap;
    const LevelStepResult r = master_level1a_level1b("station7_cast01_L1a.hdf", dir_.string());
    EXPECT_EQ(r.error, 0) << cap.text();
    EXPECT_EQ(r.fileName.text(), "station7_cast01_L1b.hdf");
    EXPECT_EQ(r.directory.text(), dir_.string());
    EXPECT_NE(cap.text().find("(Level 1b) Reading HDF File: station7_cast01_L1a.hdf\n"),
              std::string::npos);
    EXPECT_NE(cap.text().find("(Level 1b) Writing HDF File: station7_cast01_L1b.hdf\n"
                              "master_level1a_level1b: Level 1b processing complete\n"),
              std::string::npos);
    // The step must have closed every HDF identifier it opened, on top of those the fixture closed
    // itself.
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    // Nothing but the two level files: the temporary name is gone.
    std::size_t files = 0;
    // A bool adds 0 or 1, so folders would not be counted.
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);

    // The level file readers are given the folder with a trailing slash, while the step takes it
    // without one.
    const GetLevel1bDataResult b = get_level1b_data(dir_.string() + "/", "station7_cast01_L1b.hdf");
    ASSERT_EQ(b.error, 0);
    EXPECT_EQ(b.Instrument_TypeC.cellTexts(), (std::vector<std::string>{"Profiler", "GPS"}));
    // Sensors keep the order in which the tables were put into the group.
    EXPECT_EQ(b.SensorC.cellAt(0).cellTexts(),
              (std::vector<std::string>{"Es", "PRES", "TIME", "POSFRAME"}));
    EXPECT_EQ(b.ExtC.cellAt(0).cellAt(0).text(), "ES_412,ES_443");
    // Both channels use the same coefficients: 210 gives (210 - 10) x 2 = 400, and 60 gives (60 -
    // 10) x 2 = 100.
    EXPECT_TRUE(b.DatC.cellAt(0).cellAt(0).cellAt(0).equals(Value::row({200, 400, 600})));
    EXPECT_TRUE(b.DatC.cellAt(0).cellAt(0).cellAt(1).equals(Value::row({100, 120, 140})));
    EXPECT_TRUE(b.DatC.cellAt(0).cellAt(1).cellAt(0).equals(Value::row({0.5, 1.0, 1.5})));
    const Value& utc = b.DatC.cellAt(0).cellAt(2).cellAt(0);
    ASSERT_EQ(utc.numel(), 3u);
    // 123456.78 is 12 x 3600 + 34 x 60 + 56.78 = 45296.78 seconds. The sum is not exact in binary,
    // hence the tolerance, while 000010.00 gives exactly 10.
    EXPECT_NEAR(utc.number(0), 45296.78, 1e-9);
    EXPECT_EQ(utc.number(1), 10);
    // Converting the time also replaces its unit hhmmss. The quotes are part of the stored text.
    EXPECT_EQ(b.UnitsC.cellAt(0).cellAt(2).cellAt(0).text(), "'seconds'");
    EXPECT_EQ(b.UnitsC.cellAt(0).cellAt(0).cellAt(1).text(), "uW");
    // N becomes 1 and S becomes -1, so a text channel turns into a row of numbers, while the COUNT
    // channel below stays text.
    EXPECT_TRUE(b.DatC.cellAt(1).cellAt(0).cellAt(0).equals(Value::row({1, -1})));
    EXPECT_TRUE(b.DatC.cellAt(1).cellAt(1).cellAt(0).equals(textRecords({"AV", "VV"})));
    // CALDARK for the profiler, not for the GPS.
    EXPECT_EQ(b.ASensorC.cellAt(0).cellTexts(),
              (std::vector<std::string>{"FrameType", "Media", "CALDARK"}));
    // The value comes from the global AUTODARK that SetUp sets, and the attribute follows the
    // group's own ones.
    EXPECT_EQ(b.ADatC.cellAt(0).cellAt(2).text(), "CAL");
    EXPECT_EQ(b.ASensorC.cellAt(1).cellTexts(), std::vector<std::string>{"FrameType"});
    // File attributes in order, the version and the five Level 1b attributes replaced in place.
    EXPECT_EQ(b.fulltagC.cellTexts(),
              (std::vector<std::string>{"CRUISE", "KELVARA", "PROCESSING_LEVEL", "DEPTH_RESOLUTION",
                                        "LU_UNITS", "ED_UNITS", "ES_UNITS", "FILE_CREATION_TIME"}));
    // Index 1 is still the place of the version: the 7.9 of the input has given way to the running
    // version.
    EXPECT_EQ(b.tagDatC.cellAt(1).text(), "Kelvara 8.0");
    EXPECT_EQ(b.tagDatC.cellAt(2).text(), "1b");
    EXPECT_EQ(b.tagDatC.cellAt(4).text(), "uW/cm^2/nm/sr");
    // The input stores this as a number, and the reader hands it back as text.
    EXPECT_EQ(b.tagDatC.cellAt(3).text(), "0.1");
}

// Reads the file with pyhdf, so a mistake shared by this program's writer and reader cannot hide.
// The script prints the creation time and then one line per table.
TEST_F(Level1bStep, IndependentReaderSeesClassesTypesAndUnits) {
    KELVARA_NEED_PYHDF();
    writeLevel1a(dir_ / "cast_L1a.hdf");
    CapturePrint cap;
    ASSERT_EQ(master_level1a_level1b("cast_L1a.hdf", dir_.string()).error, 0);
    const std::string script =
        "import sys\n"
        "from pyhdf.HDF import HDF\n"
        "from pyhdf.SD import SD\n"
        "import pyhdf.VS\n"
        "f = sys.argv[1]\n"
        "sd = SD(f)\n"
        "print('FCT', sd.attributes()['FILE_CREATION_TIME'])\n"
        "h = HDF(f)\n"
        "vs = h.vstart()\n"
        "for ref in [r[2] for r in vs.vdatainfo()]:\n"
        "    v = vs.attach(ref)\n"
        "    n, cls = v._name, v._class\n"
        "    fields = [(fi._name, fi._type, fi._order, fi.attrinfo().get('Units', ('', '', '', "
        "''))[2])"
        " for fi in [v.field(x[0]) for x in v.fieldinfo()]]\n"
        "    print(n, cls, v._interlace, v._nrecs, fields)\n"
        "    v.detach()\n";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(dir_ / "read.py") << script;
    // Error output is joined to the normal output, so a Python failure shows up in the messages of
    // the checks below.
    const std::string out = runTool("/usr/bin/python3 '" + (dir_ / "read.py").string() + "' '" +
                                    (dir_ / "cast_L1b.hdf").string() + "' 2>&1");
    std::tm tm{};
    const std::time_t t = 1700000000;
    // The stored time is local time, so the expected text is worked out in the machine's own zone
    // instead of being written as a constant.
    localtime_r(&t, &tm);
    char expected[32];
    std::strftime(expected, sizeof expected, "%d-%b-%Y %H:%M:%S", &tm);
    EXPECT_NE(out.find(std::string("FCT ") + expected), std::string::npos) << out;
    // 6 is double, 4 char8; no interlace is 1.
    EXPECT_NE(out.find("Es OPTIC 1 3 [('ES_412', 6, 1, 'uW'), ('ES_443', 6, 1, 'uW')]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("PRES ANCILLARY 1 3 [('PRES', 6, 1, 'dbar')]"), std::string::npos) << out;
    // The hemisphere was text in Level 1a but is stored as double, because calibration made
    // numbers of it. Its empty unit is simply absent, unlike the text table below.
    EXPECT_NE(out.find("HEMI ANCILLARY 1 2 [('NS', 6, 1, '')]"), std::string::npos) << out;
    // Text that stays text: one char8 field, one record per row, unit "NONE" for an empty one.
    EXPECT_NE(out.find("STATUS ANCILLARY 1 2 [('ST', 4, 2, 'NONE')]"), std::string::npos) << out;
}

// The second run replaces the first file under the same name. The last run, with a later clock,
// must give other bytes, which shows that the step really writes again and that the time is in the
// file.
TEST_F(Level1bStep, SameClockSameBytes) {
    writeLevel1a(dir_ / "a_L1a.hdf");
    CapturePrint cap;
    ASSERT_EQ(master_level1a_level1b("a_L1a.hdf", dir_.string()).error, 0);
    const std::string first = slurp(dir_ / "a_L1b.hdf");
    ASSERT_EQ(master_level1a_level1b("a_L1a.hdf", dir_.string()).error, 0);
    EXPECT_EQ(slurp(dir_ / "a_L1b.hdf"), first);
    setLevel1bClock([] { return std::time_t{1800000000}; });
    ASSERT_EQ(master_level1a_level1b("a_L1a.hdf", dir_.string()).error, 0);
    EXPECT_NE(slurp(dir_ / "a_L1b.hdf"), first);
}

// Whatever follows the last underscore is replaced by L1b.hdf. So cast_01.hdf loses its 01,
// station7_cast01_L1a.hdf keeps its first underscore, and plain.hdf, without an underscore, leaves
// just L1b.hdf.
TEST_F(Level1bStep, Level1bNamesFromLevel1aNames) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"station7_cast01_L1a.hdf", "station7_cast01_L1b.hdf"},
        {"cast01_L1a.hdf", "cast01_L1b.hdf"},
        {"cast_01.hdf", "cast_L1b.hdf"},
        {"plain.hdf", "L1b.hdf"},
        {"my cast_L1a.hdf", "my cast_L1b.hdf"},
    };
    // All inputs share one folder, which works because the five output names differ.
    for (const auto& [in, out] : names) {
        writeLevel1a(dir_ / in, false);
        CapturePrint cap;
        const LevelStepResult r = master_level1a_level1b(in, dir_.string());
        EXPECT_EQ(r.error, 0) << in << cap.text();
        EXPECT_EQ(r.fileName.text(), out);
        EXPECT_TRUE(fs::exists(dir_ / out)) << out;
        // Without a version attribute in Level 1a none is added.
        const GetLevel1bDataResult b = get_level1b_data(dir_.string() + "/", out);
        for (const auto& tag : b.fulltagC.cellTexts()) EXPECT_NE(tag, "KELVARA");
    }
}

// With DYNAMIC_FILES at 1 the step sorts files into level folders beside the input. Three cases
// run in order, and the last one needs the c_L1a.hdf that the first one moved.
TEST_F(Level1bStep, DynamicFilesMoveIntoLevelFolders) {
    platform::runtime::setGlobal("DYNAMIC_FILES", Value(1.0));
    writeLevel1a(dir_ / "c_L1a.hdf");
    CapturePrint cap;
    LevelStepResult r = master_level1a_level1b("c_L1a.hdf", dir_.string());
    EXPECT_EQ(r.error, 0) << cap.text();
    // The returned directory is where the Level 1b file went, not the folder that was passed in.
    EXPECT_EQ(r.directory.text(), (dir_ / "Level 1b Files").string());
    EXPECT_FALSE(fs::exists(dir_ / "c_L1a.hdf"));
    EXPECT_TRUE(fs::exists(dir_ / "Level 1a Files" / "c_L1a.hdf"));
    EXPECT_TRUE(fs::exists(dir_ / "Level 1b Files" / "c_L1b.hdf"));

    // Already in its level folder (any letter case): nothing moves.
    const fs::path upper = dir_ / "x" / "LEVEL 1A FILES";
    // The input already stands in a level folder, so the Level 1b folder is made next to that
    // folder and not inside it.
    fs::create_directories(upper);
    writeLevel1a(upper / "d_L1a.hdf");
    r = master_level1a_level1b("d_L1a.hdf", upper.string());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.directory.text(), (dir_ / "x" / "Level 1b Files").string());
    EXPECT_TRUE(fs::exists(upper / "d_L1a.hdf"));
    EXPECT_TRUE(fs::exists(dir_ / "x" / "Level 1b Files" / "d_L1b.hdf"));

    // A different file of the same name in the level folder is never overwritten.
    writeLevel1a(dir_ / "c_L1a.hdf", false);
    // Clears the output of the earlier steps, so the message looked for below must come from this
    // run.
    cap.clear();
    r = master_level1a_level1b("c_L1a.hdf", dir_.string());
    // Failing to move the input is only reported. The Level 1b file has been made, so the step
    // still counts as successful.
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(fs::exists(dir_ / "c_L1a.hdf"));
    // The two inputs differ in their version attribute. If the bytes still differ afterwards,
    // neither file has replaced the other.
    EXPECT_NE(slurp(dir_ / "c_L1a.hdf"), slurp(dir_ / "Level 1a Files" / "c_L1a.hdf"));
    EXPECT_NE(cap.text().find("master_level1a_level1b: cannot move"), std::string::npos);
}

TEST_F(Level1bStep, FailuresAreReportedAsErrors) {
    CapturePrint cap;
    platform::runtime::setGlobal("DYNAMIC_FILES", Value(1.0));
    // Nothing by this name exists. The step returns error 1 with empty texts, and although files
    // are to be sorted, it must not create a level folder.
    LevelStepResult r = master_level1a_level1b("missing_L1a.hdf", dir_.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty() && r.directory.isEmpty());
    EXPECT_NE(cap.text().find("master_level1a_level1b: File Reading Error missing_L1a.hdf"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "Level 1a Files"));

    // Names that would leave the folder are refused before anything is read or moved.
    writeLevel1a(dir_ / "e_L1a.hdf");
    // Three shapes of name: up and out of the folder, down into a subfolder, and a bare parent
    // folder.
    for (const std::string bad : {"../e_L1a.hdf", "x/e_L1a.hdf", ".."}) {
        // Without this, the message printed for one name would satisfy the check for the next.
        cap.clear();
        r = master_level1a_level1b(bad, dir_.string());
        EXPECT_EQ(r.error, 1) << bad;
        EXPECT_NE(cap.text().find("not a plain file name"), std::string::npos) << bad;
    }
    EXPECT_TRUE(fs::exists(dir_ / "e_L1a.hdf"));

    // A file stands where the Level 1b folder should be: one line names the folder, the file
    // fails there, nothing is written and the Level 1a file stays where it is.
    writeLevel1a(dir_ / "e_L1a.hdf");
    // A regular file with the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    std::ofstream(dir_ / "Level 1b Files") << "not a folder";
    cap.clear();
    r = master_level1a_level1b("e_L1a.hdf", dir_.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty() && r.directory.isEmpty());
    // The second argument is the one report expected, and the list holds texts of later stages
    // that must not follow it.
    testing::expectReportedOnceAndNothingLater(
        cap.text(),
        "master_level1a_level1b: cannot create folder " + (dir_ / "Level 1b Files").string() + ": ",
        {"Writing HDF File", "cannot create file", "processing complete"});
    // The input is sorted into its folder only after a good write, so after this failure it has
    // not moved.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "e_L1a.hdf"));
    EXPECT_FALSE(fs::exists(dir_ / "Level 1a Files"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "Level 1b Files"));
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

// An HDF file with file attributes holds its own name in a group of class CDF0.0. The step writes
// under a temporary name first, so this checks that the final name, without any folder, is what
// gets stored.
TEST_F(Level1bStep, FileNamesItselfByItsFinalNameOnly) {
    KELVARA_NEED_HDP();
    writeLevel1a(dir_ / "cast01_L1a.hdf");
    CapturePrint cap;
    ASSERT_EQ(master_level1a_level1b("cast01_L1a.hdf", dir_.string()).error, 0) << cap.text();
    const std::string dump = runTool("hdp dumpvg '" + (dir_ / "cast01_L1b.hdf").string() + "'");
    // If the marker is missing, find gives npos. Limiting it to the size makes substr return an
    // empty text, where npos itself would throw.
    const std::string groups = dump.substr(std::min(dump.find("Vgroup:0"), dump.size()));
    EXPECT_NE(groups.find("name = cast01_L1b.hdf; class = CDF0.0;"), std::string::npos) << dump;
    EXPECT_EQ(groups.find(dir_.string()), std::string::npos) << dump;
    // Searches the raw bytes as well, since the dump shows just part of what the file holds.
    EXPECT_EQ(slurp(dir_ / "cast01_L1b.hdf").find(dir_.string()), std::string::npos);
}

// Calls the writer directly with cells made by hand, which allows shapes that are awkward to get
// from a Level 1a file: a sensor with 300 channels, and an instrument whose sensors have no data.
TEST_F(Level1bStep, WriterChainsWideSensorsAndKeepsEmptyInstruments) {
    KELVARA_NEED_HDP();
    // 300 channels: more than one vdata holds; the layer chains them.
    std::vector<std::string> ids, units;
    std::vector<double> m;
    for (int c = 0; c < 300; ++c) {
        ids.push_back("ES_" + std::to_string(350 + c));
        units.push_back("uW");
        // Values are added channel by channel, because a matrix fills by column. Channel 299 thus
        // holds 2990 to 2993, the numbers checked below.
        for (int r = 0; r < 4; ++r) m.push_back(c * 10 + r);
    }
    std::string ext;
    for (std::size_t c = 0; c < ids.size(); ++c) ext += (c ? "," : "") + ids[c];
    const Value wide = Value::matrix(4, 300, m);
    auto cells = [](std::vector<Value> v) { return Value::cellRow(std::move(v)); };
    // The writer's arguments go by position. The first four, file name, folder, and attribute
    // names and values, are the same kind in both calls; inst supplies the rest, with empty values
    // for lists not needed here.
    auto write = [&](const std::string& name, std::vector<Value> inst) {
        std::vector<Value> args = {Value(name), Value(dir_.string()), Value::cellstrRow({"CRUISE"}),
                                   cells({Value("c")})};
        args.insert(args.end(), inst.begin(), inst.end());
        CapturePrint cap;
        // No results are asked for, so the printed completion line is what shows success.
        platform::runtime::feval("localWrite2Level1bHDF", 0, args, "master_level1a_level1b");
        EXPECT_NE(cap.text().find("Level 1b processing complete"), std::string::npos) << cap.text();
    };
    write("w_L1b.hdf",
          {cells({Value::cellstrRow({"Es", "POSFRAME"})}), Value(),
           cells({cells({Value(ext), Value("COUNTS")})}),
           cells({cells({Value::cellstrRow(units), cells({Value("NONE")})})}),
           cells({cells({wide, Value::row({1, 2, 3, 4})})}), Value::cellstrRow({"HyperRef"}),
           Value(), Value(), Value(), Value(), Value(), cells({Value::cellstrRow({"Media"})}),
           cells({cells({Value("Water")})})});
    CapturePrint cap;
    const GetLevel1bDataResult b = get_level1b_data(dir_.string() + "/", "w_L1b.hdf");
    ASSERT_EQ(b.error, 0) << cap.text();
    EXPECT_EQ(b.ExtC.cellAt(0).cellAt(0).text(), ext);
    // Stops the test if channels are lost, because the lines below index up to channel 299.
    ASSERT_EQ(b.DatC.cellAt(0).cellAt(0).numel(), 300u);
    EXPECT_TRUE(
        b.DatC.cellAt(0).cellAt(0).cellAt(299).equals(Value::row({2990, 2991, 2992, 2993})));
    EXPECT_EQ(b.UnitsC.cellAt(0).cellAt(0).cellAt(299).text(), "uW");
    KELVARA_NEED_HDP();  // the rest reads the files with hdp
    // Reads the table headers alone. A chained sensor must still carry the class of an optical
    // sensor.
    const std::string dump =
        testing::runTool("hdp dumpvd -h -n Es '" + (dir_ / "w_L1b.hdf").string() + "' 2>&1");
    EXPECT_NE(dump.find("class = OPTIC"), std::string::npos) << dump;

    // An instrument without data keeps its group and attributes; a value held in a cell gives
    // its first element.
    write("s_L1b.hdf",
          {cells({Value::cellstrRow({"A", "B"})}), Value(),
           cells({cells({Value("a"), Value("b")})}), cells({cells({Value(), Value()})}),
           cells({cells({Value(), Value()})}), Value::cellstrRow({"Silent"}), Value(), Value(),
           Value(), Value(), Value(), cells({Value::cellstrRow({"SN", "Note", "Blank"})}),
           cells({cells({cells({Value("0042"), Value("x")}), Value("n"), Value("")})})});
    const std::string groups =
        testing::runTool("hdp dumpvg '" + (dir_ / "s_L1b.hdf").string() + "' 2>&1");
    const auto silent = groups.find("name = Silent; class = NONE;");
    ASSERT_NE(silent, std::string::npos) << groups;
    // Cuts the dump at the group named Silent, so that the checks below cannot match text of an
    // earlier group.
    const std::string rest = groups.substr(silent);
    // Neither A nor B has data, so no table was made for them and the group is empty.
    EXPECT_NE(rest.find("number of entries = 0;"), std::string::npos) << rest;
    // SN was given as a cell of "0042" and "x". Four characters show that the first element was
    // stored, as text, with its leading zeros.
    EXPECT_NE(rest.find("name=SN type=4 count=4"), std::string::npos) << rest;
    EXPECT_NE(rest.find("0 0 4 2"), std::string::npos) << rest;
    // An empty value cannot be stored: left out, the rest of the file is written.
    EXPECT_NE(rest.find("number of attributes = 2"), std::string::npos) << rest;
}

// Makes one library call fail per run, at nine stages from opening to closing. The whole list runs
// twice: first with no Level 1b file, when none may appear, then with one, which must stay byte
// for byte the same.
TEST_F(Level1bStep, LibraryFailureAtAnyWriteStageLeavesNothingAndKeepsTheEarlierFile) {
    writeLevel1a(dir_ / "e_L1a.hdf");
    // Lists names instead of counting, so a temporary file left in place of another would also be
    // noticed.
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    };
    // (routine, its occurrence in the step): the step reads its input first, opening and
    // closing it once; the rest are the writer's own.
    const std::vector<std::pair<std::string, int>> stages{
        {"Hopen", 2},   {"SDsetattr", 1}, {"Vsetclass", 1},      {"VSfdefine", 1}, {"VSsetattr", 1},
        {"VSwrite", 1}, {"Vinsert", 1},   {"VSsetinterlace", 1}, {"Hclose", 2}};
    std::string earlier;
    for (const bool withEarlier : {false, true}) {
        if (withEarlier) {
            CapturePrint quiet;
            ASSERT_EQ(master_level1a_level1b("e_L1a.hdf", dir_.string()).error, 0) << quiet.text();
            earlier = slurp(dir_ / "e_L1b.hdf");
        }
        // Taken after the good run of the second pass, so e_L1b.hdf belongs to the expected
        // entries there.
        const std::set<std::string> before = entries();
        for (const auto& [routine, occurrence] : stages) {
            CapturePrint cap;
            hdf4::setFaultPlan({0, routine, occurrence});
            const LevelStepResult r = master_level1a_level1b("e_L1a.hdf", dir_.string());
            // Cleared straight after the step, so the planned fault cannot reach later library
            // calls.
            hdf4::clearFaultPlan();
            EXPECT_EQ(r.error, 1) << routine;
            EXPECT_NE(cap.text().find("master_level1a_level1b: cannot "), std::string::npos)
                << cap.text();
            // The message must give the final file name and the failing routine, not the temporary
            // name the data was written under.
            EXPECT_NE(cap.text().find(" file e_L1b.hdf (" + routine + " failed)\n"),
                      std::string::npos)
                << cap.text();
            EXPECT_EQ(cap.text().find("processing complete"), std::string::npos) << routine;
            EXPECT_EQ(entries(), before) << routine;
            if (withEarlier) {
                EXPECT_EQ(slurp(dir_ / "e_L1b.hdf"), earlier) << routine;
            }
            // A failed write must still close everything; otherwise open identifiers would add up
            // from one stage to the next.
            EXPECT_EQ(hdfOpenIdentifierCount(), 0) << routine;
        }
    }
}

// Gives nearly every channel a different unit, so that a unit shifted by one place or copied from
// a neighbour shows up at the channel concerned.
TEST_F(Level1bStep, WideTableKeepsEachChannelsOwnUnit) {
    // 300 channels, each with its own unit but two without one (one in each vdata of the chain).
    std::vector<std::string> ids, units;
    std::vector<double> m;
    for (int c = 0; c < 300; ++c) {
        ids.push_back("LU_" + std::to_string(350 + c));
        // Channels 7 and 270 lie on either side of the split in the chain, so both tables have a
        // gap in their units.
        units.push_back(c == 7 || c == 270 ? "" : "u" + std::to_string(c));
        for (int r = 0; r < 2; ++r) m.push_back(c + 0.5 * r);
    }
    std::string ext;
    for (std::size_t c = 0; c < ids.size(); ++c) ext += (c ? "," : "") + ids[c];
    auto cells = [](std::vector<Value> v) { return Value::cellRow(std::move(v)); };
    // The same positional argument list as in the test above, written out in full for a single
    // call.
    std::vector<Value> args = {Value("u_L1b.hdf"),
                               Value(dir_.string()),
                               Value::cellstrRow({"CRUISE"}),
                               cells({Value("c")}),
                               cells({Value::cellstrRow({"Lu", "POSFRAME"})}),
                               Value(),
                               cells({cells({Value(ext), Value("COUNTS")})}),
                               cells({cells({Value::cellstrRow(units), cells({Value("NONE")})})}),
                               cells({cells({Value::matrix(2, 300, m), Value::row({1, 2})})}),
                               Value::cellstrRow({"HyperRad"}),
                               Value(),
                               Value(),
                               Value(),
                               Value(),
                               Value(),
                               cells({Value::cellstrRow({"Media"})}),
                               cells({cells({Value("Water")})})};
    CapturePrint cap;
    platform::runtime::feval("localWrite2Level1bHDF", 0, args, "master_level1a_level1b");
    ASSERT_NE(cap.text().find("Level 1b processing complete"), std::string::npos) << cap.text();
    const GetLevel1bDataResult b = get_level1b_data(dir_.string() + "/", "u_L1b.hdf");
    ASSERT_EQ(b.error, 0) << cap.text();
    const Value& read = b.UnitsC.cellAt(0).cellAt(0);
    // Stops here on a wrong count, since the loop indexes all 300 channels.
    ASSERT_EQ(read.numel(), 300u);
    for (std::size_t c = 0; c < 300; ++c) {
        const Value& unit = read.cellAt(c);
        // An empty unit must read back as empty, without taking the unit of the channel before it.
        if (units[c].empty())
            EXPECT_TRUE(unit.isEmpty()) << "channel " << c;
        else
            EXPECT_EQ(unit.isChar() ? unit.text() : "(not a text)", units[c]) << "channel " << c;
    }
}

// Through the runtime the step returns its error, file name and directory in that order. Asking
// for a fourth result must throw instead of returning something empty.
TEST_F(Level1bStep, CallableByNameWithThreeResults) {
    writeLevel1a(dir_ / "n_L1a.hdf");
    CapturePrint cap;
    const auto out = platform::runtime::feval("master_level1a_level1b", 3,
                                              {Value("n_L1a.hdf"), Value(dir_.string())});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].scalarValue(), 0);
    EXPECT_EQ(out[1].text(), "n_L1b.hdf");
    EXPECT_EQ(out[2].text(), dir_.string());
    EXPECT_THROW(platform::runtime::feval("master_level1a_level1b", 4,
                                          {Value("n_L1a.hdf"), Value(dir_.string())}),
                 platform::runtime::RuntimeError);
}

// The console text shared by the two warning tests, from the reading line to the writing line.
// Messages follow the order of instruments and sensors in writeWarningLevel1a. The HEMI2 warning
// is not part of it, because it comes from the writer and is missing when the write fails.
const std::string kWarningCalibration =
    "(Level 1b) Reading HDF File: w_L1a.hdf\n"
    "qnt_calibration: WARNING: Missing CalDark Mode;\n"
    "Darks are set to CAL\n"
    "Qnt_calibration: Warning: Media Not Found\n"
    "Media Set to Water\n"
    "qnt_calibration: using shutter dark offset: Es 2\n"
    "qnt_opt_calibration: check cal file: \n"
    "qnt_opt_calibration: gains nr does not correspond to available coefficients\n"
    "qnt_calibration: calibration failed: Es ES_443 (coefficients do not fit the gains); its "
    "values are NaN\n"
    "qnt_calibration: unknown fit type WEIRD for Lu\n"
    "qnt_calibration: calibration failed: Lu from channel LU_1; its values are NaN\n"
    "qnt_calibration: WARNING! Missing INTTIME\n"
    "qnt_calibration: calibration failed: Lt from channel LT_1; its values are NaN\n"
    "Qnt_calibration: Warning: Media Not Found\n"
    "Media Set to Water\n"
    "qnt_calibration: check cal file; POLYF should have 1 gain\n"
    "qnt_calibration: SPEED gains: 2\n"
    "qnt_calibration: calibration failed: SPEED from channel SOG; its values are NaN\n"
    "(Level 1b) Writing HDF File: w_L1b.hdf\n";

// The console of a step that warns: every line, in order, as the step has always printed it,
// and the same file, on one CPU or several.
TEST_F(Level1bStep, ConsoleOfAWarningStepKeepsItsLinesAndTheirOrder) {
    // An empty mode brings out the first warning, after which darks are set to CAL.
    platform::runtime::setGlobal("AUTODARK", Value(""));
    writeWarningLevel1a(dir_ / "w_L1a.hdf");
    std::string bytes;
    // The second pass writes over the first one's output, and both must give the same console text
    // and the same file.
    for (const std::size_t workers : {1, 2}) {
        platform::runtime::setWorkerCount(workers);
        CapturePrint cap;
        const LevelStepResult r = master_level1a_level1b("w_L1a.hdf", dir_.string());
        // Resets the count before the checks, so that a forced count does not carry over into
        // other tests.
        platform::runtime::setWorkerCount(0);
        // Channels that cannot be calibrated become NaN and are reported, but they do not make the
        // step fail.
        EXPECT_EQ(r.error, 0);
        // Compares the whole text, so a line that is added, lost or out of order fails the test,
        // as would lines mixed up between two workers.
        EXPECT_EQ(cap.text(), kWarningCalibration +
                                  "master_level1a_level1b: WARNING: HEMI2 has 2 channel names for "
                                  "1 data columns\n"
                                  "master_level1a_level1b: Level 1b processing complete\n")
            << workers;
        if (workers == 1) bytes = slurp(dir_ / "w_L1b.hdf");
        // The check for empty bytes matters because slurp gives "" for a missing file, and two
        // missing files would compare equal.
        EXPECT_TRUE(!bytes.empty() && slurp(dir_ / "w_L1b.hdf") == bytes) << workers;
        EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    }
}

// A write that fails part-way: calibration still reports every sensor before the step names the
// file, and nothing is left under any name.
TEST_F(Level1bStep, WriteFailurePartWayKeepsTheConsoleAndLeavesNoFile) {
    platform::runtime::setGlobal("AUTODARK", Value(""));
    writeWarningLevel1a(dir_ / "w_L1a.hdf");
    // At the second and the fourth table write, at least one table has already been written, so
    // there is a partial file to clear away.
    for (const int occurrence : {2, 4}) {
        CapturePrint cap;
        hdf4::setFaultPlan({0, "VSwrite", occurrence});
        const LevelStepResult r = master_level1a_level1b("w_L1a.hdf", dir_.string());
        hdf4::clearFaultPlan();
        EXPECT_EQ(r.error, 1);
        // Every calibration message is there although the write broke off early, and the error
        // line follows at the end.
        EXPECT_EQ(cap.text(),
                  kWarningCalibration +
                      "master_level1a_level1b: cannot write file w_L1b.hdf (VSwrite failed)\n")
            << occurrence;
        // The single entry left is the Level 1a input.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
        EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    }
}

// Flattens nested cells and plain matrices into one list, channel after channel. This lets a
// sensor read back as one cell per channel be compared with a calibrated matrix that has one
// column per channel.
std::vector<double> flatNumbers(const Value& v) {
    std::vector<double> out;
    // Goes down through cells of any depth and keeps their order; an empty cell adds nothing.
    if (v.isCell()) {
        for (std::size_t k = 0; k < v.numel(); ++k)
            for (double x : flatNumbers(v.cellAt(k))) out.push_back(x);
        return out;
    }
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

// Integration times may come before or after the OPTIC3 sensors that read them. Every sensor in
// the file holds what calibrating the whole Level 1a file gives, whether the step writes sensor by
// sensor or (its level folder not there yet) all at the end, and both give the same bytes.
TEST_F(Level1bStep, SensorBySensorWritesWhatWholeCalibrationGives) {
    // Writes a radiometer whose INTTIME table stands between Lt, which needs it before it is read,
    // and Ls, which comes after it. A failed ASSERT leaves this lambda only, not the test.
    const auto writeFile = [&](const fs::path& file) {
        const double fid = hdfh(1, {"open", Value(file.string()), "create", 0.0})[0].scalarValue();
        ASSERT_GE(fid, 0);
        hdfv(1, {"start", fid});
        const double sd = hdfsd(1, {"start", Value(file.string()), "write"})[0].scalarValue();
        hdfsd(1, {"setattr", sd, "CRUISE", "c3"});
        hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1a"});
        hdfsd(1, {"end", sd});
        const OpenVgroupResult rad = open_vgroup(fid, Value("Radiometer"), Value("Instrument"));
        hdfv(1, {"setattr", rad.vgroup_id, "Media", "Water"});
        // For LT_1 the first count is 11 with an integration time of 2: 2 x (11 - 1) x 4 / 2 = 40.
        // The third is 31 with a time of 8, which gives 30.
        const Value cal = Value::row({1, 2, 1, 4});
        writeTable(fid, rad.vgroup_id, "Lt",
                   {{"LT_1", "double", Value::row({11, 21, 31}), fit("uW", "OPTIC3", cal)},
                    {"LT_2", "double", Value::row({12, 22, 32}), fit("uW", "OPTIC3", cal)}});
        // The channels of INTTIME are named after the sensors they serve, so Lt divides by 2, 4
        // and 8, and Ls by 1, 3 and 5.
        writeTable(fid, rad.vgroup_id, "INTTIME",
                   {{"Lt", "double", Value::row({2, 4, 8}), fit("ms", "AI", Value())},
                    {"Ls", "double", Value::row({1, 3, 5}), fit("ms", "AI", Value())}});
        writeTable(fid, rad.vgroup_id, "Ls",
                   {{"LS_1", "double", Value::row({7, 9, 13}), fit("uW", "OPTIC3", cal)}});
        writeTable(fid, rad.vgroup_id, "POSFRAME", {{"POS", "double", Value::row({1, 2, 3}), {}}});
        hdfv(1, {"detach", rad.vgroup_id});
        hdfv(1, {"end", fid});
        ASSERT_EQ(hdfh(1, {"close", fid})[0].scalarValue(), 0);
    };
    writeFile(dir_ / "t_L1a.hdf");
    CapturePrint cap;
    const GetLevel1aDataResult a = get_level1a_data(dir_.string() + "/", "t_L1a.hdf");
    ASSERT_EQ(a.status, 0);
    // The reference result: the whole file is read and calibrated at once, outside the step.
    const QntCalibrationResult whole = qnt_calibration(a);
    ASSERT_EQ(master_level1a_level1b("t_L1a.hdf", dir_.string()).error, 0) << cap.text();
    // Neither sensor may miss its integration times, wherever it stands in the file.
    EXPECT_EQ(cap.text().find("Missing INTTIME"), std::string::npos) << cap.text();
    const GetLevel1bDataResult b = get_level1b_data(dir_.string() + "/", "t_L1b.hdf");
    ASSERT_EQ(b.error, 0);
    ASSERT_EQ(b.SensorC.cellAt(0).numel(), 4u);
    // Compares without a tolerance, since both ways should do the same arithmetic.
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(flatNumbers(b.DatC.cellAt(0).cellAt(j)),
                  flatNumbers(whole.DatC.cellAt(0).cellAt(j)))
            << b.SensorC.cellAt(0).cellAt(j).text();
    // 2 x (count - 1) x 4 / integration time.
    EXPECT_EQ(flatNumbers(b.DatC.cellAt(0).cellAt(0)),
              (std::vector<double>{40, 40, 30, 44, 42, 31}));

    // From here on, whether the Level 1b folder already exists decides which way the step writes.
    platform::runtime::setGlobal("DYNAMIC_FILES", Value(1.0));
    std::string atTheEnd;
    // The pass without the folder must run first, as it fills atTheEnd for the second pass to
    // compare with.
    for (const bool folderThere : {false, true}) {
        // Separate folders are needed because the step moves its input and creates the level
        // folders itself.
        const fs::path sub = dir_ / (folderThere ? "a" : "b");
        fs::create_directories(sub);
        if (folderThere) fs::create_directories(sub / "Level 1b Files");
        writeFile(sub / "t_L1a.hdf");
        cap.clear();
        ASSERT_EQ(master_level1a_level1b("t_L1a.hdf", sub.string()).error, 0) << cap.text();
        const std::string bytes = slurp(sub / "Level 1b Files" / "t_L1b.hdf");
        ASSERT_FALSE(bytes.empty());
        if (folderThere) {
            // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files.
            EXPECT_TRUE(bytes == atTheEnd);
        } else {
            atTheEnd = bytes;
        }
        // Both ways of writing end with the input sorted into its level folder.
        EXPECT_TRUE(fs::exists(sub / "Level 1a Files" / "t_L1a.hdf")) << folderThere;
    }
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

}  // namespace
}  // namespace kelvara
