/*
 * Asks for a folder, then for files in it, and returns the chosen names with their folder. The
 * word passed in picks a row of a fixed table that gives the name patterns and the texts.
 * hdf_selection_menu fills the window and blocks in uiwait; Add copies names from listbox1 to
 * listbox2, Remove takes them out again, and OK or Cancel stores fileList in the figure's data and
 * resumes the wait. The folder is kept in the global LAST_PATH as the next starting point.
 * Cancelling at any stage gives two empty values.
 */
#include "hdf_selection_menu.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "gui_calls.h"
#include "kelvara/levelfile/level_rules.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "uigetfolder_standalone.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

constexpr const char* kModule = "hdf_selection_menu";

struct Purpose {
    std::string word;
    std::vector<std::string> file_extension;
    std::string dialogue_title;
    std::string dialogue_text;
};

// Built on first use and kept for the rest of the run. The rows come in three groups: raw files
// under "1", one row per level rule, then the purposes that are not levels.
const std::vector<Purpose>& purposes() {
    static const std::vector<Purpose> table = [] {
        std::vector<Purpose> t = {{"1",
                                   {".raw"},
                                   "Select directory containing raw files for processing",
                                   "Select raw Files For Processing"}};
        // A level's files are those whose names end in its suffix, "_" or not.
        for (const levelfile::LevelRule& r : levelfile::kLevelRules) {
            const std::string level(r.level);
            // substr(1) drops the first character of the suffix: "_x.hdf" would be searched for as
            // "*x.hdf".
            t.push_back({level,
                         {std::string(r.suffix.substr(1))},
                         "Select directory containing level " + level + " hdf files for processing",
                         "Select Level " + level + " Files For Processing"});
        }
        const Purpose others[] = {
            {"ascii",
             {".hdf"},
             "Select directory containing hdf files for Ascii conversion",
             "Select HDF Files to convert to Ascii format"},
            {"mat",
             {".hdf"},
             "Select directory containing hdf files for mat conversion",
             "Select HDF Files to convert to *.mat format"},
            {"cal",
             {".cal", ".tdf", ".qip"},
             "Select directory containing instrument files for context creation",
             "Select Calibration Files For Instrument"},
            {"hdfviewer",
             {".hdf"},
             "Select directory containing hdf files for graphing",
             "Select HDF Files For Graphing"},
        };
        t.insert(t.end(), std::begin(others), std::end(others));
        return t;
    }();
    return table;
}

FileSelection nothingChosen() {
    return {Value(), Value()};
}

// Positions count from 1. The 0 set on an emptied list is dropped, and the result is sorted
// because Add_Callback takes its last element as the highest and Remove_Callback runs a binary
// search on it.
std::vector<std::size_t> selectedPositions(double list) {
    std::vector<std::size_t> pos;
    const Value v = pg::get(list, "Value");
    if (v.isNumberLike())
        for (double p : v.numbers())
            if (p >= 1) pos.push_back(static_cast<std::size_t>(p));
    std::sort(pos.begin(), pos.end());
    return pos;
}

Value namesValue(const std::vector<std::string>& names) {
    return names.empty() ? Value() : Value::cellstrColumn(names);
}

void inputError(const char* message) {
    pg::errordlg({message}, "Input Error", "modal");
}

void Add_Callback(double, const Value& handles) {
    const double list1 = handleOf(handles, "listbox1");
    const double list2 = handleOf(handles, "listbox2");
    const auto source = stringList(pg::get(list1, "String"));
    auto chosen = stringList(pg::get(list2, "String"));
    auto sel = selectedPositions(list1);
    sel.erase(
        std::remove_if(sel.begin(), sel.end(), [&](std::size_t p) { return p > source.size(); }),
        sel.end());
    if (sel.empty()) {
        inputError("You must select a file to add");
        return;
    }
    std::vector<std::string> picked;
    for (std::size_t p : sel) picked.push_back(source[p - 1]);
    // A first pick keeps the order of listbox1; later picks go through union_ with the names
    // already there.
    chosen = chosen.empty() ? picked : platform::runtime::union_(picked, chosen);
    const double n = static_cast<double>(chosen.size());
    // Max grows with the list so that several rows can be selected, and Value highlights the last
    // one: with 3 names both are 3.
    pg::set(list2, {{"String", namesValue(chosen)}, {"Max", Value(n)}, {"Value", Value(n)}});
    const std::size_t last = sel.back();
    // Moves the highlight on so that repeated adding walks down the list: with 5 files and 2 and 4
    // selected it goes to 5, and after 5 it wraps to 1.
    pg::set(list1, "Value", Value(last == source.size() ? 1.0 : static_cast<double>(last + 1)));
}

void Remove_Callback(double, const Value& handles) {
    const double list1 = handleOf(handles, "listbox1");
    const double list2 = handleOf(handles, "listbox2");
    const auto sel = selectedPositions(list2);
    const auto chosen = stringList(pg::get(list2, "String"));
    if (sel.empty()) {
        inputError("You must select a file to remove");
        return;
    }
    std::vector<std::string> kept;
    // Positions are compared with i + 1: from a, b, c with 2 selected, a and c remain and n is 2.
    // Removing the last name sets Max and Value to 0 and String to an empty value.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (!std::binary_search(sel.begin(), sel.end(), i + 1)) kept.push_back(chosen[i]);
    const double n = static_cast<double>(kept.size());
    pg::set(list2, {{"String", namesValue(kept)}, {"Max", Value(n)}, {"Value", Value(n)}});
    pg::set(list1, "Value", Value(1.0));
}

// The record is stored before the wait ends, since hdf_selection_menu reads fileList from the
// figure's data once uiwait returns.
void answer(double h, Value handles, const Value& fileList) {
    handles.setField("fileList", fileList);
    gui::guidata(h, handles);
    pg::uiresume(gui::callbackFigure(h));
}

void OK_Callback(double h, const Value& handles) {
    const auto chosen = stringList(pg::get(handleOf(handles, "listbox2"), "String"));
    if (chosen.empty()) {
        inputError("You must select a file to process");
        return;
    }
    answer(h, handles, Value::cellstrRow(chosen));
}

void Cancel_Callback(double h, const Value& handles) {
    answer(h, handles, Value());
}

}  // namespace

FileSelection hdf_selection_menu(const std::string& processing_level) {
    if (getGlobal("LAST_PATH").isEmpty()) setGlobal("LAST_PATH", Value(platform::runtime::pwd()));
    const double fig = gui::openfig(kModule, "reuse");
    // Hidden until listbox1 is filled, as the folder dialog comes first.
    pg::set(fig, "Visible", Value("off"));
    gui::movegui(fig, "center");
    pg::set(fig, "Color", gui::uicontrolBackground());
    Value handles = gui::guihandles(fig);
    gui::guidata(fig, handles);
    pg::set(fig, "Name", Value("File Selection"));

    const auto& table = purposes();
    const auto purpose = std::find_if(table.begin(), table.end(),
                                      [&](const Purpose& p) { return processing_level == p.word; });
    if (purpose == table.end()) {
        // A hidden window left behind would keep the program from ending.
        pg::deleteObject(fig);
        platform::runtime::undefinedError("dialogue_title");
    }

    const Value folder =
        uigetfolder_standalone({Value(purpose->dialogue_title), getGlobal("LAST_PATH")});
    if (folder.isEmpty()) {
        pg::close(fig);
        return nothingChosen();
    }
    const std::string directory = folder.text();
    // Remembered even when the folder turns out to hold no matching file, so the next call starts
    // there.
    setGlobal("LAST_PATH", folder);

    // The names are grouped by pattern: for "cal" the .cal files come first, then .tdf, then .qip.
    std::vector<std::string> names;
    for (const std::string& ext : purpose->file_extension)
        for (const auto& e : platform::runtime::dirEntries(directory + "/*" + ext))
            names.push_back(e.name);
    if (names.empty()) {
        const double box = pg::errordlg({"Unable to find any valid files in the chosen directory"},
                                        "Directory Navigation Error", "modal");
        pg::uiwait(box);
        pg::close(fig);
        return nothingChosen();
    }

    pg::set(handleOf(handles, "listbox1"), {{"String", Value::cellstrColumn(names)},
                                            {"Max", Value(static_cast<double>(names.size()))},
                                            {"Value", Value(1.0)}});
    // With the "reuse" policy openfig can return a window that is already open, so an earlier
    // choice is cleared.
    pg::set(handleOf(handles, "listbox2"),
            {{"String", Value()}, {"Max", Value(0.0)}, {"Value", Value()}});
    pg::set(handleOf(handles, "txtPath"), "String", Value(purpose->dialogue_text));
    pg::set(fig, "Visible", Value("on"));
    pg::uiwait(fig);

    // The figure can be gone by the time the wait ends, and reading its data needs a live one.
    if (!pg::isHandle(fig)) return nothingChosen();
    // Read before the figure, which holds this data, is deleted.
    const Value answerData = gui::guidata(fig);
    pg::deleteObject(fig);
    const Value fileList = answerData.isStruct() && answerData.hasField("fileList")
                               ? answerData.field("fileList")
                               : Value();
    if (fileList.isEmpty()) return nothingChosen();
    return {fileList, folder};
}

Results hdf_selection_menu(int nargout, const Args& args) {
    // With two or more arguments the first is a callback name and the rest are its arguments; a
    // single argument is the purpose word.
    if (args.size() >= 2) {
        const std::string name = args[0].isChar() ? args[0].text() : std::string();
        platform::runtime::feval(name, 0, Args(args.begin() + 1, args.end()), kModule);
        return {};
    }
    if (args.empty()) platform::runtime::inputUndefined();
    const FileSelection s = hdf_selection_menu(args[0].isChar() ? args[0].text() : std::string());
    Results out{s.file_list, s.directory};
    // Fits the results to what was asked for: nargout 1 keeps the file list alone, 3 adds an empty
    // value. The clamp keeps a negative nargout from becoming a huge unsigned size.
    out.resize(static_cast<std::size_t>(std::max(nargout, 0)));
    return out;
}

namespace {

using Callback = void (*)(double, const Value&);

// Adapts a callback taking the control and the handles record to the registry's signature. A
// missing handles argument arrives as an empty Value, while a call with no arguments raises an
// error.
platform::runtime::EntryFunction body(Callback cb) {
    return [cb](int, const Args& a) -> Results {
        if (a.empty()) platform::runtime::inputUndefined();
        cb(gui::handleArg(a), gui::handlesArg(a));
        return {};
    };
}

void registerModule() {
    namespace rt = platform::runtime;
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return hdf_selection_menu(n, a); }, -1, -1});
    // The delete function shares Cancel_Callback, so it too answers with an empty list.
    gui::registerLocals(kModule,
                        {{"OK_Callback", body(OK_Callback), -4, -1, 93},
                         {"Cancel_Callback", body(Cancel_Callback), -4, -1, 112},
                         {"Add_Callback", body(Add_Callback), -4, -1, 120},
                         {"Remove_Callback", body(Remove_Callback), -4, -1, 160},
                         {"hdf_selection_menu_DeleteFcn", body(Cancel_Callback), -4, 0, 190}});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void hdf_selection_menu() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
