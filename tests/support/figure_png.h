// Figures drawn by the Qt view, offscreen, written to PNG files that a test reads back.
// KELVARA_KEEP_PNG names a folder that keeps a copy of each image.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/graphics/graphics.h"
#ifdef KELVARA_QT_VIEW
#include "platform/graphics/qt/qt_view.h"
#endif

// Qt, its platform plug-in and the font libraries keep some allocations for the process. Put
// once into one file of a test program that draws with Qt.
#define KELVARA_QT_LEAK_SUPPRESSIONS                                                       \
    extern "C" const char* __lsan_default_suppressions() {                                 \
        return "leak:libQt5Core\nleak:libQt5Gui\nleak:libQt5Widgets\nleak:libqoffscreen\n" \
               "leak:libfontconfig\nleak:libfreetype\nleak:libglib-2.0\n";                 \
    }

namespace kelvara::testing {

// Why a test that draws with the Qt view is skipped in a build without it.
inline constexpr const char* kNoQtView =
    "built without the Qt view (Qt 5 widgets and QCustomPlot not found)";

inline std::filesystem::path pngOf(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / (name + ".png");
}

inline void writePng(double fig, const std::string& name) {
    platform::graphics::exportPng(fig, pngOf(name).string());
    if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
        std::filesystem::copy_file(pngOf(name), std::filesystem::path(keep) / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
}

#ifdef KELVARA_SOURCE_DIR
// Windows drawn by the Qt view offscreen, with the program's layouts; skipped in a build without
// the view. A fixture that adds to SetUp returns when IsSkipped().
class OffscreenQtTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef KELVARA_QT_VIEW
        GTEST_SKIP() << kNoQtView;
#else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::graphics::startGraphics();
        platform::graphics::qt::useQtView();
        platform::graphics::setLayoutSearchPath(
            {std::filesystem::path(KELVARA_SOURCE_DIR) / "kelvara" / "layouts"});
#endif
    }
    void TearDown() override {
        platform::graphics::stopGraphics();
    }
};
#endif

}  // namespace kelvara::testing
