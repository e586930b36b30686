// Bin averaging of one 255-channel down-cast of 100,000 rows on a 10 cm depth grid
// (KELVARA_BENCH_ROWS changes the count): geometric means as optical channels get them, plain
// means, and every row a centre (windows overlapping ten-fold), beside one plain pass summing the
// same matrix by columns in the same run. Rows per second in all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/level3a/averagedatamatrix.h"
#include "platform/runtime/globals.h"

namespace {

using platform::runtime::setGlobal;
using platform::runtime::Value;

constexpr std::size_t kChannels = 255;

std::size_t rows() {
    return kelvara::bench::benchSize("KELVARA_BENCH_ROWS", 100000);
}

struct Downcast {
    Value data, datetag, timetag2, depth;
    Downcast() {
        const std::size_t n = rows();
        std::vector<double> m(n * kChannels), d(n), t(n), z(n);
        for (std::size_t k = 0; k < kChannels; ++k)
            for (std::size_t r = 0; r < n; ++r)
                m[k * n + r] = 1 + static_cast<double>((k * 7 + r) % 97);
        for (std::size_t r = 0; r < n; ++r) {
            d[r] = 2005185;
            t[r] = 120000000 + static_cast<double>(r);
            z[r] = static_cast<double>(r) / 10;
        }
        data = Value::matrix(n, kChannels, std::move(m));
        datetag = Value::column(std::move(d));
        timetag2 = Value::column(std::move(t));
        depth = Value::column(std::move(z));
    }
};

const Downcast& downcast() {
    static const Downcast d;
    return d;
}

void binAverage(benchmark::State& state, double binInterval, double logTransform) {
    const Downcast& d = downcast();
    setGlobal("BIN_INTERVAL", Value(binInterval));
    setGlobal("BIN_WIDTH", Value(50.0));
    setGlobal("DEPTH_RESOLUTION", Value(10.0));
    for (auto _ : state) {
        kelvara::AveragedatamatrixResult r = kelvara::averagedatamatrix(
            d.data, d.datetag, d.timetag2, d.depth, "Pressure", logTransform, 1);
        benchmark::DoNotOptimize(r.dataCells);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows()),
                                                  benchmark::Counter::kIsRate);
}

// 1 m bins, 11 rows each.
void BM_GeometricMeans(benchmark::State& state) {
    binAverage(state, 100, 1);
}
BENCHMARK(BM_GeometricMeans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainMeans(benchmark::State& state) {
    binAverage(state, 100, 0);
}
BENCHMARK(BM_PlainMeans)->Unit(benchmark::kMillisecond)->UseRealTime();

// A centre on every row: each row still enters and leaves the running sums once.
void BM_GeometricMeansEveryRow(benchmark::State& state) {
    binAverage(state, 10, 1);
}
BENCHMARK(BM_GeometricMeansEveryRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainColumnSums(benchmark::State& state) {
    const Downcast& d = downcast();
    const std::size_t n = rows();
    std::vector<double> sums(kChannels);
    for (auto _ : state) {
        const auto all = d.data.numbers();
        for (std::size_t k = 0; k < kChannels; ++k) {
            double s = 0;
            for (std::size_t r = 0; r < n; ++r) s += all[k * n + r];
            sums[k] = s;
        }
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainColumnSums)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
