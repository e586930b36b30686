// Level files written by the tests through the typed level-file API: file attributes, lone
// vgroups (or one nested in another) and their tables, and the folder they live in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/value.h"

namespace kelvara::toolstest {

using platform::runtime::Value;

// The two vectors run in parallel: data[f] holds the values of fields[f], so they must have the
// same length, and the rows within data must agree on the number of records.
struct TableDef {
    std::string name;
    std::vector<hdf4::FieldSpec> fields;
    std::vector<Value> data;  // per field: order-by-records
};

struct GroupDef {
    std::string name;
    std::vector<TableDef> tables;
    std::vector<std::pair<std::string, Value>> attributes;
    std::string nestedIn;  // a lone vgroup of this name holds it instead
};

// A numeric table: field f of record r holds base + f + r / 10, every field with its "Units".
inline TableDef numericTable(const std::string& name, const std::vector<std::string>& fields,
                             std::size_t records, double base = 0, bool withUnits = true) {
    // With fields {"a", "b", "c"}, two records and base 10, field "b" gets 10 + 1 + 0 = 11 and
    // then 11.1. A value therefore tells which field and record it came from, which lets the tests
    // spot a swapped column or a transposed table.
    TableDef t{name, {}, {}};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        hdf4::FieldSpec s{fields[f], hdf4::NumberType::Float64, 1, {}};
        // Units count from 1 while f counts from 0, so the field whose values start at base + 2
        // carries "u3".
        if (withUnits) s.attributes.push_back({"Units", Value("u" + std::to_string(f + 1))});
        t.fields.push_back(std::move(s));
        std::vector<double> v(records);
        for (std::size_t r = 0; r < records; ++r)
            v[r] = base + static_cast<double>(f) + static_cast<double>(r) / 10;
        // Order is 1 for these fields, so a row of `records` values is the order-by-records shape
        // that TableDef asks for.
        t.data.push_back(Value::row(std::move(v)));
    }
    return t;
}

// Field names "<prefix>1" .. "<prefix>n".
inline std::vector<std::string> numberedFields(const std::string& prefix, std::size_t n) {
    // Numbering starts at 1, and n of 0 gives an empty list.
    std::vector<std::string> out;
    for (std::size_t k = 1; k <= n; ++k) out.push_back(prefix + std::to_string(k));
    return out;
}

// The ASSERT macros need a void function and return from this one only. After a failed step the
// calling test goes on, with a fatal failure recorded and the commit at the end not reached.
inline void writeLevelFile(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, Value>>& attributes,
                           const std::vector<GroupDef>& groups) {
    hdf4::Result<hdf4::File> file = hdf4::File::create(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    if (!attributes.empty()) {
        ASSERT_TRUE(file->setFileAttributes(attributes).ok());
    }
    for (const GroupDef& g : groups) {
        hdf4::Result<hdf4::Vgroup> vg = file->newVgroup(g.name, "Instrument");
        ASSERT_TRUE(vg.ok());
        for (const auto& [name, value] : g.attributes) {
            ASSERT_TRUE(vg->setAttr(name, value).ok());
        }
        for (const TableDef& t : g.tables) {
            // The order matters: fields are defined before records are written, and the table is
            // linked into its vgroup while both are still attached.
            hdf4::Result<hdf4::Vdata> vs = file->newVdata(t.name, "Data");
            ASSERT_TRUE(vs.ok());
            ASSERT_TRUE(vs->defineFields(t.fields).ok()) << t.name;
            ASSERT_TRUE(vs->write(t.data).ok()) << t.name;
            ASSERT_TRUE(vg->insert(*vs).ok());
            ASSERT_TRUE(vs->detach().ok());
        }
        if (!g.nestedIn.empty()) {
            // A new holder is made for each nested group, so two groups naming the same nestedIn
            // get two holders of that name. Once inserted, the group is no longer lone, so a
            // search of lone vgroups finds the holder instead.
            hdf4::Result<hdf4::Vgroup> parent = file->newVgroup(g.nestedIn, "Holder");
            ASSERT_TRUE(parent.ok());
            // The insert call takes a VdataId, so the vgroup's raw identifier is wrapped in one.
            // An error becomes -1 and fails the check, while success is a position from 0 up.
            ASSERT_GE(hdf4::vInsert(parent->id(), hdf4::VdataId{vg->id().value}).valueOr(-1), 0);
            ASSERT_TRUE(parent->detach().ok());
        }
        ASSERT_TRUE(vg->detach().ok());
    }
    ASSERT_TRUE(file->commit().ok());
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string, the same as an empty file.
inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder per test, removed afterwards with every figure the test left.
class ToolsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id together with the suite and test names keeps tests running side by side
        // out of each other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara_tools_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                "_" + info->name());
        // A process id can come round again, so a folder kept from an earlier run is cleared
        // before the test starts.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        hdf4::abandonAll();
        platform::graphics::closeAll(true);
        // Any value of the variable keeps the folder, even an empty one, since only its presence
        // is tested.
        if (!std::getenv("KELVARA_KEEP_TEST_FILES")) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

}  // namespace kelvara::toolstest
