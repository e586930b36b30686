#include "kelvara/editors/registration.h"

#include "kelvara/editors/configurationfile.h"
#include "kelvara/editors/hdfviewer.h"
#include "kelvara/editors/hdfviewer_file.h"
#include "kelvara/editors/hdfviewer_graph.h"
#include "kelvara/editors/hdfviewer_lists.h"
#include "kelvara/editors/parameters.h"
#include "kelvara/stdfuncs/main_program.h"

namespace kelvara {

namespace {

using platform::runtime::Args;
using platform::runtime::Value;

// An editor's opening arguments: the mode, and for mode 2 the name of what it edits.
Args editorOpening(int mode, const std::string& name) {
    if (mode == 2) return {Value(2.0), Value(name)};
    return {Value(static_cast<double>(mode))};
}

}  // namespace

// Defined by each module, next to its entry points.
namespace entries {
void parameters();
void configurationfile();
void attributeviewer();
void hdfviewer();
}  // namespace entries

void registerEditors() {
    entries::parameters();
    entries::configurationfile();
    entries::attributeviewer();
    hdfviewer_detail::registerViewerFileLocals();
    hdfviewer_detail::registerViewerListLocals();
    hdfviewer_detail::registerViewerGraphLocals();
    entries::hdfviewer();
    WindowTools& tools = windowTools();
    tools.instrumentEditor = [](int mode, const std::string& name) {
        configurationfile(0, editorOpening(mode, name));
    };
    tools.parametersEditor = [](int mode, const std::string& name) {
        parameters(0, editorOpening(mode, name));
    };
    tools.viewer = [] { hdfviewer(0, {}); };
}

}  // namespace kelvara
