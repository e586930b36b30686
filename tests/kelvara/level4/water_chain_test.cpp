/*
 * Runs the Level 4 driver end to end on a small Level 3a file written to a scratch directory. The
 * input pairs a profiler's temperature and conductivity tables with a backscattering meter whose
 * bins start deeper, and just the water property and scattering products are switched on. The
 * resulting file is read back to see that the salinity computed by the first product was used by
 * the second. The driver must have finished with the file before the read helpers and the outside
 * hdp tool open it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/level4/masterlevel4.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/level4_files.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using kelvara::testing::TableSpec;
using platform::runtime::setGlobal;
using platform::runtime::Value;

// A Level 3a table of depth bins from `firstDepth` (m) in 1 m steps, one column per channel.
TableSpec binned(const std::string& name, const std::string& channel, double firstDepth,
                 std::vector<double> values) {
    TableSpec t{name, {"Datetag", "Timetag2", "Depth", channel}, {{}, {}, {}, values}};
    // Row r lies at firstDepth + r, with a time tag 1000 above the row before: two values from 3 m
    // give depths 3 and 4.
    for (std::size_t r = 0; r < values.size(); ++r) {
        t.columns[0].push_back(2008123);
        t.columns[1].push_back(140500000 + 1000 * static_cast<double>(r));
        t.columns[2].push_back(firstDepth + static_cast<double>(r));
    }
    return t;
}

// The driver reads a Level 3a file with a CTD on the profiler and a backscattering meter, runs
// the water properties, hands their salinity to the scattering product and closes the file.
TEST(WaterProductsInTheLevel4Step, SalinityOfTheCtdReachesTheBackscatter) {
    KELVARA_NEED_HDP();
    const fs::path dir = fs::temp_directory_path() / ("kelvara_l4wc_" + std::to_string(::getpid()));
    // A failed ASSERT returns before the removal at the end of the test, so an earlier run with
    // the same process id may have left files here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    kelvara::testing::level4Surroundings(dir);
    setGlobal("DEFAULT_SALINITY", Value(35.0));
    kelvara::testing::writeLevelFile(dir / "cast01_L3a.hdf", {{"PROCESSING_LEVEL", Value("3a")}},
                                     {{"Profiler",
                                       {binned("T_downcast", "Wt", 1, {15, 14, 13, 12}),
                                        binned("COND_downcast", "Cond", 1, {42.914, 42, 41, 40})}},
                                      {"ECO Series IOP",
                                       {binned("BETA_BLUE_downcast", "470", 3, {0.001, 0.002}),
                                        binned("NTU_downcast", "NTU", 3, {1, 2})}}});

    Value options = Value::structArray(1, 1);
    // These products are switched off, so the expected group list below holds just two names.
    for (const char* f : {"k_value", "surf_value", "lwn_value", "rfl_surf_value", "rsr_surf_value",
                          "chla_prof_value", "chla_surf_oc2_value", "chla_surf_gordon_value",
                          "rsr_prof_value", "rfl_prof_value", "par_value", "energy_flux_value"})
        options.setField(f, Value(0.0));
    options.setField("water_prop_value", Value(1.0));
    options.setField("scattering_value", Value(1.0));
    std::string out;
    {
        // Printed text is collected until the block ends; it is searched for the "not available"
        // messages and shown when a check fails.
        platform::runtime::CapturePrint capture;
        EXPECT_EQ(kelvara::masterlevel4("cast01_L3a.hdf", dir.string(), options).error, 0);
        out = capture.text();
    }
    const fs::path l4 = dir / "cast01_L4.hdf";
    ASSERT_TRUE(fs::exists(l4)) << out;
    EXPECT_EQ(out.find("waterproperties not available"), std::string::npos) << out;
    EXPECT_EQ(out.find("waterscattering not available"), std::string::npos) << out;
    EXPECT_EQ(kelvara::testing::loneGroups(l4),
              (std::vector<std::string>{"Water Properties", "Scattering"}));

    const auto scattering = kelvara::testing::readGroup(l4, "Scattering");
    ASSERT_EQ(scattering.size(), 2u);
    EXPECT_EQ(scattering[0].first, "Turbidity");
    EXPECT_EQ(scattering[1].first, "BackScatter");
    const auto& bs = scattering[1].second;
    // Three coordinate columns plus five for the one channel (B, Bw, Bp, bbp, bb). Column 4 is
    // therefore Bw(470), the pure-water term that depends on salinity.
    ASSERT_EQ(bs.fields.size(), 8u);
    EXPECT_EQ(bs.fields[3], "B(470)");
    // The meter's bins start at 3 m, where the CTD has its third; each bin takes the CTD's
    // salinity at its depth.
    EXPECT_EQ(bs.columns[2], (std::vector<double>{3, 4}));
    const auto properties = kelvara::testing::readGroup(l4, "Water Properties");
    ASSERT_EQ(properties.size(), 1u);
    const std::vector<double>& salinity = properties[0].second.columns[6];
    EXPECT_EQ(properties[0].second.fields[6], "Salinity");
    const double angular = 1.1720713;
    // The bins at 3 and 4 m are rows 2 and 3 of the CTD table, hence i + 2. One unit of salinity
    // moves the value by about 1.7e-6, so an error of 0.001 shows as 1.7e-9, well above the
    // tolerance.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(
            bs.columns[4][i],
            1.38 * std::pow(470.0 / 500, -4.32) * (1 + 0.3 * salinity[i + 2] / 37) * 1e-4 * angular,
            1e-10);

    const auto dump =
        kelvara::testing::runProgram(kelvara::testing::onPath("hdp"), {"dumpvg", l4.string()});
    EXPECT_NE(dump.output.find("name = Water Properties;"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("name = BackScatter;"), std::string::npos) << dump.output;
    fs::remove_all(dir);
}

}  // namespace
