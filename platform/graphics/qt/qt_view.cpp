#include "platform/graphics/qt/qt_view.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "platform/graphics/errors.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/qt/axes3d.h"
#include "platform/graphics/qt/ticks.h"
#include "platform/runtime/ascii_case.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace platform::graphics::qt {

namespace {

using runtime::Value;

int argcStore = 1;
char argv0[] = "kelvara";
char* argvStore[] = {argv0, nullptr};

QApplication* app() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

QApplication& ensureApp() {
    if (QApplication* a = app()) return *a;
    if (!displayAvailable()) showNeedsDisplay();
    // Lives for the rest of the process.
    static QApplication* created = new QApplication(argcStore, argvStore);
    if (QScreen* s = QGuiApplication::primaryScreen())
        setScreen(s->geometry().width(), s->geometry().height(), s->logicalDotsPerInch());
    return *created;
}

double screenHeightPx() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 1024;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::vector<double> nums(const Value& v) {
    if (!v.isNumberLike()) return {};
    return {v.numbers().begin(), v.numbers().end()};
}

QColor toColor(const Value& v, QColor fallback) {
    if (v.isNumberLike() && v.numel() == 3)
        return QColor::fromRgbF(v.number(0), v.number(1), v.number(2));
    if (v.isText() && v.text() == "none") return Qt::transparent;
    return fallback;
}

// A file dialog's filter rows (pattern, description) as name filters "Description (*.ext)";
// a description without its patterns in brackets gets them appended, since the dialog filters
// by the bracketed part.
QString nameFilters(const Value& filters) {
    QStringList out;
    for (std::size_t r = 0; filters.isCell() && r < filters.rows(); ++r) {
        QString patterns = qs(filters.cellAt(r, 0).text()).replace(';', ' ').simplified();
        if (patterns.isEmpty()) patterns = "*";
        const QString description = qs(filters.cellAt(r, 1).text()).trimmed();
        if (description.isEmpty())
            out << "Files (" + patterns + ")";
        else if (description.endsWith(')') && description.contains('('))
            out << description;
        else
            out << description + " (" + patterns + ")";
    }
    out << "All files (*)";
    return out.join(";;");
}

// A text value as lines: rows of a char array or elements of a cell array.
QStringList linesOf(const Value& v) {
    QStringList out;
    if (v.isCell()) {
        for (std::size_t i = 0; i < v.numel(); ++i) out << qs(v.cellAt(i).text());
    } else if (v.isChar()) {
        for (const auto& r : v.rowTexts()) out << qs(r);
    } else if (v.isNumberLike()) {
        // Each number on its own line, unpadded.
        for (std::size_t i = 0; i < v.numel(); ++i)
            out << qs(platform::runtime::num2str(v.number(i)));
    }
    return out;
}

// The font a text is drawn in; measuring uses the same one, so what is sized fits. The name
// "FixedWidth" stands for the monospace family.
QFont fontFor(const std::string& name, double points, bool bold = false) {
    QFont font(name == "FixedWidth" ? QString("Monospace") : qs(name));
    if (name == "FixedWidth") {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    font.setPointSizeF(std::max(1.0, points));
    font.setBold(bold);
    return font;
}

// Errors of a callback never cross Qt's event handlers.
void guarded(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        runtime::printLine(std::string("Error in a window event: ") + e.what());
    }
}

// A popup that says "no choice" while none of its entries is chosen: Qt 5 does not draw its own
// placeholder for a list that cannot be typed into, and would leave the box blank.
class PopupBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (currentIndex() >= 0 || placeholderText().isEmpty()) {
            QComboBox::paintEvent(e);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText = placeholderText();
        opt.palette.setColor(QPalette::ButtonText, palette().color(QPalette::PlaceholderText));
        opt.palette.setColor(QPalette::Text, palette().color(QPalette::PlaceholderText));
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

class FigureWindow : public QMainWindow {
  public:
    explicit FigureWindow(double h) : handle(h), canvas(new QWidget(this)) {
        setCentralWidget(canvas);
        canvas->setAutoFillBackground(true);
        // The window is exactly its menu bar and its canvas, never larger.
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
    double handle;
    QWidget* canvas;

  protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        const double h = handle;
        guarded([h] {
            if (isHandle(h)) platform::graphics::close(h);
        });
    }
};

class QtView : public View {
  public:
    ~QtView() override {
        for (auto& [h, w] : windows_) delete w;
        delete context_;
        // Widgets whose deletion was deferred go now, not never.
        if (app()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void objectCreated(double h) override {
        if (typeOf(h) == "figure" && get(h, "Visible").text() == "on") ensureApp();
        touch(h);
    }

    void propertyChanged(double h, const std::string& name) override {
        if (h == turningView_ && name == "View") return;
        if (typeOf(h) == "figure" && name == "Visible" && get(h, "Visible").text() == "on") {
            ensureApp();
            // Showing a window that is already open (a reused dialog) brings it to the front.
            raise_.insert(h);
        }
        touch(h);
    }

    void objectDeleted(double h) override {
        if (auto it = windows_.find(h); it != windows_.end()) {
            it->second->hide();
            it->second->deleteLater();
            windows_.erase(it);
        }
        if (auto it = widgets_.find(h); it != widgets_.end()) {
            it->second->hide();
            it->second->deleteLater();
            widgets_.erase(it);
        }
        dirty_.erase(h);
        raise_.erase(h);
    }

    bool waitUntil(const std::function<bool()>& done) override {
        if (!app()) return done();
        syncAll();
        while (!done()) {
            bool anyShown = false;
            for (auto& [h, w] : windows_) anyShown = anyShown || w->isVisible();
            if (!anyShown) return false;
            app()->processEvents(QEventLoop::WaitForMoreEvents);
            syncAll();
        }
        return true;
    }

    void flush() override {
        if (!app()) return;
        syncAll();
        app()->processEvents();
    }

    TextSize measureText(const std::vector<std::string>& lines, const std::string& fontName,
                         double points) override {
        if (!app()) return fixedTextSize(lines, points);
        const QFontMetricsF fm(fontFor(fontName, points));
        double width = 0;
        for (const auto& l : lines) width = std::max(width, fm.horizontalAdvance(qs(l)));
        const double dpi = QGuiApplication::primaryScreen()
                               ? QGuiApplication::primaryScreen()->logicalDotsPerInch()
                               : 96;
        const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
        return {width * 72 / dpi, n * fm.lineSpacing() * 72 / dpi};
    }

    void exportPng(double fig, const std::string& path, FigureContent content) override {
        const QPixmap image = render(fig, content);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) imageNotWritten(path);
        runtime::writeWholeFile(
            path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    void printFigure(double fig, FigureContent content) override {
        const QPixmap image = render(fig, content);
        QPrinter printer;
        QPrintDialog dialog(&printer, windows_.count(fig) ? windows_[fig] : nullptr);
        if (dialog.exec() != QDialog::Accepted) return;
        QPainter painter(&printer);
        const QRect page = painter.viewport();
        const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(page.topLeft(), size), image);
    }

    bool runNativeDialog(double fig) override {
        const std::string kind = getappdata(fig, kDialogKindKey).text();
        if (kind != "uigetfolder" && kind != "uigetfile" && kind != "uiputfile") return false;
        if (!displayAvailable()) return false;
        ensureApp();
        const QString title = qs(get(fig, "Name").text());
        auto field = [fig](const char* tag) { return findall(fig, {{"Tag", Value(tag)}}).at(0); };
        const QString folder = qs(get(field("Folder"), "String").text());
        auto answer = [fig](const char* label) { setappdata(fig, kDialogAnswerKey, Value(label)); };
        if (kind == "uigetfolder") {
            const QString chosen = QFileDialog::getExistingDirectory(nullptr, title, folder);
            if (chosen.isEmpty()) return answer("Cancel"), true;
            set(field("Folder"), "String", Value(chosen.toStdString()));
            return answer("OK"), true;
        }
        const QString filter = nameFilters(getappdata(fig, kDialogFiltersKey));
        QStringList files;
        if (kind == "uiputfile") {
            const QString name = qs(get(field("FileName"), "String").text());
            const QString f =
                QFileDialog::getSaveFileName(nullptr, title, folder + "/" + name, filter);
            if (!f.isEmpty()) files << f;
        } else if (getappdata(fig, "MultiSelect").isTrue()) {
            files = QFileDialog::getOpenFileNames(nullptr, title, folder, filter);
        } else {
            const QString f = QFileDialog::getOpenFileName(nullptr, title, folder, filter);
            if (!f.isEmpty()) files << f;
        }
        if (files.isEmpty()) return answer("Cancel"), true;
        std::vector<std::string> names;
        for (const QString& f : files) names.push_back(QFileInfo(f).fileName().toStdString());
        set(field("Folder"), "String",
            Value(QFileInfo(files.front()).absolutePath().toStdString()));
        set(field("FileName"), "String", Value::cellstrRow(names));
        answer(kind == "uiputfile" ? "Save" : "Open");
        return true;
    }

  private:
    void touch(double h) {
        const double f = figureOf(h);
        if (f < 0) return;
        dirty_.insert(f);
        if (!app() || syncScheduled_) return;
        if (!context_) context_ = new QObject();
        syncScheduled_ = true;
        QTimer::singleShot(0, context_, [this] {
            syncScheduled_ = false;
            guarded([this] { syncAll(); });
        });
    }

    void syncAll() {
        if (syncing_) return;
        syncing_ = true;
        const std::set<double> figs = std::move(dirty_);
        dirty_.clear();
        try {
            for (double f : figs)
                if (isHandle(f)) syncFigure(f, false);
        } catch (...) {
            syncing_ = false;
            throw;
        }
        syncing_ = false;
    }

    FigureWindow* syncFigure(double f, bool force) {
        const bool visible = get(f, "Visible").text() == "on";
        auto it = windows_.find(f);
        if (it == windows_.end()) {
            if (!visible && !force) return nullptr;
            ensureApp();
            it = windows_.emplace(f, new FigureWindow(f)).first;
        }
        FigureWindow* w = it->second;
        const std::string name = get(f, "Name").text();
        const bool numbered = get(f, "NumberTitle").text() == "on" && f == std::floor(f);
        w->setWindowTitle(qs(numbered ? "Figure " + std::to_string(static_cast<long>(f)) +
                                            (name.empty() ? "" : ": " + name)
                                      : name));
        w->setWindowModality(get(f, "WindowStyle").text() == "modal" ? Qt::ApplicationModal
                                                                     : Qt::NonModal);
        QPalette pal = w->canvas->palette();
        pal.setColor(QPalette::Window, toColor(get(f, "Color"), QColor(204, 204, 204)));
        w->canvas->setPalette(pal);

        syncMenus(f, w);
        const auto px = pixelPosition(f);
        const int width = static_cast<int>(std::lround(px[2]));
        const int height = static_cast<int>(std::lround(px[3]));
        w->canvas->setFixedSize(width, height);
        w->canvas->resize(width, height);
        placeCanvas(w, QPoint(static_cast<int>(std::lround(px[0])),
                              static_cast<int>(std::lround(screenHeightPx() - px[1] - px[3]))));
        for (double c : children(f, true)) {
            const std::string t = typeOf(c);
            if (t == "uicontrol")
                syncControl(w, c, height);
            else if (t == "axes")
                syncAxes(w, c, height);
        }
        decorateDialog(f, w, height);
        if (visible && !w->isVisible()) {
            w->show();
            focusFirstControl(w);
            // Lists scroll to their first row shown once they have room to.
            for (double c : children(f, true))
                if (typeOf(c) == "uicontrol" && get(c, "Style").text() == "listbox")
                    syncControl(w, c, height);
        }
        if (!visible && w->isVisible()) w->hide();
        if (raise_.erase(f) && visible) {
            w->raise();
            w->activateWindow();
        }
        return w;
    }

    // A window opens with the keyboard on its default button or else its first control that
    // takes it (a name field), as a dialog does; otherwise keys go nowhere until the user
    // clicks into it.
    static void focusFirstControl(FigureWindow* w) {
        if (w->focusWidget()) return;
        for (QPushButton* b : w->canvas->findChildren<QPushButton*>())
            if (b->isDefault() && b->isEnabled() && b->isVisibleTo(w))
                return b->setFocus(Qt::ActiveWindowFocusReason);
        for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain()) {
            if (w->canvas->isAncestorOf(c) && (c->focusPolicy() & Qt::TabFocus) && c->isEnabled() &&
                c->isVisibleTo(w)) {
                c->setFocus(Qt::ActiveWindowFocusReason);
                return;
            }
        }
    }

    // Puts the canvas's top-left corner at `at` on the screen. move() places the window's frame,
    // whose size the window manager only adds once the window is shown, so the frame's offset
    // is taken off; a position already applied is not applied again, which would shift the
    // window by that offset on the next redraw.
    static void placeCanvas(FigureWindow* w, QPoint at) {
        if (w->property("kelvaraPlaced").toPoint() == at && w->property("kelvaraPlaced").isValid())
            return;
        w->setProperty("kelvaraPlaced", at);
        const QWidget* bar = w->menuWidget();
        const int barHeight = bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
        w->move(at - QPoint(0, barHeight) - (w->geometry().topLeft() - w->pos()));
    }

    // Standard dialogs: the message box's icon, the question box's default button.
    void decorateDialog(double f, FigureWindow* w, int canvasHeight) {
        const Value icon = getappdata(f, "MsgboxIcon");
        if (icon.isText() && icon.text() != "none" &&
            !w->canvas->findChild<QLabel*>("kelvaraIcon")) {
            const std::string kind = icon.text();
            const QStyle::StandardPixmap sp = kind == "error"  ? QStyle::SP_MessageBoxCritical
                                              : kind == "warn" ? QStyle::SP_MessageBoxWarning
                                                               : QStyle::SP_MessageBoxInformation;
            auto* label = new QLabel(w->canvas);
            label->setObjectName("kelvaraIcon");
            label->setPixmap(w->style()->standardIcon(sp).pixmap(32, 32));
            label->setGeometry(12, std::max(0, canvasHeight / 2 - 28), 32, 32);
        }
        const Value kind = getappdata(f, kDialogKindKey);
        // A box's text reads backslash sequences, as the progress window's message does: a name
        // passed through fixunderscore shows its underscores as typed. A bare underscore stays
        // as it is, so a name nobody escaped is not shown as a subscript.
        if (kind.isText() && (kind.text() == "msgbox" || kind.text() == "questdlg"))
            for (const char* tag : {"MessageBox", "Question"})
                for (double t : findall(f, {{"Tag", Value(tag)}})) {
                    auto it = widgets_.find(t);
                    QLabel* label = it == widgets_.end() ? nullptr : labelOf(it->second);
                    if (!label) continue;
                    QStringList lines;
                    for (const QString& l : linesOf(get(t, "String"))) lines << unescaped(l);
                    label->setText(lines.join('\n'));
                }
        // As in a dialog, Enter presses the button that has the keyboard, which is first the
        // default one (a message box's OK).
        const Value def =
            kind.isText() && kind.text() == "msgbox" ? Value("OK") : getappdata(f, "DefaultButton");
        if (def.isText())
            for (QPushButton* b : w->canvas->findChildren<QPushButton*>()) {
                b->setAutoDefault(true);
                b->setDefault(b->text().toStdString() == def.text());
            }
    }

    static QString unescaped(const QString& text) {
        QString out;
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && QString("_^{}\\").contains(text[i + 1]))
                ++i;
            out += text[i];
        }
        return out;
    }

    void syncMenus(double f, FigureWindow* w) {
        std::vector<double> menus;
        for (double c : children(f, true))
            if (typeOf(c) == "uimenu") menus.push_back(c);
        if (menus.empty() && !w->menuWidget()) return;
        QMenuBar* bar = w->menuBar();
        bar->clear();
        std::function<void(QMenu*, double)> addItems = [&](QMenu* menu, double parent) {
            for (double item : children(parent, true)) {
                if (typeOf(item) != "uimenu" || get(item, "Visible").text() != "on") continue;
                if (get(item, "Separator").text() == "on") menu->addSeparator();
                const QString label = qs(get(item, "Label").text());
                bool hasItems = false;
                for (double sub : children(item, true))
                    hasItems = hasItems || typeOf(sub) == "uimenu";
                if (hasItems) {
                    addItems(menu->addMenu(label), item);
                    continue;
                }
                QAction* a = menu->addAction(label);
                a->setEnabled(get(item, "Enable").text() == "on");
                a->setCheckable(get(item, "Checked").text() == "on");
                a->setChecked(get(item, "Checked").text() == "on");
                QObject::connect(a, &QAction::triggered,
                                 [item] { guarded([item] { runCallback(item, "Callback"); }); });
            }
        };
        for (double m : menus) {
            if (get(m, "Visible").text() != "on") continue;
            QMenu* menu = bar->addMenu(qs(get(m, "Label").text()));
            addItems(menu, m);
        }
        bar->setVisible(!menus.empty());
    }

    void userSet(double c, const char* prop, const Value& v) {
        guarded([=] {
            if (!isHandle(c)) return;
            set(c, prop, v);
            runCallback(c, "Callback");
        });
    }

    QWidget* makeControl(FigureWindow* w, double c, const std::string& style) {
        QWidget* parent = w->canvas;
        if (style == "pushbutton" || style == "togglebutton") {
            auto* b = new QPushButton(parent);
            b->setCheckable(style == "togglebutton");
            QObject::connect(b, &QPushButton::clicked, [this, c, b](bool checked) {
                if (b->isCheckable()) {
                    userSet(c, "Value", get(c, checked ? "Max" : "Min"));
                } else {
                    guarded([c] { runCallback(c, "Callback"); });
                }
            });
            return b;
        }
        if (style == "checkbox" || style == "radiobutton") {
            QAbstractButton* b = style == "checkbox"
                                     ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                     : new QRadioButton(parent);
            b->setAutoExclusive(false);
            QObject::connect(b, &QAbstractButton::clicked, [this, c](bool checked) {
                userSet(c, "Value", get(c, checked ? "Max" : "Min"));
            });
            return b;
        }
        if (style == "edit") {
            auto* e = new QLineEdit(parent);
            QObject::connect(e, &QLineEdit::editingFinished, [this, c, e] {
                if (isHandle(c) && e->text().toStdString() != get(c, "String").text())
                    userSet(c, "String", Value(e->text().toStdString()));
            });
            return e;
        }
        if (style == "popupmenu") {
            auto* box = new PopupBox(parent);
            QObject::connect(box, QOverload<int>::of(&QComboBox::activated),
                             [this, c](int i) { userSet(c, "Value", Value(i + 1)); });
            return box;
        }
        if (style == "listbox") {
            auto* list = new QListWidget(parent);
            // Keyboard selection (shift and arrows, Ctrl+A) counts as much as clicks.
            QObject::connect(list, &QListWidget::itemSelectionChanged, [this, c, list] {
                std::vector<double> picked;
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->isSelected()) picked.push_back(i + 1);
                // A row reached with the arrow keys is in view before the callback reads
                // where the list stands.
                if (list->selectionMode() == QAbstractItemView::SingleSelection && !picked.empty())
                    list->scrollToItem(list->item(static_cast<int>(picked[0]) - 1));
                guarded([&] { reportTopRow(c, list); });
                userSet(c, "Value", Value::row(picked));
            });
            // The scroll bar's actions (wheel, dragging, its arrows) are the user's; the list
            // also scrolls as its rows are laid out, which the model learns of too.
            QScrollBar* bar = list->verticalScrollBar();
            QObject::connect(bar, &QScrollBar::actionTriggered, list,
                             [list] { list->setProperty("kelvaraScrolling", true); });
            QObject::connect(bar, &QScrollBar::valueChanged, [this, c, list] {
                const bool byUser = list->property("kelvaraScrolling").toBool();
                list->setProperty("kelvaraScrolling", false);
                if (placingList_) return;
                guarded([&] {
                    if (reportTopRow(c, list) && byUser) runCallback(c, "ScrollFcn");
                });
            });
            return list;
        }
        if (style == "slider") {
            auto* s = new QSlider(Qt::Horizontal, parent);
            s->setRange(0, 1000);
            QObject::connect(s, &QSlider::sliderReleased, [this, c, s] {
                const double lo = get(c, "Min").scalarValue(), hi = get(c, "Max").scalarValue();
                userSet(c, "Value", Value(lo + (hi - lo) * s->value() / 1000.0));
            });
            return s;
        }
        if (style == "frame") {
            auto* f = new QFrame(parent);
            f->setFrameShape(QFrame::Box);
            return f;
        }
        if (style == "text") return textBox(parent);
        return new QLabel(parent);
    }

    // A static text whose lines outgrow its box (a hyperspectral sensor's heads) gets a
    // vertical scroll bar rather than losing its last lines; otherwise it looks like a label.
    static QScrollArea* textBox(QWidget* parent) {
        auto* area = new QScrollArea(parent);
        area->setFrameShape(QFrame::NoFrame);
        area->setFocusPolicy(Qt::NoFocus);  // a text is never a stop of the Tab key
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        auto* label = new QLabel;
        label->setAutoFillBackground(false);
        area->setWidget(label);
        return area;
    }

    // A check box or radio button whose caption does not fit beside the toolkit's indicator
    // (wider than the one the layouts were drawn for) gets a slightly smaller font.
    static void fitCaption(QWidget* widget, const QString& caption) {
        const bool radio = qobject_cast<QRadioButton*>(widget) != nullptr;
        if (!radio && !qobject_cast<QCheckBox*>(widget)) return;
        const QStyle* st = widget->style();
        const int indicator =
            radio ? st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                        st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget)
                  : st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
                        st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget);
        const int room = widget->width() - indicator - 2;
        QFont font = widget->font();
        while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(caption) > room)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        widget->setFont(font);
    }

    static QLabel* labelOf(QWidget* widget) {
        if (auto* area = qobject_cast<QScrollArea*>(widget))
            return qobject_cast<QLabel*>(area->widget());
        return qobject_cast<QLabel*>(widget);
    }

    void syncControl(FigureWindow* w, double c, int canvasHeight) {
        const std::string style = get(c, "Style").text();
        QWidget* widget = nullptr;
        if (auto it = widgets_.find(c); it != widgets_.end()) {
            if (it->second->property("kelvaraStyle").toString().toStdString() == style)
                widget = it->second;
            else {
                it->second->deleteLater();
                widgets_.erase(it);
            }
        }
        if (!widget) {
            widget = makeControl(w, c, style);
            widget->setProperty("kelvaraStyle", qs(style));
            widgets_[c] = widget;
        }
        const QSignalBlocker block(widget);
        const auto px = pixelPosition(c);
        widget->setGeometry(static_cast<int>(std::lround(px[0])),
                            static_cast<int>(std::lround(canvasHeight - px[1] - px[3])),
                            static_cast<int>(std::lround(px[2])),
                            static_cast<int>(std::lround(px[3])));
        widget->setEnabled(get(c, "Enable").text() != "off");
        widget->setToolTip(qs(get(c, "TooltipString").text()));
        widget->setFont(fontFor(get(c, "FontName").text(), get(c, "FontSize").scalarValue(),
                                get(c, "FontWeight").text() == "bold"));
        const QStringList lines = linesOf(get(c, "String"));
        fitCaption(widget, lines.join(' '));
        const std::vector<double> value = nums(get(c, "Value"));
        const double max = get(c, "Max").scalarValue();
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            b->setText(lines.join(' '));
            if (qobject_cast<QPushButton*>(b)) {
                // Buttons show their state by colour.
                QPalette pal = b->palette();
                pal.setColor(QPalette::Button,
                             toColor(get(c, "BackgroundColor"), pal.color(QPalette::Button)));
                // A caption that is off stays legible on the darker colour of its state.
                pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(96, 96, 96));
                b->setPalette(pal);
            }
            if (b->isCheckable()) b->setChecked(!value.empty() && value[0] == max);
        } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            // What the user is typing stays; a text the program puts into the field (a
            // pre-fill of the field that has the focus) shows at once.
            const QString text = lines.join(' ');
            if (e->text() != text && (!e->hasFocus() || !e->isModified())) e->setText(text);
        } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            box->clear();
            box->addItems(lines);
            // A popup shows an entry only when exactly one is chosen; otherwise it says so,
            // rather than showing its first entry as if it had been chosen.
            box->setPlaceholderText(QStringLiteral("no choice"));
            const bool one = value.size() == 1 && value[0] >= 1 && value[0] <= box->count() &&
                             value[0] == std::floor(value[0]);
            box->setCurrentIndex(one ? static_cast<int>(value[0]) - 1 : -1);
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            syncList(c, list, lines, value, max);
        } else if (auto* s = qobject_cast<QSlider*>(widget)) {
            // A slider taller than wide runs upwards, its minimum at the bottom.
            s->setOrientation(px[2] < px[3] ? Qt::Vertical : Qt::Horizontal);
            const double lo = get(c, "Min").scalarValue();
            if (!value.empty() && max > lo)
                s->setValue(static_cast<int>(1000 * (value[0] - lo) / (max - lo)));
        } else if (auto* label = labelOf(widget)) {
            label->setText(lines.join('\n'));
            const std::string align = get(c, "HorizontalAlignment").text();
            label->setAlignment((align == "left"    ? Qt::AlignLeft
                                 : align == "right" ? Qt::AlignRight
                                                    : Qt::AlignHCenter) |
                                Qt::AlignTop);
        }
        widget->setVisible(get(c, "Visible").text() == "on");
    }

    // A list keeps its rows, its scroll and the row the keyboard is on while the model leaves
    // its entries alone: rebuilt on every redraw, it would lose its place, and an arrow key
    // would start again from the first row. It shows its rows from the model's ListboxTop.
    void syncList(double c, QListWidget* list, const QStringList& lines,
                  const std::vector<double>& value, double max) {
        const QScopedValueRollback<bool> placing(placingList_, true);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        const bool refilled = shown != lines;
        if (refilled) {
            list->clear();
            list->addItems(lines);
        }
        list->setSelectionMode(max - get(c, "Min").scalarValue() > 1
                                   ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
        QItemSelection selection;
        for (double v : value)
            if (v >= 1 && v <= list->count()) {
                const QModelIndex i = list->model()->index(static_cast<int>(v) - 1, 0);
                selection.select(i, i);
            }
        list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (!selection.isEmpty())
            list->selectionModel()->setCurrentIndex(selection.indexes().front(),
                                                    QItemSelectionModel::NoUpdate);
        // Scrolled only once shown: before, the list has no room to scroll in.
        if (list->count() == 0 || !list->isVisible()) {
            list->setProperty("kelvaraTop", QVariant());
            return;
        }
        const int top =
            std::clamp(static_cast<int>(get(c, "ListboxTop").scalarValue()), 1, list->count());
        if (refilled || list->property("kelvaraTop") != QVariant(top))
            list->scrollToItem(list->item(top - 1), QAbstractItemView::PositionAtTop);
        // Where the list stands now: its last rows cannot come to the top, and showing the
        // chosen row may have scrolled it.
        reportTopRow(c, list);
    }

    // Tells the model which row a list shows first; true when that changed.
    static bool reportTopRow(double c, QListWidget* list) {
        if (!isHandle(c)) return false;
        const QModelIndex first = list->indexAt(QPoint(1, 1));
        const int top = first.isValid() ? first.row() + 1 : 1;
        list->setProperty("kelvaraTop", top);
        if (get(c, "ListboxTop").scalarValue() == top) return false;
        set(c, "ListboxTop", Value(static_cast<double>(top)));
        return true;
    }

    static Qt::PenStyle penStyle(const std::string& s) {
        if (s == "--") return Qt::DashLine;
        if (s == ":") return Qt::DotLine;
        if (s == "-.") return Qt::DashDotLine;
        if (s == "none") return Qt::NoPen;
        return Qt::SolidLine;
    }

    static QCPScatterStyle::ScatterShape marker(const std::string& m) {
        static const std::map<std::string, QCPScatterStyle::ScatterShape> shapes = {
            {"o", QCPScatterStyle::ssCircle},
            {"+", QCPScatterStyle::ssPlus},
            {"*", QCPScatterStyle::ssStar},
            {".", QCPScatterStyle::ssDot},
            {"x", QCPScatterStyle::ssCross},
            {"s", QCPScatterStyle::ssSquare},
            {"d", QCPScatterStyle::ssDiamond},
            {"^", QCPScatterStyle::ssTriangle},
            {"v", QCPScatterStyle::ssTriangleInverted}};
        auto it = shapes.find(m);
        return it == shapes.end() ? QCPScatterStyle::ssNone : it->second;
    }

    // The ticks an axis of the model asks for: fixed ones with their texts, dates, decades or
    // numbers; none when its ticks were set to nothing.
    static QSharedPointer<QCPAxisTicker> tickerOf(double ax, const std::string& a) {
        if (get(ax, a + "TickMode").text() == "manual") {
            const auto ticks = nums(get(ax, a + "Tick"));
            if (ticks.empty()) return {};
            auto text = QSharedPointer<QCPAxisTickerText>::create();
            const QStringList labels = linesOf(get(ax, a + "TickLabel"));
            for (std::size_t i = 0; i < ticks.size(); ++i)
                text->addTick(ticks[i], i < static_cast<std::size_t>(labels.size())
                                            ? labels[static_cast<int>(i)]
                                            : QString::number(ticks[i]));
            return text;
        }
        // Dates are an x or y axis' only.
        const std::string dateFormat = a == "Z" ? "" : get(ax, a + "DateFormat").text();
        if (!dateFormat.empty()) return QSharedPointer<SerialDateTicker>::create(dateFormat);
        if (get(ax, a + "Scale").text() == "log") return QSharedPointer<LogTicker>::create();
        return QSharedPointer<StepTicker>::create();
    }

    static bool tickLabelsShown(double ax, const std::string& a) {
        return get(ax, a + "TickLabelMode").text() != "manual" ||
               !linesOf(get(ax, a + "TickLabel")).isEmpty();
    }

    // The range an axis is drawn over. Limits the axes chose from its data (auto) are widened
    // by a twentieth of their span on each side, so that a line at an extreme of the data
    // stands inside the frame instead of on it. A logarithmic axis spans the positive data,
    // widened by a twentieth of its decades, or a factor of two each way around a single
    // value. Limits that were given, and surfaces on their own, are drawn as they are.
    static QCPRange drawnRange(double ax, const std::string& a, const std::vector<double>& drawn) {
        const auto lim = nums(get(ax, a + "Lim"));
        const QCPRange given = lim.size() == 2 ? QCPRange(lim[0], lim[1]) : QCPRange(0, 1);
        if (get(ax, a + "LimMode").text() != "auto") return given;
        const bool log = get(ax, a + "Scale").text() == "log";
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        bool lines = false;
        for (double c : drawn) {
            const std::string t = typeOf(c);
            if (t != "line" && t != "patch" && t != "surface") continue;
            lines = lines || t != "surface";
            for (double v : nums(get(c, a + "Data")))
                if (std::isfinite(v) && (!log || v > 0)) lo = std::min(lo, v), hi = std::max(hi, v);
        }
        if (!log) {
            if (!lines) return given;
            const double margin = given.size() / 20;
            return QCPRange(given.lower - margin, given.upper + margin);
        }
        if (!(lo <= hi)) return given.lower > 0 ? given : QCPRange(1, 10);
        if (!lines) return QCPRange(lo, hi);
        if (lo == hi) return QCPRange(lo / 2, hi * 2);
        const double factor = std::pow(hi / lo, 1.0 / 20);
        return QCPRange(lo / factor, hi * factor);
    }

    static void setupAxis(QCPAxis* axis, double ax, const std::string& a,
                          const std::vector<double>& drawn) {
        const bool log = get(ax, a + "Scale").text() == "log";
        axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        axis->setRange(drawnRange(ax, a, drawn));
        axis->setRangeReversed(get(ax, a + "Dir").text() == "reverse");
        if (auto ticker = tickerOf(ax, a))
            axis->setTicker(ticker);
        else
            axis->setTicks(false);
        if (!tickLabelsShown(ax, a)) axis->setTickLabels(false);
        const QColor color = toColor(get(ax, a + "Color"), Qt::black);
        axis->setBasePen(QPen(color));
        axis->setTickPen(QPen(color));
        axis->setTickLabelColor(color);
        axis->grid()->setVisible(get(ax, a + "Grid").text() == "on");
    }

    // An axis label's text as its interpreter shows it (escaped underscores as underscores),
    // lines joined, and the label's own font.
    static std::pair<QString, QFont> axisLabel(double ax, const char* prop) {
        const double label = get(ax, prop).scalarValue();
        const std::string interpreter = get(label, "Interpreter").text();
        QStringList shown;
        for (const QString& l : linesOf(get(label, "String")))
            shown << qs(interpretedText(l.toStdString(), interpreter));
        return {shown.join(' '),
                fontFor(get(label, "FontName").text(), get(label, "FontSize").scalarValue(),
                        get(label, "FontWeight").text() == "bold")};
    }

    static QCPColorGradient gradientOf(double fig) {
        QCPColorGradient g;
        g.clearColorStops();
        const Value map = get(fig, "Colormap");
        const std::size_t n = map.rows();
        for (std::size_t i = 0; i < n && map.cols() == 3; ++i)
            g.setColorStopAt(
                n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0,
                QColor::fromRgbF(map.number(i), map.number(n + i), map.number(2 * n + i)));
        return g;
    }

    void syncAxes(FigureWindow* w, double ax, int canvasHeight) {
        // Redrawn from the model as a new plot; the old one goes once its events are done.
        if (auto it = widgets_.find(ax); it != widgets_.end()) {
            it->second->hide();
            it->second->deleteLater();
            widgets_.erase(it);
        }
        auto* plot = new QCustomPlot(w->canvas);
        widgets_[ax] = plot;
        const auto px = pixelPosition(ax);
        plot->setGeometry(static_cast<int>(std::lround(px[0])),
                          static_cast<int>(std::lround(canvasHeight - px[1] - px[3])),
                          static_cast<int>(std::lround(px[2])),
                          static_cast<int>(std::lround(px[3])));
        plot->setVisible(get(ax, "Visible").text() == "on");
        plot->setBackground(Qt::transparent);
        // The plot claims to paint every pixel; on a display it would leave the margins around
        // its box unpainted (black) instead of showing the window beneath.
        plot->setAttribute(Qt::WA_OpaquePaintEvent, false);
        plot->axisRect()->setBackground(QBrush(toColor(get(ax, "Color"), Qt::white)));
        const std::vector<double> drawn = drawnChildren(ax);
        setupAxis(plot->xAxis, ax, "X", drawn);
        setupAxis(plot->yAxis, ax, "Y", drawn);
        // The box's far sides copy the near ones' ticks (none: no tick marks crowd the ends).
        if (get(ax, "Box").text() == "on") {
            plot->axisRect()->setupFullAxesBox(true);
            plot->xAxis2->setTickLabels(false);
            plot->yAxis2->setTickLabels(false);
        }
        const QFont font = fontFor(get(ax, "FontName").text(), get(ax, "FontSize").scalarValue());
        plot->xAxis->setTickLabelFont(font);
        plot->yAxis->setTickLabelFont(font);
        for (auto [axis, prop] :
             {std::pair{plot->xAxis, "XLabel"}, std::pair{plot->yAxis, "YLabel"}}) {
            // Each label in its own text object's font.
            const auto [text, labelFont] = axisLabel(ax, prop);
            axis->setLabel(text);
            axis->setLabelFont(labelFont);
        }
        // Axes with nothing written beside them (a progress bar) fill their rectangle.
        if (!plot->xAxis->tickLabels() && !plot->yAxis->tickLabels() &&
            plot->xAxis->label().isEmpty() && plot->yAxis->label().isEmpty()) {
            plot->axisRect()->setAutoMargins(QCP::msNone);
            plot->axisRect()->setMargins(QMargins(1, 1, 1, 1));
        } else {
            // The axes' rectangle is its box; tick labels, axis labels and texts past the box
            // stand outside it, in the room the window leaves around it up to its controls,
            // beneath the window's controls.
            const QRect box = plot->geometry();
            for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
                axis->setTickLabelPadding(2);
                axis->setLabelPadding(1);
            }
            const QMargins free = freeRoom(w->canvas, figureOf(ax), ax, box, canvasHeight);
            QMargins room(std::min(free.left(), 70), std::min(box.top(), 12),
                          std::clamp(free.right(), 0, 80), std::clamp(free.bottom(), 0, 50));
            // A flat graph takes the room its labels need, those that would not fit set
            // smaller; the scene of one seen from an angle, and a colour scale, keep theirs.
            if (!threeDimensional(ax, drawn)) {
                fitLabels(plot, plot->yAxis, free.left(), &QMargins::left);
                fitLabels(plot, plot->xAxis, free.bottom(), &QMargins::bottom);
                const QMargins needed = labelMargins(plot);
                // The end ticks' labels reach half their width past the box.
                int overhang = 0;
                const QFontMetrics metrics(plot->xAxis->tickLabelFont());
                for (const QString& label : plot->xAxis->tickVectorLabels())
                    overhang = std::max(overhang, metrics.horizontalAdvance(label) / 2 + 2);
                room.setLeft(std::min(free.left(), std::max(needed.left(), overhang) + 2));
                room.setBottom(std::min(free.bottom(), needed.bottom() + 2));
                if (get(ax, "ColorBar").text() != "on")
                    room.setRight(std::min(free.right(), std::max(needed.right(), overhang) + 2));
            }
            plot->setGeometry(box.marginsAdded(room));
            plot->axisRect()->setAutoMargins(QCP::msNone);
            plot->axisRect()->setMargins(room);
            plot->lower();
        }
        syncTitle(w, ax, get(ax, "Title").scalarValue(), px, canvasHeight);

        QCPColorMap* lastMap = nullptr;
        std::vector<std::pair<QCPItemText*, std::string>> placed;  // texts at data positions
        const double fig = figureOf(ax);
        // Seen from an angle, the axes is drawn as a scene of its own (enter3d).
        const bool seenAtAngle = threeDimensional(ax, drawn);
        for (double c : seenAtAngle ? std::vector<double>{} : drawn) {
            const std::string t = typeOf(c);
            if (t == "line" || t == "patch") {
                const auto x = nums(get(c, "XData"));
                const auto y = nums(get(c, "YData"));
                if (x.size() != y.size() || x.empty()) continue;
                auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
                QVector<double> t0, xs, ys;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    t0 << static_cast<double>(i);
                    xs << x[i];
                    ys << y[i];
                }
                if (t == "line") {
                    const QPen pen = linePen(c);
                    curve->setPen(pen);
                    // Markers take the line's colour, also where the line itself is not
                    // drawn; a dot is a small filled disc.
                    const std::string m = get(c, "Marker").text();
                    const auto shape = marker(m);
                    if (shape != QCPScatterStyle::ssNone) {
                        const QColor colour = pen.color();
                        const double size = get(c, "MarkerSize").scalarValue();
                        curve->setScatterStyle(
                            m == "." ? QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour,
                                                       std::max(2.0, size / 2))
                                     : QCPScatterStyle(shape, QPen(colour, pen.widthF()),
                                                       Qt::NoBrush, size));
                    } else if (pen.style() != Qt::NoPen && finitePoints(x, y) == 1) {
                        // A line of one point (one depth of one wavelength) has no length to
                        // draw: it shows as a dot of its width.
                        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen.color(),
                                                               pen.color(),
                                                               std::max(5.0, 3 * pen.widthF())));
                    }
                } else {
                    t0 << static_cast<double>(x.size());
                    xs << x[0];
                    ys << y[0];
                    const QColor face = toColor(get(c, "FaceColor"), Qt::black);
                    curve->setBrush(QBrush(face));
                    curve->setPen(QPen(toColor(get(c, "EdgeColor"), Qt::black)));
                }
                curve->setData(t0, xs, ys);
                const std::string label = get(c, "DisplayName").text();
                curve->setName(qs(interpretedText(label, "tex")));
                if (label.empty()) curve->removeFromLegend();
            } else if (t == "surface") {
                const Value z = get(c, "ZData");
                const auto x = nums(get(c, "XData"));
                const auto y = nums(get(c, "YData"));
                if (z.isEmpty() || x.empty() || y.empty()) continue;
                auto* map = new QCPColorMap(plot->xAxis, plot->yAxis);
                const int cols = static_cast<int>(z.cols()), rows = static_cast<int>(z.rows());
                map->data()->setSize(cols, rows);
                map->data()->setRange(QCPRange(*std::min_element(x.begin(), x.end()),
                                               *std::max_element(x.begin(), x.end())),
                                      QCPRange(*std::min_element(y.begin(), y.end()),
                                               *std::max_element(y.begin(), y.end())));
                for (int i = 0; i < cols; ++i)
                    for (int j = 0; j < rows; ++j)
                        map->data()->setCell(i, j,
                                             z.number(static_cast<std::size_t>(i) * rows + j));
                map->setGradient(gradientOf(fig));
                map->rescaleDataRange(true);
                map->removeFromLegend();
                lastMap = map;
            } else if (t == "text") {
                auto* item = new QCPItemText(plot);
                const auto pos = nums(get(c, "Position"));
                const double px = pos.size() > 0 ? pos[0] : 0, py = pos.size() > 1 ? pos[1] : 0;
                // A normalized position is a fraction of the axes box from its lower-left
                // corner, whatever the scales; the plot's ratios count from the top.
                if (runtime::equalsIgnoringCase(get(c, "Units").text(), "normalized")) {
                    item->position->setType(QCPItemPosition::ptAxisRectRatio);
                    item->position->setCoords(px, 1 - py);
                } else {
                    item->position->setCoords(px, py);
                }
                item->setText(linesOf(get(c, "String")).join('\n'));
                item->setColor(toColor(get(c, "Color"), Qt::black));
                item->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                item->setClipToAxisRect(false);
                if (!runtime::equalsIgnoringCase(get(c, "Units").text(), "normalized"))
                    placed.push_back({item, get(c, "HorizontalAlignment").text()});
            }
        }
        keepTextsInside(plot, placed);
        if (lastMap && get(ax, "ColorBar").text() == "on") {
            QCPColorScale* scale = addColourScale(plot, ax);
            lastMap->setColorScale(scale);
            scale->setGradient(gradientOf(fig));  // the scale hands its gradient to the map
            lastMap->rescaleDataRange(true);
        }
        plot->legend->setVisible(get(ax, "Legend").text() == "on");
        plot->legend->setFont(font);
        if (plot->legend->visible()) {
            // A legend that would hide much of the lines stands beside the box instead.
            const LegendLayout plan = legendLayout(ax);
            if (plan.outside) {
                placeBeside(plot, plan, font);
            } else {
                const QRect room = legendRoom(plot);
                fitLegend(plot->legend, room);
                plot->axisRect()->insetLayout()->setInsetAlignment(
                    0, legendPlace(ax, drawn, plot, room.height()));
            }
        }
        if (seenAtAngle) enter3d(plot, ax);
        // Zooming and panning with the mouse while the figure's zoom mode is on; while its
        // rotation mode is on, dragging turns the view instead.
        if (get(fig, "Zoom").text() == "on" && get(fig, "Rotate3d").text() != "on" && !seenAtAngle)
            plot->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
        QObject::connect(plot, &QCustomPlot::mousePress, plot, [this, ax, plot](QMouseEvent* e) {
            guarded([&] { startTurning(ax, plot, e); });
        });
        QObject::connect(plot, &QCustomPlot::mouseMove, plot,
                         [this, ax, plot](QMouseEvent* e) { guarded([&] { turn(ax, plot, e); }); });
        QObject::connect(plot, &QCustomPlot::mouseRelease, plot,
                         [this](QMouseEvent*) { turning_.axes = -1; });
        plot->replot();
    }

    // What an axes draws: its visible children apart from its title and axis labels, which
    // stand beside the box.
    static std::vector<double> drawnChildren(double ax) {
        std::set<double> labels;
        for (const char* p : {"Title", "XLabel", "YLabel", "ZLabel"})
            labels.insert(get(ax, p).scalarValue());
        std::vector<double> out;
        for (double c : children(ax, true))
            if (get(c, "Visible").text() == "on" && !labels.count(c)) out.push_back(c);
        return out;
    }

    // An axes holding surfaces or lines and looked at other than straight from above.
    static bool threeDimensional(double ax, const std::vector<double>& drawn) {
        const auto v = nums(get(ax, "View"));
        if (v.size() == 2 && v[0] == 0 && v[1] == 90) return false;
        for (double c : drawn)
            if (typeOf(c) == "surface" || typeOf(c) == "line") return true;
        return false;
    }

    static std::size_t finitePoints(const std::vector<double>& x, const std::vector<double>& y) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
            n += std::isfinite(x[i]) && std::isfinite(y[i]);
        return n;
    }

    static QPen linePen(double line) {
        const double lineWidth = get(line, "LineWidth").scalarValue() * 96 / 72;
        QPen pen(toColor(get(line, "Color"), Qt::blue), std::max(1.0, lineWidth));
        pen.setStyle(penStyle(get(line, "LineStyle").text()));
        return pen;
    }

    // The colour scale beside an axes, its tick labels in the axes' font at the scale's size.
    static QCPColorScale* addColourScale(QCustomPlot* plot, double ax) {
        auto* scale = new QCPColorScale(plot);
        plot->plotLayout()->addElement(plot->plotLayout()->rowCount() - 1, 1, scale);
        QFont scaleFont = fontFor(get(ax, "FontName").text(), get(ax, "FontSize").scalarValue());
        scaleFont.setPointSizeF(get(ax, "ColorBarFontSize").scalarValue());
        scale->axis()->setTickLabelFont(scaleFont);
        return scale;
    }

    static QCPColorScale* colourScaleOf(QCustomPlot* plot) {
        for (int i = 0; i < plot->plotLayout()->elementCount(); ++i)
            if (auto* scale = qobject_cast<QCPColorScale*>(plot->plotLayout()->elementAt(i)))
                return scale;
        return nullptr;
    }

    // Texts at data positions stand inside the box where they fit, as the model places them: a
    // label at an axis limit is anchored from its other side rather than cut by the edge.
    static void keepTextsInside(QCustomPlot* plot,
                                const std::vector<std::pair<QCPItemText*, std::string>>& texts) {
        if (texts.empty() || plot->xAxis->scaleType() != QCPAxis::stLinear ||
            plot->xAxis->rangeReversed())
            return;
        legendRoom(plot);  // lays the box out
        const QRect box = plot->axisRect()->rect();
        for (const auto& [item, align] : texts) {
            const QFontMetrics metrics(item->font());
            const double width =
                metrics.boundingRect(QRect(), Qt::AlignLeft, item->text()).width() +
                item->padding().left() + item->padding().right();
            const double x = item->position->pixelPosition().x();
            const double left = textLeftInside(x, width, box.left(), box.right(), align);
            item->position->setCoords(plot->xAxis->pixelToCoord(left),
                                      item->position->coords().y());
        }
    }

    // The legend beside the box, from its top, as the model lays it out: the box narrows by the
    // legend's width; the lines the legend leaves out are counted on its last row. Should this
    // machine's font make the rows taller than the model's metrics, fewer of them are listed, so
    // the legend never runs below the box.
    static void placeBeside(QCustomPlot* plot, const LegendLayout& plan, const QFont& font) {
        QCPLegend* legend = plot->legend;
        legend->setWrap(0);
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
        // The lines' entries, in order; the row that counts the others comes after them.
        const auto entries = [legend] {
            int n = 0;
            for (int i = 0; i < legend->elementCount(); ++i) n += legend->item(i) != nullptr;
            return n;
        };
        const auto dropLast = [legend] {
            for (int i = legend->elementCount(); i-- > 0;)
                if (legend->item(i)) {
                    legend->removeItem(i);
                    legend->simplify();
                    return;
                }
        };
        while (entries() > static_cast<int>(plan.entries.size())) dropLast();
        std::size_t more = plan.more;
        QCPTextElement* moreRow = nullptr;
        const auto tellMore = [&] {
            if (more == 0) return;
            const QString text = QStringLiteral("... and %1 more").arg(more);
            if (moreRow) legend->remove(moreRow);
            legend->simplify();
            moreRow = new QCPTextElement(plot, text, font);
            moreRow->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
            moreRow->setLayer(legend->layer());  // over the legend's own background
            legend->addElement(legend->rowCount(), 0, moreRow);
        };
        tellMore();
        QMargins margins = plot->axisRect()->margins();
        const int boxRight = plot->width() - margins.right();
        const int boxHeight = plot->height() - margins.top() - margins.bottom();
        while (entries() > 1 && legend->minimumOuterSizeHint().height() > boxHeight) {
            dropLast();
            ++more;
            tellMore();
        }
        const QSize size = legend->minimumOuterSizeHint();
        margins.setRight(margins.right() + size.width() + static_cast<int>(kLegendGap));
        plot->axisRect()->setMargins(margins);
        QCPLayoutInset* inset = plot->axisRect()->insetLayout();
        legendRoom(plot);  // lays the narrowed box out
        const QRect room = inset->rect();
        const QRect target(boxRight - size.width(), plot->axisRect()->rect().top(), size.width(),
                           size.height());
        inset->setInsetPlacement(0, QCPLayoutInset::ipFree);
        inset->setInsetRect(0, QRectF(double(target.left() - room.left()) / room.width(),
                                      double(target.top() - room.top()) / room.height(),
                                      double(target.width()) / room.width(),
                                      double(target.height()) / room.height()));
        inset->update(QCPLayoutElement::upLayout);
    }

    // Where the legend may stand: the axes box, laid out as the plot will draw it, less the
    // margin the legend keeps from the box's sides.
    static QRect legendRoom(QCustomPlot* plot) {
        plot->setViewport(plot->rect());
        for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins,
                           QCPLayoutElement::upLayout})
            plot->plotLayout()->update(phase);
        return plot->axisRect()->insetLayout()->rect();
    }

    // A legend taller than its room wraps into as few columns as let it fit; when those are
    // wider than half the room its font shrinks, to no less than 6 pt, so the legend covers
    // less of the lines. A legend that fits is left as it is.
    static void fitLegend(QCPLegend* legend, const QRect& room) {
        const int items = legend->itemCount();
        if (items == 0 || legend->minimumOuterSizeHint().height() <= room.height()) return;
        constexpr double smallest = 6;
        QFont font = legend->font();
        for (double size = font.pointSizeF();; size = std::max(smallest, size - 1)) {
            font.setPointSizeF(size);
            legend->setFont(font);
            // Rows per column: first in proportion to the room, then fewer until it fits.
            legend->setWrap(0);
            legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
            const double tall = legend->minimumOuterSizeHint().height();
            int rows = std::clamp(static_cast<int>(items * room.height() / tall), 1, items);
            for (;; --rows) {
                legend->setWrap(rows);
                legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
                if (rows == 1 || legend->minimumOuterSizeHint().height() <= room.height()) break;
            }
            if (size <= smallest || legend->minimumOuterSizeHint().width() <= room.width() / 2)
                return;
        }
    }

    // The legend's place from its position code: 1 upper right, 2 upper left, 3 lower left,
    // 4 lower right; 0 (best) the place among the corners and the middles of the sides where
    // the legend covers the fewest points of the lines, the corners first, upper right first.
    // A legend taller than the box hangs from its top, where it covers neither the title nor
    // anything above the box.
    static Qt::Alignment legendPlace(double ax, const std::vector<double>& drawn, QCustomPlot* plot,
                                     double boxHeight) {
        static const Qt::Alignment places[] = {Qt::AlignTop | Qt::AlignRight,
                                               Qt::AlignTop | Qt::AlignLeft,
                                               Qt::AlignBottom | Qt::AlignLeft,
                                               Qt::AlignBottom | Qt::AlignRight,
                                               Qt::AlignTop | Qt::AlignHCenter,
                                               Qt::AlignBottom | Qt::AlignHCenter,
                                               Qt::AlignVCenter | Qt::AlignRight,
                                               Qt::AlignVCenter | Qt::AlignLeft,
                                               Qt::AlignCenter};
        const double code = get(ax, "LegendLocation").scalarValue();
        if (code >= 1 && code <= 4) return places[static_cast<int>(code) - 1];
        if (code != 0) return places[0];
        const std::vector<QPointF> points = linePoints(plot, drawn);
        const bool tall = plot->legend->minimumOuterSizeHint().height() > boxHeight;
        QCPLayoutInset* inset = plot->axisRect()->insetLayout();
        Qt::Alignment best = places[0];
        long fewest = -1;
        for (Qt::Alignment place : places) {
            if (tall && !(place & Qt::AlignTop)) continue;
            inset->setInsetAlignment(0, place);
            inset->update(QCPLayoutElement::upLayout);
            const QRectF covered = plot->legend->outerRect();
            const long n = std::count_if(points.begin(), points.end(),
                                         [&](const QPointF& p) { return covered.contains(p); });
            if (fewest < 0 || n < fewest) fewest = n, best = place;
        }
        return best;
    }

    // The lines and patches of an axes as pixels of its plot: each point, and along each
    // segment a point every two pixels, so that a long straight stretch counts where it runs.
    static std::vector<QPointF> linePoints(QCustomPlot* plot, const std::vector<double>& drawn) {
        std::vector<QPointF> out;
        for (double c : drawn) {
            const std::string t = typeOf(c);
            if (t != "line" && t != "patch") continue;
            const auto x = nums(get(c, "XData")), y = nums(get(c, "YData"));
            const bool joined = t == "patch" || get(c, "LineStyle").text() != "none";
            QPointF last;
            bool after = false;  // a point before this one, not cut off by a gap
            for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
                if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
                    after = false;
                    continue;
                }
                const QPointF p(plot->xAxis->coordToPixel(x[i]), plot->yAxis->coordToPixel(y[i]));
                if (after && joined) {
                    const QPointF step = p - last;
                    const int n =
                        std::min(2000, static_cast<int>(std::hypot(step.x(), step.y()) / 2));
                    for (int k = 1; k < n; ++k) out.push_back(last + step * (double(k) / n));
                }
                out.push_back(p);
                last = p;
                after = true;
            }
        }
        return out;
    }

    // What lies between the box and its figure's edges up to the nearest control or other
    // axes box beside it, in pixels of the canvas.
    static QMargins freeRoom(const QWidget* canvas, double fig, double ax, const QRect& box,
                             int canvasHeight) {
        QMargins free(box.left(), box.top(), canvas->width() - box.right() - 1,
                      canvasHeight - box.bottom() - 1);
        for (double c : children(fig, true)) {
            const std::string t = typeOf(c);
            if (c == ax || (t != "uicontrol" && t != "axes") || get(c, "Visible").text() != "on")
                continue;
            const auto p = pixelPosition(c);
            const QRect r(static_cast<int>(std::lround(p[0])),
                          static_cast<int>(std::lround(canvasHeight - p[1] - p[3])),
                          static_cast<int>(std::lround(p[2])), static_cast<int>(std::lround(p[3])));
            const bool beside = r.bottom() >= box.top() && r.top() <= box.bottom();
            const bool below = r.right() >= box.left() && r.left() <= box.right();
            if (beside && r.right() < box.left())
                free.setLeft(std::min(free.left(), box.left() - r.right() - 1));
            if (beside && r.left() > box.right())
                free.setRight(std::min(free.right(), r.left() - box.right() - 1));
            if (below && r.top() > box.bottom())
                free.setBottom(std::min(free.bottom(), r.top() - box.bottom() - 1));
        }
        return free;
    }

    // The room the plot's tick labels and axis labels take beside its box, as it lays them out.
    static QMargins labelMargins(QCustomPlot* plot) {
        plot->axisRect()->setAutoMargins(QCP::msAll);
        plot->axisRect()->setMinimumMargins(QMargins());
        plot->setViewport(plot->rect());
        for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins})
            plot->plotLayout()->update(phase);
        return plot->axisRect()->margins();
    }

    // An axis whose labels need more room than `room` gets smaller fonts, to no less than 6 pt.
    static void fitLabels(QCustomPlot* plot, QCPAxis* axis, int room,
                          int (QMargins::*side)() const) {
        QFont ticks = axis->tickLabelFont(), label = axis->labelFont();
        while ((labelMargins(plot).*side)() > room &&
               std::max(ticks.pointSizeF(), label.pointSizeF()) > 6) {
            for (QFont* f : {&ticks, &label})
                f->setPointSizeF(std::max(6.0, f->pointSizeF() - 0.5));
            axis->setTickLabelFont(ticks);
            axis->setLabelFont(label);
        }
    }

    // The axes as a three-dimensional scene seen from its View: the plot's flat axes and what
    // they drew give way to it; the colour scale stays beside it.
    Axes3D* enter3d(QCustomPlot* plot, double ax) {
        plot->clearPlottables();
        plot->clearItems();
        plot->legend->setVisible(false);
        for (QCPAxis* a : plot->axisRect()->axes()) {
            a->setVisible(false);
            a->grid()->setVisible(false);
        }
        plot->axisRect()->setBackground(Qt::NoBrush);
        plot->setInteractions(QCP::Interactions());
        std::array<Axis3D, 3> axes;
        const char* names[] = {"X", "Y", "Z"};
        const char* labels[] = {"XLabel", "YLabel", "ZLabel"};
        for (int i = 0; i < 3; ++i) {
            const std::string a = names[i];
            Axis3D& out = axes[i];
            const auto lim = nums(get(ax, a + "Lim"));
            if (lim.size() == 2) out.lo = lim[0], out.hi = lim[1];
            out.reverse = get(ax, a + "Dir").text() == "reverse";
            out.ticker = tickerOf(ax, a);
            out.tickLabels = tickLabelsShown(ax, a);
            std::tie(out.label, out.labelFont) = axisLabel(ax, labels[i]);
            out.grid = get(ax, a + "Grid").text() == "on";
            out.colour = toColor(get(ax, a + "Color"), Qt::black);
        }
        const QFont font = fontFor(get(ax, "FontName").text(), get(ax, "FontSize").scalarValue());
        auto* scene = new Axes3D(plot, std::move(axes), font, toColor(get(ax, "Color"), Qt::white));
        bool surfaces = false;
        for (double c : drawnChildren(ax)) {
            const std::string t = typeOf(c);
            if (t == "surface") {
                scene->addSurface(get(c, "XData"), get(c, "YData"), get(c, "ZData"),
                                  get(c, "CData"));
                surfaces = true;
            } else if (t == "line") {
                scene->addLine(nums(get(c, "XData")), nums(get(c, "YData")), nums(get(c, "ZData")),
                               linePen(c));
            }
        }
        const auto clim = nums(get(ax, "CLim"));
        const QCPRange range = get(ax, "CLimMode").text() == "manual" && clim.size() == 2
                                   ? QCPRange(clim[0], clim[1])
                                   : scene->colourData();
        const QCPColorGradient gradient = gradientOf(figureOf(ax));
        scene->setColours(gradient, range);
        const auto v = nums(get(ax, "View"));
        if (v.size() == 2) scene->setView(v[0], v[1]);
        QCPColorScale* scale = colourScaleOf(plot);
        if (!scale && surfaces && get(ax, "ColorBar").text() == "on")
            scale = addColourScale(plot, ax);
        if (scale) {
            scale->setGradient(gradient);
            scale->setDataRange(range);
        }
        return scene;
    }

    // Rotation with the mouse: while the figure's rotation mode is on, dragging with the left
    // button turns the axes' view (right: azimuth up; down: elevation down), in the model, so
    // that what reads the view sees it. A flat axes turns into a three-dimensional one.
    void startTurning(double ax, QCustomPlot* plot, QMouseEvent* e) {
        turning_.axes = -1;
        if (e->button() != Qt::LeftButton || !isHandle(ax) ||
            get(figureOf(ax), "Rotate3d").text() != "on")
            return;
        const auto v = nums(get(ax, "View"));
        if (v.size() != 2) return;
        turning_ = {ax, plot, e->pos(), v[0], v[1]};
    }

    void turn(double ax, QCustomPlot* plot, QMouseEvent* e) {
        if (turning_.axes != ax || turning_.plot != plot || !(e->buttons() & Qt::LeftButton))
            return;
        if (!isHandle(ax) || get(figureOf(ax), "Rotate3d").text() != "on") {
            turning_.axes = -1;
            return;
        }
        constexpr double degreesPerPixel = 0.5;
        const QPoint moved = e->pos() - turning_.from;
        const double az = std::remainder(turning_.azimuth + moved.x() * degreesPerPixel, 360.0);
        const double el = std::clamp(turning_.elevation - moved.y() * degreesPerPixel, -90.0, 90.0);
        Axes3D* scene = Axes3D::of(plot);
        if (!scene) scene = enter3d(plot, ax);
        // The plot already shows the new view; the model's change needs no rebuilt plot.
        turningView_ = ax;
        try {
            set(ax, "View", Value::row({az, el}));
        } catch (...) {
            turningView_ = -1;
            throw;
        }
        turningView_ = -1;
        scene->setView(az, el);
        plot->replot(QCustomPlot::rpQueuedReplot);
    }

    // The title stands centred above the axes' rectangle, outside the plot, so it never
    // shares the box with what the axes draw.
    void syncTitle(FigureWindow* w, double ax, double t, const std::vector<double>& axesPx,
                   int canvasHeight) {
        auto* label = widgets_.count(t) ? qobject_cast<QLabel*>(widgets_[t]) : nullptr;
        if (!label) {
            label = new QLabel(w->canvas);
            widgets_[t] = label;
        }
        const Value text = get(t, "String");
        const std::string interpreter = get(t, "Interpreter").text();
        QStringList lines;
        for (const QString& l : linesOf(text))
            lines << qs(interpretedText(l.toStdString(), interpreter));
        const QFont font = fontFor(get(t, "FontName").text(), get(t, "FontSize").scalarValue(),
                                   get(t, "FontWeight").text() == "bold");
        label->setFont(font);
        label->setText(lines.join('\n'));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, toColor(get(t, "Color"), Qt::black));
        label->setPalette(pal);
        const QFontMetrics fm(font);
        int width = static_cast<int>(std::lround(axesPx[2]));
        for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l) + 4);
        const int height = fm.lineSpacing() * std::max(1, static_cast<int>(lines.size()));
        const int centre = static_cast<int>(std::lround(axesPx[0] + axesPx[2] / 2));
        const int top = static_cast<int>(std::lround(canvasHeight - axesPx[1] - axesPx[3]));
        label->setGeometry(centre - width / 2, top - height - 2, width, height);
        label->setVisible(!lines.isEmpty() && get(ax, "Visible").text() == "on" &&
                          get(t, "Visible").text() == "on");
    }

    // The figure as an image: the window's canvas with each plot drawn into it; without its
    // controls, the graph area alone: the plots with their labels and titles on the figure's
    // background, as they stand in the window.
    QPixmap render(double fig, FigureContent content) {
        ensureApp();
        syncAll();
        FigureWindow* w = syncFigure(fig, true);
        QPixmap image(w->canvas->size());
        image.fill(w->canvas->palette().color(QPalette::Window));
        {
            QPainter painter(&image);
            if (content == FigureContent::Everything) {
                w->canvas->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            } else {
                for (double c : children(fig, true)) {
                    if (typeOf(c) != "axes") continue;
                    const double t = get(c, "Title").scalarValue();
                    auto it = widgets_.find(t);
                    if (it != widgets_.end() && it->second->isVisibleTo(w->canvas))
                        it->second->render(&painter, it->second->geometry().topLeft());
                }
            }
            for (double c : children(fig, true)) {
                auto it = widgets_.find(c);
                auto* plot =
                    it == widgets_.end() ? nullptr : qobject_cast<QCustomPlot*>(it->second);
                if (!plot || !plot->isVisibleTo(w->canvas)) continue;
                painter.drawPixmap(plot->geometry().topLeft(),
                                   plot->toPixmap(plot->width(), plot->height()));
            }
        }
        if (content == FigureContent::Everything) return image;
        QRect area;
        for (double c : children(fig, true)) {
            if (typeOf(c) != "axes") continue;
            for (double part : {c, get(c, "Title").scalarValue()}) {
                auto it = widgets_.find(part);
                if (it != widgets_.end() && it->second->isVisibleTo(w->canvas))
                    area |= it->second->geometry();
            }
        }
        // A little of the background around it, as a border.
        area = area.adjusted(-4, -4, 4, 4) & image.rect();
        return area.isEmpty() ? image : image.copy(area);
    }

    std::map<double, FigureWindow*> windows_;
    std::map<double, QWidget*> widgets_;
    std::set<double> dirty_;
    std::set<double> raise_;  // figures shown again since the last redraw
    QObject* context_ = nullptr;
    struct Turning {
        double axes = -1;  // none
        QCustomPlot* plot = nullptr;
        QPoint from;
        double azimuth = 0;
        double elevation = 0;
    } turning_;
    double turningView_ = -1;  // the axes whose view the mouse is setting
    bool syncScheduled_ = false;
    bool syncing_ = false;
    bool placingList_ = false;  // a list is scrolled to the model's row, not by the user
};

}  // namespace

bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void useQtView() {
    setView(std::make_unique<QtView>());
}

}  // namespace platform::graphics::qt
