// The graphics system's faults, met as a program or a script meets them: each raises its fixed
// message with its own identifier, and the pair becomes the runtime's last error.
#include "platform/graphics/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/support/named_error.h"

namespace pg = platform::graphics;
using kelvara::testing::expectRaises;
using kelvara::testing::NamedError;
using platform::runtime::Args;
using platform::runtime::lastError;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// Gives each test a freshly started graphics system with an empty user script, so handles and
// queued steps do not pass from one test to the next.
class GraphicsErrors : public ::testing::Test {
  protected:
    // Batch mode is switched off explicitly because it changes the outcome: in batch mode uiwait
    // on a hidden window returns instead of raising, and the fault expected of it below would not
    // occur.
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        pg::setBatchMode(false);
    }
    void TearDown() override { pg::stopGraphics(); }
};

}  // namespace

// The rows share one figure, one axes and one text and run in order, so each refused call must
// leave these objects as they were for the rows after it.
TEST_F(GraphicsErrors, ObjectsHandlesAndProperties) {
    const double fig = pg::create("figure", {{"Name", Value("Main")}, {"Visible", Value("on")}});
    const double ax = pg::create("axes", {{"Parent", Value(fig)}});
    const double label = pg::create("text", {{"Parent", Value(ax)}});
    // Each row gives a description for failure output, the action, the exact message and the
    // identifier. The actions are only stored here; they run in the loop below, which is why they
    // capture the handles by value.
    const NamedError faults[] = {
        {"an unknown type", [] { pg::create("widget"); }, "Unknown graphics object type 'widget'.",
         "Zorvat:graphics:unknownType"},
        {"a deleted handle", [] { (void)pg::get(12345.0, "Name"); }, "Invalid handle",
         "Zorvat:graphics:invalidHandle"},
        {"closing what is no figure", [ax] { pg::close(ax); }, "Invalid figure handle.",
         "Zorvat:graphics:invalidFigure"},
        {"a property the type lacks", [fig] { pg::set(fig, "Colour", Value("r")); },
         "There is no 'Colour' property of the 'figure' class.", "Zorvat:graphics:unknownProperty"},
        {"reading a property the type lacks", [ax] { (void)pg::get(ax, "Bogus"); },
         "There is no 'Bogus' property of the 'axes' class.", "Zorvat:graphics:unknownProperty"},
        {"a root default of no property", [] { (void)pg::get(pg::kRoot, "DefaultNothing"); },
         "There is no 'DefaultNothing' property of the root.",
         "Zorvat:graphics:unknownRootProperty"},
        {"a number for a text", [fig] { pg::set(fig, "Name", Value(3.0)); },
         "Bad value for figure property 'Name': a text is expected.", "Zorvat:graphics:badValue"},
        {"a parent that is no handle",
         [] {
             // A text cannot be a handle at all, so this is a bad value. A real handle of an
             // unsuitable type, as in the rows for the root and the label, gets the wrongParent
             // identifier instead.
             pg::create("axes", {{"Parent", Value("x")}});
         },
         "Bad value for axes property 'Parent': a valid handle is expected.",
         "Zorvat:graphics:badValue"},
        {"a read-only property", [fig] { pg::set(fig, "Type", Value("axes")); },
         "Attempt to modify the read-only figure property 'Type'.", "Zorvat:graphics:readOnly"},
        {"a control in the root",
         [] {
             // The root is a valid handle, so the value passes as a handle and the refusal comes
             // from the pairing of child and parent types.
             pg::create("uicontrol", {{"Parent", Value(pg::kRoot)}});
         },
         "A uicontrol object cannot be a child of a root object.", "Zorvat:graphics:wrongParent"},
        {"moved under a wrong parent", [ax, label] { pg::set(ax, "Parent", Value(label)); },
         "A axes object cannot be a child of a text object.", "Zorvat:graphics:wrongParent"},
        {"an empty parent", [ax] { pg::set(ax, "Parent", Value()); },
         "The Parent of a axes cannot be empty.", "Zorvat:graphics:emptyParent"},
        {"an axes as current figure", [ax] { pg::set(pg::kRoot, "CurrentFigure", Value(ax)); },
         "The root's CurrentFigure must be a figure.", "Zorvat:graphics:currentFigure"},
        {"a figure as current axes", [fig] { pg::set(fig, "CurrentAxes", Value(fig)); },
         "The CurrentAxes of a figure must be an axes of it.", "Zorvat:graphics:currentAxes"},
        {"a number for a property name", [] { (void)pg::propertyList(Args{Value(1.0)}); },
         "Property names must be texts.", "Zorvat:graphics:propertyName"},
        {"a name without its value", [] { (void)pg::propertyList(Args{Value("Name")}); },
         "Property/value pairs must come in pairs.", "Zorvat:graphics:propertyPairs"},
        {"a record that is no struct", [] { (void)pg::propertyList(Value(1.0)); },
         "A property record must be a struct.", "Zorvat:graphics:propertyRecord"},
        {"a text's rectangle", [label] { (void)pg::pixelPosition(label); },
         "A text has no rectangle.", "Zorvat:graphics:noRectangle"},
        {"deleting the root", [] { pg::deleteObject(pg::kRoot); },
         "The root object cannot be deleted.", "Zorvat:graphics:deleteRoot"},
        {"waiting on a hidden window",
         [] {
             // The figure is made inside the action and hidden from the start. The wait must raise
             // at once, since no step is queued that could end it, and the message takes the
             // window's name from the Name property.
             pg::uiwait(pg::create("figure", {{"Name", Value("Tare")}, {"Visible", Value("off")}}));
         },
         "uiwait: the window 'Tare' is not shown, so no one can answer it.",
         "Zorvat:graphics:waitOnHidden"},
    };
    // Every row is checked for both message and identifier, because several rows share an
    // identifier and only the message tells them apart.
    for (const auto& f : faults) expectRaises(f);
    // A callback's error does not escape the event: it is printed, and the last error is its.
    const double b =
        pg::create("uicontrol", {{"Parent", Value(fig)}, {"Callback", Value("a = b + 1;")}});
    // The capture has to exist before the callback runs, or the printed error would miss it.
    platform::runtime::CapturePrint out;
    // The callback's text is an assignment the system does not support, so evaluating it fails.
    // The call must still return normally: an exception here would end the test before the checks
    // below.
    pg::runCallback(b, "Callback");
    EXPECT_EQ(
        out.text(),
        "Error while evaluating uicontrol Callback: Unsupported callback text 'a = b + 1;'.\n");
    // The last error carries the identifier for callback faults, while the printed line adds which
    // object type and which property were being evaluated.
    EXPECT_EQ(lastError().identifier, "Zorvat:graphics:callback");
}

// No display view is attached in these tests, so exporting and printing must raise rather than do
// nothing. The remaining rows feed plots and dialogs arguments that each break one rule.
TEST_F(GraphicsErrors, DisplaysDialogsAndPlots) {
    const double fig = pg::create("figure", {{"Visible", Value("on")}});
    const double ax = pg::create("axes", {{"Parent", Value(fig)}});
    const NamedError faults[] = {
        {"an image without a display", [fig] { pg::exportPng(fig, "/tmp/never.png"); },
         "Cannot export '/tmp/never.png': image export needs a display view.",
         "Zorvat:graphics:noDisplay"},
        {"printing without a display", [fig] { pg::printFigure(fig); },
         "Printing needs a display view.", "Zorvat:graphics:noDisplay"},
        {"a message box's unknown mode", [] { pg::msgbox({"Saved."}, "Save", "none", "often"); },
         "The create mode of a message box is 'modal', 'non-modal' or 'replace'.",
         "Zorvat:graphics:createMode"},
        {"a colour map of two columns",
         [fig] {
             // One row of two values has two columns, so the shape is refused before the values
             // matter; both 1 and 2 could not pass the range rule either.
             pg::colormap(fig, Value::row({1, 2}));
         },
         "A colour map is a matrix of three columns.", "Zorvat:plot:colormapShape"},
        {"a colour map beyond 1",
         [fig] {
             // Three columns satisfy the shape rule, so only the last value, 2, is at fault: 0 and
             // 0.5 lie within 0 to 1.
             pg::colormap(fig, Value::row({0, 0.5, 2}));
         },
         "Colour map values lie in 0 to 1.", "Zorvat:plot:colormapRange"},
        {"a surface of five arrays",
         [] {
             // The same valid matrix is used five times so that the count alone is wrong. Accepted
             // counts are one (Z), two (Z, C), three (X, Y, Z) and four (X, Y, Z, C).
             const Value z = Value::zeros(2, 2);
             pg::surface({z, z, z, z, z});
         },
         "Surface data must be Z, or X, Y and Z, optionally followed by C.",
         "Zorvat:plot:surfaceArguments"},
        {"a surface of a cell", [] { pg::surface({Value::cellRow({Value(1.0)})}); },
         "Surface Z data must be a numeric matrix.", "Zorvat:plot:surfaceData"},
        {"an unknown line style",
         [ax] {
             // The two vectors match in length, which leaves the style text as the only fault.
             pg::plot(ax, Value::row({1, 2}), Value::row({1, 2}), "q");
         },
         "Invalid line style 'q'.", "Zorvat:plot:lineSpec"},
        {"vectors of two lengths",
         [ax] {
             // Two x values against three y values: the lengths are compared, and neither vector
             // is cut or repeated to fit.
             pg::plot(ax, Value::row({1, 2}), Value::row({1, 2, 3}));
         },
         "Vectors must be the same lengths.", "Zorvat:plot:vectorLengths"},
        {"a text as plot data",
         [ax] {
             // The text has two characters for two y values, so a length check could not catch it;
             // the type of the data has to be tested.
             pg::plot(ax, Value("ab"), Value::row({1, 2}));
         },
         "Plot data must be numeric.", "Zorvat:plot:dataNotNumeric"},
        {"date ticks on z", [ax] { pg::datetick(ax, 'z', "HH:MM"); },
         "Date ticks are drawn on the x or the y axis.", "Zorvat:plot:dateAxis"},
        {"an unknown date format", [] { (void)pg::dateFormat(99); },
         "Unsupported date format number 99.", "Zorvat:plot:dateFormat"},
    };
    for (const auto& f : faults) expectRaises(f);
}

// Covers the loader's three ways to fail on a file: it is absent, it is JSON with wrong content,
// or it is no JSON at all. Each has its own identifier.
TEST_F(GraphicsErrors, LayoutFiles) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("kelvara_graphics_errors_" + std::to_string(::getpid()));
    // The folder must exist before the streams below open their files, since an ofstream does not
    // create directories and reports the failure only in its state.
    fs::create_directories(folder);
    const fs::path broken = folder / "broken.fig", wrong = folder / "wrong.fig";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the loader reads it.
    std::ofstream(broken) << "{ not json";
    // The format is right and the version wrong. The empty object list would be refused as well,
    // so the expected message also shows that the version is reported first.
    std::ofstream(wrong) << R"({"format": "kelvara-layout", "version": 2, "objects": []})";
    const std::string missing = (folder / "missing.fig").string();
    // These actions capture by reference, which holds because the loop runs them while the paths
    // are still in scope.
    const NamedError faults[] = {
        {"a missing file in a named folder", [&] { pg::loadLayout(missing); },
         "Layout file '" + missing + "' was not found.", "Zorvat:layout:notFound"},
        {"a file of the wrong version", [&] { pg::loadLayout(wrong.string()); },
         "Layout file '" + wrong.string() + "': version: must be 1", "Zorvat:layout:invalid"},
    };
    for (const auto& f : faults) expectRaises(f);
    // The parser's own words follow; what is ours is the start and the identifier.
    try {
        pg::loadLayout(broken.string());
        ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: a result of 0 means the message begins with these words.
        EXPECT_EQ(e.message().rfind("Layout file '" + broken.string() + "' is not valid JSON: ", 0),
                  0u)
            << e.message();
        EXPECT_EQ(e.identifier(), "Zorvat:layout:notJson");
    }
    fs::remove_all(folder);
}

// What a script names that is not there, and what it asks that a person could not do, are told
// apart by their identifiers.
TEST_F(GraphicsErrors, TheScriptedUser) {
    const double fig = pg::create("figure", {{"Name", Value("Main")}, {"Visible", Value("on")}});
    // The window is visible and only the button is disabled, so a refusal can come from nothing
    // but the Enable property.
    const double ok = pg::create("uicontrol", {{"Parent", Value(fig)},
                                               {"Style", Value("pushbutton")},
                                               {"Tag", Value("OK")},
                                               {"Enable", Value("off")}});
    // These calls act at once instead of queueing a step, so their errors reach the caller
    // directly and no wait is needed to run them.
    const NamedError faults[] = {
        {"no such control", [] { (void)pg::ScriptedUser::findControl("Apply"); },
         "Scripted user: no control 'Apply' in any open window.", "Zorvat:scriptedUser:notFound"},
        {"a deleted control",
         [] {
             // Creating and deleting a figure yields a handle that was valid once, so the press
             // meets an object that is gone rather than a number never handed out.
             const double f = pg::create("figure");
             pg::deleteObject(f);
             pg::ScriptedUser::pressNow(f);
         },
         "Scripted user: the control no longer exists.", "Zorvat:scriptedUser:notFound"},
        {"a disabled control", [ok] { pg::ScriptedUser::pressNow(ok); },
         "Scripted user: the control 'OK' is not enabled.", "Zorvat:scriptedUser:cannot"},
        {"scrolling a button", [ok] { pg::ScriptedUser::scrollNow(ok, 1); },
         "Scripted user: the control 'OK' is no list to scroll.", "Zorvat:scriptedUser:cannot"},
    };
    for (const auto& f : faults) expectRaises(f);
}
