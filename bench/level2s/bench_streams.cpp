// Stream merging: the pressure filter on 10^6 depths beside a plain sort of the same depths, and
// the profiler handler joining two 255-channel heads over 100,000 records (KELVARA_BENCH_FRAMES
// changes the count) onto the ancillary stream's grid, beside a plain copy of the same samples.
// Records per second in all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelvara/level2s/filterpressuredata.h"
#include "kelvara/level2s/qntnetprofilerhandler.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/builtins_time.h"

namespace {

using platform::runtime::Value;

// Two pairs of benchmarks, each setting a piece of the merging code beside a simple operation on
// equally large data. The first pair shares the depths of castDepths; the second builds its
// matrices with head, and the handler also gets time tags and wavelength lists made by the other
// helpers. Inputs are made ahead of the timed loops, and the two members of a pair count records
// in the same way, so their rates can be set against each other.
constexpr std::size_t kChannels = 255;
constexpr std::size_t kDepths = 1000000;

std::size_t frames() {
    const char* e = std::getenv("KELVARA_BENCH_FRAMES");
    // An unset or empty variable gives the default; text that does not start with a number is
    // parsed as 0.
    return e && *e ? std::strtoul(e, nullptr, 10) : 100000;
}

// A cast sampled at millimetres: going down with the swell, so depths repeat and go back.
std::vector<double> castDepths() {
    std::vector<double> depth(kDepths);
    // The first term sinks by 3 mm every 4 samples, the second adds a swell of 0 to 12 mm. Sample
    // 6 is 4 + 12 = 16 mm, sample 7 is 5 + 1 = 6 mm, so the depth jumps back by 10 mm.
    for (std::size_t i = 0; i < kDepths; ++i)
        depth[i] = static_cast<double>((i * 3) / 4 + (i * 7919) % 13) / 1000;
    return depth;
}

void BM_FilterPressureData(benchmark::State& state) {
    const Value depth = Value::column(castDepths());
    for (auto _ : state) {
        auto r = kelvara::filterpressuredata(depth);
        benchmark::DoNotOptimize(r.dataDepth);
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kDepths), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterPressureData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSortOfTheDepths(benchmark::State& state) {
    const std::vector<double> depth = castDepths();
    for (auto _ : state) {
        // Sorting needs a fresh copy in each pass, or later passes would get depths already in
        // order. The copy is part of the measured time.
        std::vector<double> sorted = depth;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kDepths), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSortOfTheDepths)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tags of n samples from 10:00:00 in steps of the given seconds.
kelvara::ConvertSerialDateResult tags(std::size_t n, double step, double offset) {
    // A serial date counts days, so seconds are divided by 86400 before they are added. With step
    // 0.125 and offset 0.06, sample 8 lies 1.06 s after the start.
    const double start = platform::runtime::datenum(2026, 4, 10, 10, 0, 0);
    std::vector<double> serial(n);
    for (std::size_t i = 0; i < n; ++i)
        serial[i] = start + (offset + static_cast<double>(i) * step) / 86400;
    return kelvara::convertserialdate(Value::column(std::move(serial)));
}

// A matrix of n rows by 255 channels whose values cycle through 0 to 1012. At the default 100,000
// rows it takes 204 MB, and the handler benchmark holds two of them.
Value head(std::size_t n) {
    std::vector<double> v(n * kChannels);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % 1013);
    return Value::matrix(n, kChannels, std::move(v));
}

std::string wavelengths(double first) {
    std::string list;
    for (std::size_t k = 0; k < kChannels; ++k) {
        if (k > 0) list += ',';
        // to_string writes six decimals, so a list from 305 begins "305.000000,308.300000" and
        // ends near 1143.2.
        list += std::to_string(first + 3.3 * static_cast<double>(k));
    }
    return list;
}

void BM_ProfilerHandlerTwoHeads(benchmark::State& state) {
    const std::size_t n = frames();
    // Both heads sample every 0.125 s, which is the 8 Hz given as their rate, with the second 0.06
    // s behind the first.
    const auto t1 = tags(n, 0.125, 0), t2 = tags(n, 0.125, 0.06);
    // In each cell row the first entry belongs to the first head and the second to the other, so
    // the order must be the same in all fields. The wavelengths start at 305 and 306.6 with a
    // spacing of 3.3, so the two lists interleave and share no value.
    const Value profiler = Value::record(
        {{"dataED", Value::cellRow({head(n), head(n)})},
         {"fieldsED", Value::cellRow({Value(wavelengths(305)), Value(wavelengths(306.6))})},
         {"unitsED", Value::cellRow({Value::cellstrRow(std::vector<std::string>(kChannels, "u")),
                                     Value::cellstrRow(std::vector<std::string>(kChannels, "u"))})},
         {"rateED", Value::cellRow({Value(8.0), Value(8.0)})},
         {"timetag2ED", Value::cellRow({t1.dataTimetag2, t2.dataTimetag2})},
         {"datetagED", Value::cellRow({t1.dataDatetag, t2.dataDatetag})},
         {"timerED", Value::cellRow({Value(), Value()})},
         {"depthED", Value()}});
    // The ancillary samples lie 0.03 s after the first head's and 0.03 s before the second's, so
    // neither head falls on the grid it is joined to.
    const auto ta = tags(n, 0.125, 0.03);
    std::vector<double> depth(n);
    for (std::size_t i = 0; i < n; ++i) depth[i] = 0.01 * static_cast<double>(i);
    const Value ancillary = Value::record({{"mode", Value("Profiler")},
                                           {"timetag2", ta.dataTimetag2},
                                           {"datetag", ta.dataDatetag},
                                           {"depth", Value::column(std::move(depth))}});
    for (auto _ : state) {
        auto r = kelvara::qntnetprofilerhandler(profiler, ancillary, "");
        benchmark::DoNotOptimize(r.Profiler);
    }
    // Counts n per pass and not 2n, as a record spans both heads; the plain copy below counts the
    // same way.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfilerHandlerTwoHeads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopyOfTheHeads(benchmark::State& state) {
    const std::size_t n = frames();
    const Value a = head(n), b = head(n);
    // Allocated once for both heads, so the loop times the copying and not the allocation.
    std::vector<double> out(2 * n * kChannels);
    for (auto _ : state) {
        const auto x = a.numbers(), y = b.numbers();
        std::copy(x.begin(), x.end(), out.begin());
        // The second head goes right behind the first, at element 25,500,000 for 100,000 rows.
        std::copy(y.begin(), y.end(), out.begin() + static_cast<std::ptrdiff_t>(x.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainCopyOfTheHeads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
