/*
 * Fills a popup with names and brings the chosen instrument context into the program's globals and
 * its start-up file. The list is read first, then the popup is filled, the globals are set,
 * setprocessingstate runs on the new globals, and the name is stored last. fillPopup is also what
 * updatepopupparameters uses for its own popup.
 */
#include "updatepopupinstrument.h"

#include "gui_calls.h"
#include "kelvara.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "setprocessingstate.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace mainwin {

// A negative handle from handleOf ends the call with nothing changed.
void fillPopup(const Value& handles, const char* tag, const std::vector<std::string>& names,
               const std::string& selected) {
    const double popup = handleOf(handles, tag);
    if (popup < 0) return;
    if (names.empty()) {
        pg::set(popup, {{"String", Value::cellstrColumn({" "})}, {"Value", Value(1.0)}});
        return;
    }
    // Positions count from 1, and each duplicate of the name is selected: {"A", "B", "A"} with "A"
    // gives 1 and 3. Without a match the selection is a 1-by-0 row, so no entry is marked.
    std::vector<double> positions;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == selected) positions.push_back(static_cast<double>(i + 1));
    pg::set(popup, {{"String", Value::cellstrColumn(names)},
                    {"Value", positions.empty() ? Value::zeros(1, 0) : Value::row(positions)}});
}

}  // namespace mainwin

namespace {

void localUpdateStartupInstrumentText(const std::string& instrumentName) {
    replaceFileContent(dataPath(appdataPath(), "startupinstrument.icf"), instrumentName);
}

}  // namespace

void updatepopupinstrument(const std::string& instrumentName, const Value& handles) {
    const auto instruments = readNameListOrFail(dataPath(appdataPath(), "instrument.icf"));
    setGlobal("CONTEXT_CHANGE", Value(1.0));
    fillPopup(handles, "popupInstrument", instruments, instrumentName);
    // With an empty list only the loaded flag changes; INSTRUMENT_CONTEXT and INSTRUMENT_PATH keep
    // their earlier values.
    if (instruments.empty()) {
        setGlobal("LOADED_INSTRUMENT", Value(0.0));
    } else {
        setGlobal("LOADED_INSTRUMENT", Value(1.0));
        setGlobal("INSTRUMENT_CONTEXT", Value(instrumentName));
        // The path ends in a slash: the name "X" gives the folder "Instruments/X/" under the
        // application data path.
        setGlobal("INSTRUMENT_PATH",
                  Value(dataPath(appdataPath(), "Instruments/" + instrumentName + "/")));
    }
    setprocessingstate(handles);
    localUpdateStartupInstrumentText(instrumentName);
}

namespace {

void registerUpdatepopupinstrument() {
    platform::runtime::registerEntryPoint({
        "updatepopupinstrument",
        [](int, const Args& a) -> Results {
            // A call without a second argument passes an empty value as the handles.
            updatepopupinstrument(gui::textArg(a, 0), a.size() > 1 ? a[1] : Value());
            return {};
        },
        2,
        0,
    });
}

void registerLocalStartup() {
    platform::runtime::registerLocalFunction(
        "updatepopupinstrument",
        {"localUpdateStartupInstrumentText",
         [](int, const Args& a) -> Results {
             localUpdateStartupInstrumentText(gui::textArg(a, 0));
             return {};
         },
         1, 0, "updatepopupinstrument/localUpdateStartupInstrumentText", 51});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void updatepopupinstrument() {
    registerUpdatepopupinstrument();
    registerLocalStartup();
}
}  // namespace entries

}  // namespace kelvara
