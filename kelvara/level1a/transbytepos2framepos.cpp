#include "transbytepos2framepos.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/workers.h"

namespace kelvara {

using platform::runtime::Value;

bool positionsAscend(std::span<const double> p) {
    if (p.size() < 2) return true;
    std::atomic<bool> ascend{true};
    platform::runtime::parallelFor(p.size() - 1, 1 << 18,
                                   [&](std::size_t first, std::size_t count, std::size_t) {
                                       bool down = false;
                                       for (std::size_t j = first; j < first + count; ++j)
                                           down |= p[j + 1] < p[j];
                                       if (down) ascend.store(false, std::memory_order_relaxed);
                                   });
    return ascend.load(std::memory_order_relaxed);
}

namespace {

bool runsAscend(const std::vector<std::span<const double>>& positions) {
    return std::all_of(positions.begin(), positions.end(), positionsAscend);
}

// Runs that each ascend, merged: chunks of the file's frames on the workers at once. A chunk
// begins at a frame of the longest run; the frames before it are counted by searching every run
// for its byte (at one byte, earlier instruments' frames come first), and the chunk's frames are
// then taken in byte order from each run's next frame on.
std::vector<std::vector<double>> mergeAscendingRuns(
    const std::vector<std::span<const double>>& positions) {
    const std::size_t runs = positions.size();
    std::vector<std::vector<double>> out(runs);
    if (runs == 0) return out;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < runs; ++k) {
        out[k].resize(positions[k].size());
        if (positions[k].size() > positions[longest].size()) longest = k;
    }
    constexpr std::size_t kChunkFrames = 1 << 16;
    const std::span<const double> split = positions[longest];
    const std::size_t chunks = std::max<std::size_t>(1, split.size() / kChunkFrames);
    // starts[c * runs + k]: run k's first frame in chunk c; chunk `chunks` ends every run.
    std::vector<std::size_t> starts((chunks + 1) * runs);
    for (std::size_t c = 1; c <= chunks; ++c)
        for (std::size_t k = 0; k < runs; ++k) {
            const std::span<const double> p = positions[k];
            std::size_t& at = starts[c * runs + k];
            if (c == chunks) {
                at = p.size();
                continue;
            }
            const std::size_t a = c * (split.size() / chunks);
            const double x = split[a];
            at =
                k == longest ? a
                : k < longest
                    ? static_cast<std::size_t>(std::upper_bound(p.begin(), p.end(), x) - p.begin())
                    : static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), x) - p.begin());
        }
    platform::runtime::parallelFor(
        chunks, 1, [&](std::size_t first, std::size_t count, std::size_t) {
            std::vector<std::size_t> next(runs), end(runs);
            for (std::size_t c = first; c < first + count; ++c) {
                std::size_t number = 0;
                for (std::size_t k = 0; k < runs; ++k) {
                    next[k] = starts[c * runs + k];
                    end[k] = starts[(c + 1) * runs + k];
                    number += next[k];
                }
                for (;;) {
                    std::size_t pick = runs;
                    double at = 0;
                    for (std::size_t k = 0; k < runs; ++k)
                        if (next[k] < end[k] && (pick == runs || positions[k][next[k]] < at)) {
                            pick = k;
                            at = positions[k][next[k]];
                        }
                    if (pick == runs) break;
                    out[pick][next[pick]++] = static_cast<double>(++number);
                }
            }
        });
    return out;
}

}  // namespace

std::vector<std::vector<double>> transbytepos2framepos(
    const std::vector<std::span<const double>>& positions) {
    if (runsAscend(positions)) return mergeAscendingRuns(positions);
    struct Frame {
        double pos;
        std::size_t instrument;
    };
    std::vector<Frame> all;
    std::size_t total = 0;
    for (const auto& p : positions) total += p.size();
    all.reserve(total);
    for (std::size_t k = 0; k < positions.size(); ++k)
        for (double p : positions[k]) all.push_back({p, k});
    // Stable: frames at one byte keep instrument order, then their order in the instrument.
    std::stable_sort(all.begin(), all.end(),
                     [](const Frame& a, const Frame& b) { return a.pos < b.pos; });
    std::vector<std::vector<double>> out(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) out[k].reserve(positions[k].size());
    for (std::size_t r = 0; r < all.size(); ++r)
        out[all[r].instrument].push_back(static_cast<double>(r + 1));
    return out;
}

std::vector<double> transbytepos2framepos(const std::vector<std::span<const double>>& positions,
                                          std::size_t instrument) {
    if (!runsAscend(positions)) return transbytepos2framepos(positions)[instrument];
    // A frame's number counts the frames before it: its own run's earlier ones, the frames of an
    // earlier instrument at or before its byte and those of a later one before its byte.
    // Chunks of the run are numbered on the workers at once, each starting its count of another
    // instrument's frames with a search.
    const std::span<const double> own = positions[instrument];
    std::vector<double> out(own.size());
    platform::runtime::parallelFor(
        own.size(), 32768, [&](std::size_t first, std::size_t count, std::size_t) {
            const std::size_t end = first + count;
            for (std::size_t j = first; j < end; ++j) out[j] = static_cast<double>(j + 1);
            for (std::size_t k = 0; k < positions.size(); ++k) {
                if (k == instrument) continue;
                const std::span<const double> other = positions[k];
                const auto from = k < instrument
                                      ? std::upper_bound(other.begin(), other.end(), own[first])
                                      : std::lower_bound(other.begin(), other.end(), own[first]);
                auto before = static_cast<std::size_t>(from - other.begin());
                for (std::size_t j = first; j < end; ++j) {
                    if (k < instrument)
                        while (before < other.size() && other[before] <= own[j]) ++before;
                    else
                        while (before < other.size() && other[before] < own[j]) ++before;
                    out[j] += static_cast<double>(before);
                }
            }
        });
    return out;
}

Transbytepos2frameposResult transbytepos2framepos(const Value& posC) {
    if (!posC.isCell() || posC.isEmpty()) return {};
    std::vector<std::span<const double>> spans;
    for (std::size_t k = 0; k < posC.numel(); ++k) {
        const Value& p = posC.cellAt(k);
        spans.push_back(p.isNumberLike() ? p.numbers() : std::span<const double>());
    }
    const auto numbers = transbytepos2framepos(spans);
    std::vector<Value> rows;
    for (const auto& n : numbers) rows.push_back(Value::row(n));
    return {Value::cellRow(std::move(rows)), 0};
}

namespace {
void registerTransbytepos2framepos() {
    platform::runtime::registerEntryPoint({
        "transbytepos2framepos",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            const auto r = transbytepos2framepos(args[0]);
            return {r.posoutC, Value(r.status)};
        },
        1,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void transbytepos2framepos() {
    registerTransbytepos2framepos();
}
}  // namespace entries

}  // namespace kelvara
