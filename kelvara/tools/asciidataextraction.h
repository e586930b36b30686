// ASCII extraction: each level file's attributes and the tables of its instrument and product
// groups as tab-separated text, in "Ascii Files" beside the level files.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

// Writes one ASCII extraction file per level file of `file_list` (names inside `directory`). A
// file that cannot be read or written is reported on the console and leaves no output; the next
// one is processed.
void asciidataextraction(const std::string& directory, const std::vector<std::string>& file_list);

}  // namespace kelvara
