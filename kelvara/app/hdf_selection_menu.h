// The file-selection dialog: a folder, then the files of that folder whose names end in the
// suffixes of a purpose word.
#pragma once

#include <string>

#include "kelvara/stdfuncs/main_program.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Opens the dialog for a purpose word ("1", "1a", "1b", "2", "2s", "3a", "4", "ascii", "mat",
// "cal", "hdfviewer") and waits for the user's answer.
FileSelection hdf_selection_menu(const std::string& processing_level);

// hdf_selection_menu(varargin): one argument opens the dialog; two or more run the named
// callback with the rest.
platform::runtime::Results hdf_selection_menu(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
