// The main window's dialogs headless: file selection, Level 4 products, options, name entry and
// the folder picker.
#include "kelvara/app/contextfilename.h"
#include "kelvara/app/hdf_selection_menu.h"
#include "kelvara/app/level4_options_menu.h"
#include "kelvara/app/options_gui.h"
#include "kelvara/app/uigetfolder_standalone.h"
#include "window_test_support.h"

namespace kelvara::testing {
namespace {

// A window without a kind gives an empty string, so callers can compare the result without
// checking first.
std::string kindOf(double fig) {
    const Value k = pg::getappdata(fig, pg::kDialogKindKey);
    return k.isText() ? k.text() : std::string();
}

// Most of these dialogs return only once they are answered, so a test queues the user's actions on
// scriptedUser() first and then makes the call, which works through the queue. Checks on an open
// dialog therefore sit inside a queued function, where pressNow acts at once instead of joining
// the queue. The options window does not wait, so its tests press controls directly after opening
// it.
class Dialogs : public WindowTest {
  protected:
    // The base class goes first because it prepares root_. The names are chosen to tell close
    // suffixes apart: a_L2.hdf from a_L2s.hdf, and h.hdf, which has no level and is offered for
    // "ascii" only.
    void SetUp() override {
        WindowTest::SetUp();
        folder = root_ / "files";
        for (const char* f : {"a_L2.hdf", "a_L2s.hdf", "b_L1a.hdf", "c.raw", "d.cal", "e.tdf",
                              "f.cal", "g.qip", "h.hdf"})
            writeFile(folder / f, "x");
    }
    static double control(const char* tag) { return pg::ScriptedUser::findControl(tag); }
    // An emptied list box may hold something other than a cell; that reads as no rows.
    static std::vector<std::string> list(const char* tag) {
        const Value s = pg::get(control(tag), "String");
        return s.isCell() ? s.cellTexts() : std::vector<std::string>{};
    }
    // No selection comes back as an empty vector, one or more selected rows as their numbers,
    // counted from 1.
    static std::vector<double> value(const char* tag) {
        const Value v = pg::get(control(tag), "Value");
        return {v.numbers().begin(), v.numbers().end()};
    }
    // Queues: the newest box's title and text are recorded, then its button is pressed.
    void recordBox() {
        // Handles every message box open when its turn comes, not just one, so a single call can
        // answer several. Lines of a message are joined with nothing between them.
        pg::scriptedUser().then([this] {
            for (double f : pg::children(pg::kRoot, true)) {
                if (kindOf(f) != "msgbox") continue;
                const Value s =
                    pg::get(pg::findall(f, {{"Tag", Value("MessageBox")}})[0], "String");
                std::string text;
                for (const auto& l : s.cellTexts()) text += l;
                boxes.push_back(pg::get(f, "Name").text() + ": " + text);
                pg::ScriptedUser::pressNow(pg::findall(f, {{"String", Value("OK")}})[0]);
            }
        });
    }
    fs::path folder;
    std::vector<std::string> boxes;
};

// ---- file selection ---------------------------------------------------------------------------

TEST_F(Dialogs, FileSelectionOffersTheNamesEndingInThePurposesSuffixes) {
    // The expected order is part of the check. For "cal" the names are grouped by suffix, so f.cal
    // comes before e.tdf, which plain sorting would not give.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"2", {"a_L2.hdf"}},
        {"2s", {"a_L2s.hdf"}},
        {"1a", {"b_L1a.hdf"}},
        {"1", {"c.raw"}},
        {"cal", {"d.cal", "f.cal", "e.tdf", "g.qip"}},
        {"ascii", {"a_L2.hdf", "a_L2s.hdf", "b_L1a.hdf", "h.hdf"}},
    };
    for (const auto& [purpose, expected] : cases) {
        std::vector<std::string> offered;
        std::string prompt, title;
        // The folder choice answers the picker that opens first; the function after it runs once
        // the selection window is up.
        pg::scriptedUser().chooseFolder(folder.string()).then([&] {
            offered = list("listbox1");
            prompt = pg::get(control("txtPath"), "String").text();
            title = pg::get(pg::figureOf(control("listbox1")), "Name").text();
            EXPECT_EQ(value("listbox1"), (std::vector<double>{1}));
            EXPECT_TRUE(list("listbox2").empty());
            // Ends the wait. Without it the call below would have no answer to return on.
            pg::ScriptedUser::pressNow(control("cmdCancel"));
        });
        const FileSelection s = hdf_selection_menu(purpose);
        EXPECT_EQ(offered, expected) << purpose;
        EXPECT_EQ(title, "File Selection");
        EXPECT_TRUE(s.file_list.isEmpty() && s.directory.isEmpty());
        // The chosen folder is remembered even though the selection was cancelled.
        EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), folder.string());
        // Also needed by the next pass, whose lookups by tag must not meet a window left over from
        // this one.
        EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
        if (purpose == "cal") {
            EXPECT_EQ(prompt, "Select Calibration Files For Instrument");
        }
    }
}

TEST_F(Dialogs, FileSelectionAddRemoveAndConfirm) {
    // The source list for "ascii" is a_L2.hdf, a_L2s.hdf, b_L1a.hdf and h.hdf, rows 1 to 4, and
    // the row numbers set below refer to it.
    pg::scriptedUser().chooseFolder(folder.string()).then([&] {
        // Three names into an empty chosen list: source order, the last one selected.
        pg::set(control("listbox1"), "Value", Value::row({1, 3, 4}));
        pg::ScriptedUser::pressNow(control("cmdAdd"));
        EXPECT_EQ(list("listbox2"), (std::vector<std::string>{"a_L2.hdf", "b_L1a.hdf", "h.hdf"}));
        EXPECT_EQ(value("listbox2"), (std::vector<double>{3}));
        // Max follows the number of chosen names, which is what lets a list box select several
        // rows at once.
        EXPECT_EQ(pg::get(control("listbox2"), "Max").scalarValue(), 3);
        EXPECT_EQ(value("listbox1"), (std::vector<double>{1}));  // the last was selected
        // A chosen name again with a new one: each once, sorted.
        pg::set(control("listbox1"), "Value", Value::row({2, 3}));
        pg::ScriptedUser::pressNow(control("cmdAdd"));
        EXPECT_EQ(list("listbox2"),
                  (std::vector<std::string>{"a_L2.hdf", "a_L2s.hdf", "b_L1a.hdf", "h.hdf"}));
        // After adding, the source selection moves to the row below the last one added: rows 2 and
        // 3 lead to 4. Above, row 4 was the end of the list and the selection went back to 1.
        EXPECT_EQ(value("listbox1"), (std::vector<double>{4}));
        // Removing the first keeps the rest in order, the last selected.
        pg::set(control("listbox2"), "Value", Value(1.0));
        pg::ScriptedUser::pressNow(control("cmdRemove"));
        EXPECT_EQ(list("listbox2"), (std::vector<std::string>{"a_L2s.hdf", "b_L1a.hdf", "h.hdf"}));
        EXPECT_EQ(value("listbox2"), (std::vector<double>{3}));
        pg::ScriptedUser::pressNow(control("cmdOK"));
    });
    const FileSelection s = hdf_selection_menu("ascii");
    EXPECT_EQ(s.file_list.cellTexts(),
              (std::vector<std::string>{"a_L2s.hdf", "b_L1a.hdf", "h.hdf"}));
    // The names come back without their folder, which is returned separately.
    EXPECT_EQ(s.directory.text(), folder.string());
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

TEST_F(Dialogs, FileSelectionRefusalsAndWaysOfCancelling) {
    // Picker cancelled with LAST_PATH unset: the current folder is remembered, nothing shown.
    pg::scriptedUser().chooseFolder("");
    // A cancelled picker ends the call, so no action for the selection window is queued.
    FileSelection s = hdf_selection_menu("1");
    EXPECT_TRUE(s.file_list.isEmpty());
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), (root_ / "install").string());

    // No matching file: the navigation error, waited on.
    pg::scriptedUser().chooseFolder((root_ / "install").string());
    // Queued before the call because the call does not return until the box is closed.
    recordBox();
    s = hdf_selection_menu("1b");
    EXPECT_TRUE(s.file_list.isEmpty());
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Directory Navigation Error: Unable to find any valid files in the "
                         "chosen directory"}));

    // Add, Remove and OK with nothing to act on: error boxes, the dialog keeps waiting.
    boxes.clear();
    pg::scriptedUser().chooseFolder(folder.string()).then([&] {
        // An empty value clears the selection the dialog opens with. The chosen list is empty from
        // the start, so Remove and OK have nothing to act on either.
        pg::set(control("listbox1"), "Value", Value());
        pg::ScriptedUser::pressNow(control("cmdAdd"));
        pg::ScriptedUser::pressNow(control("cmdRemove"));
        pg::ScriptedUser::pressNow(control("cmdOK"));
    });
    // One queued function is enough for the three boxes: they are all open by the time it runs.
    recordBox();
    // Closing the window counts as cancelling and gives the same empty result. It also shows that
    // the three refusals left the dialog open.
    pg::scriptedUser().closeWindow("listbox1");
    s = hdf_selection_menu("2");
    EXPECT_TRUE(s.file_list.isEmpty() && s.directory.isEmpty());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Input Error: You must select a file to add",
                                               "Input Error: You must select a file to remove",
                                               "Input Error: You must select a file to process"}));
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());

    // A word outside the table leaves no window behind.
    EXPECT_THROW(hdf_selection_menu("5"), rt::RuntimeError);
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

// ---- Level 4 products -------------------------------------------------------------------------

const std::vector<std::string> kFields = {"k_value",
                                          "surf_value",
                                          "lwn_value",
                                          "par_value",
                                          "rsr_surf_value",
                                          "rsr_prof_value",
                                          "rfl_surf_value",
                                          "rfl_prof_value",
                                          "chla_prof_value",
                                          "chla_surf_oc2_value",
                                          "chla_surf_gordon_value",
                                          "energy_flux_value",
                                          "water_prop_value",
                                          "scattering_value"};

// The result is in the order of kFields, not in the order the boxes were pressed, so expected
// lists have to be written in that order.
std::vector<std::string> switchedOn(const Value& options) {
    std::vector<std::string> on;
    for (const auto& f : kFields)
        if (options.field(f).scalarValue() == 1) on.push_back(f);
    return on;
}

TEST_F(Dialogs, Level4OptionsRecordShapes) {
    pg::scriptedUser().press("cmdOK");
    Value options = level4_options_menu();
    std::vector<std::string> fields = kFields;
    fields.push_back("cancel");
    // "cancel" comes last, after the products, and the order of the fields is checked with their
    // names.
    EXPECT_EQ(options.fieldNames(), fields);
    EXPECT_EQ(options.field("cancel").scalarValue(), 0);
    EXPECT_EQ(switchedOn(options), kFields);  // the layout opens with every product on

    pg::scriptedUser().press("cmdCancel");
    options = level4_options_menu();
    // A cancelled dialog returns no product fields at all, so a caller has to look at "cancel"
    // before it reads any of them.
    EXPECT_EQ(options.fieldNames(), (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(options.field("cancel").scalarValue(), 1);

    // Boxes changed before the window is closed make no difference: the record is the same as for
    // Cancel.
    pg::scriptedUser().press("All").closeWindow("K");
    options = level4_options_menu();
    EXPECT_EQ(options.fieldNames(), (std::vector<std::string>{"cancel"}));
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

TEST_F(Dialogs, Level4CheckingAProductChecksWhatItNeeds) {
    // The left side is the tag of the box pressed, the right side everything on afterwards. Needs
    // are followed through: Chla_Surf_OC2 brings in rsr_surf_value, which in turn needs surf_value
    // and k_value.
    const std::vector<std::pair<std::string, std::vector<std::string>>> rules = {
        {"K", {"k_value"}},
        {"Surf", {"k_value", "surf_value"}},
        {"LWN", {"k_value", "surf_value", "lwn_value"}},
        {"PAR", {"k_value", "surf_value", "par_value"}},
        {"RSR_Surf", {"k_value", "surf_value", "rsr_surf_value"}},
        {"RSR_Prof", {"rsr_prof_value"}},
        {"RFL_Surf", {"k_value", "surf_value", "rfl_surf_value"}},
        {"Chla_Prof", {"k_value", "chla_prof_value"}},
        {"Chla_Surf_OC2", {"k_value", "surf_value", "rsr_surf_value", "chla_surf_oc2_value"}},
        {"Chla_Surf_Gordon", {"k_value", "surf_value", "lwn_value", "chla_surf_gordon_value"}},
        {"Energy_Flux", {"energy_flux_value"}},
        {"Water_Scattering", {"water_prop_value", "scattering_value"}},
    };
    for (const auto& [box, expected] : rules) {
        // A new dialog opens in each pass with every product on, so one press of All clears them
        // before the box under test is pressed.
        pg::scriptedUser().press("All").press(box).press("cmdOK");  // All off clears every box
        EXPECT_EQ(switchedOn(level4_options_menu()), expected) << box;
    }
    // Unchecking never clears: a needed product can be switched off by hand.
    pg::scriptedUser().press("All").press("Water_Scattering").press("Water_Prop").press("cmdOK");
    EXPECT_EQ(switchedOn(level4_options_menu()), (std::vector<std::string>{"scattering_value"}));
    pg::scriptedUser().press("PAR").press("cmdOK");
    auto on = switchedOn(level4_options_menu());
    // All 14 products but PAR. The products left on are not touched by taking one away.
    EXPECT_EQ(on.size(), 13u);
    EXPECT_EQ(std::count(on.begin(), on.end(), "par_value"), 0);
}

TEST_F(Dialogs, Level4CallbacksByNameAreTrapped) {
    // A first argument that is not a callback's name gives no results and opens nothing that would
    // have to be answered.
    EXPECT_TRUE(level4_options_menu(1, {Value(3.0)}).empty());
    pg::scriptedUser()
        .then([] {
            const double fig = pg::figureOf(pg::ScriptedUser::findControl("K"));
            // The handles come from the open figure, as a callback of the layout would receive
            // them.
            const Value handles = rt::feval("guidata", 1, {Value(fig)})[0];
            rt::CapturePrint out;
            // Four arguments follow the name where the callback declares three. The error is
            // printed and not thrown, so the dialog stays usable and the Cancel queued next still
            // ends it.
            level4_options_menu(
                0, {Value("Chla_Prof_Callback"), Value(-1.0), Value(), handles, Value(4.0)});
            EXPECT_NE(out.text().find("level4_options_menu/Chla_Prof_Callback Line: 157"),
                      std::string::npos);
            EXPECT_NE(out.text().find("declared number of inputs (3)."), std::string::npos);
        })
        .press("cmdCancel");
    EXPECT_EQ(level4_options_menu().field("cancel").scalarValue(), 1);
}

// ---- options ----------------------------------------------------------------------------------

TEST_F(Dialogs, OptionsShowTheGlobalsAndSaveWritesTheFileAndTheGlobals) {
    // The folder has to exist before Save can write options.mat into it.
    fs::create_directories(data());
    rt::setGlobal("APPDATA_PATH", Value(data().string()));
    rt::setGlobal("PARSE_SIZE", Value(1.0));
    rt::setGlobal("PARSE_ENABLE", Value(0.0));
    rt::setGlobal("DYNAMIC_FILES", Value(0.0));
    // Opened twice on purpose: the second call must reuse the window, so the search below finds
    // one and not two.
    options_gui(0, {});
    options_gui(0, {});
    const auto windows = pg::findall(pg::kRoot, {{"Tag", Value("options_gui")}});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(pg::get(windows[0], "Name").text(), "Kelvara Options");
    EXPECT_EQ(value("checkboxFileStructure"), (std::vector<double>{0}));
    EXPECT_EQ(value("popupParseSize"), (std::vector<double>{1}));

    // Cancel stores nothing.
    pg::ScriptedUser::pressNow(control("checkboxFileStructure"));
    pg::ScriptedUser::pressNow(control("cmdCancel"));
    EXPECT_FALSE(fs::exists(data() / "options.mat"));
    EXPECT_EQ(rt::getGlobal("DYNAMIC_FILES").scalarValue(), 0);

    options_gui(0, {});
    pg::ScriptedUser::pressNow(control("checkboxEnableParsing"));
    // The size list can be used only while parsing is switched on.
    EXPECT_EQ(pg::get(control("popupParseSize"), "Enable").text(), "on");
    const auto sizes = list("popupParseSize");
    // A popup's Value counts rows from 1 and the iterator distance from 0, hence the + 1.
    const auto at25 = std::find(sizes.begin(), sizes.end(), "25") - sizes.begin() + 1;
    pg::ScriptedUser::setValueNow(control("popupParseSize"), Value(double(at25)));
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Tag", Value("options_gui")}}).empty());
    const auto vars = rt::matLoad((data() / "options.mat").string());
    // The three names and their order in the file are checked. parse_size holds the size itself,
    // 25, and not the row it was picked from.
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].name, "parse_enable");
    EXPECT_EQ(vars[1].name, "parse_size");
    EXPECT_EQ(vars[2].name, "dynamic_files");
    EXPECT_EQ(vars[0].value.scalarValue(), 1);
    EXPECT_EQ(vars[1].value.scalarValue(), 25);
    EXPECT_EQ(vars[2].value.scalarValue(), 0);
    // The globals change together with the file, so the new options hold without a restart.
    EXPECT_EQ(rt::getGlobal("PARSE_SIZE").scalarValue(), 25);
    EXPECT_EQ(rt::getGlobal("PARSE_ENABLE").scalarValue(), 1);

    // Reopening shows what was saved.
    options_gui(0, {});
    // The stored size 25 is turned back into its row in the list.
    EXPECT_EQ(value("popupParseSize"), (std::vector<double>{double(at25)}));
    pg::ScriptedUser::pressNow(control("cmdCancel"));
}

TEST_F(Dialogs, OptionsSaveRefusesAValueItCouldNotReadBack) {
    fs::create_directories(data());
    rt::setGlobal("APPDATA_PATH", Value(data().string()));
    rt::setGlobal("PARSE_SIZE", Value(7.0));  // no such entry: no selection
    rt::setGlobal("PARSE_ENABLE", Value(0.0));
    rt::setGlobal("DYNAMIC_FILES", Value(0.0));
    options_gui(0, {});
    // No row matches 7, so nothing is selected and Save has no size to store.
    EXPECT_TRUE(value("popupParseSize").empty());
    recordBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    // The options window does not wait for an answer, so the queued box handler has to be run by
    // hand.
    pg::scriptedUser().step();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(data() / "options.mat"));
    // A refused save changes neither the file nor the globals, and the window stays open for
    // another choice.
    EXPECT_EQ(rt::getGlobal("PARSE_SIZE").scalarValue(), 7);
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("options_gui")}}).size(), 1u);
}

// ---- name entry -------------------------------------------------------------------------------

std::string askName(const std::vector<std::string>& attempts, int refusals,
                    std::vector<std::string>* titles) {
    // The queue is built in the order it is played: all attempts, then one box closed per expected
    // refusal, then Cancel, which ends the wait when no name was accepted. The answer is then
    // "cancel".
    for (const auto& a : attempts) pg::scriptedUser().type("txtFileName", a).press("cmdSave");
    for (int i = 0; i < refusals; ++i)
        pg::scriptedUser().then([titles] {
            for (double f : pg::children(pg::kRoot, true))
                if (kindOf(f) == "msgbox") {
                    titles->push_back(pg::get(f, "Name").text());
                    pg::ScriptedUser::pressNow(pg::findall(f, {{"String", Value("OK")}})[0]);
                }
        });
    pg::scriptedUser().press("cmdCancel");
    const Results r = contextfilename(1, {Value(1.0), Value("Enter an appropriate name")});
    return r.at(0).text();
}

TEST_F(Dialogs, NameEntryReturnsAnAcceptedNameAsTyped) {
    std::vector<std::string> titles;
    // Looks at the prompt while the window is open; the second argument of the call is the text
    // shown there.
    pg::scriptedUser().then([] {
        EXPECT_EQ(pg::get(pg::ScriptedUser::findControl("textLabel"), "String").text(),
                  "Enter an appropriate name");
    });
    // A blank or a dot inside the name is accepted; only those at the ends are refused, as the
    // next test shows.
    pg::scriptedUser().type("txtFileName", "Coastal 2.b").press("cmdSave");
    EXPECT_EQ(contextfilename(1, {Value(1.0), Value("Enter an appropriate name")})[0].text(),
              "Coastal 2.b");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    // An empty name is passed over without a box; closing the window answers "cancel".
    pg::scriptedUser().type("txtFileName", "").press("cmdSave").closeWindow("txtFileName");
    EXPECT_EQ(contextfilename(1, {Value(1.0), Value("p")})[0].text(), "cancel");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

// Each refused name gets a box that says which rule it breaks; the window stays for another try.
TEST_F(Dialogs, NameEntrySaysWhichRuleARefusedNameBreaks) {
    // One text serves all names with a refused character, whichever character it is.
    const std::string characters =
        "Please check and re-enter the file name again. Do not use the following characters \\  "
        "/  :  *  ?  \"  <  >  |";
    // Begins with the closing quote, so that "\"." + existing reads: "." stands for a folder.
    const std::string existing =
        "\" stands for a folder that exists already and cannot name a new one. Please choose "
        "another name.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a:b", characters},
        {"x/y", characters},
        {"back\\slash", characters},
        {"a*", characters},
        {"what?", characters},
        {"q\"", characters},
        {"<a>", characters},
        {"p|q", characters},
        {".", "\"." + existing},
        {"..", "\".." + existing},
        {"cancel",
         "\"cancel\" is what this window answers when it is cancelled, so it cannot be a name. "
         "Please choose another name."},
        {"tab\tname",
         "The name holds a tab or another control character. Please re-enter it "
         "without."},
        {" lead",
         "The name begins with a blank. Please remove it: a leading blank cannot be seen in a "
         "list."},
        {"trail ",
         "The name ends with a blank. Please remove it: Windows drops trailing blanks, so the "
         "name would stand for another one."},
        {".hidden",
         "The name begins with a dot, which hides the folder or file it names. Please remove "
         "it."},
        {"dot.",
         "The name ends with a dot. Please remove it: Windows drops trailing dots, so the name "
         "would stand for another one."},
    };
    for (const auto& [bad, rule] : cases) {
        SCOPED_TRACE(bad);
        std::vector<std::string> boxes;
        pg::scriptedUser().type("txtFileName", bad).press("cmdSave");
        // Placed between Save and the look at the text field: the box has to be answered before
        // the name window can go on.
        answerNextBox(boxes);
        // Still open with the typed text, for the user to correct.
        pg::scriptedUser().then([bad] {
            EXPECT_EQ(pg::get(pg::ScriptedUser::findControl("txtFileName"), "String").text(), bad);
        });
        pg::scriptedUser().press("cmdCancel");
        EXPECT_EQ(contextfilename(1, {Value(1.0), Value("p")}).at(0).text(), "cancel");
        EXPECT_EQ(boxes, std::vector<std::string>{"File Name Error: " + rule});
        // An empty queue shows that every step was played. Had the name been accepted, the window
        // would have closed early and left actions behind.
        EXPECT_EQ(pg::scriptedUser().pending(), 0u);
        EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    }
    // Several refused characters give one box; "Cancel" with a capital is an ordinary name.
    std::vector<std::string> titles;
    // Three refused characters in one name, but one box is both expected and answered.
    askName({"a:b/c?"}, 1, &titles);
    EXPECT_EQ(titles.size(), 1u);
    // The comparison with "cancel" is exact, so the capital letter makes it a usable name.
    pg::scriptedUser().type("txtFileName", "Cancel").press("cmdSave");
    EXPECT_EQ(contextfilename(1, {Value(1.0), Value("p")}).at(0).text(), "Cancel");
}

// ---- folder picker ----------------------------------------------------------------------------

TEST_F(Dialogs, FolderPickerDefaultsAndArgumentChecks) {
    std::string title, start;
    // Queued ahead of chooseFolder so that it reads the picker's title and start folder before the
    // picker is answered and gone.
    auto look = [&] {
        pg::scriptedUser().then([&] {
            for (double f : pg::children(pg::kRoot, true))
                if (kindOf(f) == "uigetfolder") {
                    title = pg::get(f, "Name").text();
                    start = pg::get(pg::findall(f, {{"Tag", Value("Folder")}})[0], "String").text();
                }
        });
    };
    look();
    pg::scriptedUser().chooseFolder("/data/cruise");
    EXPECT_EQ(uigetfolder_standalone({}).text(), "/data/cruise");
    EXPECT_EQ(title, "Select a folder");
    // Without an initial path the picker starts in the current folder, which the fixture has set
    // to install.
    EXPECT_EQ(start, (root_ / "install").string());

    look();
    pg::scriptedUser().chooseFolder("");
    // An empty title falls back to the default one, and an empty choice, which stands for
    // cancelling, returns an empty value.
    EXPECT_TRUE(uigetfolder_standalone({Value::zeros(0, 0), Value("/tmp")}).isEmpty());
    EXPECT_EQ(title, "Select a folder");

    // A title that is a number is refused. No answer is queued, so the check has to come before
    // the picker opens.
    EXPECT_THROW(uigetfolder_standalone({Value(3.0)}), rt::RuntimeError);
    try {
        // An empty title is accepted but an empty initial path is not. FAIL() is reached only if
        // the call returns instead of throwing.
        uigetfolder_standalone({Value("t"), Value()});
        FAIL();
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(e.message(), "The initial path must be a string");
    }
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

}  // namespace
}  // namespace kelvara::testing
