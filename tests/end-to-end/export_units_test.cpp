// Exports as an archive's checker reads them, from raw files the simulator recorded: every file
// of every kind (SeaBASS and ASCII, Levels 2s, 3a and 4, multicast) states one unit per field,
// also when Level 3a cut, matched or resampled the channels; a radiance table keeps exactly the
// channels its irradiance spans, worked out from the wavelengths; irradiance matched onto radiance
// channels of its own wavelengths is its samples, binned as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/dumped_table.h"
#include "tests/support/export_columns.h"
#include "tests/support/level_tables.h"
#include "tests/support/value_lists.h"

namespace {

namespace fs = std::filesystem;
using kelvara::testing::asciiTables;
using kelvara::testing::dumpTable;
using kelvara::testing::ExportTable;
using kelvara::testing::readTable;
using kelvara::testing::seabassTable;
using platform::runtime::Value;

// `n` wavelengths from `first` nm, `step` nm apart.
std::vector<double> every(double first, double step, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t k = 0; k < n; ++k) w[k] = first + step * static_cast<double>(k);
    return w;
}

std::vector<std::string> names(const std::vector<double>& wavelengths, const char* format,
                               const std::string& prefix = {}) {
    std::vector<std::string> out;
    for (const double w : wavelengths) {
        char text[32];
        std::snprintf(text, sizeof text, format, w);
        out.push_back(prefix + text);
    }
    return out;
}

std::vector<std::string> lastOf(const std::vector<std::string>& v, std::size_t n) {
    return n > v.size() ? v : std::vector<std::string>(v.end() - static_cast<long>(n), v.end());
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ExportUnits : public kelvara::testing::SampleJobTest {
  protected:
    fs::path raw() const { return root / "raw"; }
    // The installation's coefficient tables in the folder kelvara runs in, as the demo has them.
    void install() const {
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f,
                          fs::copy_options::overwrite_existing);
    }
    fs::path sets() const { return root / "appdata" / "Kelvara 8.0" / "Processing Parameters"; }

    // The set saved again with its Level 3a SeaBASS box ticked, so every export kind is written.
    void withLevel3aSeabass(const std::string& name, platform::runtime::MatVariables set) const {
        for (auto& [variable, value] : set)
            if (variable == "seabass_l3a") value = Value(1.0);
        platform::runtime::matSave((sets() / (name + ".mat")).string(), set);
    }

    // Every export of the job: as many units as fields (and, in ASCII tables, wavelengths), and
    // every data row as wide. Gives the names of the files read.
    std::vector<std::string> expectOneUnitPerField() const {
        std::vector<std::string> read;
        for (const char* folder : {"SeaBASS Files", "Ascii Files"}) {
            if (!fs::exists(raw() / folder)) continue;
            for (const auto& e : fs::directory_iterator(raw() / folder)) {
                const std::string name = e.path().filename().string();
                SCOPED_TRACE(name);
                read.push_back(name);
                const std::vector<ExportTable> tables = std::string(folder) == "SeaBASS Files"
                                                            ? std::vector{seabassTable(e.path())}
                                                            : asciiTables(e.path());
                EXPECT_FALSE(tables.empty());
                for (const ExportTable& t : tables) {
                    EXPECT_FALSE(t.fields.empty());
                    EXPECT_EQ(t.units.size(), t.fields.size());
                    if (!t.wavelengths.empty()) {
                        EXPECT_EQ(t.wavelengths.size(), t.fields.size());
                    }
                    EXPECT_FALSE(t.rowWidths.empty());
                    EXPECT_EQ(std::count(t.rowWidths.begin(), t.rowWidths.end(), t.fields.size()),
                              static_cast<long>(t.rowWidths.size()))
                        << "rows as wide as the fields";
                }
            }
        }
        return read;
    }

    fs::path levelFile(const std::string& stem, const std::string& level) const {
        return raw() / (stem + "_" + level + ".hdf");
    }
};

// The sample, water, survey and multicast jobs, each run as far as it goes with every export
// switched on: each kind of export is written, and every file has one unit per field.
TEST_F(ExportUnits, EveryExportOfTheJobsHasOneUnitPerField) {
    using Writer =
        std::function<void(const fs::path& appdata, const fs::path& raw, const fs::path& work)>;
    const auto cast = [](sim::Sample s) -> Writer {
        return [s](const fs::path& appdata, const fs::path& raw, const fs::path& work) {
            kelvara::testing::installSolarTable(work);
            sim::writeSample(appdata, raw, s);
        };
    };
    struct Job {
        const char* name;
        Writer write;
        std::string context, set, level;
        std::vector<std::string> kinds;  // endings of files the job must write
    } jobs[] = {
        {"sample",
         cast({}),
         "SimProfiler",
         "SimStandard",
         "4",
         {"_SB_Lu_L2s.dat", "_SB_Es_L2s.dat", "_SB_Lu_L3a.dat", "_SB_Es_L3a.dat", "_Ed_L2s.dat",
          "_Ed_L3a.dat", "_SRF_L4.dat", "_L4.dat"}},
        {"water",
         cast(sim::waterSample()),
         "SimWater",
         "SimStandard",
         "4",
         {"_SB_Eu_L2s.dat", "_SB_Eu_L3a.dat", "_Eu_L3a.dat", "_SRF_L4.dat", "_L4.dat"}},
        {"survey",
         cast(sim::surveySample()),
         "SimSurvey",
         "SimStandard",
         "4",
         {"_SB_Es_L2s.dat", "_SB_Lu_L3a.dat", "_Lu_L3a.dat", "_SRF_L4.dat", "_L4.dat"}},
        {"multicast",
         [](const fs::path& appdata, const fs::path& raw, const fs::path&) {
             sim::writeMulticastStation(appdata, raw);
         },
         "SimProfiler",
         "SimMulticast",
         "2",
         {"_MC_SB_L4.dat", "_MC_L4.dat", "_SB_Lu_L2s.dat", "_Lu_L2s.dat"}},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        fs::remove_all(root / "appdata");
        fs::remove_all(raw());
        job.write(root / "appdata", raw(), root / "work");
        if (job.set == "SimStandard")
            withLevel3aSeabass("SimStandard", sim::standardParameterSet());
        install();
        const auto run = kelvara(job.context, job.level, job.set);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> read = expectOneUnitPerField();
        for (const std::string& kind : job.kinds)
            EXPECT_TRUE(std::any_of(read.begin(), read.end(),
                                    [&](const std::string& n) { return n.ends_with(kind); }))
                << "no file ending in " << kind;
    }
}

// A profiler whose 18 Lu channels (400 to 570 nm, 10 nm apart) sit beside 8 Ed channels (405 to
// 545 nm, 20 nm apart): Level 3a keeps the Lu channels from 410 to 540 nm, the ones the Ed spans,
// and names the four it leaves out in one line per cast; the Ed is put on those 14 channels.
// Level 2s keeps all 18. Every table and export states one unit per field.
TEST_F(ExportUnits, RadianceKeepsTheChannelsItsIrradianceSpans) {
    KELVARA_NEED_HDP();
    sim::Sample s;
    s.casts = 2;
    s.tiltedCast = s.soakedCast = s.restartingCast = false;
    s.luWavelengths = every(400, 10, 18);
    s.edWavelengths = every(405, 20, 8);
    kelvara::testing::installSolarTable(root / "work");
    sim::writeSample(root / "appdata", raw(), s);
    withLevel3aSeabass("SimStandard", sim::standardParameterSet());
    install();
    const auto run = kelvara("SimProfiler", "4");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(occurrences(run.output,
                          "MasterLevel3a: Profiler LU_downcast channels at 400.00, 550.00, 560.00, "
                          "570.00 nm left out, outside its irradiance's 405.00 to 545.00 nm\n"),
              2u)
        << run.output;
    const std::vector<double> kept = every(410, 10, 14);
    for (const std::string stem : {"cast01", "cast02"}) {
        SCOPED_TRACE(stem);
        EXPECT_EQ(lastOf(dumpTable(levelFile(stem, "L2s"), "LU_downcast").fields, 18),
                  names(s.luWavelengths, "%.2f"));
        for (const auto& [table, unit] : {std::pair{"LU_downcast", "'uW/cm^2/nm/sr'"},
                                          std::pair{"ED_downcast", "'uW/cm^2/nm'"}}) {
            const kelvara::testing::DumpedTable t = dumpTable(levelFile(stem, "L3a"), table);
            std::vector<std::string> fields{"Datetag", "Timetag2", "Depth"};
            for (const std::string& n : names(kept, "%.2f")) fields.push_back(n);
            EXPECT_EQ(t.fields, fields) << table;
            ASSERT_EQ(t.units.size(), fields.size()) << table;
            for (std::size_t k = 3; k < fields.size(); ++k) EXPECT_EQ(t.units[k], unit) << table;
        }
        for (const auto& [label, sensor] : {std::pair{"Lu", "Lu"}, std::pair{"Ed", "Ed"}}) {
            const std::vector<std::string> channels = names(kept, "%.2f", sensor);
            const std::vector<ExportTable> ascii =
                asciiTables(raw() / "Ascii Files" / (stem + "_" + label + "_L3a.dat"));
            ASSERT_EQ(ascii.size(), 1u);
            EXPECT_EQ(lastOf(ascii[0].fields, 14), channels);
            EXPECT_EQ(std::count_if(ascii[0].fields.begin(), ascii[0].fields.end(),
                                    [&](const std::string& f) { return f.starts_with(sensor); }),
                      14);
            const ExportTable sb =
                seabassTable(raw() / "SeaBASS Files" / (stem + "_SB_" + label + "_L3a.dat"));
            EXPECT_EQ(lastOf(sb.fields, 14), channels);
            EXPECT_EQ(lastOf(sb.units, 14),
                      std::vector<std::string>(
                          14, label == std::string("Lu") ? "uW/cm^2/nm/sr" : "uW/cm^2/nm"));
        }
    }
    expectOneUnitPerField();
}

// A hyperspectral profiler (Lu every 10 nm from 400 to 630 nm, Ed every 12 nm from 402 to
// 630 nm) with the sample's 1 nm wavelength grid: Lu loses 400 nm, the one channel below the Ed,
// and both tables are resampled onto 410.0, 411.0, ..., 630.0 nm (221 channels), every export
// stating a unit for each.
TEST_F(ExportUnits, ResampledTablesStateAUnitForEveryGridChannel) {
    KELVARA_NEED_HDP();
    sim::Sample s;
    s.casts = 1;
    s.tiltedCast = s.soakedCast = s.restartingCast = false;
    s.luWavelengths = every(400, 10, 24);
    s.edWavelengths = every(402, 12, 20);
    sim::writeSample(root / "appdata", raw(), s);
    withLevel3aSeabass("SimStandard", sim::standardParameterSet());
    const auto run = kelvara("SimProfiler", "3a");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("MasterLevel3a: Profiler LU_downcast channels at 400.00 nm left "
                              "out, outside its irradiance's 402.00 to 630.00 nm\n"),
              std::string::npos)
        << run.output;
    const std::vector<std::string> grid = names(every(410, 1, 221), "%.1f");
    for (const char* table : {"LU_downcast", "ED_downcast"}) {
        const kelvara::testing::DumpedTable t = dumpTable(levelFile("cast01", "L3a"), table);
        EXPECT_EQ(lastOf(t.fields, 222), joined({"Depth"}, grid)) << table;
        EXPECT_EQ(t.units.size(), t.fields.size()) << table;
    }
    const ExportTable lu = seabassTable(raw() / "SeaBASS Files" / "cast01_SB_Lu_L3a.dat");
    EXPECT_EQ(lastOf(lu.fields, 221), names(every(410, 1, 221), "%.2f", "Lu"));
    EXPECT_EQ(lastOf(lu.units, 221), std::vector<std::string>(221, "uW/cm^2/nm/sr"));
    expectOneUnitPerField();
}

// The sample profiler's Ed and Lu share their wavelengths: the Ed that Level 3a matches onto the
// Lu channels is its own samples, so each bin is exactly the bin the unmatched Level 2s samples
// give on the depth grid (read at full precision, averaged as Level 3a averages any table).
TEST_F(ExportUnits, IrradianceOnItsOwnWavelengthsIsBinnedExactlyAsRecorded) {
    kelvara::testing::installSolarTable(root / "work");
    sim::writeSample(root / "appdata", raw(), sim::Sample{});
    const auto run = kelvara("SimProfiler", "3a");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& [variable, value] : sim::standardParameterSet())
        for (const char* name : {"bin_interval", "bin_width", "depth_resolution"})
            if (variable == name) {
                std::string global = name;
                for (char& c : global) c = static_cast<char>(std::toupper(c));
                platform::runtime::setGlobal(global, value);
            }
    for (const std::string stem : {"cast01", "cast02", "cast03", "tilt01", "soak01", "restart01"}) {
        SCOPED_TRACE(stem);
        const kelvara::testing::TableColumns l2s =
            readTable(levelFile(stem, "L2s"), "ED_downcast", "Profiler");
        const kelvara::testing::TableColumns l3a =
            readTable(levelFile(stem, "L3a"), "ED_downcast", "Profiler");
        ASSERT_EQ(l2s.fields, l3a.fields);
        ASSERT_EQ(lastOf(l2s.fields, 5),
                  lastOf(readTable(levelFile(stem, "L3a"), "LU_downcast", "Profiler").fields, 5));
        const std::size_t rows = l2s.columns.at(0).size(), channels = l2s.columns.size() - 3;
        std::vector<double> data;
        for (std::size_t c = 3; c < l2s.columns.size(); ++c)
            data.insert(data.end(), l2s.columns[c].begin(), l2s.columns[c].end());
        const platform::runtime::Results r = platform::runtime::feval(
            "averagedatamatrix", 2,
            {Value::matrix(rows, channels, data), Value::column(l2s.columns[0]),
             Value::column(l2s.columns[1]), Value::column(l2s.columns[2]), Value("Pressure"),
             Value(1.0), Value(1.0)});
        ASSERT_EQ(r.at(0).numel(), l3a.columns.size());
        for (std::size_t f = 0; f < l3a.columns.size(); ++f) {
            const std::vector<double> want = kelvara::testing::nums(r[0].cellAt(f));
            ASSERT_EQ(want.size(), l3a.columns[f].size()) << l3a.fields[f];
            for (std::size_t b = 0; b < want.size(); ++b)
                if (!(std::isnan(want[b]) && std::isnan(l3a.columns[f][b]))) {
                    EXPECT_EQ(l3a.columns[f][b], want[b]) << l3a.fields[f] << " bin " << b;
                }
        }
    }
}

}  // namespace
