#include "kelvara/levelfile/processing_level.h"

#include <optional>
#include <string>

#include "kelvara/levelfile/level_table.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

constexpr std::string_view kAttribute = "PROCESSING_LEVEL";

// The stored level as text, "" when the file states none; nullopt when the file's attributes
// cannot be read.
std::optional<std::string> storedLevel(const std::filesystem::path& path) {
    const hdf4::Result<std::optional<Value>> value = levelfile::readFileAttribute(
        path,
        [](std::string_view name) { return platform::runtime::strcmpiText(name, kAttribute); },
        levelfile::OnFailure::CarryOn, levelfile::UnreadableValue::Empty);
    if (!value) return std::nullopt;
    if (!*value) return std::string();
    const Value& level = **value;
    if (level.isChar()) return platform::runtime::strtrim(level.text());
    if (level.isNumberLike() && !level.isEmpty())
        return platform::runtime::num2str(level.number(0));
    return std::string();
}

}  // namespace

bool checkProcessingLevel(std::string_view who, const std::filesystem::path& path,
                          std::string_view expected) {
    const std::optional<std::string> stored = storedLevel(path);
    if (!stored) return true;
    const std::string name = path.filename().string();
    if (stored->empty()) {
        printLine(std::string(who) + ": " + name + " has no " + std::string(kAttribute) +
                  " attribute; read as a Level " + std::string(expected) + " file");
        return true;
    }
    if (platform::runtime::strcmpiText(*stored, expected)) return true;
    printLine(std::string(who) + ": " + name + " is a Level " + *stored + " file, not the Level " +
              std::string(expected) + " file this step reads");
    return false;
}

}  // namespace kelvara
