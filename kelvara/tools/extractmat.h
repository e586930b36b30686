// MAT extraction: each chosen level file's groups saved as the one variable `hdfdata` of a MAT
// file in "Mat Files" beside the level files.
#pragma once

namespace kelvara {

// Asks for level files (the file-selection dialog, purpose "mat") and writes one MAT file per
// file. A file that cannot be read or saved is reported on the console and leaves no MAT file;
// the next one is processed.
void extractmat();

}  // namespace kelvara
