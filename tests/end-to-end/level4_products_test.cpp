// The reflectance, chlorophyll and profile products of a batch run from raw to Level 4, checked
// with an independent reader and against the light field the simulator cast its profiler
// through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/level4/read_fit.h"
#include "platform/runtime/entrypoints.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::findTable;
using kelvara::testing::runProgram;
using kelvara::testing::WrittenGroup;
using kelvara::testing::WrittenTable;

namespace {

// The simulator's light field per channel (412, 443, 490, 555, 665 nm): Ed and Lu just below the
// surface and their attenuation.
const std::vector<double> kEd0 = {95, 110, 110, 105, 80};
const std::vector<double> kLu0 = {1.6, 1.9, 2.0, 1.4, 0.5};
constexpr double kKd490 = 0.025;

// The Morel 2001 table value at 490 nm, from the installation's table.
double at490(const fs::path& table) {
    const kelvara::ReadFitResult r = kelvara::read_fit(table.string());
    // The wavelength is matched exactly, with no interpolation, so the table must have a row at
    // 490 itself.
    for (std::size_t k = 0; k < r.x.size(); ++k)
        if (r.x[k] == 490) return r.y[k];
    // Without such a row the result is NaN, which carries into the chlorophyll bounds. Comparisons
    // with NaN are false, so the test fails instead of passing on a made-up bound.
    return NAN;
}

// Fixture that builds a whole job on disk for each test: tables and settings, raw files, and the
// working folder the program runs in. A derived fixture changes the job by overriding job(), and
// the tests read the results from root / "raw".
class Level4Products : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name make the folder unique, so tests running side by side
        // in separate processes don't share files.
        root = fs::temp_directory_path() /
               ("kelvara_e2e4_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an interrupted run may have the same name.
        // Old output in it could satisfy the checks for existing files.
        fs::remove_all(root);
        fs::create_directories(root / "work");
        // The installation's tables beside the program, in the folder it runs in.
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
        // This must follow the creation of "work", since an override of job() may put files there.
        // It must also precede writeSample, which takes the sample it returns.
        sample = job();
        raws = sim::writeSample(root / "appdata", root / "raw", sample);
    }
    void TearDown() override { fs::remove_all(root); }

    virtual sim::Sample job() const { return {}; }

    // Runs the program as a separate process on the whole raw folder, up to the given level.
    // APPDATA points into the test's folder, so the settings used are those written by SetUp and
    // not those of the person running the test.
    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(KELVARA_EXE,
                          {"-I", sample.contextName, "-P", sample.parameterSetName, "-R",
                           (root / "raw").string(), "-L", level},
                          {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    fs::path root;
    sim::Sample sample;
    std::vector<std::string> raws;
};

// The water job, with the installation's solar table in the folder kelvara runs in.
class Level4WaterProducts : public Level4Products {
  protected:
    // Besides returning the sample, this writes into root / "work", so it can only be called once
    // SetUp has set root and made that folder.
    sim::Sample job() const override {
        kelvara::testing::installSolarTable(root / "work");
        return sim::waterSample();
    }
};

// hdp lists the chlorophyll and profile vgroups of every cast; the remote-sensing reflectance
// profile is Lu0 / Ed0 of the simulated light at every depth, the Morel 2001 chlorophyll the
// inversion of its attenuation at 490 nm, and the SeaBAM OC2 estimate (when the surface
// reflectances are in the build) the band ratio of that light.
TEST_F(Level4Products, ChlorophyllAndReflectanceProfilesOfTheSimulatedCast) {
    if (!platform::runtime::findEntryPoint("profilerregression"))
        GTEST_SKIP() << "no K values in this build";
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* product :
         {"seabamoc2pigmentsurface", "gordonpigmentsurface", "morelpigmentprofile",
          "remotesensingreflectanceprofile", "reflectanceprofile"})
        EXPECT_EQ(run.output.find(std::string(product) + " not available"), std::string::npos)
            << run.output;
    // The listing by hdp is an extra check: where the tool is not on the path it is left out, and
    // the tables are still checked through readWrittenGroups.
    const bool hdp = !kelvara::testing::onPath("hdp").empty();

    const fs::path work = root / "work";
    // The model inverted here is K = Kw + chi * chl^e, so chl = ((K - Kw) / chi)^(1 / e). The
    // bounds take K as 0.99 * 0.025 = 0.02475 and 1.01 * 0.025 = 0.02525.
    const double Kw = at490(work / "MOR2001KW.FIT"), chi = at490(work / "MOR2001CHI.FIT"),
                 e = at490(work / "MOR2001EPS.FIT");
    // K within 1 % of the simulated attenuation bounds the chlorophyll it inverts to.
    const double chlLow = std::pow((0.99 * kKd490 - Kw) / chi, 1 / e),
                 chlHigh = std::pow((1.01 * kKd490 - Kw) / chi, 1 / e);
    // Indices 2 and 3 are 490 and 555 nm. The ratio is (2.0 / 110) / (1.4 / 105) = 1.364, so R is
    // about 0.1347 and the estimate below comes to about 0.931.
    const double R = std::log10((kLu0[2] / kEd0[2]) / (kLu0[3] / kEd0[3]));
    const double oc2 =
        std::pow(10.0, 0.2974 - 2.2429 * R + 0.8358 * R * R - 0.0077 * R * R * R) - 0.0929;

    std::size_t casts = 0;
    for (const std::string& raw : raws) {
        // Cuts the four characters of ".raw"; the output files are named from what remains, as in
        // base + "_L4.hdf".
        const std::string base = raw.substr(0, raw.size() - 4);
        // The default sample also holds recordings with other names, such as tilt01.raw and
        // soak01.raw, which this test passes over.
        if (!base.starts_with("cast")) continue;
        ++casts;
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L4.hdf");
        ASSERT_TRUE(fs::exists(file)) << run.output;
        // The Level 3a file supplies what Level 4 was made from: the depths its profiles must
        // share, and whether there is an upwelling irradiance table at all.
        const auto level3a =
            kelvara::testing::readWrittenGroups((root / "raw" / (base + "_L3a.hdf")).string());
        const bool eu = findTable(level3a, "Profiler", "EU_downcast") != nullptr;
        if (hdp) {
            const std::string listed =
                runProgram(kelvara::testing::onPath("hdp"), {"dumpvg", "-h", file.string()}).output;
            std::vector<std::string> groups = {"Chlorophyll Estimates",
                                               "Remote Sensing Reflectance Profiles"};
            // Reflectance needs Eu as well as Ed, so its vgroup is expected only for a cast whose
            // Level 3a file has EU_downcast.
            if (eu) groups.push_back("Reflectance Profiles");
            for (const std::string& group : groups)
                EXPECT_NE(listed.find("name = " + group + ";"), std::string::npos) << group << "\n"
                                                                                   << listed;
        }
        const auto level4 = kelvara::testing::readWrittenGroups(file.string());

        const WrittenTable* rsr = findTable(level4, "Remote Sensing Reflectance Profiles", "RSR");
        const WrittenTable* ed = findTable(level3a, "Profiler", "ED_downcast");
        ASSERT_TRUE(rsr && ed);
        // Asserted, not just expected, because the loop below reads column 1 + c for each channel
        // and would run past the end of a shorter table.
        ASSERT_EQ(rsr->fields, (std::vector<std::string>{"Depth", "412.00", "443.00", "490.00",
                                                         "555.00", "665.00"}));
        // The depths must be equal to the last bit: the product stays on the Level 3a depths and
        // is not resampled.
        EXPECT_EQ(rsr->columns[0], ed->columns.at(2));
        // The tolerance is 0.5 % of the expected ratio: at 490 nm, 2.0 / 110 = 0.01818, give or
        // take 0.00009.
        for (std::size_t c = 0; c < kEd0.size(); ++c)
            for (std::size_t r = 0; r < rsr->columns[0].size(); ++r)
                EXPECT_NEAR(rsr->columns[1 + c][r], kLu0[c] / kEd0[c], 0.005 * kLu0[c] / kEd0[c])
                    << rsr->fields[1 + c] << " at " << rsr->columns[0][r] << " m";

        const WrittenTable* morel = findTable(level4, "Chlorophyll Estimates", "Morel_Chl");
        ASSERT_TRUE(morel);
        EXPECT_EQ(morel->fields, (std::vector<std::string>{"Depth", "490"}));
        EXPECT_EQ(morel->units, (std::vector<std::string>{"m", "ug/l"}));
        EXPECT_EQ(morel->columns[0], ed->columns.at(2));
        for (const double chl : morel->columns[1]) {
            EXPECT_GE(chl, chlLow);
            EXPECT_LE(chl, chlHigh);
        }

        if (const WrittenTable* s = findTable(level4, "Chlorophyll Estimates", "SeaBAM_OC2_Chl")) {
            // At least one column must follow the first, or the loop would compare nothing and
            // pass.
            ASSERT_GE(s->columns.size(), 2u);
            for (std::size_t c = 1; c < s->columns.size(); ++c)
                EXPECT_NEAR(s->columns[c].at(0), oc2, 0.01 * oc2) << s->fields[c];
        }
    }
    // Guards against a loop that skipped every recording and so checked nothing.
    EXPECT_EQ(casts, 3u);
}

// Practical salinity from the conductivity ratio, temperature (degrees Celsius) and pressure
// (dbar), written from the published coefficient tables.
double practicalSalinity(double R, double T, double p) {
    const double a[] = {0.0080, -0.1692, 25.3851, 14.0941, -7.0261, 2.7081};
    const double b[] = {0.0005, -0.0056, -0.0066, -0.0375, 0.0636, -0.0144};
    const double c[] = {0.6766097, 2.00564e-2, 1.104259e-4, -6.9698e-7, 1.0031e-9};
    double rt = 0;
    // Horner's scheme from the highest power down. At 15 degrees rt comes to 1, so the temperature
    // factor drops out there.
    for (int k = 4; k >= 0; --k) rt = rt * T + c[k];
    // The pressure correction is exactly 1 at p = 0.
    const double Rp = 1 + p * (2.070e-5 + p * (-6.370e-10 + p * 3.989e-15)) /
                              (1 + 3.426e-2 * T + 4.464e-4 * T * T + R * (4.215e-1 - 3.107e-3 * T));
    const double x = std::sqrt(R / (Rp * rt));
    double S = 0, dS = 0;
    // Sums two polynomials in x, the square root of the corrected ratio, in one pass. At R = 1, T
    // = 15 and p = 0, x is 1 and S is the plain sum of a, 35.0.
    for (int k = 5; k >= 0; --k) {
        S = S * x + a[k];
        dS = dS * x + b[k];
    }
    // The dS term vanishes at 15 degrees, where T - 15 is zero.
    return S + (T - 15) / (1 + 0.0162 * (T - 15)) * dS;
}

// The value of `table`'s field `name`, record r.
double valueOf(const WrittenTable& table, const std::string& name, std::size_t r) {
    for (std::size_t k = 0; k < table.fields.size(); ++k)
        if (table.fields[k] == name) return table.columns[k].at(r);
    // ADD_FAILURE does not stop the test, so the NaN returned next also makes the caller's
    // EXPECT_NEAR fail.
    ADD_FAILURE() << table.name << " has no field " << name;
    return NAN;
}

// The water job from raw to Level 4 in batch: hdp lists every product vgroup of each cast's file;
// the water properties follow the simulated water, their salinity PSS-78 of their own
// temperature, conductivity and depth; the reflectance profile is 100 Eu / Ed of the simulated
// light; turbidity and the volume scattering follow the simulated particle layer.
TEST_F(Level4WaterProducts, EveryProductOfTheWaterJob) {
    // The reference function is tried on two known points before the program's salinity is judged
    // by it. The second, at 40 degrees and 10000 dbar, exercises the temperature and pressure
    // terms that the first leaves at zero.
    ASSERT_NEAR(practicalSalinity(1, 15, 0), 35.0, 1e-4);
    ASSERT_NEAR(practicalSalinity(1.888091, 40, 10000), 40.0, 1e-4);
    const auto run = kelvara("4");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("not available"), std::string::npos) << run.output;
    const std::string hdp = kelvara::testing::onPath("hdp");

    std::size_t casts = 0;
    for (const std::string& raw : raws) {
        const std::string base = raw.substr(0, raw.size() - 4);
        ++casts;
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L4.hdf");
        ASSERT_TRUE(fs::exists(file)) << run.output;
        if (!hdp.empty()) {
            const std::string listed = runProgram(hdp, {"dumpvg", "-h", file.string()}).output;
            for (const char* group :
                 {"K Values", "Surface Optical Data", "Water Leaving Radiances",
                  "Surface Reflectances", "Surface Remote Sensing Reflectances",
                  "Chlorophyll Estimates", "Water Properties",
                  "Remote Sensing Reflectance Profiles", "Reflectance Profiles",
                  "Photosynthetically Available Radiation", "Energy Fluxes", "Scattering"})
                EXPECT_NE(listed.find(std::string("name = ") + group + ";"), std::string::npos)
                    << group << "\n"
                    << listed;
        }
        const auto level4 = kelvara::testing::readWrittenGroups(file.string());

        const WrittenTable* properties = findTable(level4, "Water Properties", "Properties");
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->fields,
                  (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "Tw", "Cond",
                                            "Cond_Ratio", "Salinity", "Density", "Sigma-T"}));
        // With no records the loop below would pass without comparing anything.
        ASSERT_FALSE(properties->columns.at(0).empty());
        for (std::size_t r = 0; r < properties->columns[0].size(); ++r) {
            const double z = valueOf(*properties, "Depth", r), T = valueOf(*properties, "Tw", r),
                         C = valueOf(*properties, "Cond", r);
            SCOPED_TRACE(std::to_string(z) + " m");
            EXPECT_NEAR(T, sim::waterTemperature(z), 0.01);
            EXPECT_NEAR(C, sim::waterConductivity(z), 0.01);
            // Dividing by 42.914, the conductivity of standard seawater at 15 degrees and no
            // pressure, gives the ratio the function takes. The depth in metres stands in for the
            // pressure in dbar.
            EXPECT_NEAR(valueOf(*properties, "Salinity", r), practicalSalinity(C / 42.914, T, z),
                        1e-3);
            EXPECT_NEAR(valueOf(*properties, "Sigma-T", r),
                        valueOf(*properties, "Density", r) - 1000, 1e-9);
        }

        const WrittenTable* rfl = findTable(level4, "Reflectance Profiles", "RFL");
        ASSERT_TRUE(rfl);
        ASSERT_EQ(rfl->fields, (std::vector<std::string>{"Depth", "412.00", "443.00", "490.00",
                                                         "555.00", "665.00"}));
        // There is one channel fewer than fields, as the first field is the depth; channel c is in
        // column 1 + c.
        for (std::size_t c = 0; c + 1 < rfl->fields.size(); ++c) {
            const sim::CastLight light = sim::castLight(c);
            const double expected = 100 * light.Eu0 / light.Ed0;
            for (std::size_t r = 0; r < rfl->columns[0].size(); ++r)
                EXPECT_NEAR(rfl->columns[1 + c][r], expected, 0.005 * expected)
                    << rfl->fields[1 + c] << " at " << rfl->columns[0][r] << " m";
        }

        const WrittenTable* turbidity = findTable(level4, "Scattering", "Turbidity");
        ASSERT_TRUE(turbidity);
        // The value is read by position from the fourth column below, so the number of fields is
        // fixed first.
        ASSERT_EQ(turbidity->fields.size(), 4u);
        for (std::size_t r = 0; r < turbidity->columns[0].size(); ++r) {
            const double z = valueOf(*turbidity, "Depth", r);
            EXPECT_NEAR(turbidity->columns[3][r], sim::turbidity(z), 0.01 * sim::turbidity(z))
                << z << " m";
        }
        const WrittenTable* backscatter = findTable(level4, "Scattering", "BackScatter");
        ASSERT_TRUE(backscatter);
        for (std::size_t r = 0; r < backscatter->columns[0].size(); ++r) {
            const double z = valueOf(*backscatter, "Depth", r);
            for (const double w : {470.0, 700.0}) {
                // The cast to int matters: 470.0 becomes "(470)" and the field "B(470)", while
                // to_string of the double would give "470.000000".
                const std::string label = "(" + std::to_string(static_cast<int>(w)) + ")";
                EXPECT_NEAR(valueOf(*backscatter, "B" + label, r), sim::volumeScattering(w, z),
                            0.01 * sim::volumeScattering(w, z))
                    << label << " at " << z << " m";
            }
        }
    }
    // Unlike the test above, every raw file counts here, so the water job must consist of exactly
    // two recordings.
    EXPECT_EQ(casts, 2u);
}

}  // namespace
