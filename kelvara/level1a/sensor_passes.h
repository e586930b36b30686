// One instrument's sensors as the Level 1a step groups them, some of them still in the raw bytes,
// and the passes in which its binary sensors are decoded ahead of their tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/level1a/channel_decode.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "kelvara/level1a/transbytepos2framepos.h"
#include "platform/runtime/value.h"

namespace kelvara::level1a {

// Entry k of a list, or the empty value when there is none.
const platform::runtime::Value& entry(const platform::runtime::Value& list, std::size_t k);

// A sensor whose data is not held after grouping: it is made when its table is written, from the
// raw bytes (Binary, Text, TextNumbers), from the stamps (Timer) or from the frame positions
// (FrameNumbers).
struct Deferred {
    enum class Kind { Held, Binary, Text, TextNumbers, Timer, FrameNumbers } kind = Kind::Held;
    // Binary: per channel the DatC entry its numbers are decoded from; none for a NaN channel.
    // TextNumbers: per channel the text entry whose frames' texts are read as numbers.
    // Text: the one DatC entry of the text.
    std::vector<std::optional<std::size_t>> channels;
    platform::runtime::ClassId cls = platform::runtime::ClassId::Double;
    // Timer: the places of the sensors TIMETAG2 and DATETAG.
    std::size_t time = 0, date = 0;
    // Binary, one uint32 channel: its words when they were read ahead (a logger stamp read with
    // the text frames), written from here instead of decoded again in a pass.
    std::vector<std::uint32_t> words;
};

// One instrument after grouping: per sensor its name, per-channel metadata lists and data.
struct Grouped {
    std::vector<std::string> Sensor1C;
    std::vector<platform::runtime::Value> Ext1C, Units1C, Dat1C, Gains1C, PolyType1C, CalCoef1C;
    std::vector<Deferred> Later1C;
    std::vector<platform::runtime::Value> ASensorC, ADatC;
    // The sensors of each pass its binary sensors are decoded in (see decodePasses).
    std::vector<std::vector<std::size_t>> passes;
    void add(std::string name, platform::runtime::Value ext, platform::runtime::Value units,
             platform::runtime::Value dat, platform::runtime::Value gains,
             platform::runtime::Value fit, platform::runtime::Value coef, Deferred later = {}) {
        Sensor1C.push_back(std::move(name));
        Ext1C.push_back(std::move(ext));
        Units1C.push_back(std::move(units));
        Dat1C.push_back(std::move(dat));
        Gains1C.push_back(std::move(gains));
        PolyType1C.push_back(std::move(fit));
        CalCoef1C.push_back(std::move(coef));
        Later1C.push_back(std::move(later));
    }
};

// What deferred sensors are made from: the parser's result (it keeps the raw bytes) and every
// instrument's frame positions.
struct DeferredSource {
    const QntBinary2AsciiResult& parsed;
    std::vector<std::span<const double>> positions;
    std::size_t frames(std::size_t instrument) const { return positions[instrument].size(); }
    // What two passes of decoded sensors held at once may take, however small the sensors: a
    // share of the raw file, so that a large day is decoded in few readings of it.
    std::size_t passesLimit = 0;
    // Every frame's instrument in frame order, from one merge of all positions, finished when the
    // first frame numbers are written; each instrument's are taken from it.
    mutable std::optional<std::vector<FrameOwner>> owners;
    // That merge, begun on a thread of its own while the processors would be idle otherwise.
    mutable std::unique_ptr<FrameOwnersAhead> ownersAhead;
    void numberAhead() const {
        if (!owners && !ownersAhead) ownersAhead = std::make_unique<FrameOwnersAhead>(positions, 1);
    }
    std::vector<double> frameNumbers(std::size_t instrument) const {
        if (!owners) owners = ownersAhead ? ownersAhead->owners() : frameOwners(positions);
        ownersAhead.reset();
        return framesNumbered(*owners, instrument);
    }
};

// The channels of a sensor that its table stores: those whose fit is not "NONE".
std::vector<std::size_t> writtenChannels(const Grouped& g, std::size_t j, std::size_t channels);

// A binary sensor's stored channels, decoded into the number type its fields store.
struct DecodedSensor {
    std::unique_ptr<double[]> numbers;
    std::unique_ptr<std::uint32_t[]> words;
};

// Binary sensors decoded together, perhaps still being decoded on the workers.
struct Pass {
    std::size_t instrument = 0;
    // The bytes its sensors take, and what two passes held at once may take in its instrument.
    std::size_t bytes = 0, limit = 0;
    std::map<std::size_t, DecodedSensor> sensors;
    // Last, so that its threads are joined before the buffers they write go.
    std::unique_ptr<ChannelDecode> decode;
};

// The bytes the decoded channels of sensor `j` take; 0 when it is no binary sensor written.
std::size_t decodedBytes(const Grouped& g, std::size_t j, std::size_t frames);

// What the binary sensors `pass` take decoded.
std::size_t passBytes(const Grouped& g, std::span<const std::size_t> pass, std::size_t frames);

// The largest decoded size of a binary sensor of the instrument: what a pass may take is counted
// against it.
std::size_t largestDecoded(const Grouped& g, std::size_t frames);

// What two passes of the instrument held at once may take (see decodePasses).
std::size_t passLimit(const Grouped& g, const DeferredSource& src, std::size_t instrument);

// Plans the passes of an instrument's binary sensors (see decodePasses). `before`, `limit`: what
// the last pass of the instrument written before takes, and what two of its passes may; that pass
// is still held while this one's first pass is decoded ahead. `least`: what two passes may take
// however small the sensors.
void planPasses(Grouped& g, std::size_t frames, std::size_t before, std::size_t limit,
                std::size_t least);

// The binary sensors of the pass that begins with sensor `first`.
std::vector<std::size_t> passFrom(const Grouped& g, std::size_t first, std::size_t frames);

// Starts decoding the pass of binary sensors of an instrument that begins with `first`, ahead of
// their tables. `threads` threads start now; the caller does the rest when it waits.
std::unique_ptr<Pass> decodeAhead(const Grouped& g, std::size_t first, const DeferredSource& src,
                                  std::size_t instrument, std::size_t threads);

// The first binary sensor of an instrument that is written, at or after `from`; none when there
// is none.
std::optional<std::size_t> firstDecoded(const Grouped& g, std::size_t from, std::size_t frames);

// What a pass of instrument `g` still holds: its sensors not yet taken for their tables.
std::size_t heldBytes(const Grouped& g, const Pass& pass, std::size_t frames);

// The pass decoded ahead of the tables being written; after an instrument's last pass, the
// first one of the instrument written next, so that its decoding overlaps the writing of this
// instrument's last tables.
struct PassAhead {
    std::unique_ptr<Pass> pass;
    // Starts the first pass of the instrument written after `instrument`, if it has one and it
    // fits beside `held` (what the pass of `instrument` being written holds) under `limit`.
    std::function<std::unique_ptr<Pass>(std::size_t instrument, std::size_t held,
                                        std::size_t limit)>
        following;
};

// The decoded channels of binary sensor `j`, which is written now. The pass holding it is
// finished (the caller helping), and the pass after it is started on the workers, to be decoded
// while this one's tables are written: at most one pass is decoded ahead of the one being
// written, so the step holds about twice the largest table.
DecodedSensor takeDecoded(const Grouped& g, std::size_t j, const DeferredSource& src,
                          std::size_t instrument, std::unique_ptr<Pass>& current, PassAhead& ahead);

}  // namespace kelvara::level1a
