// What tests read back from the files a run left.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvara::testing {

// The bytes of a file; empty when it cannot be read.
inline std::string fileContents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kelvara::testing
