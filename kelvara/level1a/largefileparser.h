#pragma once

#include <string>
#include <vector>

namespace kelvara {

// Cuts every raw file of `file_list` (names in `directory`) larger than PARSE_SIZE million bytes
// into pieces "<name>_1.raw", "<name>_2.raw", ... beside it, each cut just in front of a frame
// marker and each piece after the first starting with the file's header block. Returns the list
// with every cut file replaced by its pieces. PARSE_SIZE 0 (or unset) cuts nothing.
std::vector<std::string> largefileparser(const std::vector<std::string>& file_list,
                                         const std::string& directory);

}  // namespace kelvara
