// Multicast Level 4 on a station of 10 casts of 10,000 records with 255 channels of Ed, Lu and
// Es (MC_BENCH_CASTS, MC_BENCH_RECORDS, MC_BENCH_CHANNELS change the size), beside a plain loop
// in the same run that takes the logarithm of every Ed sample and fits one line per wavelength.
// Samples per second in both; "x_plain" is the driver's time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "kelvara/multicast/multicast_level4.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace {

using platform::runtime::Value;

// Made-up input shared by both benchmarks. The casts are joined end to end, so presV, timeV and
// each channel's row have one entry per record of the whole station.
struct Station {
    std::size_t channels = 0, records = 0;
    std::vector<double> wavelengths, presV, timeV;
    Value SensorC, ExtC, UnitsC, DatC, ASensorC, ADatC, tags, values;

    Station() {
        const std::size_t casts = kelvara::bench::benchSize("MC_BENCH_CASTS", 10);
        const std::size_t perCast = kelvara::bench::benchSize("MC_BENCH_RECORDS", 10000);
        channels = kelvara::bench::benchSize("MC_BENCH_CHANNELS", 255);
        records = casts * perCast;
        for (std::size_t c = 0; c < casts; ++c)
            for (std::size_t k = 0; k < perCast; ++k) {
                // Depth starts again at 0.5 in each cast and stops just short of 60.5: with 10,000
                // records per cast, record 5,000 lies at 30.5.
                presV.push_back(0.5 + 60.0 * static_cast<double>(k) / static_cast<double>(perCast));
                // The size is read after the push above, so the first time is 250000.1, and time
                // runs on across the casts instead of starting again.
                timeV.push_back(250000 + 0.1 * static_cast<double>(presV.size()));
            }
        std::string ext;
        std::vector<Value> ed, lu, es;
        for (std::size_t w = 0; w < channels; ++w) {
            wavelengths.push_back(350 + 2.0 * static_cast<double>(w));
            // The same wavelengths as a comma-separated list, "350,352,354" and so on; 255
            // channels end at 858.
            ext += (w ? "," : "") + std::to_string(static_cast<int>(wavelengths.back()));
            // The attenuation grows with the channel, from 0.03 at the first to 0.284 at channel
            // 254, so each wavelength has its own slope to fit.
            const double K = 0.03 + 0.001 * static_cast<double>(w);
            std::vector<double> e(records), u(records), s(records);
            for (std::size_t j = 0; j < records; ++j) {
                // A slow rise of the surface light: over 100,000 records the time grows by 9999.9,
                // which makes the light about 10 percent stronger at the end.
                const double light = 1 + 1e-5 * (timeV[j] - timeV[0]);
                // A ripple of one percent keeps the logarithms from lying on an exact line; adding
                // w shifts it from channel to channel.
                const double ripple = 1 + 0.01 * std::sin(1.3 * static_cast<double>(j + w));
                // Ed and Lu share light, attenuation and ripple, so their ratio stays 50 at every
                // depth, while Es follows the surface light alone.
                e[j] = 100 * light * std::exp(-K * presV[j]) * ripple;
                u[j] = 2 * light * std::exp(-K * presV[j]) * ripple;
                s[j] = 120 * light;
            }
            ed.push_back(Value::row(std::move(e)));
            lu.push_back(Value::row(std::move(u)));
            es.push_back(Value::row(std::move(s)));
        }
        std::vector<double> datetag(records, 2008067), timetag(records);
        // The tag climbs by 100 per record and starts again every 500 records: record 499 has
        // 140582900 and record 500 has 140533000 again.
        for (std::size_t j = 0; j < records; ++j)
            timetag[j] = 140533000 + 100 * static_cast<double>(j % 500);
        const auto cells = [](std::vector<Value> v) { return Value::cellRow(std::move(v)); };
        // The outer cell is the instrument: the first holds ED, LU and the two time tags, the
        // second ES. ExtC, UnitsC and DatC must keep this same order, since entries belong
        // together by position.
        SensorC = cells(
            {Value::cellstrRow({"ED", "LU", "DATETAG", "TIMETAG2"}), Value::cellstrRow({"ES"})});
        ExtC = cells({Value::cellstrRow({ext, ext, "NONE", "NONE"}), Value::cellstrRow({ext})});
        UnitsC = cells({cells({Value::cellstrRow({"uW/cm^2/nm"}), Value(), Value(), Value()}),
                        cells({Value()})});
        // The nesting is instrument, sensor, channel, so plainFits reaches Ed at wavelength w
        // through cellAt(0).cellAt(0).cellAt(w). The channel vectors are moved in and must not be
        // used afterwards.
        DatC = cells({cells({cells(std::move(ed)), cells(std::move(lu)),
                             cells({Value::row(datetag)}), cells({Value::row(timetag)})}),
                      cells({cells(std::move(es))})});
        ASensorC = cells({Value::cellstrRow({"FRAMETYPE"}), Value::cellstrRow({"FRAMETYPE"})});
        ADatC = cells({Value::cellstrRow({"ShutterLight"}), Value::cellstrRow({"ShutterLight"})});
        tags = Value::cellstrRow({"RAW_FILE_NAME"});
        values = Value::cellstrRow({"bench.raw"});
    }
};

const Station& station() {
    static const Station s;
    return s;
}

// Sets the globals once per process; later calls return at once, so the values stay as they are
// for every further run.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    Value sensors = Value::structArray(1, 1, {"name", "distanceSurface"});
    sensors.setField("name", Value("LU"));
    sensors.setField("distanceSurface", Value(-0.3));
    platform::runtime::setGlobal("Sensor", sensors);
    platform::runtime::setGlobal("INSTALL_PATH", Value(KELVARA_DATA_DIR));
    // Switches are the texts "ON" and "OFF", limits are numbers, and GUI_ENABLE is a number
    // although it acts as a switch by name.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, Value>>{{"MC_NORMALIZATION", Value("CAST MIDDLE")},
                                                    {"MC_DATA_FILTER", Value("ON")},
                                                    {"MC_FILTER_THRESHOLD", Value(10.0)},
                                                    {"MC_GRAPHS", Value("OFF")},
                                                    {"MC_PLOT_LOWER_WLEN", Value(490.0)},
                                                    {"MC_PLOT_UPPER_WLEN", Value(700.0)},
                                                    {"K_RANGE_CHECK_ED", Value("ON")},
                                                    {"K_RANGE_CHECK_LU", Value("ON")},
                                                    {"EXTRAP_DEPTH_AUTO", Value("ON")},
                                                    {"OPTICAL_DEPTH_LIMIT", Value(2.5)},
                                                    {"OUT_MIN_WLEN", Value(350.0)},
                                                    {"OUT_MAX_WLEN", Value(900.0)},
                                                    {"REFLECTION_ALBEDO", Value(0.043)},
                                                    {"REFLECTANCE_INDEX", Value(0.021)},
                                                    {"REFRACTIVE_INDEX", Value(1.34)},
                                                    {"ET_SOLARSPEC", Value("10")},
                                                    {"WATER_MEDIUM", Value("sea water")},
                                                    {"GUI_ENABLE", Value(0.0)}})
        platform::runtime::setGlobal(name, value);
}

// The reference: the logarithm of every Ed sample and one least-squares line per wavelength.
double plainFits(const Station& s) {
    double sum = 0;
    for (std::size_t w = 0; w < s.channels; ++w) {
        const auto v = s.DatC.cellAt(0).cellAt(0).cellAt(w).numbers();
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t j = 0; j < s.records; ++j) {
            // Depth enters with its sign turned, so for a sample exp(-K * p) the logarithm is K *
            // x and the fitted slope comes out as a positive K.
            const double x = -s.presV[j], y = std::log(v[j]);
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double n = static_cast<double>(s.records);
        // The closed form of the least-squares slope: the points (0, 1) and (-1, 0) give sx = -1,
        // sy = 1, sxx = 1, sxy = 0 and so (0 + 1) / (2 - 1) = 1. It needs at least two different
        // depths, or the divisor is zero.
        sum += (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
    return sum;
}

void plainLogAndLine(benchmark::State& state) {
    const Station& s = station();
    for (auto _ : state) benchmark::DoNotOptimize(plainFits(s));
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * s.records * s.channels),
                           benchmark::Counter::kIsRate);
}

void multicastLevel4(benchmark::State& state) {
    setUp();
    const Station& s = station();
    // One untimed-by-the-library run of the reference, in the same process as the driver. The
    // station is already built at this point, so its construction does not count.
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plainFits(s));
    const double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Messages are dropped while the driver runs. The call hands back the sink in use before,
    // which has to be kept for the restore after the loop.
    platform::runtime::PrintSink quiet = platform::runtime::setPrintSink([](std::string_view) {});
    // Built once before the loop, so neither time figure includes it.
    const kelvara::InstrumentSet instruments =
        kelvara::InstrumentSet::fromLists({.SensorC = s.SensorC,
                                           .ExtC = s.ExtC,
                                           .UnitsC = s.UnitsC,
                                           .DatC = s.DatC,
                                           .ASensorC = s.ASensorC,
                                           .ADatC = s.ADatC});
    double spent = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        const kelvara::MulticastLevel4Result r = kelvara::multicast_level4(
            Value(1.0), Value(2.0), s.tags, s.values, instruments, s.presV, s.timeV);
        // Summed by hand because x_plain needs the driver's seconds as a number inside this
        // function.
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (r.error != 0) state.SkipWithError("multicast_level4 failed");
        benchmark::DoNotOptimize(r.EdK.data());
    }
    platform::runtime::setPrintSink(quiet);
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * s.records * s.channels),
                           benchmark::Counter::kIsRate);
    // Mean time per call over the reference time: 4 seconds in 2 iterations against 0.5 seconds
    // give 4.
    state.counters["x_plain"] = spent / static_cast<double>(state.iterations()) / plain;
}

BENCHMARK(plainLogAndLine)->Unit(benchmark::kMillisecond);
BENCHMARK(multicastLevel4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
