// The level-file viewer drawn by the Qt view offscreen: Save As through the real save dialog
// writes the graph without the window's controls.
#include "kelvara/editors/hdfviewer.h"
#include "platform/runtime/globals.h"
#include "tests/kelvara/editors/hdfviewer_window_support.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

#ifdef KELVARA_QT_VIEW

class ViewerPng : public OffscreenQtTest {
  protected:
    void SetUp() override {
        OffscreenQtTest::SetUp();
        if (IsSkipped()) return;
        folder = fs::temp_directory_path() / ("kelvara_viewer_png_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        rt::clearGlobals();
        rt::setGlobal("LAST_PATH", Value(folder.string()));
    }
    void TearDown() override {
        answering.reset();
        OffscreenQtTest::TearDown();
        fs::remove_all(folder);
    }
    static double viewer() {
        const auto f = pg::findall(pg::kRoot, {{"Tag", Value("hdfViewer")}});
        return f.size() == 1 ? f.front() : -1;
    }
    static double control(const char* tag) {
        return pg::findall(viewer(), {{"Tag", Value(tag)}}).at(0);
    }
    // Answers the save dialogs the toolkit shows with a name in `folder`, once the dialog has
    // taken the name in (it reads its folder in the background).
    void answerSaveDialogsWith(const std::string& name) {
        answering = std::make_unique<QTimer>();
        const QString path = QString::fromStdString((folder / name).string());
        QObject::connect(answering.get(), &QTimer::timeout, [path] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                dialog->selectFile(path);
                if (dialog->selectedFiles().value(0) == path)
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        answering->start(20);
    }
    // Pixels of the image close to a colour.
    static int pixelsLike(const QImage& image, QColor c) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 &&
                    std::abs(p.blue() - c.blue()) < 40)
                    ++n;
            }
        return n;
    }
    fs::path folder;
    std::unique_ptr<QTimer> answering;
};

TEST_F(ViewerPng, SaveAsWritesTheGraphWithoutTheControls) {
    hdfviewer(0, {});
    ASSERT_NE(viewer(), -1);
    pg::setappdata(viewer(), "file", Value::record({{"name", Value("cast_L2.hdf")}}));
    pg::line(Value::row({0, 1, 2, 3}), Value::row({0, 3, 1, 2}),
             {{"Parent", Value(control("viewerAxes"))},
              {"Color", Value::row({1, 0, 0})},
              {"LineWidth", Value(3.0)}});
    answerSaveDialogsWith("graph.png");
    pg::runCallback(control("menuFileSaveAs"), "Callback");
    const fs::path written = folder / "graph.png";
    ASSERT_TRUE(fs::exists(written));
    QImage image(QString::fromStdString(written.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(pixelsLike(image, QColor(255, 0, 0)), 200);
    // The graph area alone: the axes' box with its labels, none of the window's controls
    // beside and below it, nor the empty room around them.
    const auto box = pg::pixelPosition(control("viewerAxes"));
    const auto window = pg::pixelPosition(viewer());
    EXPECT_GE(image.width(), static_cast<int>(box[2]));
    EXPECT_LT(image.width(), static_cast<int>(window[2] - box[0] + 120));
    EXPECT_GE(image.height(), static_cast<int>(box[3]));
    EXPECT_LT(image.height(), static_cast<int>(box[3] + 100));
    // The axes' white fills most of it (the window's grey only its labels' margins).
    EXPECT_GT(pixelsLike(image, QColor(Qt::white)), image.width() * image.height() / 2);
    // Nothing but the image was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
        fs::copy_file(written, fs::path(keep) / "hdfviewer_saveas.png",
                      fs::copy_options::overwrite_existing);
    pg::deleteObject(viewer());
}

TEST_F(ViewerPng, AViewerWithADepthGraphRenders) {
    writeProfilerFile(folder / "cast01_L1b.hdf");
    hdfviewer(0, {});
    ASSERT_NE(viewer(), -1);
    pg::set(control("popupFileSelector"),
            {{"String", Value::cellstrRow({"cast01_L1b.hdf"})}, {"Value", Value(1.0)}});
    pg::runCallback(control("popupFileSelector"), "Callback");
    ASSERT_EQ(pg::get(control("listboxIndVar"), "String").rowText(0).substr(0, 5), "Depth");
    // Every depth, both wavelengths.
    pg::set(control("checkboxAllFieldsIndVar"), "Value", Value(1.0));
    pg::runCallback(control("checkboxAllFieldsIndVar"), "Callback");
    pg::set(control("listboxRangeDepVar"), "Value", Value::row({1, 2}));
    pg::runCallback(control("cmdGraph"), "Callback");
    const double axes = control("viewerAxes");
    ASSERT_EQ(pg::findall(axes, {{"Type", Value("line")}}).size(), 2u);
    EXPECT_EQ(pg::get(axes, "YDir").text(), "reverse");
    // Every caption fits its box at the view's metrics, the loaded file's labels included
    // (check boxes and radio buttons leave room for their mark).
    for (const char* style : {"text", "checkbox", "radiobutton", "pushbutton"})
        for (double t : pg::findall(viewer(), {{"Style", Value(style)}})) {
            const double mark =
                std::string(style) == "checkbox" || std::string(style) == "radiobutton" ? 20 : 0;
            EXPECT_LE(pg::get(t, "Extent").number(2) + mark, pg::pixelPosition(t)[2])
                << rt::textOf(pg::get(t, "String"));
        }
    writePng(viewer(), "hdfviewer_depth_graph");
    QImage image(QString::fromStdString(pngOf("hdfviewer_depth_graph").string()));
    ASSERT_FALSE(image.isNull());
    // Qt 5's offscreen screen is 800 by 600 pixels, so the window is cut to it.
    EXPECT_GE(image.width(), 700);
    EXPECT_GT(pixelsLike(image, QColor(0, 0, 255)), 50);  // the first line of the colour order
    pg::deleteObject(viewer());
}

// The sensor-group list with the keyboard: a group clicked, then the arrow keys move one group
// down or up from it, and the tables of the group reached follow; the program's rebuilding of
// the other lists in between does not send the keys back to the first group.
TEST_F(ViewerPng, ArrowKeysInTheGroupListMoveOneGroup) {
    writeProfilerFile(folder / "cast01_L1b.hdf", true);
    hdfviewer(0, {});
    ASSERT_NE(viewer(), -1);
    pg::set(control("popupFileSelector"),
            {{"String", Value::cellstrRow({"cast01_L1b.hdf"})}, {"Value", Value(1.0)}});
    pg::runCallback(control("popupFileSelector"), "Callback");
    pg::drawnow();
    QListWidget* groups = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QListWidget* l : top->findChildren<QListWidget*>())
            if (l->count() == 3 && l->item(1)->text().trimmed() == "Reference") groups = l;
    ASSERT_NE(groups, nullptr);
    const QPoint second = groups->visualItemRect(groups->item(1)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, second, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(groups->viewport(), &click);
    }
    pg::drawnow();
    ASSERT_EQ(pg::get(control("listboxGroups"), "Value").scalarValue(), 2);
    const struct {
        Qt::Key key;
        double group;
        const char* firstTable;
    } steps[] = {{Qt::Key_Down, 3, "LATPOS"}, {Qt::Key_Up, 2, "ES_REF"}, {Qt::Key_Up, 1, "ES"}};
    for (const auto& step : steps) {
        QKeyEvent key(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(groups, &key);
        pg::drawnow();
        EXPECT_EQ(pg::get(control("listboxGroups"), "Value").scalarValue(), step.group);
        EXPECT_EQ(rt::deblank(pg::get(control("listboxDepVar"), "String").rowText(0)),
                  step.firstTable);
        EXPECT_EQ(groups->currentRow(), static_cast<int>(step.group) - 1);
    }
    pg::deleteObject(viewer());
}

#else

// Without the view the tests are there all the same, skipped with the reason.
TEST(ViewerPng, SaveAsWritesTheGraphWithoutTheControls) {
    GTEST_SKIP() << kNoQtView;
}
TEST(ViewerPng, AViewerWithADepthGraphRenders) {
    GTEST_SKIP() << kNoQtView;
}
TEST(ViewerPng, ArrowKeysInTheGroupListMoveOneGroup) {
    GTEST_SKIP() << kNoQtView;
}

#endif

}  // namespace
}  // namespace kelvara::testing
