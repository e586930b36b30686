/*
 * Shows the three processing options, checks what the user chose and stores it both in options.mat
 * and in the globals. The globals feed the controls when the dialog opens, and cmdSave_Callback
 * writes them back after the file has been saved; cancelling closes the dialog without touching
 * either. options_gui hands each call to the window framework, and registerModule makes the
 * callbacks known to it by name. The handles record ties them together, giving each callback its
 * controls by tag.
 */
#include "options_gui.h"

#include <cmath>

#include "gui_calls.h"
#include "kelvara.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

constexpr const char* kModule = "options_gui";

using gui::handleArg;
using gui::handlesArg;

double scalarOr(const Value& v, double fallback) {
    // An empty value or one with several elements yields the fallback. Callers pick one to suit: 0
    // reads as unticked, NAN makes the later check refuse.
    return v.isNumberLike() && v.numel() == 1 ? v.number(0) : fallback;
}

Results options_gui_OpeningFcn(int, const Args& a) {
    const double hObject = handleArg(a);
    Value handles = handlesArg(a);
    const double fig = gui::openfig(kModule, "reuse");
    pg::set(fig, {{"Color", gui::uicontrolBackground()}, {"Name", Value("Kelvara Options")}});
    // options_gui_OutputFcn returns this field, and guidata stores the changed record with the
    // window, since handles is a local copy here.
    handles.setField("output", Value(hObject));
    gui::guidata(hObject, handles);
    pg::set(handleOf(handles, "checkboxFileStructure"), "Value", getGlobal("DYNAMIC_FILES"));
    pg::set(handleOf(handles, "checkboxEnableParsing"), "Value", getGlobal("PARSE_ENABLE"));

    const double popup = handleOf(handles, "popupParseSize");
    const Value parseSize = getGlobal("PARSE_SIZE");
    const std::string string_parse_size = parseSize.isNumberLike() && !parseSize.isEmpty()
                                              ? platform::runtime::num2str(parseSize.number(0))
                                              : std::string();
    std::vector<double> index_parse_string;
    const Value entries = pg::get(popup, "String");
    const std::vector<std::string> parse_string_array =
        entries.isCell() ? entries.cellTexts() : entries.rowTexts();
    // The popup needs a position, not a size, so the size is compared as text. With entries 25, 50
    // and 100 and PARSE_SIZE 50, the match is at i = 1 and the Value becomes 2.
    for (std::size_t i = 0; i < parse_string_array.size(); ++i)
        if (platform::runtime::strcmpiText(parse_string_array[i], string_parse_size))
            index_parse_string.push_back(static_cast<double>(i + 1));
    // When no entry matches the current size, the Value is an empty 1-by-0 array: nothing is
    // selected, and cmdSave_Callback refuses until the user picks a size.
    pg::set(popup, "Value",
            index_parse_string.empty() ? Value::zeros(1, 0) : Value::row(index_parse_string));
    return {};
}

Results options_gui_OutputFcn(int, const Args& a) {
    const Value handles = handlesArg(a);
    // A record without the field gives an empty value, so the caller still receives one output.
    return {handles.isStruct() && handles.hasField("output") ? handles.field("output") : Value()};
}

Results popupParseSize_CreateFcn(int, const Args& a) {
    // Not a Windows PC: the background of the other controls.
    pg::set(handleArg(a), "BackgroundColor", gui::uicontrolBackground());
    return {};
}

Results nothing(int, const Args&) {
    return {};
}

Results checkboxEnableParsing_Callback(int, const Args& a) {
    // This changes how the popup can be used, not what it holds: cmdSave_Callback reads and checks
    // its size whether it is enabled or not.
    const double on = scalarOr(pg::get(handleArg(a), "Value"), 0);
    pg::set(handleOf(handlesArg(a), "popupParseSize"), "Enable", Value(on != 0 ? "on" : "off"));
    return {};
}

bool isFlag(double v) {
    // NAN equals neither number, so a checkbox that gave no single number fails here.
    return v == 0 || v == 1;
}

Results cmdSave_Callback(int, const Args& a) {
    const Value handles = handlesArg(a);
    const double dynamic_files =
        scalarOr(pg::get(handleOf(handles, "checkboxFileStructure"), "Value"), NAN);
    const double parse_enable =
        scalarOr(pg::get(handleOf(handles, "checkboxEnableParsing"), "Value"), NAN);
    const double popup = handleOf(handles, "popupParseSize");
    const Value index_parse_size = pg::get(popup, "Value");
    const auto parse_string_array = stringList(pg::get(popup, "String"));
    // Stays NAN unless the Value points at an entry that reads as a number. With entries 25 and 50
    // and Value 2, index 1 is read and the size is 50; a Value of 3 is out of range and leaves
    // NAN.
    double parse_size = NAN;
    if (index_parse_size.isNumberLike() && !index_parse_size.isEmpty()) {
        const double i = index_parse_size.number(0);
        if (i >= 1 && i <= static_cast<double>(parse_string_array.size()))
            parse_size =
                platform::runtime::str2double(parse_string_array[static_cast<std::size_t>(i) - 1]);
    }
    const std::string appdata = appdataPath();
    // Nothing is written that the program could not read back as options.
    if (!isFlag(dynamic_files) || !isFlag(parse_enable) || !std::isfinite(parse_size) ||
        parse_size <= 0 || appdata.empty()) {
        pg::errordlg({"Please choose a valid size in megabytes for the parsing of large files."},
                     "Input Error", "modal");
        // The dialog stays open with the user's choices, and neither the file nor a global has
        // changed.
        return {};
    }
    // The file goes first: if saving raises, the globals keep their old values and the dialog is
    // not closed, so the running program does not get ahead of what is stored.
    platform::runtime::matSave(dataPath(appdata, "options.mat"),
                               {{"parse_enable", Value(parse_enable)},
                                {"parse_size", Value(parse_size)},
                                {"dynamic_files", Value(dynamic_files)}});
    setGlobal("PARSE_ENABLE", Value(parse_enable));
    setGlobal("PARSE_SIZE", Value(parse_size));
    setGlobal("DYNAMIC_FILES", Value(dynamic_files));
    // The figure is found from the control that ran the callback, so this closes the dialog that
    // control belongs to.
    pg::close(gui::callbackFigure(handleArg(a)));
    return {};
}

Results cmdCancel_Callback(int, const Args& a) {
    pg::close(gui::callbackFigure(handleArg(a)));
    return {};
}

}  // namespace

Results options_gui(int nargout, const Args& args) {
    return gui::frameworkWindow(kModule, nargout, args);
}

namespace {

void registerModule() {
    platform::runtime::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return options_gui(n, a); }, -1, -1});
    // The names have to match the callbacks the dialog's layout asks for. Two controls need no
    // action of their own and share the function that does nothing, because their values are read
    // when the user saves.
    gui::registerLocals(
        kModule, {{"options_gui_OpeningFcn", options_gui_OpeningFcn, -4, 0, 37},
                  {"options_gui_OutputFcn", options_gui_OutputFcn, 3, -1, 68},
                  {"popupParseSize_CreateFcn", popupParseSize_CreateFcn, 3, 0, 73},
                  {"checkboxFileStructure_Callback", nothing, 3, 0, 82},
                  {"checkboxEnableParsing_Callback", checkboxEnableParsing_Callback, 3, 0, 85},
                  {"popupParseSize_Callback", nothing, 3, 0, 95},
                  {"cmdSave_Callback", cmdSave_Callback, 3, 0, 99},
                  {"cmdCancel_Callback", cmdCancel_Callback, 3, 0, 127}});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void options_gui() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
