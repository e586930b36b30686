// The typed level-file API: every call into the HDF4 library goes through here. Identifiers are
// typed (a vdata id cannot be passed where a file id is wanted), every library status is checked
// in this one place and comes back as a Status or Result that names the file and the routine
// that failed. Tables wider than the library allows are written and read as chains.
//
// Two layers: free functions on ids (the by-name gateway adapts to these, one word each) and RAII
// handles (File, Vgroup, Vdata) for C++ code, which close what they opened on every path out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::hdf4 {

using platform::runtime::Value;

template <class Tag>
struct Id {
    std::int32_t value = -1;
    bool valid() const { return value >= 0; }
    friend bool operator==(Id, Id) = default;
    friend auto operator<=>(Id, Id) = default;
};
using FileId = Id<struct FileTag>;
using SdId = Id<struct SdTag>;
using VgroupId = Id<struct VgroupTag>;
using VdataId = Id<struct VdataTag>;
// An identifier that crossed the by-name interface as a number; invalid unless a whole number.
template <class IdT>
IdT idFromNumber(double d) {
    const bool whole = d >= -2147483648.0 && d <= 2147483647.0 &&
                       d == static_cast<double>(static_cast<std::int32_t>(d));
    return IdT{whole ? static_cast<std::int32_t>(d) : -1};
}
// A reference number of a vgroup or vdata inside its file (not an open identifier).
using Ref = std::int32_t;

// The number of fields that one vdata may safely hold in the library (it overflows at 256 and
// fails above). A new table with more fields is written as a chain: the head keeps the first 255
// fields, continuation vdatas named "<table>:<k>" (k from 2) of the class "chain-part" hold 255
// each, and the head lists their references in its vdata attribute "chain_parts". Naming,
// interlace, field lookup, attributes, writing, insertion and detaching of the head reach the
// whole chain; field indices run over all its fields.
inline constexpr int kSafeFieldCount = 255;
inline constexpr const char* kChainPartClass = "chain-part";
inline constexpr const char* kChainPartsAttribute = "chain_parts";
// The field index of a vdata's own (table) attributes.
inline constexpr std::int32_t kTableAttribute = -1;

enum class Access { Read, Write, Create };
enum class Interlace { No, Full };

// HDF4 number types (the library's DFNT codes).
enum class NumberType : std::int32_t {
    UChar8 = 3,
    Char8 = 4,
    Float32 = 5,
    Float64 = 6,
    Int8 = 20,
    UInt8 = 21,
    Int16 = 22,
    UInt16 = 23,
    Int32 = 24,
    UInt32 = 25,
};
// "double", "float64", "single", "char8", "uint16"... (any case); nullopt for another name.
std::optional<NumberType> numberTypeFromName(std::string name);
// The type a value of this array class is stored as.
NumberType numberTypeOf(const Value& v);

// True for a value the library can store as an attribute: a non-empty text or numeric array.
bool canBeAttribute(const Value& v);

// Success, or the routine that failed on which file.
class [[nodiscard]] Status {
  public:
    Status() = default;
    // Carries the system's reason when the failed library call left one.
    static Status failure(std::string file, std::string routine);
    // A failure whose reason the caller knows: "<routine> failed on <file>: <cause>".
    static Status failure(std::string file, std::string routine, std::string cause);
    bool ok() const { return routine_.empty(); }
    explicit operator bool() const { return ok(); }
    const std::string& file() const { return file_; }
    const std::string& routine() const { return routine_; }
    // The system's reason ("No space left on device"), or empty.
    const std::string& cause() const { return cause_; }
    // "<routine> failed", then ": <cause>" when there is one.
    std::string failedText() const {
        return cause_.empty() ? routine_ + " failed" : routine_ + " failed: " + cause_;
    }
    // "<routine> failed on <file>", then ": <cause>" when there is one.
    std::string message() const {
        return cause_.empty() ? routine_ + " failed on " + file_
                              : routine_ + " failed on " + file_ + ": " + cause_;
    }
    // Keeps the first failure: `s.add(next)` after several steps reports what failed first.
    Status& add(const Status& next) {
        if (ok() && !next.ok()) *this = next;
        return *this;
    }

  private:
    std::string file_, routine_, cause_;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return status_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  private:
    std::optional<T> value_;
    Status status_;
};

// ---------------------------------------------------------------------------------------------
// Fault injection (tests): makes a library call fail as if the library had refused it.

struct FaultPlan {
    long failAtCall = 0;  // the nth library call from now fails (1-based; 0: none by count)
    std::string routine;  // or the `occurrence`th call of this routine ("VSwrite")
    int occurrence = 1;
};
void setFaultPlan(FaultPlan plan);
void clearFaultPlan();
// Library calls made since the last setFaultPlan/clearFaultPlan.
long libraryCallCount();

// ---------------------------------------------------------------------------------------------
// Files. A created file is written under a unique temporary name in its folder (AtomicFile) and
// takes its name when closeFile succeeds; otherwise nothing is left.

Result<FileId> openFile(const std::string& path, Access access, int preallocate = 0);
Status closeFile(FileId file);
// The long columns of doubles that tables of a file opened for reading store field after field
// are read only when first needed, or straight into a writer's buffer: the file's bytes are then
// read through a descriptor of its own, open as long as such a column lives.
void deferLongColumns(FileId file);
// Detaches every vgroup and vdata still attached on the file, ends its V interface and closes it
// (a created file is dropped): the way out after a failure half-way.
void abandonFile(FileId file);
// abandonFile for every open file.
void abandonAll();
// Identifiers opened and not yet closed (tests).
int openIdentifierCount();
// The name the file goes by in messages (its path as given).
std::string fileName(FileId file);
// The file an attached vdata belongs to (invalid for an identifier that is not attached).
FileId fileOf(VdataId vs);

Status vStart(FileId file);
Status vEnd(FileId file);

// The SD interface (file attributes). `path` is the file's name as opened; a file being created
// is reached under its temporary name. sdEnd of a created file names the vgroup that the SD
// interface writes (class "CDF0.0") after the file's final base name, not the temporary path.
Result<SdId> sdStart(const std::string& path, Access access);
Status sdEnd(SdId sd);
Status sdSetAttr(SdId sd, const std::string& name, const Value& value);

struct AttributeInfo {
    std::string name;
    std::int32_t type = 0;
    std::int32_t count = 0;
    std::int32_t size = 0;
};
Result<AttributeInfo> sdAttrInfo(SdId sd, std::int32_t index);
Result<Value> sdReadAttr(SdId sd, std::int32_t index);

// ---------------------------------------------------------------------------------------------
// Vgroups. Ref -1 creates a new one (access "w").

Result<VgroupId> vAttach(FileId file, Ref ref, const std::string& access);
Status vDetach(VgroupId vg);
Result<std::string> vGetName(VgroupId vg);
Result<std::string> vGetClass(VgroupId vg);
Status vSetName(VgroupId vg, const std::string& name);
Status vSetClass(VgroupId vg, const std::string& cls);
// The reference of the first vgroup of that class, 0 when there is none.
Result<Ref> vFindClass(FileId file, const std::string& cls);
// The references of the vgroups that belong to no other vgroup.
Result<std::vector<Ref>> vLone(FileId file);
struct TagRefs {
    std::vector<std::int32_t> tags;
    std::vector<Ref> refs;
};
Result<std::int32_t> vNTagRefs(VgroupId vg);
Result<TagRefs> vGetTagRefs(VgroupId vg, std::int32_t most);
Result<bool> vIsVs(VgroupId vg, Ref ref);
// Inserts a vdata (the whole chain of a chained table); the member's index.
Result<std::int32_t> vInsert(VgroupId vg, VdataId vs);
Result<std::int32_t> vNAttrs(VgroupId vg);
Result<AttributeInfo> vAttrInfo(VgroupId vg, std::int32_t index);
Result<Value> vGetAttr(VgroupId vg, std::int32_t index);
Status vSetAttr(VgroupId vg, const std::string& name, const Value& value);

// ---------------------------------------------------------------------------------------------
// Vdatas. Ref -1 with access "w" creates a new one.

Result<VdataId> vsAttach(FileId file, Ref ref, const std::string& access);
// Detaches the vdata and, for a chained table, its continuation parts.
Status vsDetach(VdataId vs);
Result<std::string> vsGetName(VdataId vs);
Result<std::string> vsGetClass(VdataId vs);
Status vsSetName(VdataId vs, const std::string& name);
Status vsSetClass(VdataId vs, const std::string& cls);
// All fields of this one vdata (a chain's head lists its own 255).
Result<std::vector<std::string>> vsGetFields(VdataId vs);
Status vsFDefine(VdataId vs, const std::string& name, NumberType type, std::int32_t order);
// Selects fields for reading or writing; more than kSafeFieldCount names on a new vdata whose
// fields were all defined makes it a chain (checked before anything is attached).
Status vsSetFields(VdataId vs, const std::vector<std::string>& names);
Status vsSetInterlace(VdataId vs, Interlace mode);
// One selected field's values for a typed write, record after record (`order` values each), in
// one of four forms: numbers that already have an array class (stored as the array classes
// convert: saturated when the field's integer type is another class), text for a char field,
// values already in the field's own number type, or a filler that writes the field's values
// straight into the buffer handed to the library. The data must outlive the write.
struct Column {
    // None: a value that holds neither numbers nor text, which no field stores.
    // Deferred: a value whose numbers are still where they are stored (Value::isDeferred).
    enum class Source { Numbers, Text, Native, Fill, Deferred, None };
    // Writes `count` values of the field's number type to dst (count * its size bytes).
    using Filler = std::function<void(unsigned char* dst, std::size_t count)>;

    Source source = Source::Numbers;
    std::size_t count = 0;  // values (records times order)
    std::span<const double> numbers;
    platform::runtime::ClassId numberClass = platform::runtime::ClassId::Double;
    std::span<const char> text;
    std::span<const unsigned char> native;
    NumberType nativeType = NumberType::Float64;
    Filler fill;
    platform::runtime::Value deferred;

    static Column of(std::span<const double> values,
                     platform::runtime::ClassId cls = platform::runtime::ClassId::Double) {
        Column c;
        c.count = values.size();
        c.numbers = values;
        c.numberClass = cls;
        return c;
    }
    static Column ofText(std::span<const char> chars) {
        Column c;
        c.source = Source::Text;
        c.count = chars.size();
        c.text = chars;
        return c;
    }
    // Values in the field's own type; `type` must be the field's (char8 and int8, uchar8 and
    // uint8 count as one).
    static Column ofNative(NumberType type, const void* data, std::size_t count,
                           std::size_t elementSize) {
        Column c;
        c.source = Source::Native;
        c.count = count;
        c.native = {static_cast<const unsigned char*>(data), count * elementSize};
        c.nativeType = type;
        return c;
    }
    template <class T>
    static Column ofNative(NumberType type, std::span<const T> values) {
        return ofNative(type, values.data(), values.size(), sizeof(T));
    }
    static Column filled(std::size_t count, Filler f) {
        Column c;
        c.source = Source::Fill;
        c.count = count;
        c.fill = std::move(f);
        return c;
    }
    // The numbers or text of an array value (which must outlive the write).
    static Column of(const Value& v);
};

// Writes records: one value per selected field, each an order-by-records array (a char8 field a
// char array with one record per column). Returns the number of records written.
Result<std::int32_t> vsWrite(VdataId vs, const std::vector<Value>& fields);
// The same from typed columns, packed straight into the one buffer handed to the library; fields
// already in their stored form and adjacent in memory (the columns of one double matrix) are
// handed over as they are. The same bytes as vsWrite of the same values.
Result<std::int32_t> vsWrite(VdataId vs, std::span<const Column> fields);
// Reads up to n records of the selected fields from the current position, in the same shapes;
// numbers of every type as class double when asked (the same values, no conversion after).
Result<std::vector<Value>> vsRead(VdataId vs, std::int32_t n, bool numbersAsDouble = false);
// The same for fields of one number per record stored field by field, appended to `into` one
// field after the other as doubles: the columns of one records-by-fields matrix. Returns the
// number of records read; nothing (and nothing appended) for other fields, whose records vsRead
// takes. `into` should have room for them: it grows by exactly each field's records.
std::optional<Result<std::int32_t>> vsReadNumbers(VdataId vs, std::int32_t n,
                                                  std::vector<double>& into);
Result<std::int32_t> vsElts(VdataId vs);
struct VdataInquiry {
    std::int32_t records = 0;
    Interlace interlace = Interlace::Full;
    std::vector<std::string> fields;
    std::int32_t recordSize = 0;
    std::string name;
};
Result<VdataInquiry> vsInquire(VdataId vs);
// The index of a field (over all fields of a chain).
Result<std::int32_t> vsFIndex(VdataId vs, const std::string& field);
// The reference of the vdata of that name, 0 when there is none.
Result<Ref> vsFind(FileId file, const std::string& name);
// The reference after `ref` (-1 for the first); a failure at the end.
Result<Ref> vsGetId(FileId file, Ref ref);
Result<Ref> vsQueryRef(VdataId vs);
Result<std::int32_t> vsFindAttr(VdataId vs, std::int32_t field, const std::string& name);
Result<std::int32_t> vsNAttrs(VdataId vs);
Result<AttributeInfo> vsAttrInfo(VdataId vs, std::int32_t field, std::int32_t index);
Result<Value> vsGetAttr(VdataId vs, std::int32_t field, std::int32_t index);
// A field of a chained table's continuation part is reached by its index over the whole chain.
Status vsSetAttr(VdataId vs, std::int32_t field, const std::string& name, const Value& value);

// ---------------------------------------------------------------------------------------------
// Reading chains back.

// True when the attached vdata is a continuation part of a chained table.
bool isChainPart(VdataId vs);
// True when the vdata `ref` of the file is a continuation part (attaches it briefly).
bool isChainPartRef(FileId file, Ref ref);
// The references of a head's continuation parts in chain order; none for a plain table.
Result<std::vector<Ref>> chainPartRefs(VdataId head);

// A table as readers see it: the head (attached by the caller, who keeps it) and the
// continuation parts of a chained table, attached for reading here and detached with this.
class ChainedTable {
  public:
    ChainedTable(FileId file, VdataId head);
    ~ChainedTable();
    ChainedTable(const ChainedTable&) = delete;
    ChainedTable& operator=(const ChainedTable&) = delete;
    // The head first, then the parts in chain order.
    const std::vector<VdataId>& ids() const { return ids_; }

  private:
    std::vector<VdataId> ids_;
};

// ---------------------------------------------------------------------------------------------
// RAII handles for C++ code.

class Vgroup;
class Vdata;

class File {
  public:
    // Opens an existing file (and its V interface).
    static Result<File> open(const std::filesystem::path& path, Access access = Access::Read);
    // Creates `path` under a temporary name (and starts its V interface); it appears only when
    // commit() succeeds.
    static Result<File> create(const std::filesystem::path& path);
    File(File&& other) noexcept : id_(std::exchange(other.id_, FileId{})), path_(other.path_) {}
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    ~File() {
        if (id_.valid()) abandonFile(id_);
    }

    FileId id() const { return id_; }
    const std::string& path() const { return path_; }
    // Writes the file attributes through the SD interface, in the order given; a value the
    // library cannot store (an empty one) is left out, so it reads back as missing.
    Status setFileAttributes(const std::vector<std::pair<std::string, Value>>& attributes);
    Result<Vgroup> newVgroup(const std::string& name, const std::string& cls);
    Result<Vdata> newVdata(const std::string& name, const std::string& cls);
    Result<Vdata> attachVdata(Ref ref, const std::string& access = "r");
    Result<Vgroup> attachVgroup(Ref ref, const std::string& access = "r");
    // Ends the V interface and closes the file; a created file takes its name.
    Status commit();

  private:
    File(FileId id, std::string path) : id_(id), path_(std::move(path)) {}
    FileId id_;
    std::string path_;
};

// Opens the level file `name` of `folder` for reading. `name` comes from a user or a file, so one
// that is not a bare file name is never opened. Without a file, `why` says why: "not a plain file
// name", or the failed call and the system's reason ("Hopen failed: No such file or directory").
std::optional<File> openLevelFile(const std::filesystem::path& folder, const std::string& name,
                                  std::string& why);

class Vgroup {
  public:
    explicit Vgroup(VgroupId id) : id_(id) {}
    Vgroup(Vgroup&& other) noexcept : id_(std::exchange(other.id_, VgroupId{})) {}
    Vgroup& operator=(Vgroup&&) = delete;
    Vgroup(const Vgroup&) = delete;
    ~Vgroup() {
        if (id_.valid()) (void)vDetach(id_);
    }
    VgroupId id() const { return id_; }
    Status setAttr(const std::string& name, const Value& value) const {
        return vSetAttr(id_, name, value);
    }
    Status insert(const Vdata& vs) const;
    Status detach() { return vDetach(std::exchange(id_, VgroupId{})); }
    // Gives up the identifier, leaving the vgroup attached.
    VgroupId release() { return std::exchange(id_, VgroupId{}); }

  private:
    VgroupId id_;
};

// One table field to define: its name, number type, order, and attributes (name, value).
struct FieldSpec {
    std::string name;
    NumberType type = NumberType::Float64;
    std::int32_t order = 1;
    std::vector<std::pair<std::string, Value>> attributes;
};

class Vdata {
  public:
    explicit Vdata(VdataId id) : id_(id) {}
    Vdata(Vdata&& other) noexcept : id_(std::exchange(other.id_, VdataId{})) {}
    Vdata& operator=(Vdata&&) = delete;
    Vdata(const Vdata&) = delete;
    ~Vdata() {
        if (id_.valid()) (void)vsDetach(id_);
    }
    VdataId id() const { return id_; }
    // Defines the fields, selects them (a chain beyond 255) and sets their attributes.
    Status defineFields(const std::vector<FieldSpec>& fields) const;
    Status setInterlace(Interlace mode) const { return vsSetInterlace(id_, mode); }
    Status setAttr(std::int32_t field, const std::string& name, const Value& value) const {
        return vsSetAttr(id_, field, name, value);
    }
    // Writes all records; a short write is a failure.
    Status write(const std::vector<Value>& fields) const;
    Status write(std::span<const Column> fields) const;
    Status detach() { return vsDetach(std::exchange(id_, VdataId{})); }

  private:
    VdataId id_;
};

}  // namespace kelvara::hdf4
