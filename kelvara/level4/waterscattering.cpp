/*
 * Writes turbidity tables straight from their streams, then derives backscattering by combining
 * volume-scattering streams with a salinity profile from the products. Scattering and salinity
 * records are first paired by depth or time, and each pair yields one row of measured, water and
 * particle values. The columns of all matched channels are collected before the single backscatter
 * table is written, so their lengths can be compared first. Both kinds of table share one output
 * group, and a failed opening ends the whole run.
 */
#include "kelvara/level4/waterscattering.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/sensor_streams.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

using level4::channelLabels;
using level4::hasStream;
using level4::streamField;
using level4::TableColumn;
using level4::unequalColumn;

// Stands in for a missing wavelength or record element, so that a gap shows up in the results
// while the columns keep equal lengths.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double DELTA = 0.09;                        // depolarisation ratio of pure water
constexpr double X_FACTOR = 1.1;                      // 2 pi beta(117 degrees) to bbp
constexpr double angle_radians = 2.0420352248333655;  // 117 degrees

// The vgroup the product writes into, opened at the first table to write.
constexpr const char* kGroup = "Scattering";

// The record coordinates of a stream, the leading columns of its tables.
std::vector<TableColumn> coordinateColumns(const Value& Instrument, std::size_t j,
                                           const std::string& N) {
    // The order matters, since callers append the data channels behind these columns. The depth
    // column is left out for a stream without depths, so a table has two or three leading columns.
    std::vector<TableColumn> columns{
        {"Datetag", "None", streamField(Instrument, j, N + "_datetag")},
        {"Timetag2", "None", streamField(Instrument, j, N + "_timetag2")}};
    const Value& depth = streamField(Instrument, j, N + "_depth");
    if (!depth.isEmpty()) columns.push_back({"Depth", "m", depth});
    return columns;
}

// Column k of a records-by-channels matrix.
Value channel(const Value& data, std::size_t k) {
    // Callers take k from the list of labels, so more labels than data columns raises an error
    // here. With 4 rows, k = 2 selects elements 8 to 11.
    if (k >= data.cols()) platform::runtime::indexOutOfRange();
    const auto v = data.numbers();
    return Value::column(
        std::vector<double>(v.begin() + k * data.rows(), v.begin() + (k + 1) * data.rows()));
}

// Pairs of matching records (scattering position, salinity position). Tables of one binning hold
// the same records at the same positions; tables of different lengths are paired by value, each
// scattering record with the first salinity record of the same key. NaN never matches.
std::vector<std::pair<std::size_t, std::size_t>> matchRecords(std::span<const double> scattering,
                                                              std::span<const double> salinity) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Equal lengths are compared position by position and unequal records are dropped, not
    // searched for elsewhere: {1, 2, 3} against {1, 2.5, 3} gives (0,0) and (2,2).
    if (scattering.size() == salinity.size()) {
        for (std::size_t i = 0; i < scattering.size(); ++i)
            if (scattering[i] == salinity[i]) pairs.emplace_back(i, i);
        return pairs;
    }
    // Here one salinity record may serve several scattering records: {1, 2, 2} against {1, 2}
    // gives (0,0), (1,1) and (2,1). Keys must be exactly equal, with no tolerance.
    for (std::size_t i = 0; i < scattering.size(); ++i)
        for (std::size_t j = 0; j < salinity.size(); ++j)
            if (scattering[i] == salinity[j]) {
                pairs.emplace_back(i, j);
                // Stopping at the first match keeps at most one pair, and so one table row, for
                // each scattering record.
                break;
            }
    return pairs;
}

// A column shorter than the matched positions yields NaN for the rest, so every pair still adds
// one value to each output column.
double elementOr(std::span<const double> v, std::size_t i) {
    return i < v.size() ? v[i] : kNaN;
}

std::span<const double> numbersOf(const Value& v) {
    // Values that are not numeric count as having no records, which leads to no match instead of
    // an error.
    return v.isNumberLike() ? v.numbers() : std::span<const double>();
}

// Pure-water backscattering: half the total scattering of fresh or sea water (any text other
// than "fresh water" counts as sea water, the context's default medium).
double waterBackscattering(double w) {
    const bool fresh =
        platform::runtime::textOf(platform::runtime::getGlobal("WATER_MEDIUM")) == "fresh water";
    // At w = 500 both powers are 1, so the returned half is 0.0014654 for sea water and 0.00112665
    // for fresh water. A NaN wavelength gives NaN.
    const double total_scattering =
        fresh ? 0.0022533 * std::pow(w / 500, -4.23) : 0.0029308 * std::pow(w / 500, -4.24);
    return total_scattering / 2;
}

// The five columns of one scattering channel and the coordinates of its matched records.
struct Backscatter {
    std::vector<TableColumn> coordinates;
    std::vector<TableColumn> columns;
};

// Here k is the instrument, not a channel. An empty result means that no record matched the
// salinity, and the caller then leaves this stream out.
std::optional<Backscatter> backscatter(const Value& Instrument, std::size_t k, const std::string& B,
                                       const kelvara::Products& Products, const std::string& S) {
    const Value& total_volume_scattering = streamField(Instrument, k, B + "_data");
    const Value& timetag2_scattering = streamField(Instrument, k, B + "_timetag2");
    const Value& datetag_scattering = streamField(Instrument, k, B + "_datetag");
    const Value& depth_scattering = streamField(Instrument, k, B + "_depth");
    const std::vector<std::string> labels =
        channelLabels(streamField(Instrument, k, B + "_wavelengths"));
    // Only the first label is used. Without labels w is NaN, which makes the water, particle and
    // both coefficient columns NaN while the measured column keeps its values.
    const double w = labels.empty() ? kNaN : platform::runtime::str2double(labels.front());

    const auto salinity = numbersOf(Products.field(S));
    const auto timetag2_salinity =
        numbersOf(Products.has(S + "_timetag2") ? Products.field(S + "_timetag2") : Value());
    const auto depth_salinity =
        numbersOf(Products.has(S + "_depth") ? Products.field(S + "_depth") : Value());
    // Depth is the key whenever the scattering stream has one, otherwise the time. A salinity
    // profile whose depths are all NaN therefore matches no stream that has depths.
    const auto pairs = depth_scattering.isEmpty()
                           ? matchRecords(numbersOf(timetag2_scattering), timetag2_salinity)
                           : matchRecords(numbersOf(depth_scattering), depth_salinity);
    if (pairs.empty()) return std::nullopt;

    // The index i runs down the data column after column, so the values read belong to the first
    // channel, as does the label used for w.
    const auto beta_all = numbersOf(total_volume_scattering);
    const auto dates = numbersOf(datetag_scattering), times = numbersOf(timetag2_scattering);
    // The angular factor of pure-water scattering at the fixed angle: the squared cosine is about
    // 0.2061 and the depolarisation term 0.91 / 1.09, giving about 1.172.
    const double angular =
        1 + std::cos(angle_radians) * std::cos(angle_radians) * (1 - DELTA) / (1 + DELTA);
    // Depends on the wavelength and the medium but not on the record, so it is computed once
    // before the loop.
    const double bw = waterBackscattering(w);
    std::vector<double> date, time, depth, beta, water, particle, bbp, bb;
    for (const auto& [i, j] : pairs) {
        date.push_back(elementOr(dates, i));
        time.push_back(elementOr(times, i));
        // The depth is taken from the salinity side, so pairs matched by time still receive a
        // depth where the profile knows one.
        depth.push_back(elementOr(depth_salinity, j));
        const double S_m = elementOr(salinity, j);
        const double b = elementOr(beta_all, i);
        // Salinity raises the scattering of the water linearly: at w = 500 and S_m = 37 this is
        // 1.38 * 1.3 * 0.0001 * 1.172, about 0.00021.
        const double bwv =
            1.38 * std::pow(w / 500, -4.32) * ((1 + 0.3 * S_m / 37) * 0.0001) * angular;
        beta.push_back(b);
        water.push_back(bwv);
        particle.push_back(b - bwv);
        // Particle scattering is not clamped, so a reading below the water value gives a negative
        // bbp. A difference of 0.001 gives 0.00691, and with the sea-water half at 500 the total
        // bb is about 0.00838.
        bbp.push_back(6.283185307179586 * X_FACTOR * (b - bwv));
        bb.push_back(bbp.back() + bw);
    }
    std::string wl = platform::runtime::num2str(w);
    // The wavelength becomes part of each column name, for example "bbp(470)", which tells the
    // channels apart once they share a table.
    wl.insert(wl.begin(), '(');
    wl.push_back(')');
    Backscatter r;
    r.coordinates = {{"Datetag", "None", Value::column(date)},
                     {"Timetag2", "None", Value::column(time)},
                     {"Depth", "m", Value::column(depth)}};
    // The coefficients are per metre; the volume scattering functions per metre and steradian.
    r.columns = {{"B" + wl, "/msr", Value::column(beta)},
                 {"Bw" + wl, "/msr", Value::column(water)},
                 {"Bp" + wl, "/msr", Value::column(particle)},
                 {"bbp" + wl, "/m", Value::column(bbp)},
                 {"bb" + wl, "/m", Value::column(bb)}};
    return r;
}

void scattering(const Value& Instrument, const kelvara::Products& Products,
                level4::ProductGroup& group) {
    const std::size_t nInstruments = Instrument.numel();

    // All "NTU_downcast" streams are handled before any "NTU" stream, and each one writes a table
    // of its own.
    for (const std::string N : {"NTU_downcast", "NTU"}) {
        for (std::size_t j = 0; j < nInstruments; ++j) {
            if (!hasStream(Instrument, j, N)) continue;
            const Value& turbidity_ntu = streamField(Instrument, j, N + "_data");
            const std::vector<std::string> wavelength_ntu =
                channelLabels(streamField(Instrument, j, N + "_wavelengths"));
            std::vector<TableColumn> columns = coordinateColumns(Instrument, j, N);
            for (std::size_t k = 0; k < wavelength_ntu.size(); ++k)
                columns.push_back({wavelength_ntu[k], "NTU", channel(turbidity_ntu, k)});
            if (const TableColumn* odd = unequalColumn(columns)) {
                platform::runtime::printLine("waterscattering: " + N + " " + odd->name +
                                             " holds a different number of records; the "
                                             "table \"Turbidity\" is not written");
                // Skips this stream alone; later turbidity streams and the backscattering still
                // run.
                continue;
            }
            // Opening is requested before each table, so the code relies on a repeated call being
            // harmless. On failure the backscattering is not attempted either.
            if (!group.open()) return;
            (void)group.writeTable("Turbidity", columns);
        }
    }

    if (!Products.empty()) {
        std::vector<TableColumn> coordinates, columns;
        for (const std::string S : {"salinity_downcast", "salinity"}) {
            if (!Products.has(S) || Products.field(S).isEmpty()) continue;
            // "salinity" has eight letters, so "salinity_downcast" leaves "_downcast" and is
            // combined with "BETA_BLUE_downcast", while plain "salinity" goes with "BETA_BLUE".
            const std::string cast_type =
                S.find("cast") != std::string::npos ? S.substr(8) : std::string();
            for (const std::string stem : {"BETA_BLUE", "BETA_RED"}) {
                const std::string B = stem + cast_type;
                for (std::size_t k = 0; k < nInstruments; ++k) {
                    if (!hasStream(Instrument, k, B)) continue;
                    std::optional<Backscatter> b = backscatter(Instrument, k, B, Products, S);
                    if (!b) continue;
                    // Coordinates are replaced while data columns accumulate, so one set leads the
                    // table: a blue and a red match give 3 + 10 = 13 columns.
                    coordinates = std::move(b->coordinates);
                    columns.insert(columns.end(), b->columns.begin(), b->columns.end());
                }
            }
        }
        if (!columns.empty()) {
            if (!group.open()) return;
            // Done after the loops so that the coordinates come first whatever number of channels
            // matched; the length check then covers them too.
            columns.insert(columns.begin(), coordinates.begin(), coordinates.end());
            if (const TableColumn* odd = unequalColumn(columns))
                platform::runtime::printLine(
                    "waterscattering: the scattering channels matched "
                    "different numbers of records (" +
                    odd->name + "); the table \"BackScatter\" is not written");
            else
                (void)group.writeTable("BackScatter", columns);
        }
    }

    group.close();
}

}  // namespace

void waterscattering(const Value& Instrument, const kelvara::Products& Products, hdf4::File& file) {
    level4::ProductGroup group(file.id(), kGroup);
    scattering(Instrument, Products, group);
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

void registerWaterscattering() {
    platform::runtime::registerEntryPoint({
        "waterscattering",
        [](int, const Args& a) -> Results {
            // A missing input becomes a default Value, so the call does not fail on the argument
            // count itself.
            auto input = [&a](std::size_t k) { return k < a.size() ? a[k] : Value(); };
            level4::ProductGroup group = level4::ProductGroup::forIdentifier(input(2), kGroup);
            // A record of any other class holds no product.
            const Value record = input(1);
            // With an empty product record the worker still writes the turbidity tables and passes
            // over the backscattering.
            scattering(
                input(0),
                record.isStruct() ? kelvara::Products::fromValue(record) : kelvara::Products(),
                group);
            return {};
        },
        3,
        0,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void waterscattering() {
    registerWaterscattering();
}
}  // namespace entries

}  // namespace kelvara
