/*
 * Draws the samples of one wavelength over time together with their fitted line, and supplies the
 * building blocks for such graphs. graph_ES_timeseries first picks the channel, so a bad
 * wavelength raises its error before a window exists, then opens the window, plots both series,
 * adds the labels and calls finish last. The matrix helpers count from 0 and return rows,
 * whichever way the data lies in the matrix.
 */
#include "kelvara/multicast/graph_ES_timeseries.h"

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/multicast/multicast_level4.h"
#include "kelvara/stdfuncs/title.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace multicast_graph {

GraphWindow openGraphWindow(const Value& position, bool logX) {
    const double fig = pg::create("figure", {{"Color", Value::row({0.8, 0.8, 0.8})},
                                             {"PaperPosition", Value::row({18, 180, 576, 432})},
                                             {"PaperUnits", Value("points")},
                                             {"Position", position},
                                             {"Tag", Value("Fig1")},
                                             {"NumberTitle", Value("off")}});
    // Units stands twice on purpose of order: "Normalized" comes right before Position, whose
    // numbers are fractions of the window. The box starts at about 0.166 and is 0.689 wide, so it
    // ends near 0.855.
    pg::PropertyList axes = {{"Parent", Value(fig)},
                             {"Units", Value("pixels")},
                             {"Box", Value("on")},
                             {"CameraUpVector", Value::row({0, 1, 0})},
                             {"Color", Value::row({1, 1, 1})},
                             {"Units", Value("Normalized")},
                             {"Position", Value::row({0.1660714285714286, 0.08571428571428572,
                                                      0.6892857142857143, 0.7595238095238096})},
                             {"Tag", Value("Axes1")}};
    if (logX) axes.push_back({"XScale", Value("log")});
    for (const char* c : {"XColor", "YColor", "ZColor"}) axes.push_back({c, Value::row({0, 0, 0})});
    const double ax = pg::create("axes", axes);
    Value& figures = platform::runtime::global("MC_GRAPH_FIGURES");
    // The handles are copied out, extended and stored back as a new row, so earlier graphs keep
    // their places and the new figure comes last.
    std::vector<double> list(figures.numbers().begin(), figures.numbers().end());
    list.push_back(fig);
    figures = Value::row(list);
    return {fig, ax};
}

std::size_t wavelengthIndex(const Value& waveLen, const Value& waveLenV) {
    // An empty list passes this class check but cannot pass the range check below, where every k
    // is either 0 or above a count of 0.
    if (!waveLenV.isEmpty() && !waveLenV.isNumberLike())
        platform::runtime::wrongClass("numeric", waveLenV.className());
    const std::size_t k =
        multicast::get_wavelength_index(waveLen.scalarValue(), waveLenV.numbers());
    // The chosen index counts from 1 and 0 is no channel, so both ends are tested before the
    // shift: with three wavelengths, 3 becomes 2 and 4 raises the error.
    if (k == 0 || k > waveLenV.numel()) platform::runtime::indexOutOfRange();
    return k - 1;
}

double markers(double axes, const Value& x, const Value& y, const char* style) {
    // Only the counts are compared, so a row may be plotted against a column.
    if (x.numel() != y.numel())
        platform::runtime::error("Zorvat:plot:vectorLengths", "Vectors must be the same lengths.");
    // The style needs two characters, first the colour and then the marker. A colour letter other
    // than b, r or g gives magenta, which is how "mo" gets its colour.
    const char colour = style[0];
    const Value rgb = colour == 'b'   ? Value::row({0, 0, 1})
                      : colour == 'r' ? Value::row({1, 0, 0})
                      : colour == 'g' ? Value::row({0, 1, 0})
                                      : Value::row({1, 0, 1});
    return pg::line(x, y,
                    {{"Parent", Value(axes)},
                     {"Color", rgb},
                     {"LineStyle", Value("none")},
                     {"Marker", Value(std::string(1, style[1]))}});
}

Value rowAt(const Value& m, std::size_t row, const std::vector<std::size_t>& columns) {
    const auto data = m.numbers();
    std::vector<double> out;
    out.reserve(columns.size());
    for (std::size_t c : columns) {
        // Checked per requested column, so an empty column list gives an empty row without testing
        // `row`.
        if (row >= m.rows() || c >= m.cols()) platform::runtime::indexOutOfRange();
        // Values lie column after column: with 3 rows, row 1 of column 2 is element 1 + 2 * 3 = 7.
        out.push_back(data[row + c * m.rows()]);
    }
    return Value::row(out);
}

Value columnAt(const Value& m, std::size_t column) {
    if (column >= m.cols()) platform::runtime::indexOutOfRange();
    // A column is one unbroken stretch: with 3 rows, column 2 is the 3 values from offset 6.
    const auto data = m.numbers().subspan(column * m.rows(), m.rows());
    return Value::row(std::vector<double>(data.begin(), data.end()));
}

std::vector<std::size_t> firstColumns(std::size_t n) {
    std::vector<std::size_t> columns(n);
    for (std::size_t i = 0; i < n; ++i) columns[i] = i;
    return columns;
}

void registerGraphFunction(platform::runtime::EntryPoint ep) {
    platform::runtime::registerLocalFunction("multicast_level4", ep);
    // The move must come second, because ep may be left empty by it and the local registration
    // still needs it whole.
    platform::runtime::registerEntryPoint(std::move(ep));
}

void finish(const GraphWindow& w) {
    // Draws what is pending before the handles are hidden. Anything that finds its axes as the
    // current ones, as textat does, has to be added before this call.
    pg::drawnow();
    pg::set(w.figure, "HandleVisibility", Value("off"));
    pg::set(w.axes, "HandleVisibility", Value("off"));
}

}  // namespace multicast_graph

void graph_ES_timeseries(const Value& raw_file_name, const Value& waveLen, const Value& timeV,
                         const Value& correctedEsV, const Value& waveLenV, const Value& lineEs) {
    using namespace multicast_graph;
    const std::size_t ndx_wl = wavelengthIndex(waveLen, waveLenV);
    const GraphWindow w = openGraphWindow(Value::row({300, 400, 900, 500}), false);
    // Name and title show the wavelength of the channel found, which can differ from the one asked
    // for.
    const double wl = waveLenV.number(ndx_wl);
    pg::set(w.figure, "Name",
            Value("Multicast TimeSeries - Es(" + platform::runtime::num2str(wl) + ")"));
    // The title and xlabel calls below name no axes, so the new ones must be made current first.
    pg::set(w.figure, "CurrentAxes", Value(w.axes));
    pg::makeCurrent(w.axes);
    const std::string plot_label = platform::runtime::sprintf(
        "Multicast Profile - Es( %.2f )   Raw Data: %s", Value(wl), fixunderscore(raw_file_name));
    title(0, {Value(plot_label)});
    pg::hold(w.axes, true);
    pg::grid(w.axes, true);

    // The samples come one column per wavelength, the fitted lines one row per wavelength.
    markers(w.axes, timeV, columnAt(correctedEsV, ndx_wl), "b+");
    // Takes the full row of the fit, so lineEs needs as many columns as timeV has values;
    // otherwise markers raises its length error.
    markers(w.axes, timeV, rowAt(lineEs, ndx_wl, firstColumns(lineEs.cols())), "r.");
    pg::hold(w.axes, false);

    xlabel(0, {Value("Time (sec)")});
    // The y label is reached through its handle, read from the axes, and not through a label call
    // like the x label.
    const double labh = pg::get(w.axes, "ylabel").scalarValue();
    pg::set(labh, "String", Value("Es (uW/cm^2/nm)"));
    finish(w);
}

double textat(double x, double y, const std::string& string, const Value& color) {
    const double HANDLE =
        pg::create("text", {{"Position", Value::row({0, 0, 0})}, {"String", Value(string)}});
    // The text is created at the origin and placed only now, with Units ahead of Position so that
    // x and y count as fractions: (0.5, 0.5) is the middle of the axes box.
    pg::set(HANDLE,
            {{"Units", Value("Normalized")}, {"Position", Value::row({x, y})}, {"Color", color}});
    return HANDLE;
}

namespace {

void registerGraphEsTimeseries() {
    namespace rt = platform::runtime;
    using multicast_graph::registerGraphFunction;
    registerGraphFunction({"graph_ES_timeseries",
                           [](int, const Args& a) -> Results {
                               // Guards the reads of a[0] to a[5] in the next line; too few
                               // arguments raise an error before anything is drawn.
                               if (a.size() < 6) rt::inputUndefined();
                               graph_ES_timeseries(a[0], a[1], a[2], a[3], a[4], a[5]);
                               return {};
                           },
                           6, 0, "multicast_level4/graph_ES_timeseries", 1359});
    registerGraphFunction(
        {"textat",
         [](int, const Args& a) -> Results {
             if (a.size() < 4) rt::inputUndefined();
             return {Value(textat(a[0].scalarValue(), a[1].scalarValue(), rt::textOf(a[2]), a[3]))};
         },
         4, 1, "multicast_level4/textat", 1437});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void graph_ES_timeseries() {
    registerGraphEsTimeseries();
}
}  // namespace entries

}  // namespace kelvara
