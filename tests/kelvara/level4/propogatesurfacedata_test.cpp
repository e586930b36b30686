/*
 * Checks how radiances and irradiances are carried to the water surface, by running the product on
 * small made-up instruments and reading back the Level 4 file it wrote. Measured tables go in as
 * struct arrays, K values as Products, and the albedo and distances to the surface as runtime
 * globals. Because globals outlive a test, the fixture resets them before each one, and its run()
 * refills the result, tables and groups that the checks look at. The last two tests call a single
 * step by name instead, to reach its use of a caller's vgroup and its argument check.
 */
#include "kelvara/level4/propogatesurfacedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kelvara/level4/austpetz.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/by_name_file.h"
#include "tests/kelvara/level4/level4_files.h"

namespace {

namespace fs = std::filesystem;
using kelvara::Products;
using kelvara::testing::nums;
using platform::runtime::setGlobal;
using platform::runtime::Value;

// Each record is one sample with a value per wavelength, in the order of wavelengths. A record
// must not be shorter than that list, because instruments() takes its column count from the
// wavelengths and indexes every record up to it.
struct Table {
    std::string name;
    std::vector<double> wavelengths;
    std::vector<std::vector<double>> records;
};
struct Group {
    std::string type;
    std::vector<Table> tables;
};

// Gives a 1 x n struct array with one element per group. A table becomes the fields name_data and
// name_wavelengths, and vdataNames lists the table names of that element.
Value instruments(const std::vector<Group>& groups) {
    Value in = Value::structArray(1, groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        in.setField("type", Value(groups[i].type), i);
        std::vector<std::string> names;
        for (const Table& t : groups[i].tables) {
            names.push_back(t.name);
            const std::size_t rows = t.records.size(), cols = t.wavelengths.size();
            // The runtime matrix is column-major, so sample r of channel c lands at c * rows + r.
            // For the ES table of three samples, the second channel starts at index 3.
            std::vector<double> data(rows * cols);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < cols; ++c) data[c * rows + r] = t.records[r][c];
            in.setField(t.name + "_data", Value::matrix(rows, cols, data), i);
            in.setField(t.name + "_wavelengths", Value::row(t.wavelengths), i);
        }
        in.setField("vdataNames", Value::cellstrRow(names), i);
    }
    return in;
}

// A sensor table whose entries are (name, distance to the surface).
Value sensorTable(const std::vector<std::pair<std::string, double>>& sensors) {
    Value table = Value::structArray(1, sensors.size());
    for (std::size_t m = 0; m < sensors.size(); ++m) {
        table.setField("name", Value(sensors[m].first), m);
        table.setField("distanceSurface", Value(sensors[m].second), m);
    }
    return table;
}

class SurfaceValues : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time in separate
        // directories.
        dir = fs::temp_directory_path() /
              ("kelvara_surface_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // With this albedo the factor between the two sides of the interface is 1.05, so 100 below
        // the surface is 105 above it.
        setGlobal("REFLECTION_ALBEDO", Value(0.05));
        // The product both reads and fills the distance globals. One left over from an earlier
        // test would count as a distance already set and hide the lookup in Sensor.
        for (const char* g : {"LS_DIST_SURF", "EV_DIST_SURF", "ES_DIST_SURF", "Sensor"})
            setGlobal(g, Value());
    }
    void TearDown() override {
        // The models test points INSTALL_PATH at this directory, which is about to be deleted, so
        // later tests must not inherit it.
        setGlobal("INSTALL_PATH", Value());
        fs::remove_all(dir);
    }

    // Runs the product on a new Level 4 file; returns its console lines.
    std::string run(const Value& in, const Products& p) {
        platform::runtime::CapturePrint capture;
        kelvara::hdf4::File file =
            std::move(kelvara::hdf4::File::create(dir / "out_L4.hdf").value());
        result = kelvara::propogatesurfacedata(in, p, file);
        // The file is committed before it is opened again by path for reading.
        EXPECT_TRUE(file.commit().ok());
        tables = kelvara::testing::readGroup(dir / "out_L4.hdf", "Surface Optical Data");
        groups = kelvara::testing::loneGroups(dir / "out_L4.hdf");
        return capture.text();
    }

    std::vector<std::string> tableNames() const {
        std::vector<std::string> names;
        for (const auto& t : tables) names.push_back(t.first);
        return names;
    }
    // The one record of a surface table, field by field.
    std::vector<double> record(std::size_t k) const {
        // Only the first value of each column is taken, so this suits surface tables, which hold a
        // single record. An empty column throws through at().
        std::vector<double> values;
        for (const auto& c : tables.at(k).second.columns) values.push_back(c.at(0));
        return values;
    }

    fs::path dir;
    Products result;
    std::vector<std::pair<std::string, kelvara::testing::ReadTable>> tables;
    std::vector<std::string> groups;
};

// Ed goes up through the interface, 100 * 1.05 = 105, and Es goes down, 97.5 / 1.05. LU(0-) is
// copied from the Products without change.
TEST_F(SurfaceValues, EsAndEdCrossTheInterfaceWithTheAlbedoAndLuIsWrittenLast) {
    Products k;
    k.set("LU_downcast_K", Value::row({0.1, 0.2}));
    k.set("LU_downcast_data_surf", Value::row({1.5, 1.8}));
    k.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443}));
    k.set("ED_downcast_data_surf", Value::row({100, 200}));
    k.set("ED_downcast_data_surf_wavelengths", Value::row({412, 443}));
    // The ones in the Profiler tables never show up in the results: the Ed and Lu surface values
    // come from the Products. In ES the NaN is left out of its own channel only, so 412 nm gives
    // the median of 90 and 105, which is 97.5, while 443 nm keeps 10, 30 and 20 and gives 20.
    const Value in = instruments(
        {{"Profiler",
          {{"ED_downcast", {412, 443}, {{1, 1}}}, {"LU_downcast", {412, 443}, {{1, 1}}}}},
         {"Reference", {{"ES", {412, 443}, {{90, 10}, {NAN, 30}, {105, 20}}}}}});
    run(in, k);
    EXPECT_EQ(tableNames(),
              (std::vector<std::string>{"ED(0+)", "ED(0-)", "ES(0-)", "ES(0+)", "LU(0-)"}));
    ASSERT_EQ(tables.size(), 5u);
    EXPECT_EQ(tables[0].second.fields, (std::vector<std::string>{"412.00", "443.00"}));
    EXPECT_EQ(tables[0].second.units, (std::vector<std::string>{"uW/cm^2/nm", "uW/cm^2/nm"}));
    EXPECT_NEAR(record(0)[0], 105, 1e-12);
    EXPECT_NEAR(record(0)[1], 210, 1e-12);
    EXPECT_EQ(record(1), (std::vector<double>{100, 200}));
    // The median of each column, a dropped (NaN) record left out.
    EXPECT_EQ(record(3), (std::vector<double>{97.5, 20}));
    EXPECT_NEAR(record(2)[0], 97.5 / 1.05, 1e-12);
    EXPECT_NEAR(record(2)[1], 20 / 1.05, 1e-12);
    EXPECT_EQ(record(4), (std::vector<double>{1.5, 1.8}));
    EXPECT_EQ(tables[4].second.units[0], "uW/cm^2/nm/sr");
    EXPECT_EQ(nums(result.get("ES_data_surf")), (std::vector<double>{97.5, 20}));
    EXPECT_NEAR(nums(result.get("ED_above_data_surf"))[1], 210, 1e-12);
    EXPECT_TRUE(result.has("ED_above_data_surf_wavelengths"));
    // SetUp left this global empty, so the zero was stored by the product.
    EXPECT_EQ(platform::runtime::getGlobal("ES_DIST_SURF").scalarValue(), 0);
}

TEST_F(SurfaceValues, LsAndEvTakeTheProfilerKOfTheNearestChannelAndGiveQ) {
    // Two entries match LU when case is ignored. The expected distance is 0.5, from the earlier
    // one, not 7.
    setGlobal("Sensor", sensorTable({{"ED", 9}, {"lu", 0.5}, {"LU", 7}}));
    Products k;
    // Column-major, so the first row is 0.1, 0.2, 0.3 and the second is all nines. A K read from
    // the wrong row would show up at once.
    k.set("LU_K", Value::matrix(2, 3, {0.1, 9, 0.2, 9, 0.3, 9}));
    k.set("LU_data_surf", Value::row({1, 1, 1}));
    // Against the reference channels 412, 443 and 490 nm the nearest K channels are 1, 0.5 and 20
    // nm away. The first two fall within the 2 nm limit; the last does not and gives NaN.
    k.set("LU_data_surf_wavelengths", Value::row({411, 443.5, 510}));
    const Value in = instruments({{"Profiler", {{"LU", {411, 443.5, 510}, {{1, 1, 1}}}}},
                                  {"Reference",
                                   {{"LS", {412, 443, 490}, {{NAN, 2, 3}, {4, 2, 3}, {6, 2, 3}}},
                                    {"EV", {412, 443, 490}, {{10, 20, 30}}}}}});
    const std::string out = run(in, k);
    EXPECT_EQ(platform::runtime::getGlobal("LS_DIST_SURF").scalarValue(), 0.5);
    EXPECT_NE(out.find("PropogateSurfaceData: no profiler K within 2 nm for LS at 490.00 nm"),
              std::string::npos)
        << out;
    EXPECT_EQ(tableNames(),
              (std::vector<std::string>{"K_LS", "LS(0-)", "K_EV", "EV(0-)", "Q", "LU(0-)"}));
    ASSERT_EQ(tables.size(), 6u);
    const std::vector<double> kLs = record(0);
    EXPECT_EQ(kLs[0], 0.1);
    EXPECT_EQ(kLs[1], 0.2);
    EXPECT_TRUE(std::isnan(kLs[2]));
    EXPECT_EQ(tables[0].second.units[0], "/m");
    // NaN samples count as zero: NaN, 4, 6 give 4; carried up 0.5 m with K 0.1.
    const std::vector<double> ls = record(1);
    EXPECT_NEAR(ls[0], 4 * std::exp(0.05), 1e-12);
    EXPECT_NEAR(ls[0] / 4, 1.0513, 1e-4);
    // The second channel has K 0.2 over 0.5 m, hence the exponent 0.1.
    EXPECT_NEAR(ls[1], 2 * std::exp(0.1), 1e-12);
    EXPECT_EQ(tables[3].second.units[0], "uW/cm^2/nm");
    const std::vector<double> q = record(4);
    // Q is Eu over Lu. Both were carried over the same distance with the same K, so the
    // exponentials cancel and the plain ratios 2.5 and 10 remain. The NaN K at 490 nm passes
    // through both values into Q.
    EXPECT_NEAR(q[0], 10.0 / 4, 1e-12);
    EXPECT_NEAR(q[1], 20.0 / 2, 1e-12);
    EXPECT_TRUE(std::isnan(q[2]));
    EXPECT_EQ(tables[4].second.units[0], "sr");
    // The caller's three fields stay in front and the new ones follow in the order the steps add
    // them.
    EXPECT_EQ(
        result.fieldNames(),
        (std::vector<std::string>{
            "LU_K", "LU_data_surf", "LU_data_surf_wavelengths", "K_LS_wavelengths", "K_LS",
            "LS_data_surf_wavelengths", "LS_data_surf", "K_EV_wavelengths", "K_EV",
            "EV_data_surf_wavelengths", "EV_data_surf", "Q_data_surf_wavelengths", "Q_data_surf"}));
}

// The results here are stored under names with the _downcast suffix, while Q looks for the plain
// EV_data_surf names and so is left out. LU_downcast_data_surf is missing from the input, which is
// why no LU(0-) table appears either.
TEST_F(SurfaceValues, QNeedsItsThreeFieldsAndTheDistanceDefaultsToZeroWithAWarning) {
    Products k;
    k.set("LU_downcast_K", Value::row({0.1, 0.2}));
    k.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443}));
    const Value in = instruments(
        {{"Profiler", {{"LU_downcast", {412, 443}, {{1, 1}}}}},
         {"Reference",
          {{"LS_downcast", {412, 443}, {{3, 4}}}, {"EV_downcast", {412, 443}, {{5, 6}}}}}});
    const std::string out = run(in, k);
    EXPECT_NE(out.find("PropogateSurfaceData: WARNING !!! no distance to surface set for Ls"),
              std::string::npos);
    EXPECT_NE(out.find("PropogateSurfaceData: WARNING !!! no distance to surface set for Ev"),
              std::string::npos);
    EXPECT_NE(out.find("PropogateSurfaceData: no EV_data_surf_wavelengths; Q is not calculated"),
              std::string::npos)
        << out;
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"K_LS", "LS(0-)", "K_EV", "EV(0-)"}));
    // At distance zero the factor is exp(0) = 1, so the measured 3 and 4 come through unchanged.
    EXPECT_EQ(record(1), (std::vector<double>{3, 4}));
    EXPECT_TRUE(result.has("K_LS_downcast"));
    EXPECT_TRUE(result.has("LS_downcast_data_surf"));
    EXPECT_FALSE(result.has("Q_data_surf"));
}

TEST_F(SurfaceValues, WithoutAProfilerKComesFromTheModelsOrTheTableIsSkipped) {
    // A distance set beforehand is kept. One metre makes the factor simply exp(K).
    setGlobal("LS_DIST_SURF", Value(1.0));
    setGlobal("INSTALL_PATH", Value(dir.string()));
    setGlobal("GUI_ENABLE", Value(0.0));
    platform::runtime::forgetRefusedTables();
    const Value in = instruments({{"Reference", {{"LS", {443, 550}, {{2, 1}}}}}});
    // Without the attenuation model's tables in the Kelvara directory there is no K to carry by.
    std::string out = run(in, Products());
    EXPECT_NE(out.find("Invert_Morel: morelkw.fit must be in the Kelvara directory"),
              std::string::npos)
        << out;
    EXPECT_TRUE(tables.empty());
    // The vgroup is opened before the K values are sought, so it stays in the file without tables.
    EXPECT_EQ(groups, std::vector<std::string>{"Surface Optical Data"});

    // Kw 0.02, chi 0.1 and e 0.5 at every nm: K = 0.02 + 0.1 sqrt(Chl) at both channels, Chl the
    // mean of ((Ku - Kw) / chi)^2 of the upwelling K at 490 and 520 nm of the spectrum (2, 1).
    for (const auto& [name, value] :
         {std::pair{"MOR2001KW.FIT", 0.02}, {"MOR2001CHI.FIT", 0.1}, {"MOR2001EPS.FIT", 0.5}}) {
        // The stream is local to the loop body, so each table is flushed and closed before the
        // second run reads it.
        std::ofstream table(dir / name);
        table << "Wavelength value\n";
        for (int nm = 350; nm <= 700; ++nm) table << nm << " " << value << "\r\n";
    }
    const std::vector<double> ls{2, 1}, wavelengths{443, 550};
    // Ku comes from the same function the product relies on, so this test covers the steps after
    // it, not austpetz itself.
    const kelvara::AustpetzResult ku = kelvara::austpetz(ls, wavelengths);
    const double chl =
        (std::pow((ku.Ku490 - 0.02) / 0.1, 2) + std::pow((ku.Ku520 - 0.02) / 0.1, 2)) / 2;
    // With equal Ku at both wavelengths this gives Ku back: 0.12 makes Chl 1 and K 0.12.
    const double K = 0.02 + 0.1 * std::sqrt(chl);
    out = run(in, Products());
    ASSERT_EQ(tableNames(), (std::vector<std::string>{"K_LS", "LS(0-)"})) << out;
    EXPECT_NEAR(record(0)[0], K, 1e-12);
    EXPECT_NEAR(record(0)[1], K, 1e-12);
    EXPECT_NEAR(record(1)[0], 2 * std::exp(K), 1e-12);
    EXPECT_NEAR(record(1)[1], std::exp(K), 1e-12);
}

// EU on a Reference instrument is not a quantity this product carries, so no vgroup is opened. The
// distance for Ev is still looked up and stored, here from the LU entry.
TEST_F(SurfaceValues, NothingToCarryLeavesNoVgroupAndTheRecordAsItCame) {
    setGlobal("Sensor", sensorTable({{"LU", 1.25}}));
    run(instruments({{"Reference", {{"EU", {412}, {{1}}}}}}), Products());
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(platform::runtime::getGlobal("EV_DIST_SURF").scalarValue(), 1.25);
    // The Ed step finds no K values of its table and writes nothing, though the vgroup opened.
    run(instruments({{"Profiler", {{"ED", {412}, {{1}}}}}}), Products());
    EXPECT_EQ(groups, std::vector<std::string>{"Surface Optical Data"});
    EXPECT_TRUE(tables.empty());
}

// The vgroup belongs to the caller: the step writes into it, and the test closes it before the
// commit. Running the step twice gives two tables of the same name, and the checks look at the
// second.
TEST_F(SurfaceValues, AStepByNameWritesIntoTheCallersVgroupAndLeavesItAttached) {
    Products p;
    p.set("LU_downcast_data_surf", Value::row({1.5, 1.8}));
    p.set("LU_downcast_data_surf_wavelengths", Value::row({412, 443}));
    const Value fields = Value::cellstrRow(p.fieldNames());
    {
        kelvara::hdf4::File file =
            std::move(kelvara::hdf4::File::create(dir / "out_L4.hdf").value());
        const kelvara::OpenNewVgroupResult opened = kelvara::opennewvgroup(
            Value::record({{"idHdf", Value(static_cast<double>(file.id().value))},
                           {"idVgroup", Value()},
                           {"name", Value("Surface Optical Data")}}));
        ASSERT_EQ(opened.error, 0);
        // A step that detached the caller's vgroup would leave the second table out of it.
        for (int k = 0; k < 2; ++k)
            EXPECT_TRUE(
                platform::runtime::feval("localWriteLuSurface", 0,
                                         {p.toValue(), fields, Value("LU_downcast"), opened.Vgroup},
                                         "propogatesurfacedata")
                    .empty());
        kelvara::testing::closeVgroup(opened.Vgroup);
        EXPECT_TRUE(file.commit().ok());
    }
    tables = kelvara::testing::readGroup(dir / "out_L4.hdf", "Surface Optical Data");
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"LU(0-)", "LU(0-)"}));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].second.units, (std::vector<std::string>{"uW/cm^2/nm/sr", "uW/cm^2/nm/sr"}));
    EXPECT_EQ(record(1), (std::vector<double>{1.5, 1.8}));
}

// The step must refuse six arguments before it uses any of them. The message is compared as
// literal text, position included, so rewording it means changing this test too.
TEST_F(SurfaceValues, TheStepsCheckTheirArgumentCountsByName) {
    try {
        platform::runtime::feval("localPropogateEsSurface", 1,
                                 {Value(), Value(), Value(), Value(), Value(), Value()},
                                 "propogatesurfacedata");
        // Reached only when the call returns normally.
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("File: propogatesurfacedata/localPropogateEsSurface "
                                             "Line: 199 Column: 1"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
