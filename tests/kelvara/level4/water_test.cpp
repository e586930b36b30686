/*
 * Checks the seawater equations, then the water property and scattering products built on them.
 * The equations are called by name through feval and compared with check values. For the products,
 * hand-made streams are turned into the struct array the driver would pass, the product runs on a
 * newly created HDF4 file, the file is committed, and its tables are read back by name. Salinity
 * travels from the first product to the second in the Products struct, so the scattering tests can
 * supply their own. Globals, the fault plan and the print sink are shared process state, which the
 * fixture or the test itself has to reset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/waterproperties.h"
#include "kelvara/level4/waterscattering.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/by_name_file.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
namespace h4 = kelvara::hdf4;
using platform::runtime::feval;
using platform::runtime::RuntimeError;
using platform::runtime::setGlobal;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------
// Seawater equations, called by name as the module's local functions.

Value local(const char* name, std::vector<Value> args) {
    // The last argument names the module whose local function is meant. One output is requested,
    // and at(0) throws if none comes back.
    return feval(name, 1, args, "waterproperties").at(0);
}
// Takes the conductivity ratio, the temperature in degrees C and the pressure in dbar, in that
// order. It is for scalar cases; tests of shape call local() directly.
double salinity(double R, double T, double p) {
    return local("localSalinityCalculation", {Value(R), Value(T), Value(p)}).scalarValue();
}
// Here salinity comes first, then temperature and pressure. The product tests also use it to work
// out expected densities.
double density(double s, double t, double p) {
    return local("localDensityCalculation", {Value(s), Value(t), Value(p)}).scalarValue();
}

// The ratio is the conductivity divided by 42.914, so 21.457 gives 0.5. The row keeps its shape,
// and a NaN stays a NaN in its own place without touching its neighbours.
TEST(SeawaterEquations, ConductivityRatioOfStandardSeawaterIsOne) {
    const Value r =
        local("localConductivityRatioCalculation", {Value::row({42.914, 0, 21.457, kNaN})});
    ASSERT_EQ(r.rows(), 1u);
    ASSERT_EQ(r.cols(), 4u);
    EXPECT_EQ(r.number(0), 1.0);
    EXPECT_EQ(r.number(1), 0.0);
    EXPECT_DOUBLE_EQ(r.number(2), 0.5);
    EXPECT_TRUE(std::isnan(r.number(3)));
}

// The standard's check values and the closed form at R = 0 (no clamp below 2.29 degrees C).
TEST(SeawaterEquations, PracticalSalinityCheckValues) {
    // Each case has its own tolerance: the check values are rounded to a few decimals, while the
    // closed form can be met to 1e-15.
    struct Case {
        double R, T, p, S, tolerance;
    };
    // With R = 0 the terms in powers of R vanish and this remains. At 0 degrees it is 0.008 -
    // 0.0075 / 0.757, about -0.0019; at 30 degrees it is about 0.0140.
    const auto r0 = [](double T) { return 0.008 + 0.0005 * (T - 15) / (1 + 0.0162 * (T - 15)); };
    for (const Case& c : {Case{1, 15, 0, 35.0, 5e-5}, Case{1.888091, 40, 10000, 40.0, 5e-5},
                          Case{0, 15, 0, 0.008, 1e-15}, Case{0, 0, 0, r0(0), 1e-15},
                          Case{0, 30, 500, r0(30), 1e-15}}) {
        SCOPED_TRACE(testing::Message() << "R " << c.R << " T " << c.T << " p " << c.p);
        EXPECT_NEAR(salinity(c.R, c.T, c.p), c.S, c.tolerance);
    }
    // Pins the sign apart from the value: the small negative result at 0 degrees has to come
    // through instead of being raised to zero.
    EXPECT_LT(salinity(0, 0, 0), 0);
    EXPECT_TRUE(std::isnan(salinity(kNaN, 15, 0)));
}

// Arguments of equal shape are paired element by element, so the two check points can be computed
// in one call. A scalar is spread over the other arguments, and the result takes the shape of the
// non-scalar ones.
TEST(SeawaterEquations, SalinityWorksElementWiseWithScalarsAndRaisesOnUnequalSizes) {
    const Value S =
        local("localSalinityCalculation",
              {Value::row({1, 1.888091}), Value::row({15, 40}), Value::row({0, 10000})});
    ASSERT_EQ(S.rows(), 1u);
    ASSERT_EQ(S.cols(), 2u);
    EXPECT_NEAR(S.number(0), 35, 5e-5);
    EXPECT_NEAR(S.number(1), 40, 5e-5);
    const Value col =
        local("localSalinityCalculation", {Value::column({1, 1}), Value(15.0), Value(0.0)});
    EXPECT_EQ(col.rows(), 2u);
    // The column and the row both hold two elements, but their shapes differ. They must raise an
    // error, not be paired by position or expanded to a 2 by 2 result.
    EXPECT_THROW(local("localSalinityCalculation",
                       {Value::column({1, 1}), Value::row({15, 15}), Value(0.0)}),
                 RuntimeError);
}

// Covers fresh water, salinity 35 at the surface, and salinity 35 under 10000 dbar, so that the
// pure-water part, the salinity part and the pressure part of the equation are each exercised.
TEST(SeawaterEquations, DensityCheckValues) {
    EXPECT_NEAR(density(0, 5, 0), 999.96675, 5e-6);
    EXPECT_NEAR(density(35, 5, 0), 1027.67547, 5e-6);
    EXPECT_NEAR(density(35, 25, 10000), 1062.53817, 5e-6);
    // The same point at one atmosphere, and the secant bulk modulus that links the two.
    const double ro = density(35, 25, 0);
    EXPECT_NEAR(ro, 1023.34306, 5e-6);
    // Density under pressure is ro / (1 - p / K), so K = p / (1 - ro / density). The 1000 is the
    // pressure of 10000 dbar expressed in bar; the quotient gives K in bar as well.
    EXPECT_NEAR(1000 / (1 - ro / density(35, 25, 10000)), 27108.94504, 5e-5);
}

// Unlike the salinity function, which keeps a row as a row, this one returns a column even for row
// inputs. Code that combines the two results has to allow for that.
TEST(SeawaterEquations, DensityIsAlwaysAColumn) {
    const Value fromRows = local("localDensityCalculation",
                                 {Value::row({0, 35}), Value::row({5, 5}), Value::row({0, 0})});
    ASSERT_EQ(fromRows.rows(), 2u);
    ASSERT_EQ(fromRows.cols(), 1u);
    EXPECT_NEAR(fromRows.number(1), 1027.67547, 5e-6);
    // The single salinity is used for all three records; the last one is the check point at 25
    // degrees and 10000 dbar.
    const Value scalarSalinity =
        local("localDensityCalculation",
              {Value(35.0), Value::column({5, 25, 25}), Value::column({0, 0, 10000})});
    ASSERT_EQ(scalarSalinity.rows(), 3u);
    EXPECT_NEAR(scalarSalinity.number(2), 1062.53817, 5e-6);
    EXPECT_THROW(
        local("localDensityCalculation", {Value::row({35, 35}), Value::row({5, 5, 5}), Value(0.0)}),
        RuntimeError);
}

TEST(SeawaterEquations, ArgumentChecksNameTheLocalFunction) {
    try {
        // Four inputs exceed the declared three, so the call is refused with the full message,
        // which includes the module, the local function and a fixed position. A change to any part
        // of that text breaks this test.
        feval("localSalinityCalculation", 1, {Value(1.0), Value(15.0), Value(0.0), Value(1.0)},
              "waterproperties");
        FAIL() << "four inputs accepted";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: waterproperties/localSalinityCalculation Line: 322 "
                  "Column: 1 The function \"waterproperties/localSalinityCalculation\" was called "
                  "with more than the declared number of inputs (3).");
    }
    try {
        // Too few inputs are not refused at the call. The error arises when the absent argument is
        // used, which is why the message names the variable p and not the function.
        feval("localDensityCalculation", 1, {Value(35.0), Value(5.0)}, "waterproperties");
        FAIL() << "a missing pressure went unnoticed";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Undefined function or variable 'p'.");
    }
    // The function declares one output, so asking for two must raise an error even though the
    // input is valid.
    EXPECT_THROW(feval("localConductivityRatioCalculation", 2, {Value(1.0)}, "waterproperties"),
                 RuntimeError);
}

// ---------------------------------------------------------------------------------------------
// Instrument records as the Level 4 driver builds them from a Level 3a file.

struct Stream {
    std::string name;
    std::vector<std::string> labels;        // channel names, a text matrix
    std::vector<std::vector<double>> data;  // one vector per channel
    // One entry per record, parallel to the channels in data. An empty depth stands for a table
    // binned on time.
    std::vector<double> depth, timetag2, datetag;
};
// One instrument: the type string the products select on, and its tables in the order they will be
// listed.
struct Group {
    std::string type;
    std::vector<Stream> streams;
};

// Builds a 1 by N struct array with one element per group. Each stream is spread over fields named
// after it, such as T_downcast_data and T_downcast_depth, so a test can later replace a single
// field of one element.
Value instruments(const std::vector<Group>& groups) {
    Value out = Value::structArray(1, groups.size(), {"type", "vdataNames"});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        out.setField("type", Value(groups[g].type), g);
        std::vector<std::string> names;
        for (const Stream& s : groups[g].streams) {
            names.push_back(s.name);
            // The record count comes from the first channel, so the channels of a stream must have
            // equal lengths. A stream without channels or records gets an empty value instead of a
            // matrix.
            const std::size_t n = s.data.empty() ? 0 : s.data.front().size();
            std::vector<double> m;
            // Channels are laid end to end, which makes each one a column of the matrix. {{9, 9},
            // {15, 40}} with labels TILT and WT becomes two rows by two columns, with 15 and 40 in
            // the second column.
            for (const auto& c : s.data) m.insert(m.end(), c.begin(), c.end());
            out.setField(s.name + "_data", n ? Value::matrix(n, s.data.size(), m) : Value(), g);
            out.setField(s.name + "_datetag", Value::column(s.datetag), g);
            out.setField(s.name + "_timetag2", Value::column(s.timetag2), g);
            out.setField(s.name + "_depth", s.depth.empty() ? Value() : Value::column(s.depth), g);
            out.setField(s.name + "_wavelengths", Value::charMatrix(s.labels), g);
        }
        out.setField("vdataNames", Value::cellstrRow(names), g);
    }
    return out;
}

// A stream of n records at depths 1, 2, ... with the given channels.
Stream stream(const std::string& name, std::vector<std::string> labels,
              std::vector<std::vector<double>> data, bool withDepth = true) {
    // The count is read before data is moved into the stream. data.front() requires at least one
    // channel.
    const std::size_t n = data.front().size();
    Stream s{name, std::move(labels), std::move(data), {}, {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        // Without depths the vector stays empty, and instruments() then writes an empty depth
        // field.
        if (withDepth) s.depth.push_back(1.0 + static_cast<double>(i));
        // Tags rise by 1000 per record: 120000000, 120001000, 120002000. Tests that pair records
        // by time rely on these exact values.
        s.timetag2.push_back(120000000 + 1000 * static_cast<double>(i));
        s.datetag.push_back(2005185);
    }
    return s;
}

// A table read back from the Level 4 file.
struct Table {
    // Keeps the column order of the file, which the map below loses by sorting on the name.
    std::vector<std::string> fields;
    std::vector<std::string> units;
    std::map<std::string, std::vector<double>> columns;
};

// Collects the tables called `name` in the order the file lists them. Several may share a name, as
// the two turbidity tables do, so the result is a list; an empty list means none was found.
std::vector<Table> readTables(const fs::path& path, const std::string& name) {
    std::vector<Table> out;
    h4::Result<h4::File> file = h4::File::open(path);
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and an
    // empty list goes back to the caller.
    EXPECT_TRUE(file.ok()) << file.status().message();
    if (!file) return out;
    // The search starts from -1 and passes each reference on to get the next; it ends when no
    // further reference is returned.
    for (h4::Result<h4::Ref> ref = h4::vsGetId(file->id(), -1); ref;
         ref = h4::vsGetId(file->id(), *ref)) {
        h4::Result<h4::Vdata> vd = file->attachVdata(*ref);
        if (!vd || h4::vsGetName(vd->id()).valueOr("") != name) continue;
        const h4::VdataInquiry info = h4::vsInquire(vd->id()).value();
        Table t;
        t.fields = info.fields;
        // The fields have to be selected before vsRead, which returns one value per selected field
        // in this same order.
        EXPECT_TRUE(h4::vsSetFields(vd->id(), info.fields).ok());
        const std::vector<Value> values = h4::vsRead(vd->id(), info.records).value();
        for (std::size_t k = 0; k < info.fields.size(); ++k) {
            const auto v = values[k].numbers();
            t.columns[info.fields[k]] = std::vector<double>(v.begin(), v.end());
            // The units are an attribute of the single field, not of the table. The marker
            // "(none)" keeps a column without the attribute distinct from one whose unit is the
            // text "None".
            const auto idx = h4::vsFindAttr(vd->id(), static_cast<std::int32_t>(k), "Units");
            t.units.push_back(
                idx ? h4::vsGetAttr(vd->id(), static_cast<std::int32_t>(k), *idx).value().text()
                    : std::string("(none)"));
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Turns a list into one string so that a single comparison covers the names, their number and
// their order.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// A Level 4 file being written, as the driver holds it while the products run.
class Level4File : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name in the path keep test programs running side by side,
        // and the tests within one, from sharing a file.
        dir_ = fs::temp_directory_path() /
               ("kelvara_l4w_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "cast_L4.hdf";
        // Globals outlive a test. Clearing them and setting both defaults again undoes changes
        // such as the salinity of 30 or the fresh water medium set in some tests.
        platform::runtime::clearGlobals();
        setGlobal("DEFAULT_SALINITY", Value(35.0));
        setGlobal("WATER_MEDIUM", Value("sea water"));
    }
    // Also runs after a failed assertion, when a fault plan or open identifiers may remain; both
    // are dealt with before the directory is removed.
    void TearDown() override {
        h4::clearFaultPlan();
        h4::abandonAll();
        fs::remove_all(dir_);
    }
    // Runs `product` on an open file, closes it and checks that nothing stayed attached.
    template <class F>
    void withFile(F product) {
        h4::Result<h4::File> file = h4::File::create(path_);
        // A failed ASSERT leaves withFile but not the calling test, which then goes on to its own
        // checks.
        ASSERT_TRUE(file.ok()) << file.status().message();
        product(*file);
        // A fault the product did not trigger must not strike while the file is being closed, so
        // the plan is dropped before the commit.
        h4::clearFaultPlan();
        ASSERT_TRUE(file->commit().ok());
        // Counts identifiers across the library, so a table or group the product forgot to detach
        // shows up here.
        EXPECT_EQ(h4::openIdentifierCount(), 0);
    }
    // Runs the water properties on a new file and returns the resulting Products. The file is
    // committed by then, so the caller can read its tables straight away.
    Value properties(const Value& Instrument, const Value& Products = Value()) {
        Value out;
        withFile([&](kelvara::hdf4::File& file) {
            out = kelvara::waterproperties(Instrument, kelvara::Products::fromValue(Products), file)
                      .toValue();
        });
        return out;
    }
    // The file path goes last, after the command and its options. Call it after withFile has
    // committed the file.
    std::string hdp(std::vector<std::string> args) {
        args.push_back(path_.string());
        const auto run = kelvara::testing::runProgram(kelvara::testing::onPath("hdp"), args);
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }
    fs::path dir_, path_;
};

// ---------------------------------------------------------------------------------------------
// Water properties.

TEST_F(Level4File, ProfilerCtdGivesTheFullTableAndTheDowncastSalinity) {
    KELVARA_NEED_HDP();
    // TILT stands before WT, so the temperature must be found by its label, not taken from the
    // first column. The reference's 3 degrees must not replace the profiler's values, because the
    // profiler has its own conductivity.
    const Value Instrument = instruments(
        {{"Profiler",
          {stream("T_downcast", {"TILT", "WT"}, {{9, 9}, {15, 40}}),
           stream("COND_downcast", {"COND"}, {{42.914, 42.914 * 1.888091}})}},
         {"Reference", {stream("T", {"WT"}, {{3, 3}}), stream("PRES", {"PRES"}, {{0, 0}})}}});
    // The second depth is 10000 dbar: the standard's salinity check point.
    Value I = Instrument;
    // stream() would give depths 1 and 2. Depth serves as pressure, so both tables are set to 0
    // and 10000 to land on the check points for salinity 35 and 40.
    I.setField("T_downcast_depth", Value::column({0, 10000}), 0);
    I.setField("COND_downcast_depth", Value::column({0, 10000}), 0);
    const Value Products = properties(I);

    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    EXPECT_EQ(joined(t.fields),
              "Datetag,Timetag2,Depth,Tw,Cond,Cond_Ratio,Salinity,Density,Sigma-T");
    EXPECT_EQ(joined(t.units), "None,None,m,c,mmho/cm,%,psu,kg/m^3,None");
    EXPECT_EQ(t.columns.at("Tw"), (std::vector<double>{15, 40}));
    EXPECT_EQ(t.columns.at("Depth"), (std::vector<double>{0, 10000}));
    EXPECT_DOUBLE_EQ(t.columns.at("Cond_Ratio")[0], 1.0);
    EXPECT_NEAR(t.columns.at("Salinity")[0], 35, 5e-5);
    EXPECT_NEAR(t.columns.at("Salinity")[1], 40, 5e-5);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_DOUBLE_EQ(t.columns.at("Sigma-T")[i], t.columns.at("Density")[i] - 1000);

    ASSERT_TRUE(Products.isStruct());
    EXPECT_EQ(joined(Products.fieldNames()),
              "salinity_downcast,salinity_downcast_datetag,salinity_downcast_timetag2,"
              "salinity_downcast_depth");
    EXPECT_NEAR(Products.field("salinity_downcast").number(1), 40, 5e-5);
    EXPECT_EQ(Products.field("salinity_downcast_depth").number(1), 10000);

    const std::string vg = hdp({"dumpvg", "-n", "Water Properties"});
    EXPECT_NE(vg.find("number of entries = 1;"), std::string::npos) << vg;
    EXPECT_NE(vg.find("name = Properties;"), std::string::npos) << vg;
}

TEST_F(Level4File, ReferenceCtdTakesItsPressureAsDepthAndNoSuffix) {
    const Value Instrument =
        instruments({{"Reference",
                      {stream("T", {"WT"}, {{15, 16}}), stream("COND", {"COND"}, {{42.914, 43}}),
                       stream("PRES", {"PRES"}, {{2.5, 3.5}})}}});
    // An existing field K is passed in to show that the salinity fields are added after it and
    // that it is kept.
    const Value Products = properties(Instrument, Value::record({{"K", Value(1.0)}}));
    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    // The T stream has its own depths of 1 and 2, so 2.5 and 3.5 can come only from the PRES
    // table.
    EXPECT_EQ(tables[0].columns.at("Depth"), (std::vector<double>{2.5, 3.5}));
    EXPECT_EQ(joined(Products.fieldNames()),
              "K,salinity,salinity_datetag,salinity_timetag2,salinity_depth");
    EXPECT_EQ(Products.field("salinity_depth").number(0), 2.5);
}

// A profiler temperature without conductivity, then a reference CTD: the reference's
// conductivity is looked up with the profiler's suffix, so the default salinity applies.
TEST_F(Level4File, DefaultSalinityWithoutAMatchingConductivity) {
    // Differs from the fixture's 35, which shows that the value is read from the global.
    setGlobal("DEFAULT_SALINITY", Value(30.0));
    const Value Instrument =
        instruments({{"Profiler", {stream("T_downcast", {"WT"}, {{10, 11, 12}})}},
                     {"Reference",
                      {stream("T", {"WT"}, {{5, 25}}), stream("COND", {"COND"}, {{42.914, 42.914}}),
                       stream("PRES", {"PRES"}, {{0, 10000}})}}});
    const Value Products = properties(Instrument);
    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    // Without a usable conductivity, Cond and Cond_Ratio are left out of the table instead of
    // being filled with placeholders.
    EXPECT_EQ(joined(t.fields), "Datetag,Timetag2,Depth,Tw,Salinity,Density,Sigma-T");
    EXPECT_EQ(t.columns.at("Tw"), (std::vector<double>{5, 25}));
    EXPECT_EQ(t.columns.at("Salinity"), (std::vector<double>{30, 30}));
    EXPECT_NEAR(t.columns.at("Density")[1], density(30, 25, 10000), 1e-9);
    // The temperatures are the reference's 5 and 25, but the result still carries the profiler's
    // suffix, the same one that made the lookup of COND fail.
    EXPECT_TRUE(Products.hasField("salinity_downcast"));
    EXPECT_FALSE(Products.hasField("salinity"));
}

TEST_F(Level4File, FluorometerAloneWritesItsChannelsAndLeavesProductsAlone) {
    const Value Instrument = instruments(
        {{"Profiler",
          {stream("FLUOR_downcast", {"CHL"}, {{0.5, 0.7}}),
           stream("PHYCO_downcast", {"PHYCO"}, {{3, 4}}), stream("CDOM", {"CDOM"}, {{1, 2}})}}});
    const Value Products = properties(Instrument);
    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    // The columns lose the _downcast suffix, and the CDOM table contributes none. With no
    // temperature there is no salinity, so Products stays empty.
    EXPECT_EQ(joined(tables[0].fields), "Datetag,Timetag2,Depth,FLUOR,PHYCO");
    EXPECT_EQ(joined(tables[0].units), "None,None,m,ug/l,counts");
    EXPECT_EQ(tables[0].columns.at("PHYCO"), (std::vector<double>{3, 4}));
    EXPECT_TRUE(Products.isEmpty());
}

// The last accepted fluorometer wins; a reference's table named "PRES..." but not "PRES" gives no
// depth.
TEST_F(Level4File, TheLastFluorometerGivesTheValuesAndCoordinates) {
    const Value Instrument =
        instruments({{"Profiler", {stream("FLUOR_downcast", {"CHL"}, {{0.5, 0.7}})}},
                     {"Reference",
                      {stream("FLUOR", {"CHL"}, {{2, 3}}), stream("PRES_2", {"PRES"}, {{1, 1}})}}});
    properties(Instrument);
    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(joined(tables[0].fields), "Datetag,Timetag2,Depth,FLUOR");
    EXPECT_EQ(tables[0].columns.at("FLUOR"), (std::vector<double>{2, 3}));
    // A table whose name merely begins with PRES is enough for the reference's fluorometer to be
    // accepted. Its pressures of 1 are not used, though, and Depth is written as NaN.
    EXPECT_TRUE(std::isnan(tables[0].columns.at("Depth")[1]));
}

// Nothing to write: a reference without pressure, a temperature without a "W" channel, an
// instrument of another type.
TEST_F(Level4File, NothingUsableWritesNoVgroup) {
    const Value Instrument = instruments(
        {{"Reference", {stream("T", {"WT"}, {{15, 16}}), stream("FLUOR", {"CHL"}, {{1, 2}})}},
         {"Profiler", {stream("T_downcast", {"TILT"}, {{1, 2}})}},
         {"ECO Series IOP", {stream("T", {"WT"}, {{15, 16}})}}});
    const Value Products = properties(Instrument);
    EXPECT_TRUE(Products.isEmpty());
    h4::Result<h4::File> file = h4::File::open(path_);
    ASSERT_TRUE(file.ok());
    // A lookup that finds nothing gives 0. The fallback of -1 makes a lookup that fails outright
    // differ from that result.
    EXPECT_EQ(h4::vsFind(file->id(), "Properties").valueOr(-1), 0);
}

// The fluorometer's records replace the temperature's coordinates; when their number differs the
// table cannot be written, and the salinity keeps the temperature's own records.
TEST_F(Level4File, StreamsOfDifferentLengthsWriteNoHalfTable) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local `lines`, so it has to be reset before the test
    // returns.
    platform::runtime::setPrintSink([&](std::string_view s) { lines.emplace_back(s); });
    const Value Instrument = instruments({{"Profiler",
                                           {stream("T_downcast", {"WT"}, {{10, 11, 12}}),
                                            stream("FLUOR_downcast", {"CHL"}, {{0.5, 0.7}})}}});
    const Value Products = properties(Instrument);
    platform::runtime::setPrintSink(nullptr);
    EXPECT_TRUE(readTables(path_, "Properties").empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"Properties\" is not written"), std::string::npos) << lines[0];
    // Three records, as in the temperature table, not the two of the fluorometer: losing the table
    // does not cost the salinity.
    EXPECT_EQ(Products.field("salinity_downcast_depth").numel(), 3u);
}

// A table binned on time has no depth: the equations take the surface, the Depth column is NaN.
TEST_F(Level4File, TimeBinnedTemperatureUsesTheSurfacePressure) {
    const Value Instrument =
        instruments({{"Profiler", {stream("T_downcast", {"WT"}, {{5, 5}}, false)}}});
    const Value Products = properties(Instrument);
    const auto tables = readTables(path_, "Properties");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_TRUE(std::isnan(tables[0].columns.at("Depth")[0]));
    // This is the check value for salinity 35 at 5 degrees and zero pressure, so the NaN in the
    // Depth column has not reached the equation.
    EXPECT_NEAR(tables[0].columns.at("Density")[0], 1027.67547, 5e-6);
    EXPECT_EQ(Products.field("salinity_downcast_timetag2").numel(), 2u);
}

TEST_F(Level4File, AVgroupThatCannotBeOpenedLeavesProductsUnchanged) {
    // One instrument suits the water properties and the other the scattering, so both products
    // have something to write and both try to open a group.
    const Value Instrument =
        instruments({{"Profiler", {stream("T_downcast", {"WT"}, {{10, 11}})}},
                     {"Profiler", {stream("NTU_downcast", {"NTU"}, {{1, 2}})}}});
    std::vector<std::string> lines;
    platform::runtime::setPrintSink([&](std::string_view s) { lines.emplace_back(s); });
    Value Products;
    withFile([&](kelvara::hdf4::File& file) {
        h4::setFaultPlan({0, "Vattach", 1});
        Products = kelvara::waterproperties(Instrument, kelvara::Products(), file).toValue();
        // The plan is set again so that the second product meets a failure of its own. The two
        // identical lines expected below are one from each product.
        h4::setFaultPlan({0, "Vattach", 1});
        kelvara::waterscattering(Instrument, kelvara::Products(), file);
    });
    platform::runtime::setPrintSink(nullptr);
    // A salinity could have been computed from the temperature, but it is not handed on when the
    // group cannot be opened.
    EXPECT_TRUE(Products.isEmpty());
    EXPECT_EQ(lines, (std::vector<std::string>(
                         2, "OpenNewVgroup: Unable to attach Vgroup to hdf file\n")));
    EXPECT_TRUE(readTables(path_, "Properties").empty());
    EXPECT_TRUE(readTables(path_, "Turbidity").empty());
}

TEST_F(Level4File, EntryPointsByName) {
    const Value Instrument = instruments({{"Profiler", {stream("T_downcast", {"WT"}, {{10}})}}});
    withFile([&](kelvara::hdf4::File& file) {
        // By name, the products take the file as a number in their third argument instead of a
        // File object.
        const Value id = kelvara::testing::fileNumber(file.id());
        const auto r = feval("waterproperties", 1, {Instrument, Value(), id});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].hasField("salinity_downcast"));
        // The output of the first product is passed to the second, as in a Level 4 run. The
        // scattering returns nothing, so the result list is empty.
        EXPECT_TRUE(feval("waterscattering", 0, {Instrument, r[0], id}).empty());
        EXPECT_THROW(feval("waterproperties", 2, {Instrument, Value(), id}), RuntimeError);
        EXPECT_THROW(feval("waterscattering", 0, {Instrument, Value(), id, Value()}), RuntimeError);
    });
}

// ---------------------------------------------------------------------------------------------
// Scattering.

TEST_F(Level4File, TurbidityTablesDowncastFirstWithAndWithoutDepth) {
    KELVARA_NEED_HDP();
    // The downcast is listed second but must be written first. The different lengths, three
    // records and two, are allowed because each stream gets a table of its own.
    const Value Instrument = instruments({{"ECO Series IOP",
                                           {stream("NTU", {"NTU700"}, {{7, 8, 9}}, false),
                                            stream("NTU_downcast", {"NTU700"}, {{1, 2}})}}});
    withFile([&](kelvara::hdf4::File& file) {
        kelvara::waterscattering(Instrument, kelvara::Products(), file);
    });
    const auto tables = readTables(path_, "Turbidity");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(joined(tables[0].fields), "Datetag,Timetag2,Depth,NTU700");
    EXPECT_EQ(joined(tables[0].units), "None,None,m,NTU");
    EXPECT_EQ(tables[0].columns.at("NTU700"), (std::vector<double>{1, 2}));
    // A turbidity table without depths drops the Depth column, whereas the Properties table keeps
    // it and fills it with NaN.
    EXPECT_EQ(joined(tables[1].fields), "Datetag,Timetag2,NTU700");
    EXPECT_EQ(joined(tables[1].units), "None,None,NTU");
    EXPECT_TRUE(readTables(path_, "BackScatter").empty());
    const std::string vg = hdp({"dumpvg", "-n", "Scattering"});
    EXPECT_NE(vg.find("number of entries = 2;"), std::string::npos) << vg;
}

// Two channels of the downcast at one depth with salinity 37: 13 fields, the pure-water volume
// scattering of 500 nm, and the pure-water backscattering of sea or fresh water.
TEST_F(Level4File, BackscatterOfTwoChannels) {
    KELVARA_NEED_HDP();
    const Value Instrument =
        instruments({{"ECO Series IOP",
                      {stream("BETA_BLUE_downcast", {"500"}, {{0.001, 0.002}}),
                       stream("BETA_RED_downcast", {"700"}, {{0.0005, 0.0007}})}}});
    // The time tags 1 and 2 match none of the instrument's, so the records can be paired by depth
    // alone.
    const Value Products = Value::record({{"salinity_downcast", Value::column({37, 37})},
                                          {"salinity_downcast_datetag", Value::column({1, 1})},
                                          {"salinity_downcast_timetag2", Value::column({1, 2})},
                                          {"salinity_downcast_depth", Value::column({1, 2})}});
    for (const char* medium : {"sea water", "fresh water"}) {
        SCOPED_TRACE(medium);
        setGlobal("WATER_MEDIUM", Value(medium));
        withFile([&](kelvara::hdf4::File& file) {
            kelvara::waterscattering(Instrument, kelvara::Products::fromValue(Products), file);
        });
        const auto tables = readTables(path_, "BackScatter");
        ASSERT_EQ(tables.size(), 1u);
        const Table& t = tables[0];
        EXPECT_EQ(joined(t.fields),
                  "Datetag,Timetag2,Depth,B(500),Bw(500),Bp(500),bbp(500),bb(500),B(700),"
                  "Bw(700),Bp(700),bbp(700),bb(700)");
        EXPECT_EQ(joined(t.units), "None,None,m,/msr,/msr,/msr,/m,/m,/msr,/msr,/msr,/m,/m");
        // At 500 nm the wavelength factor is 1 and at salinity 37 the salinity factor is 1.3: 1.38
        // * 1.3 * 1e-4 * 1.1720713 = 2.10270e-4. The same value is expected for both media.
        EXPECT_NEAR(t.columns.at("Bw(500)")[0], 2.10270e-4, 5e-10);
        EXPECT_NEAR(t.columns.at("Bp(500)")[1], 0.002 - t.columns.at("Bw(500)")[1], 1e-15);
        // The particle part Bp is what remains of the measured B after Bw is taken off; bbp scales
        // it by 2 * pi * 1.1.
        EXPECT_NEAR(t.columns.at("bbp(500)")[1], 2 * M_PI * 1.1 * t.columns.at("Bp(500)")[1],
                    1e-15);
        // bb exceeds bbp by the backscattering of the water itself, and this is where the medium
        // makes a difference.
        EXPECT_NEAR(t.columns.at("bb(500)")[0] - t.columns.at("bbp(500)")[0],
                    std::string(medium) == "sea water" ? 0.0014654 : 0.00112665, 1e-12);
        EXPECT_EQ(t.columns.at("Depth"), (std::vector<double>{1, 2}));
        // The next medium creates a file at the same path, so this one is removed first.
        fs::remove(path_);
    }
}

// Channels are paired with the salinity records of equal depth; each channel's pure-water term
// takes the salinity of its own records, and the coordinates are the last channel's.
TEST_F(Level4File, BackscatterMatchesRecordsByDepth) {
    Stream blue = stream("BETA_BLUE", {"470"}, {{0.001, 0.001, 0.001}});
    // Depth 5 has no salinity record and is dropped, which leaves records 0 and 2.
    blue.depth = {1, 5, 3};
    Stream red = stream("BETA_RED", {"650.5"}, {{0.001, 0.001, 0.001}});
    // Depth 7 is dropped, which leaves records 1 and 2. Both channels thus keep two records, as
    // the columns of one table must, although the depths differ between them.
    red.depth = {7, 2, 3};
    Stream none = stream("BETA_BLUE_downcast", {"470"}, {{1, 1, 1}});
    const Value Instrument = instruments({{"ECO Series IOP", {blue, red, none}}});
    // A plain salinity: the downcast channel is not looked at.
    const Value Products = Value::record({{"salinity", Value::column({0, 37, 20})},
                                          {"salinity_timetag2", Value::column({1, 2, 3})},
                                          {"salinity_depth", Value::column({1, 2, 3})}});
    withFile([&](kelvara::hdf4::File& file) {
        kelvara::waterscattering(Instrument, kelvara::Products::fromValue(Products), file);
    });
    const auto tables = readTables(path_, "BackScatter");
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    EXPECT_EQ(t.fields.size(), 13u);
    EXPECT_EQ(t.fields[3], "B(470)");
    EXPECT_EQ(t.fields[8], "B(650.5)");
    EXPECT_EQ(t.columns.at("Depth"), (std::vector<double>{2, 3}));
    // The tags of red's records 1 and 2. Blue's would have been 120000000 and 120002000.
    EXPECT_EQ(t.columns.at("Timetag2"), (std::vector<double>{120001000, 120002000}));
    // Blue matched depths 1 and 3 (salinity 0 and 20), red 2 and 3 (37 and 20).
    const double bw470 = 1.38 * std::pow(470.0 / 500, -4.32) * 1e-4 * 1.1720713;
    // Salinity 0 makes the salinity factor 1, so the plain wavelength term remains; in the next
    // row, salinity 20 raises it by 0.3 * 20 / 37.
    EXPECT_NEAR(t.columns.at("Bw(470)")[0], bw470, 1e-10);
    EXPECT_NEAR(t.columns.at("Bw(470)")[1], bw470 * (1 + 0.3 * 20 / 37), 1e-10);
    const double bw650 = 1.38 * std::pow(650.5 / 500, -4.32) * 1e-4 * 1.1720713;
    // Red's first match is at depth 2 with salinity 37, hence the factor 1.3. Using blue's
    // salinity of 0 for this row would give bw650 alone.
    EXPECT_NEAR(t.columns.at("Bw(650.5)")[0], bw650 * 1.3, 1e-10);
}

TEST_F(Level4File, BackscatterWithoutMatchOrSalinityWritesNothing) {
    Stream blue = stream("BETA_BLUE", {"470"}, {{0.001, 0.001}});
    blue.depth = {8, 9};
    const Value Instrument = instruments({{"ECO Series IOP", {blue}}});
    const Value Products = Value::record({{"salinity", Value::column({35, 35})},
                                          {"salinity_timetag2", Value::column({1, 2})},
                                          {"salinity_depth", Value::column({1, 2})}});
    // Three ways to have nothing to pair: a salinity at depths 1 and 2 against scattering at 8 and
    // 9, no products at all, and a salinity field that is empty.
    for (const Value& p : {Products, Value(), Value::record({{"salinity", Value()}})}) {
        withFile([&](kelvara::hdf4::File& file) {
            kelvara::waterscattering(Instrument, kelvara::Products::fromValue(p), file);
        });
        {
            // The inner block closes the file before it is removed, since the next pass creates it
            // again at the same path.
            h4::Result<h4::File> file = h4::File::open(path_);
            ASSERT_TRUE(file.ok());
            EXPECT_EQ(h4::vsFind(file->id(), "BackScatter").valueOr(-1), 0);
        }
        fs::remove(path_);
    }
}

// Time-binned tables pair records by time tag; salinity and scattering of different lengths are
// paired by value.
TEST_F(Level4File, BackscatterByTimeTagAcrossDifferentLengths) {
    const Value Instrument = instruments(
        {{"ECO Series IOP", {stream("BETA_BLUE", {"500"}, {{0.001, 0.002, 0.003}}, false)}}});
    // The salinity records run backwards in time, so pairing by position would give wrong rows.
    // The scattering record tagged 120001000 has no partner and is dropped.
    const Value Products =
        Value::record({{"salinity", Value::column({37, 0})},
                       {"salinity_timetag2", Value::column({120002000, 120000000})},
                       {"salinity_depth", Value::column({4, 6})}});
    withFile([&](kelvara::hdf4::File& file) {
        kelvara::waterscattering(Instrument, kelvara::Products::fromValue(Products), file);
    });
    const auto tables = readTables(path_, "BackScatter");
    ASSERT_EQ(tables.size(), 1u);
    // Rows follow the order of the scattering records. The first, tagged 120000000, finds the
    // second salinity record and takes its depth 6; the third finds the first one at depth 4.
    EXPECT_EQ(tables[0].columns.at("Depth"), (std::vector<double>{6, 4}));
    EXPECT_EQ(tables[0].columns.at("B(500)"), (std::vector<double>{0.001, 0.003}));
    // The second row was paired with salinity 37, which gives the same pure-water value at 500 nm
    // as in the two-channel test.
    EXPECT_NEAR(tables[0].columns.at("Bw(500)")[1], 2.10270e-4, 5e-10);
}

}  // namespace
