/*
 * Loads variables from version 5 MAT-files into Value objects and saves them back, using matio for
 * the format itself. A read first parses the raw bytes with StructureCheck, and matio opens the
 * file only if that pass throws nothing; Reader then turns each selected matio variable into a
 * Value, recursing through cells and structs. A save checks the names and nesting of all variables
 * before it creates a file, then Writer builds matio trees that go into a temporary file, which
 * takes the target's place as the last step. Both directions share one nesting limit and report
 * failures found here as RuntimeError.
 */
#include "matfile.h"

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>

#include "atomic_file.h"
#include "errors.h"

namespace fs = std::filesystem;

namespace platform::runtime {

namespace {

constexpr const char* kReadId = "platform:matfile:read";
constexpr const char* kWriteId = "platform:matfile:write";
// Bounds the three recursions over nested values: the structure check, the conversion and the name
// check before a save. A variable itself has depth 0 and the tests use >, so 64 levels below it
// pass and the 65th is refused.
constexpr int kMaxDepth = 64;

// Being noreturn lets callers end a switch branch or a check with it and carry on without a
// return. An empty path also drops its leading space, giving "Unable to read MAT-file: no file
// name given."
[[noreturn]] void readError(const std::string& path, const std::string& what) {
    const std::string file = path.empty() ? "" : " " + path;
    throw RuntimeError("Unable to read MAT-file" + file + ": " + what + ".", kReadId);
}

[[noreturn]] void writeError(const std::string& path, const std::string& what) {
    const std::string file = path.empty() ? "" : " " + path;
    throw RuntimeError("Unable to write MAT-file" + file + ": " + what + ".", kWriteId);
}

// The library reports through a log function; its messages are not ours to print, our errors say
// what went wrong.
void quietLog(int, char*) {}

// Has to run before any other matio call, so both readFile and matSave start with it. The
// once_flag makes repeated and concurrent calls harmless.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("kelvara", quietLog); });
}

// Closes on scope exit and drops the result of Mat_Close. matSave needs that result, so it
// releases the handle and closes it by hand.
struct MatCloser {
    void operator()(mat_t* m) const {
        if (m) Mat_Close(m);
    }
};
struct VarFreer {
    void operator()(matvar_t* v) const {
        if (v) Mat_VarFree(v);
    }
};
using MatPtr = std::unique_ptr<mat_t, MatCloser>;
using VarPtr = std::unique_ptr<matvar_t, VarFreer>;

// --- reading ----------------------------------------------------------------------------------

std::uint32_t readU32(const unsigned char* p, bool swap) {
    std::uint32_t v;
    // Copying instead of casting the pointer allows p to have any alignment. With swap, the file
    // bytes 00 00 00 0E load as 0x0E000000 on a little-endian host and become 14.
    std::memcpy(&v, p, 4);
    if (swap) v = __builtin_bswap32(v);
    return v;
}

// What the structure check learned about one variable of the file.
struct VariableInfo {
    std::string name;
    std::string unsupported;  // why it cannot be converted; empty when it can
};

// Checks the whole structure of a version 5 file before the library reads it: every data element
// lies inside its parent, dimensions agree with the data sizes, compressed variables inflate to
// what their tags say. The library trusts such numbers; a truncated or damaged file must not reach
// it.
class StructureCheck {
  public:
    StructureCheck(const std::string& path) : path_(path) {}

    // Returns one entry per variable in file order and throws on the first structural fault. The
    // byte order must be settled before the first u32 call, since that reads through swap_.
    std::vector<VariableInfo> run() {
        std::error_code ec;
        if (!fs::exists(path_, ec)) readError(path_, "no such file");
        if (fs::is_directory(path_, ec)) readError(path_, "it is a folder");
        std::ifstream in(path_, std::ios::binary);
        if (!in) readError(path_, "the file cannot be opened");
        // The whole file is held in memory, because the pointers used below and in matrix() all
        // point into this buffer.
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (in.bad()) readError(path_, "the file cannot be read");
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < 128) readError(path_, "not a MAT-file (too short for its header)");
        // The two marker bytes show the byte order of the file: "IM" means little-endian, which
        // needs no swap on a little-endian host, and "MI" means big-endian.
        if (data[126] == 'I' && data[127] == 'M')
            swap_ = false;
        else if (data[126] == 'M' && data[127] == 'I')
            swap_ = true;
        else
            readError(path_, "not a MAT-file (no version 5 header)");
        // Assembled as little-endian whatever the host is, then swapped for a big-endian file:
        // bytes 01 00 give 0x0001 and after the swap 0x0100.
        auto version = static_cast<std::uint16_t>(data[124] | (data[125] << 8));
        if (swap_) version = static_cast<std::uint16_t>((version >> 8) | (version << 8));
        if (version == 0x0200) readError(path_, "MAT-file version 7.3 (HDF5) is not supported");
        if (version != 0x0100) readError(path_, "not a MAT-file (unknown version)");

        std::vector<VariableInfo> vars;
        const unsigned char* cur = data + 128;
        const unsigned char* end = data + bytes.size();
        while (cur < end) {
            // This test also keeps end - cur - 8 below from going negative, which the cast to
            // size_t would turn into a huge limit.
            if (end - cur < 8) corrupt("truncated after its last variable");
            const std::uint32_t type = u32(cur), size = u32(cur + 4);
            if (size > static_cast<std::size_t>(end - cur - 8)) corrupt("truncated");
            VariableInfo info;
            // Errors refer to the variable by its position until matrix() has read its name and
            // replaces this text.
            variable_ = "number " + std::to_string(vars.size() + 1);
            if (type == kMatrix) {
                matrix(cur + 8, size, 0, &info);
            } else if (type == kCompressed) {
                const std::vector<unsigned char> plain = inflateVariable(cur + 8, size);
                // The inflated bytes begin with the element's own 8-byte tag, which
                // inflateVariable has already checked, so only the contents are passed on.
                matrix(plain.data() + 8, plain.size() - 8, 0, &info);
            } else {
                corrupt("unexpected data element");
            }
            // Also catches a top-level array of size zero, since matrix() returns before it
            // reaches a name in that case.
            if (info.name.empty()) corrupt("a variable without a name");
            vars.push_back(std::move(info));
            // Moves by the exact size with no rounding to 8, unlike next(), which skips padding
            // inside an array.
            cur += 8 + static_cast<std::size_t>(size);
        }
        return vars;
    }

  private:
    // Type codes of data elements. The array classes that matrix() switches on are a separate
    // numbering: 5 is int32 here but a sparse array there.
    static constexpr std::uint32_t kInt8 = 1, kInt32 = 5, kUInt32 = 6, kMatrix = 14,
                                   kCompressed = 15, kUtf8 = 16;

    // A view into the file buffer or the inflated buffer. It owns nothing and must not outlive
    // that buffer.
    struct Element {
        std::uint32_t type = 0;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
    };

    [[noreturn]] void corrupt(const std::string& what) const {
        readError(path_, "file may be corrupt (" +
                             (variable_.empty() ? what : "variable " + variable_ + ": " + what) +
                             ")");
    }

    std::uint32_t u32(const unsigned char* p) const { return readU32(p, swap_); }

    // The next data element at cur (normal or small format); cur moves past it and its padding.
    Element next(const unsigned char*& cur, const unsigned char* end) const {
        if (end - cur < 8) corrupt("data element cut short");
        Element e;
        const std::uint32_t first = u32(cur);
        // A non-zero upper half marks the small format, where tag and data share 8 bytes. The word
        // 0x00040005 means type 5 with 4 bytes of data, held in the second word.
        if ((first >> 16) != 0) {
            e.type = first & 0xFFFF;
            e.size = first >> 16;
            if (e.size > 4) corrupt("bad small data element");
            e.data = cur + 4;
            cur += 8;
            return e;
        }
        e.type = first;
        e.size = u32(cur + 4);
        if (e.size > static_cast<std::size_t>(end - cur - 8)) corrupt("data element cut short");
        e.data = cur + 8;
        // Sizes round up to a multiple of 8, so 9 bytes take up 16. The min keeps cur from passing
        // end when the last element of its parent lacks its padding.
        const std::size_t padded = (e.size + 7) / 8 * 8;
        cur += 8 + std::min(padded, static_cast<std::size_t>(end - cur - 8));
        return e;
    }

    // Bytes per item for a numeric or text type. Zero stands for a type that cannot hold array
    // data, and numericPart must test for it before dividing.
    static std::size_t typeSize(std::uint32_t t) {
        switch (t) {
            case 1:
            case 2:
            case 16:
                return 1;  // int8, uint8, utf8
            case 3:
            case 4:
            case 17:
                return 2;  // int16, uint16, utf16
            case 5:
            case 6:
            case 7:
            case 18:
                return 4;  // int32, uint32, single, utf32
            case 9:
            case 12:
            case 13:
                return 8;  // double, int64, uint64
            default:
                return 0;
        }
    }

    void numericPart(const Element& e, std::size_t numel, bool isChar) const {
        const std::size_t s = typeSize(e.type);
        if (s == 0) corrupt("unexpected data type");
        // UTF-8 takes one to four bytes per character, so the byte count can only be bracketed.
        // For 3 characters, 3 to 15 bytes pass, because the division rounds down, and 16 are
        // refused.
        if (isChar && e.type == kUtf8) {
            if (e.size < numel || e.size / 4 > numel)
                corrupt("text size does not match its dimensions");
        } else if (e.size % s != 0 || e.size / s != numel) {
            corrupt("data size does not match its dimensions");
        }
    }

    // The contents of one array (the bytes inside a matrix element's tag).
    void matrix(const unsigned char* p, std::size_t n, int depth, VariableInfo* top) {
        if (depth > kMaxDepth) corrupt("nested too deeply");
        if (n == 0) return;  // an empty array written without a header
        const unsigned char* cur = p;
        const unsigned char* end = p + n;
        const Element flags = next(cur, end);
        if (flags.type != kUInt32 || flags.size != 8) corrupt("bad array flags");
        // The first flag word carries the class in its low byte and the complex bit at 0x0800. The
        // second word is not looked at.
        const std::uint32_t flagWord = u32(flags.data);
        const unsigned cls = flagWord & 0xFF;
        const bool complex = (flagWord & 0x0800) != 0;
        const Element dims = next(cur, end);
        // Four bytes per dimension, so this admits 2 to 32 dimensions.
        if (dims.type != kInt32 || dims.size % 4 != 0 || dims.size < 8 || dims.size > 4 * 32)
            corrupt("bad dimensions");
        std::size_t numel = 1;
        for (std::size_t k = 0; k < dims.size / 4; ++k) {
            const auto d = static_cast<std::int32_t>(u32(dims.data + 4 * k));
            if (d < 0) corrupt("negative dimension");
            // Tested before the multiplication, so numel stays at or below 2^40 and cannot
            // overflow. A zero dimension is left out to avoid dividing by zero; numel then stays 0
            // whatever follows.
            if (d != 0 && numel > (std::size_t{1} << 40) / static_cast<std::size_t>(d))
                corrupt("dimensions too large");
            numel *= static_cast<std::size_t>(d);
        }
        const Element name = next(cur, end);
        if (name.type != kInt8) corrupt("bad array name");
        if (top) {
            top->name.assign(reinterpret_cast<const char*>(name.data), name.size);
            variable_ = "'" + top->name + "'";
        }
        // Records a reason instead of throwing, so a file holding such a variable can still be
        // read for its other ones. Only the first reason is kept. For nested arrays top is null
        // and nothing is recorded; Reader::convert refuses those when it meets them.
        auto mark = [&](const char* what) {
            if (top && top->unsupported.empty()) top->unsupported = what;
        };
        switch (cls) {
            case 1:  // cell
                // Each pass consumes at least an 8-byte tag, so an inflated numel ends in an error
                // from next() once the bytes run out.
                for (std::size_t i = 0; i < numel; ++i) {
                    const Element e = next(cur, end);
                    if (e.type != kMatrix) corrupt("bad cell element");
                    matrix(e.data, e.size, depth + 1, nullptr);
                }
                break;
            case 2: {  // struct
                const Element len = next(cur, end);
                if (len.type != kInt32 || len.size != 4) corrupt("bad field name length");
                const std::uint32_t fieldLen = u32(len.data);
                const Element names = next(cur, end);
                if (names.type != kInt8) corrupt("bad field names");
                // Names sit in slots of equal width: a length of 32 with 96 bytes of names means 3
                // fields. A width of zero is accepted only together with no names, which also
                // avoids a modulo by zero.
                if (fieldLen == 0 ? names.size != 0 : names.size % fieldLen != 0)
                    corrupt("bad field names");
                const std::size_t nfields = fieldLen == 0 ? 0 : names.size / fieldLen;
                // Keeps the product numel * nfields, used as the loop bound below, from
                // overflowing.
                if (nfields != 0 && numel > (std::size_t{1} << 40) / nfields)
                    corrupt("struct too large");
                for (std::size_t i = 0; i < numel * nfields; ++i) {
                    const Element e = next(cur, end);
                    if (e.type != kMatrix) corrupt("bad struct field");
                    matrix(e.data, e.size, depth + 1, nullptr);
                }
                break;
            }
            case 4:
            case 6:
            case 7:
            case 8:
            case 9:
            case 10:
            case 11:
            case 12:
            case 13:
            case 14:
            case 15:
                numericPart(next(cur, end), numel, cls == 4);
                // A complex array stores its imaginary part as a second element of the same count.
                // It is checked too, although the variable will not be converted.
                if (complex) {
                    numericPart(next(cur, end), numel, cls == 4);
                    mark("complex");
                }
                break;
            case 5:  // sparse: row indices, column starts, values; bounds only
                // The fourth element, present only for complex data, holds the imaginary values.
                for (int k = complex ? 4 : 3; k > 0; --k) (void)next(cur, end);
                mark("a sparse array");
                break;
            case 3:
            case 16:
            case 17:
                // Thrown at once rather than marked, so such a value at any depth stops the read
                // of the whole file, even when other variables were asked for.
                readError(path_, "variable " + variable_ +
                                     " holds an object or function handle, which is not supported");
            default:
                corrupt("unknown array class");
        }
    }

    // Inflates in two steps: first the 8-byte tag, then as many bytes as the tag declares. The
    // result holds both, with the contents starting at offset 8.
    std::vector<unsigned char> inflateVariable(const unsigned char* p, std::size_t n) const {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) corrupt("cannot inflate");
        // corrupt() throws from several places below, and this guard releases zlib's state on each
        // of those paths as well as on return.
        struct End {
            z_stream* z;
            ~End() { inflateEnd(z); }
        } endGuard{&zs};
        // zlib declares next_in without const by default but does not write to the input.
        zs.next_in = const_cast<Bytef*>(p);
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(n, std::numeric_limits<uInt>::max()));
        std::vector<unsigned char> out(8);
        // Fills out from the given offset to its end, continuing the same stream. The output
        // pointer is set anew on each call because the resize between the two calls may move the
        // buffer. If the input runs dry, inflate returns something other than Z_OK, so the loop
        // cannot spin.
        auto fill = [&](std::size_t from) {
            zs.next_out = out.data() + from;
            zs.avail_out = static_cast<uInt>(out.size() - from);
            while (zs.avail_out > 0) {
                const int rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END) break;
                if (rc != Z_OK) corrupt("compressed data damaged");
            }
            if (zs.avail_out != 0) corrupt("compressed data cut short");
        };
        fill(0);
        if (u32(out.data()) != kMatrix) corrupt("compressed data is not an array");
        const std::size_t size = u32(out.data() + 4);
        // zlib cannot expand by more than about 1032:1; a larger claim is damage.
        if (size > n * 1100 + 1024) corrupt("compressed size implausible");
        out.resize(8 + size);
        if (size > 0) fill(8);
        return out;
    }

    // A reference, so the string given to the constructor must outlive the check.
    const std::string& path_;
    bool swap_ = false;
    // Label of the variable being checked, for messages only. While it is empty, corrupt() reports
    // without naming a variable.
    std::string variable_;
};

// Turns one matio variable into a Value. It holds path by reference and keeps the name of the
// top-level variable, so an error deep inside a cell or struct still names the variable the caller
// knows.
struct Reader {
    const std::string& path;
    std::string variable;

    [[noreturn]] void corrupt(const std::string& what) const {
        readError(path, "file may be corrupt (variable '" + variable + "': " + what + ")");
    }
    [[noreturn]] void unsupported(const std::string& what) const {
        readError(path, "variable '" + variable + "' is " + what + ", which is not supported");
    }

    Value::Dims dims(const matvar_t* mv, std::size_t& numel) const {
        if (mv->rank < 2 || mv->rank > 32 || mv->dims == nullptr) corrupt("bad dimensions");
        Value::Dims d(mv->dims, mv->dims + mv->rank);
        numel = 1;
        for (auto x : d) {
            // The test on x alone matters once numel is 0, because the quotient test then holds
            // for any x.
            if (x > (std::size_t{1} << 40) || (x != 0 && numel > (std::size_t{1} << 40) / x))
                corrupt("dimensions too large");
            numel *= x;
        }
        return d;
    }

    // Values are built with two dimensions, all trailing ones folded into the columns. Only arrays
    // of higher rank need their real dimensions put back.
    static Value shaped(Value v, const Value::Dims& d) {
        if (d.size() > 2) v.reshape(d);
        return v;
    }

    // Element i of numeric or text data, as a double.
    double element(const matvar_t* mv, std::size_t i) const {
        const auto* p = static_cast<const unsigned char*>(mv->data);
        // The argument serves only to pass the type T; its value is ignored. 64-bit integers
        // beyond 2^53 are rounded to a double: 9007199254740993 comes out as 9007199254740992.
        auto get = [&](auto tag) {
            using T = decltype(tag);
            T v;
            std::memcpy(&v, p + i * sizeof(T), sizeof(T));
            return static_cast<double>(v);
        };
        switch (mv->data_type) {
            case MAT_T_DOUBLE:
                return get(double{});
            case MAT_T_SINGLE:
                return get(float{});
            case MAT_T_INT8:
                return get(std::int8_t{});
            case MAT_T_UINT8:
            case MAT_T_UTF8:
                return get(std::uint8_t{});
            case MAT_T_INT16:
                return get(std::int16_t{});
            case MAT_T_UINT16:
            case MAT_T_UTF16:
                return get(std::uint16_t{});
            case MAT_T_INT32:
                return get(std::int32_t{});
            case MAT_T_UINT32:
            case MAT_T_UTF32:
                return get(std::uint32_t{});
            case MAT_T_INT64:
                return get(std::int64_t{});
            case MAT_T_UINT64:
                return get(std::uint64_t{});
            default:
                corrupt("unexpected data type");
        }
    }

    void checkData(const matvar_t* mv, std::size_t numel) const {
        // An empty array may come without a data pointer, so this return has to precede the null
        // test.
        if (numel == 0) return;
        if (mv->data == nullptr) corrupt("no data");
        const std::size_t size = Mat_SizeOf(mv->data_type);
        // Dividing avoids an overflow in numel * size. Six doubles need 48 bytes; with 47 the
        // quotient is 5 and the array is refused.
        if (size == 0 || mv->nbytes / size < numel) corrupt("data shorter than its dimensions");
    }

    // Empty arrays, text, cells and structs return from inside the switch. The numeric classes and
    // logical only choose cls there and share the conversion at the end. The matio tree is only
    // read and stays owned by the caller.
    Value convert(const matvar_t* mv, int depth) {
        if (mv == nullptr) corrupt("missing element");
        if (depth > kMaxDepth) unsupported("nested too deeply");
        // Applies at every depth, which matters because the structure check records complex data
        // only for the outermost array.
        if (mv->isComplex) unsupported("complex");
        // An array element written without a header (no bytes at all) is the empty array.
        if (mv->class_type == MAT_C_EMPTY && (mv->rank < 2 || mv->dims == nullptr)) return Value();
        std::size_t n = 0;
        const Value::Dims d = dims(mv, n);
        // A 2x3x4 array gives rows = 2 and cols = 12, and shaped() later restores the three
        // dimensions.
        std::size_t cols = 1;
        for (std::size_t k = 1; k < d.size(); ++k) cols *= d[k];
        const std::size_t rows = d[0];
        ClassId cls;
        switch (mv->class_type) {
            case MAT_C_EMPTY:
                return shaped(Value::zeros(rows, cols), d);
            case MAT_C_DOUBLE:
                cls = ClassId::Double;
                break;
            case MAT_C_SINGLE:
                cls = ClassId::Single;
                break;
            case MAT_C_INT8:
                cls = ClassId::Int8;
                break;
            case MAT_C_UINT8:
                // Logical arrays have no class of their own here: they are uint8 with a flag, and
                // Writer::create stores them the same way.
                cls = mv->isLogical ? ClassId::Logical : ClassId::UInt8;
                break;
            case MAT_C_INT16:
                cls = ClassId::Int16;
                break;
            case MAT_C_UINT16:
                cls = ClassId::UInt16;
                break;
            case MAT_C_INT32:
                cls = ClassId::Int32;
                break;
            case MAT_C_UINT32:
                cls = ClassId::UInt32;
                break;
            case MAT_C_INT64:
                cls = ClassId::Int64;
                break;
            case MAT_C_UINT64:
                cls = ClassId::UInt64;
                break;
            case MAT_C_CHAR: {
                checkData(mv, n);
                Value v = Value::zeros(rows, cols, ClassId::Char);
                auto chars = v.mutableChars();
                for (std::size_t i = 0; i < n; ++i) {
                    // Text is kept as one byte per character. Code 233 becomes the byte 0xE9,
                    // while 8364 does not fit and becomes '?'.
                    const double code = element(mv, i);
                    chars[i] = code <= 255 && code >= 0
                                   ? static_cast<char>(static_cast<unsigned char>(code))
                                   : '?';
                }
                return shaped(std::move(v), d);
            }
            case MAT_C_CELL: {
                if (n > 0 && mv->data == nullptr) corrupt("no cell data");
                // The data of a cell is an array of pointers, so nbytes counts pointers and not
                // the contents of the elements.
                if (n > 0 && mv->nbytes / sizeof(matvar_t*) < n)
                    corrupt("cell data shorter than its dimensions");
                auto* const* elems = static_cast<matvar_t* const*>(mv->data);
                Value v = Value::cell(rows, cols);
                for (std::size_t i = 0; i < n; ++i) v.setCell(i, convert(elems[i], depth + 1));
                return shaped(std::move(v), d);
            }
            case MAT_C_STRUCT: {
                // The matio accessors below take a non-const pointer; the variable is not changed
                // through it.
                auto* m = const_cast<matvar_t*>(mv);
                const std::size_t nf = Mat_VarGetNumberOfFields(m);
                char* const* names = Mat_VarGetStructFieldnames(m);
                if (nf > 0 && names == nullptr) corrupt("no field names");
                std::vector<std::string> fields;
                for (std::size_t f = 0; f < nf; ++f) {
                    if (names[f] == nullptr) corrupt("missing field name");
                    fields.emplace_back(names[f]);
                }
                // setField addresses fields by name, so two equal names could not be filled
                // separately. The set drops duplicates, and a smaller size gives them away.
                if (std::set<std::string>(fields.begin(), fields.end()).size() != fields.size())
                    corrupt("repeated field name");
                if (n * nf > 0 && (mv->data == nullptr || mv->nbytes / sizeof(matvar_t*) < n * nf))
                    corrupt("struct data shorter than its dimensions");
                auto* const* elems = static_cast<matvar_t* const*>(mv->data);
                Value v = Value::structArray(rows, cols, fields);
                // All fields of one element lie together. With 2 elements and fields a and b the
                // order is a0, b0, a1, b1, so e = 1, f = 0 reads index 2.
                for (std::size_t e = 0; e < n; ++e)
                    for (std::size_t f = 0; f < nf; ++f)
                        v.setField(fields[f], convert(elems[e * nf + f], depth + 1), e);
                return shaped(std::move(v), d);
            }
            // unsupported() does not return, so these cases need no break, and the code after the
            // switch is reached only with cls set.
            case MAT_C_SPARSE:
                unsupported("a sparse array");
            case MAT_C_FUNCTION:
                unsupported("a function handle");
            case MAT_C_OBJECT:
            case MAT_C_OPAQUE:
                unsupported("an object");
            default:
                unsupported("of an unknown class");
        }
        checkData(mv, n);
        std::vector<double> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = element(mv, i);
        // Any non-zero byte counts as true and is reduced to exactly 1.
        if (cls == ClassId::Logical)
            for (auto& x : data) x = x != 0 ? 1.0 : 0.0;
        return shaped(Value::matrix(rows, cols, std::move(data), cls), d);
    }
};

// A null wanted selects all variables. Names in wanted that the file does not have are left out of
// the result without an error, and the result follows the order of the file, not of wanted.
MatVariables readFile(const std::string& path, const std::vector<std::string>* wanted) {
    initLibrary();
    if (path.empty()) readError(path, "no file name given");
    // Must come before Mat_Open, since matio relies on the sizes this pass verifies.
    const std::vector<VariableInfo> infos = StructureCheck(path).run();
    MatPtr mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat || Mat_GetVersion(mat.get()) != MAT_FT_MAT5) readError(path, "file may be corrupt");
    MatVariables out;
    std::set<std::string> seen;
    for (const auto& info : infos) {
        // Variables are fetched from matio by name, so a later one with the same name could not be
        // told apart; only the first is taken.
        if (!seen.insert(info.name).second) continue;
        if (wanted && std::find(wanted->begin(), wanted->end(), info.name) == wanted->end())
            continue;
        Reader reader{path, info.name};
        // Raised only for a selected variable, after the filter above, so an unsupported one that
        // nobody asked for does no harm.
        if (!info.unsupported.empty()) reader.unsupported(info.unsupported);
        VarPtr var(Mat_VarRead(mat.get(), info.name.c_str()));
        if (!var) reader.corrupt("its data cannot be read");
        out.push_back({info.name, reader.convert(var.get(), 0)});
    }
    return out;
}

// --- writing ----------------------------------------------------------------------------------

bool validName(std::string_view n) {
    // Accepts 1 to 63 characters: an ASCII letter, then letters, digits or underscores, so "x_1"
    // passes while "_x" and "1x" do not. The rule applies to saving only; loading asks just that a
    // name is not empty.
    if (n.empty() || n.size() > 63) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(n[0])) return false;
    return std::all_of(n.begin(), n.end(),
                       [&](char c) { return alpha(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// Works in two stages driven by matSave: checkNames for all variables first, then create for each
// one once the temporary file is open.
struct Writer {
    const std::string& path;
    std::string variable;

    [[noreturn]] void fail(const std::string& what) const {
        writeError(path, "variable '" + variable + "': " + what);
    }

    // create() recurses without a depth test of its own and relies on this pass having limited the
    // nesting.
    void checkNames(const Value& v, int depth) const {
        if (depth > kMaxDepth) fail("nested too deeply");
        if (v.isStruct()) {
            // Checked apart from the elements, so a struct array with no elements still has its
            // field names verified.
            for (const auto& f : v.fieldNames())
                if (!validName(f)) fail("invalid field name '" + f + "'");
            for (std::size_t e = 0; e < v.numel(); ++e)
                for (const auto& f : v.fieldNames()) checkNames(v.field(f, e), depth + 1);
        } else if (v.isCell()) {
            for (std::size_t i = 0; i < v.numel(); ++i) checkNames(v.cellAt(i), depth + 1);
        }
    }

    template <class T>
    VarPtr numeric(const char* name, const Value& v, matio_classes cls, matio_types type,
                   std::vector<std::size_t>& d, int flags = 0) const {
        // T must be the C type that belongs to the given matio type. This buffer ends with the
        // function, so matio has to copy it; flags must therefore not include
        // MAT_F_DONT_COPY_DATA.
        std::vector<T> data(v.numel());
        const auto nums = v.numbers();
        for (std::size_t i = 0; i < data.size(); ++i) {
            const double x = nums[i];
            // The largest int64 becomes 2^63 as a double, which no longer fits the type, so
            // comparing with >= catches it before the cast. For int8 the same branch maps 127 and
            // everything above it to 127.
            if constexpr (std::is_integral_v<T>) {
                // Saturated values at the top of the 64-bit ranges are not representable as
                // doubles.
                if (x >= static_cast<double>(std::numeric_limits<T>::max()))
                    data[i] = std::numeric_limits<T>::max();
                else if (x <= static_cast<double>(std::numeric_limits<T>::min()))
                    data[i] = std::numeric_limits<T>::min();
                else
                    data[i] = static_cast<T>(x);
            } else {
                data[i] = static_cast<T>(x);
            }
        }
        return VarPtr(Mat_VarCreate(name, cls, type, static_cast<int>(d.size()), d.data(),
                                    data.empty() ? nullptr : data.data(), flags));
    }

    // Builds the matio tree for one value and never returns null: a creation that fails leaves out
    // empty and ends in fail() below. Cell elements are passed a null name, struct fields their
    // field name.
    VarPtr create(const char* name, const Value& v) const {
        std::vector<std::size_t> d(v.dims().begin(), v.dims().end());
        VarPtr out;
        switch (v.classId()) {
            case ClassId::Double:
                out = numeric<double>(name, v, MAT_C_DOUBLE, MAT_T_DOUBLE, d);
                break;
            case ClassId::Single:
                out = numeric<float>(name, v, MAT_C_SINGLE, MAT_T_SINGLE, d);
                break;
            case ClassId::Logical:
                out = numeric<std::uint8_t>(name, v, MAT_C_UINT8, MAT_T_UINT8, d, MAT_F_LOGICAL);
                break;
            case ClassId::Int8:
                out = numeric<std::int8_t>(name, v, MAT_C_INT8, MAT_T_INT8, d);
                break;
            case ClassId::UInt8:
                out = numeric<std::uint8_t>(name, v, MAT_C_UINT8, MAT_T_UINT8, d);
                break;
            case ClassId::Int16:
                out = numeric<std::int16_t>(name, v, MAT_C_INT16, MAT_T_INT16, d);
                break;
            case ClassId::UInt16:
                out = numeric<std::uint16_t>(name, v, MAT_C_UINT16, MAT_T_UINT16, d);
                break;
            case ClassId::Int32:
                out = numeric<std::int32_t>(name, v, MAT_C_INT32, MAT_T_INT32, d);
                break;
            case ClassId::UInt32:
                out = numeric<std::uint32_t>(name, v, MAT_C_UINT32, MAT_T_UINT32, d);
                break;
            case ClassId::Int64:
                out = numeric<std::int64_t>(name, v, MAT_C_INT64, MAT_T_INT64, d);
                break;
            case ClassId::UInt64:
                out = numeric<std::uint64_t>(name, v, MAT_C_UINT64, MAT_T_UINT64, d);
                break;
            case ClassId::Char: {
                // Characters as 16-bit codes, the form every reader knows.
                const auto chars = v.chars();
                std::vector<std::uint16_t> data(chars.size());
                // Going through unsigned char prevents sign extension: the byte 0xE9 is stored as
                // 233 and not as 65513, so Reader turns it back into the same byte.
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<unsigned char>(chars[i]);
                out.reset(Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT16, static_cast<int>(d.size()),
                                        d.data(), data.empty() ? nullptr : data.data(), 0));
                break;
            }
            case ClassId::Cell: {
                // Holds the children until the cell exists. If a later element throws or the cell
                // cannot be created, they are freed from here; raw only lends their pointers to
                // matio.
                std::vector<VarPtr> elems;
                for (std::size_t i = 0; i < v.numel(); ++i)
                    elems.push_back(create(nullptr, v.cellAt(i)));
                std::vector<matvar_t*> raw;
                for (auto& e : elems) raw.push_back(e.get());
                out.reset(Mat_VarCreate(name, MAT_C_CELL, MAT_T_CELL, static_cast<int>(d.size()),
                                        d.data(), raw.empty() ? nullptr : raw.data(), 0));
                if (out)
                    for (auto& e : elems) e.release();  // now owned by the cell
                break;
            }
            case ClassId::Struct: {
                const auto& fields = v.fieldNames();
                std::vector<const char*> fieldPtrs;
                // These pointers refer to the strings in v, which stay put while the struct is
                // created.
                for (const auto& f : fields) fieldPtrs.push_back(f.c_str());
                out.reset(Mat_VarCreateStruct(name, static_cast<int>(d.size()), d.data(),
                                              fieldPtrs.empty() ? nullptr : fieldPtrs.data(),
                                              static_cast<unsigned>(fields.size())));
                if (!out) break;
                for (std::size_t e = 0; e < v.numel(); ++e)
                    for (std::size_t f = 0; f < fields.size(); ++f) {
                        VarPtr child = create(fields[f].c_str(), v.field(fields[f], e));
                        // The call hands back whatever the slot held before, and old frees it.
                        // child gives up ownership only afterwards, so the struct and the pointer
                        // do not both free it.
                        VarPtr old(Mat_VarSetStructFieldByIndex(out.get(), f, e, child.get()));
                        child.release();  // owned by the struct
                    }
                break;
            }
        }
        if (!out) fail("it cannot be stored");
        return out;
    }
};

}  // namespace

// Reads all variables, so a single unsupported one makes the call fail. Naming the wanted ones
// avoids that for complex and sparse variables.
MatVariables matLoad(const std::string& path) {
    return readFile(path, nullptr);
}

MatVariables matLoad(const std::string& path, const std::vector<std::string>& names) {
    return readFile(path, &names);
}

// The result points into vars and is valid only while vars lives unchanged. Null means that there
// is no such name.
const Value* findVariable(const MatVariables& vars, std::string_view name) {
    for (const auto& v : vars)
        if (v.name == name) return &v.value;
    return nullptr;
}

// Returns the names that were found, in slot order. Reading and converting finish before the first
// assignment, so an error in the file leaves all targets as they were. A slot without a match
// keeps its target, and one with a null target only reports that the variable exists.
std::vector<std::string> load(const std::string& path, const std::vector<LoadSlot>& slots) {
    std::vector<std::string> names;
    for (const auto& s : slots) names.push_back(s.name);
    const MatVariables vars = matLoad(path, names);
    std::vector<std::string> assigned;
    for (const auto& s : slots) {
        if (const Value* v = findVariable(vars, s.name)) {
            if (s.target) *s.target = *v;
            assigned.push_back(s.name);
        }
    }
    return assigned;
}

void matSave(const std::string& path, const MatVariables& vars) {
    initLibrary();
    // Names, duplicates and nesting are checked for all variables before any file is created, so
    // bad input has no effect on disk.
    std::set<std::string> seen;
    for (const auto& var : vars) {
        if (!validName(var.name)) writeError(path, "invalid variable name '" + var.name + "'");
        if (!seen.insert(var.name).second)
            writeError(path, "variable '" + var.name + "' given twice");
        Writer{path, var.name}.checkNames(var.value, 0);
    }
    const fs::path target(path);
    std::error_code ec;
    // True for an empty path and for one ending in a separator, such as "out/".
    if (target.filename().empty()) writeError(path, "no file name");
    if (fs::is_directory(target, ec)) writeError(path, "it is a folder");
    std::optional<AtomicFile> file;
    try {
        // Replaces the error of AtomicFile with one that carries the write identifier and the path
        // the caller gave.
        file.emplace(target);
    } catch (const RuntimeError&) {
        writeError(path, "the folder does not exist or cannot be written");
    }
    // matio opens the file by name.
    file->closeDescriptor();
    {
        // The inner scope ends matio's use of the temporary file before keep() is called. If a
        // variable fails, unwinding closes the handle here.
        MatPtr mat(Mat_CreateVer(file->tempPath().c_str(), nullptr, MAT_FT_MAT5));
        if (!mat) writeError(path, "the file cannot be created");
        for (const auto& var : vars) {
            Writer writer{path, var.name};
            VarPtr mv = writer.create(var.name.c_str(), var.value);
            if (Mat_VarWrite(mat.get(), mv.get(), MAT_COMPRESSION_NONE) != 0)
                writer.fail("write failed");
        }
        // Closed by hand because a late write failure can show up only in this result, which
        // MatCloser would drop. release() keeps the deleter from closing the handle a second time.
        if (Mat_Close(mat.release()) != 0) writeError(path, "write failed");
    }
    // Reached only after all variables were written and the close succeeded. Earlier failures
    // throw first and leave without calling keep().
    if (!file->keep()) writeError(path, "cannot replace the file (" + file->errorText() + ")");
}

}  // namespace platform::runtime
