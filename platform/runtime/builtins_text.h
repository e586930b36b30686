// Text built-ins of the array runtime: comparison, number/text conversion, formatted output and
// the small helpers on texts and lists of texts.
//
// Functions take Values where the language is dynamic (a text, a cell of texts, or anything else)
// and have plain C++ overloads for the common case of two texts. Call them qualified
// (platform::runtime::strcmp): the C library's strcmp/getenv would otherwise be candidates too,
// and the overloads below for two C strings make such a call ambiguous rather than wrong.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "value.h"

namespace platform::runtime {

template <class T>
concept TextLike =
    std::convertible_to<const T&, std::string_view> && !std::same_as<std::remove_cvref_t<T>, Value>;

// --- comparison -------------------------------------------------------------------------------

// Text with text: a logical scalar, true when both are char arrays of the same size and contents
// (two empty texts are equal). Text with a cell: a logical array of the cell's shape, element by
// element. Cell with cell: element by element when the sizes agree or one of them has one
// element. Anything else (numbers, structs, cells of different sizes) gives false, never an error.
Value strcmp(const Value& a, const Value& b);
Value strcmpi(const Value& a, const Value& b);  // ignoring the case of ASCII letters
// The same over the first n characters; texts shorter than n are unequal.
Value strncmp(const Value& a, const Value& b, std::size_t n);
Value strncmpi(const Value& a, const Value& b, std::size_t n);

bool strcmp(const char* a, const char* b);
bool strcmpi(const char* a, const char* b);
template <TextLike A, TextLike B>
bool strcmp(const A& a, const B& b) {
    return std::string_view(a) == std::string_view(b);
}
bool strcmpiText(std::string_view a, std::string_view b);
template <TextLike A, TextLike B>
bool strcmpi(const A& a, const B& b) {
    return strcmpiText(std::string_view(a), std::string_view(b));
}

// --- text to number ---------------------------------------------------------------------------

// One decimal number with blanks around it allowed: "1e3", "-.5", "5.", "+2", "Inf", "-inf",
// "NaN". Anything else, including "", "1 2", "abc" and "1,5" (no thousands separators and no
// decimal comma), is NaN.
double str2double(std::string_view text);
double str2double(const char* text);
double str2double(const std::string& text);
// A text gives a double scalar; a cell gives a double array of the cell's shape (NaN for each
// element that is not a number's text); any other value, a number included, gives NaN.
Value str2double(const Value& v);

// --- number to text ---------------------------------------------------------------------------

// The default number-to-text form: whole numbers as their digits without a decimal point; other
// values with four digits after the integer part's digits (at least five significant digits),
// trailing zeros dropped, exponent form for very small or large values ("3.1416", "0.1",
// "1e-05", "123.456"); "NaN", "Inf", "-Inf".
std::string num2str(double x);
std::string num2str(double x, std::string_view format);
std::string num2str(double x, int precision);  // "%.<precision>g"
// Arrays: one text row per matrix row, the numbers right-aligned to a common width and separated
// by two blanks; several rows make a blank-padded char matrix. A text is returned unchanged.
Value num2str(const Value& v);
// Each matrix row printed with the format (recycled over the row as sprintf does).
Value num2str(const Value& v, std::string_view format);
Value num2str(const Value& v, int precision);

// --- formatted output -------------------------------------------------------------------------

// Formats the arguments as the language does:
// - the elements of all arguments form one stream in argument order, each argument's elements in
//   column-major order; the format is used again from its start while elements remain;
// - output stops at the first conversion that finds no element left (the literal text before it is
//   kept); with no elements at all the format is printed once with its conversions empty;
// - %s takes a whole text argument (or the rest of it); a number under %s prints as the number
//   (whole numbers as digits, others in %e form);
// - %d, %i, %u, %x, %X, %o with a value that is not a whole number (or negative for the unsigned
//   ones) print it in %e form with the same flags and width; NaN and Inf print as "NaN", "Inf",
//   "-Inf" under every numeric conversion;
// - %c prints a character (a number as its character code); %e %E %f %g %G take char elements as
//   their codes;
// - flags "-+ 0#", widths, precisions and "*" for either, "%%"; escape sequences in the format
//   (\n \t \r \\ \a \b \f \v, \xHH, octal \ooo) are interpreted.
// Cells and structs as arguments are an error.
std::string sprintf(std::string_view format, const std::vector<Value>& args);
template <class... Args>
std::string sprintf(std::string_view format, const Args&... args) {
    return sprintf(format, std::vector<Value>{Value(args)...});
}

// --- lists of texts ---------------------------------------------------------------------------

// The texts of both lists, each once, sorted by character codes, as a row cell. A text counts as a
// list of one; an empty value as an empty list. (Named with a trailing underscore: `union` is a C++
// keyword.)
Value union_(const Value& a, const Value& b);
std::vector<std::string> union_(const std::vector<std::string>& a,
                                const std::vector<std::string>& b);

// --- small helpers ----------------------------------------------------------------------------

// Case conversion of ASCII letters; a cell of texts converts each element, other values are
// returned unchanged.
Value upper(const Value& v);
Value lower(const Value& v);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
std::string upper(const char* s);
std::string lower(const char* s);
std::string upper(const std::string& s);
std::string lower(const std::string& s);
// Trailing blanks (white space and NUL) removed; for a char matrix the trailing columns that are
// blank in every row; cells element by element.
Value deblank(const Value& v);
std::string deblank(std::string_view s);
std::string deblank(const char* s);
std::string deblank(const std::string& s);
// Leading and trailing white space removed; cells element by element.
Value strtrim(const Value& v);
std::string strtrim(std::string_view s);
std::string strtrim(const char* s);
std::string strtrim(const std::string& s);

}  // namespace platform::runtime
