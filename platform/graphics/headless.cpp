// The headless view and its scripted user.
#include <algorithm>
#include <cmath>

#include "platform/graphics/detail.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace platform::graphics {

using runtime::error;

bool HeadlessView::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (!scriptedUser().step()) {
            ++unanswered_;
            return false;
        }
    }
    return true;
}

ScriptedUser& scriptedUser() {
    static ScriptedUser user;
    return user;
}

bool ScriptedUser::step() {
    if (queue_.empty()) return false;
    Action a = std::move(queue_.front());
    queue_.pop_front();
    a();
    return true;
}

ScriptedUser& ScriptedUser::then(Action action) {
    queue_.push_back(std::move(action));
    return *this;
}

namespace {

std::vector<double> figuresNewestFirst() {
    auto figs = children(kRoot, true);
    std::reverse(figs.begin(), figs.end());
    return figs;
}

double newestDialog(std::initializer_list<std::string_view> kinds) {
    for (double f : figuresNewestFirst()) {
        const Value k = getappdata(f, kDialogKindKey);
        if (!k.isText()) continue;
        for (auto kind : kinds)
            if (k.text() == kind) return f;
    }
    error("Scripted user: no open dialog to answer.");
}

double buttonIn(double fig, const std::string& label) {
    const auto found = findall(fig, {{"Style", Value("pushbutton")}, {"String", Value(label)}});
    if (found.empty())
        error("Scripted user: the dialog '" + get(fig, "Name").text() + "' has no button '" +
              label + "'.");
    return found.front();
}

double fieldIn(double fig, const char* tag) {
    const auto found = findall(fig, {{"Tag", Value(tag)}});
    if (found.empty()) error(std::string("Scripted user: the dialog has no field '") + tag + "'.");
    return found.front();
}

}  // namespace

double ScriptedUser::findControl(std::string_view tagOrText) {
    const Value key(tagOrText);
    for (double f : figuresNewestFirst()) {
        const auto byTag = findall(f, {{"Tag", key}});
        if (!byTag.empty()) return byTag.front();
    }
    for (double f : figuresNewestFirst()) {
        for (double h : findall(f)) {
            const std::string t = typeOf(h);
            if ((t == "uicontrol" && get(h, "String").isChar() &&
                 get(h, "String").text() == tagOrText) ||
                (t == "uimenu" && get(h, "Label").text() == tagOrText))
                return h;
        }
    }
    error("Scripted user: no control '" + std::string(tagOrText) + "' in any open window.");
}

void ScriptedUser::pressNow(double h) {
    if (!isHandle(h)) error("Scripted user: the control no longer exists.");
    if (typeOf(h) == "uicontrol") {
        if (get(h, "Enable").text() != "on")
            error("Scripted user: the control '" + get(h, "Tag").text() + "' is not enabled.");
        const std::string style = get(h, "Style").text();
        if (style == "checkbox" || style == "radiobutton" || style == "togglebutton") {
            const double mx = get(h, "Max").scalarValue();
            const double mn = get(h, "Min").scalarValue();
            const Value v = get(h, "Value");
            const bool isMax = !v.isEmpty() && v.number(0) == mx;
            set(h, "Value", Value(isMax ? mn : mx));
        }
    }
    runCallback(h, "Callback");
}

void ScriptedUser::setValueNow(double h, const runtime::Value& value) {
    if (!isHandle(h)) error("Scripted user: the control no longer exists.");
    if (typeOf(h) == "uicontrol") {
        const std::string style = get(h, "Style").text();
        set(h, (style == "edit" || style == "text") ? "String" : "Value", value);
    }
    runCallback(h, "Callback");
}

void ScriptedUser::scrollNow(double h, double top) {
    if (!isHandle(h)) error("Scripted user: the control no longer exists.");
    const std::string tag = get(h, "Tag").text();
    if (typeOf(h) != "uicontrol" || get(h, "Style").text() != "listbox")
        error("Scripted user: the control '" + tag + "' is no list to scroll.");
    if (get(figureOf(h), "Visible").text() != "on" || get(h, "Visible").text() != "on")
        error("Scripted user: the list '" + tag + "' is not shown.");
    if (get(h, "Enable").text() != "on")
        error("Scripted user: the list '" + tag + "' is not enabled.");
    const Value rows = get(h, "String");
    const double count = static_cast<double>(rows.isChar() ? rows.rows() : rows.numel());
    if (!(top >= 1 && top <= count) || top != std::floor(top))
        error("Scripted user: the list '" + tag + "' has no row " + runtime::num2str(top) + ".");
    set(h, "ListboxTop", Value(top));
    runCallback(h, "ScrollFcn");
}

ScriptedUser& ScriptedUser::scroll(std::string tag, double top) {
    return then([t = std::move(tag), top] { scrollNow(findControl(t), top); });
}

ScriptedUser& ScriptedUser::press(std::string tagOrText) {
    return then([t = std::move(tagOrText)] { pressNow(findControl(t)); });
}

ScriptedUser& ScriptedUser::setValue(std::string tag, runtime::Value value) {
    return then([t = std::move(tag), v = std::move(value)] { setValueNow(findControl(t), v); });
}

ScriptedUser& ScriptedUser::type(std::string tag, std::string text) {
    return setValue(std::move(tag), runtime::Value(text));
}

ScriptedUser& ScriptedUser::closeWindow(std::string tag) {
    return then([t = std::move(tag)] {
        double fig = -1;
        if (t.empty()) {
            const auto figs = figuresNewestFirst();
            if (figs.empty()) error("Scripted user: no window to close.");
            fig = figs.front();
        } else {
            fig = figureOf(findControl(t));
        }
        close(fig);
    });
}

ScriptedUser& ScriptedUser::answer(std::string buttonText) {
    return then([b = std::move(buttonText)] {
        pressNow(buttonIn(
            newestDialog({"msgbox", "questdlg", "uigetfolder", "uigetfile", "uiputfile"}), b));
    });
}

ScriptedUser& ScriptedUser::chooseFiles(std::string folder, std::vector<std::string> names) {
    return then([folder = std::move(folder), names = std::move(names)] {
        const double fig = newestDialog({"uigetfile", "uiputfile"});
        if (names.empty()) {
            pressNow(buttonIn(fig, "Cancel"));
            return;
        }
        set(fieldIn(fig, "Folder"), "String", Value(folder));
        set(fieldIn(fig, "FileName"), "String", Value::cellstrRow(names));
        const bool save = getappdata(fig, kDialogKindKey).text() == "uiputfile";
        pressNow(buttonIn(fig, save ? "Save" : "Open"));
    });
}

ScriptedUser& ScriptedUser::recordFilters(std::vector<FileFilter>& seen) {
    return then([&seen] {
        const Value filters =
            getappdata(newestDialog({"uigetfile", "uiputfile"}), kDialogFiltersKey);
        seen.clear();
        for (std::size_t r = 0; filters.isCell() && r < filters.rows(); ++r)
            seen.push_back({filters.cellAt(r, 0).text(), filters.cellAt(r, 1).text()});
    });
}

ScriptedUser& ScriptedUser::chooseFolder(std::string folder) {
    return then([folder = std::move(folder)] {
        const double fig = newestDialog({"uigetfolder"});
        if (folder.empty()) {
            pressNow(buttonIn(fig, "Cancel"));
            return;
        }
        set(fieldIn(fig, "Folder"), "String", Value(folder));
        pressNow(buttonIn(fig, "OK"));
    });
}

}  // namespace platform::graphics
