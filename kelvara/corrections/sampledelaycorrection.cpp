/*
 * Adds each instrument's sample delay to its timer. For every instrument the first SAMPLE and
 * first TIMER sensor are found by name prefix, and the first channel of the one is added to the
 * first channel of the other. The set is changed in place, one instrument after another. The
 * registered entry point needs only sensor names and data, and returns the data alone.
 */
#include "sampledelaycorrection.h"

#include <optional>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// First sensor whose upper-cased name begins with `prefix`. Only one SAMPLE and one TIMER
// sensor per instrument is meaningful; a second one is ignored rather than failing the step.
std::optional<std::size_t> findPrefix(const Value& names, std::string_view prefix) {
    if (!names.isCell()) return std::nullopt;
    for (std::size_t k = 0; k < names.numel(); ++k) {
        const Value& n = names.cellAt(k);
        if (!n.isChar()) continue;
        const std::string u = platform::runtime::upper(n.text());
        // compare stops at the end of a shorter name, so SAM does not match SAMPLE, while SAMPLE2
        // does.
        if (u.compare(0, prefix.size(), prefix) == 0) return k;
    }
    return std::nullopt;
}

// Adds element by element, spreading a single value over the other operand: 10 plus 1, 2, 3 gives
// 11, 12, 13. If neither operand is a single value, their dimensions must agree exactly, so a row
// and a column of equal length are refused.
Value plus(const Value& a, const Value& b) {
    if (!a.isNumberLike() || !b.isNumberLike())
        platform::runtime::error("Zorvat:UndefinedFunction",
                                 "Undefined function or method 'plus' for these inputs.");
    // The result takes the shape of the operand that is not a single value, or that of a when both
    // or neither are.
    const Value& shape = (a.numel() == 1 && b.numel() != 1) ? b : a;
    if (a.numel() != 1 && b.numel() != 1 && a.dims() != b.dims())
        platform::runtime::dimensionMismatch();
    const auto x = a.numbers();
    const auto y = b.numbers();
    std::vector<double> out(shape.numel());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = x[x.size() == 1 ? 0 : k] + y[y.size() == 1 ? 0 : k];
    Value r = Value::matrix(shape.rows(), shape.cols(), std::move(out));
    // The matrix is built with rows and columns only, so further dimensions have to be restored
    // afterwards.
    if (shape.dims().size() > 2) r.reshape(shape.dims());
    return r;
}

}  // namespace

void sampledelaycorrection(InstrumentSet& instruments) {
    for (Instrument& i : instruments) {
        const auto indexSample = findPrefix(i.sensors, "SAMPLE");
        const auto indexTimer = findPrefix(i.sensors, "TIMER");
        // An instrument lacking either sensor keeps its data untouched and raises no error.
        if (!indexSample || !indexTimer) continue;
        // The timer is changed in a copy and put back below; its other channels stay as they are.
        Value timer = i.data.cellAt(*indexTimer);
        const Value& sample = i.data.cellAt(*indexSample).cellAt(0);
        timer.setCell(0, plus(timer.cellAt(0), sample));
        i.data.setCell(*indexTimer, std::move(timer));
    }
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerSampledelaycorrection() {
    platform::runtime::registerEntryPoint({
        "sampledelaycorrection",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            InstrumentSet instruments =
                InstrumentSet::fromLists({.SensorC = args[0], .DatC = args[1]});
            sampledelaycorrection(instruments);
            return {std::move(instruments).toLists().DatC};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void sampledelaycorrection() {
    registerSampledelaycorrection();
}
}  // namespace entries

}  // namespace kelvara
