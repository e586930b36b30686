#include "kelvara/levelfile/processing_level.h"

#include <optional>
#include <string>

#include "kelvara/stdfuncs/hdf4file.h"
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
    const hdf4::Result<hdf4::SdId> sd = hdf4::sdStart(path.string(), hdf4::Access::Read);
    if (!sd) return std::nullopt;
    std::string level;
    for (std::int32_t index = 0;; ++index) {
        const hdf4::Result<hdf4::AttributeInfo> info = hdf4::sdAttrInfo(*sd, index);
        if (!info) break;
        if (!platform::runtime::strcmpiText(info->name, kAttribute)) continue;
        const hdf4::Result<Value> value = hdf4::sdReadAttr(*sd, index);
        if (value && value->isChar())
            level = platform::runtime::strtrim(value->text());
        else if (value && value->isNumberLike() && !value->isEmpty())
            level = platform::runtime::num2str(value->number(0));
        break;
    }
    (void)hdf4::sdEnd(*sd);
    return level;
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
