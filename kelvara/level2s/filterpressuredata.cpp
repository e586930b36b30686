#include "kelvara/level2s/filterpressuredata.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

FilterpressuredataResult filterpressuredata(const Value& dataDepth) {
    constexpr double kEps = std::numeric_limits<double>::epsilon();
    const auto depth = dataDepth.numbers();
    // A sample goes when any earlier sample, kept or not, lies within eps of it. In depth order
    // the finite samples within eps of one form a window that only moves forward, so the smallest
    // position in it tells whether an earlier one is there.
    std::vector<std::size_t> order;
    order.reserve(depth.size());
    for (std::size_t i = 0; i < depth.size(); ++i)
        if (std::isfinite(depth[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
    std::vector<bool> repeat(depth.size(), false);
    std::deque<std::size_t> smallest;  // window members by rising position, as sorted slots
    std::size_t low = 0, high = 0;
    for (std::size_t p = 0; p < order.size(); ++p) {
        const double d = depth[order[p]];
        while (high < order.size() && !(depth[order[high]] - d >= kEps)) {
            while (!smallest.empty() && order[smallest.back()] > order[high]) smallest.pop_back();
            smallest.push_back(high++);
        }
        while (d - depth[order[low]] >= kEps) ++low;
        while (smallest.front() < low) smallest.pop_front();
        repeat[order[p]] = order[smallest.front()] < order[p];
    }
    std::vector<double> index, kept;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        if (repeat[i]) continue;
        index.push_back(static_cast<double>(i + 1));
        kept.push_back(depth[i]);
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
