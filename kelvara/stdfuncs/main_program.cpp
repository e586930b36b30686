/*
 * Connects code built earlier with functions that later folders supply, through two shared tables
 * of std::function. Folders assign their functions through the references from mainProgram() and
 * windowTools(), and the wrappers forward their calls to whatever is there. The table is consulted
 * at each call, so a function put in or replaced later takes effect on the next one. An empty slot
 * raises the undefined-function error.
 */
#include "main_program.h"

#include "platform/runtime/errors.h"

namespace kelvara {

// The table is created on first use, so code that registers during start-up can fill it whatever
// the order of initialization.
MainProgram& mainProgram() {
    static MainProgram installed;
    return installed;
}

namespace main_program {

namespace {
// The installed function, or the undefined-function error of `name`.
template <class F>
const F& installed(const F& f, const char* name) {
    // Calling an empty std::function would throw std::bad_function_call; testing first gives a
    // run-time error that names the function instead.
    if (!f) platform::runtime::undefinedError(name);
    return f;
}
}  // namespace

FileSelection selectFiles(const std::string& purpose) {
    // The text is used only for the error; the slot itself is picked by the member.
    return installed(mainProgram().selectFiles, "hdf_selection_menu")(purpose);
}
std::string askName(const std::string& prompt) {
    return installed(mainProgram().askName, "contextfilename")(prompt);
}
void showInstrument(const std::string& name, const platform::runtime::Value& handles) {
    installed(mainProgram().showInstrument, "updatepopupinstrument")(name, handles);
}
double showParameters(const std::string& name, const platform::runtime::Value& handles) {
    return installed(mainProgram().showParameters, "updatepopupparameters")(name, handles);
}
void loadParameters() {
    installed(mainProgram().loadParameters, "loadparameters")();
}
void setProcessingState(const platform::runtime::Value& handles) {
    installed(mainProgram().setProcessingState, "setprocessingstate")(handles);
}

}  // namespace main_program

WindowTools& windowTools() {
    static WindowTools installed;
    return installed;
}

namespace {
// These names are both the keys of the two queries below and the names reported when a slot is
// empty.
constexpr const char* kInstrumentEditor = "configurationfile";
constexpr const char* kParametersEditor = "parameters";
constexpr const char* kViewer = "hdfviewer";
constexpr const char* kAsciiExtraction = "asciidataextraction";
constexpr const char* kMatExtraction = "extractmat";
}  // namespace

bool windowToolInstalled(std::string_view name) {
    const WindowTools& t = windowTools();
    // The cast is needed because std::function converts to bool only explicitly.
    if (name == kInstrumentEditor) return static_cast<bool>(t.instrumentEditor);
    if (name == kParametersEditor) return static_cast<bool>(t.parametersEditor);
    if (name == kViewer) return static_cast<bool>(t.viewer);
    if (name == kAsciiExtraction) return static_cast<bool>(t.asciiExtraction);
    if (name == kMatExtraction) return static_cast<bool>(t.matExtraction);
    // An unknown name answers the same as a tool that is not installed; isWindowTool tells the two
    // apart.
    return false;
}

// Looks only at the names, not at the table, so it is true for a tool whose slot is empty. A new
// tool has to be added both here and in windowToolInstalled.
bool isWindowTool(std::string_view name) {
    for (const char* tool :
         {kInstrumentEditor, kParametersEditor, kViewer, kAsciiExtraction, kMatExtraction})
        if (name == tool) return true;
    return false;
}

namespace window_tools {
void editInstrument(int mode, const std::string& name) {
    main_program::installed(windowTools().instrumentEditor, kInstrumentEditor)(mode, name);
}
void editParameters(int mode, const std::string& name) {
    main_program::installed(windowTools().parametersEditor, kParametersEditor)(mode, name);
}
void openViewer() {
    main_program::installed(windowTools().viewer, kViewer)();
}
void extractAscii(const FileSelection& chosen) {
    main_program::installed(windowTools().asciiExtraction, kAsciiExtraction)(chosen);
}
void extractMat() {
    main_program::installed(windowTools().matExtraction, kMatExtraction)();
}
}  // namespace window_tools

}  // namespace kelvara
