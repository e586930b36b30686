/*
 * Works out file names, folders and group roles for the processing levels from two tables,
 * kLevelRules and kLevelGroups. Names are built by cutting an input name into pieces at "_",
 * keeping the leading ones as a stem and adding the suffix of the output level; isLevelFileOf
 * compares such stems to tie a level file back to its raw file. The folder functions place a
 * level's folder inside or beside the input folder, and the make and move helpers print their own
 * failures and answer with a bool.
 */
#include "kelvara/levelfile/level_rules.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara::levelfile {

namespace fs = std::filesystem;
using platform::runtime::printLine;
using platform::runtime::strcmpiText;

// The level must match exactly, case included. The raw rule is kept outside the table and tried
// after it; an unknown level raises an error, so callers never get a missing rule.
const LevelRule& levelRule(std::string_view level) {
    for (const LevelRule& rule : kLevelRules)
        if (rule.level == level) return rule;
    if (level == kRawRule.level) return kRawRule;
    platform::runtime::error("kelvara:levelfile:level",
                             "There is no processing level \"" + std::string(level) + "\"");
}

std::string level1aName(const std::string& rawName) {
    std::string name;
    const auto parts = strread(rawName, ".");
    // The last piece, the extension, is dropped and the others are joined without their dots:
    // "st01.x.raw" gives "st01x" before the suffix. A name without a dot leaves just the suffix.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) name += parts[k];
    return name + std::string(levelRule("1a").suffix);
}

bool isLevelFileOf(const std::string& levelFileName, const std::string& rawName) {
    // The raw name is first turned into its Level 1a name, so both stems are cut by the same rule.
    const std::string cast = outputStem(level1aName(rawName));
    const std::string stem = outputStem(levelFileName);
    if (stem == cast) return true;
    // A multicast record's casts: "P", the cast's number, "_".
    if (stem.size() < cast.size() + 3 || stem.compare(0, cast.size(), cast) != 0) return false;
    // With cast "st01_" and stem "st01_P12_", number is "12_": one or more digits, then the
    // separator. The length check above makes this cut valid and already rejects "st01_P_".
    const std::string_view number = std::string_view(stem).substr(cast.size() + 1);
    return stem[cast.size()] == 'P' && number.size() > 1 && number.back() == '_' &&
           std::all_of(number.begin(), number.end() - 1,
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string outputStem(const std::string& inputName, std::size_t dropped) {
    const std::vector<std::string> pieces = strread(inputName, "_");
    std::string stem;
    // Adding dropped to k, rather than subtracting it from the unsigned size, gives an empty stem
    // when there are too few pieces. With dropped = 1, "a_b_c" gives "a_b_".
    for (std::size_t k = 0; k + dropped < pieces.size(); ++k) stem += pieces[k] + "_";
    return stem;
}

// The suffix loses its first character, so it must not be empty: substr(1) would throw.
std::string outputName(const std::string& inputName, std::string_view outputLevel,
                       std::size_t dropped) {
    // Every kept piece already ends with its separator.
    return outputStem(inputName, dropped) + std::string(levelRule(outputLevel).suffix.substr(1));
}

std::string castOutputName(const std::string& inputName, std::size_t cast) {
    // The suffix stays whole here because the cast number brings no separator: stem "a_b_" and
    // cast 3 start the name with "a_b_P3".
    return outputStem(inputName) + "P" + std::to_string(cast) + std::string(levelRule("2").suffix);
}

// A trailing separator would make filename() empty and parent_path() the folder itself, so both
// folder functions below trim first. A lone "/" is kept as the root.
std::string trimmedFolder(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

LevelFolders levelFolders(const std::string& inputFolder, std::string_view inputLevel,
                          std::string_view outputLevel) {
    const fs::path dir(trimmedFolder(inputFolder));
    const fs::path output(levelRule(outputLevel).folder);
    const std::string_view own = levelRule(inputLevel).folder;
    // An input already in its level's own folder gets the output folder beside it, and the second
    // path stays empty. Otherwise both folders go inside the input folder.
    if (strcmpiText(dir.filename().string(), own)) return {dir.parent_path() / output, {}};
    return {dir / output, dir / own};
}

// Unlike levelFolders, this goes up one step whatever the input folder is called. For a bare
// relative name the parent is empty, so the result is relative to the working directory.
fs::path siblingLevelFolder(const std::string& inputFolder, std::string_view outputLevel) {
    return fs::path(trimmedFolder(inputFolder)).parent_path() / levelRule(outputLevel).folder;
}

bool makeLevelFolder(const fs::path& folder, std::string_view who, const fs::path& output) {
    std::error_code ec;
    // The overloads taking ec report failures without throwing. Whatever this first query leaves
    // in ec is replaced by create_directories.
    if (fs::is_directory(folder, ec)) return true;
    // A file of the folder's name is no folder to write into either; a folder another run made
    // meanwhile is.
    if (!fs::create_directories(folder, ec) && !ec && !fs::is_directory(folder, ec))
        ec = std::make_error_code(std::errc::file_exists);
    if (!ec) return true;
    const std::string what = output.empty() ? "" : "cannot write " + output.string() + ": ";
    printLine(std::string(who) + ": " + what + "cannot create folder " + folder.string() + ": " +
              ec.message());
    return false;
}

bool moveIntoLevelFolder(const fs::path& input, const fs::path& folder, std::string_view who,
                         const std::string& shownName) {
    const platform::runtime::MoveResult moved = platform::runtime::moveIntoFolder(input, folder);
    if (moved.moved()) return true;
    // The message shows the name the caller chose, not the full input path.
    printLine(std::string(who) + ": cannot move " + shownName + ": " + moved.message);
    return false;
}

// The four group tests share this lookup: case is ignored, and a name absent from kLevelGroups
// answers false.
bool isViewedGroup(std::string_view name) {
    return std::any_of(kLevelGroups.begin(), kLevelGroups.end(),
                       [&](const LevelGroup& g) { return g.viewed && strcmpiText(name, g.name); });
}

bool isExportedGroup(std::string_view name) {
    return std::any_of(kLevelGroups.begin(), kLevelGroups.end(), [&](const LevelGroup& g) {
        return g.exported && strcmpiText(name, g.name);
    });
}

bool isMergedGroup(std::string_view name) {
    return std::any_of(kLevelGroups.begin(), kLevelGroups.end(),
                       [&](const LevelGroup& g) { return g.merged && strcmpiText(name, g.name); });
}

// Each test reads its own flag, so being a product group says nothing about being viewed, exported
// or merged.
bool isProductGroup(std::string_view name) {
    return std::any_of(kLevelGroups.begin(), kLevelGroups.end(),
                       [&](const LevelGroup& g) { return g.product && strcmpiText(name, g.name); });
}

}  // namespace kelvara::levelfile
