// ASCII extraction: each level file's attributes and the tables of its instrument and product
// groups as tab-separated text, in "Ascii Files" beside the level files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/main_program.h"

namespace kelvara {

// Writes one ASCII extraction file per level file of `file_list` (names inside `directory`). A
// file that cannot be read or written is reported on the console, naming it and why, and leaves
// no output; the next one is processed. Gives the number of level files without their extraction
// (a level file without a group to extract has none to give and is not counted).
[[nodiscard]] std::size_t asciidataextraction(const std::string& directory,
                                              const std::vector<std::string>& file_list);
// The same for the files chosen in the file-selection dialog; nothing when none were.
void asciidataextraction(const FileSelection& chosen);

}  // namespace kelvara
