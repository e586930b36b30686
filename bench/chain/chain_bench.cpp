// Raw telemetry to Level 4 in batch on 200 MB of synthetic logger recordings
// (KELVARA_BENCH_CHAIN_MB): MB/s of raw data and each level's share of the run, beside
// `cat > /dev/null` of the same files. kelvara runs as users run it; a level's time is the run to
// that level less the run to the level before, each run on a fresh raw folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One recording per file: a logger file of several recordings stops at Level 2s ("Index exceeds
// matrix dimensions").
constexpr std::size_t kRecordingBytes = 1'000'000;
constexpr std::array<const char*, 6> kLevels{"1a", "1b", "2", "2s", "3a", "4"};

struct Setup {
    fs::path folder;
    sim::Sample sample;
    std::vector<fs::path> files;
    double bytes = 0;
};

fs::path benchFolder() {
    return fs::temp_directory_path() / ("kelvara_bench_chain_" + std::to_string(::getpid()));
}

// The sample's data folder and installation tables, and the logger file, its recordings written
// one at a time, so making it costs no memory.
const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        out.folder = benchFolder();
        out.sample.casts = 0;
        out.sample.tiltedCast = false;
        out.sample.soakedCast = false;
        out.sample.installFolder = out.folder / "work";
        sim::writeSample(out.folder / "appdata", out.folder / "raw", out.sample);
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, out.folder / "work" / f,
                          fs::copy_options::overwrite_existing);
        const std::size_t bytes =
            kelvara::bench::benchSize("KELVARA_BENCH_CHAIN_MB", 200) * 1'000'000;
        const sim::Context context = sim::loggerContext({.name = out.sample.contextName});
        fs::create_directories(out.folder / "logger");
        // One logger file holding the day's recordings, one after another, as a logger keeps them.
        const fs::path file = out.folder / "logger" / "day.raw";
        {
            std::ofstream raw(file, std::ios::binary);
            for (const auto& r : sim::recordingsOfSize(context, bytes, kRecordingBytes))
                raw << sim::rawRecording(context, r);
        }
        out.files.push_back(file);
        out.bytes = static_cast<double>(fs::file_size(file));
        return out;
    }();
    return s;
}

// Runs a program with its output discarded, in `folder` when given; its exit status.
int spawn(std::vector<std::string> args, const std::string& appdata = {},
          const fs::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("APPDATA=", 0) != 0) env.emplace_back(*e);
    if (!appdata.empty()) env.push_back("APPDATA=" + appdata);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_CatToDevNull(benchmark::State& state) {
    const Setup& s = setup();
    std::vector<std::string> cat{"cat"};
    for (const fs::path& f : s.files) cat.push_back(f.string());
    for (auto _ : state) spawn(cat);
    state.counters["MB/s"] =
        benchmark::Counter(s.bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Seconds of a batch run of the logger file to `level` in a fresh raw folder; negative when the
// run failed.
double runTo(const Setup& s, const char* level) {
    const fs::path raw = s.folder / "raw";
    fs::remove_all(raw);
    fs::create_directories(raw);
    for (const fs::path& f : s.files) {
        std::error_code ec;
        fs::create_hard_link(f, raw / f.filename(), ec);
        if (ec) fs::copy_file(f, raw / f.filename());
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = spawn({KELVARA_EXE, "-I", s.sample.contextName, "-P",
                              s.sample.parameterSetName, "-R", raw.string(), "-L", level},
                             (s.folder / "appdata").string(), s.folder / "work");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return status == 0 ? took.count() : -1;
}

void BM_RawToLevel4(benchmark::State& state) {
    const Setup& s = setup();
    std::array<double, kLevels.size()> sum{};
    // The benchmark's time is the run to Level 4; the runs to the lower levels give the shares.
    for (auto _ : state) {
        for (std::size_t k = 0; k < kLevels.size(); ++k) {
            const double t = runTo(s, kLevels[k]);
            if (t < 0) {
                state.SkipWithError(
                    (std::string("the run to Level ") + kLevels[k] + " failed").c_str());
                return;
            }
            sum[k] += t;
            if (k + 1 == kLevels.size()) state.SetIterationTime(t);
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double total = sum.back() / n;
    state.counters["MB/s"] = s.bytes / 1e6 / total;
    state.counters["file_MB"] = s.bytes / 1e6;
    double before = 0;
    for (std::size_t k = 0; k < kLevels.size(); ++k) {
        const double to = sum[k] / n;
        state.counters[std::string("share_") + kLevels[k]] = (to - before) / total;
        before = to;
    }
}

BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawToLevel4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchFolder(), ec);
}
