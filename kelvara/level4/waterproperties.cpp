/*
 * Picks one water temperature from the instruments' streams, derives salinity and density from it,
 * gathers the fluorometer channels and writes the lot as one table, with the salinity also added
 * to a copy of the products. Two passes run over the instruments: the temperature pass ends once a
 * conductivity stream has given a salinity, and the fluorometer pass then replaces the shared
 * record coordinates with its own. The equations read their operands through Elementwise, which
 * settles shapes and scalars before any arithmetic. The direct function and the registered entry
 * point differ in how they obtain the output group and arguments, then run the same worker.
 */
#include "kelvara/level4/waterproperties.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/sensor_streams.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

using level4::channelLabels;
using level4::hasStream;
using level4::isType;
using level4::streamField;
using level4::streamNames;
using level4::TableColumn;
using level4::unequalColumn;

// Marks an unknown depth in the table; it must not reach the equations, where it would turn every
// result into NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operands of one element-wise expression: equal sizes, or scalars that apply to every
// element. The result takes the shape of the non-scalar operands.
class Elementwise {
  public:
    // The first non-scalar operand fixes the shape and each later one must have the same
    // dimensions, so a 3x1 and a 1x3 operand raise an error although both hold three values. With
    // scalars alone no shape is set and the count stays 1.
    Elementwise(std::initializer_list<const Value*> operands) {
        for (const Value* v : operands) {
            if (!v->isNumberLike()) platform::runtime::wrongClass("numeric", v->className());
            spans_.push_back(v->numbers());
            if (v->isScalar()) continue;
            if (!shape_)
                shape_ = v->dims();
            else if (*shape_ != v->dims())
                platform::runtime::dimensionMismatch();
        }
        if (shape_)
            for (std::size_t d : *shape_) count_ *= d;
    }
    std::size_t size() const { return count_; }
    // Element i of operand k (in the order given).
    double at(std::size_t k, std::size_t i) const {
        // A span of one value is repeated for every i. This is how a single surface pressure
        // serves a whole profile.
        return spans_[k].size() == 1 ? spans_[k][0] : spans_[k][i];
    }
    Value result(std::vector<double> values) const {
        Value out = Value::column(std::move(values));
        // The values are built as a column and then given the operands' shape, so `values` must
        // hold exactly size() elements.
        if (shape_) out.reshape(*shape_);
        return out;
    }

  private:
    // Spans do not own their data, so the operands must outlive this object. Pass named values,
    // not temporaries that end with the declaration.
    std::vector<std::span<const double>> spans_;
    std::optional<Value::Dims> shape_;
    std::size_t count_ = 1;
};

// A column holding every element of `v`, column after column.
Value allElements(const Value& v) {
    if (!v.isNumberLike()) platform::runtime::wrongClass("numeric", v.className());
    Value c = v;
    // Flattening first lets operands of different orientation combine: 1x3 and 3x1 both become 3x1
    // and pass the dimension check in Elementwise.
    c.reshape({v.numel(), 1});
    return c;
}

// C(35,15,0) of PSS-78 in mS/cm.
constexpr double kStandardConductivity = 42.914;

Value localConductivityRatioCalculation(const Value& dataConductivity) {
    const Elementwise e{&dataConductivity};
    std::vector<double> out(e.size());
    // A conductivity of 21.457 gives a ratio of 0.5, and 42.914 gives 1. The input must already be
    // in mS/cm, as no unit is converted here.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = e.at(0, i) / kStandardConductivity;
    return e.result(std::move(out));
}

// Practical salinity (PSS-78) from the conductivity ratio R, temperature T (degrees Celsius) and
// pressure p (dbar). No range is enforced; the root of a negative Rt is NaN.
Value localSalinityCalculation(const Value& R, const Value& T, const Value& p) {
    constexpr double a0 = 0.0080, a1 = -0.1692, a2 = 25.3851, a3 = 14.0941, a4 = -7.0261,
                     a5 = 2.7081;
    constexpr double b0 = 0.0005, b1 = -0.0056, b2 = -0.0066, b3 = -0.0375, b4 = 0.0636,
                     b5 = -0.0144;
    constexpr double c0 = 0.6766097, c1 = 2.00564e-2, c2 = 1.104259e-4, c3 = -6.9698e-7,
                     c4 = 1.0031e-9;
    constexpr double d1 = 3.426e-2, d2 = 4.464e-4, d3 = 4.215e-1, d4 = -3.107e-3;
    constexpr double e1 = 2.070e-5, e2 = -6.370e-10, e3 = 3.989e-15;
    constexpr double k = 0.0162;
    // The order of this list sets the positions read below: 0 is the ratio, 1 the temperature and
    // 2 the pressure.
    const Elementwise e{&R, &T, &p};
    std::vector<double> S(e.size());
    for (std::size_t i = 0; i < S.size(); ++i) {
        const double r = e.at(0, i), t = e.at(1, i), pr = e.at(2, i);
        // The temperature part of the ratio, evaluated as a nested polynomial. At 15 degrees the
        // terms add up to 1, so there the measured ratio needs no temperature correction.
        const double rt = c0 + t * (c1 + t * (c2 + t * (c3 + t * c4)));
        // The pressure part of the ratio. At pr = 0 the fraction vanishes and Rp is 1, which is
        // what a stream without a known depth gets.
        const double Rp =
            1 + pr * (e1 + pr * (e2 + pr * e3)) / (1 + t * (d1 + t * d2) + r * (d3 + t * d4));
        const double Rt = (r / Rp) / rt;
        const double Rt2 = std::sqrt(Rt);
        const double T15 = t - 15;
        // The correction for temperatures away from 15 degrees; its leading factor T15 makes it
        // exactly 0 at 15.
        const double deltaS = (T15 / (1 + k * T15)) *
                              (b0 + Rt2 * (b1 + Rt2 * (b2 + Rt2 * (b3 + Rt2 * (b4 + Rt2 * b5)))));
        // For R = 1, T = 15 and p = 0, Rt is 1 to within rounding and deltaS is 0, so the result
        // is the sum of the a coefficients: 0.0080 - 0.1692 + 25.3851 + 14.0941 - 7.0261 + 2.7081
        // = 35. This makes a quick check after any change to the constants.
        S[i] = a0 + Rt2 * (a1 + Rt2 * (a2 + Rt2 * (a3 + Rt2 * (a4 + Rt2 * a5)))) + deltaS;
    }
    return e.result(std::move(S));
}

// In-situ density (EOS-80, kg/m^3) from practical salinity s, temperature t (degrees Celsius)
// and pressure p (dbar); always a column.
Value localDensityCalculation(const Value& s, const Value& t, const Value& p) {
    // t is converted before s and p, so when several operands are not numeric the error names the
    // class of t. The named copies also keep the data alive for the spans in `e`.
    const Value tc = allElements(t), sc = allElements(s), pc = allElements(p);
    const Elementwise e{&sc, &tc, &pc};
    std::vector<double> rho(e.size());
    for (std::size_t i = 0; i < rho.size(); ++i) {
        const double S = e.at(0, i), T = e.at(1, i);
        // Density of pure water at surface pressure. With S = 0, T = 0 and p = 0 the other terms
        // drop out and the function returns 999.842594.
        const double rhow =
            999.842594 +
            T * (6.793952e-2 +
                 T * (-9.095290e-3 + T * (1.001685e-4 + T * (-1.120083e-6 + T * 6.536332e-9))));
        const double Kw =
            19652.21 + T * (148.4206 + T * (-2.327105 + T * (1.360477e-2 + T * -5.155288e-5)));
        const double Aw = 3.239908 + T * (1.43713e-3 + T * (1.16092e-4 + T * -5.77905e-7));
        const double Bw = 8.50935e-5 + T * (-6.12293e-6 + T * 5.2787e-8);
        // Converts dbar to bar, the unit of the bulk modulus below: 1000 dbar becomes 100 bar.
        const double p1 = 0.1 * e.at(2, i);
        // A negative salinity gives a NaN root and so a NaN density for that record, without an
        // error.
        const double S12 = std::sqrt(S);
        const double ro =
            rhow + S * ((8.24493e-1 +
                         T * (-4.0899e-3 + T * (7.6438e-5 + T * (-8.2467e-7 + T * 5.3875e-9)))) +
                        S12 * ((-5.72466e-3 + T * (1.0227e-4 + T * -1.6546e-6)) + S12 * 4.8314e-4));
        // The secant bulk modulus in bar: the pure-water value Kw, a salinity part, and a part
        // that grows with pressure through p1.
        const double xkst =
            Kw +
            S * ((54.6746 + T * (-0.603459 + T * (1.09987e-2 + T * -6.1670e-5))) +
                 S12 * (7.944e-2 + T * (1.6483e-2 + T * -5.3009e-4))) +
            p1 * (Aw + S * ((2.2838e-3 + T * (-1.0981e-5 + T * -1.6078e-6)) + S12 * 1.91075e-4) +
                  p1 * (Bw + S * (-9.9348e-7 + T * (2.0816e-8 + T * 9.1697e-10))));
        // Compression raises the surface density ro as p1 grows; at p1 = 0 the divisor is 1 and ro
        // is returned unchanged.
        rho[i] = ro / (1 - p1 / xkst);
    }
    return Value::column(std::move(rho));
}

// Date, time and depth of the records of an accepted stream.
struct Coordinates {
    Value depth, timetag2, datetag;
};

// The coordinates of stream `name` of instrument i, or none when the stream is passed over: a
// reference instrument needs a pressure table (a name beginning with "PRES"; its depth is
// PRES_data, unknown without one), and other instrument types carry no coordinates a table could
// be written on.
std::optional<Coordinates> coordinatesOf(const Value& Instrument, std::size_t i,
                                         const std::string& name) {
    const Value& type = streamField(Instrument, i, "type");
    if (isType(type, "Profiler"))
        return Coordinates{streamField(Instrument, i, name + "_depth"),
                           streamField(Instrument, i, name + "_timetag2"),
                           streamField(Instrument, i, name + "_datetag")};
    // An empty result tells both passes to skip the stream, so its data reach neither the table
    // nor the products.
    if (!isType(type, "Reference")) return std::nullopt;
    bool pressure = false;
    for (const std::string& n : streamNames(Instrument, i))
        pressure = pressure || n.rfind("PRES", 0) == 0;
    if (!pressure) return std::nullopt;
    return Coordinates{streamField(Instrument, i, "PRES_data"),
                       streamField(Instrument, i, name + "_timetag2"),
                       streamField(Instrument, i, name + "_datetag")};
}

// Column c of a records-by-channels matrix.
Value channelColumn(const Value& data, std::size_t c) {
    const auto v = data.numbers();
    const std::size_t rows = data.rows();
    // The data lie column after column: with 3 rows, channel 1 is elements 3 to 5. The caller must
    // check c against the number of columns first.
    return Value::column(std::vector<double>(v.begin() + c * rows, v.begin() + (c + 1) * rows));
}

double defaultSalinity() {
    // An empty global gives 35; a set one must hold a scalar and applies to every record.
    const Value& v = platform::runtime::getGlobal("DEFAULT_SALINITY");
    return v.isEmpty() ? 35.0 : v.scalarValue();
}

// The depth of a table binned on time is unknown: NaN in the table, the surface (0 dbar) in the
// equations.
struct Depth {
    // `column` goes into the table and the products, `pressure` into the equations. They are the
    // same values when the depth is known.
    Value column;
    Value pressure;
};
Depth depthOf(const Coordinates& c, std::size_t records) {
    if (!c.depth.isEmpty()) return {c.depth, c.depth};
    // The NaN column has one entry per record so that it fits the table, while the scalar 0 is
    // spread over all records by Elementwise.
    return {Value::column(std::vector<double>(records, kNaN)), Value(0.0)};
}

// The vgroup the product writes into.
constexpr const char* kGroup = "Water Properties";

kelvara::Products waterProperties(const Value& Instrument, const kelvara::Products& ProductsIn,
                                  level4::ProductGroup& group) {
    // The input record stays as it was; the salinity fields are set on this copy, which every path
    // returns.
    kelvara::Products Products = ProductsIn;
    const std::size_t nInstruments = Instrument.numel();

    std::string temp_cast_type;
    Value waterTemperature, conductivity, conductivityRatio, salinity;
    Depth depth;
    Coordinates coords, tempCoords;
    // The search goes on past temperatures that have no conductivity, each replacing the one
    // before. If no stream yields a salinity, the last accepted temperature is the one used.
    for (std::size_t i = 0; i < nInstruments && salinity.isEmpty(); ++i) {
        for (const std::string variableT : {"T_downcast", "T"}) {
            if (!hasStream(Instrument, i, variableT)) continue;
            const std::vector<std::string> labels =
                channelLabels(streamField(Instrument, i, variableT + "_wavelengths"));
            // The first label starting with "W" or "w" names the water channel; empty labels are
            // passed over. For the labels "Air" and "Water" the channel is 1.
            std::optional<std::size_t> channel;
            for (std::size_t c = 0; c < labels.size() && !channel; ++c)
                if (!labels[c].empty() &&
                    std::toupper(static_cast<unsigned char>(labels[c][0])) == 'W')
                    channel = c;
            if (!channel) continue;
            const std::optional<Coordinates> c = coordinatesOf(Instrument, i, variableT);
            if (!c) continue;
            if (isType(streamField(Instrument, i, "type"), "Profiler"))
                temp_cast_type = "_downcast";
            const Value& data = streamField(Instrument, i, variableT + "_data");
            // The index comes from the labels, not the data, so it is checked here before
            // channelColumn forms iterators from it.
            if (*channel >= data.cols()) platform::runtime::indexOutOfRange();
            // One water temperature: a second "W" channel would not fit the equations' shapes.
            waterTemperature = channelColumn(data, *channel);
            depth = depthOf(*c, waterTemperature.numel());
            // tempCoords keeps a second copy because the fluorometer pass overwrites `coords`.
            coords = tempCoords = {depth.column, c->timetag2, c->datetag};
            const std::string variableCond = "COND" + temp_cast_type;
            if (hasStream(Instrument, i, variableCond)) {
                conductivity = streamField(Instrument, i, variableCond + "_data");
                conductivityRatio = localConductivityRatioCalculation(conductivity);
                salinity =
                    localSalinityCalculation(conductivityRatio, waterTemperature, depth.pressure);
            }
            if (!salinity.isEmpty()) break;
        }
    }

    Value density, sigmaT;
    // Temperature alone is enough for a density: without a conductivity, the default salinity is
    // repeated once for each depth record.
    if (!waterTemperature.isEmpty()) {
        if (salinity.isEmpty())
            salinity = Value::column(std::vector<double>(depth.column.numel(), defaultSalinity()));
        density = localDensityCalculation(salinity, waterTemperature, depth.pressure);
        std::vector<double> st(density.numbers().begin(), density.numbers().end());
        // A density of 1027.5 becomes 27.5.
        for (double& d : st) d -= 1000;
        sigmaT = Value::column(std::move(st));
    }

    Value waterChlorophyll, waterPhycocyanin, waterCDOM;
    // Unlike the temperature pass, this one has no early exit, so the last accepted FLUOR stream
    // supplies both the chlorophyll and the coordinates of the table.
    for (std::size_t i = 0; i < nInstruments; ++i) {
        for (const std::string variableFLUOR : {"FLUOR_downcast", "FLUOR"}) {
            if (!hasStream(Instrument, i, variableFLUOR)) continue;
            // "FLUOR" has five letters, so "FLUOR_downcast" leaves "_downcast" and the companions
            // sought are "PHYCO_downcast" and "CDOM_downcast". Plain "FLUOR" leaves an empty
            // suffix.
            const std::string cast_type = variableFLUOR.find("cast") != std::string::npos
                                              ? variableFLUOR.substr(5)
                                              : std::string();
            const std::optional<Coordinates> c = coordinatesOf(Instrument, i, variableFLUOR);
            if (!c) continue;
            waterChlorophyll = streamField(Instrument, i, variableFLUOR + "_data");
            coords = {depthOf(*c, waterChlorophyll.rows()).column, c->timetag2, c->datetag};
            if (hasStream(Instrument, i, "PHYCO" + cast_type))
                waterPhycocyanin = streamField(Instrument, i, "PHYCO" + cast_type + "_data");
            if (hasStream(Instrument, i, "CDOM" + cast_type))
                waterCDOM = streamField(Instrument, i, "CDOM" + cast_type + "_data");
        }
    }
    // With neither quantity there is nothing to write, so the function leaves before the group is
    // opened.
    if (waterTemperature.isEmpty() && waterChlorophyll.isEmpty()) return Products;

    // The coordinates must come first: the message below names columns.front() as the length the
    // odd column is compared with.
    std::vector<TableColumn> columns{{"Datetag", "None", coords.datetag},
                                     {"Timetag2", "None", coords.timetag2},
                                     {"Depth", "m", coords.depth}};
    if (!waterTemperature.isEmpty()) {
        columns.push_back({"Tw", "c", waterTemperature});
        // Salinity is written even when it is the default; a table without the two conductivity
        // columns therefore shows that it was not measured.
        if (!conductivity.isEmpty()) {
            columns.push_back({"Cond", "mmho/cm", conductivity});
            columns.push_back({"Cond_Ratio", "%", conductivityRatio});
        }
        columns.push_back({"Salinity", "psu", salinity});
        columns.push_back({"Density", "kg/m^3", density});
        columns.push_back({"Sigma-T", "None", sigmaT});
    }
    if (!waterChlorophyll.isEmpty()) columns.push_back({"FLUOR", "ug/l", waterChlorophyll});
    if (!waterPhycocyanin.isEmpty()) columns.push_back({"PHYCO", "counts", waterPhycocyanin});
    if (!waterCDOM.isEmpty()) columns.push_back({"CDOM", "QSD_ppb", waterCDOM});
    // Records of different streams cannot share one table; the salinity keeps its own records.
    const TableColumn* odd = unequalColumn(columns);
    if (odd) {
        platform::runtime::printLine("waterproperties: " + odd->name + " holds " +
                                     std::to_string(odd->values.numel()) + " values but " +
                                     columns.front().name + " " +
                                     std::to_string(columns.front().values.numel()) +
                                     "; the table \"Properties\" is not written");
        // With 100 temperature and 80 fluorometer records, the table is dropped but the salinity
        // is still returned. Its companions must then be the 100 temperature coordinates, not the
        // 80 that `coords` holds at this point.
        coords = tempCoords;
    }

    // The group is opened only when a table will follow. If that fails, the products go back
    // without the salinity; the mismatch case skips the opening and still adds it.
    if (!odd && !group.open()) return Products;
    if (!waterTemperature.isEmpty()) {
        const std::string S = "salinity" + temp_cast_type;
        Products.set(S, salinity);
        Products.set(S + "_datetag", coords.datetag);
        Products.set(S + "_timetag2", coords.timetag2);
        Products.set(S + "_depth", coords.depth);
    }
    if (odd) return Products;

    (void)group.writeTable("Properties", columns);
    group.close();
    return Products;
}

}  // namespace

kelvara::Products waterproperties(const Value& Instrument, const kelvara::Products& ProductsIn,
                                  hdf4::File& file) {
    level4::ProductGroup group(file.id(), kGroup);
    return waterProperties(Instrument, ProductsIn, group);
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

// An argument the caller left out is undefined where it is first used.
const Value& argument(const Args& args, std::size_t k, const char* name) {
    if (k >= args.size()) platform::runtime::undefinedError(name);
    return args[k];
}
// Unlike argument(), a missing input is no error here: it is replaced by a default Value and the
// worker decides what to do with it.
Value inputOrEmpty(const Args& args, std::size_t k) {
    return k < args.size() ? args[k] : Value();
}

void registerWaterproperties() {
    platform::runtime::registerEntryPoint({
        "waterproperties",
        [](int, const Args& a) -> Results {
            level4::ProductGroup group =
                level4::ProductGroup::forIdentifier(inputOrEmpty(a, 2), kGroup);
            return {waterProperties(inputOrEmpty(a, 0),
                                    kelvara::Products::fromValue(inputOrEmpty(a, 1)), group)
                        .toValue()};
        },
        3,
        1,
    });
    // Registers one equation under the entry point's name, so that it can be called alone with its
    // own arguments.
    auto local = [](const char* name, platform::runtime::EntryFunction fn, int nin, int line) {
        platform::runtime::registerLocalFunction(
            "waterproperties",
            {name, std::move(fn), nin, 1, std::string("waterproperties/") + name, line});
    };
    local(
        "localConductivityRatioCalculation",
        [](int, const Args& a) -> Results {
            return {localConductivityRatioCalculation(argument(a, 0, "dataConductivity"))};
        },
        1, 314);
    local(
        "localSalinityCalculation",
        [](int, const Args& a) -> Results {
            // T is used first, then p, then R.
            const Value& T = argument(a, 1, "T");
            // Binding T and p to names first fixes which missing argument is reported. C++ leaves
            // the evaluation order of call arguments open, so three lookups inside the call could
            // report any of them.
            const Value& p = argument(a, 2, "p");
            return {localSalinityCalculation(argument(a, 0, "R"), T, p)};
        },
        3, 322);
    local(
        "localDensityCalculation",
        [](int, const Args& a) -> Results {
            // The same device as for the salinity: a missing t is reported before s, and s before
            // p.
            const Value& t = argument(a, 1, "t");
            const Value& s = argument(a, 0, "s");
            return {localDensityCalculation(s, t, argument(a, 2, "p"))};
        },
        3, 354);
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void waterproperties() {
    registerWaterproperties();
}
}  // namespace entries

}  // namespace kelvara
