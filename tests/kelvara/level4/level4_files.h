// Small level files for the Level 4 tests: written and read back through the typed API.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "tests/support/value_lists.h"

namespace kelvara::testing {

// Builds small HDF4 level files from plain structs and reads them back, so a test can state its
// input as data and compare what a step wrote. writeLevelFile turns each GroupSpec into a vgroup
// and hands its tables to writeTable, which stores each as a vdata inside that group. readGroup
// goes the other way, from a group name to tables, while loneGroups gives just the names. Failures
// while writing throw. level4Surroundings is separate: it sets the globals and the parameter file,
// not the level file.
struct TableSpec {
    std::string name;
    std::vector<std::string> fields;
    std::vector<std::vector<double>> columns;  // one per field, one value per record
};
// Tables go into the vgroup in vector order; an empty list still creates the named vgroup, with no
// members.
struct GroupSpec {
    std::string name;
    std::vector<TableSpec> tables;
};

// Attaching with ref -1 creates a new vdata. The group must already be attached for writing, since
// the table is inserted into it last.
inline void writeTable(hdf4::FileId file, const hdf4::Vgroup& group, const TableSpec& t) {
    hdf4::Vdata vdata(hdf4::vsAttach(file, -1, "w").value());
    std::vector<hdf4::FieldSpec> specs;
    std::vector<platform::runtime::Value> columns;
    // The field count drives the loop, so `columns` needs at least as many entries as `fields`;
    // extra columns would be ignored.
    for (std::size_t k = 0; k < t.fields.size(); ++k) {
        specs.push_back({t.fields[k], hdf4::NumberType::Float64, 1, {}});
        columns.push_back(platform::runtime::Value::row(t.columns[k]));
    }
    // The chain stops at the first failure. Fields and interlace have to be set before the write,
    // because they decide how the records are laid out.
    if (!vdata.defineFields(specs) || !hdf4::vsSetName(vdata.id(), t.name) ||
        !vdata.setInterlace(hdf4::Interlace::No) || !vdata.write(columns) || !group.insert(vdata))
        throw std::runtime_error("cannot write table " + t.name);
}

// A level file with these file attributes and lone vgroups.
inline void writeLevelFile(
    const std::filesystem::path& path,
    const std::vector<std::pair<std::string, platform::runtime::Value>>& attributes,
    const std::vector<GroupSpec>& groups) {
    hdf4::File file = std::move(hdf4::File::create(path).value());
    if (!file.setFileAttributes(attributes)) throw std::runtime_error("attributes");
    for (const GroupSpec& g : groups) {
        // The handle lives for one pass of the loop, so every group has gone out of scope before
        // the commit below.
        hdf4::Vgroup group(hdf4::vAttach(file.id(), -1, "w").value());
        if (!hdf4::vSetName(group.id(), g.name)) throw std::runtime_error("vgroup name");
        for (const TableSpec& t : g.tables) writeTable(file.id(), group, t);
    }
    if (!file.commit()) throw std::runtime_error("commit");
}

// The three vectors run in parallel: index k is the same field in each.
struct ReadTable {
    std::vector<std::string> fields;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> units;
};

// Every table of the named lone vgroup, in its order, as name and contents.
inline std::vector<std::pair<std::string, ReadTable>> readGroup(const std::filesystem::path& path,
                                                                const std::string& groupName) {
    std::vector<std::pair<std::string, ReadTable>> tables;
    hdf4::File file = std::move(hdf4::File::open(path).value());
    const std::vector<hdf4::Ref> lone = hdf4::vLone(file.id()).value();
    for (const hdf4::Ref ref : lone) {
        hdf4::Vgroup group(hdf4::vAttach(file.id(), ref, "r").value());
        // The search goes on after a match, so vgroups sharing the name all add their tables; if
        // none matches, the result is empty.
        if (hdf4::vGetName(group.id()).value() != groupName) continue;
        const std::int32_t n = hdf4::vNTagRefs(group.id()).value();
        const std::vector<hdf4::Ref> members = hdf4::vGetTagRefs(group.id(), n).value().refs;
        // Only refs are kept, not tags, so each member is attached as a vdata; the group must hold
        // nothing else.
        for (const hdf4::Ref member : members) {
            hdf4::Vdata vd(hdf4::vsAttach(file.id(), member, "r").value());
            ReadTable t;
            t.fields = hdf4::vsGetFields(vd.id()).value();
            (void)hdf4::vsSetFields(vd.id(), t.fields);
            // Reads all records of the fields selected just above, one value per field.
            const std::vector<platform::runtime::Value> columns =
                hdf4::vsRead(vd.id(), hdf4::vsElts(vd.id()).value()).value();
            for (const auto& v : columns) t.columns.push_back(nums(v));
            for (std::size_t k = 0; k < t.fields.size(); ++k) {
                // The unit is taken by position, as the field's attribute 0, whatever its name. A
                // missing or non-text attribute gives an empty string, which keeps `units`
                // aligned: if only the second of two fields has "m", the result is {"", "m"}.
                const auto unit = hdf4::vsGetAttr(vd.id(), static_cast<std::int32_t>(k), 0);
                t.units.push_back(unit && unit->isText() ? unit->text() : std::string());
            }
            tables.emplace_back(hdf4::vsGetName(vd.id()).value(), std::move(t));
        }
    }
    (void)file.commit();
    return tables;
}

// The names of the file's lone vgroups, in order, but for the one the SD interface keeps.
inline std::vector<std::string> loneGroups(const std::filesystem::path& path) {
    std::vector<std::string> names;
    hdf4::File file = std::move(hdf4::File::open(path).value());
    const std::vector<hdf4::Ref> lone = hdf4::vLone(file.id()).value();
    for (const hdf4::Ref ref : lone) {
        hdf4::Vgroup group(hdf4::vAttach(file.id(), ref, "r").value());
        // A group whose class can't be read counts as having an empty class, so it is still
        // listed.
        if (hdf4::vGetClass(group.id()).valueOr("") == "CDF0.0") continue;
        names.push_back(hdf4::vGetName(group.id()).value());
    }
    (void)file.commit();
    return names;
}

// The Level 4 step's surroundings in `dir`: a parameter set with the surface constants, files in
// the input's folder, sea water.
inline void level4Surroundings(const std::filesystem::path& dir) {
    using platform::runtime::Value;
    // The constants are stored as text, not numbers, which also keeps the leading zero of "09".
    platform::runtime::matSave((dir / "set.mat").string(), {{"integration_points", Value("5")},
                                                            {"reflection_albedo", Value("0.043")},
                                                            {"reflectance_index", Value("0.021")},
                                                            {"refractive_index", Value("1.345")},
                                                            {"et_solarspec", Value("09")}});
    // These globals outlast the call, so a later test in the same process sees them until they are
    // set again.
    platform::runtime::setGlobal("PARAMETERS_PATH", Value((dir / "set.mat").string()));
    platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
    platform::runtime::setGlobal("WATER_MEDIUM", Value("sea water"));
}

}  // namespace kelvara::testing
