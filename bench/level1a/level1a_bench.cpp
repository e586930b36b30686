// Raw telemetry to Level 1a on a 200 MB synthetic logger file: MB/s of raw data with the time of
// parsing, grouping and HDF4 writing apart, beside `cat file > /dev/null` of the same file, and
// the peak memory of the run against the file size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kelvara/calfiles/registration.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

// Both benchmarks share one Setup, built on first use: it writes simulated calibration files and a
// logger file into a temporary folder of this process and reads the calibration tables back from
// there. One benchmark times an external cat process over the logger file, the other runs the
// Level 1a step inside this process and averages the stage times the step hands back. main calls
// the register functions before any benchmark runs and deletes the folder at the end.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 200'000'000;

struct Setup {
    fs::path folder;
    kelvara::InstrumentContext tables;
    double bytes = 0;
};

// The logger file is written recording by recording, so making it costs no memory.
const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        // The process id keeps two runs at the same time apart. main builds this same path again
        // to delete the folder, so the two expressions must stay equal.
        out.folder =
            fs::temp_directory_path() / ("kelvara_bench_level1a_" + std::to_string(::getpid()));
        fs::create_directories(out.folder);
        const sim::Context context = sim::loggerContext();
        sim::writeContext(context, out.folder / "ctx");
        platform::runtime::setPrintSink([](std::string_view) {});
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        out.tables =
            kelvara::read_qnt_calfiles((out.folder / "ctx").string(), context.name + ".cfs");
        std::ofstream raw(out.folder / "logger.raw", std::ios::binary);
        for (const auto& r : sim::recordingsOfSize(context, kFileBytes, 20'000'000))
            raw << sim::rawRecording(context, r);
        // Closed by hand because the stream is still in scope: bytes left in its buffer would be
        // missing from the size taken next.
        raw.close();
        out.bytes = static_cast<double>(fs::file_size(out.folder / "logger.raw"));
        return out;
    }();
    return s;
}

void BM_CatToDevNull(benchmark::State& state) {
    const Setup& s = setup();
    const std::string path = (s.folder / "logger.raw").string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) {
            int status = 0;
            // Waiting keeps the iteration open until cat has finished, and reaps the child.
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // The counter takes the bytes of one iteration and scales them by the iteration count: 3
    // passes over 200 MB in 0.3 s show as 2000 MB/s.
    state.counters["MB/s"] =
        benchmark::Counter(s.bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawToLevel1a(benchmark::State& state) {
    const Setup& s = setup();
    kelvara::Level1aTimings sum;
    for (auto _ : state) {
        // A fresh object for each pass, so that the sums below add only this pass's times.
        kelvara::Level1aTimings t;
        const auto r =
            kelvara::master_level1_level1a("logger.raw", s.folder.string(), s.tables, {}, &t);
        if (r.error) state.SkipWithError("the Level 1a step failed");
        sum.parse += t.parse;
        sum.group += t.group;
        sum.write += t.write;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["MB/s"] =
        benchmark::Counter(s.bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["parse_s"] = sum.parse / n;
    state.counters["group_s"] = sum.group / n;
    state.counters["hdf4_write_s"] = sum.write / n;
    state.counters["parse_MB/s"] = s.bytes / 1e6 / (sum.parse / n);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence 1024. It is the high-water mark of the whole
    // process so far, setup included.
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_x_file"] = peak / s.bytes;
    state.counters["file_MB"] = s.bytes / 1e6;
}

// cat works in a child process, so the rate has to rest on wall time; this process's CPU time
// would leave that work out.
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawToLevel1a)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With the error code overload, a file system error does not throw, and a folder that was
    // never made is no error.
    fs::remove_all(
        fs::temp_directory_path() / ("kelvara_bench_level1a_" + std::to_string(::getpid())), ec);
}
