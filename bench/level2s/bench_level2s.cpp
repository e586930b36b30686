// The Level 2 to 2s step on a cast of two 255-channel profiler heads over 100,000 records
// (KELVARA_BENCH_RECORDS changes the count) and a GPS, merged and written, beside reading the same
// Level 2 file through the level-file layer in the same run. Records per second in both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/editing/registration.h"
#include "kelvara/level2s/masterlevel2merging.h"
#include "kelvara/level2s/registration.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level2s/level2_fixture.h"

namespace {

namespace fs = std::filesystem;
using kelvara::testing::Level2Builder;
using platform::runtime::Value;

// One static Setup makes the input for both benchmarks: it registers the functions, builds a
// synthetic cast, writes it as a Level 2 file and sets the globals. The step benchmark turns that
// file into a Level 2s file and deletes the result after each pass, while the read benchmark opens
// the same input and fetches its tables. Both divide the same record count by wall time, so their
// rates can be compared directly.
constexpr std::size_t kChannels = 255;

std::size_t records() {
    return kelvara::bench::benchSize("KELVARA_BENCH_RECORDS", 100000);
}

// The cast file in a folder of its own, and the globals the step reads.
struct Setup {
    fs::path root;

    // Registration sits here and not in main, because BENCHMARK_MAIN supplies main and this
    // constructor runs before the first timed pass.
    Setup() {
        // The step's helpers call some functions by name.
        kelvara::registerStdfuncs();
        kelvara::registerLevelfile();
        kelvara::registerEditing();
        kelvara::registerLevel2s();
        root = fs::temp_directory_path() / ("kelvara_bench_l2s_" + std::to_string(::getpid()));
        fs::create_directories(root);
        const std::size_t n = records();
        Level2Builder b;
        b.tag("TIME-STAMP", "Wed Dec 16 10:00:00 2026");
        // 10 Hz from 10:00:00, falling 0.1 m/s.
        std::vector<double> tt(n), dt(n, 2026350), timer(n), pres(n);
        for (std::size_t k = 0; k < n; ++k) {
            // Seconds of the day: 36000 is 10:00:00, and record 600 falls on 36060, which is
            // 10:01:00.
            const double s = 36000 + 0.1 * static_cast<double>(k);
            tt[k] = kelvara::testing::timetag2Of(s);
            timer[k] = 0.1 * static_cast<double>(k);
            pres[k] = 0.01 * static_cast<double>(k);
        }
        Value sensors;
        // Each head becomes an instrument with its own calibration name, HED.cal and HLU.cal, and
        // the same name goes into its Sensor entry below.
        for (const char* head : {"ED", "LU"}) {
            const std::string cal = std::string("H") + head + ".cal";
            const std::size_t i = b.instrument("Profiler", "ShutterLight", cal);
            std::string ext;
            std::vector<Value> channels;
            for (std::size_t c = 0; c < kChannels; ++c) {
                // Builds the wavelength list "350.0,352.0," and so on up to "858.0", one entry per
                // channel and no comma in front of the first.
                ext += (c ? "," : "") + std::to_string(350 + 2 * static_cast<int>(c)) + ".0";
                std::vector<double> x(n);
                // An exponential decay with pressure, shifted by the channel number so that the
                // columns differ: at the surface channel 0 holds 100 and channel 10 holds 110.
                for (std::size_t k = 0; k < n; ++k) x[k] = 100 * std::exp(-0.1 * pres[k]) + c;
                channels.push_back(Value::row(std::move(x)));
            }
            b.sensor(i, head, ext, std::vector<std::string>(kChannels, "uW"), std::move(channels));
            // These four columns are passed without a move because the second head needs them
            // again.
            b.channel(i, "PRES", pres);
            b.channel(i, "TIMETAG2", tt);
            // 2026350 reads as day 350 of 2026, which is 16 December, the day in the TIME-STAMP
            // tag.
            b.channel(i, "DATETAG", dt);
            b.channel(i, "TIMER", timer);
            // Read once before the first setField, since that call adds the entry and the count
            // grows with it. All five fields then land in the same entry: 0 for the first head, 1
            // for the second.
            const std::size_t m = sensors.numel();
            sensors.setField("name", Value(head), m);
            sensors.setField("calfile", Value(cal), m);
            sensors.setField("distancePressure", Value(0.1), m);
            sensors.setField("distanceSurface", Value(0.0), m);
            sensors.setField("rate", Value(10.0), m);
        }
        std::vector<double> fixes;
        // Every tenth record gets a fix, so one per second: 100,000 records give 10,000 fixes.
        for (std::size_t k = 0; k < n; k += 10)
            fixes.push_back(36000 + 0.1 * static_cast<double>(k));
        kelvara::testing::addGps(b, fixes);
        platform::runtime::CapturePrint quiet;
        // Without the input file neither benchmark has anything to time, so the process ends here.
        if (b.write(root.string(), "bench_L2.hdf") != 0) std::abort();
        platform::runtime::setGlobal("Sensor", sensors);
        platform::runtime::setGlobal("DEPTH_RESOLUTION", Value(10.0));
        platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
    }
    ~Setup() { fs::remove_all(root); }
};

// The static is built on the first call, and both benchmarks call this ahead of their loops, which
// keeps the building out of the measured time.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_Level2sStep(benchmark::State& state) {
    Setup& s = setup();
    platform::runtime::CapturePrint quiet;
    for (auto _ : state) {
        const kelvara::LevelStepResult r =
            kelvara::masterlevel2merging("bench_L2.hdf", s.root.string());
        // The text captured from the step's printing serves as the error message.
        if (r.error != 0) state.SkipWithError(quiet.text().c_str());
        // Deleted so that the next pass creates its output anew; the deletion counts in the
        // measured time.
        fs::remove(s.root / "bench_L2s.hdf");
    }
    // A record counts once although two heads share it: 5 passes over 100,000 records in 2 s give
    // 250,000 per second.
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * records()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Level2sStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every table of every group read back through the level-file layer.
void BM_ReadThroughLevelFileLayer(benchmark::State& state) {
    Setup& s = setup();
    const std::string path = (s.root / "bench_L2.hdf").string();
    for (auto _ : state) {
        kelvara::hdf4::Result<kelvara::hdf4::File> f = kelvara::hdf4::File::open(path);
        if (!f) state.SkipWithError("cannot open the Level 2 file");
        // References of the groups that lie in no other group, turned into doubles for the numeric
        // row the reader takes. A failed listing leaves the row empty.
        std::vector<double> refs;
        for (const kelvara::hdf4::Ref ref : kelvara::hdf4::vLone(f->id()).valueOr({}))
            refs.push_back(ref);
        const kelvara::ObtainVgroupVdataResult r =
            kelvara::obtain_vgroup_vdata(static_cast<double>(f->id().value), Value::row(refs));
        benchmark::DoNotOptimize(r.DatC);
        (void)f->commit();
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * records()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadThroughLevelFileLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
