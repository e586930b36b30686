// The extraterrestrial solar spectrum the installation ships: with "09" chosen, the sample job's
// Level 4 file and a multicast station's tables carry F0 from the Thuillier table as published
// and Lwn of the simulated light field; without the chosen table the station's tables write F0
// and Lwn as the missing value, never as 0, and say so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/level_tables.h"
#include "tests/support/multicast_table.h"
#include "tests/support/run_program.h"

namespace solar_table {

namespace fs = std::filesystem;
using kelvara::testing::runProgram;
using kelvara::testing::tableBlock;
using platform::runtime::Value;

// The standard context's wavelengths and the irradiance the Thuillier (2003) table gives there
// (uW/cm^2/nm), as its source lists them.
const std::vector<double> kWavelengths{412, 443, 490, 555, 665};
const std::vector<double> kThuillier{167.28, 195.41, 202.60, 188.26, 153.58};

class SolarTable : public kelvara::testing::SampleJobTest {
  protected:
    // The installation's own table beside the program, in the folder it runs in.
    void installShippedTable() const {
        fs::copy_file(fs::path(KELVARA_EXE).parent_path() / "solar09.dat",
                      root / "work" / "solar09.dat");
    }

    kelvara::testing::ProgramRun run(const fs::path& appdata, const fs::path& raw,
                                     const std::string& set, const std::string& level) const {
        return runProgram(KELVARA_EXE,
                          {"-I", "SimProfiler", "-P", set, "-R", raw.string(), "-L", level},
                          {{"APPDATA", appdata.string()}}, (root / "work").string());
    }
};

// A parameter set of the sample's data folder rewritten with the Thuillier spectrum chosen.
void chooseThuillier(const fs::path& appdata, const std::string& set,
                     platform::runtime::MatVariables variables) {
    for (auto& [name, value] : variables)
        if (name == "et_solarspec") value = Value("09");
    platform::runtime::matSave(
        (appdata / "Kelvara 8.0" / "Processing Parameters" / (set + ".mat")).string(), variables);
}

// Level 4 of the sample's casts with "09" and nothing but the shipped table: F0 is the published
// spectrum at each channel and Lwn = Lw F0 / Es of the light field (Es within its 2 % flicker).
TEST_F(SolarTable, TheShippedThuillierTableGivesF0AndLwnAtLevelFour) {
    if (!platform::runtime::findEntryPoint("waterleavingradiance"))
        GTEST_SKIP() << "no water-leaving radiances in this build";
    sim::Sample sample;
    sample.tiltedCast = sample.soakedCast = sample.restartingCast = false;
    sample.casts = 1;
    const auto raws = sim::writeSample(root / "appdata", root / "raw", sample);
    chooseThuillier(root / "appdata", sample.parameterSetName, sim::standardParameterSet());
    installShippedTable();
    const auto r = run(root / "appdata", root / "raw", sample.parameterSetName, "4");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("load_et_irradiance"), std::string::npos) << r.output;
    const fs::path file = root / "raw" / "cast01_L4.hdf";
    const kelvara::testing::TableColumns f0 = kelvara::testing::readTable(file, "F0_ES");
    const kelvara::testing::TableColumns lwn = kelvara::testing::readTable(file, "Lwn");
    ASSERT_EQ(f0.fields.size(), kWavelengths.size()) << r.output;
    ASSERT_EQ(lwn.fields.size(), kWavelengths.size()) << r.output;
    for (std::size_t c = 0; c < kWavelengths.size(); ++c) {
        EXPECT_EQ(platform::runtime::str2double(f0.fields[c]), kWavelengths[c]);
        EXPECT_NEAR(f0.columns[c].at(0), kThuillier[c], 0.005) << kWavelengths[c];
        const sim::CastLight light = sim::castLight(c);
        const double want = light.Lw * kThuillier[c] / light.Ed0;
        EXPECT_NEAR(lwn.columns[c].at(0), want, 0.025 * want) << kWavelengths[c];
    }
}

// A multicast station run where no solar table lies: F0 and Lwn are -999 in both tables, each
// table says so once; with "09" and the shipped table they are the spectrum and the light field's
// Lwn.
TEST_F(SolarTable, AStationsF0AndLwnAreMissingWithoutATableAndThuilliersWithIt) {
    const auto writers = [](const std::string& output) {
        return output.find("multicast_write_ascii is not available") == std::string::npos;
    };
    const fs::path without = root / "without", with = root / "with";
    sim::writeMulticastStation(root / "appdata_without", without);
    const auto bare = run(root / "appdata_without", without, "SimMulticast", "2");
    ASSERT_EQ(bare.status, 0) << bare.output;
    if (!writers(bare.output)) GTEST_SKIP() << "no multicast writers in this build";
    const fs::path ascii = without / "Ascii Files" / "station01_MC_L4.dat";
    const fs::path seabass = without / "SeaBASS Files" / "station01_MC_SB_L4.dat";
    for (const auto& [who, file] : {std::pair{"multicast_write_ascii", ascii},
                                    std::pair{"multicast_write_seabass", seabass}}) {
        const std::string line = std::string(who) +
                                 ": no extraterrestrial solar table was loaded, so F0 and Lwn of " +
                                 file.string() + " are written as -999\n";
        const std::size_t at = bare.output.find(line);
        EXPECT_NE(at, std::string::npos) << line << bare.output;
        EXPECT_EQ(bare.output.find(line, at + 1), std::string::npos) << "said once";
    }
    const std::vector<double> missing(kWavelengths.size(), -999);
    EXPECT_EQ(tableBlock(ascii, "F0"), missing);
    EXPECT_EQ(tableBlock(ascii, "Lwn"), missing);

    sim::writeMulticastStation(root / "appdata_with", with);
    chooseThuillier(root / "appdata_with", "SimMulticast", sim::multicastParameterSet());
    installShippedTable();
    const auto thuillier = run(root / "appdata_with", with, "SimMulticast", "2");
    ASSERT_EQ(thuillier.status, 0) << thuillier.output;
    EXPECT_EQ(thuillier.output.find("solar table"), std::string::npos) << thuillier.output;
    const fs::path table = with / "Ascii Files" / "station01_MC_L4.dat";
    const std::vector<double> f0 = tableBlock(table, "F0"), lwn = tableBlock(table, "Lwn");
    ASSERT_EQ(f0.size(), kWavelengths.size());
    ASSERT_EQ(lwn.size(), kWavelengths.size());
    for (std::size_t w = 0; w < kWavelengths.size(); ++w) {
        EXPECT_NEAR(f0[w], kThuillier[w], 0.005) << kWavelengths[w];
        // Lwn = Lw F0 / Es: the drift of the light divides out.
        const sim::CastLight light = sim::castLight(w);
        const double want = light.Lw * kThuillier[w] / light.Ed0;
        EXPECT_NEAR(lwn[w], want, 0.02 * want) << kWavelengths[w];
    }
}

// An installation table that is no file to read (a folder, a FIFO, a file this user may not read)
// is named with why, the products that need it are skipped and the run exits 1: nothing waits on
// a FIFO or reads a folder as text, and the Level 4 file holds the products that need no table.
TEST_F(SolarTable, ATableThatCannotBeReadIsNamedWithWhyAndOnlyItsProductsAreSkipped) {
    if (!platform::runtime::findEntryPoint("waterleavingradiance"))
        GTEST_SKIP() << "no water-leaving radiances in this build";
    sim::Sample sample;
    sample.tiltedCast = sample.soakedCast = sample.restartingCast = false;
    sample.casts = 1;
    struct Case {
        const char* table;
        const char* who;
        const char* kind;  // "folder", "fifo", "unreadable"
        const char* reason;
        const char* lost;  // a table of the Level 4 file made from it
    };
    const Case cases[] = {
        {"solar09.dat", "load_et_irradiance", "folder", "it is a folder", "F0_ES"},
        {"solar09.dat", "load_et_irradiance", "fifo", "it is a FIFO, not a regular file", "F0_ES"},
        {"solar09.dat", "load_et_irradiance", "unreadable", "Permission denied", "F0_ES"},
        {"MOR2001KW.FIT", "readfit", "folder", "it is a folder", nullptr},
        {"MOR2001KW.FIT", "readfit", "fifo", "it is a FIFO, not a regular file", nullptr},
        {"MOR2001KW.FIT", "readfit", "unreadable", "Permission denied", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.kind);
        if (std::string(c.kind) == "unreadable" && ::geteuid() == 0) continue;  // root reads all
        fs::remove_all(root / "raw");
        fs::remove_all(root / "work");
        fs::create_directories(root / "work");
        sim::writeSample(root / "appdata", root / "raw", sample);
        chooseThuillier(root / "appdata", sample.parameterSetName, sim::standardParameterSet());
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT", "solar09.dat"})
            if (f != std::string(c.table))
                fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
        const fs::path table = root / "work" / c.table;
        if (std::string(c.kind) == "folder") {
            fs::create_directory(table);
        } else if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(::mkfifo(table.c_str(), 0644), 0);
        } else {
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / c.table, table);
            fs::permissions(table, fs::perms::none);
        }
        const auto r = run(root / "appdata", root / "raw", sample.parameterSetName, "4");
        fs::permissions(table, fs::perms::owner_all);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(std::string(c.who) + ": cannot read " + table.string() + ": " +
                                c.reason + "\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(std::string("batchProcessing: the installation table ") + c.table +
                                " was refused; the products that need it were not made\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("basic_filebuf"), std::string::npos) << r.output;
        const fs::path level4 = root / "raw" / "cast01_L4.hdf";
        ASSERT_TRUE(fs::exists(level4)) << r.output;
        EXPECT_FALSE(kelvara::testing::readTable(level4, "Lw").fields.empty());
        if (c.lost) {
            EXPECT_TRUE(kelvara::testing::readTable(level4, c.lost).fields.empty());
        }
    }
}

}  // namespace solar_table
