// Raw telemetry to Level 1b on a synthetic logger file: the Level 1a to 1b step's throughput in
// MB/s of raw data with the reading, calibration and writing times apart (each stage timed as the
// step runs it), the calibration
// stage's share of the whole raw -> 1b chain, and `cat` of the Level 1a file beside it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "kelvara/calfiles/registration.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/level1b/qnt_calibration.h"
#include "kelvara/level1b/registration.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

// Setup does the raw to Level 1a part once, timing it, and keeps the Level 1a file as the input of
// both benchmarks. One benchmark times an external cat of that file; the other first runs reading,
// calibration and writing as separate calls on the whole file, then the complete step on the same
// file. The counters combine these times with the figures Setup kept, so that the stages, the step
// and the whole chain can be compared. The setup is built lazily inside the first benchmark, after
// main has made its register calls.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 100'000'000;

// The difference is b minus a, so the earlier time point goes first.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Setup {
    fs::path folder;
    // The file name the Level 1a step returned, without the folder; users join it to the folder
    // above.
    std::string level1a;
    double rawBytes = 0;
    double rawToLevel1a = 0;  // seconds
    double records = 0;       // frames of all instruments
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        out.folder =
            fs::temp_directory_path() / ("kelvara_bench_level1b_" + std::to_string(::getpid()));
        fs::create_directories(out.folder);
        const sim::Context context = sim::loggerContext();
        sim::writeContext(context, out.folder / "ctx");
        platform::runtime::setPrintSink([](std::string_view) {});
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        platform::runtime::setGlobal("AUTODARK", "CAL");
        platform::runtime::setGlobal("DARK_BINS", 5.0);
        const kelvara::InstrumentContext tables =
            kelvara::read_qnt_calfiles((out.folder / "ctx").string(), context.name + ".cfs");
        {
            // The inner block ends the stream's life, which flushes and closes the file before its
            // size is taken and the Level 1a step reads it.
            std::ofstream raw(out.folder / "logger.raw", std::ios::binary);
            for (const auto& r : sim::recordingsOfSize(context, kFileBytes, 20'000'000))
                raw << sim::rawRecording(context, r);
        }
        out.rawBytes = static_cast<double>(fs::file_size(out.folder / "logger.raw"));
        // Taken after the logger file is written, so simulating the data does not count as
        // processing time. This is a single measurement, not a mean over iterations.
        const auto t0 = Clock::now();
        const auto r = kelvara::master_level1_level1a("logger.raw", out.folder.string(), tables);
        out.rawToLevel1a = seconds(t0, Clock::now());
        out.level1a = r.fileName.text();
        // The Level 1a file is read back just to count frames, after the clock was read. The
        // cells' element counts are added up: cells of 100, 100 and 50 frames give 250 records.
        const auto l = kelvara::get_level1a_data(out.folder.string() + "/", out.level1a);
        for (std::size_t i = 0; i < l.PosFrameC.numel(); ++i)
            out.records += static_cast<double>(l.PosFrameC.cellAt(i).numel());
        return out;
    }();
    return s;
}

void BM_CatLevel1aToDevNull(benchmark::State& state) {
    const Setup& s = setup();
    const std::string path = (s.folder / s.level1a).string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    state.counters["level1a_MB"] = static_cast<double>(fs::file_size(s.folder / s.level1a)) / 1e6;
}

// The three stages run whole, one after the other (the calibration takes the records over, the
// writer is the step's own), then the step itself, which takes one sensor at a time through them.
void BM_Level1aToLevel1b(benchmark::State& state) {
    const Setup& s = setup();
    // The writer is fetched by the names of its owner and of the function, so renaming either in
    // the registration has to be followed here.
    const platform::runtime::EntryPoint* writer =
        platform::runtime::findLocalFunction("master_level1a_level1b", "localWrite2Level1bHDF");
    double read = 0, calibrate = 0, write = 0, step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto l = kelvara::get_level1a_data(s.folder.string() + "/", s.level1a);
        const auto t1 = Clock::now();
        // The records are moved in, so l must not be read after this line until it is assigned
        // again.
        auto c = kelvara::qnt_calibration(std::move(l));
        const auto t2 = Clock::now();
        using platform::runtime::Value;
        // The arguments are matched by position. The five empty values hold the places between the
        // instrument types and the two ancillary arguments, and dropping one would shift those.
        writer->fn(0, {Value("stages_L1b.hdf"), Value(s.folder.string()), c.fulltagC, c.tagDatC,
                       c.SensorC, c.FormatsC, c.ExtC, c.UnitsC, c.DatC, c.Instrument_TypeC, Value(),
                       Value(), Value(), Value(), Value(), c.ASensorC, c.ADatC});
        const auto t3 = Clock::now();
        // The results of the stages are released between t3 and t4: the freeing falls into neither
        // the write time nor the step time, and the step does not run with those records still in
        // memory. The time the benchmark itself reports does include it.
        c = {};
        l = {};
        const auto t4 = Clock::now();
        const auto r = kelvara::master_level1a_level1b(s.level1a, s.folder.string());
        const auto t5 = Clock::now();
        if (r.error || !fs::exists(s.folder / "stages_L1b.hdf"))
            state.SkipWithError("the Level 1b step failed");
        read += seconds(t0, t1);
        calibrate += seconds(t1, t2);
        write += seconds(t2, t3);
        step += seconds(t4, t5);
    }
    // From here on the sums are means per iteration, which the ratios below need because the setup
    // figures stand for one pass.
    const double n = static_cast<double>(state.iterations());
    read /= n;
    calibrate /= n;
    write /= n;
    step /= n;
    state.counters["raw_MB"] = s.rawBytes / 1e6;
    state.counters["step_s"] = step;
    state.counters["read_s"] = read;
    state.counters["calibrate_s"] = calibrate;
    state.counters["write_s"] = write;
    state.counters["step_raw_MB/s"] = s.rawBytes / 1e6 / step;
    // Above 1 the step costs more than its stages run whole: a step of 1.2 s against 0.3 + 0.5 +
    // 0.2 s gives 1.2.
    state.counters["step_x_stages"] = step / (read + calibrate + write);
    state.counters["calibrate_records/s"] = s.records / calibrate;
    state.counters["raw_to_1a_s"] = s.rawToLevel1a;
    // The numerator comes from the separate calibration call, the denominator from the one Level
    // 1a run plus the mean step: 0.8 / (2.0 + 2.0) gives 0.2.
    state.counters["calibrate_share_of_raw_to_1b"] = calibrate / (s.rawToLevel1a + step);
}

// Without UseRealTime both time columns still appear, but the CPU column covers this process and
// not the cat child.
BENCHMARK(BM_CatLevel1aToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Level1aToLevel1b)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    kelvara::registerLevel1b();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The path has to match the one made in setup(); the process id is the same, so it does.
    fs::remove_all(
        fs::temp_directory_path() / ("kelvara_bench_level1b_" + std::to_string(::getpid())), ec);
}
