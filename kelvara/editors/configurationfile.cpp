/*
 * Runs the editor window in which an instrument context is created, edited or imported. The
 * figure's app data carries the state between callbacks (model, work folder, mode, name, shown
 * sensor); a callback reads the model as a copy, changes it and stores it back. Opening gathers
 * files into the window's work folder, and adding or removing files changes the loaded list and
 * the model together, because row n of the list stands for entry n of the model. The popups and
 * distance boxes then write into the entries selected in that list. Saving goes through a staging
 * folder into the context's own folder, and the program's globals change after that has worked.
 * The table near the end makes the callbacks known to the runtime by name.
 */
#include "configurationfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

#include "calibration_file.h"
#include "kelvara/calfiles/read_calfile.h"
#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/calfiles/read_tdfile.h"
#include "kelvara/editors/replace_question.h"
#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/stdfuncs/gui_mainfcn.h"
#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/stdfuncs/movegui.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using namespace context;
using rt::Args;
using rt::Results;
using rt::Value;

namespace {

// Used three ways: as the registered module name, as the prefix of the local functions' paths, and
// as the field of the handles struct under which windowOf finds the figure. The figure's tag in
// the layout has to agree with it.
constexpr const char* kModule = "configurationfile";

// ---- access to the window ----------------------------------------------------------------------

double tagHandle(const Value& handles, const char* tag) {
    // A handles value that is no struct, a missing field, and an empty or non-numeric field each
    // give -1. Callers pass the result straight on to the graphics calls, so a control that is
    // absent is not told apart here.
    if (!handles.isStruct() || !handles.hasField(tag)) return -1;
    const Value& h = handles.field(tag);
    return h.isNumberLike() && !h.isEmpty() ? h.number(0) : -1;
}

double windowOf(const Value& handles) {
    return tagHandle(handles, kModule);
}

// Returns a fresh copy built from the figure's app data. Changes to it are lost unless storeModel
// follows, and a copy taken before another function stores the model is out of date afterwards.
CalibrationModel readModel(const Value& handles) {
    return modelFromValue(pg::getappdata(windowOf(handles), "calibrationFile"));
}

// Replaces the whole stored model, not just the entry that changed, so the model passed in must
// come from a read that saw the latest store.
void storeModel(const Value& handles, const CalibrationModel& model) {
    pg::setappdata(windowOf(handles), "calibrationFile", toValue(model));
}

std::string appText(double fig, const char* key) {
    return rt::textOf(pg::getappdata(fig, key));
}

// A list's or popup's entries without trailing blanks, whichever form its String holds.
std::vector<std::string> rowsOf(double h) {
    // The lists in this window are set in two forms, cell columns and char matrices. The rows of a
    // char matrix share one width, so shorter names carry padding that has to go before they can
    // be compared or used as file names. A String of another kind gives no rows.
    const Value s = pg::get(h, "String");
    std::vector<std::string> rows;
    if (s.isCell()) {
        for (std::size_t i = 0; i < s.numel(); ++i)
            rows.push_back(rt::deblank(rt::textOf(s.cellAt(i))));
    } else if (s.isChar() && !s.isEmpty()) {
        for (const auto& r : s.rowTexts()) rows.push_back(rt::deblank(r));
    }
    return rows;
}

// Positions count from 1, and a list with several rows selected gives several. A Value that is not
// numeric gives an empty vector, which callers treat as nothing selected.
std::vector<double> valuesOf(double h) {
    const Value v = pg::get(h, "Value");
    std::vector<double> out;
    if (v.isNumberLike())
        for (std::size_t i = 0; i < v.numel(); ++i) out.push_back(v.number(i));
    return out;
}

// The single selected position (from 1) when it designates one of `count` items.
std::optional<std::size_t> singleSelection(double h, std::size_t count) {
    // Callers index with the result minus 1, so the range is tested before the cast. With three
    // items, a Value of {2} gives 2, while {1, 3}, {0}, {4} and an empty one give nullopt; with a
    // count of 0 there is no valid position.
    const auto v = valuesOf(h);
    if (v.size() != 1 || v[0] < 1 || v[0] > static_cast<double>(count)) return std::nullopt;
    return static_cast<std::size_t>(v[0]);
}

// The entry a popup shows, without trailing blanks.
std::string popupSetting(double h) {
    // An empty text means that no valid entry was selected. It is not an error here; storeSetting
    // and storeContext take it as the setting.
    const auto rows = rowsOf(h);
    const auto i = singleSelection(h, rows.size());
    return i ? rows[*i - 1] : std::string();
}

Value positions(const std::vector<double>& p) {
    return Value::row(p);
}

// String and Value are set in one call because they depend on each other: a shorter list with the
// old Value would have its selection beyond the last entry.
void setList(double h, const std::vector<std::string>& names, const Value& value) {
    pg::set(h, {{"String", Value::charMatrix(names)}, {"Value", value}});
}

// Shows a text in a popup by the entries it begins (case counts); the first such entry, or the
// first entry when none begins with it, so the popup always shows one of its entries.
void showInPopup(double h, const std::vector<std::string>& list, const std::string& text) {
    // The text has to begin the entry, not the reverse: with kWaterMedia, "fresh" selects position
    // 2. An empty text begins every entry and so selects position 1, the same as a text that
    // matches nothing.
    double pos = 1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].starts_with(text)) {
            pos = static_cast<double>(i + 1);
            break;
        }
    setList(h, list, Value(pos));
}

std::string appdataFolder() {
    return rt::textOf(rt::getGlobal("APPDATA_PATH"));
}

// Each context has a sub-folder of its own name here, holding its calibration files and
// `<name>.cfs`. Opening for an edit and storeContext build their paths the same way, so the two
// must change together.
fs::path instrumentsFolder() {
    return fs::path(appdataFolder()) / "Instruments";
}

// Holds the names of the known contexts, one per line. The list and the folders are written in
// separate steps, so a folder can exist that the list does not name; unlistedFolderMayGo deals
// with that case.
fs::path listFile() {
    return fs::path(appdataFolder()) / "instrument.icf";
}

// Relies on ensureWorkFolder having run, which the opening function sees to before it gathers or
// copies anything.
fs::path workFolder(const Value& handles) {
    return appText(windowOf(handles), "workFolder");
}

// The window's own folder inside "Temp", made at its first opening.
void ensureWorkFolder(double fig) {
    // A folder already recorded for this window is used again as long as it still exists. If it
    // has been deleted meanwhile, a new one is made and its path replaces the old.
    const std::string existing = appText(fig, "workFolder");
    if (!existing.empty() && fs::is_directory(existing)) return;
    pg::setappdata(fig, "workFolder",
                   Value(makeWorkFolder(fs::path(appdataFolder()) / "Temp").string()));
}

// Opens the dialog without uiwait, so the caller goes on while it is shown. Where the code must
// hold until the user has read the message, it wraps the dialog in uiwait itself.
void errorBox(const std::vector<std::string>& lines, const std::string& title) {
    pg::errordlg(lines, title, "modal");
}

// ---- showing the model
// ---------------------------------------------------------------------------

void localUpdateSensorParameters(const Value& handles) {
    // Needs exactly one loaded file and one sensor selected. In any other case the controls, and
    // the sensor name remembered for storeDistance, stay as they were.
    const CalibrationModel model = readModel(handles);
    // The list's position is checked against the model's size and then used as an index into the
    // model. This works because list rows and model entries are kept in the same order.
    const auto i = singleSelection(tagHandle(handles, "listLoadedCalFiles"), model.size());
    if (!i) return;
    const CalibrationEntry& entry = model[*i - 1];
    const auto j = singleSelection(tagHandle(handles, "listSensors"), entry.sensor.size());
    if (!j) return;
    const SensorEntry& s = entry.sensor[*j - 1];
    // What a distance typed while several files are selected applies to.
    pg::setappdata(windowOf(handles), "shownSensor", Value(s.name));
    // The box shows three decimals and the model keeps the full value: 0.12345 appears as 0.123.
    // If the box is edited, its text is what storeDistance parses and stores. A distance without a
    // number appears as an empty box.
    auto shown = [](const std::optional<double>& d) {
        return d ? rt::sprintf("%0.3f", Value(*d)) : std::string();
    };
    pg::set(tagHandle(handles, "txtSensorParameters"), "String",
            Value("Sensor Parameters for " + s.name));
    pg::set(tagHandle(handles, "editSurfaceDistance"), "String",
            Value::str(shown(s.surfaceDistance)));
    pg::set(tagHandle(handles, "editPressureDistance"), "String",
            Value::str(shown(s.pressureDistance)));
    // Empty heads are left out of the display alone; the model keeps them.
    std::vector<std::string> heads;
    for (const auto& h : s.heads)
        if (!h.empty()) heads.push_back(h);
    pg::set(tagHandle(handles, "txtSensorHeads"), "String", Value::charMatrix(heads));
}

// Fills the three popups that depend on the instrument type; selects the entry's stored
// settings, or (defaults) the type's defaults for the file's name, storing default distances.
void localUpdateInstrumentTypeParameters(const Value& handles, bool storedSettings) {
    // The type is taken from the popup and not from the model, so whoever calls this has to have
    // set the popup first.
    const auto type =
        singleSelection(tagHandle(handles, "popupInstrumentType"), kInstrumentTypes.size());
    if (!type) return;
    const double loadedList = tagHandle(handles, "listLoadedCalFiles");
    // The position is checked against the rows of the list here, not against the model. That is
    // why both branches that go on to index the model compare it with the model's size as well.
    const auto names = rowsOf(loadedList);
    const auto i = singleSelection(loadedList, names.size());
    const DependentLists lists = dependentLists(*type);
    // The arrays of popups, entries, stored settings and chosen positions run in parallel: index 0
    // is the immersion coefficient, 1 the measurement mode, 2 the frame type. A change of order in
    // one needs the same change in the others.
    const double popups[] = {tagHandle(handles, "popupImmersionCoefficient"),
                             tagHandle(handles, "popupMeasurementMode"),
                             tagHandle(handles, "popupFrameType")};
    const std::vector<std::string>* entries[] = {&lists.immersionCoefficients,
                                                 &lists.measurementModes, &lists.frameTypes};
    if (storedSettings) {
        const CalibrationModel model = readModel(handles);
        if (!i || *i > model.size()) return;
        const CalibrationEntry& e = model[*i - 1];
        const std::string* stored[] = {&e.immersionCoefficient, &e.measurementMode, &e.frameType};
        // This changes the display and not the model. A stored setting that begins none of the
        // type's entries shows as the first entry, while the entry keeps its own text until a
        // popup callback stores another.
        for (int k = 0; k < 3; ++k) showInPopup(popups[k], *entries[k], *stored[k]);
        return;
    }
    // With no file, or several, selected there is no single name from which to derive defaults.
    // The popups still get the new type's entries, with the first one selected.
    if (!i) {
        for (int k = 0; k < 3; ++k) setList(popups[k], *entries[k], Value(1.0));
        return;
    }
    const TypeDefaults d = typeDefaults(*type, names[*i - 1]);
    const std::size_t chosen[] = {d.immersion, d.mode, d.frame};
    for (int k = 0; k < 3; ++k)
        setList(popups[k], *entries[k], Value(static_cast<double>(chosen[k])));
    // The surface global alone decides, yet the pressure global is read too, so typeDefaults must
    // set both or neither.
    if (d.surfaceGlobal) {
        CalibrationModel model = readModel(handles);
        const double surface = rt::getGlobal(d.surfaceGlobal).scalarValue();
        const double pressure = rt::getGlobal(d.pressureGlobal).scalarValue();
        if (*i <= model.size()) {
            // Each sensor of the file gets the same pair of distances, replacing whatever it held
            // before.
            for (SensorEntry& s : model[*i - 1].sensor) {
                s.surfaceDistance = surface;
                s.pressureDistance = pressure;
            }
            // The model is stored from inside this function. A caller that holds an earlier copy
            // must read again before storing, or these distances are overwritten.
            storeModel(handles, model);
        }
        pg::set(tagHandle(handles, "editSurfaceDistance"), "String", Value(rt::num2str(surface)));
        pg::set(tagHandle(handles, "editPressureDistance"), "String", Value(rt::num2str(pressure)));
    }
    // Comes after the store so that the sensor controls are filled from the new distances. It also
    // replaces the texts set just above with the three-decimal form.
    if (d.refreshSensor) localUpdateSensorParameters(handles);
}

// Fills the lower half of the window from the one selected file, working from the general to the
// particular: sensors, type, settings that depend on the type, and last the sensor's own values.
void localUpdateCalibrationParameters(const Value& handles) {
    const CalibrationModel model = readModel(handles);
    const auto i = singleSelection(tagHandle(handles, "listLoadedCalFiles"), model.size());
    if (!i) return;
    const CalibrationEntry& e = model[*i - 1];
    pg::set(tagHandle(handles, "txtCalibrationFileParameters"), "String",
            Value("Calibration File Parameters for " + e.name));
    std::vector<std::string> sensors;
    for (const auto& s : e.sensor) sensors.push_back(s.name);
    const double listSensors = tagHandle(handles, "listSensors");
    pg::set(listSensors, "String", Value::charMatrix(sensors));
    // The position left from the previous file may not exist in this one: going from the third
    // sensor of one file to a file with a single sensor would leave no valid selection. It has to
    // be reset before localUpdateSensorParameters reads it.
    pg::set(listSensors, "Value", Value(1.0));
    pg::set(tagHandle(handles, "txtFrameTag"), "String", Value::str(e.frameTag));
    const double typePopup = tagHandle(handles, "popupInstrumentType");
    const auto types = rowsOf(typePopup);
    // Needs an exact match, unlike showInPopup. "Reference" gives position 2; a type that is not
    // among the entries leaves the popup where it was.
    for (std::size_t k = 0; k < types.size(); ++k)
        if (types[k] == e.instrumentType)
            pg::set(typePopup, "Value", Value(static_cast<double>(k + 1)));
    // Must follow the setting of the type popup, from which it chooses the entries. Passing true
    // keeps the file's stored settings; false would bring in the defaults for its name and could
    // overwrite its distances.
    localUpdateInstrumentTypeParameters(handles, true);
    localUpdateSensorParameters(handles);
}

// The controls listed here describe a loaded file, so they are enabled as long as the model has an
// entry. The popups for water medium and pressure tare belong to the context as a whole and are
// left alone.
void localSetControlState(const Value& handles) {
    const Value state(readModel(handles).empty() ? "off" : "on");
    for (const char* tag : {"listSensors", "txtFrameTag", "popupInstrumentType",
                            "popupImmersionCoefficient", "popupMeasurementMode", "popupFrameType",
                            "editSurfaceDistance", "editPressureDistance", "txtSensorHeads"})
        pg::set(tagHandle(handles, tag), "Enable", state);
}

void localClearControls(const Value& handles) {
    pg::set(tagHandle(handles, "listSensors"), "String", Value());
    pg::set(tagHandle(handles, "txtFrameTag"), "String", Value());
    // A single blank entry with Value 1 keeps each popup's selection inside its list. The entries
    // of the type popup are lost as well; localInitializeCalibrationFile puts them back when files
    // are next added.
    for (const char* tag : {"popupInstrumentType", "popupImmersionCoefficient",
                            "popupMeasurementMode", "popupFrameType"})
        pg::set(tagHandle(handles, tag), {{"String", Value(" ")}, {"Value", Value(1.0)}});
    for (const char* tag : {"editSurfaceDistance", "editPressureDistance", "txtSensorHeads"})
        pg::set(tagHandle(handles, tag), "String", Value());
    // Without this, a distance typed for several files could still go to the sensor of a file that
    // has been removed. storeDistance does nothing for several files when the name is empty.
    pg::setappdata(windowOf(handles), "shownSensor", Value(""));
}

// The context-wide settings the window opened with, shown in their popups.
void showContextSettings(const Value& handles) {
    const double fig = windowOf(handles);
    showInPopup(tagHandle(handles, "popupWaterMedium"), kWaterMedia, appText(fig, "waterMedium"));
    showInPopup(tagHandle(handles, "popupPressTare"), kPressureTares, appText(fig, "pressTare"));
}

// A new context starts with "sea water", the first entry of its popup, and "On Deck", the second
// of its own. The texts go into the app data first because showContextSettings reads them from
// there.
void localInitializeDefaultValues(const Value& handles) {
    const double fig = windowOf(handles);
    pg::setappdata(fig, "waterMedium", Value("sea water"));
    pg::setappdata(fig, "pressTare", Value("On Deck"));
    showContextSettings(handles);
}

// The window's side of the builder of the same name in `context`: it reads the model, lets the
// builder append one entry per file and stores the result. Type and ID must hold one element per
// file, in the order of the names.
void localInitializeCalibrationFile(const Value& handles,
                                    const std::vector<std::vector<std::string>>& Type,
                                    const std::vector<std::vector<std::string>>& ID,
                                    const ContextTable& configuration,
                                    const std::vector<std::string>& calFileNames) {
    showContextSettings(handles);
    CalibrationModel model = readModel(handles);
    const double typePopup = tagHandle(handles, "popupInstrumentType");
    pg::set(typePopup, "String", Value::charMatrix(kInstrumentTypes));
    // A type already chosen is kept when its position is valid, so adding files does not move the
    // popup; otherwise it starts at the first type.
    if (!singleSelection(typePopup, kInstrumentTypes.size()))
        pg::set(typePopup, "Value", Value(1.0));
    context::localInitializeCalibrationFile(model, Type, ID, configuration, calFileNames);
    storeModel(handles, model);
    localUpdateSensorParameters(handles);
}

// ---- gathering and loading files ----------------------------------------------------------------

// Copies each file a stored context names into the work folder and lists the names.
void localInitializeAvailableCalFiles(const fs::path& path, const ContextTable& configuration,
                                      double handle, const fs::path& work) {
    // The names come from a context file and are joined to both folders, so unusableContext must
    // have accepted them as plain file names before this runs.
    std::vector<std::string> names;
    std::vector<std::string> problems;
    for (std::size_t r : calFileRows(configuration)) {
        const std::string name = configuration.at(r, 1);
        names.push_back(name);
        // With an error code the copy does not throw, so one bad file does not stop the others.
        // Its name stays in the list, and the failures are shown together after the loop.
        std::error_code ec;
        fs::copy_file(path / name, work / name, fs::copy_options::overwrite_existing, ec);
        if (ec) problems.push_back(name + ": " + ec.message());
    }
    if (!problems.empty()) {
        problems.insert(problems.begin(), "These files of the context could not be copied:");
        errorBox(problems, "File Read Error");
    }
    pg::set(handle, "String", Value::cellstrColumn(names));
}

// Returns 1 when no file was chosen and 0 otherwise, even if some files were refused. The opening
// function closes the window on 1; the button's callback ignores the result.
double localAddCalibrationFiles(const Value& handles) {
    const FileSelection chosen = main_program::selectFiles("cal");
    const Value& list = chosen.file_list;
    std::vector<std::string> names;
    // The selection may come as a cell list of names or as a single text. Both are turned into one
    // list of names, and an empty text counts as no choice.
    if (list.isCell())
        names = list.cellTexts();
    else if (list.isChar() && !list.isEmpty())
        names = {list.text()};
    if (names.empty()) return 1;
    const fs::path work = workFolder(handles);
    auto problems = gatherFiles(rt::textOf(chosen.directory), names, work);
    if (!problems.empty()) {
        problems.insert(problems.begin(), "These files were not gathered:");
        errorBox(problems, "File Copy Error");
    }
    // The list is filled from the whole work folder and not from the names just chosen, so files
    // gathered earlier stay available.
    const auto valid = listWorkFolder(work);
    // Used as Max it allows several rows to be selected once there are two or more; used as Value
    // it selects the last row.
    const double n = static_cast<double>(valid.size());
    pg::set(tagHandle(handles, "listAvailableCalFiles"),
            {{"String", Value::cellstrColumn(valid)}, {"Max", Value(n)}, {"Value", Value(n)}});
    return 0;
}

void cmdAdd_Callback(const Value& handles) {
    const double available = tagHandle(handles, "listAvailableCalFiles");
    const double loadedList = tagHandle(handles, "listLoadedCalFiles");
    std::vector<std::string> loaded = rowsOf(loadedList);
    // The selection of the available list is in positions, so the list has to be read in the same
    // order in which it is shown. Files already loaded are dropped here, which keeps a second
    // press of Add from loading them twice.
    const AddChoice choice = chooseForAdd(rowsOf(available), loaded, valuesOf(available));

    // Every file is read before anything changes, so the list and the model grow together by the
    // files that could be read.
    const fs::path work = workFolder(handles);
    std::vector<std::string> added;
    std::vector<std::vector<std::string>> Type, ID;
    double bar = -1;
    // No bar is opened when there is nothing to read. The value then stays -1, which the handle
    // test in the loop rejects; the same test covers a bar closed while files are still being
    // read.
    if (!choice.potentialFiles.empty()) bar = progress_bar::open(0.0, "");
    const double n = static_cast<double>(choice.potentialFiles.size());
    for (std::size_t j = 0; j < choice.potentialFiles.size(); ++j) {
        const std::string& name = choice.potentialFiles[j];
        if (pg::isHandle(bar))
            progress_bar::update(bar, static_cast<double>(j + 1) / n,
                                 "Reading Calibration File: " + fixunderscore(name));
        // The name is about to be joined to the work folder, so one that carries a path is
        // refused. As with the other refusals in this loop, the remaining files are still tried.
        if (!rt::isPlainName(name)) {
            errorBox({name + " is not a plain file name; it was not added."}, "Data Read Error");
            continue;
        }
        // The extension is compared without regard to case, so "X.TDF" goes to the telemetry
        // reader. Whatever is not a .tdf goes to the calibration reader.
        const bool tdf = rt::strcmpiText(fs::path(name).extension().string(), ".tdf");
        const CalTables t =
            tdf ? read_tdfile(work.string(), name) : read_calfile(work.string(), name);
        if (t.status == -1) continue;  // the reader has named the file
        // One file makes one list row and one model entry. A file with two definitions or none
        // would shift the files after it against their rows.
        if (t.SensorC.numel() != 1) {
            errorBox({name + " holds " + std::to_string(t.SensorC.numel()) +
                      " instrument definitions instead of one; it was not added."},
                     "Data Read Error");
            continue;
        }
        const auto types = nestedTexts(t.SensorC);
        const auto ids = nestedTexts(t.ExtC);
        Type.push_back(types[0]);
        // An element is pushed even when the file gave no identifiers, so that Type, ID and
        // `added` stay equal in length and index k means the same file in each.
        ID.push_back(ids.empty() ? std::vector<std::string>() : ids[0]);
        added.push_back(name);
    }
    progress_bar::close(bar);

    // The new names go at the end, just as the builder appends the new entries to the model. Both
    // keep the order of `added`.
    loaded.insert(loaded.end(), added.begin(), added.end());
    // The last file added becomes the selected one, which the update below then shows. With two
    // files loaded and three chosen, one of them unreadable, the count is 4 and row 4 is selected.
    const double count = static_cast<double>(loaded.size());
    pg::set(
        loadedList,
        {{"String", Value::cellstrColumn(loaded)}, {"Max", Value(count)}, {"Value", Value(count)}});
    pg::set(available, "Value", positions(choice.nextSelection));
    if (!added.empty()) {
        // The empty table tells the builder that there is no stored context: settings come from
        // the rules for file names, and distances from the head-distance globals.
        localInitializeCalibrationFile(handles, Type, ID, ContextTable{}, added);
        localUpdateCalibrationParameters(handles);
    }
    localSetControlState(handles);
}

void cmdRemove_Callback(const Value& handles) {
    const double loadedList = tagHandle(handles, "listLoadedCalFiles");
    std::vector<std::string> rows = rowsOf(loadedList);
    if (!rows.empty()) {
        CalibrationModel model = readModel(handles);
        // Takes the same positions out of the rows and the model in one call, so the two still
        // match afterwards. Storing one without the other would pair names with the wrong entries.
        removeSelected(model, rows, valuesOf(loadedList));
        storeModel(handles, model);
        // The last remaining row becomes the selection, since the old positions may lie beyond the
        // shortened list. With no rows left the value is 0 and the controls are cleared below.
        pg::set(loadedList, {{"String", Value::cellstrColumn(rows)},
                             {"Value", Value(static_cast<double>(rows.size()))}});
        if (!rows.empty())
            localUpdateCalibrationParameters(handles);
        else
            localClearControls(handles);
    }
    localSetControlState(handles);
}

// ---- the instrument controls
// -----------------------------------------------------------------------

// The loaded files selected in the list, as positions (from 1) in the model, in list order.
std::vector<std::size_t> selectedFiles(const Value& handles, std::size_t count) {
    // Each position returned is a whole number from 1 to count, so callers may index the model
    // with it minus 1. Fractions are skipped and not rounded to a neighbouring file.
    std::vector<std::size_t> files;
    for (double v : valuesOf(tagHandle(handles, "listLoadedCalFiles")))
        if (v >= 1 && v <= static_cast<double>(count) && v == std::floor(v))
            files.push_back(static_cast<std::size_t>(v));
    return files;
}

// Builds the text for messages: positions 1 and 3 of files A, B and C give "A, C". The positions
// must be valid for this model.
std::string namesOf(const CalibrationModel& model, const std::vector<std::size_t>& files) {
    std::string names;
    for (std::size_t i : files) names += (names.empty() ? "" : ", ") + model[i - 1].name;
    return names;
}

// Sets an entry to an instrument type (its position) with the defaults its file name earns:
// the three dependent settings and, for some names, its sensors' distances.
void applyTypeDefaults(CalibrationEntry& e, std::size_t type) {
    // The type must lie in 1 to 6, since it indexes kInstrumentTypes and dependentLists gives
    // empty lists outside that range. Changes only the entry passed in; the caller stores the
    // model.
    const DependentLists lists = dependentLists(type);
    const TypeDefaults d = typeDefaults(type, e.name);
    e.instrumentType = kInstrumentTypes[type - 1];
    e.immersionCoefficient = lists.immersionCoefficients[d.immersion - 1];
    e.measurementMode = lists.measurementModes[d.mode - 1];
    e.frameType = lists.frameTypes[d.frame - 1];
    // Same rule as in localUpdateInstrumentTypeParameters, which handles a single file through the
    // popups. A change to how defaults are applied belongs in both.
    if (!d.surfaceGlobal) return;
    const double surface = rt::getGlobal(d.surfaceGlobal).scalarValue();
    const double pressure = rt::getGlobal(d.pressureGlobal).scalarValue();
    for (SensorEntry& s : e.sensor) {
        s.surfaceDistance = surface;
        s.pressureDistance = pressure;
    }
}

void popupInstrumentType_Callback(double hObject, const Value& handles) {
    // The number of selected files decides the path. For several, the entries are set directly
    // from the defaults; for one, the popups are refreshed first and then read back.
    const auto files = selectedFiles(handles, readModel(handles).size());
    if (files.size() > 1) {
        // Every selected file takes the type, each with the defaults its own name earns; the
        // popups show those of the first.
        const auto type = singleSelection(hObject, kInstrumentTypes.size());
        if (!type) return;
        CalibrationModel model = readModel(handles);
        for (std::size_t i : files) applyTypeDefaults(model[i - 1], *type);
        storeModel(handles, model);
        const DependentLists lists = dependentLists(*type);
        // Uses the first selected file, in list order, as the example for the popups. Another
        // selected file may have been given different defaults because its name differs.
        const TypeDefaults d = typeDefaults(*type, model[files.front() - 1].name);
        setList(tagHandle(handles, "popupImmersionCoefficient"), lists.immersionCoefficients,
                Value(static_cast<double>(d.immersion)));
        setList(tagHandle(handles, "popupMeasurementMode"), lists.measurementModes,
                Value(static_cast<double>(d.mode)));
        setList(tagHandle(handles, "popupFrameType"), lists.frameTypes,
                Value(static_cast<double>(d.frame)));
        localUpdateSensorParameters(handles);
        return;
    }
    // Has to come before the settings are read below: until it has run, the three dependent popups
    // still offer and show the previous type's entries, and those would be stored under the new
    // type.
    localUpdateInstrumentTypeParameters(handles, false);
    // Read after the update and not before, because the update may have stored default distances.
    // An older copy stored at the end would undo them.
    CalibrationModel model = readModel(handles);
    const auto i = singleSelection(tagHandle(handles, "listLoadedCalFiles"), model.size());
    if (!i) return;
    CalibrationEntry& e = model[*i - 1];
    e.instrumentType = popupSetting(hObject);
    e.immersionCoefficient = popupSetting(tagHandle(handles, "popupImmersionCoefficient"));
    e.measurementMode = popupSetting(tagHandle(handles, "popupMeasurementMode"));
    e.frameType = popupSetting(tagHandle(handles, "popupFrameType"));
    storeModel(handles, model);
}

// A dependent setting: stored in every selected file whose instrument type offers it; the files
// whose type does not are named and keep theirs.
void storeSetting(double hObject, const Value& handles, std::string CalibrationEntry::*field,
                  std::vector<std::string> DependentLists::*offered) {
    // `field` and `offered` have to name the same setting, since one says where the text is stored
    // and the other where it is looked up. The registration table passes them in matching pairs.
    CalibrationModel model = readModel(handles);
    const auto files = selectedFiles(handles, model.size());
    const std::string setting = popupSetting(hObject);
    std::vector<std::size_t> kept;
    for (std::size_t i : files) {
        CalibrationEntry& e = model[i - 1];
        // The index found here counts from 0 and dependentLists counts from 1, hence the 1 added
        // below: "Reference" is found at index 1 and is type 2. A type text that is not in the
        // list offers nothing.
        const auto type =
            std::find(kInstrumentTypes.begin(), kInstrumentTypes.end(), e.instrumentType);
        const std::vector<std::string> choices =
            type == kInstrumentTypes.end()
                ? std::vector<std::string>{}
                : dependentLists(static_cast<std::size_t>(type - kInstrumentTypes.begin()) + 1).*
                      offered;
        // The check applies when several files are selected, because the popup lists the entries
        // of one type and the others may have different types. A single file takes the shown
        // setting as it is.
        if (files.size() > 1 && std::find(choices.begin(), choices.end(), setting) == choices.end())
            kept.push_back(i);
        else
            e.*field = setting;
    }
    storeModel(handles, model);
    if (!kept.empty())
        pg::uiwait(pg::msgbox(
            {setting + " is not offered for the instrument type of " + namesOf(model, kept) +
                 (kept.size() == 1 ? ", which keeps its own setting."
                                   : ", which keep their own settings."),
             "The other selected files have it now."},
            "Setting Not Applied", "none", "modal"));
}

// A distance of the shown sensor: stored in that sensor of every selected file that holds a
// sensor of its name; the others are named and keep theirs.
void storeDistance(double hObject, const Value& handles, std::optional<double> SensorEntry::*field,
                   const char* message) {
    // A text that is no number becomes NaN here, so the test below catches both bad text and
    // infinite values.
    const double distance = rt::str2double(rt::textOf(pg::get(hObject, "String")));
    // An infinite distance would place the sensor nowhere.
    if (!std::isfinite(distance)) {
        std::string text = message;
        // The 8 is the length of "a number", so the message passed in has to contain those words.
        // "Distance to Surface input is not a number" becomes "Distance to Surface input is not a
        // finite number".
        if (!std::isnan(distance)) text.replace(text.rfind("a number"), 8, "a finite number");
        pg::uiwait(pg::errordlg({text}, "Input Error", "modal"));
        pg::set(hObject, "String", Value("0.0"));
        return;
    }
    CalibrationModel model = readModel(handles);
    const auto files = selectedFiles(handles, model.size());
    if (files.empty()) return;
    std::string sensorName;
    // With one file the sensor is taken by its position in the sensor list, which belongs to that
    // file. With several files a position would mean different sensors, so the name is used
    // instead.
    if (files.size() == 1) {
        auto& sensors = model[files.front() - 1].sensor;
        const auto j = singleSelection(tagHandle(handles, "listSensors"), sensors.size());
        if (!j) return;
        sensors[*j - 1].*field = distance;
        storeModel(handles, model);
        return;
    }
    // Several files: the sensor the controls show, by name.
    sensorName = appText(windowOf(handles), "shownSensor");
    if (sensorName.empty()) return;
    std::vector<std::size_t> without;
    for (std::size_t i : files) {
        bool found = false;
        // The loop does not stop at the first match, so if a file has more than one sensor of this
        // name, each of them gets the distance.
        for (SensorEntry& s : model[i - 1].sensor)
            if (s.name == sensorName) {
                s.*field = distance;
                found = true;
            }
        if (!found) without.push_back(i);
    }
    storeModel(handles, model);
    if (!without.empty())
        pg::uiwait(pg::msgbox({namesOf(model, without) +
                                   (without.size() == 1 ? " holds no " : " hold no ") + sensorName +
                                   (without.size() == 1 ? " sensor and keeps its distances."
                                                        : " sensor and keep their distances."),
                               "The other selected files have the new distance."},
                              "Distance Not Applied", "none", "modal"));
}

// ---- saving
// ------------------------------------------------------------------------------------------

double localCheckConflictingInstrumentName(const std::string& instrumentName) {
    // Returns 1 when the name may not be used and 0 when it may. "cancel" in any letter case is
    // refused here without a message; a missing or unreadable list counts as holding no names.
    if (rt::strcmpiText(instrumentName, "cancel")) return 1;
    std::ifstream in(listFile(), std::ios::binary);
    if (!in) return 0;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!listHoldsName(lines, instrumentName)) return 0;
    pg::uiwait(pg::errordlg({"Another instrument context with the same name as " + instrumentName +
                             " already exists. Please choose another instrument name."},
                            "Instrument Name Error", "modal"));
    return 1;
}

// Appends a name to the context list, as a whole new file so a failure leaves the list as it was.
void localUpdateInstrumentText(const std::string& instrumentName) {
    std::string content;
    {
        // The inner block closes the input before the same path is written again. If the list does
        // not exist yet the content stays empty, and the write below starts it with this one name.
        std::ifstream in(listFile(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        content = s.str();
    }
    // Keeps the new name on a line of its own. A list ending in "B" without a line feed would
    // otherwise gain "BC" instead of "B" and "C".
    if (!content.empty() && content.back() != '\n') content += '\n';
    try {
        // A failure is printed and goes no further. The context's folder is already in place by
        // then, so the save itself still stands.
        rt::writeWholeFile(listFile(), content + instrumentName + "\n");
    } catch (const rt::RuntimeError& e) {
        rt::printLine(std::string("Unable to add the context to its list: ") + e.what());
    }
}

// Writes the context into its folder: the listed files and the context file go into a staging
// folder beside it first; only when all are there do they replace the stored ones (an edited
// context then drops the files it no longer names). Empty when saved, else why not.
std::string storeContext(const Value& handles, const std::string& name, bool editing) {
    // Everything that can be refused without touching the disk is checked first: the folder name,
    // the fields of the model and the file names. The name and the rows are joined to paths
    // further down and rely on these checks.
    if (!rt::isPlainName(name)) return name + " cannot name a folder of its own";
    const CalibrationModel model = readModel(handles);
    if (std::string why = unwritableField(model); !why.empty()) return why;
    const std::vector<std::string> rows = rowsOf(tagHandle(handles, "listLoadedCalFiles"));
    for (const auto& r : rows)
        if (!rt::isPlainName(r)) return r + " is not a plain file name";
    // The two context-wide settings are read from their popups now, since the callbacks of those
    // popups store nothing.
    const std::string pressTare = popupSetting(tagHandle(handles, "popupPressTare"));
    const std::string waterMedium = popupSetting(tagHandle(handles, "popupWaterMedium"));

    const fs::path instruments = instrumentsFolder();
    std::error_code ec;
    fs::create_directories(instruments, ec);
    // The staging folder lies in the same parent as the context folders, so files can later be
    // moved by rename and need no second copy. mkdtemp replaces the six X characters in place,
    // which is why the pattern is a string that can be changed.
    std::string pattern = (instruments / ("." + name + "-saving-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return "cannot create a folder in " + instruments.string();
    const fs::path staging = pattern;
    // Removes the staging folder on whichever return is taken, including failures. After a first
    // save the folder has been renamed, so nothing is left at this path to remove.
    struct DropStaging {
        fs::path p;
        ~DropStaging() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } drop{staging};

    const fs::path work = workFolder(handles);
    for (const auto& r : rows) {
        // Copies and does not move, so the work folder stays complete and the user can try again
        // after a failure.
        fs::copy_file(work / r, staging / r, ec);
        if (ec) return r + " cannot be copied from the work folder: " + ec.message();
    }
    const std::string cfs = name + ".cfs";
    // The writer reports failure by throwing while this function reports it as text, so the
    // exception is turned into the reason shown to the user.
    try {
        rt::writeWholeFile(staging / cfs, configurationFileText(pressTare, waterMedium, model));
    } catch (const rt::RuntimeError& e) {
        return e.what();
    }
    // A last look before stored files are replaced: from here on the context's own folder changes.
    for (const auto& f : rows)
        if (!fs::is_regular_file(staging / f)) return f + " is missing from the staged context";
    if (!fs::is_regular_file(staging / cfs)) return cfs + " is missing from the staged context";

    const fs::path folder = instruments / name;
    // A context without a folder appears through one rename, so it is there as a whole or not at
    // all. The mask can be read only by setting it, hence the two calls; with a mask of 022 the
    // folder goes from 0700 to 0755.
    if (!fs::exists(folder)) {
        // The staging folder was made private; the context folder gets a new folder's permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(staging.c_str(), 0777 & ~mask);
        fs::rename(staging, folder, ec);
        if (ec) return "cannot put the context in place: " + ec.message();
    } else {
        // The old names are read before the loop, because the loop replaces the context file they
        // come from. When `editing` is false the list is empty and no old file is removed.
        const std::vector<std::string> before =
            editing ? contextFileNames(folder / cfs) : std::vector<std::string>{};
        std::vector<std::string> order = rows;
        order.push_back(cfs);  // the context file last: until then the old one names old files
        for (const auto& f : order) {
            // Renaming replaces a stored file of the same name. If one fails, those already moved
            // stay in place and the old context file is still there, as its turn comes last.
            fs::rename(staging / f, folder / f, ec);
            if (ec) return f + " cannot be put in place: " + ec.message();
        }
        // If the old context named A and B and the new one names A and C, B is removed. The old
        // names come from a file on disk, so each is checked to be a plain name before it is
        // joined to the folder. A failed removal is ignored, since the new context is already
        // complete.
        const std::set<std::string> kept(order.begin(), order.end());
        for (const auto& old : before)
            if (rt::isPlainName(old) && !kept.count(old) && !fs::is_directory(folder / old))
                fs::remove(folder / old, ec);
    }
    // Set last, so a save that fails leaves the program with the settings it had.
    rt::setGlobal("WATER_MEDIUM", Value(waterMedium));
    rt::setGlobal("PRESS_TARE", Value(pressTare));
    rt::setGlobal("CONTEXT_CHANGE", Value(1.0));
    return {};
}

// Saves, confirms, and tells whether it worked; a failure is shown and the editor stays open.
bool localWriteConfigurationFile(const Value& handles, const std::string& instrumentName,
                                 bool editing) {
    // The text returned by storeContext is the whole result: empty means saved. Callers must not
    // list the context or close the window when this function returns false, since the user may
    // still want to correct something.
    const std::string why = storeContext(handles, instrumentName, editing);
    if (!why.empty()) {
        rt::printLine("Unable to write configuration file " + instrumentName + ".cfs: " + why);
        errorBox({"Unable to write configuration file " + instrumentName + ".cfs", why},
                 "File Write Error");
        return false;
    }
    // Waits for the user before returning, because the callers close the editor straight
    // afterwards.
    pg::uiwait(pg::msgbox({"The Instrument Context " + instrumentName + " has been saved."},
                          "Configuration Creation Confirmation", "none", "modal"));
    return true;
}

// After a new context is stored: listed, made the main window's context, editor closed.
void finishNewContext(const Value& handles, const std::string& name) {
    // The order matters: the name is in the list before the main window is told to show it, and
    // the editor closes last because its handles are needed until then.
    localUpdateInstrumentText(name);
    const auto main = pg::findall(pg::kRoot, {{"Tag", Value("Kelvara")}});
    // The main window may not be open, or may have no function set for showing a context. The new
    // context is then listed but not shown.
    if (!main.empty() && mainProgram().showInstrument)
        main_program::showInstrument(name, guihandles(Value(main.front())));
    pg::close(windowOf(handles));
}

// A new context may take the place of a folder the list does not name only when the user agrees.
// Nothing is to be replaced: go on. Agreed: go on, the old context's files giving way to the new
// one's as in an edit. Refused: nullopt.
std::optional<bool> unlistedFolderMayGo(const std::string& name) {
    std::error_code ec;
    // A name that cannot name a folder also goes on from here, since storeContext refuses it with
    // a reason the user gets to see.
    if (!rt::isPlainName(name) || !fs::exists(instrumentsFolder() / name, ec)) return false;
    if (!confirmReplacingUnlisted("The instrument context folder " + name, instrumentsFolder()))
        return std::nullopt;
    return true;
}

// Stores a context under a name that is not listed yet, asking first before it replaces a folder
// of that name, then lists it and makes it current.
void saveNewContext(const Value& handles, const std::string& name) {
    if (rt::strcmpiText(name, "cancel")) {
        // The list check refuses it without a word; the user is told why.
        pg::uiwait(pg::errordlg({"\"" + name +
                                 "\" cannot name an instrument context: in any letter case it is "
                                 "the answer of a cancelled name entry. Please choose another "
                                 "instrument name."},
                                "Instrument Name Error", "modal"));
        return;
    }
    // The check has already shown its own message for a name in the list, so there is nothing more
    // to say here.
    if (localCheckConflictingInstrumentName(name) == 1) return;
    const std::optional<bool> replacing = unlistedFolderMayGo(name);
    if (!replacing) return;
    // The answer doubles as the `editing` argument. When true, storeContext reads the old context
    // file and removes the files it named that the new one does not.
    if (!localWriteConfigurationFile(handles, name, *replacing)) return;
    finishNewContext(handles, name);
}

void cmdSaveAs_Callback(const Value& handles) {
    const std::string name =
        main_program::askName("Enter an appropriate name for this instrument context");
    // The exact text "cancel" is the answer of a dismissed dialog and ends quietly. Another
    // spelling such as "Cancel" was typed by the user, so it goes on to saveNewContext, which
    // explains the refusal.
    if (name == "cancel") return;
    saveNewContext(handles, name);
}

void cmdSave_Callback(const Value& handles) {
    const double fig = windowOf(handles);
    const std::string name = appText(fig, "instrument_context_name");
    const std::string mode = appText(fig, "mode");
    // An import arrives under a name that may already be taken, so it passes the same checks as a
    // new context. An edit writes back to its own folder and skips them. In any other mode the
    // button just closes the window.
    if (mode == "Import") {
        saveNewContext(handles, name);
    } else if (mode == "Edit") {
        if (!localWriteConfigurationFile(handles, name, true)) return;
        pg::close(fig);
    } else {
        pg::close(fig);
    }
}

void configurationfile_DeleteFcn(double hObject) {
    // The object here is the figure itself, so its app data is read directly and no handles are
    // needed. An empty path means that there is no folder to clean up.
    const std::string work = appText(hObject, "workFolder");
    if (work.empty()) return;
    emptyFolder(work);
    std::error_code ec;
    fs::remove(work, ec);  // only when nothing else was put there
}

// ---- opening
// ---------------------------------------------------------------------------------------

// Reads a stored context for the editor. The program's context globals stay as they are until the
// context is saved; the two settings the file holds come back for the popups.
struct OpenedContext {
    InstrumentContext read;
    std::string pressTare, waterMedium;
};

OpenedContext readContextForEditing(const std::string& folder, const std::string& file) {
    // The reader hands over these settings through globals and not in its result. They are saved
    // here and put back when the function ends, so opening an editor does not change the context
    // in use.
    const char* kept[] = {"PRESS_TARE", "WATER_MEDIUM", "Sensor", "CONTEXT_CHANGE"};
    std::vector<Value> before;
    for (const char* g : kept) before.push_back(rt::getGlobal(g));
    // As a destructor it also runs when the reader throws. It holds references to the names and
    // values, both of which are declared before it and so outlive it.
    struct Restore {
        const char* const* names;
        std::vector<Value>& values;
        ~Restore() {
            for (std::size_t k = 0; k < values.size(); ++k) rt::setGlobal(names[k], values[k]);
        }
    } restore{kept, before};
    OpenedContext c;
    c.read = read_qnt_calfiles(folder, file);
    // Has to be read between the call and the end of the function: earlier it would give the
    // current context's value, and afterwards the globals are restored.
    c.pressTare = rt::textOf(rt::getGlobal("PRESS_TARE"));
    c.waterMedium = rt::textOf(rt::getGlobal("WATER_MEDIUM"));
    return c;
}

// Why the editor cannot take over a context's rows; empty when it can.
std::string unusableContext(const ContextTable& configuration, const InstrumentContext& read) {
    // The second column of these rows holds the file names, which are later joined to folders, so
    // each must be plain.
    const auto rows = calFileRows(configuration);
    for (std::size_t r : rows)
        if (!rt::isPlainName(configuration.at(r, 1)))
            return configuration.at(r, 1) + " is not a plain file name";
    // The model pairs row k with definition k. If three files gave two definitions there would be
    // no telling which file is missing, so the context is refused as a whole.
    if (read.SensorC.numel() != rows.size())
        return "its " + std::to_string(rows.size()) + " files gave " +
               std::to_string(read.SensorC.numel()) +
               " instrument definitions; every file must be readable and hold one";
    return {};
}

// The rows of a stored context ready for the model, its files copied into the work folder;
// nothing (after a message) when the window is to close.
struct TakenOver {
    std::vector<std::vector<std::string>> Type, ID;
    ContextTable configuration;
};

std::optional<TakenOver> openStoredContext(double hObject, const Value& handles,
                                           const std::string& folder, const std::string& file) {
    const OpenedContext c = readContextForEditing(folder, file);
    if (c.read.error) return std::nullopt;
    TakenOver t{nestedTexts(c.read.SensorC), nestedTexts(c.read.ExtC),
                contextTableFrom(c.read.configC)};
    // Has to come before the copying below, which trusts the names in the table.
    if (const std::string why = unusableContext(t.configuration, c.read); !why.empty()) {
        errorBox({"Unable to read configuration file: " + file, why}, "File Read Error");
        return std::nullopt;
    }
    // Stored before the model is built, because building it shows these two settings in their
    // popups from the app data.
    pg::setappdata(hObject, "pressTare", Value(c.pressTare));
    pg::setappdata(hObject, "waterMedium", Value(c.waterMedium));
    localInitializeAvailableCalFiles(
        folder, t.configuration, tagHandle(handles, "listAvailableCalFiles"), workFolder(handles));
    return t;
}

void configurationfile_OpeningFcn(double hObject, const Value& handles, const Args& varargin) {
    movegui({Value(hObject), Value("center")});
    // Comes first because both ways of opening copy files into this folder.
    ensureWorkFolder(hObject);
    // The first extra argument chooses the mode: 1 creates a context, 2 edits the one named by the
    // second argument, 3 imports a file the user picks. Without a number the mode is 0, and only
    // the state of the controls is set.
    const double mode = !varargin.empty() && varargin[0].isNumberLike() && !varargin[0].isEmpty()
                            ? varargin[0].number(0)
                            : 0;
    if (mode == 1) {
        if (localAddCalibrationFiles(handles) == 1) {
            pg::close(hObject);
            return;
        }
        pg::set(hObject, "Name", Value("Creating New Configuration File"));
        pg::setappdata(hObject, "mode", Value("New"));
        // A new context has no name yet, so it has to be saved through Save As, which asks for
        // one.
        pg::set(tagHandle(handles, "cmdSave"), "Enable", Value("off"));
        localInitializeDefaultValues(handles);
    } else if (mode == 2 || mode == 3) {
        std::string name, folder, file;
        if (mode == 2) {
            name = varargin.size() > 1 ? rt::textOf(varargin[1]) : std::string();
            if (!rt::isPlainName(name)) {
                errorBox({"Unable to read configuration file: " + name + ".cfs",
                          "the name cannot name a context folder"},
                         "File Read Error");
                pg::close(hObject);
                return;
            }
            folder = (instrumentsFolder() / name).string();
            file = name + ".cfs";
        } else {
            const pg::FileChoice chosen = pg::uigetfile({{"*.cfs", "Config File (*.cfs)"}},
                                                        "Select configuration file for import",
                                                        rt::textOf(rt::getGlobal("LAST_PATH")));
            if (chosen.cancelled()) {
                pg::close(hObject);
                return;
            }
            // Remembered as soon as a file is picked, so the next dialog starts there even if
            // reading this file fails.
            rt::setGlobal("LAST_PATH", Value(chosen.folder));
            folder = chosen.folder;
            file = chosen.names[0];
            // Drops the four characters of ".cfs": "deck.cfs" gives "deck". A shorter file name
            // gives an empty text, so that the subtraction cannot wrap around.
            name = file.size() >= 4 ? file.substr(0, file.size() - 4) : std::string();
        }
        const auto taken = openStoredContext(hObject, handles, folder, file);
        if (!taken) {
            pg::close(hObject);
            return;
        }
        pg::set(hObject, "Name",
                Value(mode == 2 ? "Editing Configuration File for Instrument Context " + name
                                : "Importing Configuration File " + fixunderscore(file)));
        // cmdSave reads the name and the mode back from here, so both must be set for the Save
        // button to know what to do.
        pg::setappdata(hObject, "instrument_context_name", Value(name));
        pg::setappdata(hObject, "mode", Value(mode == 2 ? "Edit" : "Import"));
        // No names are passed, as the builder takes them from the rows of the table.
        localInitializeCalibrationFile(handles, taken->Type, taken->ID, taken->configuration, {});

        std::vector<std::string> names;
        for (const auto& e : readModel(handles))
            if (!e.name.empty()) names.push_back(e.name);
        const double loaded = tagHandle(handles, "listLoadedCalFiles");
        pg::set(loaded, "String", Value::charMatrix(names));
        // As after adding files: with two or more loaded, several can be selected.
        pg::set(loaded, "Max", Value(static_cast<double>(names.size())));
        // The update that follows shows the one selected file, so a valid selection has to be in
        // place before it.
        pg::set(loaded, "Value", Value(1.0));
        localUpdateCalibrationParameters(handles);
    }
    localSetControlState(handles);
}

// ---- dispatch
// ------------------------------------------------------------------------------------

double objectArg(const Args& a) {
    return !a.empty() && a[0].isNumberLike() && !a[0].isEmpty() ? a[0].number(0) : -1;
}
// Control callbacks are called with object, event data and handles, so the handles are the third
// argument. With fewer arguments the result is an empty value, for which tagHandle gives -1.
Value handlesArg(const Args& a) {
    return a.size() > 2 ? a[2] : Value();
}
std::string textArg(const Args& a, std::size_t i) {
    // A missing text is raised as an error and not replaced by a default as in the two functions
    // above. The next line indexes the argument, so this call must not return.
    if (i >= a.size()) rt::inputUndefined();
    return rt::textOf(a[i]);
}

using Callback = void (*)(double, const Value&);

// Turns a plain function into the runtime's form: it unpacks object and handles, drops the event
// data and returns no results. The table can then hold functions and lambdas without captures
// alike.
rt::EntryFunction callback(Callback body) {
    return [body](int, const Args& a) -> Results {
        body(objectArg(a), handlesArg(a));
        return {};
    };
}
// For functions that are called with the handles as their first argument and not in the form of a
// control callback.
rt::EntryFunction onHandles(void (*body)(const Value&)) {
    return [body](int, const Args& a) -> Results {
        body(a.empty() ? Value() : a[0]);
        return {};
    };
}

void creation(double hObject, const Value&) {
    pg::set(hObject, "BackgroundColor", pg::get(pg::kRoot, "defaultUicontrolBackgroundColor"));
}
// For controls whose state is read when it is needed: storeContext reads the two context popups,
// and cmdAdd_Callback the selection in the available list.
void nothing(double, const Value&) {}

struct Local {
    const char* name;
    rt::EntryFunction fn;
    // A negative count of inputs marks a variable list: -4 stands for three fixed arguments
    // followed by any number of others.
    int nin, nout, line;
};

void registerModule() {
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return configurationfile(n, a); }, -1, -1});
    const Local locals[] = {
        {"configurationfile_OpeningFcn",
         [](int, const Args& a) -> Results {
             // What follows the first three arguments is passed on as the opening arguments, mode
             // first. The size test keeps the start of the range from running past the end when
             // fewer than four are given.
             configurationfile_OpeningFcn(objectArg(a), handlesArg(a),
                                          Args(a.size() > 3 ? a.begin() + 3 : a.end(), a.end()));
             return {};
         },
         -4, 0, 101},
        {"configurationfile_OutputFcn", [](int, const Args&) -> Results { return {}; }, 3, -1, 140},
        {"listLoadedCalFiles_CreateFcn", callback(creation), 3, 0, 150},
        {"listLoadedCalFiles_Callback", callback([](double h, const Value& handles) {
             // While several files are selected the controls keep showing the last single file.
             // That is the file whose sensor name storeDistance then applies to the whole
             // selection.
             if (valuesOf(h).size() == 1) localUpdateCalibrationParameters(handles);
         }),
         3, 0, 160},
        {"listSensors_CreateFcn", callback(creation), 3, 0, 170},
        {"listSensors_Callback",
         callback([](double, const Value& handles) { localUpdateSensorParameters(handles); }), 3, 0,
         180},
        {"popupInstrumentType_CreateFcn", callback(creation), 3, 0, 190},
        {"popupInstrumentType_Callback", callback(popupInstrumentType_Callback), 3, 0, 200},
        {"popupImmersionCoefficient_CreateFcn", callback(creation), 3, 0, 220},
        {"popupImmersionCoefficient_Callback", callback([](double h, const Value& handles) {
             storeSetting(h, handles, &CalibrationEntry::immersionCoefficient,
                          &DependentLists::immersionCoefficients);
         }),
         3, 0, 230},
        {"popupMeasurementMode_CreateFcn", callback(creation), 3, 0, 240},
        {"popupMeasurementMode_Callback", callback([](double h, const Value& handles) {
             storeSetting(h, handles, &CalibrationEntry::measurementMode,
                          &DependentLists::measurementModes);
         }),
         3, 0, 250},
        {"editSurfaceDistance_CreateFcn", callback(creation), 3, 0, 260},
        {"editSurfaceDistance_Callback", callback([](double h, const Value& handles) {
             storeDistance(h, handles, &SensorEntry::surfaceDistance,
                           "Distance to Surface input is not a number");
         }),
         3, 0, 270},
        {"editPressureDistance_CreateFcn", callback(creation), 3, 0, 290},
        {"editPressureDistance_Callback", callback([](double h, const Value& handles) {
             storeDistance(h, handles, &SensorEntry::pressureDistance,
                           "Distance to Pressure input is not a number");
         }),
         3, 0, 300},
        {"popupWaterMedium_CreateFcn", callback(creation), 3, 0, 320},
        {"popupWaterMedium_Callback", callback(nothing), 3, 0, 330},
        {"popupPressTare_CreateFcn", callback(creation), 3, 0, 340},
        {"popupPressTare_Callback", callback(nothing), 3, 0, 330},
        {"cmdCancel_Callback",
         callback([](double, const Value& handles) { pg::close(windowOf(handles)); }), 3, 0, 350},
        {"cmdSaveAs_Callback", callback([](double, const Value& h) { cmdSaveAs_Callback(h); }), 3,
         0, 360},
        {"cmdSave_Callback", callback([](double, const Value& h) { cmdSave_Callback(h); }), 3, 0,
         400},
        {"popupFrameType_CreateFcn", callback(creation), 3, 0, 440},
        {"popupFrameType_Callback", callback([](double h, const Value& handles) {
             storeSetting(h, handles, &CalibrationEntry::frameType, &DependentLists::frameTypes);
         }),
         3, 0, 450},
        {"localInitializeDefaultValues", onHandles(localInitializeDefaultValues), 1, 0, 460},
        {"localUpdateCalibrationParameters", onHandles(localUpdateCalibrationParameters), 1, 0,
         520},
        {"localUpdateSensorParameters", onHandles(localUpdateSensorParameters), 1, 0, 560},
        {"localAddCalibrationFiles",
         [](int, const Args& a) -> Results {
             return {Value(localAddCalibrationFiles(a.empty() ? Value() : a[0]))};
         },
         1, 1, 600},
        {"listAvailableCalFiles_CreateFcn", callback(creation), 3, 0, 640},
        {"listAvailableCalFiles_Callback", callback(nothing), 3, 0, 330},
        {"cmdAdd_Callback", callback([](double, const Value& h) { cmdAdd_Callback(h); }), 3, 0,
         650},
        {"cmdRemove_Callback", callback([](double, const Value& h) { cmdRemove_Callback(h); }), 3,
         0, 700},
        {"cmdAddCalFiles_Callback",
         callback([](double, const Value& h) { localAddCalibrationFiles(h); }), 3, 0, 730},
        {"configurationfile_DeleteFcn",
         callback([](double h, const Value&) { configurationfile_DeleteFcn(h); }), 3, 0, 740},
        {"localClearControls", onHandles(localClearControls), 1, 0, 760},
        {"localCheckConflictingInstrumentName",
         [](int, const Args& a) -> Results {
             return {Value(localCheckConflictingInstrumentName(textArg(a, 0)))};
         },
         1, 1, 800},
        {"localUpdateInstrumentText",
         [](int, const Args& a) -> Results {
             localUpdateInstrumentText(textArg(a, 0));
             return {};
         },
         1, 0, 830},
        {"localSetControlState", onHandles(localSetControlState), 1, 0, 850},
    };
    // Each function is also registered with its path, such as "configurationfile/cmdAdd_Callback",
    // which ties it to this module.
    for (const Local& l : locals)
        rt::registerLocalFunction(
            kModule, {l.name, l.fn, l.nin, l.nout, std::string(kModule) + "/" + l.name, l.line});
}

}  // namespace

Results configurationfile(int nargout, const Args& args) {
    // Done before the window opens, because the default distances of files added later are read
    // from these globals.
    assignHeadDistanceGlobals();
    // Every opening starts from the layout: a New reusing an edited context's window would keep
    // its files, its name and its settings.
    return freshSingletonWindow(kModule, nargout, args);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Shares its name with the window function but lives in its own namespace. It is the way in from
// outside to registerModule, which is local to this file.
void configurationfile() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
