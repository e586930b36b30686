// The decoding of deferred binary sensors' channels: one pass over an instrument's frames, in
// chunks on the workers at once, into doubles or uint32 words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "platform/runtime/workers.h"

namespace kelvara::level1a {

// Where one decoded channel goes: doubles or uint32 values, one per frame. A channel without a
// field (`entry` none) is NaN; a `text` one is a text field read as numbers.
struct ChannelTarget {
    std::optional<std::size_t> entry;
    double* numbers = nullptr;
    std::uint32_t* words = nullptr;
    bool text = false;
};

// Decodes channels of deferred binary sensors of one instrument in one pass over its frames, in
// blocks: doubles in place, uint32 values converted as the array class converts. The frames are
// cut into chunks decoded on the workers at once, each into its own rows of every target.
class ChannelDecode {
  public:
    // `threads`: how many threads of its own the pass starts now; the rest of the work is done
    // by the caller in wait().
    ChannelDecode(const QntBinary2AsciiResult& parsed, std::size_t instrument, std::size_t frames,
                  std::vector<ChannelTarget> targets, std::size_t threads);
    void wait() { batch_->wait(); }

    static constexpr std::size_t kBlock = 4096;
    static constexpr std::size_t kChunk = 4 * kBlock;

  private:
    void chunk(std::size_t first, std::size_t count, std::size_t slot);

    const QntBinary2AsciiResult& parsed_;
    std::size_t instrument_;
    std::vector<ChannelTarget> targets_;
    std::vector<const ChannelTarget*> decoded_, wordTargets_, textTargets_;
    std::vector<std::size_t> entries_, wordEntries_, textEntries_;
    std::vector<std::vector<double>> scratch_;  // per slot of the batch
    // Last, so that its threads are joined before anything they use goes.
    std::unique_ptr<platform::runtime::Batch> batch_;
};

// The same, waited for: the caller and as many workers as the frames keep busy.
void decodeChannels(const QntBinary2AsciiResult& parsed, std::size_t instrument, std::size_t frames,
                    std::span<const ChannelTarget> targets);

}  // namespace kelvara::level1a
