/*
 * Puts optical streams on a common depth or time grid and writes them as tables of one vgroup.
 * Stream names come from a record's fields; samples pass through onDepthGrid, or through
 * onTimeGrid with a prepared TimeGrid, and both give a Gridded of date tags, time tags and a
 * channel matrix. StreamVgroup::write lays that out as named columns with units, creating the
 * group at the first write; close() ends it and checks the status. Matrices are held column by
 * column, so a channel is one contiguous slice.
 */
#include "kelvara/level2s/writer_frame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kelvara/level2s/filterpressuredata.h"
#include "kelvara/level2s/generateinterppressure.h"
#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara::writer {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The
// last piece runs to the end of the text, as substr cuts an overlong count short.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        pieces.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos) return pieces;
        from = comma + 1;
    }
}

// `channel` counts from 0. A cell needs an entry for the channel asked for; a bare text answers
// for channel 0 alone.
std::string unitOf(const Value& units, std::size_t channel) {
    if (units.isCell()) {
        if (channel >= units.numel()) platform::runtime::indexOutOfRange();
        return platform::runtime::textOf(units.cellAt(channel));
    }
    // A single unit may come as a bare text.
    if (channel > 0 || !units.isChar()) platform::runtime::indexOutOfRange();
    return units.text();
}

Value rowOf(std::span<const double> values) {
    return Value::row(std::vector<double>(values.begin(), values.end()));
}

}  // namespace

// Gives the names in field order without the "data" prefix, so "dataLU_downcast" becomes
// "LU_downcast". A value that is not a struct gives an empty list.
std::vector<std::string> streamNames(const Value& record) {
    std::vector<std::string> names;
    if (!record.isStruct()) return names;
    for (const std::string& field : record.fieldNames())
        if (field.starts_with("data")) names.push_back(field.substr(4));
    return names;
}

bool isDowncast(const std::string& stream) {
    return stream.find("_downcast") != std::string::npos;
}

// `masterDepth` must ascend, since it is searched by bisection. Gives nullopt when the pressure
// filter reports an error, when no kept depth is a number, or when the stream's grid shares no
// point with the master grid; unequal sample counts are an error instead.
std::optional<Gridded> onDepthGrid(const Value& data, const Value& depth, const Value& timetag2,
                                   const Value& datetag, const Value& masterDepth) {
    if (data.rows() != depth.numel() || timetag2.numel() != depth.numel() ||
        datetag.numel() != depth.numel())
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::operands);
    const FilterpressuredataResult kept = filterpressuredata(depth);
    if (kept.error != 0) return std::nullopt;
    // A sample without a depth has no place on a depth grid.
    std::vector<double> z;
    std::vector<std::size_t> rows;
    const std::span<const double> keptDepth = kept.dataDepth.numbers();
    const std::span<const double> keptIndex = kept.indexDepth.numbers();
    for (std::size_t k = 0; k < keptDepth.size(); ++k) {
        if (std::isnan(keptDepth[k])) continue;
        z.push_back(keptDepth[k]);
        // `indexDepth` counts from 1, the rows here from 0. `z` and `rows` grow together, so entry
        // k of both is the same sample.
        rows.push_back(static_cast<std::size_t>(keptIndex[k]) - 1);
    }
    if (z.empty()) return std::nullopt;
    // The stream's own grid runs from its first to its last sample in time, not in depth.
    const Value own = generateinterppressure(z.front(), z.back());

    // The stream's grid and the master grid step alike, so the points they share are one run.
    const std::span<const double> master = masterDepth.numbers();
    std::vector<double> points;
    std::vector<std::size_t> at;
    for (double p : own.numbers()) {
        const auto it = std::lower_bound(master.begin(), master.end(), p);
        // The match is exact: a point that differs from the master value even by rounding is
        // dropped. With master 1 to 5 and own points 2, 3, 4, `points` is 2, 3, 4 and `at` is 1,
        // 2, 3.
        if (it == master.end() || *it != p) continue;
        points.push_back(p);
        at.push_back(static_cast<std::size_t>(it - master.begin()));
    }
    if (points.empty()) return std::nullopt;

    // The kept depths are distinct, but a cast that rose on its way down has them out of order:
    // the interpolation takes the samples in depth order.
    std::vector<double> zSorted = z;
    if (!std::is_sorted(z.begin(), z.end())) {
        std::vector<std::size_t> order(z.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        // Sorts indices so that depths and row numbers move together: depths 1, 3, 2 on rows 0, 1,
        // 2 give order 0, 2, 1, hence depths 1, 2, 3 on rows 0, 2, 1. NaN depths were dropped
        // above; they would break the comparison.
        std::stable_sort(order.begin(), order.end(),
                         [&z](std::size_t a, std::size_t b) { return z[a] < z[b]; });
        std::vector<std::size_t> sortedRows(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            zSorted[k] = z[order[k]];
            sortedRows[k] = rows[order[k]];
        }
        rows = std::move(sortedRows);
    }
    // A long cast with every sample kept in order is interpolated without a copy of its rows.
    bool everyRow = rows.size() == data.rows();
    // Equal counts are not enough: reordered rows have the full count too, and skipping selectRows
    // would pair depths with the wrong samples.
    for (std::size_t k = 0; everyRow && k < rows.size(); ++k) everyRow = rows[k] == k;
    merge::RowInterpolator onPoints(zSorted, points);
    const Value channels = onPoints(everyRow ? data : merge::selectRows(data, rows));
    // Takes the tags from the same rows in the same order as the channels. Date and time are
    // joined into one serial number before interpolating and split afterwards, so a cast across
    // midnight stays continuous.
    const std::vector<double> times =
        merge::serialDates(timetag2.elements(rows), datetag.elements(rows));
    const ConvertSerialDateResult tags = convertserialdate(onPoints(Value::column(times)));
    const std::span<const double> tagDate = tags.dataDatetag.numbers();
    const std::span<const double> tagTime = tags.dataTimetag2.numbers();

    // Every master point gets a row: outside the stream's grid NaN channels under the tags of
    // its nearest end.
    const std::size_t n = master.size(), nCols = channels.cols(), nPoints = points.size();
    const std::span<const double> values = channels.numbers();
    std::vector<double> out(n * nCols, kNaN), date(n), time(n);
    std::size_t next = 0;
    // `next` moves forward only, so `at` must ascend. With five master rows and `at` 1, 2, 3, the
    // channels of rows 0 and 4 stay NaN, and the tags come from points 0, 0, 1, 2, 2.
    for (std::size_t r = 0; r < n; ++r) {
        if (next < nPoints && at[next] == r) {
            for (std::size_t c = 0; c < nCols; ++c) out[c * n + r] = values[c * nPoints + next];
            ++next;
        }
        const std::size_t source = next == 0 ? 0 : next - 1;
        date[r] = tagDate[source];
        time[r] = tagTime[source];
    }
    return Gridded{Value::column(std::move(date)), Value::column(std::move(time)),
                   Value::matrix(n, nCols, std::move(out))};
}

// Converts the master times to tags once, so streams gridded on the same TimeGrid share identical
// tags.
TimeGrid timeGrid(const Value& masterTime) {
    const std::span<const double> p = masterTime.numbers();
    TimeGrid grid{{p.begin(), p.end()}, {}, {}};
    ConvertSerialDateResult tags = convertserialdate(Value::column(grid.points));
    grid.datetag = std::move(tags.dataDatetag);
    grid.timetag2 = std::move(tags.dataTimetag2);
    return grid;
}

// `sampleTimes` holds one serial time per data row. The tags come from the grid, not from the
// samples, whichever path is taken.
Gridded onTimeGrid(const Value& data, std::span<const double> sampleTimes, const TimeGrid& grid,
                   bool extrapolate) {
    if (data.rows() != sampleTimes.size())
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::operands);
    // A line needs two samples; with fewer the stream answers only at its own time.
    if (!extrapolate || sampleTimes.size() < 2)
        return {grid.datetag, grid.timetag2,
                merge::interpolateRows(sampleTimes, data, grid.points)};
    const std::size_t n = grid.points.size(), rows = data.rows(), nCols = data.cols();
    std::vector<double> out;
    out.reserve(n * nCols);
    for (std::size_t c = 0; c < nCols; ++c) {
        // Interpolates one channel slice at a time; appending the results in channel order builds
        // the column-by-column layout that Value::matrix is given.
        const std::vector<double> column = platform::runtime::interp1(
            sampleTimes, data.numbers().subspan(c * rows, rows), grid.points, "linear", true);
        out.insert(out.end(), column.begin(), column.end());
    }
    return {grid.datetag, grid.timetag2, Value::matrix(n, nCols, std::move(out))};
}

StreamVgroup::StreamVgroup(hdf4::FileId file, std::string name)
    : file_(file), name_(std::move(name)) {}

// Names, units and columns are built in parallel and must stay in step: the two tags, the optional
// depth, then the channels. A null `depth` leaves that column out.
void StreamVgroup::write(const std::string& stream, const Gridded& gridded, const Value* depth,
                         const Value& fields, const Value& units) {
    std::vector<std::string> names{"Datetag", "Timetag2"};
    std::vector<std::string> unitTexts{"None", "None"};
    std::vector<Value> columns{rowOf(gridded.datetag.numbers()), rowOf(gridded.timetag2.numbers())};
    if (depth) {
        names.push_back("Depth");
        unitTexts.push_back("m");
        columns.push_back(rowOf(depth->numbers()));
    }
    for (std::string& name : splitAtCommas(platform::runtime::textOf(fields)))
        names.push_back(std::move(name));
    const std::size_t rows = gridded.data.rows(), nCols = gridded.data.cols();
    for (std::size_t c = 0; c < nCols; ++c) {
        // Units are looked up for all channels, even those cut off below, so a short unit list
        // fails here first.
        unitTexts.push_back(unitOf(units, c));
        columns.push_back(rowOf(gridded.data.numbers().subspan(c * rows, rows)));
    }
    // Every field is written: the level-file layer chains a table wider than the library allows,
    // so two joined hyperspectral heads keep all their channels. The names decide the count.
    const std::size_t nFields = names.size();
    // Must precede the resize, which would otherwise fill missing columns with empty values.
    // Surplus channels are dropped: without depth, three field names and four channels make 5
    // names against 6 columns, and the last channel goes.
    if (columns.size() < nFields) platform::runtime::indexOutOfRange();

    unitTexts.resize(nFields);
    columns.resize(nFields);

    // Created on first use, so an object that never writes leaves no group in the file. The status
    // is checked before the result is dereferenced.
    if (!vgroup_) {
        levelfile::TableGroupWriter::Options options;
        options.startInterface = true;
        hdf4::Result<levelfile::TableGroupWriter> group =
            levelfile::TableGroupWriter::create(file_, name_, options);
        hdfErrors.check(group.status());
        vgroup_.emplace(std::move(*group));
    }
    hdfErrors.check(vgroup_->write({stream, levelfile::fieldSpecs(names, unitTexts), {}}, columns));
}

StreamVgroup::~StreamVgroup() = default;

// Does nothing when no group is open. The writer is released before its status is checked, so a
// repeated close finds nothing left to do even after a failure.
void StreamVgroup::close() {
    if (!vgroup_) return;
    const hdf4::Status closed = vgroup_->close();
    vgroup_.reset();
    hdfErrors.check(closed);
}

// The body takes the first argument, the file id made from the second, and the third. It runs
// either way; `returnsRecord` only decides whether its value is handed back. The lambda captures
// by value because it outlives this call.
void registerWriterEntry(const std::string& name, WriterBody body, bool returnsRecord) {
    platform::runtime::registerEntryPoint({
        name,
        [body, returnsRecord](int, const platform::runtime::Args& args) {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            Value record =
                body(args[0], hdf4::idFromNumber<hdf4::FileId>(args[1].scalarValue()), args[2]);
            return returnsRecord ? platform::runtime::Results{std::move(record)}
                                 : platform::runtime::Results{};
        },
        3,
        returnsRecord ? 1 : 0,
    });
}

}  // namespace kelvara::writer
