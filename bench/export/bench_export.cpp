// SeaBASS and ASCII export of one 255-channel down-cast of 10,000 rows (KELVARA_BENCH_ROWS
// changes the count), each beside a plain snprintf + fwrite loop that writes the same numbers with
// the same formats in the same run. MB/s of the data file in all four.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/level2s/writelevel2s_ascii_files.h"
#include "kelvara/level2s/writelevel2s_seabass_files.h"
#include "platform/runtime/print.h"

namespace {

namespace fs = std::filesystem;
using platform::runtime::Value;

constexpr std::size_t kChannels = 255;

std::size_t rows() {
    return kelvara::bench::benchSize("KELVARA_BENCH_ROWS", 10000);
}

// A profiler record with an LU down-cast and two ancillary down-casts, samples 0.1 s apart.
struct Cast {
    fs::path root;
    Value profiler;
    std::vector<double> depth, t, par, data, timetag2;
    // Set before the constructor body runs, which sizes every vector by it.
    std::size_t n = rows();

    // The vectors stay as members beside the record built from them, so the plain loops print
    // exactly the numbers the exporters are given.
    Cast() {
        root = fs::temp_directory_path() / ("kelvara_bench_export_" + std::to_string(::getpid()));
        fs::create_directories(root);
        depth.resize(n);
        t.resize(n);
        par.resize(n);
        timetag2.resize(n);
        data.resize(n * kChannels);
        std::string fields;
        std::vector<std::string> units(kChannels, "uW/cm^2/nm/sr");
        // Labels go from 350.000000 to 985.000000 in steps of 2.5, in the order of the data
        // columns.
        for (std::size_t j = 0; j < kChannels; ++j)
            fields += (j ? "," : "") + std::to_string(350 + 2.5 * static_cast<double>(j));
        for (std::size_t i = 0; i < n; ++i) {
            const double s = 0.1 * static_cast<double>(i);
            // Packs the clock as HHMMSSmmm, starting at noon. Row 615 is 61.5 s in: one minute
            // adds 100000 and 1.5 s adds 1500, giving 120101500, or 12:01:01.5.
            timetag2[i] = 120000000 + std::floor(s / 60) * 100000 + std::fmod(s, 60) * 1000;
            depth[i] = 0.5 + 0.01 * static_cast<double>(i);
            t[i] = 15 - 0.001 * static_cast<double>(i);
            par[i] = 1000 * std::exp(-0.0001 * static_cast<double>(i));
            // Column-major, one column of n rows per channel; plainLoop indexes it the same way.
            // Values fall from 3.7 but stay positive.
            for (std::size_t j = 0; j < kChannels; ++j)
                data[i + j * n] = std::exp(-0.001 * static_cast<double>(i + j)) * 3.7;
        }
        // Day 163 of 2007 is 12 June, the date the plain loops write as 20070612 and 163. Change
        // them together.
        const Value date = Value::column(std::vector<double>(n, 2007163));
        const Value time = Value::column(timetag2);
        profiler = Value::record({{"datetagLU_downcast", date},
                                  {"timetag2LU_downcast", time},
                                  {"depthLU_downcast", Value::column(depth)},
                                  {"fieldsLU_downcast", Value(fields)},
                                  {"unitsLU_downcast", Value::cellstrRow(units)},
                                  {"dataLU_downcast", Value::matrix(n, kChannels, data)},
                                  {"dataT_downcast", Value::column(t)},
                                  {"unitsT_downcast", Value::cellstrRow({"'C'"})},
                                  {"dataPAR_downcast", Value::column(par)},
                                  {"unitsPAR_downcast", Value::cellstrRow({"uE/cm^2/s"})}});
    }
    ~Cast() { fs::remove_all(root); }
    // Throws when the file does not exist, so call it only after an export has written it.
    double bytes(const char* folder, const char* file) const {
        return static_cast<double>(fs::file_size(root / folder / file));
    }
};

// Names and values pair up by position, so both lists need the same length and order.
const Value kNames = Value::cellstrRow({"INVESTIGATOR", "TIME-STAMP", "PROCESSING_LEVEL"});
const Value kValues = Value::cellstrRow({"A B", "Tue Jun 12 12:00:00 2007", "2s"});

void BM_SeabassExport(benchmark::State& state) {
    Cast c;
    platform::runtime::CapturePrint quiet;
    for (auto _ : state)
        kelvara::writelevel2s_seabass_files(c.root.string(), "cast_", kNames, kValues, c.profiler,
                                            Value());
    // The size is read after the loop, once the file exists. Only this data file counts towards
    // MB/s, at its size times the iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(
        static_cast<double>(state.iterations()) * c.bytes("SeaBASS Files", "cast_SB_Lu_L2s.dat")));
}
BENCHMARK(BM_SeabassExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsciiExport(benchmark::State& state) {
    Cast c;
    platform::runtime::CapturePrint quiet;
    for (auto _ : state)
        kelvara::writelevel2s_ascii_files(c.root.string(), "cast_", kNames, kValues, c.profiler,
                                          Value());
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) *
                                                      c.bytes("Ascii Files", "cast_Lu_L2s.dat")));
}
BENCHMARK(BM_AsciiExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference loops: the same rows, one snprintf per value and one fwrite per row.
template <class RowStart>
double plainLoop(const Cast& c, const char* sep, RowStart rowStart) {
    // rowStart writes the date and time columns without a trailing separator, because each later
    // value brings its own in front. Opening with "w" empties the file, so every call yields the
    // same size.
    const fs::path p = c.root / "plain.dat";
    std::FILE* f = std::fopen(p.c_str(), "w");
    // snprintf returns the length it needed, not the length it wrote, and that length is passed to
    // append. Each formatted piece must therefore stay under 64 characters.
    char b[64];
    std::string row;
    // The separator becomes part of the format, so it must not contain a percent sign. With a
    // comma, depth 0.5 gives ",0.50" and temperature 15 gives ",15.00000000".
    const std::string fmt8 = std::string(sep) + "%0.8f", fmt2 = std::string(sep) + "%0.2f";
    for (std::size_t i = 0; i < c.n; ++i) {
        // Clearing keeps the string's storage, so after the first rows no more allocation is
        // needed.
        row.clear();
        rowStart(row, i);
        // Arguments are evaluated before the call, so b is already filled when append reads it.
        row.append(b,
                   static_cast<std::size_t>(std::snprintf(b, sizeof b, fmt2.c_str(), c.depth[i])));
        for (double v : {c.t[i], c.par[i]})
            row.append(b, static_cast<std::size_t>(std::snprintf(b, sizeof b, fmt8.c_str(), v)));
        for (std::size_t j = 0; j < kChannels; ++j)
            row.append(b, static_cast<std::size_t>(
                              std::snprintf(b, sizeof b, fmt8.c_str(), c.data[i + j * c.n])));
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // Must come before the size is taken, or bytes still in the stdio buffer would be missing from
    // it.
    std::fclose(f);
    return static_cast<double>(fs::file_size(p));
}

void BM_PlainSeabassLoop(benchmark::State& state) {
    Cast c;
    double bytes = 0;
    char b[64];
    for (auto _ : state)
        bytes = plainLoop(c, ",", [&](std::string& row, std::size_t i) {
            // Divisions and remainders take the clock apart, and the casts drop fractions:
            // 120101500 gives 12, 1 and 1.5, printed as 12:01:01.
            const double t2 = c.timetag2[i];
            row.append(b,
                       static_cast<std::size_t>(std::snprintf(
                           b, sizeof b, "%s,%02d:%02d:%02d", "20070612", static_cast<int>(t2 / 1e7),
                           static_cast<int>(std::fmod(t2, 1e7) / 1e5),
                           static_cast<int>(std::fmod(t2, 1e5) / 1e3))));
        });
    state.SetBytesProcessed(
        static_cast<std::int64_t>(static_cast<double>(state.iterations()) * bytes));
}
BENCHMARK(BM_PlainSeabassLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainAsciiLoop(benchmark::State& state) {
    Cast c;
    double bytes = 0;
    char b[64];
    for (auto _ : state)
        bytes = plainLoop(c, "\t", [&](std::string& row, std::size_t i) {
            // Decimal hours. Hours and whole minutes are floored, while seconds keep their
            // fraction: 120101500 gives 12 + 1/60 + 1.5/3600 = 12.01708333.
            const double t2 = c.timetag2[i];
            const double hour = std::floor(t2 / 1e7) + std::floor(std::fmod(t2, 1e7) / 1e5) / 60 +
                                std::fmod(t2, 1e5) / 1e3 / 3600;
            row.append(b, static_cast<std::size_t>(std::snprintf(b, sizeof b, "%s\t%3.0f\t%.8f",
                                                                 "20070612", 163.0, hour)));
        });
    // bytes is the size from the last pass; every pass writes the same rows, so it stands for each
    // of them.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(static_cast<double>(state.iterations()) * bytes));
}
BENCHMARK(BM_PlainAsciiLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
