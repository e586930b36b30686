// Calibration tables and context rows made by hand, for instruments the simulator does not model,
// and the pieces of raw files they decode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "platform/runtime/value.h"

namespace level1a_test {

using Texts = std::vector<std::string>;

// One instrument definition as the context reader would give it. Identifiers, fit types and
// gains default to "NONE", "COUNT" and "0"; `coefficients` gives each field its coefficient rows.
struct Def {
    std::string file, type, tag;
    Texts sensors, bytes, types, delimiters;
    Texts ext = {}, fits = {}, gains = {};
    std::vector<std::vector<std::vector<double>>> coefficients = {};
};

inline kelvara::InstrumentContext tables(const std::vector<Def>& defs) {
    using platform::runtime::Value;
    kelvara::InstrumentContext t;
    std::vector<Value> s, e, u, b, ty, g, p, c, d;
    std::vector<Texts> cols(7);
    for (const auto& def : defs) {
        const std::size_t n = def.sensors.size();
        s.push_back(Value::cellstrRow(def.sensors));
        e.push_back(Value::cellstrRow(def.ext.empty() ? Texts(n, "NONE") : def.ext));
        u.push_back(Value::cellstrRow(Texts(n, "'u'")));
        b.push_back(Value::cellstrRow(def.bytes));
        ty.push_back(Value::cellstrRow(def.types));
        g.push_back(Value::cellstrRow(def.gains.empty() ? Texts(n, "0") : def.gains));
        p.push_back(Value::cellstrRow(def.fits.empty() ? Texts(n, "COUNT") : def.fits));
        std::vector<Value> coef(n, Value::cellRow({Value()}));
        for (std::size_t k = 0; k < def.coefficients.size() && k < n; ++k) {
            std::vector<Value> rows;
            for (const auto& r : def.coefficients[k]) rows.push_back(Value::row(r));
            if (!rows.empty()) coef[k] = Value::cellRow(std::move(rows));
        }
        c.push_back(Value::cellRow(coef));
        d.push_back(Value::cellstrRow(def.delimiters.empty() ? Texts(n, "") : def.delimiters));
        const Texts row{"CalFileName", def.file, def.type, "Water", "Surface", "Light", def.tag};
        for (std::size_t k = 0; k < 7; ++k) cols[k].push_back(row[k]);
    }
    t.SensorC = Value::cellRow(s);
    t.ExtC = Value::cellRow(e);
    t.UnitsC = Value::cellRow(u);
    t.BytesC = Value::cellRow(b);
    t.TypesC = Value::cellRow(ty);
    t.GainsC = Value::cellRow(g);
    t.PolyTypeC = Value::cellRow(p);
    t.CalCoefC = Value::cellRow(c);
    t.DelimitersC = Value::cellRow(d);
    std::vector<Value> config;
    for (const auto& col : cols) config.push_back(Value::cellstrRow(col));
    t.configC = Value::cellRow(config);
    return t;
}

// A 128-byte header frame.
inline std::string header(const std::string& value, const std::string& tag) {
    std::string f = "QNTHDR " + value + " (" + tag + ")";
    f.resize(126, ' ');
    return f + "\r\n";
}

// An unsigned number, most significant byte first.
inline std::string be(std::uint64_t v, int width) {
    std::string out;
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return out;
}

}  // namespace level1a_test
