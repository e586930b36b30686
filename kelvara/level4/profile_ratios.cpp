/*
 * Writes, for each profiler, a table of upwelling-to-downwelling ratios at the depths that both
 * sensors of a cast share. The ProfileRatio decides which sensor is divided by "ED", which of the
 * two names the fields, and the factor and unit. Each pair of tables is read, its rows are matched
 * by depth and its channels by wavelength, and the resulting columns go into one vgroup. The
 * direct call and the registered entry point differ only in how they obtain that group.
 */
#include "kelvara/level4/profile_ratios.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/level4/wavelength_pairing.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara::level4 {

using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Marks a channel without a partner; the largest std::size_t can't be a real channel number.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One sensor's downcast table of a profiler: values (records by channels, column-major), depths
// and channel wavelengths, the channel count limited to what both the values and the
// wavelengths hold.
struct Downcast {
    std::string name;
    Value data;
    std::vector<double> depth;
    std::vector<double> wavelengths;
    std::size_t rows = 0;
    std::size_t channels = 0;

    double at(std::size_t row, std::size_t channel) const {
        return data.numbers()[channel * rows + row];
    }
};

Downcast readDowncast(const Value& Instrument, std::size_t i, const std::string& name) {
    Downcast d;
    d.name = name;
    d.data = streamField(Instrument, i, name + "_data");
    d.depth = product::valuesOf(streamField(Instrument, i, name + "_depth"));
    const Value& wavelengths = streamField(Instrument, i, name + "_wavelengths");
    // Wavelengths that are not numeric leave the list empty, which makes the channel count 0; if
    // this sensor names the fields, its table then holds the depths alone.
    if (wavelengths.isNumberLike()) d.wavelengths = product::valuesOf(wavelengths);
    d.rows = d.data.isEmpty() ? 0 : std::min(d.data.rows(), d.depth.size());
    d.channels = d.data.isEmpty() ? 0 : std::min(d.data.cols(), d.wavelengths.size());
    return d;
}

// The depths found in both tables, ascending and each once, with the row of each in either (the
// first row of a depth held twice). Depths match only when stored equal.
struct CommonDepths {
    std::vector<double> depth;
    std::vector<std::size_t> upwelling;
    std::vector<std::size_t> downwelling;
};

// Sorts row numbers instead of the depths themselves, so each depth keeps its link to its row.
// Upwelling depths {3, 1, 1} against downwelling {1, 2, 3} give the order 1, 2, 0 and so depths
// {1, 3}, upwelling rows {1, 0} and downwelling rows {0, 2}.
CommonDepths commonDepths(const Downcast& up, const Downcast& down) {
    std::vector<std::size_t> order;
    for (std::size_t r = 0; r < up.rows; ++r) order.push_back(r);
    // The sort must be stable: among equal depths the earliest row then comes first, and that is
    // the one the loop keeps.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return up.depth[a] < up.depth[b]; });
    CommonDepths common;
    for (const std::size_t r : order) {
        const double z = up.depth[r];
        // Equal depths are neighbours after the sort, so comparing with the last one kept is
        // enough to drop repeats.
        if (!common.depth.empty() && common.depth.back() == z) continue;
        // The search ends at down.rows, not at the end of the depths, so that a match is always a
        // row counted for the table.
        const auto end = down.depth.begin() + static_cast<long>(down.rows);
        const auto match = std::find(down.depth.begin(), end, z);
        if (match == end) continue;
        common.depth.push_back(z);
        common.upwelling.push_back(r);
        common.downwelling.push_back(static_cast<std::size_t>(match - down.depth.begin()));
    }
    return common;
}

// For each channel of `named`, the channel of `other` nearest in wavelength within the pairing
// tolerance, else kNone; the channels without a partner are named in a line of `product`.
std::vector<std::size_t> partners(const Downcast& named, const Downcast& other,
                                  const char* product) {
    std::vector<double> channel(other.channels);
    // The channel numbers themselves are handed over as the values to pair, so what comes back for
    // a wavelength is the number of its partner channel, or NaN. With named {412, 443} and other
    // {411, 500}, paired is {0, NaN} and partner becomes {0, kNone}.
    for (std::size_t j = 0; j < other.channels; ++j) channel[j] = static_cast<double>(j);
    std::vector<double> missing;
    const std::vector<double> paired =
        pairByWavelength(std::span(named.wavelengths).first(named.channels),
                         std::span(other.wavelengths).first(other.channels), channel, missing);
    reportUnpaired(missing, product, other.name + " channel", named.name);
    std::vector<std::size_t> partner(named.channels, kNone);
    for (std::size_t k = 0; k < named.channels; ++k)
        if (!std::isnan(paired[k])) partner[k] = static_cast<std::size_t>(paired[k]);
    return partner;
}

bool isProfiler(const Value& type) {
    const std::string t = platform::runtime::textOf(type);
    // Only the first eight characters count, in any case, so a type with further text after
    // "Profiler" passes too.
    return t.size() >= 8 && platform::runtime::strcmpiText(t.substr(0, 8), "Profiler");
}

}  // namespace

namespace {

void writeRatios(const Value& Instrument, ProductGroup& group, const ProfileRatio& ratio) {
    const std::size_t n = product::instrumentCount(Instrument);
    for (std::size_t i = 0; i < n; ++i) {
        if (!isProfiler(streamField(Instrument, i, "type"))) continue;
        const std::vector<std::string> names = streamNames(Instrument, i);
        // Gives the stored spelling of a wanted table name, or an empty string when the sensor
        // can't take part: it is not listed, or the product needs data and its "_data" is empty.
        const auto present = [&](const std::string& wanted) {
            const std::string stored = product::storedName(names, wanted);
            if (stored.empty() ||
                (ratio.needsData && streamField(Instrument, i, stored + "_data").isEmpty()))
                return std::string();
            return stored;
        };
        const std::string u = present(ratio.upwelling);
        if (u.empty()) continue;
        const std::vector<std::string> pieces = strread(u, "_");
        // The second piece of the name is the cast, so "LU_downcast" leads to "ED_downcast"; a
        // name without an underscore leads to plain "ED".
        const std::string cast_type = pieces.size() > 1 ? "_" + pieces[1] : std::string();
        const std::string d = present("ED" + cast_type);
        if (d.empty()) continue;

        const Downcast up = readDowncast(Instrument, i, u);
        const Downcast down = readDowncast(Instrument, i, d);
        const CommonDepths common = commonDepths(up, down);
        // Leaving here, before the channels are paired, also keeps partners() from reporting
        // channels for a table that is not written.
        if (common.depth.empty()) continue;

        // named supplies the fields and other is searched for partners; the swap affects only
        // this, as the ratio below stays upwelling over downwelling either way.
        const Downcast& named = ratio.namedByDownwelling ? down : up;
        const Downcast& other = ratio.namedByDownwelling ? up : down;
        const std::vector<std::size_t> partner = partners(named, other, ratio.product);
        std::vector<TableColumn> columns{{"Depth", "m", Value::row(common.depth)}};
        for (std::size_t k = 0; k < named.channels; ++k) {
            const double w = named.wavelengths[k];
            // Starts as NaN throughout, so a channel without a partner still gets its column, with
            // one entry per common depth.
            std::vector<double> values(common.depth.size(), kNaN);
            if (partner[k] != kNone) {
                // Turns the pair (k, partner[k]) back into an upwelling and a downwelling channel,
                // whichever of the two sensors names the fields.
                const std::size_t ku = ratio.namedByDownwelling ? partner[k] : k;
                const std::size_t kd = ratio.namedByDownwelling ? k : partner[k];
                for (std::size_t r = 0; r < values.size(); ++r)
                    values[r] = ratio.factor * up.at(common.upwelling[r], ku) /
                                down.at(common.downwelling[r], kd);
            }
            columns.push_back(
                {platform::runtime::num2str(w, "%.2f"), ratio.unit, Value::row(std::move(values))});
        }
        // Reached only with a finished table, so the vgroup is not opened when no profiler has
        // one. A failed opening ends the work for the remaining profilers as well.
        if (!group.open()) return;
        (void)group.writeTable(ratio.table, columns);
    }
    group.close();
}

}  // namespace

void writeProfileRatios(const Value& Instrument, hdf4::File& file, const ProfileRatio& ratio) {
    ProductGroup group(file.id(), ratio.vgroup);
    writeRatios(Instrument, group, ratio);
}

// The registered function keeps a reference to ratio and the bare pointer idName, so both must
// live as long as the entry point can be called; pass objects with static storage, not
// temporaries.
void registerProfileRatio(const char* name, const ProfileRatio& ratio, const char* idName) {
    using platform::runtime::Args;
    using platform::runtime::Results;
    platform::runtime::registerEntryPoint({
        name,
        [&ratio, idName](int, const Args& a) -> Results {
            // The arguments are checked in order, so a call with none reports Instrument and a
            // call with one reports the identifier under idName.
            if (a.size() < 1) platform::runtime::undefinedError("Instrument");
            if (a.size() < 2) platform::runtime::undefinedError(idName);
            ProductGroup group = ProductGroup::forIdentifier(a[1], ratio.vgroup);
            writeRatios(a[0], group, ratio);
            return {};
        },
        2,
        0,
    });
}

}  // namespace kelvara::level4
