// The main window's chain run headless in this process on a data folder of the test's: graphics
// started with the scripted user, the source tree's layouts, APPDATA, the working folder and the
// program's globals set for the session and put back when it ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"

namespace kelvara::testing {

class WindowSession {
  public:
    WindowSession(const std::filesystem::path& appdata, const std::filesystem::path& workFolder) {
        namespace pg = platform::graphics;
        // The window's run sets the program's globals; the tests after this one in the same
        // process find them as they were before it.
        for (const std::string& name : platform::runtime::globalNames())
            savedGlobals_.emplace_back(name, platform::runtime::getGlobal(name));
        platform::runtime::clearGlobals();
        pg::startGraphics();
        pg::setBatchMode(false);
        pg::scriptedUser().clear();
        pg::setLayoutSearchPath(
            {std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "kelvara" /
             "layouts"});
        platform::runtime::setGlobal("KELVARA_VERSION",
                                     platform::runtime::Value("Kelvara 8.0-RC5"));
        if (const char* old = std::getenv("APPDATA")) savedAppdata_ = old;
        setenv("APPDATA", appdata.c_str(), 1);
        savedWork_ = std::filesystem::current_path();
        std::filesystem::current_path(workFolder);
    }
    ~WindowSession() {
        platform::graphics::scriptedUser().clear();
        platform::graphics::stopGraphics();
        std::filesystem::current_path(savedWork_);
        platform::runtime::clearGlobals();
        for (auto& [name, value] : savedGlobals_) platform::runtime::setGlobal(name, value);
        if (savedAppdata_)
            setenv("APPDATA", savedAppdata_->c_str(), 1);
        else
            unsetenv("APPDATA");
    }
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

  private:
    std::vector<std::pair<std::string, platform::runtime::Value>> savedGlobals_;
    std::optional<std::string> savedAppdata_;
    std::filesystem::path savedWork_;
};

}  // namespace kelvara::testing
