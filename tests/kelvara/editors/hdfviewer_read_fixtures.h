// Level files for the viewer's reader, written through the typed level-file API: file
// attributes, lone vgroups with their own attributes, and tables of numeric, unsigned and text
// fields with field and table attributes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/value.h"

namespace kelvara::viewreadtest {

using platform::runtime::ClassId;
using platform::runtime::Value;
using Attributes = std::vector<std::pair<std::string, Value>>;

struct Field {
    std::string name;
    hdf4::NumberType type = hdf4::NumberType::Float64;
    std::int32_t order = 1;
    Value records;  // order-by-records (a text field: its characters, one record per column)
    Attributes attributes;
};

struct Table {
    std::string name;
    std::vector<Field> fields;
    Attributes attributes;  // of the table itself
};

struct Group {
    std::string name;
    std::vector<Table> tables;
    Attributes attributes;
};

// A double field with the given records and a "Units" attribute.
inline Field numeric(const std::string& name, std::vector<double> records,
                     const std::string& units = "m") {
    Attributes a;
    if (!units.empty()) a.push_back({"Units", Value(units)});
    return {name, hdf4::NumberType::Float64, 1, Value::row(std::move(records)), a};
}

// A text field of `width` characters per record, each record blank-padded.
inline Field text(const std::string& name, const std::vector<std::string>& records,
                  std::int32_t width) {
    Value v = Value::zeros(static_cast<std::size_t>(width), records.size(), ClassId::Char);
    auto chars = v.mutableChars();
    for (std::size_t r = 0; r < records.size(); ++r)
        for (std::int32_t c = 0; c < width; ++c)
            chars[r * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)] =
                static_cast<std::size_t>(c) < records[r].size() ? records[r][c] : ' ';
    return {name, hdf4::NumberType::Char8, width, v, {}};
}

// A table of n double fields "<prefix><k>", record r of field k holding k * 1000 + r.
inline Table wideTable(const std::string& name, const std::string& prefix, std::size_t n,
                       std::size_t records) {
    Table t{name, {}, {}};
    for (std::size_t k = 1; k <= n; ++k) {
        std::vector<double> v(records);
        for (std::size_t r = 0; r < records; ++r) v[r] = static_cast<double>(k * 1000 + r);
        t.fields.push_back(numeric(prefix + std::to_string(k), std::move(v), "u"));
    }
    return t;
}

inline void writeViewerFixture(const std::filesystem::path& path, const Attributes& attributes,
                               const std::vector<Group>& groups) {
    hdf4::Result<hdf4::File> file = hdf4::File::create(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    if (!attributes.empty()) {
        ASSERT_TRUE(file->setFileAttributes(attributes).ok());
    }
    for (const Group& g : groups) {
        hdf4::Result<hdf4::Vgroup> vg = file->newVgroup(g.name, "Instrument");
        ASSERT_TRUE(vg.ok());
        for (const auto& [name, value] : g.attributes) ASSERT_TRUE(vg->setAttr(name, value).ok());
        for (const Table& t : g.tables) {
            hdf4::Result<hdf4::Vdata> vs = file->newVdata(t.name, "Data");
            ASSERT_TRUE(vs.ok());
            std::vector<hdf4::FieldSpec> specs;
            std::vector<Value> records;
            for (const Field& f : t.fields) {
                specs.push_back({f.name, f.type, f.order, f.attributes});
                records.push_back(f.records);
            }
            ASSERT_TRUE(vs->defineFields(specs).ok()) << t.name;
            for (const auto& [name, value] : t.attributes)
                ASSERT_TRUE(vs->setAttr(hdf4::kTableAttribute, name, value).ok());
            // A table without records is defined and left empty.
            if (!records.empty() && records.front().cols() > 0) {
                ASSERT_TRUE(vs->write(records).ok()) << t.name;
            }
            ASSERT_TRUE(vg->insert(*vs).ok());
            ASSERT_TRUE(vs->detach().ok());
        }
        ASSERT_TRUE(vg->detach().ok());
    }
    ASSERT_TRUE(file->commit().ok());
}

// A fresh folder per test as LAST_PATH, removed afterwards with every figure the test left.
class ViewerFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara_viewread_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        platform::runtime::setGlobal("LAST_PATH", Value(dir_.string()));
    }
    void TearDown() override {
        hdf4::clearFaultPlan();
        hdf4::abandonAll();
        platform::graphics::closeAll(true);
        if (!std::getenv("KELVARA_KEEP_TEST_FILES")) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

}  // namespace kelvara::viewreadtest
