// The level a level file holds, told by the PROCESSING_LEVEL attribute every step writes and,
// where that is missing or disagrees with what a reader wants, by the file's own groups and
// tables, so that no step reads a file of another level as its input.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvara {

// The level ("1a" ... "4") the groups and tables of the level file at `path` are those of, with
// the attributes the steps add beside them: Level 1a groups hold the decoded frames (their
// tables classed by frame type), Level 1b and 2 groups (class "NONE") calibrated "OPTIC" and
// "ANCILLARY" tables, Level 2 with the velocity and tilt tables or the correction attributes of
// the Level 2 step; Level 2s and 3a groups hold merged tables (Datetag and Timetag2 first),
// Level 3a with its bin attributes; a Level 4 file only product groups. Empty when the file
// cannot be read or its groups fit no level.
std::string levelByContent(const std::filesystem::path& path);

// Whether the level file at `path` may be read as a Level `expected` file. A PROCESSING_LEVEL
// attribute (blanks around it and case aside; a number as num2str writes it) equal to `expected`
// is believed. Otherwise the groups and tables decide, and a file of another level is refused
// with a line naming what it is: "<who>: <name> is a Level <found> file, not the Level
// <expected> file this step reads"; a file without the attribute whose content is that of the
// Level `expected` is read, after a line saying so. A file whose RAW_FILE_NAME names another
// cast than its own name is refused with a line naming both. A file whose attributes cannot be
// read at all passes: the step's own reader then reports it.
bool checkProcessingLevel(std::string_view who, const std::filesystem::path& path,
                          std::string_view expected);

// Whether a tool that takes files of any level may read the file at `path` as the level file it
// says it is: false, after a line naming the file, both levels and that it is not read, when its
// PROCESSING_LEVEL names another level than its groups and tables are those of. A file that
// states no level, or whose content fits no level, is taken as it is; a file whose attributes
// cannot be read passes without a line: the tool's reader reports it.
bool checkLevelFile(std::string_view who, const std::filesystem::path& path);

}  // namespace kelvara
