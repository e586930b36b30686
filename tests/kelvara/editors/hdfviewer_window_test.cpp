// The level-file viewer headless: opened from the main window, its callbacks reached through
// the window's main function, the File and Attributes menus and the graph option boxes.
#include <functional>
#include <optional>
#include <set>

#include "kelvara/app/main_window.h"
#include "kelvara/editors/attributeviewer.h"
#include "kelvara/editors/hdfviewer.h"
#include "platform/runtime/builtins_text.h"
#include "tests/kelvara/app/window_test_support.h"
#include "tests/kelvara/editors/hdfviewer_window_support.h"

namespace kelvara::testing {
namespace {

// Fixture for the viewer tests. Controls are found by tag on each call instead of being cached, so
// the helpers still fit after the window has been closed and opened again. A typical test sets a
// control's property, runs its callback as a click would, and reads the result back from the
// controls or from the window's "file" and "overlayMode" data. Dialogs and boxes open inside a
// callback, so their answers are queued on the scripted user first; pending() at 0 afterwards
// proves that each queued answer was used.
class Viewer : public WindowTest {
  protected:
    // Swaps the global attribute-viewer hook for a recorder, so the attribute items can be checked
    // without opening their window. The lambda holds `this`, so the hook must not outlive the
    // fixture; TearDown puts the earlier one back.
    void SetUp() override {
        WindowTest::SetUp();
        attributeViewerFunction() = [this](const std::vector<std::string>& names,
                                           const std::vector<std::string>& values,
                                           const std::string& title) {
            // Flattens a call into one list: names, then values, then the title. One attribute
            // FRAME_TYPE with the value ShutterLight gives three entries. The title is pushed
            // last, so back() is the title even when there are no attributes.
            std::vector<std::string> call = names;
            call.insert(call.end(), values.begin(), values.end());
            call.push_back(title);
            attributeCalls.push_back(call);
        };
    }
    // Undoes SetUp in reverse order: the hook goes back first, then the base class clears up.
    void TearDown() override {
        attributeViewerFunction() = savedAttributeViewer_;
        WindowTest::TearDown();
    }
    // Gives -1 when no viewer is open and also when more than one is, so a test that finds a
    // handle here has shown that the window is the only one of its kind.
    double viewer() const {
        const auto f = pg::findall(pg::kRoot, {{"Tag", Value("hdfViewer")}});
        return f.size() == 1 ? f.front() : -1;
    }
    // First object with the tag below the viewer, or -1 if there is none. The search starts at the
    // handle from viewer(), so it is meant for use while a viewer is open.
    double control(const char* tag) const {
        const auto f = pg::findall(viewer(), {{"Tag", Value(tag)}});
        return f.empty() ? -1 : f.front();
    }
    // The handle record stored with the window. Callbacks called by hand take it as their last
    // argument, and it is fetched afresh because a reopened window has its own.
    Value handles() const { return rt::feval("guidata", 1, {Value(viewer())})[0]; }
    double value(const char* tag) const { return pg::get(control(tag), "Value").number(0); }
    std::vector<std::string> rows(const char* tag) const { return listRows(control(tag)); }
    // The whole selection of a list, where value() gives a single number. The Value is held in a
    // local so that both iterators come from the same object.
    std::vector<double> values(const char* tag) const {
        const Value v = pg::get(control(tag), "Value");
        return std::vector<double>(v.numbers().begin(), v.numbers().end());
    }
    // Lower-cased, so tests can compare with "on" and "off" whatever case the property holds.
    std::string enable(const char* tag) const {
        return rt::lower(pg::get(control(tag), "Enable").text());
    }
    // Runs a callback as the window's controls do: through the main function.
    void callback(const char* name, const char* tag) {
        // Passes the name, the control, an empty event and the handle record. All three arguments
        // after the name are needed: with only two, the main function opens the window and runs no
        // callback.
        hdfviewer(0, {Value(name), Value(control(tag)), Value(), handles()});
    }
    // The value is set before the callback runs, as when a user clicks and the control toggles
    // itself first. Clicking a radio button that is already selected is therefore written
    // click(tag, 0): the callback finds it cleared.
    void click(const char* tag, double v) {
        pg::set(control(tag), "Value", Value(v));
        pg::runCallback(control(tag), "Callback");
    }
    // File > New through the file-selection dialog, answered as a user would: the folder, the
    // files at `indices` (from 1, in the dialog's order), Add and OK; then, with `boxes`, the
    // box that may follow, noted there, after `meanwhile` looked at the window.
    void newFiles(const fs::path& folder, std::vector<double> indices,
                  std::vector<std::string>* boxes = nullptr, std::function<void()> meanwhile = {}) {
        // The steps are queued in the order in which they will be needed and run only once the
        // menu callback at the end opens the dialog. Queuing them after that callback would leave
        // the dialog without an answer.
        pg::scriptedUser().chooseFolder(folder.string()).then([indices] {
            pg::set(pg::ScriptedUser::findControl("listbox1"), "Value", Value::row(indices));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
        });
        // Queued ahead of the box's answer, so it runs while the box is still open and sees the
        // window as the user would at that moment.
        if (meanwhile) pg::scriptedUser().then(meanwhile);
        if (boxes) answerNextBox(*boxes);
        pg::runCallback(control("menuFileNew"), "Callback");
    }
    // A file structure as the reader leaves it: two groups, the second with tables that the
    // dependent-variable list leaves out before the one it shows.
    static Value fileRecord() {
        // Builds one table with the same three fields as the struct array it is stored in.
        // attrNames and attrValues run in parallel: the value at a position belongs to the name at
        // that position.
        auto table = [](const char* name, std::vector<std::string> names,
                        std::vector<Value> values) {
            return Value::record({{"name", Value(name)},
                                  {"attrNames", Value::cellstrRow(names)},
                                  {"attrValues", Value::cellRow(std::move(values))}});
        };
        // Starts with no elements but with its field names set, and then grows by one element for
        // each table.
        Value ed = Value::structArray(1, 0, {"name", "attrNames", "attrValues"});
        ed.setStructElement(0, table("DATETAG", {"units"}, {Value("yyyyddd")}));
        ed.setStructElement(1, table("TIMETAG2", {"units"}, {Value("hhmmssmmm")}));
        // Holds one text and one numeric attribute, so the attribute items must also turn a row of
        // numbers into text. It is the third table but the first one the dependent-variable list
        // shows.
        ed.setStructElement(2, table("ES_HYPER", {"units", "wavelengths"},
                                     {Value("uW/cm^2/nm"), Value::row({400.5, 402})}));
        Value groups = Value::structArray(1, 0, {"name", "attrNames", "attrValues", "sensor"});
        // A group with no attributes and no tables, for the empty case: its attribute item should
        // pass on nothing but a title.
        groups.setStructElement(0, Value::record({{"name", Value("GPS")},
                                                  {"attrNames", Value::cell(1, 0)},
                                                  {"attrValues", Value::cell(1, 0)},
                                                  {"sensor", Value::structArray(1, 0, {"name"})}}));
        groups.setStructElement(
            1, Value::record({{"name", Value("Reference")},
                              {"attrNames", Value::cellstrRow({"FRAME_TYPE"})},
                              {"attrValues", Value::cellRow({Value("ShutterLight")})},
                              {"sensor", ed}}));
        return Value::record(
            {{"name", Value("cast_L2.hdf")},
             {"cruiseId", Value("Survey")},
             {"fileDate", Value("Thu Jun 15 12:34:56 2005")},
             {"fileLevel", Value("2")},
             {"attrNames", Value::cellstrRow({"CRUISE-ID", "TIME-STAMP"})},
             {"attrValues", Value::cellRow({Value("Survey"), Value("Thu Jun 15 2005")})},
             {"sensorGroup", groups}});
    }

    // Texts of the boxes answered so far, oldest first. Answers are appended, so a test that
    // counts boxes per step must clear this or allow for the earlier ones.
    std::vector<std::string> boxes;
    // One entry for each call of the recorder set in SetUp, in call order.
    std::vector<std::vector<std::string>> attributeCalls;
    // Initialised when the fixture is constructed, before SetUp replaces the hook, so it holds the
    // hook that was there before the test.
    AttributeViewerFunction savedAttributeViewer_ = attributeViewerFunction();
};

// Loads the layout by itself, without the viewer's opening code, and checks both directions of the
// contract between the two: each callback named in the layout must exist as a local function, and
// each tag the code relies on must exist in the layout.
TEST_F(Viewer, EveryCallbackTheLayoutBindsIsALocalOfTheWindow) {
    const auto loaded = pg::loadLayout("hdfviewer.fig");
    ASSERT_EQ(loaded.handles.size(), 1u);
    std::set<std::string> tags, missing;
    for (double h : pg::findall(loaded.handles[0])) {
        tags.insert(pg::get(h, "Tag").text());
        for (const char* prop : {"Callback", "CreateFcn", "DeleteFcn"}) {
            // Only controls and menus are asked for Callback. Objects of other types are checked
            // for CreateFcn and DeleteFcn alone.
            const std::string type = pg::typeOf(h);
            if (type != "uicontrol" && type != "uimenu" && std::string(prop) == "Callback")
                continue;
            const Value cb = pg::get(h, prop);
            // A bound callback is a record naming the main function and the local one; a property
            // that holds anything else is not bound and is skipped.
            if (!cb.isStruct()) continue;
            EXPECT_EQ(cb.field("function").text(), "hdfviewer");
            // Missing names are gathered in a set instead of failing at once, so a function shared
            // by several objects counts once and the walk covers the whole layout.
            if (!rt::findLocalFunction("hdfviewer", cb.field("callback").text()))
                missing.insert(cb.field("callback").text());
        }
    }
    // The graph button and the overlay box belong to the graph command.
    for (const char* graph : {"cmdGraph_Callback", "checkboxOverlay_Callback"})
        if (!rt::findLocalFunction("hdfviewer", graph)) missing.erase(graph);
    // The message is evaluated only when the check fails, which is when the set has a first
    // element to read.
    EXPECT_TRUE(missing.empty()) << *missing.begin();
    for (const char* tag : {"hdfViewer",
                            "popupFileSelector",
                            "listboxGroups",
                            "listboxDepVar",
                            "listboxIndVar",
                            "listboxRangeIndVar",
                            "listboxRangeDepVar",
                            "radio2DGraph",
                            "radio3DGraph",
                            "checkboxOverlay",
                            "checkboxGrid",
                            "checkboxRotate",
                            "checkboxZoom",
                            "checkboxAllFieldsIndVar",
                            "checkboxAllFieldsDepVar",
                            "txtCruiseId",
                            "txtFileDate",
                            "txtFileLevel",
                            "textRangeIndVar",
                            "textRangeDepVar",
                            "viewerAxes",
                            "cmdGraph",
                            "menuFileNew",
                            "menuFileSaveAs",
                            "menuFilePrint",
                            "menuFileExit",
                            "menuAttrHDFFile",
                            "menuAttrSensorGroup",
                            "menuAttrSensorDataTable"})
        EXPECT_TRUE(tags.count(tag)) << tag;
    // The loaded window carries the tag that viewer() searches for, so it is deleted once its tags
    // have been checked.
    pg::deleteObject(loaded.handles[0]);
}

// Follows one viewer through opening, opening again, exit and a fresh opening, all by the main
// window's menu item. Opening again must reuse the same window and reset only part of it.
TEST_F(Viewer, ToolsMenuOpensOneViewerAndBringingItBackResetsOnlyTheSixControls) {
    makeDataFolder({"Ship"}, {"Ocean"}, "Ship", "Ocean");
    openMainWindow();
    const double main = rt::getGlobal("FIGURE").scalarValue();
    // at(0) throws if the menu item is missing, which ends the test here instead of running a
    // callback on a bad handle.
    const double item = pg::findall(main, {{"Tag", Value("menuToolsHDFViewer")}}).at(0);
    EXPECT_EQ(pg::get(item, "Enable").text(), "on");
    pg::runCallback(item, "Callback");
    ASSERT_NE(viewer(), -1);
    EXPECT_EQ(pg::get(viewer(), "Visible").text(), "on");
    EXPECT_EQ(value("radio2DGraph"), 1);
    EXPECT_EQ(value("radio3DGraph"), 0);
    EXPECT_EQ(enable("checkboxOverlay"), "on");
    for (const char* box : {"checkboxGrid", "checkboxRotate", "checkboxZoom"})
        EXPECT_EQ(enable(box), "off") << box;
    EXPECT_TRUE(pg::getappdata(viewer(), "file").isEmpty());
    // At the top edge of the screen, centred.
    const Value position = pg::get(viewer(), "Position");
    // Positions are left, bottom, width and height, so the screen's width and height are the
    // elements at 2 and 3.
    const Value screenSize = pg::get(pg::kRoot, "ScreenSize");
    const auto pos = position.numbers();
    const auto screen = screenSize.numbers();
    // Compares the centre of the window with the centre of the screen. A window 800 wide on a
    // screen 1200 wide would have to start near 200, since 200 + 400 = 600; the tolerance is 10.
    EXPECT_NEAR(pos[0] + pos[2] / 2, screen[2] / 2, 10);
    // Bottom plus height is the window's top edge, which must lie less than 80 below the top of
    // the screen.
    EXPECT_GT(pos[1] + pos[3], screen[3] - 80);

    // Changed state, a loaded file and a moved window: the second opening resets the six
    // controls and the place, and keeps the rest.
    const double first = viewer();
    // Each control is put in the state opposite to the one an opening gives it. Otherwise the
    // checks after the second opening would pass even if nothing had been reset.
    pg::set(control("radio2DGraph"), "Value", Value(0.0));
    pg::set(control("radio3DGraph"), "Value", Value(1.0));
    pg::set(control("checkboxOverlay"), "Enable", Value("off"));
    pg::set(control("checkboxGrid"), "Enable", Value("on"));
    // Zoom gets both a new Enable and a tick, to tell the two apart: the second opening locks the
    // box again but leaves its Value at 1.
    pg::set(control("checkboxZoom"), {{"Enable", Value("on")}, {"Value", Value(1.0)}});
    pg::set(control("listboxGroups"), "String", Value::charMatrix({"GPS", "Reference"}));
    pg::setappdata(viewer(), "file", fileRecord());
    // Only the corner moves; width and height stay, so the place checked afterwards depends on the
    // reset alone.
    pg::set(viewer(), "Position", Value::row({5, 5, pos[2], pos[3]}));
    pg::runCallback(item, "Callback");
    // The same handle shows that the window was brought back, not deleted and built anew.
    EXPECT_EQ(viewer(), first);
    EXPECT_EQ(value("radio2DGraph"), 1);
    EXPECT_EQ(value("radio3DGraph"), 0);
    EXPECT_EQ(enable("checkboxOverlay"), "on");
    EXPECT_EQ(enable("checkboxGrid"), "off");
    EXPECT_EQ(enable("checkboxZoom"), "off");
    EXPECT_EQ(value("checkboxZoom"), 1);
    EXPECT_EQ(pg::get(control("listboxGroups"), "String").rows(), 2u);
    EXPECT_FALSE(pg::getappdata(viewer(), "file").isEmpty());
    EXPECT_EQ(pg::get(viewer(), "Position").numbers()[1], pos[1]);

    // Exit closes the viewer alone; the next opening starts without a file.
    pg::runCallback(control("menuFileExit"), "Callback");
    EXPECT_EQ(viewer(), -1);
    EXPECT_TRUE(pg::isHandle(main));
    // The loaded file is stored on the window itself and goes with it, so this opening must find
    // no file, unlike the second opening above.
    pg::runCallback(item, "Callback");
    ASSERT_NE(viewer(), -1);
    EXPECT_TRUE(pg::getappdata(viewer(), "file").isEmpty());
}

// Checks the main function's dispatch: how it counts results and arguments before it calls a local
// function, and what it does with calls that fall short of a full callback.
TEST_F(Viewer, CallsWithTooManyArgumentsFailBeforeTheFunctionRuns) {
    EXPECT_TRUE(hdfviewer(0, {}).empty());
    const Value h = handles();
    const Value fig(viewer());
    // Returns the message of a runtime error, or "no error" if the call went through. An exception
    // of another type is not caught and fails the test. The order of arguments and result count is
    // the reverse of hdfviewer's own.
    auto failure = [](const Args& args, int nargout) {
        try {
            hdfviewer(nargout, args);
        } catch (const rt::RuntimeError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    // Builds the full expected text, in which the function name occurs twice. With
    // menuFile_Callback, 224 and "outputs (0)" it says Line: 224 and ends in "more than the
    // declared number of outputs (0)."
    auto message = [](const std::string& fn, int line, const std::string& what) {
        return "Run-time Error: File: hdfviewer/" + fn + " Line: " + std::to_string(line) +
               " Column: 1 The function \"hdfviewer/" + fn +
               "\" was called with more than the declared number of " + what + ".";
    };
    // A marker on the window: it must read the same after the refused File > New call, as a sign
    // that the callback's body did not touch it.
    pg::setappdata(viewer(), "overlayMode", Value("just on"));
    // Four arguments follow the name where the function declares three. The line numbers in these
    // messages are part of the expected text and have to match the ones the viewer reports.
    EXPECT_EQ(failure({Value("menuFileNew_Callback"), fig, Value(), h, Value(1.0)}, 0),
              message("menuFileNew_Callback", 228, "inputs (3)"));
    EXPECT_EQ(pg::getappdata(viewer(), "overlayMode").text(), "just on");
    EXPECT_EQ(failure({Value("checkboxZoom_Callback"), fig, Value(), h, Value(1.0)}, 0),
              message("checkboxZoom_Callback", 397, "inputs (3)"));
    EXPECT_EQ(failure({Value("hdfviewer_OutputFcn"), fig, Value(), h, Value(1.0)}, 0),
              message("hdfviewer_OutputFcn", 58, "inputs (3)"));
    // Here the arguments fit but one result is asked of a function that declares none.
    EXPECT_EQ(failure({Value("hdfviewer_OpeningFcn"), fig, Value(), h}, 1),
              message("hdfviewer_OpeningFcn", 43, "outputs (0)"));
    EXPECT_EQ(failure({Value("menuFile_Callback"), fig, Value(), h}, 1),
              message("menuFile_Callback", 224, "outputs (0)"));
    // Results are checked before arguments.
    EXPECT_EQ(failure({Value("menuFile_Callback"), fig, Value(), h, Value(1.0)}, 1),
              message("menuFile_Callback", 224, "outputs (0)"));
    // The opening function takes and ignores any further arguments.
    EXPECT_EQ(failure({Value("hdfviewer_OpeningFcn"), fig, Value(), h, Value(1.0), Value(2.0)}, 0),
              "no error");
    // A callback left without its handle record fails only when it reads it.
    EXPECT_EQ(failure({Value("menuFile_Callback"), fig, Value()}, 0), "no error");
    EXPECT_EQ(failure({Value("menuAttributes_Callback"), fig, Value()}, 0), "no error");
    // This callback does read the record, so an empty one makes it fail. Only the presence of an
    // error is checked, not its wording.
    EXPECT_NE(failure({Value("menuFileSaveAs_Callback"), fig, Value(1.0), Value()}, 0), "no error");

    // A name with only two further arguments opens (brings back) the window and runs nothing.
    pg::set(control("radio3DGraph"), "Value", Value(1.0));
    hdfviewer(0, {Value("menuFileExit_Callback"), fig, Value()});
    // The same handle shows that the exit callback named in the call did not run, since it would
    // have closed the window. The 3D button cleared below shows that the opening code did.
    ASSERT_EQ(viewer(), fig.number(0));
    EXPECT_EQ(value("radio3DGraph"), 0);
}

TEST_F(Viewer, WithNoFileLoadedEveryItemThatNeedsOneSaysSoAndDoesNothingElse) {
    hdfviewer(0, {});
    for (const char* item : {"menuFileSaveAs", "menuFilePrint", "menuAttrHDFFile",
                             "menuAttrSensorGroup", "menuAttrSensorDataTable"}) {
        // The answer is queued before each item and pending() is read after it, so an item that
        // stays silent is named in the failure instead of being hidden in the total count.
        answerNextBox(boxes);
        pg::runCallback(control(item), "Callback");
        EXPECT_EQ(pg::scriptedUser().pending(), 0u) << item;
    }
    ASSERT_EQ(boxes.size(), 5u);
    for (const auto& b : boxes)
        EXPECT_EQ(b,
                  "No HDF File Loaded: No HDF file is currently loaded. Select File -> New to "
                  "load HDF files.");
    // The attribute items must stop at the box and not go on to call the attribute viewer with
    // nothing to show.
    EXPECT_TRUE(attributeCalls.empty());
    // No save dialog was left behind, and the viewer is the only window.
    EXPECT_EQ(pg::children(pg::kRoot, true).size(), 1u);
}

TEST_F(Viewer, NewCancelledKeepsFilesOverlayAndTheLoadedFile) {
    hdfviewer(0, {});
    // The second entry is selected, not the first, so a callback that wrongly reset the selector
    // to 1 would be noticed.
    pg::set(control("popupFileSelector"),
            {{"String", Value::cellstrRow({"a_L2.hdf", "b_L2.hdf"})}, {"Value", Value(2.0)}});
    pg::setappdata(viewer(), "overlayMode", Value("just on"));
    pg::setappdata(viewer(), "file", fileRecord());
    // An empty folder answer stands for cancelling the dialog.
    pg::scriptedUser().chooseFolder("");
    pg::runCallback(control("menuFileNew"), "Callback");
    EXPECT_EQ(pg::get(control("popupFileSelector"), "String").cellTexts(),
              (std::vector<std::string>{"a_L2.hdf", "b_L2.hdf"}));
    EXPECT_EQ(value("popupFileSelector"), 2);
    EXPECT_EQ(pg::getappdata(viewer(), "overlayMode").text(), "just on");
    EXPECT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), "cast_L2.hdf");
}

TEST_F(Viewer, NewLoadsTheFirstChosenFileAndTheListsFollowEachChoice) {
    const fs::path folder = root_ / "levels";
    writeProfilerFile(folder / "cast01_L1b.hdf");
    writeProfilerFile(folder / "cast02_L1b.hdf");
    writeFile(folder / "notes.txt", "not offered");
    hdfviewer(0, {});
    // A New that succeeds must replace this with "none"; the cancelled New in the test above must
    // leave it alone.
    pg::setappdata(viewer(), "overlayMode", Value("just on"));
    // The real file-selection dialog, answered as a user would: folder, both files, OK.
    pg::scriptedUser().chooseFolder(folder.string()).then([] {
        const double offered = pg::ScriptedUser::findControl("listbox1");
        pg::set(offered, "Value", Value::row({1, 2}));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
    });
    pg::runCallback(control("menuFileNew"), "Callback");
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_EQ(rows("popupFileSelector"),
              (std::vector<std::string>{"cast01_L1b.hdf", "cast02_L1b.hdf"}));
    EXPECT_EQ(value("popupFileSelector"), 1);
    EXPECT_EQ(pg::getappdata(viewer(), "overlayMode").text(), "none");
    EXPECT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), "cast01_L1b.hdf");
    // The fixture file is written without its reference group, so two groups remain, in file
    // order.
    EXPECT_EQ(rows("listboxGroups"), (std::vector<std::string>{"Profiler", "GPS"}));
    EXPECT_EQ(rt::textOf(pg::get(control("txtCruiseId"), "String")), "Cruise ID: Survey");
    EXPECT_EQ(rt::textOf(pg::get(control("txtFileLevel"), "String")), "File Level: 1b");
    // The group also holds DATETAG, TIMETAG2 and PRES, which the dependent-variable list leaves
    // out, so ES is its only row.
    EXPECT_EQ(rows("listboxDepVar"), (std::vector<std::string>{"ES"}));
    EXPECT_EQ(rows("listboxIndVar"), (std::vector<std::string>{"Depth", "Time", "Wavelength"}));
    // One entry for each depth: the PRES table has the four rows 1.5, 4, 7.5 and 12.
    EXPECT_EQ(rows("listboxRangeIndVar").size(), 4u);
    // The depths go to the list as numbers, each shown as its own unpadded entry.
    EXPECT_TRUE(pg::get(control("listboxRangeIndVar"), "String").isNumberLike());
    // The dependent range lists the columns of the chosen table, here the two columns of ES.
    EXPECT_EQ(rows("listboxRangeDepVar"), (std::vector<std::string>{"412", "443"}));

    // The independent variable chosen stays chosen when the same table is chosen again; the
    // overlay goes on only while the choice holds.
    pg::set(control("listboxIndVar"), "Value", Value(2.0));
    // Choosing Time by its callback makes it the current choice. Depth is the first row, so a list
    // that fell back to its default would read 1 below, not 2.
    pg::runCallback(control("listboxIndVar"), "Callback");
    // Sets up by hand the state of overlaying in progress, with the box ticked and the independent
    // list locked. Choosing the same table again must leave both as they are.
    pg::set(control("checkboxOverlay"), "Value", Value(1.0));
    pg::set(control("listboxIndVar"), "Enable", Value("off"));
    pg::runCallback(control("listboxDepVar"), "Callback");
    EXPECT_EQ(value("listboxIndVar"), 2);
    EXPECT_EQ(value("checkboxOverlay"), 1);
    EXPECT_EQ(enable("listboxIndVar"), "off");
    // A group change ends overlaying.
    pg::set(control("listboxGroups"), "Value", Value(2.0));
    pg::runCallback(control("listboxGroups"), "Callback");
    EXPECT_EQ(value("checkboxOverlay"), 0);
    EXPECT_EQ(enable("listboxIndVar"), "on");

    // Choosing the second file reads it; the attribute items show what it holds.
    pg::set(control("popupFileSelector"), "Value", Value(2.0));
    pg::runCallback(control("popupFileSelector"), "Callback");
    EXPECT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), "cast02_L1b.hdf");
    EXPECT_EQ(value("listboxGroups"), 1);
    pg::runCallback(control("menuAttrHDFFile"), "Callback");
    pg::runCallback(control("menuAttrSensorGroup"), "Callback");
    pg::runCallback(control("menuAttrSensorDataTable"), "Callback");
    ASSERT_EQ(attributeCalls.size(), 3u);
    // For the file and the table only the title is compared. The group's call is compared whole,
    // since the fixture gives the Profiler group exactly one attribute.
    EXPECT_EQ(attributeCalls[0].back(), "Attributes for File: cast02_L1b.hdf");
    EXPECT_EQ(attributeCalls[1],
              (std::vector<std::string>{"FRAME_TYPE", "ShutterLight",
                                        "Attributes for Sensor Group Profiler"}));
    EXPECT_EQ(attributeCalls[2].back(), "Attributes for Sensor ES");
}

// With no file shown before, a failed load must leave the viewer empty and give the same reason
// twice: after the first console line and at the end of the box.
TEST_F(Viewer, AFileThatCannotBeReadIsReportedInABoxAndOnTheConsoleWithTheReason) {
    hdfviewer(0, {});
    // The selector holds bare file names, so the folder they belong to has to be set before a file
    // is chosen without the dialog.
    rt::setGlobal("LAST_PATH", Value((root_ / "install").string()));
    writeFile(root_ / "install" / "empty.hdf", "");
    pg::set(control("popupFileSelector"),
            {{"String", Value::cellstrRow({"empty.hdf"})}, {"Value", Value(1.0)}});
    std::string console;
    // The sink writes to a local by reference, so the old one is put back straight after the
    // callback, before any check can leave the test early.
    const auto old = rt::setPrintSink([&](std::string_view t) { console += t; });
    answerNextBox(boxes);
    callback("popupFileSelector_Callback", "popupFileSelector");
    rt::setPrintSink(old);
    // rfind with position 0 finds a match only at the very start, so this reads as "starts with";
    // more text may follow.
    EXPECT_EQ(console.rfind("hdfviewer.zs: Unable to open empty HDF file empty.hdf\n", 0), 0u)
        << console;
    // What follows the first console line is the reason with its closing newline. The size must
    // exceed 1 so that something is left once the newline is cut off for the comparison with the
    // box.
    const std::string reason = console.substr(
        std::string("hdfviewer.zs: Unable to open empty HDF file empty.hdf\n").size());
    ASSERT_GT(reason.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Unable to Open HDF File: The level file empty.hdf could not be opened: " +
                            reason.substr(0, reason.size() - 1));
    EXPECT_TRUE(pg::getappdata(viewer(), "file").isEmpty());
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

// A level file that cannot be loaded, chosen with File > New or in the selector, is named in an
// error box with the reason, and the viewer stays on the file it showed: its name in the
// selector, its groups, tables and choices, and the graph drawn from it.
TEST_F(Viewer, AFailedLoadKeepsTheFileShownBeforeWithItsListsAndGraph) {
    const fs::path folder = root_ / "levels";
    writeProfilerFile(folder / "cast01_L1b.hdf");
    writeFile(folder / "empty_L1b.hdf", "");
    hdfviewer(0, {});
    // The dialog offers cast01_L1b.hdf first and empty_L1b.hdf second.
    newFiles(folder, {1});  // cast01_L1b.hdf
    ASSERT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), "cast01_L1b.hdf");
    click("listboxIndVar", 2);  // Time
    pg::runCallback(control("cmdGraph"), "Callback");
    // The number of lines stands for the graph: it must be above zero now and the same after the
    // failed load.
    const std::size_t lines = pg::findall(control("viewerAxes"), {{"Type", Value("line")}}).size();
    ASSERT_GT(lines, 0u);
    // A snapshot of what the user sees. The defaulted comparison checks all members together, so a
    // field added here is compared everywhere the snapshot is used.
    struct Shown {
        std::vector<std::string> files, groups, tables, independent, range;
        double file, group, independentChoice;
        std::string cruise, overlay;
        bool operator==(const Shown&) const = default;
    };
    auto shown = [&] {
        // The values are matched to the members of Shown by position, so the two lists must change
        // together: five lists, three numbers, two texts.
        return Shown{rows("popupFileSelector"),
                     rows("listboxGroups"),
                     rows("listboxDepVar"),
                     rows("listboxIndVar"),
                     rows("listboxRangeIndVar"),
                     value("popupFileSelector"),
                     value("listboxGroups"),
                     value("listboxIndVar"),
                     rt::textOf(pg::get(control("txtCruiseId"), "String")),
                     pg::getappdata(viewer(), "overlayMode").text()};
    };
    const Shown before = shown();
    EXPECT_EQ(before.independent[1], "Time");

    // File > New with the empty file only.
    std::string console;
    // Stays in place for both failed loads in this test and is put back after the second.
    const auto old = rt::setPrintSink([&](std::string_view t) { console += t; });
    // Empty until the step that looks at the window has run. If that step is never reached, the
    // comparison with the snapshot fails instead of passing unnoticed.
    std::optional<Shown> whileTold;
    newFiles(folder, {2}, &boxes, [&] { whileTold = shown(); });
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    // Already while the box tells of it, the window shows the file kept.
    EXPECT_EQ(whileTold, before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Unable to Open HDF File: The level file empty_L1b.hdf could not be "
                             "opened: ",
                             0),
              0u)
        << boxes[0];
    // The fixed part of the message is 75 characters long, so more than 80 means that a reason of
    // at least 6 characters follows it.
    EXPECT_GT(boxes[0].size(), 80u);  // and why
    EXPECT_NE(console.find("hdfviewer.zs: Unable to open empty HDF file empty_L1b.hdf\n"),
              std::string::npos);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), "cast01_L1b.hdf");
    EXPECT_EQ(pg::findall(control("viewerAxes"), {{"Type", Value("line")}}).size(), lines);

    // Two files that load; then the second, damaged since, chosen in the selector.
    writeProfilerFile(folder / "later_L1b.hdf");
    // The third file sorts after the empty one, so 1 and 3 skip it. Both files load, so no box is
    // expected and none is answered.
    newFiles(folder, {1, 3});
    click("listboxIndVar", 2);
    const Shown both = shown();
    EXPECT_EQ(both.files, (std::vector<std::string>{"cast01_L1b.hdf", "later_L1b.hdf"}));
    // Damaged only after it was loaded into the list: the selector still offers the name, and the
    // failure comes when the file is read again.
    writeFile(folder / "later_L1b.hdf", "");
    // Queued before the box's answer, so the snapshot is taken while the box is open, as newFiles
    // does with its `meanwhile` step.
    pg::scriptedUser().then([&] { whileTold = shown(); });
    answerNextBox(boxes);
    // The click itself moves the selector to 2. The snapshot it is compared with has 1 there, so
    // the viewer must move it back, and do so before the box appears.
    click("popupFileSelector", 2);
    EXPECT_EQ(whileTold, both);
    rt::setPrintSink(old);
    // The earlier box is still in the list, so this second failure makes two.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("later_L1b.hdf"), std::string::npos);
    EXPECT_EQ(shown(), both);  // the selector names cast01_L1b.hdf again
    // The viewer goes on: the attribute items show the file kept.
    pg::runCallback(control("menuAttrHDFFile"), "Callback");
    ASSERT_EQ(attributeCalls.size(), 1u);
    EXPECT_EQ(attributeCalls[0].back(), "Attributes for File: cast01_L1b.hdf");
}

// File > New with damaged files among good ones keeps the good ones, in their order, shows the
// first of them and names each file left out with why, wherever the damaged files sort.
TEST_F(Viewer, NewKeepsTheFilesThatLoadAndNamesEachOneLeftOut) {
    const fs::path folder = root_ / "levels";
    for (const char* name :
         {"cast01_L1b.hdf", "cast02_L1b.hdf", "cast03_L1b.hdf", "cast04_L1b.hdf"})
        writeProfilerFile(folder / name);
    writeFile(folder / "aaa_damaged_L1b.hdf", "not a level file");  // sorts first
    writeFile(folder / "cast025_L1b.hdf", "");                      // among the good ones
    hdfviewer(0, {});
    struct Case {
        std::vector<double> chosen;  // in the dialog's order: aaa, cast01, cast025, cast02, ...
        std::vector<std::string> kept, dropped;
    };
    // cast025_L1b.hdf sorts before cast02_L1b.hdf because '5' comes before '_'. Choosing 3 and 4
    // therefore picks cast025, which is empty, and cast02: one is kept, one is dropped, and the
    // box starts its count with "1 of 2". The last case drops nothing and must bring up no box.
    const std::vector<Case> cases = {
        {{1, 2, 4, 5, 6},
         {"cast01_L1b.hdf", "cast02_L1b.hdf", "cast03_L1b.hdf", "cast04_L1b.hdf"},
         {"aaa_damaged_L1b.hdf"}},
        {{1, 2, 3, 4, 5, 6},
         {"cast01_L1b.hdf", "cast02_L1b.hdf", "cast03_L1b.hdf", "cast04_L1b.hdf"},
         {"aaa_damaged_L1b.hdf", "cast025_L1b.hdf"}},
        {{3, 4}, {"cast02_L1b.hdf"}, {"cast025_L1b.hdf"}},
        {{2, 4}, {"cast01_L1b.hdf", "cast02_L1b.hdf"}, {}},
    };
    for (const Case& c : cases) {
        // Answers are appended, so without clearing, the count of one box per case would be wrong
        // from the second case on.
        boxes.clear();
        // A box is answered only when one is expected. An answer queued for a box that never opens
        // would stay pending and fail the check below.
        newFiles(folder, c.chosen, c.dropped.empty() ? nullptr : &boxes);
        EXPECT_EQ(pg::scriptedUser().pending(), 0u);
        EXPECT_EQ(rows("popupFileSelector"), c.kept);
        EXPECT_EQ(value("popupFileSelector"), 1);
        EXPECT_EQ(rt::textOf(pg::getappdata(viewer(), "file").field("name")), c.kept.front());
        EXPECT_FALSE(rows("listboxGroups").empty());
        EXPECT_FALSE(rows("listboxDepVar").empty());
        if (c.dropped.empty()) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        // The counts are the files dropped and the files chosen, not the files kept: the second
        // case must read "2 of 6".
        EXPECT_EQ(boxes[0].rfind("Unable to Open HDF File: " + std::to_string(c.dropped.size()) +
                                     " of " + std::to_string(c.chosen.size()) +
                                     " chosen level files could not be opened and are left out "
                                     "of the file list: ",
                                 0),
                  0u)
            << boxes[0];
        // Each with its reason after its name.
        for (const std::string& d : c.dropped) {
            const std::size_t at = boxes[0].find(d + ": ");
            ASSERT_NE(at, std::string::npos) << boxes[0];
            // More than 10 characters must follow the name. Two of them are the colon and the
            // space, so the name that stands last needs a reason of at least 9.
            EXPECT_GT(boxes[0].size(), at + d.size() + 10) << boxes[0];
        }
        // Names of good files must not appear at all. cast02_L1b.hdf is not contained in
        // cast025_L1b.hdf, so the search cannot confuse the two.
        for (const std::string& k : c.kept) EXPECT_EQ(boxes[0].find(k), std::string::npos);
    }
    // A graph of the file shown can be drawn at once.
    pg::runCallback(control("cmdGraph"), "Callback");
    EXPECT_FALSE(pg::findall(control("viewerAxes"), {{"Type", Value("line")}}).empty());
}

// File > New shows every list from its first row, however far the lists had been scrolled.
TEST_F(Viewer, NewShowsEveryListFromItsFirstRow) {
    const fs::path folder = root_ / "levels";
    writeProfilerFile(folder / "cast01_L1b.hdf");
    hdfviewer(0, {});
    newFiles(folder, {1});
    const char* lists[] = {"listboxGroups", "listboxDepVar", "listboxIndVar", "listboxRangeIndVar",
                           "listboxRangeDepVar"};
    for (const char* list : lists) {
        // Rows count from 1, so the number of rows is also the index of the last one.
        const double last = static_cast<double>(rows(list).size());
        pg::ScriptedUser::scrollNow(control(list), last);
        // Makes sure that the scrolling took effect; otherwise the check for 1 after the second
        // New would say nothing about it.
        ASSERT_EQ(pg::get(control(list), "ListboxTop").scalarValue(), last);
    }
    newFiles(folder, {1});
    for (const char* list : lists)
        EXPECT_EQ(pg::get(control(list), "ListboxTop").scalarValue(), 1) << list;
}

TEST_F(Viewer, AttributeItemsShowTheFileTheSelectedGroupAndTheSelectedTable) {
    hdfviewer(0, {});
    pg::setappdata(viewer(), "file", fileRecord());
    // No load has run, so the lists are filled by hand with names that match the file record.
    // Group 2 is Reference, the one with attributes and tables.
    pg::set(control("listboxGroups"),
            {{"String", Value::charMatrix({"GPS", "Reference"})}, {"Value", Value(2.0)}});
    // ES_HYPER is row 1 of this list but the third table of its group, so an item that used the
    // row as an index into the tables would show DATETAG instead.
    pg::set(control("listboxDepVar"),
            {{"String", Value::charMatrix({"ES_HYPER"})}, {"Value", Value(1.0)}});
    pg::runCallback(control("menuAttrHDFFile"), "Callback");
    pg::runCallback(control("menuAttrSensorGroup"), "Callback");
    pg::runCallback(control("menuAttrSensorDataTable"), "Callback");
    pg::set(control("listboxGroups"), "Value", Value(1.0));
    pg::runCallback(control("menuAttrSensorGroup"), "Callback");
    // Each entry is names, values, title. The numeric wavelengths arrive as the single text "400.5
    // 402", and the GPS group, having no attributes, leaves just its title.
    const std::vector<std::vector<std::string>> expected = {
        {"CRUISE-ID", "TIME-STAMP", "Survey", "Thu Jun 15 2005",
         "Attributes for File: cast_L2.hdf"},
        {"FRAME_TYPE", "ShutterLight", "Attributes for Sensor Group Reference"},
        {"units", "wavelengths", "uW/cm^2/nm", "400.5    402", "Attributes for Sensor ES_HYPER"},
        {"Attributes for Sensor Group GPS"},
    };
    // The sizes must agree before the loop reads both lists by the same index.
    ASSERT_EQ(attributeCalls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(attributeCalls[i], expected[i]) << i;
}

TEST_F(Viewer, AttributeItemsFillTheOneAttributeWindow) {
    // Puts the real attribute window in place of the recorder from SetUp; TearDown restores the
    // saved hook in either case.
    attributeViewerFunction() = showAttributeViewer;
    hdfviewer(0, {});
    pg::setappdata(viewer(), "file", fileRecord());
    pg::set(control("listboxGroups"),
            {{"String", Value::charMatrix({"GPS", "Reference"})}, {"Value", Value(2.0)}});
    // Looked up on each use, so the checks count the windows open at that moment and read from the
    // current one.
    auto window = [] { return pg::findall(pg::kRoot, {{"Tag", Value("attributeviewer")}}); };
    auto shown = [&](const char* tag) {
        return listRows(pg::findall(window().at(0), {{"Tag", Value(tag)}}).at(0));
    };
    pg::runCallback(control("menuAttrHDFFile"), "Callback");
    ASSERT_EQ(window().size(), 1u);
    EXPECT_EQ(shown("txtTitle"), (std::vector<std::string>{"Attributes for File: cast_L2.hdf"}));
    EXPECT_EQ(shown("attributeName"), (std::vector<std::string>{"CRUISE-ID", "TIME-STAMP"}));
    pg::runCallback(control("menuAttrSensorGroup"), "Callback");
    // Still one window after the second item: it is filled again with the group's attributes, not
    // joined by another.
    ASSERT_EQ(window().size(), 1u);
    EXPECT_EQ(shown("attributeValue"), (std::vector<std::string>{"ShutterLight"}));
}

TEST_F(Viewer, GraphKindButtonsKeepOneKindAndThreeDimensionsEndOverlaying) {
    hdfviewer(0, {});
    // 3D clicked: 2D cleared, overlay cleared and locked, the independent list usable.
    pg::set(control("checkboxOverlay"), "Value", Value(1.0));
    pg::set(control("listboxIndVar"), "Enable", Value("off"));
    click("radio3DGraph", 1);
    EXPECT_EQ(value("radio2DGraph"), 0);
    EXPECT_EQ(value("checkboxOverlay"), 0);
    EXPECT_EQ(enable("checkboxOverlay"), "off");
    EXPECT_EQ(enable("listboxIndVar"), "on");
    // Clicking the selected button again leaves it selected.
    click("radio3DGraph", 0);
    EXPECT_EQ(value("radio3DGraph"), 1);
    EXPECT_EQ(value("radio2DGraph"), 0);
    // 2D: overlay usable again, its tick left alone.
    click("radio2DGraph", 1);
    EXPECT_EQ(value("radio3DGraph"), 0);
    EXPECT_EQ(enable("checkboxOverlay"), "on");
    EXPECT_EQ(value("checkboxOverlay"), 0);
    click("radio2DGraph", 0);
    EXPECT_EQ(value("radio2DGraph"), 1);
}

// Gives both range lists the same 12 rows and the same selection of 3 and 4, so a change to the
// list that was not meant shows at once. The local `rows` hides the fixture's helper of that name
// within this test.
TEST_F(Viewer, AllFieldsBoxesSelectAndLockOnlyTheirOwnRangeList) {
    hdfviewer(0, {});
    std::vector<std::string> rows;
    for (int i = 1; i <= 12; ++i) rows.push_back(std::to_string(i * 10));
    for (const char* list : {"listboxRangeIndVar", "listboxRangeDepVar"})
        pg::set(control(list), {{"String", Value::charMatrix(rows)},
                                {"Max", Value(12.0)},
                                {"Value", Value::row({3, 4})}});
    click("checkboxAllFieldsIndVar", 1);
    std::vector<double> all;
    for (int i = 1; i <= 12; ++i) all.push_back(i);
    EXPECT_EQ(values("listboxRangeIndVar"), all);
    EXPECT_EQ(enable("listboxRangeIndVar"), "off");
    EXPECT_EQ(values("listboxRangeDepVar"), (std::vector<double>{3, 4}));
    EXPECT_EQ(enable("listboxRangeDepVar"), "on");
    // Unticking selects the first row alone; the earlier selection of 3 and 4 is not brought back.
    click("checkboxAllFieldsIndVar", 0);
    EXPECT_EQ(values("listboxRangeIndVar"), (std::vector<double>{1}));
    EXPECT_EQ(enable("listboxRangeIndVar"), "on");
    // An empty range list: an empty selection, locked.
    pg::set(control("listboxRangeDepVar"), {{"String", Value::cell(0, 0)}, {"Max", Value(0.0)}});
    // With no rows there is nothing to select, so "all" must come out as an empty selection and
    // not as row 1.
    click("checkboxAllFieldsDepVar", 1);
    EXPECT_TRUE(values("listboxRangeDepVar").empty());
    EXPECT_EQ(enable("listboxRangeDepVar"), "off");
}

TEST_F(Viewer, GridBoxSwitchesTheGridOfTheGraphOnShow) {
    hdfviewer(0, {});
    const double axes = control("viewerAxes");
    // A line put straight into the axes stands for a graph, so the grid box can be tested without
    // a file.
    pg::line(Value::row({1, 2, 3}), Value::row({3, 1, 2}), {{"Parent", Value(axes)}});
    const std::size_t drawn = pg::children(axes, true).size();
    // An opening leaves this box locked, so it is unlocked by hand as it would be with a graph on
    // show.
    pg::set(control("checkboxGrid"), "Enable", Value("on"));
    click("checkboxGrid", 1);
    EXPECT_EQ(pg::get(axes, "XGrid").text(), "on");
    EXPECT_EQ(pg::get(axes, "YGrid").text(), "on");
    click("checkboxGrid", 0);
    EXPECT_EQ(pg::get(axes, "XGrid").text(), "off");
    // Switching the grid on and off must change the axes' properties only; nothing may be added to
    // the graph or removed from it.
    EXPECT_EQ(pg::children(axes, true).size(), drawn);
}

}  // namespace
}  // namespace kelvara::testing
