// A file's bytes as a text, as a test reads an output whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvara::testing {

// Empty when the file cannot be read.
inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kelvara::testing
