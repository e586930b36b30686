// Outside tools some tests read files with (hdp, Python with pyhdf). A test that needs one skips,
// saying which is missing, instead of passing without having looked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvara::testing {

// The file `name` in the first folder of PATH that holds it; empty when none does.
inline std::string onPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(std::string(folders.substr(0, colon))) / std::string(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return {};
}

// The Python the tests run (KELVARA_TEST_PYTHON, else /usr/bin/python3).
inline std::string testPython() {
    const char* p = std::getenv("KELVARA_TEST_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

// True when the tests' Python exists and can import `module`.
inline bool pythonHas(const std::string& module) {
    const std::string py = testPython();
    if (!std::filesystem::exists(py)) return false;
    return std::system((py + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace kelvara::testing

#define KELVARA_NEED_HDP()                                       \
    do {                                                         \
        if (kelvara::testing::onPath("hdp").empty())             \
            GTEST_SKIP() << "hdp (hdf4-tools) is not installed"; \
    } while (0)

#define KELVARA_NEED_PYHDF()                                     \
    do {                                                         \
        if (!kelvara::testing::pythonHas("pyhdf.HDF"))           \
            GTEST_SKIP() << kelvara::testing::testPython()       \
                         << " with pyhdf (python3-hdf4) is not " \
                            "installed";                         \
    } while (0)
