/*
 * Opens the main window, restores the last context, parameter set and folder into it, and supplies
 * the functions its controls run. mainWindowBranch chooses the view and calls openMainWindow,
 * which stores a handles record with the figure; callbacks that need a control look it up by tag
 * in the record they are passed. windowLocalFunction turns a callback name into a function, asking
 * processingCallback first and its own table second. Files in the data folder link one run to the
 * next: the deletion callbacks rewrite the name lists, and Kelvara_DeleteFcn saves LAST_PATH for
 * the next openMainWindow.
 */
#include "main_window.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "chain_steps.h"
#include "gui_calls.h"
#include "hdf_selection_menu.h"
#include "kelvara.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/helpdlg.h"
#include "kelvara/stdfuncs/main_program.h"
#include "name_lists.h"
#include "options_gui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "processing_sequence.h"
#include "setprocessingstate.h"
#include "updatepopupinstrument.h"
#include "updatepopupparameters.h"

#ifdef KELVARA_HAVE_QT_VIEW
#include "platform/graphics/qt/qt_view.h"
#endif

namespace kelvara {

using namespace mainwin;
using platform::runtime::textOf;

namespace fs = std::filesystem;
namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

// The first line of a start-up file; each file is closed at once so it can be rewritten while
// the window is open.
struct FirstLine {
    bool opened = false;
    // Stays true when the file could not be opened, so a caller that needs nothing but the line
    // can test this alone, as openMainWindow does for startpath.icf.
    bool empty = true;
    std::string line;
};
FirstLine firstLine(const std::string& path) {
    FirstLine f;
    const int fid = platform::runtime::fopen(path, "r");
    if (fid < 0) return f;
    f.opened = true;
    // fgetl returns false when there is no line to read, which is how a file of zero length is
    // told from one that is missing.
    f.empty = !platform::runtime::fgetl(fid, f.line);
    platform::runtime::fclose(fid);
    return f;
}

// Start-up waits on the box, so it stays in front of the main window until answered.
void helpAndWait(const std::string& message, const std::string& title) {
    const double box = showHelp(message, title);
    // Without a live box there is nothing to wait for, and start-up goes straight on.
    if (!pg::isHandle(box)) return;
    pg::set(box, "WindowStyle", Value("modal"));
    pg::uiwait(box);
}

// Controls whose functions this build lacks are switched off and say why.
void disableMissing(const Value& handles) {
    static const std::pair<const char*, const char*> menus[] = {
        {"menuToolsAsciiExtractor", "asciidataextraction"},
        {"menuToolsMatExtractor", "extractmat"},
        {"menuToolsHDFViewer", "hdfviewer"},
    };
    for (const auto& [tag, fn] : menus) {
        // handleOf gives -1 for a tag the record lacks, so a layout without this menu entry is
        // passed over instead of setting a property on a bad handle.
        const double h = handleOf(handles, tag);
        if (h >= 0 && !chainFunctionAvailable(fn)) pg::set(h, "Enable", Value("off"));
    }
    for (const char* tag :
         {"cmdNewInstrument", "cmdImportInstrument", "cmdNewParameters", "cmdImportParameters"}) {
        const double h = handleOf(handles, tag);
        // A button can depend on several functions; one missing is enough to switch it off, and
        // the tooltip is built from the whole list.
        const auto missing = missingFunctionsOf(tag);
        if (h >= 0 && !missing.empty())
            pg::set(h, {{"Enable", Value("off")},
                        {"TooltipString", Value(unavailableTooltip(missing))}});
    }
}

}  // namespace

void openMainWindow() {
    setGlobal("GUI_ENABLE", Value(1.0));
    setGlobal("MC_GRAPH_FIGURES", Value());
    const double fig = gui::openfig("kelvara", "reuse");
    setGlobal("FIGURE", Value(fig));
    gui::movegui(fig, "center");
    pg::set(fig, {{"Color", gui::uicontrolBackground()}, {"Name", getGlobal("KELVARA_VERSION")}});
    // allchild( 0 ) covers the top-level windows, those with hidden handles included, so closing
    // the main window takes the others with it.
    pg::set(fig, "CloseRequestFcn", Value("delete( allchild( 0 ) )"));
    // The record is built from the controls that exist now, so this has to follow openfig;
    // disableMissing and the popup updates below look their controls up in it.
    const Value handles = gui::guihandles(fig);
    gui::guidata(fig, handles);
    disableMissing(handles);

    // Comes before the first appdataPath call, because the folders and start-up files below are
    // all located through APPDATA_PATH.
    SetApplicationDataPath(KELVARA_RELEASE);
    for (const char* sub : {"Temp", "Instruments", "Processing Parameters"}) {
        const std::string folder = dataPath(appdataPath(), sub);
        if (platform::runtime::exist(folder) == 0) {
            // A folder that cannot be made shows up when it is first used.
            std::error_code ec;
            fs::create_directories(folder, ec);
        }
    }

    // All three files are read before a box opens or a popup changes, so the decisions below rest
    // on what the last run left behind.
    const FirstLine instrument = firstLine(dataPath(appdataPath(), "startupinstrument.icf"));
    const FirstLine parameters = firstLine(dataPath(appdataPath(), "startupparameters.icf"));
    const FirstLine startPath = firstLine(dataPath(appdataPath(), "startpath.icf"));
    // A folder that has since been removed or renamed is ignored, and LAST_PATH keeps the value it
    // had.
    if (!startPath.empty && platform::runtime::exist(startPath.line) != 0)
        setGlobal("LAST_PATH", Value(startPath.line));

    // A missing file is taken as a first start and gets the welcome text; a file that exists but
    // holds no line gets "Please create a new instrument context" without the welcome. Both leave
    // LOADED_INSTRUMENT at 0.
    if (!instrument.opened || instrument.empty) {
        helpAndWait(std::string(instrument.opened ? "" : "Welcome to Kelvara. To start please ") +
                        (instrument.opened ? "Please create" : "create") +
                        " a new instrument context by selecting either \"New\" to create a "
                        "context or \"Import\" to import an existing context file.",
                    "No Instrument Context");
        setGlobal("LOADED_INSTRUMENT", Value(0.0));
        // helpAndWait lets other callbacks run while it blocks, so the figure and the controls in
        // handles may be gone by now; going on would set properties on deleted objects.
        if (!pg::isHandle(fig)) return;  // the user closed the main window meanwhile
    } else {
        updatepopupinstrument(instrument.line, handles);
    }
    // The same choice as for the instrument, made separately: a run can start with a context
    // restored and no parameter set, or the reverse.
    if (!parameters.opened || parameters.empty) {
        helpAndWait(std::string(parameters.opened ? "Please create"
                                                  : "Welcome to Kelvara. To start please create") +
                        " new parameters by selecting \"New\" to create context processing "
                        "parameters.",
                    "No Parameter Context");
        setGlobal("LOADED_PARAMETERS", Value(0.0));
        if (!pg::isHandle(fig)) return;
    } else {
        updatepopupparameters(parameters.line, handles);
    }
    localLoadOptions();
    setprocessingstate(handles);
}

int mainWindowBranch() {
    // The current folder's layouts directory is listed ahead of the one fixed at build time, and
    // the list is set before openMainWindow asks for its figure.
    std::vector<fs::path> layouts = {fs::path(platform::runtime::pwd()) / "layouts"};
#ifdef KELVARA_LAYOUT_DIR
    layouts.emplace_back(KELVARA_LAYOUT_DIR);
#endif
    pg::setLayoutSearchPath(layouts);
#ifdef KELVARA_HAVE_QT_VIEW
    // Without a display the branch falls through to the console message and status 1. Status 0
    // means the window was opened, even if the user closed it while a start-up box was waiting.
    if (pg::qt::displayAvailable()) {
        pg::qt::useQtView();
        openMainWindow();
        return 0;
    }
#endif
    platform::runtime::printLine(
        "kelvara: no display is available for the main window; use -H for the command line.");
    return 1;
}

void localDisplayTextFile(const std::string& fileName, const std::string& title) {
    const int fid =
        platform::runtime::fopen(textOf(getGlobal("INSTALL_PATH")) + "/" + fileName, "r");
    // A text that cannot be opened ends the call quietly, before the search for the window, so one
    // that is already showing keeps its content.
    if (fid < 0) return;
    std::vector<std::string> lines;
    std::string line;
    while (platform::runtime::fgetl(fid, line)) lines.push_back(line);
    platform::runtime::fclose(fid);
    const Value text = Value::charMatrix(lines);

    // The tag makes this a single window: a later call finds the open one and replaces the text in
    // its list instead of creating another. Kelvara_DeleteFcn closes it by the same tag.
    const auto open = pg::findall(pg::kRoot, {{"Tag", Value("displayText")}});
    double window;
    if (open.empty()) {
        window = pg::create("figure", {{"Units", Value("characters")},
                                       {"Color", Value::row({0.8, 0.8, 0.8})},
                                       {"Resize", Value("off")},
                                       {"MenuBar", Value("none")},
                                       {"Name", Value(title)},
                                       {"Position", Value::row({9, 11, 161, 40})},
                                       {"Tag", Value("displayText")}});
        // In character units the list fills the figure but for a margin: it starts at 3 and is 155
        // wide, ending at 158 of 161, and starts at 1 and is 38 high, ending at 39 of 40.
        pg::create("uicontrol", {{"Parent", Value(window)},
                                 {"Units", Value("characters")},
                                 {"BackgroundColor", Value::row({1, 1, 1})},
                                 {"FontName", Value("FixedWidth")},
                                 {"Position", Value::row({3, 1, 155, 38})},
                                 {"String", text},
                                 {"Style", Value("listbox")},
                                 {"Tag", Value("listBox")},
                                 {"Value", Value(1.0)}});
    } else {
        window = open.front();
        for (double list : pg::findall(window, {{"Tag", Value("listBox")}}))
            pg::set(list, "String", text);
    }
    gui::movegui(window, "center");
}

namespace {

using gui::textArg;
constexpr auto argHandle = gui::handleArg;
constexpr auto argHandles = gui::handlesArg;

void popupBackground(const Args& a) {
    pg::set(argHandle(a), "BackgroundColor", gui::uicontrolBackground());
}

// Names read from the list files become path components only when they are plain names.
void requirePlainName(const std::string& name, const char* what) {
    // error throws, so a refused name leaves confirmDeletion before the question is asked and
    // before the list or a file is touched.
    if (!platform::runtime::isPlainName(name))
        platform::runtime::error(std::string("kelvara: the ") + what + " name '" + name +
                                 "' cannot name a file; nothing was deleted.");
}

// Removes every row equal to name from a list file, the rest kept in order.
void dropFromList(const std::string& listFile, const std::string& name) {
    // The new content is gathered in full before the file is replaced. Reading skips empty lines
    // and trims trailing blanks, so the rewritten list is normalised too: rows A, B, A with name A
    // become the single line B. A list that cannot be opened raises here.
    std::string content;
    for (const auto& row : readNameListOrFail(listFile))
        if (row != name) content += row + "\n";
    replaceFileContent(listFile, content);
}

std::string firstRemaining(const std::vector<std::string>& names, std::size_t deleted) {
    // For names A, B, C, deleting position 0 gives B and deleting position 2 gives A. When the
    // deleted entry was the sole one, the result is empty and is passed on as such to the popup
    // update.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i != deleted) return names[i];
    return {};
}

std::size_t popupPosition(double popup) {
    const Value v = pg::get(popup, "Value");
    // The popup counts from 1 and the result from 0, so a Value of 3 gives 2. An empty,
    // non-numeric or smaller than 1 Value gives the largest size_t, which matches no index, so
    // firstRemaining then skips nothing.
    return v.isNumberLike() && !v.isEmpty() && v.number(0) >= 1
               ? static_cast<std::size_t>(v.number(0)) - 1
               : static_cast<std::size_t>(-1);
}

// Asks to delete the popup's entry; when the user agrees, drops it from the list file and
// gives its name and the entry to select next.
struct Deletion {
    std::string name, next;
};
std::optional<Deletion> confirmDeletion(const Value& handles, const char* popupTag,
                                        const char* what, const std::string& shownName,
                                        const char* listFile) {
    const double popup = handleOf(handles, popupTag);
    // The entries and the position are taken before the list file changes, because the entry to
    // select next is worked out from what the popup shows now.
    const auto names = stringList(pg::get(popup, "String"));
    const std::size_t pos = popupPosition(popup);
    const std::string name = popupName(popup);
    requirePlainName(name, what);
    const std::string shown = shownName.empty() ? name : shownName;
    // Any answer other than Yes cancels, and No is the preselected button, so a stray Enter
    // deletes nothing.
    if (pg::questdlg({"Are you sure you want to delete " + shown}, "Confirm Delete", {"Yes", "No"},
                     "No") != "Yes")
        return std::nullopt;
    // The list is rewritten before the callers remove files. If that raises, the files are still
    // there and the entry still points to them.
    dropFromList(dataPath(appdataPath(), listFile), name);
    return Deletion{name, firstRemaining(names, pos)};
}

void cmdDeleteInstrument_Callback(const Args& a) {
    const Value handles = argHandles(a);
    // Read ahead of confirmDeletion just for the question, where displayName escapes underscores;
    // the path below uses the unescaped name that confirmDeletion returns.
    const std::string name = popupName(handleOf(handles, "popupInstrument"));
    const auto deleted =
        confirmDeletion(handles, "popupInstrument", "context", displayName(name), "instrument.icf");
    if (!deleted) return;
    // Only the files directly in the context's own folder go; a link is removed, not followed.
    const fs::path folder = fs::path(dataPath(appdataPath(), "Instruments")) / deleted->name;
    // With an error code the iterator does not throw on a folder that is missing or cannot be
    // opened: it starts at its end and the loop is skipped. Each entry has its own code, so one
    // file that cannot be removed does not stop the rest.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code ec2;
        if (!fs::is_directory(entry.symlink_status(ec2))) fs::remove(entry.path(), ec2);
    }
    // A subfolder left by the loop makes this fail quietly; the folder then stays on disk although
    // its name is no longer in the list.
    fs::remove(folder, ec);  // only when empty
    updatepopupinstrument(deleted->next, handles);
}

void cmdDeleteParameters_Callback(const Args& a) {
    const Value handles = argHandles(a);
    const auto deleted =
        confirmDeletion(handles, "popupParameters", "parameter set", "", "parameters.icf");
    if (!deleted) return;
    // A set whose .mat file is already gone, or cannot be removed, still leaves the list and the
    // popup; the error code keeps remove from throwing.
    std::error_code ec;
    fs::remove(
        fs::path(dataPath(appdataPath(), "Processing Parameters")) / (deleted->name + ".mat"), ec);
    updatepopupparameters(deleted->next, handles);
}

void menuToolsAsciiExtractor_Callback() {
    const FileSelection chosen = hdf_selection_menu("ascii");
    window_tools::extractAscii(chosen);
}

// Runs as the main window goes away: it saves the folder first, then takes down the dependent
// windows found by tag, and deletes the window's own object last.
void Kelvara_DeleteFcn(const Args& a) {
    replaceFileContent(dataPath(appdataPath(), "startpath.icf"), textOf(getGlobal("LAST_PATH")));
    for (const char* tag :
         {"hdfViewer", "configurationfile", "parameters", "displayText", "options_gui"})
        for (double h : pg::findall(pg::kRoot, {{"Tag", Value(tag)}}))
            if (pg::isHandle(h)) {
                // The handles were collected before the loop, and closing one window may take
                // another with it, hence the isHandle test above. Figures go through close, other
                // objects carrying one of these tags are deleted directly.
                if (pg::typeOf(h) == "figure")
                    pg::close(h);
                else
                    pg::deleteObject(h);
            }
    pg::deleteObject(argHandle(a));
}

void localErrorHandler(const std::string& fileName) {
    // The error text is read and printed before abandonAll runs, so the line reports the failure
    // that led here.
    platform::runtime::printLine("Unable to process file: " + fileName + " (" +
                                 platform::runtime::lasterr() + ")");
    hdf4::abandonAll();
}

using Body = std::function<void(const Args&)>;

// Adapts a body that returns nothing to the runtime's signature: the requested output count is
// ignored and the result list is empty. The body is moved into the closure, which therefore owns
// it.
platform::runtime::EntryFunction wrap(Body body) {
    return [body = std::move(body)](int, const Args& a) -> Results {
        body(a);
        return {};
    };
}

}  // namespace

platform::runtime::EntryFunction windowLocalFunction(const std::string& name) {
    // Processing names are settled first, so an entry below with the same name would not be
    // reached. The table is built once, on the first call that gets past this line.
    if (auto fn = processingCallback(name)) return fn;
    static const std::map<std::string, Body> bodies = {
        {"popupInstrument_CreateFcn", popupBackground},
        {"popupInstrument_Callback",
         [](const Args& a) {
             updatepopupinstrument(popupName(handleOf(argHandles(a), "popupInstrument")),
                                   argHandles(a));
         }},
        {"cmdNewInstrument_Callback", [](const Args&) { window_tools::editInstrument(1); }},
        {"cmdImportInstrument_Callback", [](const Args&) { window_tools::editInstrument(3); }},
        {"cmdEditInstrument_Callback",
         [](const Args& a) {
             // The first argument tells the editor what to do: 1 comes from New, 3 from Import and
             // 2 from Edit, which also passes the selected name. editParameters is called in the
             // same way.
             window_tools::editInstrument(2, popupName(handleOf(argHandles(a), "popupInstrument")));
         }},
        {"cmdDeleteInstrument_Callback", cmdDeleteInstrument_Callback},
        {"popupParameters_CreateFcn", popupBackground},
        {"popupParameters_Callback",
         [](const Args& a) {
             updatepopupparameters(popupName(handleOf(argHandles(a), "popupParameters")),
                                   argHandles(a));
         }},
        {"cmdNewParameters_Callback", [](const Args&) { window_tools::editParameters(1); }},
        {"cmdImportParameters_Callback", [](const Args&) { window_tools::editParameters(3); }},
        {"cmdEditParameters_Callback",
         [](const Args& a) {
             window_tools::editParameters(2, popupName(handleOf(argHandles(a), "popupParameters")));
         }},
        {"cmdDeleteParameters_Callback", cmdDeleteParameters_Callback},
        {"menuFile_Callback", [](const Args&) {}},
        {"menuTools_Callback", [](const Args&) {}},
        {"menuAscii_Callback", [](const Args&) {}},
        {"menuHelp_Callback", [](const Args&) {}},
        {"menuFileOptions_Callback", [](const Args&) { options_gui(0, {}); }},
        {"menuFileExit_Callback", [](const Args&) { pg::closeAll(true); }},
        {"menuToolsAsciiExtractor_Callback",
         [](const Args&) { menuToolsAsciiExtractor_Callback(); }},
        {"menuToolsMatExtractor_Callback", [](const Args&) { window_tools::extractMat(); }},
        {"menuToolsHDFViewer_Callback", [](const Args&) { window_tools::openViewer(); }},
        {"menuHelpDefinitions_Callback",
         [](const Args&) { localDisplayTextFile("definitions.txt", "Kelvara Definitions"); }},
        {"menuHelpAbout_Callback",
         [](const Args&) { localDisplayTextFile("revisions.txt", "Kelvara Revision History"); }},
        {"Kelvara_DeleteFcn", Kelvara_DeleteFcn},
        {"localDisplayTextFile",
         [](const Args& a) { localDisplayTextFile(textArg(a, 0), textArg(a, 1)); }},
        {"localErrorHandler", [](const Args& a) { localErrorHandler(textArg(a, 0)); }},
    };
    const auto it = bodies.find(name);
    // An empty function tells the caller that the name is unknown; it has to be tested before it
    // is called.
    if (it == bodies.end()) return {};
    return wrap(it->second);
}

}  // namespace kelvara
