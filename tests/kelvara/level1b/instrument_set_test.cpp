// What the steps from Level 1b on look up in the instruments they carry: an instrument's
// ancillary entries by name, and a sensor's data in the set's own or re-timed lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvara/level1b/instrument_set.h"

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

}  // namespace
}  // namespace kelvara
