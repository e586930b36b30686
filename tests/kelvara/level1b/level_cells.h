// Level 1a level cells built in tests, one instrument at a time.
#pragma once

#include <string>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "platform/runtime/value.h"

namespace kelvara::testing {

using platform::runtime::Value;

// Text records as a Level 1a text channel holds them: one record per column.
inline Value textRecords(const std::vector<std::string>& records) {
    // Shorter records get trailing blanks up to the longest one, since the columns of one char
    // array must have equal height.
    std::size_t width = 0;
    for (const auto& r : records) width = std::max(width, r.size());
    std::string cm;
    for (const auto& r : records) cm += r + std::string(width - r.size(), ' ');
    Value rows = Value::charMatrix({cm});
    // Reshaping fills column by column, so {"AV", "VV"} goes from the single row AVVV to a 2 x 2
    // array with the columns AV and VV.
    rows.reshape({width, records.size()});
    return rows;
}

inline std::vector<double> numbersOf(const Value& v) {
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

// One channel for Level1aCells::sensor; the defaults stand for no coefficients, a gain of 1 and
// the unit u.
struct Channel {
    std::string id;
    Value records;
    std::string fit;
    Value coef = Value();
    Value gains = Value(1.0);
    std::string unit = "u";
};

// Fills the inherited result fields directly, so the object itself can be handed to calibration in
// place of a file's contents.
struct Level1aCells : GetLevel1aDataResult {
    Level1aCells() {
        fulltagC = Value::cellstrRow({"KELVARA"});
        tagDatC = Value::cellstrRow({"old"});
    }

    // Adds an instrument; returns its index (0-based).
    std::size_t instrument(const std::string& type, std::vector<std::string> ancNames = {},
                           std::vector<std::string> ancValues = {}) {
        const std::size_t i = Instrument_TypeC.numel();
        Instrument_TypeC.setCell(i, Value(type));
        // These lists start as empty rows because sensor() takes entry i back out and appends to
        // it.
        for (Value* c :
             {&SensorC, &FormatsC, &ExtC, &UnitsC, &GainsC, &PolyTypeC, &CalCoefC, &DatC})
            c->setCell(i, Value::cell(1, 0));
        PosFrameC.setCell(i, Value());
        ASensorC.setCell(i, Value::cellstrRow(ancNames));
        ADatC.setCell(i, Value::cellstrRow(ancValues));
        return i;
    }

    void sensor(std::size_t i, const std::string& name, const std::vector<Channel>& channels) {
        std::string ext;
        Value units, gains, polys, coefs, dat;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const Channel& c = channels[k];
            // Channel names share one text, such as ES_412,ES_443, while the other lists get a
            // cell per channel.
            ext += (k ? "," : "") + c.id;
            units.setCell(k, Value(c.unit));
            gains.setCell(k, c.gains);
            polys.setCell(k, Value(c.fit));
            coefs.setCell(k, c.coef);
            dat.setCell(k, c.records);
        }
        // Takes the instrument's list out, extends it and stores it back. One push per list for a
        // sensor keeps all eight aligned by sensor index.
        auto push = [&](Value& cell, Value v) {
            Value inst = cell.cellAt(i);
            inst.appendCell(std::move(v));
            cell.setCell(i, std::move(inst));
        };
        push(SensorC, Value(name));
        push(FormatsC, Value());
        push(ExtC, Value(ext));
        push(UnitsC, units);
        push(GainsC, gains);
        push(PolyTypeC, polys);
        push(CalCoefC, coefs);
        push(DatC, dat);
    }

    QntCalibrationResult calibrate() const { return qnt_calibration(*this); }
};

}  // namespace kelvara::testing
