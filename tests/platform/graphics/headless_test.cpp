// The headless view: waits served by the scripted user, standard dialogs, batch mode and the
// layout loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace pg = platform::graphics;
namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// Starts the graphics system for each test with an empty user script and points the layout loader
// at the fixtures folder, where bare file names such as demo_window.fig are looked up.
class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        pg::setLayoutSearchPath({GRAPHICS_FIXTURES});
    }
    // Steps a test left queued are dropped before the system stops, so they cannot run in a later
    // test.
    void TearDown() override {
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
};

// The script is empty, so nothing could end a wait; coming back at all is what is tested.
TEST_F(Headless, WaitForAllFiguresReturnsAtOnceWithoutFigures) {
    pg::waitForAllFigures();
    SUCCEED();
}

TEST_F(Headless, WaitForAllFiguresEndsWhenTheUserClosesTheLastWindow) {
    pg::create("figure", {{"Tag", Value("one")}});
    pg::create("figure", {{"Tag", Value("two")}});
    // The steps run during the wait below, in this order. Closing the first window leaves the
    // other open, so the wait must go on and take the second step.
    pg::scriptedUser().closeWindow("two").closeWindow("one");
    pg::waitForAllFigures();
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    // Nothing left in the queue shows that the wait used both steps.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

// Two ways to end a wait are told apart by the figure afterwards: after a resume it still exists,
// after a close it does not.
TEST_F(Headless, UiwaitEndsOnResumeOrDeletion) {
    const double f = pg::create("figure");
    pg::create("uicontrol",
               {{"Parent", Value(f)}, {"Tag", Value("cmdOk")}, {"Callback", Value("gfx_resume")}});
    // The button holds only the function's name, which is looked up when it is pressed, so
    // registering it after the button is early enough. While the callback runs, gcbf gives the
    // figure it belongs to, the one being waited on.
    platform::runtime::registerEntryPoint({"gfx_resume",
                                           [](int, const Args&) {
                                               pg::uiresume(pg::gcbf());
                                               return Results{};
                                           },
                                           -1, -1});
    // One press is enough to resume. The second is queued to show that the wait stops taking steps
    // once it has been ended.
    pg::scriptedUser().press("cmdOk").press("cmdOk");
    pg::uiwait(f);
    EXPECT_EQ(pg::scriptedUser().pending(), 1u);  // the wait ended after the first press
    EXPECT_TRUE(pg::isHandle(f));

    // The unused press has to go, or the next wait would run it first and end by resuming, with
    // the figure still open.
    pg::scriptedUser().clear();
    pg::scriptedUser().closeWindow("");
    pg::uiwait(f);
    EXPECT_FALSE(pg::isHandle(f));
    // A wait on something that is no figure returns at once.
    pg::uiwait(12345);
}

TEST_F(Headless, QuestionBoxReturnsTheButtonPressedOrEmptyWhenClosed) {
    // The answer is queued beforehand because questdlg does not return until the box is answered;
    // the step runs inside that call.
    pg::scriptedUser().answer("No");
    EXPECT_EQ(pg::questdlg({"Delete it?"}, "Confirm Delete", {"Yes", "No"}, "No"), "No");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());  // the box is gone

    // Closing the box is not the same as taking the default: the result is empty although the
    // default button is No.
    pg::scriptedUser().closeWindow("QuestionDialog");
    EXPECT_EQ(pg::questdlg({"Delete it?"}, "Confirm Delete", {"Yes", "No"}, "No"), "");

    // Maybe is no button of this box, so the scripted answer itself is the error, and it comes out
    // through questdlg.
    pg::scriptedUser().answer("Maybe");
    EXPECT_THROW(pg::questdlg({"?"}, "Q", {"Yes", "No"}, "Yes"), RuntimeError);
}

// Unlike a question box, a message box hands back its figure without running any scripted step, so
// its properties can be read while it is open.
TEST_F(Headless, MessageBoxesAreFiguresThatReturnAtOnce) {
    const double box = pg::errordlg({"Unable to read", "the file"}, "File Read Error", "modal");
    ASSERT_TRUE(pg::isHandle(box));
    EXPECT_EQ(pg::get(box, "Name").text(), "File Read Error");
    EXPECT_EQ(pg::get(box, "WindowStyle").text(), "modal");
    EXPECT_EQ(pg::getappdata(box, "MsgboxIcon").text(), "error");
    // The message is found by its tag, and its two lines stay two separate texts instead of being
    // joined.
    const auto text = pg::findall(box, {{"Tag", Value("MessageBox")}});
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(pg::get(text[0], "String").cellTexts(),
              (std::vector<std::string>{"Unable to read", "the file"}));

    // "replace" replaces an open box of the same title.
    const double h1 = pg::msgbox({"one"}, "Help", "help", "replace");
    // Only the box titled Help is replaced. The error box from above has another title and stays
    // open for the wait below.
    const double h2 = pg::msgbox({"two"}, "Help", "help", "replace");
    EXPECT_FALSE(pg::isHandle(h1));
    EXPECT_TRUE(pg::isHandle(h2));

    // Pressing OK closes the newest box; a wait on a box ends when it is closed.
    pg::scriptedUser().answer("OK").answer("OK");
    // The wait is on the older box. The first OK closes h2, the newest, and the wait continues;
    // the second closes the box itself and ends the wait. With one answer the wait would not be
    // over.
    pg::uiwait(box);
    EXPECT_FALSE(pg::isHandle(h2));
    EXPECT_FALSE(pg::isHandle(box));
}

// A box is as wide as its title needs, which the window manager would otherwise cut short;
// its text keeps the width it needs too.
TEST_F(Headless, BoxesAreWideEnoughForTheirTitle) {
    // Element 2 of a pixel position is the width and element 0 the left edge, so their sum below
    // is the right edge.
    const auto width = [](double fig) { return pg::pixelPosition(fig)[2]; };
    const double shortTitle = pg::msgbox({"Saved."}, "Saved", "none", "non-modal");
    const double longTitle =
        pg::msgbox({"Saved."}, "Configuration Creation Confirmation", "none", "non-modal");
    // Both boxes hold the same message, so the difference in width can come only from the title.
    EXPECT_GT(width(longTitle), width(shortTitle));
    const double text = pg::findall(longTitle, {{"Tag", Value("MessageBox")}}).at(0);
    // The message must end inside the box, so its right edge may not pass the box's width.
    EXPECT_LE(pg::pixelPosition(text)[0] + pg::pixelPosition(text)[2], width(longTitle));
    const std::string longText(120, 'x');
    const double wideText = pg::msgbox({longText}, "Saved", "none", "non-modal");
    // Here the title is short and the message has 120 characters, so the box has to grow for its
    // text as well, beyond what the long title needed.
    EXPECT_GT(width(wideText), width(longTitle));
    pg::deleteObjects({shortTitle, longTitle, wideText});
}

// With no one to answer, each dialog returns at once with the value that means no answer, and
// messages go to the printed output instead of a window.
TEST_F(Headless, BatchModePrintsAndNeverWaits) {
    pg::setBatchMode(true);
    platform::runtime::CapturePrint out;
    // No figure is made, so the result is -1 in place of a handle.
    EXPECT_EQ(
        pg::errordlg({"Unable to read configuration file: x.cfs"}, "File Read Error", "modal"), -1);
    // The default button, Yes, is not assumed: a question no one saw counts as unanswered, which
    // keeps a deletion like this one from going ahead.
    EXPECT_EQ(pg::questdlg({"Sure?"}, "Confirm Delete", {"Yes", "No"}, "Yes"), "");
    EXPECT_TRUE(pg::uigetfile("*.raw", "Raw files", "/tmp").cancelled());
    EXPECT_EQ(pg::uigetfolder("Select a folder", "/tmp"), "");
    // The first printed line is cut out at the first line break, since the question's text follows
    // it in the same capture.
    EXPECT_EQ(out.text().substr(0, out.text().find('\n')),
              "File Read Error: Unable to read configuration file: x.cfs");
    EXPECT_NE(out.text().find("Confirm Delete: Sure?"), std::string::npos);
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    // This fixture's SetUp does not set the mode, so the test puts it back itself.
    pg::setBatchMode(false);
}

// Each dialog call blocks until a step answers it, so the steps are always queued first and
// inspect the dialog from within the call.
TEST_F(Headless, FileAndFolderDialogsAnsweredByTheScript) {
    const fs::path dir = fs::temp_directory_path() / "kelvara_gfx_dialogs";
    fs::create_directories(dir);
    std::ofstream(dir / "a.raw") << "x";
    // The upper-case extension is there to show that the pattern *.raw matches without regard to
    // case, while c.txt must be left out.
    std::ofstream(dir / "b.RAW") << "x";
    std::ofstream(dir / "c.txt") << "x";

    // This check is queued ahead of the choice, because the dialog exists only until the choice
    // closes it. A failed ASSERT_EQ leaves just this function, not the whole test.
    pg::scriptedUser().then([&] {
        // The listing offers the matching files.
        const auto dlg = pg::findall(pg::kRoot, {{"Tag", Value("uigetfile")}});
        ASSERT_EQ(dlg.size(), 1u);
        const auto files = pg::findall(dlg[0], {{"Tag", Value("Files")}});
        EXPECT_EQ(pg::get(files[0], "String").cellTexts(),
                  (std::vector<std::string>{"a.raw", "b.RAW"}));
    });
    pg::scriptedUser().chooseFiles(dir.string(), {"a.raw", "b.RAW"});
    const auto choice = pg::uigetfile("*.raw", "Select raw files", dir.string(), true);
    EXPECT_EQ(choice.folder, dir.string());
    EXPECT_EQ(choice.names, (std::vector<std::string>{"a.raw", "b.RAW"}));

    // Choosing no files stands for pressing Cancel.
    pg::scriptedUser().chooseFiles("", {});
    EXPECT_TRUE(pg::uigetfile("*.raw", "Select", dir.string()).cancelled());

    // A filter list offers each description; choosing another type lists its files.
    std::vector<pg::FileFilter> offered;
    // The steps run in order: record the filters, pick the second type, check the listing, then
    // choose. Types count from 1, so 2 selects *.txt. The recorder writes into the vector by
    // reference, so it must outlive the dialog call.
    pg::scriptedUser()
        .recordFilters(offered)
        .setValue("FileType", Value(2.0))
        .then([&] {
            // The dialog has to be looked up here, inside the step, because it does not exist yet
            // when the steps are queued.
            const double dlg = pg::findall(pg::kRoot, {{"Tag", Value("uigetfile")}}).at(0);
            const auto types = pg::findall(dlg, {{"Tag", Value("FileType")}});
            EXPECT_EQ(pg::get(types.at(0), "String").cellTexts(),
                      (std::vector<std::string>{"Raw File (*.raw)", "*.txt"}));
            const auto files = pg::findall(dlg, {{"Tag", Value("Files")}});
            EXPECT_EQ(pg::get(files.at(0), "String").cellTexts(),
                      (std::vector<std::string>{"c.txt"}));
        })
        .chooseFiles(dir.string(), {"c.txt"});
    EXPECT_EQ(
        pg::uigetfile({{"*.raw", "Raw File (*.raw)"}, {"*.txt", ""}}, "Select", dir.string()).names,
        (std::vector<std::string>{"c.txt"}));
    // The recorded filters keep the empty description as it was given; only the visible list shows
    // the pattern in its place.
    EXPECT_EQ(offered, (std::vector<pg::FileFilter>{{"*.raw", "Raw File (*.raw)"}, {"*.txt", ""}}));
    // Recording again replaces what the vector held: it ends with one entry, not three.
    pg::scriptedUser().recordFilters(offered).chooseFiles("", {});
    EXPECT_TRUE(pg::uigetfile("*.raw;*.txt", "Select", dir.string()).cancelled());
    // Patterns joined by a semicolon are one filter, not two.
    EXPECT_EQ(offered, (std::vector<pg::FileFilter>{{"*.raw;*.txt", ""}}));

    // The folder is returned as scripted; the test does not create it.
    pg::scriptedUser().chooseFolder("/data/cruise");
    EXPECT_EQ(pg::uigetfolder("Select a folder", "/"), "/data/cruise");
    pg::scriptedUser().chooseFolder("");
    EXPECT_EQ(pg::uigetfolder("Select a folder", "/"), "");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    fs::remove_all(dir);
}

// ---- layouts
// -------------------------------------------------------------------------------------

TEST_F(Headless, LayoutBuildsTheTreeWithBindingsAndAppdata) {
    // Collects the callback names the window's function receives, to show which creation callbacks
    // ran and how often.
    std::vector<std::string> created;
    // The function must be registered before the layout is loaded, since creation callbacks run
    // during the load. Its first argument is the name of the callback.
    platform::runtime::registerEntryPoint({"demo_window",
                                           [&](int, const Args& a) {
                                               created.push_back(a[0].text());
                                               return Results{};
                                           },
                                           -1, -1});
    // The second argument overrides properties of the file's figure. The figure takes the
    // override, off, while storedValues keeps what the file said, on, so a caller can apply it
    // later.
    const auto loaded =
        pg::loadLayout("demo_window.fig", Value::record({{"Visible", Value("off")}}));
    ASSERT_EQ(loaded.handles.size(), 1u);
    const double fig = loaded.handles[0];
    EXPECT_EQ(pg::get(fig, "Visible").text(), "off");
    EXPECT_EQ(loaded.storedValues[0].field("Visible").text(), "on");
    EXPECT_EQ(pg::getappdata(fig, "KESLOOptions").field("singleton").scalarValue(), 1);
    EXPECT_EQ(created, (std::vector<std::string>{"editName_CreateFcn"}));

    const auto popup = pg::findall(fig, {{"Tag", Value("popupSize")}});
    ASSERT_EQ(popup.size(), 1u);
    EXPECT_EQ(pg::get(popup[0], "String").cellTexts(), (std::vector<std::string>{"1", "5", "10"}));
    // A binding is stored as a record of the function and the callback within it. This one names
    // other_main, so a binding need not lead to the window's own function.
    const Value cancel = pg::get(pg::findall(fig, {{"Tag", Value("cmdCancel")}})[0], "Callback");
    EXPECT_EQ(cancel.field("function").text(), "other_main");
    EXPECT_EQ(cancel.field("callback").text(), "cmdCancel_Callback");
    // Children are in file order, the menu's item under the menu.
    const auto all = pg::findall(fig);
    // Objects without a tag are skipped, so the list shows the order of the tagged ones only. A
    // parent comes before its children: menuExit directly follows menuFile.
    std::vector<std::string> tags;
    for (double h : all)
        if (!pg::get(h, "Tag").text().empty()) tags.push_back(pg::get(h, "Tag").text());
    EXPECT_EQ(tags, (std::vector<std::string>{"figure1", "editName", "popupSize", "checkEnable",
                                              "cmdSave", "cmdCancel", "menuFile", "menuExit",
                                              "axesPlot"}));

    // The exit item's known text form deletes every window; a person reaches it once the
    // window is shown.
    pg::create("figure", {{"HandleVisibility", Value("off")}});
    pg::set(fig, "Visible", Value("on"));
    pg::scriptedUser().press("menuExit");
    // The press runs within this wait. It deletes both figures, so nothing is left to wait for and
    // the call returns.
    pg::waitForAllFigures();
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

// The scripted user can do only what a person can: every action on a control no one could reach
// fails, naming the control and why, and runs none of its callbacks.
TEST_F(Headless, TheScriptedUserActsOnlyOnControlsAPersonCanReach) {
    // Counts the callbacks of all three controls together. It is checked after the first press of
    // each row and again at the very end.
    int calls = 0;
    platform::runtime::registerEntryPoint({"gfx_count",
                                           [&calls](int, const Args&) {
                                               ++calls;
                                               return Results{};
                                           },
                                           -1, -1});
    const Value count("gfx_count");
    // One way of putting a control out of reach: the change to make, the tag of the control then
    // acted on, and the refusal without its common prefix.
    struct Case {
        const char* name;
        std::function<void(double fig, double button, double menu)> makeUnreachable;
        const char* tag;  // the control acted on
        std::string refusal;
    };
    // The two rows that disable the menu make the same change but act on different controls. The
    // menu itself is called not enabled, while its item is refused on account of the menu above
    // it, which the message names.
    const std::vector<Case> cases = {
        {"hidden window", [](double f, double, double) { pg::set(f, "Visible", Value("off")); },
         "cmdGo", "the control 'cmdGo' is in the window 'Tare Entry', which is not shown."},
        {"hidden button", [](double, double b, double) { pg::set(b, "Visible", Value("off")); },
         "cmdGo", "the control 'cmdGo' is not visible."},
        {"disabled button", [](double, double b, double) { pg::set(b, "Enable", Value("off")); },
         "cmdGo", "the control 'cmdGo' is not enabled."},
        {"inactive button",
         [](double, double b, double) { pg::set(b, "Enable", Value("inactive")); }, "cmdGo",
         "the control 'cmdGo' is not enabled."},
        {"disabled menu", [](double, double, double m) { pg::set(m, "Enable", Value("off")); },
         "menuTools", "the control 'menuTools' is not enabled."},
        {"item of a disabled menu",
         [](double, double, double m) { pg::set(m, "Enable", Value("off")); }, "menuTare",
         "the control 'menuTare' is under the menu 'menuTools', which is not enabled."},
        {"item of a hidden menu",
         [](double, double, double m) { pg::set(m, "Visible", Value("off")); }, "menuTare",
         "the control 'menuTare' is inside 'menuTools', which is not visible."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row builds its own window, so a change made by one row cannot hide or disable the
        // controls of the next.
        const double fig = pg::create("figure", {{"Name", Value("Tare Entry")}});
        const double go = pg::create("uicontrol", {{"Parent", Value(fig)},
                                                   {"Style", Value("pushbutton")},
                                                   {"Tag", Value("cmdGo")},
                                                   {"Callback", count}});
        const double menu = pg::create(
            "uimenu", {{"Parent", Value(fig)}, {"Tag", Value("menuTools")}, {"Callback", count}});
        pg::create("uimenu",
                   {{"Parent", Value(menu)}, {"Tag", Value("menuTare")}, {"Callback", count}});
        // Reachable as built: the press runs the callback.
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl(c.tag));
        // Exactly one call proves that the callback is connected. Without this, the zero expected
        // at the end could also mean that it never worked.
        EXPECT_EQ(calls, 1);
        // Back to zero, so that the final check counts only calls made after a control became
        // unreachable.
        calls = 0;
        c.makeUnreachable(fig, go, menu);
        // Finding a control still succeeds when it is out of reach; only acting on it is refused.
        const double target = pg::ScriptedUser::findControl(c.tag);
        // Pressing and setting a value must give the same refusal, so reach is tested before
        // anything particular to the action.
        for (bool typing : {false, true}) {
            try {
                if (typing)
                    pg::ScriptedUser::setValueNow(target, Value(1.0));
                else
                    pg::ScriptedUser::pressNow(target);
                ADD_FAILURE() << "acted on " << c.tag;
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.message(), "Scripted user: " + c.refusal);
            }
        }
        // The tags repeat in each row, so the old window has to go before the next search by tag.
        pg::deleteObject(fig);
    }
    // Covers all rows at once: no refused action ran a callback before it raised.
    EXPECT_EQ(calls, 0);

    // A text is read, not typed into; a hidden window cannot be closed.
    const double fig = pg::create("figure", {{"Name", Value("Tare Entry")}});
    const double label =
        pg::create("uicontrol",
                   {{"Parent", Value(fig)}, {"Style", Value("text")}, {"Tag", Value("txtPrompt")}});
    EXPECT_THROW(pg::ScriptedUser::setValueNow(label, Value("0.4")), RuntimeError);
    pg::set(fig, "Visible", Value("off"));
    // The tag belongs to the label, not to the window, so a window can be named by a control in
    // it. The error then names the window by its title.
    pg::scriptedUser().closeWindow("txtPrompt");
    try {
        // Runs the one queued step directly, without a wait, so its error arrives here.
        pg::scriptedUser().step();
        ADD_FAILURE() << "closed a hidden window";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Scripted user: the window 'Tare Entry' is not shown, so it cannot be closed.");
    }
    EXPECT_TRUE(pg::isHandle(fig));
}

// In a popup or a list the scripted user chooses only what a person could click: entries the
// control shows, several only in a list that takes several.
TEST_F(Headless, TheScriptedUserChoosesOnlyEntriesAControlShows) {
    const double fig = pg::create("figure");
    const Value three = Value::cellstrColumn({"CAL", "BIN", "SHUTTER"});
    // Builds controls that share the same three entries and differ only in style, tag and Max. Max
    // is what separates the list that takes several entries from the one that takes one.
    const auto make = [&](const char* style, const char* tag, double max) {
        return pg::create("uicontrol", {{"Parent", Value(fig)},
                                        {"Style", Value(style)},
                                        {"Tag", Value(tag)},
                                        {"String", three},
                                        {"Max", Value(max)}});
    };
    const double popup = make("popupmenu", "popupDark", 1);
    const double single = make("listbox", "listOne", 1);
    const double several = make("listbox", "listMany", 3);
    // A choice and the refusal it should meet, again without the common prefix.
    struct Case {
        double control;
        Value choice;
        std::string refusal;  // empty: chosen
    };
    // Entries count from 1, so of three entries 0, 4 and 1.5 are all refused. An empty choice is
    // allowed only in the list that takes several. In the last row 2 is valid and 5 is not: the
    // message names 5, and the whole choice is dropped.
    const std::vector<Case> cases = {
        {popup, Value(2.0), ""},
        {popup, Value(4.0), "the popupmenu 'popupDark' has no entry 4 (it shows 3)."},
        {popup, Value(0.0), "the popupmenu 'popupDark' has no entry 0 (it shows 3)."},
        {popup, Value(1.5), "the popupmenu 'popupDark' has no entry 1.5 (it shows 3)."},
        {popup, Value::row({}), "the popupmenu 'popupDark' needs one of its entries chosen."},
        {popup, Value::row({1, 2}), "the popupmenu 'popupDark' takes one entry at a time."},
        {single, Value(3.0), ""},
        {single, Value::row({1, 3}), "the listbox 'listOne' takes one entry at a time."},
        {several, Value::row({1, 3}), ""},
        {several, Value::row({}), ""},
        {several, Value::row({2, 5}), "the listbox 'listMany' has no entry 5 (it shows 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pg::get(c.control, "Tag").text() + " " + std::to_string(c.choice.numel()));
        // Rows share the controls, so the value before each one depends on earlier rows: the popup
        // holds 2 after the first row, and the refused rows must leave it there.
        const Value before = pg::get(c.control, "Value");
        try {
            pg::ScriptedUser::setValueNow(c.control, c.choice);
            // Reaching this line with a refusal expected is a failure. In the other direction, an
            // unexpected error fails the comparison of messages below, because the expected
            // refusal is empty.
            EXPECT_TRUE(c.refusal.empty());
            EXPECT_TRUE(pg::get(c.control, "Value").equals(c.choice));
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), "Scripted user: " + c.refusal);
            EXPECT_TRUE(pg::get(c.control, "Value").equals(before));
        }
    }
}

// A wait on a window no one can see is an error naming it, never a hang or a silent return.
TEST_F(Headless, WaitingOnAHiddenWindowIsAnErrorNamingIt) {
    // The rows cover how a window is named in the message: by its Name, by its Tag when it has no
    // name, and by the word Figure with its number when it has neither.
    for (const auto& [props, name] : std::vector<std::pair<pg::PropertyList, std::string>>{
             {{{"Name", Value("Pressure Tare")}}, "Pressure Tare"},
             {{{"Tag", Value("figTare")}}, "figTare"},
             {{}, ""}}) {
        pg::PropertyList hidden = props;
        hidden.push_back({"Visible", Value("off")});
        const double fig = pg::create("figure", hidden);
        const std::string expected =
            name.empty() ? "Figure " + platform::runtime::num2str(fig) : name;
        // The step fails the test if it runs, so a wait that started before refusing would be
        // noticed.
        pg::scriptedUser().then([] { ADD_FAILURE() << "the script ran"; });
        try {
            pg::uiwait(fig);
            ADD_FAILURE() << "waited on " << expected;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), "uiwait: the window '" + expected +
                                       "' is not shown, so no one can answer it.");
        }
        // The step is still queued, so the refusal came before the script was touched.
        EXPECT_EQ(pg::scriptedUser().pending(), 1u);
        // The failing step must not stay for the next row, where the count would then be 2.
        pg::scriptedUser().clear();
        pg::deleteObject(fig);
    }
    // In batch mode nothing waits and nothing is refused.
    pg::setBatchMode(true);
    EXPECT_TRUE(pg::uiwait(pg::create("figure", {{"Visible", Value("off")}})));
    pg::setBatchMode(false);
}

// An override may set a property the file does not mention. The stored value is then the one the
// figure would have had without the override.
TEST_F(Headless, LayoutStoredValueOfAnOverrideTheFileDoesNotGive) {
    // The root's default makes that value off, which differs from the override, so the two cannot
    // be confused in the checks.
    pg::set(pg::kRoot, "DefaultFigureVisible", Value("off"));
    const fs::path p = fs::temp_directory_path() / "kelvara_nofig_visible.fig";
    std::ofstream(p) << R"({"format": "kelvara-layout", "version": 1,
                           "objects": [{"type": "figure"}]})";
    const auto loaded = pg::loadLayout(p.string(), Value::record({{"Visible", Value("on")}}));
    EXPECT_EQ(loaded.storedValues[0].field("Visible").text(), "off");
    EXPECT_EQ(pg::get(loaded.handles[0], "Visible").text(), "on");
    fs::remove(p);
}

// Each text breaks a rule of the layout format, and the message must name the file and, for faults
// within the objects, the path to the place, such as objects[0].children[0].
TEST_F(Headless, MalformedLayoutsAreRefusedWithClearErrors) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"{ not json", "is not valid JSON"},
        {"[]", "the file must hold one JSON object"},
        {R"({"format": "other", "version": 1, "objects": []})",
         "format: must be \"kelvara-layout\""},
        {R"({"format": "kelvara-layout", "version": 2, "objects": []})", "version: must be 1"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": []})",
         "objects: must be a non-empty list"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "uicontol"}]})",
         "objects[0]: unknown object type 'uicontol'"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "uicontrol"}]})",
         "objects[0]: a uicontrol cannot be placed in a root"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "figure",
            "children": [{"type": "uicontrol", "properties": {"Positon": [1, 2, 3, 4]}}]}]})",
         "objects[0].children[0].properties.Positon: a uicontrol has no such property"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "figure",
            "properties": {"Visible": "sometimes"}}]})",
         "objects[0].properties.Visible: Bad value"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "figure",
            "properties": {"CloseRequestFcn": {"callback": "x"}}}]})",
         "the binding names no function"},
        {R"({"format": "kelvara-layout", "version": 1, "objects": [{"type": "figure", "kids": []}]})",
         "objects[0]: unknown key 'kids'"},
    };
    const fs::path p = fs::temp_directory_path() / "kelvara_bad_layout.fig";
    for (const auto& c : cases) {
        // Opening the stream empties the file, so each row replaces the text of the one before,
        // and the temporary closes it before the load.
        std::ofstream(p) << c.text;
        // The message stays empty if nothing is raised, and then both searches below fail, so a
        // layout wrongly accepted is caught without a check of its own.
        std::string message;
        try {
            pg::loadLayout(p.string());
        } catch (const RuntimeError& e) {
            message = e.message();
        }
        EXPECT_NE(message.find("Layout file '" + p.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << "\n -> " << message;
        // A refused layout must leave no figure behind, even where the figure itself is sound and
        // the fault lies in its child.
        EXPECT_TRUE(pg::children(pg::kRoot, true).empty()) << c.text;
    }
    fs::remove(p);

    std::string missing;
    try {
        // A bare name is searched for in the layout path, so the error lists the folders tried.
        // The expected text is joined from adjacent literals, which requires GRAPHICS_FIXTURES to
        // be a string literal.
        pg::loadLayout("no_such_window.fig");
    } catch (const RuntimeError& e) {
        missing = e.message();
    }
    EXPECT_NE(missing.find("'no_such_window.fig' was not found in: " GRAPHICS_FIXTURES),
              std::string::npos)
        << missing;
}

}  // namespace
