// The chain's file rules, one table of them: per level its file suffix and level folder, how an
// output is named after its input, where it goes with DYNAMIC_FILES, and the move of an input
// into its own level folder. Also the names of the level files' vgroups and which of them the
// viewer shows and the extraction tools export.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::levelfile {

struct LevelRule {
    std::string_view level;   // "1a", "1b", "2", "2s", "3a", "4"
    std::string_view suffix;  // "_L1a.hdf"
    std::string_view folder;  // "Level 1a Files"
};
inline constexpr std::array<LevelRule, 6> kLevelRules = {{
    {"1a", "_L1a.hdf", "Level 1a Files"},
    {"1b", "_L1b.hdf", "Level 1b Files"},
    {"2", "_L2.hdf", "Level 2 Files"},
    {"2s", "_L2s.hdf", "Level 2s Files"},
    {"3a", "_L3a.hdf", "Level 3a Files"},
    {"4", "_L4.hdf", "Level 4 Files"},
}};
// The raw files' own folder with DYNAMIC_FILES, the input side of Level 1a: no level file of
// the program, so not among the rules above.
inline constexpr LevelRule kRawRule = {"raw", "", "Raw Files"};
// The rule of a level ("3a"), or kRawRule for "raw".
const LevelRule& levelRule(std::string_view level);

// The Level 1a name of a raw file: its "."-separated pieces without the last, joined, then the
// Level 1a suffix ("cast01.raw" -> "cast01_L1a.hdf").
std::string level1aName(const std::string& rawName);
// Whether `levelFileName` is a name the chain gives a level file of the raw file `rawName`: the
// stem of its Level 1a name, or for a cast of a multicast record that stem and "P<cast>_",
// then a level suffix ("cast01_L2s.hdf" and "cast01_P2_L2.hdf" of "cast01.raw").
bool isLevelFileOf(const std::string& levelFileName, const std::string& rawName);

// The output name of an input: the input's "_"-separated pieces without its last `dropped`
// ones, each followed by "_", then the output level's suffix ("A_B_L2s.hdf" -> "A_B_L3a.hdf").
std::string outputName(const std::string& inputName, std::string_view outputLevel,
                       std::size_t dropped = 1);
// The kept pieces alone ("A_B_"), the stem the exports of a step are named after.
std::string outputStem(const std::string& inputName, std::size_t dropped = 1);
// The Level 2 file of cast `cast` (from 1) of a multicast record: the input's stem, "P<cast>",
// then the Level 2 suffix ("A_B_L1b.hdf", cast 2 -> "A_B_P2_L2.hdf").
std::string castOutputName(const std::string& inputName, std::size_t cast);

// A folder as the user gave it, without its trailing separators.
std::string trimmedFolder(std::string folder);

// Where a step's output goes with DYNAMIC_FILES. An input already in its level folder gets the
// output level's folder beside it; otherwise both level folders go into the input's folder and
// the input moves into its own after the output was written.
struct LevelFolders {
    std::filesystem::path output;
    std::optional<std::filesystem::path> input;  // the input's level folder to move it into
};
LevelFolders levelFolders(const std::string& inputFolder, std::string_view inputLevel,
                          std::string_view outputLevel);
// The output level's folder beside the input's folder, wherever that lies.
std::filesystem::path siblingLevelFolder(const std::string& inputFolder,
                                         std::string_view outputLevel);

// Makes a level folder where none is. A folder that cannot be made (a file of its name among
// them) is reported as "<who>: cannot create folder <folder>: <reason>", or, for a step that
// names the output it was to hold, "<who>: cannot write <output>: cannot create folder <folder>:
// <reason>", and false is returned: the caller fails the file rather than writing where no
// folder is.
bool makeLevelFolder(const std::filesystem::path& folder, std::string_view who,
                     const std::filesystem::path& output = {});

// Moves an input into its level folder once its output was written. A file that cannot be moved
// stays where it is and is reported as "<who>: cannot move <shownName>: <reason>".
bool moveIntoLevelFolder(const std::filesystem::path& input, const std::filesystem::path& folder,
                         std::string_view who, const std::string& shownName);

// ---------------------------------------------------------------------------------------------
// The vgroups of the level files.

struct LevelGroup {
    std::string_view name;
    bool viewed;    // the viewer shows it
    bool exported;  // the extraction tools export it
    bool merged;    // an instrument that Level 2s merges onto the master grid and Level 3a bins
    bool product;   // a Level 4 product's, not an instrument's
};
inline constexpr std::array<LevelGroup, 19> kLevelGroups = {{
    {"Profiler", true, true, true, false},
    {"Reference", true, true, true, false},
    {"Ancillary", false, true, false, false},
    {"DKS", true, true, true, false},
    {"GPS", true, true, true, false},
    {"ECO Series IOP", true, true, true, false},
    {"BRELO", true, false, false, false},
    {"K Values", true, true, false, true},
    {"Surface Optical Data", true, true, false, true},
    {"Water Leaving Radiances", true, true, false, true},
    {"Surface Remote Sensing Reflectances", true, true, false, true},
    {"Remote Sensing Reflectance Profiles", true, true, false, true},
    {"Surface Reflectances", true, true, false, true},
    {"Reflectance Profiles", true, true, false, true},
    {"Photosynthetically Available Radiation", true, true, false, true},
    {"Chlorophyll Estimates", true, true, false, true},
    {"Energy Fluxes", true, true, false, true},
    {"Water Properties", true, true, false, true},
    {"Scattering", true, true, false, true},
}};
// True when `name` is the whole name of a level-file group the viewer shows (any case).
bool isViewedGroup(std::string_view name);
// True when `name` is the whole name of a group the extraction tools export (any case).
bool isExportedGroup(std::string_view name);
// True when `name` is the whole name of a merged instrument's group (any case).
bool isMergedGroup(std::string_view name);
// True when `name` is the whole name of a Level 4 product's group (any case).
bool isProductGroup(std::string_view name);

}  // namespace kelvara::levelfile
