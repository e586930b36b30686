// The viewer's reader on level files written by the tests: one file per level kind, read into
// the file structure as the file selector does, with the progress bar and the failure paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelvara/editors/hdfviewer_file.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/kelvara/editors/hdfviewer_read_fixtures.h"
#include "tests/kelvara/tools/level_fixtures.h"
#include "tests/support/mismatched_chain.h"

namespace kelvara::viewreadtest {
namespace {

namespace gr = platform::graphics;
namespace rt = platform::runtime;
using namespace kelvara::hdfviewer_detail;

// The text is written as the TIME-STAMP attribute and expected back unchanged in fileDate, so the
// reader is held to storing the stamp as it stands, without parsing or reformatting it.
const char* kStamp = "Wed Jun 15 10:20:30 2005";

// Records every progress-bar call; a created bar is a real figure, so closing shows.
struct BarRecorder {
    // One call as the viewer made it. withMessage keeps an update that passed no message apart
    // from one that passed an empty text, since both leave message empty.
    struct Call {
        double fraction;
        bool withMessage;
        std::string message;
    };
    std::vector<Call> calls;
    // The handles stay here after the viewer has closed its bar, so allClosed can still ask the
    // graphics layer whether they exist.
    std::vector<double> bars;
    // The member initializer runs before the constructor body replaces the functions, so this copy
    // holds what was installed before and the destructor can put it back.
    ProgressBarFunctions saved = progressBarFunctions();

    BarRecorder() {
        // Opening is recorded as a call with a message, which makes calls[0] the opening itself
        // and shifts the per-group updates to start at calls[1].
        progressBarFunctions().open = [this](double fraction, const std::string& message) {
            bars.push_back(gr::create("figure"));
            calls.push_back({fraction, true, message});
            return bars.back();
        };
        // The bar's handle is ignored, so updates to different bars would land in the same list,
        // in the order they were made.
        progressBarFunctions().update = [this](double, double fraction,
                                               const std::string* message) {
            calls.push_back({fraction, message != nullptr, message ? *message : std::string()});
        };
    }
    ~BarRecorder() { progressBarFunctions() = saved; }
    // The installed lambdas hold this object's address and the destructor restores shared
    // functions. A copy would restore them a second time while the lambdas still pointed at the
    // original.
    BarRecorder(const BarRecorder&) = delete;
    BarRecorder& operator=(const BarRecorder&) = delete;
    // With no bar opened this is true as well, so a reading that fails before the bar appears
    // passes the same check as one that closed its bar.
    bool allClosed() const {
        for (double b : bars)
            if (gr::isHandle(b)) return false;
        return true;
    }
};

// The reader is given a handles record with the figure alone, under the field name hdfViewer; no
// list or button of the window is needed to fill the file structure.
Value handlesOf(double fig) {
    return Value::record({{"hdfViewer", Value(fig)}});
}

// Level 1a: file attributes in other case, lone groups in a mixed order, downcast names,
// attribute counts, unsigned and text fields.
void writeLevel1a(const std::filesystem::path& p) {
    // numeric gives each of the three fields a Units attribute of "m", and the table adds Gain and
    // Note. That makes 3 + 2 = 5 attributes, the count the level 1a test expects.
    Table es{"ES",
             {numeric("412", {1, 2}), numeric("443", {3, 4}), numeric("490", {5, 6})},
             {{"Gain", Value(2.0)}, {"Note", Value("x")}}};
    // Both fields carry four records, as one table needs. The texts are five characters wide, so
    // "12.5" is stored with one trailing blank and "abc" has to fail as a number despite its
    // padding.
    Table status{"STATUS",
                 {{"Frame", hdf4::NumberType::UInt32, 1, Value::row({7, 8, 9, 10}), {}},
                  text("Text", {"12.5", "3", "abc", "   "}, 5)},
                 {}};
    Group gps{"GPS",
              {{"Utcpos", {numeric("Utcpos", {123456, 5})}, {}},
               {"Date", {numeric("Date", {150605, 311299})}, {}}},
              {{"Instrument", Value("GPS")}}};
    // The three downcast names are expected back without their last nine characters, the length of
    // "_downcast": "LU_downcast" becomes "LU", while "LU_downcast2" has one character more and
    // becomes "LU_". The cut ES table then shares its name with the real one, so the two differ by
    // position and records alone.
    Group profiler{"profiler",
                   {{"Pres", {numeric("Pres", {1.5, 2.5})}, {}},
                    {"Timetag2", {numeric("Timetag2", {100000000, 100001000})}, {}},
                    {"Datetag", {numeric("Datetag", {2005166, 2005166})}, {}},
                    es,
                    {"LU_downcast", {numeric("412", {9, 8})}, {}},
                    {"ES_downcast", {numeric("412", {7, 6})}, {}},
                    {"LU_downcast2", {numeric("412", {1, 1})}, {}},
                    status},
                   {{"Instrument", Value("SPX")}, {"SN", Value(12.0)}}};
    Group skipped{"Profiler Data", {{"ES", {numeric("412", {1})}, {}}}, {}};
    Group reference{"Reference", {{"ES", {numeric("412", {1})}, {}}}, {}};
    writeViewerFixture(p,
                       {{"Cruise-Id", Value("CR01")},
                        {"TIME-STAMP", Value(kStamp)},
                        {"PROCESSING_LEVEL", Value("1a")}},
                       {gps, profiler, skipped, reference});
}

// Level 2s: no cruise or stamp attribute; date, time, depth and channels in one table.
void writeLevel2s(const std::filesystem::path& p) {
    // The five columns hold two records each, stored field after field. The last record of "443"
    // is therefore number 4 * 2 + 1 = 9 counted from zero, the 8 that the test looks up.
    Table es{"ES",
             {numeric("DATETAG", {2005166, 2005166}), numeric("TIMETAG2", {1, 2}),
              numeric("Depth", {3, 4}), numeric("412", {5, 6}), numeric("443", {7, 8})},
             {}};
    writeViewerFixture(p, {{"PROCESSING_LEVEL", Value("2s")}}, {{"Profiler", {es}, {}}});
}

// Level 4: a profile group, a time-series group and a surface group.
void writeLevel4(const std::filesystem::path& p) {
    // Depth comes first and the channels follow. With two records per field, the second record of
    // "443" is number 2 * 2 + 1 = 5 from zero, which is .4.
    Table kd{
        "Kd", {numeric("Depth", {1, 2}), numeric("412", {.1, .2}), numeric("443", {.3, .4})}, {}};
    Table turb{"Turbidity",
               {numeric("DATETAG", {2005166}), numeric("TIMETAG2", {1}), numeric("NTU1", {5})},
               {}};
    Table lw{"Lw", {numeric("412", {1}), numeric("443", {2})}, {}};
    writeViewerFixture(p, {{"CRUISE-ID", Value("C4")}, {"PROCESSING_LEVEL", Value("4")}},
                       {{"K Values", {kd}, {}},
                        {"Scattering", {turb}, {}},
                        {"Water Leaving Radiances", {lw}, {}}});
}

using HdfviewerReadFile = ViewerFolderTest;

TEST_F(HdfviewerReadFile, Level1aFileFillsTheStructureAsStored) {
    // The fixture has set the global LAST_PATH to dir_, so the file is written there by full path
    // and then asked for by its plain name.
    writeLevel1a(dir_ / "cast_L1a.hdf");
    const double fig = gr::create("figure");
    localInitializeFileStructure(handlesOf(fig), "cast_L1a.hdf");
    const std::optional<ViewerFile> f = viewerFile(handlesOf(fig));
    // The structure comes back as an optional, and the fatal assertion ends the test here rather
    // than letting the lines below dereference an empty one.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "cast_L1a.hdf");
    EXPECT_EQ(f->cruiseId.text(), "CR01");  // found whatever its case
    EXPECT_EQ(f->fileDate.text(), kStamp);
    EXPECT_EQ(f->levelText(), "1a");
    EXPECT_EQ(f->attrNames.cellTexts(),
              (std::vector<std::string>{"Cruise-Id", "TIME-STAMP", "PROCESSING_LEVEL"}));

    // Lone groups in the file's order, in their own case; "Profiler Data" is not a group name.
    ASSERT_EQ(f->sensorGroup.size(), 3u);
    EXPECT_EQ(f->sensorGroup[0].name, "GPS");
    EXPECT_EQ(f->sensorGroup[1].name, "profiler");
    EXPECT_EQ(f->sensorGroup[2].name, "Reference");
    const SensorGroup& p = f->sensorGroup[1];
    EXPECT_EQ(p.attrNames.cellTexts(), (std::vector<std::string>{"Instrument", "SN"}));
    EXPECT_EQ(p.attrValues.cellAt(1).scalarValue(), 12.0);
    // A group without attributes holds the empty value, not an empty cell.
    EXPECT_TRUE(f->sensorGroup[2].attrNames.isEmpty());
    EXPECT_FALSE(f->sensorGroup[2].attrNames.isCell());

    std::vector<std::string> names;
    for (const SensorTable& t : p.sensor) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pres", "Timetag2", "Datetag", "ES", "LU", "ES",
                                               "LU_", "STATUS"}));
    EXPECT_EQ(p.sensor[5].data.number(0), 7);  // the second ES keeps its own records

    // Three fields with one attribute each and two of the table's own: five entries, the last
    // two the empty answers of queries past the fields.
    const SensorTable& es = p.sensor[3];
    ASSERT_EQ(es.attrNames.numel(), 5u);
    EXPECT_EQ(rt::textOf(es.attrNames.cellAt(0)), "Units");
    EXPECT_EQ(rt::textOf(es.attrValues.cellAt(2)), "m");
    EXPECT_TRUE(es.attrNames.cellAt(3).isEmpty());
    EXPECT_TRUE(es.attrValues.cellAt(4).isEmpty());
    EXPECT_EQ(es.data.rows(), 2u);
    EXPECT_EQ(es.data.cols(), 3u);
    EXPECT_EQ(es.fields, (std::vector<std::string>{"412", "443", "490"}));
    // Numbers are addressed as field * rows + record from zero: field 1 of two rows, record 1,
    // gives index 3, the last value of {3, 4}.
    EXPECT_EQ(es.data.number(1 * 2 + 1), 4);  // record 2 of field "443"

    // Unsigned counts as doubles; texts as the numbers they hold, 999 for letters or blanks.
    const SensorTable& st = p.sensor[7];
    ASSERT_EQ(st.data.rows(), 4u);
    EXPECT_TRUE(st.data.isDouble());
    // The first four numbers are the Frame column and the next four the Text column. "12.5" and
    // "3" come back as numbers, and "abc" and the blank record as the marker.
    EXPECT_EQ(std::vector<double>(st.data.numbers().begin(), st.data.numbers().end()),
              (std::vector<double>{7, 8, 9, 10, 12.5, 3, kNotANumberMarker, kNotANumberMarker}));
    EXPECT_TRUE(st.attrNames.isEmpty());  // no attribute anywhere
}

TEST_F(HdfviewerReadFile, OtherLevelKindsAndMissingAttributes) {
    writeLevel2s(dir_ / "a_L2s.hdf");
    writeLevel4(dir_ / "a_L4.hdf");
    // readViewerFile takes the full path and the name to show as separate arguments, so these
    // checks need neither a figure nor the progress bar.
    const ViewerFile s2 = readViewerFile((dir_ / "a_L2s.hdf").string(), "a_L2s.hdf");
    EXPECT_EQ(s2.cruiseId.text(), "Unavailable");
    EXPECT_EQ(s2.fileDate.text(), "Unavailable");
    EXPECT_EQ(s2.levelText(), "2s");
    ASSERT_EQ(s2.sensorGroup.size(), 1u);
    const SensorTable& es = s2.sensorGroup[0].sensor.at(0);
    EXPECT_EQ(es.data.cols(), 5u);
    EXPECT_EQ(es.data.number(4 * 2 + 1), 8);

    const ViewerFile l4 = readViewerFile((dir_ / "a_L4.hdf").string(), "a_L4.hdf");
    EXPECT_EQ(l4.cruiseId.text(), "C4");
    EXPECT_EQ(l4.levelText(), "4");
    ASSERT_EQ(l4.sensorGroup.size(), 3u);
    EXPECT_EQ(l4.sensorGroup[2].name, "Water Leaving Radiances");
    EXPECT_EQ(l4.sensorGroup[0].sensor.at(0).data.number(2 * 2 + 1), .4);

    // A file without a level attribute says so like its siblings.
    writeViewerFixture(dir_ / "nolevel.hdf", {{"CRUISE-ID", Value("C")}},
                       {{"GPS", {{"Utcpos", {numeric("Utcpos", {1})}, {}}}, {}}});
    EXPECT_EQ(readViewerFile((dir_ / "nolevel.hdf").string(), "nolevel.hdf").levelText(),
              "Unavailable");
}

TEST_F(HdfviewerReadFile, ProgressShowsEachGroupThenOneAndCloses) {
    // The same small table serves all the groups, since the number of groups is what moves the
    // bar, not what they contain.
    const std::vector<Table> one{{"ES", {numeric("412", {1})}, {}}};
    writeViewerFixture(dir_ / "four_L4_x.hdf", {{"PROCESSING_LEVEL", Value("4")}},
                       {{"K Values", one, {}},
                        {"Scattering", one, {}},
                        {"Energy Fluxes", one, {}},
                        {"Water Properties", one, {}}});
    writeViewerFixture(dir_ / "one.hdf", {{"PROCESSING_LEVEL", Value("4")}},
                       {{"K Values", one, {}}});
    const double fig = gr::create("figure");
    {
        BarRecorder bar;
        localInitializeFileStructure(handlesOf(fig), "four_L4_x.hdf");
        // One opening, four groups and one last update make 1 + 4 + 1 = 6 calls.
        ASSERT_EQ(bar.calls.size(), 6u);
        EXPECT_EQ(bar.calls[0].fraction, 0);
        EXPECT_EQ(bar.calls[0].message, "");
        // The doubled backslash of the literal is a single character, so the bar is expected to
        // receive the name with one backslash before each underscore: four\_L4\_x.hdf.
        const std::string message = "Loading HDF File: four\\_L4\\_x.hdf";
        for (int k = 1; k <= 4; ++k) {
            // The fraction is the group's number over the group count, 0.25, 0.5, 0.75 and 1 here,
            // so the fourth group already reaches the end before the last update repeats it.
            EXPECT_DOUBLE_EQ(bar.calls[k].fraction, k * 0.25);
            EXPECT_TRUE(bar.calls[k].withMessage);
            EXPECT_EQ(bar.calls[k].message, message);
        }
        EXPECT_EQ(bar.calls[5].fraction, 1);
        EXPECT_FALSE(bar.calls[5].withMessage);
        EXPECT_TRUE(bar.allClosed());
    }
    {
        // The first recorder has gone out of scope and restored the functions, so this one saves
        // the real ones and starts with an empty call list.
        BarRecorder bar;
        localInitializeFileStructure(handlesOf(fig), "one.hdf");
        // With a single group the calls are the opening, the group at 1 / 1 and the last update at
        // 1. The fraction 1 therefore appears twice, and that is not a duplicate to remove.
        ASSERT_EQ(bar.calls.size(), 3u);
        EXPECT_EQ(bar.calls[1].fraction, 1);
        EXPECT_EQ(bar.calls[2].fraction, 1);
        EXPECT_TRUE(bar.allClosed());
    }
    EXPECT_EQ(viewerFile(handlesOf(fig))->name, "one.hdf");
}

// Every failure names the file and the reason, leaves no identifier open, closes the bar and
// keeps the structure of the file shown before.
TEST_F(HdfviewerReadFile, FailedReadingReleasesEverythingAndKeepsThePreviousFile) {
    writeLevel2s(dir_ / "good.hdf");
    writeViewerFixture(dir_ / "nogroups.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                       {{"Profiler Data", {{"ES", {numeric("412", {1})}, {}}}, {}}});
    // The empty attribute list makes writeViewerFixture skip setFileAttributes, so the file has a
    // group the viewer knows but no attribute at all.
    writeViewerFixture(dir_ / "noattr.hdf", {}, {{"GPS", {{"U", {numeric("U", {1})}, {}}}, {}}});
    writeLevel1a(dir_ / "faulty.hdf");
    // Order 2 with a 2-by-1 matrix is one record of two values, where the viewer's tables have one
    // column per field.
    const Field pair{"XY", hdf4::NumberType::Float64, 2, Value::matrix(2, 1, {1, 2}), {}};
    writeViewerFixture(dir_ / "pair.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                       {{"Reference", {{"TILT", {pair}, {}}}, {}}});
    testing::writeMismatchedChain(dir_ / "chain.hdf");
    const double fig = gr::create("figure");
    // A successful reading comes first so that there is a structure to lose; each failing case
    // below then has to leave this one in place.
    localInitializeFileStructure(handlesOf(fig), "good.hdf");

    struct Case {
        std::string file;
        std::string routine;  // injected failure
        std::string reason;   // part of the message
    };
    const std::vector<Case> cases{
        {"missing.hdf", "", "missing.hdf"},
        {"nogroups.hdf", "", "holds none of the viewer's sensor or product groups"},
        {"noattr.hdf", "", "has no file attributes"},
        {"faulty.hdf", "VSread", "VSread failed on"},
        {"faulty.hdf", "VSattach", "VSattach failed on"},
        {"../good.hdf", "", "is not a plain file name"},
        {"pair.hdf", "",
         "Table TILT of " + (dir_ / "pair.hdf").string() + " has field XY of 2 values per record"},
        {"chain.hdf", "",
         "Table ES of " + (dir_ / "chain.hdf").string() + " has parts of different record counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.routine);
        BarRecorder bar;
        // The fault is planned after the fixtures are written and good.hdf is read, so it strikes
        // the reading of this case and not the preparation.
        if (!c.routine.empty()) hdf4::setFaultPlan({0, c.routine, 1});
        try {
            localInitializeFileStructure(handlesOf(fig), c.file);
            // Reached when the reading returns normally. A case that stops failing is thus
            // reported instead of passing without a check.
            ADD_FAILURE() << "no error";
        } catch (const rt::RuntimeError& e) {
            EXPECT_NE(e.message().find(c.reason), std::string::npos) << e.message();
        }
        // The plan is cleared before the checks and before the next case, which would otherwise
        // start with a fault still planned.
        hdf4::clearFaultPlan();
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
        EXPECT_TRUE(bar.allClosed());
        EXPECT_EQ(viewerFile(handlesOf(fig))->name, "good.hdf");
    }
}

// Only lone vgroups are groups: one of the right name inside another vgroup is not looked at.
TEST_F(HdfviewerReadFile, GroupsInsideOtherGroupsAreNotRead) {
    using toolstest::GroupDef;
    // GPS and Reference are both names the viewer reads when they stand alone. Their difference
    // here is the holder given as the last member, so GPS missing from the result can come from
    // the nesting alone.
    toolstest::writeLevelFile(
        dir_ / "nested.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
        {GroupDef{"GPS", {toolstest::numericTable("Utcpos", {"Utcpos"}, 2)}, {}, "Holder"},
         GroupDef{"Reference", {toolstest::numericTable("ES", {"412"}, 2)}, {}, ""}});
    const ViewerFile f = readViewerFile((dir_ / "nested.hdf").string(), "nested.hdf");
    ASSERT_EQ(f.sensorGroup.size(), 1u);
    EXPECT_EQ(f.sensorGroup[0].name, "Reference");
}

// A table without records reads as no rows of its fields.
TEST_F(HdfviewerReadFile, TableWithoutRecordsHasNoRows) {
    // Fields without records make writeViewerFixture define the table but skip the write, so the
    // file still knows the two field names while holding no data.
    Table empty{"ES", {numeric("412", {}), numeric("443", {})}, {}};
    writeViewerFixture(dir_ / "empty.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                       {{"Profiler", {empty, {"LU", {numeric("412", {1, 2})}, {}}}, {}}});
    const ViewerFile f = readViewerFile((dir_ / "empty.hdf").string(), "empty.hdf");
    ASSERT_EQ(f.sensorGroup.at(0).sensor.size(), 2u);
    const SensorTable& t = f.sensorGroup[0].sensor[0];
    EXPECT_EQ(t.data.rows(), 0u);
    EXPECT_EQ(t.data.cols(), 2u);
    EXPECT_EQ(t.fields, (std::vector<std::string>{"412", "443"}));
    // The filled table after the empty one shows that an empty table does not end the reading of
    // its group.
    EXPECT_EQ(f.sensorGroup[0].sensor[1].data.rows(), 2u);
}

TEST_F(HdfviewerReadFile, ChainedWideTableIsOneTable) {
    writeViewerFixture(dir_ / "wide.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                       {{"Profiler", {wideTable("ES", "w", 300, 3)}, {}}});
    const ViewerFile f = readViewerFile((dir_ / "wide.hdf").string(), "wide.hdf");
    ASSERT_EQ(f.sensorGroup.size(), 1u);
    ASSERT_EQ(f.sensorGroup[0].sensor.size(), 1u);
    const SensorTable& t = f.sensorGroup[0].sensor[0];
    EXPECT_EQ(t.name, "ES");
    ASSERT_EQ(t.fields.size(), 300u);
    EXPECT_EQ(t.fields[299], "w300");
    ASSERT_EQ(t.data.cols(), 300u);
    // Record r of field k holds k * 1000 + r, so index 299 * 3 + 2 = 899 must give 300002. A part
    // of the chain put in the wrong columns would show a different field number.
    EXPECT_EQ(t.data.number(299 * 3 + 2), 300 * 1000 + 2);
    EXPECT_EQ(t.data.number(255 * 3 + 1), 256 * 1000 + 1);
    // One units entry per field, the link between the parts not counted.
    ASSERT_EQ(t.attrValues.numel(), 300u);
    EXPECT_EQ(rt::textOf(t.attrValues.cellAt(280)), "u");
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// A long wide table stored record by record is read a few megabytes at a time; every record of
// every field still lands in its place.
TEST_F(HdfviewerReadFile, LongTableReadInBlocksIsWhole) {
    constexpr std::size_t kFields = 300, kRecords = 5000;  // several blocks of the first part
    // Records stay below 5000, well under the factor 100000, so no two cells hold the same number
    // and a misplaced block cannot pass by chance. The 300 * 5000 doubles come to 12 million
    // bytes.
    const auto value = [](std::size_t k, std::size_t r) {
        return static_cast<double>(k * 100000 + r);
    };
    Table t{"LU", {}, {}};
    for (std::size_t k = 0; k < kFields; ++k) {
        std::vector<double> v(kRecords);
        for (std::size_t r = 0; r < kRecords; ++r) v[r] = value(k, r);
        t.fields.push_back(numeric("c" + std::to_string(k), std::move(v)));
    }
    writeViewerFixture(dir_ / "long.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                       {{"Profiler", {t}, {}}});
    const ViewerFile f = readViewerFile((dir_ / "long.hdf").string(), "long.hdf");
    const SensorTable& read = f.sensorGroup.at(0).sensor.at(0);
    ASSERT_EQ(read.data.rows(), kRecords);
    ASSERT_EQ(read.data.cols(), kFields);
    // The fatal assertion stops at the first wrong cell; a plain expectation could print up to 1.5
    // million failures for one shifted block.
    for (std::size_t k = 0; k < kFields; ++k)
        for (std::size_t r = 0; r < kRecords; ++r)
            ASSERT_EQ(read.data.number(k * kRecords + r), value(k, r)) << k << " " << r;
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(HdfviewerReadFile, StructureValueKeepsItsLayoutBothWays) {
    writeLevel1a(dir_ / "v.hdf");
    const ViewerFile f = readViewerFile((dir_ / "v.hdf").string(), "v.hdf");
    const Value v = f.toValue();
    EXPECT_EQ(v.fieldNames(), (std::vector<std::string>{"name", "cruiseId", "fileDate", "fileLevel",
                                                        "sensorGroup", "attrNames", "attrValues"}));
    const Value groups = v.field("sensorGroup");
    EXPECT_EQ(groups.numel(), 3u);
    // Elements are counted from zero here, so this is the table list of "profiler", the second
    // group, and index 3 below is its first ES table.
    const Value sensor = groups.field("sensor", 1);
    EXPECT_EQ(sensor.fieldNames(),
              (std::vector<std::string>{"name", "data", "fields", "attrNames", "attrValues"}));
    EXPECT_EQ(sensor.field("fields", 3).rows(), 3u);  // a cell column
    const std::optional<ViewerFile> back = ViewerFile::fromValue(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sensorGroup[1].sensor[3].fields, f.sensorGroup[1].sensor[3].fields);
    // The records are shared, not copied.
    EXPECT_EQ(back->sensorGroup[1].sensor[3].data.numbers().data(),
              f.sensorGroup[1].sensor[3].data.numbers().data());
    // A value that holds no structure gives an empty optional, which callers can test before using
    // the file.
    EXPECT_FALSE(ViewerFile::fromValue(Value()));
}

TEST_F(HdfviewerReadFile, ReadVdataByNameAndItsArgumentChecks) {
    writeLevel2s(dir_ / "r.hdf");
    const rt::EntryPoint* ep = rt::findLocalFunction(kViewerModule, "localReadVdata");
    ASSERT_NE(ep, nullptr);
    // Runs the entry point through the checked call and turns the outcome into text, so the full
    // error message can be compared, including the function name and line it cites.
    const auto message = [&](int nargout, const rt::Args& args) {
        try {
            rt::callChecked(*ep, nargout, args);
        } catch (const rt::RuntimeError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    // Three outputs are asked for where two are declared. The argument 1.0 is no attached table,
    // yet the message is about the count, so the count is checked before the argument is used.
    EXPECT_EQ(message(3, {Value(1.0)}),
              "Run-time Error: File: hdfviewer/localReadVdata Line: 990 Column: 1 The function "
              "\"hdfviewer/localReadVdata\" was called with more than the declared number of "
              "outputs (2).");
    EXPECT_EQ(message(2, {Value(1.0), Value(2.0)}),
              "Run-time Error: File: hdfviewer/localReadVdata Line: 990 Column: 1 The function "
              "\"hdfviewer/localReadVdata\" was called with more than the declared number of "
              "inputs (1).");

    hdf4::Result<hdf4::File> file = hdf4::File::open(dir_ / "r.hdf");
    ASSERT_TRUE(file.ok());
    const hdf4::Ref ref = hdf4::vsFind(file->id(), "ES").valueOr(0);
    hdf4::Result<hdf4::Vdata> vs = file->attachVdata(ref);
    ASSERT_TRUE(vs.ok());
    // The identifier travels as a double, because the entry point takes its arguments as values.
    // The results are the records, two rows by five fields, and then the field names in stored
    // order.
    const rt::Results r = rt::callChecked(*ep, 2, {Value(static_cast<double>(vs->id().value))});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rows(), 2u);
    EXPECT_EQ(r[0].cols(), 5u);
    EXPECT_EQ(r[1].cellTexts(),
              (std::vector<std::string>{"DATETAG", "TIMETAG2", "Depth", "412", "443"}));
}

}  // namespace
}  // namespace kelvara::viewreadtest
