// Stray-light correction of one 255-channel sensor over 100,000 frames (KELVARA_BENCH_FRAMES
// changes the count), beside a plain dgemm of the same size in the same run, so the share of
// the conversion to counts and back shows. Frames per second in both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelvara/corrections/stray_light_correction.h"
#include "platform/linalg/zlinalg.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"

namespace {

namespace fs = std::filesystem;
using platform::runtime::Value;

constexpr std::size_t kChannels = 255;

// Setup sizes its data from this and the rate counters call it again, so the variable must keep
// its value for the whole process. Unset or empty gives 100,000.
std::size_t frames() {
    const char* e = std::getenv("KELVARA_BENCH_FRAMES");
    return e && *e ? std::strtoul(e, nullptr, 10) : 100000;
}

// Column-major, row p and column q at p + q * 255. The diagonal is 1 less a small term and the
// rest slightly negative: entry (0, 0) is 1, entry (1, 2) is -0.0003. Both benchmarks multiply by
// this same matrix.
std::vector<double> slcMatrix() {
    std::vector<double> m(kChannels * kChannels);
    for (std::size_t q = 0; q < kChannels; ++q)
        for (std::size_t p = 0; p < kChannels; ++p)
            m[p + q * kChannels] = (p == q ? 1.0 : 0.0) - 1e-4 * static_cast<double>(p + q);
    return m;
}

// A context folder with the sensor's calibration file and an installation with its matrix.
struct Setup {
    fs::path root;
    Value SensorC, ExtC, DatC, ASensorC, ADatC;

    // The files go to disk first, then the globals that lead to them, then the input lists. The
    // folder carries the process id, so two runs at once do not share it.
    Setup() {
        root = fs::temp_directory_path() / ("kelvara_bench_slc_" + std::to_string(::getpid()));
        fs::create_directories(root / "correction");
        std::ofstream cal(root / "SAT123.cal");
        cal << "INSTRUMENT SAT 'x' 10 BU 0 NONE\n";
        std::string labels;
        // Each channel's wavelength is written twice: channel 1 is 308.3 in the calibration file
        // and 308.300000 in the label list. Both must come from the same formula, or labels and
        // calibration lines would no longer describe the same channels.
        for (std::size_t k = 0; k < kChannels; ++k) {
            cal << "ED " << 305 + 3.3 * k << " 'uW' 2 BU 1 OPTIC3\n0 2.5 1.5 0.25\n";
            labels += (k ? "," : "") + std::to_string(305 + 3.3 * k);
        }
        cal.close();
        platform::runtime::matSave(
            (root / "correction" / "ED123_StrayLight.mat").string(),
            {{"Correction", Value::matrix(kChannels, kChannels, slcMatrix())}});
        // Both paths are the same folder, which holds the calibration file directly and the matrix
        // under correction. The calfile entry below must repeat the file name written above.
        platform::runtime::setGlobal("INSTRUMENT_PATH", Value(root.string()));
        platform::runtime::setGlobal("INSTALL_PATH", Value(root.string()));
        Value table = Value::structArray(1, 1, {"name", "calfile"});
        table.setField("name", Value("ED"));
        table.setField("calfile", Value("SAT123.cal"));
        platform::runtime::setGlobal("Sensor", table);

        const std::size_t n = frames();
        std::vector<Value> channels;
        for (std::size_t k = 0; k < kChannels; ++k) {
            std::vector<double> x(n);
            // Values run from 1 to 97, never zero, and shift by 7 from one channel to the next:
            // channel 2, frame 90 gives 1 + 104 % 97 = 8.
            for (std::size_t f = 0; f < n; ++f) x[f] = 1 + static_cast<double>((k * 7 + f) % 97);
            channels.push_back(Value::row(std::move(x)));
        }
        // The lists are parallel: the outer cell is the one instrument and the inner position is
        // the sensor. ED comes first with its 255 labels and 255 rows, INTTIME second with NONE
        // and a row of 64s, so a sensor added to one list needs its place in all three.
        SensorC = Value::cellRow({Value::cellstrRow({"ED", "INTTIME"})});
        ExtC = Value::cellRow({Value::cellRow({Value(labels), Value("NONE")})});
        DatC = Value::cellRow(
            {Value::cellRow({Value::cellRow(std::move(channels)),
                             Value::cellRow({Value::row(std::vector<double>(n, 64))})})});
        ASensorC = Value::cellRow({Value::cellstrRow({"FrameType"})});
        ADatC = Value::cellRow({Value::cellstrRow({"ShutterLight"})});
    }
    // Runs when the benchmark function returns, so the files are there for every iteration.
    ~Setup() { fs::remove_all(root); }
};

void BM_StrayLightCorrection(benchmark::State& state) {
    Setup s;
    platform::runtime::CapturePrint quiet;
    const kelvara::InstrumentSet instruments =
        kelvara::InstrumentSet::fromLists({.SensorC = s.SensorC,
                                           .ExtC = s.ExtC,
                                           .DatC = s.DatC,
                                           .ASensorC = s.ASensorC,
                                           .ADatC = s.ADatC});
    // The instruments are const and built before the loop, so each pass corrects the same
    // uncorrected data and none of the set-up is timed.
    for (auto _ : state) {
        kelvara::HyperspectralCorrectionResult r =
            kelvara::stray_light_correction(Value(1.0), Value::cellstrRow({"ED"}), instruments);
        benchmark::DoNotOptimize(r.DatC);
    }
    // Wall time divides the count, because of UseRealTime: 10 iterations of 100,000 frames in 2 s
    // give 500,000 frames/s.
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * frames()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StrayLightCorrection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDgemm(benchmark::State& state) {
    const std::size_t n = frames();
    const std::vector<double> m = slcMatrix();
    // Both buffers are allocated and filled before the loop, which leaves only the product in the
    // timing.
    std::vector<double> counts(kChannels * n, 1.5), out(kChannels * n);
    for (auto _ : state) {
        // Multiplies the 255 x 255 matrix by the 255 x n counts. With beta 0.0 the old contents of
        // out are ignored, so iterations do not accumulate.
        platform::linalg::zlDgemm('N', 'N', kChannels, static_cast<int>(n), kChannels, 1.0,
                                  m.data(), kChannels, counts.data(), kChannels, 0.0, out.data(),
                                  kChannels);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDgemm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
