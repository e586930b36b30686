// The light-field products of one table each: the energy fluxes and the photosynthetically
// available radiation, their integrals and the tables they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level4/energyflux.h"
#include "kelvara/level4/photosyntheticradiation.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using kelvara::testing::readWrittenGroups;
using kelvara::testing::WrittenGroup;
using platform::runtime::CapturePrint;
using platform::runtime::feval;
using platform::runtime::Value;
constexpr double kNaNLight = std::numeric_limits<double>::quiet_NaN();
// The tests expect PAR to be this factor times the integral of wavelength times value from 400 to
// 700 nm. For a constant 1 that integral is (700^2 - 400^2) / 2 = 165000, the number used
// throughout the checks.
constexpr double kParFactor = 8.355108835736472e-05;

// Instrument records: element `i` gets table `name` with these wavelengths, one row of values
// per record (each row `values` times the record's number), tags and, when given, depths.
struct Records {
    // Starts with no element. Each call of instrument appends one, and table writes to the last,
    // so instrument has to be called before the first table.
    Value I = Value::structArray(1, 0);
    void instrument(const std::string& type) {
        const std::size_t i = I.numel();
        I.setStructElement(i, Value::record({{"type", Value(type)}}));
        I.setField("vdataNames", Value::cell(1, 0), i);
    }
    // The tag goes into both time columns, the date tag being 2024000 + tag, so a test can tell
    // from a written Datetag which table the product took its times from. Record r, counted from
    // 0, gets depth 1 + r.
    void table(const std::string& name, const std::vector<double>& wavelengths,
               const std::vector<double>& values, std::size_t records, double tag,
               bool withDepth = true) {
        const std::size_t i = I.numel() - 1;
        Value names = I.field("vdataNames", i);
        names.appendCell(Value(name));
        I.setField("vdataNames", names, i);
        std::vector<double> data(records * values.size()), depth, dt(records, 2024000 + tag),
            tt(records);
        for (std::size_t r = 0; r < records; ++r) {
            tt[r] = 1e8 + tag * 1000 + static_cast<double>(r);
            if (withDepth) depth.push_back(1.0 + static_cast<double>(r));
            // Values are laid out column by column, as Value::matrix takes them. With 4 records,
            // channel 1 of record 2 sits at 1 * 4 + 2 = 6. The factor r + 1 makes the first record
            // equal to the given values and the second twice as large.
            for (std::size_t k = 0; k < values.size(); ++k)
                data[k * records + r] = values[k] * static_cast<double>(r + 1);
        }
        // Without depths the field is still set, but to an empty value.
        I.setField(name + "_depth", depth.empty() ? Value() : Value::column(depth), i);
        I.setField(name + "_timetag2", Value::column(tt), i);
        I.setField(name + "_datetag", Value::column(dt), i);
        I.setField(name + "_data", Value::matrix(records, values.size(), data), i);
        I.setField(name + "_wavelengths", Value::row(wavelengths), i);
    }
};

// Calls the integral by name as a function local to energyflux, with a single record laid out as
// one row, so the one output is a scalar.
double fluxOf(const std::vector<double>& wavelengths, const std::vector<double>& values) {
    const auto r =
        feval("localEnergyFluxCalculation", 1,
              {Value::matrix(1, values.size(), values), Value::row(wavelengths)}, "energyflux");
    return r[0].scalarValue();
}

// The flux is 0.01 times the trapezoid integral from 400 to 700 nm. Where no sample stands at a
// limit, the nearest sample inside supplies the value there; if all samples lie on one side of the
// range, the closest one fills it all.
TEST(EnergyFluxIntegral, EndsTakeTheNearestSampleInside) {
    // In the last case the 395 nm sample is dropped and 400 nm takes the 20 measured at 420 nm: 20
    // * 20 + 280 * 160 = 45200, times 0.01 gives 452. In the first, 0.01 * 300 * 2 = 6.
    const struct {
        std::vector<double> wl, values;
        double flux;
    } cases[] = {
        {{412, 500, 683}, {2, 2, 2}, 6},                          // a constant c gives 3c
        {{710, 750, 800}, {5, 1, 1}, 15},                         // wholly above 700 nm
        {{300, 350, 390}, {1, 1, 5}, 15},                         // wholly below 400 nm
        {{500}, {4}, 12},                                         // one wavelength
        {{400, 500, 700}, {0, 100, 300}, 450},                    // linear: exact
        {{350, 400, 550, 700, 750}, {99, 0, 150, 300, 99}, 450},  // outside samples dropped
        {{395, 420, 700}, {99, 20, 300}, 0.01 * (20 * 20 + 280 * (20 + 300) / 2.0)},
    };
    // The wavelength printed on failure identifies the case. In the NaN check that follows, the
    // middle sample counts as about zero, so each half contributes 150 * 0.5 = 75 and the flux is
    // 1.5, where a middle sample of 1 would give 3.
    for (const auto& c : cases) EXPECT_NEAR(fluxOf(c.wl, c.values), c.flux, 1e-9) << c.wl[0];
    // A NaN sample counts as almost nothing.
    EXPECT_NEAR(fluxOf({400, 550, 700}, {1, kNaNLight, 1}), 0.01 * 150, 1e-9);
}

// Unlike the energy flux, each sample is weighted by its wavelength before the integration. The
// function returns two outputs: first an error flag, then the PAR, which is empty when the flag is
// 1.
TEST(ParIntegral, PhotonsOver400To700) {
    const auto par = [](const std::vector<double>& wl, const std::vector<double>& values) {
        return feval("localParCalculation", 2,
                     {Value::matrix(1, values.size(), values), Value::row(wl)},
                     "photosyntheticradiation");
    };
    // With ones the integrand is the wavelength itself, which is linear, so three samples are
    // enough for the exact result: 150 * 475 + 150 * 625 = 165000.
    EXPECT_NEAR(par({400, 550, 700}, {1, 1, 1})[1].scalarValue(), 165000 * kParFactor, 1e-9);
    // Channels from 410 to 690 nm must still give the full 165000, so the integral reaches out to
    // 400 and 700 nm instead of stopping at the outermost samples.
    std::vector<double> wl, ones;
    for (double w = 410; w <= 690; w += 10) wl.push_back(w), ones.push_back(1);
    EXPECT_NEAR(par(wl, ones)[1].scalarValue(), 165000 * kParFactor, 1e-9);
    // 399.5 and 700.4 count; 399.4 and 700.5 do not, leaving two channels: no PAR.
    EXPECT_NEAR(par({399.5, 550, 700.4}, {1, 1, 1})[1].scalarValue(), 165000 * kParFactor, 0.05);
    // The limits behave like rounding to whole nanometres: 399.5 and 700.4 round into the range,
    // 399.4 and 700.5 round out of it. The wider tolerance of the check before this one covers an
    // integral taken over 399.5 to 700.4, which would be larger by about 0.04.
    const auto two = par({399.4, 500, 600, 700.5}, {1, 1, 1, 1});
    EXPECT_EQ(two[0].scalarValue(), 1);
    EXPECT_TRUE(two[1].isEmpty());
    // Only finiteness is asked for here: one NaN sample must not turn the whole integral into NaN.
    EXPECT_TRUE(std::isfinite(par({400, 550, 700}, {1, kNaNLight, 1})[1].scalarValue()));
    // Two records: a column, one PAR each.
    const auto rows = feval("localParCalculation", 2,
                            {Value::matrix(2, 3, {1, 2, 1, 2, 1, 2}), Value::row({400, 550, 700})},
                            "photosyntheticradiation");
    // The matrix was filled by columns, so record one is all ones and record two all twos. Index 1
    // is the second record and must be double.
    ASSERT_EQ(rows[1].rows(), 2u);
    EXPECT_NEAR(rows[1].number(1), 2 * 165000 * kParFactor, 1e-9);
}

// Gives each test its own folder, named after the process and the test, so that tests running side
// by side do not share x_L4.hdf.
class LightField : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("l4_lightfield_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left over from an earlier process with the same number is cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Runs a product on a new Level 4 file and returns what can be read back from it. The file is
    // committed before it is opened again, so the checks see the finished file and not the
    // product's state in memory.
    template <class Product>
    std::vector<WrittenGroup> written(Product product) {
        const fs::path path = dir / "x_L4.hdf";
        auto file = kelvara::hdf4::File::create(path);
        EXPECT_TRUE(file.ok());
        product(*file);
        EXPECT_TRUE(file->commit().ok());
        return readWrittenGroups(path.string());
    }
    fs::path dir;
};

// Samples at both limits and in the middle, so nothing has to be filled in at the ends: a constant
// c gives a flux of exactly 3c and a PAR of 165000 * c * kParFactor.
const std::vector<double> kWl{400, 550, 700};

// Upward and downward light differ tenfold in each pair, and each of the four tables has its own
// tag, so a swapped column or a wrong time source changes a checked number.
TEST_F(LightField, EnergyFluxesOfProfilerAndReference) {
    Records rec;
    rec.instrument("Profiler");
    rec.table("EU_downcast", kWl, {1, 1, 1}, 4, 1);
    rec.table("ED_downcast", kWl, {10, 10, 10}, 4, 2);
    rec.instrument("Reference");
    rec.table("EV", kWl, {2, 2, 2}, 4, 3, false);
    rec.table("ES", kWl, {20, 20, 20}, 4, 4, false);
    const auto groups = written([&](kelvara::hdf4::File& f) { kelvara::energyflux(rec.I, f); });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Energy Fluxes");
    ASSERT_EQ(groups[0].tables.size(), 1u);
    const auto& t = groups[0].tables[0];
    EXPECT_EQ(t.name, "EnergyFluxes");
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "EU", "ED",
                                                  "Net (ED-EU)", "EV", "ES", "Net (ES-EV)"}));
    EXPECT_EQ(t.units, (std::vector<std::string>{"None", "None", "m", "w/m^2", "w/m^2", "w/m^2",
                                                 "w/m^2", "w/m^2", "w/m^2"}));
    EXPECT_EQ(t.columns[0][0], 2024004);  // the reference's ES was read last
    EXPECT_EQ(t.columns[2], (std::vector<double>{1, 2, 3, 4}));
    // The second record of EU holds 2 in each channel. ED holds 20 there and gives 60, so the net
    // column is 60 - 6 = 54.
    EXPECT_NEAR(t.columns[3][1], 6, 1e-12);   // EU: 3 * 2
    EXPECT_NEAR(t.columns[5][1], 54, 1e-12);  // ED - EU
    // Fourth record of the reference: ES is 20 * 4 = 80 and EV 2 * 4 = 8, which makes 240 - 24 =
    // 216.
    EXPECT_NEAR(t.columns[8][3], 3 * 80 - 3 * 8, 1e-12);

    // An independent reader sees the same table.
    const std::string hdp = kelvara::testing::onPath("hdp");
    // The skip comes after the checks made through the library, so a machine without the tool
    // loses only this second reading.
    if (hdp.empty()) GTEST_SKIP() << "hdp (hdf4-tools) is not installed";
    const auto vd = kelvara::testing::runProgram(
        hdp, {"dumpvd", "-n", "EnergyFluxes", (dir / "x_L4.hdf").string()});
    ASSERT_EQ(vd.status, 0) << vd.output;
    EXPECT_NE(vd.output.find("number of records = 4;"), std::string::npos) << vd.output;
    EXPECT_NE(vd.output.find("fields = [Datetag, Timetag2, Depth, EU, ED, Net (ED-EU), EV, ES, "
                             "Net (ES-EV)];"),
              std::string::npos)
        << vd.output;
    const auto vg = kelvara::testing::runProgram(hdp, {"dumpvg", (dir / "x_L4.hdf").string()});
    EXPECT_NE(vg.output.find("Energy Fluxes"), std::string::npos) << vg.output;
}

TEST_F(LightField, EnergyFluxesFromRadiancesAndNames) {
    Records rec;
    rec.instrument("Profiler");
    rec.table("LU_downcast", kWl, {1, 1, 1}, 2, 1);
    rec.table("ED_downcast", kWl, {10, 10, 10}, 2, 2);
    auto t = written([&](kelvara::hdf4::File& f) { kelvara::energyflux(rec.I, f); });
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].tables[0].fields, (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "EU",
                                                               "ED", "Net (ED-EU)"}));
    // With no EU table, EU is made from the radiance LU times 4.5: the first record gives a flux
    // of 3 * 1 * 4.5 = 13.5.
    EXPECT_NEAR(t[0].tables[0].columns[3][0], 3 * 4.5, 1e-12);

    // A reference only, its names in lower case: the fields are read as stored.
    Records ref;
    ref.instrument("Reference");
    ref.table("es", kWl, {20, 20, 20}, 3, 4, false);
    ref.table("ls", kWl, {1, 1, 1}, 3, 5, false);
    t = written([&](kelvara::hdf4::File& f) { kelvara::energyflux(ref.I, f); });
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].tables[0].fields,
              (std::vector<std::string>{"Datetag", "Timetag2", "EV", "ES", "Net (ES-EV)"}));
    // The ls table takes the part of EV in the same way. The third record holds 3, so 3 * 4.5 * 3
    // = 40.5.
    EXPECT_NEAR(t[0].tables[0].columns[2][2], 3 * 4.5 * 3, 1e-12);

    // EV_downcast pairs with ES_downcast, not ES.
    Records pair;
    pair.instrument("Reference");
    pair.table("ES", kWl, {50, 50, 50}, 2, 6, false);
    pair.table("EV_downcast", kWl, {1, 1, 1}, 2, 7, false);
    pair.table("ES_downcast", kWl, {20, 20, 20}, 2, 8, false);
    t = written([&](kelvara::hdf4::File& f) { kelvara::energyflux(pair.I, f); });
    ASSERT_EQ(t.size(), 1u);
    // ES_downcast gives 3 * 20 = 60, while a pairing with ES would give 150. The date tag 2024008
    // confirms the choice, as tag 8 belongs to ES_downcast.
    EXPECT_NEAR(t[0].tables[0].columns[3][0], 60, 1e-12);
    EXPECT_EQ(t[0].tables[0].columns[0][0], 2024008);

    // ED without an upward partner, nothing else: no vgroup at all.
    Records ed;
    ed.instrument("Profiler");
    ed.table("ED_downcast", kWl, {10, 10, 10}, 2, 2);
    // Captures the console so that the silence of the product can be checked along with the
    // missing vgroup.
    CapturePrint out;
    EXPECT_TRUE(written([&](kelvara::hdf4::File& f) { kelvara::energyflux(ed.I, f); }).empty());
    EXPECT_EQ(out.text(), "");
}

// The light level is measured against the surface spectrum in the products' record, not against
// the PAR(0+) of the reference.
TEST_F(LightField, ParOfProfilerAndReferenceWithLightLevel) {
    Records rec;
    rec.instrument("Profiler");
    rec.table("ED_downcast", kWl, {1, 1, 1}, 3, 1);
    rec.instrument("Reference");
    rec.table("ES_downcast", kWl, {4, 4, 4}, 3, 2, false);
    // A constant surface value of 5, different from the reference's 4, 8 and 12, so that the
    // divisor of the light level can be recognised.
    const Value Products = Value::record({{"ES_downcast_data_surf", Value::row({5, 5, 5})},
                                          {"ES_downcast_data_surf_wavelengths", Value::row(kWl)}});
    const auto groups = written([&](kelvara::hdf4::File& f) {
        kelvara::photosyntheticradiation(rec.I, kelvara::Products::fromValue(Products), f);
    });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Photosynthetically Available Radiation");
    const auto& t = groups[0].tables[0];
    EXPECT_EQ(t.name, "PAR");
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "PAR(Z)",
                                                  "PAR(0+)", "LightLevel"}));
    EXPECT_EQ(t.units,
              (std::vector<std::string>{"None", "None", "m", "uMol/m^2s", "uMol/m^2s", "%"}));
    EXPECT_EQ(t.columns[0][0], 2024002);
    EXPECT_EQ(t.columns[2], (std::vector<double>{1, 2, 3}));
    EXPECT_NEAR(t.columns[3][1], 2 * 165000 * kParFactor, 1e-9);
    EXPECT_NEAR(t.columns[4][2], 12 * 165000 * kParFactor, 1e-9);
    // The second record of ED is 2, so the level is 100 * 2 / 5 = 40 %. Dividing by that record's
    // PAR(0+), where ES is 8, would give 25.
    EXPECT_NEAR(t.columns[5][1], 100 * 2.0 / 5, 1e-9);
}

// Takes the sources of PAR away one after another. The profiler's part depends on a surface
// spectrum, while the reference's PAR(0+) does without one and has to survive each time.
TEST_F(LightField, ParSourcesMissingOrFailing) {
    Records rec;
    rec.instrument("Profiler");
    rec.table("ED_downcast", kWl, {1, 1, 1}, 3, 1);
    rec.instrument("Reference");
    rec.table("ES", kWl, {4, 4, 4}, 2, 2, false);
    // No surface field, or no record at all: the profiler gives nothing, the reference PAR(0+).
    for (const Value& Products : {Value(), Value::record({{"LU_downcast_K", Value(1.0)}})}) {
        const auto groups = written([&](kelvara::hdf4::File& f) {
            kelvara::photosyntheticradiation(rec.I, kelvara::Products::fromValue(Products), f);
        });
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].tables[0].fields,
                  (std::vector<std::string>{"Datetag", "Timetag2", "PAR(0+)"}));
        EXPECT_EQ(groups[0].tables[0].units,
                  (std::vector<std::string>{"None", "None", "uMol/m^2s"}));
    }
    // The ED surface field serves when ES's is missing; a surface spectrum that cannot be
    // integrated drops PAR(Z) with its line, the columns staying named.
    const Value edSurf = Value::record({{"ED_downcast_data_surf", Value::row({1, 1})},
                                        {"ED_downcast_data_surf_wavelengths", Value::row(kWl)}});
    CapturePrint out;
    const auto groups = written([&](kelvara::hdf4::File& f) {
        kelvara::photosyntheticradiation(rec.I, kelvara::Products::fromValue(edSurf), f);
    });
    // The whole text is compared, so the failure is told once and nothing else is printed. The
    // cause is a spectrum of two values beside three wavelengths.
    EXPECT_EQ(out.text(),
              "PhotosyntheticRadiation: Profiler PAR(0+) calculation failed. Check "
              "level 3a processing parameters.\n");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tables[0].fields,
              (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "PAR(0+)"}));
    // Nothing to compute: no vgroup.
    Records none;
    // With channels at 400 and 700 nm alone the integral has fewer than the three it needs, and
    // there is no profiler to fall back on.
    none.instrument("Reference");
    none.table("ES", {400, 700}, {4, 4}, 2, 2, false);
    EXPECT_TRUE(written([&](kelvara::hdf4::File& f) {
                    kelvara::photosyntheticradiation(none.I, kelvara::Products::fromValue(edSurf),
                                                     f);
                }).empty());
}

}  // namespace
