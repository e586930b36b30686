// A synthetic recording through the whole front of the chain: raw -> Level 1a -> Level 1b. The
// calibrated values must be what the context's coefficients make of the counts the simulator
// wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::Value;

struct Fit {
    std::string type;
    std::vector<double> coef;
};

// Every calibration line of the context by sensor kind and channel id.
std::map<std::pair<std::string, std::string>, Fit> fitsOf(const sim::Context& c) {
    std::map<std::pair<std::string, std::string>, Fit> fits;
    for (const auto& f : c.files)
        for (const auto& b : f.blocks)
            for (const auto& l : b.lines)
                fits[{l.type, l.id}] = {
                    l.fit, l.coefficients.empty() ? std::vector<double>{} : l.coefficients.front()};
    return fits;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t p = 0, q; p <= list.size(); p = q + 1) {
        q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        out.push_back(list.substr(p, q - p));
    }
    return out;
}

std::vector<std::string> names(const Value& cell) {
    return cell.cellTexts();
}

class RawToLevel1b : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvara_raw1b_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::runtime::clearGlobals();
        platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
        platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
        platform::runtime::setGlobal("KELVARA_VERSION", Value("Kelvara 8.0"));
        platform::runtime::setGlobal("INSTRUMENT_CONTEXT", Value("SimProfiler"));
        platform::runtime::setGlobal("PARAMETERS_NAME", Value("default.mat"));
        platform::runtime::setGlobal("AUTODARK", Value("CAL"));
        platform::runtime::setGlobal("DARK_BINS", Value(5.0));
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(RawToLevel1b, CalibratedValuesAreThePhysicalValuesOfTheCounts) {
    const sim::Context context = sim::loggerContext();
    sim::writeContext(context, dir_ / "ctx");
    CapturePrint cap;
    const InstrumentContext tables =
        read_qnt_calfiles((dir_ / "ctx").string(), context.name + ".cfs");
    ASSERT_EQ(tables.error, 0) << cap.text();
    sim::WrittenRecording w;
    sim::RawRecording rec;
    rec.cycles = 40;
    {
        std::ofstream out(dir_ / "cast01.raw", std::ios::binary);
        out << sim::rawRecording(context, rec, &w);
    }
    const Level1aResult a = master_level1_level1a("cast01.raw", dir_.string(), tables);
    ASSERT_FALSE(a.error) << cap.text();
    const Level1bStepResult b = master_level1a_level1b(a.level1a_file_name, a.level1a_directory);
    ASSERT_EQ(b.error, 0) << cap.text();
    const GetLevel1bDataResult l =
        get_level1b_data(b.level1b_directory.text() + "/", b.level1b_file_name.text());
    ASSERT_EQ(l.error, 0) << cap.text();

    const auto fits = fitsOf(context);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < 2; ++i) {  // the profiler and the reference
        const std::vector<std::string> sensors = names(l.SensorC.cellAt(i));
        const sim::WrittenInstrument& wi = w.instruments[i];
        std::map<std::string, std::size_t> channel;
        // Integration times in seconds, by the sensor each INTTIME channel is named after.
        std::map<std::string, std::vector<double>> inttime;
        for (const auto& f : wi.fields) {
            if (f.name != "INTTIME") continue;
            const auto s = static_cast<std::size_t>(
                std::find(sensors.begin(), sensors.end(), "INTTIME") - sensors.begin());
            const std::vector<std::string> ids = split(l.ExtC.cellAt(i).cellAt(s).text());
            std::vector<double> secs;
            for (double v : f.numbers) secs.push_back(0.001 * v);
            inttime[ids[channel["INTTIME"]++]] = secs;
        }
        channel.clear();
        for (const auto& f : wi.fields) {
            const auto it = std::find(sensors.begin(), sensors.end(), f.name);
            if (it == sensors.end() || f.numbers.empty()) continue;
            const std::size_t s = static_cast<std::size_t>(it - sensors.begin());
            const std::size_t c = channel[f.name]++;
            const std::string ext = l.ExtC.cellAt(i).cellAt(s).text();
            const std::vector<std::string> ids = split(ext);
            const auto fitIt = fits.find({f.name, ids[c]});
            // The logger's own time tags have no calibration line: kept as they are.
            const Fit fit = fitIt == fits.end() ? Fit{"NONE", {}} : fitIt->second;
            const Value& got = l.DatC.cellAt(i).cellAt(s).cellAt(c);
            ASSERT_EQ(got.numel(), f.numbers.size()) << f.name;
            for (std::size_t k = 0; k < f.numbers.size(); ++k) {
                const double x = f.numbers[k];
                double expected = x;
                if (fit.type == "POLYU") {
                    expected = 0;
                    for (std::size_t p = fit.coef.size(); p-- > 0;)
                        expected = expected * x + fit.coef[p];
                } else if (fit.type == "OPTIC2") {
                    expected = fit.coef[1] * fit.coef[2] * (x - fit.coef[0]);
                } else if (fit.type == "OPTIC3") {
                    expected = fit.coef[1] * fit.coef[2] * (x - fit.coef[0]) * fit.coef[3] /
                               inttime.at(f.name)[k];
                }
                // Counts are whole numbers: the only error left is the arithmetic's.
                EXPECT_NEAR(got.number(k), expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                    << f.name << " " << ids[c] << " frame " << k;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 400u);

    // GPS: hemispheres become signs, the speed knots metres per second.
    const std::vector<std::string> gps = names(l.SensorC.cellAt(2));
    auto gpsData = [&](const std::string& n) {
        const auto s = std::find(gps.begin(), gps.end(), n) - gps.begin();
        return l.DatC.cellAt(2).cellAt(static_cast<std::size_t>(s)).cellAt(0);
    };
    for (const auto& f : w.instruments[2].fields) {
        if (f.name == "LATHEMI" || f.name == "LONHEMI") {
            const Value d = gpsData(f.name);
            ASSERT_EQ(d.numel(), f.texts.size());
            for (std::size_t k = 0; k < f.texts.size(); ++k)
                EXPECT_EQ(d.number(k), f.texts[k] == "N" || f.texts[k] == "E" ? 1 : -1);
        }
        if (f.name == "SPEED") {
            const Value d = gpsData("SPEED");
            for (std::size_t k = 0; k < f.texts.size(); ++k)
                EXPECT_NEAR(d.number(k), 0.514444 * std::stod(f.texts[k]), 1e-9);
        }
    }
    EXPECT_EQ(names(l.ASensorC.cellAt(0)).back(), "CALDARK");
    if (std::getenv("SHOWLOG")) std::fprintf(stderr, "%s", cap.text().c_str());
}

}  // namespace
}  // namespace kelvara
