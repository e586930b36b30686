// Where the installation's data tables are found: the Kelvara directory (the installation folder
// the program started in), with names matched without regard to letter case.
#pragma once

#include <string>

namespace kelvara {

// The path under which a table named `name` is looked for. A plain name lies in the Kelvara
// directory (INSTALL_PATH, the current folder while that is unset); any other name is taken as
// the caller wrote it. Either way a file whose name differs only in case is found.
std::string kelvaraDirectoryFile(const std::string& name);

}  // namespace kelvara
