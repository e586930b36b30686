#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The GUI data of the figure that holds h (empty when none was stored).
platform::runtime::Value guidata(const platform::runtime::Value& h);
// Stores data as the GUI data of the figure that holds h.
void guidata(const platform::runtime::Value& h, const platform::runtime::Value& data);

// The figure holding a graphics object: the object itself when it is a figure, else its first
// figure ancestor; empty when the chain of parents ends without one.
platform::runtime::Value getParentFigure(const platform::runtime::Value& h);
// The local-function entry of that walk, under a module's own name and declaration line.
platform::runtime::EntryPoint parentFigureEntry(const char* name, int line);

}  // namespace kelvara
