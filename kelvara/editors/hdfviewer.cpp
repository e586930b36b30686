/*
 * Runs the window in which HDF files are chosen, browsed and graphed, as a set of callbacks that
 * the runtime finds by name. Each choice flows downwards: a file fills the group list, a group the
 * dependent variables, a dependent variable the independent ones, and these the two range lists,
 * so a change at one level must refresh the levels below it. The loaded file and the overlay mode
 * are kept as application data on the viewer figure, which callbacks reach through the handles
 * struct. A load is bracketed by a snapshot, so a file that fails leaves the former one in place.
 */
#include "hdfviewer.h"

#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "attributeviewer.h"
#include "hdfviewer_file.h"
#include "hdfviewer_lists.h"
#include "kelvara/stdfuncs/gui_mainfcn.h"
#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/stdfuncs/movegui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Args;
using rt::Results;
using rt::Value;

namespace {

using namespace hdfviewer_detail;
// The entry point and the local functions are registered under this one name, and the window is
// opened with it too, so the three uses have to agree.
constexpr const char* kModule = kViewerModule;

// ---- arguments and the window ------------------------------------------------------------------

// An input the caller left out is undefined only once it is read.
const Value& input(const Args& a, std::size_t i) {
    // This call must end in an error and not return, because the next line indexes the arguments
    // without a further check.
    if (i >= a.size()) rt::inputUndefined();
    return a[i];
}

// Gives -1 for an empty or non-numeric value, so a missing handle becomes a number that
// pg::isHandle can be asked about instead of an error raised here.
double handleOf(const Value& v) {
    return v.isNumberLike() && !v.isEmpty() ? v.number(0) : -1;
}

double tagHandle(const Value& handles, const char* tag) {
    if (!handles.isStruct()) rt::notAStruct();
    return handleOf(handles.field(tag));
}

// The figure found here also carries the application data "file", "GraphData" and "overlayMode".
double viewerOf(const Value& handles) {
    return tagHandle(handles, "hdfViewer");
}

// Reads only the first element, so a list with rows 3 and 5 selected gives 3. An empty selection
// gives 0, which entryOf and element both reject as an index, since they count from 1.
double value(double h) {
    const Value v = pg::get(h, "Value");
    return v.isEmpty() ? 0 : v.number(0);
}

bool ticked(double h) {
    return value(h) != 0;
}

// ---- file selection and lists ------------------------------------------------------------------

// The entry `index` (from 1) of a selector's list, whichever form the list holds.
std::string entryOf(const Value& list, double index) {
    // The test for below 1 comes first so that a negative number is not converted to an unsigned
    // one. The conversion drops the fraction, so 2.5 becomes 2, differs from the original and is
    // refused.
    if (index < 1 || index != static_cast<double>(static_cast<std::size_t>(index)))
        rt::indexOutOfRange();
    const auto i = static_cast<std::size_t>(index) - 1;
    if (list.isCell()) {
        if (i >= list.numel()) rt::indexOutOfRange();
        return rt::textOf(list.cellAt(i));
    }
    // In a character matrix each row is one entry, still padded with blanks to the common width;
    // callers that compare names strip the padding with deblank.
    if (list.isChar() && i < list.rows()) return list.rowText(i);
    rt::indexOutOfRange();
}

// Rows of a list equal to `text` once their trailing blanks and nulls are gone (case counts).
std::vector<double> exactRows(const Value& list, const std::string& text) {
    std::vector<double> rows;
    const auto texts = list.isCell() ? list.cellTexts() : list.rowTexts();
    // Rows are reported counting from 1, ready to be used as a control's Value. Duplicates are all
    // returned, in list order.
    for (std::size_t r = 0; r < texts.size(); ++r)
        if (rt::deblank(texts[r]) == text) rows.push_back(static_cast<double>(r + 1));
    return rows;
}

// What a file's loading changes in the window: every control's entries, choice, state and
// first row shown, and the loaded file with its graph inputs. A load that fails puts it back.
class ViewerState {
  public:
    // Must be constructed before the load starts changing controls, since it copies their state at
    // this moment. The values in data_ are stored in the order of kData, and restore relies on the
    // same order.
    explicit ViewerState(double viewer) : viewer_(viewer) {
        for (double h : pg::findall(viewer, {{"Type", Value("uicontrol")}}))
            controls_.push_back({h, pg::get(h, "String"), pg::get(h, "Max"), pg::get(h, "Value"),
                                 pg::get(h, "ListboxTop"), pg::get(h, "Enable")});
        for (const char* key : kData) data_.push_back(pg::getappdata(viewer, key));
    }
    void restore() const {
        // A control deleted since the snapshot is skipped. The entries and Max are listed ahead of
        // the choice and the first row shown, which both refer to them.
        for (const Control& c : controls_)
            if (pg::isHandle(c.h))
                pg::set(c.h, {{"String", c.string},
                              {"Max", c.max},
                              {"Value", c.value},
                              {"ListboxTop", c.top},
                              {"Enable", c.enable}});
        // Entries that were empty at the snapshot are written back as empty, so after a failed
        // first load the viewer again counts as having no file.
        for (std::size_t i = 0; i < std::size(kData); ++i)
            pg::setappdata(viewer_, kData[i], data_[i]);
    }

  private:
    static constexpr const char* kData[] = {"file", "GraphData", "overlayMode"};
    struct Control {
        double h;
        Value string, max, value, top, enable;
    };
    double viewer_;
    std::vector<Control> controls_;
    std::vector<Value> data_;
};

// A file chosen in the selector that could not be loaded, and why.
struct LoadFailure {
    std::string file, reason;
};
// Carries the outcome of the latest fileChosen to its caller: it is cleared before each load and
// set only when that load throws. menuFileNew_Callback must read it straight after each call.
std::optional<LoadFailure> lastLoadFailure;
// While File > New loads its first file, it tells of a failure itself, once it has put its
// former files back in the selector.
bool newIsLoading = false;

void tell(const LoadFailure& failure) {
    pg::uiwait(
        pg::errordlg({"The level file " + failure.file + " could not be opened:", failure.reason},
                     "Unable to Open HDF File", "modal"));
}

// The file chosen in the file selector loaded and shown.
void fileChosen(const Value& handles) {
    const double selector = tagHandle(handles, "popupFileSelector");
    const std::string fileName = entryOf(pg::get(selector, "String"), value(selector));
    // The snapshot is taken after the name is read but before anything is loaded, so it holds the
    // window as the former file left it, with the selector already on the new choice.
    const ViewerState before(viewerOf(handles));
    lastLoadFailure.reset();
    try {
        localInitializeFileStructure(handles, fileName);
        localUpdateListboxGroups(handles);
    } catch (const std::exception& e) {
        rt::printLine("hdfviewer.zs: Unable to open empty HDF file " + fileName);
        const auto* r = dynamic_cast<const rt::RuntimeError*>(&e);
        // A runtime error supplies its own message; for other exceptions the text of what() is
        // used.
        lastLoadFailure = LoadFailure{fileName, r ? r->message() : std::string(e.what())};
        rt::printLine(lastLoadFailure->reason);
        // The file shown before stays, with its lists and graph, and the selector names it.
        before.restore();
        // This has to follow restore, because only then does "file" hold the former file again and
        // not what the failed load may have stored.
        const Value shown = pg::getappdata(viewerOf(handles), "file");
        if (!shown.isEmpty()) {
            const auto rows =
                exactRows(pg::get(selector, "String"), rt::textOf(shown.field("name")));
            // The former file may be missing from the selector's list, as when File > New has just
            // replaced the names. The selector then keeps its row.
            if (!rows.empty()) pg::set(selector, "Value", Value(rows.front()));
        }
        if (!newIsLoading) tell(*lastLoadFailure);
    }
}

void popupFileSelector_Callback(const Args& a) {
    fileChosen(input(a, 2));
}

// Declared ahead because a change of group continues into this function, which is defined further
// down.
void dependentVariableChosen(const Value& handles);

void listboxGroupsChanged(const Value& handles) {
    // The dependent variables are rebuilt first, as the next step works from the choice in that
    // list. Overlay is cleared only at the end, so dependentVariableChosen still sees the tick the
    // user had set.
    localUpdateListBoxDepVar(handles);
    dependentVariableChosen(handles);
    localUpdateListBoxRangeIndVar(handles);
    localUpdateListBoxRangeDepVar(handles);
    pg::set(tagHandle(handles, "checkboxOverlay"), "Value", Value(0.0));
    // Wherever this code clears the overlay tick it also enables the independent-variable list
    // again, so that the list is not left locked without an overlay.
    pg::set(tagHandle(handles, "listboxIndVar"), "Enable", Value("On"));
}

void listboxGroups_Callback(const Args& a) {
    listboxGroupsChanged(input(a, 2));
}

void dependentVariableChosen(const Value& handles) {
    const double overlay = tagHandle(handles, "checkboxOverlay");
    const double indVar = tagHandle(handles, "listboxIndVar");
    const bool valueOverlay = ticked(overlay);
    Value string = pg::get(indVar, "String");
    std::string independantVariable;
    // The variable is remembered by name, not by row, because the rebuild below can move it:
    // "Time" in row 2 before and row 5 afterwards leaves row 5 selected. The name must be read
    // before localUpdateListBoxIndVar runs.
    if (!string.isEmpty()) independantVariable = rt::deblank(entryOf(string, value(indVar)));
    localUpdateListBoxIndVar(handles);
    if (ticked(tagHandle(handles, "radio2DGraph"))) pg::set(overlay, "Enable", Value("On"));
    string = pg::get(indVar, "String");
    if (!string.isEmpty()) {
        const auto indexMatch = exactRows(string, independantVariable);
        // An empty name is refused even if it matches, since it would select blank rows of the new
        // list.
        if (!indexMatch.empty() && !independantVariable.empty()) {
            pg::set(indVar, "Value", Value::row(indexMatch));
        } else {
            // The former variable does not exist for the new dependent variable, so the choice
            // falls back to the first row. An overlay in progress is ended with it.
            pg::set(indVar, "Value", Value(1.0));
            if (valueOverlay) {
                pg::set(indVar, "Enable", Value("On"));
                pg::set(overlay, "Value", Value(0.0));
            }
        }
    }
    // The range lists come last, once the independent variable has its final row.
    localUpdateListBoxRangeIndVar(handles);
    localUpdateListBoxRangeDepVar(handles);
}

void listboxDepVar_Callback(const Args& a) {
    dependentVariableChosen(input(a, 2));
}

void listboxIndVar_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    localUpdateListBoxRangeIndVar(handles);
    localUpdateListBoxRangeDepVar(handles);
}

// One graph kind stays selected; a three-dimensional graph cannot be overlaid.
void graphKindChosen(const Args& a, bool threeD) {
    const double clicked = handleOf(input(a, 0));
    const Value& handles = input(a, 2);
    // A click on the button that was already selected unticks it. The else branch ticks it again,
    // so the pair cannot end up with both off.
    if (ticked(clicked))
        pg::set(tagHandle(handles, threeD ? "radio2DGraph" : "radio3DGraph"), "Value", Value(0.0));
    else
        pg::set(clicked, "Value", Value(1.0));
    const double overlay = tagHandle(handles, "checkboxOverlay");
    if (!threeD) {
        pg::set(overlay, "Enable", Value("On"));
        return;
    }
    // Overlay is unticked as well as disabled; disabling alone would leave the tick in force for
    // code that reads its value, such as dependentVariableChosen.
    pg::set(overlay, {{"Value", Value(0.0)}, {"Enable", Value("Off")}});
    pg::set(tagHandle(handles, "listboxIndVar"), "Enable", Value("On"));
}

void creation(const Args& a) {
    pg::set(handleOf(input(a, 0)), "BackgroundColor",
            pg::get(pg::kRoot, "defaultUicontrolBackgroundColor"));
}

// ---- File menu ---------------------------------------------------------------------------------

// The loaded file, or nothing after the user has been told to load one.
std::optional<Value> loadedFile(const Value& handles) {
    // Callers must stop when nothing is returned. The dialog has already been shown and closed by
    // then, so they need no message of their own.
    Value file = pg::getappdata(viewerOf(handles), "file");
    if (!file.isEmpty()) return file;
    const double box =
        pg::errordlg({"No HDF file is currently loaded. Select File -> New to load HDF files."},
                     "No HDF File Loaded", "modal");
    pg::uiwait(box);
    return std::nullopt;
}

// File > New keeps every chosen file that loads and leaves out the others, naming each with
// why: one damaged file among good ones must not cost the good ones. The files are tried from
// the last to the first, so the first that loads is the one shown at the end.
void menuFileNew_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    const Value file_names = main_program::selectFiles("hdfviewer").file_list;
    if (file_names.isEmpty()) return;
    pg::drawnow();
    const double selector = tagHandle(handles, "popupFileSelector");
    // The list, its row and the overlay mode are saved here because fileChosen cannot bring them
    // back: its snapshots are taken after this function has overwritten them.
    const Value files = pg::get(selector, "String"), shown = pg::get(selector, "Value");
    const Value overlayMode = pg::getappdata(viewerOf(handles), "overlayMode");
    // A single file may arrive as plain text; it is wrapped in a one-element cell so that the loop
    // and the selector handle one form.
    const Value names =
        file_names.isCell() ? file_names : Value::cellstrRow({rt::textOf(file_names)});
    pg::setappdata(viewerOf(handles), "overlayMode", Value("none"));
    std::vector<std::string> kept;
    std::vector<LoadFailure> dropped;
    {
        struct Loading {
            // The flag is cleared by the destructor, so it does not stay set if an exception
            // leaves the loop, which would silence the error dialog of later choices.
            Loading() { newIsLoading = true; }
            ~Loading() { newIsLoading = false; }
        } loading;
        // Counts down without the unsigned index passing below zero: three names give i = 2, 1, 0
        // and selector rows 3, 2, 1.
        for (std::size_t i = names.numel(); i-- > 0;) {
            pg::set(selector, {{"String", names}, {"Value", Value(static_cast<double>(i + 1))}});
            fileChosen(handles);
            // Inserting at the front undoes the backward loop, so both lists keep the order of the
            // choice. With A, B and C chosen and A damaged, C and B load, A fails and falls back
            // to B, and kept is B, C.
            if (lastLoadFailure)
                dropped.insert(dropped.begin(), *lastLoadFailure);
            else
                kept.insert(kept.begin(), rt::textOf(names.cellAt(i)));
        }
    }
    if (kept.empty()) {
        // None loads: the viewer stays on the files it had.
        pg::set(selector, {{"String", files}, {"Value", shown}});
        pg::setappdata(viewerOf(handles), "overlayMode", overlayMode);
    } else {
        // Row 1 is right because the last file to load successfully is also the first in kept, and
        // it is the one now on display.
        pg::set(selector, {{"String", Value::cellstrColumn(kept)}, {"Value", Value(1.0)}});
    }
    // Each name lands in either kept or dropped, so this case means that a single file was chosen
    // and it failed; the short message is enough. Otherwise the dialog opens with a count, such as
    // "2 of 5 chosen level files".
    if (dropped.size() == 1 && kept.empty()) {
        tell(dropped.front());
    } else if (!dropped.empty()) {
        std::vector<std::string> lines = {
            std::to_string(dropped.size()) + " of " + std::to_string(names.numel()) +
            " chosen level files could not be opened and " +
            (kept.empty() ? "none is shown:" : "are left out of the file list:")};
        for (const LoadFailure& f : dropped) lines.push_back(f.file + ": " + f.reason);
        pg::uiwait(pg::errordlg(lines, "Unable to Open HDF File", "modal"));
    }
}

void menuFileSaveAs_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    if (!loadedFile(handles)) return;
    const std::string lastPath = rt::textOf(rt::getGlobal("LAST_PATH"));
    // The slash is added only to a non-empty path; otherwise the dialog would be pointed at the
    // root folder.
    const pg::FileChoice chosen =
        pg::uiputfile("*.png", "Save Graph Image As", lastPath.empty() ? "" : lastPath + "/");
    // A cancelled dialog has to be caught before names[0] is read below.
    if (chosen.cancelled()) return;
    // The graph alone, without the window's controls; the view writes the file whole.
    pg::exportPng(viewerOf(handles), (fs::path(chosen.folder) / chosen.names[0]).string(),
                  pg::FigureContent::AxesOnly);
}

void menuFilePrint_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    if (!loadedFile(handles)) return;
    pg::printFigure(viewerOf(handles), pg::FigureContent::AxesOnly);
}

void menuFileExit_Callback(const Args& a) {
    double fig = pg::gcbf();
    // The size is tested here in place of calling input, so that running this without handles
    // raises no error. If no figure is found, fig stays negative and nothing is closed.
    if (fig < 0 && a.size() > 2) fig = viewerOf(a[2]);
    if (pg::isHandle(fig)) pg::close(fig);
}

// ---- Attributes menu ---------------------------------------------------------------------------

// A value as its row of the values list: texts unchanged, numbers written out.
std::string shown(const Value& v) {
    // Only the first row of a character matrix is shown, and the empty case is split off because
    // it may have no row 0.
    if (v.isChar()) return v.isEmpty() ? std::string() : v.rowText(0);
    if (v.isNumberLike()) return rt::textOf(rt::num2str(v));
    return rt::textOf(v);
}

std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    // A list that is neither a cell nor text gives no rows, which showAttributes then treats as
    // missing values if there are names.
    if (list.isCell()) {
        for (std::size_t i = 0; i < list.numel(); ++i) out.push_back(shown(list.cellAt(i)));
    } else if (list.isChar()) {
        out = list.rowTexts();
    }
    return out;
}

// Opens the attribute window on the attributes of one record of the file structure.
void showAttributes(const Value& source, const std::string& title) {
    const Value names = source.field("attrNames");
    const Value values = source.field("attrValues");
    const auto nameRows = texts(names);
    const auto valueRows = texts(values);
    std::vector<std::string> stringNames, stringValues;
    for (std::size_t i = 0; i < nameRows.size(); ++i) {
        // Names and values are paired by position. Three names with two values raise the error at
        // the third, before the window opens, while surplus values are ignored.
        if (i >= valueRows.size()) rt::indexOutOfRange();
        stringNames.push_back(nameRows[i]);
        stringValues.push_back(valueRows[i]);
    }
    attributeViewerFunction()(stringNames, stringValues, title);
}

Value element(const Value& array, double index) {
    // Applies the same rule as entryOf to struct arrays: whole numbers from 1 to the element
    // count, with 0 from an empty selection refused.
    if (index < 1 || index > static_cast<double>(array.numel()) ||
        index != static_cast<double>(static_cast<std::size_t>(index)))
        rt::indexOutOfRange();
    return array.structElement(static_cast<std::size_t>(index) - 1);
}

std::string nameOf(const Value& record) {
    return rt::textOf(record.field("name"));
}

void menuAttrHDFFile_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    const auto file = loadedFile(handles);
    if (!file) return;
    showAttributes(*file, "Attributes for File: " + nameOf(*file));
}

void menuAttrSensorGroup_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    const double indexSensorGroup = value(tagHandle(handles, "listboxGroups"));
    const auto file = loadedFile(handles);
    if (!file) return;
    // The row in the group list is used directly as the element number, so that list must keep the
    // order of sensorGroup.
    const Value group = element(file->field("sensorGroup"), indexSensorGroup);
    showAttributes(group, "Attributes for Sensor Group " + nameOf(group));
}

void menuAttrSensorDataTable_Callback(const Args& a) {
    const Value& handles = input(a, 2);
    const double indexSensorGroup = value(tagHandle(handles, "listboxGroups"));
    const double depVar = tagHandle(handles, "listboxDepVar");
    const double indexDataTable = value(depVar);
    const auto file = loadedFile(handles);
    if (!file) return;
    const Value group = element(file->field("sensorGroup"), indexSensorGroup);
    // Unlike the group, the sensor is looked up by the name in the list, so the two orders may
    // differ. Padding is stripped from the list entry before the comparison, and the first sensor
    // of that name is used.
    const std::string wanted = rt::deblank(entryOf(pg::get(depVar, "String"), indexDataTable));
    const Value sensors = group.field("sensor");
    for (std::size_t i = 0; i < sensors.numel(); ++i) {
        const Value table = sensors.structElement(i);
        if (nameOf(table) == wanted) {
            showAttributes(table, "Attributes for Sensor " + nameOf(table));
            return;
        }
    }
    // Reached when no sensor bears the chosen name; the error takes the place of an empty
    // attribute window.
    rt::indexOutOfRange();
}

// ---- graph option check boxes ------------------------------------------------------------------

// Ticked: every entry of the range list selected and the list locked; else entry 1, unlocked.
void allFields(const Args& a, const char* rangeList) {
    const bool on = ticked(handleOf(input(a, 0)));
    const double list = tagHandle(input(a, 2), rangeList);
    if (on) {
        // Max is taken as the number of entries, so code that fills the range list must keep the
        // two equal. With Max 4 the selection becomes 1, 2, 3, 4; a negative Max counts as 0.
        const auto n = static_cast<std::size_t>(std::max(0.0, pg::get(list, "Max").number(0)));
        std::vector<double> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = static_cast<double>(i + 1);
        pg::set(list, {{"Value", Value::row(all)}, {"Enable", Value("Off")}});
    } else {
        pg::set(list, {{"Enable", Value("On")}, {"Value", Value(1.0)}});
    }
}

void checkboxGrid_Callback(const Args& a) {
    const bool on = ticked(handleOf(input(a, 0)));
    pg::grid(tagHandle(input(a, 2), "viewerAxes"), on);
}

void checkboxRotate_Callback(const Args& a) {
    const bool on = ticked(handleOf(input(a, 0)));
    // Rotation, like zoom below, is switched for the whole figure that holds the check box,
    // whereas the grid belongs to the axes.
    pg::rotate3d(pg::figureOf(handleOf(input(a, 0))), on);
}

void checkboxZoom_Callback(const Args& a) {
    const bool on = ticked(handleOf(input(a, 0)));
    pg::zoom(pg::figureOf(handleOf(input(a, 0))), on);
}

// ---- opening -----------------------------------------------------------------------------------

void hdfviewer_OpeningFcn(const Args& a) {
    const Value& hObject = input(a, 0);
    const Value& handles = input(a, 2);
    // The starting state matches what graphKindChosen sets up for a two-dimensional graph: one
    // button ticked and overlay available.
    pg::set(tagHandle(handles, "radio2DGraph"), "Value", Value(1.0));
    pg::set(tagHandle(handles, "radio3DGraph"), "Value", Value(0.0));
    pg::set(tagHandle(handles, "checkboxOverlay"), "Enable", Value("On"));
    pg::set(tagHandle(handles, "checkboxRotate"), "Enable", Value("Off"));
    pg::set(tagHandle(handles, "checkboxZoom"), "Enable", Value("Off"));
    pg::set(tagHandle(handles, "checkboxGrid"), "Enable", Value("Off"));
    guidata(hObject, handles);
    movegui({hObject, Value("north")});
}

// ---- the local function table ------------------------------------------------------------------

using Body = void (*)(const Args&);

// Adapts a callback without results to the runtime's signature. The requested result count is
// dropped here, as registerModule's wrapper has checked it already.
rt::EntryFunction noResult(Body body) {
    return [body](int, const Args& a) -> Results {
        body(a);
        return {};
    };
}

// Stands in for events that need no action but whose names must still be found when the window
// calls them.
void nothing(const Args&) {}

struct Local {
    const char* name;
    rt::EntryFunction fn;
    // A negative nin or nout switches off the matching check in registerModule. The line number is
    // passed on as the function's position in the registration.
    int nin, nout, line;
};

void registerModule() {
    rt::registerEntryPoint({kModule, [](int n, const Args& a) { return hdfviewer(n, a); }, -1, -1});
    const Local locals[] = {
        {"hdfviewer_OpeningFcn", noResult(hdfviewer_OpeningFcn), -4, 0, 43},
        {"hdfviewer_OutputFcn", [](int, const Args&) -> Results { return {}; }, 3, -1, 58},
        {"popupFileSelector_CreateFcn", noResult(creation), 3, 0, 62},
        {"popupFileSelector_Callback", noResult(popupFileSelector_Callback), 3, 0, 72},
        {"listboxGroups_CreateFcn", noResult(creation), 3, 0, 88},
        {"listboxGroups_Callback", noResult(listboxGroups_Callback), 3, 0, 98},
        {"listboxIndVar_CreateFcn", noResult(creation), 3, 0, 110},
        {"listboxIndVar_Callback", noResult(listboxIndVar_Callback), 3, 0, 120},
        {"listboxRangeIndVar_CreateFcn", noResult(creation), 3, 0, 126},
        {"listboxRangeIndVar_Callback", noResult(nothing), 3, 0, 136},
        {"listboxDepVar_CreateFcn", noResult(creation), 3, 0, 140},
        {"listboxDepVar_Callback", noResult(listboxDepVar_Callback), 3, 0, 150},
        {"listboxRangeDepVar_CreateFcn", noResult(creation), 3, 0, 185},
        {"listboxRangeDepVar_Callback", noResult(nothing), 3, 0, 195},
        {"radio2DGraph_Callback", noResult([](const Args& a) { graphKindChosen(a, false); }), 3, 0,
         199},
        {"radio3DGraph_Callback", noResult([](const Args& a) { graphKindChosen(a, true); }), 3, 0,
         211},
        {"menuFile_Callback", noResult(nothing), 3, 0, 224},
        {"menuFileNew_Callback", noResult(menuFileNew_Callback), 3, 0, 228},
        {"menuFileSaveAs_Callback", noResult(menuFileSaveAs_Callback), 3, 0, 245},
        {"menuFilePrint_Callback", noResult(menuFilePrint_Callback), 3, 0, 265},
        {"menuFileExit_Callback", noResult(menuFileExit_Callback), 3, 0, 278},
        {"menuAttributes_Callback", noResult(nothing), 3, 0, 284},
        {"menuAttrHDFFile_Callback", noResult(menuAttrHDFFile_Callback), 3, 0, 288},
        {"menuAttrSensorGroup_Callback", noResult(menuAttrSensorGroup_Callback), 3, 0, 306},
        {"menuAttrSensorDataTable_Callback", noResult(menuAttrSensorDataTable_Callback), 3, 0, 328},
        {"checkboxAllFieldsIndVar_Callback",
         noResult([](const Args& a) { allFields(a, "listboxRangeIndVar"); }), 3, 0, 351},
        {"checkboxAllFieldsDepVar_Callback",
         noResult([](const Args& a) { allFields(a, "listboxRangeDepVar"); }), 3, 0, 363},
        {"checkboxGrid_Callback", noResult(checkboxGrid_Callback), 3, 0, 375},
        {"checkboxRotate_Callback", noResult(checkboxRotate_Callback), 3, 0, 386},
        {"checkboxZoom_Callback", noResult(checkboxZoom_Callback), 3, 0, 397},
    };
    for (const Local& l : locals) {
        // The results asked for are checked before the arguments given, so the table's own
        // checks (arguments first) are off.
        const rt::EntryPoint declared(l.name, {}, l.nin, l.nout,
                                      std::string(kModule) + "/" + l.name, l.line);
        // The wrapper captures declared and fn by value, because the table and the loop variable
        // are gone once registration returns.
        rt::registerLocalFunction(
            kModule,
            {l.name,
             [declared, fn = l.fn](int nargout, const Args& a) -> Results {
                 if (nargout > 0 && declared.nout >= 0 && nargout > declared.nout)
                     throw rt::RuntimeError(rt::argumentCountMessage(declared, false));
                 // Only surplus arguments are refused here. A callback declared with 3 that gets 2
                 // still starts, and fails when its body asks input for the third.
                 if (declared.nin >= 0 && a.size() > static_cast<std::size_t>(declared.nin))
                     throw rt::RuntimeError(rt::argumentCountMessage(declared, true));
                 return fn(nargout, a);
             },
             -1, -1, declared.file, l.line});
    }
}

}  // namespace

// Returns a reference, so assigning to it replaces what runs through this hook; by default that is
// the full refresh after a change of group. listboxGroups_Callback calls listboxGroupsChanged
// directly and is not affected by a replacement. The static is set up on first use, so the hook
// does not depend on initialization order.
std::function<void(const Value& handles)>& hdfviewer_detail::groupChosen() {
    static std::function<void(const Value&)> chosen = listboxGroupsChanged;
    return chosen;
}

Results hdfviewer(int nargout, const Args& args) {
    return singletonWindow(kModule, nargout, args);
}

namespace entries {
// Shares its name with the function above but lives in the entries namespace: it registers the
// viewer and its callbacks with the runtime and opens no window.
void hdfviewer() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
