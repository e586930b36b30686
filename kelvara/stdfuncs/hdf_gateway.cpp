#include "hdf_gateway.h"

#include <mfhdf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::ClassId;
using platform::runtime::error;
using platform::runtime::Value;

namespace {

// ---------------------------------------------------------------------------------------------
// Open identifiers, so that "closeall" can release whatever a failed step left open.

struct FieldDefinition {
    std::string name;
    int32 type;
    int32 order;
};

struct VdataState {
    std::vector<int32> selected;           // field indices chosen by the last "setfields"
    std::vector<std::string> names;        // and their names
    int32 position = 0;                    // the next record "read" reads
    int32 file = -1;                       // the file it belongs to
    bool created = false;                  // attached as a new vdata for writing
    std::vector<FieldDefinition> defined;  // its "fdefine"s, for the parts of a chain
    std::vector<int32> parts;              // continuation vdatas of a chained table
};

struct OpenIds {
    std::set<int32> files;
    std::map<int32, int> vStarted;  // file id -> number of Vstart calls not yet ended
    std::set<int32> sds;
    std::map<int32, int32> vgroups;  // vgroup id -> its file
    std::unordered_map<int32, VdataState> vdatas;
    // Files being created are written under a temporary name beside the final one and renamed
    // when they are closed, so a failed step never leaves a half-written file under the real name.
    struct Creating {
        std::string path, temp;
    };
    std::map<int32, Creating> creating;

    // The name under which `path` is open for creation now (SD access goes to the same file).
    std::string openName(const std::string& path) const {
        for (const auto& [id, c] : creating)
            if (c.path == path) return c.temp;
        return path;
    }

    // Closes a file; a created file takes its final name only when `keep`.
    intn closeHFile(int32 fid, bool keep) {
        if (Hclose(fid) == FAIL) return FAIL;  // still open: nothing to rename or remove yet
        intn s = SUCCEED;
        if (auto it = creating.find(fid); it != creating.end()) {
            std::error_code ec;
            if (keep) {
                std::filesystem::rename(it->second.temp, it->second.path, ec);
                if (ec) s = FAIL;
            }
            if (!keep || s == FAIL) std::filesystem::remove(it->second.temp, ec);
            creating.erase(it);
        }
        return s;
    }

    int count() const {
        int n = static_cast<int>(files.size() + sds.size() + vgroups.size() + vdatas.size());
        for (const auto& [id, k] : vStarted) n += k;
        return n;
    }

    void closeAll() {
        for (const auto& [id, st] : vdatas) VSdetach(id);
        vdatas.clear();
        for (const auto& [id, file] : vgroups) Vdetach(id);
        vgroups.clear();
        for (auto& [id, k] : vStarted)
            while (k-- > 0) Vend(id);
        vStarted.clear();
        for (int32 id : sds) SDend(id);
        sds.clear();
        for (int32 id : files) closeHFile(id, false);
        files.clear();
    }

    // Everything opened on one file, then the file itself.
    void closeFile(int32 fid) {
        for (auto it = vdatas.begin(); it != vdatas.end();) {
            if (it->second.file != fid) {
                ++it;
                continue;
            }
            VSdetach(it->first);
            it = vdatas.erase(it);
        }
        for (auto it = vgroups.begin(); it != vgroups.end();) {
            if (it->second != fid) {
                ++it;
                continue;
            }
            Vdetach(it->first);
            it = vgroups.erase(it);
        }
        if (auto it = vStarted.find(fid); it != vStarted.end()) {
            while (it->second-- > 0) Vend(fid);
            vStarted.erase(it);
        }
        if (files.erase(fid)) closeHFile(fid, false);
    }
};

OpenIds& openIds() {
    static OpenIds ids;
    return ids;
}

// The state of a table written as a chain (its head), or nullptr.
const VdataState* chainOf(int32 vs) {
    auto it = openIds().vdatas.find(vs);
    return it != openIds().vdatas.end() && !it->second.parts.empty() ? &it->second : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Arguments.

struct Call {
    std::string iface;
    std::string word;
    const Args& args;  // the routine's arguments, after the selector and the word

    [[noreturn]] void fail(const std::string& what) const {
        error("Zorvat:hdf:badArgument", "HDF4 " + iface + " \"" + word + "\": " + what);
    }
    void need(std::size_t n) const {
        if (args.size() < n)
            fail("expects " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + ", got " +
                 std::to_string(args.size()) + ".");
    }
    double num(std::size_t i) const {
        need(i + 1);
        const Value& v = args[i];
        if (!v.isNumberLike() || v.isEmpty())
            fail("argument " + std::to_string(i + 1) + " must be a number.");
        return v.numbers()[0];
    }
    int32 id(std::size_t i) const {
        const double d = num(i);
        if (!(d >= -2147483648.0 && d <= 2147483647.0) ||
            d != static_cast<double>(static_cast<int32>(d)))
            fail("argument " + std::to_string(i + 1) + " must be a whole number.");
        return static_cast<int32>(d);
    }
    std::string text(std::size_t i) const {
        need(i + 1);
        const Value& v = args[i];
        if (!v.isChar() && !(v.isEmpty() && v.isDouble()))
            fail("argument " + std::to_string(i + 1) + " must be a text.");
        return v.text();
    }
};

Value num(double d) {
    return Value(d);
}
Value status(intn s) {
    return Value(s == FAIL ? -1.0 : static_cast<double>(s));
}

// ---------------------------------------------------------------------------------------------
// Number types.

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

int32 typeFromName(const Call& c, std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    for (const auto& t : kTypeNames)
        if (name == t.name) return t.type;
    c.fail("unknown data type \"" + name + "\".");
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

// The HDF4 number type a value is stored as.
int32 typeOfValue(const Value& v) {
    switch (v.classId()) {
        case ClassId::Char:
            return DFNT_CHAR8;
        case ClassId::Single:
            return DFNT_FLOAT32;
        case ClassId::Logical:
            return DFNT_UINT8;
        case ClassId::Int8:
            return DFNT_INT8;
        case ClassId::UInt8:
            return DFNT_UINT8;
        case ClassId::Int16:
            return DFNT_INT16;
        case ClassId::UInt16:
            return DFNT_UINT16;
        case ClassId::Int32:
            return DFNT_INT32;
        case ClassId::UInt32:
            return DFNT_UINT32;
        default:
            return DFNT_FLOAT64;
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

// Writes n values of `v` (number-like or char) into dst as native values of `type`, one pass.
// Values outside an integer type's range are saturated as the array classes are.
bool pack(const Value& v, int32 type, std::size_t n, unsigned char* dst) {
    if (v.isChar()) {
        if (nativeSize(type) != 1) return false;
        std::memcpy(dst, v.chars().data(), n);
        return true;
    }
    if (!v.isNumberLike()) return false;
    const double* src = v.numbers().data();
    const ClassId cls = classOf(type);
    return withNativeType(type, [&]<class T>() {
        if constexpr (std::is_same_v<T, float64>) {
            std::memcpy(dst, src, n * sizeof(double));
        } else {
            const bool saturate =
                cls != ClassId::Single && cls != ClassId::Char && v.classId() != cls;
            for (std::size_t i = 0; i < n; ++i) {
                const T t = static_cast<T>(saturate ? platform::runtime::toIntegerClass(cls, src[i])
                                                    : src[i]);
                std::memcpy(dst + i * sizeof(T), &t, sizeof(T));
            }
        }
    });
}

// n native values of `type` as doubles, one pass.
void unpackInto(const unsigned char* src, int32 type, std::size_t n, double* dst) {
    withNativeType(type, [&]<class T>() {
        if constexpr (std::is_same_v<T, float64>) {
            std::memcpy(dst, src, n * sizeof(double));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                T t;
                std::memcpy(&t, src + i * sizeof(T), sizeof(T));
                dst[i] = static_cast<double>(t);
            }
        }
    });
}

// An rows-by-cols array of `type` from native values, one pass (no zero-filled array first).
Value unpack(const unsigned char* src, int32 type, std::size_t rows, std::size_t cols) {
    const ClassId cls = classOf(type);
    const std::size_t n = rows * cols;
    if (cls == ClassId::Char || n == 0) {
        Value out = Value::zeros(rows, cols, cls);
        if (n) std::memcpy(out.mutableChars().data(), src, n);
        return out;
    }
    std::vector<double> v;
    if ((type & ~DFNT_NATIVE) == DFNT_FLOAT64 &&
        reinterpret_cast<std::uintptr_t>(src) % alignof(double) == 0) {
        const auto* d = reinterpret_cast<const double*>(src);
        v.assign(d, d + n);
    } else {
        v.resize(n);
        unpackInto(src, type, n, v.data());
    }
    return Value::matrix(rows, cols, std::move(v), cls);
}

// Stores an attribute through `set(type, count, bytes)`, typed from the value; -1 for a value
// that cannot be an attribute (not text or numbers, or empty).
template <class Set>
Results setAttribute(const Value& v, Set&& set) {
    if ((!v.isChar() && !v.isNumberLike()) || v.isEmpty()) return {num(-1)};
    const int32 type = typeOfValue(v);
    std::vector<unsigned char> buf(v.numel() * nativeSize(type) + 1);
    if (!pack(v, type, v.numel(), buf.data())) return {num(-1)};
    return {status(set(type, static_cast<int32>(v.numel()), buf.data()))};
}

// "attrinfo" (name, type, count, size, status) or "getattr" (value, status) of one attribute,
// from the library's info routine `info(name, type, count, size)` and its read routine
// `read(buffer)`. A failed query gives an empty name or value and the status -1.
template <class Info, class Read>
Results attributeQuery(bool wantInfo, Info&& info, Read&& read) {
    char name[1024] = {};
    int32 type = 0, count = 0, size = 0;
    const intn s = info(name, &type, &count, &size);
    if (wantInfo) {
        if (s == FAIL) return {Value(""), num(-1), num(-1), num(-1), num(-1)};
        return {Value(std::string(name)), num(type), num(count), num(size), num(0)};
    }
    if (s == FAIL || count < 0) return {Value(), num(-1)};
    std::vector<unsigned char> buf(std::max(static_cast<std::size_t>(count) * nativeSize(type),
                                            static_cast<std::size_t>(std::max(size, 0))) +
                                   1);
    if (read(buf.data()) == FAIL) return {Value(), num(-1)};
    if (count == 0) return {Value(), num(0)};
    return {unpack(buf.data(), type, 1, static_cast<std::size_t>(count)), num(0)};
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        out += names[i];
    }
    return out;
}

std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        out.push_back(list.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The names of all fields of a vdata, empty on failure.
bool fieldNames(int32 vs, std::vector<std::string>& names) {
    const int32 n = VFnfields(vs);
    if (n == FAIL) return false;
    names.clear();
    for (int32 i = 0; i < n; ++i) {
        const char* nm = VFfieldname(vs, i);
        if (!nm) return false;
        names.emplace_back(nm);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// H interface.

int32 accessMode(const Call& c, std::size_t i, bool sd) {
    std::string a = c.text(i);
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    if (a == "read" || a == "r") return DFACC_READ;
    if (a == "create") return DFACC_CREATE;
    if (a == "write" || a == "w") return sd ? DFACC_WRITE : DFACC_RDWR;
    if (a == "rdwr") return DFACC_RDWR;
    c.fail("unknown access mode \"" + a + "\".");
}

Results hWord(const Call& c) {
    auto& ids = openIds();
    if (c.word == "open") {
        const std::string path = c.text(0);
        const int32 mode = accessMode(c, 1, false);
        const int16 ndds =
            c.args.size() > 2 ? static_cast<int16>(std::clamp(c.num(2), 0.0, 32767.0)) : 0;
        const std::string temp = path + ".tmp";
        const int32 fid = Hopen(mode == DFACC_CREATE ? temp.c_str() : path.c_str(), mode, ndds);
        if (fid != FAIL) {
            ids.files.insert(fid);
            if (mode == DFACC_CREATE) ids.creating[fid] = {path, temp};
        }
        return {num(fid == FAIL ? -1 : fid)};
    }
    if (c.word == "close") {
        const int32 fid = c.id(0);
        const intn s = ids.closeHFile(fid, true);
        if (s != FAIL) ids.files.erase(fid);
        return {status(s)};
    }
    c.fail("unsupported routine.");
}

// ---------------------------------------------------------------------------------------------
// SD interface (file attributes).

Results sdWord(const Call& c) {
    auto& ids = openIds();
    if (c.word == "start") {
        const std::string path = ids.openName(c.text(0));
        const int32 sd = SDstart(path.c_str(), accessMode(c, 1, true));
        if (sd != FAIL) ids.sds.insert(sd);
        return {num(sd == FAIL ? -1 : sd)};
    }
    if (c.word == "end") {
        const int32 sd = c.id(0);
        const intn s = SDend(sd);
        if (s != FAIL) ids.sds.erase(sd);
        return {status(s)};
    }
    if (c.word == "attrinfo" || c.word == "readattr") {
        const int32 sd = c.id(0);
        const int32 idx = c.id(1);
        Results r = attributeQuery(
            c.word == "attrinfo",
            [&](char* name, int32* type, int32* count, int32* size) {
                *size = 0;
                return SDattrinfo(sd, idx, name, type, count);
            },
            [&](void* buf) { return SDreadattr(sd, idx, buf); });
        // SDattrinfo has no size.
        if (c.word == "attrinfo") r.erase(r.begin() + 3);
        return r;
    }
    if (c.word == "setattr") {
        const int32 sd = c.id(0);
        const std::string name = c.text(1);
        c.need(3);
        return setAttribute(c.args[2], [&](int32 type, int32 count, const void* data) {
            return SDsetattr(sd, name.c_str(), type, count, data);
        });
    }
    c.fail("unsupported routine.");
}

// ---------------------------------------------------------------------------------------------
// V interface.

Value refRow(const std::vector<int32>& refs, std::size_t n) {
    std::vector<double> d(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(n));
    return Value::row(std::move(d));
}

Results vWord(const Call& c) {
    auto& ids = openIds();
    const std::string& w = c.word;
    if (w == "start") {
        const int32 fid = c.id(0);
        const intn s = Vstart(fid);
        if (s != FAIL) ++ids.vStarted[fid];
        return {status(s)};
    }
    if (w == "end") {
        const int32 fid = c.id(0);
        const intn s = Vend(fid);
        if (s != FAIL) {
            auto it = ids.vStarted.find(fid);
            if (it != ids.vStarted.end() && --it->second <= 0) ids.vStarted.erase(it);
        }
        return {status(s)};
    }
    if (w == "lone") {
        const int32 fid = c.id(0);
        // Room for no more references than there are, whatever the caller asks for.
        const int32 n = Vlone(fid, nullptr, 0);
        if (n == FAIL) return {Value(), num(-1)};
        const int32 room = std::clamp<int32>(c.id(1), 0, n);
        std::vector<int32> refs(static_cast<std::size_t>(room) + 1);
        if (room > 0 && Vlone(fid, refs.data(), room) == FAIL) return {Value(), num(-1)};
        return {refRow(refs, static_cast<std::size_t>(room)), num(n)};
    }
    if (w == "attach") {
        const int32 fid = c.id(0);
        const int32 ref = c.id(1);
        const std::string access = c.text(2);
        const int32 vg = Vattach(fid, ref, access.c_str());
        if (vg != FAIL) ids.vgroups[vg] = fid;
        return {num(vg == FAIL ? -1 : vg)};
    }
    if (w == "detach") {
        const int32 vg = c.id(0);
        const intn s = Vdetach(vg);
        if (s != FAIL) ids.vgroups.erase(vg);
        return {status(s)};
    }
    if (w == "getname" || w == "getclass") {
        const int32 vg = c.id(0);
        uint16 n16 = 0;
        const int32 got = w == "getname" ? Vgetnamelen(vg, &n16) : Vgetclassnamelen(vg, &n16);
        if (got == FAIL) return {Value(""), num(-1)};
        std::vector<char> buf(static_cast<std::size_t>(n16) + 2, '\0');
        const int32 s = w == "getname" ? Vgetname(vg, buf.data()) : Vgetclass(vg, buf.data());
        if (s == FAIL) return {Value(""), num(-1)};
        return {Value(std::string(buf.data())), num(0)};
    }
    if (w == "setname" || w == "setclass") {
        const int32 vg = c.id(0);
        const std::string t = c.text(1);
        return {status(w == "setname" ? Vsetname(vg, t.c_str()) : Vsetclass(vg, t.c_str()))};
    }
    if (w == "findclass") {
        const int32 fid = c.id(0);
        const std::string cls = c.text(1);
        return {num(Vfindclass(fid, cls.c_str()))};
    }
    if (w == "ntagrefs") {
        const int32 n = Vntagrefs(c.id(0));
        return {num(n == FAIL ? -1 : n)};
    }
    if (w == "gettagrefs") {
        const int32 vg = c.id(0);
        const int32 members = Vntagrefs(vg);
        if (members == FAIL) return {Value(), Value(), num(-1)};
        const int32 room = std::clamp<int32>(c.id(1), 0, members);
        std::vector<int32> tags(static_cast<std::size_t>(room) + 1), refs(tags.size());
        const int32 n = room > 0 ? Vgettagrefs(vg, tags.data(), refs.data(), room) : 0;
        if (n == FAIL) return {Value(), Value(), num(-1)};
        const auto k = static_cast<std::size_t>(std::clamp<int32>(n, 0, room));
        return {refRow(tags, k), refRow(refs, k), num(n)};
    }
    if (w == "isvs") {
        const intn r = Visvs(c.id(0), c.id(1));
        return {num(r == FAIL ? -1 : r)};
    }
    if (w == "insert") {
        const int32 vg = c.id(0);
        const int32 vs = c.id(1);
        int32 r = Vinsert(vg, vs);
        if (const VdataState* st = chainOf(vs); st && r != FAIL)
            for (int32 part : st->parts)
                if (Vinsert(vg, part) == FAIL) r = FAIL;
        return {num(r == FAIL ? -1 : r)};
    }
    if (w == "nattrs") {
        const intn n = Vnattrs(c.id(0));
        return {num(n == FAIL ? -1 : n)};
    }
    if (w == "attrinfo" || w == "getattr") {
        const int32 vg = c.id(0);
        const intn idx = c.id(1);
        return attributeQuery(
            w == "attrinfo",
            [&](char* name, int32* type, int32* count, int32* size) {
                return Vattrinfo(vg, idx, name, type, count, size);
            },
            [&](void* buf) { return Vgetattr(vg, idx, buf); });
    }
    if (w == "setattr") {
        const int32 vg = c.id(0);
        const std::string name = c.text(1);
        c.need(3);
        return setAttribute(c.args[2], [&](int32 type, int32 count, const void* data) {
            return Vsetattr(vg, name.c_str(), type, count, data);
        });
    }
    c.fail("unsupported routine.");
}

// ---------------------------------------------------------------------------------------------
// VS interface.

struct FieldLayout {
    int32 type;
    std::size_t order;
    std::size_t esize;
};

bool selectedLayout(int32 vs, std::vector<FieldLayout>& out) {
    auto it = openIds().vdatas.find(vs);
    if (it == openIds().vdatas.end() || it->second.selected.empty()) return false;
    out.clear();
    for (int32 idx : it->second.selected) {
        const int32 type = VFfieldtype(vs, idx);
        const int32 order = VFfieldorder(vs, idx);
        if (type == FAIL || order == FAIL || order < 1) return false;
        out.push_back({type, static_cast<std::size_t>(order), nativeSize(type)});
    }
    return true;
}

std::string chainPartName(const std::string& table, std::size_t part) {
    return table + ":" + std::to_string(part);
}

// Records the fields that the last "setfields" selected.
intn select(int32 vs, const std::vector<std::string>& names) {
    VdataState& st = openIds().vdatas[vs];
    st.selected.clear();
    st.names = names;
    for (const auto& nm : names) {
        int32 idx = -1;
        if (VSfindex(vs, nm.c_str(), &idx) == FAIL) return FAIL;
        st.selected.push_back(idx);
    }
    return 0;
}

// A new table of more fields than one vdata holds: the vdata keeps the first 255, continuation
// vdatas in the same file take 255 each, defined like the fields the caller defined, and the
// head lists their references. Nothing is created unless every field was defined.
intn setChainedFields(int32 vs, const std::vector<std::string>& names) {
    auto& ids = openIds();
    auto it = ids.vdatas.find(vs);
    if (it == ids.vdatas.end() || !it->second.created || !it->second.parts.empty()) return FAIL;
    const VdataState head = it->second;
    auto definition = [&](const std::string& name) -> const FieldDefinition* {
        for (const auto& d : head.defined)
            if (d.name == name) return &d;
        return nullptr;
    };
    for (const auto& nm : names)
        if (!definition(nm)) return FAIL;
    const std::size_t per = kHdf4SafeFieldCount;
    auto listOf = [&](std::size_t first) {
        std::string list;
        for (std::size_t k = first; k < std::min(names.size(), first + per); ++k) {
            if (k > first) list += ',';
            list += names[k];
        }
        return list;
    };
    if (VSsetfields(vs, listOf(0).c_str()) == FAIL) return FAIL;
    char name[VSNAMELENMAX + 2] = {};
    VSgetname(vs, name);
    const int32 interlace = VSgetinterlace(vs);
    std::vector<int32> parts;
    std::vector<double> refs;
    intn s = 0;
    for (std::size_t first = per; first < names.size(); first += per) {
        const int32 part = VSattach(head.file, -1, "w");
        if (part == FAIL) {
            s = FAIL;
            break;
        }
        parts.push_back(part);
        VdataState& ps = ids.vdatas[part];
        ps.file = head.file;
        ps.created = true;
        for (std::size_t k = first; k < std::min(names.size(), first + per); ++k) {
            const FieldDefinition* d = definition(names[k]);
            if (VSfdefine(part, d->name.c_str(), d->type, d->order) == FAIL) s = FAIL;
        }
        const std::string list = listOf(first);
        if (VSsetfields(part, list.c_str()) == FAIL || select(part, splitNames(list)) == FAIL ||
            VSsetclass(part, kHdf4ChainPartClass) == FAIL ||
            VSsetname(part, chainPartName(name, parts.size() + 1).c_str()) == FAIL ||
            (interlace != FAIL && VSsetinterlace(part, interlace) == FAIL))
            s = FAIL;
        refs.push_back(static_cast<double>(VSQueryref(part)));
    }
    VdataState& st = ids.vdatas[vs];
    st.parts = parts;
    if (s == FAIL) return FAIL;
    if (select(vs, std::vector<std::string>(names.begin(), names.begin() + per)) == FAIL)
        return FAIL;
    st.names = names;
    const Value refRow = Value::row(refs);
    return setAttribute(refRow,
                        [&](int32 type, int32 count, const void* data) {
                            return VSsetattr(vs, _HDF_VDATA, kHdf4ChainPartsAttribute, type, count,
                                             data);
                        })[0]
                       .scalarValue() < 0
               ? FAIL
               : 0;
}

// One vdata's records from a cell array with one element per selected field.
Results writeRecords(const Call& c, int32 vs, const Value& data) {
    std::vector<FieldLayout> layout;
    if (!selectedLayout(vs, layout)) return {num(-1)};
    if (data.numel() < layout.size()) c.fail("fewer data elements than selected fields.");
    const Value& first = data.cellAt(0);
    if (first.numel() % layout[0].order != 0) return {num(-1)};
    const std::size_t nrec = first.numel() / layout[0].order;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < layout.size(); ++k) {
        if (data.cellAt(k).numel() != layout[k].order * nrec) return {num(-1)};
        bytes += layout[k].order * layout[k].esize * nrec;
    }
    if (nrec == 0) return {num(-1)};
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bytes]);
    std::size_t off = 0;
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const std::size_t n = layout[k].order * nrec;
        if (!pack(data.cellAt(k), layout[k].type, n, buf.get() + off)) return {num(-1)};
        off += n * layout[k].esize;
    }
    const int32 written = VSwrite(vs, buf.get(), static_cast<int32>(nrec), NO_INTERLACE);
    return {num(written == FAIL ? -1 : written)};
}

Results vsWrite(const Call& c) {
    const int32 vs = c.id(0);
    c.need(2);
    const Value& data = c.args[1];
    if (!data.isCell()) c.fail("the records must be a cell array with one element per field.");
    const VdataState* st = chainOf(vs);
    if (!st) return writeRecords(c, vs, data);
    // Each vdata of the chain takes its own fields' elements; all hold the same records.
    if (data.numel() < st->names.size()) c.fail("fewer data elements than selected fields.");
    std::vector<int32> ids{vs};
    ids.insert(ids.end(), st->parts.begin(), st->parts.end());
    double written = -1;
    for (std::size_t p = 0; p < ids.size(); ++p) {
        const std::size_t first = p * kHdf4SafeFieldCount;
        const std::size_t last = std::min(st->names.size(), first + kHdf4SafeFieldCount);
        std::vector<Value> slice;
        for (std::size_t k = first; k < last; ++k) slice.push_back(data.cellAt(k));
        const double r = writeRecords(c, ids[p], Value::cellRow(std::move(slice)))[0].scalarValue();
        if (r < 0 || (p > 0 && r != written)) return {num(-1)};
        written = r;
    }
    return {num(written)};
}

Results vsRead(const Call& c) {
    const int32 vs = c.id(0);
    int32 n = c.id(1);
    std::vector<FieldLayout> layout;
    if (!selectedLayout(vs, layout) || n < 0) return {Value(), num(-1)};
    const int32 available = VSelts(vs);
    if (available == FAIL) return {Value(), num(-1)};
    VdataState& st = openIds().vdatas[vs];
    n = std::min(n, available - st.position);
    Value out = Value::cell(1, layout.size());
    if (n <= 0) {
        for (std::size_t k = 0; k < layout.size(); ++k)
            out.setCell(k, Value::zeros(layout[k].order, 0, classOf(layout[k].type)));
        return {out, num(0)};
    }
    std::size_t recordBytes = 0;
    for (const auto& f : layout) recordBytes += f.order * f.esize;
    if (VSgetinterlace(vs) == NO_INTERLACE) {
        // The library reads a vdata stored field by field correctly only whole and from its first
        // record, so it is read so and the records asked for are taken from it.
        std::unique_ptr<unsigned char[]> buf(
            new unsigned char[recordBytes * static_cast<std::size_t>(available)]);
        if (VSseek(vs, 0) == FAIL || VSread(vs, buf.get(), available, NO_INTERLACE) != available)
            return {Value(), num(-1)};
        std::size_t off = 0;
        for (std::size_t k = 0; k < layout.size(); ++k) {
            const FieldLayout& f = layout[k];
            const std::size_t skip = static_cast<std::size_t>(st.position) * f.order * f.esize;
            out.setCell(
                k, unpack(buf.get() + off + skip, f.type, f.order, static_cast<std::size_t>(n)));
            off += f.order * f.esize * static_cast<std::size_t>(available);
        }
        st.position += n;
        return {out, num(n)};
    }
    // Slices through a small staging buffer: a large table costs its result arrays only.
    std::vector<Value> fields;
    std::vector<unsigned char*> raw;
    for (const auto& f : layout) {
        fields.push_back(Value::zeros(f.order, static_cast<std::size_t>(n), classOf(f.type)));
        raw.push_back(
            fields.back().isChar()
                ? reinterpret_cast<unsigned char*>(fields.back().mutableChars().data())
                : reinterpret_cast<unsigned char*>(fields.back().mutableNumbers().data()));
    }
    const auto slice = static_cast<int32>(
        std::clamp<std::size_t>((std::size_t{8} << 20) / std::max<std::size_t>(recordBytes, 1), 1,
                                static_cast<std::size_t>(n)));
    std::unique_ptr<unsigned char[]> buf(
        new unsigned char[recordBytes * static_cast<std::size_t>(slice)]);
    int32 got = 0;
    while (got < n) {
        const int32 want = std::min(slice, n - got);
        const int32 r = VSread(vs, buf.get(), want, NO_INTERLACE);
        if (r == FAIL || r <= 0) break;
        // The blocks lie field after field, each sized for the records asked.
        std::size_t off = 0;
        for (std::size_t k = 0; k < layout.size(); ++k) {
            const FieldLayout& f = layout[k];
            const std::size_t first = static_cast<std::size_t>(got) * f.order;
            const std::size_t count = static_cast<std::size_t>(r) * f.order;
            if (fields[k].isChar())
                std::memcpy(raw[k] + first, buf.get() + off, count);
            else
                unpackInto(buf.get() + off, f.type, count,
                           reinterpret_cast<double*>(raw[k]) + first);
            off += f.order * f.esize * static_cast<std::size_t>(want);
        }
        got += r;
        if (r < want) break;
    }
    if (got == 0) return {Value(), num(-1)};
    for (std::size_t k = 0; k < layout.size(); ++k) {
        if (got < n) fields[k].resize(layout[k].order, static_cast<std::size_t>(got));
        out.setCell(k, std::move(fields[k]));
    }
    st.position += got;
    return {out, num(got)};
}

Results vsWord(const Call& c) {
    auto& ids = openIds();
    const std::string& w = c.word;
    if (w == "attach") {
        const int32 fid = c.id(0);
        const int32 ref = c.id(1);
        const std::string access = c.text(2);
        const int32 vs = VSattach(fid, ref, access.c_str());
        if (vs != FAIL) {
            VdataState& st = ids.vdatas[vs];
            st.file = fid;
            st.created = ref == -1 && access == "w";
        }
        return {num(vs == FAIL ? -1 : vs)};
    }
    if (w == "detach") {
        const int32 vs = c.id(0);
        bool failed = false;
        if (auto it = ids.vdatas.find(vs); it != ids.vdatas.end()) {
            for (int32 part : it->second.parts) {
                failed = VSdetach(part) == FAIL || failed;
                ids.vdatas.erase(part);
            }
            it->second.parts.clear();
        }
        const intn s = VSdetach(vs);
        if (s != FAIL) ids.vdatas.erase(vs);
        return {status(failed ? FAIL : s)};
    }
    if (w == "getname" || w == "getclass") {
        char buf[VSNAMELENMAX + 2] = {};
        const int32 s = w == "getname" ? VSgetname(c.id(0), buf) : VSgetclass(c.id(0), buf);
        if (s == FAIL) return {Value(""), num(-1)};
        return {Value(std::string(buf)), num(0)};
    }
    if (w == "setname" || w == "setclass") {
        const int32 vs = c.id(0);
        const std::string t = c.text(1);
        if (w == "setclass") return {status(VSsetclass(vs, t.c_str()))};
        intn s = VSsetname(vs, t.c_str());
        if (const VdataState* st = chainOf(vs))
            for (std::size_t p = 0; p < st->parts.size(); ++p)
                if (VSsetname(st->parts[p], chainPartName(t, p + 2).c_str()) == FAIL) s = FAIL;
        return {status(s)};
    }
    if (w == "getfields") {
        std::vector<std::string> names;
        if (!fieldNames(c.id(0), names)) return {Value(""), num(-1)};
        return {Value(joinNames(names)), num(static_cast<double>(names.size()))};
    }
    if (w == "setfields") {
        const int32 vs = c.id(0);
        const std::string list = c.text(1);
        const std::vector<std::string> names = splitNames(list);
        if (static_cast<int>(names.size()) > kHdf4SafeFieldCount)
            return {status(setChainedFields(vs, names))};
        const intn s = VSsetfields(vs, list.c_str());
        if (s == FAIL) return {num(-1)};
        return {status(select(vs, names))};
    }
    if (w == "fdefine") {
        const int32 vs = c.id(0);
        const std::string name = c.text(1);
        const int32 type = typeFromName(c, c.text(2));
        const int32 order = c.id(3);
        const intn s = VSfdefine(vs, name.c_str(), type, order);
        if (s != FAIL)
            if (auto it = ids.vdatas.find(vs); it != ids.vdatas.end())
                it->second.defined.push_back({name, type, order});
        return {status(s)};
    }
    if (w == "setinterlace") {
        const int32 vs = c.id(0);
        std::string mode = c.text(1);
        int32 m;
        if (mode == "no")
            m = NO_INTERLACE;
        else if (mode == "full")
            m = FULL_INTERLACE;
        else
            c.fail("unknown interlace mode \"" + mode + "\".");
        intn s = VSsetinterlace(vs, m);
        if (const VdataState* st = chainOf(vs))
            for (int32 part : st->parts)
                if (VSsetinterlace(part, m) == FAIL) s = FAIL;
        return {status(s)};
    }
    if (w == "write") return vsWrite(c);
    if (w == "read") return vsRead(c);
    if (w == "elts") {
        const int32 n = VSelts(c.id(0));
        return {num(n == FAIL ? -1 : n)};
    }
    if (w == "inquire") {
        const int32 vs = c.id(0);
        std::vector<std::string> names;
        const int32 n = VSelts(vs);
        const int32 il = VSgetinterlace(vs);
        char name[VSNAMELENMAX + 2] = {};
        const bool ok =
            n != FAIL && il != FAIL && fieldNames(vs, names) && VSgetname(vs, name) != FAIL;
        if (!ok) return {num(-1), num(-1), Value(""), num(-1), Value(""), num(-1)};
        const std::string list = joinNames(names);
        const int32 size = names.empty() ? 0 : VSsizeof(vs, const_cast<char*>(list.c_str()));
        return {num(n),
                Value(il == NO_INTERLACE ? "no" : "full"),
                Value(list),
                num(size == FAIL ? -1 : size),
                Value(std::string(name)),
                num(0)};
    }
    if (w == "findex") {
        int32 idx = -1;
        const int32 vs = c.id(0);
        const std::string name = c.text(1);
        intn s = VSfindex(vs, name.c_str(), &idx);
        if (const VdataState* st = chainOf(vs); s == FAIL && st) {
            for (std::size_t p = 0; p < st->parts.size() && s == FAIL; ++p) {
                s = VSfindex(st->parts[p], name.c_str(), &idx);
                idx += static_cast<int32>((p + 1) * kHdf4SafeFieldCount);
            }
        }
        if (s == FAIL) return {num(-1), num(-1)};
        return {num(idx), num(0)};
    }
    if (w == "find") {
        const int32 fid = c.id(0);
        const std::string name = c.text(1);
        return {num(VSfind(fid, name.c_str()))};
    }
    if (w == "getid") {
        const int32 ref = VSgetid(c.id(0), c.id(1));
        return {num(ref == FAIL ? -1 : ref)};
    }
    if (w == "queryref") {
        const int32 ref = VSQueryref(c.id(0));
        return {num(ref == FAIL ? -1 : ref)};
    }
    if (w == "findattr") {
        const int32 vs = c.id(0);
        const int32 field = c.id(1);
        const std::string name = c.text(2);
        const intn idx = VSfindattr(vs, field, name.c_str());
        return {num(idx == FAIL ? -1 : idx)};
    }
    if (w == "nattrs") {
        const intn n = VSnattrs(c.id(0));
        return {num(n == FAIL ? -1 : n)};
    }
    if (w == "attrinfo" || w == "getattr") {
        const int32 vs = c.id(0);
        const int32 field = c.id(1);
        const intn idx = c.id(2);
        return attributeQuery(
            w == "attrinfo",
            [&](char* name, int32* type, int32* count, int32* size) {
                return VSattrinfo(vs, field, idx, name, type, count, size);
            },
            [&](void* buf) { return VSgetattr(vs, field, idx, buf); });
    }
    if (w == "setattr") {
        int32 vs = c.id(0);
        int32 field = c.id(1);
        const std::string name = c.text(2);
        c.need(4);
        // A field of a chained table lives in the part that holds it.
        if (const VdataState* st = chainOf(vs); st && field >= kHdf4SafeFieldCount) {
            const auto p = static_cast<std::size_t>(field / kHdf4SafeFieldCount);
            if (p <= st->parts.size()) {
                vs = st->parts[p - 1];
                field %= kHdf4SafeFieldCount;
            }
        }
        return setAttribute(c.args[3], [&](int32 type, int32 count, const void* data) {
            return VSsetattr(vs, field, name.c_str(), type, count, data);
        });
    }
    c.fail("unsupported routine.");
}

Results zlWord(const Call& c) {
    if (c.word == "closeall") {
        openIds().closeAll();
        return {};
    }
    c.fail("unsupported routine.");
}

}  // namespace

Results hdf(int nargout, const Args& args) {
    if (args.size() < 2 || !args[0].isText() || !args[1].isText())
        error("Zorvat:hdf:badArgument",
              "HDF4 gateway: an interface name and a routine name are required.");
    const Args rest(args.begin() + 2, args.end());
    std::string word = args[1].text();
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    const Call c{args[0].text(), word, rest};
    Results r;
    if (c.iface == "H")
        r = hWord(c);
    else if (c.iface == "SD")
        r = sdWord(c);
    else if (c.iface == "V")
        r = vWord(c);
    else if (c.iface == "VS")
        r = vsWord(c);
    else if (c.iface == "ZL")
        r = zlWord(c);
    else
        error("Zorvat:hdf:badArgument", "HDF4 gateway: unknown interface \"" + c.iface + "\".");
    if (nargout <= 0) return r;
    if (static_cast<std::size_t>(nargout) > r.size()) platform::runtime::tooManyOutputs();
    r.resize(static_cast<std::size_t>(nargout));
    return r;
}

int hdfOpenIdentifierCount() {
    return openIds().count();
}

void hdfCloseFile(double fileId) {
    if (fileId >= -2147483648.0 && fileId <= 2147483647.0)
        openIds().closeFile(static_cast<int32>(fileId));
}

}  // namespace kelvara
