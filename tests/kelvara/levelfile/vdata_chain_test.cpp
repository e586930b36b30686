// Tables wider than one vdata: written as a chain, read back as one table, every part visible to
// standard tools.
#include <gtest/gtest.h>

#include <regex>

#include "kelvara/levelfile/create_vdata.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/levelfile/obtain_vdata_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/levelfile/open_vgroup.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "platform/runtime/print.h"
#include "test_support.h"
#include "tests/support/outside_tools.h"

namespace kelvara {
namespace {

using platform::runtime::Value;

// Holds the writer side that several tests share. writeWide() creates a file, writes one table and
// closes the file again, leaving the writer's result in status_. After it fid_ is a closed
// identifier, so a test that reads the file opens it anew.
class VdataChain : public testing::TempFolderTest {
  protected:
    // Writes one table of `nfields` fields (3 records, value field*10 + record) into a vgroup,
    // each field with a "Units" attribute naming its position.
    void writeWide(const std::string& file, std::size_t nfields) {
        fid_ = hdfh(1, {"open", file, "create", 0.0})[0].scalarValue();
        OpenNewVgroupResult g = opennewvgroup(
            Value::record({{"idHdf", fid_}, {"idVgroup", Value()}, {"name", Value("Hyper")}}));
        EXPECT_EQ(g.error, 0);
        std::string fields;
        std::vector<Value> data, units;
        std::vector<std::string> unitNames;
        for (std::size_t f = 0; f < nfields; ++f) {
            // The names form one comma-separated text, "350,351,..." with no comma at the end, so
            // the number of fields is the number of commas plus one.
            if (f) fields += ',';
            fields += std::to_string(350 + f);
            // Steps of ten with three records keep the values of different fields apart: 2551 can
            // only be field 255, record 1. A field that lands in the wrong place therefore shows
            // up in the comparison.
            const double base = static_cast<double>(f) * 10;
            data.push_back(Value::row({base, base + 1, base + 2}));
            units.emplace_back("u" + std::to_string(f));
            unitNames.push_back("Units");
        }
        // The identifier comes from the returned record; the one passed in held an empty value.
        const Value idVgroup = g.Vgroup.field("idVgroup");
        status_ = writevdatatable(
            Value::record({{"idHdf", fid_},
                           {"idVgroup", idVgroup},
                           {"name", Value("LU_hyper")},
                           {"fields", Value(fields)},
                           {"data", Value::cellRow(data)},
                           {"attributeNames", Value::cellstrRow(unitNames)},
                           {"attributeValues", Value::cellRow(units)},
                           {"tableAttributeNames", Value::cellstrRow({"Kind"})},
                           {"tableAttributeValues", Value::cellstrRow({"spectrum"})}}));
        // Closing goes from the inside out: the vgroup, then the V interface, then the file.
        hdfv(1, {"detach", idVgroup});
        hdfv(1, {"end", fid_});
        hdfh(1, {"close", fid_});
    }
    double fid_ = -1;
    double status_ = 0;
};

// The vgroup named "Hyper" of an open file.
double hyperRef(double fid) {
    // Lone vgroups are those that are not members of another one; at most 100 references are asked
    // for.
    const Results lone = hdfv(2, {"lone", fid, 100.0});
    for (double ref : lone[0].numbers()) {
        const double vg = hdfv(1, {"attach", fid, ref, "r"})[0].scalarValue();
        const bool hit = hdfv(1, {"getname", vg})[0].text() == "Hyper";
        // Detached before the return as well, since a vgroup left attached would break the check
        // for open identifiers at the end of the loop.
        hdfv(1, {"detach", vg});
        if (hit) return ref;
    }
    // References are positive, so -1 tells the caller that no group matched.
    return -1;
}

TEST_F(VdataChain, WideTablesReadBackAsOneTableAtTheBoundaries) {
    // One vdata of the chain takes 255 fields, so 255 needs no chain, 256 is the first width with
    // a second part, and 400 splits into 255 and 145. The larger widths test longer chains and the
    // limit HDF4_MAX_FIELDS.
    for (std::size_t nfields : {255u, 256u, 257u, 400u, 512u, 600u}) {
        SCOPED_TRACE(nfields);
        const std::string file = path("wide" + std::to_string(nfields) + ".hdf");
        writeWide(file, nfields);
        // Above the limit the writer reports -1 but still stores the first HDF4_MAX_FIELDS fields,
        // so the rest of the loop compares against kept, not nfields.
        EXPECT_EQ(status_, nfields > HDF4_MAX_FIELDS ? -1 : 0);
        const std::size_t kept = std::min(nfields, HDF4_MAX_FIELDS);

        const double fid = hdfh(1, {"open", file, "read", 0.0})[0].scalarValue();
        ASSERT_GE(fid, 0);
        hdfv(1, {"start", fid});
        const double ref = hyperRef(fid);
        // Stops the test when the group was not found, before its reference is used for reading.
        ASSERT_GT(ref, 0);
        const ObtainVgroupVdataResult t = obtain_vgroup_vdata(fid, Value(ref));
        ASSERT_EQ(t.SensorC.cellAt(0).numel(), 1u);  // the continuation parts are hidden
        EXPECT_EQ(t.SensorC.cellAt(0).cellAt(0).text(), "LU_hyper");
        const std::string ext = t.ExtC.cellAt(0).cellAt(0).text();
        // The list of names has to cover the whole chain, not just the first part.
        EXPECT_EQ(std::count(ext.begin(), ext.end(), ',') + 1, static_cast<long>(kept));
        EXPECT_EQ(ext.substr(0, 8), "350,351,");
        const Value& dat = t.DatC.cellAt(0).cellAt(0);
        ASSERT_EQ(dat.numel(), kept);
        EXPECT_TRUE(dat.cellAt(0).equals(Value::row({0, 1, 2})));
        // The last field shows that the end of the chain was read: with 400 kept its values are
        // 3990, 3991 and 3992.
        EXPECT_TRUE(dat.cellAt(kept - 1).equals(
            Value::row({(kept - 1) * 10.0, (kept - 1) * 10.0 + 1, (kept - 1) * 10.0 + 2})));
        // Field 255, counted from 0, is the first one in the second part, so this checks the seam
        // between two parts. A table of 255 fields has no such field.
        if (kept > 255) {
            EXPECT_TRUE(dat.cellAt(255).equals(Value::row({2550, 2551, 2552})));
        }
        // Read as one matrix, every part's fields are its columns in order.
        const auto id = hdf4::idFromNumber<hdf4::FileId>(fid);
        // The listing hands out one entry for the whole chain, and the matrix reader below takes
        // that entry to collect the columns of its parts.
        const GroupTables listed = listGroupTables(id, static_cast<hdf4::Ref>(ref));
        ASSERT_EQ(listed.tables.size(), 1u);
        const Value m = readGroupTableNumbers(id, listed.tables[0]);
        ASSERT_EQ(m.rows(), 3u);
        ASSERT_EQ(m.cols(), kept);
        // The matrix is stored column by column with three rows, so column f starts at 3 * f;
        // column 2, for example, starts at offset 6.
        for (std::size_t f = 0; f < kept; ++f)
            EXPECT_TRUE(std::equal(dat.cellAt(f).numbers().begin(), dat.cellAt(f).numbers().end(),
                                   m.numbers().begin() + std::ptrdiff_t(3 * f)))
                << f;

        const ObtainVdataAttributesResult a = obtain_vdata_attributes(fid, ref);
        ASSERT_EQ(a.FieldNamesC.numel(), 1u);
        // Both readers must give the same list of names, so that an index into one result fits the
        // other.
        EXPECT_EQ(a.FieldNamesC.cellAt(0).text(), ext);
        const Value& names = a.AttrNamesC.cellAt(0);
        ASSERT_EQ(names.numel(), kept);
        // First, middle and last field. For a chained table the last one lies in a continuation
        // part, so its attribute has to be fetched from there.
        for (std::size_t f : {std::size_t{0}, kept / 2, kept - 1}) {
            EXPECT_EQ(names.cellAt(f).cellAt(0).text(), "Units");
            EXPECT_EQ(a.AttrValsC.cellAt(0).cellAt(f).cellAt(0).text(), "u" + std::to_string(f));
            EXPECT_EQ(names.cellAt(f).numel(), 2u);  // the attribute and the failed query after it
        }
        hdfv(1, {"end", fid});
        hdfh(1, {"close", fid});
        // Counted for each width, so a part left attached by a reader is reported with the width
        // that caused it.
        EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    }
}

TEST_F(VdataChain, StandardToolsListEveryPart) {
    KELVARA_NEED_HDP();
    KELVARA_NEED_PYHDF();
    writeWide(path("chain400.hdf"), 400);
    ASSERT_EQ(status_, 0);
    const std::string vd = testing::runTool("hdp dumpvd '" + path("chain400.hdf") + "' 2>&1");
    // The first part keeps the plain table name, so a tool that knows nothing of chains still
    // finds the table. The second part has ":2" added to its name and a class of its own.
    EXPECT_NE(vd.find("name = LU_hyper;"), std::string::npos) << vd;
    EXPECT_NE(vd.find("name = LU_hyper:2; class = chain-part;"), std::string::npos) << vd;
    EXPECT_NE(vd.find("name=chain_parts"), std::string::npos) << vd;
    // Attaches both parts by name as ordinary vdatas and prints the number of fields in each, then
    // the first record of the second.
    const std::string py =
        testing::runTool(testing::python() +
                         " -c \"from pyhdf.HDF import HDF\nimport pyhdf.VS\n"
                         "h=HDF('" +
                         path("chain400.hdf") +
                         "'); vs=h.vstart()\n"
                         "a=vs.attach('LU_hyper'); b=vs.attach('LU_hyper:2')\n"
                         "print(len(a.inquire()[2]), len(b.inquire()[2]), b.read(1))\n"
                         "a.detach(); b.detach(); vs.end(); h.close()\" 2>&1");
    // 255 and 145 fields add up to the 400 written. The second part begins with field 255, whose
    // first record is 2550.
    EXPECT_NE(py.find("255 145 [[2550.0,"), std::string::npos) << py;
}

// The Level 1a to 2 writers' way: create_vdata, set_vdata_fields, their own write.
TEST_F(VdataChain, PrimitivesWriteWideSensorsToo) {
    const double fid = hdfh(1, {"open", path("l1a.hdf"), "create", 0.0})[0].scalarValue();
    hdfv(1, {"start", fid});
    const OpenVgroupResult vg = open_vgroup(fid, Value("Profiler"), Value("Instrument"));
    const CreateVdataResult v = create_vdata(fid, Value("LU_hyper"), Value("Optic"));
    // Without interlace the values of one field are stored together. This has to be set before the
    // data is written.
    hdfvs(1, {"setinterlace", v.vdata_id, "no"});
    std::vector<std::string> names, types;
    std::vector<Value> orders, attrNames, attrValues, data;
    for (int f = 0; f < 400; ++f) {
        names.push_back(std::to_string(350 + f));
        types.emplace_back("double");
        // An order of 1 means one value per record in each field.
        orders.emplace_back(1.0);
        attrNames.push_back(testing::texts({"Units"}));
        attrValues.push_back(testing::cellOf({Value("u" + std::to_string(f))}));
        // Two records per field, f and f + 0.5, so field 399 holds 399 and 399.5.
        data.push_back(Value::row({f * 1.0, f + 0.5}));
    }
    // Names, types, orders and attributes run in parallel, with entry f of each describing field
    // f. The 400 fields are defined through the single identifier that create_vdata returned.
    EXPECT_EQ(set_vdata_fields(v.vdata_id, Value::cellstrRow(names), Value::cellstrRow(types),
                               Value::cellRow(orders), Value::cellRow(attrNames),
                               Value::cellRow(attrValues)),
              0);
    // The result is the number of records written, 2, and not a status or a count of values.
    EXPECT_EQ(hdfvs(1, {"write", v.vdata_id, Value::cellRow(data)})[0].scalarValue(), 2);
    // The writer inserts and detaches just the one identifier it holds. The read below still finds
    // 400 fields in the group, so these two calls must serve the whole chain, and the insert has
    // to come first.
    hdfv(1, {"insert", vg.vgroup_id, v.vdata_id});
    hdfvs(1, {"detach", v.vdata_id});
    // A narrow table follows the wide one in the same group, so the read also shows that the chain
    // ends where it should and does not swallow its neighbour.
    const CreateVdataResult pf = create_vdata(fid, Value("POSFRAME"), Value("Position"));
    set_vdata_fields(pf.vdata_id, Value("POS"), testing::texts({"double"}), testing::cellOf({1.0}),
                     Value(), Value());
    hdfvs(1, {"write", pf.vdata_id, testing::cellOf({Value::row({1, 2})})});
    hdfv(1, {"insert", vg.vgroup_id, pf.vdata_id});
    hdfvs(1, {"detach", pf.vdata_id});
    hdfv(1, {"detach", vg.vgroup_id});
    hdfv(1, {"end", fid});
    hdfh(1, {"close", fid});

    platform::runtime::CapturePrint cap;  // no header group in this file
    const GetLevel1bDataResult r = get_level1b_data(folder(), "l1a.hdf");
    ASSERT_EQ(r.error, 0);
    // Two names for the two tables: the continuation parts of LU_hyper do not appear as sensors.
    EXPECT_EQ(r.SensorC.cellAt(0).cellTexts(), (std::vector<std::string>{"LU_hyper", "POSFRAME"}));
    const Value& dat = r.DatC.cellAt(0).cellAt(0);
    ASSERT_EQ(dat.numel(), 400u);
    EXPECT_TRUE(dat.cellAt(399).equals(Value::row({399, 399.5})));
    const Value& units = r.UnitsC.cellAt(0).cellAt(0);
    ASSERT_EQ(units.numel(), 400u);
    // Attributes in the second part are found as well: field 300 lies beyond the first 255.
    EXPECT_EQ(units.cellAt(300).text(), "u300");
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

TEST_F(VdataChain, NarrowTablesAreWrittenAsOneVdata) {
    KELVARA_NEED_HDP();
    // 255 is the widest table that still fits into one vdata.
    writeWide(path("narrow.hdf"), 255);
    const std::string vd = testing::runTool("hdp dumpvd -h '" + path("narrow.hdf") + "' 2>&1");
    // Neither the class nor the attribute of a chain may appear. The search is case-sensitive, so
    // the "VdataChain" in the folder's name does not match, but a file name containing "chain"
    // could if the tool prints it.
    EXPECT_EQ(vd.find("chain"), std::string::npos) << vd;
}

}  // namespace
}  // namespace kelvara
