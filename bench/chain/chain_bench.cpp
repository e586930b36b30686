// Raw telemetry to Level 4 in batch on synthetic logger files of two sizes (KELVARA_BENCH_CHAIN_MB,
// "100,500" unless set), beside `cat > /dev/null` of the same file. kelvara runs as users run it,
// KELVARA_BENCH_CHAIN_ROUNDS times (3 unless set) on a fresh raw folder each time, and says what
// each step cost from inside the run (KELVARA_STEP_TIMES): wall and CPU seconds, and the peak
// resident size so far. Per step: its fastest time, its share of that run, its ratio to the Level
// 1b step of the same run (the median over the runs, from wall and from CPU time, which a busy
// machine moves less) and its cost per MB of raw data; the last benchmark gives each step's cost
// per MB at the larger size over its cost at the smaller one (1 for a step linear in the data).
// The kernel's part of a step, mostly memory touched for the first time, is its share of system
// time in its CPU time and its page faults per MB (fewest over the runs).
// Peak memory is the largest resident size of a run over the raw file's size, in all and after
// each step (the step where it rises holds the peak).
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
          const fs::path& folder = {}, const fs::path& errors = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("APPDATA=", 0) != 0) env.emplace_back(*e);
    if (!appdata.empty()) env.push_back("APPDATA=" + appdata);
    if (!errors.empty()) env.push_back("KELVARA_STEP_TIMES=1");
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

// What one step of a run cost, as the run says it.
struct StepCost {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakBytes = 0;  // the run's peak resident size when the step ended
    double sysSeconds = 0;
    double faults = 0;
    bool seen = false;
};

// A batch run of the logger file to Level 4 in a fresh raw folder, with its steps' costs (summed
// over the raw files of a step, in chain order).
struct ChainRun {
    Run run;
    std::array<StepCost, kLevels.size()> steps{};
};

ChainRun runToLevel4(const Setup& s) {
    const fs::path raw = s.folder / "raw";
    fs::remove_all(raw);
    fs::create_directories(raw);
    for (const fs::path& f : s.files) {
        std::error_code ec;
        fs::create_hard_link(f, raw / f.filename(), ec);
        if (ec) fs::copy_file(f, raw / f.filename());
    }
    const fs::path errors = s.folder / "step_times.txt";
    ChainRun out;
    out.run = spawn({kelvaraExe(), "-I", s.sample.contextName, "-P", s.sample.parameterSetName,
                     "-R", raw.string(), "-L", "4"},
                    (s.folder / "appdata").string(), s.folder / "work", errors);
    std::ifstream lines(errors);
    const std::string mark = "kelvara step time: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(mark, 0) != 0) continue;
        const std::size_t at = line.find(" Level ");
        if (at == std::string::npos) continue;
        char level[8] = {};
        double wall = 0, cpu = 0, sys = 0;
        long peakKb = 0, faults = 0;
        // An earlier build (KELVARA_BENCH_CHAIN_EXE) may not give the system time and faults.
        if (std::sscanf(line.c_str() + at,
                        " Level %7s %lf s wall %lf s cpu %ld kB peak %lf s sys %ld page faults",
                        level, &wall, &cpu, &peakKb, &sys, &faults) < 4)
            continue;
        for (std::size_t k = 0; k < kLevels.size(); ++k)
            if (std::string(level) == kLevels[k]) {
                StepCost& c = out.steps[k];
                c.seconds += wall;
                c.cpuSeconds += cpu;
                c.peakBytes = std::max(c.peakBytes, static_cast<double>(peakKb) * 1024);
                c.sysSeconds += sys;
                c.faults += static_cast<double>(faults);
                c.seen = true;
            }
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0  ? std::numeric_limits<double>::quiet_NaN()
           : n % 2 ? v[n / 2]
                   : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Seconds and CPU seconds per MB of each step, by file size in MB, for the linearity benchmark.
struct PerMb {
    std::array<double, kLevels.size()> seconds{}, cpuSeconds{};
};
std::map<std::size_t, PerMb> perMbBySize;

std::size_t rounds() {
    return std::max<std::size_t>(1, kelvara::bench::benchSize("KELVARA_BENCH_CHAIN_ROUNDS", 3));
}

void BM_RawToLevel4(benchmark::State& state, const Setup* s, std::size_t mb) {
    constexpr std::size_t n = kLevels.size();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, n> fastest, leastCpu, leastFaults, peakAfter{};
    fastest.fill(inf);
    leastCpu.fill(inf);
    leastFaults.fill(inf);
    std::array<std::vector<double>, n> overLevel1b, cpuOverLevel1b, sysShare;
    double fastestRun = inf, fastestRunSteps = 0, peak = 0;
    // The benchmark's time is the fastest run to Level 4.
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds(); ++round) {
            const ChainRun chain = runToLevel4(*s);
            for (std::size_t k = 0; k < n; ++k)
                if (chain.run.status != 0 || !chain.steps[k].seen) {
                    state.SkipWithError(
                        (std::string("the run to Level 4 failed or did not time Level ") +
                         kLevels[k])
                            .c_str());
                    return;
                }
            double steps = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const StepCost& c = chain.steps[k];
                fastest[k] = std::min(fastest[k], c.seconds);
                leastCpu[k] = std::min(leastCpu[k], c.cpuSeconds);
                leastFaults[k] = std::min(leastFaults[k], c.faults);
                sysShare[k].push_back(c.cpuSeconds > 0 ? c.sysSeconds / c.cpuSeconds : 0);
                peakAfter[k] = std::max(peakAfter[k], c.peakBytes);
                overLevel1b[k].push_back(c.seconds / chain.steps[1].seconds);
                cpuOverLevel1b[k].push_back(c.cpuSeconds / chain.steps[1].cpuSeconds);
                steps += c.seconds;
            }
            if (chain.run.seconds < fastestRun) {
                fastestRun = chain.run.seconds;
                fastestRunSteps = steps;
            }
            peak = std::max(peak, chain.run.peakBytes);
        }
        state.SetIterationTime(fastestRun);
    }
    const double rawMb = s->bytes / 1e6;
    state.counters["MB/s"] = rawMb / fastestRun;
    state.counters["file_MB"] = rawMb;
    state.counters["peak_over_raw"] = peak / s->bytes;
    // What the run spends outside its steps: starting, reading the options, finding the files.
    state.counters["share_outside_steps"] = 1 - fastestRunSteps / fastestRun;
    auto& perMb = perMbBySize[mb];
    for (std::size_t k = 0; k < n; ++k) {
        const std::string level = kLevels[k];
        perMb.seconds[k] = fastest[k] / rawMb;
        perMb.cpuSeconds[k] = leastCpu[k] / rawMb;
        state.counters["s_" + level] = fastest[k];
        state.counters["share_" + level] = fastest[k] / fastestRun;
        state.counters["over_1b_" + level] = median(overLevel1b[k]);
        state.counters["cpu_over_1b_" + level] = median(cpuOverLevel1b[k]);
        state.counters["ms_per_MB_" + level] = 1000 * perMb.seconds[k];
        state.counters["peak_over_raw_after_" + level] = peakAfter[k] / s->bytes;
        state.counters["sys_share_" + level] = median(sysShare[k]);
        state.counters["faults_per_MB_" + level] = leastFaults[k] / rawMb;
    }
}

// Each step's cost per MB at the largest size over its cost at the smallest, from wall and from
// CPU time.
void BM_Linearity(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (perMbBySize.size() < 2) {
        state.SkipWithError("needs two file sizes that reached Level 4");
        return;
    }
    const PerMb& small = perMbBySize.begin()->second;
    const PerMb& large = perMbBySize.rbegin()->second;
    for (std::size_t k = 0; k < kLevels.size(); ++k) {
        state.counters[std::string("per_MB_") + kLevels[k]] = large.seconds[k] / small.seconds[k];
        state.counters[std::string("cpu_per_MB_") + kLevels[k]] =
            large.cpuSeconds[k] / small.cpuSeconds[k];
    }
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
