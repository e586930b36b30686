// Raw telemetry to Level 4 in batch on synthetic logger files of two sizes (KELVARA_BENCH_CHAIN_MB,
// "100,500" unless set), beside `cat > /dev/null` of the same file. kelvara runs as users run it:
// each level is run KELVARA_BENCH_CHAIN_ROUNDS times (3 unless set), the levels in a shuffled
// order in each round, each run on a fresh raw folder. A step's time is the fastest run to its
// level less the fastest run to the level before, so the steps add up to the run to Level 4.
// Per step: its share of that run, its ratio to the Level 1b step of the same run and its cost
// per MB of raw data; the last benchmark gives each step's cost per MB at the larger size over
// its cost at the smaller one (1 for a step linear in the data). Peak memory is the largest
// resident size of a run to Level 4 over the raw file's size. The ratios are also given from the
// CPU time (user and system) of the least costly runs, which a busy machine moves less.
// With KELVARA_BENCH_CHAIN_SETUP_ONLY set, the files are made and kept, their folders printed, and
// nothing is run: to profile one step by hand on the same recordings.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The logger file holds one recording a day, each of about this size.
constexpr std::size_t kRecordingBytes = 1'000'000;
constexpr std::array<const char*, 6> kLevels{"1a", "1b", "2", "2s", "3a", "4"};

struct Setup {
    fs::path folder;
    sim::Sample sample;
    std::vector<fs::path> files;
    double bytes = 0;
};

// The program measured: the one built beside the benchmark, or KELVARA_BENCH_CHAIN_EXE (an
// earlier build, to set two side by side on the same files); its installation tables are taken
// from its folder.
std::string kelvaraExe() {
    const char* e = std::getenv("KELVARA_BENCH_CHAIN_EXE");
    return e && *e ? e : KELVARA_EXE;
}

fs::path benchFolder() {
    return fs::temp_directory_path() / ("kelvara_bench_chain_" + std::to_string(::getpid()));
}

// The file sizes in MB, smallest first.
std::vector<std::size_t> sizes() {
    const char* e = std::getenv("KELVARA_BENCH_CHAIN_MB");
    std::istringstream list(e && *e ? e : "100,500");
    std::vector<std::size_t> out;
    for (std::string item; std::getline(list, item, ',');)
        if (const std::size_t mb = std::strtoul(item.c_str(), nullptr, 10)) out.push_back(mb);
    std::sort(out.begin(), out.end());
    return out;
}

// The sample's data folder and installation tables, and a logger file of `mb` MB, its recordings
// written one at a time, so making it costs no memory.
Setup makeSetup(std::size_t mb) {
    Setup out;
    out.folder = benchFolder() / std::to_string(mb);
    out.sample.casts = 0;
    out.sample.tiltedCast = false;
    out.sample.soakedCast = false;
    sim::writeSample(out.folder / "appdata", out.folder / "raw", out.sample);
    fs::create_directories(out.folder / "work");
    for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT", "solar09.dat"})
        fs::copy_file(fs::path(kelvaraExe()).parent_path() / f, out.folder / "work" / f,
                      fs::copy_options::overwrite_existing);
    const sim::Context context = sim::loggerContext({.name = out.sample.contextName});
    fs::create_directories(out.folder / "logger");
    const fs::path file = out.folder / "logger" / "day.raw";
    {
        // The recordings come out somewhat smaller than asked for: ask for more, and stop once
        // the file has its size.
        const std::size_t bytes = mb * 1'000'000;
        std::ofstream raw(file, std::ios::binary);
        std::size_t written = 0;
        for (const auto& r : sim::recordingsOfSize(context, bytes * 2, kRecordingBytes)) {
            if (written >= bytes) break;
            const std::string recording = sim::rawRecording(context, r);
            raw << recording;
            written += recording.size();
        }
    }
    out.files.push_back(file);
    out.bytes = static_cast<double>(fs::file_size(file));
    return out;
}

// A program's run: its exit status, wall time and peak resident size.
struct Run {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system
    double peakBytes = 0;
};

// Runs a program with its output discarded, in `folder` when given.
Run spawn(std::vector<std::string> args, const std::string& appdata = {},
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
    Run run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        rusage usage{};
        wait4(pid, &run.status, 0, &usage);
        run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
        run.cpuSeconds =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void BM_CatToDevNull(benchmark::State& state, const Setup* s) {
    std::vector<std::string> cat{"cat"};
    for (const fs::path& f : s->files) cat.push_back(f.string());
    for (auto _ : state) spawn(cat);
    state.counters["MB/s"] =
        benchmark::Counter(s->bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A batch run of the logger file to `level` in a fresh raw folder.
Run runTo(const Setup& s, const char* level) {
    const fs::path raw = s.folder / "raw";
    fs::remove_all(raw);
    fs::create_directories(raw);
    for (const fs::path& f : s.files) {
        std::error_code ec;
        fs::create_hard_link(f, raw / f.filename(), ec);
        if (ec) fs::copy_file(f, raw / f.filename());
    }
    return spawn({kelvaraExe(), "-I", s.sample.contextName, "-P", s.sample.parameterSetName, "-R",
                  raw.string(), "-L", level},
                 (s.folder / "appdata").string(), s.folder / "work");
}

// Seconds per MB of each step, by file size in MB, for the linearity benchmark.
std::map<std::size_t, std::array<double, kLevels.size()>> perMbBySize;

std::size_t rounds() {
    return std::max<std::size_t>(1, kelvara::bench::benchSize("KELVARA_BENCH_CHAIN_ROUNDS", 3));
}

void BM_RawToLevel4(benchmark::State& state, const Setup* s, std::size_t mb) {
    std::array<double, kLevels.size()> fastest, leastCpu;
    fastest.fill(std::numeric_limits<double>::infinity());
    leastCpu.fill(std::numeric_limits<double>::infinity());
    double peak = 0;
    std::array<std::size_t, kLevels.size()> order;
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::mt19937 shuffle(74);
    // The benchmark's time is the fastest run to Level 4; the runs to every level give the steps.
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds(); ++round) {
            std::shuffle(order.begin(), order.end(), shuffle);
            for (const std::size_t k : order) {
                const Run run = runTo(*s, kLevels[k]);
                if (run.status != 0) {
                    state.SkipWithError(
                        (std::string("the run to Level ") + kLevels[k] + " failed").c_str());
                    return;
                }
                fastest[k] = std::min(fastest[k], run.seconds);
                leastCpu[k] = std::min(leastCpu[k], run.cpuSeconds);
                if (k + 1 == kLevels.size()) peak = std::max(peak, run.peakBytes);
            }
        }
        state.SetIterationTime(fastest.back());
    }
    const double total = fastest.back();
    const double rawMb = s->bytes / 1e6;
    state.counters["MB/s"] = rawMb / total;
    state.counters["file_MB"] = rawMb;
    state.counters["peak_over_raw"] = peak / s->bytes;
    std::array<double, kLevels.size()> step{}, cpu{};
    for (std::size_t k = 0; k < kLevels.size(); ++k) {
        step[k] = fastest[k] - (k == 0 ? 0 : fastest[k - 1]);
        cpu[k] = leastCpu[k] - (k == 0 ? 0 : leastCpu[k - 1]);
    }
    auto& perMb = perMbBySize[mb];
    for (std::size_t k = 0; k < kLevels.size(); ++k) {
        const std::string level = kLevels[k];
        perMb[k] = step[k] / rawMb;
        state.counters["s_" + level] = step[k];
        state.counters["share_" + level] = step[k] / total;
        state.counters["over_1b_" + level] = step[k] / step[1];
        state.counters["ms_per_MB_" + level] = 1000 * perMb[k];
        state.counters["cpu_over_1b_" + level] = cpu[k] / cpu[1];
    }
}

// Each step's cost per MB at the largest size over its cost at the smallest.
void BM_Linearity(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (perMbBySize.size() < 2) {
        state.SkipWithError("needs two file sizes that reached Level 4");
        return;
    }
    const auto& small = perMbBySize.begin()->second;
    const auto& large = perMbBySize.rbegin()->second;
    for (std::size_t k = 0; k < kLevels.size(); ++k)
        state.counters[std::string("per_MB_") + kLevels[k]] = large[k] / small[k];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Every size's file is written before the first run, so that no run competes with the writing.
    std::vector<std::unique_ptr<Setup>> setups;
    for (const std::size_t mb : sizes()) {
        setups.push_back(std::make_unique<Setup>(makeSetup(mb)));
        const Setup* s = setups.back().get();
        std::string size = std::to_string(mb);
        size.insert(0, 1, '/');
        size += "MB";
        benchmark::RegisterBenchmark(("BM_CatToDevNull" + size).c_str(), BM_CatToDevNull, s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_RawToLevel4" + size).c_str(), BM_RawToLevel4, s, mb)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    }
    if (const char* keep = std::getenv("KELVARA_BENCH_CHAIN_SETUP_ONLY"); keep && *keep) {
        for (const auto& s : setups) std::printf("%s\n", s->folder.c_str());
        return 0;
    }
    benchmark::RegisterBenchmark("BM_Linearity", BM_Linearity)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchFolder(), ec);
}
