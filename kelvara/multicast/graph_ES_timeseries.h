#pragma once

#include <string>

#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The quality-control graph of a station's surface irradiance for one wavelength: the Es samples
// of all casts (blue plus signs) against their time in seconds, and the line fitted to them (red
// dots). `correctedEsV` holds one column per wavelength of `waveLenV`, `lineEs` one row. The
// channel plotted is the one `get_wavelength_index` chooses for `waveLen`. The new window is
// appended to the global MC_GRAPH_FIGURES; errors (an index outside the data, series of
// different lengths) reach the caller.
void graph_ES_timeseries(const platform::runtime::Value& raw_file_name,
                         const platform::runtime::Value& waveLen,
                         const platform::runtime::Value& timeV,
                         const platform::runtime::Value& correctedEsV,
                         const platform::runtime::Value& waveLenV,
                         const platform::runtime::Value& lineEs);

// A text in the current axes at (x, y) in fractions of the axes box, in `color`; its handle.
double textat(double x, double y, const std::string& string, const platform::runtime::Value& color);

namespace multicast_graph {

// The figure and axes of a multicast graph, as every graph makes them: grey window at
// `position`, white boxed axes with black lines, appended to MC_GRAPH_FIGURES.
struct GraphWindow {
    double figure;
    double axes;
};
GraphWindow openGraphWindow(const platform::runtime::Value& position, bool logX);

// The channel `get_wavelength_index` chooses for `waveLen`, from 0.
std::size_t wavelengthIndex(const platform::runtime::Value& waveLen,
                            const platform::runtime::Value& waveLenV);

// Markers without a connecting line: "b+", "r.", "rx", "g.", "mo".
double markers(double axes, const platform::runtime::Value& x, const platform::runtime::Value& y,
               const char* style);

// Row `row` (from 0) of a matrix at the columns `columns` (from 0), as a row.
platform::runtime::Value rowAt(const platform::runtime::Value& m, std::size_t row,
                               const std::vector<std::size_t>& columns);

// Column `column` (from 0) of a matrix, as a row; the column indices 0 .. n-1.
platform::runtime::Value columnAt(const platform::runtime::Value& m, std::size_t column);
std::vector<std::size_t> firstColumns(std::size_t n);

// Registers a graph function by name, also as a local function of the multicast driver.
void registerGraphFunction(platform::runtime::EntryPoint ep);

// Hides the finished graph from the current-figure and current-axes lookups.
void finish(const GraphWindow& w);

}  // namespace multicast_graph

}  // namespace kelvara
