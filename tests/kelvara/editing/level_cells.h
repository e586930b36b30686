// Level cells of a few instruments for the editors' tests, built one instrument at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/value.h"
#include "tests/support/value_lists.h"

namespace kelvara::testing {

// Turns short instrument descriptions into the nested cell values that the editors work on, and
// reads results back as plain vectors and texts. The LevelCells constructor walks the instruments
// once and fills eight parallel lists, so position i means the same instrument in each of them.
// Within an instrument, sensor names, extensions, units and data share a second index in the same
// way. The readers take zero-based positions and unwrap those levels again.
struct TestInstrument {
    std::string type = "Profiler";
    std::vector<std::pair<std::string, std::vector<std::vector<double>>>> sensors;
    std::vector<double> frames;
    std::vector<std::pair<std::string, std::string>> ancillary;
};

struct LevelCells {
    platform::runtime::Value fulltagC = platform::runtime::Value::cellstrRow({"Cruise-ID"});
    platform::runtime::Value tagDatC = platform::runtime::Value::cellstrRow({"C1"});
    platform::runtime::Value SensorC, ExtC, UnitsC, DatC, PosFrameC, Instrument_TypeC, ASensorC,
        ADatC;

    // Each list gets exactly one entry per instrument, even when an instrument has no sensors or
    // ancillary entries; skipping an empty one would shift the later instruments out of step
    // between the lists.
    explicit LevelCells(const std::vector<TestInstrument>& instruments) {
        using platform::runtime::Value;
        std::vector<Value> sensorC, extC, unitsC, datC, posC, typeC, aSensorC, aDatC;
        for (const TestInstrument& in : instruments) {
            std::vector<std::string> names, exts;
            std::vector<Value> sensors, units;
            for (const auto& [name, channels] : in.sensors) {
                names.push_back(name);
                exts.push_back("NONE");
                std::vector<Value> chans;
                for (const auto& c : channels) chans.push_back(Value::row(c));
                sensors.push_back(Value::cellRow(std::move(chans)));
                // One unit list per sensor, with a single "u" in it however many channels the
                // sensor has.
                units.push_back(Value::cellstrRow({"u"}));
            }
            std::vector<std::string> aNames, aValues;
            for (const auto& [name, value] : in.ancillary) {
                aNames.push_back(name);
                aValues.push_back(value);
            }
            sensorC.push_back(Value::cellstrRow(names));
            extC.push_back(Value::cellstrRow(exts));
            unitsC.push_back(Value::cellRow(std::move(units)));
            datC.push_back(Value::cellRow(std::move(sensors)));
            posC.push_back(Value::row(in.frames));
            typeC.push_back(Value(in.type));
            aSensorC.push_back(Value::cellstrRow(aNames));
            aDatC.push_back(Value::cellstrRow(aValues));
        }
        SensorC = Value::cellRow(sensorC);
        ExtC = Value::cellRow(extC);
        UnitsC = Value::cellRow(unitsC);
        DatC = Value::cellRow(datC);
        PosFrameC = Value::cellRow(posC);
        Instrument_TypeC = Value::cellRow(typeC);
        ASensorC = Value::cellRow(aSensorC);
        ADatC = Value::cellRow(aDatC);
    }

    // Indices are instrument, sensor, channel, all from zero: channel(0, 2, 1) is the second
    // channel of the first instrument's third sensor.
    std::vector<double> channel(std::size_t i, std::size_t j, std::size_t k = 0) const {
        return nums(DatC.cellAt(i).cellAt(j).cellAt(k));
    }
};

// Instrument i's ancillary entries as "name=value" texts.
inline std::vector<std::string> ancillaryOf(const platform::runtime::Value& ASensorC,
                                            const platform::runtime::Value& ADatC, std::size_t i) {
    std::vector<std::string> out;
    const std::vector<std::string> names = texts(ASensorC.cellAt(i));
    const std::vector<std::string> values = texts(ADatC.cellAt(i));
    // The names set the length: a name without a value shows as "<missing>" instead of reading
    // past the end, and values beyond the last name are left out.
    for (std::size_t k = 0; k < names.size(); ++k)
        out.push_back(names[k] + "=" + (k < values.size() ? values[k] : "<missing>"));
    return out;
}

inline std::vector<double> range(double first, double last, double step = 1) {
    std::vector<double> out;
    // The small tolerance keeps the last value when repeated addition overshoots it by a rounding
    // error, as steps of 0.1 can. The step must be positive or the loop does not end; a first
    // above last gives an empty vector.
    for (double x = first; x <= last + 1e-9; x += step) out.push_back(x);
    return out;
}

}  // namespace kelvara::testing
