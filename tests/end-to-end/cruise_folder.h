// What a batch run leaves in a cruise folder, read by outside tools, so that two runs' folders
// can be compared file by file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace kelvara::testing {

namespace cruise_detail {
inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
}  // namespace cruise_detail

// What a run leaves in a cruise folder, read by an outside tool for level files: every file by
// its path, with its contents but the moment it was made. Hidden entries are listed apart.
struct Cruise {
    std::map<std::string, std::string> files;
    std::vector<std::string> hidden;
};

// A level file as hdp dumps its tables, table by table: the creation time and the library's
// numbering of the tables left out. Every attribute is compared, the surface distance Level 4
// states among them, whichever process ran the steps before.
inline std::string levelFileDump(const std::filesystem::path& file) {
    using cruise_detail::has;
    std::istringstream dump(runProgram(onPath("hdp"), {"dumpvd", file.string()}).output);
    std::string out, table, line;
    const auto endTable = [&] {
        out += table + "\n";
        table.clear();
    };
    bool creationTime = false;
    while (std::getline(dump, line)) {
        if (line.starts_with("File name:") || line.starts_with("Vdata:") || has(line, "tag = "))
            continue;
        if (line.empty()) {
            endTable();
            continue;
        }
        if (has(line, "name = FILE_CREATION_TIME;")) creationTime = true;
        if (creationTime && line.starts_with("0 ")) {
            line = "(creation time)";
            creationTime = false;
        }
        table += line + "\n";
    }
    endTable();
    return out;
}

// A text table, its creation-time line left out.
inline std::string textTable(const std::filesystem::path& file) {
    using cruise_detail::has;
    std::istringstream in(fileContents(file));
    std::string out, line;
    while (std::getline(in, line))
        if (!has(line, "FILE_CREATION_TIME")) out += line + "\n";
    return out;
}

inline Cruise cruiseOf(const std::filesystem::path& root) {
    Cruise c;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        if (name.starts_with(".")) {
            c.hidden.push_back(rel);
        } else if (e.is_regular_file()) {
            c.files[rel] = name.ends_with(".hdf")   ? levelFileDump(e.path())
                           : name.ends_with(".dat") ? textTable(e.path())
                                                    : fileContents(e.path());
        }
    }
    std::sort(c.hidden.begin(), c.hidden.end());
    return c;
}

// The paths where two cruise folders differ.
inline std::vector<std::string> differences(const Cruise& a, const Cruise& b) {
    std::vector<std::string> out;
    for (const auto& [path, text] : a.files) {
        const auto it = b.files.find(path);
        if (it == b.files.end() || it->second != text) out.push_back(path);
    }
    for (const auto& [path, text] : b.files)
        if (!a.files.count(path)) out.push_back(path);
    return out;
}

}  // namespace kelvara::testing
