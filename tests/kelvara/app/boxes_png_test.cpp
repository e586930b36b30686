// The progress window and the standard boxes as the Qt view draws them, offscreen: the
// progress text stands above the bar, and every box holds its whole text.
#include <cstdlib>

#include "kelvara/app/main_window.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/runtime/builtins_text.h"
#include "tests/support/figure_png.h"
#include "window_test_support.h"
#ifdef KELVARA_QT_VIEW
#include <QImage>

#include "platform/graphics/qt/qt_view.h"
#endif

namespace kelvara::testing {
namespace {

#ifdef KELVARA_QT_VIEW

class BoxesPng : public WindowTest {
  protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        WindowTest::SetUp();
        pg::qt::useQtView();
    }
    QImage render(double fig, const std::string& name) {
        const fs::path png = root_ / (name + ".png");
        pg::exportPng(fig, png.string());
        if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
            fs::copy_file(png, fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(png.string())));
        return image;
    }
    // Image rows and columns of an object's rectangle in its figure.
    struct Box {
        int left, top, right, bottom;  // right and bottom excluded
    };
    static Box boxOf(double h, int imageHeight) {
        const auto p = pg::pixelPosition(h);
        const int left = static_cast<int>(std::lround(p[0]));
        const int top = static_cast<int>(std::lround(imageHeight - p[1] - p[3]));
        return {left, top, left + static_cast<int>(std::lround(p[2])),
                top + static_cast<int>(std::lround(p[3]))};
    }
    static bool dark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110; }
    static bool red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
    static int darkIn(const QImage& image, Box b) {
        int n = 0;
        for (int y = std::max(0, b.top); y < std::min(image.height(), b.bottom); ++y)
            for (int x = std::max(0, b.left); x < std::min(image.width(), b.right); ++x)
                n += dark(image.pixel(x, y));
        return n;
    }
};

TEST_F(BoxesPng, ProgressTextStandsAboveTheBar) {
    const double f = kelvara::waitbar(1, {Value(0.0), Value("Processing")}).at(0).scalarValue();
    kelvara::waitbar(
        0, {Value(0.4), Value(f), Value("Level 1a processing File: cast\\_01\\_100000.raw")});
    const double ax = pg::findall(f, {{"Type", Value("axes")}}).at(0);
    const QImage image = render(f, "waitbar");
    ASSERT_FALSE(image.isNull());
    const Box bar = boxOf(ax, image.height());
    // Inside the frame only the red fill and the white rest: no text, no tick marks.
    const Box inside = {bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    EXPECT_EQ(darkIn(image, inside), 0);
    int redColumns = 0;
    for (int x = inside.left; x < inside.right; ++x)
        redColumns += red(image.pixel(x, (bar.top + bar.bottom) / 2));
    EXPECT_NEAR(redColumns, 0.4 * (bar.right - bar.left), 4);
    // The text is drawn in the band above the bar.
    EXPECT_GT(darkIn(image, {0, bar.top - 30, image.width(), bar.top - 1}), 40);
}

TEST_F(BoxesPng, EveryStandardBoxHoldsItsWholeText) {
    const std::vector<std::string> texts = {
        "Are you sure you want to delete SimStar Coastal Shelf Deployment 2026?",
        "Unable to find any valid files in the chosen directory.",
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"};
    for (const std::string icon : {"none", "error", "warn", "help"}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(icon + ": " + text);
            const double box = pg::msgbox({text}, "Box", icon);
            const double label = pg::findall(box, {{"Tag", Value("MessageBox")}}).at(0);
            const QImage image = render(box, "msgbox_" + icon);
            const Box area = boxOf(label, image.height());
            ASSERT_GT(darkIn(image, area), 0);
            // The ink ends before the control's right edge: the last word is whole.
            EXPECT_EQ(darkIn(image, {area.right - 3, area.top, area.right, area.bottom}), 0);
            pg::deleteObject(box);
        }
    }
}

// A push button's caption in the font it is drawn in, with the button's own padding, fits.
TEST_F(BoxesPng, EveryLayoutButtonHoldsItsCaption) {
    pg::create("figure");  // starts the toolkit, whose fonts measure the captions
    for (const auto& entry : fs::directory_iterator(layoutFolder())) {
        if (entry.path().extension() != ".fig") continue;
        const auto loaded = pg::loadLayout(entry.path().filename().string(),
                                           Value::record({{"Visible", Value("off")}}));
        for (double b : pg::findall(loaded.handles.front(), {{"Style", Value("pushbutton")}})) {
            const std::string caption = pg::get(b, "String").text();
            pg::set(b, "Units", Value("pixels"));
            const double needed = pg::get(b, "Extent").number(2) + 12;
            EXPECT_LE(needed, pg::pixelPosition(b)[2])
                << entry.path().filename() << ": \"" << caption << "\"";
        }
        pg::deleteObject(loaded.handles.front());
    }
}

// The help texts ship beside the program and open in the text window's fixed-width font.
TEST_F(BoxesPng, HelpTextsOpenBesideTheProgramInAFixedWidthFont) {
    pg::create("figure");  // starts the toolkit, whose fonts measure the rows
    const auto narrow = pg::view().measureText({"iiiiiiiiii"}, "FixedWidth", 8);
    const auto wide = pg::view().measureText({"WWWWWWWWWW"}, "FixedWidth", 8);
    EXPECT_DOUBLE_EQ(narrow.width, wide.width);
    const double charPx =
        wide.width / 10 * pg::get(pg::kRoot, "ScreenPixelsPerInch").number(0) / 72;

    rt::setGlobal("INSTALL_PATH", Value(fs::path(KELVARA_EXE).parent_path().string()));
    for (const auto& [file, title] :
         {std::pair<const char*, const char*>{"definitions.txt", "Kelvara Definitions"},
          {"revisions.txt", "Kelvara Revision History"}}) {
        SCOPED_TRACE(file);
        localDisplayTextFile(file, title);
        const double window = pg::findall(pg::kRoot, {{"Tag", Value("displayText")}}).at(0);
        EXPECT_EQ(pg::get(window, "Name").text(), title);
        const double list = pg::findall(window, {{"Tag", Value("listBox")}}).at(0);
        EXPECT_EQ(pg::get(list, "FontName").text(), "FixedWidth");
        const auto rows = pg::get(list, "String").rowTexts();
        EXPECT_GT(rows.size(), 10u);
        std::size_t longest = 0;
        for (const auto& row : rows) longest = std::max(longest, rt::deblank(row).size());
        // The longest row, with room for the list's frame and scroll bar.
        EXPECT_LE(static_cast<double>(longest) * charPx + 24, pg::pixelPosition(list)[2]);
        render(window, std::string("help_") + file);
        pg::deleteObject(window);
    }
}

// Buttons are drawn in their BackgroundColor: the state rules colour buttons that are on and off.
TEST_F(BoxesPng, ButtonsShowTheirBackgroundColour) {
    const double f = pg::create(
        "figure", {{"Units", Value("pixels")}, {"Position", Value::row({100, 100, 220, 60})}});
    const auto button = [f](double left, std::vector<double> rgb) {
        return pg::create("uicontrol", {{"Parent", Value(f)},
                                        {"Style", Value("pushbutton")},
                                        {"Units", Value("pixels")},
                                        {"Position", Value::row({left, 15, 90, 30})},
                                        {"String", Value("")},
                                        {"BackgroundColor", Value::row(std::move(rgb))}});
    };
    const double reddish = button(10, {0.9, 0.2, 0.2});
    const double bluish = button(120, {0.2, 0.2, 0.9});
    const QImage image = render(f, "buttons");
    const auto centre = [&](double b) {
        const Box r = boxOf(b, image.height());
        return image.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    EXPECT_GT(qRed(centre(reddish)), qBlue(centre(reddish)) + 80);
    EXPECT_GT(qBlue(centre(bluish)), qRed(centre(bluish)) + 80);
}

#else

// Without the view the tests are there all the same, skipped with the reason.
TEST(BoxesPng, ProgressTextStandsAboveTheBar) {
    GTEST_SKIP() << kNoQtView;
}
TEST(BoxesPng, EveryStandardBoxHoldsItsWholeText) {
    GTEST_SKIP() << kNoQtView;
}
TEST(BoxesPng, EveryLayoutButtonHoldsItsCaption) {
    GTEST_SKIP() << kNoQtView;
}
TEST(BoxesPng, HelpTextsOpenBesideTheProgramInAFixedWidthFont) {
    GTEST_SKIP() << kNoQtView;
}
TEST(BoxesPng, ButtonsShowTheirBackgroundColour) {
    GTEST_SKIP() << kNoQtView;
}

#endif

}  // namespace
}  // namespace kelvara::testing
