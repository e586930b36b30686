#include "kelvara/levelfile/processing_level.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

constexpr std::string_view kAttribute = "PROCESSING_LEVEL";

// Attributes the Level 2 step adds (and the later levels carry on), and those Level 3a adds.
constexpr std::array<std::string_view, 4> kLevel2Attributes = {
    "DEGLITCH_PRODAT", "DEGLITCH_REFDAT", "STRAY_LIGHT_CORRECT", "THERMAL_RESPONSIVITY_CORRECT"};
constexpr std::array<std::string_view, 5> kLevel3aAttributes = {
    "BIN_INTERVAL", "BIN_WIDTH", "TIME_INTERVAL", "TIME_WIDTH", "WAVEL_INTERP"};
// Tables the Level 2 step adds to the profiler's group.
constexpr std::array<std::string_view, 2> kLevel2Tables = {"VELOCITY", "ABS_TILT"};

// A level as the attribute states it: a text trimmed, a number as num2str writes it.
std::string levelText(const Value& level) {
    if (level.isChar()) return platform::runtime::strtrim(level.text());
    if (level.isNumberLike() && !level.isEmpty())
        return platform::runtime::num2str(level.number(0));
    return {};
}

// The file's attributes; nullopt when they cannot be read.
std::optional<levelfile::FileAttributes> attributesOf(const std::filesystem::path& path) {
    hdf4::Result<levelfile::FileAttributes> read = levelfile::readFileAttributes(
        path, levelfile::OnFailure::CarryOn, levelfile::UnreadableValue::Empty);
    if (!read) return std::nullopt;
    return std::move(read.value());
}

const Value* attribute(const levelfile::FileAttributes& attributes, std::string_view name) {
    for (const auto& [n, v] : attributes)
        if (strcmpiText(n, name)) return &v;
    return nullptr;
}

template <std::size_t N>
bool holdsAny(const levelfile::FileAttributes& attributes,
              const std::array<std::string_view, N>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return attribute(attributes, n) != nullptr; });
}

// Level 1a tables are classed by the type of the frames they were decoded from; these are the
// types of light and ancillary frames.
bool isFrameType(const std::string& cls) {
    const auto startsWith = [&](std::string_view prefix) {
        return cls.size() >= prefix.size() && strcmpiText(cls.substr(0, prefix.size()), prefix);
    };
    return startsWith("Shutter") || startsWith("Anc") || strcmpiText(cls, "LightAncCombined");
}

// How an instrument group's tables are made.
// Decoded: tables classed by frame type; Classed: classed tables of another kind (a Level 1a
// file's GPS, whose frames have no type of a light or ancillary frame, or no level's at all).
enum class GroupForm { Decoded, Classed, Calibrated, Merged, Unknown };

struct Content {
    std::vector<GroupForm> forms;  // one per instrument group with tables
    bool products = false;         // a Level 4 product's group
    bool level2Tables = false;     // the velocity or tilt table of the Level 2 step
};

// The groups of the file as their names, classes and tables show them; nullopt when the file
// cannot be opened or listed.
std::optional<Content> contentOf(const std::filesystem::path& path) {
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path);
    if (!file) return std::nullopt;
    // What cannot be read of a group or table is left out of the account; product groups are
    // told by their names alone.
    const hdf4::Result<std::vector<levelfile::Group>> groups = file->groups(
        {.wanted = [](const std::string& name) { return !levelfile::isProductGroup(name); },
         .others = true,
         .tables = true,
         .tableFields = true,
         .onFailure = levelfile::OnFailure::CarryOn});
    if (!groups) return std::nullopt;
    Content c;
    for (const levelfile::Group& group : *groups) {
        const std::string& cls = group.cls;
        if (!group.wanted) {
            c.products = true;
            continue;
        }
        if (group.tables.empty()) continue;
        bool calibrated = cls == "NONE", merged = cls.empty(), classed = true, frames = false;
        for (const levelfile::TableHead& t : group.tables) {
            const std::string& tableClass = t.cls;
            const std::vector<std::string>& fields = t.fields;
            calibrated = calibrated && (tableClass == "OPTIC" || tableClass == "ANCILLARY");
            classed = classed && !tableClass.empty();
            frames = frames || isFrameType(tableClass);
            merged = merged && tableClass.empty() && fields.size() >= 2 &&
                     strcmpiText(fields[0], "Datetag") && strcmpiText(fields[1], "Timetag2");
            c.level2Tables =
                c.level2Tables || std::any_of(kLevel2Tables.begin(), kLevel2Tables.end(),
                                              [&](std::string_view n) { return t.name == n; });
        }
        c.forms.push_back(calibrated ? GroupForm::Calibrated
                          : merged   ? GroupForm::Merged
                          : classed  ? (frames ? GroupForm::Decoded : GroupForm::Classed)
                                     : GroupForm::Unknown);
    }
    (void)file->commit();
    return c;
}

std::string levelOf(const Content& c, const levelfile::FileAttributes& attributes) {
    if (c.forms.empty()) return c.products ? "4" : "";
    // A Level 1a file is told by its light or ancillary frames; its other groups' tables are
    // classed too.
    const bool decoded = std::count(c.forms.begin(), c.forms.end(), GroupForm::Decoded) > 0;
    const GroupForm form = decoded ? GroupForm::Decoded : c.forms.front();
    if (c.products || !std::all_of(c.forms.begin(), c.forms.end(), [&](GroupForm f) {
            return f == form || (decoded && f == GroupForm::Classed);
        }))
        return {};
    switch (form) {
        case GroupForm::Decoded:
            return "1a";
        case GroupForm::Calibrated:
            return c.level2Tables || holdsAny(attributes, kLevel2Attributes) ? "2" : "1b";
        case GroupForm::Merged:
            return holdsAny(attributes, kLevel3aAttributes) ? "3a" : "2s";
        case GroupForm::Classed:
        case GroupForm::Unknown:
            return {};
    }
    return {};
}

std::string contentLevel(const std::filesystem::path& path,
                         const levelfile::FileAttributes& attributes) {
    const std::optional<Content> c = contentOf(path);
    return c ? levelOf(*c, attributes) : std::string();
}

std::string levelWords(const std::string& level) {
    return level.empty() ? "those of no level file" : "those of a Level " + level + " file";
}

// A level file of another cast under this one's name: its RAW_FILE_NAME says which it is.
bool ofItsOwnCast(std::string_view who, const std::string& name,
                  const levelfile::FileAttributes& attributes) {
    const Value* raw = attribute(attributes, "RAW_FILE_NAME");
    if (!raw || !raw->isChar()) return true;
    const std::string rawName = platform::runtime::strtrim(raw->text());
    if (rawName.empty() || levelfile::isLevelFileOf(name, rawName)) return true;
    printLine(std::string(who) + ": " + name + " was made from " + rawName +
              " (its RAW_FILE_NAME), " + "not from the cast its name says; it is not read");
    return false;
}

}  // namespace

std::string levelByContent(const std::filesystem::path& path) {
    const std::optional<levelfile::FileAttributes> attributes = attributesOf(path);
    return attributes ? contentLevel(path, *attributes) : std::string();
}

bool checkProcessingLevel(std::string_view who, const std::filesystem::path& path,
                          std::string_view expected) {
    const std::optional<levelfile::FileAttributes> attributes = attributesOf(path);
    if (!attributes) return true;
    const std::string name = path.filename().string();
    const Value* value = attribute(*attributes, kAttribute);
    const std::string stored = value ? levelText(*value) : std::string();
    const std::string wanted(expected);
    const std::string prefix = std::string(who) + ": " + name;
    if (!stored.empty() && strcmpiText(stored, wanted)) return ofItsOwnCast(who, name, *attributes);

    const std::string found = contentLevel(path, *attributes);
    if (stored.empty()) {
        const std::string missing = prefix + " has no " + std::string(kAttribute) +
                                    " attribute; its groups and tables are " + levelWords(found);
        if (found == wanted) {
            printLine(missing + ", so it is read as one");
            return ofItsOwnCast(who, name, *attributes);
        }
        printLine(missing + ", not the Level " + wanted + " file this step reads");
        return false;
    }
    if (found.empty() || strcmpiText(found, stored))
        printLine(prefix + " is a Level " + stored + " file, not the Level " + wanted +
                  " file this step reads");
    else if (found == wanted)
        printLine(prefix + " says it is a Level " + stored + " file (" + std::string(kAttribute) +
                  ") though its groups and tables are those of a Level " + wanted +
                  " file; it is not read");
    else
        printLine(prefix + " says it is a Level " + stored + " file (" + std::string(kAttribute) +
                  ") and its groups and tables are those of a Level " + found +
                  " file, not the Level " + wanted + " file this step reads");
    return false;
}

bool checkLevelFile(std::string_view who, const std::filesystem::path& path) {
    const std::optional<levelfile::FileAttributes> attributes = attributesOf(path);
    if (!attributes) return true;
    const Value* value = attribute(*attributes, kAttribute);
    const std::string stored = value ? levelText(*value) : std::string();
    // A file that states no level is taken as it is.
    if (stored.empty()) return true;
    const std::string found = contentLevel(path, *attributes);
    if (found.empty() || strcmpiText(found, stored)) return true;
    printLine(std::string(who) + ": " + path.filename().string() + " says it is a Level " + stored +
              " file (" + std::string(kAttribute) +
              ") though its groups and tables are those of a Level " + found +
              " file; it is not read");
    return false;
}

}  // namespace kelvara
