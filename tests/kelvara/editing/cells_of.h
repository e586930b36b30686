// Level cells for the editing tests, built from a short description of each instrument.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara::test {

// One instrument: sensors with their channels (one value per record), frame positions, and
// what only some tests need, its type and ancillary entries.
struct Instrument {
    std::vector<std::pair<std::string, std::vector<std::vector<double>>>> sensors;
    std::vector<double> frames;
    std::string type = "Profiler";
    std::vector<std::pair<std::string, std::string>> ancillary = {};
};

// The level cells in list form, as the tests compare them; each stage they are given to takes
// them as the set of those lists.
struct Cells : testing::SetLists {};

// Channels and frame positions as columns, as the Level 1b reader gives them.
inline Cells cellsOf(const std::vector<Instrument>& instruments) {
    using platform::runtime::Value;
    std::vector<Value> sensorC, extC, datC, posC, typeC, anames, avalues;
    for (const auto& in : instruments) {
        std::vector<std::string> names;
        std::vector<Value> sensors, exts;
        for (const auto& [name, channels] : in.sensors) {
            names.push_back(name);
            std::vector<Value> chans;
            for (const auto& c : channels) chans.push_back(Value::column(c));
            sensors.push_back(Value::cellRow(std::move(chans)));
            exts.push_back(Value("NONE"));
        }
        sensorC.push_back(Value::cellstrRow(names));
        extC.push_back(Value::cellRow(std::move(exts)));
        datC.push_back(Value::cellRow(std::move(sensors)));
        posC.push_back(Value::column(in.frames));
        typeC.push_back(Value(in.type));
        std::vector<std::string> an, av;
        for (const auto& [n, v] : in.ancillary) {
            an.push_back(n);
            av.push_back(v);
        }
        anames.push_back(Value::cellstrRow(an));
        avalues.push_back(Value::cellstrRow(av));
    }
    const Value ext = Value::cellRow(extC);
    return {{Value::cellRow(sensorC), ext, ext, Value::cellRow(datC), Value::cellRow(posC),
             Value::cellRow(typeC), Value::cellRow(anames), Value::cellRow(avalues)}};
}

}  // namespace kelvara::test
