// Writes level files with the layer's writers and reads them back with its readers and with hdp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "kelvara/levelfile/create_vdata.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/levelfile/open_vgroup.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "test_support.h"
#include "tests/support/outside_tools.h"

// The HDF4 library does not free its file record when Hopen fails part-way through a truncated
// file; that leak is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by name. The pattern covers the whole test binary and hides a
    // leak whose stack passes through libdf.so, so the checks on hdfOpenIdentifierCount() are what
    // show an identifier left open by the readers.
    return "leak:libdf.so\n";
}

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::ClassId;
using platform::runtime::Value;

using testing::cellOf;
using testing::texts;

// Fixture with two ways to build a file in the test's temporary folder. writeFile makes one rich
// file whose exact values the tests below expect, so a changed number, name or order there must be
// changed in them too. writeGroups makes small files whose layout the test chooses.
class LevelFileRoundTrip : public testing::TempFolderTest {
  protected:
    // Two instrument groups: "Profiler" through the primitives, "Reference" through the
    // descriptor writers; both with a POSFRAME table. Optionally a third group named "NONE".
    void writeFile(const std::string& name, bool withNone = false) {
        const std::string file = path(name);
        const double fid = hdfh(1, {"open", file, "create", 0.0})[0].scalarValue();
        // A failed ASSERT in this helper returns from the helper and not from the calling test,
        // which then goes on with whatever file was left behind.
        ASSERT_GE(fid, 0);
        // HDF4 needs the V interface started on the file before vgroups and vdatas are made, and
        // ended before the file is closed.
        hdfv(1, {"start", fid});
        // The same file is opened a second time, by name, through the SD interface to hold the
        // global attributes. They are set in the order the header tests expect, and
        // DEPTH_RESOLUTION goes in as a number although the Level 1a reader gives it back as the
        // text "0.1".
        const double sd = hdfsd(1, {"start", file, "write"})[0].scalarValue();
        ASSERT_GE(sd, 0);
        hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1a"});
        hdfsd(1, {"setattr", sd, "CRUISE", "test_cruise"});
        hdfsd(1, {"setattr", sd, "DEPTH_RESOLUTION", 0.1});
        hdfsd(1, {"end", sd});

        const OpenVgroupResult vg = open_vgroup(fid, Value("Profiler"), Value("Instrument"));
        ASSERT_GE(vg.vgroup_id, 0);
        EXPECT_EQ(vg.status, 0);
        hdfv(1, {"setattr", vg.vgroup_id, "CalFile", "prof.cal"});
        hdfv(1, {"setattr", vg.vgroup_id, "Distance", 0.5});
        const CreateVdataResult lu = create_vdata(fid, Value("LU"), Value("Optic"));
        ASSERT_GE(lu.vdata_id, 0);
        // Stores the table field by field, which has to be chosen before records are written. The
        // matrix test relies on it: LU is expected there as one matrix, while PosFrame, which has
        // no such call and holds uint32 numbers, is expected as separate channels.
        hdfvs(1, {"setinterlace", lu.vdata_id, "no"});
        // Attribute names and values are nested by field: five for 412, one for 443. The second
        // field spells its attribute "units" in lower case to exercise the case-insensitive
        // lookup, "OPTIC3  " has trailing blanks for the reader to strip, and the attributes "1"
        // and "2" are the coefficient rows that the reader stacks.
        const double st = set_vdata_fields(
            lu.vdata_id, Value("412,443"), texts({"double", "double"}), cellOf({1.0, 1.0}),
            cellOf({texts({"Units", "Gains", "PolyType", "1", "2"}), texts({"units"})}),
            cellOf({cellOf({Value("uW"), 2.0, Value("OPTIC3  "), Value::row({1, 2, 3}),
                            Value::row({4, 5, 6})}),
                    cellOf({Value("uW/nm")})}));
        EXPECT_EQ(st, 0);
        // The data has one row per field, and the expected result counts records, not values: two
        // fields of 4 numbers make 4 records, not 8.
        EXPECT_EQ(hdfvs(1, {"write", lu.vdata_id,
                            cellOf({Value::row({1, 2, 3, 4}), Value::row({5, 6, 7, 8})})})[0]
                      .scalarValue(),
                  4);
        // The table is linked into its group while both are still attached, because the insert
        // works on open identifiers; the detach has to come after it.
        hdfv(1, {"insert", vg.vgroup_id, lu.vdata_id});
        hdfvs(1, {"detach", lu.vdata_id});
        // The frame table is spelled "PosFrame" here and "POSFRAME" in the Reference group, and
        // the readers must take both as frame positions. Its uint32 type also checks that stored
        // integers come back as doubles.
        const CreateVdataResult pf = create_vdata(fid, Value("PosFrame"), Value("Position"));
        EXPECT_EQ(set_vdata_fields(pf.vdata_id, texts({"POS"}), texts({"uint32"}), cellOf({1.0}),
                                   Value(), Value()),
                  0);
        hdfvs(1, {"write", pf.vdata_id, cellOf({Value::row({10, 20, 30, 40})})});
        hdfv(1, {"insert", vg.vgroup_id, pf.vdata_id});
        hdfvs(1, {"detach", pf.vdata_id});
        hdfv(1, {"detach", vg.vgroup_id});

        // The extra group is written between Profiler and Reference, so a reader that skips it
        // must still put Reference at index 1, with no gap.
        if (withNone) {
            const OpenVgroupResult none = open_vgroup(fid, Value("NONE"), Value("NONE"));
            const CreateVdataResult x = create_vdata(fid, Value("X"), Value("X"));
            set_vdata_fields(x.vdata_id, Value("x"), texts({"double"}), cellOf({1.0}), Value(),
                             Value());
            hdfvs(1, {"write", x.vdata_id, cellOf({Value::row({1})})});
            hdfv(1, {"insert", none.vgroup_id, x.vdata_id});
            hdfvs(1, {"detach", x.vdata_id});
            hdfv(1, {"detach", none.vgroup_id});
        }

        // idVgroup starts empty; opennewvgroup gives the identifier back in the record it returns.
        // The attribute names and values pair up by position, and "0042" is text, so its leading
        // zeros are kept.
        Value group =
            Value::record({{"idHdf", fid},
                           {"idVgroup", Value()},
                           {"name", Value("Reference")},
                           {"attributeNames", texts({"SN", "Tilt"})},
                           {"attributeValues", cellOf({Value("0042"), Value::row({1.5, 2.5})})}});
        OpenNewVgroupResult opened = opennewvgroup(group);
        ASSERT_EQ(opened.error, 0);
        // The identifier comes from the returned record. Both tables below carry it to join this
        // group, and the detach near the end releases it.
        const Value idVgroup = opened.Vgroup.field("idVgroup");
        // The data holds one row per field, in the order of the names in "fields". "Units" appears
        // twice because these attributes go one to a field: "m" to Depth and "uW/cm^2/nm" to
        // 490.00. The table attributes describe the table as a whole. No class is given, which hdp
        // later shows as <Undefined>.
        Value es = Value::record(
            {{"idHdf", fid},
             {"idVgroup", idVgroup},
             {"name", Value("ES")},
             {"fields", Value("Depth,490.00")},
             {"data", cellOf({Value::row({0.5, 1.0, 1.5}), Value::row({11, 12, 13})})},
             {"attributeNames", texts({"Units", "Units"})},
             {"attributeValues", texts({"m", "uW/cm^2/nm"})},
             {"tableAttributeNames", texts({"Source"})},
             {"tableAttributeValues", texts({"sim"})}});
        EXPECT_EQ(writevdatatable(es), 0);
        Value pos = Value::record({{"idHdf", fid},
                                   {"idVgroup", idVgroup},
                                   {"name", Value("POSFRAME")},
                                   {"fields", Value("Frame")},
                                   {"data", cellOf({Value::row({1, 2, 3})})}});
        EXPECT_EQ(writevdatatable(pos), 0);
        hdfv(1, {"detach", idVgroup});
        // The V interface is ended twice here but once in writeGroups, which does not go through
        // opennewvgroup or writevdatatable. The checks that follow require the close to succeed
        // and no identifier to remain, so keep the number of ends in step with the writers used.
        hdfv(1, {"end", fid});
        hdfv(1, {"end", fid});
        EXPECT_EQ(hdfh(1, {"close", fid})[0].scalarValue(), 0);
        EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    }

    using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Instrument groups without a header, each table one double field "x" holding `records`,
    // with the field attributes given.
    void writeGroups(const std::string& name, const Groups& groups, const Value& records,
                     const Value& attributeNames = Value(),
                     const Value& attributeValues = Value()) {
        // No SD attributes are written to this file, so reading it prints the "No SDS Global
        // Attributes are found" line that the tests below expect in the console text.
        const double fid = hdfh(1, {"open", path(name), "create", 0.0})[0].scalarValue();
        hdfv(1, {"start", fid});
        for (const auto& [group, tables] : groups) {
            const OpenVgroupResult vg = open_vgroup(fid, Value(group), Value("Instrument"));
            for (const std::string& table : tables) {
                const CreateVdataResult v = create_vdata(fid, Value(table), Value("C"));
                // With the default empty values the field gets no attributes. Attributes that are
                // passed in go on the field of each table in the file, the frame table included.
                set_vdata_fields(v.vdata_id, Value("x"), texts({"double"}), cellOf({1.0}),
                                 attributeNames, attributeValues);
                // The same records go into each table, so a reader's frame positions equal its
                // sensor data in these files; tests tell tables apart by name, not by value.
                hdfvs(1, {"write", v.vdata_id, cellOf({records})});
                hdfv(1, {"insert", vg.vgroup_id, v.vdata_id});
                hdfvs(1, {"detach", v.vdata_id});
            }
            hdfv(1, {"detach", vg.vgroup_id});
        }
        hdfv(1, {"end", fid});
        hdfh(1, {"close", fid});
    }
};

// The nested results are indexed by group, then table, then field, in the order written: group 0
// is Profiler and table 0 in it is LU. For example, DatC at 0, 0, 1 is the 443 channel, 5 to 8.
TEST_F(LevelFileRoundTrip, Level1aReaderGivesBackWhatWasWritten) {
    writeFile("cast_L1a.hdf");
    GetLevel1aDataResult r = get_level1a_data(folder(), "cast_L1a.hdf");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    EXPECT_EQ(r.fulltagC.cellTexts(),
              (std::vector<std::string>{"PROCESSING_LEVEL", "CRUISE", "DEPTH_RESOLUTION"}));
    EXPECT_EQ(r.tagDatC.cellAt(0).text(), "1a");
    EXPECT_EQ(r.tagDatC.cellAt(1).text(), "test_cruise");
    EXPECT_EQ(r.tagDatC.cellAt(2).text(), "0.1");
    EXPECT_EQ(r.Instrument_TypeC.cellTexts(), (std::vector<std::string>{"Profiler", "Reference"}));
    EXPECT_EQ(r.SensorC.cellAt(0).cellTexts(), (std::vector<std::string>{"LU", "PosFrame"}));
    EXPECT_EQ(r.ExtC.cellAt(0).cellAt(0).text(), "412,443");
    // Units found regardless of case; the coefficient rows stacked in order; the fit type
    // deblanked.
    EXPECT_EQ(r.UnitsC.cellAt(0).cellAt(0).cellAt(0).text(), "uW");
    EXPECT_EQ(r.UnitsC.cellAt(0).cellAt(0).cellAt(1).text(), "uW/nm");
    EXPECT_EQ(r.GainsC.cellAt(0).cellAt(0).cellAt(0).scalarValue(), 2);
    // A field without the attribute still has its place in the list, holding an empty value, so
    // field indexes stay aligned between the result lists.
    EXPECT_TRUE(r.GainsC.cellAt(0).cellAt(0).cellAt(1).isEmpty());
    EXPECT_EQ(r.PolyTypeC.cellAt(0).cellAt(0).cellAt(0).text(), "OPTIC3");
    const Value& coef = r.CalCoefC.cellAt(0).cellAt(0).cellAt(0);
    // Matrix values are listed column by column: {1, 4, 2, 5, 3, 6} with 2 rows and 3 columns is
    // row 1 2 3 above row 4 5 6, the attributes "1" and "2" in order.
    EXPECT_TRUE(coef.equals(Value::matrix(2, 3, {1, 4, 2, 5, 3, 6})));
    EXPECT_TRUE(r.FormatsC.isEmpty());
    // Numbers read as 1-by-records rows of doubles, whatever their stored type.
    const Value& lu443 = r.DatC.cellAt(0).cellAt(0).cellAt(1);
    EXPECT_TRUE(lu443.equals(Value::row({5, 6, 7, 8})));
    EXPECT_TRUE(r.PosFrameC.cellAt(0).equals(Value::row({10, 20, 30, 40})));
    EXPECT_TRUE(r.PosFrameC.cellAt(1).equals(Value::row({1, 2, 3})));
    EXPECT_EQ(r.ASensorC.cellAt(0).cellTexts(), (std::vector<std::string>{"CalFile", "Distance"}));
    EXPECT_EQ(r.ADatC.cellAt(0).cellAt(1).scalarValue(), 0.5);
    EXPECT_EQ(r.ASensorC.cellAt(1).cellTexts(), (std::vector<std::string>{"SN", "Tilt"}));
    EXPECT_TRUE(r.ADatC.cellAt(1).cellAt(1).equals(Value::row({1.5, 2.5})));
    EXPECT_EQ(r.UnitsC.cellAt(1).cellAt(0).cellAt(1).text(), "uW/cm^2/nm");
    EXPECT_TRUE(r.DatC.cellAt(1).cellAt(0).cellAt(1).equals(Value::row({11, 12, 13})));
}

// Read one table at a time, a table of numbers stored field by field comes as one
// records-by-channels matrix whose columns are its channels' records, any other as its channels.
TEST_F(LevelFileRoundTrip, Level1aTablesGiveATableOfNumbersAsOneMatrix) {
    writeFile("cast_L1a.hdf");
    {
        // The reader object lives in an inner block so that the identifier count is taken after
        // both its close() and its destruction.
        Level1aTables t(folder(), "cast_L1a.hdf");
        ASSERT_EQ(t.cells.status, 0);
        std::vector<std::string> matrices;
        for (std::size_t i = 0; i < t.groups(); ++i)
            for (std::size_t j = 0; j < t.tables(i); ++j) {
                const Value channels = t.records(i, j);
                const Value m = t.recordMatrix(i, j);
                // A table that does not qualify as one matrix comes back as a cell, which must
                // equal the plain channel list; the matrix checks below do not apply to it.
                if (m.isCell()) {
                    EXPECT_TRUE(m.equals(channels)) << i << " " << j;
                    continue;
                }
                matrices.push_back(t.cells.SensorC.cellAt(i).cellAt(j).text());
                ASSERT_TRUE(m.isDouble());
                ASSERT_EQ(m.cols(), channels.numel());
                for (std::size_t k = 0; k < channels.numel(); ++k) {
                    const auto c = channels.cellAt(k).numbers();
                    ASSERT_EQ(m.rows(), c.size());
                    // Column k starts at k times the record count, since the numbers lie column by
                    // column. For LU, k = 1 with 4 records starts at 4 and must match 5, 6, 7, 8.
                    EXPECT_TRUE(std::equal(c.begin(), c.end(),
                                           m.numbers().begin() + std::ptrdiff_t(k * c.size())));
                }
            }
        // Guards against the loop passing with no matrix seen. The names come in group and table
        // order, and PosFrame is absent because it came back as channels.
        EXPECT_EQ(matrices, (std::vector<std::string>{"LU", "ES", "POSFRAME"}));
        t.close();
    }
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

TEST_F(LevelFileRoundTrip, Level1bReaderSkipsGroupsNamedNone) {
    writeFile("cast_L1b.hdf", true);
    GetLevel1bDataResult r = get_level1b_data(folder(), "cast_L1b.hdf");
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.Instrument_TypeC.cellTexts(), (std::vector<std::string>{"Profiler", "Reference"}));
    // The file has three instrument groups, so 2 here shows that the tables of the "NONE" group
    // are left out along with its name.
    EXPECT_EQ(r.SensorC.numel(), 2u);
    EXPECT_EQ(r.DatC.numel(), 2u);
    EXPECT_EQ(r.SensorC.cellAt(1).cellTexts(), (std::vector<std::string>{"ES", "POSFRAME"}));
    EXPECT_EQ(r.fulltagC.numel(), 3u);
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

TEST_F(LevelFileRoundTrip, IndependentReadersAgree) {
    KELVARA_NEED_HDP();
    KELVARA_NEED_PYHDF();
    writeFile("hdp.hdf");
    // The tool's error output is merged into the text, so a failed search prints what went wrong
    // as well as the dump.
    const std::string vd = testing::runTool("hdp dumpvd '" + path("hdp.hdf") + "' 2>&1");
    // hdp numbers a field's attributes in the order they were given, which makes Gains attr1 and
    // "1" attr3 of field 412. A count of 10 is the length of "uW/cm^2/nm" and a count of 3 the
    // length of the row 1 2 3. hdp prints characters with blanks between them, hence the spaced
    // unit.
    for (const char* expected :
         {"name = LU; class = Optic;", "name = PosFrame; class = Position;",
          "name = ES; class = <Undefined>;", "name = POSFRAME;", "fields = [412, 443];",
          "fields = [Depth, 490.00];", "attr0: name=Source", "attr0: name=Units type=4 count=10",
          "u W / c m ^ 2 / n m", "attr1: name=Gains type=6", "attr3: name=1 type=6 count=3",
          "1.000000 2.000000 3.000000"})
        EXPECT_NE(vd.find(expected), std::string::npos) << expected << "\n" << vd;
    // The global attributes in the order they were set.
    const std::string sds = testing::runTool("hdp dumpsds -h '" + path("hdp.hdf") + "' 2>&1");
    const auto a = sds.find("PROCESSING_LEVEL"), b = sds.find("CRUISE"),
               c = sds.find("DEPTH_RESOLUTION");
    // Checking c is enough: a missing name gives npos, the largest value, so a missing b fails the
    // test b < c and a missing a fails a < b.
    ASSERT_NE(c, std::string::npos) << sds;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(sds.find("test_cruise"), std::string::npos) << sds;
    // Record values, read by a second library binding.
    const std::string py =
        testing::runTool(testing::python() +
                         " -c \"from pyhdf.HDF import HDF\nimport pyhdf.VS\n"
                         "h=HDF('" +
                         path("hdp.hdf") +
                         "'); vs=h.vstart()\n"
                         "for n in ['ES','LU','PosFrame']:\n"
                         "  v=vs.attach(n); print(n, v.read(v.inquire()[0])); v.detach()\n"
                         "vs.end(); h.close()\" 2>&1");
    // The library returns records, so the rows written by field come out turned: the first ES
    // record is Depth 0.5 with 11. LU must read the same way although it is stored field by field.
    EXPECT_NE(py.find("ES [[0.5, 11.0], [1.0, 12.0], [1.5, 13.0]]"), std::string::npos) << py;
    EXPECT_NE(py.find("LU [[1.0, 5.0], [2.0, 6.0], [3.0, 7.0], [4.0, 8.0]]"), std::string::npos)
        << py;
    EXPECT_NE(py.find("PosFrame [[10], [20], [30], [40]]"), std::string::npos) << py;
}

TEST_F(LevelFileRoundTrip, BadFilesGiveTheSpecifiedFailures) {
    writeFile("good.hdf");
    {
        std::ofstream(path("text.hdf")) << "plain text, not HDF4\n";
        const auto size = std::filesystem::file_size(path("good.hdf"));
        std::ifstream in(path("good.hdf"), std::ios::binary);
        // Half of a valid file, rounded down, keeps the start of the file and loses the rest.
        std::string bytes(size / 2, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(path("truncated.hdf"), std::ios::binary) << bytes;
    }
    // Capture begins after the files are written, so the text searched below comes from the
    // readers.
    CapturePrint cap;
    // The two readers report failure differently: Level 1a gives status -1, Level 1b gives error
    // 1, and both use 0 for success.
    EXPECT_EQ(get_level1a_data(folder(), "missing.hdf").status, -1);
    EXPECT_EQ(get_level1b_data(folder(), "text.hdf").error, 1);
    // Each line names the file and why it cannot be opened.
    EXPECT_NE(cap.text().find("get_level1a_data: ERROR: can't open file " + path("missing.hdf") +
                              ": Hopen failed: No such file or directory\n"),
              std::string::npos)
        << cap.text();
    // The match stops at "Hopen failed" because the reason for a file of the wrong format is not
    // fixed here, unlike the one for a missing file.
    EXPECT_NE(cap.text().find("get_level1b_data: ERROR: can't open file " + path("text.hdf") +
                              ": Hopen failed"),
              std::string::npos)
        << cap.text();
    // A truncated file either cannot be opened or reads with a failure; nothing stays open.
    const GetLevel1aDataResult t = get_level1a_data(folder(), "truncated.hdf");
    EXPECT_EQ(t.status, -1) << cap.text();
    // The result is deliberately left unchecked; what counts for this reader is that the
    // identifier count below is still 0.
    get_level1b_data(folder(), "truncated.hdf");
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    // A folder without its trailing separator runs into the file name.
    EXPECT_EQ(get_level1b_data(dir_.string(), "good.hdf").error, 1);
}

TEST_F(LevelFileRoundTrip, AnErrorWhileReadingLeavesNothingOpen) {
    // Coefficient rows of unequal length cannot be stacked: the read ends in an error.
    writeGroups("odd.hdf", {{"Profiler", {"LU", "POSFRAME"}}}, Value::row({1, 2}),
                cellOf({texts({"Gains", "1", "2"})}),
                cellOf({cellOf({Value(2.0), Value::row({1, 2, 3}), Value::row({4, 5})})}));
    CapturePrint cap;
    // The error leaves the reader as an exception and not as a status, so the count of 0 that
    // follows shows that the file and its tables are released while the exception unwinds.
    EXPECT_THROW(get_level1a_data(folder(), "odd.hdf"), platform::runtime::RuntimeError);
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    // The Level 1b reader does not look at coefficients; the file has no header group.
    EXPECT_EQ(get_level1b_data(folder(), "odd.hdf").error, 0);
    // One line per reader: the Level 1a reader looks for the header before it reaches the
    // coefficients, so its line is printed even though the read ends in an error.
    EXPECT_EQ(cap.text(),
              "No SDS Global Attributes are found\nNo SDS Global Attributes are found\n");
}

// A Level 1b/2 file whose instrument groups the reader cannot use: one without a frame-position
// table ends the read with the warning, the instruments read before it and every listed group's
// name; groups all named "NONE" leave no instrument and nothing read. A group after the failing
// one is not looked at, so its own fault does not matter.
TEST_F(LevelFileRoundTrip, Level1bReaderReportsGroupsItCannotUse) {
    const std::string warning = "get_level1b_data: WARNING!! Frame position vector was not found\n";
    const std::string noInstrument =
        "get_level1b_data: No valid information about Instrument Type\n";
    const std::string noHeader = "No SDS Global Attributes are found\n";
    // One file and what reading it must give. For a failed read, instruments lists the names of
    // the groups found, "NONE" included, while read counts the instruments whose tables were
    // reached, the failing one included.
    struct Case {
        std::string file;
        Groups groups;
        std::string console;
        std::vector<std::string> instruments;  // Instrument_TypeC
        std::size_t read;                      // instruments with their tables in SensorC
    };
    // In noframe.hdf Profiler reads whole, NONE is passed over and Reference fails for want of a
    // frame table, giving read = 2. Spare lacks one too, yet the warning appears once. The names
    // still include NONE, whereas good.hdf, which reads to the end, has it removed.
    const std::vector<Case> cases{
        {"noframe.hdf",
         {{"Profiler", {"LU", "POSFRAME"}},
          {"NONE", {"X"}},
          {"Reference", {"ES"}},
          {"Spare", {"LU"}}},
         noHeader + warning,
         {"Profiler", "NONE", "Reference", "Spare"},
         2},
        {"first.hdf", {{"Profiler", {"LU"}}}, noHeader + warning, {"Profiler"}, 1},
        {"none.hdf", {{"NONE", {"X", "POSFRAME"}}}, noHeader + noInstrument, {}, 0},
        // The neighbour: every instrument group with its frame positions reads whole.
        {"good.hdf",
         {{"Profiler", {"LU", "PosFrame"}}, {"NONE", {"X"}}, {"Reference", {"POSFRAME", "ES"}}},
         noHeader,
         {"Profiler", "Reference"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeGroups(c.file, c.groups, Value::row({7, 8}));
        // A new capture for each case, made after the file is written, so the exact comparison
        // sees the output of one read.
        CapturePrint cap;
        const GetLevel1bDataResult r = get_level1b_data(folder(), c.file);
        EXPECT_EQ(cap.text(), c.console);
        // Success is told by the console text: a case that expects nothing beyond the header line
        // must give error 0, the others 1.
        EXPECT_EQ(r.error, c.console == noHeader ? 0 : 1);
        EXPECT_EQ(r.Instrument_TypeC.isEmpty() ? std::vector<std::string>{}
                                               : r.Instrument_TypeC.cellTexts(),
                  c.instruments);
        // Fatal on purpose: the loop below indexes SensorC and DatC up to c.read, which holds only
        // if the sizes agree.
        ASSERT_EQ(r.SensorC.numel(), c.read);
        // The tables of the instruments read, the failing one's among them.
        std::size_t instrument = 0;
        // Walks the written groups while instrument counts those that are not "NONE". In
        // noframe.hdf Profiler is 0, NONE is skipped, Reference is 1, and at Spare the count
        // equals read, so the loop stops.
        for (const auto& [group, tables] : c.groups) {
            if (group == "NONE") continue;
            if (instrument == c.read) break;
            EXPECT_EQ(r.SensorC.cellAt(instrument).cellTexts(), tables) << group;
            EXPECT_TRUE(r.DatC.cellAt(instrument).cellAt(0).cellAt(0).equals(Value::row({7, 8})));
            ++instrument;
        }
        // Frame positions only for the instruments that have them.
        const std::size_t framed = c.console == noHeader ? c.read : c.read - (c.read > 0);
        EXPECT_EQ(r.PosFrameC.numel(), framed);
        for (std::size_t k = 0; k < framed; ++k)
            EXPECT_TRUE(r.PosFrameC.cellAt(k).equals(Value::row({7, 8})));
        EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    }
}

// The file gets a valid header attribute but no instrument group, so both readers must fail for
// lack of instruments and not because the file cannot be opened.
TEST_F(LevelFileRoundTrip, FileWithoutInstrumentsIsReported) {
    const double fid = hdfh(1, {"open", path("empty.hdf"), "create", 0.0})[0].scalarValue();
    hdfv(1, {"start", fid});
    const double sd = hdfsd(1, {"start", path("empty.hdf"), "write"})[0].scalarValue();
    hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1b"});
    // The SD interface is ended before the V interface and the file are closed, the point at which
    // its attribute is written out.
    hdfsd(1, {"end", sd});
    hdfv(1, {"end", fid});
    hdfh(1, {"close", fid});
    CapturePrint cap;
    EXPECT_EQ(get_level1a_data(folder(), "empty.hdf").status, -1);
    EXPECT_EQ(get_level1b_data(folder(), "empty.hdf").error, 1);
    EXPECT_NE(cap.text().find("get_level1a_data: No valid information about Instrument Type"),
              std::string::npos);
    // The early exit must close the file as well, for both readers.
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

}  // namespace
}  // namespace kelvara
