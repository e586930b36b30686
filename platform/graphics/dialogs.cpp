// Standard dialogs as figures of the model: message, error, warning and help boxes, the
// question box, file open and save and the folder picker.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/graphics/detail.h"
#include "platform/graphics/errors.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace platform::graphics {

namespace fs = std::filesystem;

namespace {

// Puts a space before each line once there is text, so {"a", "b"} gives "a b". Empty lines at the
// start add nothing, while one in the middle leaves two spaces.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
}

void printBatchLine(std::string_view title, const std::string& text) {
    runtime::printLine(std::string(title) + ": " + text);
}

// Dialog metrics in pixels.
constexpr double kMargin = 12;
constexpr double kButtonWidth = 70;
constexpr double kButtonHeight = 24;
constexpr double kLineHeight = 16;

// Pixels measured from the lower left corner, as the layouts below assume: a control near the top
// has a large bottom value.
struct Rect {
    double left, bottom, width, height;
};

// ScreenSize is given in the root's current Units, which are shared by the whole model. They are
// switched to pixels for one reading and then put back, so callers' later readings keep their
// unit. Elements 2 and 3, counted from zero, are width and height.
Rect screenRect() {
    const Value s = get(kRoot, "ScreenSize");
    const std::string units = get(kRoot, "Units").text();
    if (units == "pixels") return {0, 0, s.number(2), s.number(3)};
    set(kRoot, "Units", Value("pixels"));
    const Value px = get(kRoot, "ScreenSize");
    set(kRoot, "Units", Value(units));
    return {0, 0, px.number(2), px.number(3)};
}

// Centres the figure: a 420 by 330 dialog on a 1920 by 1080 screen lands at (750, 375). It is
// created invisible so that the caller can add the controls first; waitForAnswer or msgbox shows
// it. The kind is stored as application data, apart from the tag, which for a message box depends
// on the title.
double dialogFigure(std::string_view kind, std::string_view title, std::string_view tag,
                    double width, double height, bool modal) {
    const Rect scr = screenRect();
    const double fig =
        create("figure", {{"Units", Value("pixels")},
                          {"Position", Value::row({(scr.width - width) / 2,
                                                   (scr.height - height) / 2, width, height})},
                          {"Name", Value(title)},
                          {"NumberTitle", Value("off")},
                          {"MenuBar", Value("none")},
                          {"Resize", Value("off")},
                          {"IntegerHandle", Value("off")},
                          {"HandleVisibility", Value("callback")},
                          {"WindowStyle", Value(modal ? "modal" : "normal")},
                          {"Tag", Value(tag)},
                          {"Visible", Value("off")}});
    setappdata(fig, kDialogKindKey, Value(kind));
    return fig;
}

// The tag matters as much as the look: fieldOf and the file type callback find controls by it, so
// renaming one means changing its readers too. An empty callback is left out of the property list.
double control(double fig, const char* style, const Value& string, const Rect& r,
               std::string_view tag, const Value& callback = Value()) {
    PropertyList p = {
        {"Parent", Value(fig)},     {"Style", Value(style)},
        {"Units", Value("pixels")}, {"Position", Value::row({r.left, r.bottom, r.width, r.height})},
        {"String", string},         {"Tag", Value(tag)}};
    if (std::string_view(style) == "text" || std::string_view(style) == "edit")
        p.push_back({"HorizontalAlignment", Value("left")});
    if (!callback.isEmpty()) p.push_back({"Callback", callback});
    return create("uicontrol", p);
}

// A button that answers the dialog with its label and ends the wait on it.
Value answerCallback(const std::string& label) {
    // The label is captured by value because the callback runs long after this function has
    // returned. The answer is stored before uiresume, since the code waiting on the figure reads
    // it as soon as the wait ends.
    return detail::nativeCallback([label](double button) {
        const double fig = figureOf(button);
        if (fig < 0) return;
        setappdata(fig, kDialogAnswerKey, Value(label));
        uiresume(fig);
    });
}

// Empty means no answer: either the window was closed and its handle is gone, or the wait ended
// without a button storing a label.
std::string answerOf(double fig) {
    if (!isHandle(fig)) return "";
    const Value a = getappdata(fig, kDialogAnswerKey);
    return a.isText() ? a.text() : "";
}

// Waits for an answer unless the view answers natively.
void waitForAnswer(double fig) {
    // When the view answers natively the figure is never shown here. The callers still read the
    // result from the figure's answer and its controls, so a native dialog has to leave it there.
    if (view().runNativeDialog(fig)) return;
    set(fig, "Visible", Value("on"));
    uiwait(fig);
}

// A box's text measured in the font its text control is drawn in (the controls' default), with
// a few pixels to spare so rounding never clips the last word.
struct TextPx {
    double width, height;
};
// The factor of pixels per inch over 72 turns points into pixels: at 96 per inch a width of 100
// becomes ceil(133.3) + 4 = 138. The height is at least 16 pixels a line, and an empty list counts
// as one line, so the text control never gets zero height.
TextPx textSizePx(const std::vector<std::string>& lines) {
    const TextSize ts = view().measureText(lines, "Helvetica", 8);
    const double scale = get(kRoot, "ScreenPixelsPerInch").scalarValue() / 72.0;
    return {std::ceil(ts.width * scale) + 4,
            std::max(std::ceil(ts.height * scale),
                     kLineHeight * static_cast<double>(std::max<std::size_t>(lines.size(), 1)))};
}

// Width a box needs for its whole title: the window manager draws it in its own bold font,
// larger than the controls', beside its icon and buttons.
double titleWidthPx(std::string_view title) {
    const TextSize ts = view().measureText({std::string(title)}, "Helvetica", 10);
    const double scale = get(kRoot, "ScreenPixelsPerInch").scalarValue() / 72.0;
    // A measured width of 100 at 72 pixels per inch gives 115 + 110 = 225.
    return std::ceil(ts.width * scale * 1.15) + 110;
}

// Gives an empty Value when no control has the tag. Call it before the figure is deleted, as the
// text lives in the control.
Value fieldOf(double fig, const char* tag) {
    const auto found = findall(fig, {{"Tag", Value(tag)}});
    return found.empty() ? Value() : get(found.front(), "String");
}

// Splits the filter at semicolons and drops spaces, so "*.m; *.mat" gives "*.m" and "*.mat"; a
// filter with no pattern left means "*". A missing or empty folder gives an empty list rather than
// an error, and subfolders are not listed.
std::vector<std::string> listFiles(const std::string& folder, std::string_view filter) {
    std::vector<std::string> patterns;
    std::string cur;
    for (char c : filter) {
        if (c == ';') {
            if (!cur.empty()) patterns.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    if (!cur.empty()) patterns.push_back(cur);
    if (patterns.empty()) patterns.push_back("*");
    std::vector<std::string> out;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return out;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        for (const auto& p : patterns)
            if (runtime::wildcardMatch(p, name)) {
                out.push_back(name);
                // Stops at the first match, so a file that fits two patterns is listed once.
                break;
            }
    }
    // Directory iteration has no defined order, so the names are sorted to keep the list stable.
    std::sort(out.begin(), out.end());
    return out;
}

// The cell is filled column by column: with two filters, the patterns take elements 0 and 1 and
// the descriptions 2 and 3. The file type callback relies on column 0 holding the patterns.
Value filterCell(const std::vector<FileFilter>& filters) {
    Value cell = Value::cell(filters.size(), 2);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        cell.setCell(i, Value(filters[i].pattern));
        cell.setCell(filters.size() + i, Value(filters[i].description));
    }
    return cell;
}

// The file type chooser lists the descriptions; choosing one lists the folder's files again
// with that filter's patterns.
double fileTypeChooser(double fig, const std::vector<FileFilter>& filters, const Rect& r) {
    std::vector<std::string> labels;
    for (const auto& f : filters)
        labels.push_back(f.description.empty() ? f.pattern : f.description);
    // Captures nothing and reads the filters from the figure, so fileDialog must have stored them
    // there. The folder is taken from its edit box at that moment, so a path typed since the
    // dialog opened is used.
    const Value relist = detail::nativeCallback([](double popup) {
        const double f = figureOf(popup);
        if (f < 0) return;
        const Value filters = getappdata(f, kDialogFiltersKey);
        const Value chosen = get(popup, "Value");
        const std::size_t row =
            chosen.isEmpty() ? 0 : static_cast<std::size_t>(chosen.number(0)) - 1;
        // The popup counts from 1 and row from 0. A Value of 0 wraps round to the largest size_t,
        // which this check turns away together with rows past the end.
        if (!filters.isCell() || row >= filters.rows()) return;
        const auto list = findall(f, {{"Tag", Value("Files")}});
        if (list.empty()) return;
        set(list.front(), "String",
            Value::cellstrColumn(
                listFiles(fieldOf(f, "Folder").text(), filters.cellAt(row, 0).text())));
    });
    const double popup =
        control(fig, "popupmenu", Value::cellstrColumn(labels), r, "FileType", relist);
    set(popup, "Value", Value(1.0));
    return popup;
}

// Shared by the open and save dialogs; kind picks the button label and also serves as the figure's
// tag. It blocks until an answer arrives, then reads the fields before deleting the figure.
// Cancel, a closed window and batch mode each return an empty choice.
FileChoice fileDialog(std::string_view kind, std::vector<FileFilter> filters,
                      std::string_view title, std::string_view folder, std::string_view name,
                      bool multiSelect) {
    if (batchMode()) {
        printBatchLine(title, "nothing chosen in batch mode");
        return {};
    }
    // Guarantees at least one filter, which the first listing needs when it reads filters[0].
    if (filters.empty()) filters.push_back({"*", ""});
    const double w = 420, h = 330;
    const double fig = dialogFigure(kind, title, kind, w, h, true);
    const std::string okLabel = kind == "uiputfile" ? "Save" : "Open";
    control(fig, "text", Value(title),
            {kMargin, h - kMargin - kLineHeight, w - 2 * kMargin, kLineHeight}, "Prompt");
    control(fig, "edit", Value(folder),
            {kMargin, h - 2 * kMargin - 2 * kLineHeight, w - 2 * kMargin, 22}, "Folder");
    // Listed with the first filter, the one the file type chooser starts on. The list spans 114 to
    // 240 in height, between the file name box below and the folder box, which starts at 274.
    const double list = control(
        fig, "listbox", Value::cellstrColumn(listFiles(std::string(folder), filters[0].pattern)),
        {kMargin, 114, w - 2 * kMargin, h - 204}, "Files");
    if (multiSelect) set(list, "Max", Value(2.0));
    control(fig, "edit", Value(name), {kMargin, 82, w - 2 * kMargin, 22}, "FileName");
    setappdata(fig, kDialogFiltersKey, filterCell(filters));
    fileTypeChooser(fig, filters, {kMargin, 48, w - 2 * kMargin, 22});
    // The buttons are placed from the right: with w = 420 this one starts at 256 and Cancel at
    // 338, which ends at 408 and leaves the margin of 12.
    control(fig, "pushbutton", Value(okLabel),
            {w - 2 * (kButtonWidth + kMargin), kMargin, kButtonWidth, kButtonHeight}, okLabel,
            answerCallback(okLabel));
    control(fig, "pushbutton", Value("Cancel"),
            {w - kButtonWidth - kMargin, kMargin, kButtonWidth, kButtonHeight}, "Cancel",
            answerCallback("Cancel"));
    setappdata(fig, "MultiSelect", Value::logical(multiSelect));
    waitForAnswer(fig);
    FileChoice choice;
    // Compares with the label that the button stored, so the text on the button and the accepted
    // answer must stay the same string.
    if (answerOf(fig) == okLabel) {
        choice.folder = fieldOf(fig, "Folder").text();
        const Value names = fieldOf(fig, "FileName");
        // FileName may hold one text or a cell of several; blank entries are dropped. The names
        // come from this box, not from the list's selection.
        if (names.isCell()) {
            for (std::size_t i = 0; i < names.numel(); ++i)
                if (!names.cellAt(i).text().empty()) choice.names.push_back(names.cellAt(i).text());
        } else if (!names.text().empty()) {
            choice.names.push_back(names.text());
        }
        if (!multiSelect && choice.names.size() > 1) choice.names.resize(1);
        // An accepted dialog without a name is returned like a cancelled one, so a caller never
        // gets a folder with no names.
        if (choice.names.empty()) choice.folder.clear();
    }
    if (isHandle(fig)) deleteObject(fig);
    return choice;
}

}  // namespace

// Returns as soon as the box is shown, even a modal one; the handle is valid until the user closes
// it. In batch mode the text is printed and -1 returned before createMode is checked.
double msgbox(const std::vector<std::string>& lines, std::string_view title, std::string_view icon,
              std::string_view createMode) {
    if (batchMode()) {
        printBatchLine(title, joined(lines));
        return -1;
    }
    const std::string mode = runtime::lowerAscii(createMode);
    if (mode != "modal" && mode != "non-modal" && mode != "replace") badCreateMode();
    const std::string tag = "Msgbox_" + std::string(title);
    // Boxes with the same title share a tag, so this removes the earlier ones. It has to happen
    // before the new figure exists, which would carry the same tag.
    if (mode == "replace") deleteObjects(findall(kRoot, {{"Tag", Value(tag)}}));
    const TextPx text = textSizePx(lines);
    const double iconW = icon == "none" ? 0 : 48;
    // The title's width is reduced by the margins and icon because w adds them back. With an icon,
    // a text of 100 and a title needing 150, the candidates are 100, 160 and 78, so textW is 160
    // and w is 160 + 24 + 48 = 232. The text then starts at 60, clear of the icon.
    const double textW = std::max({text.width, 160.0, titleWidthPx(title) - 2 * kMargin - iconW});
    const double textH = text.height;
    const double w = textW + 2 * kMargin + iconW;
    const double h = textH + 3 * kMargin + kButtonHeight;
    const double fig = dialogFigure("msgbox", title, tag, w, h, mode == "modal");
    setappdata(fig, "MsgboxIcon", Value(icon));
    control(fig, "text", Value::cellstrColumn(lines),
            {w - textW - kMargin, 2 * kMargin + kButtonHeight, textW, textH}, "MessageBox");
    // Deletes the box instead of storing an answer, as nothing waits on it.
    const Value ok = detail::nativeCallback([](double button) {
        const double f = figureOf(button);
        if (f >= 0) deleteObject(f);
    });
    control(fig, "pushbutton", Value("OK"),
            {(w - kButtonWidth) / 2, kMargin, kButtonWidth, kButtonHeight}, "OKButton", ok);
    set(fig, "Visible", Value("on"));
    return fig;
}

double errordlg(const std::vector<std::string>& lines, std::string_view title,
                std::string_view createMode) {
    return msgbox(lines, title, "error", createMode);
}

double warndlg(const std::vector<std::string>& lines, std::string_view title,
               std::string_view createMode) {
    return msgbox(lines, title, "warn", createMode);
}

// Blocks until a button is pressed and returns its label, or "" when the window is closed or in
// batch mode. Two buttons with the same label cannot be told apart by the caller.
std::string questdlg(const std::vector<std::string>& lines, std::string_view title,
                     const std::vector<std::string>& buttonsIn, std::string_view defaultButton) {
    if (batchMode()) {
        printBatchLine(title, joined(lines));
        return "";
    }
    const std::vector<std::string> buttons =
        buttonsIn.empty() ? std::vector<std::string>{"Yes", "No", "Cancel"} : buttonsIn;
    const double n = static_cast<double>(buttons.size());
    const TextPx text = textSizePx(lines);
    const double textW =
        std::max({text.width, n * (kButtonWidth + kMargin), titleWidthPx(title) - 2 * kMargin});
    const double textH = text.height;
    const double w = textW + 2 * kMargin;
    const double h = textH + 3 * kMargin + kButtonHeight;
    const double fig = dialogFigure("questdlg", title, "QuestionDialog", w, h, true);
    control(fig, "text", Value::cellstrColumn(lines),
            {kMargin, 2 * kMargin + kButtonHeight, textW, textH}, "Question");
    // Starts the row so that it ends one margin from the right edge. Three buttons need 3 * 82 =
    // 246; with w = 270 they start at 24, 106 and 188, and the last ends at 258.
    double x = w - n * (kButtonWidth + kMargin);
    for (const auto& b : buttons) {
        control(fig, "pushbutton", Value(b), {x, kMargin, kButtonWidth, kButtonHeight}, b,
                answerCallback(b));
        x += kButtonWidth + kMargin;
    }
    setappdata(fig, "DefaultButton", Value(defaultButton));
    waitForAnswer(fig);
    const std::string answer = answerOf(fig);
    // Closing the window has already removed the figure, so the handle is checked before deletion.
    if (isHandle(fig)) deleteObject(fig);
    return answer;
}

// Becomes a list of one filter without a description, so the file type chooser shows the pattern
// itself.
FileChoice uigetfile(std::string_view filter, std::string_view title,
                     std::string_view initialFolder, bool multiSelect) {
    return uigetfile({{std::string(filter), ""}}, title, initialFolder, multiSelect);
}

FileChoice uigetfile(const std::vector<FileFilter>& filters, std::string_view title,
                     std::string_view initialFolder, bool multiSelect) {
    return fileDialog("uigetfile", filters, title, initialFolder, "", multiSelect);
}

FileChoice uiputfile(std::string_view filter, std::string_view title,
                     std::string_view initialName) {
    // Splits the suggestion into the two boxes: "/work/out.txt" gives the folder "/work" and the
    // name "out.txt". A bare name leaves the folder empty, and the file list then starts empty.
    const fs::path p(initialName);
    return fileDialog("uiputfile", {{std::string(filter), ""}}, title, p.parent_path().string(),
                      p.filename().string(), false);
}

// Returns the folder box's text as it stands, without checking that the folder exists. Cancel, a
// closed window and batch mode give "", the same result as pressing OK with an empty box.
std::string uigetfolder(std::string_view title, std::string_view initialFolder) {
    if (batchMode()) {
        printBatchLine(title, "nothing chosen in batch mode");
        return "";
    }
    const double w = 420, h = 110;
    const double fig = dialogFigure("uigetfolder", title, "uigetfolder", w, h, true);
    control(fig, "text", Value(title),
            {kMargin, h - kMargin - kLineHeight, w - 2 * kMargin, kLineHeight}, "Prompt");
    control(fig, "edit", Value(initialFolder),
            {kMargin, h - 2 * kMargin - 2 * kLineHeight, w - 2 * kMargin, 22}, "Folder");
    control(fig, "pushbutton", Value("OK"),
            {w - 2 * (kButtonWidth + kMargin), kMargin, kButtonWidth, kButtonHeight}, "OK",
            answerCallback("OK"));
    control(fig, "pushbutton", Value("Cancel"),
            {w - kButtonWidth - kMargin, kMargin, kButtonWidth, kButtonHeight}, "Cancel",
            answerCallback("Cancel"));
    waitForAnswer(fig);
    std::string folder;
    if (answerOf(fig) == "OK") folder = fieldOf(fig, "Folder").text();
    if (isHandle(fig)) deleteObject(fig);
    return folder;
}

}  // namespace platform::graphics
