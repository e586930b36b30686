// The listing and attribute readers on hand-made files: what is left out, shapes and statuses.
#include <gtest/gtest.h>

#include "kelvara/levelfile/get_lone_groups_info.h"
#include "kelvara/levelfile/obtain_vdata_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/levelfile/obtain_vgroups_header_inf.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "test_support.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;
using testing::cellOf;

// Every test starts with a new l.hdf open for writing and its V interface started. fid_ is the
// file identifier that group() writes through and reopen() replaces, so a test calls group()
// before reopen() and the readers after it. Tests may end with the file still open, because the
// base class closes what is left before it removes the folder.
class Listings : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fid_ = hdfh(1, {"open", path("l.hdf"), "create", 0.0})[0].scalarValue();
        hdfv(1, {"start", fid_});
    }
    // A vgroup with the given class and, optionally, one vdata member with a field "x" of two
    // records that carries the given attributes.
    void group(const std::string& name, const std::string& cls, bool member,
               const std::vector<std::pair<std::string, Value>>& fieldAttrs = {}) {
        // The reference -1 asks HDF4 for a new vgroup; a real reference would attach an existing
        // one.
        const double vg = hdfv(1, {"attach", fid_, -1.0, "w"})[0].scalarValue();
        hdfv(1, {"setname", vg, Value(name)});
        hdfv(1, {"setclass", vg, Value(cls)});
        // Without a member the vgroup still gets its name and class, so its emptiness is what sets
        // it apart in the listing test.
        if (member) {
            const double vs = hdfvs(1, {"attach", fid_, -1.0, "w"})[0].scalarValue();
            hdfvs(1, {"setname", vs, Value(name + "_t")});
            hdfvs(1, {"fdefine", vs, "x", "int16", 1.0});
            hdfvs(1, {"fdefine", vs, "y", "double", 1.0});
            // The order given here pairs fields with the cells of the write below: x gets 1 and 2,
            // y gets 3 and 4, one value per record.
            hdfvs(1, {"setfields", vs, "x,y"});
            hdfvs(1, {"write", vs, cellOf({Value::row({1, 2}), Value::row({3, 4})})});
            // Field index 0 is x, so y stays without attributes, which the field attribute test
            // relies on.
            for (const auto& [n, v] : fieldAttrs) hdfvs(1, {"setattr", vs, 0.0, Value(n), v});
            // The insert takes the identifier of an attached vdata, so it has to come before the
            // detach.
            hdfv(1, {"insert", vg, vs});
            hdfvs(1, {"detach", vs});
        }
        hdfv(1, {"detach", vg});
    }
    // Closes the file and opens it again read-only, so the readers work on what was stored. The V
    // interface ends before the file closes and starts again on the new identifier; a copy of the
    // old fid_ must not be used after this call.
    void reopen() {
        hdfv(1, {"end", fid_});
        hdfh(1, {"close", fid_});
        fid_ = hdfh(1, {"open", path("l.hdf"), "read", 0.0})[0].scalarValue();
        hdfv(1, {"start", fid_});
    }
    double fid_ = -1;
};

TEST_F(Listings, LoneGroupsLeaveOutAttributeGroupsAndEmptyGroups) {
    group("First", "Instrument", true);
    // This group has a member like First and Third, so its class is the one thing that can keep it
    // out of the list.
    group("Attrs", "cdf0.0", true);  // the attribute group's class in any case
    // The class is the one First has, so here the missing member decides.
    group("Empty", "Instrument", false);
    group("Third", "Other", true);
    reopen();
    const GetLoneGroupsInfoResult r = get_lone_groups_info(fid_);
    EXPECT_EQ(r.GroupC.cellTexts(), (std::vector<std::string>{"First", "Third"}));
    EXPECT_EQ(r.ClassC.cellTexts(), (std::vector<std::string>{"Instrument", "Other"}));
    ASSERT_EQ(r.Group_refC.numel(), 2u);
    EXPECT_TRUE(r.status.has_value());
    // Nothing listed: empty matrices, and the status was never set.
    const GetLoneGroupsInfoResult none = get_lone_groups_info(-1);
    // An empty result is a numeric empty matrix, not an empty cell, so code that indexes cells has
    // to test for it first.
    EXPECT_TRUE(none.GroupC.isEmpty() && none.GroupC.isDouble());
    EXPECT_FALSE(none.status.has_value());
    const auto* ep = platform::runtime::findEntryPoint("get_lone_groups_info");
    ASSERT_NE(ep, nullptr);
    // By name the function gives up to three results; asking for a fourth, as below, throws.
    EXPECT_EQ(platform::runtime::callChecked(*ep, 3, {Value(-1.0)}).size(), 3u);
    EXPECT_THROW(platform::runtime::callChecked(*ep, 4, {Value(-1.0)}),
                 platform::runtime::RuntimeError);
}

TEST_F(Listings, FieldAttributesEndWithTheFailedQuery) {
    group("G", "Instrument", true, {{"Units", Value("m")}, {"Scale", Value::row({1, 2})}});
    reopen();
    // The one group made here is the one listed, so entry 0 holds its reference.
    const double ref = get_lone_groups_info(fid_).Group_refC.cellAt(0).scalarValue();
    const ObtainVdataAttributesResult a = obtain_vdata_attributes(fid_, ref);
    EXPECT_EQ(a.FieldNamesC.cellAt(0).text(), "x,y");
    // The first index picks the table, the second the field; this is field x of the only table.
    const Value& x = a.AttrNamesC.cellAt(0).cellAt(0);
    // Two attributes plus the empty entry of the query that failed after them make three.
    ASSERT_EQ(x.numel(), 3u);
    EXPECT_EQ(x.cellAt(0).text(), "Units");
    EXPECT_EQ(x.cellAt(1).text(), "Scale");
    EXPECT_TRUE(x.cellAt(2).isEmpty());
    // Table 0, field 0, attribute 1: the value stands at the same place as its name "Scale".
    EXPECT_TRUE(a.AttrValsC.cellAt(0).cellAt(0).cellAt(1).equals(Value::row({1, 2})));
    // A field without attributes: only the failed query.
    EXPECT_EQ(a.AttrNamesC.cellAt(0).cellAt(1).numel(), 1u);
    // The failed query that ends each list does not count as an error.
    EXPECT_EQ(a.status, 0);
    // Tables of other number types read as double rows.
    const ObtainVgroupVdataResult t = obtain_vgroup_vdata(fid_, Value(ref));
    // The indexes are group, table and field. x was written as int16 in records 1 and 2 and comes
    // back as a double row.
    EXPECT_TRUE(t.DatC.cellAt(0).cellAt(0).cellAt(0).equals(Value::row({1, 2})));
    EXPECT_TRUE(t.DatC.cellAt(0).cellAt(0).cellAt(0).isDouble());
}

TEST_F(Listings, MissingGroupsAndTablesGiveEmptyResults) {
    reopen();
    // The file has no groups at this point, so 999 cannot match a reference.
    const ObtainVgroupAttributesResult ga = obtain_vgroup_attributes(fid_, 999);
    EXPECT_TRUE(ga.VGtagC.isEmpty());
    EXPECT_EQ(ga.status, -1);
    const ObtainVdataAttributesResult va = obtain_vdata_attributes(fid_, 999);
    EXPECT_TRUE(va.FieldNamesC.isEmpty() && va.AttrNamesC.isEmpty());
    EXPECT_EQ(va.status, -1);
    const ObtainVgroupVdataResult vd = obtain_vgroup_vdata(fid_, Value::row({999, 998}));
    // Two missing references were asked for, yet the result has one empty entry, so its length
    // need not match the length of the request.
    EXPECT_EQ(vd.DatC.numel(), 1u);
    EXPECT_TRUE(vd.DatC.cellAt(0).isEmpty());
    EXPECT_EQ(vd.status, -1);
    // An empty list of references is no failure: status 0, unlike the -1 for a missing one.
    EXPECT_EQ(obtain_vgroup_vdata(fid_, Value()).status, 0);
    // The header reader prints its notice when it finds nothing, so the capture has to be in place
    // before the call.
    CapturePrint cap;
    const ObtainVgroupsHeaderInfResult h = obtain_vgroups_header_inf(fid_);
    EXPECT_EQ(h.status, -1);
    EXPECT_EQ(cap.text(), "No SDS Global Attributes are found\n");
    EXPECT_EQ(hdfOpenIdentifierCount(), 2);  // the file and its V interface only
}

TEST_F(Listings, HeaderTagsAsTexts) {
    // The V interface is ended while the SD interface opens the same file by its path; fid_ itself
    // stays open.
    hdfv(1, {"end", fid_});
    const double sd = hdfsd(1, {"start", path("l.hdf"), "write"})[0].scalarValue();
    hdfsd(1, {"setattr", sd, "CRUISE", "C1"});
    hdfsd(1, {"setattr", sd, "BIN", 0.25});
    hdfsd(1, {"setattr", sd, "PAIR", Value::row({1, 2})});
    hdfsd(1, {"end", sd});
    // Started again because reopen() begins by ending the V interface on fid_.
    hdfv(1, {"start", fid_});
    reopen();
    const ObtainVgroupsHeaderInfResult h = obtain_vgroups_header_inf(fid_);
    EXPECT_EQ(h.status, 0);
    // The tags come back in the order in which they were set.
    EXPECT_EQ(h.TagC.cellTexts(), (std::vector<std::string>{"CRUISE", "BIN", "PAIR"}));
    EXPECT_EQ(h.TagDatC.cellAt(0).text(), "C1");
    // A single number is turned into text too, so the entries of TagDatC read as texts whatever
    // type was stored.
    EXPECT_EQ(h.TagDatC.cellAt(1).text(), "0.25");
    // Several numbers: num2str of the values as stored (one record per value).
    EXPECT_EQ(h.TagDatC.cellAt(2).text(), "1  2");
}

}  // namespace
}  // namespace kelvara
