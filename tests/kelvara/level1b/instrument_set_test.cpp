// What the steps from Level 1b on look up in the instruments they carry: an instrument's
// ancillary entries by name, and a sensor's data in the set's own or re-timed lists; and how the
// set takes over a stage's lists, refusing lists of different lengths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/errors.h"
#include "tests/support/named_error.h"

namespace kelvara {
namespace {

using platform::runtime::Value;

TEST(InstrumentSetAncillary, FirstEntryOfTheNameUnlessTheLookupPassesItOver) {
    InstrumentSet set;
    set.ASensorC = Value::cellRow({Value::cellRow(
        {Value(7.0), Value("FrameTag"), Value("FRAMETAG"), Value("frametag"), Value("SN")})});
    set.ADatC = Value::cellRow({Value::cellRow(
        {Value("not a name"), Value(3.0), Value(""), Value("SATHPR0001"), Value("0042")})});
    struct Case {
        std::size_t instrument;
        const char* name;
        AncillaryLookup how;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "frameTAG", {}, ""},                     // the first of the name holds a number
        {0, "frameTAG", {.skipNonText = true}, ""},  // the next one holds empty text
        {0, "frameTAG", {.skipNonText = true, .skipEmpty = true}, "SATHPR0001"},
        {0, "sn", {}, "0042"},
        {0, "CalFileName", {.skipNonText = true, .skipEmpty = true}, ""},
        {1, "SN", {}, ""},  // no such instrument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of instrument " + std::to_string(c.instrument));
        EXPECT_EQ(set.ancillary(c.instrument, c.name, c.how), c.expected);
    }
}

TEST(InstrumentSetSensor, FindsTheSensorInTheSetsOrTheGivenData) {
    InstrumentSet set;
    set.SensorC =
        Value::cellRow({Value::cellstrRow({"TIMER", "PRES"}), Value::cellstrRow({"pres"})});
    set.ExtC = Value::cellRow({Value::cellstrRow({"TIMER", "PRES"}), Value::cellstrRow({"PRES"})});
    const auto data = [](double a, double b, double c) {
        return Value::cellRow(
            {Value::cellRow({Value::cellRow({Value(a)}), Value::cellRow({Value(b)})}),
             Value::cellRow({Value::cellRow({Value(c)})})});
    };
    set.DatC = data(1, 2, 3);
    const ExtractSensorDatResult own = set.sensor(Value::row({2, 1}), "Pres");
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.instrindV.equals(Value::row({2, 1})));
    EXPECT_TRUE(own.sensindV.equals(Value::row({1, 2})));
    EXPECT_EQ(own.datC.cellAt(0).cellAt(0).scalarValue(), 3);
    EXPECT_EQ(own.datC.cellAt(1).cellAt(0).scalarValue(), 2);
    const ExtractSensorDatResult retimed = set.sensor(Value(1.0), "PRES", data(10, 20, 30));
    EXPECT_EQ(retimed.datC.cellAt(0).cellAt(0).scalarValue(), 20);
    EXPECT_EQ(set.sensor(Value(2.0), "TIMER").status, -1);
}

// n instruments' lists of one sensor each, every element telling its instrument (from 1).
Value lists(std::size_t n, double mark) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(Value::cellRow({Value(mark + double(i))}));
    return Value::cellRow(std::move(out));
}

InstrumentSet threeInstruments() {
    InstrumentSet s;
    s.SensorC = lists(3, 10);
    s.ExtC = lists(3, 20);
    s.UnitsC = lists(3, 30);
    s.DatC = lists(3, 40);
    s.PosFrameC = lists(3, 50);
    s.Instrument_TypeC = lists(3, 60);
    s.ASensorC = lists(3, 70);
    s.ADatC = lists(3, 80);
    return s;
}

// A correction's result carries some of the lists: the data and the ancillary entries.
struct CorrectionResult {
    Value DatC, ASensorC, ADatC;
};

TEST(InstrumentSetTake, TakesAStagesListsThatAgreeWithTheSet) {
    InstrumentSet s = threeInstruments();
    CorrectionResult r{lists(3, 400), lists(3, 700), lists(3, 800)};
    s.take(r);
    EXPECT_TRUE(s.DatC.equals(lists(3, 400)));
    EXPECT_TRUE(s.ASensorC.equals(lists(3, 700)));
    EXPECT_TRUE(s.ADatC.equals(lists(3, 800)));
    EXPECT_TRUE(s.SensorC.equals(lists(3, 10)));
    EXPECT_EQ(s.count(), 3u);

    // A set that carries only some lists (the others hold nothing) takes a whole one.
    InstrumentSet partial;
    partial.SensorC = lists(2, 1);
    partial.DatC = lists(2, 4);
    InstrumentSet whole = threeInstruments();
    whole.SensorC = lists(2, 5);
    whole.ExtC = Value();
    whole.UnitsC = Value();
    whole.DatC = lists(2, 6);
    whole.PosFrameC = lists(2, 7);
    whole.Instrument_TypeC = lists(2, 8);
    whole.ASensorC = Value();
    whole.ADatC = Value();
    partial.take(whole);
    EXPECT_EQ(partial.count(), 2u);
    EXPECT_TRUE(partial.DatC.equals(lists(2, 6)));
}

// Refused: nothing of the result is taken.
void expectRefused(const std::string& what, const std::function<void(InstrumentSet&)>& take,
                   const std::string& counts) {
    InstrumentSet s = threeInstruments();
    testing::expectRaises({what, [&] { take(s); },
                           "The instruments' lists disagree in length (" + counts + ").",
                           "kelvara:instrumentListsDisagree"});
    const InstrumentSet before = threeInstruments();
    EXPECT_TRUE(s.DatC.equals(before.DatC)) << what;
    EXPECT_TRUE(s.PosFrameC.equals(before.PosFrameC)) << what;
    EXPECT_TRUE(s.ASensorC.equals(before.ASensorC)) << what;
}

TEST(InstrumentSetTake, RefusesListsOfDifferentLengthsAndKeepsTheSet) {
    struct Case {
        std::string what;
        std::size_t data, names, values;
        std::string counts;
    };
    const std::vector<Case> cases = {
        {"a correction gives data for fewer instruments", 2, 3, 3,
         "sensors 3, channel labels 3, units 3, data 2, frame positions 3, types 3, ancillary "
         "names 3, ancillary values 3"},
        {"a correction's ancillary names and values disagree", 3, 4, 3,
         "sensors 3, channel labels 3, units 3, data 3, frame positions 3, types 3, ancillary "
         "names 4, ancillary values 3"},
    };
    for (const Case& c : cases)
        expectRefused(
            c.what,
            [&](InstrumentSet& s) {
                CorrectionResult r{lists(c.data, 400), lists(c.names, 700), lists(c.values, 800)};
                s.take(r);
            },
            c.counts);
    expectRefused(
        "an editor's whole set lost one instrument's frame positions",
        [](InstrumentSet& s) {
            InstrumentSet edited = threeInstruments();
            edited.PosFrameC = lists(2, 500);
            s.take(edited);
        },
        "sensors 3, channel labels 3, units 3, data 3, frame positions 2, types 3, ancillary "
        "names 3, ancillary values 3");
}

}  // namespace
}  // namespace kelvara
