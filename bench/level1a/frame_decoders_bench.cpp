// Decoding speed of the frame decoders on synthetic telemetry, each beside a plain memcpy of the
// same bytes in the same run (MB/s in the bytes_per_second column).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/trans_dat.h"
#include "sim/context.h"

namespace {

// Builds two synthetic frame streams from the simulator's standard context and times the decoders
// and plain copies over them. Each stream lives in a function-local static, so the first benchmark
// to ask for it pays for building it, before its timed loop, and the later ones share it
// read-only. The field descriptions go to the decoders as parallel lists, with the frame positions
// beside them. Each benchmark reports the input bytes it went through, so a decoder's rate can be
// set directly against the copy's.
constexpr std::size_t kBinaryBytes = 100u << 20;
constexpr std::size_t kTextBytes = 20u << 20;

// The simulated profiler's combined frame repeated to fill about 100 MB, each field's bytes
// varying from frame to frame.
struct BinaryFrames {
    // Parallel lists: entry k of each describes field k of the frame, so they must grow together.
    std::vector<std::string> bytes, types;
    std::size_t recordLength = 0;
    std::vector<std::uint8_t> data;
    std::vector<double> starts;

    BinaryFrames() {
        const sim::Context ctx = sim::standardContext();
        // Relies on the context's order: the first file's first block must describe the binary
        // frame.
        for (const auto& l : ctx.files[0].blocks[0].lines) {
            bytes.push_back(std::to_string(l.bytes));
            types.push_back(l.dataType);
            recordLength += static_cast<std::size_t>(l.bytes);
        }
        // Rounds down to whole frames, so the data never ends in a partial one; recordLength must
        // not be zero here.
        const std::size_t n = kBinaryBytes / recordLength;
        data.resize(n * recordLength);
        // A fixed seed gives the same bytes in every run, which keeps timings comparable.
        std::uint32_t x = 12345;
        for (auto& b : data) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of a generator that wraps at 2^32 repeat
            // after short periods.
            b = static_cast<std::uint8_t>(x >> 24);
        }
        for (std::size_t i = 0; i < n; ++i)
            starts.push_back(static_cast<double>(i * recordLength + 1));
    }
};

const BinaryFrames& binaryFrames() {
    static const BinaryFrames frames;
    return frames;
}

// RMC sentences with their time tags, as the simulated GPS receiver sends them.
struct TextFrames {
    std::vector<std::string> sensors, bytes, delimiters, types;
    std::vector<std::uint8_t> data;
    std::vector<double> starts, ends;

    TextFrames() {
        const sim::Context ctx = sim::standardContext();
        for (const auto& l : ctx.files[2].blocks[0].lines) {
            sensors.push_back(l.type == "VLF_INSTRUMENT" ? "VLF_INSTRUMENT" : l.type);
            bytes.push_back(std::to_string(l.bytes));
            // A line without a delimiter still adds an entry, which keeps the four lists aligned.
            delimiters.push_back(l.delimiter.value_or(""));
            types.push_back(l.dataType);
        }
        // The explicit length is needed because the fourth byte is zero: without it the string
        // would stop after three bytes.
        const std::string time("\x07\xD1\x2A\x00\x12\xD6\x87", 7);
        // The size is tested before a whole frame is added, so the data may run slightly past
        // kTextBytes. The seconds stay within 10 to 59, always two digits, so every frame has the
        // same length.
        for (int i = 0; data.size() < kTextBytes; ++i) {
            const std::string s =
                "$GPRMC,1200" + std::to_string(10 + i % 50) +
                ".00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W,A*6A\r\n";
            starts.push_back(static_cast<double>(data.size() + 1));
            // The end is the 1-based position of the time tag's last byte, inclusive. A 77-byte
            // sentence plus 7 makes the first frame 1 to 84, and the next starts at 85.
            ends.push_back(static_cast<double>(data.size() + s.size() + 7));
            data.insert(data.end(), s.begin(), s.end());
            data.insert(data.end(), time.begin(), time.end());
        }
    }
};

const TextFrames& textFrames() {
    static const TextFrames frames;
    return frames;
}

void BM_TransDat(benchmark::State& state) {
    const auto& f = binaryFrames();
    for (auto _ : state) {
        // The result is created and destroyed inside the loop, so freeing it is timed too.
        auto r =
            kelvara::trans_dat(f.data, f.starts, f.bytes, f.types, f.bytes.size(), f.recordLength);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_MemcpyBinary(benchmark::State& state) {
    const auto& f = binaryFrames();
    // Allocated and zero-filled before timing, so the copy does not pay for first touching its
    // pages.
    std::vector<std::uint8_t> copy(f.data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.data.data(), f.data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_ParseTdfFrame(benchmark::State& state) {
    const auto& f = textFrames();
    for (auto _ : state) {
        auto r = kelvara::parsetdfframe(f.data, f.starts.size(), f.starts, f.ends, "GPS", f.sensors,
                                        f.bytes, f.delimiters, f.types);
        benchmark::DoNotOptimize(r);
    }
    // Counts encoded input, not the size of the decoded result.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// As the Level 1a step parses them: the "AI" and "AF" fields read as numbers, not kept as texts.
void BM_ParseTdfFrameNumbers(benchmark::State& state) {
    const auto& f = textFrames();
    std::vector<bool> asNumbers;
    // One flag per field, in the order of the types, prepared outside the timed loop.
    for (const auto& t : f.types) asNumbers.push_back(t == "AI" || t == "AF");
    for (auto _ : state) {
        auto r = kelvara::parsetdfframe(f.data, f.starts.size(), f.starts, f.ends, "GPS", f.sensors,
                                        f.bytes, f.delimiters, f.types, asNumbers);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_MemcpyText(benchmark::State& state) {
    const auto& f = textFrames();
    std::vector<std::uint8_t> copy(f.data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.data.data(), f.data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// Benchmarks run in the order registered, so each copy's row comes just above the decoders of the
// same data.
BENCHMARK(BM_MemcpyBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransDat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTdfFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTdfFrameNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
