// The write primitives and the descriptor writers: call sequences, console lines and the status
// that reports any failed library call.
#include <gtest/gtest.h>

#include "kelvara/levelfile/create_vdata.h"
#include "kelvara/levelfile/obtain_vdata_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/levelfile/open_vgroup.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "test_support.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

using testing::cellOf;
using testing::texts;

// Each test starts with a newly created file that has the V interface started on it. Tests write
// through fid_ and call reopen() when they need to check what reached the file rather than what
// the library still holds in memory.
class Writers : public testing::TempFolderTest {
  protected:
    // The assertion stops SetUp before the V interface is started on a bad identifier, and gtest
    // then skips the test body.
    void SetUp() override {
        TempFolderTest::SetUp();
        fid_ = hdfh(1, {"open", path("w.hdf"), "create", 0.0})[0].scalarValue();
        ASSERT_GE(fid_, 0);
        hdfv(1, {"start", fid_});
    }
    // Closes the file and reopens it for reading, V interface started.
    void reopen() {
        // The V interface ends before the file closes and starts again on the new identifier.
        // Because fid_ changes here, a descriptor built earlier by table() still carries the
        // closed identifier and must be rebuilt.
        hdfv(1, {"end", fid_});
        hdfh(1, {"close", fid_});
        fid_ = hdfh(1, {"open", path("w.hdf"), "read", 0.0})[0].scalarValue();
        hdfv(1, {"start", fid_});
    }
    // Finds a vgroup's reference by attaching the lone vgroups in turn and comparing names. At
    // most 100 are asked for, a group nested in another is not among them, and the first match
    // wins; -1 means no match.
    double groupRef(const std::string& name) {
        const Results lone = hdfv(2, {"lone", fid_, 100.0});
        for (double ref : lone[0].numbers()) {
            const double vg = hdfv(1, {"attach", fid_, ref, "r"})[0].scalarValue();
            const bool hit = hdfv(1, {"getname", vg})[0].text() == name;
            // Detached before the comparison result is used, so neither the return nor the next
            // turn leaves an identifier attached.
            hdfv(1, {"detach", vg});
            if (hit) return ref;
        }
        return -1;
    }
    // Minimal descriptor: one data cell per field, with no vgroup, types, orders or attributes.
    // The name is fixed, so a test that later finds its vdata by name sets another one first.
    Value table(const std::string& fields, std::vector<Value> data) {
        return Value::record({{"idHdf", fid_},
                              {"name", Value("T")},
                              {"fields", Value(fields)},
                              {"data", cellOf(data)}});
    }
    // Stays -1 until SetUp opens the file; reopen() replaces it.
    double fid_ = -1;
};

// These calls report a bad identifier through their results instead of throwing. The names, types
// and orders given to set_vdata_fields agree, two of each, so only the identifier can cause its
// line, which is the same one a bad field list gives.
TEST_F(Writers, PrimitivesWithBadIdsFail) {
    EXPECT_EQ(open_vgroup(-1, Value("G"), Value("C")).vgroup_id, -1);
    EXPECT_EQ(open_vgroup(-1, Value("G"), Value("C")).status, -1);
    EXPECT_EQ(create_vdata(-1, Value("V"), Value("C")).vdata_id, -1);
    CapturePrint cap;
    EXPECT_EQ(set_vdata_fields(-1, Value("a,b"), texts({"double", "double"}), cellOf({1.0, 1.0}),
                               Value(), Value()),
              -1);
    EXPECT_EQ(cap.text(), "set_vdata_fields: ERROR! check the fields\n");
}

TEST_F(Writers, SetVdataFieldsRejectsBadFieldLists) {
    const CreateVdataResult v = create_vdata(fid_, Value("V"), Value("C"));
    CapturePrint cap;
    EXPECT_EQ(set_vdata_fields(v.vdata_id, Value(""), Value(), Value(), Value(), Value()), -1);
    EXPECT_EQ(set_vdata_fields(v.vdata_id, Value(3.0), Value(), Value(), Value(), Value()), -1);
    EXPECT_EQ(
        cap.text(),
        "set_vdata_fields: ERROR! check the fields\nset_vdata_fields: ERROR! check the fields\n");
    // The second output is the number of fields: 0 shows that a rejected list left no field
    // selected on the vdata.
    EXPECT_EQ(hdfvs(2, {"getfields", v.vdata_id})[1].scalarValue(), 0);
}

// Names, types and orders pair up by position. Attributes are nested one level deeper: the outer
// cell runs over the fields, the inner one over that field's attributes. Field 1 therefore gets
// Units = m first and then fails at Bad.
TEST_F(Writers, SetVdataFieldsNamesBlankFieldsNoneAndReportsAttributeFailures) {
    const CreateVdataResult v = create_vdata(fid_, Value("V"), Value("C"));
    CapturePrint cap;
    // The second attribute of field 1 cannot be stored (a cell is no attribute value).
    const double st = set_vdata_fields(
        v.vdata_id, texts({"a", "   "}), texts({"double", "double"}), cellOf({1.0, 1.0}),
        cellOf({texts({"Units", "Bad"}), texts({"Units"})}),
        cellOf({cellOf({Value("m"), cellOf({Value(1.0)})}), cellOf({Value("s")})}));
    EXPECT_EQ(st, -1);
    EXPECT_EQ(cap.text(), "set_vdata_fileds: WARNING!!! problem in setting attributes\nBad\n");
    // Both fields are in place although the call returned -1: a failing attribute does not undo
    // the field definitions.
    EXPECT_EQ(hdfvs(1, {"getfields", v.vdata_id})[0].text(), "a,NONE");
    // Nothing after the failure: field 2 has no attribute.
    EXPECT_EQ(hdfvs(5, {"attrinfo", v.vdata_id, 1.0, 0.0})[4].scalarValue(), -1);
    cap.clear();
    // Here the names come as one comma-separated text, and an attribute value is a number in one
    // place and text in the others.
    const CreateVdataResult w = create_vdata(fid_, Value("W"), Value("C"));
    EXPECT_EQ(
        set_vdata_fields(w.vdata_id, Value("x,y"), texts({"double", "int16"}), cellOf({1.0, 2.0}),
                         cellOf({texts({"Units", "Scale"}), texts({"Units"})}),
                         cellOf({cellOf({Value("m"), Value(2.0)}), cellOf({Value("s")})})),
        0);
    EXPECT_EQ(cap.text(), "");
}

// The new identifier is read from the returned descriptor, since idVgroup is passed in empty.
// Success is error 0 and failure is 1, unlike writevdatatable, which returns 0 or -1.
TEST_F(Writers, OpenNewVgroupStoresAttributesAndName) {
    Value g = Value::record({{"idHdf", fid_},
                             {"idVgroup", Value()},
                             {"name", Value("Group")},
                             {"attributeNames", texts({"A", "B"})},
                             {"attributeValues", cellOf({Value("x"), Value(2.0)})}});
    OpenNewVgroupResult r = opennewvgroup(g);
    ASSERT_EQ(r.error, 0);
    EXPECT_GE(r.Vgroup.field("idVgroup").scalarValue(), 0);
    // Unnamed and without attributes when the lists are empty.
    OpenNewVgroupResult bare = opennewvgroup(Value::record({{"idHdf", fid_},
                                                            {"idVgroup", Value()},
                                                            {"name", Value("")},
                                                            {"attributeNames", texts({"A"})},
                                                            {"attributeValues", Value()}}));
    ASSERT_EQ(bare.error, 0);
    // Each group needs a member to be listed; a lone vdata each.
    for (const Value& vg : {r.Vgroup.field("idVgroup"), bare.Vgroup.field("idVgroup")}) {
        // Setting idVgroup is what makes writevdatatable insert the new vdata into that group.
        Value t = table("x", {Value::row({1})});
        t.setField("idVgroup", vg);
        EXPECT_EQ(writevdatatable(t), 0);
        // The group comes back from opennewvgroup still attached so that tables can be inserted.
        // The caller has to detach it, and only after the insertion.
        hdfv(1, {"detach", vg});
        hdfv(1, {"end", fid_});
    }
    reopen();
    const ObtainVgroupAttributesResult a = obtain_vgroup_attributes(fid_, groupRef("Group"));
    EXPECT_EQ(a.VGtagC.cellTexts(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(a.VGdatC.cellAt(1).scalarValue(), 2);
    EXPECT_EQ(a.status, 0);
    // The bare group was given the name A but no values, so nothing was stored. The reader then
    // returns an empty double, not an empty cell.
    const ObtainVgroupAttributesResult none = obtain_vgroup_attributes(fid_, groupRef(""));
    EXPECT_TRUE(none.VGtagC.isEmpty() && none.VGtagC.isDouble());
}

TEST_F(Writers, OpenNewVgroupReportsAFailedAttach) {
    // A read-only file starts the interface but refuses a new vgroup.
    reopen();
    CapturePrint cap;
    OpenNewVgroupResult r = opennewvgroup(
        Value::record({{"idHdf", fid_}, {"idVgroup", Value()}, {"name", Value("N")}}));
    // The descriptor has no attribute fields at all, yet the call returns an error code instead of
    // throwing, and idVgroup carries the -1 of the refused attach.
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.Vgroup.field("idVgroup").scalarValue(), -1);
    EXPECT_EQ(cap.text(), "OpenNewVgroup: Unable to attach Vgroup to hdf file\n");
    hdfv(1, {"end", fid_});
}

TEST_F(Writers, WritevdatatableSplitsFieldsAsStrtokDoes) {
    struct Case {
        const char* name;
        const char* fields;
        std::size_t ndata;
        const char* stored;
    } cases[] = {
        {"T1", "Datetag,Timetag2,Depth", 3, "Datetag,Timetag2,Depth"},
        {"T2", "a,,b", 2, "a,b"},
    };
    for (const auto& c : cases) {
        // There must be one data cell per name that survives the split, not per comma: "a,,b" has
        // two commas but needs two cells, because a run of commas separates only once.
        Value t = table(c.fields, std::vector<Value>(c.ndata, Value::row({1, 2})));
        t.setField("name", Value(c.name));
        EXPECT_EQ(writevdatatable(t), 0) << c.fields;
    }
    // A blank after a comma stays in the name, which the library cannot select; a trailing comma
    // makes one more, empty name, which it refuses. Both are reported now.
    Value blank = table(",a, b", {Value::row({1}), Value::row({1})});
    // The leading comma adds no name, so this splits into "a" and " b" and two data cells match.
    blank.setField("name", Value("T3"));
    EXPECT_EQ(writevdatatable(blank), -1);
    // Three data cells, because the trailing comma counts as a third name here. With two the
    // descriptor check would throw, and the library's refusal would not be reached.
    Value trailing = table("a,b,", {Value::row({1}), Value::row({1}), Value::row({1})});
    trailing.setField("name", Value("T4"));
    EXPECT_EQ(writevdatatable(trailing), -1);
    reopen();
    for (const auto& c : cases) {
        // find gives a reference number, which attach turns into the identifier that getfields
        // needs.
        const double vs =
            hdfvs(1, {"attach", fid_, hdfvs(1, {"find", fid_, c.name})[0], "r"})[0].scalarValue();
        EXPECT_EQ(hdfvs(1, {"getfields", vs})[0].text(), c.stored);
        hdfvs(1, {"detach", vs});
    }
}

// Each failing library call must come back as -1 without an exception. The descriptors are
// otherwise valid, so every case reaches the one step it is meant to break.
TEST_F(Writers, WritevdatatableReportsEveryKindOfFailure) {
    CapturePrint cap;
    // Attach refused.
    Value bad = table("x", {Value::row({1})});
    bad.setField("idHdf", Value(-1.0));
    EXPECT_EQ(writevdatatable(bad), -1);
    // Only this first line is compared; what the later cases print is captured but not checked.
    EXPECT_EQ(cap.text(), "WriteVdataTable: Error opening new Vdata table\n");
    // Records of unequal length cannot be written.
    EXPECT_EQ(writevdatatable(table("x,y", {Value::row({1, 2}), Value::row({1, 2, 3})})), -1);
    // A table attribute that cannot be stored.
    Value t = table("x", {Value::row({1})});
    t.setField("tableAttributeNames", texts({"Bad"}));
    t.setField("tableAttributeValues", cellOf({cellOf({Value(1.0)})}));
    EXPECT_EQ(writevdatatable(t), -1);
    // A field attribute beyond the last field.
    Value u = table("x", {Value::row({1})});
    // Attributes pair with fields by position, so with the single field x the second Units belongs
    // to a field that does not exist.
    u.setField("attributeNames", texts({"Units", "Units"}));
    u.setField("attributeValues", texts({"m", "s"}));
    EXPECT_EQ(writevdatatable(u), -1);
    // Insertion into something that is no vgroup.
    Value v = table("x", {Value::row({1})});
    v.setField("idVgroup", Value(12345.0));
    EXPECT_EQ(writevdatatable(v), -1);
    // An early return that skipped the detach would leave one more identifier open per failed call
    // and push this count above 2.
    EXPECT_EQ(hdfOpenIdentifierCount(), 2);  // the file and its V interface: every vdata detached
}

// Errors in the descriptor itself throw, while failed library calls return -1. The first case has
// two names but one data cell; the third lacks name and data.
TEST_F(Writers, WritevdatatableChecksTheDescriptorBeforeCreatingAnything) {
    EXPECT_THROW(writevdatatable(table("a,b", {Value::row({1})})), platform::runtime::RuntimeError);
    EXPECT_THROW(writevdatatable(table("", {})), platform::runtime::RuntimeError);
    EXPECT_THROW(writevdatatable(Value::record({{"idHdf", fid_}, {"fields", Value("x")}})),
                 platform::runtime::RuntimeError);
    Value t = table("a,b", {Value::row({1}), Value::row({1})});
    t.setField("fieldTypes", Value("double"));
    // A type list, when present, must cover the fields: one type for two fields is refused.
    EXPECT_THROW(writevdatatable(t), platform::runtime::RuntimeError);
    reopen();
    // Passing -1 to getid asks for the first vdata in the file, so a result of -1 means there is
    // none.
    EXPECT_EQ(hdfvs(1, {"getid", fid_, -1.0})[0].scalarValue(), -1);  // no vdata at all
}

// In each data cell the rows are the field's order and the columns are the records. Orders 1, 2, 2
// therefore go with cells of 1, 2 and 2 rows, and the two columns in each give two records.
TEST_F(Writers, WritevdatatableTypesOrdersAndLoneTables) {
    Value t = Value::record({{"idHdf", fid_},
                             {"idVgroup", Value()},
                             {"name", Value("Typed")},
                             {"fields", Value("n,pair,tag")},
                             {"fieldTypes", texts({"int32", "double", "char8"})},
                             {"fieldOrders", Value::row({1, 2, 2})},
                             {"data", cellOf({Value::row({7, 8}), Value::matrix(2, 2, {1, 2, 3, 4}),
                                              Value::charMatrix({"ac", "bd"})})},
                             {"attributeNames", texts({"Units", "Units", "Units"})},
                             {"attributeValues", texts({"None", "None", "m"})}});
    ASSERT_EQ(writevdatatable(t), 0);
    reopen();
    // A lone vdata: no vgroup lists it.
    EXPECT_EQ(hdfv(2, {"lone", fid_, 0.0})[1].scalarValue(), 0);
    const double ref = hdfvs(1, {"find", fid_, "Typed"})[0].scalarValue();
    // find returns 0 for an unknown name, which attach could not use.
    ASSERT_GT(ref, 0);
    const double vs = hdfvs(1, {"attach", fid_, ref, "r"})[0].scalarValue();
    hdfvs(1, {"setfields", vs, "n,pair,tag"});
    const Value data = hdfvs(1, {"read", vs, 2.0})[0];
    // The class read back follows fieldTypes, here int32.
    EXPECT_EQ(data.cellAt(0).classId(), platform::runtime::ClassId::Int32);
    EXPECT_TRUE(data.cellAt(1).equals(Value::matrix(2, 2, {1, 2, 3, 4})));
    // text() runs down the columns: rows "ac" and "bd" give "ab" for record 1 and "cd" for record
    // 2.
    EXPECT_EQ(data.cellAt(2).text(), "abcd");
    // Field and attribute indexes count from 0, so this is the first attribute of the third field,
    // tag.
    EXPECT_EQ(hdfvs(1, {"getattr", vs, 2.0, 0.0})[0].text(), "m");
    hdfvs(1, {"detach", vs});
}

}  // namespace
}  // namespace kelvara
