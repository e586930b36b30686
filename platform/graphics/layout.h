// Layout files: a window's object tree with properties, application data and callback
// bindings, in our JSON form (see kelvara/layouts/README.md). They keep the ".fig" names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace platform::graphics {

// Folders searched, in order, for a layout name without folder. The environment variable
// KELVARA_LAYOUT_PATH (folders separated by ':') is searched before them.
void setLayoutSearchPath(std::vector<std::filesystem::path> folders);
const std::vector<std::filesystem::path>& layoutSearchPath();
// The file a layout name designates; a name with a folder is taken as it stands. Raises a
// clear error naming the folders searched when no such file exists.
std::filesystem::path resolveLayout(const std::string& fileName);

struct LoadedLayout {
    std::vector<double> handles;  // the top-level objects (figures)
    // Per top-level object a record of the values the file stored for the overridden
    // properties (field names as the override record spells them).
    std::vector<runtime::Value> storedValues;
};

// Loads a layout file; the override record's fields replace the stored values of the same
// properties on the top-level objects. Objects are created in file order and their
// "CreateFcn" runs. A malformed file raises an error naming the file and what is wrong; no
// object is left behind.
LoadedLayout loadLayout(const std::string& fileName,
                        const runtime::Value& overrides = runtime::Value());

}  // namespace platform::graphics
