/*
 * Integrates a spectrum over a whole-number wavelength grid and writes named columns as one table
 * of a vgroup, next to small readers for the instrument records. The readers turn a missing field,
 * a name list that is not a cell or a value that is not a record array into an empty result or 0,
 * so callers test for empty or loop zero times. Nothing is remembered between calls.
 */
#include "kelvara/level4/product_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvara/level4/sensor_streams.h"
#include "platform/runtime/builtins_text.h"

namespace kelvara::product {

using platform::runtime::Value;

double gridIntegral(std::span<const double> x, std::span<const double> y, double first,
                    double last) {
    double sum = 0, previous = 0;
    std::size_t seg = 0, points = 0;
    for (double g = std::ceil(first); g <= last; g += 1, ++points) {
        while (seg + 1 < x.size() && x[seg + 1] < g) ++seg;
        double v;
        if (x.size() == 1 || g <= x[0]) {
            v = y[0];
        } else if (seg + 1 >= x.size()) {
            v = y[x.size() - 1];
        } else {
            const double x0 = x[seg], x1 = x[seg + 1];
            v = x1 == x0 ? y[seg + 1] : y[seg] + (g - x0) / (x1 - x0) * (y[seg + 1] - y[seg]);
            // The sample itself where the grid meets it, as interpolation there gives.
            if (g == x1) v = y[seg + 1];
        }
        // The first grid point only fills previous, so a grid of fewer than two points gives 0.
        if (points > 0) sum += (previous + v) / 2;
        previous = v;
    }
    return sum;
}

std::vector<double> valuesOf(const Value& v) {
    const auto d = v.numbers();
    return {d.begin(), d.end()};
}

bool writeTable(hdf4::FileId file, const std::string& vgroupName, const std::string& tableName,
                const std::vector<Column>& columns) {
    level4::ProductGroup group(file, vgroupName);
    if (!group.open()) return false;
    std::size_t records = 0;
    for (const Column& c : columns) records = std::max(records, c.values.size());
    std::vector<level4::TableColumn> table;
    for (const Column& c : columns) {
        std::vector<double> v = c.values;
        v.resize(records, std::numeric_limits<double>::quiet_NaN());
        table.push_back({c.name, c.unit, Value::row(std::move(v))});
    }
    (void)group.writeTable(tableName, table);
    return true;
}

const Value& instrumentField(const Value& Instrument, const std::string& name, std::size_t i) {
    return Instrument.hasField(name) ? Instrument.field(name, i) : platform::runtime::emptyValue();
}

std::vector<std::string> vdataNames(const Value& Instrument, std::size_t i) {
    const Value& v = instrumentField(Instrument, "vdataNames", i);
    return v.isCell() ? v.cellTexts() : std::vector<std::string>{};
}

std::size_t instrumentCount(const Value& Instrument) {
    return Instrument.isStruct() ? Instrument.numel() : 0;
}

// Callers append suffixes such as "_data" to the result to form field names, which takes the
// stored spelling, not the one asked for.
std::string storedName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (platform::runtime::strcmpiText(n, name)) return n;
    return {};
}

}  // namespace kelvara::product
