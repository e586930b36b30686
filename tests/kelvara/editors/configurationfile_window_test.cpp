// The instrument-context editor headless, opened through the main window's context buttons:
// creating, editing and importing a context, the controls, Save, Save As and Cancel.
#include <sys/stat.h>

#include <set>
#include "configurationfile_test_support.h"

#include "kelvara/app/main_window.h"
#include "platform/runtime/builtins_text.h"
#include "tests/kelvara/app/window_test_support.h"

namespace kelvara::testing {
namespace {

using context_test::definitionText;
using context_test::hyperEdEntry;
using context_test::writePackage;
using namespace context;

// The frame tag stored for this file is INSTRUMENT followed by SN, "SATHPL0234"; storeContext has
// to write the same tag in its model.
const std::vector<std::pair<std::string, std::string>> kLuLines{
    {"INSTRUMENT", "SATHPL"}, {"SN", "0234"}, {"LU", "400.3"}};
const std::vector<std::pair<std::string, std::string>> kGpsLines{{"VLF_INSTRUMENT", "$GPRMC"},
                                                                 {"SN", "1"}};

// A fixture that drives the editor the way a user would: files are laid out on disk, answers to
// coming dialogs are queued, a button is pressed by its tag, and then the window, the model kept
// in its application data, the globals and the disk are checked. Answers must be queued before the
// press that needs them, because the dialog opens during that press. The stored context must also
// be on disk before the main window opens, since it is read at start-up.
class ContextEditor : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Temp has to exist before any test calls tempHoldsAnything, because is_empty throws on a
        // missing path.
        fs::create_directories(data() / "Temp");
        fs::create_directories(data() / "Instruments");
    }
    // Where the files picked in dialogs lie, so a test can tell the picked original from the copy
    // the editor works on.
    fs::path outside() const { return root_ / "outside"; }
    double control(const char* tag) const { return pg::ScriptedUser::findControl(tag); }
    // Gives -1 when no editor is open, which the tests use to check that it has closed. If there
    // were several, the first found is returned; the test of a second opening counts them itself.
    double editor() const {
        const auto f = pg::findall(pg::kRoot, {{"Tag", Value("configurationfile")}});
        return f.empty() ? -1 : f.front();
    }
    // Reads the model from the open editor's application data on every call, so a copy taken
    // earlier does not follow later changes. It needs an open editor.
    CalibrationModel model() const {
        return modelFromValue(pg::getappdata(editor(), "calibrationFile"));
    }
    std::vector<std::string> rows(const char* tag) const { return listRows(control(tag)); }
    std::string text(const char* tag) const { return rt::textOf(pg::get(control(tag), "String")); }
    // Takes the first element of Value. For a list with rows 2 and 3 selected this is 2, counted
    // from 1, so it tells nothing about the rest of the selection.
    double value(const char* tag) const { return pg::get(control(tag), "Value").number(0); }
    void press(const char* tag) { pg::ScriptedUser::pressNow(control(tag)); }
    void choose(const char* tag, Value v) { pg::ScriptedUser::setValueNow(control(tag), v); }
    void type(const char* tag, const std::string& t) {
        pg::ScriptedUser::setValueNow(control(tag), Value(t));
    }
    // Queues an answer for the next box that is waited for; its title and text are added to boxes
    // as "Title: text". A box with no queued answer is looked for with openBoxTitles instead.
    void answerNextBox(const std::string& button = "") { WindowTest::answerNextBox(boxes, button); }
    // Titles of the boxes left open (not waited for).
    std::vector<std::string> openBoxTitles() const {
        std::vector<std::string> titles;
        // A window counts as a box when its dialog kind holds text, which leaves out the editor
        // and the main window.
        for (double f : pg::children(pg::kRoot, true))
            if (pg::getappdata(f, pg::kDialogKindKey).isText())
                titles.push_back(pg::get(f, "Name").text());
        return titles;
    }
    // The file choice the gathering dialog answers with, in order.
    void chooseFilesInTurn(std::vector<std::vector<std::string>> choices) {
        // The function below outlives this method and may be copied when it is stored. The shared
        // pointer keeps the queue alive and lets every copy take from the same one.
        auto queue = std::make_shared<std::vector<std::vector<std::string>>>(std::move(choices));
        stand.mainProgramFunctions().selectFiles = [this, queue](const std::string&) {
            // A used-up queue answers like a cancelled dialog, so code that asks once more gets an
            // end instead of a read from an empty vector.
            if (queue->empty()) return FileSelection{Value(), Value()};
            auto names = queue->front();
            queue->erase(queue->begin());
            // An empty inner list stands for a dialog closed without a choice: {{}} is one
            // cancelled dialog, while {{"a", "b"}} is one dialog in which two files are picked.
            if (names.empty()) return FileSelection{Value(), Value()};
            // The folder given back is outside(), so a name queued here has to be written there
            // first.
            return FileSelection{Value::cellstrRow(names), Value(outside().string())};
        };
    }
    void answerNamesInTurn(std::vector<std::string> names) {
        auto queue = std::make_shared<std::vector<std::string>>(std::move(names));
        // Replaces the name prompt. When the names run out the answer is "cancel", which ends Save
        // As without a box.
        stand.mainProgramFunctions().askName = [queue](const std::string& prompt) {
            EXPECT_EQ(prompt, "Enter an appropriate name for this instrument context");
            const std::string n = queue->empty() ? "cancel" : queue->front();
            if (!queue->empty()) queue->erase(queue->begin());
            return n;
        };
    }
    void writeOutsideFiles() {
        context_test::writeText(outside() / "HPE0233.cal",
                                definitionText(context_test::kHyperEdLines));
        context_test::writeText(outside() / "GPS.tdf", definitionText(kGpsLines));
        // The package holds one entry in a sub-folder, which is listed by its bare file name, and
        // one whose path climbs out of the folder, which must be refused.
        writePackage(outside() / "radiance.qip",
                     {{"cal/HPL0234.cal", definitionText(kLuLines)}, {"../evil.cal", "x"}});
    }
    // A stored context "Ship" with its files, listed and loaded at start-up.
    void storeContext(const std::string& extraFile = "") {
        // Writes the data folder with Ship in the context list, so this has to run before
        // openMainWindow.
        makeDataFolder({"Ship"}, {"Ocean"}, "Ship", "Ocean");
        const fs::path folder = data() / "Instruments" / "Ship";
        context_test::writeText(folder / "HPE0233.cal",
                                definitionText(context_test::kHyperEdLines));
        context_test::writeText(folder / "HPL0234.cal", definitionText(kLuLines));
        // The extra file is not named in Ship.cfs, so a save that tidies the folder has to leave
        // it alone.
        if (!extraFile.empty()) context_test::writeText(folder / extraFile, "x");
        context_test::writeText(folder / "keep" / "inner.txt", "sub-folders stay");
        // The two entries differ in type, mode, frame type and distances (0.0 and 0.786 against
        // 0.316 and 0.0), so a control showing the wrong file's settings is noticed.
        CalibrationModel m{hyperEdEntry(),
                           {"HPL0234.cal",
                            "Reference",
                            "Water",
                            "Logger",
                            "Anc",
                            "SATHPL0234",
                            {{"LU", {"400.3"}, 0.316, 0.0}}}};
        // Kept so that tests of a failed or cancelled save can compare the file on disk with
        // exactly what was stored.
        storedText = configurationFileText("In Water", "fresh water", m);
        context_test::writeText(folder / "Ship.cfs", storedText);
    }
    // Marker values that no save writes: a completed save leaves "On Deck" or similar and a
    // CONTEXT_CHANGE of 1, so finding the markers again shows that the globals were not touched.
    void setContextGlobals() {
        rt::setGlobal("PRESS_TARE", Value("kept tare"));
        rt::setGlobal("WATER_MEDIUM", Value("kept medium"));
        rt::setGlobal("Sensor", Value("kept sensor"));
        rt::setGlobal("CONTEXT_CHANGE", Value(7.0));
    }
    void expectContextGlobalsKept() {
        EXPECT_EQ(rt::getGlobal("PRESS_TARE").text(), "kept tare");
        EXPECT_EQ(rt::getGlobal("WATER_MEDIUM").text(), "kept medium");
        EXPECT_EQ(rt::getGlobal("Sensor").text(), "kept sensor");
        EXPECT_EQ(rt::getGlobal("CONTEXT_CHANGE").scalarValue(), 7.0);
    }
    bool tempHoldsAnything() const { return !fs::is_empty(data() / "Temp"); }

    // Grows with each answered box and is not emptied by answerNextBox. Tests that count boxes
    // clear it first; others look at back().
    std::vector<std::string> boxes;
    std::string storedText;
};

// Loads the layout without opening the editor and checks that each bound callback name resolves to
// a registered local function. A name misspelt on either side would otherwise show up only when
// that control is used.
TEST_F(ContextEditor, EveryCallbackTheLayoutBindsIsALocalOfTheWindow) {
    const auto loaded = pg::loadLayout("configurationfile.fig");
    ASSERT_EQ(loaded.handles.size(), 1u);
    std::set<std::string> tags;
    int bound = 0;
    for (double h : pg::findall(loaded.handles[0])) {
        tags.insert(pg::get(h, "Tag").text());
        for (const char* prop : {"Callback", "CreateFcn", "DeleteFcn"}) {
            // A figure is not asked for its Callback, but its CreateFcn and DeleteFcn are still
            // checked.
            if (pg::typeOf(h) == "figure" && std::string(prop) == "Callback") continue;
            const Value cb = pg::get(h, prop);
            // A property without a struct has no callback bound and is left out of the count.
            if (!cb.isStruct()) continue;
            ++bound;
            EXPECT_EQ(cb.field("function").text(), "configurationfile");
            EXPECT_NE(rt::findLocalFunction("configurationfile", cb.field("callback").text()),
                      nullptr)
                << cb.field("callback").text();
        }
    }
    EXPECT_EQ(bound, 29);  // six buttons, eleven controls with two each, the deletion
    // These are the tags by which the fixture finds the controls, so renaming one in the layout
    // breaks the tests that press or read it.
    for (const char* tag : {"configurationfile",
                            "listAvailableCalFiles",
                            "cmdAddCalFiles",
                            "cmdAdd",
                            "cmdRemove",
                            "listLoadedCalFiles",
                            "txtCalibrationFileParameters",
                            "txtFrameTag",
                            "popupInstrumentType",
                            "popupImmersionCoefficient",
                            "popupMeasurementMode",
                            "popupFrameType",
                            "listSensors",
                            "txtSensorParameters",
                            "txtSensorHeads",
                            "editSurfaceDistance",
                            "editPressureDistance",
                            "popupWaterMedium",
                            "popupPressTare",
                            "cmdSave",
                            "cmdSaveAs",
                            "cmdCancel"})
        EXPECT_TRUE(tags.count(tag)) << tag;
    // The layout was loaded directly, so no Cancel or Save closes it and the test deletes it
    // itself.
    pg::deleteObject(loaded.handles[0]);
}

TEST_F(ContextEditor, NewWithNothingChosenLeavesNoWindowAndAnEmptyWorkFolder) {
    storeContext();
    openMainWindow();
    // One dialog, closed with nothing picked.
    chooseFilesInTurn({{}});
    press("cmdNewInstrument");
    EXPECT_EQ(editor(), -1);
    // The work folder made for the new context must be gone as well, not just the window.
    EXPECT_FALSE(tempHoldsAnything());
}

// Follows one new context from picking files to the saved folder. Along the way it checks that a
// refused name changes nothing and that the globals move only when the save is complete.
TEST_F(ContextEditor, NewContextIsGatheredAddedAndSavedAsTheMainWindowsContext) {
    storeContext();
    openMainWindow();
    writeOutsideFiles();
    // Set before New is pressed, so the check further down covers the opening of the editor and
    // the gathering of files.
    setContextGlobals();
    chooseFilesInTurn({{"HPE0233.cal", "radiance.qip", "GPS.tdf"}});
    press("cmdNewInstrument");
    ASSERT_NE(editor(), -1);
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Creating New Configuration File");
    // A new context has no name yet, so it can be saved only through Save As.
    EXPECT_EQ(pg::get(control("cmdSave"), "Enable").text(), "off");
    // The package is replaced in the list by the file unpacked from it, at the place where it was
    // picked.
    EXPECT_EQ(rows("listAvailableCalFiles"),
              (std::vector<std::string>{"HPE0233.cal", "HPL0234.cal", "GPS.tdf"}));
    EXPECT_EQ(pg::get(control("popupInstrumentType"), "Enable").text(), "off");
    // Row 1 is "sea water" and row 2 of the tare popup is "On Deck", as the saved file shows
    // below.
    EXPECT_EQ(value("popupWaterMedium"), 1);
    EXPECT_EQ(value("popupPressTare"), 2);
    // The refused package entry is named; nothing lands outside the work folder.
    EXPECT_EQ(openBoxTitles(), std::vector<std::string>{"File Copy Error"});
    EXPECT_FALSE(fs::exists(data() / "evil.cal"));
    expectContextGlobalsKept();

    // Selects HPE0233.cal and HPL0234.cal; GPS.tdf stays unadded until the end, so the save can be
    // checked for leaving it out.
    choose("listAvailableCalFiles", Value::row({1, 2}));
    press("cmdAdd");
    EXPECT_EQ(rows("listLoadedCalFiles"), (std::vector<std::string>{"HPE0233.cal", "HPL0234.cal"}));
    // After an addition the last added file is the selected one, and the parameters shown are its
    // own.
    EXPECT_EQ(value("listLoadedCalFiles"), 2);
    EXPECT_EQ(value("listAvailableCalFiles"), 2);  // moved on: {2, 3}
    EXPECT_EQ(text("txtCalibrationFileParameters"), "Calibration File Parameters for HPL0234.cal");
    EXPECT_EQ(text("editSurfaceDistance"), "0.316");
    EXPECT_EQ(pg::get(control("popupInstrumentType"), "Enable").text(), "on");
    // Adding a loaded name again changes nothing in the model.
    choose("listAvailableCalFiles", Value(1.0));
    press("cmdAdd");
    // Still 2: a second entry with the same name would describe one file on disk twice.
    EXPECT_EQ(model().size(), 2u);

    // One name for each of the four presses of Save As below. Exactly "cancel" ends the entry
    // quietly, while "Cancel" is taken for a name and refused.
    answerNamesInTurn({"Cancel", "cancel", "Ship", "Cruise_14"});
    // Queued for the first press only. The second press opens no box, so an answer queued for it
    // would be taken by a later one.
    answerNextBox();
    press("cmdSaveAs");  // "Cancel" is refused, saying why
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Instrument Name Error: \"Cancel\" cannot name an instrument context: in "
                         "any letter case it is the answer of a cancelled name entry. Please "
                         "choose another instrument name."});
    press("cmdSaveAs");  // "cancel" ends it
    EXPECT_EQ(boxes.size(), 1u);
    boxes.clear();
    answerNextBox();
    press("cmdSaveAs");  // a listed name
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Instrument Name Error: Another instrument context with the same name as Ship "
              "already exists. Please choose another instrument name.");
    // A refused name must not leave a folder behind.
    EXPECT_FALSE(fs::exists(data() / "Instruments" / "Cancel"));
    answerNextBox();
    press("cmdSaveAs");
    EXPECT_EQ(
        boxes.back(),
        "Configuration Creation Confirmation: The Instrument Context Cruise_14 has been saved.");
    const fs::path saved = data() / "Instruments" / "Cruise_14";
    EXPECT_TRUE(fs::exists(saved / "HPE0233.cal"));
    EXPECT_TRUE(fs::exists(saved / "HPL0234.cal"));
    EXPECT_FALSE(fs::exists(saved / "GPS.tdf"));
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The saved folder has the permissions of an ordinary new folder. With a mask of 022 this is
    // 0777 & ~022 = 0755, so a narrower mode from a private work folder would fail here.
    EXPECT_EQ(static_cast<unsigned>(fs::status(saved).permissions()), 0777u & ~mask);
    // The first line has 21 characters and the second 22, both with their line ends, and 4 more
    // reach "CalF": 47 in all.
    EXPECT_EQ(readFile(saved / "Cruise_14.cfs").substr(0, 47),
              "PressureTare\tOn Deck\nWaterMedium\tsea water\nCalF");
    // The new name is added after the one already listed.
    EXPECT_EQ(readFile(data() / "instrument.icf"), "Ship\nCruise_14\n");
    EXPECT_EQ(editor(), -1);
    EXPECT_FALSE(tempHoldsAnything());
    // The completed save is what moves the globals: the "kept tare" marker has now given way to
    // the saved setting.
    EXPECT_EQ(rt::getGlobal("PRESS_TARE").text(), "On Deck");
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Cruise_14");
    EXPECT_EQ(rows("popupInstrument"), (std::vector<std::string>{"Ship", "Cruise_14"}));
    EXPECT_EQ(value("popupInstrument"), 2);
}

TEST_F(ContextEditor, AddSkipsAFileThatCannotBeReadAndRemoveKeepsListAndModelTogether) {
    storeContext();
    openMainWindow();
    std::vector<std::string> names;
    // The five files have the same content and differ only in name, so entries are told apart by
    // file name and not by frame tag.
    for (const char* n : {"A1.cal", "A2.cal", "A3.cal", "A4.cal", "A5.cal"}) {
        context_test::writeText(outside() / n, definitionText(context_test::kHyperEdLines));
        names.push_back(n);
    }
    // Two instrument definitions in one file: it cannot be one entry of the context.
    context_test::writeText(outside() / "A0.cal",
                            definitionText({{"INSTRUMENT", "A"}, {"INSTRUMENT", "B"}}));
    names.push_back("A0.cal");
    // A0.cal is picked last and so is row 6 of the available list.
    chooseFilesInTurn({names});
    press("cmdNewInstrument");
    choose("listAvailableCalFiles", Value::row({1, 2, 3, 4, 5, 6}));
    press("cmdAdd");
    // One unreadable file gives one box, and the other five selected files are still added.
    EXPECT_EQ(openBoxTitles(), std::vector<std::string>{"Data Read Error"});
    const std::vector<std::string> five{"A1.cal", "A2.cal", "A3.cal", "A4.cal", "A5.cal"};
    EXPECT_EQ(rows("listLoadedCalFiles"), five);
    ASSERT_EQ(model().size(), 5u);
    EXPECT_EQ(model()[4].name, "A5.cal");

    // Rows 2 and 4 are A2 and A4. Removing row 2 first moves A5 up to row 4, so a removal that
    // does not allow for the shift would take A5 and leave A4.
    choose("listLoadedCalFiles", Value::row({2, 4}));
    press("cmdRemove");
    EXPECT_EQ(rows("listLoadedCalFiles"), (std::vector<std::string>{"A1.cal", "A3.cal", "A5.cal"}));
    // The last remaining row is selected, and the text below follows it.
    EXPECT_EQ(value("listLoadedCalFiles"), 3);
    EXPECT_EQ(text("txtCalibrationFileParameters"), "Calibration File Parameters for A5.cal");
    // Compares names in order: list rows are matched to model entries by position, so the two must
    // shrink alike.
    std::vector<std::string> left;
    for (const auto& e : model()) left.push_back(e.name);
    EXPECT_EQ(left, rows("listLoadedCalFiles"));

    choose("listLoadedCalFiles", Value::row({1, 2, 3}));
    press("cmdRemove");
    EXPECT_TRUE(model().empty());
    // An empty list has no row to select, which is shown by 0 as rows count from 1.
    EXPECT_EQ(value("listLoadedCalFiles"), 0);
    // With nothing loaded the popup keeps one blank row and the distance field is switched off.
    EXPECT_EQ(rows("popupInstrumentType"), std::vector<std::string>{""});
    EXPECT_EQ(pg::get(control("editSurfaceDistance"), "Enable").text(), "off");
    EXPECT_EQ(text("txtCalibrationFileParameters"), "Calibration File Parameters for A5.cal");
}

TEST_F(ContextEditor, OpeningsThatCannotGoOnLeaveNoWindow) {
    storeContext();
    openMainWindow();
    // A marker: the cancelled import below must not store its folder as the last path.
    rt::setGlobal("LAST_PATH", Value("/nowhere"));
    // Mode 2 opens a stored context by name, and no context folder is called Missing, so the
    // opening ends with a read error.
    rt::feval("configurationfile", 0, {Value(2.0), Value("Missing")});
    EXPECT_EQ(editor(), -1);
    EXPECT_EQ(openBoxTitles().back(), "File Read Error");
    // An empty list of names is a file dialog closed without a choice.
    pg::scriptedUser().chooseFiles(outside().string(), {});
    press("cmdImportInstrument");
    EXPECT_EQ(editor(), -1);
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), "/nowhere");
    EXPECT_FALSE(tempHoldsAnything());

    // Any other mode opens an empty editor; a second opening takes its place, one editor at a
    // time.
    rt::feval("configurationfile", 0, {Value(4.0)});
    const double first = editor();
    ASSERT_NE(first, -1);
    // No mode is stored for a number the editor does not know, although the window opens.
    EXPECT_FALSE(pg::isappdata(first, "mode"));
    EXPECT_EQ(pg::get(control("listSensors"), "Enable").text(), "off");
    rt::feval("configurationfile", 0, {Value(4.0)});
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("configurationfile")}}).size(), 1u);
}

TEST_F(ContextEditor, InstrumentTypeChoicesSetTheirDefaultsAndTheOtherPopupsOneSettingEach) {
    storeContext();
    openMainWindow();
    writeOutsideFiles();
    chooseFilesInTurn({{"HPE0233.cal", "GPS.tdf"}});
    press("cmdNewInstrument");
    choose("listAvailableCalFiles", Value(1.0));
    press("cmdAdd");
    // Choosing a type also writes its defaults for the immersion coefficient, the measurement mode
    // and the distances. For this Ed head they are 0.2 to the surface and 0.47 to the pressure
    // sensor.
    choose("popupInstrumentType", Value(2.0));  // Reference
    CalibrationEntry e = model()[0];
    EXPECT_EQ(e.instrumentType, "Reference");
    EXPECT_EQ(e.immersionCoefficient, "Water");
    EXPECT_EQ(e.measurementMode, "Surface");
    EXPECT_EQ(e.sensor[0].surfaceDistance, 0.2);
    EXPECT_EQ(e.sensor[0].pressureDistance, 0.47);
    EXPECT_EQ(text("editPressureDistance"), "0.470");
    choose("popupImmersionCoefficient", Value(1.0));
    EXPECT_EQ(model()[0].immersionCoefficient, "Air");  // without the padding of its row
    // Going back to Profiler puts back the distances of that type, 0.0 and 0.786, instead of
    // keeping those of Reference.
    choose("popupInstrumentType", Value(1.0));          // Profiler
    EXPECT_EQ(model()[0].sensor[0].surfaceDistance, 0.0);
    EXPECT_EQ(model()[0].sensor[0].pressureDistance, 0.786);
    // The copy is changed in one field by hand and then compared as a whole, which shows that the
    // frame type popup altered nothing else in the entry.
    e = model()[0];
    choose("popupFrameType", Value(3.0));
    e.frameType = "Anc";
    EXPECT_EQ(model()[0], e);
    // This type offers fewer measurement modes, so the popup's rows are replaced and the setting
    // falls to the first row, FreeFall. The "Anc" chosen just before is dropped too.
    choose("popupInstrumentType", Value(6.0));
    EXPECT_EQ(rows("popupMeasurementMode"), (std::vector<std::string>{"FreeFall", "Surface"}));
    EXPECT_EQ(model()[0].measurementMode, "FreeFall");
    EXPECT_EQ(model()[0].frameType, "Not Required");

    // With two files selected the controls keep showing the last one shown, and what is chosen
    // goes to both.
    choose("listAvailableCalFiles", Value(2.0));
    press("cmdAdd");
    choose("listLoadedCalFiles", Value::row({1, 2}));
    EXPECT_EQ(text("txtCalibrationFileParameters"), "Calibration File Parameters for GPS.tdf");
    // Each selected file gets the defaults of its own sensors, so the Ed head has 0.2 and 0.47
    // although the window shows GPS.tdf.
    choose("popupInstrumentType", Value(2.0));  // Reference, each file with its own defaults
    EXPECT_EQ(model()[0].instrumentType, "Reference");
    EXPECT_EQ(model()[1].instrumentType, "Reference");
    EXPECT_EQ(model()[0].measurementMode, "Surface");
    EXPECT_EQ(model()[0].sensor[0].surfaceDistance, 0.2);  // the hyperspectral Ed head's
    EXPECT_EQ(model()[0].sensor[0].pressureDistance, 0.47);
    EXPECT_EQ(rows("popupFrameType"),
              (std::vector<std::string>{"ShutterLight", "ShutterDark", "Anc", "LightAncCombined"}));
    // Row 3 is "Anc" in the list checked above, and both files are now of type Reference, so both
    // accept it.
    choose("popupFrameType", Value(3.0));
    EXPECT_EQ(model()[0].frameType, "Anc");
    EXPECT_EQ(model()[1].frameType, "Anc");
    choose("popupMeasurementMode", Value(2.0));
    EXPECT_EQ(model()[0].measurementMode, "Logger");
    EXPECT_EQ(model()[1].measurementMode, "Logger");
    // A distance goes to the shown sensor (GPS) in every selected file that holds one; the file
    // without is named and keeps its own.
    answerNextBox();
    // The sensor shown belongs to GPS.tdf. HPE0233.cal has just an ED sensor, so nothing in it
    // matches and its 0.2 stays.
    type("editSurfaceDistance", "3");
    EXPECT_EQ(boxes.back(),
              "Distance Not Applied: HPE0233.cal holds no GPS sensor and keeps its distances. The "
              "other selected files have the new distance.");
    EXPECT_EQ(model()[1].sensor[0].surfaceDistance, 3.0);
    EXPECT_EQ(model()[0].sensor[0].surfaceDistance, 0.2);
    // A setting one file's type does not offer leaves that file as it was, named.
    choose("listLoadedCalFiles", Value(2.0));
    // Only GPS.tdf is selected here, so the two files end up with different types and different
    // lists of allowed settings.
    choose("popupInstrumentType", Value(5.0));  // GPS: every dependent setting "Not Required"
    // The controls still show GPS.tdf, whose frame type popup has "Not Required" in row 1; for a
    // Reference file that text is not on offer.
    choose("listLoadedCalFiles", Value::row({1, 2}));
    // A copy of the whole entry, so the check below also catches a change to a field other than
    // the frame type.
    const CalibrationEntry reference = model()[0];
    answerNextBox();
    choose("popupFrameType", Value(1.0));
    EXPECT_EQ(boxes.back(),
              "Setting Not Applied: Not Required is not offered for the instrument type of "
              "HPE0233.cal, which keeps its own setting. The other selected files have it now.");
    EXPECT_EQ(model()[0], reference);
    EXPECT_EQ(model()[1].frameType, "Not Required");
    // No queued answer is left over, so every box expected above did open.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

TEST_F(ContextEditor, FirstContextCreatesTheList) {
    answerNextBox();  // the two welcome boxes of a data folder without contexts
    answerNextBox();
    openMainWindow();
    writeOutsideFiles();
    // Starts without a context list, so the save has to create instrument.icf as well as add a
    // name to it.
    chooseFilesInTurn({{"HPE0233.cal"}});
    press("cmdNewInstrument");
    choose("listAvailableCalFiles", Value(1.0));
    press("cmdAdd");
    answerNamesInTurn({"First"});
    answerNextBox();
    press("cmdSaveAs");
    EXPECT_EQ(readFile(data() / "instrument.icf"), "First\n");
}

// Opens a stored context, changes it through the controls and saves it. Until the save, the
// changes live only in the editor's model and its work folder.
TEST_F(ContextEditor, EditShowsTheStoredContextWithoutTouchingTheGlobalsUntilSaved) {
    storeContext("stray.txt");
    openMainWindow();
    // Set after the main window has opened, so that what is checked below is the editor's doing
    // alone.
    setContextGlobals();
    press("cmdEditInstrument");
    ASSERT_NE(editor(), -1);
    EXPECT_EQ(pg::get(editor(), "Name").text(),
              "Editing Configuration File for Instrument Context Ship");
    EXPECT_EQ(rows("listLoadedCalFiles"), (std::vector<std::string>{"HPE0233.cal", "HPL0234.cal"}));
    // The files of a stored context are listed as available too, so one that is removed can be
    // added again.
    EXPECT_EQ(rows("listAvailableCalFiles"), rows("listLoadedCalFiles"));
    // Comes from the file and not from the globals, which hold "kept medium" at this point.
    EXPECT_EQ(value("popupWaterMedium"), 2);  // the file's "fresh water"
    EXPECT_EQ(value("popupPressTare"), 1);
    EXPECT_EQ(text("txtFrameTag"), "SATHPE0233");
    EXPECT_EQ(text("editPressureDistance"), "0.786");
    EXPECT_EQ(rows("txtSensorHeads"), (std::vector<std::string>{"400.1", "402.5"}));
    expectContextGlobalsKept();
    // Both stored files can be selected together, and a frame type chosen then goes to both.
    choose("listLoadedCalFiles", Value::row({1, 2}));
    // Goes to both entries although the controls show a single file.
    choose("popupFrameType", Value(3.0));
    EXPECT_EQ(model()[0].frameType, "Anc");
    EXPECT_EQ(model()[1].frameType, "Anc");
    choose("listLoadedCalFiles", Value(1.0));

    // The second file keeps its stored settings when shown.
    choose("listLoadedCalFiles", Value(2.0));
    // Value counts rows from 1 and the vector from 0, hence the subtraction. Looking up the text
    // keeps the check independent of the row's position.
    EXPECT_EQ(
        rows("popupMeasurementMode")[static_cast<std::size_t>(value("popupMeasurementMode")) - 1],
        "Logger");
    // A distance that is no number is refused; a number is stored.
    answerNextBox();
    type("editSurfaceDistance", "abc");
    EXPECT_EQ(boxes.back(), "Input Error: Distance to Surface input is not a number");
    EXPECT_EQ(text("editSurfaceDistance"), "0.0");
    // The refusal is checked in the model, because the field's text is put to "0.0" and no longer
    // shows the stored 0.316.
    EXPECT_EQ(model()[1].sensor[0].surfaceDistance, 0.316);
    // Infinity is a number but no distance: refused at entry as it is at saving.
    for (const char* typed : {"Inf", "-inf"}) {
        answerNextBox();
        type("editPressureDistance", typed);
        EXPECT_EQ(boxes.back(), "Input Error: Distance to Pressure input is not a finite number");
        EXPECT_EQ(text("editPressureDistance"), "0.0");
        EXPECT_TRUE(std::isfinite(*model()[1].sensor[0].pressureDistance));
    }
    // Negative distances are valid input, so a check on the sign would refuse real settings.
    type("editPressureDistance", "-0.2");
    EXPECT_EQ(model()[1].sensor[0].pressureDistance, -0.2);
    type("editSurfaceDistance", "-0.5");
    EXPECT_EQ(model()[1].sensor[0].surfaceDistance, -0.5);
    // Choosing GPS resets the three dependent settings.
    choose("popupInstrumentType", Value(5.0));
    EXPECT_EQ(model()[1].instrumentType, "GPS");
    EXPECT_EQ(model()[1].frameType, "Not Required");
    EXPECT_EQ(rows("popupFrameType"), std::vector<std::string>{"Not Required"});

    // Remove the first file, choose "On Deck", save.
    choose("listLoadedCalFiles", Value(1.0));
    press("cmdRemove");
    EXPECT_EQ(rows("listLoadedCalFiles"), std::vector<std::string>{"HPL0234.cal"});
    choose("popupPressTare", Value(2.0));
    // For the confirmation box that a completed save opens.
    answerNextBox();
    press("cmdSave");
    EXPECT_EQ(editor(), -1);
    const fs::path folder = data() / "Instruments" / "Ship";
    // The file was named by the old Ship.cfs and is not named by the new one, so the save deletes
    // it. Files that neither names, such as stray.txt, are left.
    EXPECT_FALSE(fs::exists(folder / "HPE0233.cal"));
    EXPECT_TRUE(fs::exists(folder / "HPL0234.cal"));
    EXPECT_TRUE(fs::exists(folder / "stray.txt"));  // never part of the context
    EXPECT_TRUE(fs::exists(folder / "keep" / "inner.txt"));
    const std::string cfs = readFile(folder / "Ship.cfs");
    // 21 characters are the whole first line with its line end.
    EXPECT_EQ(cfs.substr(0, 21), "PressureTare\tOn Deck\n");
    EXPECT_NE(cfs.find("CalFileName\tHPL0234.cal\tGPS\tNot Required\tNot Required\tNot Required"),
              std::string::npos);
    // The distance typed above reaches the file with its sign, and changing the type to GPS
    // afterwards did not reset it.
    EXPECT_NE(cfs.find("Surface\tLU\t1\t1\t-0.5\n"), std::string::npos);
    EXPECT_EQ(rt::getGlobal("PRESS_TARE").text(), "On Deck");
    // A save sets this to 1, so the marker 7 is gone.
    EXPECT_EQ(rt::getGlobal("CONTEXT_CHANGE").scalarValue(), 1.0);
    // Saving a listed context must not add its name a second time.
    EXPECT_EQ(readFile(data() / "instrument.icf"), "Ship\n");
    EXPECT_FALSE(tempHoldsAnything());
}

TEST_F(ContextEditor, AFailedEditSaveKeepsTheStoredContextAndTheEditorOpen) {
    storeContext();
    openMainWindow();
    setContextGlobals();
    press("cmdEditInstrument");
    ASSERT_NE(editor(), -1);
    // The work copy of a listed file has gone: the save cannot be complete.
    const fs::path work = rt::textOf(pg::getappdata(editor(), "workFolder"));
    // The list and the model still name the file, so the save finds out only when it needs the
    // copy.
    fs::remove(work / "HPL0234.cal");
    press("cmdSave");
    EXPECT_NE(editor(), -1);
    // No answer was queued, so the error box is still open and found by its title.
    EXPECT_EQ(openBoxTitles(), std::vector<std::string>{"File Write Error"});
    const fs::path folder = data() / "Instruments" / "Ship";
    // Compared with the stored text as a whole: a save that wrote the .cfs before it had every
    // file would be caught here.
    EXPECT_EQ(readFile(folder / "Ship.cfs"), storedText);
    EXPECT_TRUE(fs::exists(folder / "HPE0233.cal"));
    EXPECT_TRUE(fs::exists(folder / "HPL0234.cal"));
    std::vector<std::string> left;
    // Looks at the whole Instruments folder, since anything built next to Ship during the failed
    // save would also be an entry here.
    for (const auto& e : fs::directory_iterator(data() / "Instruments"))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"Ship"});  // no staging folder left behind
    expectContextGlobalsKept();

    // An empty frame tag is not written either: the reader would drop the row.
    CalibrationModel m = model();
    m[0].frameTag.clear();
    pg::setappdata(editor(), "calibrationFile", toValue(m));
    // Puts back the missing file, so the empty tag is the one remaining reason for the save to
    // fail.
    context_test::writeText(work / "HPL0234.cal", definitionText(kLuLines));
    press("cmdSave");
    EXPECT_EQ(readFile(folder / "Ship.cfs"), storedText);

    // Gives Cancel an unsaved change to throw away; neither the file nor the globals may show it.
    choose("popupWaterMedium", Value(1.0));
    press("cmdCancel");
    EXPECT_EQ(editor(), -1);
    EXPECT_EQ(readFile(folder / "Ship.cfs"), storedText);
    expectContextGlobalsKept();
    EXPECT_FALSE(tempHoldsAnything());
}

TEST_F(ContextEditor, ImportTakesTheNameFromTheFileAndSavesIntoANewFolder) {
    storeContext();
    openMainWindow();
    const fs::path away = outside() / "imported";
    context_test::writeText(away / "HPE0233.cal", definitionText(context_test::kHyperEdLines));
    CalibrationModel m{hyperEdEntry()};
    context_test::writeText(away / "my_ctx.cfs", configurationFileText("On Deck", "sea water", m));
    std::vector<pg::FileFilter> offered;
    // Both must be set before the press: the filters the dialog offers are copied into offered,
    // and the file is its answer.
    pg::scriptedUser().recordFilters(offered).chooseFiles(away.string(), {"my_ctx.cfs"});
    press("cmdImportInstrument");
    ASSERT_NE(editor(), -1);
    EXPECT_EQ(offered, (std::vector<pg::FileFilter>{{"*.cfs", "Config File (*.cfs)"}}));
    // The underscore is escaped in the title, while the context's name on disk and in the list
    // keeps it plain.
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Importing Configuration File my\\_ctx.cfs");
    // After a completed choice the folder is remembered, unlike after the cancelled import tested
    // above.
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), away.string());
    EXPECT_EQ(model(), m);
    answerNextBox();
    // Save works at once here, since the import already has its name, my_ctx, from the file.
    press("cmdSave");
    EXPECT_EQ(editor(), -1);
    // The whole file is compared, so a context that is imported and saved unchanged must come out
    // as it went in.
    EXPECT_EQ(readFile(data() / "Instruments" / "my_ctx" / "my_ctx.cfs"),
              configurationFileText("On Deck", "sea water", m));
    EXPECT_EQ(readFile(data() / "instrument.icf"), "Ship\nmy_ctx\n");
}

// A context folder on disk that the list does not name (left by an older save, its name lost
// from the list): Save As and an import's Save ask before they replace it. No keeps it as it
// was and the editor open; Yes replaces it, the old context's files giving way to the new one's.
TEST_F(ContextEditor, SavingOverAnUnlistedContextFolderAsksFirst) {
    // The two ways to reach the question: Save As with a typed name, and Save after an import that
    // takes its name from the file.
    struct Case {
        const char* name;
        bool import;
    };
    for (const Case& c : {Case{"save as", false}, Case{"import", true}}) {
        SCOPED_TRACE(c.name);
        storeContext();
        const fs::path harbour = data() / "Instruments" / "Harbour";
        // The first round leaves a replaced Harbour folder behind; without this the second would
        // start with HPE0233.cal already in it.
        fs::remove_all(harbour);
        context_test::writeText(harbour / "HPL0234.cal", definitionText(kLuLines));
        context_test::writeText(harbour / "notes.txt", "not part of a context");
        // The old context names HPL0234.cal alone and the new one HPE0233.cal alone, so which
        // files are on disk tells which context the folder holds.
        const std::string oldCfs = configurationFileText("In Water", "fresh water",
                                                         {{"HPL0234.cal",
                                                           "Reference",
                                                           "Water",
                                                           "Logger",
                                                           "Anc",
                                                           "SATHPL0234",
                                                           {{"LU", {"400.3"}, 0.316, 0.0}}}});
        context_test::writeText(harbour / "Harbour.cfs", oldCfs);
        openMainWindow();
        // The new context: one hyperspectral Ed head.
        context_test::writeText(outside() / "HPE0233.cal",
                                definitionText(context_test::kHyperEdLines));
        if (c.import) {
            context_test::writeText(
                outside() / "Harbour.cfs",
                configurationFileText("On Deck", "sea water", {hyperEdEntry()}));
            pg::scriptedUser().chooseFiles(outside().string(), {"Harbour.cfs"});
            press("cmdImportInstrument");
        } else {
            chooseFilesInTurn({{"HPE0233.cal"}});
            press("cmdNewInstrument");
            choose("listAvailableCalFiles", Value(1.0));
            press("cmdAdd");
            // Twice, because answering No ends that save and the second press of Save As asks for
            // the name again.
            answerNamesInTurn({"Harbour", "Harbour"});
        }
        ASSERT_NE(editor(), -1);
        const char* save = c.import ? "cmdSave" : "cmdSaveAs";

        // Emptied so the counts below are exact: one box after No, then the question again and the
        // confirmation, three in all.
        boxes.clear();
        answerNextBox("No");
        press(save);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Confirm Replace: The instrument context folder Harbour already exists "
                  "in " +
                      (data() / "Instruments").string() +
                      ", though the list does not name it. Replace it? No keeps it as "
                      "it is.");
        EXPECT_NE(editor(), -1);
        EXPECT_EQ(readFile(harbour / "Harbour.cfs"), oldCfs);
        EXPECT_TRUE(fs::exists(harbour / "HPL0234.cal"));
        EXPECT_FALSE(fs::exists(harbour / "HPE0233.cal"));
        EXPECT_EQ(readFile(data() / "instrument.icf"), "Ship\n");
        // Declining must leave the main window on its current context, not just the folder
        // unchanged.
        EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Ship");

        // Answers are used in the order they are queued, so Yes has to come before the one for the
        // confirmation.
        answerNextBox("Yes");
        answerNextBox();  // the confirmation
        press(save);
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[2],
                  "Configuration Creation Confirmation: The Instrument Context Harbour has been "
                  "saved.");
        EXPECT_EQ(editor(), -1);
        const std::string cfs = readFile(harbour / "Harbour.cfs");
        EXPECT_NE(cfs.find("CalFileName\tHPE0233.cal"), std::string::npos) << cfs;
        EXPECT_EQ(cfs.find("HPL0234.cal"), std::string::npos) << cfs;
        EXPECT_TRUE(fs::exists(harbour / "HPE0233.cal"));
        EXPECT_FALSE(fs::exists(harbour / "HPL0234.cal"));  // the old context's, now not named
        EXPECT_TRUE(fs::exists(harbour / "notes.txt"));     // never part of a context
        EXPECT_EQ(readFile(data() / "instrument.icf"), "Ship\nHarbour\n");
        EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "Harbour");
        // A leftover answer would be given to a box of the next round.
        EXPECT_EQ(pg::scriptedUser().pending(), 0u);
        // Closes every window, so the second round opens its own main window and reads the
        // rewritten data folder.
        pg::closeAll(true);
    }
}

// New while an edited context is open starts from nothing: no file, setting or name of the
// edited context is left in the window.
TEST_F(ContextEditor, NewAfterAnEditStartsEmpty) {
    storeContext();
    openMainWindow();
    writeOutsideFiles();
    press("cmdEditInstrument");
    ASSERT_NE(editor(), -1);
    // Puts the edited context on row 2, so the row 1 found after New must come from a reset.
    choose("popupWaterMedium", Value(2.0));
    // A single file that is not part of Ship, so a leftover row of the edited context would stand
    // out in the available list.
    chooseFilesInTurn({{"GPS.tdf"}});
    press("cmdNewInstrument");
    ASSERT_NE(editor(), -1);
    EXPECT_EQ(pg::get(editor(), "Name").text(), "Creating New Configuration File");
    EXPECT_TRUE(rows("listLoadedCalFiles").empty());
    EXPECT_TRUE(model().empty());
    EXPECT_EQ(rows("listAvailableCalFiles"), std::vector<std::string>{"GPS.tdf"});
    EXPECT_EQ(value("popupWaterMedium"), 1);
    EXPECT_EQ(pg::get(control("cmdSave"), "Enable").text(), "off");
    // A leftover name would tie the new context to Ship, the one edited before.
    EXPECT_FALSE(pg::isappdata(editor(), "instrument_context_name"));
    EXPECT_EQ(pg::get(control("popupInstrumentType"), "Enable").text(), "off");
}

TEST_F(ContextEditor, ARowNamingAFileOutsideTheFolderIsRefused) {
    storeContext();
    const fs::path folder = data() / "Instruments" / "Ship";
    std::string text = storedText;
    // 23 is the length of the text being replaced, "CalFileName", the tab and "HPL0234.cal" (11 +
    // 1 + 11), so the rest of the row stays as it was.
    text.replace(text.find("CalFileName\tHPL0234.cal"), 23, "CalFileName\t../HPL0234.cal");
    context_test::writeText(folder / "Ship.cfs", text);
    // The file exists where the changed row points, so the opening is refused for the path itself
    // and not because the file is missing.
    context_test::writeText(data() / "Instruments" / "HPL0234.cal", definitionText(kLuLines));
    openMainWindow();
    press("cmdEditInstrument");
    EXPECT_EQ(editor(), -1);
    // Asserted first, because back() on an empty list is undefined.
    ASSERT_FALSE(openBoxTitles().empty());
    EXPECT_EQ(openBoxTitles().back(), "File Read Error");
    // A refused opening must also clear away whatever it had begun to copy.
    EXPECT_FALSE(tempHoldsAnything());
}

}  // namespace
}  // namespace kelvara::testing
