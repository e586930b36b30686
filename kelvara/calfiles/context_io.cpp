/*
 * Turns the names, lines and words of context files into checked paths, rows and nested tables,
 * and converts argument values to plain vectors. A reader can join a path with contextFilePath,
 * read it with readTextLines and thin the lines with definitionRows. NestedTables collects what
 * the rows hold, by position, and hands it over as one CalTables. Input that does not fit mostly
 * becomes a marker, such as an empty value, NaN or 0, rather than an error.
 */
#include "context_io.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/runtime/builtins_files.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara::calfiles {

using platform::runtime::Value;

ContextFilePath contextFilePath(const std::string& directory, const std::string& name) {
    std::string folder = directory;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    ContextFilePath out;
    // Set before the name is checked, so that a refused name can still be shown in a message;
    // `path` then stays empty.
    out.shown = folder.empty() ? name : folder + "/" + name;
    // The explicit length 3 makes the zero byte part of the searched set; without it the literal
    // would end before that byte.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        out.problem = "\"" + name + "\" is not a plain file name";
        return out;
    }
    out.path = platform::runtime::resolvePathCaseInsensitive(out.shown);
    return out;
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path) {
    const int fid = platform::runtime::fopen(path, "r");
    if (fid < 0) return std::nullopt;
    // Closes the file on every way out, including an exception while the lines are collected.
    struct Closer {
        int fid;
        ~Closer() { platform::runtime::fclose(fid); }
    } closer{fid};
    std::vector<std::string> lines;
    std::string line;
    while (platform::runtime::fgetl(fid, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> definitionRows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const auto& line : lines) {
        // "#" counts only in the first column: a line with a blank before it is kept as a row.
        const bool ignored = line.empty() || line[0] == '#' ||
                             std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
        if (!ignored) rows.push_back(platform::runtime::deblank(line));
    }
    return rows;
}

// Text that is no number converts to NaN, which fails the first comparison. "4" passes, "2.5"
// fails because its floor is 2, and the largest count accepted is 1048576.
bool isByteCount(const std::string& text) {
    constexpr double kLargestField = 1 << 20;
    const double n = platform::runtime::str2double(text);
    return n >= 0 && n <= kLargestField && n == std::floor(n);
}

// Indexes count from 0. On an empty table, set(2, 1, v) makes three outer places: the first two
// stay unassigned, and the third holds an empty value followed by v.
void NestedCells::set(std::size_t i, std::size_t n, Value v) {
    if (i >= lists_.size()) lists_.resize(i + 1);
    auto& list = lists_[i];
    if (!list) list.emplace();
    if (n >= list->size()) list->resize(n + 1);
    (*list)[n] = std::move(v);
}

Value NestedCells::value() const {
    std::vector<Value> outer;
    outer.reserve(lists_.size());
    for (const auto& list : lists_) outer.push_back(list ? cellRowOrEmpty(*list) : Value());
    return cellRowOrEmpty(std::move(outer));
}

// The values are matched to the fields of CalTables by position, so this order must follow its
// declaration.
CalTables NestedTables::tables(int status) const {
    return {SensorC.value(),     ExtC.value(),   UnitsC.value(),    BytesC.value(),
            TypesC.value(),      GainsC.value(), PolytypeC.value(), CalcoefC.value(),
            DelimitersC.value(), status};
}

Value cellRowOrEmpty(std::vector<Value> values) {
    return values.empty() ? Value() : Value::cellRow(std::move(values));
}

// Anything but a cell list gives a row without elements.
Value coefficientRow(const Value& words) {
    std::vector<double> v(words.isCell() ? words.numel() : 0);
    for (std::size_t j = 0; j < v.size(); ++j) {
        const Value& w = words.cellAt(j);
        v[j] = w.isChar() ? platform::runtime::str2double(w.text())
                          : std::numeric_limits<double>::quiet_NaN();
    }
    return Value::row(std::move(v));
}

// One warning per row: the loop ends at the first value that is not finite. A row that is not
// numeric is passed over.
void warnNonFiniteCoefficients(std::string_view reader, const std::string& file,
                               const std::string& channel, const Value& row) {
    if (!row.isNumberLike()) return;
    for (double c : row.numbers())
        if (!std::isfinite(c)) {
            platform::runtime::printLine(std::string(reader) + ": WARNING: " + file + ": channel " +
                                         channel +
                                         " has a coefficient that is not a finite number (" +
                                         platform::runtime::num2str(c) + ")");
            return;
        }
}

std::vector<std::string> textsOf(const Value& list) {
    std::vector<std::string> out;
    if (!list.isCell()) return out;
    for (std::size_t i = 0; i < list.numel(); ++i) out.push_back(textOf(list.cellAt(i)));
    return out;
}

std::vector<double> numbersOf(const Value& v) {
    std::vector<double> out(v.numel());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = v.number(i);
    return out;
}

std::vector<std::uint8_t> bytesOf(const Value& v) {
    std::vector<std::uint8_t> out(v.numel());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double b = v.number(i);
        // The range test comes before the cast because converting a double outside the byte range
        // is undefined. NaN fails it too and gives 0; 3.7 is cut to 3.
        out[i] = static_cast<std::uint8_t>(b >= 0 && b <= 255 ? b : 0);
    }
    return out;
}

}  // namespace kelvara::calfiles
