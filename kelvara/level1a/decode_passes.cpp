#include "decode_passes.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelvara {

std::vector<std::size_t> decodePasses(std::span<const std::size_t> bytes, std::size_t before,
                                      std::size_t beforeLimit, std::size_t least) {
    const std::size_t m = bytes.size();
    std::vector<std::size_t> sum{0};  // sum[k]: what the first k sensors take
    for (std::size_t b : bytes) sum.push_back(sum.back() + b);
    const std::size_t limit =
        std::max(least, 2 * (m ? *std::max_element(bytes.begin(), bytes.end()) : 0));
    const auto take = [&](std::size_t a, std::size_t b) { return sum[b] - sum[a]; };
    // The first pass is held beside the pass before, under the larger of the two bounds.
    const auto fits = [&](std::size_t a, std::size_t b, std::size_t c) {
        return a == 0 && b == 0 && before > 0 ? before + take(b, c) <= std::max(limit, beforeLimit)
                                              : take(a, b) + take(b, c) <= limit;
    };
    struct Plan {
        std::size_t passes, pair;
        bool operator<(const Plan& o) const {
            return passes != o.passes ? passes < o.passes : pair < o.pair;
        }
    };
    constexpr Plan kNone{std::numeric_limits<std::size_t>::max(), 0};
    // best[a][b]: the passes after pass [a, b) (pass [0, 0) stands before the first) and the most
    // two consecutive ones take from it on; next[a][b]: where the pass after it ends.
    std::vector<std::vector<Plan>> best(m + 1, std::vector<Plan>(m + 1, kNone));
    std::vector<std::vector<std::size_t>> next(m + 1, std::vector<std::size_t>(m + 1, m));
    for (std::size_t b = m + 1; b-- > 0;)
        for (std::size_t a = 0; a <= b; ++a) {
            if (b == m) {
                best[a][b] = {0, 0};
                continue;
            }
            for (std::size_t c = b + 1; c <= m; ++c) {
                const std::size_t pair = (b == 0 ? before : take(a, b)) + take(b, c);
                if (!fits(a, b, c) || best[b][c].passes == kNone.passes) continue;
                const Plan plan{best[b][c].passes + 1, std::max(pair, best[b][c].pair)};
                if (plan < best[a][b]) {
                    best[a][b] = plan;
                    next[a][b] = c;
                }
            }
        }
    // None fits beside the pass before: planned as if there were none.
    if (m && best[0][0].passes == kNone.passes) return decodePasses(bytes, 0, 0, least);
    std::vector<std::size_t> ends;
    for (std::size_t a = 0, b = 0; b < m;) {
        const std::size_t c = next[a][b];
        ends.push_back(c);
        a = std::exchange(b, c);
    }
    return ends;
}

}  // namespace kelvara
