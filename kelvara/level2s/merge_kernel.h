// The pieces every Level 2s merge and writer shares: time bases, regular grids, interpolation of
// all channels at once, the join of two sensor heads and the down-cast split.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::merge {

// Mean spacing of a series of serial dates in days; NaN for fewer than two.
double meanInterval(std::span<const double> serialDates);

// Smallest of the values, NaN ones passed over; NaN when every value is NaN or there are none.
double smallestInterval(std::span<const double> intervals);

// start, start + interval, start + 2 interval, ... (each point computed from start, never
// accumulated) up to end. A point that passes end by rounding only is kept. Empty when start lies
// beyond end or the interval is not a positive finite number.
std::vector<double> regularGrid(double start, double interval, double end);

// Every column of `values` (one row per element of x, x distinct, in any order) carried linearly
// to the points xi, with one bracketing search per point for all columns. A point outside the span
// of x gives NaN, except one that misses an end by rounding only; a single sample answers only at
// its own time. The result has one row per point and the columns of `values`.
platform::runtime::Value interpolateRows(std::span<const double> x,
                                         const platform::runtime::Value& values,
                                         std::span<const double> xi);

// interpolateRows for several tables over the same x and points: the points are placed once, at
// the first table that needs them. x and xi must outlive it.
class RowInterpolator {
  public:
    RowInterpolator(std::span<const double> x, std::span<const double> xi);
    // interpolateRows(x, values, xi).
    platform::runtime::Value operator()(const platform::runtime::Value& values);

  private:
    void place();
    std::span<const double> x_, xi_;
    bool placed_ = false;
    std::vector<std::size_t> order_;  // the samples in ascending order
    std::vector<double> position_;    // fractional position of each point among them
};

// The rows `keep` (from 0, ascending) of a matrix, all columns.
platform::runtime::Value selectRows(const platform::runtime::Value& matrix,
                                    std::span<const std::size_t> keep);

// The matrix without the rows at the 1-based positions `removed`.
platform::runtime::Value deleteRows(const platform::runtime::Value& matrix,
                                    const platform::runtime::Value& removed);

// The first k rows of a matrix, or the first k elements of a vector.
platform::runtime::Value leadingRows(const platform::runtime::Value& value, std::size_t k);

// True when the first two letters of the stream name are those of one of the kinds, letter case
// ignored; a name shorter than two letters never is.
bool isRadiometer(std::string_view streamName, std::span<const std::string_view> kinds);

// Letter-case-blind prefix test.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

struct JoinedHeads {
    platform::runtime::Value data;    // the heads' columns side by side
    platform::runtime::Value fields;  // one comma-separated text
    platform::runtime::Value units;   // one cell row, one unit per column
};

// Joins the sensor heads of one stream, head 1 first. A radiometer stream's channels are put in
// ascending wavelength order (stable, NaN last) and its channel list rebuilt with "%.2f".
JoinedHeads joinHeads(const std::vector<platform::runtime::Value>& data,
                      const std::vector<platform::runtime::Value>& fields,
                      const std::vector<platform::runtime::Value>& units, bool radiometer);

// The wavelengths of a comma-separated channel list, left to right: runs of commas separate like
// one, leading ones are skipped, trailing ones give one last NaN; a piece that is no number is NaN.
std::vector<double> channelWavelengths(std::string_view list);

// Position (from 0) of the first greatest depth, NaN passed over; none for an empty depth, and 0
// for a depth that is NaN throughout.
std::optional<std::size_t> deepestSample(std::span<const double> depth);

// One field of a down-cast split: its leading rows, or a whole copy.
struct DowncastCopy {
    std::string name;
    bool leadingRows = true;
};

// Splits off the down-cast of element `element` of a record: when the deepest sample of
// `depthName` lies past the first, every copy gets a field named + "_downcast" (in the order
// given, the depth first); otherwise only `depthName`_downcast is made, empty. The fields `removed`
// are removed in both cases.
void splitDowncast(platform::runtime::Value& record, std::size_t element,
                   const std::string& depthName, const std::vector<DowncastCopy>& copies,
                   const std::vector<std::string>& removed);

// The split of stream S of a record: `depth<S>`, `data<S>`, `timetag2<S>` and `datetag<S>` down
// to the deepest sample, whole copies of `fields<S>` and `units<S>`. `data<S>` is removed, and
// with `wholeCastToo` also the other whole-cast fields but the depth.
void splitStreamDowncast(platform::runtime::Value& record, const std::string& S, bool wholeCastToo);

// The split of one instrument of a struct array: its plain `depth`, `timetag2` and `datetag`, and
// every channel `data<S>` of `dataNames` that is not empty with its `fields<S>` and `units<S>`.
// Nothing is removed.
void splitInstrumentDowncast(platform::runtime::Value& record, std::size_t element,
                             const std::vector<std::string>& dataNames);

// Serial dates of a pair of tag columns (time tags first).
std::vector<double> serialDates(const platform::runtime::Value& timetag2,
                                const platform::runtime::Value& datetag);

// The time base of one sensor: the sample tags after the timer, the rate and the time filter, with
// their serial dates and mean spacing.
struct SensorTimeBase {
    platform::runtime::Value timetag2;
    platform::runtime::Value datetag;
    std::vector<double> serialDate;
    double interval = 0;
};

// Rebuilds a sensor's time base. With a timer, the rows whose timer is NaN leave every value of
// `rows` (the data and whatever else stands beside the samples; empty ones are left alone) and the
// tags are rebuilt from the timer; otherwise, without time tags and given a rate, they are made
// from the rate. Then the time filter drops its samples from `rows` as well.
SensorTimeBase sensorTimeBase(const std::string& fileName,
                              const std::vector<platform::runtime::Value*>& rows,
                              const platform::runtime::Value& timer,
                              platform::runtime::Value timetag2, platform::runtime::Value datetag,
                              const platform::runtime::Value* rate);

// The depth and time base of a profile to merge against: the ancillary stream in profiler mode,
// else the first of the profiler's ED, LU, EU, LD streams with a depth. `found` is false when
// there is none.
struct MasterBase {
    bool found = false;
    std::vector<double> serialDate;
    double interval = 0;
    platform::runtime::Value depth;
};
MasterBase masterBase(const platform::runtime::Value& Ancillary,
                      const platform::runtime::Value& Profiler);

// True when the ancillary record is not empty and belongs to the profiler.
bool ancillaryOfProfiler(const platform::runtime::Value& Ancillary);

// The tags of a profiler stream: the column itself, or, before the heads are joined, the entry of
// the last head (whose table the stream's depth holds).
platform::runtime::Value streamTags(const platform::runtime::Value& tags);

// Entry i of a per-head field: its cell i, the value itself for a field that is no list (head 0),
// or empty.
platform::runtime::Value headEntry(const platform::runtime::Value& field, std::size_t i);

// The heads of stream S of a record (`data<S>`, `fields<S>`, `units<S>`, `timer<S>`, `rate<S>`,
// `timetag2<S>`, `datetag<S>`), each with its time base rebuilt; `depth`, when given and not
// empty, loses the rows every head drops.
struct StreamHeads {
    std::vector<platform::runtime::Value> data, fields, units;
    std::vector<SensorTimeBase> time;
    std::vector<double> intervals() const;
};
StreamHeads streamHeads(const platform::runtime::Value& record, const std::string& S,
                        const std::string& fileName, platform::runtime::Value* depth);

// Every head's data carried onto the grid of serial dates.
void resampleHeads(StreamHeads& heads, std::span<const double> grid);

// The grid from the latest first to the earliest last serial date of the series given, in steps
// of `interval`; a series without samples is the runtime's index error.
std::vector<double> overlapGrid(const std::vector<std::span<const double>>& series,
                                double interval);

// Stores tags made from the serial dates of a grid as the record's `timetag2<S>`, `datetag<S>`.
void setGridTags(platform::runtime::Value& record, const std::string& timeName,
                 const std::string& dateName, std::span<const double> grid,
                 std::size_t element = 0);

// Stores a joined stream as the record's `data<S>`, `fields<S>` and `units<S>`.
void storeJoined(platform::runtime::Value& record, const std::string& S, const JoinedHeads& joined);

// Names of the record's fields that begin with "data", in field order.
std::vector<std::string> dataFieldNames(const platform::runtime::Value& record);

// The streams (the names after "data") whose data field is not empty, in field order, as the
// record is before a handler changes it.
std::vector<std::string> filledStreams(const platform::runtime::Value& record);

}  // namespace kelvara::merge
