/*
 * Runs the Level 4 step on small Level 3a HDF files and checks its result, console text, written
 * vgroups and error paths. A shared fixture sets the runtime globals and product switches and
 * writes the input into a folder of its own; tests then call the step directly, by name, or only
 * its table reader. Console lines tell which products ran, while the vgroups read back tell which
 * of them wrote something. Globals, the fault plan and the run's count of unwritten outputs
 * outlive a single call, so they are set before the step and cleared afterwards.
 */
#include "kelvara/level4/masterlevel4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/level4_files.h"

namespace {

namespace fs = std::filesystem;
namespace hdf4 = kelvara::hdf4;
using kelvara::testing::nums;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

// What the console says of each product, in the order the products run.
const std::vector<std::string> kProductLines = {
    "Calculating K values",
    "Calculating surface optical values",
    "Calculating water leaving radiance values",
    "Calculating surface reflectance values",
    "Calculating surface remote sensing reflectance values",
    "Calculating chlorophyll surface estimates (SeaBAM OC2)",
    "Calculating chlorophyll surface estimates (Gordon 88)",
    "Calculating chlorophyll profile estimates (Morel 2001)",
    "Calculating water properties",
    "Calculating remote sensing reflectance profile values",
    "Calculating reflectance profile values",
    "Calculating photosynthetically available radiation values",
    "Calculating vertical energy fluxes",
    "Calculating scattering values"};

// The products' lines of a run's console, without the file they name.
std::vector<std::string> productLines(const std::string& out) {
    std::vector<std::string> lines;
    // The prefix "(Level 4) " is 10 characters long and is cut off, and the text ends before "
    // (File ". So "(Level 4) Calculating K values (File cast01_L3a.hdf)" gives "Calculating K
    // values", and a bracket such as "(SeaBAM OC2)" is kept.
    const std::string head = "(Level 4) Calculating ";
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
        lines.push_back(out.substr(at + 10, out.find(" (File ", at) - at - 10));
    return lines;
}

// The switches of the products, one for each entry of kProductLines but not in the same order: the
// chlorophyll profile, for example, comes before the two surface estimates here and after them in
// the run. The two lists must not be matched by index.
const std::vector<std::string> kFlags = {
    "k_value",           "surf_value",      "lwn_value",           "rfl_surf_value",
    "rsr_surf_value",    "chla_prof_value", "chla_surf_oc2_value", "chla_surf_gordon_value",
    "water_prop_value",  "rsr_prof_value",  "rfl_prof_value",      "par_value",
    "energy_flux_value", "scattering_value"};

// Reads in binary so that line ends arrive as written. A file that does not exist gives an empty
// string, which then fails the caller's search.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

kelvara::testing::TableSpec table(const std::string& name, bool depth,
                                  const std::vector<std::string>& channels, std::size_t records) {
    kelvara::testing::TableSpec t{name, {"Datetag", "Timetag2"}, {}};
    if (depth) t.fields.push_back("Depth");
    for (const auto& c : channels) t.fields.push_back(c);
    // Each value tells where it came from: field f of record r holds 10 * f + r, apart from the
    // two time fields. With depths, Depth is field 2 and reads 20, 21, 22 and so on, and the first
    // channel starts at 30; without them the first channel is field 2 and starts at 20. Expected
    // numbers in the tests below follow from this.
    for (std::size_t f = 0; f < t.fields.size(); ++f) {
        std::vector<double> column;
        for (std::size_t r = 0; r < records; ++r)
            column.push_back(f == 0 ? 2008123 : f == 1 ? 140500000 + r : 10.0 * f + r);
        t.columns.push_back(column);
    }
    return t;
}

// Holds the folder, the switches and the standard input of a test. A test changes options or a
// global after SetUp and before it calls run.
class Level4Step : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kelvara_l4_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The surroundings are laid down before the globals below are set, so the values given
        // here are the ones that stand when the step starts.
        kelvara::testing::level4Surroundings(dir);
        setGlobal("LS_DIST_SURF", Value(0.25));
        // All products are switched on with the number 1. Tests that want fewer turn single
        // switches off.
        options = Value::structArray(1, 1);
        for (const auto& f : kFlags) options.setField(f, Value(1.0));
        // The surface constants the run's parameter set gives the products, sea water.
        setGlobal("INTEGRATION_POINTS", Value(5.0));
        setGlobal("REFLECTION_ALBEDO", Value(0.043));
        setGlobal("REFLECTANCE_INDEX", Value(0.021));
        setGlobal("REFRACTIVE_INDEX", Value(1.345));
        setGlobal("INSTALL_PATH", Value(dir.string()));
        setGlobal("GUI_ENABLE", Value(0.0));
        platform::runtime::forgetRefusedTables();
        writeLevel3a(dir / "cast01_L3a.hdf");
    }
    // The globals outlive the test, so these are emptied here to keep them from reaching the next
    // one.
    void TearDown() override {
        for (const char* g : {"INTEGRATION_POINTS", "REFLECTION_ALBEDO", "REFLECTANCE_INDEX",
                              "REFRACTIVE_INDEX", "INSTALL_PATH", "LS_DIST_SURF"})
            setGlobal(g, Value());
        fs::remove_all(dir);
    }

    // ED has four channels but LU only 490 and 555 nm, so products that need both can be told from
    // those that need one. The group REFERENCE and its table es are spelled in another case than
    // the names the other tests use, and the GPS group belongs to no product.
    void writeLevel3a(const fs::path& path) {
        kelvara::testing::writeLevelFile(
            path, {{"CAST", Value("one")}, {"PROCESSING_LEVEL", Value("3a")}},
            {{"Profiler",
              {table("ED_downcast", true, {"412.00", "443.00", "490.00", "555.00"}, 5),
               table("LU_downcast", true, {"490.00", "555.00"}, 5),
               table("T_downcast", true, {"Temp"}, 5)}},
             {"GPS", {table("GPS", false, {"Lat", "Lon"}, 2)}},
             {"REFERENCE", {table("es", false, {"412.00"}, 3)}}});
    }

    // Runs the step with its console captured. If the step throws, out keeps its earlier content,
    // because it is assigned only after the call returns; tests that need the text of a throwing
    // run make their own capture.
    kelvara::LevelStepResult run(const std::string& folder, std::string& out) {
        platform::runtime::CapturePrint capture;
        kelvara::LevelStepResult r = kelvara::masterlevel4("cast01_L3a.hdf", folder, options);
        out = capture.text();
        return r;
    }

    fs::path dir;
    Value options;
};

// The full run with all switches on. It follows the data from the input tables through the vgroups
// to the ASCII files and the file's attributes.
TEST_F(Level4Step, ReadsTheInstrumentGroupsAndRunsTheProductsInOrder) {
    std::string out;
    const auto r = run(dir.string(), out);
    EXPECT_FALSE(r.error) << out;
    EXPECT_EQ(r.fileName.text(), "cast01_L4.hdf");
    EXPECT_EQ(r.directory.text(), dir.string());
    ASSERT_TRUE(fs::exists(dir / "cast01_L4.hdf"));
    EXPECT_EQ(productLines(out), kProductLines) << out;
    // Position 0 means that this is the very first thing the console shows.
    EXPECT_EQ(out.find("(Level 4) Reading HDF File: cast01_L3a.hdf\n"), 0u) << out;
    EXPECT_NE(out.find("(Level 4) Calculating K values (File cast01_L3a.hdf)\n"),
              std::string::npos);
    EXPECT_NE(out.find("(Level 4) Calculating scattering values (File cast01_L3a.hdf) \n"),
              std::string::npos);
    EXPECT_NE(out.find("MasterLevel4: Level 4 processing complete"), std::string::npos);
    // Each estimate that has nothing to estimate says so under its own line.
    EXPECT_NE(out.find("(Gordon 88) (File cast01_L3a.hdf)\nGordonPigmentSurface: Gordon 88 "
                       "surface chlorophyll could not be calculated.\n"),
              std::string::npos)
        << out;

    // The products that found their sensors wrote their vgroups in the products' order; the
    // estimates shared one, which the driver closed (nothing stays open).
    const fs::path l4 = dir / "cast01_L4.hdf";
    // Fewer vgroups than console lines: a product is announced before it turns out whether its
    // sensors are there, so surface reflectance, water properties, reflectance profiles and
    // scattering have a line above but no vgroup here.
    EXPECT_EQ(
        kelvara::testing::loneGroups(l4),
        (std::vector<std::string>{"K Values", "Surface Optical Data", "Water Leaving Radiances",
                                  "Surface Remote Sensing Reflectances", "Chlorophyll Estimates",
                                  "Remote Sensing Reflectance Profiles",
                                  "Photosynthetically Available Radiation", "Energy Fluxes"}));
    // Checks for leaked HDF4 handles. An open vgroup or table would be counted here even though
    // the file itself reads back well.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);

    // The profiler's tables were read with their depths and channels, the reference group
    // whatever the case of its name.
    const auto k = kelvara::testing::readGroup(l4, "K Values");
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].first, "K_LU");
    EXPECT_EQ(k[1].first, "K_ED");
    EXPECT_EQ(k[1].second.fields,
              (std::vector<std::string>{"Depth", "412.00", "443.00", "490.00", "555.00"}));
    // Depth is field 2 of the input table, so its five records are 20 to 24.
    EXPECT_EQ(k[1].second.columns[0], (std::vector<double>{20, 21, 22, 23, 24}));
    const auto surfaceData = kelvara::testing::readGroup(l4, "Surface Optical Data");
    // A map for lookup by name, as the order of the surface tables is not what is checked here.
    std::map<std::string, kelvara::testing::ReadTable> byName(surfaceData.begin(),
                                                              surfaceData.end());
    ASSERT_EQ(byName.count("es(0+)"), 1u);
    // The one es channel is field 2 of a table without depths, so its three records are 20, 21 and
    // 22, and the single value written is the middle one.
    EXPECT_EQ(byName["es(0+)"].columns, (std::vector<std::vector<double>>{{21}}));  // median
    // LU / ED at the depths of the downcast: (30 + r) / (50 + r) at 490 nm.
    const auto rsr = kelvara::testing::readGroup(l4, "Remote Sensing Reflectance Profiles");
    ASSERT_EQ(rsr.size(), 1u);
    // Five columns are the depth and the four channels of ED, which puts 490 nm at index 3. That
    // channel is field 3 in LU and field 5 in ED, hence the 30 and the 50 in the ratio.
    ASSERT_EQ(rsr[0].second.columns.size(), 5u);
    for (std::size_t d = 0; d < 5; ++d)
        EXPECT_NEAR(rsr[0].second.columns[3][d], (30.0 + d) / (50.0 + d), 1e-12);

    // The Lu just below the surface in the K values' record reached the surface values (which
    // write it) and the water-leaving radiance: Lw = L(0-) (1 - 0.021) / 1.345^2.
    ASSERT_EQ(byName.count("LU(0-)"), 1u);
    const auto lw = kelvara::testing::readGroup(l4, "Water Leaving Radiances");
    ASSERT_EQ(lw.size(), 1u);
    // Two channels, since LU was measured at 490 and 555 nm only. The factor applied to L(0-) is
    // 0.979 / 1.809025, about 0.541.
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_NEAR(lw[0].second.columns[c][0],
                    byName["LU(0-)"].columns[c][0] * (1 - 0.021) / (1.345 * 1.345), 1e-9);

    // The surface table's header holds the file's attributes, its tables the K values; the
    // Level 4 file gets its ASCII copy.
    EXPECT_EQ(r.unwrittenOutputs, 0u);
    const std::string surface = fileText(dir / "Ascii Files" / "cast01_SRF_L4.dat");
    std::vector<std::string> header;
    // Header lines have the form "NAME : value" and end at the first empty line, where the
    // character at the current position is itself a line end. Only the names are collected.
    for (std::size_t at = 0; at < surface.size() && surface[at] != '\n';) {
        const std::size_t end = surface.find('\n', at);
        header.push_back(surface.substr(at, surface.find(" : ", at) - at));
        at = end + 1;
    }
    // The two attributes of the Level 3a file come first and in their old order, followed by those
    // the step adds. PROCESSING_LEVEL keeps its place although its value changes.
    EXPECT_EQ(header, (std::vector<std::string>{
                          "CAST", "PROCESSING_LEVEL", "FILE_CREATION_TIME", "INTEGRATION_POINTS",
                          "REFLECTION_ALBEDO", "REFLECTANCE_INDEX", "REFRACTIVE_INDEX",
                          "ET_SOLAR_SPECTRUM", "WATER_MEDIUM", "LS_DISTANCE_SURF"}));
    // The match starts in the heading row and covers the whole row after it, so that row of
    // wavelengths holds 490 and 555 nm and nothing else.
    EXPECT_NE(surface.find("K_ED (/m)\tK_ED (/m)\t\n490.00\t555.00\t\n"), std::string::npos)
        << surface;
    EXPECT_NE(out.find("Extracted HDF file to ASCII file: cast01_L4.dat\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "Ascii Files" / "cast01_L4.dat"));

    // The file holds those attributes, with the level replaced where it stood.
    const hdf4::SdId sd =
        hdf4::sdStart((dir / "cast01_L4.hdf").string(), hdf4::Access::Read).value();
    std::vector<std::string> names, values;
    // The number of attributes is not asked for: the loop ends at the first index for which the
    // library has no attribute.
    for (std::int32_t k = 0;; ++k) {
        const auto info = hdf4::sdAttrInfo(sd, k);
        if (!info) break;
        names.push_back(info->name);
        const Value v = hdf4::sdReadAttr(sd, k).value();
        // An attribute that is not text gets a placeholder, so that values keeps the same indices
        // as names.
        values.push_back(v.isChar() ? v.text() : "?");
    }
    (void)hdf4::sdEnd(sd);
    // File and surface table must list the same attributes in the same order, which is why the
    // indices below can be read off the header above: 1 is PROCESSING_LEVEL, 3 INTEGRATION_POINTS,
    // 6 REFRACTIVE_INDEX and 9 LS_DISTANCE_SURF.
    EXPECT_EQ(names, header);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[1], "4");
    EXPECT_EQ(values[3], "5");
    EXPECT_EQ(values[6], "1.345");
    EXPECT_EQ(values[7], "Thuillier");
    EXPECT_EQ(values[8], "sea water");
    EXPECT_EQ(values[9], "0.25");
}

// A product runs when its switch is set; the surface values only for the number 1.
// The parameters the file records are found by name in the set, wherever the set keeps them and
// whatever else it holds; a set lacking one is named with the variable it lacks.
TEST_F(Level4Step, TheRecordedParametersAreReadFromTheSetByName) {
    // These values differ from the globals of the fixture, for example 7 integration points
    // against 5, so the header shows which source was recorded. The variable bin_width stands
    // between the others and must be passed over.
    const platform::runtime::MatVariables set = {
        {"et_solarspec", Value("10")},        {"bin_width", Value(50.0)},
        {"refractive_index", Value("1.34")},  {"integration_points", Value("7")},
        {"reflectance_index", Value("0.02")}, {"reflection_albedo", Value("0.05")},
    };
    platform::runtime::matSave((dir / "set.mat").string(), set);
    std::string out;
    ASSERT_FALSE(run(dir.string(), out).error) << out;
    const std::string surface = fileText(dir / "Ascii Files" / "cast01_SRF_L4.dat");
    // Each line is searched with the line ends around it, so a value such as 0.05 cannot match as
    // the start of a longer one. The solar spectrum is stored as the code "10" and recorded under
    // its name.
    for (const char* line : {"\nINTEGRATION_POINTS : 7\n", "\nREFLECTION_ALBEDO : 0.05\n",
                             "\nREFLECTANCE_INDEX : 0.02\n", "\nREFRACTIVE_INDEX : 1.34\n",
                             "\nET_SOLAR_SPECTRUM : Neckel & Labs\n"})
        EXPECT_NE(surface.find(line), std::string::npos) << line << surface;

    // Leaves out one variable at a time, so that the message can only be about that one.
    for (std::size_t lacking = 0; lacking < set.size(); ++lacking) {
        // The step records nothing from this variable, so a set without it is no error.
        if (set[lacking].name == "bin_width") continue;
        SCOPED_TRACE(set[lacking].name);
        // Each round starts from a copy of the full set. Erasing from one shared set would leave
        // several variables lacking after the first round.
        platform::runtime::MatVariables partial = set;
        partial.erase(partial.begin() + static_cast<long>(lacking));
        platform::runtime::matSave((dir / "set.mat").string(), partial);
        // The step is called directly and not through run, because it throws here and run would
        // not hand back the console text.
        platform::runtime::CapturePrint capture;
        EXPECT_THROW(kelvara::masterlevel4("cast01_L3a.hdf", dir.string(), options),
                     platform::runtime::RuntimeError);
        EXPECT_NE(capture.text().find("MasterLevel4: " + (dir / "set.mat").string() +
                                      " has no variable " + set[lacking].name + "\n"),
                  std::string::npos)
            << capture.text();
    }
}

TEST_F(Level4Step, ProductsWhoseSwitchesAreOffAreLeftOut) {
    // The switch is on only for the number 1, so a 2 turns the surface values off just as a 0 does
    // for the other products.
    options.setField("surf_value", Value(2.0));
    options.setField("chla_prof_value", Value(0.0));
    options.setField("chla_surf_oc2_value", Value(0.0));
    options.setField("chla_surf_gordon_value", Value(0.0));
    options.setField("energy_flux_value", Value(0.0));
    std::string out;
    const auto r = run(dir.string(), out);
    EXPECT_FALSE(r.error);
    // The expected list is the full one with the switched-off lines erased, so the order of the
    // remaining products is checked too.
    std::vector<std::string> expected = kProductLines;
    for (const char* off : {"Calculating surface optical values",
                            "Calculating chlorophyll surface estimates (SeaBAM OC2)",
                            "Calculating chlorophyll surface estimates (Gordon 88)",
                            "Calculating chlorophyll profile estimates (Morel 2001)",
                            "Calculating vertical energy fluxes"})
        std::erase(expected, off);
    EXPECT_EQ(productLines(out), expected) << out;
    EXPECT_NE(out.find("MasterLevel4: Level 4 processing complete"), std::string::npos);
    // The vgroup of the chlorophyll estimates is gone, since all three products that share it are
    // off. The water-leaving radiances are still written although the surface values are off, so
    // they do not depend on that product.
    EXPECT_EQ(
        kelvara::testing::loneGroups(dir / "cast01_L4.hdf"),
        (std::vector<std::string>{
            "K Values", "Water Leaving Radiances", "Surface Remote Sensing Reflectances",
            "Remote Sensing Reflectance Profiles", "Photosynthetically Available Radiation"}));
}

// With no integration points the K values cannot be computed. The step then returns with its error
// flag and does not throw: no further product is announced, there is no closing line, and the
// Level 4 file begun so far stays and is still named in the result.
TEST_F(Level4Step, AFailedKValueProductEndsTheStepWithItsFlag) {
    setGlobal("INTEGRATION_POINTS", Value(0.0));
    std::string out;
    const auto r = run(dir.string(), out);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.fileName.text(), "cast01_L4.hdf");
    EXPECT_EQ(productLines(out), std::vector<std::string>{"Calculating K values"}) << out;
    EXPECT_TRUE(fs::exists(dir / "cast01_L4.hdf"));
    EXPECT_EQ(out.find("processing complete"), std::string::npos);
}

// The surface table and the ASCII copy are outputs of the step: one that cannot be written, or a
// Level 4 file that cannot be read back for its copy, is named with why and counted, and the
// Level 4 file stays.
TEST_F(Level4Step, ATableItCannotWriteIsNamedAndCounted) {
    const fs::path ascii = dir / "Ascii Files";
    // Each case breaks the ASCII outputs in another way and lists the console lines expected for
    // it. The length of that list is also the expected count of unwritten outputs.
    struct Case {
        const char* what;
        bool folderTaken;
        int failingOpen;  // the Hopen call that fails, 0 for none
        std::vector<std::string> lines;
    } cases[] = {
        {"a file where the ASCII folder belongs",
         true,
         0,
         {"surface_L4_write_ascii: Unable to open a new ascii file to write to. Unable to write "
          "file " +
              (ascii / "cast01_SRF_L4.dat").string() + ": Not a directory.\n",
          "AsciiDataExtraction.zs: Unable to open a new ascii file to write to. Unable to write "
          "file " +
              (ascii / "cast01_L4.dat").string() + ": Not a directory.\n"}},
        // The Level 3a file, the new Level 4 file, the look at its groups by the level check,
        // then the Level 4 file read back.
        {"the Level 4 file cannot be read back",
         false,
         4,
         {"AsciiDataExtraction.zs: Unable to open HDF file cast01_L4.hdf: Hopen failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. The plain file that blocks the ASCII folder would
        // otherwise make the next case fail for the wrong reason, and an old Level 4 file would
        // satisfy the existence check.
        fs::remove_all(ascii);
        fs::remove(dir / "cast01_L4.hdf");
        // A plain file under the folder's name makes each path below it fail with "Not a
        // directory".
        if (c.folderTaken) std::ofstream(ascii) << "x";
        if (c.failingOpen) hdf4::setFaultPlan({.routine = "Hopen", .occurrence = c.failingOpen});
        std::string out;
        const auto r = run(dir.string(), out);
        // Cleared before the checks, so the planned failure cannot hit a later open in the next
        // case.
        hdf4::clearFaultPlan();
        EXPECT_FALSE(r.error) << out;
        // Two in the first case, the surface table and the copy; one in the second, where only the
        // copy is lost. The step itself still counts as successful.
        EXPECT_EQ(r.unwrittenOutputs, c.lines.size()) << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_TRUE(fs::exists(dir / "cast01_L4.hdf"));
        EXPECT_NE(out.find("MasterLevel4: Level 4 processing complete"), std::string::npos);
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
    }
    // The by-name entry notes them for the run.
    fs::remove_all(ascii);
    // The folder is blocked again, so both ASCII outputs fail during the call by name.
    std::ofstream(ascii) << "x";
    // The count adds up over a run, so it is set back before the call to leave out earlier outputs
    // and again at the end to leave nothing for later tests.
    platform::runtime::forgetRunOutputs();
    platform::runtime::CapturePrint quiet;
    platform::runtime::feval("masterlevel4", 3,
                             {Value("cast01_L3a.hdf"), Value(dir.string()), options});
    EXPECT_EQ(platform::runtime::unwrittenOutputs(), 2u);
    platform::runtime::forgetRunOutputs();
}

// A Level 3a file whose instrument groups hold no table gives a Level 4 file of attributes alone:
// that is a missing output, named with why and counted; a file of a few bins is not.
TEST_F(Level4Step, AFileNoProductCouldBeMadeOfIsNamedAndCounted) {
    using kelvara::testing::TableSpec;
    // Two inputs that look alike from outside: one with instrument groups that hold no table, and
    // one with few records but real tables. Only the first may be reported.
    const struct {
        const char* what;
        std::vector<TableSpec> profiler;
        bool missing;
    } cases[] = {
        {"no table", {}, true},
        {"six bins",
         {table("ED_downcast", true, {"412.00", "443.00"}, 6),
          table("LU_downcast", true, {"412.00", "443.00"}, 6)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed so that the existence check below speaks of this case's file.
        fs::remove(dir / "cast01_L4.hdf");
        kelvara::testing::writeLevelFile(dir / "cast01_L3a.hdf",
                                         {{"PROCESSING_LEVEL", Value("3a")}},
                                         {{"Profiler", c.profiler}, {"Reference", {}}});
        std::string out;
        const auto r = run(dir.string(), out);
        EXPECT_FALSE(r.error) << out;
        const std::string line =
            "MasterLevel4: cast01_L4.hdf: none of the products asked for could be made from "
            "cast01_L3a.hdf (its instrument tables hold no record); the file holds its "
            "attributes alone\n";
        // The step does not fail in either case. The empty file is counted as one missing output,
        // and it is kept with its attributes.
        EXPECT_EQ(r.unwrittenOutputs, c.missing ? 1u : 0u) << out;
        // Compares presence with expectation in both directions: the line must appear for the
        // empty input and must not appear for the six bins.
        EXPECT_EQ(out.find(line) != std::string::npos, c.missing) << out;
        EXPECT_TRUE(fs::exists(dir / "cast01_L4.hdf"));
    }
}

// Each of these inputs ends with the error flag set and without an exception, and a result whose
// name or directory is empty tells the caller that there is no file to go on with.
TEST_F(Level4Step, InputsItCannotUseLeaveNothingBehind) {
    std::string out;
    fs::rename(dir / "cast01_L3a.hdf", dir / "other_L3a.hdf");
    auto r = run(dir.string(), out);
    EXPECT_TRUE(r.error);
    // The full text is compared: a file that cannot be opened gives this one line, with the
    // system's reason at its end.
    EXPECT_EQ(out,
              "MasterLevel4: Unable to open HDF file cast01_L3a.hdf: Hopen failed: No such file or "
              "directory\n");
    EXPECT_TRUE(r.fileName.isEmpty());

    // A file without an instrument fails: it cannot reach Level 4, and a batch run must say so.
    kelvara::testing::writeLevelFile(dir / "cast01_L3a.hdf", {{"PROCESSING_LEVEL", Value("3a")}},
                                     {{"GPS", {table("GPS", false, {"Lat"}, 2)}}});
    r = run(dir.string(), out);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(r.directory.isEmpty());
    EXPECT_NE(out.find("Invalid instrument for level 4 or incorrect level 3a parameters to "
                       "enable level 4 data processing of file: cast01_L3a.hdf"),
              std::string::npos);
    // The instrument check comes before the products, so none is announced and no Level 4 file is
    // created.
    EXPECT_TRUE(productLines(out).empty());
    EXPECT_FALSE(fs::exists(dir / "cast01_L4.hdf"));

    // A name that is not a plain file name is never opened.
    platform::runtime::CapturePrint capture;
    r = kelvara::masterlevel4("../cast01_L3a.hdf", (dir / "x").string(), options);
    EXPECT_TRUE(r.error);
}

// With this setting the step sorts files into folders by level, and where it puts them depends on
// whether the given folder is already a level folder.
TEST_F(Level4Step, WithLevelFoldersTheFileGoesToLevel4FilesAndTheInputToLevel3aFiles) {
    // Set after SetUp, so it applies to both runs of this test.
    setGlobal("DYNAMIC_FILES", Value(1.0));
    std::string out;
    auto r = run(dir.string(), out);
    EXPECT_FALSE(r.error) << out;
    // The result names the folder the file went to, not the one passed in, so a following step can
    // use it as it stands.
    EXPECT_EQ(r.directory.text(), (dir / "Level 4 Files").string());
    EXPECT_TRUE(fs::exists(dir / "Level 4 Files" / "cast01_L4.hdf"));
    EXPECT_TRUE(fs::exists(dir / "Level 3a Files" / "cast01_L3a.hdf"));
    EXPECT_FALSE(fs::exists(dir / "cast01_L3a.hdf"));

    // From inside a level folder (any case) the sibling is used and the input stays.
    fs::rename(dir / "Level 3a Files", dir / "level 3A files");
    // The output of the first run is removed, so that finding the file again proves the second run
    // wrote it.
    fs::remove_all(dir / "Level 4 Files");
    r = run((dir / "level 3A files").string(), out);
    // The new file lands beside the given folder, not in a folder nested inside it, and the input
    // is left where it was, under the spelling it was given.
    EXPECT_EQ(r.directory.text(), (dir / "Level 4 Files").string());
    EXPECT_TRUE(fs::exists(dir / "Level 4 Files" / "cast01_L4.hdf"));
    EXPECT_TRUE(fs::exists(dir / "level 3A files" / "cast01_L3a.hdf"));
}

// Calls the step's table reader alone. Its five outputs are the depths, the time tags, the date
// tags, the data matrix and the channels, which are numbers for light sensors and text for others.
TEST_F(Level4Step, TheReaderTakesDepthByTheThirdFieldsNameOnly) {
    // Gives 300 channels, 350 to 649 nm. With the two time fields that is 302, more than the 256
    // fields HDF4 allows in one vdata, so the table has to be split when written.
    std::vector<std::string> wide;
    for (int w = 350; w < 650; ++w) wide.push_back(std::to_string(w) + ".00");
    kelvara::testing::writeLevelFile(dir / "tables.hdf", {},
                                     {{"Profiler",
                                       {table("Ed_a", true, {"412.00", "443.00"}, 5),
                                        table("EDb", false, {"412", "x"}, 2),
                                        table("T_c", false, {"Temp", "Depth"}, 2),
                                        table("lu", true, {}, 2),
                                        {"E", {"Datetag", "Timetag2"}, {{1}, {2}}},
                                        table("Es_wide", false, wide, 2)}}});
    hdf4::File file = std::move(hdf4::File::open(dir / "tables.hdf").value());
    // Attaches the table and passes its identifier as a plain number, which is how the reader
    // takes it when called by name. The handle stays attached until the call has returned.
    const auto read = [&](hdf4::Ref ref, const std::string& name) {
        hdf4::Vdata vd(hdf4::vsAttach(file.id(), ref, "r").value());
        return platform::runtime::feval("localReadVdata", 5,
                                        {Value(static_cast<double>(vd.id().value)), Value(name)},
                                        "masterlevel4");
    };
    Results r = read(hdf4::vsFind(file.id(), "Ed_a").value(), "Ed_a");
    EXPECT_EQ(r[0].rows(), 5u);
    EXPECT_EQ(r[1].rows(), 5u);
    EXPECT_EQ(nums(r[2]), std::vector<double>(5, 2008123));
    EXPECT_EQ(r[3].rows(), 5u);
    EXPECT_EQ(r[3].cols(), 2u);
    // The wavelengths come from the field names, turned into numbers, with the two time fields and
    // Depth left out.
    EXPECT_EQ(nums(r[4]), (std::vector<double>{412, 443}));

    // The name is passed in another case than the one stored and is still taken as a light sensor.
    // Its third field is 412, so there are no depths and both remaining fields are data.
    r = read(hdf4::vsFind(file.id(), "EDb").value(), "eDb");
    EXPECT_TRUE(r[0].isEmpty());
    EXPECT_EQ(r[3].cols(), 2u);
    ASSERT_EQ(r[4].numel(), 2u);
    EXPECT_EQ(nums(r[4])[0], 412);
    // A field name that is no number becomes NaN and keeps its place, so channels and data columns
    // still match.
    EXPECT_TRUE(std::isnan(nums(r[4])[1]));

    // Here Depth is the fourth field, not the third, so it is treated as an ordinary data column.
    r = read(hdf4::vsFind(file.id(), "T_c").value(), "T_c");
    EXPECT_TRUE(r[0].isEmpty());
    EXPECT_EQ(r[3].cols(), 2u);
    // The names come back as rows of equal width, which is why Temp carries a trailing blank.
    EXPECT_EQ(r[4].rowTexts(), (std::vector<std::string>{"Temp ", "Depth"}));

    // A table with depths but no channel gives its two depths beside an empty matrix and an empty
    // channel list.
    r = read(hdf4::vsFind(file.id(), "lu").value(), "lu");
    EXPECT_EQ(r[0].rows(), 2u);
    EXPECT_TRUE(r[3].isEmpty());
    EXPECT_TRUE(r[4].isEmpty());

    // A table wider than one vdata holds comes back whole.
    r = read(hdf4::vsFind(file.id(), "Es_wide").value(), "Es_wide");
    ASSERT_EQ(r[4].numel(), 300u);
    EXPECT_EQ(nums(r[4])[299], 649);
    EXPECT_EQ(r[3].cols(), 300u);
    // Data lie column by column with two records each, so 2 * 299 + 1 is the second record of the
    // last channel. That channel is field 301 of the table, and its value is 10 * 301 + 1 = 3011.
    // A lost or shifted part of the chain would show here.
    EXPECT_EQ(nums(r[3])[2 * 299 + 1], 10.0 * 301 + 1);

    // This table has only the two time fields, so there is no third field to look at and the
    // reader throws.
    EXPECT_THROW(read(hdf4::vsFind(file.id(), "E").value(), "E"), platform::runtime::RuntimeError);
    (void)file.commit();
}

TEST_F(Level4Step, ByNameItChecksItsArgumentCounts) {
    try {
        // Four inputs where three are declared. The call has to throw before it does any work;
        // reaching FAIL means that it did not.
        platform::runtime::feval("masterlevel4", 3, {Value("a"), Value("b"), options, Value()});
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Run-time Error: File: masterlevel4 Line: 1 Column: 1 The function "
                  "\"masterlevel4\" was called with more than the declared number of inputs (3).");
    }
}

// A table the library fails to read ends the step with the reader's error, naming the file, the
// call and the table; no Level 4 file is left and nothing stays open.
TEST_F(Level4Step, ATableThatCannotBeReadEndsTheStepNamingIt) {
    // The first table read is ED_downcast, the first table of the Profiler group, so the names in
    // the message follow from the order in the fixture's file.
    hdf4::setFaultPlan({.routine = "VSread", .occurrence = 1});
    try {
        std::string out;
        run(dir.string(), out);
        // Reached only if the step returned normally, and then out has been filled by run.
        ADD_FAILURE() << "no error; console:\n" << out;
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.identifier(), "kelvara:level4:read");
        EXPECT_EQ(std::string(e.what()),
                  "while reading table ED_downcast of group Profiler: MasterLevel4: VSread "
                  "failed on " +
                      (dir / "cast01_L3a.hdf").string());
    }
    // Lifted before the remaining checks, so the plan does not stay in force for later tests.
    hdf4::clearFaultPlan();
    EXPECT_FALSE(fs::exists(dir / "cast01_L4.hdf"));
    // The exception passes through code that holds open files and tables, and they must all be
    // released on the way.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

}  // namespace

namespace {

// Level 3a radiometry that holds no light, all zero or all negative in every Ed, Lu and Es
// channel: no surface product is a number made of it (today's regression floor gave an OC2
// chlorophyll of 1.89 and an Lw of 5e-8 from nothing), and one line names each product, what it
// lacked and the file; a dark reference alone leaves the profiler's own products numbers, and
// light everywhere gives numbers and no such line.
TEST_F(Level4Step, RadiometryWithoutLightGivesNoSurfaceProducts) {
    // Both bands of the OC2 estimate are channels here. There is no 500 nm channel, yet the Gordon
    // lines name 500 nm, the band of the estimate and not a measured one.
    const std::vector<std::string> channels{"412.00", "443.00", "490.00", "510.00",
                                            "555.00", "560.00", "665.00"};
    const std::string all = "412.00, 443.00, 490.00, 510.00, 555.00, 560.00, 665.00 nm";
    // A flat solar spectrum, so that normalised radiances and the Gordon estimate are formed.
    {
        // The braces end the stream's life here, so the spectrum is written out in full before the
        // step reads it.
        std::ofstream solar(dir / "solar10.dat");
        for (int w = 350; w <= 800; ++w) solar << w << " 180\n";
    }
    struct Case {
        double profiler, reference;  // the light of every channel, times its depth factor
        bool profilerNumbers, referenceNumbers;  // Lw and the Ed estimates; those of Es
        std::vector<std::string> lines;
    };
    const std::string oc2 = "SeabamOC2PigmentSurface: ", gordon = "GordonPigmentSurface: ",
                      file = " of cast01_L3a.hdf ";
    // What is expected when only ES is dark. Each line is about a quantity that divides by ES; Lw
    // and the estimates against ED(0+) have no line, because the profiler alone supplies them.
    const std::vector<std::string> referenceDark = {
        "WaterLeavingRadiance: ES_downcast" + file + "holds no light at " + all +
            ", so Lwn is NaN there\n",
        "ReflectanceSurface: ES_downcast" + file + "holds no light at " + all +
            ", so RFL is NaN there\n",
        "RemoteSensingReflectanceSurface: ES_downcast" + file + "holds no light at " + all +
            ", so RSR is NaN there\n",
        oc2 + "ES_downcast" + file + "holds no light at 490 and 555 nm, so LU(0+)/ES is NaN\n",
        gordon + "ES_downcast" + file +
            "holds no light at 500 and 560 nm, so LU(0+)/ES Chla > 1 ug/l is NaN\n"};
    // With both instruments dark there is a line for each of eight quantities. Where both sensors
    // of a ratio lack light, one line names the two together. Lwn names only ES, since the dark LU
    // is already told under Lw.
    const std::vector<std::string> dark = {
        "WaterLeavingRadiance: LU_downcast" + file + "holds no light at " + all +
            ", so Lw is NaN there\n",
        "WaterLeavingRadiance: ES_downcast" + file + "holds no light at " + all +
            ", so Lwn is NaN there\n",
        "ReflectanceSurface: LU_downcast and ES_downcast" + file + "hold no light at " + all +
            ", so RFL is NaN there\n",
        "RemoteSensingReflectanceSurface: LU_downcast and ES_downcast" + file +
            "hold no light at " + all + ", so RSR is NaN there\n",
        oc2 + "LU_downcast and ED_downcast" + file +
            "hold no light at 490 and 555 nm, so LU(0+)/ED(0+) is NaN\n",
        oc2 + "LU_downcast and ES_downcast" + file +
            "hold no light at 490 and 555 nm, so LU(0+)/ES is NaN\n",
        gordon + "LU_downcast and ED_downcast" + file +
            "hold no light at 500 and 560 nm, so LU(0+)/ED(0+) Chla > 1 ug/l is NaN\n",
        gordon + "LU_downcast and ES_downcast" + file +
            "hold no light at 500 and 560 nm, so LU(0+)/ES Chla > 1 ug/l is NaN\n"};
    // Negative light has to be treated exactly like zero, so the first two cases share their
    // lines. The last case expects none.
    const std::vector<Case> cases = {
        {0.0, 0.0, false, false, dark},
        {-0.5, -0.5, false, false, dark},
        {1.0, 0.0, true, false, referenceDark},
        {1.0, 1.0, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profiler) + " " + std::to_string(c.reference));
        // Turns the place-telling numbers of table into light that fades with depth. Fields 0 to 2
        // are the two times and the depth and stay as they are. The values of a channel rise by 1
        // per record, as the depths do, so light falls by the factor exp(-0.05), about 0.951, per
        // unit of depth: the first channel of ED starts at 100 * exp(-1.5), about 22.3.
        const auto lit = [&](kelvara::testing::TableSpec t, double light) {
            for (std::size_t f = 3; f < t.fields.size(); ++f)
                for (double& v : t.columns[f]) v = light * std::exp(-0.05 * v);
            return t;
        };
        // Both files of the previous case are removed, so its numbers cannot be read as results of
        // this one.
        fs::remove(dir / "cast01_L3a.hdf");
        fs::remove(dir / "cast01_L4.hdf");
        kelvara::testing::writeLevelFile(
            dir / "cast01_L3a.hdf", {{"CAST", Value("one")}, {"PROCESSING_LEVEL", Value("3a")}},
            {{"Profiler",
              {lit(table("ED_downcast", true, channels, 5), 100 * c.profiler),
               lit(table("LU_downcast", true, channels, 5), 2 * c.profiler)}},
             {"Reference", {lit(table("ES_downcast", true, channels, 5), 100 * c.reference)}}});
        std::string out;
        const auto r = run(dir.string(), out);
        EXPECT_FALSE(r.error) << out;
        // Every value of a table is a number, or none is.
        const auto expectNumbers = [](const kelvara::testing::ReadTable& t, std::size_t from,
                                      bool numbers, const std::string& what) {
            // A fatal check inside the lambda leaves only the lambda. The test goes on with the
            // next table.
            ASSERT_GT(t.columns.size(), from) << what;
            for (std::size_t f = from; f < t.columns.size(); ++f)
                for (const double v : t.columns[f])
                    EXPECT_EQ(std::isfinite(v), numbers) << what << " " << t.fields[f] << " " << v;
        };
        const fs::path l4 = dir / "cast01_L4.hdf";
        // The loop below checks only the tables it finds. Counting them makes a missing table a
        // failure instead of a silent pass.
        std::size_t tables = 0;
        for (const auto& [group, name, numbers] :
             {std::tuple{"Water Leaving Radiances", "Lw", c.profilerNumbers},
              std::tuple{"Water Leaving Radiances", "Lwn", c.profilerNumbers && c.referenceNumbers},
              std::tuple{"Surface Reflectances", "RFL", c.profilerNumbers && c.referenceNumbers},
              std::tuple{"Surface Remote Sensing Reflectances", "RSR",
                         c.profilerNumbers && c.referenceNumbers}})
            for (const auto& [n, t] : kelvara::testing::readGroup(l4, group))
                if (n == name) {
                    ++tables;
                    // These tables have no leading column to skip, so each column is checked from
                    // index 0.
                    expectNumbers(t, 0, numbers, n);
                }
        EXPECT_EQ(tables, 4u);
        std::size_t estimates = 0;
        for (const auto& [name, t] : kelvara::testing::readGroup(l4, "Chlorophyll Estimates")) {
            // The Morel profile is not one of the surface estimates this test is about and is left
            // out of the count.
            if (name == "Morel_Chl") continue;
            // Column 0 is passed over; the estimates start at column 1.
            for (std::size_t f = 1; f < t.fields.size(); ++f) {
                ++estimates;
                // The field name tells the divisor. An estimate against ES needs light in both
                // instruments, one against ED(0+) only in the profiler. In the third case the
                // first kind is therefore NaN and the second a number.
                const bool fromEs = t.fields[f].find("/ES") != std::string::npos;
                ASSERT_EQ(t.columns[f].size(), 1u);
                EXPECT_EQ(std::isfinite(t.columns[f][0]),
                          c.profilerNumbers && (!fromEs || c.referenceNumbers))
                    << name << " " << t.fields[f] << " " << t.columns[f][0];
            }
        }
        // Two estimates, OC2 and Gordon, each against two divisors.
        EXPECT_EQ(estimates, 4u);
        for (const std::string& line : c.lines) {
            EXPECT_NE(out.find(line), std::string::npos) << line << out;
            // The first and the last match are the same, so the line appears exactly once.
            EXPECT_EQ(out.find(line), out.rfind(line)) << line;
        }
        std::size_t named = 0;
        for (auto at = out.find(" no light at "); at != std::string::npos;
             at = out.find(" no light at ", at + 1))
            ++named;
        // Counts each mention of missing light in the console, so a line that is not in the list
        // fails as well. For the fully lit case this requires that there is none.
        EXPECT_EQ(named, c.lines.size()) << out;
    }
}

}  // namespace
