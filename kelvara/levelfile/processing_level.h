#pragma once

#include <filesystem>
#include <string_view>

namespace kelvara {

// Whether the level file at `path` may be read as a Level `expected` file, as its
// PROCESSING_LEVEL attribute says (blanks around it and case aside; a number as num2str writes
// it). A file of another level is refused with the line "<who>: <name> is a Level <found> file,
// not the Level <expected> file this step reads". A file without the attribute was not written
// by a level step (every release of each step stores it); it is read as Level `expected`, as it
// always was, after a line saying so. A file whose attributes cannot be read at all passes: the
// step's own reader then reports it.
bool checkProcessingLevel(std::string_view who, const std::filesystem::path& path,
                          std::string_view expected);

}  // namespace kelvara
