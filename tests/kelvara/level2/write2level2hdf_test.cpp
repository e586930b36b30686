// The Level 2 writer, read back with the Level 1b reader and the typed HDF4 layer.
#include "kelvara/level2/write2level2hdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kelvara/level2/define_optic_vdata_type.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/levelfile/test_support.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::Value;

// Stands for a gap in the test data; since NaN is unequal to itself, lists that hold it are
// compared through sameNumbers and not with ==.
constexpr double kWriterNaN = std::numeric_limits<double>::quiet_NaN();

// A cell that holds no text becomes the marker "<not text>", so a wrongly typed entry shows up as
// a readable mismatch in the list comparison and text() is called on character cells only.
std::vector<std::string> writerTexts(const Value& list) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < list.numel(); ++k)
        out.push_back(list.cellAt(k).isChar() ? list.cellAt(k).text() : "<not text>");
    return out;
}

// NaN compares equal to NaN, everything else exactly.
bool sameNumbers(const Value& v, const std::vector<double>& want) {
    const auto n = v.numbers();
    // Lengths are compared first, so the loop below can index both lists without running past the
    // shorter one.
    if (n.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!(n[i] == want[i] || (std::isnan(n[i]) && std::isnan(want[i])))) return false;
    return true;
}

// Text records of one column each (rows = characters), as the level cells hold them.
Value textColumns(const std::vector<std::string>& records) {
    // The first record sets the width for the whole matrix, so the records must have equal length.
    // An empty list gives a 0 by 0 character matrix.
    const std::size_t width = records.empty() ? 0 : records[0].size();
    Value m = Value::zeros(width, records.size(), platform::runtime::ClassId::Char);
    auto chars = m.mutableChars();
    // Storage is column by column, one record per column: with 8-character records the first
    // character of the second record lands at index 8.
    for (std::size_t r = 0; r < records.size(); ++r)
        for (std::size_t c = 0; c < width; ++c) chars[r * width + c] = records[r][c];
    return m;
}

// The level cells the step hands to the writer, built one instrument and sensor at a time.
struct Level2Cells : testing::SetLists {
    // Both lists start empty, which is the no-tags input of
    // EmptyTagsAndAnInstrumentWithoutSensors. The per-instrument lists come from the base struct.
    Value fulltagC = Value::cell(1, 0), tagDatC = Value::cell(1, 0);

    // Returns the index of the new instrument, which sensor() needs. Attribute names and values
    // pair up by position.
    std::size_t instrument(const std::string& type, std::vector<std::string> names = {},
                           std::vector<Value> values = {}) {
        // The current length is the index of the next free place. Each list below is written at
        // this same index, which keeps them parallel; skipping one would shift the instruments
        // against each other.
        const std::size_t i = Instrument_TypeC.numel();
        Instrument_TypeC.setCell(i, Value(type));
        // An instrument starts with empty sensor lists rather than unset cells, so sensor() can
        // append to them, and an instrument that gets no sensors is still valid input.
        for (Value* c : {&SensorC, &ExtC, &UnitsC, &DatC}) c->setCell(i, Value::cell(1, 0));
        // The position frames are left empty here. The tests pass them as a sensor named POSFRAME,
        // and the Level 1b reader returns those numbers in its own PosFrameC.
        PosFrameC.setCell(i, Value());
        ASensorC.setCell(i, Value::cellstrRow(names));
        ADatC.setCell(i, Value::cellRow(std::move(values)));
        return i;
    }
    // Appends one sensor to instrument i, which must come from instrument(). The comma list in ext
    // names the channels, and units and channels follow the same order; nothing here checks that
    // the counts agree, which the failure test uses.
    void sensor(std::size_t i, const std::string& name, const std::string& ext,
                const std::vector<std::string>& units, std::vector<Value> channels) {
        for (auto [cell, v] :
             std::vector<std::pair<Value*, Value>>{{&SensorC, Value(name)},
                                                   {&ExtC, Value(ext)},
                                                   {&UnitsC, Value::cellstrRow(units)},
                                                   {&DatC, Value::cellRow(std::move(channels))}}) {
            // The inner list is taken out, extended and stored back, once for each of the four
            // lists, so name, channel names, units and data of a sensor share one position.
            Value inst = cell->cellAt(i);
            inst.appendCell(std::move(v));
            cell->setCell(i, std::move(inst));
        }
    }
    // Passes on the writer's error flag: 0 for a written file, 1 for a failure.
    double write(const fs::path& dir, const std::string& name) const {
        return write2level2hdf(dir.string(), name, fulltagC, tagDatC, *this);
    }
};

// What the typed layer sees of a written file: per vgroup its name, class, attribute count and
// member count, and per vdata name its class and fields.
struct FileView {
    struct Group {
        std::string name, cls;
        // A count that the library cannot deliver is stored as -1, so it cannot pass for a real
        // count of zero.
        std::int32_t attributes = 0, members = 0;
    };
    std::vector<Group> groups;
    std::string vdataClass(const std::string& name) const { return info(name).first; }
    std::vector<std::string> vdataFields(const std::string& name) const {
        return info(name).second;
    }

    // Collects the groups once, at construction, while the vdata queries reopen the file on each
    // call. A file that does not open fails the test and leaves the group list empty, so callers
    // check its size before indexing.
    explicit FileView(const fs::path& p) : path(p) {
        auto file = hdf4::File::open(p);
        EXPECT_TRUE(file.ok()) << p;
        if (!file) return;
        // Lone vgroups are those that belong to no other vgroup, which is the level at which the
        // instruments are found.
        for (const hdf4::Ref ref : hdf4::vLone(file->id()).valueOr({})) {
            auto vg = file->attachVgroup(ref);
            if (!vg) continue;
            Group g{hdf4::vGetName(vg->id()).valueOr("?"), hdf4::vGetClass(vg->id()).valueOr("?"),
                    hdf4::vNAttrs(vg->id()).valueOr(-1), hdf4::vNTagRefs(vg->id()).valueOr(-1)};
            // CDF0.0 is the class the HDF4 library gives to the vgroup of its own SD interface.
            // Without this filter it would be counted as an instrument and the group sizes
            // expected by the tests would be off.
            if (g.cls != "CDF0.0") groups.push_back(g);
        }
        (void)file->commit();
    }

  private:
    std::pair<std::string, std::vector<std::string>> info(const std::string& name) const {
        auto file = hdf4::File::open(path);
        if (!file) return {};
        // Not found and a failed search both end up as 0. The search is by name over the whole
        // file, so a name used under two instruments, such as POSFRAME in the worked example,
        // cannot be told apart here.
        const hdf4::Ref ref = hdf4::vsFind(file->id(), name).valueOr(0);
        std::pair<std::string, std::vector<std::string>> out{"<none>", {}};
        if (ref > 0) {
            // The handle lives only inside this block, so it is gone before the file is committed.
            auto vd = file->attachVdata(ref);
            if (vd)
                out = {hdf4::vsGetClass(vd->id()).valueOr("?"),
                       hdf4::vsGetFields(vd->id()).valueOr({})};
        }
        (void)file->commit();
        return out;
    }
    fs::path path;
};

// Each test writes into its own temporary folder with the wavelength window set to 400 to 700.
// SetUp sets both globals afresh, so the bounds that DarkNamingAndTheWindowBounds leaves behind do
// not reach another test.
class Level2Writer : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::runtime::setGlobal("OUT_MIN_WLEN", Value(400.0));
        platform::runtime::setGlobal("OUT_MAX_WLEN", Value(700.0));
    }
    // A set makes the result independent of the order in which the directory is listed. Tests
    // compare it whole, so a leftover partial or temporary file fails them as well as a missing
    // one.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }
};

// A profiler with the worked example's ED, derived and text sensors, and a shutter-dark
// reference whose attribute value comes as a cell.
Level2Cells workedExample() {
    // The values are chosen so that each rule of the writer has something to act on; several tests
    // share them, so a change here also changes what those tests must expect.
    Level2Cells c;
    // PROCESSING_LEVEL is supplied with the value "1b" to show that the writer replaces it in
    // place. FILE_CREATION_TIME is left out, so it has to be appended at the end.
    c.fulltagC = Value::cellstrRow({"CRUISE", "PROCESSING_LEVEL", "PRESSURE-TARE"});
    c.tagDatC = Value::cellRow({Value("c1"), Value("1b"), Value("10.5")});
    const std::size_t p =
        c.instrument("Profiler", {"FrameType", "Media"}, {Value("ShutterLight"), Value("Water")});
    // 380.0 and 710.2 lie outside the window, while 400.0 and 700.0 sit exactly on its bounds and
    // stay. Each channel has its own unit and data, so a filter that dropped names but not the
    // matching units or columns would be noticed.
    c.sensor(p, "ED", "380.0,400.0,412.5,700.0,710.2", {"u1", "u2", "u3", "u4", "u5"},
             {Value::row({1, 2}), Value::row({kWriterNaN, 3}), Value::row({-999, 4}),
              Value::row({5, kWriterNaN}), Value::row({6, 7})});
    // The quotation marks are part of the unit text and must come back unchanged.
    c.sensor(p, "ABS_TILT", "NONE", {"'degrees'"}, {Value::row({1.5, -999})});
    c.sensor(p, "DATETAG", "NONE", {"yyyymmdd"}, {textColumns({"20261216", "20261217"})});
    c.sensor(p, "POSFRAME", "NONE", {"n"}, {Value::row({1, 2})});
    // The lower-case attribute name and the value wrapped in a cell must both still be recognised
    // as a shutter-dark frame type.
    const std::size_t r =
        c.instrument("Reference", {"frametype"}, {Value::cellRow({Value("ShutterDark")})});
    // Es is a radiometric kind under a dark reference, so it is the one sensor here that gets the
    // _DARK suffix. The blank after the comma is deliberate input.
    c.sensor(r, "Es", "412.5, 443.0", {"e1", "e2"}, {Value::row({8}), Value::row({9})});
    c.sensor(r, "Li", "380.0,710.0", {"l1", "l2"}, {Value::row({10}), Value::row({11})});
    c.sensor(r, "TIMER", "SEC", {"s"}, {Value::row({0.5})});
    c.sensor(r, "POSFRAME", "NONE", {"n"}, {Value::row({3})});
    return c;
}

// Writes the shared example and follows it through the reader: file tags, instruments, sensors,
// channels, then attributes. The typed view at the end covers the vdata and vgroup classes.
TEST_F(Level2Writer, WorkedExampleReadsBackWithTheLevel1bReader) {
    CapturePrint cap;
    ASSERT_EQ(workedExample().write(dir_, "CAST01_L2.hdf"), 0) << cap.text();
    EXPECT_EQ(cap.text(), "(Level 2) Writing HDF File: CAST01_L2.hdf\n");
    EXPECT_EQ(entries(), std::set<std::string>{"CAST01_L2.hdf"});

    const GetLevel1bDataResult l = get_level1b_data(folder(), "CAST01_L2.hdf");
    ASSERT_EQ(l.error, 0) << cap.text();
    // A tag already present keeps its place and takes the writer's value.
    EXPECT_EQ(writerTexts(l.fulltagC),
              (std::vector<std::string>{"CRUISE", "PROCESSING_LEVEL", "PRESSURE-TARE",
                                        "FILE_CREATION_TIME"}));
    EXPECT_EQ(l.tagDatC.cellAt(1).text(), "2");
    EXPECT_EQ(l.tagDatC.cellAt(2).text(), "10.5");
    // Only the shape of the creation time can be checked, because its value changes with every
    // run; "16-Dec-2026 09:05:00" would match.
    EXPECT_TRUE(std::regex_match(l.tagDatC.cellAt(3).text(),
                                 std::regex(R"(\d\d-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d)")))
        << l.tagDatC.cellAt(3).text();

    EXPECT_EQ(writerTexts(l.Instrument_TypeC), (std::vector<std::string>{"Profiler", "Reference"}));
    EXPECT_EQ(writerTexts(l.SensorC.cellAt(0)),
              (std::vector<std::string>{"ED", "ABS_TILT", "DATETAG", "POSFRAME"}));
    // Li and TIMER belong to the same dark reference as Es but keep their names: the suffix goes
    // to optical sensors only.
    EXPECT_EQ(writerTexts(l.SensorC.cellAt(1)),
              (std::vector<std::string>{"Es_DARK", "Li", "TIMER", "POSFRAME"}));
    // The window keeps channels 2 to 4 with their own data and units; NaN and -999 unchanged.
    EXPECT_EQ(l.ExtC.cellAt(0).cellAt(0).text(), "400.0,412.5,700.0");
    EXPECT_EQ(writerTexts(l.UnitsC.cellAt(0).cellAt(0)),
              (std::vector<std::string>{"u2", "u3", "u4"}));
    const Value& ed = l.DatC.cellAt(0).cellAt(0);
    ASSERT_EQ(ed.numel(), 3u);
    EXPECT_TRUE(sameNumbers(ed.cellAt(0), {kWriterNaN, 3}));
    EXPECT_TRUE(sameNumbers(ed.cellAt(1), {-999, 4}));
    EXPECT_TRUE(sameNumbers(ed.cellAt(2), {5, kWriterNaN}));
    EXPECT_EQ(writerTexts(l.UnitsC.cellAt(0).cellAt(1)), (std::vector<std::string>{"'degrees'"}));
    EXPECT_TRUE(sameNumbers(l.DatC.cellAt(0).cellAt(1).cellAt(0), {1.5, -999}));
    const Value& date = l.DatC.cellAt(0).cellAt(2).cellAt(0);
    ASSERT_TRUE(date.isChar());
    // Rows are the characters of one record and columns the records, so two dates of eight
    // characters come back as 8 by 2.
    EXPECT_EQ(date.rows(), 8u);
    EXPECT_TRUE(date.equals(textColumns({"20261216", "20261217"})));
    // The library cannot select a field named with a leading blank: the blank after a comma
    // goes. Ancillary Li keeps the channels outside the window.
    EXPECT_EQ(l.ExtC.cellAt(1).cellAt(0).text(), "412.5,443.0");
    EXPECT_EQ(l.ExtC.cellAt(1).cellAt(1).text(), "380.0,710.0");
    EXPECT_TRUE(sameNumbers(l.DatC.cellAt(1).cellAt(1).cellAt(1), {11}));
    EXPECT_EQ(writerTexts(l.ASensorC.cellAt(1)), (std::vector<std::string>{"frametype"}));
    // The value was handed over inside a cell and is read back as plain text.
    EXPECT_EQ(writerTexts(l.ADatC.cellAt(1)), (std::vector<std::string>{"ShutterDark"}));

    const FileView view(dir_ / "CAST01_L2.hdf");
    EXPECT_EQ(view.vdataClass("ED"), "OPTIC");
    EXPECT_EQ(view.vdataClass("Es_DARK"), "OPTIC");
    for (const char* anc : {"ABS_TILT", "DATETAG", "Li", "TIMER"})
        EXPECT_EQ(view.vdataClass(anc), "ANCILLARY") << anc;
    ASSERT_EQ(view.groups.size(), 2u);
    EXPECT_EQ(view.groups[0].cls, "NONE");
}

// Checks the same example with pyhdf, so a mistake that the project's own writer and reader share
// would still show.
TEST_F(Level2Writer, IndependentReaderSeesClassesTypesOrdersAndUnits) {
    KELVARA_NEED_PYHDF();
    CapturePrint cap;
    ASSERT_EQ(workedExample().write(dir_, "i_L2.hdf"), 0) << cap.text();
    // Prints one line per vdata: name, class, interlace, record count, then a tuple of name, type,
    // order and unit for each field. A field without a Units attribute prints an empty unit
    // instead of stopping the script.
    const std::string script =
        "import sys\n"
        "from pyhdf.HDF import HDF\n"
        "import pyhdf.VS\n"
        "h = HDF(sys.argv[1])\n"
        "vs = h.vstart()\n"
        "for ref in [r[2] for r in vs.vdatainfo()]:\n"
        "    v = vs.attach(ref)\n"
        "    fields = [(fi._name, fi._type, fi._order, fi.attrinfo().get('Units', ('', '', '', "
        "''))[2])"
        " for fi in [v.field(x[0]) for x in v.fieldinfo()]]\n"
        "    print(v._name, v._class, v._interlace, v._nrecs, fields)\n"
        "    v.detach()\n";
    std::ofstream(dir_ / "read.py") << script;
    // Error output is merged into the text, so when the script fails its traceback appears in the
    // message of the failed expectation.
    const std::string out =
        testing::runTool(testing::testPython() + " '" + (dir_ / "read.py").string() + "' '" +
                         (dir_ / "i_L2.hdf").string() + "' 2>&1");
    // 6 is double, 4 char8; no interlace is 1.
    for (const char* line :
         {"ED OPTIC 1 2 [('400.0', 6, 1, 'u2'), ('412.5', 6, 1, 'u3'), ('700.0', 6, 1, 'u4')]",
          "ABS_TILT ANCILLARY 1 2 [('NONE', 6, 1, \"'degrees'\")]",
          "DATETAG ANCILLARY 1 2 [('NONE', 4, 8, 'yyyymmdd')]",
          "Es_DARK OPTIC 1 1 [('412.5', 6, 1, 'e1'), ('443.0', 6, 1, 'e2')]",
          "Li ANCILLARY 1 1 [('380.0', 6, 1, 'l1'), ('710.0', 6, 1, 'l2')]"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Case does not matter but the whole name must match: "EDX", "E" and "ED " with its trailing blank
// are all ancillary. Li is ancillary too, which is why the worked example keeps its channels
// outside the window.
TEST(DefineOpticVdataType, UpperCasedRadiometricKinds) {
    for (const char* s : {"LU", "ld", "Lt", "EU", "ed", "Ed", "ED", "LS", "es", "EF"})
        EXPECT_EQ(define_optic_vdata_type(s), "OPTIC") << s;
    for (const char* s : {"Li", "LV", "Ev", "PRES", "", "EDX", "E", "ED "})
        EXPECT_EQ(define_optic_vdata_type(s), "ANCILLARY") << s;
}

TEST_F(Level2Writer, DarkNamingAndTheWindowBounds) {
    // One row of input with the vdata name and the field list expected from it.
    struct Case {
        Value frameType;
        std::string attrName;
        double minW, maxW;
        std::string vdata;
        std::vector<std::string> fields;
    };
    // The frame type value is matched with its case, so "shutterdark" adds no suffix, while the
    // attribute name is matched without it, so "FRAMETYPE" works. Both bounds are inclusive. With
    // 400.5 to 699.9 neither 400 nor 700 fits, and with the bounds swapped no wavelength can
    // satisfy both.
    const std::vector<Case> cases{
        {Value("shutterdark"), "FrameType", 400, 700, "ES", {"400", "700"}},
        {Value("ShutterLight"), "FrameType", 400, 700, "ES", {"400", "700"}},
        {Value("ShutterDark"), "FRAMETYPE", 400, 700, "ES_DARK", {"400", "700"}},
        {Value("ShutterDark"), "FrameType", 400.5, 699.9, "ES_DARK", {}},
        {Value("Normal"), "FrameType", 700, 400, "ES", {}},
    };
    for (const Case& k : cases) {
        // Must be set before the write; these values replace those from SetUp.
        platform::runtime::setGlobal("OUT_MIN_WLEN", Value(k.minW));
        platform::runtime::setGlobal("OUT_MAX_WLEN", Value(k.maxW));
        Level2Cells c;
        const std::size_t i = c.instrument("Reference", {k.attrName}, {k.frameType});
        c.sensor(i, "ES", "400,700", {"a", "b"}, {Value::row({1}), Value::row({2})});
        c.sensor(i, "TIMER", "SEC", {"s"}, {Value::row({1})});
        CapturePrint cap;
        ASSERT_EQ(c.write(dir_, "d_L2.hdf"), 0) << cap.text();
        const FileView view(dir_ / "d_L2.hdf");
        EXPECT_EQ(view.vdataClass(k.vdata), "OPTIC") << k.vdata;
        EXPECT_EQ(view.vdataFields(k.vdata), k.fields) << k.vdata;
        EXPECT_EQ(view.vdataClass("TIMER"), "ANCILLARY");
        // A sensor left without fields still gets its vdata; the field definition says so.
        EXPECT_EQ(cap.text().find("set_vdata_fields: ERROR! check the fields") != std::string::npos,
                  k.fields.empty())
            << cap.text();
        ASSERT_EQ(view.groups.size(), 1u);
        // The two members are ES and TIMER, also in the cases where ES has lost all its channels.
        EXPECT_EQ(view.groups[0].members, 2);
    }
}

// An instrument without sensors still gets its vgroup with both attributes, one text and one
// number, but no members. With no tags supplied, the file carries just the two that the writer
// adds itself.
TEST_F(Level2Writer, EmptyTagsAndAnInstrumentWithoutSensors) {
    Level2Cells c;
    c.instrument("DKS", {"FrameType", "SN"}, {Value("Normal"), Value(42.0)});
    const std::size_t p = c.instrument("Profiler", {"FrameType"}, {Value("Normal")});
    c.sensor(p, "POSFRAME", "NONE", {"n"}, {Value::row({1})});
    CapturePrint cap;
    ASSERT_EQ(c.write(dir_, "e_L2.hdf"), 0) << cap.text();
    const GetLevel1bDataResult l = get_level1b_data(folder(), "e_L2.hdf");
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(writerTexts(l.fulltagC),
              (std::vector<std::string>{"PROCESSING_LEVEL", "FILE_CREATION_TIME"}));
    const FileView view(dir_ / "e_L2.hdf");
    ASSERT_EQ(view.groups.size(), 2u);
    EXPECT_EQ(view.groups[0].name, "DKS");
    EXPECT_EQ(view.groups[0].cls, "NONE");
    EXPECT_EQ(view.groups[0].attributes, 2);
    EXPECT_EQ(view.groups[0].members, 0);
    EXPECT_EQ(view.groups[1].members, 1);
}

// No frames is not the same as no channels: the fields are defined as usual and the vdatas simply
// hold no records.
TEST_F(Level2Writer, AnInstrumentWithoutFramesKeepsItsTables) {
    Level2Cells c;
    const std::size_t p = c.instrument("Profiler", {"FrameType"}, {Value("Normal")});
    c.sensor(p, "PRES", "PRES", {"dbar"}, {Value::row({})});
    c.sensor(p, "ED", "412.5", {"u"}, {Value::row({})});
    CapturePrint cap;
    ASSERT_EQ(c.write(dir_, "z_L2.hdf"), 0) << cap.text();
    const FileView view(dir_ / "z_L2.hdf");
    ASSERT_EQ(view.groups.size(), 1u);
    EXPECT_EQ(view.groups[0].members, 2);
    EXPECT_EQ(view.vdataFields("PRES"), std::vector<std::string>{"PRES"});
    EXPECT_EQ(view.vdataFields("ED"), std::vector<std::string>{"412.5"});
}

TEST_F(Level2Writer, AChannelWithoutAUnitIsReportedAndLeavesItAndTheLaterOnesWithoutUnits) {
    Level2Cells c;
    const std::size_t p = c.instrument("Profiler");
    // The empty unit sits in the middle, so the channel before it shows that earlier units survive
    // and the one after it that later units are not set.
    c.sensor(p, "TILT", "Roll,Pitch,Yaw", {"deg", "", "rad"},
             {Value::row({1, 2}), Value::row({3, 4}), Value::row({5, 6})});
    c.sensor(p, "PRES", "PRES", {"dbar"}, {Value::row({7, 8})});
    CapturePrint cap;
    // The missing unit is a warning only, and the write still counts as a success.
    ASSERT_EQ(c.write(dir_, "u_L2.hdf"), 0) << cap.text();
    EXPECT_NE(cap.text().find("set_vdata_fileds: WARNING!!! problem in setting attributes\n"
                              "Units\n"),
              std::string::npos)
        << cap.text();
    // Read through LevelFile because its units are optional values, which show directly that an
    // attribute is absent.
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(dir_ / "u_L2.hdf");
    ASSERT_TRUE(file.ok());
    const std::vector<levelfile::GroupInfo> groups = file->groups().valueOr({});
    const auto profiler = std::find_if(groups.begin(), groups.end(),
                                       [](const auto& g) { return g.name == "Profiler"; });
    ASSERT_NE(profiler, groups.end());
    const std::vector<levelfile::Table> tables = file->readGroup(profiler->ref).valueOr({});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].fieldList(), "Roll,Pitch,Yaw");
    EXPECT_EQ(tables[0].unitText(0), "deg");
    EXPECT_FALSE(tables[0].units[1].has_value());
    EXPECT_FALSE(tables[0].units[2].has_value());
    // Column 2 is Yaw and record 1 its second value: the data is complete although the unit "rad"
    // was not stored.
    EXPECT_EQ(tables[0].columns[2].number(1), 6);
    // The next sensor sets its units again.
    EXPECT_EQ(tables[1].unitText(0), "dbar");
}

// The second write has fewer instruments and sensors than the first, so anything carried over from
// the earlier file, such as the Reference group, would show in the lists below.
TEST_F(Level2Writer, ReplacesAnEarlierFileWhole) {
    Level2Cells first = workedExample();
    Level2Cells second;
    const std::size_t i = second.instrument("Profiler", {"FrameType"}, {Value("Normal")});
    second.sensor(i, "POSFRAME", "NONE", {"n"}, {Value::row({7, 8, 9})});
    CapturePrint cap;
    ASSERT_EQ(first.write(dir_, "r_L2.hdf"), 0);
    ASSERT_EQ(second.write(dir_, "r_L2.hdf"), 0);
    const GetLevel1bDataResult l = get_level1b_data(folder(), "r_L2.hdf");
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(writerTexts(l.Instrument_TypeC), (std::vector<std::string>{"Profiler"}));
    EXPECT_TRUE(sameNumbers(l.PosFrameC.cellAt(0), {7, 8, 9}));
    EXPECT_EQ(entries(), std::set<std::string>{"r_L2.hdf"});
}

// Goes from failures before anything is written, through mismatched cells, to a library fault at
// each later stage. In every case the result is 1, a message names the file, and the folder looks
// as it did before.
TEST_F(Level2Writer, FailuresReturnOneAndLeaveNothing) {
    const Level2Cells c = workedExample();
    CapturePrint cap;
    EXPECT_EQ(c.write(dir_ / "missing", "m_L2.hdf"), 1);
    EXPECT_EQ(cap.text(),
              "(Level 2) Writing HDF File: m_L2.hdf\n"
              "master_level1b_level2: cannot create file: m_L2.hdf\n");
    // The writer does not create a folder that is absent.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    cap.clear();
    // A file name that leads out of the given folder is refused with the same message as a folder
    // that does not exist.
    EXPECT_EQ(c.write(dir_, "../up_L2.hdf"), 1);
    EXPECT_EQ(cap.text(),
              "(Level 2) Writing HDF File: ../up_L2.hdf\n"
              "master_level1b_level2: cannot create file: ../up_L2.hdf\n");
    cap.clear();
    // Makes the first Vstart call fail. The plan is cleared right after the write so that it
    // cannot affect the writes that follow.
    hdf4::setFaultPlan({0, "Vstart", 1});
    EXPECT_EQ(c.write(dir_, "v_L2.hdf"), 1);
    hdf4::clearFaultPlan();
    EXPECT_NE(cap.text().find("master_level1b_level2: cannot start file: v_L2.hdf\n"),
              std::string::npos)
        << cap.text();
    // Channel names that do not match the channels: the file fails whole.
    Level2Cells odd = c;
    // Two channel names against one channel. The sensor is added to a copy, so c stays valid for
    // the writes further down.
    odd.sensor(0, "PAIR", "A,B", {"u"}, {Value::row({1, 2})});
    cap.clear();
    EXPECT_EQ(odd.write(dir_, "o_L2.hdf"), 1);
    EXPECT_NE(cap.text().find("master_level1b_level2: PAIR has 2 channel names for 1 channels\n"
                              "master_level1b_level2: cannot write file: o_L2.hdf (VSfdefine "
                              "failed)\n"),
              std::string::npos)
        << cap.text();
    // None of the failures so far may have left a file behind, whole or partial.
    EXPECT_TRUE(entries().empty());

    // A library failure at any stage: error 1, the earlier file kept byte for byte.
    ASSERT_EQ(c.write(dir_, "f_L2.hdf"), 0);
    // Binary mode keeps the bytes as they are, which the exact comparison after each fault relies
    // on.
    const auto slurp = [&] {
        std::ifstream in(dir_ / "f_L2.hdf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken once before the loop, so each stage is compared with the first good file and not with
    // the outcome of the stage before.
    const std::string earlier = slurp();
    // (routine, its occurrence): the second of each where the file has two.
    const std::vector<std::pair<std::string, int>> stages{
        {"SDsetattr", 2},      {"Vsetclass", 2}, {"Vsetattr", 2},  {"VSsetclass", 2},
        {"VSsetinterlace", 2}, {"VSfdefine", 2}, {"VSsetattr", 2}, {"VSwrite", 2},
        {"Vinsert", 2},        {"Vdetach", 2},   {"Hclose", 1}};
    for (const auto& [routine, occurrence] : stages) {
        cap.clear();
        // Failing the second call means that part of the new file has already been written when
        // the error comes. Hclose fails on its first call, at the point where the rest is done.
        hdf4::setFaultPlan({0, routine, occurrence});
        EXPECT_EQ(c.write(dir_, "f_L2.hdf"), 1) << routine;
        hdf4::clearFaultPlan();
        EXPECT_NE(cap.text().find("master_level1b_level2: cannot write file: f_L2.hdf (" + routine +
                                  " failed"),
                  std::string::npos)
            << cap.text();
        // The folder holds the earlier file alone, so the unfinished output has been removed.
        EXPECT_EQ(entries(), std::set<std::string>{"f_L2.hdf"}) << routine;
        EXPECT_EQ(slurp(), earlier) << routine;
        // An error path must release every HDF identifier it opened; one left open would be
        // counted here for the stage that leaked it.
        EXPECT_EQ(hdfOpenIdentifierCount(), 0) << routine;
    }
}

// Reaches the writer through the runtime's lookup by name, where the lists are separate positional
// arguments: folder, file name, the two tag lists, then the sensor and instrument lists in the
// order given here.
TEST_F(Level2Writer, CallableByNameWithItsErrorFlag) {
    const Level2Cells c = workedExample();
    CapturePrint cap;
    const auto out = platform::runtime::feval(
        "write2level2hdf", 1,
        {Value(dir_.string()), Value("n_L2.hdf"), c.fulltagC, c.tagDatC, c.SensorC, c.ExtC,
         c.UnitsC, c.DatC, c.Instrument_TypeC, c.PosFrameC, c.ASensorC, c.ADatC});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].scalarValue(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "n_L2.hdf"));
    // A call with too few arguments throws instead of returning the error flag 1.
    EXPECT_THROW(platform::runtime::feval("write2level2hdf", 1, {Value(dir_.string())}),
                 platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
