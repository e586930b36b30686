// The table layer of the level files: whole tables read and written over the typed HDF4 API, with
// one error policy. A table is what a reader sees (a chained table joined back into one); a table
// group is a vgroup with its tables. Every failure comes back as an hdf4::Status naming the file
// and the routine; StepErrors turns it into the step's run-time error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::levelfile {

using platform::runtime::Value;

// What a failed library call does to the rest of a read or write. Stop: nothing more is done and
// the failure is returned. CarryOn: the remaining calls are still made and what they give is
// kept; the first failure is returned by a write and dropped by a read. CarryOn exists for the
// by-name words and readers whose callers are not told of a failure; it is chosen only here and
// in their adapters.
enum class OnFailure { Stop, CarryOn };

// How a step turns a failed library call into its run-time error: "<prefix><routine> failed on
// <file>" (with the system's reason), under `identifier` when one is given.
struct StepErrors {
    std::string identifier;
    std::string prefix;

    [[noreturn]] void raise(const hdf4::Status& failure) const;
    void check(const hdf4::Status& status) const {
        if (!status) raise(status);
    }
    template <class T>
    T take(hdf4::Result<T> result) const {
        if (!result) raise(result.status());
        return std::move(result.value());
    }
};

// ---------------------------------------------------------------------------------------------
// Reading.

// One attribute of a field; no value where the library could not read it.
struct FieldAttribute {
    std::string name;
    std::optional<Value> value;
};

// One table as readers see it: the fields of all parts of a chained table in order.
struct Table {
    std::string name;
    std::vector<std::string> fields;
    // Per field, its first attribute (a level file's "Units"); nullopt for a field without one.
    // Empty unless read with units.
    std::vector<std::optional<Value>> units;
    // Per field, the name of that first attribute; nullopt for a field without one. Empty unless
    // read with unit names.
    std::vector<std::optional<std::string>> unitNames;
    // Per field, its records as the library reads them: numbers in their own class (or as double
    // when asked), a char field as a char array; a table without records gives empty arrays of
    // the fields' classes. Empty unless read with records.
    std::vector<Value> columns;
    std::int32_t records = 0;  // of the head
    // False when a continuation part holds another number of records than the head.
    bool partsAgree = true;
    // The vdata attributes of all parts, without the link of a chain (when asked).
    std::int32_t attributeCount = 0;
    // Per field, all its attributes in index order; nullopt for a field the library cannot find
    // by its name. Empty unless read with field attributes.
    std::vector<std::optional<std::vector<FieldAttribute>>> fieldAttributes;

    // The field names joined with commas.
    std::string fieldList() const;
    // The unit of field k as a text; "" for none or a unit that is no text.
    std::string unitText(std::size_t k) const;
};

// A read table's leading tags (date, time and, where the table has one, depth) and the channel
// matrix of the fields after them, one column per channel.
struct TagSplit {
    Value datetag, timetag2, depth, data;
    std::size_t firstChannel = 2;  // field position of the first channel
};

// How a table is told to have a depth field (always its third).
enum class DepthMark {
    ThirdFieldNamedDepth,        // the third field is called "Depth" (any case)
    ListMentionsDepthAnyCase,    // the field list holds "depth" in any case
    ListMentionsDepthExactCase,  // the field list holds "Depth"
};

struct TagSplitOptions {
    DepthMark depth = DepthMark::ThirdFieldNamedDepth;
    std::size_t minimumFields = 2;  // a table of fewer fails: index out of range
    // A table marked as having a depth but with only two fields fails (index out of range);
    // otherwise it has no depth and no channels.
    bool depthNeedsField = true;
    // A text field is taken as its character codes instead of failing as no number.
    bool textAsCodes = false;
};

// Channels of another record count than the date tag fail as a concatenation mismatch.
TagSplit splitTags(const Table& table, const TagSplitOptions& options = {});

// Records handed to the reader block by block instead of kept in Table::columns, so a reader
// that keeps them in a form of its own holds one block beside it at a time. A part stored field
// by field comes as one block (the library reads it whole anyway).
struct RecordBlock {
    std::size_t field = 0;                   // the table field the part's first field is
    std::size_t record = 0;                  // the first record the block is meant to hold
    std::size_t count = 0;                   // the records it is meant to hold
    const std::vector<std::string>& fields;  // of the part
    std::vector<Value>& columns;             // as read, one per field of the part
};
struct RecordBlocks {
    std::size_t bytes = std::size_t{4} << 20;  // of a block, its values counted as doubles
    // Once the fields and record counts of every part are known, before any record is read.
    std::function<void(const Table&)> begin;
    std::function<void(const RecordBlock&)> take;
};

// How a field's attributes are found: by its position in its part, or, as the library finds a
// field by its name, under the first field of that name (the rule of the by-name words).
enum class FieldLookup { ByPosition, ByName };

struct ReadOptions {
    bool records = true;
    bool units = true;
    bool unitNames = false;
    // Every attribute of every field (Table::fieldAttributes), up to the first index the library
    // has none of, found as `fieldLookup` says.
    bool fieldAttributes = false;
    FieldLookup fieldLookup = FieldLookup::ByPosition;
    bool numbersAsDouble = false;
    bool attributeCount = false;
    OnFailure onFailure = OnFailure::Stop;
    // A part without fields is passed over: not counted, nothing read (the library selects no
    // empty field list, so otherwise such a table fails).
    bool skipPartsWithoutFields = false;
    // A part without records is not selected (the library refuses to) and its columns are left
    // empty; otherwise such a table fails when its records are read.
    bool skipPartsWithoutRecords = false;
    // When given, the records go to these blocks and Table::columns stays empty.
    const RecordBlocks* blocks = nullptr;
};

// Reads the table whose head `head` the caller has attached (and keeps). With CarryOn a failed
// call leaves its part's fields, units or records out (records: the part's columns empty) and
// the result is always a table.
hdf4::Result<Table> readTable(hdf4::FileId file, hdf4::VdataId head,
                              const ReadOptions& options = {});
// The same for the table of reference `ref`, attached for reading and detached here.
hdf4::Result<Table> readTable(hdf4::FileId file, hdf4::Ref ref, const ReadOptions& options = {});

// The records of the table whose head the caller has attached as one records-by-fields double
// matrix, one column per field, read straight into it: when every field of every part holds one
// number per record and all were read whole; nothing otherwise (readTable reads such a table).
std::optional<Value> readTableMatrix(hdf4::FileId file, hdf4::VdataId head);
// The same for the table of reference `ref`, attached for reading and detached here.
std::optional<Value> readTableMatrix(hdf4::FileId file, hdf4::Ref ref);

// The library's tag of a table among a vgroup's members.
inline constexpr std::int32_t kVdataTag = 1962;

// The references of a vgroup's vdata members, continuation parts of chained tables included;
// nothing is attached.
hdf4::Result<std::vector<hdf4::Ref>> groupVdataMembers(hdf4::VgroupId group);
// The references of the tables of a vgroup: its vdata members without the continuation parts of
// chained tables.
hdf4::Result<std::vector<hdf4::Ref>> groupTables(hdf4::FileId file, hdf4::VgroupId group);
// Visits every table of a vgroup with its head attached (and detached after): its vdata members
// without the continuation parts of chained tables, each attached once. A failed visit ends it.
// Carrying on, a member that cannot be attached is passed over, members that cannot be listed
// are none.
hdf4::Status forEachTable(hdf4::FileId file, hdf4::VgroupId group, OnFailure onFailure,
                          const std::function<hdf4::Status(hdf4::Ref, hdf4::VdataId)>& visit);

// A group of a level file (a vgroup that belongs to no other), attached for reading.
struct OpenGroup {
    hdf4::Ref ref = 0;
    std::string name;
    hdf4::Vgroup vgroup;
};

// The groups of the file whose names `wanted` accepts, in the file's order, each left attached
// (the others are detached at once). With CarryOn a group that cannot be attached or named is
// passed over, and a file whose groups cannot be listed has none.
hdf4::Result<std::vector<OpenGroup>> openGroups(
    hdf4::FileId file, const std::function<bool(const std::string&)>& wanted,
    OnFailure onFailure = OnFailure::Stop);

// One attribute of a group; nullopt where the library could not give its name or value (read
// carrying on).
struct GroupAttribute {
    std::optional<std::string> name;
    std::optional<Value> value;
};
// The attributes of an attached vgroup in index order. The count must be read (its failure is
// returned); then Stop returns the first failed name or value, CarryOn leaves it nullopt.
hdf4::Result<std::vector<GroupAttribute>> readGroupAttributes(
    hdf4::VgroupId group, OnFailure onFailure = OnFailure::Stop);

// The head of one table of a group: its reference and its name (with its class and the fields
// of the head when asked).
struct TableHead {
    hdf4::Ref ref = 0;
    std::string name;
    std::string cls;
    std::vector<std::string> fields;
};

// A group as a listing gives it, with what the filter asked for.
struct Group {
    hdf4::Ref ref = 0;
    std::string name;
    bool wanted = true;  // false for a group listed only because the filter keeps the others
    std::string cls;     // "" when the library gives none
    std::vector<GroupAttribute> attributes;
    std::vector<TableHead> tables;  // continuation parts of chained tables left out
    hdf4::TagRefs members;          // every member, of any kind
};

// Which groups a listing gives and what it reads of each. The library's own group of the file
// attributes (class "CDF0.0") is no group of the level file and is left out unless
// `attributeGroup`. A group `wanted` refuses is left out, or with `others` listed by name and
// class only. CarryOn: a group that cannot be attached or
// named is passed over, a table that cannot be attached too, a table's name or class that cannot
// be read is "" and its fields none, tables or members that cannot be listed are none; a file
// whose groups cannot be listed at all is a failure still (nothing is there to carry on with).
struct GroupFilter {
    std::function<bool(const std::string& name)> wanted{};  // none: every group
    bool others = false;
    bool attributeGroup = false;
    bool attributes = false;
    bool tables = false;
    bool tableFields = false;  // the class and head fields of each table
    bool members = false;
    OnFailure onFailure = OnFailure::Stop;
    // For the name or value of a group attribute (readGroupAttributes) when it differs.
    std::optional<OnFailure> onAttributeFailure{};
};

// The groups of the file (the vgroups that belong to no other) in the file's order, each
// detached again once read.
hdf4::Result<std::vector<Group>> listGroups(hdf4::FileId file, const GroupFilter& filter);

// ---------------------------------------------------------------------------------------------
// Writing.

// An attribute set after the table is named: on field `field` (over the whole chain) or on the
// table itself (hdf4::kTableAttribute).
struct IndexedAttribute {
    std::int32_t field = hdf4::kTableAttribute;
    std::string name;
    Value value;
};

// The type of a field whose type name was not known: it is not defined and the table fails.
inline constexpr auto kUnknownType = static_cast<hdf4::NumberType>(0);

// One table to write: its name and class (none when empty), its fields (each with its own
// attributes, set as the fields are selected), then the attributes set after the name.
// `keepEmpty`: a table without fields is still made, named and inserted, its fields undefined,
// and one without records is not written to (the library refuses both).
struct TableSpec {
    std::string name;
    std::vector<hdf4::FieldSpec> fields;
    std::vector<IndexedAttribute> attributes;
    std::string cls{};
    bool keepEmpty = false;
};

// Field specs of the given names, all `type` and order 1, each with the attribute `unitName` of
// its unit (one per name; a field without a unit or with the empty one has none: the library
// stores no empty text).
std::vector<hdf4::FieldSpec> fieldSpecs(const std::vector<std::string>& names,
                                        const std::vector<std::string>& units,
                                        const std::string& unitName = "Units",
                                        hdf4::NumberType type = hdf4::NumberType::Float64);

// Writes one whole table, records stored field by field: a new vdata with the fields defined and
// selected (a chain beyond 255 fields), named, its attributes set, its records written, inserted
// into `group` when there is one, detached. Every call's status is checked here. `created`, when
// given, tells whether the vdata could be made at all.
hdf4::Status writeTable(hdf4::FileId file, const hdf4::Vgroup* group, const TableSpec& table,
                        const std::vector<Value>& columns, OnFailure onFailure = OnFailure::Stop,
                        bool* created = nullptr);
hdf4::Status writeTable(hdf4::FileId file, const hdf4::Vgroup* group, const TableSpec& table,
                        std::span<const hdf4::Column> columns,
                        OnFailure onFailure = OnFailure::Stop, bool* created = nullptr);

// A vgroup of a level file and the tables written into it. create() attaches a new vgroup, sets
// its attributes, then its name and class (an empty one: none); with `startInterface` it first
// starts the file's V interface and close() ends it again after detaching. Leaving without close()
// detaches (and ends) too.
class TableGroupWriter {
  public:
    struct Options {
        std::vector<std::pair<std::string, Value>> attributes;
        bool startInterface = false;
        OnFailure onFailure = OnFailure::Stop;
        std::string cls;
    };
    static hdf4::Result<TableGroupWriter> create(hdf4::FileId file, const std::string& name,
                                                 const Options& options);
    static hdf4::Result<TableGroupWriter> create(hdf4::FileId file, const std::string& name) {
        return create(file, name, Options{});
    }
    // A writer into the vgroup `group` that a caller going by identifier attached (the by-name
    // words hand one on); it is detached like any other unless released.
    static TableGroupWriter adopt(hdf4::FileId file, hdf4::VgroupId group,
                                  OnFailure onFailure = OnFailure::Stop) {
        return TableGroupWriter(file, hdf4::Vgroup(group), false, onFailure);
    }
    TableGroupWriter(TableGroupWriter&& other) noexcept;
    TableGroupWriter& operator=(TableGroupWriter&&) = delete;
    ~TableGroupWriter();

    hdf4::VgroupId id() const { return group_ ? group_->id() : hdf4::VgroupId{}; }
    // `created`, when given, tells whether the table could be made at all.
    hdf4::Status write(const TableSpec& table, const std::vector<Value>& columns,
                       bool* created = nullptr) const {
        return writeTable(file_, group_ ? &*group_ : nullptr, table, columns, onFailure_, created);
    }
    hdf4::Status write(const TableSpec& table, std::span<const hdf4::Column> columns,
                       bool* created = nullptr) const {
        return writeTable(file_, group_ ? &*group_ : nullptr, table, columns, onFailure_, created);
    }
    // Detaches the vgroup (and ends the interface it started); the first failure.
    hdf4::Status close();
    // Leaves the vgroup attached and the interface started for a caller that goes on by
    // identifier (the by-name words); the vgroup's identifier.
    hdf4::VgroupId release();

  private:
    TableGroupWriter(hdf4::FileId file, hdf4::Vgroup group, bool endInterface, OnFailure onFailure)
        : file_(file),
          group_(std::move(group)),
          endInterface_(endInterface),
          onFailure_(onFailure) {}
    hdf4::FileId file_;
    std::optional<hdf4::Vgroup> group_;
    bool endInterface_ = false;
    OnFailure onFailure_ = OnFailure::Stop;
};

// ---------------------------------------------------------------------------------------------
// A level file.

// What a read of file attributes does with a value the library cannot read: Ends stops at it
// (a list ends before it; a single attribute fails), Empty keeps an empty value and goes on.
enum class UnreadableValue { Ends, Empty };

// The file attributes of the level file at `path`, in index order up to the first whose name the
// library does not give (and, unless kept as empty, the first whose value cannot be read). A file
// whose attributes cannot be reached at all is a failure; a failed end of the read fails too,
// unless carrying on (then what was read is kept).
using FileAttributes = std::vector<std::pair<std::string, Value>>;
hdf4::Result<FileAttributes> readFileAttributes(const std::filesystem::path& path,
                                                OnFailure onFailure = OnFailure::Stop,
                                                UnreadableValue unreadable = UnreadableValue::Ends);

// The value of the first file attribute of the level file at `path` whose name `matches`;
// nullopt when none does. Failures as readFileAttributes.
hdf4::Result<std::optional<Value>> readFileAttribute(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& matches,
    OnFailure onFailure = OnFailure::Stop, UnreadableValue unreadable = UnreadableValue::Ends);

struct GroupInfo {
    hdf4::Ref ref = 0;
    std::string name;
};

// A level file opened for reading, or created for writing (it takes its name at commit(), and
// nothing is left otherwise): its groups (the vgroups that belong to no other) and their tables.
class LevelFile {
  public:
    static hdf4::Result<LevelFile> open(const std::filesystem::path& path);
    static hdf4::Result<LevelFile> create(const std::filesystem::path& path);
    // A file its caller opened already (through the level folder's name rules, say).
    static LevelFile adopt(hdf4::File file) { return LevelFile(std::move(file)); }

    hdf4::File& file() { return file_; }
    hdf4::FileId id() const { return file_.id(); }
    const std::string& path() const { return file_.path(); }

    // The groups in the file's order.
    hdf4::Result<std::vector<GroupInfo>> groups() const;
    // The groups the filter gives, with what it asks for.
    hdf4::Result<std::vector<Group>> groups(const GroupFilter& filter) const {
        return listGroups(file_.id(), filter);
    }
    // Every table of the group, each read whole (the continuation parts of a chained table with
    // their head).
    hdf4::Result<std::vector<Table>> readGroup(hdf4::Ref group,
                                               const ReadOptions& options = {}) const;
    // One table by the reference of its head, attached for the read.
    hdf4::Result<Table> readTable(hdf4::Ref head, const ReadOptions& options = {}) const {
        return levelfile::readTable(file_.id(), head, options);
    }
    // The file attributes, in the order given (a value the library cannot store is left out).
    hdf4::Status setAttributes(const std::vector<std::pair<std::string, Value>>& attributes) {
        return file_.setFileAttributes(attributes);
    }
    // A new group to write tables into.
    hdf4::Result<TableGroupWriter> newGroup(const std::string& name,
                                            const TableGroupWriter::Options& options = {}) const {
        return TableGroupWriter::create(file_.id(), name, options);
    }
    // Ends the file; a created file takes its name.
    hdf4::Status commit() { return file_.commit(); }

  private:
    explicit LevelFile(hdf4::File file) : file_(std::move(file)) {}
    hdf4::File file_;
};

}  // namespace kelvara::levelfile
