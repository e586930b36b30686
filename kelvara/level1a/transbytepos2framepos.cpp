/*
 * Ranks the frames of several instruments by byte position, giving each its 1-based place among
 * all frames of the file. The work passes through one compact list, the instrument of every frame
 * in byte order: RunMerge builds it in chunks when each run ascends, and sortedOwners by a stable
 * sort otherwise. FrameOwnersAhead chooses between them and can start the merge early, while
 * frameOwners does it all in one call. framesNumbered then reads an instrument's numbers back out
 * of the list. Positions {10, 30} and {20, 30} give the list 0, 1, 0, 1 and the numbers {1, 3} and
 * {2, 4}.
 */
#include "transbytepos2framepos.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/workers.h"

namespace kelvara {

using platform::runtime::Value;

bool positionsAscend(std::span<const double> p) {
    if (p.size() < 2) return true;
    std::atomic<bool> ascend{true};
    // The loop runs over the size - 1 neighbouring pairs, not the positions. A chunk reads one
    // position past its last j, so the pair that straddles two chunks is compared as well.
    platform::runtime::parallelFor(p.size() - 1, 1 << 18,
                                   [&](std::size_t first, std::size_t count, std::size_t) {
                                       bool down = false;
                                       for (std::size_t j = first; j < first + count; ++j)
                                           down |= p[j + 1] < p[j];
                                       // Chunks change the flag in one direction, true to false,
                                       // so it does not matter which of them stores first.
                                       if (down) ascend.store(false, std::memory_order_relaxed);
                                   });
    return ascend.load(std::memory_order_relaxed);
}

namespace {

std::size_t totalFrames(const std::vector<std::span<const double>>& positions) {
    std::size_t total = 0;
    for (const auto& p : positions) total += p.size();
    return total;
}

bool runsAscend(const std::vector<std::span<const double>>& positions) {
    return std::all_of(positions.begin(), positions.end(), positionsAscend);
}

}  // namespace

// Runs that each ascend, merged: chunks of the file's frames, several at once. A chunk begins at
// a frame of the longest run; the frames before it are counted by searching every run for its
// byte (at one byte, earlier instruments' frames come first), and the chunk's frames are then
// taken in byte order from each run's next frame on.
class RunMerge {
  public:
    // Needs at least one run, as positions_[longest] is read whatever the sizes; mergeable sees to
    // it by asking for more than zero frames. Each run must ascend, or the binary searches below
    // mean nothing.
    explicit RunMerge(std::vector<std::span<const double>> positions)
        : positions_(std::move(positions)), runs_(positions_.size()) {
        std::size_t longest = 0;
        for (std::size_t k = 0; k < runs_; ++k)
            if (positions_[k].size() > positions_[longest].size()) longest = k;
        owners_.resize(totalFrames(positions_));
        constexpr std::size_t kChunkFrames = 1 << 16;
        const std::span<const double> split = positions_[longest];
        chunks_ = std::max<std::size_t>(1, split.size() / kChunkFrames);
        // starts_[c * runs + k]: run k's first frame in chunk c; chunk `chunks` ends every run.
        starts_.resize((chunks_ + 1) * runs_);
        for (std::size_t c = 1; c <= chunks_; ++c)
            for (std::size_t k = 0; k < runs_; ++k) {
                const std::span<const double> p = positions_[k];
                std::size_t& at = starts_[c * runs_ + k];
                if (c == chunks_) {
                    at = p.size();
                    continue;
                }
                // Cuts are evenly spaced in the longest run and the last chunk takes the
                // remainder. With 200000 frames there are 3 chunks, cut at 66666 and 133332, and
                // the third runs on to 200000.
                const std::size_t a = c * (split.size() / chunks_);
                const double x = split[a];
                // The searches must break ties as merge does. Frames at byte x in earlier runs
                // come before the longest run's, so upper_bound leaves them in the previous chunk;
                // those in later runs come after, so lower_bound keeps them for this one.
                at = k == longest  ? a
                     : k < longest ? static_cast<std::size_t>(
                                         std::upper_bound(p.begin(), p.end(), x) - p.begin())
                                   : static_cast<std::size_t>(
                                         std::lower_bound(p.begin(), p.end(), x) - p.begin());
            }
    }
    std::size_t chunks() const { return chunks_; }
    void merge(std::size_t first, std::size_t count) {
        std::vector<std::size_t> next(runs_), end(runs_);
        for (std::size_t c = first; c < first + count; ++c) {
            std::size_t at = 0;
            for (std::size_t k = 0; k < runs_; ++k) {
                next[k] = starts_[c * runs_ + k];
                end[k] = starts_[(c + 1) * runs_ + k];
                // The frames that all runs have before this chunk add up to the chunk's first
                // place in owners_. Chunks therefore write separate stretches of it and can run at
                // once without a lock.
                at += next[k];
            }
            for (;; ++at) {
                std::size_t pick = runs_;
                double byte = 0;
                // The comparison is strict, so at equal bytes the lowest run index wins, which is
                // the instrument order the numbering promises. A pick still equal to runs_ means
                // every run has reached its end in this chunk.
                for (std::size_t k = 0; k < runs_; ++k)
                    if (next[k] < end[k] && (pick == runs_ || positions_[k][next[k]] < byte)) {
                        pick = k;
                        byte = positions_[k][next[k]];
                    }
                if (pick == runs_) break;
                ++next[pick];
                owners_[at] = static_cast<FrameOwner>(pick);
            }
        }
    }
    // Gives the list away, so it is to be called once, after every chunk has been merged.
    std::vector<FrameOwner> owners() { return std::move(owners_); }

  private:
    std::vector<std::span<const double>> positions_;
    std::size_t runs_, chunks_ = 0;
    std::vector<std::size_t> starts_;
    std::vector<FrameOwner> owners_;
};

namespace {

// Whether a frame owner can name every run.
bool ownersHold(const std::vector<std::span<const double>>& positions) {
    // Indices start at 0, so a 16-bit owner with maximum 65535 can name 65536 runs.
    return positions.size() <= std::size_t{std::numeric_limits<FrameOwner>::max()} + 1;
}

// Whether the runs are merged in chunks (each ascends); the others are sorted.
bool mergeable(const std::vector<std::span<const double>>& positions) {
    // Input without frames is turned down here too and goes to sortedOwners, which returns an
    // empty list for it.
    return totalFrames(positions) > 0 && ownersHold(positions) && runsAscend(positions);
}

std::vector<FrameOwner> sortedOwners(const std::vector<std::span<const double>>& positions) {
    if (!ownersHold(positions))
        throw std::length_error("transbytepos2framepos: more instruments than frame owners hold");
    struct Frame {
        double pos;
        FrameOwner instrument;
    };
    std::vector<Frame> all;
    all.reserve(totalFrames(positions));
    for (std::size_t k = 0; k < positions.size(); ++k)
        for (double p : positions[k]) all.push_back({p, static_cast<FrameOwner>(k)});
    // Stable: frames at one byte keep instrument order, then their order in the instrument.
    std::stable_sort(all.begin(), all.end(),
                     [](const Frame& a, const Frame& b) { return a.pos < b.pos; });
    std::vector<FrameOwner> owners(all.size());
    for (std::size_t r = 0; r < all.size(); ++r) owners[r] = all[r].instrument;
    return owners;
}

constexpr std::size_t kOwnerChunk = 1 << 18;

}  // namespace

std::vector<FrameOwner> frameOwners(const std::vector<std::span<const double>>& positions) {
    // One thread fewer than the workers, because the calling thread takes part in owners().
    return FrameOwnersAhead(positions, platform::runtime::workerCount() - 1).owners();
}

FrameOwnersAhead::FrameOwnersAhead(std::vector<std::span<const double>> positions,
                                   std::size_t threads)
    : positions_(std::move(positions)) {
    // Leaving batch_ null is what tells owners() to sort instead; nothing is begun ahead in that
    // case.
    if (!mergeable(positions_)) return;
    merge_ = std::make_shared<RunMerge>(positions_);
    batch_ = std::make_unique<platform::runtime::Batch>(
        merge_->chunks(), 1,
        [merge = merge_](std::size_t first, std::size_t count, std::size_t) {
            merge->merge(first, count);
        },
        threads);
}

FrameOwnersAhead::~FrameOwnersAhead() = default;

std::vector<FrameOwner> FrameOwnersAhead::owners() {
    if (!batch_) return sortedOwners(positions_);
    // The list is complete only when every chunk has been merged, so the wait must come before it
    // is taken.
    batch_->wait();
    batch_.reset();
    return merge_->owners();
}

std::vector<double> framesNumbered(std::span<const FrameOwner> owners, std::size_t instrument) {
    // Chunks of the file's frames on the workers at once: each counts its frames of the
    // instrument, and then numbers them from where the chunks before it leave off.
    const std::size_t chunks = (owners.size() + kOwnerChunk - 1) / kOwnerChunk;
    const auto chunk = [&](std::size_t c) {
        return owners.subspan(c * kOwnerChunk,
                              std::min(kOwnerChunk, owners.size() - c * kOwnerChunk));
    };
    // The instrument must be an index that FrameOwner can hold; a larger one would wrap in the
    // cast and match another instrument's frames.
    const auto own = static_cast<FrameOwner>(instrument);
    std::vector<std::size_t> before(chunks + 1);
    platform::runtime::parallelFor(
        chunks, 1, [&](std::size_t first, std::size_t count, std::size_t) {
            for (std::size_t c = first; c < first + count; ++c) {
                const auto frames = chunk(c);
                before[c + 1] =
                    static_cast<std::size_t>(std::count(frames.begin(), frames.end(), own));
            }
        });
    // Turns the counts into starting places: chunks with 3, 0 and 2 frames of the instrument give
    // 0, 3, 3, 5. The last entry is the size of the result, and each chunk fills only its own part
    // of it.
    for (std::size_t c = 0; c < chunks; ++c) before[c + 1] += before[c];
    std::vector<double> out(before[chunks]);
    platform::runtime::parallelFor(
        chunks, 1, [&](std::size_t first, std::size_t count, std::size_t) {
            for (std::size_t c = first; c < first + count; ++c) {
                std::size_t at = before[c];
                const auto frames = chunk(c);
                for (std::size_t r = 0; r < frames.size(); ++r)
                    if (frames[r] == own)
                        out[at++] =
                            static_cast<double>(static_cast<std::int64_t>(c * kOwnerChunk + r + 1));
            }
        });
    return out;
}

std::vector<std::vector<double>> transbytepos2framepos(
    const std::vector<std::span<const double>>& positions) {
    const std::vector<FrameOwner> owners = frameOwners(positions);
    std::vector<std::vector<double>> out;
    for (std::size_t k = 0; k < positions.size(); ++k) out.push_back(framesNumbered(owners, k));
    return out;
}

Transbytepos2frameposResult transbytepos2framepos(const Value& posC) {
    // An input that is no cell, or an empty one, gives the default result with status 0, not an
    // error.
    if (!posC.isCell() || posC.isEmpty()) return {};
    std::vector<std::span<const double>> spans;
    for (std::size_t k = 0; k < posC.numel(); ++k) {
        const Value& p = posC.cellAt(k);
        // A cell without numbers counts as an instrument with no frames. Its empty span keeps the
        // later instruments at their own index, and its row comes out empty.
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
