// K regression of one 255-channel profile of 2000 depths, one 5-sample window per depth: the
// sliding fit from running sums beside LAPACK's dgels solving the same windows (two-column
// least squares, 255 right-hand sides) in the same run. Windows per second in both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kelvara/level4/profile_regression.h"

extern "C" void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
                       const int* lda, double* b, const int* ldb, double* work, const int* lwork,
                       int* info);

namespace {

constexpr std::size_t kChannels = 255;
constexpr std::size_t kDepths = 2000;
constexpr double kPoints = 5;

struct Profile {
    std::vector<double> depth, data;
    Profile() : depth(kDepths), data(kDepths * kChannels) {
        for (std::size_t r = 0; r < kDepths; ++r) {
            depth[r] = 0.3 + 0.1 * static_cast<double>(r);
            for (std::size_t j = 0; j < kChannels; ++j)
                data[j * kDepths + r] =
                    (20 + static_cast<double>(j % 11)) *
                    std::exp(-(0.02 + 0.001 * static_cast<double>(j)) * depth[r]) *
                    (1 + 0.01 * static_cast<double>((r * 7 + j) % 13));
        }
    }
};

const Profile& profile() {
    static const Profile p;
    return p;
}

void slidingFit(benchmark::State& state) {
    const Profile& p = profile();
    for (auto _ : state) {
        kelvara::regression::ProfileFit fit =
            kelvara::regression::fitProfile(p.data, kDepths, kChannels, p.depth, kPoints);
        benchmark::DoNotOptimize(fit.k.data());
    }
    state.counters["windows/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kDepths), benchmark::Counter::kIsRate);
}

// The same job through dgels: the logarithms, then per window a copy of the design and the
// right-hand sides (dgels overwrites both) and one solve, K and the 0- values stored as the
// sliding fit stores them.
void lapackDgels(benchmark::State& state) {
    const Profile& p = profile();
    const std::size_t half = 2;
    std::vector<double> a(2 * 5), b(5 * kChannels), work;
    const int two = 2, nrhs = static_cast<int>(kChannels);
    for (auto _ : state) {
        std::vector<double> logs(p.data.size()), k(kDepths * kChannels),
            surf((kDepths - half) * kChannels);
        for (std::size_t e = 0; e < logs.size(); ++e)
            logs[e] = std::log(p.data[e] <= 0 ? 1e-07 : p.data[e]);
        for (std::size_t i = 0; i < kDepths; ++i) {
            const std::size_t lo = i < half ? 0 : i - half, hi = std::min(kDepths, i + half + 1);
            const int rows = static_cast<int>(hi - lo);
            for (std::size_t r = lo; r < hi; ++r) {
                a[r - lo] = p.depth[r];
                a[(hi - lo) + (r - lo)] = 1;
            }
            for (std::size_t j = 0; j < kChannels; ++j)
                for (std::size_t r = lo; r < hi; ++r)
                    b[j * (hi - lo) + (r - lo)] = logs[j * kDepths + r];
            int lwork = -1, info = 0;
            double query = 0;
            dgels_("N", &rows, &two, &nrhs, a.data(), &rows, b.data(), &rows, &query, &lwork,
                   &info);
            work.resize(static_cast<std::size_t>(query));
            lwork = static_cast<int>(query);
            dgels_("N", &rows, &two, &nrhs, a.data(), &rows, b.data(), &rows, work.data(), &lwork,
                   &info);
            for (std::size_t j = 0; j < kChannels; ++j) k[j * kDepths + i] = -b[j * (hi - lo)];
            if (i >= half)
                for (std::size_t j = 0; j < kChannels; ++j)
                    surf[j * (kDepths - half) + i - half] = std::exp(b[j * (hi - lo) + 1]);
        }
        benchmark::DoNotOptimize(k.data());
        benchmark::DoNotOptimize(surf.data());
    }
    state.counters["windows/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kDepths), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(slidingFit)->Unit(benchmark::kMillisecond);
BENCHMARK(lapackDgels)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
