#include "main_program.h"

#include "platform/runtime/errors.h"

namespace kelvara {

MainProgram& mainProgram() {
    static MainProgram installed;
    return installed;
}

namespace main_program {

namespace {
// The installed function, or the undefined-function error of `name`.
template <class F>
const F& installed(const F& f, const char* name) {
    if (!f) platform::runtime::undefinedError(name);
    return f;
}
}  // namespace

FileSelection selectFiles(const std::string& purpose) {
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

}  // namespace kelvara
