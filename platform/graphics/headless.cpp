// The headless view and its scripted user.
#include <algorithm>
#include <cmath>

#include "platform/graphics/detail.h"
#include "platform/graphics/errors.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace platform::graphics {

// Runs a queue of scripted actions in place of a person at a screen. Builder calls such as press
// or chooseFiles add closures to one shared ScriptedUser, and nothing happens until waitUntil
// takes them off one at a time while its condition is unmet. The ready-made actions look up their
// target in the object store when they run, and those that operate a control check first that a
// person could reach it. A callback started this way may open a dialog and wait in turn, so waits
// nest on the same queue. The script must therefore list its actions in the order in which the
// waits come up.
bool HeadlessView::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        // The condition is tested before each step, so actions not needed by this wait stay queued
        // for the next one. With an empty queue nothing could ever change, so the wait is counted
        // as unanswered and ends with false instead of looping forever.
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
    // The action leaves the queue before it runs. It may start a callback that waits on a new
    // dialog, which calls step again; that nested call must find the following action at the
    // front, not this one.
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
    // createUnder appends each new figure to the root's children, so the reversed list starts with
    // the figure added last. Hidden figures are included.
    auto figs = children(kRoot, true);
    std::reverse(figs.begin(), figs.end());
    return figs;
}

// Shown windows first, newest first, then the hidden ones: the control a person sees is the one
// meant, and a control only a hidden window holds is still found, to be refused by name.
std::vector<double> figuresShownFirst() {
    auto figs = figuresNewestFirst();
    // The partition has to be stable to keep newest first within both groups. With figures 1 and 3
    // shown and 2 hidden, the list 3, 2, 1 becomes 3, 1, 2.
    std::stable_partition(figs.begin(), figs.end(),
                          [](double f) { return get(f, "Visible").text() == "on"; });
    return figs;
}

double newestDialog(std::initializer_list<std::string_view> kinds) {
    for (double f : figuresNewestFirst()) {
        // Ordinary figures carry no text under this key and are passed over. The outer loop runs
        // over figures, so the newest dialog of any listed kind wins, whatever the order of the
        // kinds.
        const Value k = getappdata(f, kDialogKindKey);
        if (!k.isText()) continue;
        for (auto kind : kinds)
            if (k.text() == kind) return f;
    }
    scriptedUserFindsNothing("no open dialog to answer.");
}

double buttonIn(double fig, const std::string& label) {
    const auto found = findall(fig, {{"Style", Value("pushbutton")}, {"String", Value(label)}});
    if (found.empty())
        scriptedUserFindsNothing("the dialog '" + get(fig, "Name").text() + "' has no button '" +
                                 label + "'.");
    return found.front();
}

double fieldIn(double fig, const char* tag) {
    const auto found = findall(fig, {{"Tag", Value(tag)}});
    if (found.empty())
        scriptedUserFindsNothing(std::string("the dialog has no field '") + tag + "'.");
    return found.front();
}

}  // namespace

double ScriptedUser::findControl(std::string_view tagOrText) {
    const Value key(tagOrText);
    // Tags are tried in all windows before any caption is looked at, so a tag in an old window
    // beats an equal caption in the newest one. Captions need an exact match, and a String that is
    // a cell, such as a list's entries, is not compared.
    for (double f : figuresShownFirst()) {
        const auto byTag = findall(f, {{"Tag", key}});
        if (!byTag.empty()) return byTag.front();
    }
    for (double f : figuresShownFirst()) {
        for (double h : findall(f)) {
            const std::string t = typeOf(h);
            if ((t == "uicontrol" && get(h, "String").isChar() &&
                 get(h, "String").text() == tagOrText) ||
                (t == "uimenu" && get(h, "Label").text() == tagOrText))
                return h;
        }
    }
    scriptedUserFindsNothing("no control '" + std::string(tagOrText) + "' in any open window.");
}

namespace {

// How a person knows a control: its tag, else its caption.
std::string controlName(double h) {
    const Value tag = get(h, "Tag");
    if (tag.isText() && !tag.text().empty()) return tag.text();
    const Value label = get(h, typeOf(h) == "uimenu" ? "Label" : "String");
    return label.isText() ? label.text() : typeOf(h);
}

// What stops a person from acting on `h`: it must stand in a shown window, itself and every
// object above it visible, and a control or menu (and every menu above it) enabled.
void checkReachable(double h) {
    if (!isHandle(h)) scriptedUserFindsNothing("the control no longer exists.");
    const std::string what = "the control '" + controlName(h) + "'";
    // The climb starts at the control and stops below the root. For an entry in a submenu it
    // checks the entry, both menus and the window, and the first obstacle met decides the message.
    for (double o = h; o != kRoot && o >= 0; o = parentOf(o)) {
        const std::string type = typeOf(o);
        const Value visible = get(o, "Visible");
        if (visible.isText() && visible.text() != "on") {
            if (type == "figure")
                scriptedUserCannot(what + " is in the window '" + detail::windowName(o) +
                                   "', which is not shown.");
            scriptedUserCannot(
                what + (o == h ? " is not visible."
                               : " is inside '" + controlName(o) + "', which is not visible."));
        }
        // A uicontrol set to "inactive" is refused as well as one set to "off", because only "on"
        // passes.
        if ((type == "uicontrol" || type == "uimenu") && get(o, "Enable").text() != "on")
            scriptedUserCannot(what + (o == h ? " is not enabled."
                                              : " is under the menu '" + controlName(o) +
                                                    "', which is not enabled."));
    }
}

// A choice a person can make in a popup or a list: entries it shows, one at a time unless the
// list takes several (Max - Min above 1), and none only in such a list.
void checkChoice(double h, const std::string& style, const Value& value) {
    const Value entries = get(h, "String");
    const double count = static_cast<double>(entries.isCell() ? entries.numel() : entries.rows());
    // With Min 0, a listbox whose Max is 2 takes several entries, as 2 - 0 is above 1, while Max 1
    // allows a single one. A popup takes one whatever its limits.
    const bool several =
        style == "listbox" && get(h, "Max").scalarValue() - get(h, "Min").scalarValue() > 1;
    const std::size_t n = value.isNumberLike() ? value.numel() : 0;
    std::string why;
    if (!value.isNumberLike() || (n == 0 && !several))
        why = "needs one of its entries chosen";
    else if (n > 1 && !several)
        why = "takes one entry at a time";
    for (std::size_t i = 0; why.empty() && i < n; ++i) {
        const double v = value.number(i);
        // The condition is written as a negation so that NaN is refused too. For a popup with
        // three entries, 3 passes, while 0, 4 and 2.5 are reported as entries it does not have.
        if (!(v >= 1 && v <= count && v == std::floor(v)))
            why = "has no entry " + runtime::num2str(v) + " (it shows " + runtime::num2str(count) +
                  ")";
    }
    if (!why.empty()) scriptedUserCannot("the " + style + " '" + controlName(h) + "' " + why + ".");
}

// A window a person can close: one that is shown.
void checkShown(double fig) {
    if (get(fig, "Visible").text() != "on")
        scriptedUserCannot("the window '" + detail::windowName(fig) +
                           "' is not shown, so it cannot be closed.");
}

}  // namespace

void ScriptedUser::pressNow(double h) {
    checkReachable(h);
    if (typeOf(h) == "uicontrol") {
        const std::string style = get(h, "Style").text();
        if (style == "checkbox" || style == "radiobutton" || style == "togglebutton") {
            const double mx = get(h, "Max").scalarValue();
            const double mn = get(h, "Min").scalarValue();
            const Value v = get(h, "Value");
            // Anything other than Max, even an empty Value, counts as off and goes to Max. With
            // Min 0 and Max 1, a Value of 1 becomes 0, and 0 or 0.5 becomes 1.
            const bool isMax = !v.isEmpty() && v.number(0) == mx;
            set(h, "Value", Value(isMax ? mn : mx));
        }
    }
    // The callback comes after the toggle so that it reads the new state, as it would after a real
    // click.
    runCallback(h, "Callback");
}

void ScriptedUser::setValueNow(double h, const runtime::Value& value) {
    checkReachable(h);
    if (typeOf(h) == "uicontrol") {
        const std::string style = get(h, "Style").text();
        if (style == "text" || style == "frame" || style == "pushbutton")
            scriptedUserCannot("the control '" + controlName(h) + "' is a " + style +
                               ", which takes no typed text or chosen value.");
        if (style == "popupmenu" || style == "listbox") checkChoice(h, style, value);
        set(h, style == "edit" ? "String" : "Value", value);
    }
    runCallback(h, "Callback");
}

void ScriptedUser::scrollNow(double h, double top) {
    if (!isHandle(h)) scriptedUserFindsNothing("the control no longer exists.");
    const std::string tag = get(h, "Tag").text();
    if (typeOf(h) != "uicontrol" || get(h, "Style").text() != "listbox")
        scriptedUserCannot("the control '" + tag + "' is no list to scroll.");
    if (get(figureOf(h), "Visible").text() != "on" || get(h, "Visible").text() != "on")
        scriptedUserCannot("the list '" + tag + "' is not shown.");
    if (get(h, "Enable").text() != "on")
        scriptedUserCannot("the list '" + tag + "' is not enabled.");
    const Value rows = get(h, "String");
    const double count = static_cast<double>(rows.isChar() ? rows.rows() : rows.numel());
    // A list without rows has a count of 0, so every row is refused. With 10 rows, 1 to 10 pass
    // and 11 or 2.5 do not.
    if (!(top >= 1 && top <= count) || top != std::floor(top))
        scriptedUserCannot("the list '" + tag + "' has no row " + runtime::num2str(top) + ".");
    set(h, "ListboxTop", Value(top));
    runCallback(h, "ScrollFcn");
}

ScriptedUser& ScriptedUser::scroll(std::string tag, double top) {
    return then([t = std::move(tag), top] { scrollNow(findControl(t), top); });
}

ScriptedUser& ScriptedUser::press(std::string tagOrText) {
    // The control is looked up when the action runs, not when it is queued. A script can thus name
    // controls of windows that do not exist yet.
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
            for (double f : figuresNewestFirst())
                if (get(f, "Visible").text() == "on") {
                    fig = f;
                    break;
                }
            if (fig < 0) scriptedUserFindsNothing("no shown window to close.");
        } else {
            // Any object found by the tag or caption will do, since figureOf climbs from it to its
            // window.
            fig = figureOf(findControl(t));
        }
        checkShown(fig);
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
        // An empty list of names stands for a person who cancels, so the folder is ignored.
        // Otherwise both fields are filled before the button is pressed, as its callback runs
        // inside pressNow.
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
    // The list is held by reference and filled only when the action runs, so the caller must keep
    // it alive until then. No button is pressed: the dialog stays open and needs a further action
    // to answer it.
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
