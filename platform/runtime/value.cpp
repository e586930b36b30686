/*
 * Implements Value, a dynamically typed array whose contents sit in a reference-counted Storage,
 * column by column. Values can share a Storage; the changing methods go through mut(), which first
 * gives the value a Storage of its own if others hold it too. Numbers of every numeric class are
 * kept as double, and convertFor and convertAll bring them to what the class can hold. Numbers may
 * also stay deferred in a DeferredNumbers source until they are asked for, with an atomic flag and
 * deferredLock guarding the moment they are read.
 */
#include "value.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors.h"

namespace platform::runtime {

namespace {
// Held while deferred numbers are read or their rows looked at: a value read by several threads
// is read once, and a copy never sees it half read.
std::mutex deferredLock;
}  // namespace

// The contents behind one or more values. The class decides which container is in use, and the
// others stay empty. A struct array holds numel() times fields.size() slots in elems: with fields
// a and b, two elements lie as a1 b1 a2 b2, so field f of element e is at e * nf + f.
struct Value::Storage {
    ClassId cls = ClassId::Double;
    Dims dims{0, 0};
    std::vector<double> num;          // double, single, logical, integer classes
    std::string chars;                // char
    std::vector<Value> elems;         // cell elements, or struct slots (element-major)
    std::vector<std::string> fields;  // struct field names, in creation order
    // Numbers not read yet (num is empty): where they are and which of their rows these are.
    // Once read, they never go back.
    std::shared_ptr<const DeferredNumbers> source;
    // The runs, taken in order, give the elements in order, so their counts must add up to
    // numel().
    std::vector<DeferredNumbers::Run> runs;
    // Cleared with release order only after num is filled. A thread that loads false with acquire
    // order may therefore read num without the lock.
    std::atomic<bool> deferred{false};

    Storage() = default;
    // Copying a deferred storage copies only the source and the runs and reads nothing. The flag
    // is tested again under the lock because another thread may have finished the read in between;
    // in that case source is already gone and the copy takes num instead.
    Storage(const Storage& o)
        : cls(o.cls), dims(o.dims), chars(o.chars), elems(o.elems), fields(o.fields) {
        if (o.deferred.load(std::memory_order_acquire)) {
            const std::lock_guard lock(deferredLock);
            if (o.deferred.load(std::memory_order_relaxed)) {
                source = o.source;
                runs = o.runs;
                deferred.store(true, std::memory_order_relaxed);
                return;
            }
        }
        num = o.num;
    }
    Storage& operator=(const Storage&) = delete;

    // The product of all dimensions, so one zero dimension makes the array empty.
    std::size_t numel() const {
        std::size_t n = 1;
        for (auto d : dims) n *= d;
        return n;
    }

    // The numbers, read first if they are deferred. A failed read raises its error and leaves
    // them deferred.
    const std::vector<double>& numbers() const {
        if (deferred.load(std::memory_order_acquire)) {
            // The source is called while this lock is held. It must not ask a deferred Value for
            // its numbers from there, because the mutex is not recursive.
            const std::lock_guard lock(deferredLock);
            if (deferred.load(std::memory_order_relaxed)) {
                // The same numbers as before, now in memory.
                auto& self = const_cast<Storage&>(*this);
                self.readRows();
                self.deferred.store(false, std::memory_order_release);
            }
        }
        return num;
    }
    // Runs the const overload for its read and then hands out num for writing. The caller must
    // hold the storage alone, which mut() provides.
    std::vector<double>& numbers() {
        static_cast<const Storage&>(*this).numbers();
        return num;
    }

    // Reads the rows of the source into num and lets go of the source; the caller holds the
    // storage alone or under deferredLock, and says it is no longer deferred.
    void readRows() {
        // Reading into a local vector first means that an error from the source, or a wrong count,
        // leaves num, source and runs as they were.
        std::vector<double> read;
        source->append(runs, read);
        if (read.size() != numel()) error("Deferred numbers: the source gave another count.");
        num = std::move(read);
        source.reset();
        // Swapping with an empty vector also releases the memory, which clear() would keep.
        std::vector<DeferredNumbers::Run>().swap(runs);
    }
};

namespace {

using Storage = Value::Storage;

// Logical counts as numeric here: its values are stored in num as 0.0 and 1.0.
bool isNumKind(ClassId c) {
    return c != ClassId::Char && c != ClassId::Cell && c != ClassId::Struct;
}

struct IntRange {
    double lo, hi;
};

// The limits a value is clamped to, as doubles. The upper limits of the 64-bit classes have no
// exact double and round up to 2^63 and 2^64. Classes without a limit get infinities, which make a
// clamp do nothing.
IntRange intRange(ClassId cls) {
    switch (cls) {
        case ClassId::Int8:
            return {-128.0, 127.0};
        case ClassId::UInt8:
            return {0.0, 255.0};
        case ClassId::Int16:
            return {-32768.0, 32767.0};
        case ClassId::UInt16:
            return {0.0, 65535.0};
        case ClassId::Int32:
            return {-2147483648.0, 2147483647.0};
        case ClassId::UInt32:
            return {0.0, 4294967295.0};
        case ClassId::Int64:
            return {-9223372036854775808.0, 9223372036854775807.0};
        case ClassId::UInt64:
            return {0.0, 18446744073709551615.0};
        default:
            return {-std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    }
}

// Brings one number to what the class can hold, still as a double. For single, the trip through
// float drops the extra digits, so 0.1 becomes about 0.1000000015. A NaN is an error for logical
// but becomes 0 for the integer classes.
double convertFor(ClassId cls, double v) {
    if (cls == ClassId::Double) return v;
    if (cls == ClassId::Single) return static_cast<double>(static_cast<float>(v));
    if (cls == ClassId::Logical) {
        if (std::isnan(v)) error("NaN's cannot be converted to logicals.");
        return v != 0.0 ? 1.0 : 0.0;
    }
    if (isIntegerClass(cls)) return toIntegerClass(cls, v);
    return v;
}

// From this magnitude on every double is whole.
constexpr double kWholeFrom = 4503599627370496.0;  // 2^52

// std::round (half away from zero, sign of zero kept) without a library call per element:
// truncation through int64 and the exact remainder, for every magnitude below 2^52.
inline double roundHalfAway(double v) {
    // Written as a negated comparison so that NaN returns here as well. Neither NaN nor a number
    // beyond the int64 range may reach the cast below, where the result would be undefined.
    if (!(std::fabs(v) < kWholeFrom)) return v;
    double t = static_cast<double>(static_cast<std::int64_t>(v));
    // For 2.5, t is 2 and the remainder 0.5, which gives 3; for -2.5 it gives -3. For -0.3, t is 0
    // and copysign on the return turns it into -0.0.
    if (std::fabs(v - t) >= 0.5) t += std::copysign(1.0, v);
    return std::copysign(t, v);
}

// convertFor over a whole array: the class's rule is chosen once, not per element.
template <class In>
void convertAll(ClassId cls, const In* in, double* out, std::size_t n) {
    // Here and in the other branches, in and out may be the same array, since each element is read
    // before its place is written.
    if (cls == ClassId::Single) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(static_cast<float>(static_cast<double>(in[i])));
    } else if (cls == ClassId::Logical) {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(in[i]);
            if (std::isnan(v)) error("NaN's cannot be converted to logicals.");
            out[i] = v != 0.0 ? 1.0 : 0.0;
        }
    } else if (isIntegerClass(cls)) {
        const IntRange r = intRange(cls);
        // Most values are whole and in range already: they are kept as they are, and in place
        // not even written back, which halves the memory traffic of a conversion in place.
        const bool inPlace = static_cast<const void*>(in) == static_cast<const void*>(out);
        std::size_t i = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<In, double>) {
            // Two at a time: |v| + 2^52 - 2^52 gives |v| back exactly when it is whole.
            const __m128d lo = _mm_set1_pd(r.lo), hi = _mm_set1_pd(r.hi);
            const __m128d from = _mm_set1_pd(kWholeFrom);
            const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
            for (; i + 2 <= n; i += 2) {
                const __m128d v = _mm_loadu_pd(in + i);
                const __m128d a = _mm_and_pd(v, magnitude);
                // For 2.5 the sum with 2^52 has no room for the fraction and rounds to 2^52 + 2,
                // so the subtraction gives 2, which differs from 2.5. From 2^52 on the trick no
                // longer holds, but there the number is whole anyway, hence the second test.
                const __m128d whole = _mm_or_pd(
                    _mm_cmpeq_pd(_mm_sub_pd(_mm_add_pd(a, from), from), a), _mm_cmpge_pd(a, from));
                const __m128d ok =
                    _mm_and_pd(whole, _mm_and_pd(_mm_cmpge_pd(v, lo), _mm_cmple_pd(v, hi)));
                // Both numbers of the pair must pass. A NaN fails every comparison, so its pair
                // falls through to the element-wise rounding below, which turns it into 0.
                if (_mm_movemask_pd(ok) == 3) {
                    if (!inPlace) _mm_storeu_pd(out + i, v);
                    continue;
                }
                for (std::size_t j = i; j < i + 2; ++j)
                    out[j] = std::isnan(in[j]) ? 0.0 : std::clamp(roundHalfAway(in[j]), r.lo, r.hi);
            }
        }
#endif
        // Takes the odd element left over by the pairs, or the whole array when the input is not
        // double or SSE2 is absent.
        for (; i < n; ++i) {
            const double v = static_cast<double>(in[i]);
            // The magnitude is tested before the cast to int64, so the cast only sees numbers that
            // fit. With UInt8, 7 is kept, 7.5 becomes 8 and 300 becomes 255.
            if (v >= r.lo && v <= r.hi &&
                (!(std::fabs(v) < kWholeFrom) ||
                 static_cast<double>(static_cast<std::int64_t>(v)) == v)) {
                if (!inPlace) out[i] = v;
                continue;
            }
            out[i] = std::isnan(v) ? 0.0 : std::clamp(roundHalfAway(v), r.lo, r.hi);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(in[i]);
    }
}

// Creates a storage of r by c filled with the default of its class: zeros, NUL characters or empty
// values. A struct storage gets its dimensions but no slots, because their count depends on the
// fields; the caller adds both.
std::shared_ptr<Storage> makeStorage(ClassId cls, std::size_t r, std::size_t c) {
    auto s = std::make_shared<Storage>();
    s->cls = cls;
    s->dims = {r, c};
    const std::size_t n = r * c;
    if (cls == ClassId::Char)
        s->chars.assign(n, '\0');
    else if (cls == ClassId::Cell)
        s->elems.assign(n, Value());
    else if (cls != ClassId::Struct)
        s->num.assign(n, 0.0);
    return s;
}

// One 0-by-0 double shared by all default-constructed values, so that creating them allocates
// nothing. It is built as Double, which creates no Value; a class that did would come back here
// while the static is still being initialized. Its contents must never be written, and mut() sees
// to that.
const std::shared_ptr<Storage>& emptyStorage() {
    static const std::shared_ptr<Storage> s = makeStorage(ClassId::Double, 0, 0);
    return s;
}

}  // namespace

std::string_view className(ClassId cls) {
    switch (cls) {
        case ClassId::Double:
            return "double";
        case ClassId::Single:
            return "single";
        case ClassId::Logical:
            return "logical";
        case ClassId::Char:
            return "char";
        case ClassId::Int8:
            return "int8";
        case ClassId::UInt8:
            return "uint8";
        case ClassId::Int16:
            return "int16";
        case ClassId::UInt16:
            return "uint16";
        case ClassId::Int32:
            return "int32";
        case ClassId::UInt32:
            return "uint32";
        case ClassId::Int64:
            return "int64";
        case ClassId::UInt64:
            return "uint64";
        case ClassId::Cell:
            return "cell";
        case ClassId::Struct:
            return "struct";
    }
    return "double";
}

bool isIntegerClass(ClassId cls) {
    // Relies on the enumerators from Int8 to UInt64 being declared as one block that holds only
    // integer classes.
    return cls >= ClassId::Int8 && cls <= ClassId::UInt64;
}

double toIntegerClass(ClassId cls, double v) {
    // NaN has to be caught first, as clamp would pass it through. Other input rounds and then
    // saturates: for UInt8, 2.5 gives 3, 300 gives 255 and -1 gives 0.
    if (std::isnan(v)) return 0.0;
    const IntRange r = intRange(cls);
    // std::round rounds half away from zero.
    const double rounded = std::round(v);
    return std::clamp(rounded, r.lo, r.hi);
}

// --- construction -----------------------------------------------------------------------------

Value::Value() : s_(emptyStorage()) {}

Value::Value(double d) : s_(makeStorage(ClassId::Double, 1, 1)) {
    s_->num[0] = d;
}

// A null pointer gives the same value as an empty text.
Value::Value(const char* text) : Value(std::string_view(text ? text : "")) {}

Value::Value(const std::string& text) : Value(std::string_view(text)) {}

// A text is a single row of characters, but an empty one is 0-by-0 and not 1-by-0, which matters
// wherever dimensions are compared, as in equals.
Value::Value(std::string_view text)
    : s_(makeStorage(ClassId::Char, text.empty() ? 0 : 1, text.size())) {
    s_->chars.assign(text.begin(), text.end());
}

Value Value::logical(bool b) {
    auto s = makeStorage(ClassId::Logical, 1, 1);
    s->num[0] = b ? 1.0 : 0.0;
    return Value(s);
}

Value Value::zeros(std::size_t rows, std::size_t cols, ClassId cls) {
    return Value(makeStorage(cls, rows, cols));
}

// Takes the numbers column by column and converts them in place to the class: 2 rows with 1, 2, 3,
// 4 give the rows 1 3 and 2 4. Double needs no conversion and is skipped.
Value Value::matrix(std::size_t rows, std::size_t cols, std::vector<double> columnMajor,
                    ClassId cls) {
    Value out = matrixOfClass(rows, cols, std::move(columnMajor), cls);
    if (cls != ClassId::Double) {
        auto& num = out.s_->num;
        convertAll(cls, num.data(), num.data(), num.size());
    }
    return out;
}

// Stores the numbers as they are, without rounding or clamping. The caller answers for their
// already fitting the class.
Value Value::matrixOfClass(std::size_t rows, std::size_t cols, std::vector<double> columnMajor,
                           ClassId cls) {
    if (columnMajor.size() != rows * cols)
        error("Value::matrix: data size does not match dimensions.");
    if (!isNumKind(cls)) error("Value::matrix: not a numeric class.");
    auto s = std::make_shared<Storage>();
    s->cls = cls;
    s->dims = {rows, cols};
    s->num = std::move(columnMajor);
    return Value(s);
}

Value Value::row(std::vector<double> values, ClassId cls) {
    // The size is taken before the move, since the order in which the arguments of a call are
    // evaluated is not fixed.
    const std::size_t n = values.size();
    return matrix(n == 0 ? 0 : 1, n, std::move(values), cls);
}

Value Value::column(std::vector<double> values, ClassId cls) {
    const std::size_t n = values.size();
    return matrix(n, n == 0 ? 0 : 1, std::move(values), cls);
}

Value Value::integer(ClassId cls, double v) {
    if (!isIntegerClass(cls)) error("Value::integer: not an integer class.");
    return matrix(1, 1, {v}, cls);
}

Value Value::str(std::string_view text) {
    return Value(text);
}

// Pads shorter rows with blanks to the longest one and stores the result by columns: the rows "ab"
// and "c" are kept as the characters a, c, b, blank.
Value Value::charMatrix(const std::vector<std::string>& rowsIn) {
    std::size_t width = 0;
    for (const auto& r : rowsIn) width = std::max(width, r.size());
    if (rowsIn.empty()) return Value(makeStorage(ClassId::Char, 0, 0));
    auto s = makeStorage(ClassId::Char, rowsIn.size(), width);
    const std::size_t nr = rowsIn.size();
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c < width; ++c)
            s->chars[c * nr + r] = c < rowsIn[r].size() ? rowsIn[r][c] : ' ';
    return Value(s);
}

Value Value::cell(std::size_t rows, std::size_t cols) {
    return Value(makeStorage(ClassId::Cell, rows, cols));
}

Value Value::cellRow(std::vector<Value> elements) {
    auto s = makeStorage(ClassId::Cell, elements.empty() ? 0 : 1, elements.size());
    s->elems = std::move(elements);
    return Value(s);
}

Value Value::cellColumn(std::vector<Value> elements) {
    auto s = makeStorage(ClassId::Cell, elements.size(), elements.empty() ? 0 : 1);
    s->elems = std::move(elements);
    return Value(s);
}

Value Value::cellstrRow(const std::vector<std::string>& texts) {
    std::vector<Value> v;
    v.reserve(texts.size());
    for (const auto& t : texts) v.emplace_back(t);
    return cellRow(std::move(v));
}

Value Value::cellstrColumn(const std::vector<std::string>& texts) {
    std::vector<Value> v;
    v.reserve(texts.size());
    for (const auto& t : texts) v.emplace_back(t);
    return cellColumn(std::move(v));
}

Value Value::structArray(std::size_t rows, std::size_t cols,
                         const std::vector<std::string>& fields) {
    auto s = makeStorage(ClassId::Struct, rows, cols);
    s->fields = fields;
    // Each slot starts as the empty 0-by-0 double, so a field can be read before it is set.
    s->elems.assign(rows * cols * fields.size(), Value());
    return Value(s);
}

Value Value::record(std::initializer_list<std::pair<std::string, Value>> fields) {
    Value v = structArray(1, 1);
    // A name given twice keeps its first position and takes the later value.
    for (const auto& [name, val] : fields) v.setField(name, val);
    return v;
}

// --- shape and class --------------------------------------------------------------------------

ClassId Value::classId() const {
    return s_->cls;
}
const Value::Dims& Value::dims() const {
    return s_->dims;
}

// Counts all dimensions after the first as columns: a 2-by-3-by-4 array has 12. This keeps rows()
// * cols() equal to numel() and lets code written for matrices walk any array.
std::size_t Value::cols() const {
    std::size_t n = 1;
    for (std::size_t i = 1; i < s_->dims.size(); ++i) n *= s_->dims[i];
    return n;
}

std::size_t Value::numel() const {
    return s_->numel();
}

bool Value::isCellstr() const {
    if (!isCell()) return false;
    return std::all_of(s_->elems.begin(), s_->elems.end(),
                       [](const Value& e) { return e.isText(); });
}

// Returns a storage that this value alone holds, with its numbers in memory, ready to be changed.
// If another value shares the storage, a copy is made and the other keeps the old one. References
// and spans obtained earlier may point to the old storage, so they have to be fetched again after
// this call.
Value::Storage& Value::mut() {
    if (s_->deferred.load(std::memory_order_acquire)) {
        if (s_.use_count() > 1) {
            // Read into this value's own storage; the others keep theirs deferred.
            auto own = std::make_shared<Storage>(*s_);
            // The read comes before the assignment to s_, so if it fails this value still has its
            // old, deferred storage.
            own->numbers();
            s_ = std::move(own);
        }
        s_->numbers();
        return *s_;
    }
    if (s_.use_count() > 1 || s_ == emptyStorage()) s_ = std::make_shared<Storage>(*s_);
    return *s_;
}

void Value::reshape(Dims d) {
    while (d.size() < 2) d.push_back(1);
    std::size_t n = 1;
    for (auto x : d) n *= x;
    // Checked before any change, so a refused reshape leaves the value alone. Trailing ones are
    // then dropped down to two dimensions: 2-by-3-by-1 becomes 2-by-3, and a single size 6 becomes
    // 6-by-1.
    if (n != numel()) error("To RESHAPE the number of elements must not change.");
    while (d.size() > 2 && d.back() == 1) d.pop_back();
    mut().dims = std::move(d);
}

// Keeps the elements that lie within both the old and the new shape at their row and column, drops
// the rest and fills new places with the default of the class. Their linear index can change: from
// 2-by-2 to 3-by-2, the first element of column two moves from index 2 to 3.
void Value::resize(std::size_t nr, std::size_t nc) {
    if (dims().size() > 2) error("resize: only 2-D arrays can be resized.");
    const std::size_t orow = rows(), ocol = cols();
    if (nr == orow && nc == ocol) return;
    Storage& s = mut();
    // Struct slots travel in groups of one per field; for the other classes an element is a single
    // slot.
    const std::size_t nf = s.cls == ClassId::Struct ? s.fields.size() : 1;
    auto remap = [&](auto& vec, auto fill) {
        std::remove_reference_t<decltype(vec)> out(nr * nc * nf, fill);
        for (std::size_t c = 0; c < std::min(ocol, nc); ++c)
            for (std::size_t r = 0; r < std::min(orow, nr); ++r)
                for (std::size_t f = 0; f < nf; ++f)
                    out[(c * nr + r) * nf + f] = std::move(vec[(c * orow + r) * nf + f]);
        // vec is replaced only after out is complete. Its elements can be moved out because mut()
        // has made the storage this value's own.
        vec = std::move(out);
    };
    switch (s.cls) {
        case ClassId::Char: {
            std::string out(nr * nc, '\0');
            for (std::size_t c = 0; c < std::min(ocol, nc); ++c)
                for (std::size_t r = 0; r < std::min(orow, nr); ++r)
                    out[c * nr + r] = s.chars[c * orow + r];
            s.chars = std::move(out);
            break;
        }
        case ClassId::Cell:
        case ClassId::Struct:
            remap(s.elems, Value());
            break;
        default:
            remap(s.numbers(), 0.0);
            break;
    }
    s.dims = {nr, nc};
}

// Makes index i valid by growing a vector along its length. The row test comes first, so a scalar
// grows into a row: index 3 makes a 1-by-1 value 1-by-4. A 3-by-1 column becomes 5-by-1 for index
// 4, and a full matrix is an error. The growth is exact, so appending one by one copies the array
// each time.
void Value::growToHold(std::size_t i) {
    if (i < numel()) return;
    if (rows() == 1 || isEmpty())
        resize(1, i + 1);
    else if (cols() == 1)
        resize(i + 1, 1);
    else
        cannotGrow();
}

Value Value::cast(ClassId cls) const {
    // The same class needs no conversion, so the result shares this value's storage.
    if (cls == classId()) return *this;
    if (cls == ClassId::Cell || cls == ClassId::Struct || isCell() || isStruct())
        error("Conversion to " + std::string(runtime::className(cls)) + " from " +
              std::string(className()) + " is not possible.");
    auto s = std::make_shared<Storage>();
    s->cls = cls;
    s->dims = dims();
    const std::size_t n = numel();
    if (cls == ClassId::Char) {
        // From numbers only: a char array is returned as it is above.
        s->chars.resize(n);
        const IntRange r = intRange(ClassId::UInt8);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = s_->numbers()[i];
            // Saturates to one byte: 65.4 gives the character with code 65, -5 gives code 0 and
            // 300 gives code 255.
            const double c = std::isnan(v) ? 0.0 : std::clamp(roundHalfAway(v), r.lo, r.hi);
            s->chars[i] = static_cast<char>(static_cast<unsigned char>(c));
        }
    } else {
        s->num.resize(n);
        if (isChar())
            convertAll(cls, reinterpret_cast<const unsigned char*>(s_->chars.data()), s->num.data(),
                       n);
        else
            convertAll(cls, s_->numbers().data(), s->num.data(), n);
    }
    return Value(s);
}

// --- numbers ----------------------------------------------------------------------------------

std::span<const double> Value::numbers() const {
    if (!isNumKind(classId())) wrongClass("numeric", className());
    return s_->numbers();
}

// The storage is this value's own at the time of the call. If the value is copied while the span
// is in use, both share the storage and writes through the span show in the copy.
std::span<double> Value::mutableNumbers() {
    if (!isNumKind(classId())) wrongClass("numeric", className());
    return mut().numbers();
}

std::vector<double> Value::takeNumbers() {
    // Checks the class and reads deferred numbers before anything is taken, so a failure leaves
    // the value whole.
    const std::span<const double> n = numbers();
    std::vector<double> out;
    // A sole owner gives its vector away without copying; otherwise the numbers are copied for the
    // sake of the other holders. In both cases the value ends as the empty double, so that its
    // dimensions never promise elements it has lost.
    if (s_.use_count() == 1)
        out = std::move(s_->numbers());
    else
        out.assign(n.begin(), n.end());
    *this = Value();
    return out;
}

double Value::number(std::size_t i) const {
    if (i >= numel()) indexOutOfRange();
    // A character counts as its code from 0 to 255, whatever the sign of char on the platform.
    if (isChar()) return static_cast<unsigned char>(s_->chars[i]);
    if (!isNumKind(classId())) wrongClass("numeric", className());
    return s_->numbers()[i];
}

double Value::scalarValue() const {
    if (isEmpty()) indexOutOfRange();
    if (isCell() || isStruct()) wrongClass("numeric", className());
    return number(0);
}

// Converts the number to the value's own class before storing it, so 300 put into a uint8 array is
// kept as 255. An index past the end makes a numeric vector grow, but is an error for characters.
void Value::setNumber(std::size_t i, double v) {
    if (isChar()) {
        if (i >= numel()) indexOutOfRange();
        mut().chars[i] =
            static_cast<char>(static_cast<unsigned char>(toIntegerClass(ClassId::UInt8, v)));
        return;
    }
    if (!isNumKind(classId())) wrongClass("numeric", className());
    growToHold(i);
    Storage& s = mut();
    s.numbers()[i] = convertFor(s.cls, v);
}

// True when the value has elements and none of them is zero. A NaN is not equal to zero and so
// counts as true; empty values, cells and structs are false without an error.
bool Value::isTrue() const {
    if (isEmpty()) return false;
    if (isCell() || isStruct()) return false;
    for (std::size_t i = 0; i < numel(); ++i) {
        const double v = number(i);
        if (v == 0.0) return false;
    }
    return true;
}

// --- chars ------------------------------------------------------------------------------------

std::span<const char> Value::chars() const {
    if (!isChar()) wrongClass("text", className());
    return s_->chars;
}

std::span<char> Value::mutableChars() {
    if (!isChar()) wrongClass("text", className());
    return mut().chars;
}

// Gives the characters in storage order, which for more than one row mixes the rows: "ab" over
// "cd" comes out as "acbd". Use rowText or rowTexts to get such rows.
std::string Value::text() const {
    if (!isChar()) wrongClass("text", className());
    return s_->chars;
}

std::string Value::rowText(std::size_t r) const {
    if (!isChar()) wrongClass("text", className());
    const std::size_t nr = rows(), nc = cols();
    if (r >= nr) indexOutOfRange();
    std::string out(nc, ' ');
    // The characters of one row lie nr apart, one in each column.
    for (std::size_t c = 0; c < nc; ++c) out[c] = s_->chars[c * nr + r];
    return out;
}

std::vector<std::string> Value::rowTexts() const {
    std::vector<std::string> out;
    if (isEmpty()) return out;
    for (std::size_t r = 0; r < rows(); ++r) out.push_back(rowText(r));
    return out;
}

// --- cells ------------------------------------------------------------------------------------

const Value& Value::cellAt(std::size_t i) const {
    if (!isCell()) notACell();
    if (i >= numel()) indexOutOfRange();
    return s_->elems[i];
}

void Value::setCell(std::size_t i, Value v) {
    if (isEmpty() && !isCell()) {
        // An empty value takes the first cell assignment as a cell row.
        s_ = makeStorage(ClassId::Cell, 0, 0);
    }
    if (!isCell()) notACell(Access::assignment);
    growToHold(i);
    mut().elems[i] = std::move(v);
}

std::vector<Value> Value::takeCells() {
    // Tested before the class, so an empty value of any class gives an empty list and no error.
    if (isEmpty()) {
        *this = Value();
        return {};
    }
    if (!isCell()) notACell();
    std::vector<Value> out;
    if (s_.use_count() == 1)
        out = std::move(s_->elems);
    else
        out = s_->elems;
    *this = Value();
    return out;
}

std::vector<std::string> Value::cellTexts() const {
    if (!isCell()) notACell();
    std::vector<std::string> out;
    out.reserve(numel());
    for (const auto& e : s_->elems) {
        if (!e.isChar()) error("Cell array elements must be texts.");
        out.push_back(e.text());
    }
    return out;
}

// --- structs ----------------------------------------------------------------------------------

const std::vector<std::string>& Value::fieldNames() const {
    // Static, so that the reference returned for a value that is not a struct stays valid.
    static const std::vector<std::string> none;
    return isStruct() ? s_->fields : none;
}

bool Value::hasField(std::string_view name) const {
    if (!isStruct()) return false;
    return std::find(s_->fields.begin(), s_->fields.end(), name) != s_->fields.end();
}

const Value& Value::field(std::string_view name, std::size_t element) const {
    if (!isStruct()) notAStruct();
    auto it = std::find(s_->fields.begin(), s_->fields.end(), name);
    if (it == s_->fields.end()) nonExistentField(name);
    if (element >= numel()) indexOutOfRange();
    const std::size_t f = static_cast<std::size_t>(it - s_->fields.begin());
    // With three fields, the third field (f = 2) of element 1 is slot 1 * 3 + 2 = 5.
    return s_->elems[element * s_->fields.size() + f];
}

// Adds the field at the end of every element, holding an empty value; a field already there is
// left alone. An empty value that is not a struct becomes a 1-by-1 struct, while an empty struct
// array stays empty.
void Value::addField(std::string_view name) {
    if (isEmpty() && !isStruct()) s_ = makeStorage(ClassId::Struct, 1, 1);
    if (!isStruct()) notAStruct(Access::assignment);
    if (hasField(name)) return;
    Storage& s = mut();
    const std::size_t nf = s.fields.size(), n = s.numel();
    std::vector<Value> out;
    out.reserve(n * (nf + 1));
    for (std::size_t e = 0; e < n; ++e) {
        // The slots are laid out anew because each element needs one more: a1 a2 becomes a1,
        // empty, a2, empty.
        for (std::size_t f = 0; f < nf; ++f) out.push_back(std::move(s.elems[e * nf + f]));
        out.emplace_back();
    }
    s.elems = std::move(out);
    s.fields.emplace_back(name);
}

void Value::setField(std::string_view name, Value v, std::size_t element) {
    // The field comes before the growth, so that resize already counts its slot in each element.
    // The storage is fetched after both calls, as either may replace it.
    addField(name);
    growToHold(element);
    Storage& s = mut();
    auto it = std::find(s.fields.begin(), s.fields.end(), name);
    const std::size_t f = static_cast<std::size_t>(it - s.fields.begin());
    s.elems[element * s.fields.size() + f] = std::move(v);
}

void Value::removeField(std::string_view name) {
    if (!hasField(name)) error("A field named '" + std::string(name) + "' doesn't exist.");
    Storage& s = mut();
    const std::size_t nf = s.fields.size(), n = s.numel();
    const auto fi = static_cast<std::size_t>(std::find(s.fields.begin(), s.fields.end(), name) -
                                             s.fields.begin());
    std::vector<Value> out;
    // hasField has shown that there is at least one field, so nf - 1 cannot wrap around.
    out.reserve(n * (nf - 1));
    for (std::size_t e = 0; e < n; ++e)
        for (std::size_t f = 0; f < nf; ++f)
            if (f != fi) out.push_back(std::move(s.elems[e * nf + f]));
    s.elems = std::move(out);
    s.fields.erase(s.fields.begin() + static_cast<std::ptrdiff_t>(fi));
}

Value Value::structElement(std::size_t element) const {
    if (!isStruct()) notAStruct();
    if (element >= numel()) indexOutOfRange();
    Value out = structArray(1, 1, s_->fields);
    const std::size_t nf = s_->fields.size();
    auto& dst = out.mut().elems;
    // Field by field into a new 1-by-1 struct with the same field order; this value is not
    // changed.
    for (std::size_t f = 0; f < nf; ++f) dst[f] = s_->elems[element * nf + f];
    return out;
}

void Value::setStructElement(std::size_t element, const Value& rec) {
    if (!rec.isStruct() || rec.numel() != 1)
        error("setStructElement: a 1-by-1 struct is required.");
    if (isEmpty() && !isStruct()) s_ = makeStorage(ClassId::Struct, 0, 0);
    if (!isStruct()) notAStruct(Access::assignment);
    // The array ends up with the fields of both sides. If it has a and b and rec has b and c, all
    // elements get a, b and c, and in this element a is set to an empty value because rec lacks
    // it.
    for (const auto& f : rec.fieldNames()) addField(f);
    for (const auto& f : fieldNames())
        setField(f, rec.hasField(f) ? rec.field(f) : Value(), element);
}

// --- comparison and indexing ------------------------------------------------------------------

bool Value::equals(const Value& o) const {
    if (s_ == o.s_) {
        // Same storage: equal unless it holds a NaN.
        if (!isNumKind(classId())) return true;
        const std::vector<double>& num = s_->numbers();
        return std::none_of(num.begin(), num.end(), [](double d) { return std::isnan(d); });
    }
    // Class and shape must agree before contents are compared: a double 1 and a single 1 are not
    // equal.
    if (classId() != o.classId() || dims() != o.dims()) return false;
    switch (classId()) {
        case ClassId::Char:
            return s_->chars == o.s_->chars;
        case ClassId::Cell:
            for (std::size_t i = 0; i < numel(); ++i)
                if (!s_->elems[i].equals(o.s_->elems[i])) return false;
            return true;
        case ClassId::Struct:
            // The order of the fields counts too; only with identical lists do the slots of both
            // sides line up.
            if (s_->fields != o.s_->fields) return false;
            for (std::size_t i = 0; i < s_->elems.size(); ++i)
                if (!s_->elems[i].equals(o.s_->elems[i])) return false;
            return true;
        default:
            return s_->numbers() == o.s_->numbers() &&
                   std::none_of(s_->num.begin(), s_->num.end(),
                                [](double d) { return std::isnan(d); });
    }
}

// Picks elements by zero-based linear index; an index may occur more than once. The result is a
// column only if this value is a column of more or fewer than one row, and a row otherwise, also
// for a matrix. No indices give a 0-by-0 value.
Value Value::elements(const std::vector<std::size_t>& idx) const {
    const std::size_t n = idx.size();
    const bool asColumn = cols() == 1 && rows() != 1 && dims().size() == 2;
    // An empty result here means that the numbers are in memory, and they never become deferred
    // again. That is why the loop below can use num directly.
    if (std::optional<Value> rows = deferredElements(idx, asColumn)) return std::move(*rows);
    auto s = makeStorage(classId(), asColumn ? n : (n ? 1 : 0), asColumn ? (n ? 1 : 0) : n);
    if (isStruct()) s->fields = s_->fields;
    const std::size_t nf = s_->fields.size();
    // makeStorage leaves a struct without slots, so they are made here before the loop assigns
    // them.
    if (isStruct()) s->elems.resize(n * nf);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = idx[k];
        if (i >= numel()) indexOutOfRange();
        switch (classId()) {
            case ClassId::Char:
                s->chars[k] = s_->chars[i];
                break;
            case ClassId::Cell:
                s->elems[k] = s_->elems[i];
                break;
            case ClassId::Struct:
                for (std::size_t f = 0; f < nf; ++f) s->elems[k * nf + f] = s_->elems[i * nf + f];
                break;
            default:
                s->num[k] = s_->num[i];
                break;
        }
    }
    return Value(s);
}

// The elements of a deferred value as the rows of its source they are, still deferred; nothing
// when the value's numbers are in memory.
std::optional<Value> Value::deferredElements(const std::vector<std::size_t>& idx,
                                             bool asColumn) const {
    if (!s_->deferred.load(std::memory_order_acquire)) return std::nullopt;
    const std::size_t n = idx.size();
    // All indices are checked before the search, which would otherwise place one past the end in
    // the last run.
    for (std::size_t i : idx)
        if (i >= numel()) indexOutOfRange();
    auto s = std::make_shared<Storage>();
    s->cls = classId();
    const std::size_t one = n ? 1 : 0;
    s->dims = {asColumn ? n : one, asColumn ? one : n};
    {
        const std::lock_guard lock(deferredLock);
        // Another thread may have read the numbers since the first test, and then the runs are
        // gone; the caller goes on with num.
        if (!s_->deferred.load(std::memory_order_relaxed)) return std::nullopt;
        const std::vector<DeferredNumbers::Run>& from = s_->runs;
        // Where each run begins among the value's elements.
        std::vector<std::size_t> starts(from.size());
        for (std::size_t j = 1; j < from.size(); ++j)
            starts[j] = starts[j - 1] + from[j - 1].count;
        for (std::size_t i : idx) {
            // The last run that begins at or before i holds it. With runs {10, 3} and {20, 2},
            // starts is 0, 3; element 4 falls in the second run and is row 20 + (4 - 3) = 21.
            const std::size_t j = static_cast<std::size_t>(
                std::upper_bound(starts.begin(), starts.end(), i) - starts.begin() - 1);
            const std::size_t row = from[j].first + (i - starts[j]);
            // A row that follows directly on the last one lengthens that run: rows 10, 11, 12
            // become the single run {10, 3}. A repeated or backward row begins a new run.
            if (!s->runs.empty() && s->runs.back().first + s->runs.back().count == row)
                ++s->runs.back().count;
            else
                s->runs.push_back({row, 1});
        }
        s->source = s_->source;
    }
    // Rows picked here and there would take more memory as runs than as numbers.
    if (s->runs.size() > n / 4 + 16)
        s->readRows();
    else
        s->deferred.store(true, std::memory_order_relaxed);
    return Value(s);
}

// Adds the rows of the runs behind what out already holds. fill gets only the new part, whose
// length is exactly the sum of the run counts.
void DeferredNumbers::append(std::span<const Run> runs, std::vector<double>& out) const {
    std::size_t n = 0;
    for (const Run& r : runs) n += r.count;
    const std::size_t at = out.size();
    out.resize(at + n);
    fill(runs, std::span<double>(out).subspan(at));
}

Value Value::deferredRow(std::size_t n, std::shared_ptr<const DeferredNumbers> source) {
    auto s = std::make_shared<Storage>();
    s->cls = ClassId::Double;
    s->dims = {n ? std::size_t{1} : std::size_t{0}, n};
    // Without elements there is nothing to defer, so the source is not kept.
    if (n == 0) return Value(s);
    s->source = std::move(source);
    // One run from row 0 covers everything, so the source must be able to give its first n rows.
    s->runs.push_back({0, n});
    s->deferred.store(true, std::memory_order_relaxed);
    return Value(s);
}

bool Value::isDeferred() const {
    // Another thread may read the numbers right after this, so true can be outdated at once, while
    // false is final for this storage.
    return s_->deferred.load(std::memory_order_acquire);
}

// Writes the numbers into the caller's buffer without keeping them: a deferred value stays
// deferred, so each call asks the source again. This suits large data that is needed once. The
// buffer must have exactly numel() places.
void Value::copyNumbers(std::span<double> out) const {
    if (!isNumKind(classId())) wrongClass("numeric", className());
    if (out.size() != numel()) dimensionMismatch();
    std::shared_ptr<const DeferredNumbers> source;
    std::vector<DeferredNumbers::Run> runs;
    if (s_->deferred.load(std::memory_order_acquire)) {
        const std::lock_guard lock(deferredLock);
        if (s_->deferred.load(std::memory_order_relaxed)) {
            // Copied under the lock, since a read in another thread clears both. The shared
            // pointer then keeps the source alive while it fills the buffer without the lock, so
            // other threads are not held up.
            source = s_->source;
            runs = s_->runs;
        }
    }
    if (source) {
        source->fill(runs, out);
        return;
    }
    const std::vector<double>& num = s_->num;
    std::copy(num.begin(), num.end(), out.begin());
}

// Gives an empty text for any other class, where text() would raise an error.
std::string textOf(const Value& v) {
    return v.isChar() ? v.text() : std::string();
}

const Value& emptyValue() {
    // Lives until the program ends, so callers can return or keep a reference to it.
    static const Value empty;
    return empty;
}

}  // namespace platform::runtime
