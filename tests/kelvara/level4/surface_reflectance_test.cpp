// Water-leaving radiances, surface reflectances and remote-sensing reflectances, written into a
// new Level 4 file and read back through the level-file API.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kelvara/level4/products.h"
#include "kelvara/level4/reflectancesurface.h"
#include "kelvara/level4/remotesensingreflectancesurface.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/waterleavingradiance.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/value_lists.h"

namespace {

namespace fs = std::filesystem;
using kelvara::Products;
using kelvara::testing::nums;
using kelvara::testing::WrittenGroup;
using platform::runtime::setGlobal;
using platform::runtime::Value;
using Spectrum = std::vector<double>;

constexpr double kAlbedo = 0.043, kRho = 0.021, kN = 1.345;
// Factor that takes an upward radiance from just below the water surface to just above it: 0.979 /
// 1.345² = 0.979 / 1.809025 = 0.5412. SetUp() puts the same three constants into the globals, so
// the expected values in the tests and the calculated ones start from the same numbers.
const double kSurface = (1 - kRho) / (kN * kN);

// Gives each test its own folder, the optical constants as globals, and run(), which calls a
// product on a real file. A test looks at three things: the products returned, the console text,
// and the groups read back from disk. The last two are replaced by every successful run(), so
// check them before calling it again.
class SurfaceProducts : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep the folders apart when several test processes run
        // at the same time.
        dir = fs::temp_directory_path() /
              ("kelvara_surface_products_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would otherwise bring old files,
        // such as a solar table, into a test that needs none.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Globals outlive a test, and some tests below change these three. Setting them here again
        // means that the order of the tests does not matter.
        setGlobal("REFLECTION_ALBEDO", Value(kAlbedo));
        setGlobal("REFLECTANCE_INDEX", Value(kRho));
        setGlobal("REFRACTIVE_INDEX", Value(kN));
        // The solar table is looked up as solar10.dat in this folder, the "10" coming from
        // ET_SOLARSPEC. The name must stay in step with the one in writeSolarTable().
        setGlobal("INSTALL_PATH", Value(dir.string()));
        setGlobal("ET_SOLARSPEC", Value("10"));
    }
    void TearDown() override {
        // The folder is about to go, so the path to it is emptied first. The other globals keep
        // their values until the next SetUp() overwrites them.
        setGlobal("INSTALL_PATH", Value());
        fs::remove_all(dir);
    }

    // A solar table from 400 to 700 nm: F0 = 100 + (w - 400) / 10.
    void writeSolarTable() const {
        std::ofstream out(dir / "solar10.dat");
        // The grid has a step of 10 nm, so a channel such as 412 nm falls between two lines: 101
        // at 410 and 102 at 420 give 101.2. The lines end in CR LF, which the reader has to
        // accept.
        for (int w = 400; w <= 700; w += 10) out << w << " " << 100 + (w - 400) / 10.0 << "\r\n";
    }

    // Runs `product` on a new Level 4 file and keeps the console text and the written groups.
    template <class F>
    void run(F product) {
        // Capturing starts before the file is created, so console also holds what is printed while
        // creating and committing it.
        platform::runtime::CapturePrint capture;
        {
            // The inner block ends the life of the file object before the file is read back below.
            kelvara::hdf4::File file =
                std::move(kelvara::hdf4::File::create(dir / "out_L4.hdf").value());
            product(file);
            // In a helper, ASSERT leaves the helper and not the test. After a failed commit,
            // console and groups still hold what they held before this run.
            ASSERT_TRUE(file.commit().ok());
        }
        console = capture.text();
        groups = kelvara::testing::readWrittenGroups((dir / "out_L4.hdf").string());
    }

    // Gives the first group of that name, or null. The pointer goes into groups, so the next run()
    // makes it invalid.
    const WrittenGroup* group(const std::string& name) const {
        for (const WrittenGroup& g : groups)
            if (g.name == name) return &g;
        return nullptr;
    }
    // Names in the order in which the tables were written, with repeats kept. A missing group
    // gives an empty list, so a comparison fails with a readable message instead of following a
    // null pointer.
    std::vector<std::string> tableNames(const std::string& name) const {
        std::vector<std::string> names;
        if (const WrittenGroup* g = group(name))
            for (const auto& t : g->tables) names.push_back(t.name);
        return names;
    }
    // The tables are read back column by column, one column per wavelength. Taking row 0 of each
    // column turns the first record back into a spectrum; at() throws if a column has no rows.
    static Spectrum record(const kelvara::testing::WrittenTable& t) {
        Spectrum r;
        for (const auto& c : t.columns) r.push_back(c.at(0));
        return r;
    }

    fs::path dir;
    std::string console;
    std::vector<WrittenGroup> groups;
};

// NaN is a result here, meaning "no partner at this wavelength", and it is compared by kind
// because NaN is never near anything, itself included. The size check comes first since the loop
// indexes got by the length of want. The looser tolerances passed by some tests belong to expected
// values rounded to four decimals.
void expectSpectrum(const Spectrum& got, const Spectrum& want, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        if (std::isnan(want[k]))
            EXPECT_TRUE(std::isnan(got[k])) << "at " << k;
        else
            EXPECT_NEAR(got[k], want[k], tol) << "at " << k;
}

// Profiler and reference spectra for the pairing tests. With the 2 nm limit, 412 pairs with 411 (1
// nm away) and 443 with 443.5 (0.5 nm away), while 490 is 46.5 nm from its nearest reference
// channel. Pairing by position instead would divide the 412 nm radiance by 150 and not by 110.
Products surfaceValues() {
    Products p;
    p.set("LU_downcast_data_surf", Value::row({2.0, 1.5, 1.0}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443, 490}));
    p.set("ED_downcast_data_surf", Value::row({100, 120, 140}));
    p.set("ED_downcast_data_surf_wavelengths", Value::row({412, 443, 490}));
    // The reference's channels lie beside the profiler's, in another order, one missing.
    p.set("ES_downcast_data_surf", Value::row({150, 110}));
    p.set("ES_downcast_data_surf_wavelengths", Value::row({443.5, 411}));
    return p;
}

// --- The products' vgroup ----------------------------------------------------------------------

TEST_F(SurfaceProducts, AProductGroupOpensOnceAndHoldsItsTablesWithTheirUnits) {
    run([&](kelvara::hdf4::File& file) {
        // Constructing the group does not touch the file yet; the vgroup is made by the first
        // open() that succeeds.
        kelvara::level4::ProductGroup group(file.id(), "Scratch",
                                            {{"Integration Points", Value("5")}});
        EXPECT_FALSE(group.isOpen());
        // A vgroup that cannot be made is tried again by the next table.
        kelvara::hdf4::setFaultPlan({0, "Vattach", 1});
        EXPECT_FALSE(group.open());
        kelvara::hdf4::clearFaultPlan();
        EXPECT_TRUE(group.open());
        // Opening an open group succeeds and makes no second vgroup, which the group count of 1
        // below confirms.
        EXPECT_TRUE(group.open());
        EXPECT_TRUE(group.writeTable("K_ED", {{"Depth", "m", Value::row({1, 2})},
                                              {"412.00", "/m", Value::row({0.5, 0.25})}}));
        group.writeSpectrum("RFL", {412, 443.5}, {3}, "%");
        // A spectrum without wavelengths writes no table: "None" does not appear among the table
        // names below.
        group.writeSpectrum("None", {}, {}, "%");
        group.close();
        EXPECT_FALSE(group.isOpen());
    });
    // The whole console text is compared, so the one failed open() must print one line and the
    // later calls nothing.
    EXPECT_EQ(console, "OpenNewVgroup: Unable to attach Vgroup to hdf file\n");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Scratch");
    EXPECT_EQ(groups[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"Integration Points", "5"}}));
    ASSERT_EQ(tableNames("Scratch"), (std::vector<std::string>{"K_ED", "RFL"}));
    const kelvara::testing::WrittenTable& k = groups[0].tables[0];
    EXPECT_EQ(k.fields, (std::vector<std::string>{"Depth", "412.00"}));
    EXPECT_EQ(k.units, (std::vector<std::string>{"m", "/m"}));
    EXPECT_EQ(k.columns, (std::vector<Spectrum>{{1, 2}, {0.5, 0.25}}));
    const kelvara::testing::WrittenTable& rfl = groups[0].tables[1];
    // Field names are the wavelengths with two decimals, so 443.5 becomes "443.50".
    EXPECT_EQ(rfl.fields, (std::vector<std::string>{"412.00", "443.50"}));
    EXPECT_EQ(rfl.units, (std::vector<std::string>{"%", "%"}));
    // A wavelength without a value gets NaN.
    expectSpectrum(record(rfl), {3, NAN});
}

// --- Water-leaving radiances -------------------------------------------------------------------

TEST_F(SurfaceProducts, WaterLeavingRadiancesPairEachIrradianceByWavelength) {
    writeSolarTable();
    Products out;
    run([&](kelvara::hdf4::File& file) {
        out = kelvara::waterleavingradiance(surfaceValues(), file);
    });
    // Lw is the radiance times kSurface, for example 2.0 x 0.5412 = 1.0824 at 412 nm.
    const Spectrum lw = {2.0 * kSurface, 1.5 * kSurface, 1.0 * kSurface};
    expectSpectrum(nums(out.get("LW_LU_downcast_data_surf")), lw);
    EXPECT_EQ(nums(out.get("LW_LU_downcast_data_surf_wavelengths")), (Spectrum{412, 443, 490}));
    // F0 is taken from the solar table at the radiance's wavelengths: 100 + 12 / 10 = 101.2 at 412
    // nm.
    const Spectrum f0 = {101.2, 104.3, 109};
    expectSpectrum(nums(out.get("F0_ED_downcast")), f0);
    // Lwn = Lw x F0 / E. At 412 nm with ED that is 1.0824 x 101.2 / 100 = 1.095.
    expectSpectrum(nums(out.get("Lwn_LU_ED_downcast")),
                   {lw[0] * f0[0] / 100, lw[1] * f0[1] / 120, lw[2] * f0[2] / 140});
    // 412 meets 411, 443 meets 443.5; 490 has no partner within 2 nm.
    const Spectrum lwnEs = {lw[0] * f0[0] / 110, lw[1] * f0[1] / 150, NAN};
    expectSpectrum(nums(out.get("Lwn_LU_ES_downcast")), lwnEs);
    // The result stays on the radiance's wavelengths, in their order, even though ES has two
    // channels in another order. The remote-sensing reflectances do the opposite and follow the
    // irradiance.
    EXPECT_EQ(nums(out.get("Lwn_LU_ES_downcast_wavelengths")), (Spectrum{412, 443, 490}));
    EXPECT_NE(console.find("WaterLeavingRadiance: no ES within 2 nm for LU_downcast_data_surf at "
                           "490.00 nm; NaN there"),
              std::string::npos)
        << console;
    // The Lwn and F0 of the ED pair are returned but not written; the file gets Lw and the tables
    // of the ES pair.
    EXPECT_EQ(tableNames("Water Leaving Radiances"),
              (std::vector<std::string>{"Lw", "Lwn", "F0_ES"}));
    const WrittenGroup& g = *group("Water Leaving Radiances");
    EXPECT_EQ(g.tables[0].fields, (std::vector<std::string>{"412.00", "443.00", "490.00"}));
    EXPECT_EQ(g.tables[0].units[2], "uW/cm^2/nm/sr");
    expectSpectrum(record(g.tables[0]), lw);
    expectSpectrum(record(g.tables[1]), lwnEs);
    // F0 is complete at 490 nm although Lwn is NaN there: it needs the solar table and no
    // irradiance partner.
    expectSpectrum(record(g.tables[2]), f0);
    EXPECT_EQ(g.tables[2].units[0], "uW/cm^2/nm");
}

TEST_F(SurfaceProducts, WithoutASolarTableLwIsStillWrittenAndLwnSkippedWithALine) {
    Products out;
    // writeSolarTable() is deliberately not called here. Lw needs no solar data and must come out;
    // F0 and Lwn depend on it and must be absent from both the result and the file.
    run([&](kelvara::hdf4::File& file) {
        out = kelvara::waterleavingradiance(surfaceValues(), file);
    });
    EXPECT_TRUE(out.has("LW_LU_downcast_data_surf"));
    EXPECT_FALSE(out.has("F0_ED_downcast"));
    EXPECT_FALSE(out.has("Lwn_LU_ES_downcast"));
    EXPECT_EQ(tableNames("Water Leaving Radiances"), (std::vector<std::string>{"Lw"}));
    EXPECT_NE(console.find("load_et_irradiance: Make sure solar10.dat is in the Kelvara directory"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("WaterLeavingRadiance: no extraterrestrial solar table; F0 and Lwn are "
                           "not calculated\n"),
              std::string::npos)
        << console;
}

TEST_F(SurfaceProducts, WaterLeavingRadiancesOfEachRadianceAndTheLastF0WithItsWavelengths) {
    writeSolarTable();
    // LS pairs with "ES", while LU_downcast would need an "ED_downcast" or "ES_downcast" spectrum,
    // and neither is given.
    Products p;
    p.set("LS_data_surf", Value::row({3.0, 4.0}));
    p.set("LS_data_surf_wavelengths", Value::row({380, 500}));
    p.set("ES_data_surf", Value::row({50, 80}));
    p.set("ES_data_surf_wavelengths", Value::row({380, 500}));
    p.set("LU_downcast_data_surf", Value::row({1.0}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({412}));
    Products out;
    run([&](kelvara::hdf4::File& file) { out = kelvara::waterleavingradiance(p, file); });
    // LU without an irradiance: its Lw alone; LS with ES: Lw, Lwn and F0 (NaN below the table).
    EXPECT_EQ(tableNames("Water Leaving Radiances"),
              (std::vector<std::string>{"Lw", "Lw", "Lwn", "F0_ES"}));
    // 380 nm lies below the table's first line at 400, so F0 is NaN and not extrapolated, and the
    // NaN carries over into Lwn. At 500 nm F0 is 100 + 100 / 10 = 110.
    expectSpectrum(nums(out.get("F0_ES")), {NAN, 110});
    expectSpectrum(nums(out.get("Lwn_LS_ES")), {NAN, 4.0 * kSurface * 110 / 80});
    expectSpectrum(record(group("Water Leaving Radiances")->tables[3]), {NAN, 110});
    // With no loss at the surface Lw is the radiance itself.
    setGlobal("REFLECTANCE_INDEX", Value(0.0));
    setGlobal("REFRACTIVE_INDEX", Value(1.0));
    run([&](kelvara::hdf4::File& file) { out = kelvara::waterleavingradiance(p, file); });
    EXPECT_EQ(nums(out.get("LW_LS_data_surf")), (Spectrum{3.0, 4.0}));
}

TEST_F(SurfaceProducts, NothingToFormLeavesTheFileAlone) {
    Products out;
    // A field is put into out beforehand, so that finding it empty afterwards shows that the call
    // replaced it.
    out.set("x", Value(1.0));
    run([&](kelvara::hdf4::File& file) { out = kelvara::waterleavingradiance(Products(), file); });
    EXPECT_TRUE(out.empty());
    Products other;
    // An irradiance without any radiance gives nothing to calculate. The input products come back
    // with no field added, and no empty vgroup is made.
    other.set("ES_data_surf", Value::row({1.0}));
    run([&](kelvara::hdf4::File& file) { out = kelvara::waterleavingradiance(other, file); });
    EXPECT_EQ(out.fieldNames(), other.fieldNames());
    run([&](kelvara::hdf4::File& file) {
        kelvara::reflectancesurface(Value(), other, file);
        (void)kelvara::remotesensingreflectancesurface(other, file);
    });
    EXPECT_TRUE(groups.empty());
}

// --- Surface reflectances ----------------------------------------------------------------------

Value instruments(const std::vector<std::pair<std::string, std::vector<Spectrum>>>& esTables,
                  const Spectrum& wavelengths) {
    // One instrument per table. The fields "<name>_data" and "<name>_wavelengths" go with the name
    // listed in vdataNames.
    Value in = Value::structArray(1, esTables.size());
    for (std::size_t i = 0; i < esTables.size(); ++i) {
        const auto& [name, records] = esTables[i];
        const std::size_t rows = records.size(), cols = wavelengths.size();
        Spectrum data(rows * cols);
        // Records come in row by row, but the matrix is stored column by column: record r at
        // wavelength c goes to c * rows + r. With 3 records, record 1 of the second wavelength
        // lands at 1 * 3 + 1 = 4.
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) data[c * rows + r] = records[r][c];
        in.setField("type", Value("Reference"), i);
        in.setField("vdataNames", Value::cellstrRow({name}), i);
        in.setField(name + "_data", Value::matrix(rows, cols, data), i);
        in.setField(name + "_wavelengths", Value::row(wavelengths), i);
    }
    return in;
}

TEST_F(SurfaceProducts, SurfaceReflectanceFromIrradianceOrRadianceOverTheMedianEs) {
    Products p;
    p.set("EU_downcast_data_surf", Value::row({2.0, 2.0}));
    p.set("EU_downcast_data_surf_wavelengths", Value::row({443, 490}));
    p.set("LU_downcast_data_surf", Value::row({7.0, 7.0}));  // not used beside EU
    p.set("LU_downcast_data_surf_wavelengths", Value::row({443, 490}));
    p.set("LS_data_surf", Value::row({1.0, 1.0, 1.0}));
    p.set("LS_data_surf_wavelengths", Value::row({412, 443, 490}));
    // Two references with "ES_downcast" (medians 100 and 110), one with "ES" (100).
    const Value in = [&] {
        // The medians are taken per wavelength. The even count 80, 100, 120, 130 gives (100 + 120)
        // / 2 = 110. The lower-case "es_downcast" has to be matched like "ES_downcast".
        Value a = instruments({{"ES_downcast", {{90, 90}, {100, 100}, {110, 110}}},
                               {"es_downcast", {{80, 80}, {100, 100}, {120, 120}, {130, 130}}},
                               {"ES", {{100, 100, 100}}}},
                              {443, 490});
        // instruments() gives every table the same two wavelengths, so the third one is
        // overwritten here with its three channels.
        a.setField("ES_wavelengths", Value::row({412, 443, 490}), 2);
        a.setField("ES_data", Value::matrix(1, 3, {100, 100, 100}), 2);
        return a;
    }();
    run([&](kelvara::hdf4::File& file) { kelvara::reflectancesurface(in, p, file); });
    // The three tables share one name and are told apart by position: EU over the first reference,
    // EU over the second, then LS over "ES".
    EXPECT_EQ(tableNames("Surface Reflectances"), (std::vector<std::string>{"RFL", "RFL", "RFL"}));
    const WrittenGroup& g = *group("Surface Reflectances");
    // EU 2 at 0- over 100: 2 / 0.957 = 2.0899 %.
    expectSpectrum(record(g.tables[0]), {2.0899, 2.0899}, 5e-5);
    expectSpectrum(record(g.tables[1]),
                   {2.0 / (1 - kAlbedo) / 110 * 100, 2.0 / (1 - kAlbedo) / 110 * 100});
    // LU-like radiance 1 at 0-: 4.5 x 0.979 / 1.809025 = 2.4353 %.
    expectSpectrum(record(g.tables[2]), {2.4353, 2.4353, 2.4353}, 5e-5);
    EXPECT_EQ(g.tables[2].fields, (std::vector<std::string>{"412.00", "443.00", "490.00"}));
    EXPECT_EQ(g.tables[2].units, (std::vector<std::string>{"%", "%", "%"}));
}

TEST_F(SurfaceProducts, SurfaceReflectancePairsTheReferenceByWavelength) {
    Products p;
    p.set("LU_downcast_data_surf", Value::row({1.0, 2.0, 3.0}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443, 555}));
    // The reference has more channels, in another order, and none near 555 nm.
    const Value in = instruments({{"ES_downcast", {{200, 50, 100, 400}}}}, {443, 510, 411.5, 670});
    run([&](kelvara::hdf4::File& file) { kelvara::reflectancesurface(in, p, file); });
    ASSERT_EQ(tableNames("Surface Reflectances"), (std::vector<std::string>{"RFL"}));
    // 4.5 x 0.5412 x 100: a factor from radiance to upwelling irradiance, the loss at the surface,
    // and the change to percent.
    const double f = 4.5 * kSurface * 100;
    expectSpectrum(record(group("Surface Reflectances")->tables[0]),
                   {f * 1 / 100, f * 2 / 200, NAN});
    EXPECT_NE(console.find("ReflectanceSurface: no downwelling irradiance within 2 nm for RFL at "
                           "555.00 nm; NaN there"),
              std::string::npos)
        << console;
}

TEST_F(SurfaceProducts, SurfaceReflectanceNeedsBothSides) {
    Products p;
    p.set("EU_downcast_data_surf", Value());  // present but empty: no fall back to LU
    p.set("LU_downcast_data_surf", Value::row({1.0}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({443}));
    p.set("LS_data_surf", Value::row({1.0}));
    p.set("LS_data_surf_wavelengths", Value::row({443}));
    // Only an "ES_downcast" table, which row 3 (LS with ES) does not use.
    const Value in = instruments({{"ES_downcast", {{100}}}}, {443});
    run([&](kelvara::hdf4::File& file) { kelvara::reflectancesurface(in, p, file); });
    // EU is empty and LS has no "ES" partner, so there is nothing to write and the vgroup must not
    // be made either.
    EXPECT_TRUE(groups.empty());
}

// --- Remote-sensing reflectances ---------------------------------------------------------------

TEST_F(SurfaceProducts, RemoteSensingReflectanceAtTheIrradianceWavelengths) {
    Products p = surfaceValues();
    p.set("LS_downcast_data_surf", Value::row({0.5, 0.5}));
    p.set("LS_downcast_data_surf_wavelengths", Value::row({412, 443}));
    p.set("LS_data_surf", Value::row({0.4}));
    p.set("LS_data_surf_wavelengths", Value::row({412}));
    p.set("ES_data_surf", Value::row({90.0}));
    p.set("ES_data_surf_wavelengths", Value::row({412}));
    Products out;
    run([&](kelvara::hdf4::File& file) {
        out = kelvara::remotesensingreflectancesurface(p, file);
    });
    const double a = 1 - kAlbedo;
    // Rsr = L x kSurface x (1 - albedo) / E. At 412 nm: 2.0 x 0.5412 x 0.957 / 100 = 0.01036.
    expectSpectrum(nums(out.get("Rsr_LU_ED_downcast")),
                   {2.0 * kSurface * a / 100, 1.5 * kSurface * a / 120, 1.0 * kSurface * a / 140});
    // At the ES channels 443.5 and 411 nm: the LU of 443 and 412 nm.
    const Spectrum luEs = {1.5 * kSurface * a / 150, 2.0 * kSurface * a / 110};
    expectSpectrum(nums(out.get("Rsr_LU_ES_downcast")), luEs);
    EXPECT_EQ(nums(out.get("Rsr_LU_ES_downcast_wavelengths")), (Spectrum{443.5, 411}));
    expectSpectrum(nums(out.get("Rsr_LS_ES_downcast")),
                   {0.5 * kSurface * a / 150, 0.5 * kSurface * a / 110});
    expectSpectrum(nums(out.get("Rsr_LS_ES")), {0.4 * kSurface * a / 90});
    // Four reflectances are returned but three tables are written: the ED pair is left out of the
    // file, so the first table is LU over ES.
    EXPECT_EQ(tableNames("Surface Remote Sensing Reflectances"),
              (std::vector<std::string>{"RSR", "RSR", "RSR"}));
    const WrittenGroup& g = *group("Surface Remote Sensing Reflectances");
    EXPECT_EQ(g.tables[0].fields, (std::vector<std::string>{"443.50", "411.00"}));
    EXPECT_EQ(g.tables[0].units, (std::vector<std::string>{"/sr", "/sr"}));
    expectSpectrum(record(g.tables[0]), luEs);
}

TEST_F(SurfaceProducts, RemoteSensingReflectanceOfUnequalSpectraAndTheEdPairAlone) {
    Products p;
    p.set("LU_downcast_data_surf", Value::row({1.0, 1.0}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443}));
    p.set("ED_downcast_data_surf", Value::row({10.0, 10.0, 10.0}));
    p.set("ED_downcast_data_surf_wavelengths", Value::row({412, 443, 490}));
    // These values make the surface factor 1 and the albedo loss nothing, which leaves L / E = 1 /
    // 10.
    setGlobal("REFLECTANCE_INDEX", Value(0.0));
    setGlobal("REFRACTIVE_INDEX", Value(1.0));
    setGlobal("REFLECTION_ALBEDO", Value(0.0));
    Products out;
    run([&](kelvara::hdf4::File& file) {
        out = kelvara::remotesensingreflectancesurface(p, file);
    });
    // The plain ratio; the ED channel without a radiance partner is NaN, after a line.
    expectSpectrum(nums(out.get("Rsr_LU_ED_downcast")), {0.1, 0.1, NAN});
    EXPECT_NE(console.find("RemoteSensingReflectanceSurface: no LU within 2 nm for "
                           "ED_downcast_data_surf at 490.00 nm; NaN there"),
              std::string::npos)
        << console;
    // The vgroup is made for the pair though no table of it is written.
    ASSERT_NE(group("Surface Remote Sensing Reflectances"), nullptr);
    EXPECT_TRUE(group("Surface Remote Sensing Reflectances")->tables.empty());
}

TEST_F(SurfaceProducts, ProductsCheckTheirArgumentCounts) {
    const auto* rfl = platform::runtime::findEntryPoint("reflectancesurface");
    ASSERT_NE(rfl, nullptr);
    EXPECT_EQ(rfl->nin, 3);
    EXPECT_EQ(rfl->nout, 0);
    for (const char* name : {"waterleavingradiance", "remotesensingreflectancesurface"}) {
        const auto* ep = platform::runtime::findEntryPoint(name);
        ASSERT_NE(ep, nullptr) << name;
        EXPECT_EQ(ep->nin, 2);
        EXPECT_EQ(ep->nout, 1);
    }
    // Asking for one output from a product that declares none must throw, even though the three
    // inputs are right in number.
    EXPECT_THROW(platform::runtime::callChecked(*rfl, 1, {Value(), Value(), Value()}),
                 platform::runtime::RuntimeError);
}

// A file that cannot take a vgroup (an identifier given by name that names no open file): each
// product keeps what it formed before it needed one.
TEST_F(SurfaceProducts, AVgroupThatCannotBeOpenedEndsTheProductWithWhatItHas) {
    // The solar table is present, so a missing F0 below can be put down to the vgroup and not to
    // the table.
    writeSolarTable();
    const Value noFile(-1.0);
    platform::runtime::CapturePrint capture;
    using platform::runtime::feval;
    // Calls go by name here because an identifier can then stand in for the file object that run()
    // would supply.
    const Products lw = Products::fromValue(
        feval("waterleavingradiance", 1, {surfaceValues().toValue(), noFile}).at(0));
    EXPECT_TRUE(lw.has("LW_LU_downcast_data_surf"));
    // Lw is formed before the vgroup is opened and F0 after it, so the failure falls between the
    // two. For the remote-sensing reflectances the same line runs between the ED pair and the ES
    // pair.
    EXPECT_FALSE(lw.has("F0_ED_downcast"));
    const Products rsr = Products::fromValue(
        feval("remotesensingreflectancesurface", 1, {surfaceValues().toValue(), noFile}).at(0));
    EXPECT_TRUE(rsr.has("Rsr_LU_ED_downcast"));
    EXPECT_FALSE(rsr.has("Rsr_LU_ES_downcast"));
    // This product returns nothing, so the test is that it comes back without throwing.
    feval("reflectancesurface", 0,
          {instruments({{"ES_downcast", {{100, 100}}}}, {412, 443}), surfaceValues().toValue(),
           noFile});
    EXPECT_NE(capture.text().find("OpenNewVgroup: Unable to attach Vgroup to hdf file"),
              std::string::npos)
        << capture.text();
}

}  // namespace
