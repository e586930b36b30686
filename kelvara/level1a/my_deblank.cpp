/*
 * Strips white space from both ends of plain strings and runtime values, and registers the value
 * form by name for the runtime. A cell's elements go through the same trimming as a bare value,
 * and inner white space stays.
 */
#include "my_deblank.h"

#include <algorithm>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::ClassId;
using platform::runtime::Value;

namespace {

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

Value trimText(const Value& t) {
    // Numbers, nested cells, empty texts and arrays beyond two dimensions come back unchanged.
    if (!t.isChar() || t.isEmpty() || t.dims().size() != 2) return t;
    const std::size_t rows = t.rows(), cols = t.cols();
    const auto chars = t.chars();
    // Characters lie column by column, so column c starts at c * rows; one non-white row keeps the
    // whole column, which keeps the rows aligned.
    const auto whiteColumn = [&](std::size_t c) {
        for (std::size_t r = 0; r < rows; ++r)
            if (!white(chars[c * rows + r])) return false;
        return true;
    };
    std::size_t first = 0, last = cols;
    while (first < last && whiteColumn(first)) ++first;
    while (last > first && whiteColumn(last - 1)) --last;
    if (first == 0 && last == cols) return t;
    if (first == last) return Value::zeros(rows == 1 ? 1 : rows, 0, ClassId::Char);
    Value out = Value::zeros(rows, last - first, ClassId::Char);
    auto dst = out.mutableChars();
    // Kept columns are contiguous, so one copy suffices: with 2 rows, first 1 and last 4,
    // characters 2 to 7 are copied.
    std::copy(chars.begin() + static_cast<std::ptrdiff_t>(first * rows),
              chars.begin() + static_cast<std::ptrdiff_t>(last * rows), dst.begin());
    return out;
}

}  // namespace

std::string my_deblank(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && white(text[first])) ++first;
    while (last > first && white(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

Value my_deblank(const Value& cc) {
    if (!cc.isCell()) return trimText(cc);
    Value out = cc;
    // A 2 by 3 cell gives min(6, 3) = 3, so its last three elements keep their padding; an empty
    // cell gives 0.
    const std::size_t n = std::min(cc.numel(), std::max(cc.rows(), cc.cols()));
    for (std::size_t i = 0; i < n; ++i) out.setCell(i, trimText(cc.cellAt(i)));
    return out;
}

namespace {
void registerMyDeblank() {
    platform::runtime::registerEntryPoint({
        "my_deblank",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {my_deblank(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void my_deblank() {
    registerMyDeblank();
}
}  // namespace entries

}  // namespace kelvara
