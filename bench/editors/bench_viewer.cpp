// The level-file viewer's reading of a Level-1a-shaped file (one instrument group with a table of
// 300 count fields, stored as a chained wide table, beside its pressure and time tables; 50,000
// records, KELVARA_BENCH_RECORDS changes the count) into its file structure, beside the
// level-file layer's whole-file read of the same file (every table of every lone group through
// obtain_vgroup_vdata) in the same run. Counters: the viewer's time over the layer's, and each
// reading's peak resident memory above what the process held before it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/editors/hdfviewer_file.h"
#include "kelvara/levelfile/get_lone_groups_info.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/stdfuncs/hdf4file.h"

namespace {

namespace fs = std::filesystem;
namespace hdf4 = kelvara::hdf4;
using platform::runtime::ClassId;
using platform::runtime::Value;

constexpr std::size_t kFields = 300;

double count(std::size_t r, std::size_t j) {
    return static_cast<double>((r * 7 + j * 131) % 65000);
}

struct Level1aFile {
    fs::path root;
    fs::path path;
    std::size_t n = kelvara::bench::benchSize("KELVARA_BENCH_RECORDS", 50000);
    Level1aFile() {
        root = fs::temp_directory_path() / ("kelvara_bench_viewer_" + std::to_string(::getpid()));
        fs::create_directories(root);
        path = root / "cast_L1a.hdf";
        hdf4::Result<hdf4::File> file = hdf4::File::create(path);
        if (!file || !file->setFileAttributes(
                         {{"CRUISE-ID", Value("BENCH")}, {"PROCESSING_LEVEL", Value("1a")}}))
            std::abort();
        hdf4::Result<hdf4::Vgroup> vg = file->newVgroup("Profiler", "Instrument");
        if (!vg) std::abort();
        const auto table = [&](const std::string& name, std::vector<hdf4::FieldSpec> specs,
                               std::vector<Value> data) {
            hdf4::Result<hdf4::Vdata> vs = file->newVdata(name, "Data");
            if (!vs || !vs->defineFields(specs) || !vs->write(data) || !vg->insert(*vs) ||
                !vs->detach())
                std::abort();
        };
        std::vector<double> pres(n), time(n);
        for (std::size_t r = 0; r < n; ++r) {
            pres[r] = static_cast<double>(r) / 100;
            time[r] = 100000000 + static_cast<double>(r % 60000);
        }
        table("Pres", {{"Pres", hdf4::NumberType::Float32, 1, {{"Units", Value("dbar")}}}},
              {Value::row(pres, ClassId::Single)});
        table("Timetag2", {{"Timetag2", hdf4::NumberType::Float64, 1, {}}}, {Value::row(time)});
        // The radiometer's counts, one channel per nanometre from 350.
        std::vector<hdf4::FieldSpec> specs(kFields);
        std::vector<Value> data(kFields);
        std::vector<double> counts(n);
        for (std::size_t j = 0; j < kFields; ++j) {
            specs[j] = {std::to_string(350 + j), hdf4::NumberType::UInt16, 1, {}};
            specs[j].attributes = {{"Units", Value("counts")}};
            for (std::size_t r = 0; r < n; ++r) counts[r] = count(r, j);
            data[j] = Value::row(counts, ClassId::UInt16);
        }
        table("LU", std::move(specs), std::move(data));
        if (!vg->detach() || !file->commit()) std::abort();
    }
    ~Level1aFile() { fs::remove_all(root); }
};

const Level1aFile& fixture() {
    static const Level1aFile f;
    return f;
}

std::size_t viewerRead(const fs::path& path) {
    const kelvara::hdfviewer_detail::ViewerFile f =
        kelvara::hdfviewer_detail::readViewerFile(path.string(), path.filename().string());
    std::size_t values = 0;
    for (const auto& g : f.sensorGroup)
        for (const auto& t : g.sensor) values += t.data.numel();
    return values;
}

std::size_t layerRead(const fs::path& path) {
    hdf4::Result<hdf4::File> file = hdf4::File::open(path);
    if (!file) std::abort();
    const double id = file->id().value;
    const kelvara::GetLoneGroupsInfoResult groups = kelvara::get_lone_groups_info(id);
    std::vector<double> refs;
    for (std::size_t g = 0; g < groups.Group_refC.numel(); ++g)
        refs.push_back(groups.Group_refC.cellAt(g).scalarValue());
    const kelvara::ObtainVgroupVdataResult r =
        kelvara::obtain_vgroup_vdata(id, Value::row(std::move(refs)));
    std::size_t values = 0;
    for (std::size_t g = 0; g < r.DatC.numel(); ++g)
        for (std::size_t t = 0; t < r.DatC.cellAt(g).numel(); ++t) {
            const Value& fields = r.DatC.cellAt(g).cellAt(t);
            for (std::size_t k = 0; k < fields.numel(); ++k) values += fields.cellAt(k).numel();
        }
    return values;
}

// A line "<key>: <n> kB" of /proc/self/status, in bytes.
double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
    return -1;
}

// Peak resident memory that `read` adds: freed heap is handed back and the high-water mark reset
// first, so earlier readings neither mask nor inflate it.
double peakMegabytes(const std::function<void()>& read) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusBytes("VmRSS");
    read();
    return (statusBytes("VmHWM") - before) / 1e6;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ViewerFileStructure(benchmark::State& state) {
    const Level1aFile& f = fixture();
    double viewerTime = 0, layerTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(viewerRead(f.path));
        viewerTime += seconds(t0);
        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(layerRead(f.path));
        layerTime += seconds(t0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(f.path)));
    state.counters["records"] = static_cast<double>(f.n);
    state.counters["over_layer_read"] = viewerTime / layerTime;
    state.counters["viewer_peak_MB"] = peakMegabytes([&] { viewerRead(f.path); });
    state.counters["layer_peak_MB"] = peakMegabytes([&] { layerRead(f.path); });
}
BENCHMARK(BM_ViewerFileStructure)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The reference on its own, so the bench script sets the viewer's time beside it.
void BM_LayerRead(benchmark::State& state) {
    const Level1aFile& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(layerRead(f.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(f.path)));
}
BENCHMARK(BM_LayerRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
