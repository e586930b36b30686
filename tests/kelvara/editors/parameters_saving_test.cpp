// The parameter editor headless: a new set stored and reopened, Save, Save As and Cancel with
// their effects on the set files, the list, the globals and the main window, and imports.
#include <map>
#include <set>

#include "kelvara/app/main_window.h"
#include "kelvara/editors/parameters.h"
#include "parameters_support.h"
#include "tests/support/outside_tools.h"

namespace kelvara::testing {
namespace {

// The files of the data folder's "Processing Parameters".
std::set<std::string> setFilesIn(const fs::path& data) {
    // Every entry of the folder counts, not just .mat files, so a stray leftover would spoil a
    // comparison with {"Ocean.mat"}. The iterator throws if the folder is missing, so it has to
    // exist when this is called.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data / "Processing Parameters"))
        names.insert(e.path().filename().string());
    return names;
}

// Builds the starting state that the save tests share: a set file on disk, its line in the list,
// and the globals loaded from it. The import tests extend it with a file outside the data folder.
class ParametersSaving : public ParametersEditorTest {
  protected:
    // A listed set in the data folder, loaded as the current one.
    void storeCurrent(const std::string& name, const rt::MatVariables& vars) {
        // The file comes first, because loadparameters takes no arguments here and finds the set
        // through PARAMETERS_PATH. The new line is appended to the present list, so storing Ocean
        // and then Lake gives "Ocean\nLake\n" and leaves Lake current. Storing one name twice
        // would list it twice.
        rt::matSave(setFile(name).string(), vars);
        writeFile(data() / "parameters.icf", list() + name + "\n");
        rt::setGlobal("PARAMETERS_PATH", Value(setFile(name).string()));
        rt::feval("loadparameters", 0, {});
    }
    // The names come back in the order matLoad returns them, read afresh from disk, so the result
    // shows what was really written and not what the window holds.
    std::vector<std::string> storedNames(const std::string& name) const {
        std::vector<std::string> names;
        for (const auto& v : rt::matLoad(setFile(name).string())) names.push_back(v.name);
        return names;
    }
};

// Follows one set through the whole round trip: the defaults shown in a new window, the file
// written from them, and the same values shown again when that file is opened for editing.
TEST_F(ParametersSaving, NewSetSavedAsStoresTheDefaultsInFileOrderAndReopensShowingThem) {
    // The first argument picks the mode: 1 is New, 2 is Edit and needs a set name after it, 3 is
    // Import.
    parameters(0, {Value(1.0)});
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Creating New Parameters Context");
    // A new set has no file of its own to replace yet, so Save is off and Save As is the way to
    // store it. For the same reason no parameters_name is attached to the window.
    EXPECT_EQ(enable("cmdSave"), "off");
    EXPECT_EQ(pg::getappdata(editor(), "mode").text(), "New");
    EXPECT_FALSE(pg::isappdata(editor(), "parameters_name"));
    EXPECT_EQ(chosen("popupBinWidth"), "0.50");
    EXPECT_EQ(entries("popupBinWidth").size(), 20u);
    EXPECT_EQ(chosen("popupBinInterval"), "1.00");
    EXPECT_EQ(entries("popupBinInterval").size(), 19u);
    // These fields depend on a choice made in another control, and the default choices leave them
    // disabled. Dark bins, for example, need AUTODARK to be BIN, while the default is CAL.
    for (const char* tag : {"editDarkBins", "popupShutDarkDeglitch", "editProNoiseThresh",
                            "editUpperPresLevel", "editLowerPresLevel", "editRefNoiseThresh"})
        EXPECT_EQ(enable(tag), "off") << tag;
    EXPECT_EQ(enable("editSurfHighTilt"), "on");
    // The colour is read from the root's default and not written as a constant, so the check holds
    // on a platform with another default grey.
    const Value background = pg::get(pg::kRoot, "defaultUicontrolBackgroundColor");
    for (const char* tag :
         {"popupBinWidth", "popupDepthResolution", "editTimeWidth", "editDarkBins"})
        EXPECT_EQ(numbers(pg::get(control(tag), "BackgroundColor")), numbers(background)) << tag;

    saveAs("Coastal");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Parameters Creation Confirmation: The Parameters context Coastal has been saved.");
    EXPECT_FALSE(editorOpen());
    const auto stored = rt::matLoad(setFile("Coastal").string());
    const auto expected = defaultSet();
    ASSERT_EQ(stored.size(), expected.size());
    // Comparing by index makes the order of the variables part of the check. The isChar comparison
    // stands on its own so that a number stored as text, or text stored as a number, is caught
    // whatever describe prints for it.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].name, expected[i].name) << i;
        EXPECT_EQ(describe(stored[i].value), describe(expected[i].value)) << stored[i].name;
        EXPECT_EQ(stored[i].value.isChar(), expected[i].value.isChar()) << stored[i].name;
    }
    EXPECT_EQ(list(), "Coastal\n");
    // Saving also makes the set current: the path points into the data folder and the values are
    // in the globals, OUT_MIN_WLEN as a number.
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), setFile("Coastal").string());
    EXPECT_EQ(rt::getGlobal("OUT_MIN_WLEN").scalarValue(), 350);

    parameters(0, {Value(2.0), Value("Coastal")});
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Editing Parameters For Context Coastal");
    EXPECT_EQ(pg::getappdata(editor(), "parameters_name").text(), "Coastal");
    EXPECT_EQ(text("editOutMinWLength"), "350");  // loaded as a number
    EXPECT_EQ(text("editRefractiveIndex"), "1.345");
    EXPECT_EQ(text("editDarkBins"), "20");
    // A popup's value is the position of the chosen entry, counted from 1. The default bin width
    // shows the three forms of one choice: 50 in the file, "0.50" in the window, and entry 6 of
    // the 20 in the popup.
    const std::pair<const char*, double> entriesShown[] = {
        {"popupAutoDark", 1},  {"popupSurfaceEdit", 2},  {"popupProfileEdit", 2},
        {"popupMulticast", 1}, {"popupGraphs", 2},       {"popupDepthResolution", 4},
        {"popupBinWidth", 6},  {"popupBinInterval", 6},  {"popupWaveInterp", 1},
        {"popupSelfShade", 1}, {"popupDataFiltering", 2}};
    for (const auto& [tag, entry] : entriesShown)
        EXPECT_EQ(value(tag), std::vector<double>{entry}) << tag;
    // The two radio buttons stand for one stored text, et_solarspec: "09" turns the first on and
    // the second off.
    EXPECT_EQ(value("radioSolarSpec09"), std::vector<double>{1});
    EXPECT_EQ(value("radioSolarSpec10"), std::vector<double>{0});
}

// Reads the file with an independent MAT reader, so an error that matSave and matLoad share can't
// hide. Without SciPy the test is skipped, not failed.
TEST_F(ParametersSaving, TheSetFileReadsBackInScipyWithItsTextsAndNumbers) {
    if (!pythonHas("scipy.io")) GTEST_SKIP() << testPython() << " with SciPy is not installed";
    parameters(0, {Value(1.0)});
    saveAs("Shelf");
    // Keys that start with "__" are SciPy's own header entries and are left out. Indexing with [0]
    // yields a plain string only for text variables, so the expected "350.0" shows that
    // out_min_wlen is stored as text, while bin_width is a 1 by 1 double read with [0, 0].
    const std::string script =
        "import sys, scipy.io\n"
        "m = scipy.io.loadmat(sys.argv[1], uint16_codec='utf_16_le')\n"
        "keys = [k for k in m if not k.startswith('__')]\n"
        "print(','.join(keys))\n"
        "print(str(m['out_min_wlen'][0]), str(m['et_solarspec'][0]), m['bin_width'][0, 0], "
        "m['bin_width'].dtype)\n";
    writeFile(root_ / "read.py", script);
    // The set path is quoted because the folder name "Processing Parameters" contains a space and
    // the shell would split it.
    const std::string cmd =
        testPython() + " " + (root_ / "read.py").string() + " '" + setFile("Shelf").string() + "'";
    // If the command can't be started, out stays empty and the comparison below fails. The list of
    // names can be longer than the buffer, in which case fgets returns it in pieces of up to 511
    // characters that the loop joins again.
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::string names;
    // The comma goes in front of each name but the first, which matches Python's join: "a", then
    // "a,b". SciPy keeps the variables in file order, so the order is compared too.
    for (const auto& v : defaultSet()) names += (names.empty() ? "" : ",") + v.name;
    EXPECT_EQ(out, names + "\n350.0 09 50.0 float64\n");
}

// The same window serves three attempts in a row. The first two must leave it open and the disk
// unchanged, or the third could not save from it.
TEST_F(ParametersSaving, SaveAsNameEntryCancelAndConflictsWriteNothing) {
    storeCurrent("Ocean", defaultSet());
    parameters(0, {Value(1.0)});
    // The word cancel is the name entry's own answer for nothing chosen.
    enterName("cancel");
    // No box answer is queued here, because backing out of the name entry is not an error and
    // shows no message.
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    EXPECT_TRUE(editorOpen());
    EXPECT_FALSE(fs::exists(setFile("cancel")));
    // A listed name is refused after a box; the window stays open.
    enterName("Ocean");
    // Answers have to be queued before the button is pressed: pressNow runs the whole callback,
    // and the box comes up and is answered inside that call.
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Parameters Name Error: Another parameters context with the same name as Ocean "
              "already exists. Please choose another parameters name.");
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(list(), "Ocean\n");
    // Capitals make it an ordinary name.
    saveAs("Cancel");
    EXPECT_TRUE(fs::exists(setFile("Cancel")));
    EXPECT_EQ(list(), "Ocean\nCancel\n");
    EXPECT_FALSE(editorOpen());
}

// Save in Edit mode must go by the name the window was opened with, not by the global path. The
// two are made to differ here, so writing to the wrong one shows up in elsewhere.mat.
TEST_F(ParametersSaving, EditSaveReplacesTheSetsOwnFileAndAddsNoLine) {
    storeCurrent("Ocean", setWith({{"dark_bins", Value("7")}, {"extra", Value(1.0)}}));
    // Whatever PARAMETERS_PATH names now, Save stores the set the window edits.
    rt::matSave((root_ / "elsewhere.mat").string(), defaultSet());
    // The default set in elsewhere.mat has 20 dark bins and Ocean has 7, so the "7" shown below
    // proves that Edit read the named set and not the file the global points to.
    rt::setGlobal("PARAMETERS_PATH", Value((root_ / "elsewhere.mat").string()));
    parameters(0, {Value(2.0), Value("Ocean")});
    EXPECT_EQ(text("editDarkBins"), "7");
    // Entry 2 of this popup is BIN, where the stored set has CAL at entry 1.
    pg::ScriptedUser::setValueNow(control("popupAutoDark"), Value(2.0));
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(list(), "Ocean\n");
    const auto names = storedNames("Ocean");
    EXPECT_EQ(names.size(), 47u);  // the variable written by other means is gone
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Ocean").string()), "autodark")),
              "BIN");
    // The other file still has its CAL, so the save went to Ocean alone.
    EXPECT_EQ(
        rt::textOf(*rt::findVariable(rt::matLoad((root_ / "elsewhere.mat").string()), "autodark")),
        "CAL");
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "BIN");
    // The save also brings the global path back from elsewhere.mat to the set just stored.
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), setFile("Ocean").string());
}

TEST_F(ParametersSaving, SaveAsWhileEditingMakesANewSetAndLeavesTheEditedOne) {
    storeCurrent("Ocean", defaultSet());
    // Dark bins count only for Bin darks: the box takes text in such a set.
    storeCurrent("Lake", setWith({{"autodark", Value("BIN")}, {"dark_bins", Value("9")}}));
    parameters(0, {Value(2.0), Value("Lake")});
    // The typed 11 differs from the stored 9, so the two files can be told apart afterwards: Lake
    // must keep 9 and Pond must get 11.
    pg::ScriptedUser::setValueNow(control("editDarkBins"), Value("11"));
    saveAs("Pond");
    EXPECT_EQ(list(), "Ocean\nLake\nPond\n");
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Lake").string()), "dark_bins")),
              "9");
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Pond").string()), "dark_bins")),
              "11");
    // The box holds text and the file stores text, but the global is a number once the set is
    // loaded. PARAMETERS_NAME holds the file name with its extension, unlike the list, which has
    // the bare name.
    EXPECT_EQ(rt::getGlobal("DARK_BINS").scalarValue(), 11);
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_NAME")), "Pond.mat");
}

TEST_F(ParametersSaving, FailedWriteLeavesNoListedNameWithoutAFileAndTheWindowOpen) {
    storeCurrent("Ocean", defaultSet());
    const std::string before = rt::textOf(rt::getGlobal("PARAMETERS_PATH"));
    // A plain file in the folder's place makes the write fail whatever the user's permissions are,
    // which removing write access would not do for an administrator.
    fs::remove_all(data() / "Processing Parameters");
    writeFile(data() / "Processing Parameters", "not a folder");
    parameters(0, {Value(1.0)});
    enterName("Shelf");
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    // One box means the error was not followed by a confirmation. Since the list is unchanged too,
    // the name is added only once the set file has been written.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("File Write Error: Unable to write parameters file ", 0), 0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Shelf.mat"), std::string::npos);
    EXPECT_EQ(list(), "Ocean\n");
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), before);
    EXPECT_TRUE(editorOpen());
    // Nothing is left in the queue, so both the name and the box answer were really asked for.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

// A typed number the entry check lets through but no step could use: Save As refuses it before
// a name is asked for, naming the field, and Save keeps the stored set. Once mended, it saves.
TEST_F(ParametersSaving, AValueNoStepCouldUseIsRefusedNamingTheFieldAndNothingIsWritten) {
    storeCurrent("Ocean", defaultSet());
    // The file is compared byte by byte later, which also catches a rewrite with equal values but
    // different contents.
    const std::string before = readFile(setFile("Ocean"));
    struct Case {
        const char* tag;
        const char* typed;
        const char* refusal;
    };
    // Each value is a finite number, so the entry check accepts it, but it lies outside the range
    // its field allows. The albedo of 1 tests an excluded upper bound: 0 is admitted, 1 is not.
    const Case cases[] = {
        {"editRefractiveIndex", "1.6", "Refractive Index is \"1.6\", not a number from 1 to 1.5"},
        {"editDefaultSalinity", "350", "Default Salinity is \"350\", not a number from 0 to 50"},
        {"editOutMaxWLength", "-900",
         "Output Maximum Wavelength is \"-900\", not a number from 0 to 10000 nm"},
        {"editReflectionAlbedo", "1",
         "Reflection Albedo is \"1\", not a number of at least 0 and below 1"},
        {"editSurfHighTilt", "400",
         "Surface High Tilt is \"400\", not a number from 0 to 180 degrees"},
        // A negative number passes the entry check, which asks for a finite one only.
        {"editDefaultSalinity", "-0.2", "Default Salinity is \"-0.2\", not a number from 0 to 50"},
    };
    // Mode 1 goes through Save As, since Save is disabled for a new set, and mode 2 through Save.
    // Both have to refuse with the same words.
    for (const double mode : {1.0, 2.0}) {
        parameters(0, mode == 1 ? Args{Value(1.0)} : Args{Value(2.0), Value("Ocean")});
        const char* button = mode == 1 ? "cmdSaveAs" : "cmdSave";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(button) + " " + c.tag);
            // The text shown before is put back at the end of each round. Otherwise a bad value
            // from an earlier case would still be in the window, and the refusal might name that
            // field instead of the one under test.
            const std::string shown = text(c.tag);
            boxes.clear();
            pg::ScriptedUser::setValueNow(control(c.tag), Value(c.typed));
            ASSERT_TRUE(boxes.empty());  // a number, as the entry check asks
            // Just one box answer is queued and no name, in keeping with a refusal that comes
            // before the name entry.
            answerBox();
            pg::ScriptedUser::pressNow(control(button));
            EXPECT_EQ(pg::scriptedUser().pending(), 0u);
            EXPECT_EQ(boxes, std::vector<std::string>{"Input Error: The parameters cannot be "
                                                      "saved: " +
                                                      std::string(c.refusal) + "."});
            EXPECT_TRUE(editorOpen());
            EXPECT_EQ(list(), "Ocean\n");
            EXPECT_EQ(readFile(setFile("Ocean")), before);
            EXPECT_EQ(setFilesIn(data()), std::set<std::string>{"Ocean.mat"});
            pg::ScriptedUser::setValueNow(control(c.tag), Value(shown));
        }
        pg::ScriptedUser::pressNow(control("cmdCancel"));
    }
    // The same window with every value admitted saves.
    parameters(0, {Value(1.0)});
    // The field is judged by what it holds when the button is pressed: 1.6 followed by 1.34 saves,
    // with no trace of the first entry.
    pg::ScriptedUser::setValueNow(control("editRefractiveIndex"), Value("1.6"));
    pg::ScriptedUser::setValueNow(control("editRefractiveIndex"), Value("1.34"));
    saveAs("Shelf");
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(list(), "Ocean\nShelf\n");
    EXPECT_EQ(rt::getGlobal("REFRACTIVE_INDEX").scalarValue(), 1.34);
}

// Here the set file itself can be written and the failure comes one step later, at the list. The
// confirmation therefore appears first and the error second.
TEST_F(ParametersSaving, ListThatCannotBeWrittenIsReportedAndNothingBecomesCurrent) {
    storeCurrent("Ocean", defaultSet());
    const std::string before = rt::textOf(rt::getGlobal("PARAMETERS_PATH"));
    fs::remove(data() / "parameters.icf");
    // A folder can't be opened for writing as a file, so adding the name fails while the data
    // folder stays usable for the set file.
    fs::create_directories(data() / "parameters.icf");  // a folder in the list's place
    parameters(0, {Value(1.0)});
    enterName("Shelf");
    answerBox();  // confirmation of the set file
    answerBox();  // the list error
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind("File Write Error: ", 0), 0u) << boxes[1];
    // The global path is still the old one, so a set becomes current only after its name is in the
    // list.
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), before);
    EXPECT_TRUE(editorOpen());
}

// The question before a set file the list does not name is replaced, as the box words it.
std::string replaceQuestion(const fs::path& file) {
    return "Confirm Replace: The parameters file " + file.filename().string() +
           " already exists in " + file.parent_path().string() +
           ", though the list does not name it. Replace it? No keeps it as it is.";
}

// A set file on disk that the list does not name (left by an older save, its name lost from the
// list): Save As asks before it replaces it. No keeps the file as it was and the window open;
// Yes replaces it, lists the name and makes the set current.
TEST_F(ParametersSaving, SaveAsOverAnUnlistedSetFileAsksFirst) {
    // Ocean is stored with its list line, but Shelf is written with matSave alone, which is what
    // makes it an unlisted file. Its BIN and 33 differ from the defaults, so a replacement by the
    // new window's set is visible as CAL.
    storeCurrent("Ocean", defaultSet());
    rt::matSave(setFile("Shelf").string(),
                setWith({{"autodark", Value("BIN")}, {"dark_bins", Value("33")}}));
    const std::string before = readFile(setFile("Shelf"));
    parameters(0, {Value(1.0)});
    enterName("Shelf");
    answerBox("No");
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    EXPECT_EQ(boxes, std::vector<std::string>{replaceQuestion(setFile("Shelf"))});
    EXPECT_EQ(readFile(setFile("Shelf")), before);
    EXPECT_EQ(list(), "Ocean\n");
    // The name is still empty because storeCurrent sets only the path. It is filled by the
    // successful save further down.
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_NAME")), "");
    EXPECT_TRUE(editorOpen());

    // The refused attempt did not keep the name, so it is entered again. Two answers follow, one
    // for the question and one for the confirmation.
    enterName("Shelf");
    answerBox("Yes");
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    // The boxes add up over both attempts: one question from the first, then a question and a
    // confirmation from the second.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1], replaceQuestion(setFile("Shelf")));
    EXPECT_EQ(boxes[2],
              "Parameters Creation Confirmation: The Parameters context Shelf has been saved.");
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Shelf").string()), "autodark")),
              "CAL");
    EXPECT_EQ(list(), "Ocean\nShelf\n");
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_NAME")), "Shelf.mat");
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

// Starts each import test with Ocean listed and current and with Coastal.mat in a folder outside
// the data folder. The two sets differ in AUTODARK (CAL against SHUTTER) and OUT_MIN_WLEN (350
// against 380), so imported values that reach the globals too early can be seen.
class ParametersImport : public ParametersSaving {
  protected:
    void SetUp() override {
        // The base set-up has to run first, since the lines below rely on the data folder and
        // root_.
        ParametersSaving::SetUp();
        storeCurrent("Ocean", defaultSet());
        fs::create_directories(root_ / "sets");
        rt::matSave((root_ / "sets" / "Coastal.mat").string(),
                    setWith({{"autodark", Value("SHUTTER")}, {"out_min_wlen", Value("380")}}));
    }
    void importCoastal() {
        // The file choice is queued before the editor is opened, because Import asks for the file
        // while it opens and not afterwards.
        pg::scriptedUser().chooseFiles((root_ / "sets").string(), {"Coastal.mat"});
        parameters(0, {Value(3.0)});
    }
};

// The window shows the imported values while the globals keep Ocean's, so the file is read into
// the controls without being loaded as the current set.
TEST_F(ParametersImport, ImportShowsTheFileAndCancelLeavesTheProgramsSetAlone) {
    const std::string path = rt::textOf(rt::getGlobal("PARAMETERS_PATH"));
    importCoastal();
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Importing Parameters File Coastal.mat");
    EXPECT_EQ(pg::getappdata(editor(), "parameters_name").text(), "Coastal");
    EXPECT_EQ(pg::getappdata(editor(), "mode").text(), "Import");
    EXPECT_EQ(chosen("popupAutoDark"), "SHUTTER");
    EXPECT_EQ(text("editOutMinWLength"), "380");
    // The folder of the chosen file is remembered at once, even though the import is cancelled
    // later.
    EXPECT_EQ(rt::textOf(rt::getGlobal("LAST_PATH")), (root_ / "sets").string());
    // Only Save makes an imported set the program's.
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "CAL");
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), path);
    pg::ScriptedUser::pressNow(control("cmdCancel"));
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "CAL");
    EXPECT_EQ(rt::getGlobal("OUT_MIN_WLEN").scalarValue(), 350);
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), path);
}

TEST_F(ParametersImport, ImportSaveStoresInTheDataFolderListsOnceAndRefusesListedNames) {
    importCoastal();
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(list(), "Ocean\nCoastal\n");
    // The current path is the copy in the data folder, not the file the user picked.
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), setFile("Coastal").string());
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "SHUTTER");

    // Importing a file of a listed name again: refused, nothing replaced or listed twice.
    rt::matSave((root_ / "sets" / "Coastal.mat").string(), defaultSet());
    importCoastal();
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    // The first box is the confirmation of the earlier save, the second the refusal.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind("Parameters Name Error: ", 0), 0u) << boxes[1];
    EXPECT_EQ(list(), "Ocean\nCoastal\n");
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Coastal").string()), "autodark")),
              "SHUTTER");
    EXPECT_TRUE(editorOpen());
}

// The same for an import's Save: a file of its name in the data folder that the list does not
// name is replaced only when the user agrees.
TEST_F(ParametersImport, ImportSaveOverAnUnlistedSetFileAsksFirst) {
    // Written without a list line, and with CAL where the import has SHUTTER, so the later check
    // can tell which of the two files is on disk.
    rt::matSave(setFile("Coastal").string(), defaultSet());
    const std::string before = readFile(setFile("Coastal"));
    importCoastal();
    answerBox("No");
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_EQ(boxes, std::vector<std::string>{replaceQuestion(setFile("Coastal"))});
    EXPECT_EQ(readFile(setFile("Coastal")), before);
    EXPECT_EQ(list(), "Ocean\n");
    EXPECT_TRUE(editorOpen());

    // No name is queued for the second attempt either: an import's Save takes the name from the
    // imported file, so pressing the button again is enough.
    answerBox("Yes");
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Coastal").string()), "autodark")),
              "SHUTTER");
    EXPECT_EQ(list(), "Ocean\nCoastal\n");
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

TEST_F(ParametersImport, FailedImportSaveListsNothing) {
    importCoastal();
    // The folder is removed after the import, when the values are already in the window, so it is
    // the write that fails and not the read. Save reports this and does not list the name.
    fs::remove_all(data() / "Processing Parameters");
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("File Write Error: ", 0), 0u) << boxes[0];
    EXPECT_EQ(list(), "Ocean\n");
    EXPECT_TRUE(editorOpen());
}

// "1,345" is no number: the import is refused naming the field, and nothing of the file
// reaches the program's set, the list or the data folder.
TEST_F(ParametersImport, AnImportedValueNoStepCouldUseIsRefusedNamingTheField) {
    const std::string path = rt::textOf(rt::getGlobal("PARAMETERS_PATH"));
    rt::matSave((root_ / "sets" / "Comma.mat").string(),
                setWith({{"refractive_index", Value("1,345")}, {"autodark", Value("BIN")}}));
    pg::scriptedUser().chooseFiles((root_ / "sets").string(), {"Comma.mat"});
    // The refusal comes while the editor is opening, so its answer is queued before the call, and
    // no window is left afterwards.
    answerBox();
    parameters(0, {Value(3.0)});
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "File Read Error: The parameters file " +
                         (root_ / "sets" / "Comma.mat").string() +
                         " cannot be imported: refractive_index (Refractive Index) is \"1,345\", "
                         "not a number from 1 to 1.5."});
    EXPECT_EQ(rt::getGlobal("REFRACTIVE_INDEX").scalarValue(), 1.345);
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "CAL");
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), path);
    EXPECT_EQ(list(), "Ocean\n");
    EXPECT_EQ(setFilesIn(data()), std::set<std::string>{"Ocean.mat"});
}

TEST_F(ParametersImport, CancelledDialogClosesAndAnUnreadableFileIsReported) {
    const std::string path = rt::textOf(rt::getGlobal("PARAMETERS_PATH"));
    // An empty folder with no files stands for a dialog that the user cancelled. It closes the
    // editor without a message, which the count of one box at the end confirms.
    pg::scriptedUser().chooseFiles("", {});
    parameters(0, {Value(3.0)});
    EXPECT_FALSE(editorOpen());

    // The extension is right but the content is not, so the file gets past the dialog and fails
    // when it is read.
    writeFile(root_ / "sets" / "Broken.mat", "not a MAT file");
    pg::scriptedUser().chooseFiles((root_ / "sets").string(), {"Broken.mat"});
    answerBox();
    parameters(0, {Value(3.0)});
    EXPECT_FALSE(editorOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("File Read Error: Unable to read parameters file ", 0), 0u);
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_PATH")), path);
    EXPECT_EQ(rt::textOf(rt::getGlobal("AUTODARK")), "CAL");
}

// Drives the editor from the main window's buttons and checks what flows back after each save: the
// entries of its popup, the startup file and the current set.
TEST_F(ParametersSaving, MainWindowButtonsOpenTheEditorAndSaveAsSelectsTheNewSet) {
    makeDataFolder({"Coastal"}, {"Ocean"}, "Coastal", "Ocean");
    openMainWindow();
    const double main = rt::getGlobal("FIGURE").scalarValue();
    // The popup is looked up at each call, so the entries are those of that moment and show
    // whether the editor's save refreshed them.
    auto mainPopup = [main] {
        return pg::get(pg::findall(main, {{"Tag", Value("popupParameters")}})[0], "String")
            .cellTexts();
    };
    auto press = [main](const char* tag) {
        pg::ScriptedUser::pressNow(pg::findall(main, {{"Tag", Value(tag)}})[0]);
    };

    press("cmdNewParameters");
    ASSERT_TRUE(editorOpen());
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Creating New Parameters Context");
    saveAs("Lake");
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(mainPopup(), (std::vector<std::string>{"Ocean", "Lake"}));
    // The startup file holds the bare name of the last saved set without a newline, and is
    // replaced, not extended, by the next save.
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "Lake");
    EXPECT_EQ(rt::textOf(rt::getGlobal("PARAMETERS_NAME")), "Lake.mat");

    // The button passes on the set selected in the main window. That Lake opens here shows that
    // the save before selected it.
    press("cmdEditParameters");
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Editing Parameters For Context Lake");
    pg::ScriptedUser::pressNow(control("cmdCancel"));

    fs::create_directories(root_ / "sets");
    rt::matSave((root_ / "sets" / "River.mat").string(), defaultSet());
    std::vector<pg::FileFilter> offered;
    // The filters are written into offered when the dialog is shown, so the vector has to stay
    // alive until the import button has been pressed.
    pg::scriptedUser().recordFilters(offered).chooseFiles((root_ / "sets").string(), {"River.mat"});
    press("cmdImportParameters");
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Importing Parameters File River.mat");
    EXPECT_EQ(offered, (std::vector<pg::FileFilter>{{"*.mat", "Parameters File (*.mat)"}}));
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSave"));
    EXPECT_EQ(mainPopup(), (std::vector<std::string>{"Ocean", "Lake", "River"}));
    EXPECT_EQ(readFile(data() / "startupparameters.icf"), "River");
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    // Closing the editor leaves the main window open, so the test removes it itself.
    pg::deleteObject(main);
}

// Every control's state as a person sees it: enabled, shown, its text and its choice.
std::map<std::string, std::string> controlStates(double editor) {
    std::map<std::string, std::string> states;
    // The result is keyed by tag, not by handle, because a later opening may create the controls
    // anew with other handles.
    for (double h : pg::findall(editor, {{"Type", Value("uicontrol")}})) {
        const Value string = pg::get(h, "String");
        const Value value = pg::get(h, "Value");
        std::string shown = pg::get(h, "Enable").text() + "|" + pg::get(h, "Visible").text() + "|";
        // Popups keep their entries as a cell and other controls as rows of characters. Closing
        // each piece with ";" keeps the entries "a" and "b" distinct from the single entry "ab".
        for (const auto& t : string.isCell() ? string.cellTexts() : string.rowTexts())
            shown += t + ";";
        shown += "|";
        for (std::size_t i = 0; i < value.numel(); ++i) shown += rt::num2str(value.number(i)) + ";";
        states[pg::get(h, "Tag").text()] = shown;
    }
    return states;
}

// One editor window at a time, and each opening starts from the layout: New after an Edit shows
// exactly what a first New shows, and Edit after a New has its Save.
TEST_F(ParametersSaving, EachOpeningStartsFromTheLayoutInTheOneWindow) {
    // Each value here differs from the defaults and changes a control's state, so anything carried
    // over into the next New would show in the comparison.
    storeCurrent("Ocean", setWith({{"autodark", Value("BIN")},
                                   {"surface_edit", Value("OFF")},
                                   {"deglitch_refdat", Value("ON")},
                                   {"seabass_l2s", Value(1.0)},
                                   {"et_solarspec", Value("10")}}));
    // The reference has to be taken from the first opening, before Edit has had a chance to change
    // the window.
    parameters(0, {Value(1.0)});
    const std::map<std::string, std::string> fresh = controlStates(editor());

    parameters(0, {Value(2.0), Value("Ocean")});
    // The New window was not closed first, so a count of 1 means the second opening did not add
    // another beside it.
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("parameters")}}).size(), 1u);
    EXPECT_EQ(enable("cmdSave"), "on");
    // These states follow from the stored set: BIN enables the dark bins, and surface_edit OFF
    // disables the tilt.
    EXPECT_EQ(enable("editDarkBins"), "on");
    EXPECT_EQ(enable("editSurfHighTilt"), "off");
    EXPECT_EQ(value("checkSeabassL2s"), std::vector<double>{1});
    // Neither change is saved. The New that follows must drop both, and the later Edit must show
    // the stored dark bins again.
    pg::ScriptedUser::setValueNow(control("editDarkBins"), Value("7"));
    pg::ScriptedUser::setValueNow(control("popupDepthResolution"), Value(1.0));

    parameters(0, {Value(1.0)});
    EXPECT_EQ(controlStates(editor()), fresh);
    EXPECT_EQ(pg::getappdata(editor(), "mode").text(), "New");
    EXPECT_FALSE(pg::isappdata(editor(), "parameters_name"));
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Creating New Parameters Context");

    parameters(0, {Value(2.0), Value("Ocean")});
    EXPECT_EQ(enable("cmdSave"), "on");
    EXPECT_EQ(pg::getappdata(editor(), "mode").text(), "Edit");
    EXPECT_EQ(text("editDarkBins"), "20");  // as stored, not as typed before
    // Any other first argument opens the window as laid out, no mode set.
    parameters(0, {Value(4.0)});
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("parameters")}}).size(), 1u);
    EXPECT_FALSE(pg::isappdata(editor(), "mode"));
    pg::ScriptedUser::pressNow(control("cmdCancel"));
    EXPECT_FALSE(editorOpen());
    // Edit without a name cannot open.
    EXPECT_THROW(parameters(0, {Value(2.0)}), rt::RuntimeError);
    EXPECT_THROW(parameters(0, {}), rt::RuntimeError);
}

// Checks the links between the layout and the code, which are made by name: a renamed function or
// control would otherwise fail only when a user touches it.
TEST_F(ParametersSaving, EveryBindingOfTheLayoutReachesALocalFunction) {
    const auto loaded = pg::loadLayout("parameters.fig");
    ASSERT_EQ(loaded.handles.size(), 1u);
    EXPECT_EQ(pg::get(loaded.handles[0], "Tag").text(), "parameters");
    std::set<std::string> bound;
    for (double h : pg::findall(loaded.handles[0]))
        for (const char* prop : {"Callback", "CreateFcn"}) {
            // The figure is skipped so that the count below covers controls alone.
            if (pg::typeOf(h) == "figure") continue;
            const Value cb = pg::get(h, prop);
            // A property with no binding is not a struct. A bound one names the main function and
            // the local function that it should call.
            if (!cb.isStruct()) continue;
            EXPECT_EQ(cb.field("function").text(), "parameters");
            const std::string name = cb.field("callback").text();
            const rt::EntryPoint* ep = rt::findLocalFunction("parameters", name);
            ASSERT_NE(ep, nullptr) << name;
            // A callback takes three inputs: the control, an event value and the handles.
            EXPECT_EQ(ep->nin, 3) << name;
            bound.insert(name);
        }
    // Each popup and edit box has its creation function and callback; check boxes, radio
    // buttons and buttons a callback.
    EXPECT_EQ(bound.size(), 47u * 2 + 2 + 2 + 3);
    // These functions are bound to no control in the layout, so the loop above would not notice if
    // one were missing.
    for (const char* other :
         {"parameters_OpeningFcn", "parameters_OutputFcn", "localInitializeDefaultValues",
          "localInitializeLoadedValues", "localWriteParametersFile", "localUpdateParametersText",
          "localCheckConflictingParametersName", "localCheckVariable"})
        EXPECT_NE(rt::findLocalFunction("parameters", other), nullptr) << other;
    pg::deleteObject(loaded.handles[0]);
}

TEST_F(ParametersSaving, EveryLocalFunctionChecksItsArgumentCounts) {
    parameters(0, {Value(1.0)});
    const Value handles = rt::feval("guidata", 1, {Value(editor())})[0];
    try {
        // The first argument selects the local function and does not count as its input. The four
        // after it are one more than the three declared.
        rt::feval("parameters", 0,
                  {Value("popupAutoDark_CreateFcn"), Value(control("popupAutoDark")), Value(),
                   handles, Value(1.0)});
        // Reached only if no error was thrown. FAIL ends the test by returning, not by throwing,
        // so the catch below can't swallow it.
        FAIL() << "no error";
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: parameters/popupAutoDark_CreateFcn Line: 99 Column: 1 "
                  "The function \"parameters/popupAutoDark_CreateFcn\" was called with more than "
                  "the declared number of inputs (3).");
    }
    try {
        // The three inputs are right this time. Asking for one output is what breaks the count, as
        // the callback declares none.
        rt::feval("parameters", 1,
                  {Value("cmdSave_Callback"), Value(control("cmdSave")), Value(), handles});
        FAIL() << "no error";
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: parameters/cmdSave_Callback Line: 875 Column: 1 The "
                  "function \"parameters/cmdSave_Callback\" was called with more than the "
                  "declared number of outputs (0).");
    }
}

}  // namespace
}  // namespace kelvara::testing
