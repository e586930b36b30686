/*
 * Brings the chosen parameter set into the popup, the globals and the start-up file, and has
 * loadparameters load it. An empty list clears the name and path globals; otherwise the name is
 * settled against the list before anything uses it. A set refused by loadparameters is reported in
 * a box and the update still runs to its end, while any other error leaves at once. The status
 * returned tells only whether the list could be read.
 */
#include "updatepopupparameters.h"

#include "gui_calls.h"
#include "kelvara.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "loadparameters.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "setprocessingstate.h"
#include "updatepopupinstrument.h"

namespace kelvara {

using namespace mainwin;
namespace pg = platform::graphics;

using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

void localUpdateStartupParametersText(const std::string& parametersName) {
    replaceFileContent(dataPath(appdataPath(), "startupparameters.icf"), parametersName);
}

}  // namespace

double updatepopupparameters(const std::string& parametersNameIn, const Value& handles) {
    std::string parametersName = parametersNameIn;
    const auto list = readNameList(dataPath(appdataPath(), "parameters.icf"));
    if (!list) return 1;
    if (list->empty()) {
        setGlobal("PARAMETERS_NAME", Value::str(""));
        setGlobal("PARAMETERS_PATH", Value::str(""));
        setGlobal("LOADED_PARAMETERS", Value(0.0));
        fillPopup(handles, "popupParameters", {}, "");
    } else {
        // A name missing from the list gives way to the first entry: "C" with the list {"A", "B"}
        // becomes "A", and from here on the popup, the globals and the start-up file all get "A".
        bool listed = false;
        for (const auto& n : *list) listed = listed || n == parametersName;
        if (!listed) parametersName = list->front();
        fillPopup(handles, "popupParameters", *list, parametersName);
        // The globals carry the file name with ".mat"; the popup and the start-up file carry the
        // bare name.
        const std::string file = parametersName + ".mat";
        setGlobal("PARAMETERS_NAME", Value(file));
        setGlobal("PARAMETERS_PATH",
                  Value(dataPath(appdataPath(), "Processing Parameters/" + file)));
        // loadparameters takes no arguments, so the name and path globals are set before it is
        // called.
        try {
            loadparameters();
        } catch (const platform::runtime::RuntimeError& e) {
            // Only a refused set is handled here. Any other error passes to the caller, and then
            // neither the buttons nor the start-up file are updated.
            if (e.identifier() != parameter_catalogue::kRefused) throw;
            // The set stays chosen, so the user can see which one it is, but nothing can be
            // processed, edited or deleted with it until a good set is chosen.
            setGlobal("LOADED_PARAMETERS", Value(0.0));
            const double box = pg::errordlg({"The parameters context " + parametersName +
                                             " cannot be used: " + e.message() + "."},
                                            "File Read Error", "modal");
            // Waits for the user to close the box, but only while its handle still names an
            // existing object.
            if (box >= 0 && pg::isHandle(box)) pg::uiwait(box);
        }
    }
    setprocessingstate(handles);
    // With an empty list this stores the name the caller passed, as nothing replaced it.
    localUpdateStartupParametersText(parametersName);
    return 0;
}

namespace {

void registerUpdatepopupparameters() {
    platform::runtime::registerEntryPoint({
        "updatepopupparameters",
        [](int, const Args& a) -> Results {
            return {
                Value(updatepopupparameters(gui::textArg(a, 0), a.size() > 1 ? a[1] : Value()))};
        },
        2,
        1,
    });
}

void registerLocalStartup() {
    platform::runtime::registerLocalFunction(
        "updatepopupparameters",
        {"localUpdateStartupParametersText",
         [](int, const Args& a) -> Results {
             localUpdateStartupParametersText(gui::textArg(a, 0));
             return {};
         },
         1, 0, "updatepopupparameters/localUpdateStartupParametersText", 66});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void updatepopupparameters() {
    registerUpdatepopupparameters();
    registerLocalStartup();
}
}  // namespace entries

}  // namespace kelvara
