// The Qt view, offscreen. ctest runs each test in a process of its own, so the tests that need
// no application see none.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "platform/graphics/graphics.h"
#include "platform/graphics/qt/axes3d.h"
#include "platform/graphics/qt/qt_view.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class QtView : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::qt::useQtView();
        pg::setLayoutSearchPath({GRAPHICS_FIXTURES});
    }
    void TearDown() override { pg::stopGraphics(); }
};

bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

// An entry point `name` that counts its calls in `calls` (a static of the test), from 0.
void countCalls(const char* name, int& calls) {
    calls = 0;
    int* counter = &calls;
    platform::runtime::registerEntryPoint({name,
                                           [counter](int, const Args&) {
                                               ++*counter;
                                               return Results{};
                                           },
                                           -1, -1});
}

QPushButton* buttonLabelled(const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QPushButton* b : top->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

TEST_F(QtView, NoApplicationUntilAWindowIsShown) {
    // Hidden figures, layouts loaded hidden, plots and boxes in batch mode: no Qt at all.
    const double f = pg::create("figure", {{"Visible", Value("off")}});
    pg::line(Value::row({0, 1}), Value::row({0, 1}),
             {{"Parent", Value(pg::create("axes", {{"Parent", Value(f)}}))}});
    pg::loadLayout("demo_window.fig", Value::record({{"Visible", Value("off")}}));
    pg::drawnow();
    pg::waitForAllFigures();
    pg::setBatchMode(true);
    EXPECT_EQ(pg::questdlg({"?"}, "Question", {"Yes", "No"}, "Yes"), "");
    pg::setBatchMode(false);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    pg::set(f, "Visible", Value("on"));
    EXPECT_NE(QCoreApplication::instance(), nullptr);
}

TEST_F(QtView, WithoutADisplayShowingIsAClearError) {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(pg::qt::displayAvailable());
    try {
        pg::create("figure");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Cannot show a window: no display is available.");
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(QtView, PngExportShowsTheDrawnLine) {
    const double f = pg::create("figure", {{"Color", Value::row({1, 1, 1})},
                                           {"Units", Value("pixels")},
                                           {"Position", Value::row({50, 50, 400, 300})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)},
                                          {"XLim", Value::row({0, 10})},
                                          {"YLim", Value::row({0, 10})},
                                          {"XTick", Value()},
                                          {"YTick", Value()}});
    pg::line(Value::row({0, 10}), Value::row({0, 10}),
             {{"Parent", Value(ax)}, {"Color", Value("r")}, {"LineWidth", Value(4)}});
    const fs::path png =
        fs::temp_directory_path() / ("kelvara_qt_line_" + std::to_string(::getpid()) + ".png");
    pg::exportPng(f, png.string());

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    EXPECT_EQ(image.width(), 400);
    EXPECT_EQ(image.height(), 300);
    // The axes cover [0.13 0.11 0.775 0.815] of the figure; the diagonal crosses its centre.
    const auto axPx = pg::pixelPosition(ax);
    const int cx = static_cast<int>(axPx[0] + axPx[2] / 2);
    const int cy = static_cast<int>(300 - (axPx[1] + axPx[3] / 2));
    int redNearCentre = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy) redNearCentre += isRed(image.pixel(cx + dx, cy + dy));
    EXPECT_GT(redNearCentre, 0);
    int redPixels = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) redPixels += isRed(image.pixel(x, y));
    EXPECT_GT(redPixels, 300);  // a long thick diagonal
    // Off the diagonal, in the figure's margin, the figure's white.
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_FALSE(isRed(image.pixel(cx + 60, cy + 60)));
    fs::remove(png);
}

TEST_F(QtView, LayoutWindowRunsCallbacksAndRenders) {
    static std::vector<std::string> calls;
    calls.clear();
    platform::runtime::registerEntryPoint({"demo_window",
                                           [](int, const Args& a) {
                                               calls.push_back(a[0].text());
                                               return Results{};
                                           },
                                           -1, -1});
    const double fig = pg::loadLayout("demo_window.fig").handles[0];
    const double ax = pg::findall(fig, {{"Tag", Value("axesPlot")}}).at(0);
    pg::set(ax, "YScale", Value("log"));
    pg::set(ax, "YLim", Value::row({1, 1000}));
    pg::line(Value::row({0, 1}), Value::row({1, 1000}),
             {{"Parent", Value(ax)}, {"Color", Value("r")}, {"LineWidth", Value(3)}});
    pg::drawnow();

    QPushButton* save = buttonLabelled("Save");
    ASSERT_NE(save, nullptr);
    save->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"editName_CreateFcn", "cmdSave_Callback"}));

    const fs::path png =
        fs::temp_directory_path() / ("kelvara_qt_window_" + std::to_string(::getpid()) + ".png");
    pg::exportPng(fig, png.string());
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    EXPECT_EQ(image.size(), QSize(400, 300));
    int red = 0;
    for (int x = 200; x < 400; ++x)
        for (int y = 0; y < 300; ++y) red += isRed(image.pixel(x, y));
    EXPECT_GT(red, 100);  // the line, in the axes on the right half
    fs::remove(png);

    // The window's close box runs the close request, which the layout binds by name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle().contains("Demo Window")) top->close();
    EXPECT_EQ(calls.back(), "figure1_CloseRequestFcn");
    EXPECT_TRUE(pg::isHandle(fig));
}

TEST_F(QtView, SurfacesLegendsColourScalesAndDateTicksRender) {
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 300, 200})}});
    const double left =
        pg::create("axes", {{"Parent", Value(f)}, {"Position", Value::row({0.1, 0.1, 0.35, 0.8})}});
    pg::surface({Value::matrix(2, 2, {0, 1, 2, 3}), Value("Parent"), Value(left)});
    pg::colorbar(left);
    const double right =
        pg::create("axes", {{"Parent", Value(f)}, {"Position", Value::row({0.55, 0.1, 0.4, 0.8})}});
    pg::line(Value::row({738000, 738000.5}), Value::row({1, 2}),
             {{"Parent", Value(right)}, {"Color", Value("r")}});
    pg::legend(right, {"Es 412"});
    pg::datetick(right, 'x', "HH:MM");
    const fs::path png =
        fs::temp_directory_path() / ("kelvara_qt_plots_" + std::to_string(::getpid()) + ".png");
    pg::exportPng(f, png.string());
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    // The colour map spans the map's colours: blue at one end, red at the other.
    int blue = 0, red = 0;
    for (int x = 0; x < 150; ++x)
        for (int y = 0; y < 200; ++y) {
            const QRgb c = image.pixel(x, y);
            blue += qBlue(c) > 120 && qRed(c) < 60;
            red += qRed(c) > 120 && qBlue(c) < 60;
        }
    EXPECT_GT(blue, 50);
    EXPECT_GT(red, 50);
    fs::remove(png);
    EXPECT_THROW(pg::exportPng(f, "/nonexistent-folder/x.png"), RuntimeError);
}

// Tick labels carry as many decimals as the tick step needs: a large offset with a small span
// (a GPS position in ddmm.mmmm) still gives a distinct label on every tick.
TEST_F(QtView, NeighbouringTickLabelsDiffer) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 400, 300})}});
    const struct {
        double lo, hi;
    } cases[] = {{4807.0401, 4807.0409}, {0, 1}, {-0.5, 0.5}, {1e7, 1e7 + 0.02}, {0, 2e-9}};
    for (const auto& c : cases) {
        const double ax = pg::create("axes", {{"Parent", Value(f)}});
        pg::line(Value::row({0, 1}), Value::row({c.lo, c.hi}), {{"Parent", Value(ax)}});
        pg::set(ax, "YLim", Value::row({c.lo, c.hi}));
        pg::drawnow();
        QCustomPlot* plot = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QCustomPlot* p : top->findChildren<QCustomPlot*>())
                if (p->isVisible()) plot = p;
        ASSERT_NE(plot, nullptr);
        plot->replot();
        const QVector<QString> labels = plot->yAxis->tickVectorLabels();
        ASSERT_GE(labels.size(), 3) << c.lo;
        for (int i = 1; i < labels.size(); ++i)
            EXPECT_NE(labels[i - 1], labels[i]) << c.lo << " " << labels[i].toStdString();
        if (c.lo == 0 && c.hi == 1) {
            EXPECT_EQ(labels[0], "0");  // no trailing zeros
        }
        pg::deleteObject(ax);
    }
}

// A list of numbers (depths) shows each number as its own entry, without blank padding.
TEST_F(QtView, NumericListShowsOneEntryPerNumber) {
    const double f = pg::create("figure");
    pg::create("uicontrol", {{"Parent", Value(f)},
                             {"Style", Value("listbox")},
                             {"String", Value::matrix(3, 1, {1, 1.14, 12.5})}});
    pg::drawnow();
    QListWidget* widget = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<QListWidget*>()) widget = found;
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->count(), 3);
    EXPECT_EQ(widget->item(0)->text(), "1");
    EXPECT_EQ(widget->item(1)->text(), "1.14");
    EXPECT_EQ(widget->item(2)->text(), "12.5");
}

// Showing a window that is already open (a reused dialog) brings it in front of the others.
TEST_F(QtView, ShowingAnOpenWindowAgainBringsItToTheFront) {
    const double dialog = pg::create("figure", {{"Name", Value("dialog")}});
    pg::drawnow();
    const double other = pg::create("figure", {{"Name", Value("other")}});
    pg::set(other, "Visible", Value("on"));
    pg::drawnow();
    auto active = [] {
        QApplication::processEvents();
        QWidget* w = QApplication::activeWindow();
        return w ? w->windowTitle().toStdString() : std::string();
    };
    ASSERT_NE(active().find("other"), std::string::npos);
    pg::set(dialog, "Visible", Value("on"));
    pg::drawnow();
    EXPECT_NE(active().find("dialog"), std::string::npos);
}

// A selection made with the keyboard (shift and arrows, Ctrl+A) reaches the model as a click's
// does, and the list's callback runs.
TEST_F(QtView, ListSelectionFromTheKeyboardReachesTheModel) {
    static int callbacks = 0;
    countCalls("list_changed", callbacks);
    const double f = pg::create("figure");
    const double list =
        pg::create("uicontrol", {{"Parent", Value(f)},
                                 {"Style", Value("listbox")},
                                 {"Max", Value(2.0)},
                                 {"String", Value::cellstrColumn({"a.raw", "b.raw", "c.raw"})},
                                 {"Callback", Value("list_changed")}});
    pg::drawnow();
    QListWidget* widget = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<QListWidget*>()) widget = found;
    ASSERT_NE(widget, nullptr);
    widget->selectAll();
    EXPECT_EQ(pg::get(list, "Value").numbers().size(), 3u);
    EXPECT_GT(callbacks, 0);
}

// A text with more lines than its box holds scrolls instead of losing its last lines; one that
// fits shows no scroll bar.
TEST_F(QtView, TextWithMoreLinesThanItsBoxScrolls) {
    const double f = pg::create("figure");
    std::vector<std::string> heads;
    for (int i = 0; i < 40; ++i) heads.push_back(std::to_string(350 + 3 * i) + ".0");
    const auto text = [f](const std::vector<std::string>& lines, double bottom) {
        return pg::create("uicontrol", {{"Parent", Value(f)},
                                        {"Style", Value("text")},
                                        {"Units", Value("pixels")},
                                        {"Position", Value::row({10, bottom, 120, 96})},
                                        {"String", Value::cellstrColumn(lines)}});
    };
    text(heads, 10);
    text({"412.0", "443.0"}, 120);
    pg::set(f, "Visible", Value("on"));
    pg::drawnow();
    std::map<QString, bool> scrolls;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QScrollArea* area : top->findChildren<QScrollArea*>())
            if (auto* label = qobject_cast<QLabel*>(area->widget()))
                scrolls[label->text().section('\n', 0, 0)] =
                    area->verticalScrollBar()->isVisibleTo(area);
    EXPECT_EQ(scrolls, (std::map<QString, bool>{{"350.0", true}, {"412.0", false}}));
}

// A message box opens with the keyboard on its OK button, which Enter presses.
TEST_F(QtView, MessageBoxTakesTheKeyboardOnItsButton) {
    const double box = pg::msgbox({"The file was saved."}, "Saved", "none", "modal");
    pg::drawnow();
    QPushButton* ok = buttonLabelled("OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->window()->focusWidget(), ok);
    pg::deleteObject(box);
}

// A question box opens with the keyboard on its default button; its text shows a name passed
// through fixunderscore as typed, and a bare underscore unchanged.
TEST_F(QtView, QuestionBoxTakesTheKeyboardOnItsDefaultButton) {
    pg::create("figure");  // creates the application
    QString shown;
    QTimer::singleShot(50, [&] {
        QPushButton* no = buttonLabelled("No");
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(no->window()->focusWidget(), no);
        for (QLabel* l : no->window()->findChildren<QLabel*>())
            if (l->text().startsWith("Are you")) shown = l->text();
        no->click();
    });
    EXPECT_EQ(pg::questdlg({"Are you sure you want to delete Ship\\_B of my_ctx"}, "Confirm Delete",
                           {"Yes", "No"}, "No"),
              "No");
    EXPECT_EQ(shown, "Are you sure you want to delete Ship_B of my_ctx");
}

TEST_F(QtView, QuestionBoxWaitsInTheEventLoop) {
    QApplication* app = nullptr;
    pg::create("figure");  // creates the application
    app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Presses until the box answers: on a busy machine the button may not be there yet.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [] {
        if (QPushButton* no = buttonLabelled("No")) no->click();
    });
    press.start(50);
    EXPECT_EQ(pg::questdlg({"Delete the context?"}, "Confirm Delete", {"Yes", "No"}, "No"), "No");
    press.stop();
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Tag", Value("QuestionDialog")}}).size(), 0u);
}

// Without its controls the exported figure is its graph alone: the axes with their title and
// labels, nothing of the button beside them and none of the empty window around them.
TEST_F(QtView, FigureExportedWithoutItsControls) {
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 400, 300})}});
    pg::create("uicontrol", {{"Parent", Value(f)},
                             {"Style", Value("pushbutton")},
                             {"String", Value("Graph")},
                             {"Position", Value::row({300, 10, 90, 40})}});
    const double ax = pg::create(
        "axes", {{"Parent", Value(f)}, {"Position", Value::row({0.15, 0.3, 0.55, 0.6})}});
    pg::plot(ax, Value::row({0, 1}), Value::row({0, 1}), "r");
    pg::set(ax, "YDir", Value("reverse"));
    pg::set(pg::get(ax, "Title").scalarValue(), "String", Value("Es"));
    auto load = [](const fs::path& png) {
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(png.string())));
        return image;
    };
    // Pixels of a part of the image that are neither the figure's white nor the line's red.
    auto inked = [](const QImage& image, QRect part) {
        int n = 0;
        for (int x = part.left(); x <= part.right(); ++x)
            for (int y = part.top(); y <= part.bottom(); ++y)
                n += image.valid(x, y) && image.pixel(x, y) != qRgb(255, 255, 255) &&
                     !isRed(image.pixel(x, y));
        return n;
    };
    auto red = [](const QImage& image) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) n += isRed(image.pixel(x, y));
        return n;
    };
    const QRect button(300, 250, 90, 40);
    const fs::path dir = fs::temp_directory_path();
    const fs::path whole = dir / ("kelvara_qt_whole_" + std::to_string(::getpid()) + ".png");
    const fs::path bare = dir / ("kelvara_qt_bare_" + std::to_string(::getpid()) + ".png");
    pg::exportPng(f, whole.string());
    pg::exportPng(f, bare.string(), pg::FigureContent::AxesOnly);
    const QImage all = load(whole), graph = load(bare);
    EXPECT_EQ(all.size(), QSize(400, 300));
    EXPECT_GT(inked(all, button), 500);
    // The box is 220 by 180 pixels, at 60 from the left and 30 from the top; with its tick
    // labels, axis labels and title the graph is a little larger, and no larger than the
    // room between the figure's edges and the button.
    EXPECT_GE(graph.width(), 220);
    EXPECT_GE(graph.height(), 180 + 10);
    EXPECT_LE(graph.width(), 300);
    EXPECT_LE(graph.height(), 300 - 40);
    EXPECT_GT(red(graph), 100);
    // The title stands in the image: ink in its top rows above the box.
    EXPECT_GT(inked(graph, QRect(0, 0, graph.width(), 14)), 10);
    // The image is written whole: no temporary file stays beside it.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(bare.filename().string() + "."),
                  std::string::npos);
    fs::remove(whole);
    fs::remove(bare);
}

// ---- axes seen from an angle -----------------------------------------------------------------

// The figure as an exported image.
QImage exported(double fig, const char* name) {
    const fs::path png = fs::temp_directory_path() / (std::string("kelvara_qt_") + name + "_" +
                                                      std::to_string(::getpid()) + ".png");
    pg::exportPng(fig, png.string());
    QImage image;
    EXPECT_TRUE(image.load(QString::fromStdString(png.string())));
    if (const char* keep = std::getenv("KELVARA_KEEP_TEST_IMAGES"))  // a folder, to look at them
        image.save(QString(keep) + "/" + name + ".png");
    fs::remove(png);
    return image;
}

// The plot widget that shows the figure's one axes.
QCustomPlot* shownPlot() {
    QCustomPlot* plot = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QCustomPlot* p : top->findChildren<QCustomPlot*>())
            if (p->isVisible()) plot = p;
    return plot;
}

// A peak with a flat top (z = 1) in the middle of a 21 x 21 grid over [0 1] x [0 1].
Value plateauPeak() {
    std::vector<double> z(21 * 21);
    for (int c = 0; c < 21; ++c)
        for (int r = 0; r < 21; ++r) {
            const double x = c / 20.0 - 0.5, y = r / 20.0 - 0.5;
            z[c * 21 + r] = std::min(1.0, 1.6 * std::exp(-(x * x + y * y) / 0.04));
        }
    return Value::matrix(21, 21, std::move(z));
}

Value unitGrid() {
    std::vector<double> g(21);
    for (int i = 0; i < 21; ++i) g[i] = i / 20.0;
    return Value::row(g);
}

// The centre of the pixels of one colour, and how many there are.
struct Blob {
    double x = 0, y = 0;
    int n = 0;
};
Blob pixelsOf(const QImage& image, QRgb colour) {
    Blob b;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == colour) {
                b.x += x;
                b.y += y;
                ++b.n;
            }
    if (b.n) b.x /= b.n, b.y /= b.n;
    return b;
}

TEST_F(QtView, ProjectionFollowsAzimuthAndElevation) {
    const struct {
        double az, el;
        double x, y, z;
        double sx, sy, depth;
    } cases[] = {
        {0, 90, 0.5, -0.5, 0.3, 0.5, -0.5, 0.3},   // from above: the flat x-y plane
        {0, 0, 0.5, 0.2, 0.3, 0.5, 0.3, -0.2},     // from the front (negative y)
        {90, 0, 0.4, 0.2, 0.3, 0.2, 0.3, 0.4},     // from the positive x side
        {-90, 0, 0.4, 0.2, 0.3, -0.2, 0.3, -0.4},  // from the negative x side
        {0, -90, 0.5, 0.5, 0.3, 0.5, -0.5, -0.3},  // from below: y upside down
    };
    for (const auto& c : cases) {
        const platform::graphics::qt::Projection3D p(c.az, c.el);
        EXPECT_NEAR(p.screenX(c.x, c.y, c.z), c.sx, 1e-12) << c.az << " " << c.el;
        EXPECT_NEAR(p.screenY(c.x, c.y, c.z), c.sy, 1e-12) << c.az << " " << c.el;
        EXPECT_NEAR(p.depth(c.x, c.y, c.z), c.depth, 1e-12) << c.az << " " << c.el;
    }
    // The default view looks from the low-x, low-y side and from above: that corner is nearest,
    // and x runs to the right while y runs to the left into the picture.
    const platform::graphics::qt::Projection3D p(-37.5, 30);
    EXPECT_GT(p.depth(-0.5, -0.5, 0.5), p.depth(0.5, 0.5, 0.5));
    EXPECT_GT(p.depth(-0.5, -0.5, 0.5), p.depth(-0.5, -0.5, -0.5));
    EXPECT_GT(p.screenX(1, 0, 0), 0);
    EXPECT_LT(p.screenX(0, 1, 0), 0);
}

// A surface seen from the default angle stands up: the top of its peak (the colour map's last
// colour) lies well above the middle of the axes, whereas seen from straight above it is a
// flat colour map with the peak in the middle.
TEST_F(QtView, SurfaceSeenFromAnAngleStandsUp) {
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 480, 400})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    pg::surface({unitGrid(), unitGrid(), plateauPeak(), Value("Parent"), Value(ax)});
    pg::set(ax, "XLim", Value::row({0, 1}));
    pg::set(ax, "YLim", Value::row({0, 1}));
    pg::set(ax, "ZLim", Value::row({0, 1}));
    const auto px = pg::pixelPosition(ax);
    const double centreX = px[0] + px[2] / 2, centreY = 400 - (px[1] + px[3] / 2);
    const QRgb top = qRgb(128, 0, 0), bottom = qRgb(0, 0, 128);

    pg::view(ax, 3);
    pg::grid(ax, true);
    const QImage angled = exported(f, "angled");
    ASSERT_NE(shownPlot(), nullptr);
    EXPECT_NE(platform::graphics::qt::Axes3D::of(shownPlot()), nullptr);
    const Blob peak = pixelsOf(angled, top);
    EXPECT_GT(peak.n, 30);
    EXPECT_NEAR(peak.x, centreX, px[2] * 0.1);
    EXPECT_LT(peak.y, centreY - px[3] * 0.15);

    pg::view(ax, 2);
    const QImage flat = exported(f, "flat");
    EXPECT_EQ(platform::graphics::qt::Axes3D::of(shownPlot()), nullptr);
    EXPECT_NE(flat, angled);
    const Blob middle = pixelsOf(flat, top);
    EXPECT_GT(middle.n, 30);
    EXPECT_NEAR(middle.x, centreX, 3);
    EXPECT_NEAR(middle.y, centreY, 3);
    // The corners of the map hold the low end of the colour map.
    EXPECT_EQ(flat.pixel(static_cast<int>(px[0]) + 4, static_cast<int>(400 - px[1]) - 4), bottom);
}

// Lines in an axes seen from an angle are projected too: a vertical line stands upright, and
// seen from above it shrinks to a point.
TEST_F(QtView, LinesSeenFromAnAngleAreProjected) {
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 400, 300})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    pg::line(Value::row({0.5, 0.5}), Value::row({0.5, 0.5}),
             {{"Parent", Value(ax)},
              {"ZData", Value::row({0, 1})},
              {"Color", Value("r")},
              {"LineWidth", Value(3)}});
    pg::set(ax, "ZLim", Value::row({0, 1}));
    auto redSpan = [](const QImage& image) {
        QRect span;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (isRed(image.pixel(x, y))) span |= QRect(x, y, 1, 1);
        return span;
    };
    pg::view(ax, 3);
    const QRect upright = redSpan(exported(f, "line3d"));
    EXPECT_NE(platform::graphics::qt::Axes3D::of(shownPlot()), nullptr);
    EXPECT_LT(upright.width(), 8);
    EXPECT_GT(upright.height(), 60);
    pg::view(ax, 2);
    const QRect point = redSpan(exported(f, "line2d"));
    EXPECT_EQ(platform::graphics::qt::Axes3D::of(shownPlot()), nullptr);
    EXPECT_LT(point.height(), 8);
}

// While the figure's rotation mode is on, dragging in the axes turns its view in the model; a
// flat axes turns into a three-dimensional one. With the mode off a drag changes nothing.
TEST_F(QtView, DraggingTurnsTheViewOnlyInRotationMode) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 400, 300})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    pg::surface({plateauPeak(), Value("Parent"), Value(ax)});
    pg::view(ax, 3);
    auto drag = [](QPoint by) {
        pg::drawnow();
        QCustomPlot* plot = shownPlot();
        ASSERT_NE(plot, nullptr);
        const QPoint from = plot->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &press);
        // Two steps: each turns from where the drag began, not from the last step.
        for (const QPoint to : {from + by / 2, from + by}) {
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(plot, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &release);
        pg::drawnow();
        // The plot turned in place: the model's new view did not rebuild it.
        EXPECT_EQ(shownPlot(), plot);
    };
    auto view = [ax] {
        const Value v = pg::get(ax, "View");
        return std::pair{v.number(0), v.number(1)};
    };

    drag({40, 20});
    EXPECT_EQ(view(), std::pair(-37.5, 30.0));

    pg::rotate3d(f, true);
    drag({40, 20});
    EXPECT_EQ(view(), std::pair(-17.5, 20.0));
    // Elevation stops at straight above; azimuth goes round.
    drag({-400, -400});
    EXPECT_EQ(view(), std::pair(142.5, 90.0));

    pg::view(ax, 2);
    drag({20, 40});
    EXPECT_EQ(view(), std::pair(10.0, 70.0));
    EXPECT_NE(platform::graphics::qt::Axes3D::of(shownPlot()), nullptr);

    pg::rotate3d(f, false);
    drag({40, 20});
    EXPECT_EQ(view(), std::pair(10.0, 70.0));
}

// A surface far finer than the pixels (300 x 20,000) is drawn from a thinned grid, so drawing
// it stays quick.
TEST_F(QtView, LargeSurfaceDraws) {
    const std::size_t rows = 300, cols = 20000;
    std::vector<double> z(rows * cols);
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t r = 0; r < rows; ++r)
            z[c * rows + r] = std::sin(c * 0.001) * std::cos(r * 0.02);
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 500, 400})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    pg::surface({Value::matrix(rows, cols, std::move(z)), Value("Parent"), Value(ax)});
    pg::view(ax, 3);
    pg::colorbar(ax);
    const QImage image = exported(f, "large");
    int reds = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) reds += isRed(image.pixel(x, y));
    EXPECT_GT(reds, 1000);  // the crests
}

// The legend stands in the corner its position code names; the best place is a corner the
// lines leave free.
TEST_F(QtView, LegendStandsInTheCornerItsCodeNames) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 400, 300})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    // A line through the upper half, and one straight through the lower left corner (its ends
    // lie outside the lower left quarter).
    pg::plot(ax, Value::row({0, 0.5, 1}), Value::row({0.9, 0.8, 0.9}));
    pg::hold(ax, true);
    pg::plot(ax, Value::row({-0.1, 0.25}), Value::row({0.25, -0.1}));
    pg::set(ax, "YLim", Value::row({0, 1}));
    pg::set(ax, "XLim", Value::row({0, 1}));
    const struct {
        int code;
        Qt::Alignment corner;
    } cases[] = {{1, Qt::AlignTop | Qt::AlignRight},
                 {2, Qt::AlignTop | Qt::AlignLeft},
                 {3, Qt::AlignBottom | Qt::AlignLeft},
                 {4, Qt::AlignBottom | Qt::AlignRight},
                 {0, Qt::AlignBottom | Qt::AlignRight}};
    for (const auto& c : cases) {
        pg::legend(ax, {"Es"}, c.code);
        pg::drawnow();
        ASSERT_NE(shownPlot(), nullptr);
        EXPECT_EQ(shownPlot()->axisRect()->insetLayout()->insetAlignment(0), c.corner) << c.code;
    }
}

QRect boxIn(double ax, const QImage& image);

// A legend that covers no more than a small share of the box stands in it as it always did; a
// larger one stands beside the box, which narrows for it, and lists the first lines and how
// many more there are when the box's height cannot hold them all.
TEST_F(QtView, ALegendThatWouldHideTheLinesStandsBesideTheBox) {
    const struct {
        std::size_t lines;
        int location;
        bool beside;
    } cases[] = {{45, 1, true}, {45, 0, true}, {45, 3, true}, {10, 0, true}, {3, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const double f = pg::create("figure", {{"Position", Value::row({0, 0, 560, 420})}});
        const double ax = pg::create("axes", {{"Parent", Value(f)}});
        std::vector<double> y(2 * c.lines);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i / 2);
        for (std::size_t i = 0; i < c.lines; ++i)
            labels.push_back("ES at " + std::to_string(i * 2) + ".0 m");
        pg::plot(ax, Value::row({400, 700}), Value::matrix(2, c.lines, y));
        pg::legend(ax, labels, c.location);
        pg::drawnow();
        ASSERT_NE(shownPlot(), nullptr);
        QCPLegend* legend = shownPlot()->legend;
        const QRect box = shownPlot()->axisRect()->rect();
        const QRect given = boxIn(ax, QImage(560, 420, QImage::Format_RGB32));
        EXPECT_EQ(legend->font().pointSizeF(), pg::get(ax, "FontSize").scalarValue());
        EXPECT_EQ(legend->columnCount(), 1);
        if (!c.beside) {
            // As it always stood: in the box's top right corner.
            EXPECT_TRUE(box.contains(legend->outerRect()));
            const QMargins margins = shownPlot()->axisRect()->insetLayout()->margins();
            const QPoint corner = box.topRight() + QPoint(-margins.right(), margins.top());
            EXPECT_NEAR(legend->outerRect().right(), corner.x(), 1);
            EXPECT_EQ(legend->outerRect().top(), corner.y());
            EXPECT_EQ(legend->itemCount(), 3);
        } else {
            // Right of the narrowed box, within the axes' own rectangle, from its top.
            EXPECT_GT(legend->outerRect().left(), box.right());
            EXPECT_LE(legend->outerRect().right(), box.left() + given.width());
            EXPECT_EQ(legend->outerRect().top(), box.top());
            EXPECT_LE(legend->outerRect().bottom(), box.bottom());
            EXPECT_GT(box.width(), given.width() / 2);
            EXPECT_EQ(box.height(), given.height());
            const pg::LegendLayout plan = pg::legendLayout(ax);
            EXPECT_TRUE(plan.outside);
            if (c.lines == 45) {
                // The last row counts the lines not listed.
                ASSERT_GT(plan.more, 0u);
                EXPECT_LT(legend->itemCount(), 45);
                auto* last =
                    qobject_cast<QCPTextElement*>(legend->element(legend->rowCount() - 1, 0));
                ASSERT_NE(last, nullptr);
                EXPECT_EQ(last->text().toStdString(),
                          "... and " + std::to_string(45 - (legend->itemCount() - 1)) + " more");
            } else {
                EXPECT_EQ(legend->itemCount(), 10);
            }
        }
        pg::close(f);
    }
}

// Forty spectra of forty colours, labelled by depth: every one is seen over most of the box, not
// only in its legend sample.
TEST_F(QtView, FortyLinesAllShowBesideTheirLegend) {
    const double f = pg::create(
        "figure", {{"Color", Value::row({1, 1, 1})}, {"Position", Value::row({0, 0, 560, 420})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    pg::hold(ax, true);
    std::vector<QColor> colours;
    std::vector<std::string> labels;
    for (int i = 0; i < 40; ++i) {
        // Flat lines a fortieth of the range apart, each in a colour of its own.
        const QColor c = QColor::fromHsv(i * 9, 255, 140 + (i % 4) * 35);
        colours.push_back(c);
        pg::line(
            Value::row({400, 700}), Value::row({i + 0.5, i + 0.5}),
            {{"Color", Value::row({c.redF(), c.greenF(), c.blueF()})}, {"LineWidth", Value(2.0)}});
        labels.push_back("ES at " + std::to_string(2 * i) + ".0 m");
    }
    pg::set(ax, "YLim", Value::row({0, 40}));
    pg::set(ax, "XLim", Value::row({400, 700}));
    pg::legend(ax, labels);
    const QImage image = exported(f, "forty_lines");
    const QRect given = boxIn(ax, image);
    for (int i = 0; i < 40; ++i) {
        int seen = 0;
        for (int y = given.top(); y <= given.bottom(); ++y)
            for (int x = given.left(); x <= given.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                seen += std::abs(p.red() - colours[i].red()) < 12 &&
                        std::abs(p.green() - colours[i].green()) < 12 &&
                        std::abs(p.blue() - colours[i].blue()) < 12;
            }
        // A legend sample is 32 pixels long: the line itself shows over half the box at least.
        EXPECT_GT(seen, given.width() / 2 + 32) << "line " << i;
    }
}

// ---- graphs as a user reads them ---------------------------------------------------------------

// Where an axes' box stands in an image of its whole figure.
QRect boxIn(double ax, const QImage& image) {
    const auto p = pg::pixelPosition(ax);
    return QRect(static_cast<int>(std::lround(p[0])),
                 image.height() - static_cast<int>(std::lround(p[1] + p[3])),
                 static_cast<int>(std::lround(p[2])), static_cast<int>(std::lround(p[3])));
}

bool isBlue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80;
}

bool isDark(QRgb c) {
    return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
}

// Lines at the extremes of the data (the largest and the smallest K of a cast, a light level
// falling to its least value on a logarithmic axis, a constant series, a single value) are drawn
// inside the frame, where a user sees them, not on it.
TEST_F(QtView, LinesAtTheExtremesOfTheDataStandInsideTheFrame) {
    enum Shape { across, down, dot };
    struct Line {
        std::vector<double> x, y;
        bool (*colour)(QRgb);
        Shape shape;
    };
    const std::vector<double> depth = {2, 3, 4, 5};
    const struct Case {
        const char* what;
        std::vector<Line> lines;
        bool logX;
    } cases[] = {
        {"K by depth",
         {{{0.03, 0.03, 0.03, 0.03}, depth, isRed, down},
          {{0.45, 0.45, 0.45, 0.45}, depth, isBlue, down}},
         false},
        {"light on a logarithmic axis",
         {{{75, 70, 64, 59}, depth, isRed, down}, {{1300, 1300, 1300, 1300}, depth, isBlue, down}},
         true},
        {"a constant series", {{{0, 1, 2, 3}, {7, 7, 7, 7}, isRed, across}}, false},
        {"a constant series on a logarithmic axis", {{{5, 5, 5}, {1, 2, 3}, isBlue, down}}, true},
        {"one depth of one wavelength", {{{0.03}, {2}, isRed, dot}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double f = pg::create("figure", {{"Color", Value::row({1, 1, 1})},
                                               {"Position", Value::row({0, 0, 400, 300})}});
        const double ax = pg::create("axes", {{"Parent", Value(f)}, {"Box", Value("on")}});
        pg::hold(ax, true);
        for (const auto& l : c.lines)
            pg::plot(ax, Value::row(l.x), Value::row(l.y), l.colour == isRed ? "r" : "b");
        pg::set(ax, "YDir", Value("reverse"));
        if (c.logX) pg::set(ax, "XScale", Value("log"));
        const QImage image = exported(f, (std::string("extremes_") + c.what).c_str());
        const QRect box = boxIn(ax, image);
        const QRect inside = box.adjusted(2, 2, -2, -2);
        for (const auto& l : c.lines) {
            int in = 0, out = 0;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (l.colour(image.pixel(x, y))) (inside.contains(x, y) ? in : out)++;
            // Nearly from one end of the box to the other (a dot of the line's colour for a
            // single point), none of it on the frame.
            EXPECT_GT(in, l.shape == dot      ? 12
                          : l.shape == across ? 0.5 * box.width()
                                              : 0.5 * box.height())
                << l.x.front();
            EXPECT_EQ(out, 0) << l.x.front();
        }
        pg::close(f);
    }
}

// Tick labels and the axis label beside the box are drawn whole: the room left of the box grows
// to hold them, up to a control standing there, and what would not fit in that is set smaller.
TEST_F(QtView, TickAndAxisLabelsFitBesideTheBox) {
    for (const bool listBeside : {false, true}) {
        SCOPED_TRACE(listBeside ? "a list beside the box" : "room to the window's edge");
        const double f = pg::create("figure", {{"Color", Value::row({1, 1, 1})},
                                               {"Position", Value::row({0, 0, 560, 420})}});
        if (listBeside)
            pg::create("uicontrol", {{"Parent", Value(f)},
                                     {"Style", Value("listbox")},
                                     {"String", Value::cellstrColumn({"Profiler", "GPS"})},
                                     {"Position", Value::row({10, 60, 90, 320})}});
        const double ax = pg::create("axes", {{"Parent", Value(f)},
                                              {"Units", Value("pixels")},
                                              {"Position", Value::row({160, 80, 360, 300})}});
        // Day numbers with a fraction: long tick labels.
        pg::plot(ax, Value::row({0, 1}), Value::row({2005166.25, 2005166.75}));
        pg::set(pg::get(ax, "YLabel").scalarValue(), "String", Value("Date (yyyyddd)"));
        pg::set(pg::get(ax, "XLabel").scalarValue(), "String", Value("Depth (m)"));
        const QImage image = exported(f, listBeside ? "labels_beside_list" : "labels");
        QCustomPlot* plot = shownPlot();
        ASSERT_NE(plot, nullptr);
        const QRect box = boxIn(ax, image);
        const QRect widget = plot->geometry();
        EXPECT_EQ(widget.left() + plot->axisRect()->margins().left(), box.left());
        if (listBeside) {
            EXPECT_GE(widget.left(), 100);  // nothing of it under the list
        }
        // The widest tick label and the rotated axis label fit in the room left of the box.
        const QFontMetrics ticks(plot->yAxis->tickLabelFont());
        int widest = 0;
        for (const QString& l : plot->yAxis->tickVectorLabels())
            widest = std::max(widest, ticks.horizontalAdvance(l));
        ASSERT_GT(widest, 0);
        const int label = QFontMetrics(plot->yAxis->labelFont()).height();
        EXPECT_GE(box.left() - widget.left(), widest + label);
        // Drawn whole: no glyph is cut at the plot's left edge, and the axis label stands in the
        // columns left of the tick labels.
        int cut = 0, labelInk = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            cut += isDark(image.pixel(widget.left(), y));
            for (int x = widget.left(); x < box.left() - widest - 4; ++x)
                labelInk += isDark(image.pixel(x, y));
        }
        EXPECT_EQ(cut, 0);
        EXPECT_GT(labelInk, 30);
        // The fonts shrink only when the room is short.
        EXPECT_EQ(plot->yAxis->tickLabelFont().pointSizeF() < pg::get(ax, "FontSize").scalarValue(),
                  listBeside);
        pg::close(f);
    }
}

// A logarithmic axis has labels over its whole range, its lower part too, also when it spans
// less than a decade; every label reads its tick's value.
TEST_F(QtView, LogarithmicAxisIsLabelledOverItsWholeRange) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 560, 420})}});
    const struct {
        double lo, hi;
    } cases[] = {{15, 1500}, {59, 1300}, {20, 80}, {21, 29}, {0.3, 3000}, {2, 30}, {1, 1e12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi));
        const double ax = pg::create("axes", {{"Parent", Value(f)}});
        pg::semilogx(ax, Value::row({c.lo, std::sqrt(c.lo * c.hi), c.hi}), Value::row({0, 1, 2}));
        pg::drawnow();
        QCustomPlot* plot = shownPlot();
        ASSERT_NE(plot, nullptr);
        plot->replot();
        const QVector<double> ticks = plot->xAxis->tickVector();
        const QVector<QString> labels = plot->xAxis->tickVectorLabels();
        ASSERT_GE(labels.size(), 3);
        ASSERT_EQ(labels.size(), ticks.size());
        const QCPRange r = plot->xAxis->range();
        EXPECT_LE(r.lower, c.lo);
        EXPECT_GE(r.upper, c.hi);
        // A label within the lowest third of the axis as drawn.
        const double third = r.lower * std::pow(r.upper / r.lower, 1.0 / 3);
        EXPECT_LE(ticks.front(), third);
        for (int i = 0; i < labels.size(); ++i) {
            EXPECT_NEAR(labels[i].toDouble() / ticks[i], 1, 1e-5) << labels[i].toStdString();
            if (i > 0) {
                EXPECT_NE(labels[i - 1], labels[i]);
            }
        }
        pg::deleteObject(ax);
    }
}

// Among the corners and the middles of the box's sides, the best legend stands where it covers
// the fewest points of the lines: between two lines that run down the box near its sides, above
// one along its bottom, it stands at the middle of the top, covering none.
TEST_F(QtView, BestLegendCoversTheFewestPointsOfTheLines) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 560, 420})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    const Value down = Value::row({0, 0.5, 1});
    pg::plot(ax, Value::row({0.1, 0.1, 0.1}), down);
    pg::hold(ax, true);
    pg::plot(ax, Value::row({0.9, 0.9, 0.9}), down);
    pg::plot(ax, Value::row({0, 0.5, 1}), Value::row({0.1, 0.1, 0.1}));
    pg::set(ax, {{"XLim", Value::row({0, 1})}, {"YLim", Value::row({0, 1})}});
    pg::legend(ax, {"K_ED 412 (nm)", "K_ED 665 (nm)", "bottom"}, 0);
    pg::drawnow();
    QCustomPlot* plot = shownPlot();
    ASSERT_NE(plot, nullptr);
    plot->replot();
    EXPECT_EQ(plot->axisRect()->insetLayout()->insetAlignment(0), Qt::AlignTop | Qt::AlignHCenter);
    const QRect legend = plot->legend->outerRect();
    const QRect box = plot->axisRect()->rect();
    EXPECT_TRUE(box.contains(legend));
    // Sampled every pixel along each line, none of it lies under the legend.
    int covered = 0;
    for (const auto& [x0, y0, x1, y1] :
         {std::tuple{0.1, 0.0, 0.1, 1.0}, std::tuple{0.9, 0.0, 0.9, 1.0},
          std::tuple{0.0, 0.1, 1.0, 0.1}})
        for (int k = 0; k <= 1000; ++k) {
            const double t = k / 1000.0;
            const QPointF p(plot->xAxis->coordToPixel(x0 + t * (x1 - x0)),
                            plot->yAxis->coordToPixel(y0 + t * (y1 - y0)));
            covered += legend.contains(p.toPoint());
        }
    EXPECT_EQ(covered, 0);
}

// A list keeps its place while the program works on it: the row chosen stays the one the arrow
// keys move on from, one row at a time; a scroll by the user reaches the model and the list's
// ScrollFcn; new entries show from the first row; a first row set by the program is shown.
TEST_F(QtView, ListKeepsItsPlaceAndTheArrowKeysMoveOneRow) {
    static int scrolled = 0;
    countCalls("list_scrolled", scrolled);
    std::vector<std::string> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back("Group " + std::to_string(i));
    const double f = pg::create("figure");
    const double list = pg::create("uicontrol", {{"Parent", Value(f)},
                                                 {"Style", Value("listbox")},
                                                 {"Position", Value::row({10, 10, 200, 100})},
                                                 {"String", Value::cellstrColumn(rows)},
                                                 {"ScrollFcn", Value("list_scrolled")}});
    pg::drawnow();
    QListWidget* widget = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<QListWidget*>()) widget = found;
    ASSERT_NE(widget, nullptr);
    auto firstShown = [widget] { return widget->indexAt(QPoint(1, 1)).row() + 1; };
    auto value = [list] { return pg::get(list, "Value").scalarValue(); };

    // Row 20 chosen by the program is shown, and the model knows where the list stands.
    pg::set(list, "Value", Value(20.0));
    pg::drawnow();
    EXPECT_TRUE(widget->visualItemRect(widget->item(19)).intersects(widget->viewport()->rect()));
    EXPECT_EQ(pg::get(list, "ListboxTop").scalarValue(), firstShown());
    EXPECT_GT(firstShown(), 1);
    // The arrow keys go on from it, one row each, the row reached kept in sight; redrawing
    // between them changes nothing.
    widget->setFocus();
    for (const double expected : {21.0, 22.0, 21.0}) {
        QKeyEvent key(QEvent::KeyPress, expected > value() ? Qt::Key_Down : Qt::Key_Up,
                      Qt::NoModifier);
        QApplication::sendEvent(widget, &key);
        pg::drawnow();
        EXPECT_EQ(value(), expected);
        EXPECT_TRUE(widget->visualItemRect(widget->item(static_cast<int>(expected) - 1))
                        .intersects(widget->viewport()->rect()));
        EXPECT_EQ(pg::get(list, "ListboxTop").scalarValue(), firstShown());
    }
    EXPECT_EQ(scrolled, 0);
    // The user drags the scroll bar: the model follows and the list's ScrollFcn runs.
    widget->verticalScrollBar()->setSliderPosition(4);
    EXPECT_EQ(firstShown(), 5);
    EXPECT_EQ(pg::get(list, "ListboxTop").scalarValue(), 5);
    EXPECT_EQ(scrolled, 1);
    // A redraw keeps that place though the chosen row is out of sight.
    pg::set(list, "Enable", Value("on"));
    pg::drawnow();
    EXPECT_EQ(firstShown(), 5);
    // The program shows row 30 first.
    pg::set(list, "ListboxTop", Value(30.0));
    pg::drawnow();
    EXPECT_EQ(firstShown(), 30);
    // New entries show from the first.
    rows.push_back("Group 41");
    pg::set(list, {{"String", Value::cellstrColumn(rows)}, {"Value", Value(1.0)}});
    pg::drawnow();
    EXPECT_EQ(firstShown(), 1);
    EXPECT_EQ(pg::get(list, "ListboxTop").scalarValue(), 1);
    EXPECT_EQ(scrolled, 1);
}

}  // namespace
