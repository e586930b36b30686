/*
 * Draws the graph that the viewer window's controls describe and keeps the overlay mode between
 * graphs. cmdGraph_Callback collects the control states, the chosen ranges and the application
 * data "file" and "GraphData" into one Graph, then hands it to instrumentGraph or level4Graph by
 * the group's type. Those draw the data and leave axis labels, date-axis and direction flags and
 * legend rows in the Graph; finish then applies the labels and flags, adds the title and restores
 * the axes' colour order. checkboxOverlay_Callback writes the "overlayMode" that the next graph
 * reads and clears. Row and column choices travel as one-based positions and are checked where
 * they are used as indices.
 */
#include "kelvara/editors/hdfviewer_graph.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/editors/hdfviewer_lists.h"
#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/stdfuncs/surf.h"
#include "kelvara/stdfuncs/title.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara::hdfviewer_detail {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Args;
using rt::Results;
using rt::Value;

namespace {

// Values below the double precision's epsilon have no logarithm worth drawing.
constexpr double kEps = 2.220446049250313e-16;
// Goes directly in front of the graph name in legends and z labels, without passing through
// fixunderscore as the names do.
constexpr const char* kLog = "Log_1_0";
using Rows = std::vector<std::string>;
using Index = std::vector<double>;

double handleOf(const Value& handles, const char* tag) {
    return handles.field(tag).scalarValue();
}

// A local of the command: reading it before any branch assigned it is the runtime's error.
template <typename T>
class Local {
  public:
    // Explicit, and without a default name, so each variable states the name its undefined error
    // will report.
    explicit Local(const char* name) : name_(name) {}
    Local& operator=(T v) {
        v_ = std::move(v);
        return *this;
    }
    // Lets finish ask whether a graph set a label without raising the error that a read would.
    bool assigned() const { return v_.has_value(); }
    const T& operator*() const {
        if (!v_) rt::undefinedError(name_);
        return *v_;
    }

  private:
    // The pointer is kept, not the text, so the name must outlive the object; the Graph members
    // and postCursor pass string literals.
    const char* name_;
    std::optional<T> v_;
};

bool truth(const Value& v) {
    return v.isTrue();
}

// Rows padded with blanks to the longest, as a character matrix holds them.
Rows padded(Rows rows) {
    // The width is the longest row's, so "412" beside "412.5" becomes "412  ". Callers that put
    // text after a row therefore deblank it first, except variableLegend, which keeps the blanks.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (auto& r : rows) r.resize(width, ' ');
    return rows;
}

// The rows of a list's String as a character matrix shows them: a text matrix row by row, a
// cell of texts element by element, and numbers (a list of depths) one per row as num2str
// writes them.
Rows rowsOf(const Value& v) {
    // An empty value, or one of a class not handled below, gives no rows. The callers take that as
    // a list without entries.
    Rows out;
    if (v.isEmpty()) return out;
    if (v.isChar()) return padded(v.rowTexts());
    if (v.isCell()) {
        for (std::size_t i = 0; i < v.numel(); ++i) out.push_back(rt::textOf(v.cellAt(i)));
    } else if (v.isNumberLike()) {
        for (double x : v.numbers()) out.push_back(rt::num2str(x));
    }
    return padded(std::move(out));
}

// Copies a list box's selection as one-based positions. An empty selection gives an empty list,
// and a non-numeric value raises an error; range checks are left to position.
Index indices(const Value& v) {
    if (v.isEmpty()) return {};
    if (!v.isNumberLike()) rt::wrongClass("numeric", v.className());
    return {v.numbers().begin(), v.numbers().end()};
}

// Turns a one-based position into a zero-based offset: 3 of 5 gives 2, while 0, 2.5 and 6 of 5
// raise the index error. The test is written as !(k >= 1) so that NaN, which fails every
// comparison, is refused too. With n zero no position passes.
std::size_t position(double k, std::size_t n) {
    if (!(k >= 1) || k != std::floor(k) || k > static_cast<double>(n)) rt::indexOutOfRange();
    return static_cast<std::size_t>(k) - 1;
}

// Keeps the order and any repeats of idx, so result row i belongs to idx[i]; variableLegend pairs
// the two by that.
Rows pick(const Rows& rows, const Index& idx) {
    Rows out;
    for (double k : idx) out.push_back(rows[position(k, rows.size())]);
    return out;
}

// m(r, c).
Value sub(const Value& m, const Index& r, const Index& c) {
    // Matrices are stored column after column, so element (i, j) sits at j * nr + i counted from
    // zero. With 4 rows, row 2 of column 3 is element 2 * 4 + 1 = 9. Looping over columns outside
    // and rows inside yields the result in the same storage order.
    const std::size_t nr = m.rows(), nc = m.cols();
    std::vector<double> out;
    out.reserve(r.size() * c.size());
    for (double j : c) {
        const std::size_t cj = position(j, nc);
        for (double i : r) out.push_back(m.number(cj * nr + position(i, nr)));
    }
    return Value::matrix(r.size(), c.size(), std::move(out));
}

// v(idx) counted down the columns: a column for a column, a row otherwise.
Value elems(const Value& v, const Index& idx) {
    // Positions 2 and 4 of a 5 x 1 column give a 2 x 1 column; the same positions of a 1 x 5 row,
    // or of a full matrix, give a 1 x 2 row.
    std::vector<double> out;
    for (double k : idx) out.push_back(v.number(position(k, v.numel())));
    return v.cols() == 1 && v.rows() != 1 ? Value::column(std::move(out))
                                          : Value::row(std::move(out));
}

Value transposed(const Value& m) {
    // The result has nc rows, so source element (i, j) lands in column i, row j, at offset i * nc
    // + j.
    const std::size_t nr = m.rows(), nc = m.cols();
    std::vector<double> out(nr * nc);
    for (std::size_t i = 0; i < nr; ++i)
        for (std::size_t j = 0; j < nc; ++j) out[i * nc + j] = m.number(j * nr + i);
    return Value::matrix(nc, nr, std::move(out));
}

// The rows read as numbers, one per row; a row that is no number leaves nothing, as str2num
// gives nothing for a text it cannot read whole.
Value numbersOf(const Rows& rows) {
    // str2double gives NaN both for unreadable text and for a written NaN, so the text itself is
    // compared to tell them apart. "412" and "443.5" give a 2 x 1 column; "412" and "total" give
    // an empty value, because one unreadable row discards them all.
    std::vector<double> out;
    for (const auto& r : rows) {
        const double x = rt::str2double(r);
        if (std::isnan(x) && rt::upper(rt::strtrim(r)) != "NAN") return Value();
        out.push_back(x);
    }
    return Value::column(std::move(out));
}

// A text of a list of texts (a unit), as concatenation takes it.
std::string textAt(const Value& list, double k) {
    // A unit stored as a number is written out by its first element, and anything else goes
    // through textOf. A list that is not a cell, or a position outside it, raises an error.
    if (!list.isCell()) rt::notACell();
    const Value& v = list.cellAt(position(k, list.numel()));
    return v.isNumberLike() && !v.isEmpty() ? rt::num2str(v.number(0)) : rt::textOf(v);
}

bool iequalsPrefix(const std::string& a, const std::string& b, std::size_t n) {
    return rt::strncmpi(Value(a), Value(b), n).isTrue();
}

// The comparison is exact, so the caller must pass text already in upper case and the names must
// be written in upper case as well.
bool oneOf(const std::string& upper, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (upper == n) return true;
    return false;
}

// The guarded values: every element below epsilon (zero and negatives too) becomes NaN, then
// each element its base-10 logarithm. Only the elements found are blanked, never the other
// elements of their rows and columns.
Value logarithmOf(const Value& v) {
    // For example 0.01 becomes -2, while 0 and -3 become NaN. A NaN already present fails the
    // comparison and stays NaN through log10. The shape is unchanged, so the result still matches
    // its axis vectors.
    const std::size_t nr = v.rows(), nc = v.cols();
    std::vector<double> out(v.numel());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = v.number(i);
        out[i] = x < kEps ? std::numeric_limits<double>::quiet_NaN() : std::log10(x);
    }
    return Value::matrix(nr, nc, std::move(out));
}

// The command's variables, shared by its set-up, its graphs and its finishing steps.
struct Graph {
    double fig = -1;
    double hAxes = -1;
    // The axes' colour order as it was before this graph. layOver sets a rotated copy for the new
    // lines, and finish puts this one back so that the next rotation starts from the same
    // sequence.
    Value oldColorOrder;
    // Legend rows in drawing order; in an overlay the rows already on the axes come first.
    Rows stringLegend;
    bool value2D = false, value3D = false;
    // One-based positions selected in the two range lists. For depth and time the independent
    // range selects records and the dependent one selects columns of the data; for wavelength the
    // roles are swapped.
    Index rangeIndependantVariable, rangeDependantVariable;
    // The texts at those positions, used as wavelengths on an axis and in legend rows. They are
    // empty when the list shows nothing, even though the dependent range then still holds a
    // position.
    Rows stringRangeIndependantVariable, stringRangeDependantVariable;
    // Set in the 2D and 3D branches of cmdGraph_Callback. With neither mode chosen they stay
    // unassigned, and finish raises the undefined error on reading valueGrid.
    Local<bool> valueGrid{"valueGrid"}, valueZoom{"valueZoom"}, valueRotate{"valueRotate"};
    Value file;
    // Left unassigned when the independent variable list is empty, which matters only to the
    // graphs that read it.
    Local<std::string> independantVariable{"independantVariable"};
    std::string dependantVariable;
    Value graphData;  // the application data "GraphData"
    std::string graphName;
    Local<Value> xData{"xData"}, yData{"yData"}, zData{"zData"};
    Local<std::string> xLabel{"xLabel"}, yLabel{"yLabel"}, zLabel{"zLabel"};
    // 0 means no time axis. 1 puts dates on x in a 2D graph but on y in a 3D one, and 2 puts them
    // on x in a 3D graph; finish makes this translation.
    int dateAxis = 0;
    bool yReverse = false;
    std::string precursor;  // "Log_1_0" when the values were drawn as logarithms

    const Value& field(const char* name) const { return graphData.field(name); }
    std::string instrumentType() const { return rt::textOf(field("instrumentType")); }
    // k is the one-based position in the units list. Most callers use the first unit, while
    // variableLegend asks for the one of each chosen variable.
    std::string unit(double k) const { return textAt(field("units"), k); }

    // Draws on the viewer's own axes and keeps the plotted vectors in the Graph. The semilogx
    // graph does not come through here and sets xData and yData itself.
    void plot(const Value& x, const Value& y, std::string_view spec = {}) {
        xData = x;
        yData = y;
        pg::plot(hAxes, x, y, spec);
    }
    void showLegend() {
        if (!stringLegend.empty()) pg::legend(hAxes, padded(stringLegend), 0);
    }
    // strvcat: an empty text adds no row.
    void appendLegend(const std::string& row) {
        if (!row.empty()) stringLegend.push_back(row);
    }
};

// The serial dates of chosen records. A GPS group at levels 1a, 1b and 2 still holds the
// receiver's own time and date codes; every other group carries TIMETAG2 and DATETAG.
Value serialDates(const Graph& g, const Index& rows) {
    // Times and dates are picked with the same rows, so each pair still belongs to one record. On
    // the GPS path an empty date table is passed on as an empty value, since indexing into it
    // would raise an error; the file name goes along with it.
    const Value timetag2 = elems(g.field("timetag2"), rows);
    const Value& dates = g.field("datetag");
    if (usesGpsCodes(GraphData::fromValue(g.graphData)))
        return localGpsSerialDate(timetag2, dates.isEmpty() ? Value() : elems(dates, rows),
                                  rt::textOf(g.file.field("name")));
    return generateserialdate(timetag2, elems(dates, rows));
}

// ---- instrument graphs ---------------------------------------------------------------------

void instrumentGraph(Graph& g) {
    // In 2D this draws lines through plot and builds the legend; in 3D it draws a surface and sets
    // a z label. An unrecognised independent variable returns with no label assigned, which finish
    // reads as nothing drawn. An empty independent variable list raises the undefined error here.
    const std::string ind = rt::upper(*g.independantVariable);
    const Index& in = g.rangeIndependantVariable;
    const Index& dep = g.rangeDependantVariable;
    const Value& data = g.field("data");
    // The first two letters of the chosen dependent variable, in either case, decide whether
    // values are drawn as logarithms.
    bool logarithmic = false;
    for (const char* p : {"LU", "ED", "EU", "LD"})
        if (iequalsPrefix(p, g.dependantVariable, 2)) logarithmic = true;
    // Besides converting the values this sets precursor, so it has to run before any legend row or
    // z label is put together.
    auto guard = [&](const Value& v) {
        if (!logarithmic) return v;
        g.precursor = kLog;
        return logarithmOf(v);
    };

    if (g.value2D) {
        if (ind == "DEPTH") {
            // Depth is the independent variable but goes on the vertical axis, so the measured
            // values are the x argument. Each chosen wavelength gives one line.
            g.plot(guard(sub(data, in, dep)), elems(g.field("depth"), in));
            g.xLabel = g.instrumentType();
            g.yLabel = std::string("Depth (m)");
            g.yReverse = true;
        } else if (ind == "TIME") {
            g.plot(serialDates(g, in), guard(sub(data, in, dep)));
            g.xLabel = std::string("Time (HH:MM:SS)");
            g.yLabel = g.instrumentType();
            g.dateAxis = 1;
        } else if (ind == "WAVELENGTH") {
            // One spectrum per chosen record, also when as many records as wavelengths are
            // chosen (a square matrix would otherwise be drawn wavelength by wavelength).
            g.plot(numbersOf(g.stringRangeIndependantVariable),
                   transposed(guard(sub(data, dep, in))));
            g.xLabel = std::string("Wavelength (nm)");
            g.yLabel = g.instrumentType();
        } else {
            return;
        }
        const Rows& range = g.stringRangeDependantVariable;
        if (ind == "WAVELENGTH") {
            // The rows are depths or times here, and the suffix gives their unit. With neither a
            // depth nor a time table it stays unassigned, and the first legend row to need it
            // raises the undefined error.
            Local<std::string> postCursor("postCursor");
            if (!g.field("depth").isEmpty())
                postCursor = std::string("(m)");
            else if (!g.field("timetag2").isEmpty())
                postCursor = std::string("(HH:MM:SS)");
            for (const auto& row : range)
                g.appendLegend(g.precursor + g.graphName + " (" + g.unit(1) + ") " +
                               rt::deblank(row) + " " + *postCursor);
        } else if (!range.empty()) {
            for (const auto& row : range)
                g.appendLegend(g.precursor + g.graphName + " (" + g.unit(1) + ") " +
                               rt::deblank(row) + " (nm)");
        } else {
            // Without a list of columns the dependent range is the single column 1, so one row
            // with name and unit describes the graph.
            g.appendLegend(g.graphName + " (" + g.unit(1) + ")");
        }
        g.showLegend();
        return;
    }
    if (!g.value3D) return;

    // Each branch must leave z with one row per y value and one column per x value. Ten depths by
    // four wavelengths give 4 values in x, 10 in y and a 10 x 4 z.
    Value x, y, z;
    if (ind == "DEPTH") {
        x = numbersOf(g.stringRangeDependantVariable);
        y = elems(g.field("depth"), in);
        z = sub(data, in, dep);
        g.xLabel = std::string("Wavelength (nm)");
        g.yLabel = std::string("Depth (m)");
        g.yReverse = true;
    } else if (ind == "TIME") {
        x = numbersOf(g.stringRangeDependantVariable);
        y = serialDates(g, in);
        z = sub(data, in, dep);
        g.xLabel = std::string("Wavelength (nm)");
        g.yLabel = std::string("Time (HH:MM:SS)");
        g.dateAxis = 1;
        g.yReverse = true;
    } else if (ind == "WAVELENGTH" && !g.field("depth").isEmpty()) {
        x = elems(g.field("depth"), dep);
        y = numbersOf(g.stringRangeIndependantVariable);
        // sub gives records by wavelengths, but wavelength is on y here, so the matrix is turned
        // to wavelengths by records.
        z = transposed(sub(data, dep, in));
        g.xLabel = std::string("Depth (m)");
        g.yLabel = std::string("Wavelength (nm)");
    } else if (ind == "WAVELENGTH" && !g.field("timetag2").isEmpty()) {
        x = serialDates(g, dep);
        y = numbersOf(g.stringRangeIndependantVariable);
        z = transposed(sub(data, dep, in));
        g.xLabel = std::string("Time (HH:MM:SS)");
        g.yLabel = std::string("Wavelength (nm)");
        g.dateAxis = 2;
    } else {
        return;
    }
    // Comes before the z label, which starts with the precursor that guard may set.
    z = guard(z);
    g.zLabel = g.precursor + fixunderscore(rt::textOf(g.field("name"))) + " (" + g.unit(1) + ")";
    g.xData = x;
    g.yData = y;
    g.zData = z;
    // The call names no axes and so draws on the current ones; cmdGraph_Callback makes the
    // viewer's axes current beforehand.
    kelvara::surf(0, {x, y, z});
}

// ---- Level 4 product graphs ----------------------------------------------------------------

// Rows of the water, radiation and energy tables: each chosen variable with its own unit,
// untrimmed, so shorter names keep their padding before the unit.
void variableLegend(Graph& g) {
    const Rows& range = g.stringRangeDependantVariable;
    if (range.empty()) {
        g.appendLegend(g.graphName + " (" + g.unit(1) + ")");
        return;
    }
    for (std::size_t i = 0; i < range.size(); ++i) {
        // The position chosen in the list also indexes the units. If variables 2 and 5 are chosen,
        // the two rows take units 2 and 5, not 1 and 2.
        const double rangeIndex = g.rangeDependantVariable.at(i);
        g.appendLegend(fixunderscore(range[i]) + " (" + g.unit(rangeIndex) + ") ");
    }
}

void level4Graph(Graph& g, const std::string& group) {
    // Expects the group name in upper case. The 2D and 3D flags are not consulted, so these groups
    // are drawn as lines in either mode. A group or variable that matches no branch returns before
    // anything is drawn or labelled.
    const Index& in = g.rangeIndependantVariable;
    const Index& dep = g.rangeDependantVariable;
    const Value& data = g.field("data");
    // Only the profile, water and radiation families choose by the independent variable.
    auto independent = [&g] { return rt::upper(*g.independantVariable); };
    const std::string type = g.instrumentType();
    const Rows& range = g.stringRangeDependantVariable;

    if (oneOf(group, {"K VALUES", "REMOTE SENSING REFLECTANCE PROFILES", "REFLECTANCE PROFILES"})) {
        // Read inside the families that need it, so the surface and chlorophyll graphs also work
        // when no independent variable is assigned.
        const std::string ind = independent();
        if (ind == "DEPTH") {
            g.plot(sub(data, in, dep), elems(g.field("depth"), in));
            g.xLabel = type;
            g.yLabel = std::string("Depth (m)");
            pg::set(g.hAxes, "ColorOrder", g.oldColorOrder);
            for (const auto& row : range)
                g.appendLegend(g.graphName + "  (" + g.unit(1) + ") " + rt::deblank(row) +
                               "  (nm)");
            g.yReverse = true;
        } else if (ind == "WAVELENGTH") {
            // Three chosen depths and five wavelengths come out of sub as 3 x 5; turned to 5 x 3
            // they give one spectrum per depth.
            g.plot(numbersOf(g.stringRangeIndependantVariable), transposed(sub(data, dep, in)));
            g.xLabel = std::string("Wavelength (nm)");
            g.yLabel = type;
            for (const auto& row : range)
                g.appendLegend(g.graphName + "  (" + g.unit(1) + ") " + rt::deblank(row) + " (m)");
        } else {
            return;
        }
    } else if (oneOf(group, {"SURFACE OPTICAL DATA", "WATER LEAVING RADIANCES",
                             "SURFACE REMOTE SENSING REFLECTANCES", "SURFACE REFLECTANCES"})) {
        // The chosen positions count through the data as one run of elements, so with a single
        // record each position is a wavelength. No independent range is involved.
        g.plot(numbersOf(range), elems(data, dep));
        g.xLabel = std::string("Wavelength (nm)");
        g.yLabel = type;
        g.appendLegend(g.graphName + " (" + g.unit(1) + ")");
    } else if (oneOf(group, {"WATER PROPERTIES", "SCATTERING",
                             "PHOTOSYNTHETICALLY AVAILABLE RADIATION", "ENERGY FLUXES"})) {
        // These two are drawn against depth on a logarithmic x axis. The values themselves stay as
        // they are, unlike in instrumentGraph, where the logarithm is taken of the data.
        const bool radiation =
            oneOf(group, {"PHOTOSYNTHETICALLY AVAILABLE RADIATION", "ENERGY FLUXES"});
        const std::string ind = independent();
        if (ind == "DEPTH") {
            const Value x = sub(data, in, dep), y = elems(g.field("depth"), in);
            if (radiation) {
                g.xData = x;
                g.yData = y;
                pg::semilogx(g.hAxes, x, y);
                g.xLabel = type + " Log_1_0";
            } else {
                g.plot(x, y);
                g.xLabel = type;
            }
            g.yLabel = std::string("Depth (m)");
            g.yReverse = true;
        } else if (ind == "TIME") {
            g.plot(
                generateserialdate(elems(g.field("timetag2"), in), elems(g.field("datetag"), in)),
                sub(data, in, dep));
            g.xLabel = std::string("Time (HH:MM:SS)");
            g.yLabel = type;
            g.dateAxis = 1;
        } else {
            return;
        }
        variableLegend(g);
    } else if (group == "CHLOROPHYLL ESTIMATES") {
        // Rows are taken as depths whatever independent variable is selected, because this family
        // has just the one kind of graph.
        const Value x = sub(data, in, dep), y = elems(g.field("depth"), in);
        const std::string name = rt::textOf(g.field("name"));
        const bool markers =
            iequalsPrefix("Gordon_88", name, 8) || iequalsPrefix("SeaBAM_OC2", name, 10);
        g.plot(x, y, markers ? "*" : "");
        if (markers) {
            // Each value beside its marker, a little above it on the depth axis.
            const std::size_t rows = x.rows();
            // x is walked down its columns while y holds one depth per row, so i % rows finds the
            // depth. With 10 rows, element 12 is the third row of the second column and uses y
            // element 2. An empty x never enters the loop, so the remainder is not taken with zero
            // rows.
            for (std::size_t i = 0; i < x.numel(); ++i)
                pg::create(
                    "text",
                    {{"Parent", Value(g.hAxes)},
                     {"Position", Value::row({x.number(i) - 0.005, y.number(i % rows) - 0.025, 0})},
                     {"String", Value(rt::num2str(x.number(i)))}});
        }
        g.xLabel = type;
        g.yLabel = std::string("Depth (m)");
        // Columns whose name starts with "Mean" are not single wavelengths, so their rows get no
        // "(nm)".
        for (const auto& row : range) {
            const std::string string_dependant_variable = rt::deblank(row);
            g.appendLegend(g.graphName + " (" + g.unit(1) + ") " +
                           fixunderscore(string_dependant_variable) +
                           (iequalsPrefix(string_dependant_variable, "Mean", 4) ? "" : " (nm)"));
        }
        g.yReverse = true;
    } else {
        return;
    }
    g.showLegend();
}

// ---- finishing steps -----------------------------------------------------------------------

void label(platform::runtime::Results (*fn)(int, const Args&), const std::string& text) {
    // Like surf, the labelling functions receive no axes and work on the current ones.
    fn(0, {Value(text), Value("FontUnits"), Value("points"), Value("FontSize"), Value(8.0)});
}

// Every branch that draws assigns both the x and the y label, so testing the x label is enough to
// know that both can be read. The title, hold, grid, rotate and zoom steps run even when nothing
// was drawn.
void finish(Graph& g) {
    // Nothing drawn (a group or variable no graph is made for): no labels.
    const bool drawn = g.xLabel.assigned();
    const std::string dateFormat = pg::dateFormat(13);
    if (g.value2D) {
        if (drawn) {
            label(xlabel, *g.xLabel);
            if (g.dateAxis == 1) pg::datetick(g.hAxes, 'x', dateFormat);
            if (g.dateAxis == 2) pg::datetick(g.hAxes, 'y', dateFormat);
            label(ylabel, *g.yLabel);
        }
    } else if (g.value3D) {
        if (drawn) {
            label(xlabel, *g.xLabel);
            label(ylabel, *g.yLabel);
            // A surface carries the independent variable on y, so the axis letters are the reverse
            // of those in the 2D branch.
            if (g.dateAxis == 1) pg::datetick(g.hAxes, 'y', dateFormat);
            if (g.dateAxis == 2) pg::datetick(g.hAxes, 'x', dateFormat);
            // A Level 4 graph drawn while 3D is chosen has no z values and no z label.
            if (g.zLabel.assigned()) label(zlabel, *g.zLabel);
        }
        pg::colorbar(g.hAxes);
        pg::colorbarFont(g.hAxes, 8);
    }
    if (g.yReverse) pg::set(g.hAxes, "YDir", Value("reverse"));
    const std::string Title = g.instrumentType() +
                              " [File: " + fixunderscore(rt::textOf(g.file.field("name"))) +
                              " | Cruise: " + rt::textOf(g.file.field("cruiseId")) +
                              " | Processing Level: " + rt::textOf(g.file.field("fileLevel")) + "]";
    label(title, Title);
    // Undoes the rotation that layOver made. Without it the next overlay would rotate an already
    // rotated sequence and its colours would no longer follow the line count.
    pg::set(g.hAxes, "ColorOrder", g.oldColorOrder);
    pg::hold(g.hAxes, false);
    pg::grid(g.hAxes, *g.valueGrid);
    pg::rotate3d(g.fig, *g.valueRotate);
    pg::zoom(g.fig, *g.valueZoom);
}

// The overlay: the new graph is laid over the old one, the legend keeps the old rows and the
// new lines continue the colour sequence of those already drawn (row nLines mod 7 + 1 first).
void layOver(Graph& g) {
    // Hold has to be on before the new plot call, or that call would clear the lines it should be
    // laid over. The old legend rows and the line count are also read now, before new ones are
    // added.
    pg::hold(g.hAxes, true);
    for (const auto& t : pg::legendStrings(g.hAxes)) g.appendLegend(t);
    const std::size_t nLines = pg::findall(g.hAxes, {{"Type", Value("line")}}).size();
    const Value& old = g.oldColorOrder;
    const std::size_t n = old.rows();
    // Seven rows of three colour components are read below, so a shorter or differently shaped
    // colour order is refused first.
    if (!old.isNumberLike() || old.cols() != 3 || n < 7) rt::indexOutOfRange();
    std::vector<double> colorOrder(7 * 3);
    // One-based row of the next colour. With 9 lines drawn, 9 % 7 + 1 = 3, and the new order is
    // rows 3, 4, 5, 6, 7, 1, 2.
    std::size_t index = nLines % 7 + 1;
    for (std::size_t j = 0; j < 7; ++j) {
        if (index == 8) index = 1;
        // Both matrices are stored by columns, but the source has n rows and the result 7, hence
        // the two different strides.
        for (std::size_t c = 0; c < 3; ++c) colorOrder[c * 7 + j] = old.number(c * n + index - 1);
        ++index;
    }
    pg::set(g.hAxes, "ColorOrder", Value::matrix(7, 3, std::move(colorOrder)));
}

// A 3D graph needs two or more values in each range.
bool rangesTooShort(const Graph& g, const Value& handles) {
    // The independent range is checked first, and one message is shown even if both are too short.
    // The message takes the variable's name from the caption on the window.
    const std::pair<const Index*, const char*> ranges[] = {
        {&g.rangeIndependantVariable, "textRangeIndVar"},
        {&g.rangeDependantVariable, "textRangeDepVar"}};
    for (const auto& [range, caption] : ranges) {
        if (range->size() >= 2) continue;
        const std::string text = rt::textOf(pg::get(handleOf(handles, caption), "String"));
        const double box = pg::errordlg({"You must choose two or more values in the " + text +
                                         " variable range for 3D graphing"},
                                        "Range Selection Error", "modal");
        // Waits until the message box is closed before the command returns.
        pg::uiwait(box);
        return true;
    }
    return false;
}

void setEnable(double h, bool on) {
    pg::set(h, "Enable", Value(on ? "on" : "off"));
}

}  // namespace

void cmdGraph_Callback(double, const Value&, const Value& handles) {
    Graph g;
    g.fig = handleOf(handles, "hdfViewer");
    g.hAxes = handleOf(handles, "viewerAxes");
    // Needed before any drawing, because surf and the label functions act on the current axes.
    pg::makeCurrent(g.hAxes);
    // Must be read before layOver, which builds its rotation from this value and then replaces the
    // order on the axes.
    g.oldColorOrder = pg::get(g.hAxes, "ColorOrder");
    double valueOverlay = pg::get(handleOf(handles, "checkboxOverlay"), "Value").scalarValue();
    const std::string overlayMode = rt::textOf(pg::getappdata(g.fig, "overlayMode"));
    // The first graph after the box was ticked is drawn afresh; those after it are laid over.
    if (overlayMode == "just on") {
        // Overrides the box for this one graph. The mode is cleared at once, so the next graph
        // finds the box still ticked and is laid over.
        valueOverlay = 0;
        pg::setappdata(g.fig, "overlayMode", Value("none"));
    }
    if (valueOverlay != 0)
        layOver(g);
    else
        pg::hold(g.hAxes, false);

    g.value2D = truth(pg::get(handleOf(handles, "radio2DGraph"), "Value"));
    g.value3D = truth(pg::get(handleOf(handles, "radio3DGraph"), "Value"));
    const double rangeInd = handleOf(handles, "listboxRangeIndVar");
    g.rangeIndependantVariable = indices(pg::get(rangeInd, "Value"));
    g.stringRangeIndependantVariable = rowsOf(pg::get(rangeInd, "String"));
    if (!g.stringRangeIndependantVariable.empty())
        g.stringRangeIndependantVariable =
            pick(g.stringRangeIndependantVariable, g.rangeIndependantVariable);
    const double rangeDep = handleOf(handles, "listboxRangeDepVar");
    g.rangeDependantVariable = indices(pg::get(rangeDep, "Value"));
    g.stringRangeDependantVariable = rowsOf(pg::get(rangeDep, "String"));
    // With nothing selected, column 1 is used, so data without a list of columns can still be
    // drawn.
    if (g.rangeDependantVariable.empty())
        g.rangeDependantVariable = {1};
    else if (!g.stringRangeDependantVariable.empty())
        g.stringRangeDependantVariable =
            pick(g.stringRangeDependantVariable, g.rangeDependantVariable);

    const double grid = handleOf(handles, "checkboxGrid");
    const double zoom = handleOf(handles, "checkboxZoom");
    const double rotate = handleOf(handles, "checkboxRotate");
    // The two modes offer opposite controls: 2D allows grid and zoom and switches rotation off,
    // while 3D allows rotation, forces the grid on and switches zoom off. The enabled boxes keep
    // the user's setting.
    if (g.value2D) {
        setEnable(grid, true);
        g.valueGrid = truth(pg::get(grid, "Value"));
        setEnable(zoom, true);
        g.valueZoom = truth(pg::get(zoom, "Value"));
        setEnable(rotate, false);
        g.valueRotate = false;
        pg::set(g.fig, "Renderer", Value("painters"));
    } else if (g.value3D) {
        // Leaves before the data is fetched or drawn, and finish is not run.
        if (rangesTooShort(g, handles)) return;
        setEnable(rotate, true);
        g.valueRotate = truth(pg::get(rotate, "Value"));
        setEnable(grid, false);
        g.valueGrid = true;
        setEnable(zoom, false);
        g.valueZoom = false;
        pg::set(g.fig, "Renderer", Value("zbuffer"));
    }

    g.file = pg::getappdata(g.fig, "file");
    const double indList = handleOf(handles, "listboxIndVar");
    const Rows stringListBoxIndVar = rowsOf(pg::get(indList, "String"));
    if (!stringListBoxIndVar.empty())
        g.independantVariable = rt::deblank(stringListBoxIndVar[position(
            pg::get(indList, "Value").scalarValue(), stringListBoxIndVar.size())]);
    const double depList = handleOf(handles, "listboxDepVar");
    const Rows stringListBoxDepVar = rowsOf(pg::get(depList, "String"));
    // An empty dependent variable list raises the index error here, since no position is valid
    // among zero rows; an empty independent list above is let through.
    g.dependantVariable = rt::deblank(stringListBoxDepVar[position(
        pg::get(depList, "Value").scalarValue(), stringListBoxDepVar.size())]);
    g.graphData = pg::getappdata(g.fig, "GraphData");
    g.graphName = fixunderscore(rt::textOf(g.field("name")));

    // The family names are compared in upper case, so the stored type may be in any case.
    const std::string group = rt::upper(g.instrumentType());
    // The instruments' own groups (those merged onto the master grid) plot record by record; the
    // products' groups by their families.
    if (levelfile::isMergedGroup(group))
        instrumentGraph(g);
    else
        level4Graph(g, group);
    // Runs after both kinds of graph, since it works from what they left in g.
    finish(g);
}

// While the box is ticked the independent variable list is locked, so overlaid graphs share the
// same variable. "just on" makes cmdGraph_Callback draw the next graph afresh; unticking sets
// "none".
void checkboxOverlay_Callback(double hObject, const Value&, const Value& handles) {
    const bool on = truth(pg::get(hObject, "Value"));
    setEnable(handleOf(handles, "listboxIndVar"), !on);
    pg::setappdata(handleOf(handles, "hdfViewer"), "overlayMode", Value(on ? "just on" : "none"));
}

void registerViewerGraphLocals() {
    using Callback = void (*)(double, const Value&, const Value&);
    // Adapts a callback to the runtime's calling form. The function pointer is captured by value,
    // so the returned wrapper stays usable after this function ends. Fewer than three arguments
    // raise an error, and a first argument that is empty or not a number is passed on as -1.
    auto entry = [](Callback fn) {
        return [fn](int, const Args& a) -> Results {
            if (a.size() < 3) rt::notEnoughInputs();
            fn(a[0].isNumberLike() && !a[0].isEmpty() ? a[0].number(0) : -1, a[1], a[2]);
            return {};
        };
    };
    const std::pair<const char*, std::pair<Callback, int>> locals[] = {
        {"checkboxOverlay_Callback", {checkboxOverlay_Callback, 408}},
        {"cmdGraph_Callback", {cmdGraph_Callback, 1023}},
    };
    for (const auto& [name, def] : locals)
        rt::registerLocalFunction(
            kViewerModule,
            {name, entry(def.first), 3, 0, std::string(kViewerModule) + "/" + name, def.second});
}

}  // namespace kelvara::hdfviewer_detail
