/*
 * Shows the add-in's windows through the graphics library and finds the files installed with the
 * add-in. Before a window is made, the registered hook gets a chance to set up the display. The
 * setup dialog comes from a layout file: its buttons call back through a registered entry point,
 * which stores the answer on the figure and ends the wait, and the waiting code then reads the
 * controls. The hook and the last chosen folder are process-wide and have no lock.
 */
#include "ideaddin/desktop.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"

namespace ideaddin {

namespace {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

// Callbacks in the layout reach dialogFunction by this name, so the two must agree.
constexpr const char* kDialogModule = "ProjectSetupDialog";
// Written by answer() and read by DoModal() once the wait is over.
constexpr const char* kAnswerKey = "ProjectSetupAnswer";
constexpr const char* kSetupLayout = "project_setup_dialog.fig";

void (*windowSetUp)() = nullptr;

// Runs before every window, so the hook must put up with repeated calls. With no hook set this
// does nothing.
void prepareWindows() {
    if (windowSetUp) windowSetUp();
}

// Where the installation's data folder may stand, seen from the add-in's folder: beside the
// folder the library was installed in ("lib"), or beside the one above ("lib/<machine>").
std::vector<fs::path> dataFolders(const fs::path& folder) {
    // For "/opt/z/lib" the first place is "/opt/z/share/ideaddin"; for "/opt/z/lib/arch" it is the
    // second one that gives this folder.
    const fs::path prefix = folder.parent_path();
    return {prefix / "share" / "ideaddin", prefix.parent_path() / "share" / "ideaddin"};
}

// Climbs the parents from a control to its figure. A result that is no valid handle means that no
// figure was found, so callers must check it.
double figureOf(double h) {
    while (pg::isHandle(h) && pg::typeOf(h) != "figure") h = pg::get(h, "Parent").scalarValue();
    return h;
}

rt::Results answer(const rt::Args& a, const char* label) {
    if (a.empty()) return {};
    const double fig = figureOf(a[0].scalarValue());
    if (!pg::isHandle(fig)) return {};
    // The answer has to be stored before the resume, because the resumed dialog reads it.
    pg::setappdata(fig, kAnswerKey, Value(label));
    pg::uiresume(fig);
    return {};
}

// The layout's callbacks call the dialog's function by name with the callback's name first.
rt::Results dialogFunction(int, const rt::Args& a) {
    if (a.size() < 2 || !a[0].isText()) return {};
    const std::string name = a[0].text();
    // The name is dropped and the remaining arguments move up, so answer() finds the calling
    // control's handle first.
    if (name == "OK_Callback") return answer({a.begin() + 1, a.end()}, "OK");
    if (name == "Cancel_Callback") return answer({a.begin() + 1, a.end()}, "Cancel");
    return {};
}

void registerDialogCallbacks() {
    // The static's initialiser runs once, so opening the dialog again does not register the
    // function again.
    static const bool registered = [] {
        rt::registerEntryPoint({kDialogModule, dialogFunction});
        return true;
    }();
    (void)registered;
}

// Gives the first match, or -1 when there is none. DoModal passes the result straight on, so the
// layout must carry each tag it asks for.
double findTagged(double fig, const char* tag) {
    for (const double h : pg::findall(fig, {{"Tag", Value(tag)}})) return h;
    return -1;
}

std::filesystem::path& lastFolder() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

fs::path AddinFolder() {
    // The address of this very function leads to the module that contains it, even when that is a
    // library and not the main program.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&AddinFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    // Links are resolved, so the folder is that of the real file and not of a link to it.
    const fs::path module = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : module.parent_path();
}

std::optional<fs::path> InstalledFile(std::string_view name) {
    const fs::path folder = AddinFolder();
    if (folder.empty()) return std::nullopt;
    // Order matters: a file beside the add-in wins over one in the data folders.
    std::vector<fs::path> places = {folder};
    for (const auto& data : dataFolders(folder)) places.push_back(data);
    std::error_code ec;
    for (const auto& place : places)
        if (fs::is_regular_file(place / name, ec)) return place / name;
    return std::nullopt;
}

void SetWindowSetUp(void (*setUp)()) {
    windowSetUp = setUp;
}

void ShowMessageBox(const std::string& text, bool exclamation) {
    prepareWindows();
    pg::msgbox({text}, kAddinTitle, exclamation ? "warn" : "none", "modal");
}

std::optional<std::vector<std::string>> ChooseFilesToAdd(const std::string& title,
                                                         const std::string& filter) {
    // "Name (*.ext)|*.ext||": the description stands before the first bar, the pattern between
    // the first two.
    const auto bar = filter.find('|');
    // "C Files (*.c)|*.c||" has its first bar at 13 and its second at 17, so the pattern is the 17
    // - 13 - 1 = 3 characters "*.c". A filter without a bar is taken whole as the pattern.
    const std::string description = bar == std::string::npos ? "" : filter.substr(0, bar);
    const std::string pattern = bar == std::string::npos
                                    ? filter
                                    : filter.substr(bar + 1, filter.find('|', bar + 1) - bar - 1);
    prepareWindows();
    const auto choice = pg::uigetfile({{pattern, description}}, title, lastFolder().string(), true);
    if (choice.cancelled()) return std::nullopt;
    // The buffer held the folder and each name, each ended by a zero, and a final zero.
    std::size_t size = choice.folder.size() + 2;
    // A folder of 10 characters with names of 5 and 7 needs 12 + 6 + 8 = 26.
    for (const auto& name : choice.names) size += name.size() + 1;
    if (size > 1024) return std::nullopt;
    // Remembered only for an accepted choice; a cancelled or oversized one keeps the earlier
    // folder.
    lastFolder() = choice.folder;
    std::vector<std::string> paths;
    for (const auto& name : choice.names)
        paths.push_back((std::filesystem::path(choice.folder) / name).string());
    return paths;
}

bool ProjectSetupDialog::DoModal() {
    const auto layout = InstalledFile(kSetupLayout);
    if (!layout) {
        std::string looked = AddinFolder().string();
        for (const auto& data : dataFolders(AddinFolder())) looked += ", " + data.string();
        throw std::runtime_error(std::string("Zorvat Add-in: the project setup dialog cannot be "
                                             "shown: its layout ") +
                                 kSetupLayout + " is installed in none of " + looked + ".");
    }
    prepareWindows();
    registerDialogCallbacks();
    const auto loaded = pg::loadLayout(layout->string());
    const double fig = loaded.handles.at(0);
    const double kind = findTagged(fig, "TargetKind");
    std::vector<std::string> kinds = pg::get(kind, "String").cellTexts();
    auto at = std::find(kinds.begin(), kinds.end(), settings.targetKind);
    // A kind that is none of the entries (an edited settings file) is shown as one more entry,
    // so that OK keeps it.
    if (at == kinds.end()) {
        kinds.push_back(settings.targetKind);
        pg::set(kind, "String", Value::cellstrColumn(kinds));
        // Adding an entry may move the vector's storage, so the iterator is taken afresh.
        at = kinds.end() - 1;
    }
    // List positions count from 1: the second entry has index 1 and Value 2.
    pg::set(kind, "Value", Value(static_cast<double>(at - kinds.begin() + 1)));
    // Pairs each checkbox tag with its setting; the same table fills the controls and later reads
    // them back.
    const std::pair<const char*, bool*> flags[] = {{"Cpp", &settings.cpp},
                                                   {"Graphics", &settings.graphics},
                                                   {"Debug", &settings.debug},
                                                   {"Main", &settings.main}};
    for (const auto& [tag, flag] : flags)
        pg::set(findTagged(fig, tag), "Value", Value(*flag ? 1.0 : 0.0));
    pg::set(fig, "Visible", Value("on"));
    pg::uiwait(fig);
    // The figure is gone when the window was closed instead of answered, which counts as not OK.
    if (!pg::isHandle(fig)) return false;
    const Value answered = pg::getappdata(fig, kAnswerKey);
    const bool ok = answered.isText() && answered.text() == "OK";
    if (ok) {
        const auto chosen = static_cast<std::size_t>(pg::get(kind, "Value").scalarValue());
        // A position outside the list leaves the target kind as it was.
        if (chosen >= 1 && chosen <= kinds.size()) settings.targetKind = kinds[chosen - 1];
        for (const auto& [tag, flag] : flags)
            *flag = pg::get(findTagged(fig, tag), "Value").scalarValue() != 0;
    }
    // Deleted last, because the controls above are read from the live figure.
    pg::deleteObject(fig);
    return ok;
}

}  // namespace ideaddin
