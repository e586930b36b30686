// Level 2s files written for the Level 3a steps and the Level 3a files they write, read back
// through the HDF layer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::testing::level3a {

namespace h4 = kelvara::hdf4;
using platform::runtime::Value;

// One Level 2s table to write: field names, units (one per field) and one column per field.
struct L2sTable {
    // The vdata name, which readL3a uses as the part after the slash in its "group/table" keys.
    std::string name;
    std::vector<std::string> fields;
    // May be shorter than fields: writeL2s gives the fields past its end no Units attribute.
    std::vector<std::string> units;
    // columns[k] belongs to fields[k]; writeL2s indexes it without a check, so there must be at
    // least as many columns as fields.
    std::vector<std::vector<double>> columns;
};
struct L2sGroup {
    std::string name;
    std::vector<L2sTable> tables;
};

// A failed ASSERT returns from this function alone, not from the calling test, which then goes on
// with an incomplete file. The ASSERTs also need the void return type.
inline void writeL2s(const std::filesystem::path& path, const std::vector<L2sGroup>& groups,
                     const std::vector<std::pair<std::string, Value>>& attributes) {
    h4::Result<h4::File> file = h4::File::create(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    ASSERT_TRUE(file->setFileAttributes(attributes).ok());
    for (const L2sGroup& g : groups) {
        h4::Vgroup vg(h4::vAttach(file->id(), -1, "w").value());
        ASSERT_TRUE(h4::vSetName(vg.id(), g.name).ok());
        for (const L2sTable& t : g.tables) {
            h4::Vdata vd(h4::vsAttach(file->id(), -1, "w").value());
            ASSERT_TRUE(h4::vsSetName(vd.id(), t.name).ok());
            std::vector<h4::FieldSpec> specs;
            std::vector<Value> cols;
            for (std::size_t k = 0; k < t.fields.size(); ++k) {
                // One float64 per row for every field, date and time tags included, so readL3a can
                // treat all columns alike.
                h4::FieldSpec s{t.fields[k], h4::NumberType::Float64, 1, {}};
                if (k < t.units.size()) s.attributes.push_back({"Units", Value(t.units[k])});
                specs.push_back(s);
                cols.push_back(Value::row(t.columns[k]));
            }
            ASSERT_TRUE(vd.defineFields(specs).ok());
            // cols holds one row per field, not one per record, so the interlace is set to match,
            // and before the first write as HDF4 requires.
            ASSERT_TRUE(vd.setInterlace(h4::Interlace::No).ok());
            ASSERT_TRUE(vd.write(cols).ok());
            ASSERT_TRUE(vg.insert(vd).ok());
        }
    }
    // vg and vd go out of scope with each turn of the loops, so none of them is still around when
    // the file is committed.
    ASSERT_TRUE(file->commit().ok());
}

// A table as read back from a Level 3a file.
struct L3aTable {
    // fields, units and columns grow together over the parts of a chained table, so one index
    // serves all three.
    std::vector<std::string> fields;
    std::vector<std::string> units;
    std::vector<std::vector<double>> columns;
};
struct L3aFile {
    std::vector<std::string> groups;                             // in file order
    // A group without tables has no entry here although groups lists it; test with count() before
    // at().
    std::map<std::string, std::vector<std::string>> tableNames;  // per group, in order
    std::map<std::string, L3aTable> tables;                      // "group/table"
    std::map<std::string, Value> attributes;
    // The map above sorts by name, so the order in the file is kept separately.
    std::vector<std::string> attributeOrder;
};

// Uses EXPECT, since ASSERT cannot be used in a function that returns a value; a file that does
// not open yields whatever was gathered so far.
inline L3aFile readL3a(const std::filesystem::path& path) {
    L3aFile out;
    h4::Result<h4::SdId> sd = h4::sdStart(path.string(), h4::Access::Read);
    EXPECT_TRUE(sd.ok());
    // The attribute count is not asked for: the first index that cannot be read ends the loop.
    for (std::int32_t i = 0; sd.ok(); ++i) {
        h4::Result<Value> v = h4::sdReadAttr(*sd, i);
        if (!v) break;
        const std::string name = h4::sdAttrInfo(*sd, i).value().name;
        out.attributes[name] = *v;
        out.attributeOrder.push_back(name);
    }
    if (sd) (void)h4::sdEnd(*sd);
    h4::Result<h4::File> file = h4::File::open(path);
    EXPECT_TRUE(file.ok());
    if (!file) return out;
    // Lone vgroups are those that no other vgroup contains, so these are the top-level groups.
    const std::vector<h4::Ref> lone = h4::vLone(file->id()).value();
    for (h4::Ref ref : lone) {
        h4::Result<h4::Vgroup> vg = file->attachVgroup(ref);
        const std::string g = h4::vGetName(vg->id()).value();
        if (h4::vGetClass(vg->id()).valueOr("") == "CDF0.0") continue;  // the SD interface's
        out.groups.push_back(g);
        const auto n = h4::vNTagRefs(vg->id()).value();
        const std::vector<h4::Ref> members = h4::vGetTagRefs(vg->id(), n).value().refs;
        for (h4::Ref r : members) {
            h4::Result<h4::Vdata> vd = file->attachVdata(r);
            // Continuation vdatas are read below through the table that heads their chain; listing
            // them here would show one wide table as several.
            if (h4::isChainPart(vd->id())) continue;
            const std::string name = h4::vsGetName(vd->id()).value();
            out.tableNames[g].push_back(name);
            L3aTable& t = out.tables[g + "/" + name];
            const h4::ChainedTable chain(file->id(), vd->id());
            for (h4::VdataId part : chain.ids()) {
                const auto fields = h4::vsGetFields(part).value();
                for (std::size_t j = 0; j < fields.size(); ++j) {
                    t.fields.push_back(fields[j]);
                    // Takes the first attribute of field j as its unit without checking its name;
                    // a field without one gets "".
                    h4::Result<Value> u = h4::vsGetAttr(part, static_cast<std::int32_t>(j), 0);
                    t.units.push_back(u ? u->text() : "");
                }
                // HDF4 reads only fields selected beforehand, so all of the part's fields are
                // selected before vsRead.
                EXPECT_TRUE(h4::vsSetFields(part, fields).ok());
                const std::vector<Value> values =
                    h4::vsRead(part, h4::vsElts(part).value()).value();
                for (const Value& v : values) {
                    const auto nums = v.numbers();
                    t.columns.emplace_back(nums.begin(), nums.end());
                }
            }
        }
    }
    return out;
}

}  // namespace kelvara::testing::level3a
