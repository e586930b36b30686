/*
 * Checks the two reflectance profile products, which divide an upwelling profile by the
 * downwelling irradiance at matching depths and wavelengths. The fixture's helpers turn instrument
 * specs into records, run one product inside withFile and hand back the console text, and groups()
 * then reads the vgroups from the file. Tests that write twice remove the file at path_ in
 * between, so the second reading sees only the second product. The inputs are small enough that
 * each expected ratio can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/reflectanceprofile.h"
#include "kelvara/level4/remotesensingreflectanceprofile.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/kelvara/level4/product_file.h"

namespace {

using kelvara::testing::instrumentRecords;
using kelvara::testing::InstrumentSpec;
using kelvara::testing::SensorTable;
using platform::runtime::feval;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

// Both helpers return what the product printed, so a test can compare warnings directly. The
// callback has to return a Value, and since these products give no output it is an empty one.
class ReflectanceProfiles : public kelvara::testing::ProductFile {
  protected:
    std::string rfl(const std::vector<InstrumentSpec>& specs) {
        return withFile([&](kelvara::hdf4::File& file) {
            kelvara::reflectanceprofile(instrumentRecords(specs), file);
            return Value();
        });
    }
    std::string rsr(const std::vector<InstrumentSpec>& specs) {
        return withFile([&](kelvara::hdf4::File& file) {
            kelvara::remotesensingreflectanceprofile(instrumentRecords(specs), file);
            return Value();
        });
    }
};

// One channel at 412 nm per depth.
SensorTable oneChannel(const std::string& name, std::vector<double> depth,
                       std::vector<double> values) {
    // The rows start empty and get one single-value row per depth, so depth and values must have
    // the same length.
    SensorTable t{name, {412}, std::move(depth), {}};
    for (double v : values) t.rows.push_back({v});
    return t;
}

// Only depths found in both tables give a record, so 0.5 m of EU and 2.5 m of ED drop out.
TEST_F(ReflectanceProfiles, CommonDepthsPairTheirRows) {
    // EU at 0.5 .. 2.0 m, ED at 1.0 .. 2.5 m: rows 2-4 of EU with rows 1-3 of ED.
    EXPECT_EQ(rfl({{"Profiler",
                    {oneChannel("EU_downcast", {0.5, 1.0, 1.5, 2.0}, {9, 2, 1, 3}),
                     oneChannel("ED_downcast", {1.0, 1.5, 2.0, 2.5}, {4, 0, 6, 9})}}}),
              "");
    auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "Reflectance Profiles");
    EXPECT_TRUE(written[0].attributes.empty());
    ASSERT_EQ(written[0].tables.size(), 1u);
    const auto& t = written[0].tables[0];
    EXPECT_EQ(t.name, "RFL");
    EXPECT_EQ(t.columns.at(0), (std::vector<double>{1.0, 1.5, 2.0}));
    // In percent: 100 * 2 / 4 = 50, then 1 / 0 gives infinity, which is written as it is, then 100
    // * 3 / 6 = 50.
    EXPECT_EQ(t.columns.at(1), (std::vector<double>{50, INFINITY, 50}));

    // Depths out of order still give ascending records, each row with its own depth.
    std::filesystem::remove(path_);
    rsr({{"Profiler",
          {oneChannel("LU_downcast", {3, 1, 2}, {0.3, 0.004, 0.2}),
           oneChannel("ED_downcast", {4, 2, 3}, {1, 4, 2})}}});
    written = groups();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "Remote Sensing Reflectance Profiles");
    const auto& s = written[0].tables.at(0);
    EXPECT_EQ(s.name, "RSR");
    EXPECT_EQ(s.columns.at(0), (std::vector<double>{2, 3}));
    // At 2 m, 0.2 / 4 = 0.05; at 3 m, 0.3 / 2 = 0.15. Pairing by row position instead of depth
    // would give other ratios.
    EXPECT_EQ(s.columns.at(1), (std::vector<double>{0.05, 0.15}));
}

// The wavelengths of the paired sensors differ slightly, which shows whose values name the fields.
// Reflectance takes them from EU, so 443.50 appears and not 444.00.
TEST_F(ReflectanceProfiles, FieldsAndUnits) {
    SensorTable eu{"EU_downcast", {412, 443.5}, {1}, {{2, 3}}};
    SensorTable ed{"ED_downcast", {412.3, 444}, {1}, {{4, 6}}};
    SensorTable lu{"LU_downcast", {412.3, 443.5}, {1}, {{0.004, 0.006}}};
    SensorTable edRsr{"ED_downcast", {412, 443}, {1}, {{2, 4}}};
    rfl({{"Profiler", {eu, ed}}});
    auto t = groups().at(0).tables.at(0);
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Depth", "412.00", "443.50"}));
    EXPECT_EQ(t.units, (std::vector<std::string>{"m", "%", "%"}));
    // Column 0 is the depth, so column 2 is the second channel: 100 * 3 / 6.
    EXPECT_EQ(t.columns.at(2), std::vector<double>{50});

    // Remote-sensing reflectances take their fields from the irradiance sensor.
    std::filesystem::remove(path_);
    rsr({{"Profiler", {lu, edRsr}}});
    t = groups().at(0).tables.at(0);
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Depth", "412.00", "443.00"}));
    EXPECT_EQ(t.units, (std::vector<std::string>{"m", "/sr", "/sr"}));
    // These are plain ratios per steradian without the factor 100: 0.004 / 2 here and 0.006 / 4
    // for the second channel.
    EXPECT_EQ(t.columns.at(1), std::vector<double>{0.002});
    EXPECT_EQ(t.columns.at(2), std::vector<double>{0.0015});
}

// Channels are paired by wavelength: the sensors' channel lists may differ in length and order.
TEST_F(ReflectanceProfiles, ChannelsPairByWavelength) {
    // EU 412 nm pairs with the second ED channel, 100 * 1 / 100 = 1, and 490 nm with the first at
    // 489 nm, 100 * 3 / 10 = 30. Nothing lies within 2 nm of 443, so that column is kept but holds
    // NaN.
    SensorTable eu{"EU_downcast", {412, 443, 490}, {1}, {{1, 2, 3}}};
    SensorTable ed{"ED_downcast", {489, 412}, {1}, {{10, 100}}};
    const std::string out = rfl({{"Profiler", {eu, ed}}});
    EXPECT_EQ(out,
              "ReflectanceProfile: no ED_downcast channel within 2 nm for EU_downcast at 443.00 "
              "nm; NaN there\n");
    const auto t = groups().at(0).tables.at(0);
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_EQ(t.columns[1], std::vector<double>{1});
    EXPECT_TRUE(std::isnan(t.columns[2].at(0)));
    EXPECT_EQ(t.columns[3], std::vector<double>{30});

    std::filesystem::remove(path_);
    // Here the search runs from ED to LU. The 552.5 nm channel is 2.5 nm from 555 and misses the
    // limit, and both unmatched channels are named in a single message. At 412 nm the ratio is 1 /
    // 10.
    SensorTable lu{"LU_downcast", {555, 412}, {1}, {{5, 1}}};
    SensorTable edRsr{"ED_downcast", {412, 443, 552.5}, {1}, {{10, 20, 50}}};
    EXPECT_EQ(rsr({{"Profiler", {lu, edRsr}}}),
              "RemoteSensingReflectanceProfile: no LU_downcast channel within 2 nm for "
              "ED_downcast at 443.00, 552.50 nm; NaN there\n");
    const auto s = groups().at(0).tables.at(0);
    EXPECT_EQ(s.columns[1], std::vector<double>{0.1});
    EXPECT_TRUE(std::isnan(s.columns[2].at(0)));
    EXPECT_TRUE(std::isnan(s.columns[3].at(0)));
}

// ED is 100 throughout the helper, so the percentage equals the EU value and tells which
// instrument a table came from. Values 1 and 3 remain: a type may be in any case and carry a
// suffix, as in "profiler 2". Reference and Profile are refused, value 4 has no ED table, and
// value 5 shares no depth with its ED.
TEST_F(ReflectanceProfiles, WhichInstrumentsTakePart) {
    const auto profiler = [](const std::string& type, double eu) {
        return InstrumentSpec{
            type, {oneChannel("EU_downcast", {1}, {eu}), oneChannel("ED_downcast", {1}, {100})}};
    };
    rfl({profiler("profiler 2", 1),
         profiler("Reference", 2),
         profiler("PROFILER", 3),
         {"Profiler", {oneChannel("EU_downcast", {1}, {4})}},
         {"Profiler", {oneChannel("EU_downcast", {1}, {5}), oneChannel("ED_downcast", {2}, {1})}},
         {"Profile", {oneChannel("EU_downcast", {1}, {6}), oneChannel("ED_downcast", {1}, {1})}}});
    const auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].tables.size(), 2u);
    EXPECT_EQ(written[0].tables[0].columns.at(1), std::vector<double>{1});
    EXPECT_EQ(written[0].tables[1].columns.at(1), std::vector<double>{3});
}

TEST_F(ReflectanceProfiles, NothingToPairWritesNoVgroup) {
    EXPECT_EQ(rfl({{"Profiler", {oneChannel("EU_downcast", {1}, {1})}}}), "");
    EXPECT_TRUE(groups().empty());
    // An empty radiance table counts as absent for the remote-sensing reflectances.
    SensorTable emptyLu{"LU_downcast", {412}, {}, {}};
    EXPECT_EQ(rsr({{"Profiler", {emptyLu, oneChannel("ED_downcast", {1}, {1})}}}), "");
    EXPECT_TRUE(groups().empty());
}

TEST_F(ReflectanceProfiles, AVgroupThatCannotBeOpenedWritesNothing) {
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        // Set inside the callback, when the file already exists, so the failure hits the product's
        // own vgroup.
        kelvara::hdf4::setFaultPlan({0, "Vattach", 1});
        kelvara::reflectanceprofile(instrumentRecords({{"Profiler",
                                                        {oneChannel("EU_downcast", {1}, {1}),
                                                         oneChannel("ED_downcast", {1}, {2})}}}),
                                    file);
        return Value();
    });
    EXPECT_EQ(out, "OpenNewVgroup: Unable to attach Vgroup to hdf file\n");
    EXPECT_TRUE(groups().empty());
}

// Both products take the instruments and the file number and give no output. Asking for one
// output, or passing a third argument, must throw.
TEST_F(ReflectanceProfiles, EntryPointsByName) {
    const Value Instrument = instrumentRecords(
        {{"Profiler", {oneChannel("LU_downcast", {1}, {1}), oneChannel("ED_downcast", {1}, {2})}}});
    withFile([&](kelvara::hdf4::File& file) {
        const Value id = kelvara::testing::fileNumber(file.id());
        EXPECT_TRUE(feval("remotesensingreflectanceprofile", 0, {Instrument, id}).empty());
        EXPECT_TRUE(feval("reflectanceprofile", 0, {Instrument, id}).empty());
        EXPECT_THROW(feval("reflectanceprofile", 1, {Instrument, id}), RuntimeError);
        EXPECT_THROW(feval("remotesensingreflectanceprofile", 0, {Instrument, id, id}),
                     RuntimeError);
        return Value();
    });
    // The instrument has no EU table, so only the remote-sensing product wrote a vgroup.
    EXPECT_EQ(groups().size(), 1u);
}

}  // namespace
