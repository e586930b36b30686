#include "hdf4file.h"

#include <mfhdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"

namespace kelvara::hdf4 {

using platform::runtime::ClassId;

namespace {

// ---------------------------------------------------------------------------------------------
// The fault seam: every library call is counted and may be refused.

struct Faults {
    FaultPlan plan;
    long calls = 0;
    int seen = 0;
};

Faults& faults() {
    static Faults f;
    return f;
}

bool injected(const char* routine) {
    Faults& f = faults();
    ++f.calls;
    if (f.plan.failAtCall > 0 && f.calls == f.plan.failAtCall) return true;
    return !f.plan.routine.empty() && f.plan.routine == routine && ++f.seen == f.plan.occurrence;
}

// The system's reason for the last library call that failed ("No space left on device"), taken
// right after the call so that no later call can leave an unrelated one; empty when the system
// gave none.
std::string& lastCause() {
    static std::string cause;
    return cause;
}

int refused() {
    lastCause().clear();
    return FAIL;
}

template <class T>
T noted(T result) {
    const int err = errno;
    lastCause().clear();
    if constexpr (std::is_integral_v<T>) {
        if (result == FAIL && err != 0) lastCause() = std::strerror(err);
    }
    return result;
}

// A library call through the seam; a refused call returns FAIL as the library would.
#define HDF4_CALL(routine, ...) \
    (injected(#routine) ? refused() : noted((errno = 0, routine(__VA_ARGS__))))

// ---------------------------------------------------------------------------------------------
// What is open, so that a failure half-way can release it and messages can name the file.

struct FieldDefinition {
    std::string name;
    int32 type;
    int32 order;
};

struct VdataState {
    std::vector<int32> selected;           // field indices chosen by the last setfields
    std::vector<std::string> names;        // and their names
    int32 position = 0;                    // the next record read reads
    int32 file = -1;                       // the file it belongs to
    bool created = false;                  // attached as a new vdata for writing
    std::vector<FieldDefinition> defined;  // its fdefines, for the parts of a chain
    std::vector<int32> parts;              // continuation vdatas of a chained table
};

// A file opened for reading whose long columns are read when first needed, through a descriptor
// of its own: it stays open while such a column lives, and is the file that was opened even if
// the name is given to another one meanwhile.
struct StoredFile {
    int fd = -1;
    std::string path;
    std::uint64_t size = 0;
    StoredFile() = default;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;
    ~StoredFile() {
        if (fd >= 0) ::close(fd);
    }
};

struct Registry {
    std::map<int32, std::string> files;  // file id -> its path as given
    std::map<int32, std::shared_ptr<const StoredFile>> deferring;  // file id -> its descriptor
    std::map<int32, int> vStarted;       // file id -> Vstart calls not yet ended
    std::map<int32, std::string> sds;    // SD id -> its path as given
    std::map<int32, int32> vgroups;      // vgroup id -> its file
    std::unordered_map<int32, VdataState> vdatas;
    std::map<int32, std::unique_ptr<platform::runtime::AtomicFile>> creating;
    // Byte ranges of a created file that no element uses any more, cleared before it is kept.
    std::map<int32, std::vector<std::pair<int32, int32>>> unused;

    std::string nameOf(int32 file) const {
        auto it = files.find(file);
        return it != files.end() ? it->second : std::string();
    }
    std::string vgroupFile(int32 vg) const {
        auto it = vgroups.find(vg);
        return it != vgroups.end() ? nameOf(it->second) : std::string();
    }
    std::string vdataFile(int32 vs) const {
        auto it = vdatas.find(vs);
        return it != vdatas.end() ? nameOf(it->second.file) : std::string();
    }
    // The file being created under `path`, or -1.
    int32 creatingFile(const std::string& path) const {
        for (const auto& [id, atomic] : creating)
            if (nameOf(id) == path) return id;
        return -1;
    }
    int count() const {
        int n = static_cast<int>(files.size() + sds.size() + vgroups.size() + vdatas.size());
        for (const auto& [id, k] : vStarted) n += k;
        return n;
    }
};

Registry& reg() {
    static Registry r;
    return r;
}

VdataState* stateOf(int32 vs) {
    auto it = reg().vdatas.find(vs);
    return it != reg().vdatas.end() ? &it->second : nullptr;
}

// The state of a table written as a chain (its head), or nullptr.
const VdataState* chainOf(int32 vs) {
    const VdataState* st = stateOf(vs);
    return st && !st->parts.empty() ? st : nullptr;
}

}  // namespace

Status Status::failure(std::string file, std::string routine) {
    Status s;
    s.file_ = std::move(file);
    s.routine_ = std::move(routine);
    s.cause_ = std::exchange(lastCause(), {});
    return s;
}

Status Status::failure(std::string file, std::string routine, std::string cause) {
    Status s = failure(std::move(file), std::move(routine));
    s.cause_ = std::move(cause);
    return s;
}

namespace {

Status fileFailure(int32 file, const char* routine) {
    return Status::failure(reg().nameOf(file), routine);
}
Status vgroupFailure(int32 vg, const char* routine) {
    return Status::failure(reg().vgroupFile(vg), routine);
}
Status vdataFailure(int32 vs, const char* routine) {
    return Status::failure(reg().vdataFile(vs), routine);
}

// ---------------------------------------------------------------------------------------------
// Number types and the packing of array values.

struct TypeName {
    const char* name;
    int32 type;
};
constexpr TypeName kTypeNames[] = {
    {"double", DFNT_FLOAT64}, {"float64", DFNT_FLOAT64}, {"single", DFNT_FLOAT32},
    {"float", DFNT_FLOAT32},  {"float32", DFNT_FLOAT32}, {"char8", DFNT_CHAR8},
    {"char", DFNT_CHAR8},     {"uchar8", DFNT_UCHAR8},   {"uchar", DFNT_UCHAR8},
    {"int8", DFNT_INT8},      {"uint8", DFNT_UINT8},     {"int16", DFNT_INT16},
    {"uint16", DFNT_UINT16},  {"int32", DFNT_INT32},     {"uint32", DFNT_UINT32},
};

int32 dfntOf(NumberType t) {
    return static_cast<int32>(t);
}

// The array class a value of an HDF4 number type reads as; Char for the character types.
ClassId classOf(int32 type) {
    switch (type & ~DFNT_NATIVE) {
        case DFNT_CHAR8:
            return ClassId::Char;
        case DFNT_UCHAR8:
            return ClassId::UInt8;
        case DFNT_FLOAT32:
            return ClassId::Single;
        case DFNT_INT8:
            return ClassId::Int8;
        case DFNT_UINT8:
            return ClassId::UInt8;
        case DFNT_INT16:
            return ClassId::Int16;
        case DFNT_UINT16:
            return ClassId::UInt16;
        case DFNT_INT32:
            return ClassId::Int32;
        case DFNT_UINT32:
            return ClassId::UInt32;
        default:
            return ClassId::Double;
    }
}

std::size_t nativeSize(int32 type) {
    const int s = DFKNTsize(type | DFNT_NATIVE);
    return s > 0 ? static_cast<std::size_t>(s) : 0;
}

// Calls f.template operator()<T>() with T the native C type of an HDF4 number type; false for a
// type the gateway does not handle.
template <class F>
bool withNativeType(int32 type, F&& f) {
    switch (type & ~DFNT_NATIVE) {
        case DFNT_FLOAT64:
            f.template operator()<float64>();
            return true;
        case DFNT_FLOAT32:
            f.template operator()<float32>();
            return true;
        case DFNT_CHAR8:
        case DFNT_INT8:
            f.template operator()<int8>();
            return true;
        case DFNT_UCHAR8:
        case DFNT_UINT8:
            f.template operator()<uint8>();
            return true;
        case DFNT_INT16:
            f.template operator()<int16>();
            return true;
        case DFNT_UINT16:
            f.template operator()<uint16>();
            return true;
        case DFNT_INT32:
            f.template operator()<int32>();
            return true;
        case DFNT_UINT32:
            f.template operator()<uint32>();
            return true;
        default:
            return false;
    }
}

// The same number type as far as the stored bytes go (char8 and int8, uchar8 and uint8 are one).
bool sameStoredType(int32 a, int32 b) {
    auto base = [](int32 t) {
        t &= ~DFNT_NATIVE;
        return t == DFNT_CHAR8 ? DFNT_INT8 : t == DFNT_UCHAR8 ? DFNT_UINT8 : t;
    };
    return base(a) == base(b);
}

// Writes n numbers of class `from` into dst as native values of `type`, one pass. Values outside
// an integer type's range are saturated as the array classes are.
bool packNumbers(const double* src, ClassId from, int32 type, std::size_t n, unsigned char* dst) {
    const ClassId cls = classOf(type);
    return withNativeType(type, [&]<class T>() {
        if constexpr (std::is_same_v<T, float64>) {
            std::memcpy(dst, src, n * sizeof(double));
        } else {
            const bool saturate = cls != ClassId::Single && cls != ClassId::Char && from != cls;
            if (saturate) {
                for (std::size_t i = 0; i < n; ++i) {
                    const T t = static_cast<T>(platform::runtime::toIntegerClass(cls, src[i]));
                    std::memcpy(dst + i * sizeof(T), &t, sizeof(T));
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    const T t = static_cast<T>(src[i]);
                    std::memcpy(dst + i * sizeof(T), &t, sizeof(T));
                }
            }
        }
    });
}

// The stored bytes of a column that needs no conversion for a field of `type`, or nullptr.
const unsigned char* storedForm(const Column& c, int32 type) {
    switch (c.source) {
        case Column::Source::Numbers:
            return (type & ~DFNT_NATIVE) == DFNT_FLOAT64
                       ? reinterpret_cast<const unsigned char*>(c.numbers.data())
                       : nullptr;
        case Column::Source::Text:
            return nativeSize(type) == 1 ? reinterpret_cast<const unsigned char*>(c.text.data())
                                         : nullptr;
        case Column::Source::Native:
            return sameStoredType(dfntOf(c.nativeType), type) ? c.native.data() : nullptr;
        default:
            return nullptr;
    }
}

// Writes the n values of a column into dst as native values of `type`; false for a column that
// does not fit the field.
bool pack(const Column& c, int32 type, std::size_t n, unsigned char* dst) {
    if (n > c.count) return false;
    switch (c.source) {
        case Column::Source::Numbers:
            return packNumbers(c.numbers.data(), c.numberClass, type, n, dst);
        case Column::Source::Text:
        case Column::Source::Native:
            if (const unsigned char* src = storedForm(c, type)) {
                std::memcpy(dst, src, n * nativeSize(type));
                return true;
            }
            return false;
        case Column::Source::Fill:
            if (!c.fill) return false;
            c.fill(dst, n);
            return true;
        case Column::Source::Deferred:
            // Read from where they are stored straight into the record buffer; a read that fails
            // fails the write, its reason the write's.
            try {
                if ((type & ~DFNT_NATIVE) == DFNT_FLOAT64 && n == c.count &&
                    reinterpret_cast<std::uintptr_t>(dst) % alignof(double) == 0) {
                    c.deferred.copyNumbers(std::span<double>(reinterpret_cast<double*>(dst), n));
                    return true;
                }
                return packNumbers(c.deferred.numbers().data(), c.deferred.classId(), type, n,
                                   dst);
            } catch (const platform::runtime::RuntimeError& e) {
                lastCause() = e.message();
                return false;
            }
        default:
            return false;
    }
}

// A value of type T from its bytes as a file stores it: big-endian.
template <class T>
T fromStored(const unsigned char* p) {
    T t;
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::big) {
        std::memcpy(&t, p, sizeof t);
    } else {
        using Word =
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        static_assert(sizeof(Word) == sizeof(T));
        Word w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (sizeof(Word) == 2)
            w = __builtin_bswap16(w);
        else if constexpr (sizeof(Word) == 4)
            w = __builtin_bswap32(w);
        else
            w = __builtin_bswap64(w);
        std::memcpy(&t, &w, sizeof t);
    }
    return t;
}

// Reads native values of type T as doubles: a random-access iterator, so that a vector is built
// at its size in one pass.
template <class T>
struct NativeReader {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = const double*;
    using reference = double;
    const unsigned char* p;
    double operator*() const {
        T t;
        std::memcpy(&t, p, sizeof(T));
        return static_cast<double>(t);
    }
    NativeReader& operator++() {
        p += sizeof(T);
        return *this;
    }
    NativeReader operator++(int) {
        NativeReader r = *this;
        p += sizeof(T);
        return r;
    }
    NativeReader& operator--() {
        p -= sizeof(T);
        return *this;
    }
    NativeReader& operator+=(difference_type k) {
        p += k * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    difference_type operator-(const NativeReader& o) const {
        return (p - o.p) / static_cast<difference_type>(sizeof(T));
    }
    bool operator==(const NativeReader& o) const { return p == o.p; }
};

// Appends n native values of `type` to v as doubles, one pass (no zero-filled room first).
void appendUnpacked(std::vector<double>& v, const unsigned char* src, int32 type, std::size_t n) {
    withNativeType(type, [&]<class T>() {
        if constexpr (std::is_same_v<T, float64>) {
            if (reinterpret_cast<std::uintptr_t>(src) % alignof(double) == 0) {
                const auto* d = reinterpret_cast<const double*>(src);
                v.insert(v.end(), d, d + n);
                return;
            }
        }
        v.insert(v.end(), NativeReader<T>{src}, NativeReader<T>{src + n * sizeof(T)});
    });
}

// k values of T as a file stores them, as doubles. An unsigned word goes through its signed
// counterpart, which processors convert many at a time, and 2^31 is added back: exact.
template <class T>
[[gnu::always_inline]] inline void convertStored(const unsigned char* src, double* dst,
                                                 std::size_t k) {
    for (std::size_t i = 0; i < k; ++i) {
        const T t = fromStored<T>(src + i * sizeof(T));
        if constexpr (std::is_same_v<T, uint32>)
            dst[i] = static_cast<double>(static_cast<std::int32_t>(t ^ 0x80000000u)) + 2147483648.0;
        else
            dst[i] = static_cast<double>(t);
    }
}

// The conversions of the types level files hold in bulk, also built for AVX2 and chosen when the
// processor has it: byte reversal and conversion from integers are exact with any instructions.
[[gnu::target_clones("avx2", "default")]] void convertStoredWords(const unsigned char* src,
                                                                  double* dst, std::size_t k) {
    convertStored<uint32>(src, dst, k);
}
[[gnu::target_clones("avx2", "default")]] void convertStoredInts(const unsigned char* src,
                                                                 double* dst, std::size_t k) {
    convertStored<int32>(src, dst, k);
}
[[gnu::target_clones("avx2", "default")]] void convertStoredReals(const unsigned char* src,
                                                                  double* dst, std::size_t k) {
    convertStored<float64>(src, dst, k);
}

// Appends n values of `type` as a file stores them to v as doubles: converted a few hundred at a
// time into a small array and appended from there (no zero-filled room first).
void appendStored(std::vector<double>& v, const unsigned char* src, int32 type, std::size_t n) {
    withNativeType(type, [&]<class T>() {
        v.reserve(v.size() + n);
        constexpr std::size_t kPart = 512;
        double part[kPart];
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = std::min(kPart, n - done);
            const unsigned char* from = src + done * sizeof(T);
            if constexpr (std::is_same_v<T, uint32>)
                convertStoredWords(from, part, k);
            else if constexpr (std::is_same_v<T, int32>)
                convertStoredInts(from, part, k);
            else if constexpr (std::is_same_v<T, float64>)
                convertStoredReals(from, part, k);
            else
                convertStored<T>(from, part, k);
            v.insert(v.end(), part, part + k);
            done += k;
        }
    });
}

std::vector<double> unpackedNumbers(const unsigned char* src, int32 type, std::size_t n) {
    std::vector<double> v;
    appendUnpacked(v, src, type, n);
    return v;
}

// An rows-by-cols array of `type` from native values, one pass; numbers of an integer or single
// field read as doubles when asked (the values are the same).
Value unpack(const unsigned char* src, int32 type, std::size_t rows, std::size_t cols,
             bool numbersAsDouble = false) {
    const ClassId cls = classOf(type);
    const std::size_t n = rows * cols;
    if (cls == ClassId::Char || n == 0) {
        Value out = Value::zeros(rows, cols, cls);
        if (n) std::memcpy(out.mutableChars().data(), src, n);
        return out;
    }
    // Every value read from a typed field is already one of its class.
    return Value::matrixOfClass(rows, cols, unpackedNumbers(src, type, n),
                                numbersAsDouble ? ClassId::Double : cls);
}

// Packs an attribute value typed from its class and stores it through `set(type, count, bytes)`;
// false for a value that cannot be an attribute (not text or numbers, or empty).
template <class Set>
bool storeAttribute(const Value& v, Set&& set) {
    if (!canBeAttribute(v)) return false;
    const int32 type = dfntOf(numberTypeOf(v));
    std::vector<unsigned char> buf(v.numel() * nativeSize(type) + 1);
    if (!pack(Column::of(v), type, v.numel(), buf.data())) return false;
    return set(type, static_cast<int32>(v.numel()), buf.data()) != FAIL;
}

// One attribute's value from the library's info routine `info(name, type, count, size)` and its
// read routine `read(buffer)`.
template <class Info, class Read>
Result<Value> readAttribute(Info&& info, Read&& read, Status failure) {
    char name[1024] = {};
    int32 type = 0, count = 0, size = 0;
    if (info(name, &type, &count, &size) == FAIL || count < 0) return failure;
    std::vector<unsigned char> buf(std::max(static_cast<std::size_t>(count) * nativeSize(type),
                                            static_cast<std::size_t>(std::max(size, 0))) +
                                   1);
    if (read(buf.data()) == FAIL) return failure;
    if (count == 0) return Value();
    return unpack(buf.data(), type, 1, static_cast<std::size_t>(count));
}

template <class Info>
Result<AttributeInfo> attributeInfo(Info&& info, Status failure) {
    char name[1024] = {};
    AttributeInfo a;
    if (info(name, &a.type, &a.count, &a.size) == FAIL) return failure;
    a.name = name;
    return a;
}

std::string joinNames(const std::vector<std::string>& names, std::size_t first = 0,
                      std::size_t last = SIZE_MAX) {
    std::string out;
    for (std::size_t i = first; i < std::min(last, names.size()); ++i) {
        if (i > first) out += ',';
        out += names[i];
    }
    return out;
}

// The names of all fields of one vdata.
bool fieldNames(int32 vs, std::vector<std::string>& names) {
    const int32 n = HDF4_CALL(VFnfields, vs);
    if (n == FAIL) return false;
    names.clear();
    for (int32 i = 0; i < n; ++i) {
        const char* nm = injected("VFfieldname") ? nullptr : VFfieldname(vs, i);
        if (!nm) return false;
        names.emplace_back(nm);
    }
    return true;
}

int32 accessCode(Access a, bool sd) {
    switch (a) {
        case Access::Read:
            return DFACC_READ;
        case Access::Create:
            return DFACC_CREATE;
        default:
            return sd ? DFACC_WRITE : DFACC_RDWR;
    }
}

struct FieldLayout {
    int32 type;
    std::size_t order;
    std::size_t esize;
};

bool selectedLayout(int32 vs, std::vector<FieldLayout>& out) {
    const VdataState* st = stateOf(vs);
    if (!st || st->selected.empty()) return false;
    out.clear();
    for (int32 idx : st->selected) {
        const int32 type = HDF4_CALL(VFfieldtype, vs, idx);
        const int32 order = HDF4_CALL(VFfieldorder, vs, idx);
        if (type == FAIL || order == FAIL || order < 1) return false;
        out.push_back({type, static_cast<std::size_t>(order), nativeSize(type)});
    }
    return true;
}

std::string chainPartName(const std::string& table, std::size_t part) {
    return table + ":" + std::to_string(part);
}

// Records the fields that the last setfields selected.
bool select(int32 vs, const std::vector<std::string>& names) {
    VdataState& st = reg().vdatas[vs];
    st.selected.clear();
    st.names = names;
    for (const auto& nm : names) {
        int32 idx = -1;
        if (HDF4_CALL(VSfindex, vs, nm.c_str(), &idx) == FAIL) return false;
        st.selected.push_back(idx);
    }
    return true;
}

// A new table of more fields than one vdata holds: the vdata keeps the first 255, continuation
// vdatas in the same file take 255 each, defined like the fields the caller defined, and the
// head lists their references. Nothing is created unless every field was defined.
Status setChainedFields(int32 vs, const std::vector<std::string>& names) {
    VdataState* it = stateOf(vs);
    if (!it || !it->created || !it->parts.empty()) return vdataFailure(vs, "VSsetfields");
    const VdataState head = *it;
    auto definition = [&](const std::string& name) -> const FieldDefinition* {
        for (const auto& d : head.defined)
            if (d.name == name) return &d;
        return nullptr;
    };
    for (const auto& nm : names)
        if (!definition(nm)) return vdataFailure(vs, "VSsetfields");
    const std::size_t per = kSafeFieldCount;
    if (HDF4_CALL(VSsetfields, vs, joinNames(names, 0, per).c_str()) == FAIL)
        return vdataFailure(vs, "VSsetfields");
    char name[VSNAMELENMAX + 2] = {};
    if (HDF4_CALL(VSgetname, vs, name) == FAIL) return vdataFailure(vs, "VSgetname");
    const int32 interlace = HDF4_CALL(VSgetinterlace, vs);
    if (interlace == FAIL) return vdataFailure(vs, "VSgetinterlace");
    std::vector<int32> parts;
    std::vector<double> refs;
    Status s;
    for (std::size_t first = per; first < names.size() && s.ok(); first += per) {
        const int32 part = HDF4_CALL(VSattach, head.file, -1, "w");
        if (part == FAIL) {
            s = vdataFailure(vs, "VSattach");
            break;
        }
        parts.push_back(part);
        VdataState& ps = reg().vdatas[part];
        ps.file = head.file;
        ps.created = true;
        for (std::size_t k = first; k < std::min(names.size(), first + per) && s.ok(); ++k) {
            const FieldDefinition* d = definition(names[k]);
            if (HDF4_CALL(VSfdefine, part, d->name.c_str(), d->type, d->order) == FAIL)
                s = vdataFailure(vs, "VSfdefine");
        }
        const std::string list = joinNames(names, first, first + per);
        if (!s.ok()) break;
        if (HDF4_CALL(VSsetfields, part, list.c_str()) == FAIL)
            s = vdataFailure(vs, "VSsetfields");
        else if (!select(part, std::vector<std::string>(
                                   names.begin() + first,
                                   names.begin() + std::min(names.size(), first + per))))
            s = vdataFailure(vs, "VSfindex");
        else if (HDF4_CALL(VSsetclass, part, kChainPartClass) == FAIL)
            s = vdataFailure(vs, "VSsetclass");
        else if (HDF4_CALL(VSsetname, part, chainPartName(name, parts.size() + 1).c_str()) == FAIL)
            s = vdataFailure(vs, "VSsetname");
        else if (HDF4_CALL(VSsetinterlace, part, interlace) == FAIL)
            s = vdataFailure(vs, "VSsetinterlace");
        const int32 ref = HDF4_CALL(VSQueryref, part);
        if (s.ok() && ref == FAIL) s = vdataFailure(vs, "VSQueryref");
        refs.push_back(static_cast<double>(ref));
    }
    reg().vdatas[vs].parts = parts;
    if (!s.ok()) return s;
    if (!select(vs, std::vector<std::string>(names.begin(), names.begin() + per)))
        return vdataFailure(vs, "VSfindex");
    reg().vdatas[vs].names = names;
    if (!storeAttribute(Value::row(refs), [&](int32 type, int32 count, const void* data) {
            return HDF4_CALL(VSsetattr, vs, _HDF_VDATA, kChainPartsAttribute, type, count, data);
        }))
        return vdataFailure(vs, "VSsetattr");
    return {};
}

constexpr std::size_t kWritebackBytes = std::size_t{4} << 20;

// One vdata's records from one column per selected field, in one VSwrite.
Result<int32> writeRecords(int32 vs, const Column* data, std::size_t count) {
    std::vector<FieldLayout> layout;
    if (!selectedLayout(vs, layout) || count < layout.size()) return vdataFailure(vs, "VSwrite");
    if (data[0].count % layout[0].order != 0) return vdataFailure(vs, "VSwrite");
    const std::size_t nrec = data[0].count / layout[0].order;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < layout.size(); ++k) {
        if (data[k].count != layout[k].order * nrec) return vdataFailure(vs, "VSwrite");
        bytes += layout[k].order * layout[k].esize * nrec;
    }
    if (nrec == 0) return vdataFailure(vs, "VSwrite");
    // Fields already in their stored form that lie one after the other in memory (one field, or
    // the columns of one matrix) go to the library as they are.
    const unsigned char* whole = storedForm(data[0], layout[0].type);
    for (std::size_t k = 1, off = layout[0].order * layout[0].esize * nrec;
         k < layout.size() && whole; ++k) {
        if (storedForm(data[k], layout[k].type) != whole + off) whole = nullptr;
        off += layout[k].order * layout[k].esize * nrec;
    }
    std::unique_ptr<unsigned char[]> buf;
    if (!whole) {
        buf.reset(new unsigned char[bytes]);
        std::size_t off = 0;
        for (std::size_t k = 0; k < layout.size(); ++k) {
            const std::size_t n = layout[k].order * nrec;
            if (!pack(data[k], layout[k].type, n, buf.get() + off))
                return vdataFailure(vs, "VSwrite");
            off += n * layout[k].esize;
        }
        whole = buf.get();
    }
    const int32 written = HDF4_CALL(VSwrite, vs, whole, static_cast<int32>(nrec), NO_INTERLACE);
    if (written == FAIL) return vdataFailure(vs, "VSwrite");
    // A large table of a file being created goes to the disk while the next one is made.
    if (bytes >= kWritebackBytes)
        if (const VdataState* st = stateOf(vs))
            if (auto it = reg().creating.find(st->file); it != reg().creating.end())
                it->second->startWriteback();
    return written;
}

// Names the vgroup that the SD interface wrote for a created file after the file's final base
// name: by default it holds the path the file was opened under, here the temporary one. The V
// interface sees that vgroup only when started after SDend, so it is restarted (nothing of the
// file may be attached then).
Status nameSdVgroup(int32 file) {
    auto& r = reg();
    for (const auto& [vs, st] : r.vdatas)
        if (st.file == file) return {};
    for (const auto& [vg, f] : r.vgroups)
        if (f == file) return {};
    // Through the registering calls: whatever a failure leaves open is released with the file.
    const FileId id{file};
    const int started = r.vStarted.count(file) ? r.vStarted.at(file) : 0;
    for (int k = 0; k < started; ++k)
        if (Status s = vEnd(id); !s) return s;
    if (Status s = vStart(id); !s) return s;
    const Result<Ref> ref = vFindClass(id, "CDF0.0");
    if (!ref) return ref.status();
    if (*ref > 0) {
        const int32 offset = Hoffset(file, DFTAG_VG, static_cast<uint16>(*ref));
        const int32 length = Hlength(file, DFTAG_VG, static_cast<uint16>(*ref));
        const Result<VgroupId> vg = vAttach(id, *ref, "w");
        if (!vg) return vg.status();
        const std::string base = std::filesystem::path(r.nameOf(file)).filename().string();
        Status s = vSetName(*vg, base);
        s.add(vDetach(*vg));
        if (!s) return s;
        // The renamed vgroup is written anew; the old one, with the temporary path, stays as
        // unused bytes until the file is closed and they are cleared.
        if (offset > 0 && length > 0 &&
            Hoffset(file, DFTAG_VG, static_cast<uint16>(*ref)) != offset)
            r.unused[file].push_back({offset, length});
    }
    if (Status s = vEnd(id); !s) return s;
    for (int k = 0; k < started; ++k)
        if (Status s = vStart(id); !s) return s;
    return {};
}

// Zeroes byte ranges of a closed file.
bool clearUnused(const std::filesystem::path& path,
                 const std::vector<std::pair<int32, int32>>& ranges) {
    if (ranges.empty()) return true;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, length] : ranges) {
        const std::string zeros(static_cast<std::size_t>(length), '\0');
        f.seekp(offset);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    f.flush();
    return static_cast<bool>(f);
}

}  // namespace

std::optional<NumberType> numberTypeFromName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    for (const auto& t : kTypeNames)
        if (name == t.name) return static_cast<NumberType>(t.type);
    return std::nullopt;
}

NumberType numberTypeOf(const Value& v) {
    switch (v.classId()) {
        case ClassId::Char:
            return NumberType::Char8;
        case ClassId::Single:
            return NumberType::Float32;
        case ClassId::Logical:
        case ClassId::UInt8:
            return NumberType::UInt8;
        case ClassId::Int8:
            return NumberType::Int8;
        case ClassId::Int16:
            return NumberType::Int16;
        case ClassId::UInt16:
            return NumberType::UInt16;
        case ClassId::Int32:
            return NumberType::Int32;
        case ClassId::UInt32:
            return NumberType::UInt32;
        default:
            return NumberType::Float64;
    }
}

bool canBeAttribute(const Value& v) {
    return (v.isChar() || v.isNumberLike()) && !v.isEmpty();
}

void setFaultPlan(FaultPlan plan) {
    faults() = Faults{std::move(plan), 0, 0};
}

void clearFaultPlan() {
    faults() = Faults{};
}

long libraryCallCount() {
    return faults().calls;
}

// ---------------------------------------------------------------------------------------------
// Files.

Result<FileId> openFile(const std::string& path, Access access, int preallocate) {
    const auto ndds = static_cast<int16>(std::clamp(preallocate, 0, 32767));
    std::unique_ptr<platform::runtime::AtomicFile> atomic;
    std::string opened = path;
    if (access == Access::Create) {
        atomic = std::make_unique<platform::runtime::AtomicFile>(path, std::nothrow);
        if (!atomic->isOpen()) {
            lastCause() = atomic->reason();
            return Status::failure(path, "Hopen");
        }
        atomic->closeDescriptor();
        opened = atomic->tempPath().string();
    }
    const int32 fid = HDF4_CALL(Hopen, opened.c_str(), accessCode(access, false), ndds);
    if (fid == FAIL) return Status::failure(path, "Hopen");
    reg().files[fid] = path;
    if (atomic) reg().creating[fid] = std::move(atomic);
    return FileId{fid};
}

void deferLongColumns(FileId file) {
    auto& r = reg();
    const std::string path = r.nameOf(file.value);
    if (path.empty() || r.creating.count(file.value)) return;
    auto stored = std::make_shared<StoredFile>();
    stored->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stored->fd < 0) return;
    struct stat own {};
    if (::fstat(stored->fd, &own) != 0 || !S_ISREG(own.st_mode)) return;
    stored->path = path;
    stored->size = static_cast<std::uint64_t>(own.st_size);
    r.deferring[file.value] = std::move(stored);
}

Status closeFile(FileId file) {
    auto& r = reg();
    if (HDF4_CALL(Hclose, file.value) == FAIL) return fileFailure(file.value, "Hclose");
    Status s;
    if (auto it = r.creating.find(file.value); it != r.creating.end()) {
        errno = 0;
        if (!clearUnused(it->second->tempPath(), r.unused[file.value])) {
            lastCause() = errno != 0 ? std::strerror(errno) : "";
            s = fileFailure(file.value, "write");
        } else if (!it->second->keep()) {
            lastCause() = it->second->reason();
            s = fileFailure(file.value, "rename");
        }
        r.creating.erase(it);
    }
    r.unused.erase(file.value);
    r.deferring.erase(file.value);
    r.files.erase(file.value);
    // The library keeps the buffer of its largest record write (a whole table of the file just
    // written) for as long as it runs; with no file open it serves nothing, so it goes, and the
    // next step does not carry the last one's largest table.
    if (r.files.empty()) (void)VSPshutdown();
    return s;
}

void abandonFile(FileId file) {
    auto& r = reg();
    const int32 fid = file.value;
    for (auto it = r.vdatas.begin(); it != r.vdatas.end();) {
        if (it->second.file != fid) {
            ++it;
            continue;
        }
        VSdetach(it->first);
        it = r.vdatas.erase(it);
    }
    for (auto it = r.vgroups.begin(); it != r.vgroups.end();) {
        if (it->second != fid) {
            ++it;
            continue;
        }
        Vdetach(it->first);
        it = r.vgroups.erase(it);
    }
    if (auto it = r.vStarted.find(fid); it != r.vStarted.end()) {
        while (it->second-- > 0) Vend(fid);
        r.vStarted.erase(it);
    }
    // An SD interface on the same file that could not be ended.
    const std::string path = r.nameOf(fid);
    for (auto it = r.sds.begin(); it != r.sds.end();) {
        if (it->second != path) {
            ++it;
            continue;
        }
        SDend(it->first);
        it = r.sds.erase(it);
    }
    r.deferring.erase(fid);
    if (r.files.erase(fid)) Hclose(fid);
    r.creating.erase(fid);  // drops a created file's temporary
    r.unused.erase(fid);
}

void abandonAll() {
    auto& r = reg();
    for (const auto& [id, st] : r.vdatas) VSdetach(id);
    r.vdatas.clear();
    for (const auto& [id, file] : r.vgroups) Vdetach(id);
    r.vgroups.clear();
    for (auto& [id, k] : r.vStarted)
        while (k-- > 0) Vend(id);
    r.vStarted.clear();
    for (const auto& [id, path] : r.sds) SDend(id);
    r.sds.clear();
    for (const auto& [id, path] : r.files) Hclose(id);
    r.files.clear();
    r.deferring.clear();
    r.creating.clear();
    r.unused.clear();
}

int openIdentifierCount() {
    return reg().count();
}

std::string fileName(FileId file) {
    return reg().nameOf(file.value);
}

FileId fileOf(VdataId vs) {
    const VdataState* st = stateOf(vs.value);
    return FileId{st ? st->file : -1};
}

Status vStart(FileId file) {
    if (HDF4_CALL(Vstart, file.value) == FAIL) return fileFailure(file.value, "Vstart");
    ++reg().vStarted[file.value];
    return {};
}

Status vEnd(FileId file) {
    if (HDF4_CALL(Vend, file.value) == FAIL) return fileFailure(file.value, "Vend");
    auto& started = reg().vStarted;
    if (auto it = started.find(file.value); it != started.end() && --it->second <= 0)
        started.erase(it);
    return {};
}

// ---------------------------------------------------------------------------------------------
// SD interface.

Result<SdId> sdStart(const std::string& path, Access access) {
    auto& r = reg();
    const int32 creating = r.creatingFile(path);
    const std::string opened =
        creating != FAIL ? r.creating.at(creating)->tempPath().string() : path;
    const int32 sd = HDF4_CALL(SDstart, opened.c_str(), accessCode(access, true));
    if (sd == FAIL) return Status::failure(path, "SDstart");
    r.sds[sd] = path;
    return SdId{sd};
}

Status sdEnd(SdId sd) {
    auto& r = reg();
    const std::string path = r.sds.count(sd.value) ? r.sds.at(sd.value) : std::string();
    if (HDF4_CALL(SDend, sd.value) == FAIL) return Status::failure(path, "SDend");
    r.sds.erase(sd.value);
    if (const int32 file = r.creatingFile(path); file != FAIL) return nameSdVgroup(file);
    return {};
}

// Why the SD interface cannot store a file attribute of this name, or empty when it can. It
// refuses a name longer than it takes only while the file has no attribute yet, and crashes on
// one after; it takes an empty name (or one cut short by a NUL byte) but then cannot end the file.
std::string unstorableSdName(const std::string& name) {
    if (name.size() > H4_MAX_NC_NAME)
        return "an attribute name of " + std::to_string(name.size()) + " bytes (at most " +
               std::to_string(H4_MAX_NC_NAME) + ")";
    if (name.empty()) return "an empty attribute name";
    if (name.find('\0') != std::string::npos) return "an attribute name holding a NUL byte";
    return {};
}

Status sdSetAttr(SdId sd, const std::string& name, const Value& value) {
    if (std::string why = unstorableSdName(name); !why.empty()) {
        lastCause() = std::move(why);
        return Status::failure(reg().sds[sd.value], "SDsetattr");
    }
    const bool ok = storeAttribute(value, [&](int32 type, int32 count, const void* data) {
        return HDF4_CALL(SDsetattr, sd.value, name.c_str(), type, count, data);
    });
    return ok ? Status() : Status::failure(reg().sds[sd.value], "SDsetattr");
}

Result<AttributeInfo> sdAttrInfo(SdId sd, std::int32_t index) {
    return attributeInfo(
        [&](char* name, int32* type, int32* count, int32* size) {
            *size = 0;
            return HDF4_CALL(SDattrinfo, sd.value, index, name, type, count);
        },
        Status::failure(reg().sds[sd.value], "SDattrinfo"));
}

Result<Value> sdReadAttr(SdId sd, std::int32_t index) {
    return readAttribute(
        [&](char* name, int32* type, int32* count, int32* size) {
            *size = 0;
            return HDF4_CALL(SDattrinfo, sd.value, index, name, type, count);
        },
        [&](void* buf) { return HDF4_CALL(SDreadattr, sd.value, index, buf); },
        Status::failure(reg().sds[sd.value], "SDreadattr"));
}

// ---------------------------------------------------------------------------------------------
// V interface.

Result<VgroupId> vAttach(FileId file, Ref ref, const std::string& access) {
    const int32 vg = HDF4_CALL(Vattach, file.value, ref, access.c_str());
    if (vg == FAIL) return fileFailure(file.value, "Vattach");
    reg().vgroups[vg] = file.value;
    return VgroupId{vg};
}

Status vDetach(VgroupId vg) {
    if (HDF4_CALL(Vdetach, vg.value) == FAIL) return vgroupFailure(vg.value, "Vdetach");
    reg().vgroups.erase(vg.value);
    return {};
}

namespace {
Result<std::string> vText(VgroupId vg, bool name) {
    uint16 n16 = 0;
    const int32 got =
        name ? HDF4_CALL(Vgetnamelen, vg.value, &n16) : HDF4_CALL(Vgetclassnamelen, vg.value, &n16);
    if (got == FAIL) return vgroupFailure(vg.value, name ? "Vgetnamelen" : "Vgetclassnamelen");
    std::vector<char> buf(static_cast<std::size_t>(n16) + 2, '\0');
    const int32 s = name ? HDF4_CALL(Vgetname, vg.value, buf.data())
                         : HDF4_CALL(Vgetclass, vg.value, buf.data());
    if (s == FAIL) return vgroupFailure(vg.value, name ? "Vgetname" : "Vgetclass");
    return std::string(buf.data());
}
}  // namespace

Result<std::string> vGetName(VgroupId vg) {
    return vText(vg, true);
}

Result<std::string> vGetClass(VgroupId vg) {
    return vText(vg, false);
}

Status vSetName(VgroupId vg, const std::string& name) {
    if (HDF4_CALL(Vsetname, vg.value, name.c_str()) == FAIL)
        return vgroupFailure(vg.value, "Vsetname");
    return {};
}

Status vSetClass(VgroupId vg, const std::string& cls) {
    if (HDF4_CALL(Vsetclass, vg.value, cls.c_str()) == FAIL)
        return vgroupFailure(vg.value, "Vsetclass");
    return {};
}

Result<Ref> vFindClass(FileId file, const std::string& cls) {
    const int32 ref = HDF4_CALL(Vfindclass, file.value, cls.c_str());
    if (ref == FAIL) return fileFailure(file.value, "Vfindclass");
    return ref;
}

Result<std::vector<Ref>> vLone(FileId file) {
    const int32 n = HDF4_CALL(Vlone, file.value, nullptr, 0);
    if (n == FAIL) return fileFailure(file.value, "Vlone");
    std::vector<Ref> refs(static_cast<std::size_t>(n) + 1);
    if (n > 0 && HDF4_CALL(Vlone, file.value, refs.data(), n) == FAIL)
        return fileFailure(file.value, "Vlone");
    refs.resize(static_cast<std::size_t>(n));
    return refs;
}

Result<std::int32_t> vNTagRefs(VgroupId vg) {
    const int32 n = HDF4_CALL(Vntagrefs, vg.value);
    if (n == FAIL) return vgroupFailure(vg.value, "Vntagrefs");
    return n;
}

Result<TagRefs> vGetTagRefs(VgroupId vg, std::int32_t most) {
    const Result<std::int32_t> members = vNTagRefs(vg);
    if (!members) return members.status();
    const int32 room = std::clamp<int32>(most, 0, *members);
    TagRefs out;
    out.tags.resize(static_cast<std::size_t>(room) + 1);
    out.refs.resize(out.tags.size());
    const int32 n =
        room > 0 ? HDF4_CALL(Vgettagrefs, vg.value, out.tags.data(), out.refs.data(), room) : 0;
    if (n == FAIL) return vgroupFailure(vg.value, "Vgettagrefs");
    const auto k = static_cast<std::size_t>(std::clamp<int32>(n, 0, room));
    out.tags.resize(k);
    out.refs.resize(k);
    return out;
}

Result<bool> vIsVs(VgroupId vg, Ref ref) {
    const intn r = HDF4_CALL(Visvs, vg.value, ref);
    if (r == FAIL) return vgroupFailure(vg.value, "Visvs");
    return r != 0;
}

Result<std::int32_t> vInsert(VgroupId vg, VdataId vs) {
    const int32 r = HDF4_CALL(Vinsert, vg.value, vs.value);
    if (r == FAIL) return vgroupFailure(vg.value, "Vinsert");
    if (const VdataState* st = chainOf(vs.value))
        for (int32 part : st->parts)
            if (HDF4_CALL(Vinsert, vg.value, part) == FAIL)
                return vgroupFailure(vg.value, "Vinsert");
    return r;
}

Result<std::int32_t> vNAttrs(VgroupId vg) {
    const intn n = HDF4_CALL(Vnattrs, vg.value);
    if (n == FAIL) return vgroupFailure(vg.value, "Vnattrs");
    return n;
}

Result<AttributeInfo> vAttrInfo(VgroupId vg, std::int32_t index) {
    return attributeInfo(
        [&](char* name, int32* type, int32* count, int32* size) {
            return HDF4_CALL(Vattrinfo, vg.value, index, name, type, count, size);
        },
        vgroupFailure(vg.value, "Vattrinfo"));
}

Result<Value> vGetAttr(VgroupId vg, std::int32_t index) {
    return readAttribute(
        [&](char* name, int32* type, int32* count, int32* size) {
            return HDF4_CALL(Vattrinfo, vg.value, index, name, type, count, size);
        },
        [&](void* buf) { return HDF4_CALL(Vgetattr, vg.value, index, buf); },
        vgroupFailure(vg.value, "Vgetattr"));
}

Status vSetAttr(VgroupId vg, const std::string& name, const Value& value) {
    const bool ok = storeAttribute(value, [&](int32 type, int32 count, const void* data) {
        return HDF4_CALL(Vsetattr, vg.value, name.c_str(), type, count, data);
    });
    return ok ? Status() : vgroupFailure(vg.value, "Vsetattr");
}

// ---------------------------------------------------------------------------------------------
// VS interface.

Result<VdataId> vsAttach(FileId file, Ref ref, const std::string& access) {
    const int32 vs = HDF4_CALL(VSattach, file.value, ref, access.c_str());
    if (vs == FAIL) return fileFailure(file.value, "VSattach");
    VdataState& st = reg().vdatas[vs];
    st.file = file.value;
    st.created = ref == -1 && access == "w";
    return VdataId{vs};
}

Status vsDetach(VdataId vs) {
    auto& r = reg();
    Status s;
    if (VdataState* st = stateOf(vs.value)) {
        for (int32 part : st->parts) {
            if (HDF4_CALL(VSdetach, part) == FAIL) s.add(vdataFailure(vs.value, "VSdetach"));
            r.vdatas.erase(part);
        }
        st->parts.clear();
    }
    if (HDF4_CALL(VSdetach, vs.value) == FAIL) return s.add(vdataFailure(vs.value, "VSdetach"));
    r.vdatas.erase(vs.value);
    return s;
}

Result<std::string> vsGetName(VdataId vs) {
    char buf[VSNAMELENMAX + 2] = {};
    if (HDF4_CALL(VSgetname, vs.value, buf) == FAIL) return vdataFailure(vs.value, "VSgetname");
    return std::string(buf);
}

Result<std::string> vsGetClass(VdataId vs) {
    char buf[VSNAMELENMAX + 2] = {};
    if (HDF4_CALL(VSgetclass, vs.value, buf) == FAIL) return vdataFailure(vs.value, "VSgetclass");
    return std::string(buf);
}

Status vsSetName(VdataId vs, const std::string& name) {
    if (HDF4_CALL(VSsetname, vs.value, name.c_str()) == FAIL)
        return vdataFailure(vs.value, "VSsetname");
    if (const VdataState* st = chainOf(vs.value))
        for (std::size_t p = 0; p < st->parts.size(); ++p)
            if (HDF4_CALL(VSsetname, st->parts[p], chainPartName(name, p + 2).c_str()) == FAIL)
                return vdataFailure(vs.value, "VSsetname");
    return {};
}

Status vsSetClass(VdataId vs, const std::string& cls) {
    if (HDF4_CALL(VSsetclass, vs.value, cls.c_str()) == FAIL)
        return vdataFailure(vs.value, "VSsetclass");
    return {};
}

Result<std::vector<std::string>> vsGetFields(VdataId vs) {
    std::vector<std::string> names;
    if (!fieldNames(vs.value, names)) return vdataFailure(vs.value, "VFfieldname");
    return names;
}

Status vsFDefine(VdataId vs, const std::string& name, NumberType type, std::int32_t order) {
    // The library takes a second field of one name in place of the first, and loses the first
    // name's memory: a table whose fields repeat a name (copied from a damaged input) is refused.
    if (const VdataState* st = stateOf(vs.value))
        for (const FieldDefinition& d : st->defined)
            if (d.name == name) {
                lastCause() = "the field name \"" + name + "\" is given twice";
                return vdataFailure(vs.value, "VSfdefine");
            }
    if (HDF4_CALL(VSfdefine, vs.value, name.c_str(), dfntOf(type), order) == FAIL)
        return vdataFailure(vs.value, "VSfdefine");
    if (VdataState* st = stateOf(vs.value)) st->defined.push_back({name, dfntOf(type), order});
    return {};
}

Status vsSetFields(VdataId vs, const std::vector<std::string>& names) {
    // The library selects no empty list; the table is named, as the reason.
    if (names.empty()) {
        char name[VSNAMELENMAX + 1] = "";
        (void)VSgetname(vs.value, name);
        return Status::failure(reg().vdataFile(vs.value), "VSsetfields",
                               std::string("the table ") + name + " has no fields to select");
    }
    if (static_cast<int>(names.size()) > kSafeFieldCount) return setChainedFields(vs.value, names);
    if (HDF4_CALL(VSsetfields, vs.value, joinNames(names).c_str()) == FAIL)
        return vdataFailure(vs.value, "VSsetfields");
    if (!select(vs.value, names)) return vdataFailure(vs.value, "VSfindex");
    return {};
}

Status vsSetInterlace(VdataId vs, Interlace mode) {
    const int32 m = mode == Interlace::No ? NO_INTERLACE : FULL_INTERLACE;
    if (HDF4_CALL(VSsetinterlace, vs.value, m) == FAIL)
        return vdataFailure(vs.value, "VSsetinterlace");
    if (const VdataState* st = chainOf(vs.value))
        for (int32 part : st->parts)
            if (HDF4_CALL(VSsetinterlace, part, m) == FAIL)
                return vdataFailure(vs.value, "VSsetinterlace");
    return {};
}

Column Column::of(const Value& v) {
    if (v.isDeferred()) {
        Column c;
        c.source = Source::Deferred;
        c.count = v.numel();
        c.deferred = v;
        return c;
    }
    if (v.isChar()) return ofText(v.chars());
    if (v.isNumberLike()) return of(v.numbers(), v.classId());
    Column c;
    c.source = Source::None;
    c.count = v.numel();
    return c;
}

Result<std::int32_t> vsWrite(VdataId vs, const std::vector<Value>& fields) {
    std::vector<Column> columns;
    columns.reserve(fields.size());
    for (const Value& v : fields) columns.push_back(Column::of(v));
    return vsWrite(vs, std::span<const Column>(columns));
}

Result<std::int32_t> vsWrite(VdataId vs, std::span<const Column> fields) {
    const VdataState* st = chainOf(vs.value);
    if (!st) return writeRecords(vs.value, fields.data(), fields.size());
    // Each vdata of the chain takes its own fields' values; all hold the same records.
    if (fields.size() < st->names.size()) return vdataFailure(vs.value, "VSwrite");
    std::vector<int32> ids{vs.value};
    ids.insert(ids.end(), st->parts.begin(), st->parts.end());
    const std::size_t total = st->names.size();
    int32 written = -1;
    for (std::size_t p = 0; p < ids.size(); ++p) {
        const std::size_t first = p * kSafeFieldCount;
        const std::size_t count = std::min<std::size_t>(total - first, kSafeFieldCount);
        const Result<int32> r = writeRecords(ids[p], fields.data() + first, count);
        if (!r) return vdataFailure(vs.value, "VSwrite");
        if (p > 0 && *r != written) return vdataFailure(vs.value, "VSwrite");
        written = *r;
    }
    return written;
}

namespace {

// Columns shorter than this are read at once: leaving them would save little.
constexpr std::size_t kDeferredAtLeast = std::size_t{1} << 16;

// Doubles stored one after the other from byte `start` of a file, big-endian, read when needed:
// a part at a time into a buffer that stays in the cache, and converted from there.
class StoredDoubles final : public platform::runtime::DeferredNumbers {
  public:
    StoredDoubles(std::shared_ptr<const StoredFile> file, std::uint64_t start)
        : file_(std::move(file)), start_(start) {}

    void fill(std::span<const Run> runs, std::span<double> out) const override {
        std::size_t at = 0;
        read(runs, [&](const unsigned char* part, std::size_t k) {
            convertStoredReals(part, out.data() + at, k);
            at += k;
        });
    }
    void append(std::span<const Run> runs, std::vector<double>& out) const override {
        std::size_t n = 0;
        for (const Run& r : runs) n += r.count;
        out.reserve(out.size() + n);
        read(runs, [&](const unsigned char* part, std::size_t k) {
            appendStored(out, part, DFNT_FLOAT64, k);
        });
    }

  private:
    // Hands the runs' stored bytes to `take` a part at a time (part, values in it).
    template <class Take>
    void read(std::span<const Run> runs, Take take) const {
        constexpr std::size_t kPart = std::size_t{256} << 10;
        std::unique_ptr<unsigned char[]> part(new unsigned char[kPart]);
        for (const Run& run : runs) {
            auto from = static_cast<off_t>(start_ + run.first * sizeof(double));
            for (std::size_t left = run.count; left > 0;) {
                const std::size_t k = std::min(left, kPart / sizeof(double));
                std::size_t got = 0;
                while (got < k * sizeof(double)) {
                    const ssize_t r = ::pread(file_->fd, part.get() + got,
                                              k * sizeof(double) - got,
                                              from + static_cast<off_t>(got));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0)
                        platform::runtime::error("cannot read " + file_->path + ": " +
                                                 (r < 0 ? std::string(std::strerror(errno))
                                                        : "it ends before the column does"));
                    got += static_cast<std::size_t>(r);
                }
                take(part.get(), k);
                from += static_cast<off_t>(got);
                left -= k;
            }
        }
    }

    std::shared_ptr<const StoredFile> file_;
    std::uint64_t start_;
};

// The column of `values` doubles at byte `start` of the data element open as `aid`, at `inFile`
// in the file: left there when the file's own descriptor reads its first and last value as the
// library does (the file is the one the library opened); nothing otherwise.
std::optional<Value> deferredColumn(int32 aid, const std::shared_ptr<const StoredFile>& file,
                                    std::uint64_t inFile, std::size_t start, std::size_t values) {
    for (const std::size_t k : {std::size_t{0}, values - 1}) {
        unsigned char library[sizeof(double)], own[sizeof(double)];
        if (HDF4_CALL(Hseek, aid, static_cast<int32>(start + k * sizeof(double)), DF_START) ==
                FAIL ||
            Hread(aid, sizeof library, library) != static_cast<int32>(sizeof library))
            return std::nullopt;
        if (::pread(file->fd, own, sizeof own, static_cast<off_t>(inFile + k * sizeof(double))) !=
                static_cast<ssize_t>(sizeof own) ||
            std::memcmp(library, own, sizeof own) != 0)
            return std::nullopt;
    }
    return Value::deferredRow(values, std::make_shared<StoredDoubles>(file, inFile));
}

// A field of a vdata stored field after field: its type, its values per record and its block's
// place in the data element.
struct StoredField {
    int32 type;
    std::size_t order;
    std::size_t offset;
};

// The selected fields of a vdata stored field after field, records `from` to `from + n` of its
// `available`, read from its data element as the file holds them and put in native order here.
// The library's own read of such a vdata converts the whole table byte by byte into a buffer of
// its own and then copies it; this reads each field's records once. Empty (nothing read) when a
// field is not in the file's standard big-endian form or the element is not the size its fields
// give: the library reads those. A failed read is reported as the library's read. With `into`,
// the fields, numbers all, are appended to it one after the other and no arrays are returned.
std::optional<Result<std::vector<Value>>> readStored(int32 id, const VdataState& st,
                                                     int32 available, int32 from, int32 n,
                                                     bool numbersAsDouble,
                                                     std::vector<double>* into = nullptr) {
    const int32 count = HDF4_CALL(VFnfields, id);
    if (count == FAIL || count < 1) return std::nullopt;
    std::vector<StoredField> fields;
    std::size_t total = 0;
    for (int32 i = 0; i < count; ++i) {
        const int32 type = HDF4_CALL(VFfieldtype, id, i);
        const int32 order = HDF4_CALL(VFfieldorder, id, i);
        const int32 size = HDF4_CALL(VFfieldesize, id, i);
        if (type == FAIL || order < 1 || size == FAIL || (type & (DFNT_NATIVE | DFNT_LITEND)))
            return std::nullopt;
        if (!withNativeType(type, []<class>() {})) return std::nullopt;
        const std::size_t o = static_cast<std::size_t>(order);
        if (static_cast<std::size_t>(size) != o * nativeSize(type)) return std::nullopt;
        fields.push_back({type, o, total});
        total += o * nativeSize(type) * static_cast<std::size_t>(available);
    }
    for (const int32 idx : st.selected)
        if (idx < 0 || idx >= count ||
            (into && classOf(fields[static_cast<std::size_t>(idx)].type) == ClassId::Char))
            return std::nullopt;
    const int32 ref = HDF4_CALL(VSQueryref, id);
    if (ref == FAIL || total > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const int32 aid = HDF4_CALL(Hstartread, st.file, DFTAG_VS, static_cast<uint16>(ref));
    if (aid == FAIL) return std::nullopt;
    int32 length = 0, offset = 0;
    int16 special = 0;
    if (HDF4_CALL(Hinquire, aid, nullptr, nullptr, nullptr, &length, &offset, nullptr, nullptr,
                  &special) == FAIL ||
        static_cast<std::size_t>(length) != total) {
        (void)HDF4_CALL(Hendaccess, aid);
        return std::nullopt;
    }
    // Counted as the library's read, which it stands for.
    if (injected("VSread")) {
        (void)HDF4_CALL(Hendaccess, aid);
        return Result<std::vector<Value>>(vdataFailure(id, "VSread"));
    }
    // Each field's records are read in parts through a small buffer that stays in the cache, and
    // converted from there.
    constexpr std::size_t kPart = std::size_t{256} << 10;
    std::unique_ptr<unsigned char[]> part;
    // The field's records lie one after the other from `start`: one seek, then reads in order.
    auto read = [&](std::size_t bytes, unsigned char* to) {
        return noted((errno = 0, Hread(aid, static_cast<int32>(bytes), to))) ==
               static_cast<int32>(bytes);
    };
    std::vector<Value> out;
    out.reserve(st.selected.size());
    // A long column of doubles in one piece of a file that reads its columns when needed is left
    // where it is.
    const std::shared_ptr<const StoredFile> deferring = [&]() -> std::shared_ptr<const StoredFile> {
        const auto it = reg().deferring.find(st.file);
        if (into || special != 0 || offset <= 0 || it == reg().deferring.end()) return nullptr;
        if (static_cast<std::uint64_t>(offset) + total > it->second->size) return nullptr;
        return it->second;
    }();
    bool ok = true;
    for (const int32 idx : st.selected) {
        const StoredField& f = fields[static_cast<std::size_t>(idx)];
        const std::size_t esize = nativeSize(f.type);
        const std::size_t values = f.order * static_cast<std::size_t>(n);
        const std::size_t start = f.offset + static_cast<std::size_t>(from) * f.order * esize;
        if (deferring && (f.type & ~DFNT_NATIVE) == DFNT_FLOAT64 && f.order == 1 &&
            values >= kDeferredAtLeast) {
            if (std::optional<Value> column =
                    deferredColumn(aid, deferring, static_cast<std::uint64_t>(offset) + start,
                                   start, values)) {
                out.push_back(std::move(*column));
                continue;
            }
        }
        ok = HDF4_CALL(Hseek, aid, static_cast<int32>(start), DF_START) != FAIL;
        if (classOf(f.type) == ClassId::Char) {
            Value text = Value::zeros(f.order, static_cast<std::size_t>(n), ClassId::Char);
            ok = ok && read(values, reinterpret_cast<unsigned char*>(text.mutableChars().data()));
            out.push_back(std::move(text));
        } else {
            if (!part) part.reset(new unsigned char[kPart]);
            std::vector<double> own;
            std::vector<double>& v = into ? *into : own;
            v.reserve(v.size() + values);
            const std::size_t per = kPart / esize;
            for (std::size_t done = 0; ok && done < values; done += per) {
                const std::size_t k = std::min(per, values - done);
                ok = read(k * esize, part.get());
                if (ok) appendStored(v, part.get(), f.type, k);
            }
            if (!into)
                out.push_back(
                    Value::matrixOfClass(f.order, static_cast<std::size_t>(n), std::move(v),
                                         numbersAsDouble ? ClassId::Double : classOf(f.type)));
        }
        if (!ok) break;
    }
    (void)HDF4_CALL(Hendaccess, aid);
    if (!ok) return Result<std::vector<Value>>(vdataFailure(id, "VSread"));
    return Result<std::vector<Value>>(std::move(out));
}

}  // namespace

std::optional<Result<std::int32_t>> vsReadNumbers(VdataId vs, std::int32_t n,
                                                  std::vector<double>& into) {
    const int32 id = vs.value;
    std::vector<FieldLayout> layout;
    if (!selectedLayout(id, layout) || n <= 0) return std::nullopt;
    for (const FieldLayout& f : layout)
        if (f.order != 1) return std::nullopt;
    const int32 available = HDF4_CALL(VSelts, id);
    if (available == FAIL || HDF4_CALL(VSgetinterlace, id) != NO_INTERLACE) return std::nullopt;
    VdataState& st = *stateOf(id);
    n = std::min(n, available - st.position);
    if (n <= 0) return std::nullopt;
    const std::size_t before = into.size();
    auto stored = readStored(id, st, available, st.position, n, true, &into);
    if (!stored) return std::nullopt;
    if (!*stored) {
        into.resize(before);
        return Result<std::int32_t>(stored->status());
    }
    st.position += n;
    return Result<std::int32_t>(n);
}

Result<std::vector<Value>> vsRead(VdataId vs, std::int32_t n, bool numbersAsDouble) {
    const int32 id = vs.value;
    // The class a field's values read as.
    auto classFor = [numbersAsDouble](int32 type) {
        const ClassId cls = classOf(type);
        return numbersAsDouble && cls != ClassId::Char ? ClassId::Double : cls;
    };
    std::vector<FieldLayout> layout;
    if (!selectedLayout(id, layout) || n < 0) return vdataFailure(id, "VSread");
    const int32 available = HDF4_CALL(VSelts, id);
    if (available == FAIL) return vdataFailure(id, "VSelts");
    VdataState& st = *stateOf(id);
    n = std::min(n, available - st.position);
    std::vector<Value> out(layout.size());
    if (n <= 0) {
        for (std::size_t k = 0; k < layout.size(); ++k)
            out[k] = Value::zeros(layout[k].order, 0, classFor(layout[k].type));
        return out;
    }
    std::size_t recordBytes = 0;
    for (const auto& f : layout) recordBytes += f.order * f.esize;
    const int32 interlace = HDF4_CALL(VSgetinterlace, id);
    if (interlace == FAIL) return vdataFailure(id, "VSgetinterlace");
    if (interlace == NO_INTERLACE) {
        if (auto stored = readStored(id, st, available, st.position, n, numbersAsDouble)) {
            if (*stored) st.position += n;
            return std::move(*stored);
        }
        // The library reads a vdata stored field by field correctly only whole and from its first
        // record, so it is read so and the records asked for are taken from it.
        std::unique_ptr<unsigned char[]> buf(
            new unsigned char[recordBytes * static_cast<std::size_t>(available)]);
        if (HDF4_CALL(VSseek, id, 0) == FAIL) return vdataFailure(id, "VSseek");
        if (HDF4_CALL(VSread, id, buf.get(), available, NO_INTERLACE) != available)
            return vdataFailure(id, "VSread");
        std::size_t off = 0;
        for (std::size_t k = 0; k < layout.size(); ++k) {
            const FieldLayout& f = layout[k];
            const std::size_t skip = static_cast<std::size_t>(st.position) * f.order * f.esize;
            out[k] = unpack(buf.get() + off + skip, f.type, f.order, static_cast<std::size_t>(n),
                            numbersAsDouble);
            off += f.order * f.esize * static_cast<std::size_t>(available);
        }
        st.position += n;
        return out;
    }
    // Slices through a small staging buffer: a large table costs its result arrays only, each
    // built as the slices come.
    std::vector<std::vector<double>> numbers(layout.size());
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const FieldLayout& f = layout[k];
        if (classOf(f.type) == ClassId::Char)
            out[k] = Value::zeros(f.order, static_cast<std::size_t>(n), ClassId::Char);
        else
            numbers[k].reserve(f.order * static_cast<std::size_t>(n));
    }
    const auto slice = static_cast<int32>(
        std::clamp<std::size_t>((std::size_t{8} << 20) / std::max<std::size_t>(recordBytes, 1), 1,
                                static_cast<std::size_t>(n)));
    std::unique_ptr<unsigned char[]> buf(
        new unsigned char[recordBytes * static_cast<std::size_t>(slice)]);
    int32 got = 0;
    while (got < n) {
        const int32 want = std::min(slice, n - got);
        const int32 r = HDF4_CALL(VSread, id, buf.get(), want, NO_INTERLACE);
        if (r == FAIL || r <= 0) break;
        // The blocks lie field after field, each sized for the records asked.
        std::size_t off = 0;
        for (std::size_t k = 0; k < layout.size(); ++k) {
            const FieldLayout& f = layout[k];
            const std::size_t first = static_cast<std::size_t>(got) * f.order;
            const std::size_t count = static_cast<std::size_t>(r) * f.order;
            if (out[k].isChar())
                std::memcpy(out[k].mutableChars().data() + first, buf.get() + off, count);
            else
                appendUnpacked(numbers[k], buf.get() + off, f.type, count);
            off += f.order * f.esize * static_cast<std::size_t>(want);
        }
        got += r;
        if (r < want) break;
    }
    if (got == 0) return vdataFailure(id, "VSread");
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const std::size_t order = layout[k].order;
        if (out[k].isChar()) {
            if (got < n) out[k].resize(order, static_cast<std::size_t>(got));
        } else {
            out[k] = Value::matrixOfClass(order, static_cast<std::size_t>(got),
                                          std::move(numbers[k]), classFor(layout[k].type));
        }
    }
    st.position += got;
    return out;
}

Result<std::int32_t> vsElts(VdataId vs) {
    const int32 n = HDF4_CALL(VSelts, vs.value);
    if (n == FAIL) return vdataFailure(vs.value, "VSelts");
    return n;
}

Result<VdataInquiry> vsInquire(VdataId vs) {
    VdataInquiry q;
    const Result<std::int32_t> n = vsElts(vs);
    if (!n) return n.status();
    q.records = *n;
    const int32 il = HDF4_CALL(VSgetinterlace, vs.value);
    if (il == FAIL) return vdataFailure(vs.value, "VSgetinterlace");
    q.interlace = il == NO_INTERLACE ? Interlace::No : Interlace::Full;
    Result<std::vector<std::string>> fields = vsGetFields(vs);
    if (!fields) return fields.status();
    q.fields = std::move(*fields);
    Result<std::string> name = vsGetName(vs);
    if (!name) return name.status();
    q.name = std::move(*name);
    const std::string list = joinNames(q.fields);
    q.recordSize =
        q.fields.empty() ? 0 : HDF4_CALL(VSsizeof, vs.value, const_cast<char*>(list.c_str()));
    if (q.recordSize == FAIL) return vdataFailure(vs.value, "VSsizeof");
    return q;
}

Result<std::int32_t> vsFIndex(VdataId vs, const std::string& field) {
    int32 idx = -1;
    intn s = HDF4_CALL(VSfindex, vs.value, field.c_str(), &idx);
    if (const VdataState* st = chainOf(vs.value); s == FAIL && st) {
        for (std::size_t p = 0; p < st->parts.size() && s == FAIL; ++p) {
            s = HDF4_CALL(VSfindex, st->parts[p], field.c_str(), &idx);
            idx += static_cast<int32>((p + 1) * kSafeFieldCount);
        }
    }
    if (s == FAIL) return vdataFailure(vs.value, "VSfindex");
    return idx;
}

Result<Ref> vsFind(FileId file, const std::string& name) {
    const int32 ref = HDF4_CALL(VSfind, file.value, name.c_str());
    if (ref == FAIL) return fileFailure(file.value, "VSfind");
    return ref;
}

Result<Ref> vsGetId(FileId file, Ref ref) {
    const int32 next = HDF4_CALL(VSgetid, file.value, ref);
    if (next == FAIL) return fileFailure(file.value, "VSgetid");
    return next;
}

Result<Ref> vsQueryRef(VdataId vs) {
    const int32 ref = HDF4_CALL(VSQueryref, vs.value);
    if (ref == FAIL) return vdataFailure(vs.value, "VSQueryref");
    return ref;
}

Result<std::int32_t> vsFindAttr(VdataId vs, std::int32_t field, const std::string& name) {
    const intn idx = HDF4_CALL(VSfindattr, vs.value, field, name.c_str());
    if (idx == FAIL) return vdataFailure(vs.value, "VSfindattr");
    return idx;
}

Result<std::int32_t> vsNAttrs(VdataId vs) {
    const intn n = HDF4_CALL(VSnattrs, vs.value);
    if (n == FAIL) return vdataFailure(vs.value, "VSnattrs");
    return n;
}

Result<AttributeInfo> vsAttrInfo(VdataId vs, std::int32_t field, std::int32_t index) {
    return attributeInfo(
        [&](char* name, int32* type, int32* count, int32* size) {
            return HDF4_CALL(VSattrinfo, vs.value, field, index, name, type, count, size);
        },
        vdataFailure(vs.value, "VSattrinfo"));
}

Result<Value> vsGetAttr(VdataId vs, std::int32_t field, std::int32_t index) {
    return readAttribute(
        [&](char* name, int32* type, int32* count, int32* size) {
            return HDF4_CALL(VSattrinfo, vs.value, field, index, name, type, count, size);
        },
        [&](void* buf) { return HDF4_CALL(VSgetattr, vs.value, field, index, buf); },
        vdataFailure(vs.value, "VSgetattr"));
}

Status vsSetAttr(VdataId vs, std::int32_t field, const std::string& name, const Value& value) {
    int32 target = vs.value;
    // A field of a chained table lives in the part that holds it.
    if (const VdataState* st = chainOf(vs.value); st && field >= kSafeFieldCount) {
        const auto p = static_cast<std::size_t>(field / kSafeFieldCount);
        if (p <= st->parts.size()) {
            target = st->parts[p - 1];
            field %= kSafeFieldCount;
        }
    }
    const bool ok = storeAttribute(value, [&](int32 type, int32 count, const void* data) {
        return HDF4_CALL(VSsetattr, target, field, name.c_str(), type, count, data);
    });
    return ok ? Status() : vdataFailure(vs.value, "VSsetattr");
}

// ---------------------------------------------------------------------------------------------
// Chains.

bool isChainPart(VdataId vs) {
    const Result<std::string> cls = vsGetClass(vs);
    return cls && *cls == kChainPartClass;
}

bool isChainPartRef(FileId file, Ref ref) {
    Result<VdataId> id = vsAttach(file, ref, "r");
    if (!id) return false;
    const bool part = isChainPart(*id);
    (void)vsDetach(*id);
    return part;
}

Result<std::vector<Ref>> chainPartRefs(VdataId head) {
    const intn idx = HDF4_CALL(VSfindattr, head.value, _HDF_VDATA, kChainPartsAttribute);
    if (idx == FAIL) return std::vector<Ref>{};  // not a chain
    Result<Value> refs = vsGetAttr(head, kTableAttribute, idx);
    if (!refs) return refs.status();
    std::vector<Ref> out;
    if (refs->isNumberLike())
        for (double r : refs->numbers()) out.push_back(static_cast<Ref>(r));
    return out;
}

ChainedTable::ChainedTable(FileId file, VdataId head) {
    ids_.push_back(head);
    if (!head.valid()) return;
    for (const Ref ref : chainPartRefs(head).valueOr({})) {
        const Result<VdataId> part = vsAttach(file, ref, "r");
        if (!part) break;
        ids_.push_back(*part);
    }
}

ChainedTable::~ChainedTable() {
    for (std::size_t i = 1; i < ids_.size(); ++i) (void)vsDetach(ids_[i]);
}

// ---------------------------------------------------------------------------------------------
// Handles.

Result<File> File::open(const std::filesystem::path& path, Access access) {
    Result<FileId> id = openFile(path.string(), access);
    if (!id) return id.status();
    File f(*id, path.string());
    if (Status s = vStart(*id); !s) return s;
    return f;
}

Result<File> File::create(const std::filesystem::path& path) {
    return open(path, Access::Create);
}

std::optional<File> openLevelFile(const std::filesystem::path& folder, const std::string& name,
                                  std::string& why) {
    if (!platform::runtime::isPlainName(name)) {
        why = "not a plain file name";
        return std::nullopt;
    }
    Result<File> opened = File::open(folder / name);
    if (!opened) {
        why = opened.status().failedText();
        return std::nullopt;
    }
    return std::move(*opened);
}

Status File::setFileAttributes(const std::vector<std::pair<std::string, Value>>& attributes) {
    Result<SdId> sd = sdStart(path_, Access::Write);
    if (!sd) return sd.status();
    Status s;
    for (const auto& [name, value] : attributes) {
        if (!canBeAttribute(value)) continue;
        s = sdSetAttr(*sd, name, value);
        if (!s) break;
    }
    if (!s) {
        (void)sdEnd(*sd);
        return s;
    }
    return sdEnd(*sd);
}

Result<Vgroup> File::newVgroup(const std::string& name, const std::string& cls) {
    Result<VgroupId> id = vAttach(id_, -1, "w");
    if (!id) return id.status();
    Vgroup vg(*id);
    if (Status s = vSetName(*id, name); !s) return s;
    if (Status s = vSetClass(*id, cls); !s) return s;
    return vg;
}

Result<Vdata> File::newVdata(const std::string& name, const std::string& cls) {
    Result<VdataId> id = vsAttach(id_, -1, "w");
    if (!id) return id.status();
    Vdata vs(*id);
    if (Status s = vsSetName(*id, name); !s) return s;
    if (Status s = vsSetClass(*id, cls); !s) return s;
    return vs;
}

Result<Vdata> File::attachVdata(Ref ref, const std::string& access) {
    Result<VdataId> id = vsAttach(id_, ref, access);
    if (!id) return id.status();
    return Vdata(*id);
}

Result<Vgroup> File::attachVgroup(Ref ref, const std::string& access) {
    Result<VgroupId> id = vAttach(id_, ref, access);
    if (!id) return id.status();
    return Vgroup(*id);
}

Status File::commit() {
    const FileId id = id_;
    if (Status s = vEnd(id); !s) return s;
    if (Status s = closeFile(id); !s) {
        // A failed close leaves the file open: release it and drop a created file.
        abandonFile(id);
        id_ = FileId{};
        return s;
    }
    id_ = FileId{};
    return {};
}

Status Vgroup::insert(const Vdata& vs) const {
    const Result<std::int32_t> r = vInsert(id_, vs.id());
    return r ? Status() : r.status();
}

Status Vdata::defineFields(const std::vector<FieldSpec>& fields) const {
    std::vector<std::string> names;
    for (const FieldSpec& f : fields) {
        if (Status s = vsFDefine(id_, f.name, f.type, f.order); !s) return s;
        names.push_back(f.name);
    }
    if (Status s = vsSetFields(id_, names); !s) return s;
    for (std::size_t k = 0; k < fields.size(); ++k)
        for (const auto& [name, value] : fields[k].attributes)
            if (Status s = vsSetAttr(id_, static_cast<std::int32_t>(k), name, value); !s) return s;
    return {};
}

Status Vdata::write(const std::vector<Value>& fields) const {
    const Result<std::int32_t> r = vsWrite(id_, fields);
    return r ? Status() : r.status();
}

Status Vdata::write(std::span<const Column> fields) const {
    const Result<std::int32_t> r = vsWrite(id_, fields);
    return r ? Status() : r.status();
}

#undef HDF4_CALL

}  // namespace kelvara::hdf4
