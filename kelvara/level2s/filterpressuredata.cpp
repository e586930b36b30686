#include "kelvara/level2s/filterpressuredata.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

FilterpressuredataResult filterpressuredata(const Value& dataDepth) {
    constexpr double kEps = std::numeric_limits<double>::epsilon();
    const auto depth = dataDepth.numbers();
    // A sample goes when any earlier sample, kept or not, lies within eps of it; the nearest
    // earlier value above and below is enough to tell.
    std::set<double> earlier;
    std::vector<double> index, kept;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        const double d = depth[i];
        bool repeat = false;
        if (!std::isnan(d)) {
            const auto above = earlier.lower_bound(d);
            if (above != earlier.end() && std::fabs(*above - d) < kEps) repeat = true;
            if (above != earlier.begin() && std::fabs(*std::prev(above) - d) < kEps) repeat = true;
            earlier.insert(d);
        }
        if (repeat) continue;
        index.push_back(static_cast<double>(i + 1));
        kept.push_back(d);
    }
    return {Value::row(std::move(index)), Value::column(std::move(kept)), 0};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerFilterpressuredata() {
    platform::runtime::registerEntryPoint({
        "filterpressuredata",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            auto r = filterpressuredata(args[0]);
            return {r.indexDepth, r.dataDepth, Value(r.error)};
        },
        1,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void filterpressuredata() {
    registerFilterpressuredata();
}
}  // namespace entries

}  // namespace kelvara
