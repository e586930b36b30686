// The file-selection dialog: a folder, then the files of that folder whose names end in the
// suffixes of a purpose word.
#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

struct FileSelection {
    platform::runtime::Value file_list;  // cell of bare names; empty when nothing was chosen
    platform::runtime::Value directory;  // the chosen folder; empty when nothing was chosen
};

// Opens the dialog for a purpose word ("1", "1a", "1b", "2", "2s", "3a", "4", "ascii", "mat",
// "cal", "hdfviewer") and waits for the user's answer.
FileSelection hdf_selection_menu(const std::string& processing_level);

// hdf_selection_menu(varargin): one argument opens the dialog; two or more run the named
// callback with the rest.
platform::runtime::Results hdf_selection_menu(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
