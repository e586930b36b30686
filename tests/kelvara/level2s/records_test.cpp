// The Level 2s record builders on small CalFile lists made here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level2s/configuredksstructure.h"
#include "kelvara/level2s/configureecosensor.h"
#include "kelvara/level2s/configuregpsstructure.h"
#include "kelvara/level2s/configureprofilerstructure.h"
#include "kelvara/level2s/configurereferencestructure.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level2s/level2_fixture.h"

namespace kelvara {
namespace {

using platform::runtime::Value;
using testing::numbersOf;
// Used as a timer sample that must be dropped. NaN compares unequal to everything, itself
// included, so no list compared with numbersOf may contain it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One group of a CalFile list: its frame type, measurement mode and data sets (name, data, field
// list); every data set gets the unit list {"u"}.
struct Group {
    // This default makes a group a light group; ancillary tests must set another frame type before
    // the builders return an ancillary record.
    std::string typeFrame = "ShutterLight";
    std::string measureMode = "FreeFall";
    std::vector<std::tuple<std::string, Value, std::string>> sets;
    // calFile also derives the per-head distances from the rate, so a group's rate shows up in
    // more than one output field.
    double rate = 1;
};

// Group j of the vector becomes element j of a struct array. The builders take one-based group
// numbers, so the first group here is selected with Value::row({1}).
Value calFile(const std::vector<Group>& groups) {
    Value c;
    for (std::size_t j = 0; j < groups.size(); ++j) {
        const Group& g = groups[j];
        c.setField("typeFrame", Value(g.typeFrame), j);
        c.setField("calfile", Value("cal" + std::to_string(j)), j);
        c.setField("measureMode", Value(g.measureMode), j);
        c.setField("typeClassification", Value("PROFILER"), j);
        std::vector<Value> names, data, fields, units;
        // The four lists grow together, so position k in names, data, fields and units describes
        // the same data set. Skipping a push for one of them would pair a name with another set's
        // data.
        for (const auto& [name, d, f] : g.sets) {
            names.emplace_back(name);
            data.push_back(d);
            fields.emplace_back(f);
            units.push_back(Value::cellstrRow({"u"}));
        }
        c.setField("name", Value::cellRow(names), j);
        c.setField("data", Value::cellRow(data), j);
        c.setField("fields", Value::cellRow(fields), j);
        c.setField("units", Value::cellRow(units), j);
        c.setField("rate", Value(g.rate), j);
        // The distances scale with the rate so a test can tell which group supplied them: rate 2
        // gives a pressure distance of 20 and a surface distance of 40 for each head.
        for (const char* head : {"LU", "ED", "EU", "LD"}) {
            c.setField(std::string("distancePressure") + head, Value(10 * g.rate), j);
            c.setField(std::string("distanceSurface") + head, Value(20 * g.rate), j);
        }
        // The names without a head suffix get fixed values that do not depend on the group, unlike
        // the four suffixed pairs above.
        c.setField("distancePressure", Value(0.5), j);
        c.setField("distanceSurface", Value(0.25), j);
    }
    return c;
}

Value col(std::vector<double> v) {
    return Value::column(std::move(v));
}

// A value that is not a struct yields an empty list, so a builder that returned no record shows up
// as a readable mismatch in the comparison.
std::vector<std::string> fieldsOf(const Value& v) {
    return v.isStruct() ? v.fieldNames() : std::vector<std::string>{};
}

// The eleven profiler fields of a sensor, in their order.
std::vector<std::string> profilerFieldsOf(const std::string& s) {
    // The order matters because callers compare whole field lists. For "LU" the list runs from
    // distancePressureLU to timerLU.
    std::vector<std::string> out;
    for (const char* p : {"distancePressure", "distanceSurface", "data", "fields", "units", "rate",
                          "spectral_type", "depth", "timetag2", "datetag", "timer"})
        out.push_back(p + s);
    return out;
}

// The offset marks the radiometer values and the first time tag with their group: offset 100 gives
// LU 101, 102 and ED 103, 104. Pressure, date and timer stay the same in each group, and LU must
// stay first because a later test cuts the list down to it.
Group lightGroup(double rate, double offset) {
    Group g;
    g.rate = rate;
    g.sets = {{"LU", col({1 + offset, 2 + offset}), "412.00,443.00"},
              {"ED", col({3 + offset, 4 + offset}), "412.00"},
              {"PRES", col({0.5, 0.6}), "PRES"},
              {"TIMETAG2", col({100000000 + offset, 100001000}), "TIMETAG2"},
              {"DATETAG", col({2026350, 2026350}), "DATETAG"},
              {"TIMER", col({1, 2}), "TIMER"}};
    return g;
}

TEST(ConfigureProfilerStructure, OneShutterLightGroupGivesElevenFieldsPerSensorInSortedOrder) {
    const Value c = calFile({lightGroup(2, 0)});
    const ConfigureprofilerstructureResult r =
        configureprofilerstructure(c, Value::row({1}), Value(), Value(), "x.hdf");
    // The group lists LU before ED, yet all of ED's fields are expected first. That separates
    // sorted order from input order.
    std::vector<std::string> want = profilerFieldsOf("ED");
    for (const std::string& f : profilerFieldsOf("LU")) want.push_back(f);
    EXPECT_EQ(fieldsOf(r.Profiler), want);
    // The group carries pressure, tags and a timer, but its frame type is a light one, so no
    // ancillary record is built from it.
    EXPECT_TRUE(r.Ancillary.isEmpty());
    EXPECT_EQ(r.Profiler.field("spectral_typeLU").cellAt(0).text(), "hyperspectral");
    // The data field is a cell list with one entry per group filled in. The two samples sit inside
    // that single entry, hence a count of 1 and not 2.
    EXPECT_EQ(r.Profiler.field("dataLU").numel(), 1u);
    EXPECT_EQ(numbersOf(r.Profiler.field("dataLU").cellAt(0)), (std::vector<double>{1, 2}));
    EXPECT_EQ(r.Profiler.field("fieldsLU").cellAt(0).text(), "412.00,443.00");
    // The pressure is found whatever its case, and stored whole, not as a list.
    EXPECT_EQ(numbersOf(r.Profiler.field("depthED")), (std::vector<double>{0.5, 0.6}));
    // This is 10 times the group's rate of 2, held as a plain number. The rate itself, checked
    // next, is held in a cell list.
    EXPECT_EQ(r.Profiler.field("distancePressureLU").scalarValue(), 20);
    EXPECT_EQ(r.Profiler.field("rateED").cellAt(0).scalarValue(), 2);
    EXPECT_EQ(numbersOf(r.Profiler.field("timerED").cellAt(0)), (std::vector<double>{1, 2}));
}

TEST(ConfigureProfilerStructure, LaterGroupsFillEntryTwoAndReplaceTheSingleFields) {
    // Rate 3 and offset 200 make this group's values distinct from those of the first two: LU
    // becomes 201, 202 and its pressure distance 30.
    Group third = lightGroup(3, 200);
    third.sets.resize(1);  // LU only, without pressure or tags
    const Value c = calFile({lightGroup(1, 0), lightGroup(2, 100), third});
    const Value two =
        configureprofilerstructure(c, Value::row({1, 2}), Value(), Value(), "x.hdf").Profiler;
    // Two groups give two entries. The second holds the samples with offset 100.
    EXPECT_EQ(two.field("dataLU").numel(), 2u);
    EXPECT_EQ(numbersOf(two.field("dataLU").cellAt(1)), (std::vector<double>{101, 102}));
    // Single fields keep the last group's value, here 10 times rate 2, while the rate list still
    // has the first group's 1 in its first entry.
    EXPECT_EQ(two.field("distancePressureLU").scalarValue(), 20);
    EXPECT_EQ(two.field("rateLU").cellAt(0).scalarValue(), 1);

    const Value three =
        configureprofilerstructure(c, Value::row({1, 2, 3}), Value(), Value(), "x.hdf").Profiler;
    // A third group does not lengthen the list. It overwrites entry 2, so the second group's 101,
    // 102 are gone and 201, 202 stand in their place.
    EXPECT_EQ(three.field("dataLU").numel(), 2u);
    EXPECT_EQ(numbersOf(three.field("dataLU").cellAt(1)), (std::vector<double>{201, 202}));
    // The third group has no pressure and no tags: the single field and entry 2 say so.
    EXPECT_TRUE(three.field("depthLU").isEmpty());
    EXPECT_TRUE(three.field("timetag2LU").cellAt(1).isEmpty());
    EXPECT_EQ(three.field("distancePressureLU").scalarValue(), 30);
    // ED was not in the third group: its entries stay the second group's.
    EXPECT_EQ(numbersOf(three.field("dataED").cellAt(1)), (std::vector<double>{103, 104}));
    // The shortened third group neither adds nor removes fields, although it supplies no ED,
    // pressure or tags.
    EXPECT_EQ(fieldsOf(three), fieldsOf(two));
}

TEST(ConfigureProfilerStructure, FrameTypeNamesAndTemperatureListDecideWhatIsTaken) {
    // The spectral text is compared only for sets that are taken; rows with taken false leave it
    // empty as a filler.
    struct Case {
        std::string frame;
        std::string name;
        std::string fieldList;
        bool taken;
        std::string spectral;
    };
    // The rows vary one thing at a time. Frame type matches in any case, but the sensor name must
    // match exactly, so "Lu" is refused. T is accepted with the field list "W" and refused with
    // "w,x". PAR and the LU of an Anc frame are taken with an empty spectral type.
    const std::vector<Case> cases{
        {"LightAncCombined", "ED", "412.00", true, "multispectral"},
        {"lightanccombined", "LD", "412.00", true, "multispectral"},
        {"ShutterLight", "EU", "412.00", true, "hyperspectral"},
        {"Anc", "LU", "412.00", true, ""},
        {"ShutterLight", "Lu", "412.00", false, ""},
        {"ShutterLight", "T", "W", true, ""},
        {"ShutterLight", "T", "w,x", false, ""},
        {"ShutterLight", "PAR", "PAR", true, ""},
        {"ShutterLight", "OTHER", "x", false, ""},
    };
    for (const Case& k : cases) {
        Group g;
        g.typeFrame = k.frame;
        // The pressure set is spelled "Pres" here, in mixed case, so the light frames have a depth
        // source beside the one set under test.
        g.sets = {{k.name, col({7}), k.fieldList}, {"Pres", col({1}), "PRES"}};
        // An ancillary group without tags would rebuild nothing; give it none of its own.
        if (k.frame == "Anc") g.sets.pop_back();
        const Value p =
            configureprofilerstructure(calFile({g}), Value::row({1}), Value(), Value(), "x.hdf")
                .Profiler;
        // The data field stands for the whole set of fields of a sensor. The message names frame
        // and sensor because several rows share one of them.
        EXPECT_EQ(p.hasField("data" + k.name), k.taken) << k.frame << " " << k.name;
        if (k.taken) {
            // Reading the entry is guarded by taken, since a refused sensor has no such field. An
            // empty expected text still requires that the entry exists.
            EXPECT_EQ(p.field("spectral_type" + k.name).cellAt(0).text(), k.spectral) << k.name;
        }
    }
}

// The timer vector sets the length of every data set, so tags, temperature and pressure line up
// with it sample by sample. Tests tell groups apart by this length.
Group ancillaryGroup(const std::string& frame, bool withPressure, std::vector<double> timer) {
    Group g;
    g.typeFrame = frame;
    g.rate = 4;
    const std::size_t n = timer.size();
    std::vector<double> tt, dt, pres;
    for (std::size_t k = 0; k < n; ++k) {
        // Tags advance by 1000 per sample and pressure equals the sample index, so the values left
        // after filtering reveal which samples were kept: index 2 has tag 120002000 and pressure
        // 2.
        tt.push_back(120000000 + 1000.0 * static_cast<double>(k));
        dt.push_back(2026100);
        pres.push_back(static_cast<double>(k));
    }
    g.sets = {{"Timetag2", col(tt), "TIMETAG2"},
              {"Datetag", col(dt), "DATETAG"},
              {"Timer", col(timer), "TIMER"},
              {"T", col(std::vector<double>(n, 15)), "w"}};
    // Pressure is optional because its presence decides whether the ancillary record gets a depth,
    // and with it whether a later group may fill the record again.
    if (withPressure) g.sets.emplace_back("Pres", col(pres), "PRES");
    return g;
}

TEST(ConfigureProfilerStructure, AncillaryTagsComeFromTheValidTimerAndStayAlignedWithDepth) {
    // Timer NaN at sample 2; sample 4 does not advance: both leave tags and depth.
    const Value c = calFile({ancillaryGroup("ancillary", true, {0, kNaN, 2, 2, 5})});
    const ConfigureprofilerstructureResult r =
        configureprofilerstructure(c, Value::row({1}), Value(), Value(), "x.hdf");
    const Value& a = r.Ancillary;
    // The ancillary fields follow their own fixed order, with depth before timer, rather than the
    // order of the data sets.
    EXPECT_EQ(fieldsOf(a),
              (std::vector<std::string>{"mode", "rate", "timetag2", "datetag", "depth", "timer"}));
    EXPECT_EQ(a.field("mode").text(), "Profiler");
    EXPECT_EQ(a.field("rate").scalarValue(), 4);
    // The timer itself is stored whole, NaN and repeated value included. It is therefore longer
    // than the tags and depth of the same record and must not be indexed together with them.
    EXPECT_EQ(a.field("timer").numel(), 5u);
    // From the timer 0, NaN, 2, 2, 5 the zero-based samples 0, 2 and 4 remain: sample 1 is NaN and
    // sample 3 repeats the 2 before it.
    EXPECT_EQ(numbersOf(a.field("timetag2")),
              (std::vector<double>{120000000, 120002000, 120005000}));
    EXPECT_EQ(numbersOf(a.field("datetag")), (std::vector<double>{2026100, 2026100, 2026100}));
    // Since pressure equals the sample index, 0, 2, 4 proves that depth went through the same
    // selection as the tags.
    EXPECT_EQ(numbersOf(a.field("depth")), (std::vector<double>{0, 2, 4}));
    // Its temperature enters the profiler with the group's raw tags.
    EXPECT_EQ(r.Profiler.field("timetag2T").cellAt(0).numel(), 5u);
}

TEST(ConfigureProfilerStructure, OnlyAnAncillaryGroupWithPressureEndsTheFilling) {
    const Value c = calFile(
        {ancillaryGroup("Anc", true, {0, 1}), ancillaryGroup("AncSecond", true, {0, 1, 2})});
    const Value a =
        configureprofilerstructure(c, Value::row({1, 2}), Value(), Value(), "x.hdf").Ancillary;
    // Two samples mean the first group's timer was kept; the second group would have given three.
    EXPECT_EQ(a.field("timer").numel(), 2u);
    EXPECT_EQ(a.field("mode").text(), "Profiler");

    // Without pressure the first group leaves no depth: the second fills the record again.
    const Value c2 =
        calFile({ancillaryGroup("Anc", false, {0, 1}), ancillaryGroup("Anc", true, {0, 1, 2})});
    const Value a2 =
        configureprofilerstructure(c2, Value::row({1, 2}), Value(), Value(), "x.hdf").Ancillary;
    // The first group had two timer samples, so a count of 3 shows that the record was refilled.
    // Depth has the same count, so both come from the second group.
    EXPECT_EQ(a2.field("timer").numel(), 3u);
    EXPECT_EQ(a2.field("depth").numel(), 3u);
}

TEST(ConfigureReferenceStructure, SurfaceGroupsRenameTheirRadiometersByMeasureMode) {
    struct Case {
        std::string mode;
        std::vector<std::string> want;
    };
    // A mode that begins with "surface" in any case triggers the renaming, even with more text
    // after it. "Surf" is too short, so its radiometers keep their names.
    const std::vector<Case> cases{
        {"Surface", {"dataES", "dataEV", "dataLS"}},
        {"SURFACEfloat", {"dataES", "dataEV", "dataLS"}},
        {"FreeFall", {"dataED", "dataEU", "dataLU"}},
        {"Surf", {"dataED", "dataEU", "dataLU"}},
    };
    for (const Case& k : cases) {
        Group g;
        g.measureMode = k.mode;
        g.sets = {{"ED", col({1}), "412.00"}, {"LU", col({2}), "412.00"}, {"EU", col({3}), "1"}};
        const Value ref = configurereferencestructure(calFile({g}), Value::row({1}), Value(),
                                                      Value(), Value(), "x.hdf")
                              .Reference;
        std::vector<std::string> data;
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test. The datetag fields do not pass, since they begin with "date".
        for (const std::string& f : fieldsOf(ref))
            if (f.rfind("data", 0) == 0) data.push_back(f);
        // The whole list is compared, so the test also fails if an original name remains beside
        // the renamed one.
        EXPECT_EQ(data, k.want) << k.mode;
    }
}

TEST(ConfigureReferenceStructure, EightListFieldsPerChannelAndTheAncillaryOfTheLastGroup) {
    // This group has time tags but no date or timer, and its T has the field list "x", so both
    // missing sets and a refused temperature are covered.
    Group light;
    light.typeFrame = "LightAncCombined";
    light.sets = {{"ES", col({1, 2}), "412.00"},
                  {"PRES", col({3, 4}), "PRES"},
                  {"PRESS", col({5, 6}), "PRESS"},
                  {"T", col({7, 8}), "x"},
                  {"Timetag2", col({100000000, 100001000}), "TIMETAG2"}};
    // The two ancillary groups differ only in length, 2 against 3 samples, which is how the checks
    // below tell which one filled the record.
    Group anc1 = ancillaryGroup("Anc", false, {0, 1});
    Group anc2 = ancillaryGroup("Anc", false, {0, 1, 2});
    // A record as left by the profiler step: the mode must be replaced, while the depth has to
    // survive because no group here offers an ancillary pressure.
    const Value profilerAncillary =
        Value::record({{"mode", Value("Profiler")}, {"depth", Value::column({9})}});
    const ConfigurereferencestructureResult r =
        configurereferencestructure(calFile({light, anc1, anc2}), Value::row({1, 2, 3}),
                                    Value::row({9}), profilerAncillary, Value(), "x.hdf");
    // Reference channels have eight fields where profiler sensors have eleven; the two distances
    // and the depth are not among them.
    std::vector<std::string> es;
    for (const char* p :
         {"data", "fields", "units", "rate", "spectral_type", "timetag2", "datetag", "timer"})
        es.push_back(std::string(p) + "ES");
    const std::vector<std::string> all = fieldsOf(r.Reference);
    // Checked with ASSERT because the next line forms an iterator eight places in, which would be
    // invalid on a shorter list.
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 8), es);
    EXPECT_TRUE(r.Reference.hasField("dataPRES"));
    EXPECT_TRUE(r.Reference.hasField("dataPRESS"));
    // The light group's T has another field list; the ancillary groups' T ("w") is taken, twice.
    EXPECT_EQ(r.Reference.field("dataT").numel(), 2u);
    EXPECT_EQ(r.Reference.field("spectral_typeES").cellAt(0).text(), "multispectral");
    EXPECT_EQ(r.Reference.field("spectral_typeT").cellAt(0).text(), "");
    // The light group has no DATETAG set, yet the entry exists and is empty, so the list positions
    // still correspond to groups.
    EXPECT_TRUE(r.Reference.field("datetagES").cellAt(0).isEmpty());

    const Value& a = r.Ancillary;
    // The passed record said "Profiler"; filling it from a reference group overwrites the mode.
    EXPECT_EQ(a.field("mode").text(), "Reference");
    EXPECT_EQ(a.field("timer").numel(), 3u);  // the later group wins
    EXPECT_EQ(a.field("timetag2").numel(), 3u);
    EXPECT_EQ(numbersOf(a.field("depth")), (std::vector<double>{9}));  // the profiler's stays
}

TEST(ConfigureReferenceStructure, NoGroupsLeaveBothRecordsAsPassed) {
    const Value anc = Value::record({{"mode", Value("Profiler")}});
    const Value ref = Value::record({{"dataES", Value::cellRow({Value(1)})}});
    // The empty group list selects nothing, though the CalFile list itself holds a usable light
    // group. Even the mode stays "Profiler", unlike in the test above.
    const ConfigurereferencestructureResult r = configurereferencestructure(
        calFile({lightGroup(1, 0)}), Value::zeros(1, 0), Value(), anc, ref, "x.hdf");
    EXPECT_TRUE(r.Reference.equals(ref));
    EXPECT_TRUE(r.Ancillary.equals(anc));
}

TEST(ConfigureDksStructure, SensorsInSortedOrderExactNamesAndTimeSetsInAnyCase) {
    Group g;
    g.typeFrame = "Anc";
    // Seven names are accepted sensors. "Es" and "roll" differ only in case and must be left out,
    // otherwise the field count below would grow by eight for each.
    for (const char* s : {"ROLL", "PITCH", "LT", "LS", "LI", "ES", "COMP", "Es", "roll"})
        g.sets.emplace_back(s, col({1}), s);
    // One time set is in upper case and the other in lower case; both must be found, in contrast
    // to the sensor names.
    g.sets.emplace_back("TIMETAG2", col({100000000}), "TIMETAG2");
    g.sets.emplace_back("timer", col({3}), "TIMER");
    const Value d = configuredksstructure(calFile({g}), Value::row({1}), Value());
    const std::vector<std::string> all = fieldsOf(d);
    // Seven sensors with eight fields each make 56. ASSERT stops the test here because the
    // following lines index up to 55.
    ASSERT_EQ(all.size(), 56u);
    EXPECT_EQ(all[0], "dataCOMP");
    EXPECT_EQ(all[8], "dataES");
    // ROLL is last of COMP, ES, LI, LS, LT, PITCH, ROLL, so its block starts at 6 * 8 = 48 and
    // ends at 55.
    EXPECT_EQ(all[48], "dataROLL");
    EXPECT_EQ(all[55], "timerROLL");
    EXPECT_EQ(d.field("spectral_typeLT").cellAt(0).text(), "");
    EXPECT_EQ(d.field("timetag2LT").cellAt(0).scalarValue(), 100000000);
    EXPECT_EQ(d.field("timerLT").cellAt(0).scalarValue(), 3);
    EXPECT_TRUE(d.field("datetagLT").cellAt(0).isEmpty());

    // A record that already holds ES takes this group's ES as entry 2.
    const Value given = Value::record({{"dataES", Value::cellRow({Value(9)})}});
    // The existing entry 9 stays first and the new data is appended, so passing a record extends
    // it rather than starting over.
    const Value d2 = configuredksstructure(calFile({g}), Value::row({1}), given);
    EXPECT_EQ(d2.field("dataES").numel(), 2u);
    EXPECT_EQ(d2.field("dataES").cellAt(0).scalarValue(), 9);
}

TEST(ConfigureEcoSensor, FixedStreamsThenChannelTriplesOfAllGroupsInFirstMetOrder) {
    // The first group mixes channels, time and pressure sets. "Timer" in this spelling is treated
    // as a channel, not as the time set, and THERM gets no fields at all.
    Group a, b;
    a.sets = {
        {"FL", col({1}), "FL"},   {"BB", col({2}), "BB"},  {"TIMETAG2", col({100000000}), "T"},
        {"PRESS", col({5}), "P"}, {"PRES", col({4}), "P"}, {"Timer", col({6}), "X"},
        {"THERM", col({7}), "X"}};
    // BB is already known from the first group, so only CHL adds a new triple, placed after all of
    // the first group's.
    b.sets = {{"BB", col({8}), "BB"}, {"CHL", col({9}), "CHL"}};
    b.rate = 2;
    const Value e = configureecosensor(calFile({a, b}), Value::row({1, 2}));
    // Eight fixed fields come first, then three per channel. Within the first group the channels
    // are sorted, BB, FL, Timer, although FL was listed first.
    EXPECT_EQ(fieldsOf(e), (std::vector<std::string>{
                               "rate",       "distancePressure", "distanceSurface", "measureMode",
                               "timetag2",   "datetag",          "timer",           "depth",
                               "dataBB",     "fieldsBB",         "unitsBB",         "dataFL",
                               "fieldsFL",   "unitsFL",          "dataTimer",       "fieldsTimer",
                               "unitsTimer", "dataCHL",          "fieldsCHL",       "unitsCHL"}));
    // The result is a struct array with one element per group, unlike the cell lists of the
    // profiler record. ASSERT protects the reads of element 1 below.
    ASSERT_EQ(e.numel(), 2u);
    EXPECT_EQ(e.field("depth", 0).scalarValue(), 5);  // PRESS sorts after PRES
    // The timer field is empty because the samples of "Timer" went to dataTimer instead.
    EXPECT_TRUE(e.field("timer", 0).isEmpty());
    // All elements share one field list, so a channel that a group lacks is present but empty in
    // that group's element.
    EXPECT_TRUE(e.field("dataCHL", 0).isEmpty());
    EXPECT_TRUE(e.field("dataFL", 1).isEmpty());
    EXPECT_EQ(e.field("dataCHL", 1).scalarValue(), 9);
    EXPECT_EQ(e.field("rate", 1).scalarValue(), 2);
    EXPECT_EQ(e.field("measureMode", 1).text(), "FreeFall");
}

TEST(ConfigureGpsStructure, HemisphereLettersSignEachGroupsOwnPositions) {
    // Each group needs its own hemisphere set: letters in the first, numbers in the second.
    // Letters are matrix rows, one per position.
    Group a, b;
    a.sets = {{"LATPOS", col({10, 20, 30, 40}), "LATPOS"},
              {"LATHEMI", Value::charMatrix({"N", "S", "s", "N"}), "LATHEMI"},
              {"LONPOS", col({5, 6, 7, 8}), "LONPOS"},
              {"LONHEMI", Value::charMatrix({"E", "W", "x", " "}), "LONHEMI"},
              {"UTCPOS", col({120000, 120001, 120002, 120003}), "UTCPOS"},
              {"TIMETAG2", col({1, 2, 3, 4}), "TIMETAG2"},
              {"SPEED", col({1, 1, 1, 1}), "SPEED"}};
    // Calibrated hemispheres are signs already.
    b.sets = {{"LATPOS", col({50, 60}), "LATPOS"},
              {"LATHEMI", col({-1, 1}), "LATHEMI"},
              {"ALTITUDE", col({3}), "ALTITUDE"}};
    const Value g = configuregpsstructure(calFile({a, b}), Value::row({1, 2}));
    // The hemisphere, UTCPOS and TIMETAG2 sets get no data triples of their own; they are used up
    // in the signs and in timetag2.
    EXPECT_EQ(fieldsOf(g),
              (std::vector<std::string>{"timetag2", "datetag", "dataLATPOS", "fieldsLATPOS",
                                        "unitsLATPOS", "dataLONPOS", "fieldsLONPOS", "unitsLONPOS",
                                        "dataSPEED", "fieldsSPEED", "unitsSPEED", "dataALTITUDE",
                                        "fieldsALTITUDE", "unitsALTITUDE"}));
    // S negates in either case, so 20 and 30 change sign. For the longitudes below only W negates;
    // "x" and a blank leave 7 and 8 positive.
    EXPECT_EQ(numbersOf(g.field("dataLATPOS", 0)), (std::vector<double>{10, -20, -30, 40}));
    EXPECT_EQ(numbersOf(g.field("dataLONPOS", 0)), (std::vector<double>{5, -6, 7, 8}));
    // The tags hold the UTCPOS values, not the 1 to 4 of the TIMETAG2 set, so UTCPOS takes
    // precedence when both are there.
    EXPECT_EQ(numbersOf(g.field("timetag2", 0)),
              (std::vector<double>{120000, 120001, 120002, 120003}));
    EXPECT_TRUE(g.field("datetag", 0).isEmpty());
    // The numeric hemispheres act as factors: -1 * 50 gives -50 and 1 * 60 stays 60. The first
    // group's letters have no effect here.
    EXPECT_EQ(numbersOf(g.field("dataLATPOS", 1)), (std::vector<double>{-50, 60}));
    EXPECT_TRUE(g.field("dataLONPOS", 1).isEmpty());
}

TEST(ConfigureGpsStructure, PositionsWithoutLettersStayUnsignedAndSaySo) {
    Group a;
    a.sets = {{"LATPOS", col({10, 20}), "LATPOS"}, {"LONPOS", Value(), "LONPOS"}};
    // The capture has to be set up before the builder runs, since the notice is printed during the
    // call. The text is compared whole, so an extra notice about the longitude would fail the test
    // too.
    platform::runtime::CapturePrint cap;
    const Value g = configuregpsstructure(calFile({a}), Value::row({1}));
    EXPECT_EQ(numbersOf(g.field("dataLATPOS")), (std::vector<double>{10, 20}));
    // An empty longitude column needs no sign and is not reported.
    EXPECT_EQ(cap.text(),
              "configuregpsstructure: GPS group 1 has no LATHEMI: its dataLATPOS "
              "values stay unsigned\n");
}

TEST(RecordBuilders, BadCallsAreRunTimeErrors) {
    const Value c = calFile({lightGroup(1, 0)});
    // An empty group list is an error for the GPS and ECO builders, whereas
    // configurereferencestructure accepts one and returns its records as they were.
    EXPECT_THROW(configuregpsstructure(c, Value::zeros(1, 0)), platform::runtime::RuntimeError);
    EXPECT_THROW(configureecosensor(c, Value::zeros(1, 0)), platform::runtime::RuntimeError);
    // The list holds one group, so one-based number 2 lies just past its end.
    EXPECT_THROW(configuredksstructure(c, Value::row({2}), Value()),
                 platform::runtime::RuntimeError);
    // Two positions with a single hemisphere letter: the lone S is not spread over both values,
    // and the length mismatch is an error.
    Group hemi;
    hemi.sets = {{"LATPOS", col({1, 2}), "LATPOS"}, {"LATHEMI", Value::charMatrix({"S"}), "L"}};
    EXPECT_THROW(configuregpsstructure(calFile({hemi}), Value::row({1})),
                 platform::runtime::RuntimeError);
    // By name, one input too many is refused with the entry's own count.
    try {
        // Six inputs go to an entry that takes five. The call goes by name because the C++
        // signature would reject the extra argument at compile time.
        platform::runtime::feval("configureprofilerstructure", 2,
                                 {c, Value(1), Value(), Value(), Value("x"), Value()});
        // Reached only if the call returned normally, so a silently accepted extra input fails the
        // test.
        FAIL() << "no error";
    } catch (const platform::runtime::RuntimeError& e) {
        // Only the entry's name and its input limit in parentheses are looked for, which leaves
        // the rest of the wording free to change.
        EXPECT_NE(e.message().find("configureprofilerstructure"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("(5)"), std::string::npos) << e.message();
    }
}

}  // namespace
}  // namespace kelvara
