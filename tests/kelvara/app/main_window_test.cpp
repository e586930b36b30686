// The main window headless: first start, restoring the last run, selecting and deleting
// contexts and parameter sets, menus, the text-file window and closing.
#include "kelvara/app/main_window.h"

#include "kelvara/app/updatepopupparameters.h"
#include "window_test_support.h"

namespace kelvara::testing {
namespace {

// Tests act on controls by tag and then read the outcome from globals, control properties and the
// files under data(). A box blocks the call that opens it, so its answer has to be queued with
// recordAndPress or scriptedUser() before openMainWindow or press is called.
class MainWindow : public WindowTest {
  protected:
    // remove_all accepts a path that does not exist, so tests that leave no such folder need no
    // check here.
    void TearDown() override {
        fs::remove_all(root_ / "outside");
        WindowTest::TearDown();
    }
    // Reads the handle from the FIGURE global on each call, so it is usable only once
    // openMainWindow has run.
    double fig() const { return rt::getGlobal("FIGURE").scalarValue(); }
    Value handles() const { return rt::feval("guidata", 1, {Value(fig())})[0]; }
    double control(const char* tag) const { return pg::ScriptedUser::findControl(tag); }
    std::string enable(const char* tag) const { return pg::get(control(tag), "Enable").text(); }
    std::vector<std::string> popup(const char* tag) const {
        return pg::get(control(tag), "String").cellTexts();
    }
    // Entries count from 1, so 0 can stand for an empty Value: the popup then designates no entry
    // at all.
    double popupValue(const char* tag) const {
        const Value v = pg::get(control(tag), "Value");
        return v.isEmpty() ? 0 : v.number(0);
    }
    // Acts at once, unlike the queued steps of recordAndPress. When the button asks a question,
    // the answer must already be in the queue.
    void press(const char* tag) { pg::ScriptedUser::pressNow(control(tag)); }

    // Queues: record the newest box's title and text, then press its button.
    void recordAndPress(const std::string& button) {
        // The label is captured by value because the step runs long after this call has returned.
        // The step also writes to the fixture through this, so it must run before the test ends.
        pg::scriptedUser().then([this, button] {
            auto figs = pg::children(pg::kRoot, true);
            for (auto it = figs.rbegin(); it != figs.rend(); ++it) {
                // Only dialog boxes carry text under this key, so the main window and other plain
                // figures are passed over.
                if (!pg::getappdata(*it, pg::kDialogKindKey).isText()) continue;
                std::string text;
                // A String may be a cell or rows of characters. Both are joined with single
                // blanks, so the expected texts in the tests do not depend on where a box wraps
                // its lines.
                for (double t : pg::findall(*it, {{"Style", Value("text")}})) {
                    const Value s = pg::get(t, "String");
                    for (const auto& line : s.isCell() ? s.cellTexts() : s.rowTexts())
                        text += (text.empty() ? "" : " ") + line;
                }
                // The title and text are read before the press, since the press may take the box
                // away. The record has the form "Confirm Delete: Are you sure you want to delete
                // A".
                boxes.push_back(pg::get(*it, "Name").text() + ": " + text);
                // The box must have a button with exactly this label, as the first match is taken
                // directly.
                pg::ScriptedUser::pressNow(pg::findall(
                    *it, {{"Style", Value("pushbutton")}, {"String", Value(button)}})[0]);
                // One step answers one box, so two boxes in turn need two queued calls.
                return;
            }
            // FAIL returns from this step only. The failure is recorded and the test itself
            // carries on.
            FAIL() << "no box to answer";
        });
    }

    // One entry for each box answered by recordAndPress, in the order of answering. A test that
    // goes through several phases clears it in between.
    std::vector<std::string> boxes;
};

TEST_F(MainWindow, FirstStartMakesTheDataFolderAndShowsTheTwoWelcomeBoxesInTurn) {
    recordAndPress("OK");
    recordAndPress("OK");
    openMainWindow();

    // The empty name checks data() itself, the others its subfolders. Nothing was prepared by the
    // test, so start-up must have made them.
    for (const char* sub : {"", "Temp", "Instruments", "Processing Parameters"})
        EXPECT_TRUE(fs::is_directory(data() / sub)) << sub;
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0],
              "No Instrument Context: Welcome to Kelvara. To start please create a new instrument "
              "context by selecting either \"New\" to create a context or \"Import\" to import an "
              "existing context file.");
    EXPECT_EQ(boxes[1],
              "No Parameter Context: Welcome to Kelvara. To start please create new parameters "
              "by selecting \"New\" to create context processing parameters.");
    EXPECT_EQ(rt::getGlobal("LOADED_INSTRUMENT").scalarValue(), 0);
    EXPECT_EQ(rt::getGlobal("LOADED_PARAMETERS").scalarValue(), 0);
    // No options.mat exists here, so these are the defaults: 1 for the size and 0 for both
    // switches. The restoring test below saves other values to tell the two cases apart.
    EXPECT_EQ(rt::getGlobal("PARSE_SIZE").scalarValue(), 1);
    EXPECT_EQ(rt::getGlobal("PARSE_ENABLE").scalarValue(), 0);
    EXPECT_EQ(rt::getGlobal("DYNAMIC_FILES").scalarValue(), 0);
    EXPECT_EQ(rt::getGlobal("GUI_ENABLE").scalarValue(), 1);
    EXPECT_EQ(pg::get(fig(), "Name").text(), "Kelvara 8.0-RC5");
    EXPECT_EQ(pg::get(fig(), "Tag").text(), "Kelvara");
    for (const char* tag : {"cmdEditInstrument", "cmdDeleteInstrument", "cmdEditParameters",
                            "cmdDeleteParameters", "cmdLevel1to4", "cmdLevel3ato4"})
        EXPECT_EQ(enable(tag), "off") << tag;

    // Closing remembers the last folder, without a line end.
    pg::scriptedUser().closeWindow("Kelvara");
    // The close queued above is carried out while this call waits, so the checks on an empty
    // screen and on startpath.icf must come after it.
    pg::waitForAllFigures();
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    // With no startpath.icf to read at start-up, the last folder is the install folder, and that
    // is what closing writes.
    EXPECT_EQ(readFile(data() / "startpath.icf"), (root_ / "install").string());
}

TEST_F(MainWindow, WelcomeBoxesAreModalAndClosingTheWindowMeanwhileEndsStartUpQuietly) {
    std::vector<std::string> styles;
    // This single step runs while the first welcome box waits. It notes the style of the open
    // boxes and then closes the main window underneath, so openMainWindow has to return although
    // its window is gone.
    pg::scriptedUser().then([&styles] {
        for (double f : pg::findall(pg::kRoot, {{"Type", Value("figure")}}))
            if (pg::getappdata(f, pg::kDialogKindKey).isText())
                styles.push_back(pg::get(f, "WindowStyle").text());
        pg::close(pg::findall(pg::kRoot, {{"Tag", Value("Kelvara")}}).at(0));
    });
    // Capturing starts before the window opens so that anything printed during start-up is seen.
    // The empty text below is what makes the ending quiet.
    rt::CapturePrint console;
    openMainWindow();  // raises nothing
    EXPECT_EQ(styles, std::vector<std::string>{"modal"});
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_EQ(console.text(), "");
}

TEST_F(MainWindow, EmptyStartUpFilesShowTheShortMessages) {
    // The files exist but are empty, which start-up treats differently from missing files: the
    // boxes leave out the welcome sentence.
    writeFile(data() / "startupinstrument.icf", "");
    writeFile(data() / "startupparameters.icf", "");
    recordAndPress("OK");
    recordAndPress("OK");
    openMainWindow();
    ASSERT_EQ(boxes.size(), 2u);
    // The first 37 characters are the title with its colon and blank (23) plus "Please create "
    // (14). The long message has "Welcome" at that place, so the comparison tells the two apart.
    EXPECT_EQ(boxes[0].substr(0, 37), "No Instrument Context: Please create ");
    EXPECT_EQ(boxes[1].substr(0, 36), "No Parameter Context: Please create ");
}

TEST_F(MainWindow, RestoresTheLastFolderContextAndParameterSet) {
    // The remembered names are second in their lists, so a fallback to the first entry would show
    // up as 1 instead of 2 below.
    makeDataFolder({"Alpha", "Beta"}, {"Ocean", "Lake"}, "Beta", "Lake");
    // The folder must exist, because a remembered path that is gone is ignored, as a later test
    // shows.
    fs::create_directories(root_ / "cruise");
    writeFile(data() / "startpath.icf", (root_ / "cruise").string());
    rt::matSave(
        (data() / "options.mat").string(),
        {{"parse_size", Value(25.0)}, {"parse_enable", Value(1.0)}, {"dynamic_files", Value(1.0)}});
    openMainWindow();
    // No wait was left unanswered, so no box came up. The cast to a reference throws if the view
    // is not the headless one, so the check cannot pass without being made.
    EXPECT_EQ(dynamic_cast<pg::HeadlessView&>(pg::view()).unansweredWaits(), 0);

    EXPECT_EQ(popup("popupInstrument"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(popupValue("popupInstrument"), 2);
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Beta");
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_PATH").text(),
              (data() / "Instruments" / "Beta").string() + "/");
    EXPECT_EQ(rt::getGlobal("CONTEXT_CHANGE").scalarValue(), 1);
    EXPECT_EQ(popup("popupParameters"), (std::vector<std::string>{"Ocean", "Lake"}));
    EXPECT_EQ(popupValue("popupParameters"), 2);
    // This global carries the .mat ending, while the popup, the list and startupparameters.icf
    // hold the bare name "Lake".
    EXPECT_EQ(rt::getGlobal("PARAMETERS_NAME").text(), "Lake.mat");
    EXPECT_EQ(rt::getGlobal("LOADED_PARAMETERS").scalarValue(), 1);
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), (root_ / "cruise").string());
    EXPECT_EQ(rt::getGlobal("PARSE_SIZE").scalarValue(), 25);
    for (const char* tag : {"cmdLevel1to2", "cmdLevel1to4", "cmdLevel1ato1b", "cmdLevel3ato4",
                            "cmdDeleteInstrument", "cmdDeleteParameters"})
        EXPECT_EQ(enable(tag), "on") << tag;
    EXPECT_EQ(readFile(data() / "startupinstrument.icf"), "Beta");
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "Lake");
}

// A remembered set holding a value no step could use: start-up says so in an error box, the set
// stays chosen but unloaded, so nothing can be processed with it until a good set is chosen.
TEST_F(MainWindow, StartUpShowsARefusedParameterSetInAnErrorBoxAndLoadsNothing) {
    makeDataFolder({"Alpha"}, {"Ocean", "Bad"}, "Alpha", "Bad");
    rt::MatVariables bad = parametersWithoutDefaults();
    // Only depth_resolution is changed, to 0, so the refusal can be put down to that one value.
    for (auto& v : bad)
        if (v.name == "depth_resolution") v.value = Value(0.0);
    const fs::path badFile = data() / "Processing Parameters" / "Bad.mat";
    rt::matSave(badFile.string(), bad);
    std::vector<std::string> styles;
    // Two steps serve the one box. This one only reads its style and leaves it open, and the next
    // presses OK.
    pg::scriptedUser().then([&styles] {
        for (double f : pg::findall(pg::kRoot, {{"Type", Value("figure")}}))
            if (pg::getappdata(f, pg::kDialogKindKey).isText())
                styles.push_back(pg::get(f, "WindowStyle").text());
    });
    recordAndPress("OK");
    rt::CapturePrint console;
    openMainWindow();
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_EQ(dynamic_cast<pg::HeadlessView&>(pg::view()).unansweredWaits(), 0);
    EXPECT_EQ(styles, std::vector<std::string>{"modal"});
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "File Read Error: The parameters context Bad cannot be used: "
                         "depth_resolution (Depth Resolution) is 0, not a number above 0 cm."});
    // The console line gives the full path of the file, whereas the box names only the set.
    EXPECT_NE(console.text().find("loadparameters: " + badFile.string() +
                                  ": depth_resolution (Depth Resolution) is 0, not a number "
                                  "above 0 cm\n"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(popupValue("popupParameters"), 2);
    EXPECT_EQ(rt::getGlobal("LOADED_PARAMETERS").scalarValue(), 0);
    EXPECT_TRUE(rt::getGlobal("DEPTH_RESOLUTION").isEmpty());
    // Deleting the refused set is switched off along with the processing steps. The context is not
    // affected, so its delete button stays on.
    for (const char* tag :
         {"cmdLevel1to2", "cmdLevel1to4", "cmdLevel2to2s", "cmdLevel3ato4", "cmdDeleteParameters"})
        EXPECT_EQ(enable(tag), "off") << tag;
    EXPECT_EQ(enable("cmdDeleteInstrument"), "on");

    // Choosing a good set loads it and the buttons follow.
    boxes.clear();
    // Entry 1 is "Ocean", the good set. Choosing it fills DEPTH_RESOLUTION, which the refused set
    // had left empty, with 10.
    pg::ScriptedUser::setValueNow(control("popupParameters"), Value(1.0));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(rt::getGlobal("LOADED_PARAMETERS").scalarValue(), 1);
    EXPECT_EQ(rt::getGlobal("DEPTH_RESOLUTION").scalarValue(), 10);
    for (const char* tag : {"cmdLevel1to4", "cmdDeleteParameters"})
        EXPECT_EQ(enable(tag), "on") << tag;
}

TEST_F(MainWindow, AStartPathThatNoLongerExistsIsIgnored) {
    makeDataFolder({"Alpha"}, {"Ocean"}, "Alpha", "Ocean");
    writeFile(data() / "startpath.icf", (root_ / "gone").string());
    openMainWindow();
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), (root_ / "install").string());
}

TEST_F(MainWindow, ChoosingAContextSelectsItAndRemembersIt) {
    makeDataFolder({"Alpha", "Beta"}, {"Ocean"}, "Alpha", "Ocean");
    openMainWindow();
    // Start-up leaves this flag at 1, so it is cleared first. The 1 read below can then come only
    // from the new choice.
    rt::setGlobal("CONTEXT_CHANGE", Value(0.0));
    pg::ScriptedUser::setValueNow(control("popupInstrument"), Value(2.0));
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Beta");
    EXPECT_EQ(rt::getGlobal("CONTEXT_CHANGE").scalarValue(), 1);
    EXPECT_EQ(readFile(data() / "startupinstrument.icf"), "Beta");
}

TEST_F(MainWindow, DeletingAContextRemovesOnlyThatRowAndTheFilesOfItsFolder) {
    // The three names share a beginning, so matching a row or folder by prefix would take A2 and
    // AB along with A.
    makeDataFolder({"A", "A2", "AB"}, {"Ocean"}, "A", "Ocean");
    writeFile(data() / "Instruments" / "A" / "head.cal", "x");
    writeFile(data() / "Instruments" / "A" / "sub" / "keep.txt", "x");
    openMainWindow();
    recordAndPress("Yes");
    press("cmdDeleteInstrument");

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Confirm Delete: Are you sure you want to delete A");
    EXPECT_EQ(readFile(data() / "instrument.icf"), "A2\nAB\n");
    EXPECT_FALSE(fs::exists(data() / "Instruments" / "A" / "A.cfs"));
    EXPECT_FALSE(fs::exists(data() / "Instruments" / "A" / "head.cal"));
    // Only files directly in the folder are deleted. What lies in a subfolder survives, and with
    // it the folder A.
    EXPECT_TRUE(fs::exists(data() / "Instruments" / "A" / "sub" / "keep.txt"));
    EXPECT_TRUE(fs::exists(data() / "Instruments" / "A2" / "A2.cfs"));
    EXPECT_TRUE(fs::exists(data() / "Instruments" / "AB" / "AB.cfs"));
    EXPECT_EQ(popup("popupInstrument"), (std::vector<std::string>{"A2", "AB"}));
    // After the deletion the first remaining entry is selected, here A2, and it becomes both the
    // current context and the remembered one.
    EXPECT_EQ(popupValue("popupInstrument"), 1);
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "A2");
    EXPECT_EQ(readFile(data() / "startupinstrument.icf"), "A2");
}

TEST_F(MainWindow, DeletingTheLastContextLeavesNoSelection) {
    makeDataFolder({"Solo"}, {"Ocean"}, "Solo", "Ocean");
    openMainWindow();
    recordAndPress("Yes");
    press("cmdDeleteInstrument");
    // No subfolder was added here and the folder itself goes, whereas A in the test above stays
    // with its "sub" folder.
    EXPECT_FALSE(fs::exists(data() / "Instruments" / "Solo"));
    EXPECT_EQ(readFile(data() / "instrument.icf"), "");
    // An empty list is shown as one blank entry, not as no entries, so a filled popup does not
    // prove that there is a context.
    EXPECT_EQ(popup("popupInstrument"), (std::vector<std::string>{" "}));
    EXPECT_EQ(rt::getGlobal("LOADED_INSTRUMENT").scalarValue(), 0);
    // The old name stays in this global after the last context is deleted. LOADED_INSTRUMENT at 0
    // is what says that none is in use.
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Solo");
    EXPECT_EQ(readFile(data() / "startupinstrument.icf"), "");
    EXPECT_EQ(enable("cmdEditInstrument"), "off");
    EXPECT_EQ(enable("cmdDeleteInstrument"), "off");
    EXPECT_EQ(enable("cmdLevel1to2"), "off");
}

TEST_F(MainWindow, AnsweringNoOrClosingTheQuestionChangesNothing) {
    makeDataFolder({"A", "B"}, {"Ocean", "Lake"}, "A", "Ocean");
    openMainWindow();
    recordAndPress("No");
    press("cmdDeleteInstrument");
    // Closing the question without pressing a button counts as "No", so the parameter set must
    // survive as well.
    pg::scriptedUser().closeWindow("QuestionDialog");
    press("cmdDeleteParameters");
    EXPECT_EQ(readFile(data() / "instrument.icf"), "A\nB\n");
    EXPECT_EQ(readFile(data() / "parameters.icf"), "Ocean\nLake\n");
    EXPECT_TRUE(fs::exists(data() / "Instruments" / "A" / "A.cfs"));
    EXPECT_TRUE(fs::exists(data() / "Processing Parameters" / "Ocean.mat"));
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "A");
}

TEST_F(MainWindow, DeletingAParameterSetKeepsLongerNamesAndDropsBlankLines) {
    makeDataFolder({"A"}, {"Ocean", "Ocean2"}, "A", "Ocean");
    // The list is rewritten with a blank line between the names. Deleting "Ocean" must remove that
    // line too and keep "Ocean2", which begins with the same letters.
    writeFile(data() / "parameters.icf", "Ocean\n\nOcean2\n");
    openMainWindow();
    recordAndPress("Yes");
    press("cmdDeleteParameters");
    EXPECT_EQ(boxes.at(0), "Confirm Delete: Are you sure you want to delete Ocean");
    EXPECT_EQ(readFile(data() / "parameters.icf"), "Ocean2\n");
    EXPECT_FALSE(fs::exists(data() / "Processing Parameters" / "Ocean.mat"));
    EXPECT_TRUE(fs::exists(data() / "Processing Parameters" / "Ocean2.mat"));
    EXPECT_EQ(rt::getGlobal("PARAMETERS_NAME").text(), "Ocean2.mat");
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "Ocean2");

    // The last set: nothing selected, nothing loaded.
    recordAndPress("Yes");
    press("cmdDeleteParameters");
    EXPECT_EQ(readFile(data() / "parameters.icf"), "");
    EXPECT_EQ(popup("popupParameters"), (std::vector<std::string>{" "}));
    // Here the name is emptied, unlike INSTRUMENT_CONTEXT, which keeps the name of the last
    // deleted context.
    EXPECT_TRUE(rt::getGlobal("PARAMETERS_NAME").isEmpty());
    EXPECT_EQ(rt::getGlobal("LOADED_PARAMETERS").scalarValue(), 0);
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "");
    EXPECT_EQ(enable("cmdLevel1to2"), "off");
}

TEST_F(MainWindow, ANameThatIsNoPlainFileNameNeverReachesOutsideTheDataFolder) {
    makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
    openMainWindow();
    // Joined to the Instruments folder, ".." leads to data() itself, "../outside" to a neighbour
    // of Instruments, and "x/.." back to Instruments. None of them is the folder of a single
    // context.
    for (const std::string name : {"..", "../outside", "x/.."}) {
        writeFile(data() / "instrument.icf", name + "\n");
        writeFile(data() / "parameters.icf", name + "\n");
        const Value h = handles();
        // The list file and the popup both carry the name, so a refusal is due to the name itself
        // and not to a row that could not be found.
        pg::set(control("popupInstrument"),
                {{"String", Value::cellstrColumn({name})}, {"Value", Value(1.0)}});
        pg::set(control("popupParameters"),
                {{"String", Value::cellstrColumn({name})}, {"Value", Value(1.0)}});
        // A new capture for each name, so a message printed for an earlier one cannot satisfy the
        // check.
        rt::CapturePrint out;
        press("cmdDeleteInstrument");
        press("cmdDeleteParameters");
        EXPECT_NE(out.text().find("nothing was deleted"), std::string::npos) << name;
        EXPECT_EQ(readFile(data() / "instrument.icf"), name + "\n");
        EXPECT_EQ(readFile(data() / "parameters.icf"), name + "\n");
        EXPECT_TRUE(fs::exists(data() / "startupinstrument.icf"));
        EXPECT_TRUE(fs::exists(data() / "Processing Parameters" / "Ocean.mat"));
    }
}

TEST_F(MainWindow, APopupDesignatingNoEntryDeletesNothing) {
    makeDataFolder({"A"}, {"Ocean"}, "Gone", "Ocean");  // a remembered name no longer listed
    // A file directly in Instruments shows whether an empty name is taken as a folder: Instruments
    // joined with nothing is Instruments itself, and its files would go.
    writeFile(data() / "Instruments" / "loose.txt", "x");
    openMainWindow();
    EXPECT_TRUE(pg::get(control("popupInstrument"), "Value").isEmpty());
    rt::CapturePrint out;
    press("cmdDeleteInstrument");
    EXPECT_NE(out.text().find("nothing was deleted"), std::string::npos);
    EXPECT_TRUE(fs::exists(data() / "Instruments" / "loose.txt"));
    EXPECT_EQ(readFile(data() / "instrument.icf"), "A\n");
}

TEST_F(MainWindow, ParameterRefreshSelectsTheFirstSetForAnUnlistedNameAndKeepsAllOnAMissingList) {
    makeDataFolder({"A"}, {"Ocean", "Lake"}, "A", "Ocean");
    openMainWindow();
    // The result is 0 for an unlisted name although a set does get selected: "Ocean", the first,
    // is put in the global and written to the start-up file.
    EXPECT_EQ(updatepopupparameters("Gone", handles()), 0);
    EXPECT_EQ(rt::getGlobal("PARAMETERS_NAME").text(), "Ocean.mat");
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "Ocean");

    fs::remove(data() / "parameters.icf");
    // "Lake" is asked for while "Ocean" is current, so any change would be visible. With the list
    // missing, the result is 1 and the global and the start-up file keep "Ocean".
    EXPECT_EQ(updatepopupparameters("Lake", handles()), 1);
    EXPECT_EQ(rt::getGlobal("PARAMETERS_NAME").text(), "Ocean.mat");
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "Ocean");
}

TEST_F(MainWindow, HelpTextsShareOneWindowAndAMissingFileShowsNothing) {
    makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
    openMainWindow();
    press("menuHelpAbout");
    // revisions.txt has not been written yet, so the About entry has nothing to show and opens no
    // window.
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Tag", Value("displayText")}}).empty());

    writeFile(root_ / "install" / "definitions.txt", "K\r\nKd diffuse\n");
    writeFile(root_ / "install" / "revisions.txt", "8.0 first\n");
    press("menuHelpDefinitions");
    press("menuHelpAbout");
    const auto windows = pg::findall(pg::kRoot, {{"Tag", Value("displayText")}});
    ASSERT_EQ(windows.size(), 1u);
    // The second press reuses the window: its list now holds the revisions, but the title is still
    // the one it was opened with.
    EXPECT_EQ(pg::get(windows[0], "Name").text(), "Kelvara Definitions");
    EXPECT_EQ(pg::get(windows[0], "Resize").text(), "off");
    EXPECT_EQ(pg::get(windows[0], "MenuBar").text(), "none");
    const double list = pg::findall(windows[0], {{"Tag", Value("listBox")}})[0];
    EXPECT_EQ(pg::get(list, "String").rowTexts(), (std::vector<std::string>{"8.0 first"}));

    pg::deleteObject(windows[0]);
    press("menuHelpDefinitions");
    const double again = pg::findall(pg::kRoot, {{"Tag", Value("displayText")}})[0];
    EXPECT_EQ(pg::get(again, "Name").text(), "Kelvara Definitions");
    // The rows are padded to a common width: "K" gets nine blanks to match the ten characters of
    // "Kd diffuse". The carriage return after "K" is not part of the row.
    EXPECT_EQ(pg::get(pg::findall(again, {{"Tag", Value("listBox")}})[0], "String").rowTexts(),
              (std::vector<std::string>{"K         ", "Kd diffuse"}));
}

// A dialog closed earlier frees its figure number for the next window; opening the dialog
// again must still make a dialog and leave the other window alone.
TEST_F(MainWindow, DialogsReopenAfterAnotherWindowTookTheirNumber) {
    makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
    writeFile(root_ / "install" / "definitions.txt", "Kd diffuse\n");
    fs::create_directories(root_ / "raw");
    writeFile(root_ / "raw" / "a.raw", "x");
    openMainWindow();
    // Gives -1 unless exactly one text window exists, so a check for 0 or more also rules out
    // duplicates.
    const auto textWindow = [] {
        const auto w = pg::findall(pg::kRoot, {{"Tag", Value("displayText")}});
        return w.size() == 1 ? w[0] : -1.0;
    };
    std::vector<std::string> seen;
    // Runs inside the selection dialog. It notes how many such dialogs exist and whether they are
    // visible, adds the text window's title if there is one, then cancels so that the waiting
    // press can return.
    const auto cancelSelection = [&seen, &textWindow] {
        const auto sel = pg::findall(pg::kRoot, {{"Tag", Value("hdf_selection_menu")}});
        seen.push_back(std::to_string(sel.size()) + " " +
                       (sel.empty() ? "" : pg::get(sel[0], "Visible").text()));
        if (textWindow() >= 0) seen.push_back(pg::get(textWindow(), "Name").text());
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdCancel"));
    };
    pg::scriptedUser().chooseFolder((root_ / "raw").string()).then(cancelSelection);
    press("cmdLevel1to1a");
    // The text window must open between the two selections: after the first was cancelled, so that
    // a number is free, and before the second asks for its dialog.
    press("menuHelpDefinitions");
    ASSERT_GE(textWindow(), 0);
    pg::scriptedUser().chooseFolder((root_ / "raw").string()).then(cancelSelection);
    press("cmdLevel1to1a");
    // The first round gives "1 on" alone, as no text window was open yet. The second gives "1 on"
    // and the title, so the dialog was made without taking over the text window.
    EXPECT_EQ(seen, (std::vector<std::string>{"1 on", "1 on", "Kelvara Definitions"}));
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    ASSERT_GE(textWindow(), 0);
    EXPECT_EQ(pg::get(textWindow(), "Name").text(), "Kelvara Definitions");
    EXPECT_EQ(pg::get(textWindow(), "Visible").text(), "on");

    // The same with the options dialog closed by its Cancel button.
    pg::deleteObject(textWindow());
    press("menuFileOptions");
    press("cmdCancel");
    press("menuHelpDefinitions");
    press("menuFileOptions");
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("options_gui")}}).size(), 1u);
    EXPECT_EQ(pg::get(textWindow(), "Name").text(), "Kelvara Definitions");
}

TEST_F(MainWindow, ExitClosesEveryWindowAndRemembersTheLastFolder) {
    makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
    writeFile(root_ / "install" / "revisions.txt", "8.0\n");
    openMainWindow();
    // Pressed twice on purpose: the second press must not make another options dialog.
    press("menuFileOptions");
    press("menuFileOptions");
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("options_gui")}}).size(), 1u);
    press("menuHelpAbout");
    // The value is written to startpath.icf as it stands when the program exits, so the folder
    // need not exist for this test.
    rt::setGlobal("LAST_PATH", Value("/data/cruise14"));
    pg::scriptedUser().press("menuFileExit");
    pg::waitForAllFigures();
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_EQ(readFile(data() / "startpath.icf"), "/data/cruise14");
}

TEST_F(MainWindow, EditorsAndToolsThisBuildLacksAreSwitchedOff) {
    // The functions are removed before the window opens, and the window is then expected to come
    // up with the matching controls already off.
    for (const char* fn :
         {"configurationfile", "parameters", "hdfviewer", "extractmat", "asciidataextraction"})
        stand.remove(fn);
    makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
    openMainWindow();
    for (const char* tag : {"cmdNewInstrument", "cmdImportInstrument", "cmdEditInstrument",
                            "cmdNewParameters", "cmdEditParameters", "menuToolsHDFViewer",
                            "menuToolsMatExtractor", "menuToolsAsciiExtractor"})
        EXPECT_EQ(enable(tag), "off") << tag;
    EXPECT_NE(
        pg::get(control("cmdNewInstrument"), "TooltipString").text().find("configurationfile"),
        std::string::npos);
    // Deleting needs none of the removed functions, so it remains available.
    EXPECT_EQ(enable("cmdDeleteInstrument"), "on");
    // A callback reached all the same names the function the build lacks.
    const std::pair<const char*, const char*> reached[] = {
        {"cmdNewInstrument_Callback", "configurationfile"},
        {"cmdImportParameters_Callback", "parameters"},
        {"menuToolsHDFViewer_Callback", "hdfviewer"},
        {"menuToolsMatExtractor_Callback", "extractmat"},
    };
    for (const auto& [callback, fn] : reached) {
        try {
            // The callback is called directly, which bypasses the disabled control. The next line
            // is reached only if it did not throw.
            windowLocalFunction(callback)(0, {});
            ADD_FAILURE() << callback << " ran";
        } catch (const rt::RuntimeError& e) {
            EXPECT_EQ(e.message(), std::string("Undefined function or variable '") + fn + "'.");
        }
    }
}

TEST_F(MainWindow, EditorButtonsOpenTheEditorsWithTheirModes) {
    std::vector<std::string> opened;
    // The editor name is held by value because the returned function outlives this call, while all
    // recorders share the one list in the order of the presses.
    const auto recorder = [&opened](std::string editor) {
        return [&opened, editor](int mode, const std::string& name) {
            // The blank is added only before a name, so an editor opened without one gives
            // "parameters 1" with nothing after it.
            opened.push_back(editor + " " + std::to_string(mode) + (name.empty() ? "" : " ") +
                             name);
        };
    };
    stand.windowToolFunctions().instrumentEditor = recorder("configurationfile");
    stand.windowToolFunctions().parametersEditor = recorder("parameters");
    makeDataFolder({"A", "B"}, {"Ocean"}, "B", "Ocean");
    openMainWindow();
    for (const char* tag : {"cmdNewInstrument", "cmdImportInstrument", "cmdEditInstrument",
                            "cmdNewParameters", "cmdImportParameters", "cmdEditParameters"})
        press(tag);
    // Mode 1 is new, 3 is import and 2 is edit, and only edit passes a name. "B" is the second
    // context, so the name follows the selection and not the first row.
    EXPECT_EQ(opened, (std::vector<std::string>{"configurationfile 1", "configurationfile 3",
                                                "configurationfile 2 B", "parameters 1",
                                                "parameters 3", "parameters 2 Ocean"}));
}

}  // namespace
}  // namespace kelvara::testing
