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

// Every column of `values` (one row per element of x, x strictly increasing) carried linearly to
// the points xi, with one bracketing search per point for all columns. A point outside the span of
// x gives NaN; a single sample answers only at its own time. The result has one row per point and
// the columns of `values`.
platform::runtime::Value interpolateRows(std::span<const double> x,
                                         const platform::runtime::Value& values,
                                         std::span<const double> xi);

// The rows `keep` (from 0, ascending) of a matrix, all columns.
platform::runtime::Value selectRows(const platform::runtime::Value& matrix,
                                    std::span<const std::size_t> keep);

// The matrix without the rows at the 1-based positions `removed`.
platform::runtime::Value deleteRows(const platform::runtime::Value& matrix,
                                    const platform::runtime::Value& removed);

// True when the first two letters of the stream name are one of the radiometer kinds, letter case
// ignored.
bool isRadiometer(std::string_view streamName, std::span<const std::string_view> kinds);

struct JoinedHeads {
    platform::runtime::Value data;    // the heads' columns side by side
    platform::runtime::Value fields;  // one comma-separated text
    platform::runtime::Value units;   // one cell row, one unit per column
};

// Joins the sensor heads of one stream, head 1 first. A radiometer stream's channels are put in
// ascending wavelength order (stable, NaN last) and its channel list rebuilt with "%.2f".
JoinedHeads joinHeads(const std::vector<platform::runtime::Value>& data,
                      const std::vector<std::string>& fields,
                      const std::vector<platform::runtime::Value>& units, bool radiometer);

// Position (from 0) of the first greatest depth, NaN passed over; none for an empty depth, and 0
// for a depth that is NaN throughout.
std::optional<std::size_t> deepestSample(std::span<const double> depth);

// Splits off the down-cast of one stream of a record (element `element` of a struct array):
// when the deepest sample lies past the first, the fields named by `prefixes` + suffix get
// "_downcast" copies of their rows down to it and `copies` + suffix whole copies; otherwise only
// `depthName`_downcast is made, empty. `dataName` is removed in both cases.
void splitDowncast(platform::runtime::Value& record, std::size_t element,
                   const std::string& depthName, const std::vector<std::string>& rowFields,
                   const std::vector<std::string>& wholeFields, const std::string& dataName);

// Serial dates of a pair of tag columns (time tags first).
std::vector<double> serialDates(const platform::runtime::Value& timetag2,
                                const platform::runtime::Value& datetag);

}  // namespace kelvara::merge
