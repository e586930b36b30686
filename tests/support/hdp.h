// hdp (hdf4-tools), the independent reader of level files: tests that use it skip visibly
// without it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelvara::testing {

// hdp (hdf4-tools) on PATH: the tests that read files with it skip visibly without it.
inline bool hdpAvailable() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/hdp").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
inline constexpr const char* kNoHdp = "hdp (hdf4-tools) is not installed";

}  // namespace kelvara::testing
