#include "kelvara/level2s/configuregpsstructure.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level2s/record_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;
using namespace level2s;

namespace {

const std::vector<std::string> kGpsDataSets{"UTCPOS",      "DATE",      "LATPOS",      "LATHEMI",
                                            "LONPOS",      "LONHEMI",   "SPEED",       "COURSE",
                                            "MAGVAR",      "ALTITUDE",  "COURSE_TRUE", "COURSE_MAG",
                                            "SPEED_KNOTS", "SPEED_KMH", "MODE"};

// +1 per record, -1 where the hemisphere letter is `negative` (either case). Our Level 2 files
// hold the hemisphere already calibrated to a sign (+1 north or east, -1 south or west): a
// negative number counts as the negative letter.
std::vector<double> signRow(const Value& letters, const char* negative) {
    std::vector<double> sign;
    if (letters.isNumberLike()) {
        for (std::size_t k = 0; k < letters.numel(); ++k)
            sign.push_back(letters.number(k) < 0 ? -1.0 : 1.0);
        return sign;
    }
    if (!letters.isChar() && !letters.isEmpty())
        platform::runtime::wrongClass("char", letters.className());
    for (const std::string& t : letters.rowTexts())
        sign.push_back(
            platform::runtime::strcmpiText(platform::runtime::deblank(t), negative) ? -1.0 : 1.0);
    return sign;
}

// Positions times their signs; positions without hemisphere letters stay as they are.
void applySign(Value& Gps, std::size_t index, const char* field,
               const std::optional<std::vector<double>>& sign, const char* hemisphere,
               std::size_t group) {
    if (!Gps.hasField(field)) return;
    Value positions = Gps.field(field, index);
    if (positions.isEmpty()) return;
    if (!sign) {
        platform::runtime::printLine("configuregpsstructure: GPS group " +
                                     std::to_string(group + 1) + " has no " + hemisphere +
                                     ": its " + field + " values stay unsigned");
        return;
    }
    if (sign->size() != positions.numel())
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::operands);
    if (!positions.isDouble()) positions = positions.cast(platform::runtime::ClassId::Double);
    std::span<double> v = positions.mutableNumbers();
    for (std::size_t k = 0; k < v.size(); ++k) v[k] *= (*sign)[k];
    Gps.setField(field, std::move(positions), index);
}

// True where the unit of a UTCPOS table says its values are seconds of the day: the fit types
// that turn a receiver's hhmmss text into seconds (GPSTIME, HHMM) give the channel that unit,
// while a channel kept as the receiver's number keeps its own ('hhmmss').
bool holdsSeconds(const Value& units) {
    const Value& unit = units.isCell() ? (units.numel() ? units.cellAt(0) : Value()) : units;
    if (!unit.isChar()) return false;
    std::string text = platform::runtime::deblank(unit.text());
    std::erase(text, '\'');
    return platform::runtime::strcmpiText(platform::runtime::deblank(text), "seconds");
}

// Seconds of the day written as the receiver's hhmmss, as the time conversion reads them.
Value asHhmmss(const Value& seconds) {
    Value hhmmss = seconds.cast(platform::runtime::ClassId::Double);
    for (double& v : hhmmss.mutableNumbers()) {
        const double h = std::floor(v / 3600), m = std::floor((v - 3600 * h) / 60);
        v = h * 10000 + m * 100 + (v - 3600 * h - 60 * m);
    }
    return hhmmss;
}

}  // namespace

Value configuregpsstructure(const Value& CalFile, const Value& indexGps) {
    const std::vector<std::size_t> groups = groupPositions(CalFile, indexGps);
    if (groups.empty()) platform::runtime::unassignedOutput("Gps", "configuregpsstructure");
    Value Gps;
    std::size_t index = 0;
    for (std::size_t i : groups) {
        Gps.setField("timetag2", Value(), index);
        Gps.setField("datetag", Value(), index);
        const std::vector<std::string> dataNames = dataSetNames(CalFile, i);
        // Each group is signed by its own letters only.
        std::optional<std::vector<double>> latHemisphere, lonHemisphere;
        for (const std::string& V : sortedIntersection(dataNames, kGpsDataSets)) {
            const std::size_t vdataIndex = positionsExact(dataNames, V).front();
            const Value& data = groupCell(CalFile, i, "data", vdataIndex);
            if (V == "UTCPOS") {
                const bool seconds =
                    data.isNumberLike() && holdsSeconds(groupCell(CalFile, i, "units", vdataIndex));
                Gps.setField("timetag2", seconds ? asHhmmss(data) : data, index);
            } else if (V == "DATE") {
                Gps.setField("datetag", data, index);
            } else if (V == "LATHEMI") {
                latHemisphere = signRow(data, "S");
            } else if (V == "LONHEMI") {
                lonHemisphere = signRow(data, "W");
            } else {
                Gps.setField("data" + V, data, index);
                Gps.setField("fields" + V, groupCell(CalFile, i, "fields", vdataIndex), index);
                Gps.setField("units" + V, groupCell(CalFile, i, "units", vdataIndex), index);
            }
        }
        applySign(Gps, index, "dataLATPOS", latHemisphere, "LATHEMI", index);
        applySign(Gps, index, "dataLONPOS", lonHemisphere, "LONHEMI", index);
        ++index;
    }
    return Gps;
}

bool gpsTakesTable(std::string_view name) {
    return isTagTable(name) || isOneOfNoCase(name, kGpsDataSets);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConfigureGpsStructure() {
    platform::runtime::registerEntryPoint({
        "configuregpsstructure",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            return {configuregpsstructure(a[0], a[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void configuregpsstructure() {
    registerConfigureGpsStructure();
}
}  // namespace entries

}  // namespace kelvara
