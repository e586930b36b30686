// Level 2 files for the Level 2s step's tests, written by the Level 2 step's own writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kelvara/level2/write2level2hdf.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/value.h"

namespace kelvara::testing {

// The level cells the Level 2 writer takes, built one instrument and sensor at a time.
struct Level2Builder {
    using Value = platform::runtime::Value;
    Value fulltagC = Value::cell(1, 0), tagDatC = Value::cell(1, 0);
    Value SensorC, ExtC, UnitsC, DatC, TypeC, PosFrameC, ASensorC, ADatC;

    void tag(const std::string& name, const std::string& value) {
        fulltagC.appendCell(Value(name));
        tagDatC.appendCell(Value(value));
    }
    // An instrument group with the attributes FrameType, CalFileName and MeasMode.
    std::size_t instrument(const std::string& type, const std::string& frame,
                           const std::string& calfile, const std::string& mode = "FreeFall") {
        const std::size_t i = TypeC.numel();
        TypeC.setCell(i, Value(type));
        for (Value* c : {&SensorC, &ExtC, &UnitsC, &DatC}) c->setCell(i, Value::cell(1, 0));
        PosFrameC.setCell(i, Value());
        ASensorC.setCell(i, Value::cellstrRow({"FrameType", "CalFileName", "MeasMode"}));
        ADatC.setCell(i, Value::cellRow({Value(frame), Value(calfile), Value(mode)}));
        return i;
    }
    // A sensor: its channel names joined by ",", one unit and one row of values per channel.
    void sensor(std::size_t i, const std::string& name, const std::string& ext,
                const std::vector<std::string>& units, std::vector<Value> channels) {
        for (auto [cell, v] :
             std::vector<std::pair<Value*, Value>>{{&SensorC, Value(name)},
                                                   {&ExtC, Value(ext)},
                                                   {&UnitsC, Value::cellstrRow(units)},
                                                   {&DatC, Value::cellRow(std::move(channels))}}) {
            Value inst = cell->cellAt(i);
            inst.appendCell(std::move(v));
            cell->setCell(i, std::move(inst));
        }
    }
    // One channel of one value per record.
    void channel(std::size_t i, const std::string& name, std::vector<double> values) {
        sensor(i, name, name, {"u_" + name}, {Value::row(std::move(values))});
    }
    double write(const std::string& dir, const std::string& name) const {
        platform::runtime::setGlobal("OUT_MIN_WLEN", Value(300.0));
        platform::runtime::setGlobal("OUT_MAX_WLEN", Value(1100.0));
        return write2level2hdf(dir, name, fulltagC, tagDatC, SensorC, ExtC, UnitsC, DatC, TypeC,
                               PosFrameC, ASensorC, ADatC);
    }
};

// The numbers of a value, in storage order.
inline std::vector<double> numbersOf(const platform::runtime::Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

}  // namespace kelvara::testing
