/*
 * Turns a help text into a list of lines and shows it in a message box with the help icon. The
 * entry point checks its arguments, fills in defaults and brings a char array or cell array to a
 * vector of strings. Both it and the single-message overload end in the overload that takes lines,
 * where the box is made.
 */
#include "helpdlg.h"

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

void dropTrailingBlanks(std::string& line) {
    // For "ab  " the last kept character is at 1, so erasing starts at 2; a line of blanks gives
    // npos and is emptied whole.
    const auto end = line.find_last_not_of(" \t\n\r\f\v");
    line.erase(end == std::string::npos ? 0 : end + 1);
}

// A char array as one text per row, trailing blanks removed; the empty text gives one line.
Value cellstrOf(const Value& chars) {
    std::vector<std::string> rows =
        chars.rows() == 0 ? std::vector<std::string>{""} : chars.rowTexts();
    for (auto& r : rows) dropTrailingBlanks(r);
    return Value::cellstrColumn(rows);
}

}  // namespace

Results helpdlg(int nargout, const Args& args) {
    platform::runtime::checkArgumentCount(args.size(), 0, 2);
    Value HelpString =
        args.size() >= 1 ? args[0] : Value::cellstrRow({"This is the default help string."});
    const Value DlgName = args.size() >= 2 ? args[1] : Value("Help Dialog");

    // Only a char array goes through the blank trimming; the texts of a cell array are shown as
    // they come.
    if (HelpString.isChar() && !HelpString.isCellstr()) HelpString = cellstrOf(HelpString);
    if (!HelpString.isCellstr())
        platform::runtime::error("HelpString should be a string or cell array of strings");

    std::vector<std::string> HelpStringCell;
    for (std::size_t i = 0; i < HelpString.numel(); ++i)
        HelpStringCell.push_back(HelpString.cellAt(i).text());

    if (!DlgName.isChar() && !DlgName.isEmpty())
        platform::runtime::error("The dialog title must be a text.");
    const double handle = showHelp(HelpStringCell, DlgName.text());
    if (nargout == 1) return {Value(handle)};
    return {};
}

double showHelp(const std::vector<std::string>& lines, const std::string& title) {
    return pg::msgbox(lines, title, "help", "replace");
}

double showHelp(const std::string& message, const std::string& title) {
    std::string line = message;
    dropTrailingBlanks(line);
    // The vector is spelled out to select the overload for lines.
    return showHelp(std::vector<std::string>{line}, title);
}

namespace {

void registerHelpdlg() {
    platform::runtime::registerEntryPoint({"helpdlg", helpdlg, 2, -1});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void helpdlg() {
    registerHelpdlg();
}
}  // namespace entries

}  // namespace kelvara
