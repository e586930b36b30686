// The Level 2s step: its reader on files of our Level 2 writer, its names, its coordinates and
// the ways it gives up.
#include "kelvara/level2s/masterlevel2merging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level2s/level2_fixture.h"
#include "tests/kelvara/levelfile/test_support.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;
using testing::Level2Builder;
using testing::numbersOf;

// Walks the cells by linear index from 0, so the strings come back in stored order and a whole
// list of names or units can be compared in one check.
std::vector<std::string> textsOf(const Value& cells) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < cells.numel(); ++k) out.push_back(textOf(cells.cellAt(k)));
    return out;
}

// Grows a struct array one element per row, as setField is given the element index m. The first
// three rows name one calibration file in three spellings, so a reader that compared case exactly
// would find only one of them for any group. REF009 and HLU002 have one row each.
Value sensorTable() {
    Value s;
    const std::vector<std::tuple<std::string, std::string, double, double, double>> rows{
        {"ED", "HED001.cal", 1.5, 0.1, 6},
        {"LU", "HED001.CAL", 2.5, 0.2, 6},
        {"PRES", "hed001.cal", 3.5, 0.3, 7},
        {"ES", "REF009.cal", 4.5, 0.4, 1},
        {"LU", "HLU002.cal", 0.5, 0.6, 6}};
    for (std::size_t m = 0; m < rows.size(); ++m) {
        const auto& [name, cal, dp, ds, rate] = rows[m];
        s.setField("name", Value(name), m);
        s.setField("calfile", Value(cal), m);
        s.setField("distancePressure", Value(dp), m);
        s.setField("distanceSurface", Value(ds), m);
        s.setField("rate", Value(rate), m);
    }
    return s;
}

// Runtime globals outlive a test, so the fixture sets these three again before each of its tests,
// and a test may change them without upsetting the next one. SEABASS_L2S is not among them: a test
// whose result depends on it has to set it itself.
class Level2sStep : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        setGlobal("Sensor", sensorTable());
        setGlobal("DYNAMIC_FILES", Value(0.0));
        // The unit is centimetres: 10 here becomes the "0.1 m" that the finished file carries as
        // its DEPTH_RESOLUTION attribute.
        setGlobal("DEPTH_RESOLUTION", Value(10.0));
    }
    // Opens the file and hands the handle over to the reader by move, so the caller has nothing
    // left to close. The checks are EXPECT because ASSERT needs a function that returns void; when
    // the reader gives nothing, an empty contents comes back and the calling test goes on to its
    // own checks.
    level2s::Level2FileContents read(const std::string& name, bool takenTablesOnly = false) {
        hdf4::Result<hdf4::File> f = hdf4::File::open(path(name));
        EXPECT_TRUE(f.ok());
        std::optional<level2s::Level2FileContents> c =
            level2s::readLevel2File(std::move(f.value()), path(name), takenTablesOnly);
        EXPECT_TRUE(c.has_value());
        return c ? *c : level2s::Level2FileContents{};
    }
};

// Groups of every handling: known kinds in any case, a dark profiler, unknown kinds.
Level2Builder mixedFile() {
    Level2Builder b;
    b.tag("CRUISE", "c1");
    b.tag("TIME-STAMP", "Wed Dec 16 10:00:00 2026");
    // The ShutterDark frame type is what turns this group's ED into ED_DARK when the file is read
    // back.
    const std::size_t dark = b.instrument("Profiler", "ShutterDark", "HED001.cal");
    b.sensor(dark, "ED", "412.0,443.0", {"uW", "uW"},
             {Value::row({0.1, 0.2}), Value::row({0.3, 0.4})});
    // The calibration file is spelt in yet another case than in sensorTable, so its rate and
    // distances are found only if case is ignored.
    const std::size_t light = b.instrument("Profiler", "ShutterLight", "hed001.CAL");
    // The wavelengths are given in falling order on purpose: a reader that sorted them would swap
    // the two columns and the check on 443.0,412.0 would fail.
    b.sensor(light, "ED", "443.0,412.0", {"uW1", "uW2"}, {Value::row({1, 2}), Value::row({3, 4})});
    b.channel(light, "Pres", {0.5, 0.7});
    b.channel(light, "TIMETAG2", {100000000, 100000500});
    // The last field is called Dark, which the reader drops from the values and from the field
    // list. Its 9s must not turn up in the data.
    b.sensor(light, "QUAL", "A,B,Dark", {"ua", "ub", "ud"},
             {Value::row({5, 6}), Value::row({7, 8}), Value::row({9, 9})});
    b.channel(b.instrument("METEO", "Anc", "MET.cal"), "WIND", {3});
    // Profiler2 begins like a known kind but is none, so matching on a prefix instead of the whole
    // name would let this group in.
    b.channel(b.instrument("Profiler2", "Anc", "X.cal"), "T", {3});
    b.channel(b.instrument("gps", "GPS", "GPS.cal"), "LATPOS", {45});
    b.channel(b.instrument("Eco series iop", "ECO", "ECO.cal", "Surface"), "FL", {1});
    return b;
}

// Writes the six groups of mixedFile and expects four back: METEO and Profiler2 are left out, and
// the names of the others come back in upper case, in file order.
TEST_F(Level2sStep, ReaderTakesTheKnownKindsOfALevel2FileWrittenByOurWriter) {
    {
        CapturePrint quiet;
        ASSERT_EQ(mixedFile().write(dir_.string(), "cast01_L2.hdf"), 0) << quiet.text();
    }
    const level2s::Level2FileContents c = read("cast01_L2.hdf");
    EXPECT_EQ(c.vgroup_names,
              (std::vector<std::string>{"PROFILER", "PROFILER", "GPS", "ECO SERIES IOP"}));
    // The indices count from 1 over the kept groups only, so GPS is 3 and ECO SERIES IOP is 4
    // although they are the fifth and sixth groups written. Of the two PROFILER groups only the
    // second, the ShutterLight one, is listed.
    EXPECT_EQ(numbersOf(c.indexProfiler), (std::vector<double>{2}));
    EXPECT_EQ(numbersOf(c.indexGps), (std::vector<double>{3}));
    EXPECT_EQ(numbersOf(c.indexEcoSensor), (std::vector<double>{4}));
    EXPECT_TRUE(c.indexReference.isEmpty());
    EXPECT_TRUE(c.indexDks.isEmpty());

    const Value& cf = c.CalFile;
    ASSERT_EQ(cf.numel(), 4u);
    const std::vector<std::string> leading{
        "typeFrame", "calfile", "measureMode", "typeClassification", "name", "data",
        "fields",    "units",   "rate"};
    // Only a lower bound, since distance fields named after the sensors follow the nine fixed
    // ones. The order of those nine is part of what is checked.
    ASSERT_GE(cf.fieldNames().size(), leading.size());
    EXPECT_EQ(std::vector<std::string>(cf.fieldNames().begin(), cf.fieldNames().begin() + 9),
              leading);
    EXPECT_EQ(cf.field("typeFrame", 0).text(), "ShutterDark");
    EXPECT_EQ(cf.field("measureMode", 3).text(), "Surface");
    // Sensor names are also raised to upper case: Pres was written and PRES is read.
    EXPECT_EQ(textsOf(cf.field("name", 0)), (std::vector<std::string>{"ED_DARK"}));
    EXPECT_EQ(textsOf(cf.field("name", 1)),
              (std::vector<std::string>{"ED", "PRES", "TIMETAG2", "QUAL"}));
    // Values one row per record, one column per field, in stored field order.
    const Value& ed = cf.field("data", 1).cellAt(0);
    EXPECT_EQ(ed.rows(), 2u);
    // Numbers are listed column by column: 1, 2 are the two records of the 443.0 channel and 3, 4
    // those of 412.0.
    EXPECT_EQ(numbersOf(ed), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(textOf(cf.field("fields", 1).cellAt(0)), "443.0,412.0");
    EXPECT_EQ(textsOf(cf.field("units", 1).cellAt(0)), (std::vector<std::string>{"uW1", "uW2"}));
    // A final Dark field leaves the values and the field list, not the units.
    const Value& qual = cf.field("data", 1).cellAt(3);
    // Three channels were written and two are left, while the units below still have three
    // entries. Code that pairs units with columns must go by the column count, not by the number
    // of units.
    EXPECT_EQ(qual.cols(), 2u);
    EXPECT_EQ(numbersOf(qual), (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(textOf(cf.field("fields", 1).cellAt(3)), "A,B");
    EXPECT_EQ(textsOf(cf.field("units", 1).cellAt(3)),
              (std::vector<std::string>{"ua", "ub", "ud"}));

    // Every Sensor row of the group's calibration file applies; the last non-optical one wins
    // the rate and the plain distances.
    EXPECT_EQ(cf.field("rate", 1).scalarValue(), 7);
    // An optical row puts its distances in fields with the sensor name at the end, so ED gives 1.5
    // under distancePressureED and LU gives 0.2 under distanceSurfaceLU. The PRES row fills the
    // plain names, hence 3.5 for distancePressure and 7 for the rate.
    EXPECT_EQ(cf.field("distancePressureED", 1).scalarValue(), 1.5);
    EXPECT_EQ(cf.field("distanceSurfaceLU", 1).scalarValue(), 0.2);
    EXPECT_EQ(cf.field("distancePressure", 1).scalarValue(), 3.5);
    // Group 2, counted from 0, is the GPS. No Sensor row names GPS.cal, so the field is there but
    // empty.
    EXPECT_TRUE(cf.field("rate", 2).isEmpty());

    // The first two names are the tags of mixedFile, in the order they were set. The list closes
    // with an empty name whose value is empty too, so a loop over the attributes has to expect one
    // entry more than there are real ones.
    EXPECT_EQ(textsOf(c.attribute_name),
              (std::vector<std::string>{"CRUISE", "TIME-STAMP", "PROCESSING_LEVEL",
                                        "FILE_CREATION_TIME", ""}));
    EXPECT_EQ(textOf(c.attribute_value.cellAt(0)), "c1");
    EXPECT_TRUE(c.attribute_value.cellAt(4).isEmpty());
    // The reader took over the file handle, so closing it and everything attached to it is its
    // task. A count above 0 means an identifier was left open.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// Reads one file twice, in full and with takenTablesOnly, and compares the two table by table.
// Only the data may differ: names, fields, units and the rest must stay, so that positions in the
// lists mean the same in both modes.
TEST_F(Level2sStep, ReaderLeavesOutOnlyTheDataOfTablesNoRecordTakes) {
    Level2Builder b = mixedFile();
    const std::size_t ref = b.instrument("Reference", "ShutterLight", "REF009.cal", "Surface");
    b.sensor(ref, "ED", "412.0", {"uW"}, {Value::row({7, 8})});
    b.channel(ref, "FRAME", {1, 2});
    b.channel(ref, "TIMER", {0.5, 1});
    const std::size_t dks = b.instrument("DKS", "ShutterLight", "DKS.cal");
    b.sensor(dks, "LT", "412.0", {"uW"}, {Value::row({1, 2})});
    b.channel(dks, "INTTIME", {64, 64});
    b.channel(b.instrument("gps", "GPS", "GPS2.cal"), "POSFRAME", {1});
    b.channel(b.instrument("ECO Series IOP", "ECO", "ECO2.cal"), "THERM", {20});
    {
        CapturePrint quiet;
        ASSERT_EQ(b.write(dir_.string(), "cast02_L2.hdf"), 0) << quiet.text();
    }
    const level2s::Level2FileContents all = read("cast02_L2.hdf");
    const level2s::Level2FileContents taken = read("cast02_L2.hdf", true);
    // Group by group, the tables whose data no record of the kind takes.
    const std::set<std::pair<std::string, std::string>> leftOut{
        {"PROFILER", "ED_DARK"}, {"PROFILER", "QUAL"}, {"REFERENCE", "FRAME"},
        {"DKS", "INTTIME"},      {"GPS", "POSFRAME"},  {"ECO SERIES IOP", "THERM"}};
    // Has to stop the test on a mismatch, because the loops below use one group index j for both
    // results.
    ASSERT_EQ(taken.vgroup_names, all.vgroup_names);
    // Collects the tables that have data in the full read and none in the short one. Being
    // compared as a whole with the expected set, it catches a table wrongly dropped as well as one
    // wrongly kept.
    std::set<std::pair<std::string, std::string>> empty;
    for (std::size_t j = 0; j < all.CalFile.numel(); ++j) {
        for (const char* f : {"name", "fields", "units", "typeFrame", "calfile", "rate"})
            EXPECT_TRUE(taken.CalFile.field(f, j).equals(all.CalFile.field(f, j))) << f << j;
        const std::vector<std::string> names = textsOf(all.CalFile.field("name", j));
        for (std::size_t t = 0; t < names.size(); ++t) {
            const Value& data = taken.CalFile.field("data", j).cellAt(t);
            if (data.isEmpty() && !all.CalFile.field("data", j).cellAt(t).isEmpty())
                empty.emplace(all.vgroup_names[j], names[t]);
            else
                EXPECT_TRUE(data.equals(all.CalFile.field("data", j).cellAt(t))) << names[t];
        }
    }
    EXPECT_EQ(empty, leftOut);
}

// An HDF4 vdata holds at most 256 fields, so a sensor of 300 channels cannot be stored as one
// table. The test sees only that the reader gives back a single ES with all columns, fields and
// units in order.
TEST_F(Level2sStep, ReaderJoinsATableWiderThanTheLibraryAllows) {
    Level2Builder b;
    const std::size_t p = b.instrument("Reference", "ShutterLight", "REF009.cal");
    std::string ext;
    std::vector<std::string> units;
    std::vector<Value> channels;
    for (int k = 0; k < 300; ++k) {
        // Gives 350.0,351.0 and so on up to 649.0, with no comma before the first, so the joined
        // field list can be compared with the very same string.
        ext += (k ? "," : "") + std::to_string(350 + k) + ".0";
        units.push_back("u" + std::to_string(k));
        // Channel k holds k and k + 0.5, so a value tells which column and record it came from and
        // a shifted or swapped part would show.
        channels.push_back(Value::row({double(k), double(k) + 0.5}));
    }
    b.sensor(p, "ES", ext, units, channels);
    {
        CapturePrint quiet;
        ASSERT_EQ(b.write(dir_.string(), "wide_L2.hdf"), 0) << quiet.text();
    }
    const level2s::Level2FileContents c = read("wide_L2.hdf");
    ASSERT_EQ(textsOf(c.CalFile.field("name", 0)), (std::vector<std::string>{"ES"}));
    const Value& es = c.CalFile.field("data", 0).cellAt(0);
    EXPECT_EQ(es.rows(), 2u);
    ASSERT_EQ(es.cols(), 300u);
    // With two rows per column, column 299 starts at 2 * 299 = 598. Its two records are 299 and
    // 299.5, the very last values of the joined table.
    EXPECT_EQ(es.number(2 * 299), 299);
    EXPECT_EQ(es.number(2 * 299 + 1), 299.5);
    const std::string fields = textOf(c.CalFile.field("fields", 0).cellAt(0));
    EXPECT_EQ(fields, ext);
    const Value& u = c.CalFile.field("units", 0).cellAt(0);
    ASSERT_EQ(u.numel(), 300u);
    EXPECT_EQ(textOf(u.cellAt(299)), "u299");
}

TEST(Level2sNames, FileAndFolderFollowTheLevel2Names) {
    struct Case {
        std::string file, dir;
        bool dynamic;
        std::string base, hdf, folder;
    };
    // In each row the base is the file name up to and including its last underscore, so
    // a_b_c_L2.hdf gives a_b_c_ and plain.hdf, which has none, gives an empty base and the bare
    // L2s.hdf. With dynamic files the folder becomes Level 2s Files beside the input folder, with
    // or without a slash at its end; otherwise it stays the input folder.
    const std::vector<Case> cases{
        {"cast01_L2.hdf", "/s/Level 2 Files", true, "cast01_", "cast01_L2s.hdf",
         "/s/Level 2s Files"},
        {"cast01_L2.hdf", "/s/Level 2 Files/", true, "cast01_", "cast01_L2s.hdf",
         "/s/Level 2s Files"},
        {"cast01_L2.hdf", "/s/Level 2 Files", false, "cast01_", "cast01_L2s.hdf",
         "/s/Level 2 Files"},
        {"my_cast_P2_L2.hdf", "/d", false, "my_cast_P2_", "my_cast_P2_L2s.hdf", "/d"},
        {"a_b_c_L2.hdf", "/d", false, "a_b_c_", "a_b_c_L2s.hdf", "/d"},
        {"plain.hdf", "/d", false, "", "L2s.hdf", "/d"},
    };
    for (const Case& k : cases) {
        setGlobal("DYNAMIC_FILES", Value(k.dynamic ? 1.0 : 0.0));
        const level2s::Level2sNames n =
            level2s::level2sNames(StepFiles("masterlevel2merging", k.file, k.dir));
        EXPECT_EQ(n.level2s_file_name, k.base) << k.file;
        EXPECT_EQ(n.level2s_hdf_file_name, k.hdf) << k.file;
        EXPECT_EQ(n.level2s_directory, k.folder) << k.file << " in " << k.dir;
    }
    // This test has no fixture to set the global again, so it puts an empty value back itself.
    setGlobal("DYNAMIC_FILES", Value());
}

TEST_F(Level2sStep, AMissingFileOrOneWithoutKnownKindsGivesUpWithItsLine) {
    // With dynamic files on, output would go to a folder of its own, so the check at the end can
    // tell from the missing folder that the step gave up before making anything.
    setGlobal("DYNAMIC_FILES", Value(1.0));
    fs::create_directories(dir_ / "Level 2 Files");
    const std::string level2Dir = (dir_ / "Level 2 Files").string();
    {
        CapturePrint cap;
        const LevelStepResult r = masterlevel2merging("none_L2.hdf", level2Dir);
        EXPECT_EQ(r.error, 1);
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_TRUE(r.directory.isEmpty());
        // The whole output is compared. The reading line is not part of it, since it is printed
        // only once the file has been opened, as the second half of the test shows.
        EXPECT_EQ(cap.text(),
                  "MasterLevel2Merging.zs: Unable to open HDF file none_L2.hdf: Hopen failed: No "
                  "such file or directory\n");
    }
    // This file is sound HDF but holds only kinds the reader leaves out, so the step gets past the
    // opening and stops because no group is left.
    Level2Builder b;
    b.channel(b.instrument("METEO", "Anc", "MET.cal"), "WIND", {3});
    b.channel(b.instrument("BRELO", "Anc", "B.cal"), "X", {3});
    {
        CapturePrint quiet;
        ASSERT_EQ(b.write(level2Dir, "meteo_L2.hdf"), 0);
    }
    CapturePrint cap;
    const LevelStepResult r = masterlevel2merging("meteo_L2.hdf", level2Dir);
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.directory.isEmpty());
    EXPECT_EQ(cap.text(),
              "(Level 2s) Reading HDF File: meteo_L2.hdf\n"
              "MasterLevel2Merging.zs: No valid instrument types for level 2s data "
              "processing for file ( meteo_L2.hdf )\n");
    EXPECT_FALSE(fs::exists(dir_ / "Level 2s Files"));
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// The file attributes of a level file by name.
std::map<std::string, std::string> fileAttributes(const std::string& file) {
    std::map<std::string, std::string> out;
    const hdf4::Result<hdf4::SdId> sd = hdf4::sdStart(file, hdf4::Access::Read);
    // A file that cannot be opened gives an empty map. The at() calls of the test then throw,
    // which fails it instead of passing over the missing file.
    if (!sd) return out;
    // The loop has no count to go by: it asks for attribute after attribute until the library
    // refuses an index, which happens just past the last one.
    for (std::int32_t k = 0;; ++k) {
        const hdf4::Result<hdf4::AttributeInfo> info = hdf4::sdAttrInfo(*sd, k);
        const hdf4::Result<Value> value = hdf4::sdReadAttr(*sd, k);
        if (!info || !value) break;
        out[info->name] = textOf(*value);
    }
    (void)hdf4::sdEnd(*sd);
    return out;
}

std::vector<std::string> groupNames(const std::string& file) {
    std::vector<std::string> out;
    hdf4::Result<hdf4::File> f = hdf4::File::open(file);
    if (!f) return out;
    // vLone lists the groups that lie in no other group, so only the top level of the file is
    // named.
    for (const hdf4::Ref ref : hdf4::vLone(f->id()).valueOr({})) {
        hdf4::Result<hdf4::Vgroup> vg = f->attachVgroup(ref);
        // CDF0.0 is the class the HDF4 library gives the group it keeps for its own SD data. It
        // would otherwise appear among the instrument groups, as the file attributes are written
        // through the SD interface.
        if (vg && hdf4::vGetClass(vg->id()).valueOr("") != "CDF0.0")
            out.push_back(hdf4::vGetName(vg->id()).valueOr("?"));
    }
    (void)f->commit();
    return out;
}

// A set, because the order in which a directory is listed is not defined. Names only and one level
// deep; a folder that does not exist throws.
std::set<std::string> folderEntries(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Runs the whole step on one cast, first without and then with the SeaBASS files, and checks
// folders, file names and printed lines each time. The content of the file is looked at once,
// after the loop, in what the second run left.
TEST_F(Level2sStep, ACastOfTwoHeadsAReferenceAndAGpsBecomesOneLevel2sFile) {
    setGlobal("DYNAMIC_FILES", Value(1.0));
    const fs::path level2Dir = dir_ / "Level 2 Files";
    fs::create_directories(level2Dir);
    {
        CapturePrint quiet;
        ASSERT_EQ(testing::castFile(40, 0.25, 180).write(level2Dir.string(), "cast01_L2.hdf"), 0)
            << quiet.text();
    }
    const fs::path out = dir_ / "Level 2s Files";
    // The ASCII tables come on every run, the SeaBASS files only when asked for.
    for (const double seabass : {0.0, 1.0}) {
        SCOPED_TRACE(seabass);
        // Clears the result of the pass before, so that its files cannot stand in for ones this
        // pass failed to write.
        fs::remove_all(out);
        setGlobal("SEABASS_L2S", Value(seabass));
        CapturePrint cap;
        const LevelStepResult r = masterlevel2merging("cast01_L2.hdf", level2Dir.string());
        ASSERT_EQ(r.error, 0) << cap.text();
        EXPECT_EQ(textOf(r.fileName), "cast01_L2s.hdf");
        EXPECT_EQ(textOf(r.directory), out.string());
        std::set<std::string> want{"cast01_L2s.hdf", "Ascii Files"};
        if (seabass == 1) want.insert("SeaBASS Files");
        EXPECT_EQ(folderEntries(out), want);
        for (const char* folder : {"Ascii Files", "SeaBASS Files"}) {
            // The SeaBASS folder is rightly absent on the first pass. Whether each folder should
            // exist has been settled by the comparison above.
            if (!fs::exists(out / folder)) continue;
            const std::set<std::string> tables = folderEntries(out / folder);
            EXPECT_FALSE(tables.empty()) << folder;
            for (const std::string& t : tables)
                EXPECT_TRUE(t.starts_with("cast01_") && t.ends_with("_L2s.dat")) << t;
        }
        const std::string text = cap.text();
        EXPECT_EQ(text.rfind("(Level 2s) Reading HDF File: cast01_L2.hdf\n", 0), 0u) << text;
        EXPECT_NE(text.find("(Level 2s) Writing HDF File: cast01_L2s.hdf\n"), std::string::npos);
        EXPECT_TRUE(text.ends_with("MasterLevel2Merging: Level 2s processing complete\n")) << text;
    }

    const std::string file = (out / "cast01_L2s.hdf").string();
    // Both profiler heads end up in one Profiler group, and the names are now in mixed case,
    // unlike the upper case of the reader.
    EXPECT_EQ(groupNames(file), (std::vector<std::string>{"Profiler", "Reference", "GPS"}));
    const std::map<std::string, std::string> attrs = fileAttributes(file);
    EXPECT_EQ(attrs.at("CRUISE"), "test");
    EXPECT_EQ(attrs.at("PROCESSING_LEVEL"), "2s");
    EXPECT_EQ(attrs.at("DEPTH_RESOLUTION"), "0.1 m");
    EXPECT_TRUE(attrs.contains("FILE_CREATION_TIME"));
    // 0.2 is the distanceSurface of the LU row for HED001.CAL in sensorTable. The other LU row has
    // 0.6, so the value also tells which row was used.
    EXPECT_EQ(platform::runtime::getGlobal("LS_DIST_SURF").scalarValue(), 0.2);
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(Level2sStep, ALevelFolderThatCannotBeMadeFailsTheFileWithItsLine) {
    setGlobal("DYNAMIC_FILES", Value(1.0));
    const fs::path level2Dir = dir_ / "Level 2 Files";
    fs::create_directories(level2Dir);
    {
        CapturePrint quiet;
        ASSERT_EQ(testing::castFile().write(level2Dir.string(), "cast01_L2.hdf"), 0);
    }
    // The stream is a temporary, closed at the end of the statement, so a plain file of that name
    // is on disk before the step runs and no folder can be made in its place.
    std::ofstream(dir_ / "Level 2s Files") << "a file where the folder goes";
    CapturePrint cap;
    const LevelStepResult r = masterlevel2merging("cast01_L2.hdf", level2Dir.string());
    EXPECT_EQ(r.error, 1);
    // The text searched for stops after the last colon because the reason that follows is worded
    // by the system.
    EXPECT_NE(
        cap.text().find("MasterLevel2Merging.zs: cannot write " +
                        (dir_ / "Level 2s Files" / "cast01_L2s.hdf").string() +
                        ": cannot create folder " + (dir_ / "Level 2s Files").string() + ": "),
        std::string::npos)
        << cap.text();
    // The writing line must not appear when the folder could not be made, or the output would
    // announce a file that never came.
    EXPECT_EQ(cap.text().find("Writing HDF File"), std::string::npos) << cap.text();
    EXPECT_EQ(folderEntries(level2Dir), std::set<std::string>{"cast01_L2.hdf"});
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// A depth step no set may hold, reaching the step by any way but the loader, fails the file
// with its line instead of filling memory with a grid that never ends.
TEST_F(Level2sStep, ADepthStepThatNeverAdvancesFailsTheFileWithALine) {
    {
        CapturePrint quiet;
        ASSERT_EQ(testing::castFile().write(dir_.string(), "cast03_L2.hdf"), 0);
    }
    // Three ways a grid fails to reach its end: 0 stays where it is, -10 moves away from it, and
    // NaN makes every comparison false. A guard written as step <= 0 would let NaN through, so the
    // check has to ask for step > 0.
    for (const double step : {0.0, -10.0, std::nan("")}) {
        SCOPED_TRACE(step);
        setGlobal("DEPTH_RESOLUTION", Value(step));
        CapturePrint cap;
        const LevelStepResult r = masterlevel2merging("cast03_L2.hdf", dir_.string());
        EXPECT_EQ(r.error, 1);
        EXPECT_NE(cap.text().find("MasterLevel2Merging.zs: Level 2s processing failed for file ( "
                                  "cast03_L2.hdf ): while forming the master coordinates: "
                                  "generateinterppressure: DEPTH_RESOLUTION is " +
                                  platform::runtime::num2str(step) + ", not a number above 0 cm"),
                  std::string::npos)
            << cap.text();
        // Dynamic files are off here, so output would land beside the input. Finding the input
        // alone shows that nothing was written.
        EXPECT_EQ(folderEntries(dir_), std::set<std::string>{"cast03_L2.hdf"});
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
    }
}

// Makes one HDF routine fail at a time, a read first and then three calls used in writing, and
// expects the same outcome for each: error 1, empty names, the input alone in the folder and no
// open identifier.
TEST_F(Level2sStep, AnHdfFaultWhileReadingOrWritingLeavesNoLevel2sFileAndNothingOpen) {
    {
        CapturePrint quiet;
        ASSERT_EQ(testing::castFile().write(dir_.string(), "cast02_L2.hdf"), 0);
    }
    // The line names the file, what was being done and the failed call.
    const std::vector<std::pair<const char*, const char*>> faults{
        {"VSread", "while reading table ED of group PROFILER: VSread failed on "},
        {"SDsetattr", "while writing the Level 2s file: SDsetattr failed on "},
        {"VSwrite", "while writing table ED_downcast of group Profiler: VSwrite failed on "},
        {"Vinsert", "while writing table ED_downcast of group Profiler: Vinsert failed on "}};
    for (const auto& [routine, stage] : faults) {
        hdf4::setFaultPlan({.routine = routine});
        CapturePrint cap;
        const LevelStepResult r = masterlevel2merging("cast02_L2.hdf", dir_.string());
        // Cleared straight after the step, so that neither the checks nor the next pass run with a
        // failing routine.
        hdf4::clearFaultPlan();
        EXPECT_EQ(r.error, 1) << routine;
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_NE(cap.text().find("MasterLevel2Merging.zs: Level 2s processing failed for file ( "
                                  "cast02_L2.hdf ): " +
                                  std::string(stage)),
                  std::string::npos)
            << cap.text();
        // The writing failures come when output is already under way, so this also covers a
        // half-made Level 2s file, which must not stay behind.
        EXPECT_EQ(folderEntries(dir_), std::set<std::string>{"cast02_L2.hdf"}) << routine;
        EXPECT_EQ(hdf4::openIdentifierCount(), 0) << routine;
    }
}

// Calls buildCoordinates on hand-made streams, without any file. Six samples with repeated depths
// come down to four, each with its time, and the depth grid is checked at two resolutions.
TEST(Level2sCoordinates, TheDowncastGivesDepthsTimesAndTheDepthGrid) {
    const std::vector<double> depth{0.5, 0.5, 0.75, 1.0, 1.0, 1.25};
    std::vector<double> tt;
    // A step of 1000 in the time tag is one second, so the six samples lie one second apart.
    for (int k = 0; k < 6; ++k) tt.push_back(100000000 + 1000 * k);
    level2s::Level2FileContents c;
    c.indexProfiler = Value::row({1});
    level2s::PreparedStreams s;
    // ED's down-cast is empty, so LU's gives the coordinates.
    s.Profiler =
        Value::record({{"depthED_downcast", Value()},
                       {"depthLU_downcast", Value::column(depth)},
                       {"timetag2LU_downcast", Value::column(tt)},
                       {"datetagLU_downcast", Value::column(std::vector<double>(6, 2026001))}});
    struct Case {
        double resolution;
        std::vector<double> grid;
    };
    // Both grids start at 0.5 and stay within the deepest sample, 1.25. Steps of 25 cm land on it
    // exactly; steps of 10 cm stop at 1.2, because 1.3 would lie below the cast.
    for (const Case& k :
         {Case{25, {0.5, 0.75, 1.0, 1.25}}, Case{10, {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2}}}) {
        setGlobal("DEPTH_RESOLUTION", Value(k.resolution));
        const Value co = level2s::buildCoordinates(c, s);
        EXPECT_EQ(co.fieldNames(),
                  (std::vector<std::string>{"depthDowncast", "timeDowncast", "indexDepthDowncast",
                                            "masterDepthDowncast", "masterTimeReference",
                                            "masterTimeDks"}));
        // Counted from 1, these are the first samples of each distinct depth: 0.5 at 1 and 2 keeps
        // 1, 0.75 is 3, 1.0 at 4 and 5 keeps 4, and 1.25 is 6.
        EXPECT_EQ(numbersOf(co.field("indexDepthDowncast")), (std::vector<double>{1, 3, 4, 6}));
        EXPECT_EQ(numbersOf(co.field("depthDowncast")),
                  (std::vector<double>{0.5, 0.75, 1.0, 1.25}));
        const std::vector<double> grid = numbersOf(co.field("masterDepthDowncast"));
        ASSERT_EQ(grid.size(), k.grid.size()) << k.resolution;
        for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i], k.grid[i], 1e-12);
        // Times are in days, so a difference times 86400 gives seconds.
        const std::vector<double> t = numbersOf(co.field("timeDowncast"));
        ASSERT_EQ(t.size(), 4u);
        // Samples 1, 3, 4 and 6 are 0, 2, 3 and 5 seconds after the first.
        for (auto [i, sec] : {std::pair{1, 2.0}, {2, 3.0}, {3, 5.0}})
            EXPECT_NEAR((t[i] - t[0]) * 86400, sec, 1e-4);
        EXPECT_TRUE(co.field("masterTimeReference").isEmpty());
        EXPECT_TRUE(co.field("masterTimeDks").isEmpty());
    }
}

// A down-cast whose first or last sample has no depth (a pressure glitch the Level 2 step took
// out) keeps those samples, and the grid runs between the depths the cast has.
TEST(Level2sCoordinates, SamplesWithoutADepthDoNotBoundTheDepthGrid) {
    setGlobal("DEPTH_RESOLUTION", Value(25.0));
    struct Case {
        std::vector<double> depth, grid;
    };
    // The grid sits on multiples of the step, not on the first sample: for depths 0.3 to 0.9 and
    // 25 cm the first multiple inside is 0.5 and the last 0.75. NaN at either end is passed over,
    // and a cast with no depth at all gives an empty grid rather than an error.
    for (const Case& k : {Case{{NAN, 0.5, 0.75, NAN, 1.0, NAN}, {0.5, 0.75, 1.0}},
                          Case{{0.3, 0.6, 0.9, NAN}, {0.5, 0.75}}, Case{{NAN, NAN}, {}}}) {
        SCOPED_TRACE(::testing::PrintToString(k.depth));
        const std::size_t n = k.depth.size();
        level2s::Level2FileContents c;
        c.indexProfiler = Value::row({1});
        level2s::PreparedStreams s;
        s.Profiler = Value::record(
            {{"depthED_downcast", Value::column(k.depth)},
             {"timetag2ED_downcast", Value::column(std::vector<double>(n, 100000000))},
             {"datetagED_downcast", Value::column(std::vector<double>(n, 2026001))}});
        const Value co = level2s::buildCoordinates(c, s);
        // Every sample is kept, those without a depth too. NaN never equals NaN, so the two in the
        // last case are not merged as repeated depths.
        EXPECT_EQ(co.field("depthDowncast").numel(), n);
        const std::vector<double> grid = numbersOf(co.field("masterDepthDowncast"));
        ASSERT_EQ(grid.size(), k.grid.size());
        for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i], k.grid[i], 1e-12);
    }
}

TEST(Level2sCoordinates, TimeGridsOfTheReferenceAndTheAboveWaterRadiometer) {
    const double day = 1.0 / 86400;
    // Near 739000 neighbouring doubles are about 1e-10 days, or 0.00001 seconds, apart. That is
    // why the seconds below are compared with a tolerance of 1e-4 and not exactly.
    const double t0 = 739000.5;
    // Three samples at 0, 1 and 3 seconds: three points, 1.5 seconds apart.
    const Value grid = level2s::timeGrid(std::vector<double>{t0, t0 + day, t0 + 3 * day});
    ASSERT_EQ(grid.numel(), 3u);
    // The span of 3 seconds is split evenly over the sample count: 3 / (3 - 1) = 1.5. The middle
    // point therefore lies at 1.5 seconds, not at the sample's 1.
    EXPECT_NEAR((grid.number(1) - t0) / day, 1.5, 1e-4);
    EXPECT_EQ(grid.number(2), t0 + 1.5 * day * 2);

    level2s::Level2FileContents c;
    c.indexReference = Value::row({1});
    c.indexDks = Value::row({2});
    level2s::PreparedStreams s;
    // ES has no times: LS gives them. The record's ancillary is the profiler's, not the
    // reference's.
    s.Reference = Value::record({{"timetag2ES", Value()},
                                 {"timetag2LS", Value::column({100000000, 100001000})},
                                 {"datetagLS", Value::column({2026001, 2026001})}});
    s.Ancillary = Value::record({{"mode", Value("Profiler")}});
    // An ES time field under a longer name is no ES time field: LI's times count.
    s.Dks = Value::record({{"timetag2ESx", Value::column({1, 2})},
                           {"timetag2LI", Value::column({100000000, 100002000, 100004000})},
                           {"datetagLI", Value::column({2026001, 2026001, 2026001})}});
    // The sample counts differ on purpose, so the length of a grid tells its source: 2 from LS, 3
    // from LI, and 2 for the DKS would mean that timetag2ESx had been taken.
    Value co = level2s::buildCoordinates(c, s);
    EXPECT_EQ(co.field("masterTimeReference").numel(), 2u);
    EXPECT_EQ(co.field("masterTimeDks").numel(), 3u);

    // An ancillary of the reference gives the reference times whatever the sensors hold.
    s.Ancillary =
        Value::record({{"mode", Value("reference")},
                       {"timetag2", Value::column({100000000, 100000500, 100001000, 100001500})},
                       {"datetag", Value::column({2026001, 2026001, 2026001, 2026001})}});
    // The mode is now the reference's, so its four times win over the two of LS. It is written in
    // lower case here and still counts.
    co = level2s::buildCoordinates(c, s);
    EXPECT_EQ(co.field("masterTimeReference").numel(), 4u);

    // No DKS sensor has a time now, while its index is still set. That is an error and not an
    // empty grid; the reference streams are unchanged, so the throw comes from the DKS.
    s.Dks = Value::record({{"timetag2LT", Value()}});
    EXPECT_THROW(level2s::buildCoordinates(c, s), platform::runtime::RuntimeError);
}

// The ways a damaged Level 2 file breaks the merge, each told by one line naming the file and
// what the step was doing, as the runtime's bare error text alone would not.
TEST_F(Level2sStep, ADamagedLevel2FileIsNamedWithTheStageItBrokeIn) {
    // The first profiler head's sensors are ED, PRES, TIMETAG2, DATETAG and TIMER.
    const auto without = [](std::size_t sensor) {
        Level2Builder b = testing::castFile();
        // Names, field lists, units and data are parallel lists, so the same entry has to go from
        // all four. Dropping it from one alone would shift the rest against each other and break
        // the file in another way than intended.
        for (Value* cells : {&b.SensorC, &b.ExtC, &b.UnitsC, &b.DatC}) {
            // Only cell 0, the first head, is cut. The other groups stay whole, so the trouble
            // comes from one head lacking what the merge needs.
            const Value head = cells->cellAt(0);
            std::vector<Value> kept;
            for (std::size_t k = 0; k < head.numel(); ++k)
                if (k != sensor) kept.push_back(head.cellAt(k));
            cells->setCell(0, Value::cellRow(std::move(kept)));
        }
        return b;
    };
    // The numbers count from 0 in the sensor order given above: 1 is PRES, 2 is TIMETAG2 and 3 is
    // DATETAG. Missing pressure already stops the merging of the profiler streams, while missing
    // time or date tags get through that and fail when the GPS fixes are merged.
    const struct {
        const char* what;
        Level2Builder file;
        const char* stage;
        const char* error;
    } cases[] = {
        {"a head without its pressure", without(1), "while merging the Profiler streams",
         "Index exceeds matrix dimensions."},
        {"a head without its time tags", without(2), "while merging the GPS fixes into the cast",
         "Matrix dimensions must agree."},
        {"a head without its date tags", without(3), "while merging the GPS fixes into the cast",
         "Matrix dimensions must agree."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        {
            CapturePrint quiet;
            // The writer accepts the cut file, so what fails later is the merge and not the
            // reading of a broken HDF file.
            ASSERT_EQ(c.file.write(dir_.string(), "bad_L2.hdf"), 0) << quiet.text();
        }
        CapturePrint cap;
        const LevelStepResult r = masterlevel2merging("bad_L2.hdf", dir_.string());
        EXPECT_EQ(r.error, 1);
        // The newline belongs to the text searched for, so the runtime's message has to end the
        // line with nothing added after it.
        EXPECT_NE(cap.text().find("MasterLevel2Merging.zs: Level 2s processing failed for file ( "
                                  "bad_L2.hdf ): " +
                                  std::string(c.stage) + ": " + c.error + "\n"),
                  std::string::npos)
            << cap.text();
        EXPECT_EQ(folderEntries(dir_), std::set<std::string>{"bad_L2.hdf"});
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
    }
}

// The exports are outputs of the step: those that cannot be written are named with why and
// counted, the Level 2s file is written and the step succeeds.
TEST_F(Level2sStep, ExportsThatCannotBeWrittenAreCounted) {
    setGlobal("SEABASS_L2S", Value(1.0));
    {
        CapturePrint quiet;
        ASSERT_EQ(testing::castFile().write(dir_.string(), "cast03_L2.hdf"), 0);
    }
    // Blocks only the ASCII folder. The Level 2s file and the SeaBASS folder go to the same
    // directory and can still be made.
    std::ofstream(dir_ / "Ascii Files") << "a file where the folder belongs";
    CapturePrint cap;
    const LevelStepResult r = masterlevel2merging("cast03_L2.hdf", dir_.string());
    EXPECT_EQ(r.error, 0) << cap.text();
    EXPECT_TRUE(fs::exists(dir_ / "cast03_L2s.hdf"));
    // One table per optical stream: the profiler's Lu and Ed, the reference's Es.
    EXPECT_EQ(r.unwrittenOutputs, 3u) << cap.text();
    // Each table gets a line of its own, so the first failure does not end the export of the
    // others. The reason is the system's text for a path that runs through a plain file.
    for (const char* stream : {"Lu", "Ed", "Es"})
        EXPECT_NE(
            cap.text().find(
                "write_ascii_file: Unable to open a new ASCII file to write to. "
                "Unable to write file " +
                (dir_ / "Ascii Files" / ("cast03_" + std::string(stream) + "_L2s.dat")).string() +
                ": Not a directory.\n"),
            std::string::npos)
            << stream << "\n"
            << cap.text();
    // The SeaBASS files, one for each of the same three streams, are written although every ASCII
    // table failed.
    EXPECT_EQ(folderEntries(dir_ / "SeaBASS Files").size(), 3u);
}

}  // namespace
}  // namespace kelvara
