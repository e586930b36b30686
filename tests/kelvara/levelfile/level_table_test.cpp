// The table layer of the level files: what a table-group writer writes reads back as one table
// (wide ones through their chain), a failure names the file and the routine, the two failure
// policies, and the chain's file rules and time stamp that every step shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/logger_start.h"
#include "kelvara/levelfile/time_stamp.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "test_support.h"
#include "tests/support/file_text.h"
#include "tests/support/mismatched_chain.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::Value;

// Field f, record r holds f * 10 + r; field f's unit is "u<f>".
double cellValue(std::size_t f, std::size_t r) {
    // With at most ten records, as in the tests below, no two cells share a number: f 25, r 3
    // gives 253, and the next field starts at 260. A value read from the wrong field or record
    // therefore shows. The numbers are whole and small enough for a double to hold exactly, so
    // they can be compared without a tolerance.
    return static_cast<double>(f) * 10 + static_cast<double>(r);
}

// Gives the table's description as the result and its data through columns, which is cleared
// first, so one vector can serve several calls. Column f belongs to field f, and a writer must be
// given both in that order. The table has no attributes of its own; its fields have their units.
levelfile::TableSpec spectrum(std::size_t fields, std::vector<Value>& columns,
                              std::size_t records = 3) {
    std::vector<std::string> names, units;
    columns.clear();
    for (std::size_t f = 0; f < fields; ++f) {
        names.push_back(std::to_string(350 + f));
        units.push_back("u" + std::to_string(f));
        std::vector<double> c;
        for (std::size_t r = 0; r < records; ++r) c.push_back(cellValue(f, r));
        // One value per record in a single row; the length of the row is the number of records.
        columns.push_back(Value::row(c));
    }
    return {"LU_hyper", levelfile::fieldSpecs(names, units), {}};
}

class LevelTable : public testing::TempFolderTest {
  protected:
    // The fault plan is set through free functions and does not belong to the fixture. A test that
    // returns early at a failed ASSERT may leave its plan set, so it is cleared here, before the
    // folder's own teardown, and cannot reach the next test.
    void TearDown() override {
        hdf4::clearFaultPlan();
        TempFolderTest::TearDown();
    }
    // Writes the tables into one group "Profiler" of a new level file and commits it.
    hdf4::Status writeFile(const std::string& name, const std::vector<levelfile::TableSpec>& tables,
                           const std::vector<std::vector<Value>>& columns,
                           levelfile::OnFailure onFailure = levelfile::OnFailure::Stop) {
        // Until the group exists a failure returns at once, since there is nothing to write into.
        // From then on the statuses are added up instead.
        hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::create(path(name));
        if (!file) return file.status();
        levelfile::TableGroupWriter::Options options;
        options.onFailure = onFailure;
        options.attributes = {{"Kind", Value("profiler")}};
        hdf4::Result<levelfile::TableGroupWriter> group = file->newGroup("Profiler", options);
        if (!group) return group.status();
        // Adding the statuses rather than returning at the first bad one means the group is closed
        // and the commit is called even after a table failed. The caller still gets the failure: a
        // failed VSwrite comes back as this status.
        hdf4::Status s;
        // columns[k] holds the data of tables[k], so the caller must pass at least as many column
        // sets as tables.
        for (std::size_t k = 0; k < tables.size(); ++k) s.add(group->write(tables[k], columns[k]));
        s.add(group->close());
        s.add(file->commit());
        return s;
    }
    // The tables of the file's one group, read through the layer.
    std::vector<levelfile::Table> readBack(const std::string& name,
                                           levelfile::ReadOptions options = {}) {
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The checks here are therefore EXPECTs, each followed by its own return of an empty
        // list, and callers check the size before they index the result.
        hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path(name));
        EXPECT_TRUE(file.ok()) << file.status().message();
        if (!file) return {};
        // A failed listing becomes an empty list here, which the count below then reports.
        const std::vector<levelfile::GroupInfo> groups = file->groups().valueOr({});
        EXPECT_EQ(groups.size(), 1u);
        if (groups.empty()) return {};
        EXPECT_EQ(groups[0].name, "Profiler");
        hdf4::Result<std::vector<levelfile::Table>> tables =
            file->readGroup(groups[0].ref, options);
        EXPECT_TRUE(tables.ok()) << tables.status().message();
        return tables ? std::move(*tables) : std::vector<levelfile::Table>{};
    }
};

TEST_F(LevelTable, WhatTheGroupWriterWritesReadsBackAsOneTableAtEveryWidth) {
    // Up to 255 fields one vdata holds them; beyond, the layer chains them and joins them again.
    for (const std::size_t fields : {2, 255, 256, 257, 400, 512}) {
        // The widths lie around the limit of one part: 255 just fits, 256 leaves a single field
        // for the second part, and 512 needs a third, as two parts hold 510.
        SCOPED_TRACE(fields);
        std::vector<Value> columns;
        const levelfile::TableSpec table = spectrum(fields, columns);
        const std::string name = "w" + std::to_string(fields) + ".hdf";
        ASSERT_TRUE(writeFile(name, {table}, {columns}).ok());
        levelfile::ReadOptions options;
        // The count of attributes is read on request; the other members checked below come without
        // asking.
        options.attributeCount = true;
        const std::vector<levelfile::Table> back = readBack(name, options);
        ASSERT_EQ(back.size(), 1u);
        const levelfile::Table& t = back[0];
        EXPECT_EQ(t.name, "LU_hyper");
        EXPECT_EQ(t.records, 3);
        EXPECT_TRUE(t.partsAgree);
        EXPECT_EQ(t.attributeCount, static_cast<std::int32_t>(fields));  // one unit per field
        ASSERT_EQ(t.fields.size(), fields);
        ASSERT_EQ(t.columns.size(), fields);
        // The first field, the last one the head can hold, and the last of the whole chain. At 256
        // fields the last is field 255, alone in its part; at 2 fields index 254 does not exist
        // and is passed over.
        for (const std::size_t f : {std::size_t{0}, std::size_t{254}, fields - 1}) {
            if (f >= fields) continue;
            // The names count up from 350, so field 254 is "604" and the first field of a second
            // part is "605". A join that dropped or repeated a field would shift them.
            EXPECT_EQ(t.fields[f], std::to_string(350 + f));
            EXPECT_EQ(t.unitText(f), "u" + std::to_string(f));
            ASSERT_EQ(t.columns[f].numel(), 3u);
            for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(t.columns[f].number(r), cellValue(f, r));
        }
        const std::string list = t.fieldList();
        // A search from the back that may start only at position 0 tests for a prefix without
        // looking through the rest of the list.
        EXPECT_EQ(list.rfind("350,351", 0), 0u);
        // One comma fewer than fields: the joint between two parts adds neither a missing nor a
        // doubled separator.
        EXPECT_EQ(static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')), fields - 1);
    }
}

TEST_F(LevelTable, FieldsWithoutUnitsAndTextFieldsReadBackAsWritten) {
    levelfile::TableSpec table{"GPS", levelfile::fieldSpecs({"Fix", "Label"}, {"", "None"}), {}};
    table.fields[1].type = hdf4::NumberType::Char8;
    // The order is the number of characters in one record, so it must match the width of the text
    // matrix below, two for "ab" and "cd".
    table.fields[1].order = 2;
    table.attributes.push_back({hdf4::kTableAttribute, "Source", Value("receiver")});
    // Both columns stand for two records, though their shapes differ: the numbers lie along one
    // row, while each row of the text matrix is one record. That is why the record count read back
    // is 2 and not the 4 characters.
    const std::vector<Value> columns{Value::row({1, 2}), Value::charMatrix({"ab", "cd"})};
    ASSERT_TRUE(writeFile("t.hdf", {table}, {columns}).ok());
    const std::vector<levelfile::Table> back = readBack("t.hdf");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].units[0].has_value());  // the empty unit is not stored
    EXPECT_EQ(back[0].unitText(1), "None");
    EXPECT_EQ(back[0].columns[0].number(1), 2);
    EXPECT_TRUE(back[0].columns[1].isChar());
    EXPECT_EQ(back[0].records, 2);
}

// Asked for, the name of each field's first attribute comes with its value, through the chain of
// a wide table too; not asked for, no names are read.
TEST_F(LevelTable, FieldAttributeNamesAreReadWhenAskedThroughTheChain) {
    // Field f has no attribute when f % 3 == 1, one named "Scale" when f % 3 == 2, else "Units".
    const auto expectedName = [](std::size_t f) -> std::optional<std::string> {
        // The loop below that edits the table must follow the same rule by f % 3; the two are
        // changed together.
        if (f % 3 == 1) return std::nullopt;
        return f % 3 == 2 ? "Scale" : "Units";
    };
    for (const std::size_t fields : {3, 257}) {
        SCOPED_TRACE(fields);
        std::vector<Value> columns;
        levelfile::TableSpec table = spectrum(fields, columns);
        for (std::size_t f = 0; f < fields; ++f) {
            // The unit given to spectrum is the field's first attribute. Renaming it keeps its
            // value, so field 2 has an attribute "Scale" that holds "u2".
            auto& attributes = table.fields[f].attributes;
            if (f % 3 == 1) attributes.clear();
            if (f % 3 == 2) attributes[0].first = "Scale";
        }
        const std::string name = "n" + std::to_string(fields) + ".hdf";
        ASSERT_TRUE(writeFile(name, {table}, {columns}).ok());
        // An empty list, not a list of empty names, is what a reader gets that did not ask. Taking
        // the table with at() turns a failed read into an exception instead of an index into an
        // empty vector.
        EXPECT_TRUE(readBack(name).at(0).unitNames.empty());
        levelfile::ReadOptions options;
        options.unitNames = true;
        const std::vector<levelfile::Table> back = readBack(name, options);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(back[0].unitNames.size(), fields);
        // Both ends of the head and the fields around the joint, with each of the three kinds on
        // both sides: 254 % 3 is 2 and gives "Scale", 255 % 3 is 0 and gives "Units", and 256 % 3
        // is 1 and has no name. For three fields the last three indexes are passed over.
        for (const std::size_t f : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                                    std::size_t{254}, std::size_t{255}, std::size_t{256}}) {
            if (f >= fields) continue;
            SCOPED_TRACE(f);
            EXPECT_EQ(back[0].unitNames[f], expectedName(f));
            // The unit text is the value of the first attribute whatever its name, so a field
            // whose attribute is called "Scale" still gives "u2". Without an attribute it is the
            // empty text.
            EXPECT_EQ(back[0].unitText(f), f % 3 == 1 ? "" : "u" + std::to_string(f));
        }
    }
}

TEST_F(LevelTable, ClassesAndTablesWithoutFieldsOrRecordsAreKeptAsTheStepsWriteThem) {
    // A Level 1b or Level 2 instrument: a vgroup of class NONE, its sensors OPTIC or ANCILLARY;
    // an optical sensor without channels in the window keeps an empty table, and a sensor
    // without records keeps its fields.
    hdf4::Result<hdf4::File> file = hdf4::File::create(path("c.hdf"));
    ASSERT_TRUE(file.ok());
    levelfile::TableGroupWriter::Options options;
    options.cls = "NONE";
    // The writer is made straight on a file identifier here, with no LevelFile around it, so the
    // test itself has to close the group and commit the file at the end.
    hdf4::Result<levelfile::TableGroupWriter> group =
        levelfile::TableGroupWriter::create(file->id(), "SPMR", options);
    ASSERT_TRUE(group.ok());
    std::vector<Value> columns;
    levelfile::TableSpec optic = spectrum(2, columns);
    optic.cls = "OPTIC";
    ASSERT_TRUE(group->write(optic, columns).ok());
    // The closing true asks for a table to be kept although it has no fields or no records. The
    // two writes further down leave it out and are refused.
    levelfile::TableSpec none{"ES_DARK", {}, {}, "OPTIC", true};
    ASSERT_TRUE(group->write(none, std::vector<Value>{}).ok());
    // One field and one column without values: the columns still match the fields in number, only
    // the records are missing.
    levelfile::TableSpec noRecords{
        "TILT", levelfile::fieldSpecs({"Roll"}, {"deg"}), {}, "ANCILLARY", true};
    ASSERT_TRUE(group->write(noRecords, {Value::row({})}).ok());
    // Without being asked to keep them, such tables are refused by the library.
    EXPECT_EQ(group->write({"X", {}, {}}, std::vector<Value>{}).routine(), "VSsetfields");
    // Each is refused at the first call that has nothing to work on: no field names for
    // VSsetfields, no records for VSwrite. Neither may end up in the group, which is why just
    // three references are expected below.
    EXPECT_EQ(group->write({"Y", noRecords.fields, {}}, {Value::row({})}).routine(), "VSwrite");

    EXPECT_EQ(hdf4::vGetClass(group->id()).valueOr(""), "NONE");
    // The list is taken while the writer still has the vgroup attached, so it shows the tables as
    // they were inserted, before the close.
    const std::vector<hdf4::Ref> refs = levelfile::groupTables(file->id(), group->id()).valueOr({});
    struct Expected {
        std::string name, cls;
        std::size_t fields;
    };
    const std::vector<Expected> expected{
        {"LU_hyper", "OPTIC", 2}, {"ES_DARK", "OPTIC", 0}, {"TILT", "ANCILLARY", 1}};
    // This has to be an ASSERT, as the loop indexes expected by the position of the reference.
    ASSERT_EQ(refs.size(), expected.size());
    for (std::size_t k = 0; k < refs.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        // The vdata is attached by bare identifier, so the loop has to detach it itself at the end
        // of each pass.
        hdf4::Result<hdf4::VdataId> vs = hdf4::vsAttach(file->id(), refs[k], "r");
        ASSERT_TRUE(vs.ok());
        EXPECT_EQ(hdf4::vsGetName(*vs).valueOr(""), expected[k].name);
        EXPECT_EQ(hdf4::vsGetClass(*vs).valueOr(""), expected[k].cls);
        const hdf4::VdataInquiry inquiry = hdf4::vsInquire(*vs).valueOr({});
        EXPECT_EQ(inquiry.fields.size(), expected[k].fields);
        EXPECT_EQ(inquiry.records, k == 0 ? 3 : 0);
        EXPECT_TRUE(hdf4::vsDetach(*vs).ok());
    }
    // Read back, the empty table is passed over when asked (the extraction tools), and refused
    // by the library otherwise.
    levelfile::ReadOptions skipping;
    // With this set, a part that has no fields is left out instead of being handed to VSsetfields,
    // which would fail on it.
    skipping.skipPartsWithoutFields = true;
    const hdf4::Result<levelfile::Table> empty =
        levelfile::readTable(file->id(), refs[1], skipping);
    ASSERT_TRUE(empty.ok()) << empty.status().message();
    // The name is read even though the part is passed over, so a caller can still tell which table
    // was empty.
    EXPECT_EQ(empty->name, "ES_DARK");
    EXPECT_TRUE(empty->fields.empty());
    EXPECT_EQ(levelfile::readTable(file->id(), refs[1]).status().routine(), "VSsetfields");
    // The group is closed before the file is committed, the same order as in writeFile.
    EXPECT_TRUE(group->close().ok());
    EXPECT_TRUE(file->commit().ok());
}

TEST_F(LevelTable, AChainWhosePartsHoldOtherRecordCountsIsTold) {
    testing::writeMismatchedChain(path("m.hdf"));
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path("m.hdf"));
    ASSERT_TRUE(file.ok());
    // The table is looked up by the name of its head; reading from that reference then follows the
    // chain.
    const hdf4::Result<levelfile::Table> t =
        levelfile::readTable(file->id(), hdf4::vsFind(file->id(), "ES").valueOr(0));
    ASSERT_TRUE(t.ok()) << t.status().message();
    EXPECT_EQ(t->fieldList(), "412,443,490");
    EXPECT_EQ(t->records, 2);
    // The record count is 2 while the third field's column holds a single value. Code that runs
    // over the records of such a table has to look at this flag or at each column's own length
    // before it indexes.
    EXPECT_FALSE(t->partsAgree);
    ASSERT_EQ(t->columns.size(), 3u);
    EXPECT_EQ(t->columns[2].numel(), 1u);
}

TEST_F(LevelTable, AFailedCallNamesTheFileAndTheRoutineAndBecomesTheStepsError) {
    std::vector<Value> columns;
    const levelfile::TableSpec table = spectrum(4, columns);
    // A plan names a routine and which of its calls is to fail, here the first VSwrite. Creating
    // the file and the group needs no such call, so the failure falls into the table's write.
    hdf4::setFaultPlan({0, "VSwrite", 1});
    const hdf4::Status s = writeFile("f.hdf", {table}, {columns});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.routine(), "VSwrite");
    EXPECT_EQ(s.file(), path("f.hdf"));
    try {
        // The first text becomes the error's identifier, the second is put before the message. A
        // good status would raise nothing, which is why the line after it fails the test.
        levelfile::StepErrors{"kelvara:test:hdf", "Step: "}.check(s);
        FAIL() << "no error raised";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.identifier(), "kelvara:test:hdf");
        // Just the start of the message is compared: the step's prefix, the routine and the file.
        // What follows may differ.
        EXPECT_EQ(std::string(e.what()).rfind("Step: VSwrite failed on " + path("f.hdf"), 0), 0u)
            << e.what();
    }
}

TEST_F(LevelTable, StoppingLeavesAFailedTableOutOfItsGroupCarryingOnStillInsertsIt) {
    // The by-name words carry on past a failure (their callers are not told); the steps stop.
    for (const auto policy : {levelfile::OnFailure::Stop, levelfile::OnFailure::CarryOn}) {
        const bool carryOn = policy == levelfile::OnFailure::CarryOn;
        SCOPED_TRACE(carryOn);
        std::vector<Value> columns;
        const levelfile::TableSpec table = spectrum(3, columns);
        hdf4::Result<hdf4::File> file = hdf4::File::create(path("p.hdf"));
        ASSERT_TRUE(file.ok());
        levelfile::TableGroupWriter::Options options;
        options.onFailure = policy;
        hdf4::Result<levelfile::TableGroupWriter> group =
            levelfile::TableGroupWriter::create(file->id(), "Profiler", options);
        ASSERT_TRUE(group.ok());
        // Set after the group is made, so that it can hit nothing but the table's write. By the
        // time the interlace is set the vdata exists, which leaves something to insert when
        // carrying on.
        hdf4::setFaultPlan({0, "VSsetinterlace", 1});
        const hdf4::Status s = group->write(table, columns);
        // Cleared before the listing and the close, which must run undisturbed.
        hdf4::clearFaultPlan();
        // Both policies return the failure. They differ in what is left in the group: no table
        // after stopping, one after carrying on.
        EXPECT_EQ(s.routine(), "VSsetinterlace");
        EXPECT_EQ(levelfile::groupTables(file->id(), group->id()).valueOr({}).size(),
                  carryOn ? 1u : 0u);
        EXPECT_TRUE(group->close().ok());
        EXPECT_TRUE(file->commit().ok());
        // Both passes use the same file name, so the second one starts without the first one's
        // file.
        fs::remove(path("p.hdf"));
    }
}

TEST_F(LevelTable, TheGroupWriterTellsWhetherATableCouldBeMadeAtAll) {
    // The words print their own line only for a table that could not be made; a table that
    // failed later was made and, carrying on, is in its group.
    std::vector<Value> columns;
    const levelfile::TableSpec table = spectrum(3, columns);
    hdf4::Result<hdf4::File> file = hdf4::File::create(path("c.hdf"));
    ASSERT_TRUE(file.ok());
    levelfile::TableGroupWriter::Options options;
    options.onFailure = levelfile::OnFailure::CarryOn;
    hdf4::Result<levelfile::TableGroupWriter> group =
        levelfile::TableGroupWriter::create(file->id(), "Profiler", options);
    ASSERT_TRUE(group.ok());
    // Counts the tables in the group at the moment of the call, with a failed listing counting as
    // none.
    const auto tables = [&] {
        return levelfile::groupTables(file->id(), group->id()).valueOr({}).size();
    };
    struct Case {
        const char* failing;  // "" for none
        bool ok, created;
        std::size_t tables;
    };
    // The group is shared by the three cases, so the counts add up: a failed VSattach makes no
    // table and leaves 0, a failed VSwrite leaves one that was made and inserted, and the good
    // write brings the second. The order of the cases matters.
    for (const Case& c : {Case{"VSattach", false, false, 0}, Case{"VSwrite", false, true, 1},
                          Case{"", true, true, 2}}) {
        SCOPED_TRACE(c.failing);
        if (*c.failing) hdf4::setFaultPlan({0, c.failing, 1});
        // Starts as the opposite of what is expected, so the check below passes only if the writer
        // really sets it.
        bool created = !c.created;
        const hdf4::Status s = group->write(table, columns, &created);
        hdf4::clearFaultPlan();
        EXPECT_EQ(s.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.routine(), c.failing);
        }
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(tables(), c.tables);
    }
    EXPECT_TRUE(group->close().ok());
    EXPECT_TRUE(file->commit().ok());
}

TEST_F(LevelTable, AnAdoptedVgroupTakesTablesAndIsHandedBackAttached) {
    // A caller going by identifier keeps its vgroup: the writer only adds to it.
    std::vector<Value> columns;
    const levelfile::TableSpec table = spectrum(2, columns);
    hdf4::Result<hdf4::File> file = hdf4::File::create(path("h.hdf"));
    ASSERT_TRUE(file.ok());
    hdf4::Result<levelfile::TableGroupWriter> made =
        levelfile::TableGroupWriter::create(file->id(), "Profiler");
    ASSERT_TRUE(made.ok());
    // From here the identifier is the test's own to look after; the writer that made the vgroup no
    // longer counts as its holder.
    const hdf4::VgroupId id = made->release();
    {
        levelfile::TableGroupWriter adopted = levelfile::TableGroupWriter::adopt(file->id(), id);
        EXPECT_EQ(adopted.id(), id);
        EXPECT_TRUE(adopted.write(table, columns).ok());
        // Released before the block ends, so the vgroup outlives this writer and the second one
        // can be made on the same identifier.
        EXPECT_EQ(adopted.release(), id);
    }
    // Still attached: the caller's second table goes into the same vgroup, then it closes it.
    levelfile::TableGroupWriter again = levelfile::TableGroupWriter::adopt(file->id(), id);
    EXPECT_TRUE(again.write(table, columns).ok());
    // Both writers added to the same vgroup: one table each.
    EXPECT_EQ(levelfile::groupTables(file->id(), id).valueOr({}).size(), 2u);
    EXPECT_TRUE(again.close().ok());
    // The close detached the vgroup although the writer had merely adopted it, so a second detach
    // must fail. A caller that closes an adopted writer must not detach the identifier again.
    EXPECT_FALSE(hdf4::vDetach(id).ok());
    EXPECT_TRUE(file->commit().ok());
}

TEST_F(LevelTable, AFailedReadStopsOrLeavesThatPartsRecordsOut) {
    std::vector<Value> columns;
    // 300 fields make a chain of two parts, 255 in the head and 45 in the second.
    const levelfile::TableSpec table = spectrum(300, columns);
    const hdf4::Status written = writeFile("r.hdf", {table}, {columns});
    ASSERT_TRUE(written.ok()) << written.message();
    hdf4::Result<hdf4::File> file = hdf4::File::open(path("r.hdf"));
    ASSERT_TRUE(file.ok());
    // writeFile sets no file attributes, so the group "Profiler" is the one lone vgroup here. The
    // fallback list with a single 0 gives front() an element to return when the call fails.
    const hdf4::Ref lone = hdf4::vLone(file->id()).valueOr({0}).front();
    hdf4::Result<hdf4::Vgroup> group = file->attachVgroup(lone);
    const hdf4::Ref ref = levelfile::groupTables(file->id(), group->id()).valueOr({0}).front();

    // The second part of the chain cannot be read: its record count is asked for twice, once by
    // the layer and once by the read.
    hdf4::setFaultPlan({0, "VSelts", 4});
    // Two counts for each of two parts make four calls, so the planned fourth is the one inside
    // the read of the second part's records. Stopping gives up the whole table, though the head
    // could be read.
    hdf4::Result<levelfile::Table> stopped = levelfile::readTable(file->id(), ref);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.status().routine(), "VSelts");
    EXPECT_EQ(stopped.status().file(), path("r.hdf"));

    // The plan is set anew so that the fourth call of this second read fails too; both policies
    // meet the same fault.
    hdf4::setFaultPlan({0, "VSelts", 4});
    levelfile::ReadOptions carryOn;
    carryOn.onFailure = levelfile::OnFailure::CarryOn;
    hdf4::Result<levelfile::Table> kept = levelfile::readTable(file->id(), ref, carryOn);
    ASSERT_TRUE(kept.ok());
    // The fields of the failed part stay in the table, so fields and columns keep the same
    // indexes.
    ASSERT_EQ(kept->fields.size(), 300u);
    EXPECT_EQ(kept->columns[254].number(2), cellValue(254, 2));
    // Field 255 is the first of the second part. Its column is there but empty, while field 254,
    // the last of the head, has its values. A reader that carries on has to test each column
    // before it indexes it.
    EXPECT_TRUE(kept->columns[255].isEmpty());
    // Only the records are lost: the unit of a field in the failed part is still read.
    EXPECT_EQ(kept->unitText(299), "u299");
}

TEST_F(LevelTable, ANumericTableReadsAsOneMatrixThroughItsChainATextTableDoesNot) {
    std::vector<Value> columns;
    // Four records instead of the usual three, so that the element index f * 4 + r below does not
    // fit a matrix of another height.
    const levelfile::TableSpec wide = spectrum(300, columns, 4);
    // An empty list of units stands for no unit on either field.
    levelfile::TableSpec text{"GPS", levelfile::fieldSpecs({"Fix", "Label"}, {}), {}};
    text.fields[1].type = hdf4::NumberType::Char8;
    // The text field keeps its default order, which goes with one character per record.
    const std::vector<Value> textColumns{Value::row({1, 2}), Value::charMatrix({"a", "b"})};
    ASSERT_TRUE(writeFile("m.hdf", {wide, text}, {columns, textColumns}).ok());
    hdf4::Result<hdf4::File> file = hdf4::File::open(path("m.hdf"));
    ASSERT_TRUE(file.ok());
    hdf4::Result<hdf4::Vgroup> group =
        file->attachVgroup(hdf4::vLone(file->id()).valueOr({0}).front());
    const std::vector<hdf4::Ref> refs = levelfile::groupTables(file->id(), group->id()).valueOr({});
    ASSERT_EQ(refs.size(), 2u);
    // The matrix is read from the identifier of an attached vdata, not from a reference as
    // readTable takes it, so the head has to be attached first and stay so during the call.
    hdf4::Result<hdf4::Vdata> head = file->attachVdata(refs[0]);
    const std::optional<Value> matrix = levelfile::readTableMatrix(file->id(), head->id());
    ASSERT_TRUE(matrix);
    ASSERT_EQ(matrix->rows(), 4u);
    ASSERT_EQ(matrix->cols(), 300u);
    // The matrix is stored column by column, with records as rows and fields as columns. Field
    // 255, record 1 is element 255 * 4 + 1 = 1021 and holds 2551. Fields 254 and 255 lie on the
    // two sides of the joint.
    for (const std::size_t f : {0, 254, 255, 299})
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_EQ(matrix->number(f * 4 + r), cellValue(f, r)) << f << " " << r;
    hdf4::Result<hdf4::Vdata> gps = file->attachVdata(refs[1]);
    // One text field is enough for the answer to be no matrix. The caller gets an empty optional
    // and no reason, so it has to be ready to read the table field by field.
    EXPECT_FALSE(levelfile::readTableMatrix(file->id(), gps->id()));
}

TEST_F(LevelTable, RecordsComeInBlocksThatTogetherAreTheWholeTable) {
    // A wide table stored record by record (as other writers than the steps store them), chained
    // after 255 fields, and the same table as the steps write it, field by field.
    constexpr std::size_t kFields = 300, kRecords = 10;
    std::vector<Value> columns;
    const levelfile::TableSpec spec = spectrum(kFields, columns, kRecords);
    {
        // Written through the file layer rather than the table writer, because the writer stores
        // field by field and this case needs the other form.
        hdf4::Result<hdf4::File> file = hdf4::File::create(path("interlaced.hdf"));
        ASSERT_TRUE(file.ok());
        hdf4::Result<hdf4::Vgroup> group = file->newVgroup("Profiler", "");
        hdf4::Result<hdf4::Vdata> vs = file->newVdata("LU_hyper", "");
        ASSERT_TRUE(group.ok() && vs.ok());
        // The fields are defined before the records are written; the whole set of 300 is given at
        // once, and the split into parts happens below this call.
        ASSERT_TRUE(vs->defineFields(spec.fields).ok());
        ASSERT_TRUE(vs->write(columns).ok());
        // The table joins the group while both are still attached, so this has to come before the
        // detaching below.
        ASSERT_TRUE(group->insert(*vs).ok());
        // The table and the group are detached first and the file is committed last; the chain of
        // && stops at the first that fails.
        ASSERT_TRUE(vs->detach().ok() && group->detach().ok() && file->commit().ok());
    }
    ASSERT_TRUE(writeFile("byfield.hdf", {spec}, {columns}).ok());

    struct Block {
        // Field and record are where the block starts in the whole table, and count is its number
        // of records. The defaulted comparison lets two lists of blocks be compared in one check,
        // order included.
        std::size_t field, record, count;
        bool operator==(const Block&) const = default;
    };
    // 4 records of the head's 255 fields fill a block; the 45 fields after fit whole.
    const std::size_t bytes = 4 * 255 * sizeof(double);
    // The limit is 4 * 255 * 8 = 8160 bytes. A record of the head takes 2040, so ten records come
    // as 4, 4 and 2. A record of the second part takes 45 * 8 = 360, and ten fit at once. Stored
    // field by field, the head comes as one block of ten records although they take 20400 bytes,
    // so a reader must not size a buffer by the limit.
    const std::vector<std::pair<std::string, std::vector<Block>>> cases{
        {"interlaced.hdf", {{0, 0, 4}, {0, 4, 4}, {0, 8, 2}, {255, 0, 10}}},
        {"byfield.hdf", {{0, 0, 10}, {255, 0, 10}}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        std::vector<Block> seen;
        std::vector<double> matrix;  // records by fields, as a reader keeps it
        bool begun = false;
        levelfile::RecordBlocks blocks;
        blocks.bytes = bytes;
        // Called before the first block, with the fields and the record count known but no records
        // yet, so the reader can make room for the whole table. The room is filled with -1, which
        // no cell holds, so a cell that is never delivered shows up in the last check.
        blocks.begin = [&](const levelfile::Table& t) {
            begun = true;
            EXPECT_EQ(t.fields.size(), kFields);
            EXPECT_EQ(t.records, static_cast<std::int32_t>(kRecords));
            matrix.assign(kFields * kRecords, -1);
        };
        // Each block has one column for each of its fields, and each column has as many values as
        // the block has records. The shape is checked here, as the copy below depends on it.
        blocks.take = [&](const levelfile::RecordBlock& b) {
            EXPECT_TRUE(begun);
            seen.push_back({b.field, b.record, b.count});
            ASSERT_EQ(b.columns.size(), b.fields.size());
            // The block's own indexes are moved to their place in the whole table. In the block
            // that starts at field 255, column 44 and record 9 go to (255 + 44) * 10 + 9 = 2999,
            // the last of the 3000 cells.
            for (std::size_t k = 0; k < b.columns.size(); ++k) {
                ASSERT_EQ(b.columns[k].numel(), b.count);
                for (std::size_t r = 0; r < b.count; ++r)
                    matrix[(b.field + k) * kRecords + b.record + r] = b.columns[k].number(r);
            }
        };
        levelfile::ReadOptions options;
        // The options keep just a pointer, so the blocks object and everything its two functions
        // capture must live until the read is over.
        options.blocks = &blocks;
        const std::vector<levelfile::Table> back = readBack(name, options);
        ASSERT_EQ(back.size(), 1u);
        // The records went to the take function and are not kept a second time in the table; names
        // and units are still there.
        EXPECT_TRUE(back[0].columns.empty());
        EXPECT_EQ(back[0].unitText(299), "u299");
        // The order is part of the check: the records of one part come in ascending order, and the
        // head comes before the part that follows it.
        EXPECT_EQ(seen, expected);
        for (std::size_t f = 0; f < kFields; ++f)
            for (std::size_t r = 0; r < kRecords; ++r)
                ASSERT_EQ(matrix[f * kRecords + r], cellValue(f, r)) << f << " " << r;
    }
}

TEST_F(LevelTable, GroupsAreOpenedByNameInTheFilesOrderAndAFailureStopsOrIsPassedOver) {
    {
        hdf4::Result<hdf4::File> file = hdf4::File::create(path("g.hdf"));
        ASSERT_TRUE(file.ok());
        for (const char* name : {"GPS", "Reference", "Profiler"}) {
            // The order in which the groups are made here is the order the tests below expect them
            // to be opened in.
            hdf4::Result<hdf4::Vgroup> g = file->newVgroup(name, "Instrument");
            ASSERT_TRUE(g.ok() && g->detach().ok());
        }
        ASSERT_TRUE(file->commit().ok());
    }
    hdf4::Result<hdf4::File> file = hdf4::File::open(path("g.hdf"));
    ASSERT_TRUE(file.ok());
    // The caller's choice goes by name alone, so a group's name has to be read before it is known
    // whether the group is wanted.
    const auto notReference = [](const std::string& name) { return name != "Reference"; };
    const auto names = [](const std::vector<levelfile::OpenGroup>& groups) {
        std::vector<std::string> out;
        for (const levelfile::OpenGroup& g : groups) out.push_back(g.name);
        return out;
    };
    // The open file may hold identifiers of its own, so the checks compare with this count and not
    // with zero.
    const long before = hdf4::openIdentifierCount();
    {
        const hdf4::Result<std::vector<levelfile::OpenGroup>> groups =
            levelfile::openGroups(file->id(), notReference);
        ASSERT_TRUE(groups.ok());
        EXPECT_EQ(names(*groups), (std::vector<std::string>{"GPS", "Profiler"}));
        // The groups taken stay attached for the reader, the other one is not.
        EXPECT_EQ(hdf4::openIdentifierCount(), before + 2);
    }
    // The opened groups are detached when their list goes out of scope. A reader therefore has to
    // keep the list for as long as it uses the identifiers in it.
    EXPECT_EQ(hdf4::openIdentifierCount(), before);

    struct Case {
        std::string routine;
        int occurrence;
        std::vector<std::string> carriedOn;  // what carrying on still opens
    };
    // Without the list from Vlone nothing can be opened. Each group is attached once to learn its
    // name, so the third Vattach is that of "Profiler" and "GPS" is left. The first Vgetname is
    // that of "GPS", which drops it, while "Reference" is not wanted in any case.
    const std::vector<Case> cases{
        {"Vlone", 1, {}},
        {"Vattach", 3, {"GPS"}},
        {"Vgetname", 1, {"Profiler"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        // Planned once for each policy, so both openings meet their fault at the same call.
        hdf4::setFaultPlan({0, c.routine, c.occurrence});
        const hdf4::Result<std::vector<levelfile::OpenGroup>> stopped =
            levelfile::openGroups(file->id(), notReference);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.status().routine(), c.routine);
        EXPECT_EQ(stopped.status().file(), path("g.hdf"));
        hdf4::setFaultPlan({0, c.routine, c.occurrence});
        const hdf4::Result<std::vector<levelfile::OpenGroup>> carried =
            levelfile::openGroups(file->id(), notReference, levelfile::OnFailure::CarryOn);
        // Carrying on succeeds even when the listing itself failed. An empty list then does not
        // tell a file without groups from one that could not be listed.
        ASSERT_TRUE(carried.ok());
        EXPECT_EQ(names(*carried), c.carriedOn);
        hdf4::clearFaultPlan();
    }
    // A group that was attached before the failure must be detached again, under either policy.
    EXPECT_EQ(hdf4::openIdentifierCount(), before);
}

// ---- reading a level file -----------------------------------------------------------------------

// A file as a step writes one through the layer: file attributes, an instrument group with its
// own attributes, a narrow table and a wide one whose first and last fields carry a second
// attribute, and a GPS group.
class LevelFileReading : public LevelTable {
  protected:
    // Writes the file that each test of this fixture reads. A fatal failure in SetUp keeps the
    // test body from running, so the tests need not check that the file is there.
    void SetUp() override {
        LevelTable::SetUp();
        hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::create(path("r.hdf"));
        ASSERT_TRUE(file.ok());
        // The library keeps file attributes in a vgroup of its own, so this line is also what
        // gives the listing tests a group that they must leave out.
        ASSERT_TRUE(file->setAttributes({{"PROCESSING_LEVEL", Value("2s")}}).ok());
        levelfile::TableGroupWriter::Options profiler;
        profiler.attributes = {{"CalFileName", Value("HED001.cal")},
                               {"FrameType", Value("ShutterLight")},
                               {"Gain", Value(4.0)}};
        profiler.cls = "Instrument";
        hdf4::Result<levelfile::TableGroupWriter> group = file->newGroup("Profiler", profiler);
        ASSERT_TRUE(group.ok());
        // The two tags have an empty unit and so no attribute at all, while "412" has one. The
        // attribute tests need both kinds in one table.
        const levelfile::TableSpec es{
            "ES", levelfile::fieldSpecs({"Datetag", "Timetag2", "412"}, {"", "", "uW"}), {}};
        ASSERT_TRUE(
            group->write(es, {Value::row({1, 1}), Value::row({2, 3}), Value::row({7, 8})}).ok());
        std::vector<Value> columns;
        levelfile::TableSpec wide = spectrum(kWide, columns);
        // Added behind the unit, so "Gains" is the second attribute of the field, and a read that
        // returns just the first one would miss it.
        wide.fields.front().attributes.emplace_back("Gains", Value(2.0));
        wide.fields.back().attributes.emplace_back("Gains", Value(5.0));
        ASSERT_TRUE(group->write(wide, columns).ok());
        // The first group is closed before the second is made, and both are closed before the
        // commit.
        ASSERT_TRUE(group->close().ok());
        levelfile::TableGroupWriter::Options gps;
        gps.attributes = {{"Kind", Value("gps")}};
        hdf4::Result<levelfile::TableGroupWriter> second = file->newGroup("GPS", gps);
        ASSERT_TRUE(second.ok());
        const levelfile::TableSpec fix{"GPS", levelfile::fieldSpecs({"Lat", "Lon"}, {}), {}};
        ASSERT_TRUE(second->write(fix, {Value::row({1}), Value::row({2})}).ok());
        ASSERT_TRUE(second->close().ok());
        ASSERT_TRUE(file->commit().ok());
    }
    static constexpr std::size_t kWide = 300;  // a chain of two parts
    // Names the two groups the tests ask for; it is handed over as a filter, so it takes the name
    // alone.
    static bool kInstrument(const std::string& name) { return name == "Profiler" || name == "GPS"; }
};

TEST_F(LevelFileReading, GroupsComeWithTheirAttributesAndTablesTheOthersByNameAndClass) {
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path("r.hdf"));
    ASSERT_TRUE(file.ok());
    // Taken with the file already open, so any difference afterwards comes from the listing.
    const long before = hdf4::openIdentifierCount();
    const hdf4::Result<std::vector<levelfile::Group>> listed =
        file->groups({.wanted = [](const std::string& name) { return name == "Profiler"; },
                      .others = true,
                      .attributes = true,
                      .tables = true});
    ASSERT_TRUE(listed.ok()) << listed.status().message();
    EXPECT_EQ(hdf4::openIdentifierCount(), before);  // nothing is left attached
    // The library's own group of the file attributes is no group of the level file.
    const std::vector<levelfile::Group>& groups = *listed;
    ASSERT_EQ(groups.size(), 2u);
    // The default leaves the library's own group out, and this flag brings it in. The count rises
    // from 2 to 3, and just one of the three has the class "CDF0.0".
    const std::vector<levelfile::Group> all = file->groups({.attributeGroup = true}).valueOr({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const levelfile::Group& g) { return g.cls == "CDF0.0"; }),
              1);

    const levelfile::Group& profiler = groups[0];
    EXPECT_EQ(profiler.name, "Profiler");
    EXPECT_TRUE(profiler.wanted);
    EXPECT_EQ(profiler.cls, "Instrument");
    ASSERT_EQ(profiler.attributes.size(), 3u);
    const std::vector<std::pair<std::string, Value>> written{{"CalFileName", Value("HED001.cal")},
                                                             {"FrameType", Value("ShutterLight")},
                                                             {"Gain", Value(4.0)}};
    for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(profiler.attributes[k].name, written[k].first);
        // A listed attribute may come without its value, as happens when the value cannot be read
        // and the listing carries on. It must be tested before it is used.
        ASSERT_TRUE(profiler.attributes[k].value.has_value());
        EXPECT_TRUE(profiler.attributes[k].value->equals(written[k].second)) << k;
    }
    // The wide table's continuation part is no table of its own.
    ASSERT_EQ(profiler.tables.size(), 2u);
    EXPECT_EQ(profiler.tables[0].name, "ES");
    EXPECT_EQ(profiler.tables[1].name, "LU_hyper");

    const levelfile::Group& gps = groups[1];
    EXPECT_EQ(gps.name, "GPS");
    EXPECT_FALSE(gps.wanted);
    // Attributes and tables were asked for, but they are read for wanted groups alone. An empty
    // list in a group that is not wanted says nothing about the file.
    EXPECT_TRUE(gps.attributes.empty());
    EXPECT_TRUE(gps.tables.empty());

    // Not keeping the others, the listing leaves them out.
    const hdf4::Result<std::vector<levelfile::Group>> wantedOnly =
        file->groups({.wanted = [](const std::string& name) { return name == "GPS"; }});
    // The others are left out unless asked for, so every group in such a list is a wanted one.
    ASSERT_TRUE(wantedOnly.ok());
    ASSERT_EQ(wantedOnly->size(), 1u);
    EXPECT_EQ(wantedOnly->front().name, "GPS");

    // A table read by its head's reference is the whole chain.
    const hdf4::Result<levelfile::Table> wide = file->readTable(profiler.tables[1].ref);
    ASSERT_TRUE(wide.ok());
    ASSERT_EQ(wide->fields.size(), kWide);
    // Field 299 lies in the second part and its record 2 holds 2992, so a read that stopped at the
    // head would not have it.
    EXPECT_EQ(wide->columns[kWide - 1].number(2), cellValue(kWide - 1, 2));
}

TEST_F(LevelFileReading, EveryFieldsAttributesAreReadThroughTheChain) {
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path("r.hdf"));
    ASSERT_TRUE(file.ok());
    // An empty filter lists every group but the library's own, in file order, so the first one is
    // "Profiler" as SetUp wrote it.
    const std::vector<levelfile::Group> groups = file->groups({}).valueOr({});
    ASSERT_FALSE(groups.empty());
    levelfile::ReadOptions options;
    // The records are left unread: the test looks at the fields' descriptions, which do not depend
    // on them.
    options.records = false;
    options.fieldAttributes = true;
    // Fields can be found by their position or by their name. Both ways must give the same
    // attributes, so one set of expectations serves the two passes.
    for (const levelfile::FieldLookup lookup :
         {levelfile::FieldLookup::ByPosition, levelfile::FieldLookup::ByName}) {
        SCOPED_TRACE(static_cast<int>(lookup));
        options.fieldLookup = lookup;
        const hdf4::Result<std::vector<levelfile::Table>> tables =
            file->readGroup(groups[0].ref, options);
        ASSERT_TRUE(tables.ok()) << tables.status().message();
        ASSERT_EQ(tables->size(), 2u);
        const levelfile::Table& es = (*tables)[0];
        ASSERT_EQ(es.fieldAttributes.size(), 3u);
        // There are two levels here: the optional tells whether the list was read at all, and an
        // empty list inside it means that the field has no attributes. A caller must keep the two
        // apart.
        ASSERT_TRUE(es.fieldAttributes[0].has_value());
        EXPECT_TRUE(es.fieldAttributes[0]->empty());  // no unit stored for the tags
        ASSERT_TRUE(es.fieldAttributes[2].has_value());
        ASSERT_EQ(es.fieldAttributes[2]->size(), 1u);
        EXPECT_EQ((*es.fieldAttributes[2])[0].name, "Units");

        const levelfile::Table& wide = (*tables)[1];
        ASSERT_EQ(wide.fieldAttributes.size(), kWide);
        // Field, then its attributes as written: the first and last carry a gain beside the unit,
        // the last in the chain's second part.
        const std::vector<std::pair<std::size_t, std::vector<std::pair<std::string, Value>>>>
            expected{{0, {{"Units", Value("u0")}, {"Gains", Value(2.0)}}},
                     {254, {{"Units", Value("u254")}}},
                     {255, {{"Units", Value("u255")}}},
                     {kWide - 1, {{"Units", Value("u299")}, {"Gains", Value(5.0)}}}};
        for (const auto& [field, attributes] : expected) {
            SCOPED_TRACE(field);
            ASSERT_TRUE(wide.fieldAttributes[field].has_value());
            const std::vector<levelfile::FieldAttribute>& read = *wide.fieldAttributes[field];
            // The sizes have to be equal before the loop, which indexes the expected attributes by
            // the position of those read.
            ASSERT_EQ(read.size(), attributes.size());
            for (std::size_t k = 0; k < read.size(); ++k) {
                EXPECT_EQ(read[k].name, attributes[k].first);
                ASSERT_TRUE(read[k].value.has_value());
                EXPECT_TRUE(read[k].value->equals(attributes[k].second));
            }
        }
    }
}

// A damaged file or a failed call gives one failure naming the file and the routine; carrying
// on, what failed is left out and the rest is read.
TEST_F(LevelFileReading, AFailureIsNamedOnceOrCarriedOnWithoutWhatFailed) {
    {
        // Cut in the middle: the library no longer finds its descriptor blocks.
        const std::string bytes = testing::fileText(path("r.hdf"));
        // The stream is a temporary and is closed at the end of this statement, so the half file
        // is complete on disk before the next line opens it.
        std::ofstream(path("cut.hdf"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        const hdf4::Result<levelfile::LevelFile> cut = levelfile::LevelFile::open(path("cut.hdf"));
        // Where a cut file fails is left open: at the opening, at the listing or at reading one of
        // its groups. Whichever it is ends up here and has to name the file and a routine. If none
        // fails the status stays good and the check after the block reports it.
        hdf4::Status failure;
        if (!cut) {
            failure = cut.status();
        } else {
            const hdf4::Result<std::vector<levelfile::Group>> groups =
                cut->groups({.tables = true});
            if (groups) {
                for (const levelfile::Group& g : *groups)
                    if (hdf4::Result<std::vector<levelfile::Table>> t = cut->readGroup(g.ref); !t)
                        failure = t.status();
            } else {
                failure = groups.status();
            }
        }
        ASSERT_FALSE(failure.ok()) << "the cut file read as a whole one";
        EXPECT_EQ(failure.file(), path("cut.hdf"));
        EXPECT_FALSE(failure.routine().empty());
    }
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path("r.hdf"));
    ASSERT_TRUE(file.ok());
    const long before = hdf4::openIdentifierCount();
    struct Case {
        std::string routine;
        int occurrence;
        std::size_t attributes;  // of the profiler, carrying on
        std::size_t tables;      // of the profiler, carrying on
        bool valueMissing;       // its second attribute's value is not there
    };
    // Planned faults and what is left of "Profiler". The second Vgetattr is that of "FrameType":
    // all 3 attributes stay listed, one without its value. The first VSattach is that of "ES",
    // which leaves 1 table of 2. For Vgetname the two counts are not used, as the loop handles
    // that case by itself.
    const std::vector<Case> cases{
        {"Vgetattr", 2, 3, 2, true},
        {"VSattach", 1, 3, 1, false},
        {"Vgetname", 1, 0, 0, false},
    };
    // The pointer leads into the list passed in, so it may be used only while that list lives.
    const auto profilerOf = [](const std::vector<levelfile::Group>& groups) {
        for (const levelfile::Group& g : groups)
            if (g.name == "Profiler") return &g;
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<const levelfile::Group*>(nullptr);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        const levelfile::GroupFilter stop{
            .wanted = kInstrument, .attributes = true, .tables = true};
        hdf4::setFaultPlan({0, c.routine, c.occurrence});
        const hdf4::Result<std::vector<levelfile::Group>> stopped = file->groups(stop);
        // Cleared at once, so the checks and the next listing do not run under the plan.
        hdf4::clearFaultPlan();
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.status().routine(), c.routine);
        EXPECT_EQ(stopped.status().file(), path("r.hdf"));
        // Stopping in the middle of a group still has to detach the group and any table attached
        // at that moment.
        EXPECT_EQ(hdf4::openIdentifierCount(), before);

        // The same filter with nothing but the policy changed, so a difference in the result comes
        // from the policy.
        levelfile::GroupFilter carry = stop;
        carry.onFailure = levelfile::OnFailure::CarryOn;
        hdf4::setFaultPlan({0, c.routine, c.occurrence});
        const hdf4::Result<std::vector<levelfile::Group>> carried = file->groups(carry);
        hdf4::clearFaultPlan();
        ASSERT_TRUE(carried.ok());
        EXPECT_EQ(hdf4::openIdentifierCount(), before);
        if (c.routine == "Vgetname") {
            // The file's first group is passed over, whichever it is.
            std::vector<std::string> expected, names;
            const std::vector<levelfile::Group> all =
                file->groups({.attributeGroup = true}).valueOr({});
            // The full list is taken with the library's own group included, because that group's
            // name may be the first one read. If it comes first, both instruments are still
            // expected; if "Profiler" does, "GPS" alone is.
            for (std::size_t k = 1; k < all.size(); ++k)
                if (kInstrument(all[k].name)) expected.push_back(all[k].name);
            for (const levelfile::Group& g : *carried) names.push_back(g.name);
            EXPECT_EQ(names, expected);
            // The checks below look at "Profiler", which may be the very group that was passed
            // over here.
            continue;
        }
        const levelfile::Group* profiler = profilerOf(*carried);
        ASSERT_NE(profiler, nullptr);
        EXPECT_EQ(profiler->attributes.size(), c.attributes);
        EXPECT_EQ(profiler->tables.size(), c.tables);
        // Guards the two checks of the second attribute that follow.
        ASSERT_GE(profiler->attributes.size(), 2u);
        EXPECT_EQ(profiler->attributes[1].name, "FrameType");
        // The name survives when the value does not, so a carried-on listing still tells which
        // attribute could not be read.
        EXPECT_EQ(profiler->attributes[1].value.has_value(), !c.valueMissing);
    }
}

// ---- the chain's file rules --------------------------------------------------------------------

TEST_F(LevelTable, FileAttributesReadBackInTheirOrderAndAFailedEndStopsOrIsDropped) {
    {
        hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::create(path("a.hdf"));
        ASSERT_TRUE(file.ok()) << file.status().message();
        ASSERT_TRUE(file->setAttributes({{"PROCESSING_LEVEL", Value("3a")},
                                         {"LS_DISTANCE_SURF", Value(1.5)},
                                         {"CRUISE", Value("north")}})
                        .ok());
        ASSERT_TRUE(file->commit().ok());
    }
    // The attributes are a list of pairs and not a map, so the order of the names can be compared
    // with the order of writing.
    const auto names = [](const levelfile::FileAttributes& attributes) {
        std::vector<std::string> out;
        for (const auto& a : attributes) out.push_back(a.first);
        return out;
    };
    const std::vector<std::string> written = {"PROCESSING_LEVEL", "LS_DISTANCE_SURF", "CRUISE"};
    const hdf4::Result<levelfile::FileAttributes> read =
        levelfile::readFileAttributes(path("a.hdf"));
    ASSERT_TRUE(read.ok()) << read.status().message();
    EXPECT_EQ(names(*read), written);
    EXPECT_EQ((*read)[0].second.text(), "3a");
    EXPECT_EQ((*read)[1].second.scalarValue(), 1.5);
    EXPECT_EQ((*read)[2].second.text(), "north");

    // Carrying on does not help here: without the file there is nothing to carry on with, and the
    // call fails under both policies.
    const hdf4::Result<levelfile::FileAttributes> missing =
        levelfile::readFileAttributes(path("none.hdf"), levelfile::OnFailure::CarryOn);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().routine(), "SDstart");
    EXPECT_EQ(missing.status().file(), path("none.hdf"));

    // By the time SDend is called the attributes have been read. Stopping still reports the
    // failure and gives no list, while carrying on, tried next, drops the failure and returns all
    // three.
    hdf4::setFaultPlan({0, "SDend", 1});
    const hdf4::Result<levelfile::FileAttributes> stopped =
        levelfile::readFileAttributes(path("a.hdf"));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.status().routine(), "SDend");
    hdf4::setFaultPlan({0, "SDend", 1});
    const hdf4::Result<levelfile::FileAttributes> kept =
        levelfile::readFileAttributes(path("a.hdf"), levelfile::OnFailure::CarryOn);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(names(*kept), written);
}

TEST_F(LevelTable, OneFileAttributeIsTheFirstMatchAndAnUnreadableValueEndsOrIsKeptEmpty) {
    {
        // The order matters to this test: one attribute that does not match, then two that do,
        // with different values.
        hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::create(path("a.hdf"));
        ASSERT_TRUE(file.ok()) << file.status().message();
        ASSERT_TRUE(file->setAttributes({{"CRUISE", Value("north")},
                                         {"LS_DISTANCE_SURF", Value(1.5)},
                                         {"LS_DISTANCE_DEEP", Value(9.0)}})
                        .ok());
        ASSERT_TRUE(file->commit().ok());
    }
    // Two names match, so the value tells which was taken: 1.5 is the first in the file, 9.0 would
    // be the second.
    const auto distance = [](std::string_view name) { return name.starts_with("LS_"); };
    const hdf4::Result<std::optional<Value>> first =
        levelfile::readFileAttribute(path("a.hdf"), distance);
    ASSERT_TRUE(first.ok()) << first.status().message();
    // The result has two levels: the call succeeded, and within it an attribute was found. A name
    // that does not occur gives a good result with nothing in it, not a failure.
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->scalarValue(), 1.5);
    const hdf4::Result<std::optional<Value>> none = levelfile::readFileAttribute(
        path("a.hdf"), [](std::string_view name) { return name == "CAST"; });
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    const hdf4::Result<std::optional<Value>> missing =
        levelfile::readFileAttribute(path("none.hdf"), distance, levelfile::OnFailure::CarryOn);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().routine(), "SDstart");

    // The second attribute's value cannot be read.
    struct Case {
        levelfile::UnreadableValue unreadable;
        std::vector<std::string> listed;
    };
    // With Ends the list stops before the attribute whose value failed, leaving "CRUISE". With
    // Empty the attribute stays under its name with an empty value, and those after it are still
    // read.
    for (const Case& c : {Case{levelfile::UnreadableValue::Ends, {"CRUISE"}},
                          Case{levelfile::UnreadableValue::Empty,
                               {"CRUISE", "LS_DISTANCE_SURF", "LS_DISTANCE_DEEP"}}}) {
        const bool empty = c.unreadable == levelfile::UnreadableValue::Empty;
        SCOPED_TRACE(empty ? "kept empty" : "ends");
        hdf4::setFaultPlan({0, "SDreadattr", 2});
        const hdf4::Result<levelfile::FileAttributes> all =
            levelfile::readFileAttributes(path("a.hdf"), levelfile::OnFailure::Stop, c.unreadable);
        // The list is a success in both cases, even under the stopping policy. With Ends a caller
        // cannot see from the status that attributes are missing at the end.
        ASSERT_TRUE(all.ok()) << all.status().message();
        std::vector<std::string> listed;
        for (const auto& a : *all) listed.push_back(a.first);
        EXPECT_EQ(listed, c.listed);
        if (empty) {
            EXPECT_TRUE((*all)[1].second.isEmpty());
            EXPECT_EQ((*all)[2].second.scalarValue(), 9.0);
        }

        // The first read call is planned here, not the second: one attribute is looked up by name
        // first and only the match has its value read, so "CRUISE" costs no SDreadattr and the
        // fault falls on "LS_DISTANCE_SURF".
        hdf4::setFaultPlan({0, "SDreadattr", 1});
        const hdf4::Result<std::optional<Value>> one = levelfile::readFileAttribute(
            path("a.hdf"), distance, levelfile::OnFailure::Stop, c.unreadable);
        if (empty) {
            ASSERT_TRUE(one.ok()) << one.status().message();
            ASSERT_TRUE(*one);
            EXPECT_TRUE((*one)->isEmpty());
        } else {
            // For a single attribute Ends means a failure, unlike for the list above, where it
            // just cuts the list short.
            ASSERT_FALSE(one.ok());
            EXPECT_EQ(one.status().routine(), "SDreadattr");
        }
        hdf4::clearFaultPlan();
        // No file is open at this point in the test, so the count can be compared with zero
        // itself.
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
    }
}

TEST(LevelRules, OutputNamesKeepTheInputsPiecesBeforeItsLevel) {
    // The number dropped counts the pieces between "_" that are taken off the end of the input's
    // name, its level with the extension being one of them.
    struct Case {
        const char* input;
        const char* level;
        std::size_t dropped;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"CAST_001_L1a.hdf", "1b", 1, "CAST_001_L1b.hdf"},
             {"CAST_001_L2s.hdf", "3a", 1, "CAST_001_L3a.hdf"},
             {"CAST_001_P1_L2s.hdf", "3a", 2, "CAST_001_L3a.hdf"},
             {"CAST_001_L3a.hdf", "4", 1, "CAST_001_L4.hdf"},
             {"single.hdf", "2", 1, "L2.hdf"},
         }) {
        // With two dropped, "CAST_001_P1_L2s.hdf" loses "P1" as well as its level, and "CAST_001_"
        // with "L3a.hdf" is left. "single.hdf" is one piece, which is dropped whole, so the output
        // is the level's name alone.
        EXPECT_EQ(levelfile::outputName(c.input, c.level, c.dropped), c.expected) << c.input;
    }
    // The stem keeps its closing "_", so a level or another suffix can be put straight behind it.
    EXPECT_EQ(levelfile::outputStem("CAST_001_L2s.hdf"), "CAST_001_");
    EXPECT_THROW((void)levelfile::levelRule("5"), platform::runtime::RuntimeError);
}

TEST(LevelRules, AMulticastRecordsCastsAreNumberedBeforeTheLevel2Suffix) {
    // The level piece is replaced by the cast number and the Level 2 suffix: "CAST01_" with "P1"
    // and "_L2.hdf". The number is written without leading zeros.
    EXPECT_EQ(levelfile::castOutputName("CAST01_L1b.hdf", 1), "CAST01_P1_L2.hdf");
    EXPECT_EQ(levelfile::castOutputName("my_cast_L1b.hdf", 12), "my_cast_P12_L2.hdf");
    // Like every output name, one without "_" pieces before its level keeps none.
    EXPECT_EQ(levelfile::castOutputName("single.hdf", 3), "P3_L2.hdf");
}

TEST(LevelRules, AnInputInItsLevelFolderGetsTheNextFolderBesideIt) {
    // The folder's name is recognised in any case and with a slash at its end, while the new
    // folder is written in the standard spelling. The missing input folder says that the files are
    // already where they belong.
    const levelfile::LevelFolders inside =
        levelfile::levelFolders("/d/level 2s files/", "2s", "3a");
    EXPECT_EQ(inside.output, fs::path("/d/Level 3a Files"));
    EXPECT_FALSE(inside.input);
    // From any other folder both level folders lie inside the one given, and the input folder is
    // named so that the caller can look for its files there.
    const levelfile::LevelFolders outside = levelfile::levelFolders("/d/cruise", "2s", "3a");
    EXPECT_EQ(outside.output, fs::path("/d/cruise/Level 3a Files"));
    ASSERT_TRUE(outside.input);
    EXPECT_EQ(*outside.input, fs::path("/d/cruise/Level 2s Files"));
    // Slashes at the end, even several, do not count as an empty last folder name.
    EXPECT_EQ(levelfile::siblingLevelFolder("/d/Level 2 Files//", "2s"),
              fs::path("/d/Level 2s Files"));
}

class LevelFolder : public testing::TempFolderTest {};

TEST_F(LevelFolder, AFolderThatCannotBeMadeIsReportedAndRefused) {
    // A folder cannot be made below a plain file, which gives a failure that does not depend on
    // access rights.
    std::ofstream(path("blocked")) << "a file where the folder's parent should be";
    // The refusal is told in two ways, a printed line and the result false, and no exception is
    // expected. The capture collects the printed text of both refusals.
    platform::runtime::CapturePrint capture;
    EXPECT_FALSE(levelfile::makeLevelFolder(dir_ / "blocked" / "Level 3a Files", "MasterLevel3a"));
    // The line starts with the name the caller passed in, then gives the full path. The reason
    // after the last colon comes from the system and is not compared.
    EXPECT_NE(capture.text().find("MasterLevel3a: cannot create folder " +
                                  (dir_ / "blocked" / "Level 3a Files").string() + ": "),
              std::string::npos)
        << capture.text();
    // Here the name itself is taken by a plain file. Finding something of that name must not pass
    // for finding the folder.
    std::ofstream(dir_ / "Level 4 Files") << "a file of the folder's name";
    EXPECT_FALSE(levelfile::makeLevelFolder(dir_ / "Level 4 Files", "MasterLevel4"));
    EXPECT_NE(capture.text().find("MasterLevel4: cannot create folder " +
                                  (dir_ / "Level 4 Files").string() + ": "),
              std::string::npos)
        << capture.text();
    EXPECT_TRUE(levelfile::makeLevelFolder(dir_ / "Level 3a Files", "MasterLevel3a"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Level 3a Files"));
    EXPECT_TRUE(levelfile::makeLevelFolder(dir_ / "Level 3a Files", "MasterLevel3a"));  // again
}

TEST(LevelGroups, TheViewerTheExtractionToolsAndTheMergingStepsKeepTheirOwnGroups) {
    // Every group both show, and the one each has alone.
    const std::vector<std::string> both = {"Profiler",
                                           "Reference",
                                           "ECO Series IOP",
                                           "DKS",
                                           "GPS",
                                           "K Values",
                                           "Surface Optical Data",
                                           "Water Leaving Radiances",
                                           "Surface Remote Sensing Reflectances",
                                           "Remote Sensing Reflectance Profiles",
                                           "Surface Reflectances",
                                           "Reflectance Profiles",
                                           "Photosynthetically Available Radiation",
                                           "Chlorophyll Estimates",
                                           "Energy Fluxes",
                                           "Water Properties",
                                           "Scattering"};
    for (const std::string& g : both) {
        // One spelling is tried as written and the other in capitals: the questions are asked
        // without regard to case, as the names in the list are not in capitals.
        EXPECT_TRUE(levelfile::isViewedGroup(g)) << g;
        EXPECT_TRUE(levelfile::isExportedGroup(platform::runtime::upper(g))) << g;
    }
    EXPECT_TRUE(levelfile::isViewedGroup("brelo"));
    EXPECT_FALSE(levelfile::isExportedGroup("BRELO"));
    EXPECT_TRUE(levelfile::isExportedGroup("Ancillary"));
    EXPECT_FALSE(levelfile::isViewedGroup("Ancillary"));
    // The name has to match as a whole: one letter short, or a word more, is another group.
    for (const char* other : {"", "Profile", "CDF0.0", "Profiler Extra"}) {
        EXPECT_FALSE(levelfile::isViewedGroup(other)) << other;
        EXPECT_FALSE(levelfile::isExportedGroup(other)) << other;
    }
    // The flags are added up as 0 or 1 over the whole table. This catches a group that was added
    // to the table but not to the list above, which the checks by name would not notice.
    std::size_t viewed = 0, exported = 0, merged = 0;
    for (const levelfile::LevelGroup& g : levelfile::kLevelGroups) {
        viewed += g.viewed;
        exported += g.exported;
        merged += g.merged;
    }
    // The 17 shared groups and the one each has alone make 18.
    EXPECT_EQ(viewed, both.size() + 1);
    EXPECT_EQ(exported, both.size() + 1);
    // The instruments Level 2s merges and Level 3a bins, and no product or other instrument.
    for (const char* g : {"Profiler", "REFERENCE", "dks", "GPS", "ECO Series IOP"})
        EXPECT_TRUE(levelfile::isMergedGroup(g)) << g;
    for (const char* g : {"Ancillary", "BRELO", "K Values", "Scattering"})
        EXPECT_FALSE(levelfile::isMergedGroup(g)) << g;
    // Together with the names above, this shows that the five are all the merged groups there are.
    EXPECT_EQ(merged, 5u);
}

// ---- the time stamp ----------------------------------------------------------------------------

TEST(TimeStamp, TheLoggersFormIsReadAndAnyOtherRefusedWithItsReason) {
    const std::optional<levelfile::TimeStamp> t =
        levelfile::readTimeStamp("Wed Jun 15 10:20:30 2005");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->year, 2005);
    EXPECT_EQ(t->month, 6);
    EXPECT_EQ(t->day, 15);
    // The clock is kept as the text of the stamp besides being counted into the serial date.
    EXPECT_EQ(t->clock, "10:20:30");
    // 15 June 2005 is day 732478 of the runtime's calendar; 10:20:30 is 37230 s of the day.
    EXPECT_NEAR(t->serialDate(), 732478 + 37230.0 / 86400, 1e-9);

    struct Case {
        const char* text;
        bool read;
        const char* why;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Sun Jun  5 01:02:03 2005", true, ""},
             {"sun JUN 05 01:02:03 2005", true, ""},
             {"Tue Feb 29 00:00:00 2000", true, ""},
             {"Mon Feb 29 00:00:00 2001", false, "no day 29 in Feb"},
             {"Wed Foo 15 10:20:30 2005", false, "unknown month \"Foo\""},
             {"Wed Jun 15 24:00:00 2005", false, "no time of day hh:mm:ss"},
             {"Wed Jun 15 10:20 2005", false, "no time of day hh:mm:ss"},
             {"Wed Jun 15 10:20:30 05", false, "no year of four digits"},
             {"Wed Jun 15 10:20:30", false, "not five words"},
             {"Wed Jun 15 10:20:30 2005 extra", false, "not five words"},
         }) {
        // Made anew for each case, so a stamp that is read has to leave it empty, and a refused
        // one cannot show the reason of the case before. The accepted cases also show that a day
        // may have one digit with two spaces before it and that case does not matter.
        std::string why;
        EXPECT_EQ(levelfile::readTimeStamp(c.text, &why).has_value(), c.read) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
    // A level file's attribute may go on after the stamp.
    const std::optional<levelfile::TimeStamp> led = levelfile::readTimeStamp(
        "Wed Dec 16 09:06:17 2026 logger 3", nullptr, levelfile::AfterStamp::Anything);
    // The same extra words are refused as "not five words" unless the caller allows something
    // after the stamp. The reason may be left out by passing a null pointer.
    ASSERT_TRUE(led);
    EXPECT_EQ(led->day, 16);
    EXPECT_EQ(led->second, 17);
    // The name has to start with "TIME-STAMP" in any case and may go on after it, whereas one of
    // the two words by itself is not enough.
    for (const char* name : {"TIME-STAMP", "time-stamp", "TIME-STAMP LOGGER"})
        EXPECT_TRUE(levelfile::isTimeStampName(name)) << name;
    for (const char* name : {"TIME", "FILE_CREATION_TIME", "STAMP"})
        EXPECT_FALSE(levelfile::isTimeStampName(name)) << name;
}

// The earliest stamp is the earliest time, also where a tag's hours, minutes or seconds run past
// their range (11:59:99 is 12:00:39), its day of the year past the year's end, or it has a
// fraction of a millisecond, so that the larger tag is not always the later time.
TEST(LoggerStart, EarliestStampIsTheEarliestTimeWhateverTheTagsLookLike) {
    struct Case {
        std::vector<double> dates, times;
        std::size_t earliest;  // which frame
    };
    // A date tag is the year and the day of the year, so 2008066 is 6 March 2008. A time tag is
    // hours, minutes, seconds and milliseconds, two digits each and three for the last, so
    // 115999000 is 11 h 59 min 99 s, or 43239 s. The times are compared in that form, not as the
    // tags' numbers.
    const std::vector<Case> cases{
        {{2008066, 2008066, 2008066}, {100000000, 100000001, 110000000}, 0},
        {{2008066, 2008066, 2008066}, {120000000, 120000500, 110000000}, 2},
        {{2008066, 2008066}, {115999000, 120000000}, 1},  // 11:59:99 is after 12:00:00
        {{2008066, 2008066}, {116000000, 120000001}, 0},  // 11:60:00 is 12:00:00
        {{2008066, 2008066}, {120000000, 115999000}, 0},
        {{2008066, 2008066, 2008065}, {120000000, 130000000, 235959000}, 2},
        {{2008066, 2008066}, {120000000.5, 120000000.25}, 1},
        {{2008066, 2008066, 2008066}, {120000000, 120000000, 119999999}, 0},  // 12:40:39.999
        {{2008066, 2008067, 2008068}, {120000000, 10000000, 0}, 0},
        {{2008066, 2008067}, {250000000, 3000000}, 1},    // 25:00 is 01:00 of the next day
        {{2008400, 2009001}, {0, 120000000}, 1},          // day 400 of 2008 is in February 2009
        {{2008366, 2009001}, {120000000, 110000000}, 0},  // 31 December of a leap year
        {{2009366, 2010001}, {120000000, 110000000}, 1},  // 1 January 2010, an hour later
    };
    for (const Case& c : cases) {
        const std::optional<levelfile::LoggerStamp> first =
            levelfile::earliestStamp({}, c.dates, c.times);
        // Starting from no stamp, a result is expected whenever at least one frame has a usable
        // pair.
        ASSERT_TRUE(first);
        // The stamp keeps the tags as they stand in the columns. It is not rewritten into its
        // normal range, so 25:00 stays 250000000 and a fraction stays a fraction.
        EXPECT_EQ(first->datetag, c.dates[c.earliest]) << c.times[0];
        EXPECT_EQ(first->timetag2, c.times[c.earliest]) << c.times[0];
    }
}

// The logger's first sample: the earliest stamp pair of the frames, written and read back as the
// Level 2 file keeps it; stamps that are no date and time count for nothing.
TEST(LoggerStart, EarliestStampKeptAsTextAndReadBack) {
    // The last two frames would each win by one tag: the third has the smallest time but no date,
    // the fourth the earliest date but no time. Each lacks its other half, so the choice is
    // between the first two, and 14:05:33.000 comes before 14:05:33.250.
    const std::vector<double> dates{2008067, 2008067, NAN, 2008066};
    const std::vector<double> times{140533250, 140533000, 10000000, NAN};
    std::optional<levelfile::LoggerStamp> first = levelfile::earliestStamp({}, dates, times);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timetag2, 140533000);
    // Another instrument's earlier frame, just before midnight of the day before, wins.
    first = levelfile::earliestStamp(first, std::vector<double>{2008066},
                                     std::vector<double>{235959999});
    // The stamp found so far is passed in and compared with the new columns, so the instruments
    // can be gone through one after another. The new time tag is the larger number, but its day is
    // earlier.
    EXPECT_EQ(first->datetag, 2008066);
    EXPECT_EQ(levelfile::loggerStartText(*first), "2008066 235959999");
    // Columns that do not pair change nothing.
    EXPECT_EQ(levelfile::earliestStamp(first, dates, std::vector<double>{1})->datetag, 2008066);
    // If no frame has both tags and no earlier stamp was passed in, there is no stamp at all.
    EXPECT_FALSE(levelfile::earliestStamp({}, std::vector<double>{NAN}, std::vector<double>{1}));

    const std::optional<levelfile::LoggerStamp> read =
        levelfile::readLoggerStart("2008067 000500010");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->datetag, 2008067);
    // The leading zeros are part of the text and not of the number: 000500010 is 0 h, 5 min, 0 s
    // and 10 ms, or 300.01 s of the day.
    EXPECT_EQ(read->timetag2, 500010);
    // 7 March 2008 is day 733474 of the runtime's calendar.
    EXPECT_NEAR(read->serialDate(), 733474 + 300.01 / 86400, 1e-9);
    // Exactly two numbers with one blank between them are read. A second blank, a third word, a
    // "nan" and the logger's other form of stamp are all refused.
    for (const char* text : {"", "2008067", "2008067  140533000", "2008067 140533000 x",
                             "nan 140533000", "Fri Mar 07 14:05:33 2008"})
        EXPECT_FALSE(levelfile::readLoggerStart(text)) << text;
}

// A table's date, time and depth tags told from its channels, as the averaging steps read their
// tables: which tables have a depth, where the channels start, and which tables are refused.
TEST(LevelTableTags, SplitsDateTimeDepthAndChannels) {
    using levelfile::DepthMark;
    // Field f (from 0) holds f * 10 + r for record r = 0..1.
    const auto table = [](std::vector<std::string> fields) {
        // Only the fields and the columns are filled in; the record count and the units keep their
        // defaults, and these tests do not need them.
        levelfile::Table t;
        for (std::size_t f = 0; f < fields.size(); ++f)
            t.columns.push_back(Value::row({cellValue(f, 0), cellValue(f, 1)}));
        // Moved after the loop, which still needs the number of fields.
        t.fields = std::move(fields);
        return t;
    };
    struct Case {
        std::vector<std::string> fields;
        levelfile::TagSplitOptions options;
        bool fails;
        bool depth;            // field 2 is taken as the depth
        std::size_t channels;  // columns of the channel matrix
    };
    // The default goes by the third field: "depth" there is the depth, while "Depth" as the fourth
    // field is a channel like any other. With a minimum of three fields a table of the two tags is
    // refused, and a table of one field is refused even by default.
    const std::vector<Case> cases = {
        {{"DATETAG", "TIMETAG2", "depth", "412", "443"}, {}, false, true, 2},
        {{"DATETAG", "TIMETAG2", "412", "Depth"}, {}, false, false, 2},
        {{"DATETAG", "TIMETAG2", "412"}, {.minimumFields = 3}, false, false, 1},
        {{"DATETAG", "TIMETAG2"}, {.minimumFields = 3}, true, false, 0},
        {{"DATETAG"}, {}, true, false, 0},
        {{"DATETAG", "TIMETAG2", "DEPTH", "412"},
         {.depth = DepthMark::ListMentionsDepthAnyCase},
         false,
         true,
         1},
        // The exact-case mark passes over "depth" and takes the field as a channel.
        {{"DATETAG", "TIMETAG2", "depth", "412"},
         {.depth = DepthMark::ListMentionsDepthExactCase},
         false,
         false,
         2},
        // A list that mentions the depth anywhere marks the third field, whatever it is called.
        {{"DATETAG", "TIMETAG2", "412", "Depth"},
         {.depth = DepthMark::ListMentionsDepthExactCase},
         false,
         true,
         1},
        // A marked table of two fields: refused, or read as having no depth and no channels.
        {{"DATETAG", "TIMETAG2_Depth"},
         {.depth = DepthMark::ListMentionsDepthAnyCase},
         true,
         false,
         0},
        {{"DATETAG", "TIMETAG2_Depth"},
         {.depth = DepthMark::ListMentionsDepthExactCase, .depthNeedsField = false},
         false,
         false,
         0},
    };
    for (const Case& c : cases) {
        const levelfile::Table t = table(c.fields);
        SCOPED_TRACE(t.fieldList());
        // A refused table gives no result to look at, so the other expectations of such a case are
        // not used.
        if (c.fails) {
            EXPECT_THROW(levelfile::splitTags(t, c.options), platform::runtime::RuntimeError);
            continue;
        }
        const levelfile::TagSplit r = levelfile::splitTags(t, c.options);
        // The tags went in as rows and come out as columns, one row per record, the same way round
        // as the channel matrix.
        EXPECT_TRUE(r.datetag.equals(Value::column({0, 1})));
        EXPECT_TRUE(r.timetag2.equals(Value::column({10, 11})));
        if (c.depth)
            EXPECT_TRUE(r.depth.equals(Value::column({20, 21})));
        else
            EXPECT_TRUE(r.depth.isEmpty());
        // A two-field table whose second name ends in "Depth" counts as marked although it has no
        // third field to take the depth from.
        const bool marked = c.depth || (c.fields.size() == 2 && c.fields[1].ends_with("Depth"));
        // The index counts from 0: two tags, and a third field before the channels if the table is
        // marked. For the marked table of two fields it is 3, past the end, so it must be compared
        // with the number of fields before it is used as an index.
        EXPECT_EQ(r.firstChannel, marked ? 3u : 2u);
        if (c.channels == 0) {
            EXPECT_TRUE(r.data.isEmpty());
            continue;
        }
        // One row per record, the channels' columns in field order.
        ASSERT_EQ(r.data.dims(), (Value::Dims{2, c.channels}));
        // The channels are the last fields of the table, so the first of them follows from their
        // number: five fields with two channels start at field 3.
        const std::size_t first = c.fields.size() - c.channels;
        // The data lies column by column, two records to a channel, so record 1 of channel 1 is
        // element 3.
        for (std::size_t k = 0; k < c.channels; ++k)
            for (std::size_t rec = 0; rec < 2; ++rec)
                EXPECT_EQ(r.data.number(rec + 2 * k), cellValue(first + k, rec));
    }
}

TEST(LevelTableTags, RefusesRaggedChannelsAndTextUnlessAsked) {
    levelfile::Table t;
    t.fields = {"DATETAG", "TIMETAG2", "NAME"};
    // The text has as many characters as there are records, so its length gives no reason to
    // refuse it, and the first call fails because it is text.
    t.columns = {Value::row({1, 2}), Value::row({3, 4}), Value("AB")};
    EXPECT_THROW(levelfile::splitTags(t), platform::runtime::RuntimeError);
    // Each character becomes one record's number, its character code: 'A' and 'B' give the column
    // 65, 66.
    const levelfile::TagSplit codes = levelfile::splitTags(t, {.textAsCodes = true});
    EXPECT_TRUE(codes.data.equals(Value::column({'A', 'B'})));
    // Three values against two records. The option for text is kept on, so the refusal can come
    // from the length alone.
    t.columns[2] = Value::row({5, 6, 7});
    EXPECT_THROW(levelfile::splitTags(t, {.textAsCodes = true}), platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
