// The attribute viewer: a small window with a title line above two lists side by side, the
// names of attributes and, row for row, their values. The level-file viewer opens it for the
// file, a sensor group or a sensor table. One window at a time: a further opening refills it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// attributeviewer(placeholder, names, values, title) opens (or refills) the window and returns
// at once, with the window's handle when a result is asked for; attributeviewer(callback name,
// control, event value, handles record) runs a callback of the window.
platform::runtime::Results attributeviewer(int nargout, const platform::runtime::Args& args);

// Opens (or refills) the window on `names` and, row for row, `values` under `title`.
void showAttributeViewer(const std::vector<std::string>& names,
                         const std::vector<std::string>& values, const std::string& title);

// What the level-file viewer opens for its Attributes menu: showAttributeViewer unless a test
// stands in for it.
using AttributeViewerFunction =
    std::function<void(const std::vector<std::string>& names,
                       const std::vector<std::string>& values, const std::string& title)>;
AttributeViewerFunction& attributeViewerFunction();

}  // namespace kelvara
