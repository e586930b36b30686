// Level 2 files for the Level 2s step's tests, written by the Level 2 step's own writer.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level2/write2level2hdf.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/value.h"
#include "tests/support/instrument_set_of.h"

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
        return write2level2hdf(
            dir, name, fulltagC, tagDatC,
            setOf({SensorC, ExtC, UnitsC, DatC, PosFrameC, TypeC, ASensorC, ADatC}));
    }
};

// Text records, one per column (a column of characters per record), as the level cells hold them.
inline platform::runtime::Value textRecords(const std::vector<std::string>& records) {
    const std::size_t width = records.empty() ? 0 : records[0].size();
    platform::runtime::Value m =
        platform::runtime::Value::zeros(width, records.size(), platform::runtime::ClassId::Char);
    auto chars = m.mutableChars();
    for (std::size_t r = 0; r < records.size(); ++r)
        for (std::size_t c = 0; c < width; ++c) chars[r * width + c] = records[r][c];
    return m;
}

// TIMETAG2 (HHMMSSmmm) of a time of day in seconds.
inline double timetag2Of(double seconds) {
    const double ms = std::round(seconds * 1000);
    const double h = std::floor(ms / 3600000), m = std::floor((ms - h * 3600000) / 60000);
    return h * 1e7 + m * 1e5 + (ms - h * 3600000 - m * 60000);
}

// A GPS group fixing at the given times of day (seconds), north and west.
inline void addGps(Level2Builder& b, const std::vector<double>& seconds) {
    const std::size_t g = b.instrument("GPS", "GPS", "GPS.tdf", "Surface");
    std::vector<double> utc, date, lat, lon;
    std::vector<std::string> ns, ew;
    for (const double t : seconds) {
        const double h = std::floor(t / 3600), m = std::floor((t - h * 3600) / 60);
        utc.push_back(h * 10000 + m * 100 + (t - h * 3600 - m * 60));
        date.push_back(161226);
        lat.push_back(4807.038);
        lon.push_back(1131.0);
        ns.push_back("N");
        ew.push_back("W");
    }
    b.channel(g, "UTCPOS", utc);
    b.channel(g, "DATE", date);
    b.channel(g, "LATPOS", lat);
    b.sensor(g, "LATHEMI", "LATHEMI", {"none"}, {textRecords(ns)});
    b.channel(g, "LONPOS", lon);
    b.sensor(g, "LONHEMI", "LONHEMI", {"none"}, {textRecords(ew)});
}

// A cast: two profiler heads (ED, LU) falling at `speed` m/s for n one-second samples, a surface
// reference (ES) sampled with them, and a GPS fixing every fourth second whose clock runs
// `gpsOffset` seconds ahead. Light decays as exp(-0.1 depth).
inline Level2Builder castFile(std::size_t n = 40, double speed = 0.25, double gpsOffset = 0) {
    using platform::runtime::Value;
    Level2Builder b;
    b.tag("CRUISE", "test");
    b.tag("TIME-STAMP", "Wed Dec 16 10:00:00 2026");
    const double start = 10 * 3600;
    std::vector<double> tt, dt, timer, pres, ed1, ed2, lu1, es1;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = start + static_cast<double>(k);
        tt.push_back(timetag2Of(t));
        dt.push_back(2026350);
        timer.push_back(static_cast<double>(k));
        const double z = 0.3 + speed * static_cast<double>(k);
        pres.push_back(z);
        ed1.push_back(100 * std::exp(-0.1 * z));
        ed2.push_back(80 * std::exp(-0.1 * z));
        lu1.push_back(std::exp(-0.1 * z));
        es1.push_back(120);
    }
    const auto head = [&](const std::string& kind, const std::string& cal,
                          const std::string& sensor, std::vector<Value> channels,
                          const std::string& ext) {
        const std::size_t i = b.instrument(kind, "ShutterLight", cal);
        b.sensor(i, sensor, ext, std::vector<std::string>(channels.size(), "uW/cm^2/nm"),
                 std::move(channels));
        if (kind == "Profiler") b.channel(i, "PRES", pres);
        b.channel(i, "TIMETAG2", tt);
        b.channel(i, "DATETAG", dt);
        b.channel(i, "TIMER", timer);
    };
    head("Profiler", "HED001.cal", "ED", {Value::row(ed1), Value::row(ed2)}, "412.0,443.0");
    head("Profiler", "HLU002.cal", "LU", {Value::row(lu1)}, "412.0");
    head("Reference", "REF009.cal", "ES", {Value::row(es1)}, "412.0");
    std::vector<double> fixes;
    for (std::size_t k = 0; k < n; k += 4)
        fixes.push_back(start + static_cast<double>(k) + gpsOffset);
    addGps(b, fixes);
    return b;
}

// The numbers of a value, in storage order.
inline std::vector<double> numbersOf(const platform::runtime::Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

}  // namespace kelvara::testing
