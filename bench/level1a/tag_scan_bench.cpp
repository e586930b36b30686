// The tag scan of a raw file on a 100 MB synthetic logger file, in memory and read from the file a
// piece at a time, beside a plain memcpy of the same bytes in the same run (MB/s in the
// bytes_per_second column).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/tag_scan.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 100'000'000;

// The logger's recordings back to back, in memory and in a file, and the tags the parser looks
// for in them: every instrument's frame tag and the header's.
struct LoggerFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> tags;
    fs::path path;

    LoggerFile() {
        const sim::Context context = sim::loggerContext();
        for (const auto& r : sim::recordingsOfSize(context, kFileBytes, 20'000'000)) {
            const std::string raw = sim::rawRecording(context, r);
            bytes.insert(bytes.end(), raw.begin(), raw.end());
        }
        for (const auto& f : context.files) tags.push_back(f.frameTag);
        tags.emplace_back("QNTHDR");
        path = fs::temp_directory_path() / ("kelvara_bench_tag_scan_" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~LoggerFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

const LoggerFile& loggerFile() {
    static const LoggerFile file;
    return file;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& f = loggerFile();
    std::vector<std::uint8_t> copy(f.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.bytes.data(), f.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// As the parser scans bytes it holds, with the CR LF line ends its text instruments need.
void BM_TagScanInMemory(benchmark::State& state) {
    const auto& f = loggerFile();
    for (auto _ : state) {
        auto scan = kelvara::level1a::scanFile(f.tags, f.bytes, true);
        benchmark::DoNotOptimize(scan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// As the Level 1a step scans a file it never holds: ranges of it on the workers, read piece by
// piece (from the page cache here).
void BM_TagScanFromFile(benchmark::State& state) {
    const auto& f = loggerFile();
    auto file = kelvara::level1a::OpenFile::open(f.path);
    if (!file) return state.SkipWithError("the logger file cannot be opened");
    for (auto _ : state) {
        kelvara::level1a::FileScan scan;
        if (!kelvara::level1a::scanFile(f.tags, *file, true, scan).empty())
            state.SkipWithError("the logger file cannot be read");
        benchmark::DoNotOptimize(scan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagScanInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagScanFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
