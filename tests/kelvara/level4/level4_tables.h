// Reads back what the Level 4 products wrote: every vgroup of a file with its attributes and
// tables, each table's fields with their values and "Units".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"

namespace kelvara::testing {

// The three vectors run in parallel: index k in fields, columns and units is the same field, in
// the order in which the table stores its fields. Tests can therefore address a column by the
// position of its name.
struct WrittenTable {
    std::string name;
    std::vector<std::string> fields;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> units;
};

struct WrittenGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<WrittenTable> tables;
};

// A file that will not open is reported as a non-fatal test failure and gives an empty list, so
// the caller carries on and its own size check fails as well.
inline std::vector<WrittenGroup> readWrittenGroups(const std::string& path) {
    std::vector<WrittenGroup> groups;
    auto file = hdf4::File::open(path);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return groups;
    }
    const hdf4::FileId id = file->id();
    // Only lone vgroups, those that no other vgroup contains, are walked. A file without one gives
    // an empty list and no failure.
    for (hdf4::Ref ref : hdf4::vLone(id).valueOr({})) {
        hdf4::Vgroup vg(*hdf4::vAttach(id, ref, "r"));
        // Vgroups of this class are bookkeeping of HDF4's SD interface. Left in, they would add to
        // the group counts that the tests compare.
        if (hdf4::vGetClass(vg.id()).valueOr("") == "CDF0.0") continue;
        WrittenGroup g;
        g.name = hdf4::vGetName(vg.id()).valueOr("?");
        for (std::int32_t a = 0; a < hdf4::vNAttrs(vg.id()).valueOr(0); ++a)
            g.attributes.emplace_back(hdf4::vAttrInfo(vg.id(), a)->name,
                                      hdf4::vGetAttr(vg.id(), a)->text());
        const auto tagRefs = hdf4::vGetTagRefs(vg.id(), *hdf4::vNTagRefs(vg.id()));
        for (hdf4::Ref r : tagRefs->refs) {
            // A wide table is stored as a chain of vdatas. The later parts are reached through the
            // head below, so listing them here would report them as tables of their own.
            if (hdf4::isChainPartRef(id, r)) continue;
            hdf4::Vdata vs(*hdf4::vsAttach(id, r, "r"));
            WrittenTable t;
            t.name = *hdf4::vsGetName(vs.id());
            const hdf4::ChainedTable chain(id, vs.id());
            for (hdf4::VdataId part : chain.ids()) {
                const auto fields = hdf4::vsGetFields(part);
                t.fields.insert(t.fields.end(), fields->begin(), fields->end());
            }
            // The head is asked for the fields of the whole chain at once, so columns receives
            // them in the same order as fields.
            const std::int32_t records = *hdf4::vsElts(vs.id());
            if (!hdf4::vsSetFields(vs.id(), t.fields)) ADD_FAILURE() << "fields of " << t.name;
            const auto read = hdf4::vsRead(vs.id(), records);
            for (const auto& v : *read) {
                const auto d = v.numbers();
                t.columns.emplace_back(d.begin(), d.end());
            }
            for (std::size_t k = 0; k < t.fields.size(); ++k) {
                // The attribute is searched for on field k alone. A field without it still pushes
                // an empty string, which keeps units as long as fields.
                const auto idx = hdf4::vsFindAttr(vs.id(), static_cast<std::int32_t>(k), "Units");
                t.units.push_back(
                    idx && *idx >= 0
                        ? hdf4::vsGetAttr(vs.id(), static_cast<std::int32_t>(k), *idx)->text()
                        : "");
            }
            g.tables.push_back(std::move(t));
        }
        groups.push_back(std::move(g));
    }
    (void)file->commit();
    return groups;
}

// Table `table` of vgroup `group`, or none.
inline const WrittenTable* findTable(const std::vector<WrittenGroup>& groups,
                                     const std::string& group, const std::string& table) {
    for (const WrittenGroup& g : groups)
        if (g.name == group)
            for (const WrittenTable& t : g.tables)
                if (t.name == table) return &t;
    // A hit is returned as a pointer into the caller's vector, good only while that vector lives
    // unchanged.
    return nullptr;
}

}  // namespace kelvara::testing
