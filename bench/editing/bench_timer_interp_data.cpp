// Re-timing of a hyperspectral head, 255 channels of 100,000 records (KELVARA_BENCH_ROWS changes
// the count), onto the reference's evenly spaced timer points, beside the runtime's interp1 run
// once per channel on the same data in the same run. Records per second in both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/editing/timer_interp_data.h"
#include "platform/runtime/builtins_numeric.h"
#include "tests/kelvara/editing/cells_of.h"

namespace {

using platform::runtime::Value;

constexpr std::size_t kChannels = 255;

std::size_t rows() {
    return kelvara::bench::benchSize("KELVARA_BENCH_ROWS", 100000);
}

// A timer that drifts a little from even steps, so every grid point falls between two readings.
struct Head {
    std::vector<double> timer, grid;
    std::vector<std::vector<double>> channels;
    kelvara::test::Cells cells;
    Head() {
        const std::size_t n = rows();
        timer.resize(n);
        for (std::size_t r = 0; r < n; ++r)
            timer[r] = 0.25 * static_cast<double>(r) + 0.01 * static_cast<double>(r % 3);
        grid.resize(n);
        for (std::size_t r = 0; r < n; ++r)
            grid[r] = timer.front() + (timer.back() - timer.front()) * static_cast<double>(r) /
                                          static_cast<double>(n - 1);
        channels.assign(kChannels, std::vector<double>(n));
        for (std::size_t k = 0; k < kChannels; ++k)
            for (std::size_t r = 0; r < n; ++r)
                channels[k][r] = 1 + static_cast<double>((k * 7 + r) % 97);
        const std::vector<double> zero(n, 0), day(n, 2008067);
        std::vector<double> tags(n), frames(n);
        for (std::size_t r = 0; r < n; ++r) {
            tags[r] = 120000000 + 250 * static_cast<double>(r % 4);
            frames[r] = static_cast<double>(r * 600 + 1);
        }
        cells = kelvara::test::cellsOf({{{{"TIMER", {timer}},
                                          {"ABS_TILT", {zero}},
                                          {"DATETAG", {day}},
                                          {"TIMETAG2", {tags}},
                                          {"LU", channels}},
                                         frames}});
    }
};

const Head& head() {
    static const Head h;
    return h;
}

void BM_TimerInterpData(benchmark::State& state) {
    const Head& h = head();
    for (auto _ : state) {
        auto r = kelvara::timer_interp_data(Value(1.0), 1, h.cells);
        benchmark::DoNotOptimize(r.DatC);
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * rows()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimerInterpData)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: interp1 on every channel, each finding its own pieces.
void BM_Interp1EveryChannel(benchmark::State& state) {
    const Head& h = head();
    for (auto _ : state) {
        for (const auto& c : h.channels) {
            auto out = platform::runtime::interp1(h.timer, c, h.grid);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * rows()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Interp1EveryChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
