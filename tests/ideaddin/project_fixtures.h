// Files for the add-in's tests: a folder of their own per test, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ideaddin::testing {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("ideaddin-" + name + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Lines as a Windows text file writes them.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A version 6 project file with the lines the updater looks for and one ordinary source group.
inline std::vector<std::string> sampleProject(const std::string& version = "6.00") {
    return {"# Project File - Name=\"demo\"",
            "# Generated Build File, Format Version " + version,
            "# PROP BASE Output_Dir \"Release\"",
            "# PROP Output_Dir \"Release\"",
            "# ADD BASE CPP /nologo",
            "# ADD CPP /nologo /W3 /Yu\"stdafx.h\"",
            "# ADD LINK32 kernel32.lib /nologo",
            "# Begin Target",
            "# Name \"demo\"",
            "# Begin Group \"Source Files\"",
            "# Begin Source File",
            "SOURCE=.\\main.cpp",
            "# End Source File",
            "# End Group",
            "# End Target",
            "# End Project"};
}

}  // namespace ideaddin::testing
