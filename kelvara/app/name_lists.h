// The data folder's name lists and start-up files, and the checks that keep names read from
// them or typed by a user inside the data folder. Shared by the main window's modules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/file_names.h"
#include "platform/runtime/value.h"

namespace kelvara::mainwin {

// Reads a list file: one name per line (LF or CR LF), empty lines skipped, trailing blanks
// removed. nullopt when the file cannot be opened.
std::optional<std::vector<std::string>> readNameList(const std::string& path);
// The same; a file that cannot be opened raises the runtime's invalid-identifier error.
std::vector<std::string> readNameListOrFail(const std::string& path);

// Replaces a file's content as a whole through an AtomicFile, so a failure leaves the earlier
// file as it was. Raises on failure.
void replaceFileContent(const std::string& path, const std::string& content);

// A popup's or list box's String as a list of texts without trailing blanks.
std::vector<std::string> stringList(const platform::runtime::Value& str);
// The name a popup designates: its String's entry at the first position of its Value; empty
// when Value designates none.
std::string popupName(double popup);

// The data folder (APPDATA_PATH).
std::string appdataPath();

// A file name as a progress or box text shows it (underscores escaped).
std::string displayName(const std::string& name);

// The handle a handles record holds for a tag (its first), or -1.
double handleOf(const platform::runtime::Value& handles, const char* tag);

}  // namespace kelvara::mainwin
