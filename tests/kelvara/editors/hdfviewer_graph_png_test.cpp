// A depth graph drawn by the Qt view offscreen and exported without the window's controls.
#include "hdfviewer_graph_support.h"
#include "kelvara/editors/attributeviewer.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

class ViewerGraphPng : public ViewerGraphWindow {
  protected:
    void SetUp() override {
#ifndef KELVARA_QT_VIEW
        GTEST_SKIP() << kNoQtView;
#else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ViewerGraphWindow::SetUp();
        pg::qt::useQtView();
#endif
    }
};

// The attribute viewer as a user sees it.
class AttributeViewerPng : public OffscreenQtTest {};

#ifdef KELVARA_QT_VIEW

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
    // The graph alone: the 460 by 400 pixels of the axes with the labels beside them and the
    // title above, not the window's 800 by 560 with the room of its controls.
    const auto box = pg::pixelPosition(axes);
    EXPECT_GE(image.width(), static_cast<int>(box[2]));
    EXPECT_LE(image.width(), static_cast<int>(box[2]) + 160);
    EXPECT_GE(image.height(), static_cast<int>(box[3]));
    EXPECT_LE(image.height(), static_cast<int>(box[3]) + 100);
    // The line is drawn in the first colour of the colour order (blue), away from the image's
    // edges, where the labels stand.
    int blue = 0, atEdge = 0;
    for (int px = 0; px < image.width(); ++px)
        for (int py = 0; py < image.height(); ++py) {
            const QRgb c = image.pixel(px, py);
            const bool isBlue = qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90;
            blue += isBlue;
            atEdge += isBlue && (px < 20 || px >= image.width() - 5);
        }
    EXPECT_GT(blue, 150);
    EXPECT_EQ(atEdge, 0);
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

// Every caption fits its box.
TEST_F(AttributeViewerPng, WindowRendersWithItsTextsInTheirBoxes) {
    attributeviewer(0,
                    {Value(1.0), Value::charMatrix({"CRUISE-ID", "TIME-STAMP", "PROCESSING_LEVEL"}),
                     Value::charMatrix({"AMT15", "Wed Jun 15 10:20:30 2005", "2"}),
                     Value("Attributes for File: cast_01_L2.hdf")});
    const double fig = pg::findall(pg::kRoot, {{"Tag", Value("attributeviewer")}}).at(0);
    writePng(fig, "attributeviewer");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("attributeviewer").string())));
    const auto pos = pg::pixelPosition(fig);
    EXPECT_EQ(image.width(), static_cast<int>(pos[2]));
    for (double t : pg::findall(fig, {{"Style", Value("text")}})) {
        const Value extent = pg::get(t, "Extent");
        EXPECT_LE(extent.number(2), pg::pixelPosition(t)[2]) << rt::textOf(pg::get(t, "String"));
    }
}

// The two lists of the window as a user scrolls them: dragging the scroll bar of either, or
// turning the mouse wheel over it, shows the same rows in both.
TEST_F(AttributeViewerPng, ScrollingEitherListKeepsEachNameBesideItsValue) {
    std::vector<std::string> names, values;
    for (int i = 1; i <= 40; ++i) {
        names.push_back("ATTRIBUTE_" + std::to_string(i));
        values.push_back("value " + std::to_string(i));
    }
    attributeviewer(0, {Value(1.0), Value::charMatrix(names), Value::charMatrix(values),
                        Value("Attributes for File: cast_01_L4.hdf")});
    pg::drawnow();
    QListWidget *nameList = nullptr, *valueList = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QListWidget* l : top->findChildren<QListWidget*>())
            (l->count() && l->item(0)->text().startsWith("ATTRIBUTE") ? nameList : valueList) = l;
    ASSERT_TRUE(nameList && valueList);
    auto firstShown = [](QListWidget* l) { return l->indexAt(QPoint(1, 1)).row() + 1; };
    nameList->verticalScrollBar()->setSliderPosition(11);
    pg::drawnow();
    EXPECT_EQ(firstShown(nameList), 12);
    EXPECT_EQ(firstShown(valueList), 12);
    QWheelEvent wheel(QPointF(10, 10), QPointF(valueList->viewport()->mapToGlobal(QPoint(10, 10))),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(valueList->viewport(), &wheel);
    pg::drawnow();
    EXPECT_GT(firstShown(valueList), 12);
    EXPECT_EQ(firstShown(nameList), firstShown(valueList));
    // A row clicked in the scrolled names list is chosen beside it, the rows still in line.
    const QRect row = nameList->visualItemRect(nameList->item(firstShown(nameList) + 2));
    QMouseEvent press(QEvent::MouseButtonPress, row.center(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, row.center(), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(nameList->viewport(), &press);
    QApplication::sendEvent(nameList->viewport(), &release);
    pg::drawnow();
    ASSERT_EQ(valueList->selectedItems().size(), 1);
    EXPECT_EQ(valueList->row(valueList->selectedItems()[0]), nameList->currentRow());
    EXPECT_EQ(firstShown(nameList), firstShown(valueList));
    writePng(pg::findall(pg::kRoot, {{"Tag", Value("attributeviewer")}}).at(0),
             "attributeviewer_scrolled");
}

// The longest attribute names the level files carry fit the names list beside its scroll bar.
TEST_F(AttributeViewerPng, LongestAttributeNamesFitTheNamesList) {
    const std::vector<std::string> names{"THERMAL_RESPONSIVITY_CORRECT",
                                         "KELVARA_PARAMETERS_FILE_NAME", "PROCESSING_LEVEL"};
    attributeviewer(0, {Value(1.0), Value::charMatrix(names),
                        Value::charMatrix({"ON", "parameters.mat", "2"}), Value("Attributes")});
    const double fig = pg::findall(pg::kRoot, {{"Tag", Value("attributeviewer")}}).at(0);
    const double list = pg::findall(fig, {{"Tag", Value("attributeName")}}).at(0);
    const double probe = pg::create("uicontrol", {{"Parent", Value(fig)},
                                                  {"Style", Value("text")},
                                                  {"Visible", Value("off")},
                                                  {"FontName", pg::get(list, "FontName")},
                                                  {"FontSize", pg::get(list, "FontSize")}});
    const double scrollBar = 24;  // the vertical scroll bar and the list's frame
    for (const auto& name : names) {
        pg::set(probe, "String", Value(name));
        EXPECT_LE(pg::get(probe, "Extent").number(2) + scrollBar, pg::pixelPosition(list)[2])
            << name;
    }
}

#else

// Without the view the tests are there all the same, skipped with the reason.
TEST_F(ViewerGraphPng, ExportedGraphShowsItsLineAndNoControls) {
    GTEST_SKIP() << kNoQtView;
}
TEST_F(ViewerGraphPng, TimeGraphAndSurfaceRender) {
    GTEST_SKIP() << kNoQtView;
}
TEST_F(AttributeViewerPng, WindowRendersWithItsTextsInTheirBoxes) {
    GTEST_SKIP() << kNoQtView;
}
TEST_F(AttributeViewerPng, ScrollingEitherListKeepsEachNameBesideItsValue) {
    GTEST_SKIP() << kNoQtView;
}
TEST_F(AttributeViewerPng, LongestAttributeNamesFitTheNamesList) {
    GTEST_SKIP() << kNoQtView;
}

#endif

}  // namespace
}  // namespace kelvara::testing
