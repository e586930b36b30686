// A scratch folder for context files and a stand-in for the boxes and the progress bar.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelvara/calfiles/context_ui.h"
#include "platform/runtime/globals.h"

namespace calfiles_test {

// Writes each box and progress call as one line of text. The log is not owned and must outlive
// this object.
struct RecordingUi : kelvara::calfiles::ContextUi {
    std::vector<std::string>* log;
    explicit RecordingUi(std::vector<std::string>* l) : log(l) {}
    void errorBox(const std::string& title, const std::string& message, bool wait) override {
        log->push_back("box " + title + ": " + message + (wait ? " (waits)" : ""));
    }
    double waitbarOpen(double x, const std::string& text) override {
        // std::to_string gives six decimals, so 0.5 is logged as "0.500000".
        log->push_back("open " + std::to_string(x) + " '" + text + "'");
        // A fixed handle, so that later lines read "move 7 ..." and "close 7" when the caller
        // passes back what it was given.
        return 7;
    }
    void waitbarMove(double h, double x, const std::string* text) override {
        // Without text only handle and position are logged.
        log->push_back("move " + std::to_string(static_cast<int>(h)) + " " + std::to_string(x) +
                       (text ? " '" + *text + "'" : ""));
    }
    void waitbarClose(double h) override {
        log->push_back("close " + std::to_string(static_cast<int>(h)));
    }
};

class ContextFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kelvara_calfiles_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Clearing comes first, or GUI_ENABLE would be lost again.
        platform::runtime::clearGlobals();
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        // The recorder points into this fixture's `ui`, so the previous interface is kept and must
        // be put back before the fixture dies.
        previousUi = kelvara::calfiles::setContextUi(std::make_unique<RecordingUi>(&ui));
    }
    void TearDown() override {
        kelvara::calfiles::setContextUi(std::move(previousUi));
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps tabs and line ends exactly as the test wrote them; an existing file is
        // replaced.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string folder() const { return dir.string(); }

    std::filesystem::path dir;
    std::vector<std::string> ui;
    // Owns the replaced interface between SetUp and TearDown.
    std::unique_ptr<kelvara::calfiles::ContextUi> previousUi;
};

}  // namespace calfiles_test
