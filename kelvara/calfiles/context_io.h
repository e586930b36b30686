// File access and table building shared by the context readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"
#include "read_calfile.h"

namespace kelvara::calfiles {

struct ContextFilePath {
    std::string path;     // the file to open, found ignoring case when the exact name is missing
    std::string shown;    // the path as messages name it
    std::string problem;  // why the name was refused (empty when it is usable)
};

// Joins a context folder (a trailing "\" or "/" is dropped) and a file name read from a context.
// The name must be a plain file name: no folder separators, not "." or "..".
ContextFilePath contextFilePath(const std::string& directory, const std::string& name);

// The lines of a text file without their line ends (LF or CR LF); nothing when it cannot be
// opened.
std::optional<std::vector<std::string>> readTextLines(const std::string& path);

// The rows of a definition file: every line except empty ones, those beginning with "#" and those
// of blanks only, with trailing blanks removed.
std::vector<std::string> definitionRows(const std::vector<std::string>& lines);

// Whether a frame position (at least 0) is a whole number: every double from 2^53 on is, and
// below, a whole one survives the round trip through an integer (floor is a library call on the
// baseline instruction set, and positions are told for every frame).
inline bool wholePosition(double v) {
    return !(v < 9007199254740992.0) || static_cast<double>(static_cast<std::uint64_t>(v)) == v;
}

// A field's byte count as a definition row gives it: a whole number from 0 (not in the frame) up
// to the largest field a frame holds. Anything else would shift every later field's bytes.
bool isByteCount(const std::string& text);

// A list of lists built by position, table{i}{n} = v, growing both levels as the language does:
// elements passed over hold the empty value, and a list never assigned is the empty value.
class NestedCells {
  public:
    void set(std::size_t i, std::size_t n, platform::runtime::Value v);
    platform::runtime::Value value() const;

  private:
    std::vector<std::optional<std::vector<platform::runtime::Value>>> lists_;
};

// The nine tables of a definition file while it is read.
struct NestedTables {
    NestedCells SensorC, ExtC, UnitsC, BytesC, TypesC, GainsC, PolytypeC, CalcoefC, DelimitersC;
    CalTables tables(int status) const;
};

// A row list of the values, or the empty value when there are none.
platform::runtime::Value cellRowOrEmpty(std::vector<platform::runtime::Value> values);

using platform::runtime::textOf;

// The words of a coefficient row as a row of numbers (NaN for a word that is not a number).
platform::runtime::Value coefficientRow(const platform::runtime::Value& words);
// Warns, naming the definition file and the channel, when a coefficient row holds a value that is
// not a finite number: every calibrated value of that channel would be infinite or NaN.
void warnNonFiniteCoefficients(std::string_view reader, const std::string& file,
                               const std::string& channel, const platform::runtime::Value& row);

// Arguments of calls by name: the texts of a list (elements that are no text give ""), the
// elements of an array as numbers, and as byte values (anything outside 0 to 255 gives 0).
std::vector<std::string> textsOf(const platform::runtime::Value& list);
std::vector<double> numbersOf(const platform::runtime::Value& v);
std::vector<std::uint8_t> bytesOf(const platform::runtime::Value& v);

}  // namespace kelvara::calfiles
