/*
 * Stores the add-in's settings as five text lines that are known by position alone, so the order
 * and the words the writer uses must stay in step with those the reader compares.
 */
#include "ideaddin/settings.h"

#include <fstream>

#include "platform/runtime/atomic_file.h"

namespace ideaddin {

bool ReadSettings(ProjectSettings& settings, const std::filesystem::path& projectFolder) {
    std::ifstream in(projectFolder / kSettingsFileName, std::ios::binary);
    if (!in) return false;
    std::string lines[5];
    // Whole lines, whatever their length, so that a long first line cannot shift the others.
    for (auto& line : lines) {
        if (!std::getline(in, line)) break;
        // The stream is binary, so the "\r" of each written "\r\n" is still here; left on, "QG\r"
        // would not equal "QG" and the flag would read as false.
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    settings.targetKind = lines[0];
    settings.graphics = lines[1] == "QG";
    settings.main = lines[2] == "ADDMAIN";
    settings.cpp = lines[3] == "CPP";
    settings.debug = lines[4] == "DEBUG";
    return true;
}

Failure WriteSettings(const ProjectSettings& settings, const std::filesystem::path& projectFolder) {
    // targetKind must hold no line break, or the four flags after it would be read from the wrong
    // lines.
    const std::string text = settings.targetKind + "\r\n" + (settings.graphics ? "QG" : "NOQG") +
                             "\r\n" + (settings.main ? "ADDMAIN" : "NOMAIN") + "\r\n" +
                             (settings.cpp ? "CPP" : "C") + "\r\n" +
                             (settings.debug ? "DEBUG" : "RELEASE") + "\r\n";
    const auto path = projectFolder / kSettingsFileName;
    try {
        platform::runtime::writeWholeFile(path, text);
    } catch (const std::exception&) {
        return "could not open " + path.string() + " for writing";
    }
    return std::nullopt;
}

}  // namespace ideaddin
