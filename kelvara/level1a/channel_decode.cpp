/*
 * Decodes many channels of one instrument in a single pass over its frames, spread over threads.
 * The constructor sorts the targets by how they are decoded and starts the batch; each chunk then
 * fills its own range of rows in every target, block by block. The source data and the target
 * arrays must outlive the batch, since only references and pointers to them are held.
 */
#include "channel_decode.h"

#include <algorithm>
#include <cmath>

#include "kelvara/level1a/number_readers.h"

namespace kelvara::level1a {

ChannelDecode::ChannelDecode(const QntBinary2AsciiResult& parsed, std::size_t instrument,
                             std::size_t frames, std::vector<ChannelTarget> targets,
                             std::size_t threads)
    : parsed_(parsed), instrument_(instrument), targets_(std::move(targets)) {
    // The lists keep pointers into targets_, so that vector must not grow or be reassigned
    // afterwards.
    for (const ChannelTarget& t : targets_) {
        if (!t.entry) continue;
        if (t.text) {
            textTargets_.push_back(&t);
            textEntries_.push_back(*t.entry);
            continue;
        }
        // An unsigned field a word holds exactly goes straight into its words.
        if (t.words && deferredWordField(parsed, instrument, *t.entry)) {
            wordTargets_.push_back(&t);
            wordEntries_.push_back(*t.entry);
            continue;
        }
        decoded_.push_back(&t);
        entries_.push_back(*t.entry);
    }
    // One buffer per thread plus one for the caller, which also decodes in wait().
    scratch_.resize(threads + 1);
    // Comes last because threads may call chunk() at once, and it reads the lists and scratch_
    // filled above.
    batch_ = std::make_unique<platform::runtime::Batch>(
        frames, kChunk,
        [this](std::size_t first, std::size_t count, std::size_t slot) {
            chunk(first, count, slot);
        },
        threads);
}

void ChannelDecode::chunk(std::size_t first, std::size_t count, std::size_t slot) {
    // Channels without a field are filled here and appear in none of the entry lists.
    for (const ChannelTarget& t : targets_) {
        if (t.entry) continue;
        if (t.numbers)
            std::fill(t.numbers + first, t.numbers + first + count, std::nan(""));
        else
            std::fill(t.words + first, t.words + first + count, asUint32(std::nan("")));
    }
    if (entries_.empty() && wordEntries_.empty() && textEntries_.empty()) return;
    // Each slot has its own buffer, so chunks running at once do not overwrite each other's
    // intermediate doubles.
    std::vector<double>& scratch = scratch_[slot];
    scratch.resize(entries_.size() * kBlock);
    std::vector<double*> out(entries_.size());
    std::vector<std::uint32_t*> wordOut(wordEntries_.size());
    std::vector<double*> textOut(textEntries_.size());
    // With 10000 frames in one chunk, blocks start at 0, 4096 and 8192, and the last holds 1808
    // frames.
    for (std::size_t at = first; at < first + count; at += kBlock) {
        const std::size_t n = std::min(kBlock, first + count - at);
        for (std::size_t e = 0; e < entries_.size(); ++e)
            out[e] = decoded_[e]->numbers ? decoded_[e]->numbers + at : scratch.data() + e * kBlock;
        for (std::size_t e = 0; e < wordEntries_.size(); ++e)
            wordOut[e] = wordTargets_[e]->words + at;
        for (std::size_t e = 0; e < textEntries_.size(); ++e)
            textOut[e] = textTargets_[e]->numbers + at;
        deferredColumns(parsed_, instrument_, entries_, out, wordEntries_, wordOut, textEntries_,
                        textOut, at, n);
        for (std::size_t e = 0; e < entries_.size(); ++e)
            if (decoded_[e]->words)
                std::transform(out[e], out[e] + n, decoded_[e]->words + at, asUint32);
    }
}

void decodeChannels(const QntBinary2AsciiResult& parsed, std::size_t instrument, std::size_t frames,
                    std::span<const ChannelTarget> targets) {
    // One slot belongs to the caller, so one thread fewer is started; this relies on slotsFor
    // giving at least 1.
    const std::size_t threads = platform::runtime::slotsFor(frames, ChannelDecode::kChunk) - 1;
    ChannelDecode(parsed, instrument, frames, {targets.begin(), targets.end()}, threads).wait();
}

}  // namespace kelvara::level1a
