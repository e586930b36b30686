// A depth graph drawn by the Qt view offscreen and exported without the window's controls.
#include <QImage>

#include "hdfviewer_graph_support.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

class ViewerGraphPng : public ViewerGraphWindow {
  protected:
    void SetUp() override {
#ifndef KELVARA_QT_VIEW
        GTEST_SKIP() << "built without the Qt view";
#else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ViewerGraphWindow::SetUp();
        pg::qt::useQtView();
#endif
    }
};

TEST_F(ViewerGraphPng, ExportedGraphShowsItsLineAndNoControls) {
    GraphDataFields g;
    g.name = "ES";
    g.instrumentType = "Profiler";
    g.data = Value::column({1, 2, 3, 4, 5});
    g.depth = Value::column({0, 5, 10, 15, 20});
    g.units = Value::cellstrRow({"uW/cm^2/nm"});
    setGraphData(g);
    list("listboxIndVar", {"Depth"}, {1});
    list("listboxRangeIndVar", {"0", "5", "10", "15", "20"}, {1, 2, 3, 4, 5});
    list("listboxRangeDepVar", {"412"}, {1});
    set("checkboxGrid", 1);
    graph();
    const auto png = pngOf("viewer_depth_graph");
    pg::exportPng(fig, png.string(), pg::FigureContent::AxesOnly);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    const auto pos = pg::pixelPosition(fig);
    EXPECT_EQ(image.width(), static_cast<int>(pos[2]));
    // The line is drawn in the first colour of the colour order (blue), inside the axes.
    int blue = 0, outside = 0;
    for (int px = 0; px < image.width(); ++px)
        for (int py = 0; py < image.height(); ++py) {
            const QRgb c = image.pixel(px, py);
            const bool isBlue = qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90;
            blue += isBlue;
            outside += isBlue && px < 280;  // where the controls stand in the window
        }
    EXPECT_GT(blue, 150);
    EXPECT_EQ(outside, 0);
    if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// A time graph with its date ticks, and a surface with its colour bar, render too.
TEST_F(ViewerGraphPng, TimeGraphAndSurfaceRender) {
    GraphDataFields g;
    g.name = "LU";
    g.instrumentType = "Profiler";
    g.data = Value::matrix(3, 3, {1, 10, 100, 2, 20, 200, 3, 30, 300});
    g.depth = Value::column({1, 2, 3});
    g.timetag2 = Value::column({100000000, 100500000, 101000000});
    g.datetag = Value::column({2005166, 2005166, 2005166});
    g.units = Value::cellstrRow({"uW/cm^2/nm/sr", "uW/cm^2/nm/sr", "uW/cm^2/nm/sr"});
    setGraphData(g);
    list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {2});
    list("listboxRangeIndVar", {"10:00:00", "10:05:00", "10:10:00"}, {1, 2, 3});
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2, 3});
    graph();
    for (const char* name : {"viewer_time_graph", "viewer_surface"}) {
        if (std::string(name) == "viewer_surface") {
            choose2D(false);
            list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {1});
            list("listboxRangeIndVar", {"1", "2", "3"}, {1, 2, 3});
            graph();
        }
        const auto png = pngOf(name);
        pg::exportPng(fig, png.string(), pg::FigureContent::AxesOnly);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
        int coloured = 0;
        for (int px = 0; px < image.width(); ++px)
            for (int py = 0; py < image.height(); ++py) {
                const QRgb c = image.pixel(px, py);
                coloured += std::abs(qRed(c) - qBlue(c)) > 100;
            }
        EXPECT_GT(coloured, 200) << name;
        if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
            std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace kelvara::testing
