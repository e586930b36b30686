// A level file whose one wide table is damaged: the second part of its chain holds fewer records
// than the head, as a file cut short while its parts were written would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"

namespace kelvara::testing {

// Group "Profiler", table "ES": fields 412 and 443 of 2 records in the head, 490 of 1 record in
// its chain part.
inline void writeMismatchedChain(const std::filesystem::path& path) {
    using platform::runtime::Value;
    hdf4::Result<hdf4::File> file = hdf4::File::create(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    ASSERT_TRUE(file->setFileAttributes({{"PROCESSING_LEVEL", Value("2")}}).ok());
    levelfile::TableSpec part{
        "ES_part", levelfile::fieldSpecs({"490"}, {"uW"}), {}, hdf4::kChainPartClass};
    ASSERT_TRUE(levelfile::writeTable(file->id(), nullptr, part, {Value::row({3})}).ok());
    const hdf4::Ref partRef = hdf4::vsFind(file->id(), "ES_part").valueOr(0);
    ASSERT_GT(partRef, 0);
    hdf4::Result<levelfile::TableGroupWriter> group =
        levelfile::TableGroupWriter::create(file->id(), "Profiler");
    ASSERT_TRUE(group.ok());
    const levelfile::TableSpec head{
        "ES",
        levelfile::fieldSpecs({"412", "443"}, {"uW", "uW"}),
        {{hdf4::kTableAttribute, hdf4::kChainPartsAttribute, Value(static_cast<double>(partRef))}}};
    ASSERT_TRUE(group->write(head, {Value::row({1, 2}), Value::row({4, 5})}).ok());
    ASSERT_TRUE(group->close().ok());
    ASSERT_TRUE(file->commit().ok());
}

}  // namespace kelvara::testing
