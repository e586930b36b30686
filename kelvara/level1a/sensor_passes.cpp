/*
 * Decides which sensors of an instrument are decoded together, and hands over their numbers as the
 * tables are written. Sizes come from decodedBytes, where 0 means that a sensor belongs to no
 * pass; planPasses groups the others, and decodeAhead allocates their buffers and starts the work.
 * takeDecoded drives this during writing: it waits for the pass holding the wanted sensor, starts
 * the following one and gives the buffers away. Planning and decoding must see the same fits and
 * frame counts, since both derive their sizes from them.
 */
#include "sensor_passes.h"

#include <algorithm>

#include "kelvara/level1a/decode_passes.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/my_deblank.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/workers.h"

namespace kelvara::level1a {

using platform::runtime::ClassId;
using platform::runtime::Value;

// The result is a reference into the list or to the shared empty value, so the list must outlive
// its use.
const Value& entry(const Value& list, std::size_t k) {
    return list.isCell() && k < list.numel() ? list.cellAt(k) : platform::runtime::emptyValue();
}

// Returns original channel numbers, not a renumbering: if only the middle one of three channels
// has the fit "NONE", the result is {0, 2}.
std::vector<std::size_t> writtenChannels(const Grouped& g, std::size_t j, std::size_t channels) {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n < channels; ++n)
        if (platform::runtime::upper(my_deblank(elementText(entry(g.PolyType1C[j], n)))) != "NONE")
            out.push_back(n);
    return out;
}

// Two written channels of 1000 frames take 8000 bytes as UInt32 and 16000 as Double. The result is
// also 0 when there are no frames or every channel's fit is "NONE".
std::size_t decodedBytes(const Grouped& g, std::size_t j, std::size_t frames) {
    const Deferred& d = g.Later1C[j];
    if (d.kind != Deferred::Kind::Binary && d.kind != Deferred::Kind::TextNumbers) return 0;
    if (!d.words.empty()) return 0;  // read ahead: in no pass
    return writtenChannels(g, j, d.channels.size()).size() * frames *
           (d.cls == ClassId::UInt32 ? sizeof(std::uint32_t) : sizeof(double));
}

std::size_t passBytes(const Grouped& g, std::span<const std::size_t> pass, std::size_t frames) {
    std::size_t bytes = 0;
    for (std::size_t j : pass) bytes += decodedBytes(g, j, frames);
    return bytes;
}

std::size_t largestDecoded(const Grouped& g, std::size_t frames) {
    std::size_t largest = 0;
    for (std::size_t j = 0; j < g.Sensor1C.size(); ++j)
        largest = std::max(largest, decodedBytes(g, j, frames));
    return largest;
}

// Twice the largest sensor is the floor, so that any two sensors fit side by side even when the
// configured share is smaller.
std::size_t passLimit(const Grouped& g, const DeferredSource& src, std::size_t instrument) {
    return std::max(2 * largestDecoded(g, src.frames(instrument)), src.passesLimit);
}

void planPasses(Grouped& g, std::size_t frames, std::size_t before, std::size_t limit,
                std::size_t least) {
    std::vector<std::size_t> sensors, bytes;
    for (std::size_t j = 0; j < g.Sensor1C.size(); ++j)
        if (const std::size_t b = decodedBytes(g, j, frames); b > 0) {
            sensors.push_back(j);
            bytes.push_back(b);
        }
    g.passes.clear();
    std::size_t a = 0;
    // Each end is exclusive and counts within the filtered list, not sensor numbers: with sensors
    // {1, 4, 6} and ends {2, 3}, the passes are {1, 4} and {6}.
    for (const std::size_t end : decodePasses(bytes, before, limit, least)) {
        g.passes.emplace_back(sensors.begin() + a, sensors.begin() + end);
        a = end;
    }
}

std::vector<std::size_t> passFrom(const Grouped& g, std::size_t first, std::size_t frames) {
    for (const auto& pass : g.passes)
        if (pass.front() == first) return pass;
    // Not where a pass begins (a sensor decoded on its own before): it and the next ones while
    // they fit in the largest sensor's size.
    const std::size_t largest = largestDecoded(g, frames);
    std::vector<std::size_t> batch{first};
    std::size_t total = decodedBytes(g, first, frames);
    for (std::size_t j = first + 1; j < g.Sensor1C.size(); ++j) {
        const std::size_t b = decodedBytes(g, j, frames);
        if (b == 0) continue;
        // Stops at the first sensor that does not fit instead of trying smaller ones later. With a
        // largest size of 80 and sizes 30, 40, 20, the batch is the first two (70), as the third
        // would make 90.
        if (total + b > largest) break;
        batch.push_back(j);
        total += b;
    }
    return batch;
}

std::unique_ptr<Pass> decodeAhead(const Grouped& g, std::size_t first, const DeferredSource& src,
                                  std::size_t instrument, std::size_t threads) {
    const std::size_t frames = src.frames(instrument);
    const std::vector<std::size_t> batch = passFrom(g, first, frames);
    auto pass = std::make_unique<Pass>();
    pass->instrument = instrument;
    pass->limit = passLimit(g, src, instrument);
    pass->bytes = passBytes(g, batch, frames);
    std::vector<ChannelTarget> targets;
    for (std::size_t j : batch) {
        const Deferred& d = g.Later1C[j];
        const auto channels = writtenChannels(g, j, d.channels.size());
        DecodedSensor& out = pass->sensors[j];
        // The buffers start uninitialised, so nothing may read them until the decode has been
        // waited for.
        if (d.cls == ClassId::UInt32)
            out.words = std::make_unique_for_overwrite<std::uint32_t[]>(channels.size() * frames);
        else
            out.numbers = std::make_unique_for_overwrite<double[]>(channels.size() * frames);
        // Written channels are packed one after another: the c-th written one starts at c *
        // frames, whatever its original number.
        for (std::size_t c = 0; c < channels.size(); ++c)
            targets.push_back({d.channels[channels[c]],
                               out.numbers ? out.numbers.get() + c * frames : nullptr,
                               out.words ? out.words.get() + c * frames : nullptr,
                               d.kind == Deferred::Kind::TextNumbers});
    }
    pass->decode = std::make_unique<ChannelDecode>(src.parsed, instrument, frames,
                                                   std::move(targets), threads);
    return pass;
}

std::optional<std::size_t> firstDecoded(const Grouped& g, std::size_t from, std::size_t frames) {
    for (std::size_t k = from; k < g.Sensor1C.size(); ++k)
        if (decodedBytes(g, k, frames) > 0) return k;
    return std::nullopt;
}

// Shrinks as takeDecoded removes sensors, unlike pass.bytes, which stays at the full size.
std::size_t heldBytes(const Grouped& g, const Pass& pass, std::size_t frames) {
    std::size_t bytes = 0;
    for (const auto& [j, d] : pass.sensors) bytes += decodedBytes(g, j, frames);
    return bytes;
}

DecodedSensor takeDecoded(const Grouped& g, std::size_t j, const DeferredSource& src,
                          std::size_t instrument, std::unique_ptr<Pass>& current,
                          PassAhead& ahead) {
    std::unique_ptr<Pass>& next = ahead.pass;
    if (!current || !current->sensors.count(j)) {
        // Every CPU but the caller's; a batch starts no more threads than it has chunks.
        const std::size_t threads = platform::runtime::workerCount() - 1;
        const std::size_t frames = src.frames(instrument);
        // A pass decoded ahead is used only if it belongs to this instrument and contains the
        // sensor; otherwise a new one is started from the sensor itself.
        current = next && next->instrument == instrument && next->sensors.count(j)
                      ? std::move(next)
                      : decodeAhead(g, j, src, instrument, threads);
        next.reset();
        current->decode->wait();
        // The map is ordered by sensor number, so its last key is where the search for the next
        // pass begins. This has to be read before the sensor is erased below, which could leave
        // the map empty.
        const std::size_t last = current->sensors.rbegin()->first;
        if (const auto k = firstDecoded(g, last + 1, frames))
            next = decodeAhead(g, *k, src, instrument, threads);
        else if (ahead.following)
            next = ahead.following(instrument, current->bytes, current->limit);
    }
    DecodedSensor out = std::move(current->sensors[j]);
    // Ownership passes to the caller, so asking for the same sensor again would decode it anew.
    current->sensors.erase(j);
    return out;
}

}  // namespace kelvara::level1a
