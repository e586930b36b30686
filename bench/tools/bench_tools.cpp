// ASCII extraction of a Level-1a-shaped file: one instrument group with a table of 300 count
// fields and 50,000 records (KELVARA_BENCH_RECORDS changes the count), stored as a chained wide
// table. Reported as MB/s of ASCII output, beside two references measured in the same run on the
// same data: the level-file layer reading every table of the file, and snprintf("%0.8f") of the
// same numbers into memory. The counters give the extraction's time over each reference's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/registration.h"
#include "kelvara/tools/asciidataextraction.h"
#include "platform/runtime/print.h"

namespace {

namespace fs = std::filesystem;
namespace hdf4 = kelvara::hdf4;
using platform::runtime::Value;

constexpr std::size_t kFields = 300;

std::size_t records() {
    const char* e = std::getenv("KELVARA_BENCH_RECORDS");
    return e && *e ? std::strtoul(e, nullptr, 10) : 50000;
}

// Counts of channel j at record r: a smooth spectrum that drifts with the record.
double count(std::size_t r, std::size_t j) {
    return static_cast<double>((r * 7 + j * 131) % 65000);
}

struct Level1aFile {
    fs::path root;
    std::size_t n = records();
    Level1aFile() {
        root = fs::temp_directory_path() / ("kelvara_bench_tools_" + std::to_string(::getpid()));
        fs::create_directories(root);
        hdf4::Result<hdf4::File> file = hdf4::File::create(root / "cast_L1a.hdf");
        if (!file) std::abort();
        (void)file->setFileAttributes({{"PROCESSING_LEVEL", Value("1a")}});
        hdf4::Result<hdf4::Vgroup> vg = file->newVgroup("Profiler", "Instrument");
        hdf4::Result<hdf4::Vdata> vs = file->newVdata("LU", "Data");
        std::vector<hdf4::FieldSpec> specs;
        std::vector<Value> data;
        for (std::size_t j = 0; j < kFields; ++j) {
            specs.push_back({std::to_string(350 + j),
                             hdf4::NumberType::UInt16,
                             1,
                             {{"Units", Value("counts")}}});
            std::vector<double> v(n);
            for (std::size_t r = 0; r < n; ++r) v[r] = count(r, j);
            data.push_back(Value::row(std::move(v), platform::runtime::ClassId::UInt16));
        }
        if (!vg || !vs || !vs->defineFields(specs) || !vs->write(data) || !vg->insert(*vs) ||
            !vs->detach() || !vg->detach() || !file->commit())
            std::abort();
    }
    ~Level1aFile() { fs::remove_all(root); }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every table of every lone group, read whole through the level-file layer.
std::size_t readAll(const fs::path& path) {
    hdf4::Result<hdf4::File> file = hdf4::File::open(path);
    std::size_t values = 0;
    for (hdf4::Ref g : hdf4::vLone(file->id()).valueOr({})) {
        hdf4::Vgroup vg(hdf4::vAttach(file->id(), g, "r").valueOr({}));
        for (hdf4::Ref m : hdf4::vGetTagRefs(vg.id(), 1000).valueOr({}).refs) {
            if (hdf4::isChainPartRef(file->id(), m)) continue;
            hdf4::Vdata head(hdf4::vsAttach(file->id(), m, "r").valueOr({}));
            const hdf4::ChainedTable table(file->id(), head.id());
            for (hdf4::VdataId id : table.ids()) {
                const auto fields = hdf4::vsGetFields(id).valueOr({});
                (void)hdf4::vsSetFields(id, fields);
                for (const Value& v : hdf4::vsRead(id, hdf4::vsElts(id).valueOr(0)).valueOr({}))
                    values += v.numel();
            }
        }
    }
    return values;
}

void BM_AsciiExtraction(benchmark::State& state) {
    static const bool registered = (kelvara::registerStdfuncs(), true);
    (void)registered;
    Level1aFile f;
    platform::runtime::CapturePrint quiet;
    const fs::path out = f.root / "Ascii Files" / "cast_L1a.dat";
    double extractTime = 0, readTime = 0, formatTime = 0, bytes = 0;
    std::string memory;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        kelvara::asciidataextraction(f.root.string(), {"cast_L1a.hdf"});
        extractTime += seconds(t0);
        bytes += static_cast<double>(fs::file_size(out));

        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAll(f.root / "cast_L1a.hdf"));
        readTime += seconds(t0);
        t0 = std::chrono::steady_clock::now();
        memory.clear();
        char b[64];
        for (std::size_t r = 0; r < f.n; ++r)
            for (std::size_t j = 0; j < kFields; ++j)
                memory.append(b, static_cast<std::size_t>(
                                     std::snprintf(b, sizeof b, "%0.8f\t", count(r, j))));
        benchmark::DoNotOptimize(memory.data());
        formatTime += seconds(t0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["over_read"] = extractTime / readTime;
    state.counters["over_snprintf"] = extractTime / formatTime;
    state.counters["output_MBps"] = bytes / extractTime / 1e6;
}
BENCHMARK(BM_AsciiExtraction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
