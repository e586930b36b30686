/*
 * Shows a small window that asks for a name and returns it, or "cancel". The opening function
 * blocks in uiwait, while the Save and Cancel callbacks write the fileName field of the handles
 * record and then resume it; the output function reads that field and deletes the window. Save
 * goes through localCheckFileName first, so a refused name keeps the window waiting.
 */
#include "contextfilename.h"

#include "gui_calls.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

constexpr const char* kModule = "contextfilename";

using gui::handleArg;
using gui::handlesArg;

Results contextfilename_OpeningFcn(int, const Args& a) {
    const double hObject = handleArg(a);
    gui::movegui(hObject, "center");
    Value handles = handlesArg(a);
    // The control, the event and the handles record come before the caller's own arguments, so the
    // prompt, the caller's second, is a[4] and five values are needed.
    if (a.size() < 5) platform::runtime::indexOutOfRange();
    pg::set(handleOf(handles, "textLabel"), "String", a[4]);
    // The answer starts as "cancel" and stays so unless Save replaces it.
    handles.setField("fileName", Value("cancel"));
    gui::guidata(hObject, handles);
    // The framework shows the window only after this function; a person must see it to answer.
    pg::set(hObject, "Visible", Value("on"));
    pg::uiwait(handleOf(handles, "figure1"));
    return {};
}

Results contextfilename_OutputFcn(int, const Args& a) {
    const Value handles = handlesArg(a);
    // An empty handles record leaves no window to ask or delete.
    if (handles.isEmpty()) return {Value("cancel")};
    const Value answer = handles.hasField("fileName") ? handles.field("fileName") : Value("cancel");
    pg::deleteObject(handleOf(handles, "figure1"));
    return {answer};
}

Results txtFileName_CreateFcn(int, const Args& a) {
    pg::set(handleArg(a), "BackgroundColor", gui::uicontrolBackground());
    return {};
}

// Serves as the edit box's own callback: the text is read when Save is pressed, so nothing needs
// doing here.
Results nothing(int, const Args&) {
    return {};
}

Results Cancel_Callback(int, const Args& a) {
    Value handles = handlesArg(a);
    handles.setField("fileName", Value("cancel"));
    gui::guidata(handleArg(a), handles);
    pg::uiresume(handleOf(handles, "figure1"));
    return {};
}

Results Save_Callback(int, const Args& a) {
    Value handles = handlesArg(a);
    const Value typed = pg::get(handleOf(handles, "txtFileName"), "String");
    // Anything but text counts as an empty name, which is refused without a box.
    const std::string name = typed.isChar() ? typed.text() : std::string();
    if (localCheckFileName(name) != 0) return {};
    // Stored before uiresume, which lets the waiting side go on to read it.
    handles.setField("fileName", Value(name));
    gui::guidata(handleArg(a), handles);
    pg::uiresume(handleOf(handles, "figure1"));
    return {};
}

}  // namespace

namespace {

// The rule a typed name breaks, as the box tells it; empty when the name may be used. The name
// becomes a folder or file name in the data folder, and "cancel" is the dialog's own answer for
// nothing chosen.
std::string brokenRule(const std::string& name) {
    for (char c : {':', '\\', '/', '*', '?', '"', '<', '>', '|'})
        if (name.find(c) != std::string::npos)
            return "Please check and re-enter the file name again. Do not use the following "
                   "characters \\  /  :  *  ?  \"  <  >  |";
    // Tested ahead of the leading-dot rule, which would catch both names with a less fitting
    // message.
    if (name == "." || name == "..")
        return "\"" + name +
               "\" stands for a folder that exists already and cannot name a new one. Please "
               "choose another name.";
    if (name == "cancel")
        return "\"cancel\" is what this window answers when it is cancelled, so it cannot be a "
               "name. Please choose another name.";
    // unsigned char matters: where char is signed, a byte such as 0xC3 in a UTF-8 name would be
    // -61, below 0x20, and accented letters would be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return "The name holds a tab or another control character. Please re-enter it "
                   "without.";
    // front() and back() need a name that is not empty; localCheckFileName returns before calling
    // this function for an empty one.
    if (name.front() == ' ')
        return "The name begins with a blank. Please remove it: a leading blank cannot be seen "
               "in a list.";
    if (name.back() == ' ')
        return "The name ends with a blank. Please remove it: Windows drops trailing blanks, so "
               "the name would stand for another one.";
    if (name.front() == '.')
        return "The name begins with a dot, which hides the folder or file it names. Please "
               "remove it.";
    if (name.back() == '.')
        return "The name ends with a dot. Please remove it: Windows drops trailing dots, so the "
               "name would stand for another one.";
    // Comes last as the general test, so the rules above can give their own reason first.
    if (!platform::runtime::isPlainName(name))
        return "The name cannot name a folder or file of its own. Please choose another name.";
    return {};
}

}  // namespace

double localCheckFileName(const std::string& name) {
    if (name.empty()) return 1;  // nothing typed yet: nothing to explain
    const std::string rule = brokenRule(name);
    if (rule.empty()) return 0;
    // Waits for the box to close, so the person is back at the name entry only after the message
    // is gone.
    pg::uiwait(pg::errordlg({rule}, "File Name Error", "modal"));
    return 1;
}

Results contextfilename(int nargout, const Args& args) {
    return gui::frameworkWindow(kModule, nargout, args);
}

namespace {

void registerModule() {
    namespace rt = platform::runtime;
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return contextfilename(n, a); }, -1, -1});
    // The dialog's functions are registered by name under kModule; the name check is wrapped
    // because it takes a string and returns a double instead of using Args and Results.
    gui::registerLocals(kModule,
                        {{"contextfilename_OpeningFcn", contextfilename_OpeningFcn, -4, 0, 49},
                         {"contextfilename_OutputFcn", contextfilename_OutputFcn, 3, -1, 70},
                         {"txtFileName_CreateFcn", txtFileName_CreateFcn, 3, 0, 86},
                         {"txtFileName_Callback", nothing, 3, 0, 100},
                         {"Cancel_Callback", Cancel_Callback, 3, 0, 110},
                         {"Save_Callback", Save_Callback, 3, 0, 120},
                         {"localCheckFileName",
                          [](int, const Args& a) -> Results {
                              return {Value(localCheckFileName(gui::textArg(a, 0)))};
                          },
                          1, 1, 134}});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void contextfilename() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
