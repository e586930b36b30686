#include "kelvara/level2s/generateinterppressure.h"

#include <cmath>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Value;

Value generateinterppressure(double shallow, double deep) {
    const double step = platform::runtime::getGlobal("DEPTH_RESOLUTION").scalarValue();
    if (!std::isfinite(shallow) || !std::isfinite(deep)) return Value::zeros(0, 1);
    // Whole centimetres throughout, so grids of one step meet value for value wherever they
    // overlap: every start lies on a multiple of the step (the whole decimetre for a step of 10).
    double z = step == 10 ? 10 * std::ceil(10 * shallow) : std::ceil(100 * shallow);
    if (step != 10) z = std::ceil(z / step) * step;
    // A deep bound a rounding error short of a whole centimetre still reaches it.
    const double limit = 100 * deep;
    const double reach = limit + 1e-9 * std::max(1.0, std::fabs(limit));
    std::vector<double> grid;
    for (double k = 0;; ++k) {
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
