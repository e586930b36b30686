#include "kelvara/level2s/generateinterppressure.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kelvara/parameters/parameter_catalogue.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// No cast spans more than the deepest ocean (under 11 km): bounds further apart come from a
// broken depth series. At the finest step the editor offers (1 cm) such a cast needs this many
// rows, and no grid may hold more, whatever the step.
constexpr double kDeepestCast = 12000;  // m
constexpr double kMostRows = kDeepestCast * 100 + 1;

std::string metres(double v) {
    return platform::runtime::num2str(v) + " m";
}

}  // namespace

Value generateinterppressure(double shallow, double deep) {
    // A step that is not positive and finite never reaches the deep bound.
    const double step = parameter_catalogue::globalNumber(
        "DEPTH_RESOLUTION", "kelvara:level2s:depthGrid", "generateinterppressure");
    if (!std::isfinite(shallow) || !std::isfinite(deep)) return Value::zeros(0, 1);
    // Whole centimetres throughout, so grids of one step meet value for value wherever they
    // overlap: every start lies on a multiple of the step (the whole decimetre for a step of 10).
    double z = step == 10 ? 10 * std::ceil(10 * shallow) : std::ceil(100 * shallow);
    if (step != 10) z = std::ceil(z / step) * step;
    // A deep bound a rounding error short of a whole centimetre still reaches it.
    const double limit = 100 * deep;
    const double reach = limit + 1e-9 * std::max(1.0, std::fabs(limit));
    if (!(z <= reach)) return Value::zeros(0, 1);
    const double rows = std::floor((reach - z) / step) + 1;
    if (deep - shallow > kDeepestCast || !(rows <= kMostRows))
        platform::runtime::error(
            "kelvara:level2s:depthGrid",
            "generateinterppressure: a depth grid from " + metres(shallow) + " to " + metres(deep) +
                " in steps of " + platform::runtime::num2str(step) +
                " cm is refused: no cast spans more than " + metres(kDeepestCast) +
                " or needs more than " + platform::runtime::num2str(kMostRows) + " rows");
    std::vector<double> grid;
    grid.reserve(static_cast<std::size_t>(rows));
    for (double k = 0; k < rows; ++k) {
        const double centimetres = z + k * step;
        if (centimetres > reach) break;
        grid.push_back(centimetres / 100);
    }
    return Value::column(std::move(grid));
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGenerateinterppressure() {
    platform::runtime::registerEntryPoint({
        "generateinterppressure",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {generateinterppressure(args[0].scalarValue(), args[1].scalarValue())};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void generateinterppressure() {
    registerGenerateinterppressure();
}
}  // namespace entries

}  // namespace kelvara
