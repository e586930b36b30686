// What the steps from Level 1b on look up in the instruments they carry: an instrument's
// ancillary entries by name, and a sensor's data in the set's own or re-timed lists; how the set
// is made of the level files' lists and given back as them, and how it takes over a stage's
// lists, refusing lists of different lengths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/errors.h"
#include "tests/support/instrument_set_of.h"
#include "tests/support/named_error.h"

namespace kelvara {
namespace {

using platform::runtime::Value;
using testing::listsOf;
using testing::setOf;

TEST(InstrumentSetAncillary, FirstEntryOfTheNameUnlessTheLookupPassesItOver) {
    const InstrumentSet set = setOf(
        {.ASensorC = Value::cellRow({Value::cellRow(
             {Value(7.0), Value("FrameTag"), Value("FRAMETAG"), Value("frametag"), Value("SN")})}),
         .ADatC = Value::cellRow({Value::cellRow(
             {Value("not a name"), Value(3.0), Value(""), Value("SATHPR0001"), Value("0042")})})});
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
    const auto data = [](double a, double b, double c) {
        return Value::cellRow(
            {Value::cellRow({Value::cellRow({Value(a)}), Value::cellRow({Value(b)})}),
             Value::cellRow({Value::cellRow({Value(c)})})});
    };
    const InstrumentSet set = setOf(
        {.SensorC =
             Value::cellRow({Value::cellstrRow({"TIMER", "PRES"}), Value::cellstrRow({"pres"})}),
         .ExtC =
             Value::cellRow({Value::cellstrRow({"TIMER", "PRES"}), Value::cellstrRow({"PRES"})}),
         .DatC = data(1, 2, 3)});
    const ExtractSensorDatResult own = set.sensor(Value::row({2, 1}), "Pres");
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.instrindV.equals(Value::row({2, 1})));
    EXPECT_TRUE(own.sensindV.equals(Value::row({1, 2})));
    EXPECT_EQ(own.datC.cellAt(0).cellAt(0).scalarValue(), 3);
    EXPECT_EQ(own.datC.cellAt(1).cellAt(0).scalarValue(), 2);
    const ExtractSensorDatResult retimed = set.sensor(Value(1.0), "PRES", data(10, 20, 30));
    EXPECT_EQ(retimed.datC.cellAt(0).cellAt(0).scalarValue(), 20);
    EXPECT_EQ(set.sensor(Value(2.0), "TIMER").status, -1);
    EXPECT_THROW(set.sensor(Value(3.0), "PRES"), platform::runtime::RuntimeError);
    EXPECT_EQ(set.firstChannel(1, "PRES")->scalarValue(), 3);
    EXPECT_FALSE(set.firstChannel(0, "DEPTH"));
}

// n instruments' lists of one sensor each, every element telling its instrument (from 1).
Value lists(std::size_t n, double mark) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(Value::cellRow({Value(mark + double(i))}));
    return Value::cellRow(std::move(out));
}

InstrumentLists threeLists() {
    return {lists(3, 10), lists(3, 20), lists(3, 30), lists(3, 40),
            lists(3, 50), lists(3, 60), lists(3, 70), lists(3, 80)};
}

InstrumentSet threeInstruments() {
    return setOf(threeLists());
}

// Element i of every list is instrument i's, each list its own member; the lists come back as
// they went in, their arrays moved, not copied, out of a set given up.
TEST(InstrumentSetLists, EachInstrumentHoldsItsElementOfEveryList) {
    const InstrumentSet s = threeInstruments();
    ASSERT_EQ(s.count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const double n = static_cast<double>(i);
        EXPECT_EQ(s[i].sensors.cellAt(0).scalarValue(), 10 + n);
        EXPECT_EQ(s[i].labels.cellAt(0).scalarValue(), 20 + n);
        EXPECT_EQ(s[i].units.cellAt(0).scalarValue(), 30 + n);
        EXPECT_EQ(s[i].data.cellAt(0).scalarValue(), 40 + n);
        EXPECT_EQ(s[i].positions.cellAt(0).scalarValue(), 50 + n);
        EXPECT_EQ(s[i].kind.cellAt(0).scalarValue(), 60 + n);
        EXPECT_EQ(s[i].ancillaryNames.cellAt(0).scalarValue(), 70 + n);
        EXPECT_EQ(s[i].ancillaryValues.cellAt(0).scalarValue(), 80 + n);
    }
    const InstrumentLists back = listsOf(s);
    const InstrumentLists want = threeLists();
    EXPECT_TRUE(back.SensorC.equals(want.SensorC));
    EXPECT_TRUE(back.PosFrameC.equals(want.PosFrameC));
    EXPECT_TRUE(back.ADatC.equals(want.ADatC));
    EXPECT_TRUE(s.list(&Instrument::data).equals(want.DatC));
    // A subset in the positions' order.
    const InstrumentSet two = s.subset({2, 0});
    ASSERT_EQ(two.count(), 2u);
    EXPECT_EQ(two[0].kind.cellAt(0).scalarValue(), 62);
    EXPECT_EQ(two[1].kind.cellAt(0).scalarValue(), 60);

    // A large array goes into the set and out again without being copied.
    const Value big = Value::row(std::vector<double>(100000, 1.5));
    const double* held = big.numbers().data();
    InstrumentLists one{.SensorC = Value::cellRow({Value::cellstrRow({"ED"})}),
                        .DatC = Value::cellRow({Value::cellRow({Value::cellRow({big})})})};
    InstrumentSet moved = InstrumentSet::fromLists(std::move(one));
    EXPECT_EQ(moved[0].data.cellAt(0).cellAt(0).numbers().data(), held);
    const InstrumentLists out = std::move(moved).toLists();
    EXPECT_EQ(moved.count(), 0u);
    EXPECT_EQ(out.DatC.cellAt(0).cellAt(0).cellAt(0).numbers().data(), held);
    // A list the lists do not carry is empty in every instrument.
    EXPECT_TRUE(out.ASensorC.numel() == 1 && out.ASensorC.cellAt(0).isEmpty());
}

// Lists of different lengths make no set: the Level 1b reader's, a by-name entry's or a test's.
TEST(InstrumentSetLists, ListsOfDifferentLengthsMakeNoSet) {
    struct Case {
        std::string what;
        std::function<void(InstrumentLists&)> spoil;
        std::string counts;
    };
    const std::vector<Case> cases = {
        {"the reader lost one instrument's frame positions",
         [](InstrumentLists& l) { l.PosFrameC = lists(2, 50); },
         "sensors 3, channel labels 3, units 3, data 3, frame positions 2, types 3, ancillary "
         "names 3, ancillary values 3"},
        {"one type too many", [](InstrumentLists& l) { l.Instrument_TypeC = lists(4, 60); },
         "sensors 3, channel labels 3, units 3, data 3, frame positions 3, types 4, ancillary "
         "names 3, ancillary values 3"},
        {"the first list is the odd one", [](InstrumentLists& l) { l.SensorC = lists(1, 10); },
         "sensors 1, channel labels 3, units 3, data 3, frame positions 3, types 3, ancillary "
         "names 3, ancillary values 3"},
    };
    for (const Case& c : cases) {
        InstrumentLists l = threeLists();
        c.spoil(l);
        testing::expectRaises({c.what, [&] { static_cast<void>(setOf(l)); },
                               "The instruments' lists disagree in length (" + c.counts + ").",
                               "kelvara:instrumentListsDisagree"});
    }
    // A list of elements that are no list's is refused as the level files' reader refuses it.
    EXPECT_THROW(setOf({.SensorC = Value(3.0)}), platform::runtime::RuntimeError);
    EXPECT_EQ(setOf({}).count(), 0u);
}

// A correction's result carries some of the lists: the data and the ancillary entries.
struct CorrectionResult {
    Value DatC, ASensorC, ADatC;
};

TEST(InstrumentSetTake, TakesAStagesListsThatAgreeWithTheSet) {
    InstrumentSet s = threeInstruments();
    CorrectionResult r{lists(3, 400), lists(3, 700), lists(3, 800)};
    s.take(r);
    const InstrumentLists l = listsOf(s);
    EXPECT_TRUE(l.DatC.equals(lists(3, 400)));
    EXPECT_TRUE(l.ASensorC.equals(lists(3, 700)));
    EXPECT_TRUE(l.ADatC.equals(lists(3, 800)));
    EXPECT_TRUE(l.SensorC.equals(lists(3, 10)));
    EXPECT_EQ(s.count(), 3u);

    // A set without instruments takes lists that agree among themselves; a list without
    // elements leaves that member empty.
    InstrumentSet none;
    InstrumentLists whole{.SensorC = lists(2, 5),
                          .DatC = lists(2, 6),
                          .PosFrameC = lists(2, 7),
                          .Instrument_TypeC = lists(2, 8)};
    none.take(whole);
    EXPECT_EQ(none.count(), 2u);
    EXPECT_TRUE(listsOf(none).DatC.equals(lists(2, 6)));
    EXPECT_TRUE(none[1].ancillaryNames.isEmpty());

    // A cast's data in place of the set's own.
    s.takeData(lists(3, 900));
    EXPECT_TRUE(listsOf(s).DatC.equals(lists(3, 900)));
    EXPECT_TRUE(listsOf(s).PosFrameC.equals(lists(3, 50)));
}

// A stage hands the set back in the lists its result carries, and the set is given up.
TEST(InstrumentSetTake, HandsTheSetBackInTheListsAResultCarries) {
    InstrumentSet s = threeInstruments();
    CorrectionResult r;
    std::move(s).handTo(r);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_TRUE(r.DatC.equals(lists(3, 40)));
    EXPECT_TRUE(r.ASensorC.equals(lists(3, 70)));
    EXPECT_TRUE(r.ADatC.equals(lists(3, 80)));
    // Taken back, the lists make the same instruments.
    InstrumentSet again = threeInstruments();
    again.take(r);
    EXPECT_TRUE(listsOf(again).DatC.equals(lists(3, 40)));
}

// Refused: nothing of the result is taken.
void expectRefused(const std::string& what, const std::function<void(InstrumentSet&)>& take,
                   const std::string& counts) {
    InstrumentSet s = threeInstruments();
    testing::expectRaises({what, [&] { take(s); },
                           "The instruments' lists disagree in length (" + counts + ").",
                           "kelvara:instrumentListsDisagree"});
    const InstrumentLists before = threeLists(), after = listsOf(s);
    EXPECT_TRUE(after.DatC.equals(before.DatC)) << what;
    EXPECT_TRUE(after.PosFrameC.equals(before.PosFrameC)) << what;
    EXPECT_TRUE(after.ASensorC.equals(before.ASensorC)) << what;
    EXPECT_EQ(s.count(), 3u) << what;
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
            InstrumentLists edited = threeLists();
            edited.PosFrameC = lists(2, 500);
            s.take(edited);
        },
        "sensors 3, channel labels 3, units 3, data 3, frame positions 2, types 3, ancillary "
        "names 3, ancillary values 3");
    expectRefused(
        "a cast's data for more instruments than the set holds",
        [](InstrumentSet& s) { s.takeData(lists(4, 900)); },
        "sensors 3, channel labels 3, units 3, data 4, frame positions 3, types 3, ancillary "
        "names 3, ancillary values 3");
}

}  // namespace
}  // namespace kelvara
