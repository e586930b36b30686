// Raw -> Level 1a and raw -> Level 1a -> 1b on a synthetic logger file (KELVARA_BENCH_RAW_MB,
// 100 MB unless set), each beside what cannot be avoided, measured in the same run with the HDF4
// library alone: reading the raw file and writing the same bytes, and reading the raw file and
// writing the tables of the Level 1a file (and of both files) from buffers already packed, laid
// out as the level files store them (and, for comparison, record after record). Every step and
// every anchor runs in a process of its own, as a program would, so a step's peak memory is its
// own (peak_x_raw: against the raw file's size). The step flushes each file to the disk before
// naming it; x_durable_write is its ratio to the library writing the same tables and flushing
// them alike. Each run of a step comes right after its own runs of those two anchors, and
// x_level_write and x_durable_write are the medians of the runs' ratios; the _best ones compare
// each side's fastest run.
#include <benchmark/benchmark.h>
#include <mfhdf.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/level1b/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::time_t fixedMoment() {
    return 1700000000;
}

struct Setup {
    fs::path folder;
    kelvara::InstrumentContext tables;
    double rawBytes = 0;
};

// The folder's name has one length whatever the process number, because the level files keep
// (cleared) room for the temporary path they were written under: runs stay comparable by bytes.
fs::path scratch() {
    char name[40];
    std::snprintf(name, sizeof name, "kelvara_bench_level1_%010ld", static_cast<long>(::getpid()));
    return fs::temp_directory_path() / name;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        out.folder = scratch();
        fs::create_directories(out.folder);
        const sim::Context context = sim::loggerContext();
        sim::writeContext(context, out.folder / "ctx");
        platform::runtime::setPrintSink([](std::string_view) {});
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        platform::runtime::setGlobal("DYNAMIC_FILES", 0.0);
        platform::runtime::setGlobal("AUTODARK", "CAL");
        platform::runtime::setGlobal("DARK_BINS", 5.0);
        out.tables =
            kelvara::read_qnt_calfiles((out.folder / "ctx").string(), context.name + ".cfs");
        const std::size_t bytes =
            kelvara::bench::benchSize("KELVARA_BENCH_RAW_MB", 100) * 1'000'000;
        std::ofstream raw(out.folder / "day.raw", std::ios::binary);
        for (const auto& r : sim::recordingsOfSize(context, bytes, 20'000'000))
            raw << sim::rawRecording(context, r);
        raw.close();
        out.rawBytes = static_cast<double>(fs::file_size(out.folder / "day.raw"));
        return out;
    }();
    return s;
}

// On a virtual machine whose host takes back the memory the guest leaves free for a few seconds,
// the first write to such memory costs the host's fault as well: about 1.5 s per GB on the
// machine this was written on, against 0.1 s for memory freed a moment ago, and a run after the
// seconds of a flush to the disk would pay it for most of what it touches. So every timed run,
// anchor or step, starts right after four times the raw file's size (at most half the memory
// left) has been written and freed, as a machine without a host would: what a run touches first,
// its own blocks and the page cache of the files it reads and writes, comes to about three times.
// The memory is taken on huge pages, as the runs take their large blocks: freed 4 KiB pages need
// not join into the whole 2 MiB blocks a huge page is made from, and a run given blocks the host
// has taken back paid for them (an anchor writing the Level 1a tables without flushing them took
// 1.5-1.6 s instead of 0.6 s, longer than the same anchor flushing them).
void warmMemory() {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    const double avail = pages > 0 && size > 0 ? static_cast<double>(pages) * size / 2 : 0;
    const auto bytes = static_cast<std::size_t>(std::min(4 * setup().rawBytes, avail));
    if (bytes == 0) return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    // On huge pages, as the runs take most of their memory: freed, they leave whole 2 MiB blocks.
    ::madvise(p, bytes, MADV_HUGEPAGE);
    for (std::size_t at = 0; at < bytes; at += 4096) static_cast<volatile char*>(p)[at] = 1;
    ::munmap(p, bytes);
}

// Where the guest tells its host which free memory it may take back (free page reporting), the
// kernel counts what it has reported. A run that allocates memory reported a moment before pays
// the host's fault on every first touch: on the machine this was written on, a raw -> 1b run
// took 1.7 s when nothing was reported while it ran and 8.3-10.7 s when 0.9-1.8 GB was, the
// anchors less so (their tables are read before they are timed). So the rounds say how much was
// reported while their step ran (host_took_MB), which tells a run slowed by the host from a slow
// build; -1 where the kernel does not count it.
constexpr const char* kReporting = "/sys/module/page_reporting/parameters/";

double reportedKiB() {
    std::ifstream in(std::string(kReporting) + "reported_kib");
    double kib = -1;
    return in >> kib ? kib : -1;
}

void describeReporting() {
    std::ifstream in(std::string(kReporting) + "min_free_ms");
    if (std::string ms; in >> ms)
        benchmark::AddCustomContext("free_page_reporting_min_free_ms", ms);
}

// Every timed run writes new files and starts with nothing of earlier runs left to write to the
// disk, so that none pays for another's writeback (the anchors leave hundreds of megabytes behind
// them unflushed) or for taking the blocks of the files it replaces.
void settle(std::initializer_list<const char*> outputs) {
    for (const char* name : outputs) fs::remove(setup().folder / name);
    ::sync();
    warmMemory();
}

// Runs `work` in a child process: its wall time in seconds, its peak resident memory in bytes,
// its processor time in seconds (steadier than the wall time on a busy machine) and its page
// faults (on a virtual machine each costs microseconds), or a negative time when it failed.
struct ChildRun {
    double seconds, peak, cpu, faults;
};
template <class Work>
ChildRun inChild(Work work) {
    // What the bench itself freed (the synthetic day) is given back first: a child starts
    // holding whatever its parent holds, and the step's peak is its own.
    ::malloc_trim(0);
    settle({"day_L1a.hdf", "day_L1b.hdf"});
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A name of its own, so that a profile of the bench can be cut down to the step.
        ::prctl(PR_SET_NAME, "level_step");
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto sec = [](timeval t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return {ok ? seconds : -1, static_cast<double>(usage.ru_maxrss) * 1024,
            sec(usage.ru_utime) + sec(usage.ru_stime), static_cast<double>(usage.ru_minflt)};
}

// Runs `prepare` and then `timed` in a child process, as a program of their own would run: the
// seconds `timed` took, or a negative number when the child failed. What `prepare` does (reading
// the tables an anchor writes) is not timed, and the bench's own memory is left as it was.
template <class Prepare, class Timed>
double childSeconds(Prepare prepare, Timed timed) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::malloc_trim(0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_NAME, "anchor");
        prepare();
        const auto t0 = Clock::now();
        timed();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        ::_exit(::write(fds[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
    }
    ::close(fds[1]);
    double seconds = -1;
    if (pid < 0 || ::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool level1a() {
    const Setup& s = setup();
    return !kelvara::master_level1_level1a("day.raw", s.folder.string(), s.tables, fixedMoment)
                .error;
}

bool level1b() {
    const Setup& s = setup();
    kelvara::setLevel1bClock(fixedMoment);
    if (!level1a()) return false;
    platform::runtime::releaseFreeMemory();  // as the program does between the steps of a chain
    return kelvara::master_level1a_level1b("day_L1a.hdf", s.folder.string()).error == 0;
}

// Mean seconds of the anchors that no step's round runs beside it.
double rawCopySeconds = 0;
double interlacedWriteSeconds[2] = {0, 0};

// How the anchors lay out the tables they write: as the level file stores them (field after
// field), or record after record. The library converts and writes a table stored field after
// field through one buffer of its whole size, with one write; a table stored record after
// record goes through a buffer of about a megabyte at a time, which stays in the cache for the
// kernel's copy and is about twice as fast on a large day. The interlaced anchors are shown
// beside the others for that comparison; the ratios of the steps are to the stored layout, which
// is the bytes the steps must write.
enum class Layout { Stored, Interlaced };

// One vdata of a level file: its names, fields and records, in the layout asked for.
struct Table {
    std::string name, cls;
    int32 interlace = FULL_INTERLACE;
    std::vector<std::pair<std::string, std::pair<int32, int32>>> fields;  // type, order
    std::string fieldList;
    int32 records = 0;
    std::vector<uint8> bytes;
};

std::vector<Table> tablesOf(const fs::path& file, Layout layout) {
    std::vector<Table> out;
    const int32 fid = Hopen(file.c_str(), DFACC_READ, 0);
    Vstart(fid);
    for (int32 ref = VSgetid(fid, -1); ref != -1; ref = VSgetid(fid, ref)) {
        const int32 vs = VSattach(fid, ref, "r");
        Table t;
        char name[VSNAMELENMAX + 1] = {}, cls[VSNAMELENMAX + 1] = {};
        VSgetname(vs, name);
        VSgetclass(vs, cls);
        t.name = name;
        t.cls = cls;
        const int32 n = VFnfields(vs);
        for (int32 f = 0; f < n; ++f) {
            t.fields.push_back({VFfieldname(vs, f), {VFfieldtype(vs, f), VFfieldorder(vs, f)}});
            t.fieldList += (f ? "," : "") + t.fields.back().first;
        }
        t.records = VSelts(vs);
        if (layout == Layout::Stored) t.interlace = VSgetinterlace(vs);
        if (n > 0 && t.records > 0) {
            VSsetfields(vs, t.fieldList.c_str());
            t.bytes.resize(static_cast<std::size_t>(VSsizeof(vs, t.fieldList.data())) *
                           static_cast<std::size_t>(t.records));
            VSread(vs, t.bytes.data(), t.records, t.interlace);
        }
        VSdetach(vs);
        if (n > 0) out.push_back(std::move(t));
    }
    Vend(fid);
    Hclose(fid);
    return out;
}

void writeTables(const fs::path& file, const std::vector<Table>& tables) {
    const int32 fid = Hopen(file.c_str(), DFACC_CREATE, 0);
    Vstart(fid);
    for (const Table& t : tables) {
        const int32 vs = VSattach(fid, -1, "w");
        VSsetname(vs, t.name.c_str());
        VSsetclass(vs, t.cls.c_str());
        for (const auto& [name, type] : t.fields)
            VSfdefine(vs, name.c_str(), type.first, type.second);
        VSsetfields(vs, t.fieldList.c_str());
        VSsetinterlace(vs, t.interlace);
        if (t.records > 0) VSwrite(vs, t.bytes.data(), t.records, t.interlace);
        VSdetach(vs);
    }
    Vend(fid);
    Hclose(fid);
}

std::vector<char> readRaw() {
    const fs::path path = setup().folder / "day.raw";
    std::vector<char> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Reading the raw file and writing its bytes as one scientific data set.
void BM_LibraryRawCopy(benchmark::State& state) {
    const fs::path file = setup().folder / "copy.hdf";
    for (auto _ : state) {
        const double seconds =
            childSeconds([] { settle({"copy.hdf"}); },
                         [&] {
                             std::vector<char> raw = readRaw();
                             const int32 sd = SDstart(file.c_str(), DFACC_CREATE);
                             int32 size = static_cast<int32>(raw.size()), start = 0;
                             const int32 set = SDcreate(sd, "RAW", DFNT_UINT8, 1, &size);
                             SDwritedata(set, &start, nullptr, &size, raw.data());
                             SDendaccess(set);
                             SDend(sd);
                         });
        if (seconds < 0) {
            state.SkipWithError("the anchor failed");
            break;
        }
        state.SetIterationTime(seconds);
        rawCopySeconds += seconds / static_cast<double>(state.max_iterations);
    }
}

// Flushes a written file to the disk, as the step does with each output before naming it.
void flush(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The level files of the last step run, made now when there are none: false when the step fails.
bool levelFiles(bool withLevel1b) {
    const Setup& s = setup();
    return fs::exists(s.folder / (withLevel1b ? "day_L1b.hdf" : "day_L1a.hdf")) ||
           inChild(withLevel1b ? level1b : level1a).seconds >= 0;
}

// Seconds of reading the raw file and writing the tables of the level files (the Level 1a ones,
// and the Level 1b ones too when asked) in `layout`, in a process of its own as the step runs;
// `durable`: each file flushed to the disk too, as the step's are. Negative when it failed.
double anchorSeconds(bool withLevel1b, bool durable, Layout layout) {
    if (!levelFiles(withLevel1b)) return -1;
    const fs::path folder = setup().folder;
    // Filled in the child only.
    std::vector<Table> a, b;
    return childSeconds(
        [&] {
            a = tablesOf(folder / "day_L1a.hdf", layout);
            if (withLevel1b) b = tablesOf(folder / "day_L1b.hdf", layout);
            settle({"anchor_L1a.hdf", "anchor_L1b.hdf"});
        },
        [&] {
            benchmark::DoNotOptimize(readRaw());
            writeTables(folder / "anchor_L1a.hdf", a);
            if (durable) flush(folder / "anchor_L1a.hdf");
            if (withLevel1b) writeTables(folder / "anchor_L1b.hdf", b);
            if (durable && withLevel1b) flush(folder / "anchor_L1b.hdf");
        });
}

// The anchors on their own, each iteration as a step's round runs them.
void libraryLevelWrite(benchmark::State& state, bool withLevel1b, bool durable, Layout layout) {
    for (auto _ : state) {
        const double seconds = anchorSeconds(withLevel1b, durable, layout);
        if (seconds < 0) {
            state.SkipWithError("the anchor failed");
            break;
        }
        state.SetIterationTime(seconds);
        if (layout == Layout::Interlaced)
            interlacedWriteSeconds[withLevel1b] +=
                seconds / static_cast<double>(state.max_iterations);
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Each iteration is a round: the anchors of the step (the library writing the same tables, then
// the same flushed) and then the step, back to back, so that a machine whose speed drifts over
// the run (a virtual one does, by tens of percent) weighs on both alike. x_level_write and
// x_durable_write are the medians of the rounds' ratios.
void runStep(benchmark::State& state, bool (*step)(), bool withLevel1b) {
    const Setup& s = setup();
    double peak = 0, total = 0, cpu = 0, faults = 0, reported = 0;
    bool counted = true;
    std::vector<double> steps, levels, durables;
    for (auto _ : state) {
        const double level = anchorSeconds(withLevel1b, false, Layout::Stored);
        const double durable = anchorSeconds(withLevel1b, true, Layout::Stored);
        if (level <= 0 || durable <= 0) {
            state.SkipWithError("the anchors failed");
            break;
        }
        const double reportedBefore = reportedKiB();
        const auto [seconds, rss, processor, faulted] = inChild(step);
        const double reportedAfter = reportedKiB();
        counted = counted && reportedBefore >= 0 && reportedAfter >= reportedBefore;
        if (counted) reported += reportedAfter - reportedBefore;
        if (seconds < 0) {
            state.SkipWithError("the step failed");
            break;
        }
        state.SetIterationTime(seconds);
        steps.push_back(seconds);
        levels.push_back(level);
        durables.push_back(durable);
        total += seconds;
        cpu += processor;
        faults += faulted;
        peak = std::max(peak, rss);
    }
    const auto runs =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double mean = total / runs;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["faults"] = faults / runs;
    // Memory the guest gave back to its host while the rounds' steps ran (their mean, in MB).
    if (counted) state.counters["host_took_MB"] = reported * 1024 / 1e6 / runs;
    if (rawCopySeconds > 0) state.counters["x_raw_copy"] = mean / rawCopySeconds;
    const auto ratios = [&](const std::vector<double>& anchors) {
        std::vector<double> r;
        for (std::size_t k = 0; k < steps.size(); ++k) r.push_back(steps[k] / anchors[k]);
        return r;
    };
    state.counters["x_level_write"] = median(ratios(levels));
    state.counters["x_durable_write"] = median(ratios(durables));
    // The same from each side's fastest round: what a run costs when nothing else on the machine
    // adds to it, which on a machine as unsteady as a virtual one is the steadier comparison.
    const auto best = [](const std::vector<double>& v) {
        return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
    };
    if (best(levels) > 0) state.counters["x_level_write_best"] = best(steps) / best(levels);
    if (best(durables) > 0) state.counters["x_durable_write_best"] = best(steps) / best(durables);
    if (interlacedWriteSeconds[withLevel1b] > 0)
        state.counters["x_interlaced_write"] = mean / interlacedWriteSeconds[withLevel1b];
    state.counters["raw_MB"] = s.rawBytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_x_raw"] = peak / s.rawBytes;
}

// Every benchmark, anchors first: the steps' ratios to the raw copy and the interlaced writes
// use the means those leave.
void registerBenchmarks() {
    using Run = std::function<void(benchmark::State&)>;
    const auto write = [](bool withLevel1b, bool durable, Layout layout) -> Run {
        return [=](benchmark::State& state) {
            libraryLevelWrite(state, withLevel1b, durable, layout);
        };
    };
    const auto step = [](bool (*run)(), bool withLevel1b) -> Run {
        return [=](benchmark::State& state) { runStep(state, run, withLevel1b); };
    };
    const struct {
        const char* name;
        Run run;
        int iterations;
    } all[] = {
        {"LibraryRawCopy/raw", BM_LibraryRawCopy, 3},
        {"LibraryLevelWrite/1a", write(false, false, Layout::Stored), 3},
        {"LibraryLevelWrite/1b", write(true, false, Layout::Stored), 3},
        {"LibraryDurableWrite/1a", write(false, true, Layout::Stored), 3},
        {"LibraryDurableWrite/1b", write(true, true, Layout::Stored), 3},
        {"LibraryInterlacedWrite/1a", write(false, false, Layout::Interlaced), 3},
        {"LibraryInterlacedWrite/1b", write(true, false, Layout::Interlaced), 3},
        {"RawToLevel/1a", step(level1a, false), 5},
        {"RawToLevel/1b", step(level1b, true), 5},
    };
    for (const auto& b : all)
        benchmark::RegisterBenchmark(b.name, b.run)
            ->UseManualTime()
            ->Iterations(b.iterations)
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    kelvara::registerLevel1b();
    registerBenchmarks();
    describeReporting();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // KELVARA_BENCH_KEEP names a folder that receives the last Level 1a and 1b files, so that
    // runs of two builds can be compared byte for byte.
    if (const char* keep = std::getenv("KELVARA_BENCH_KEEP"); keep && *keep) {
        fs::create_directories(keep, ec);
        for (const char* name : {"day_L1a.hdf", "day_L1b.hdf"})
            fs::copy_file(scratch() / name, fs::path(keep) / name,
                          fs::copy_options::overwrite_existing, ec);
    }
    fs::remove_all(scratch(), ec);
}
