// A Level 4 file open for the products of one test, with instrument records built in place of
// the driver's reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/level4/sensor_streams.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/by_name_file.h"
#include "tests/kelvara/level4/level4_tables.h"

namespace kelvara::testing {

// One table of an instrument: one row of channel values per depth.
struct SensorTable {
    std::string name;
    std::vector<double> wavelengths;
    std::vector<double> depth;
    std::vector<std::vector<double>> rows;
};
struct InstrumentSpec {
    std::string type;
    std::vector<SensorTable> tables;
};

// Instrument records as the driver reads them from a Level 3a file.
inline platform::runtime::Value instrumentRecords(const std::vector<InstrumentSpec>& specs) {
    using platform::runtime::Value;
    Value out = Value::structArray(1, specs.size(), {"type", "vdataNames"});
    for (std::size_t i = 0; i < specs.size(); ++i) {
        out.setField("type", Value(specs[i].type), i);
        std::vector<std::string> names;
        for (const SensorTable& t : specs[i].tables) {
            names.push_back(t.name);
            const std::size_t rows = t.rows.size(), cols = rows ? t.rows.front().size() : 0;
            std::vector<double> m(rows * cols);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < cols; ++c) m[c * rows + r] = t.rows[r][c];
            out.setField(t.name + "_data", rows ? Value::matrix(rows, cols, m) : Value(), i);
            out.setField(t.name + "_depth", Value::column(t.depth), i);
            out.setField(t.name + "_wavelengths", Value::row(t.wavelengths), i);
        }
        out.setField("vdataNames", Value::cellstrRow(names), i);
    }
    return out;
}

class ProductFile : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara_l4p_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "cast_L4.hdf";
        platform::runtime::setGlobal("INSTALL_PATH", platform::runtime::Value(dir_.string()));
    }
    void TearDown() override {
        platform::runtime::setGlobal("INSTALL_PATH", platform::runtime::Value());
        hdf4::clearFaultPlan();
        hdf4::abandonAll();
        std::filesystem::remove_all(dir_);
    }
    // Runs `product` on an open file and returns what it printed. The chlorophyll vgroup a
    // product leaves attached is closed as the driver closes it; nothing else may stay open.
    template <class F>
    std::string withFile(F product) {
        platform::runtime::CapturePrint capture;
        hdf4::Result<hdf4::File> file = hdf4::File::create(path_);
        EXPECT_TRUE(file.ok()) << file.status().message();
        if (!file.ok()) return {};
        const platform::runtime::Value Vgroup = product(*file);
        hdf4::clearFaultPlan();
        if (Vgroup.isStruct() && !Vgroup.field("idVgroup").isEmpty()) closeVgroup(Vgroup);
        EXPECT_TRUE(file->commit().ok());
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
        return capture.text();
    }
    std::vector<WrittenGroup> groups() const { return readWrittenGroups(path_.string()); }

    std::filesystem::path dir_, path_;
};

}  // namespace kelvara::testing
