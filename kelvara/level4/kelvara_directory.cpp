/*
 * Turns a table's name into a path: a plain name first gets a folder put in front, then every name
 * goes through the same lookup.
 */
#include "kelvara/level4/kelvara_directory.h"

#include <filesystem>

#include "platform/runtime/builtins_files.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"

namespace kelvara {

std::string kelvaraDirectoryFile(const std::string& name) {
    std::filesystem::path path(name);
    if (platform::runtime::isPlainName(name)) {
        // Read on each call, so a later change of INSTALL_PATH takes effect.
        std::string folder =
            platform::runtime::textOf(platform::runtime::getGlobal("INSTALL_PATH"));
        if (folder.empty()) folder = platform::runtime::pwd();
        path = std::filesystem::path(folder) / name;
    }
    return platform::runtime::resolvePathCaseInsensitive(path.string());
}

}  // namespace kelvara
