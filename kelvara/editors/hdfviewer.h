// The level-file viewer window: chooses level files, lists their sensor groups, tables and
// variables, draws graphs, saves or prints the window and shows attributes.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// hdfviewer() opens the viewer, or brings the open one back; hdfviewer(local name, hObject,
// eventdata, handles) runs a function of the window (the form its controls' callbacks use).
platform::runtime::Results hdfviewer(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
