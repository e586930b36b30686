// Array values: the one dynamic data type of the program.
//
// A Value has a class (double, single, logical, char, the integer classes, cell, struct),
// column-major dimensions (at least 2-D) and data. Copies are cheap: storage is shared and copied
// on the first write. Numeric, logical and integer data are held as doubles so numeric kernels can
// work on one std::span<const double>; integer classes are rounded half away from zero and
// saturated on entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::runtime {

enum class ClassId : std::uint8_t {
    Double,
    Single,
    Logical,
    Char,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Cell,
    Struct,
};

// Name as the array language spells it ("double", "char", "cell", "struct", "uint8"...).
std::string_view className(ClassId cls);
bool isIntegerClass(ClassId cls);
// Converts a double to an integer class: NaN gives 0, rounding is half away from zero,
// values outside the class's range saturate.
double toIntegerClass(ClassId cls, double v);

// Numbers still where they are stored, read when first needed: a level file's long column that
// a step may only cut or write, so that it never has to be held whole in memory.
class DeferredNumbers {
  public:
    // `count` consecutive rows of the source from row `first` (from 0).
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    virtual ~DeferredNumbers() = default;
    // Writes the values of the runs' rows, run after run, into out (as many as the runs hold);
    // raises a run-time error naming where they are stored when they cannot be read.
    virtual void fill(std::span<const Run> runs, std::span<double> out) const = 0;
    // The same appended to out; by default through room made for them and filled.
    virtual void append(std::span<const Run> runs, std::vector<double>& out) const;
};

class Value {
  public:
    using Dims = std::vector<std::size_t>;

    // The empty value: a 0-by-0 double matrix, one shared instance.
    Value();
    Value(double d);  // 1-by-1 double
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T i)
        : Value(static_cast<double>(i)) {}
    Value(const char* text);       // char row
    Value(std::string_view text);  // char row
    Value(const std::string& text);

    // --- construction -------------------------------------------------------------------------
    static Value scalar(double d) { return Value(d); }
    static Value logical(bool b);
    static Value zeros(std::size_t rows, std::size_t cols, ClassId cls = ClassId::Double);
    static Value matrix(std::size_t rows, std::size_t cols, std::vector<double> columnMajor,
                        ClassId cls = ClassId::Double);
    // As matrix, for values that are already what `cls` holds (whole and in range for an
    // integer class, single precision for single), as read from a typed file: no conversion.
    static Value matrixOfClass(std::size_t rows, std::size_t cols, std::vector<double> columnMajor,
                               ClassId cls);
    static Value row(std::vector<double> values, ClassId cls = ClassId::Double);
    static Value column(std::vector<double> values, ClassId cls = ClassId::Double);
    static Value integer(ClassId cls, double v);  // rounded and saturated
    // A 1-by-n double row whose numbers are rows 0 to n-1 of `source`, read when first needed.
    // Selecting elements of it selects rows of the source without reading them.
    static Value deferredRow(std::size_t n, std::shared_ptr<const DeferredNumbers> source);
    // Text: "" gives a 0-by-0 char array, anything else a 1-by-N row.
    static Value str(std::string_view text);
    // Blank-padded char matrix, one row per text (no texts: 0-by-0 char).
    static Value charMatrix(const std::vector<std::string>& rows);
    static Value cell(std::size_t rows, std::size_t cols);
    static Value cellRow(std::vector<Value> elements);
    static Value cellColumn(std::vector<Value> elements);
    static Value cellstrRow(const std::vector<std::string>& texts);
    static Value cellstrColumn(const std::vector<std::string>& texts);
    // Struct array of the given size whose elements hold empty values in the given fields.
    static Value structArray(std::size_t rows, std::size_t cols,
                             const std::vector<std::string>& fields = {});
    // 1-by-1 struct with the fields in the given order.
    static Value record(std::initializer_list<std::pair<std::string, Value>> fields = {});

    // --- shape and class ----------------------------------------------------------------------
    ClassId classId() const;
    std::string_view className() const { return runtime::className(classId()); }
    const Dims& dims() const;
    std::size_t rows() const { return dims()[0]; }
    std::size_t cols() const;  // product of the dimensions after the first
    std::size_t numel() const;
    bool isEmpty() const { return numel() == 0; }
    bool isScalar() const { return numel() == 1; }
    bool isVector() const { return dims().size() == 2 && (rows() == 1 || cols() == 1); }

    bool isDouble() const { return classId() == ClassId::Double; }
    bool isChar() const { return classId() == ClassId::Char; }
    bool isLogical() const { return classId() == ClassId::Logical; }
    bool isCell() const { return classId() == ClassId::Cell; }
    bool isStruct() const { return classId() == ClassId::Struct; }
    bool isInteger() const { return isIntegerClass(classId()); }
    bool isFloat() const { return classId() == ClassId::Double || classId() == ClassId::Single; }
    bool isNumeric() const { return isFloat() || isInteger(); }
    // Held as doubles: numeric, logical.
    bool isNumberLike() const { return isNumeric() || isLogical(); }
    // A char array of at most one row (the empty text included).
    bool isText() const { return isChar() && (rows() == 1 || isEmpty()) && dims().size() == 2; }
    // A cell array all of whose elements are texts.
    bool isCellstr() const;

    void reshape(Dims dims);
    // Grows or shrinks a 2-D array, keeping the elements that remain at their (row, column);
    // new elements are 0, blank-free '\0' for char, empty values for cells and structs.
    void resize(std::size_t rows, std::size_t cols);
    Value cast(ClassId cls) const;

    // --- numeric, logical and char data as numbers ---------------------------------------------
    std::span<const double> numbers() const;  // numeric or logical
    std::span<double> mutableNumbers();
    // The numbers, moved out when this value alone holds them and copied otherwise; the value is
    // left empty.
    std::vector<double> takeNumbers();
    // Whether the numbers are still where they are stored (deferredRow), not yet read.
    bool isDeferred() const;
    // The numbers copied into out (numel() of them, numeric or logical); a deferred value's are
    // read straight into it and the value stays deferred.
    void copyNumbers(std::span<double> out) const;
    double number(std::size_t i) const;       // numeric, logical or char code
    double scalarValue() const;               // first element; error when empty or not numeric
    void setNumber(std::size_t i, double v);  // applies the class's conversion
    // Element-wise truth of a numeric flag: non-empty and every element non-zero.
    bool isTrue() const;

    // --- char data -----------------------------------------------------------------------------
    std::span<const char> chars() const;
    std::span<char> mutableChars();
    // The characters in column-major order (a row's text for a char row).
    std::string text() const;
    std::string rowText(std::size_t r) const;
    std::vector<std::string> rowTexts() const;

    // --- cells ---------------------------------------------------------------------------------
    const Value& cellAt(std::size_t i) const;
    const Value& cellAt(std::size_t r, std::size_t c) const { return cellAt(c * rows() + r); }
    // Linear assignment; past the end a row (or empty) cell grows as a row, a column as a
    // column, the gap filled with empty values.
    void setCell(std::size_t i, Value v);
    void appendCell(Value v) { setCell(numel(), std::move(v)); }
    std::vector<std::string> cellTexts() const;  // the texts of a cell array of texts
    // The elements of a cell array (none of an empty value of any class), moved out when this
    // value alone holds them and copied (each sharing its storage) otherwise; the value is left
    // empty.
    std::vector<Value> takeCells();

    // --- structs -------------------------------------------------------------------------------
    const std::vector<std::string>& fieldNames() const;
    bool hasField(std::string_view name) const;
    const Value& field(std::string_view name, std::size_t element = 0) const;
    // Assigns a field, adding it (empty in every element) when it is new. An empty 0-by-0
    // value assigned a field becomes a 1-by-1 struct first.
    void setField(std::string_view name, Value v, std::size_t element = 0);
    void addField(std::string_view name);
    void removeField(std::string_view name);
    Value structElement(std::size_t element) const;
    void setStructElement(std::size_t element, const Value& rec);  // grows as a row

    // Deep equality: same class, dimensions and contents (isequal, with NaN unequal).
    bool equals(const Value& other) const;

    // Elements of the array as a new value (linear indices, result shaped as a row unless the
    // source is a column).
    Value elements(const std::vector<std::size_t>& linearIndices) const;

    struct Storage;

  private:
    explicit Value(std::shared_ptr<Storage> s) : s_(std::move(s)) {}
    // The one growth rule of the assignments at a linear index i past the end (numbers, cells,
    // struct elements): a row (or an empty value) grows as a row, a column as a column, the gap
    // filled as resize fills it; any other array cannot grow.
    void growToHold(std::size_t i);
    Storage& mut();
    std::optional<Value> deferredElements(const std::vector<std::size_t>& idx, bool asColumn) const;
    std::shared_ptr<Storage> s_;
};

// The one shared empty value.
const Value& emptyValue();

// The characters of a char array, or the empty text for any other value: for reading a value
// that should be text without failing on one that is not.
std::string textOf(const Value& v);

}  // namespace platform::runtime
