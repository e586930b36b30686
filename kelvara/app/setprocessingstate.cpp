/*
 * Works out which main-window buttons can be pressed and writes the answer to the controls. The
 * button list is derived from the table behind chainSteps(), and the same table tells which
 * functions each button needs. setprocessingstate applies its rules in layers: first the loaded
 * context and parameters, then the multicast restrictions, then the availability of the needed
 * functions. Later layers override earlier ones, so their order matters. Nothing is remembered
 * between calls; the globals are read afresh each time.
 */
#include "setprocessingstate.h"

#include <map>

#include "chain_steps.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

bool multicastOn() {
    const Value& m = getGlobal("MULTICAST");
    return m.isChar() && m.text() == "ON";
}

// The processing buttons, each with the step it belongs to and whether it runs the chain up to
// that step (else that step alone).
struct ProcessingButton {
    // Only a view: the text behind it must outlive the button list.
    std::string_view tag;
    // An index into chainSteps(), used again in later calls, so the table must keep its order.
    std::size_t step;
    bool chain;
};

std::vector<ProcessingButton> processingButtons() {
    std::vector<ProcessingButton> buttons;
    const auto steps = chainSteps();
    for (std::size_t l = 0; l < steps.size(); ++l)
        if (!steps[l].chainButton.empty()) buttons.push_back({steps[l].chainButton, l, true});
    for (std::size_t l = 0; l < steps.size(); ++l)
        if (!steps[l].singleButton.empty()) buttons.push_back({steps[l].singleButton, l, false});
    return buttons;
}

// The two kinds of button follow different flags of the same step, so a step can be barred on its
// own while the chain button ending at it stays on, or the reverse.
bool barredInMulticast(const ProcessingButton& b) {
    const ChainStep& s = chainSteps()[b.step];
    return b.chain ? !s.chainButtonInMulticast : !s.inMulticast;
}

// An unknown tag gives an empty list, which callers treat as nothing missing. For a chain button
// at index 2 outside multicast, the list is the two readers, then the entries of steps 0, 1 and 2,
// each followed by its periodic entry if it has one.
std::vector<std::string> neededBy(std::string_view tag) {
    for (const auto& b : processingButtons()) {
        if (b.tag != tag) continue;
        const ChainStep& s = chainSteps()[b.step];
        if (!b.chain) {
            std::vector<std::string> needed;
            if (s.rereadsContext) needed.emplace_back("read_qnt_calfiles");
            needed.emplace_back(s.entry);
            return needed;
        }
        // A chain reads the context, splits the raw files and runs every step up to its own;
        // in a multicast job, the chain buttons it leaves on run only its steps.
        std::vector<std::string> needed = {"read_qnt_calfiles", "vaulxparser"};
        // Steps are skipped only if the mode is on and this button stays on in it. A button barred
        // in multicast still lists its full chain.
        const bool multicast = s.chainButtonInMulticast && multicastOn();
        for (std::size_t k = 0; k <= b.step; ++k) {
            const ChainStep& run = chainSteps()[k];
            if (multicast && !run.inMulticast) continue;
            needed.emplace_back(run.entry);
            if (!run.periodicEntry.empty()) needed.emplace_back(run.periodicEntry);
        }
        return needed;
    }
    if (tag == "cmdNewInstrument" || tag == "cmdImportInstrument" || tag == "cmdEditInstrument")
        return {"configurationfile"};
    if (tag == "cmdNewParameters" || tag == "cmdImportParameters" || tag == "cmdEditParameters")
        return {"parameters"};
    return {};
}

// A control that is absent from the handles, or whose field is not numeric, is passed over
// silently. A field may hold several graphics handles, and each gets the same properties.
void apply(const Value& handles, std::string_view tag, const pg::PropertyList& props) {
    if (!handles.isStruct() || !handles.hasField(tag)) return;
    const Value& hs = handles.field(tag);
    if (!hs.isNumberLike()) return;
    for (double h : hs.numbers()) pg::set(h, props);
}

void setEnable(const Value& handles, std::string_view tag, bool on) {
    apply(handles, tag, {{"Enable", Value(on ? "on" : "off")}});
}

// Keeps a control whose functions are missing switched off, saying why.
void markAvailability(const Value& handles, std::string_view tag, bool recolour) {
    const auto missing = missingFunctionsOf(tag);
    // With nothing missing, only the tooltip is cleared. Enable is left alone, so a button
    // switched off by an earlier rule stays off.
    if (missing.empty()) {
        apply(handles, tag, {{"TooltipString", Value::str("")}});
        return;
    }
    pg::PropertyList props = {{"Enable", Value("off")},
                              {"TooltipString", Value(unavailableTooltip(missing))}};
    // Greys the processing buttons to match their other disabled states; the Edit buttons pass
    // false and keep their colour.
    if (recolour) props.insert(props.begin(), {"BackgroundColor", Value::row({0.7, 0.7, 0.7})});
    apply(handles, tag, props);
}

}  // namespace

std::vector<std::string> missingFunctionsOf(std::string_view tag) {
    std::vector<std::string> missing;
    for (const auto& f : neededBy(tag))
        if (!chainFunctionAvailable(f)) missing.push_back(f);
    return missing;
}

std::string unavailableTooltip(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    std::string names;
    // The separator goes in only once a name is present: "vaulxparser" and "parameters" give
    // "vaulxparser, parameters".
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return "Not available in this build (missing: " + names + ")";
}

void setprocessingstate(const Value& handles) {
    const Value& instrument = getGlobal("LOADED_INSTRUMENT");
    const Value& parameters = getGlobal("LOADED_PARAMETERS");
    const bool haveInstrument = instrument.isTrue();
    const bool haveParameters = parameters.isTrue();
    setEnable(handles, "cmdEditInstrument", haveInstrument);
    setEnable(handles, "cmdDeleteInstrument", haveInstrument);
    setEnable(handles, "cmdEditParameters", haveParameters);
    setEnable(handles, "cmdDeleteParameters", haveParameters);

    // Processing needs both selections, while the Edit and Delete buttons above each depend on
    // their own one. With an instrument but no parameters, the instrument can be edited yet the
    // processing buttons are off.
    const bool enabled = haveInstrument && haveParameters;
    const pg::PropertyList state = {
        {"BackgroundColor", Value::row(enabled ? std::vector<double>{0.831, 0.816, 0.784}
                                               : std::vector<double>{0.7, 0.7, 0.7})},
        {"Enable", Value(enabled ? "on" : "off")}};
    const auto buttons = processingButtons();
    // Sets every processing button, on or off, so one barred by an earlier multicast call comes
    // back once the mode is off. The multicast pass must follow, or this loop would undo it.
    for (const auto& b : buttons) apply(handles, b.tag, state);
    if (multicastOn()) {
        const pg::PropertyList inactive = {{"BackgroundColor", Value::row({0.7, 0.7, 0.7})},
                                           {"Enable", Value("off")}};
        for (const auto& b : buttons)
            if (barredInMulticast(b)) apply(handles, b.tag, inactive);
    }

    // Runs last because it can only switch controls off; an earlier place would let the passes
    // above turn on a button whose functions are missing.
    for (const auto& b : buttons) markAvailability(handles, b.tag, true);
    markAvailability(handles, "cmdEditInstrument", false);
    markAvailability(handles, "cmdEditParameters", false);
}

namespace {

void registerSetprocessingstate() {
    platform::runtime::registerEntryPoint({
        "setprocessingstate",
        [](int, const Args& args) -> Results {
            // The handles are read from args[0], so a call without arguments must stop here.
            if (args.empty()) platform::runtime::inputUndefined();
            setprocessingstate(args[0]);
            return {};
        },
        1,
        0,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void setprocessingstate() {
    registerSetprocessingstate();
}
}  // namespace entries

}  // namespace kelvara
