#include "setprocessingstate.h"

#include <map>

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

constexpr const char* kProcessingButtons[] = {
    "cmdLevel1to2",   "cmdLevel1to2s", "cmdLevel1to3a", "cmdLevel1to4",  "cmdLevel1to1a",
    "cmdLevel1ato1b", "cmdLevel1bto2", "cmdLevel2to2s", "cmdLevel2to3a", "cmdLevel3ato4"};
constexpr const char* kBarredInMulticast[] = {"cmdLevel1to2",  "cmdLevel1to2s", "cmdLevel1to3a",
                                              "cmdLevel2to2s", "cmdLevel2to3a", "cmdLevel3ato4"};

bool multicastOn() {
    const Value& m = getGlobal("MULTICAST");
    return m.isChar() && m.text() == "ON";
}

std::vector<std::string> neededBy(std::string_view tag) {
    const std::vector<std::string> raw = {"read_qnt_calfiles", "vaulxparser",
                                          "master_level1_level1a"};
    auto plus = [](std::vector<std::string> a, std::initializer_list<const char*> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto to2 = plus(raw, {"master_level1a_level1b", "master_level1b_level2"});
    const auto to2s = plus(to2, {"masterlevel2merging"});
    const auto to3a = plus(to2s, {"masterlevel3a", "masterlevel3aperiodic"});
    if (tag == "cmdLevel1to1a") return raw;
    if (tag == "cmdLevel1to2") return to2;
    if (tag == "cmdLevel1to2s") return to2s;
    if (tag == "cmdLevel1to3a") return to3a;
    if (tag == "cmdLevel1to4") return multicastOn() ? to2 : plus(to3a, {"masterlevel4"});
    if (tag == "cmdLevel1ato1b") return {"master_level1a_level1b"};
    if (tag == "cmdLevel1bto2") return {"master_level1b_level2"};
    if (tag == "cmdLevel2to2s") return {"read_qnt_calfiles", "masterlevel2merging"};
    if (tag == "cmdLevel2to3a") return {"masterlevel3a"};
    if (tag == "cmdLevel3ato4") return {"read_qnt_calfiles", "masterlevel4"};
    if (tag == "cmdNewInstrument" || tag == "cmdImportInstrument" || tag == "cmdEditInstrument")
        return {"configurationfile"};
    if (tag == "cmdNewParameters" || tag == "cmdImportParameters" || tag == "cmdEditParameters")
        return {"parameters"};
    return {};
}

void apply(const Value& handles, const char* tag, const pg::PropertyList& props) {
    if (!handles.isStruct() || !handles.hasField(tag)) return;
    const Value& hs = handles.field(tag);
    if (!hs.isNumberLike()) return;
    for (double h : hs.numbers()) pg::set(h, props);
}

void setEnable(const Value& handles, const char* tag, bool on) {
    apply(handles, tag, {{"Enable", Value(on ? "on" : "off")}});
}

// Keeps a control whose functions are missing switched off, saying why.
void markAvailability(const Value& handles, const char* tag, bool recolour) {
    const auto missing = missingFunctionsOf(tag);
    if (missing.empty()) {
        apply(handles, tag, {{"TooltipString", Value::str("")}});
        return;
    }
    pg::PropertyList props = {{"Enable", Value("off")},
                              {"TooltipString", Value(unavailableTooltip(missing))}};
    if (recolour) props.insert(props.begin(), {"BackgroundColor", Value::row({0.7, 0.7, 0.7})});
    apply(handles, tag, props);
}

}  // namespace

std::vector<std::string> missingFunctionsOf(std::string_view tag) {
    std::vector<std::string> missing;
    for (const auto& f : neededBy(tag))
        if (!platform::runtime::findEntryPoint(f)) missing.push_back(f);
    return missing;
}

std::string unavailableTooltip(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    std::string names;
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

    const bool enabled = haveInstrument && haveParameters;
    const pg::PropertyList state = {
        {"BackgroundColor", Value::row(enabled ? std::vector<double>{0.831, 0.816, 0.784}
                                               : std::vector<double>{0.7, 0.7, 0.7})},
        {"Enable", Value(enabled ? "on" : "off")}};
    for (const char* tag : kProcessingButtons) apply(handles, tag, state);
    if (multicastOn()) {
        const pg::PropertyList inactive = {{"BackgroundColor", Value::row({0.7, 0.7, 0.7})},
                                           {"Enable", Value("off")}};
        for (const char* tag : kBarredInMulticast) apply(handles, tag, inactive);
    }

    for (const char* tag : kProcessingButtons) markAvailability(handles, tag, true);
    markAvailability(handles, "cmdEditInstrument", false);
    markAvailability(handles, "cmdEditParameters", false);
}

namespace {

void registerSetprocessingstate() {
    platform::runtime::registerEntryPoint({
        "setprocessingstate",
        [](int, const Args& args) -> Results {
            if (args.empty())
                platform::runtime::error("Zorvat:inputArgUndefined", "Not enough input arguments.");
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
