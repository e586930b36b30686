/*
 * Shows attribute names and their values as two lists in one window, with selection and scrolling
 * kept level between them. showAttributeViewer packs the lists and the title into a
 * singletonWindow call, and the opening function unpacks them by position and fills the controls,
 * so the two must agree on the order. The window's functions are registered behind a wrapper that
 * checks result and argument counts before it runs them.
 */
#include "kelvara/editors/attributeviewer.h"

#include <algorithm>

#include "kelvara/stdfuncs/gui_mainfcn.h"
#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/movegui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Args;
using rt::Results;
using rt::Value;

namespace {

constexpr const char* kModule = "attributeviewer";

// Gives -1 when the argument is missing, empty or not a number, instead of raising an error.
double handleArg(const Args& a, std::size_t i = 0) {
    return a.size() > i && a[i].isNumberLike() && !a[i].isEmpty() ? a[i].number(0) : -1;
}

const Value& arg(const Args& a, std::size_t i) {
    if (i >= a.size()) rt::indexOutOfRange();
    return a[i];
}

// All three texts are fetched before a control is changed, so a call with too few arguments ends
// in an index error with the controls untouched.
Results attributeviewer_OpeningFcn(const Args& a) {
    const double hObject = handleArg(a);
    Value handles = arg(a, 2);
    handles.setField("output", Value(hObject));
    // The creation call's arguments follow the three fixed ones; the first is a placeholder.
    const Value& stringNames = arg(a, 4);
    const Value& stringValues = arg(a, 5);
    const Value& title = arg(a, 6);
    pg::set(handles.field("txtTitle").scalarValue(), "String", title);
    pg::set(handles.field("attributeName").scalarValue(), "String", stringNames);
    pg::set(handles.field("attributeValue").scalarValue(), "String", stringValues);
    // The output field was added to a local value, so it must be stored with the figure for later
    // callbacks to find it.
    guidata(Value(hObject), handles);
    movegui({Value(hObject), Value("northwest")});
    return {};
}

Results attributeviewer_OutputFcn(const Args& a) {
    return {arg(a, 2).field("output")};
}

// The two lists stay on one row: a selection in one is copied, unchecked, to the other, and
// so is the first row shown, when the list is scrolled too (the layout binds both to this).
Results mirrorTo(const Args& a, const char* other) {
    const double list = handleArg(a);
    const Value index = pg::get(list, "Value");
    const double to = arg(a, 2).field(other).scalarValue();
    // With row 5 selected and row 3 at the top, the other list gets Value 5 and ListboxTop 3.
    pg::set(to, {{"Value", index}, {"ListboxTop", pg::get(list, "ListboxTop")}});
    return {};
}

Results cmdClose_Callback(const Args& a) {
    const double fig = pg::gcbf();
    // Without a callback figure (a negative handle), the figure is found from the control passed
    // in.
    pg::close(fig >= 0 ? fig : pg::figureOf(handleArg(a)));
    return {};
}

// A negative declared count sets no limit, and testing it first keeps it from becoming a huge
// unsigned number: exceeds(3, 4) is true, exceeds(3, 3) and exceeds(-4, 9) are false.
bool exceeds(int declared, std::size_t n) {
    return declared >= 0 && n > static_cast<std::size_t>(declared);
}

// Which counts a local function checks, and in which order.
enum class Checks { ResultsThenArguments, ResultsOnly, ArgumentsOnly };

struct Local {
    const char* name;
    Results (*fn)(const Args&);
    int nin, nout, line;
    Checks checks;
};

void registerModule() {
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return attributeviewer(n, a); }, -1, -1});
    // Static because the registered wrappers keep pointers to these rows after registerModule
    // returns.
    static const Local locals[] = {
        {"attributeviewer_OpeningFcn", attributeviewer_OpeningFcn, -4, 0, 48, Checks::ResultsOnly},
        {"attributeviewer_OutputFcn", attributeviewer_OutputFcn, 3, -1, 72, Checks::ArgumentsOnly},
        {"cmdClose_Callback", cmdClose_Callback, 3, 0, 83, Checks::ResultsThenArguments},
        {"attributeName_CreateFcn", [](const Args&) { return Results{}; }, 3, 0, 92,
         Checks::ResultsThenArguments},
        {"attributeName_Callback", [](const Args& a) { return mirrorTo(a, "attributeValue"); }, 3,
         0, 107, Checks::ResultsThenArguments},
        {"attributeValue_CreateFcn", [](const Args&) { return Results{}; }, 3, 0, 119,
         Checks::ResultsThenArguments},
        {"attributeValue_Callback", [](const Args& a) { return mirrorTo(a, "attributeName"); }, 3,
         0, 134, Checks::ResultsThenArguments},
    };
    for (const Local& l : locals) {
        // Carries the real counts for the error messages, since the registered entry has -1 for
        // both.
        const rt::EntryPoint declared(l.name, {}, l.nin, l.nout,
                                      std::string(kModule) + "/" + l.name, l.line);
        const Local* local = &l;
        // The table's own checks are off (-1): these functions check in their own order.
        rt::registerLocalFunction(
            kModule, {l.name,
                      [local, declared](int nargout, const Args& a) -> Results {
                          // A call of cmdClose_Callback with four arguments and one output exceeds
                          // both limits, 3 and 0; the outputs are tested first, so they are what
                          // the error reports.
                          const bool outputs =
                              nargout > 0 &&
                              exceeds(local->nout, static_cast<std::size_t>(nargout));
                          const bool inputs = exceeds(local->nin, a.size());
                          if (local->checks != Checks::ArgumentsOnly && outputs)
                              throw rt::RuntimeError(rt::argumentCountMessage(declared, false));
                          if (local->checks != Checks::ResultsOnly && inputs)
                              throw rt::RuntimeError(rt::argumentCountMessage(declared, true));
                          return local->fn(a);
                      },
                      -1, -1, declared.file, l.line});
    }
}

}  // namespace

Results attributeviewer(int nargout, const Args& args) {
    return singletonWindow(kModule, nargout, args);
}

void showAttributeViewer(const std::vector<std::string>& names,
                         const std::vector<std::string>& values, const std::string& title) {
    // The leading 1.0 fills the placeholder slot that the opening function skips. Row n of the
    // names belongs to row n of the values, so both lists need the same order.
    singletonWindow(
        kModule, 0,
        {Value(1.0), Value::charMatrix(names), Value::charMatrix(values), Value(title)});
}

// Returns a reference, so assigning to the result replaces the viewer for later users of this
// function; until then it is showAttributeViewer.
AttributeViewerFunction& attributeViewerFunction() {
    static AttributeViewerFunction installed = showAttributeViewer;
    return installed;
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void attributeviewer() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
