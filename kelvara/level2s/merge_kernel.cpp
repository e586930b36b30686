/*
 * Puts samples taken by several instrument heads at different times onto one regular time grid,
 * joins them into one table and cuts out the part of a cast down to its deepest sample.
 * streamHeads gives each head its dates through sensorTimeBase, which drops the same rows from
 * data and tags; overlapGrid and resampleHeads then bring the heads to equal height. joinHeads
 * must come after that, because it rejects heads whose row counts differ. Tables are stored column
 * by column. Missing values and intervals travel as NaN, which regularGrid turns into an empty
 * grid.
 */
#include "kelvara/level2s/merge_kernel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "kelvara/editing/createtimedatarate.h"
#include "kelvara/editing/createtimedatatimer.h"
#include "kelvara/editing/filtertimedata.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/generatefields.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/errors.h"

namespace kelvara::merge {

using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a serial date (or a sum of serial dates) can be off by through rounding alone.
double roundingSlack(double a, double b) {
    // The floor of 1.0 keeps the slack above zero for values near 0. For values near 740000 the
    // slack comes to about 2.6e-9.
    const double scale = std::max({std::fabs(a), std::fabs(b), 1.0});
    return 16 * scale * std::numeric_limits<double>::epsilon();
}

// The positions returned are 0-based and ascending, the form selectRows takes.
std::vector<std::size_t> notNanRows(std::span<const double> v) {
    std::vector<std::size_t> keep;
    keep.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isnan(v[i])) keep.push_back(i);
    return keep;
}

}  // namespace

// The sum of differences amounts to last minus first, so uneven spacing is averaged out: {10, 11,
// 14} gives (1 + 3) / 2 = 2. Fewer than two samples have no interval and give NaN.
double meanInterval(std::span<const double> serialDates) {
    if (serialDates.size() < 2) return kNaN;
    double sum = 0;
    for (std::size_t i = 1; i < serialDates.size(); ++i) sum += serialDates[i] - serialDates[i - 1];
    return sum / static_cast<double>(serialDates.size() - 1);
}

// When there is no smallest value the result is NaN, which regularGrid answers with an empty grid.
double smallestInterval(std::span<const double> intervals) {
    const auto smallest = platform::runtime::min(intervals);
    return smallest ? smallest->value : kNaN;
}

// The grid starts exactly at start and may pass end by no more than rounding. An unusable interval
// or an inverted range gives no points instead of an error.
std::vector<double> regularGrid(double start, double interval, double end) {
    // Written as !(interval > 0) so that a NaN interval is caught together with zero and negative
    // ones.
    if (!(interval > 0) || !std::isfinite(interval) || !std::isfinite(start) ||
        !std::isfinite(end) || start > end)
        return {};
    // The slack saves a last point that rounding would lose. From 0 to 0.3 in steps of 0.1 the
    // plain quotient is just under 3 and floors to 2; with the slack it floors to 3, which gives
    // four points.
    const double steps = std::floor((end - start + roundingSlack(start, end)) / interval);
    const auto n = static_cast<std::size_t>(steps) + 1;
    std::vector<double> grid(n);
    // Each point is computed from start, not from the point before it, so rounding errors do not
    // add up along a long grid.
    for (std::size_t k = 0; k < n; ++k) grid[k] = start + static_cast<double>(k) * interval;
    return grid;
}

RowInterpolator::RowInterpolator(std::span<const double> x, std::span<const double> xi)
    : x_(x), xi_(xi) {}

// Finds, once for all tables, where each target point lies among the samples. order_ maps a sorted
// position back to the original row, so the tables themselves are never reordered. Needs at least
// one sample, which the caller checks first.
void RowInterpolator::place() {
    placed_ = true;
    const std::size_t n = x_.size();
    // Distinct samples out of order (a cast that goes up and down, times that step back past the
    // time filter) are taken in ascending order, as interpolation on unsorted points does.
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::vector<double> sortedX(x_.begin(), x_.end());
    bool increasing = true, decreasing = true, nan = false;
    for (std::size_t i = 0; i < n; ++i) {
        nan = nan || std::isnan(x_[i]);
        if (i > 0) {
            increasing = increasing && x_[i] > x_[i - 1];
            decreasing = decreasing && x_[i] < x_[i - 1];
        }
    }
    // Strictly rising or falling samples are left as they are. Samples holding a NaN are not
    // sorted either, because a NaN breaks the ordering std::stable_sort relies on. Otherwise x =
    // {3, 1, 2} gives order_ = {1, 2, 0} and sortedX = {1, 2, 3}.
    if (!increasing && !decreasing && !nan) {
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return x_[a] < x_[b]; });
        for (std::size_t i = 0; i < n; ++i) sortedX[i] = x_[order_[i]];
    }
    // Points that miss an end by rounding only sit on it.
    const auto [lowest, highest] = std::minmax_element(sortedX.begin(), sortedX.end());
    const double lo = *lowest, hi = *highest;
    // regularGrid can overshoot its end by rounding: 3 * 0.1 is slightly more than 0.3. Without
    // this slack such a point would fall outside the samples and lose its value.
    const double slack = roundingSlack(lo, hi);
    std::vector<double> at(xi_.begin(), xi_.end());
    for (double& t : at) {
        if (t < lo && lo - t <= slack) t = lo;
        if (t > hi && t - hi <= slack) t = hi;
    }
    // One bracketing search per point: the fractional sample position, shared by every column.
    position_.assign(at.size(), kNaN);
    // A single sample brackets nothing, so only a point equal to it, after the snapping above,
    // gets a position; the others stay NaN.
    if (n == 1) {
        for (std::size_t i = 0; i < at.size(); ++i)
            if (at[i] == x_[0]) position_[i] = 0;
    } else {
        std::vector<double> index(n);
        std::iota(index.begin(), index.end(), 0.0);
        // Interpolating the row index instead of the data yields positions that serve any column.
        // With samples at 10, 20 and 40, the point 25 lies at 1 + 5/20 = 1.25.
        position_ = platform::runtime::interp1(sortedX, index, at);
    }
}

// Returns one row per target point and one column per table column. A table must have one row per
// sample, or be a vector with one element per sample, in which case even a row vector counts as a
// single column.
Value RowInterpolator::operator()(const Value& values) {
    const std::size_t n = x_.size(), cols = values.isEmpty() ? 0 : values.cols();
    if (!values.isEmpty() && values.rows() != n && !(values.isVector() && values.numel() == n))
        platform::runtime::dimensionMismatch();
    const std::size_t columns = values.isVector() && values.numel() == n ? 1 : cols;
    const auto y = values.numbers();
    Value out = Value::zeros(xi_.size(), columns);
    auto result = out.mutableNumbers();
    // This return also protects place(), which cannot work without samples.
    if (n == 0 || xi_.empty()) {
        std::fill(result.begin(), result.end(), kNaN);
        return out;
    }
    // The points are placed at the first table, after its own checks.
    if (!placed_) place();
    const std::size_t points = xi_.size();
    for (std::size_t i = 0; i < points; ++i) {
        const double p = position_[i];
        // A point without a position has no samples around it, so its whole row becomes NaN.
        if (std::isnan(p)) {
            for (std::size_t c = 0; c < columns; ++c) result[c * points + i] = kNaN;
            continue;
        }
        const auto j = static_cast<std::size_t>(std::floor(p));
        const double f = p - static_cast<double>(j);
        // An exact hit uses only its own row. That avoids reading order_ past its end at the last
        // sample and keeps a NaN in the next row out of the result. For p = 1.25 and values 5, 7,
        // 11 the result is 7 + 0.25 * 4 = 8.
        const std::size_t below = order_[j], above = f == 0 ? below : order_[j + 1];
        for (std::size_t c = 0; c < columns; ++c) {
            const double* column = y.data() + c * n;
            result[c * points + i] =
                f == 0 ? column[below] : column[below] + f * (column[above] - column[below]);
        }
    }
    return out;
}

// Suits a single table. For several tables on the same times, keep one RowInterpolator, so that
// the search runs only once.
Value interpolateRows(std::span<const double> x, const Value& values, std::span<const double> xi) {
    return RowInterpolator(x, xi)(values);
}

// Takes 0-based rows in the order given, so keep may reorder or repeat them. A row past the end is
// an error, except that an empty matrix comes back unchanged whatever keep holds.
Value selectRows(const Value& matrix, std::span<const std::size_t> keep) {
    if (matrix.isEmpty()) return matrix;
    const std::size_t rows = matrix.rows(), cols = matrix.cols();
    // Every row kept in order (no sample dropped, the usual case) is the matrix itself.
    if (keep.size() == rows && matrix.isNumberLike() && matrix.dims().size() == 2) {
        std::size_t i = 0;
        while (i < rows && keep[i] == i) ++i;
        if (i == rows) return matrix;
    }
    // Cells hold values, not numbers, so they are copied element by element.
    if (matrix.isCell()) {
        Value out = Value::cell(keep.size(), cols);
        for (std::size_t c = 0; c < cols; ++c)
            for (std::size_t i = 0; i < keep.size(); ++i) {
                if (keep[i] >= rows) platform::runtime::indexOutOfRange();
                out.setCell(c * keep.size() + i, matrix.cellAt(keep[i], c));
            }
        return out;
    }
    const auto v = matrix.numbers();
    std::vector<double> out(keep.size() * cols);
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t i = 0; i < keep.size(); ++i) {
            if (keep[i] >= rows) platform::runtime::indexOutOfRange();
            out[c * keep.size() + i] = v[c * rows + keep[i]];
        }
    // Passing the class on keeps the result in the numeric type of the source.
    return Value::matrix(keep.size(), cols, std::move(out), matrix.classId());
}

// Unlike selectRows, this takes 1-based rows. Their order does not matter and duplicates do no
// harm, since each only sets a flag: removing {2, 2, 4} from four rows keeps the 0-based rows 0
// and 2.
Value deleteRows(const Value& matrix, const Value& removed) {
    if (removed.isEmpty() || matrix.isEmpty()) return matrix;
    std::vector<bool> drop(matrix.rows(), false);
    for (double r : removed.numbers()) {
        const auto row = static_cast<std::size_t>(r);
        if (row < 1 || row > drop.size()) platform::runtime::indexOutOfRange();
        drop[row - 1] = true;
    }
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < drop.size(); ++i)
        if (!drop[i]) keep.push_back(i);
    return selectRows(matrix, keep);
}

// k is a count, not a position. A row vector is treated as a series, so k counts its elements.
Value leadingRows(const Value& value, std::size_t k) {
    // Row vectors are kept out of this shortcut because their row count is 1: with k = 1 a 1-by-5
    // vector would otherwise come back whole.
    if (!value.isEmpty() && k == value.rows() && !(value.isVector() && value.rows() == 1))
        return value;
    if (value.isVector() && value.rows() == 1) {
        std::vector<std::size_t> first(k);
        std::iota(first.begin(), first.end(), std::size_t{0});
        if (k > value.numel()) platform::runtime::indexOutOfRange();
        return value.elements(first);
    }
    std::vector<std::size_t> first(k);
    std::iota(first.begin(), first.end(), std::size_t{0});
    return selectRows(value, first);
}

// The casts to unsigned char are required, since std::toupper is undefined for negative char
// values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Only the first two letters of each kind are compared, ignoring case, so whatever follows them in
// the stream name has no influence.
bool isRadiometer(std::string_view streamName, std::span<const std::string_view> kinds) {
    if (streamName.size() < 2) return false;
    for (std::string_view kind : kinds)
        if (startsWithNoCase(streamName, kind.substr(0, 2))) return true;
    return false;
}

// Gives one number per field name, with NaN for a name that is not a number. Runs of commas count
// as one separator, and a trailing run adds a NaN: "412.5,,abc,443," gives 412.5, NaN, 443, NaN.
// An empty list gives no entries.
std::vector<double> channelWavelengths(std::string_view list) {
    std::vector<double> wavelengths;
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && list[at] == ',') ++at;
        const std::size_t comma = list.find(',', at);
        const std::string piece(
            list.substr(at, comma == std::string_view::npos ? list.npos : comma - at));
        // A trailing run of commas leaves one last, empty piece.
        char* end = nullptr;
        const double v = std::strtod(piece.c_str(), &end);
        // The whole piece must be a number, with trailing blanks allowed; "412nm" becomes NaN
        // although strtod reads 412 from it.
        bool number = end != piece.c_str();
        for (const char* p = end; number && *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p))) number = false;
        wavelengths.push_back(number ? v : kNaN);
        if (comma == std::string_view::npos) break;
        at = comma;
        if (list.find_first_not_of(',', at) == std::string_view::npos) {
            wavelengths.push_back(kNaN);
            break;
        }
    }
    return wavelengths;
}

namespace {

// The columns of the heads side by side, as spans: one copy when they are gathered.
struct HeadColumns {
    std::size_t rows = 0;
    // These pointers borrow the storage of the gathered values, so those values must stay alive
    // and unchanged until gatherColumns has run.
    std::vector<const double*> columns;
};

HeadColumns headColumns(const std::vector<Value>& parts) {
    HeadColumns out;
    bool first = true;
    for (const Value& p : parts) {
        // Only a 0-by-0 part is skipped. A part with no rows but three columns still sets the
        // height to 0 and adds its columns.
        if (p.isEmpty() && p.rows() == 0 && p.cols() == 0) continue;
        if (first)
            out.rows = p.rows();
        else if (p.rows() != out.rows)
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::concatenation);
        first = false;
        const double* base = p.numbers().data();
        for (std::size_t c = 0; c < p.cols(); ++c) out.columns.push_back(base + c * out.rows);
    }
    return out;
}

Value gatherColumns(const HeadColumns& heads, std::span<const std::size_t> order) {
    std::vector<double> out(heads.rows * order.size());
    for (std::size_t c = 0; c < order.size(); ++c) {
        // With no rows there is nothing to copy, so a channel list longer than the tables is
        // accepted and yields an empty matrix of that width.
        if (order[c] >= heads.columns.size()) {
            if (heads.rows > 0) platform::runtime::indexOutOfRange();
            continue;
        }
        std::copy_n(heads.columns[order[c]], heads.rows, out.begin() + c * heads.rows);
    }
    return Value::matrix(heads.rows, order.size(), std::move(out));
}

// Flattens the heads' unit cells into one row in head order. An empty entry that is not a cell
// takes no place in it.
Value unitRow(const std::vector<Value>& units) {
    std::vector<Value> all;
    for (const Value& u : units) {
        if (u.isCell())
            for (std::size_t i = 0; i < u.numel(); ++i) all.push_back(u.cellAt(i));
        else if (!u.isEmpty())
            all.push_back(u);
    }
    return Value::cellRow(std::move(all));
}

}  // namespace

// Joins heads of equal height side by side. Ordinary streams keep head order; radiometer channels
// are sorted by wavelength, with data, names and units moved by the same order. Heads "412,555"
// and "443" form the list 412, 555, 443, so order is {0, 2, 1}.
JoinedHeads joinHeads(const std::vector<Value>& data, const std::vector<Value>& fields,
                      const std::vector<Value>& units, bool radiometer) {
    std::string list;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) list += ',';
        list += textOf(fields[i]);
    }
    const HeadColumns columns = headColumns(data);
    Value unitList = units.size() == 1 ? units[0] : unitRow(units);
    if (!radiometer) {
        if (data.size() == 1) return {data[0], Value::str(list), unitList};
        std::vector<std::size_t> all(columns.columns.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        return {gatherColumns(columns, all), Value::str(list), unitList};
    }

    const std::vector<double> wavelengths = channelWavelengths(list);
    if (wavelengths.empty()) platform::runtime::undefinedError("wavelengths");
    std::vector<std::size_t> order(wavelengths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double wa = wavelengths[a], wb = wavelengths[b];
        // Names that are not numbers go last. Treating NaNs as equal to each other keeps the
        // comparison valid for sorting, and the stable sort leaves equal wavelengths in head
        // order.
        if (std::isnan(wb)) return !std::isnan(wa);
        return !std::isnan(wa) && wa < wb;
    });
    std::vector<double> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = wavelengths[order[i]];
    std::vector<Value> sortedUnits;
    for (std::size_t c : order) {
        // Each channel needs its own unit; a missing one is an error, not a blank.
        if (!unitList.isCell() || c >= unitList.numel()) platform::runtime::indexOutOfRange();
        sortedUnits.push_back(unitList.cellAt(c));
    }
    // A single head already in wavelength order is its own join.
    bool inOrder = data.size() == 1 && data[0].isDouble() && data[0].dims().size() == 2 &&
                   data[0].rows() == columns.rows && data[0].cols() == order.size();
    // A table with more columns than named channels has already failed the size test, so it is
    // gathered and its extra columns are left out.
    for (std::size_t i = 0; inOrder && i < order.size(); ++i) inOrder = order[i] == i;
    return {inOrder ? data[0] : gatherColumns(columns, order),
            generatefields(Value::row(std::move(sorted))), Value::cellRow(std::move(sortedUnits))};
}

std::optional<std::size_t> deepestSample(std::span<const double> depth) {
    const auto deepest = platform::runtime::max(depth);
    if (!deepest) return std::nullopt;
    return deepest->index;
}

// Keeps rows up to and including the deepest sample: depths {1, 5, 9, 4} have their deepest at
// index 2, so three rows are copied. Copies without leadingRows, such as field names and units,
// are taken whole because they have no row per sample.
void splitDowncast(Value& record, std::size_t element, const std::string& depthName,
                   const std::vector<DowncastCopy>& copies,
                   const std::vector<std::string>& removed) {
    const auto k = deepestSample(record.field(depthName, element).numbers());
    if (k && *k >= 1) {
        for (const DowncastCopy& copy : copies) {
            const Value& whole = record.field(copy.name, element);
            record.setField(copy.name + "_downcast",
                            copy.leadingRows ? leadingRows(whole, *k + 1) : whole, element);
        }
    } else {
        // No depth, or a cast that is deepest at its first sample, has no way down. Only the depth
        // gets a "_downcast" field then, an empty one, and the other copies are not made.
        record.setField(depthName + "_downcast", Value::zeros(0, 0), element);
    }
    // Removal comes last because the removed fields are also sources of the copies, and it happens
    // even when no downcast was found.
    for (const std::string& name : removed) record.removeField(name);
}

// The full depth always stays and the full data always goes. With wholeCastToo the time tags go as
// well; masterBase reads those, so it must run on the record before such a split.
void splitStreamDowncast(Value& record, const std::string& S, bool wholeCastToo) {
    std::vector<std::string> removed{"data" + S};
    if (wholeCastToo)
        removed.insert(removed.end(), {"timetag2" + S, "datetag" + S, "fields" + S, "units" + S});
    splitDowncast(record, 0, "depth" + S,
                  {{"depth" + S},
                   {"data" + S},
                   {"timetag2" + S},
                   {"datetag" + S},
                   {"fields" + S, false},
                   {"units" + S, false}},
                  removed);
}

void storeJoined(Value& record, const std::string& S, const JoinedHeads& joined) {
    record.setField("data" + S, joined.data);
    record.setField("fields" + S, joined.fields);
    record.setField("units" + S, joined.units);
}

// Works on records whose data tables share one depth and one pair of time tags. Each name must
// begin with "data", as the rest is used to find its fields and units. Empty tables get no copies,
// and nothing is removed.
void splitInstrumentDowncast(Value& record, std::size_t element,
                             const std::vector<std::string>& dataNames) {
    std::vector<DowncastCopy> copies{{"depth"}, {"timetag2"}, {"datetag"}};
    for (const std::string& name : dataNames) {
        if (record.field(name, element).isEmpty()) continue;
        const std::string S = name.substr(4);
        copies.push_back({name});
        copies.push_back({"fields" + S, false});
        copies.push_back({"units" + S, false});
    }
    splitDowncast(record, element, "depth", copies, {});
}

std::vector<double> serialDates(const Value& timetag2, const Value& datetag) {
    const Value serial = generateserialdate(timetag2, datetag);
    const auto v = serial.numbers();
    // The numbers are copied out because the span points into a local value.
    return {v.begin(), v.end()};
}

// Settles the time tags in order of preference: made from the timer if there is one, else from the
// rate if timetag2 is empty, else as given. The tables in rows are changed in place, so that each
// remaining row still matches its tag.
SensorTimeBase sensorTimeBase(const std::string& fileName, const std::vector<Value*>& rows,
                              const Value& timer, Value timetag2, Value datetag,
                              const Value* rate) {
    // The serial dates of tags made from the timer come with them.
    std::optional<std::vector<double>> tagSerialDates;
    if (!timer.isEmpty()) {
        Value kept;
        {
            // The positions go before the tags are made.
            const std::vector<std::size_t> keep = notNanRows(timer.numbers());
            for (Value* v : rows)
                if (!v->isEmpty()) *v = selectRows(*v, keep);
            if (!timetag2.isEmpty() && !datetag.isEmpty()) {
                timetag2 = selectRows(timetag2, keep);
                datetag = selectRows(datetag, keep);
            }
            // selectRows works on rows, so a timer stored as one row is first turned into a
            // column.
            kept = selectRows(timer.rows() == 1
                                  ? Value::column({timer.numbers().begin(), timer.numbers().end()})
                                  : timer,
                              keep);
        }
        auto made = createtimedatatimer(fileName, kept, timetag2, datetag, true);
        timetag2 = made.dataTimetag2;
        datetag = made.dataDatetag;
        tagSerialDates = std::move(made.tagSerialDate);
    } else if (timetag2.isEmpty() && rate != nullptr) {
        // The rate gives only spacing, so the number of tags to make comes from the first table's
        // rows.
        const double n = rows.empty() ? 0 : static_cast<double>(rows.front()->rows());
        auto made = createtimedatarate(fileName, n, rate->scalarValue());
        timetag2 = made.dataTimetag2;
        datetag = made.dataDatetag;
    }
    auto filtered = tagSerialDates ? filtertimedata(timetag2, datetag, *tagSerialDates)
                                   : filtertimedata(timetag2, datetag);
    // The filter's positions refer to the rows as they stand after the NaN timer cut, so this must
    // follow it.
    for (Value* v : rows) *v = deleteRows(*v, filtered.index);
    SensorTimeBase base;
    base.timetag2 = filtered.dataTimetag2;
    base.datetag = filtered.dataDatetag;
    // The filter has dated every record it kept.
    base.serialDate = std::move(filtered.serialDate);
    // Taken after filtering, so dropped records do not distort the spacing. With fewer than two
    // records left it is NaN.
    base.interval = meanInterval(base.serialDate);
    return base;
}

// Length and prefix together amount to a full comparison that ignores case: "PROFILER" passes,
// "Profiler2" does not.
bool ancillaryOfProfiler(const Value& Ancillary) {
    if (Ancillary.isEmpty()) return false;
    const std::string mode = textOf(Ancillary.field("mode"));
    return mode.size() == 8 && startsWithNoCase(mode, "Profiler");
}

// When tags are kept per head, the last head's tags stand for the stream; a cell without heads is
// an error.
Value streamTags(const Value& tags) {
    if (!tags.isCell()) return tags;
    if (tags.isEmpty()) platform::runtime::indexOutOfRange();
    return tags.cellAt(tags.numel() - 1);
}

// Picks the depth series and dates that act as master. A profiler's ancillary record comes first,
// then the first of ED, LU, EU and LD that has depths. If neither exists, found is not set and no
// interval is computed.
MasterBase masterBase(const Value& Ancillary, const Value& Profiler) {
    MasterBase master;
    if (ancillaryOfProfiler(Ancillary)) {
        master.found = true;
        master.serialDate = serialDates(Ancillary.field("timetag2"), Ancillary.field("datetag"));
        master.depth = Ancillary.field("depth");
    } else if (!Profiler.isEmpty()) {
        for (std::string_view s : {"ED", "LU", "EU", "LD"}) {
            const std::string name(s);
            if (!Profiler.hasField("depth" + name) || Profiler.field("depth" + name).isEmpty())
                continue;
            master.found = true;
            master.serialDate = serialDates(streamTags(Profiler.field("timetag2" + name)),
                                            streamTags(Profiler.field("datetag" + name)));
            master.depth = Profiler.field("depth" + name);
            break;
        }
    }
    if (master.found) master.interval = meanInterval(master.serialDate);
    return master;
}

std::vector<std::string> dataFieldNames(const Value& record) {
    std::vector<std::string> names;
    if (!record.isStruct()) return names;
    for (const std::string& name : record.fieldNames())
        if (name.rfind("data", 0) == 0) names.push_back(name);
    return names;
}

std::vector<std::string> filledStreams(const Value& record) {
    std::vector<std::string> streams;
    for (const std::string& name : dataFieldNames(record))
        if (!record.field(name).isEmpty()) streams.push_back(name.substr(4));
    return streams;
}

}  // namespace kelvara::merge

namespace kelvara::merge {

// Lets callers treat a plain field as a list of one head. An index past the end gives an empty
// value, which sensorTimeBase reads as absent.
Value headEntry(const Value& field, std::size_t i) {
    if (field.isCell()) return i < field.numel() ? field.cellAt(i) : Value();
    return i == 0 ? field : Value();
}

std::vector<double> StreamHeads::intervals() const {
    std::vector<double> out;
    for (const SensorTimeBase& t : time) out.push_back(t.interval);
    return out;
}

// Splits a stream into heads, each with its own time base, since heads may differ in timing and in
// dropped rows.
StreamHeads streamHeads(const Value& record, const std::string& S, const std::string& fileName,
                        Value* depth) {
    const Value& data = record.field("data" + S);
    const std::size_t n = data.isCell() ? data.numel() : 1;
    const Value& rate = record.field("rate" + S);
    StreamHeads heads;
    for (std::size_t i = 0; i < n; ++i) {
        Value head = headEntry(data, i);
        std::vector<Value*> rows{&head};
        // Adding depth to rows makes sensorTimeBase cut the head's dropped samples from the
        // caller's depth as well.
        if (depth != nullptr) rows.push_back(depth);
        const Value headRate = headEntry(rate, i);
        // The rate test looks at the stream's whole rate field, not at the head's entry.
        heads.time.push_back(sensorTimeBase(fileName, rows, headEntry(record.field("timer" + S), i),
                                            headEntry(record.field("timetag2" + S), i),
                                            headEntry(record.field("datetag" + S), i),
                                            rate.isEmpty() ? nullptr : &headRate));
        // The head is moved only now, because rows pointed to it while sensorTimeBase was trimming
        // it.
        heads.data.push_back(std::move(head));
        heads.fields.push_back(headEntry(record.field("fields" + S), i));
        heads.units.push_back(headEntry(record.field("units" + S), i));
    }
    return heads;
}

// Only the data changes; heads.time keeps the original dates. A second call would therefore pair
// those dates with rows that already follow the grid.
void resampleHeads(StreamHeads& heads, std::span<const double> grid) {
    for (std::size_t i = 0; i < heads.data.size(); ++i)
        heads.data[i] = interpolateRows(heads.time[i].serialDate, heads.data[i], grid);
}

// Covers the time all series share, from the latest start to the earliest end, so each series must
// be ascending. Series 10 to 20 and 12 to 25 with interval 4 give 12, 16, 20.
std::vector<double> overlapGrid(const std::vector<std::span<const double>>& series,
                                double interval) {
    // With no series the end stays infinite, and regularGrid returns an empty grid, as it does
    // when the series do not overlap.
    double start = 0, end = std::numeric_limits<double>::infinity();
    for (std::span<const double> s : series) {
        if (s.empty()) platform::runtime::indexOutOfRange();
        start = std::max(start, s.front());
        end = std::min(end, s.back());
    }
    return regularGrid(start, interval, end);
}

void setGridTags(Value& record, const std::string& timeName, const std::string& dateName,
                 std::span<const double> grid, std::size_t element) {
    auto tags = convertserialdate(Value::column({grid.begin(), grid.end()}));
    // An empty grid gets tags of zero rows and one column, so the fields keep their column shape.
    if (grid.empty()) tags = {Value::zeros(0, 1), Value::zeros(0, 1), {}};
    record.setField(timeName, tags.dataTimetag2, element);
    record.setField(dateName, tags.dataDatetag, element);
}

}  // namespace kelvara::merge
