/*
 * Reads and rewrites the line-based name files and turns popup contents and handles records into
 * plain names and numbers. Names lose their trailing blanks on both routes, from a file through
 * readNameList and from a control through stringList, so a popup's name can be compared directly
 * with a list row. Lookups that find nothing answer with an empty text or -1, whereas the OrFail
 * reader and replaceFileContent raise.
 */
#include "name_lists.h"

#include <filesystem>

#include "kelvara/levelfile/fixunderscore.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara::mainwin {

using platform::runtime::Value;

std::optional<std::vector<std::string>> readNameList(const std::string& path) {
    const int fid = platform::runtime::fopen(path, "r");
    if (fid < 0) return std::nullopt;
    std::vector<std::string> names;
    std::string line;
    while (platform::runtime::fgetl(fid, line)) {
        if (line.empty()) continue;
        names.push_back(platform::runtime::deblank(line));
    }
    platform::runtime::fclose(fid);
    return names;
}

std::vector<std::string> readNameListOrFail(const std::string& path) {
    auto names = readNameList(path);
    if (!names) platform::runtime::error("Zorvat:FileIO:InvalidFid", "Invalid file identifier.");
    return *names;
}

void replaceFileContent(const std::string& path, const std::string& content) {
    try {
        // Runtime errors from the writer are re-raised under the identifier readNameListOrFail
        // uses, with the path in the message.
        platform::runtime::writeWholeFile(path, content);
    } catch (const platform::runtime::RuntimeError&) {
        platform::runtime::error("Zorvat:FileIO:InvalidFid", "Unable to write file " + path + ".");
    }
}

std::vector<std::string> stringList(const Value& str) {
    std::vector<std::string> out;
    if (str.isCell()) {
        // A cell that is not text becomes an empty entry instead of being dropped, so positions
        // still agree with the control's Value.
        for (std::size_t i = 0; i < str.numel(); ++i)
            out.push_back(platform::runtime::deblank(str.cellAt(i).isChar() ? str.cellAt(i).text()
                                                                            : std::string()));
    } else if (str.isChar()) {
        for (const auto& r : str.rowTexts()) out.push_back(platform::runtime::deblank(r));
    }
    return out;
}

std::string popupName(double popup) {
    const auto names = stringList(platform::graphics::get(popup, "String"));
    const Value v = platform::graphics::get(popup, "Value");
    if (v.isEmpty() || !v.isNumberLike()) return {};
    const double pos = v.number(0);
    // Positions count from 1: with three names, 2 gives names[1], while 0 and 4 give an empty
    // name.
    if (pos < 1 || pos > static_cast<double>(names.size())) return {};
    return names[static_cast<std::size_t>(pos) - 1];
}

std::string appdataPath() {
    return platform::runtime::textOf(platform::runtime::getGlobal("APPDATA_PATH"));
}

std::string displayName(const std::string& name) {
    return fixunderscore(name);
}

double handleOf(const Value& handles, const char* tag) {
    if (!handles.isStruct() || !handles.hasField(tag)) return -1;
    const Value& h = handles.field(tag);
    return h.isNumberLike() && !h.isEmpty() ? h.number(0) : -1;
}

}  // namespace kelvara::mainwin
