/*
 * Groups the texts of a list that differ only in ASCII letter case, keeping the first spelling of
 * each group and the 1-based positions of its members. Each element not yet claimed starts a group
 * and scans the rest of the list for matches, so groups come out in order of first appearance and
 * the work grows with the square of the length when most texts differ. For {"Ab", "x", "aB"} the
 * texts are "Ab" and "x", with positions [1 3] and 2.
 */
#include "unique_singlev_cellstr.h"

#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, independent of locale; other bytes must match exactly.
        const auto fold = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

UniqueCellstrResult unique_singlev_cellstr(const Value& aa) {
    if (!aa.isCell()) {
        platform::runtime::printLine("Input should be a cell variable");
        return {};
    }
    // An empty list has nothing to reduce (it has no first element to test).
    if (aa.isEmpty()) return {};
    if (aa.cellAt(0).isCell()) {
        platform::runtime::printLine("Depth of a cell variable should not exceed 1");
        return {};
    }
    const std::size_t n = aa.numel();
    // Position vectors follow the input's orientation; a single element counts as a row.
    const bool rowInput = aa.rows() == 1;
    // True while an element belongs to no group yet.
    std::vector<bool> open(n, true);
    std::vector<Value> ee;
    std::vector<Value> indC;
    for (std::size_t j = 0; j < n; ++j) {
        if (!open[j]) continue;
        open[j] = false;
        const Value& first = aa.cellAt(j);
        std::vector<double> positions;
        // An element that is not a text matches nothing, itself included; it is listed once.
        if (first.isText()) {
            const std::string key = first.text();
            for (std::size_t k = j; k < n; ++k) {
                const Value& e = aa.cellAt(k);
                // The k == j test admits the group's own first element, whose flag was cleared
                // above.
                if (e.isText() && (k == j || open[k]) && equalIgnoringCase(e.text(), key)) {
                    positions.push_back(static_cast<double>(k + 1));
                    open[k] = false;
                }
            }
        }
        // Both lists grow together, so entry i of indC belongs to entry i of ee.
        ee.push_back(first);
        indC.push_back(positions.empty() ? Value()
                       : rowInput        ? Value::row(std::move(positions))
                                         : Value::column(std::move(positions)));
    }
    return {Value::cellColumn(std::move(ee)), Value::cellRow(std::move(indC))};
}

namespace {
void registerUniqueSinglevCellstr() {
    platform::runtime::registerEntryPoint({
        "unique_singlev_cellstr",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            const auto r = unique_singlev_cellstr(args.empty() ? Value() : args[0]);
            return {r.ee, r.indC};
        },
        1,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void unique_singlev_cellstr() {
    registerUniqueSinglevCellstr();
}
}  // namespace entries

}  // namespace kelvara
