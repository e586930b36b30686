// A viewer window built by hand for the Graph command: the tagged controls the command reads,
// the one axes, and the application data "file" and "GraphData" a test sets as it needs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/editors/hdfviewer_graph.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/errors.h"

namespace kelvara::testing {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

// Stands in for the viewer window so that the Graph command can run without opening the real
// viewer. SetUp builds a figure, its axes and the tagged controls, and collects their handles by
// tag. A test then stores graph data and list choices, calls graph(), and reads back what the
// command left in the axes. State passes between test and command through the graphics objects and
// the figure's application data, so choices made for one graph still stand for the next until a
// test sets them again.
inline std::vector<double> numbersIn(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// A name as the graph shows it: every underscore escaped once.
inline std::string fixunderscoreOf(const std::string& name) {
    // TILT_X becomes TILT\_X. Backslashes already in the name are copied unchanged, so pass the
    // raw name: a second pass would put another backslash before each underscore.
    std::string out;
    for (char c : name) {
        if (c == '_') out += '\\';
        out += c;
    }
    return out;
}

// The twelve fields of the graph data, in their order.
struct GraphDataFields {
    // A field left unset stays a default Value, which is how a test describes a table without
    // depths.
    Value data, timetag2, datetag, depth, units, wavelengths, tiltaxis, variables, coefficients;
    std::string name, instrumentType, level = "2";
    Value record() const {
        return Value::record({{"data", data},
                              {"timetag2", timetag2},
                              {"datetag", datetag},
                              {"depth", depth},
                              {"units", units},
                              {"wavelengths", wavelengths},
                              {"tiltaxis", tiltaxis},
                              {"variables", variables},
                              {"coefficients", coefficients},
                              {"name", Value(name)},
                              {"instrumentType", Value(instrumentType)},
                              {"level", Value(level)}});
    }
};

class ViewerGraphWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        // Answers still queued from an earlier test could otherwise be given to this test's
        // message boxes.
        pg::scriptedUser().clear();
        fig = pg::create("figure", {{"Tag", Value("hdfViewer")},
                                    {"Position", Value::row({50, 50, 800, 560})},
                                    {"Color", Value::row({1, 1, 1})}});
        axes = pg::create("axes", {{"Parent", Value(fig)},
                                   {"Tag", Value("viewerAxes")},
                                   {"Units", Value("pixels")},
                                   {"Position", Value::row({300, 80, 460, 400})}});
        handles = Value::record({{"hdfViewer", Value(fig)}, {"viewerAxes", Value(axes)}});
        const std::pair<const char*, const char*> controls[] = {
            {"checkboxOverlay", "checkbox"},   {"radio2DGraph", "radiobutton"},
            {"radio3DGraph", "radiobutton"},   {"listboxRangeIndVar", "listbox"},
            {"listboxRangeDepVar", "listbox"}, {"textRangeIndVar", "text"},
            {"textRangeDepVar", "text"},       {"listboxIndVar", "listbox"},
            {"listboxDepVar", "listbox"},      {"checkboxGrid", "checkbox"},
            {"checkboxZoom", "checkbox"},      {"checkboxRotate", "checkbox"}};
        // Controls are 20 pixels high and 40 apart, so the twelve start at 10, 50, up to 450 and
        // all fit in the figure's height of 560.
        double bottom = 10;
        for (const auto& [tag, style] : controls) {
            const double h =
                pg::create("uicontrol", {{"Parent", Value(fig)},
                                         {"Style", Value(style)},
                                         {"Tag", Value(tag)},
                                         {"Position", Value::row({10, bottom, 250, 20})}});
            bottom += 40;
            // The field name equals the control's tag, which is what control() looks up.
            handles.setField(tag, Value(h));
        }
        set("radio2DGraph", 1.0);
        setFile("cast_01_L2.hdf", "2");
    }
    void TearDown() override { pg::stopGraphics(); }

    double control(const char* tag) const { return handles.field(tag).scalarValue(); }
    void set(const char* tag, double value) { pg::set(control(tag), "Value", Value(value)); }
    // A list's rows and chosen rows (1-based).
    void list(const char* tag, const std::vector<std::string>& rows,
              const std::vector<double>& chosen) {
        // An empty list is stored as an empty string instead of a character matrix. Max follows
        // the number of rows, and Value takes all the chosen rows at once.
        pg::set(control(tag), {{"String", rows.empty() ? Value::str("") : Value::charMatrix(rows)},
                               {"Max", Value(static_cast<double>(rows.size()))},
                               {"Value", Value::row(chosen)}});
    }
    void setFile(const std::string& name, const std::string& level) {
        pg::setappdata(fig, "file",
                       Value::record({{"name", Value(name)},
                                      {"cruiseId", Value("AMT_15")},
                                      {"fileDate", Value("Wed Jun 15 10:20:30 2005")},
                                      {"fileLevel", Value(level)}}));
    }
    // The table's name also becomes the one chosen row of the dependent list, so list and data
    // agree. The range lists are left alone; a test that needs other ranges sets them itself.
    void setGraphData(const GraphDataFields& g) {
        pg::setappdata(fig, "GraphData", g.record());
        list("listboxDepVar", {g.name}, {1});
    }
    // Sets both buttons, because the ones made in SetUp have no callback that would clear one when
    // the other is set.
    void choose2D(bool twoD) {
        set("radio2DGraph", twoD ? 1 : 0);
        set("radio3DGraph", twoD ? 0 : 1);
    }
    void graph() { hdfviewer_detail::cmdGraph_Callback(-1, Value(), handles); }

    // Tests index the result in drawing order, with the first line drawn at 0.
    std::vector<double> lines() const { return pg::findall(axes, {{"Type", Value("line")}}); }
    std::vector<double> surfaces() const { return pg::findall(axes, {{"Type", Value("surface")}}); }
    std::string labelOf(const char* which) const {
        // The axes property holds the handle of a separate text object, so the text takes two
        // reads.
        return pg::get(pg::get(axes, which).scalarValue(), "String").text();
    }
    double labelSize(const char* which) const {
        return pg::get(pg::get(axes, which).scalarValue(), "FontSize").scalarValue();
    }
    std::vector<double> x(double line) const { return numbersIn(pg::get(line, "XData")); }
    std::vector<double> y(double line) const { return numbersIn(pg::get(line, "YData")); }

    double fig = -1, axes = -1;
    Value handles;
};

}  // namespace kelvara::testing
