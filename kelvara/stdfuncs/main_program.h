// What the editors and tools ask of the main window's program, the last folder of the build,
// which installs it when it registers. Where nothing is installed (a build without it), each is
// the undefined function of the name the main program gives it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// The files chosen in the file-selection dialog.
struct FileSelection {
    platform::runtime::Value file_list;  // cell of bare names; empty when nothing was chosen
    platform::runtime::Value directory;  // the chosen folder; empty when nothing was chosen
};

struct MainProgram {
    // The file-selection dialog for a purpose word ("cal", "mat", "hdfviewer", ...).
    std::function<FileSelection(const std::string& purpose)> selectFiles;
    // The name-entry dialog: the name typed, or "cancel".
    std::function<std::string(const std::string& prompt)> askName;
    // The main window's context and parameter-set popups made to show `name` (see
    // updatepopupinstrument and updatepopupparameters).
    std::function<void(const std::string& name, const platform::runtime::Value& handles)>
        showInstrument;
    std::function<double(const std::string& name, const platform::runtime::Value& handles)>
        showParameters;
    // The parameter set at PARAMETERS_PATH loaded into the globals.
    std::function<void()> loadParameters;
    // The main window's buttons set from what is loaded.
    std::function<void(const platform::runtime::Value& handles)> setProcessingState;
};

// The installed functions: the main program installs them, a test may stand in for them.
MainProgram& mainProgram();

namespace main_program {
FileSelection selectFiles(const std::string& purpose);
std::string askName(const std::string& prompt);
void showInstrument(const std::string& name, const platform::runtime::Value& handles);
double showParameters(const std::string& name, const platform::runtime::Value& handles);
void loadParameters();
void setProcessingState(const platform::runtime::Value& handles);
}  // namespace main_program

// What the main window opens of the editors and tools, folders before it in the build. Each
// folder installs its own when it registers; where a build lacks the folder the function stays
// empty, and the main window switches its control off.
struct WindowTools {
    // The instrument-context editor and the parameter-set editor: mode 1 opens a new one, 2 the
    // one named, 3 an imported one.
    std::function<void(int mode, const std::string& name)> instrumentEditor;
    std::function<void(int mode, const std::string& name)> parametersEditor;
    std::function<void()> viewer;
    // The ASCII extraction of the files chosen; nothing when none were.
    std::function<void(const FileSelection& chosen)> asciiExtraction;
    // The MAT extraction, which asks for its files itself.
    std::function<void()> matExtraction;
};

// The installed functions: the folders install them, a test may stand in for some.
WindowTools& windowTools();

// Whether the tool of the entry `name` ("configurationfile", "parameters", "hdfviewer",
// "asciidataextraction", "extractmat") is installed; false for any other name.
bool windowToolInstalled(std::string_view name);
// True when `name` is the entry of one of the tools above.
bool isWindowTool(std::string_view name);

// Each calls the installed function, or raises the undefined-function error of its entry.
namespace window_tools {
void editInstrument(int mode, const std::string& name = {});
void editParameters(int mode, const std::string& name = {});
void openViewer();
void extractAscii(const FileSelection& chosen);
void extractMat();
}  // namespace window_tools

}  // namespace kelvara
