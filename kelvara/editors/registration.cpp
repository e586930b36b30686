#include "kelvara/editors/registration.h"

#include "kelvara/editors/hdfviewer_file.h"
#include "kelvara/editors/hdfviewer_graph.h"
#include "kelvara/editors/hdfviewer_lists.h"

namespace kelvara {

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
}

}  // namespace kelvara
