#include "kelvara/editors/parameters.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kelvara/editors/parameters_bins.h"
#include "kelvara/editors/replace_question.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "kelvara/stdfuncs/gui_mainfcn.h"
#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/stdfuncs/movegui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"

namespace kelvara {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
namespace bins = parameter_bins;
using rt::Args;
using rt::Results;
using rt::Value;

namespace {

constexpr const char* kModule = "parameters";

// ---- the parameter table -------------------------------------------------------------------

using Parameter = parameter_catalogue::Parameter;
using Kind = parameter_catalogue::Control;

// The set file's variables in file order; every other table follows this one.
const std::vector<Parameter>& parameterTable() {
    return parameter_catalogue::all();
}

const std::vector<std::string> kWaveLabels = {"OFF", "1", "2", "5", "10"};
const std::vector<double> kWaveValues = {0, 1, 2, 5, 10};
const std::vector<std::string> kSolarSpectra = {"10", "09"};

// The 1-based entry a new set shows in a popup of words or numbers (0: the layout's).
double newSetEntry(const Parameter& p) {
    if (p.control == Kind::WordPopup) {
        const auto it = std::find(p.words.begin(), p.words.end(), rt::textOf(p.newSet));
        return it == p.words.end() ? 0 : static_cast<double>(it - p.words.begin() + 1);
    }
    if (p.control == Kind::WavePopup) {
        const auto it = std::find(kWaveValues.begin(), kWaveValues.end(), p.newSet.number(0));
        return it == kWaveValues.end() ? 0 : static_cast<double>(it - kWaveValues.begin() + 1);
    }
    if (p.control == Kind::ResolutionPopup)
        return static_cast<double>(bins::resolutionEntry(p.newSet.number(0)).value_or(0));
    return 0;
}

// ---- controls --------------------------------------------------------------------------------

double control(const Value& handles, const char* tag) {
    if (!handles.isStruct() || !handles.hasField(tag) || handles.field(tag).isEmpty())
        rt::error("parameters: the window has no control '" + std::string(tag) + "'.");
    return handles.field(tag).number(0);
}

void setEnable(const Value& handles, const char* tag, bool on) {
    pg::set(control(handles, tag), "Enable", Value(on ? "on" : "off"));
}

// A popup moved to an entry, then switched on or off.
void setEntryEnable(const Value& handles, const char* tag, double entry, bool on) {
    pg::set(control(handles, tag), {{"Value", Value(entry)}, {"Enable", Value(on ? "on" : "off")}});
}

void fillPopup(double h, const std::vector<std::string>& entries, const Value& value) {
    pg::set(h, {{"String", Value::cellstrColumn(entries)}, {"Value", value}});
}

// A control's Value equals n: every element does, and there is at least one.
bool valueIs(double h, double n) {
    const Value v = pg::get(h, "Value");
    if (v.isEmpty() || !v.isNumberLike()) return false;
    for (std::size_t i = 0; i < v.numel(); ++i)
        if (v.number(i) != n) return false;
    return true;
}

// The chosen entry of a popup as a position into a list of `size` entries; a popup left without
// one entry cannot be stored, so saving stops with the control named.
std::size_t chosenEntry(double h, std::size_t size) {
    const Value v = pg::get(h, "Value");
    if (v.numel() == 1 && v.isNumberLike()) {
        const double n = v.number(0);
        if (n >= 1 && n <= static_cast<double>(size) && n == std::floor(n))
            return static_cast<std::size_t>(n);
    }
    rt::error("parameters: " + pg::get(h, "Tag").text() + " has no entry chosen.");
}

std::string editText(double h) {
    return rt::textOf(pg::get(h, "String"));
}

// ---- dependent enabling ----------------------------------------------------------------------

using Callback = std::function<void(double hObject, const Value& handles)>;

void popupAutoDark(double hObject, const Value& handles) {
    if (valueIs(hObject, 3)) {
        setEnable(handles, "popupShutDarkDeglitch", true);
        setEnable(handles, "editDarkBins", false);
    } else if (valueIs(hObject, 2)) {
        setEnable(handles, "editDarkBins", true);
        setEntryEnable(handles, "popupShutDarkDeglitch", 1, false);
    } else {
        setEntryEnable(handles, "popupShutDarkDeglitch", 1, false);
        setEnable(handles, "editDarkBins", false);
    }
}

// Popups whose first entry switches a group of controls off and any other entry on.
Callback switchesGroup(std::vector<const char*> tags) {
    return [tags = std::move(tags)](double hObject, const Value& handles) {
        const bool on = !valueIs(hObject, 1);
        for (const char* tag : tags) setEnable(handles, tag, on);
    };
}

// A step of a rule: a control switched with the popup, some first moved to an entry.
struct Step {
    const char* tag;
    double entryOff = 0;  // entry when the popup is at its first entry (0: none)
    double entryOn = 0;   // entry otherwise
};

Callback switchesSteps(std::vector<Step> steps) {
    return [steps = std::move(steps)](double hObject, const Value& handles) {
        const bool on = !valueIs(hObject, 1);
        for (const Step& s : steps) {
            const double entry = on ? s.entryOn : s.entryOff;
            if (entry > 0)
                setEntryEnable(handles, s.tag, entry, on);
            else
                setEnable(handles, s.tag, on);
        }
    };
}

void popupProfileEdit(double hObject, const Value& handles) {
    static const Callback rule = switchesSteps({{"popupAutoEdit", 1, 2},
                                                {"editProLowVelocity"},
                                                {"editProHighTilt"},
                                                {"popupMulticast", 1, 2},
                                                {"editMinPressure"},
                                                {"editMaxPressure"},
                                                {"popupNormalization", 1, 1},
                                                {"popupDataFiltering", 1, 1},
                                                {"popupGraphs", 1, 2},
                                                {"editPlotLowerWLen"},
                                                {"editPlotUpperWLen"}});
    rule(hObject, handles);
}

void popupMulticast(double hObject, const Value& handles) {
    static const Callback rule = switchesSteps({{"editMinPressure"},
                                                {"editMaxPressure"},
                                                {"popupNormalization", 1, 1},
                                                {"popupDataFiltering", 1, 1},
                                                {"editFilterThreshold"},
                                                {"popupKRangeCheckEd", 1, 1},
                                                {"popupKRangeCheckLu", 1, 1},
                                                {"popupExtrapDepthAuto", 1, 1},
                                                {"editOpticalDepthLimit"},
                                                {"popupGraphs", 1, 2},
                                                {"editPlotLowerWLen"},
                                                {"editPlotUpperWLen"}});
    rule(hObject, handles);
}

// The callbacks of the governing popups and radio buttons, by name.
const std::vector<std::pair<const char*, Callback>>& dependentCallbacks() {
    static const std::vector<std::pair<const char*, Callback>> table = {
        {"popupAutoDark_Callback", popupAutoDark},
        {"popupSurfaceEdit_Callback", switchesGroup({"editSurfHighTilt"})},
        {"popupProfileEdit_Callback", popupProfileEdit},
        {"popupAutoEdit_Callback", switchesGroup({"editProLowVelocity", "editProHighTilt"})},
        {"popupMulticast_Callback", popupMulticast},
        {"popupDataFiltering_Callback", switchesGroup({"editFilterThreshold"})},
        {"popupExtrapDepthAuto_Callback", switchesGroup({"editOpticalDepthLimit"})},
        {"popupGraphs_Callback", switchesGroup({"editPlotLowerWLen", "editPlotUpperWLen"})},
        {"popupDeglitchProData_Callback",
         switchesGroup({"editProNoiseThresh", "editUpperPresLevel", "editLowerPresLevel"})},
        {"popupDeglitchRefData_Callback", switchesGroup({"editRefNoiseThresh"})},
        {"radioSolarSpec10_Callback",
         [](double, const Value& handles) {
             pg::set(control(handles, "radioSolarSpec09"), "Value", Value(0.0));
         }},
        {"radioSolarSpec09_Callback",
         [](double, const Value& handles) {
             pg::set(control(handles, "radioSolarSpec10"), "Value", Value(0.0));
         }},
    };
    return table;
}

// Runs a popup's callback as if the user had chosen its entry, for the popups whose choice a
// loaded set brings into line (the others, and those whose callback does nothing, are left).
void runDependent(const Value& handles, const char* tag) {
    static const std::vector<std::string> governing = {
        "popupAutoDark",  "popupSurfaceEdit", "popupProfileEdit",     "popupAutoEdit",
        "popupMulticast", "popupGraphs",      "popupDeglitchProData", "popupDeglitchRefData"};
    if (std::find(governing.begin(), governing.end(), tag) == governing.end()) return;
    const std::string name = std::string(tag) + "_Callback";
    for (const auto& [n, fn] : dependentCallbacks())
        if (name == n) fn(control(handles, tag), handles);
}

// ---- bins ------------------------------------------------------------------------------------

void popupDepthResolution_Callback(double hObject, const Value& handles) {
    const auto& table = bins::resolutions();
    const std::size_t index = chosenEntry(hObject, table.size());
    const auto& r = table[index - 1];
    fillPopup(control(handles, "popupBinWidth"), r.widths.labels,
              Value(static_cast<double>(r.presetWidth)));
    fillPopup(control(handles, "popupBinInterval"), r.intervals.labels,
              Value(static_cast<double>(r.presetInterval)));
}

// ---- filling the controls --------------------------------------------------------------------

void localInitializeDefaultValues(const Value& handles) {
    for (const Parameter& p : parameterTable()) {
        const double h = p.control == Kind::SolarRadios ? -1 : control(handles, p.tag);
        switch (p.control) {
            case Kind::WordPopup:
                fillPopup(h, p.words, Value(newSetEntry(p)));
                if (p.disabledInNewSet) setEnable(handles, p.tag, false);
                break;
            case Kind::WavePopup:
                fillPopup(h, kWaveLabels, Value(newSetEntry(p)));
                break;
            case Kind::Edit:
                pg::set(h, "String", p.newSet);
                if (p.disabledInNewSet) setEnable(handles, p.tag, false);
                break;
            case Kind::ResolutionPopup:
                fillPopup(h, bins::resolutionLabels(), Value(newSetEntry(p)));
                popupDepthResolution_Callback(h, handles);
                break;
            case Kind::SolarRadios: {
                const bool ten = rt::textOf(p.newSet) == "10";
                pg::set(control(handles, "radioSolarSpec10"), "Value", Value(ten ? 1.0 : 0.0));
                pg::set(control(handles, "radioSolarSpec09"), "Value", Value(ten ? 0.0 : 1.0));
                break;
            }
            case Kind::Check:  // the layout's state
            case Kind::IntervalPopup:
            case Kind::WidthPopup:  // filled with the resolution
                break;
        }
    }
}

// The entries of a list that begin with a text, letter case counting.
Value entriesBeginningWith(const std::vector<std::string>& list, const Value& stored) {
    std::vector<double> found;
    if (stored.isChar()) {
        const std::string s = stored.text();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].compare(0, s.size(), s) == 0 && list[i].size() >= s.size())
                found.push_back(static_cast<double>(i + 1));
    }
    return Value::row(found);
}

bool numberIs(const Value& v, double n) {
    return v.numel() == 1 && v.isNumberLike() && v.number(0) == n;
}

Value entryOfValue(const std::vector<double>& values, const Value& stored) {
    std::vector<double> found;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (numberIs(stored, values[i])) {
            found.push_back(static_cast<double>(i + 1));
            break;
        }
    return Value::row(found);
}

Value binEntries(const bins::BinList& list, const Value& stored) {
    if (stored.numel() != 1 || !stored.isNumberLike()) return Value::row({});
    return Value::row(bins::entriesOf(list, stored.number(0)));
}

std::string numberText(const Value& v) {
    if (v.isChar()) return v.text();
    if (v.numel() != 1 || !v.isNumberLike()) return "";
    return rt::num2str(v.number(0));
}

void localInitializeLoadedValues(const Value& handles) {
    const auto global = [](const Parameter& p) { return rt::getGlobal(p.global); };
    for (const Parameter& p : parameterTable()) {
        const double h = p.control == Kind::SolarRadios ? -1 : control(handles, p.tag);
        switch (p.control) {
            case Kind::WordPopup:
                fillPopup(h, p.words, entriesBeginningWith(p.words, global(p)));
                runDependent(handles, p.tag);
                break;
            case Kind::Edit:
                pg::set(h, "String", Value(numberText(global(p))));
                break;
            case Kind::ResolutionPopup: {
                const Value resolution = global(p);
                pg::set(h, "String", Value::cellstrColumn(bins::resolutionLabels()));
                std::optional<std::size_t> index;
                if (resolution.numel() == 1 && resolution.isNumberLike())
                    index = bins::resolutionEntry(resolution.number(0));
                const double width = control(handles, "popupBinWidth");
                const double interval = control(handles, "popupBinInterval");
                if (!index) {
                    // No list fits a resolution the editor never writes: nothing is shown chosen.
                    pg::set(h, "Value", Value::row({}));
                    pg::set(width, "Value", Value::row({}));
                    pg::set(interval, "Value", Value::row({}));
                    break;
                }
                const auto& r = bins::resolutions()[*index - 1];
                pg::set(width, "String", Value::cellstrColumn(r.widths.labels));
                pg::set(interval, "String", Value::cellstrColumn(r.intervals.labels));
                pg::set(h, "Value", Value(static_cast<double>(*index)));
                pg::set(width, "Value", binEntries(r.widths, rt::getGlobal("BIN_WIDTH")));
                pg::set(interval, "Value", binEntries(r.intervals, rt::getGlobal("BIN_INTERVAL")));
                break;
            }
            case Kind::Check:
                pg::set(h, "Value", global(p));
                break;
            case Kind::WavePopup:
                fillPopup(h, kWaveLabels, entryOfValue(kWaveValues, global(p)));
                break;
            case Kind::SolarRadios: {
                const Value index = entriesBeginningWith(kSolarSpectra, global(p));
                const double r09 = control(handles, "radioSolarSpec09");
                const double r10 = control(handles, "radioSolarSpec10");
                if (numberIs(index, 1)) {
                    pg::set(r09, "Value", Value(0.0));
                    pg::set(r10, "Value", Value(1.0));
                } else if (numberIs(index, 2)) {
                    pg::set(r09, "Value", Value(1.0));
                    pg::set(r10, "Value", Value(0.0));
                }
                break;
            }
            case Kind::IntervalPopup:
            case Kind::WidthPopup:  // chosen with the resolution
                break;
        }
    }
}

// ---- checking typed numbers ------------------------------------------------------------------

// A count is positive; any other field may hold a negative number, so its message does not ask
// for a positive one.
constexpr const char* kNumberMessage = "You must enter a positive numeric value for ";
constexpr const char* kFiniteMessage = "You must enter a finite numeric value for ";
constexpr const char* kTenthsMessage =
    "You must enter a positive value using 0.1 intervals (i.e. 0.1, 0.3, 1.2 etc.) for ";
constexpr const char* kIntegerMessage =
    "You must enter a positive integer value (i.e. 1, 2, 11 etc.) for ";
constexpr const char* kOddMessage =
    "You must enter a positive odd integer value (i.e. 1, 3, 11 etc.) for ";

bool groupHolds(const std::vector<std::string>& group, const std::string& tag) {
    return std::any_of(group.begin(), group.end(),
                       [&](const std::string& e) { return e.compare(0, tag.size(), tag) == 0; });
}

// The message refusing `v` for the label, empty when it passes. Counts must be whole and at
// least 1, as the messages ask: a bin count or a number of integration points of 0, -4 or 20.05
// would reach the processing as nonsense. Any other field takes a finite number here, negative
// ones too (its range is checked when the set is saved), and its message says just that.
std::string refusal(double v, const std::string& tag) {
    const bool whole = std::isfinite(v) && v == std::floor(v) && v >= 1;
    const bool tenths = groupHolds({"Bin Interval", "Bin Width"}, tag);
    const bool integer = groupHolds({"Time Interval", "Time Width", "Dark Bins"}, tag);
    const bool odd = groupHolds({"Integration Points"}, tag);
    if (std::isnan(v)) return tenths || integer || odd ? kNumberMessage : kFiniteMessage;
    if (tenths) {
        const double a = std::floor(v * 10) * 10, b = std::floor(v * 100);
        return a - b == 0 ? "" : kTenthsMessage;
    }
    if (integer) return whole ? "" : kIntegerMessage;
    if (odd) return whole && std::fmod(v, 2) != 0 ? "" : kOddMessage;
    return std::isfinite(v) ? "" : kFiniteMessage;
}

void waitFor(double box) {
    if (box >= 0 && pg::isHandle(box)) pg::uiwait(box);
}

void localCheckVariable(double handle, const std::string& tag, const std::string& string) {
    const double value = rt::str2double(editText(handle));
    const std::string message = refusal(value, tag);
    if (message.empty()) return;
    waitFor(pg::warndlg({message + tag}, "Input Error"));
    pg::set(handle, "String", Value(string));
}

// ---- the data folder -------------------------------------------------------------------------

std::string appdataPath() {
    return rt::textOf(rt::getGlobal("APPDATA_PATH"));
}
std::string setPath(const std::string& name) {
    return appdataPath() + "/Processing Parameters/" + name + ".mat";
}
std::string listPath() {
    return appdataPath() + "/parameters.icf";
}

void errorBox(const std::string& message, const std::string& title) {
    waitFor(pg::errordlg({message}, title, "modal"));
}

// Appends a name to the list as a new whole file, so a failure leaves the list as it was.
bool appendName(const std::string& parametersName) {
    const std::filesystem::path path = listPath();
    std::string content;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::stringstream s;
        s << in.rdbuf();
        content = s.str();
        // A list whose last line has no line end would glue the new name onto it.
        if (!content.empty() && content.back() != '\n') content += '\n';
    }
    try {
        rt::writeWholeFile(path, content + parametersName + "\n");
    } catch (const rt::RuntimeError&) {
        return false;
    }
    return true;
}

void localUpdateParametersText(const std::string& parametersName) {
    appendName(parametersName);
}

double localCheckConflictingParametersName(const std::string& parametersName) {
    if (parametersName == "cancel") return 1;
    std::ifstream in(listPath(), std::ios::binary);
    if (!in) return 0;
    std::string line;
    bool listed = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        listed = listed || (!line.empty() && line == parametersName);
    }
    if (!listed) return 0;
    errorBox("Another parameters context with the same name as " + parametersName +
                 " already exists. Please choose another parameters name.",
             "Parameters Name Error");
    return 1;
}

// ---- the set file ----------------------------------------------------------------------------

rt::MatVariables setVariables(const Value& handles) {
    rt::MatVariables vars;
    std::size_t resolution = 0;
    for (const Parameter& p : parameterTable()) {
        const double h = control(handles, p.tag);
        Value v;
        switch (p.control) {
            case Kind::WordPopup:
                v = Value(p.words[chosenEntry(h, p.words.size()) - 1]);
                break;
            case Kind::Edit:
                v = Value::str(editText(h));
                break;
            case Kind::ResolutionPopup:
                resolution = chosenEntry(h, bins::resolutions().size());
                v = Value(bins::resolutions()[resolution - 1].value);
                break;
            case Kind::Check: {
                const Value state = pg::get(h, "Value");
                v = Value(state.isEmpty() ? 0.0 : state.number(0));
                break;
            }
            case Kind::IntervalPopup:
            case Kind::WidthPopup: {
                const auto& r = bins::resolutions()[resolution - 1];
                const auto& list = p.control == Kind::WidthPopup ? r.widths : r.intervals;
                v = Value(list.values[chosenEntry(h, list.values.size()) - 1]);
                break;
            }
            case Kind::WavePopup:
                v = Value(kWaveValues[chosenEntry(h, kWaveValues.size()) - 1]);
                break;
            case Kind::SolarRadios:
                v = Value(valueIs(h, 0) ? "09" : "10");
                break;
        }
        vars.push_back({p.stored, v});
    }
    return vars;
}

// The values of a set that their parameters do not admit, named as the window labels them;
// empty when every value may be stored.
std::string refusalsOf(const rt::MatVariables& vars) {
    std::string refused;
    std::map<std::string, Value, std::less<>> admitted;
    for (const auto& [name, value] : vars) {
        const Parameter& p = *parameter_catalogue::byStored(name);
        const parameter_catalogue::Reading reading = parameter_catalogue::read(p, value);
        if (!reading.value)
            refused += (refused.empty() ? "" : "; ") + std::string(p.label) + " " + reading.refusal;
        else
            admitted[name] = *reading.value;
    }
    for (const std::string& pair : parameter_catalogue::pairRefusals([&](std::string_view name) {
             const auto it = admitted.find(name);
             return it == admitted.end() ? nullptr : &it->second;
         }))
        refused += (refused.empty() ? "" : "; ") + pair;
    return refused;
}

// The popups of the set that show no choice (none of their entries chosen, or several), by the
// labels the window gives them.
std::vector<std::string> unchosenPopups(const Value& handles) {
    std::vector<std::string> labels;
    for (const Parameter& p : parameterTable()) {
        if (p.control == Kind::Edit || p.control == Kind::Check || p.control == Kind::SolarRadios)
            continue;
        const double h = control(handles, p.tag);
        const Value entries = pg::get(h, "String");
        const std::size_t count = entries.isCell() ? entries.numel() : entries.rows();
        try {
            chosenEntry(h, count);
        } catch (const rt::RuntimeError&) {
            labels.push_back(p.label);
        }
    }
    return labels;
}

// Before a name is asked for or anything is written: a popup left without a choice, or a value
// no step could use, is shown, and the window stays open for the user to mend it.
bool storableOrReport(const Value& handles) {
    if (const auto unchosen = unchosenPopups(handles); !unchosen.empty()) {
        std::string list;
        for (std::size_t k = 0; k < unchosen.size(); ++k)
            list += (k == 0 ? "" : k + 1 == unchosen.size() ? " and " : ", ") + unchosen[k];
        errorBox("The parameters cannot be saved: " + list +
                     (unchosen.size() == 1 ? " shows" : " show") +
                     " no choice. Choose one of the entries first.",
                 "Input Error");
        return false;
    }
    std::string refused;
    try {
        refused = refusalsOf(setVariables(handles));
    } catch (const rt::RuntimeError&) {
        return true;  // a popup without a choice: the write names it
    }
    if (refused.empty()) return true;
    errorBox("The parameters cannot be saved: " + refused + ".", "Input Error");
    return false;
}

// Writes the set as one new file (under a temporary name, renamed when complete) and confirms.
// Raises, with nothing written, when a control holds no storable value, a value its parameter
// does not admit, or the file cannot be written.
void writeSetFile(const Value& handles, const std::string& parametersName,
                  const std::string& path) {
    const rt::MatVariables vars = setVariables(handles);
    if (const std::string refused = refusalsOf(vars); !refused.empty())
        rt::error(parameter_catalogue::kRefused, "The parameters cannot be saved: " + refused);
    rt::matSave(path, vars);
    waitFor(pg::msgbox({"The Parameters context " + parametersName + " has been saved."},
                       "Parameters Creation Confirmation", "none", "modal"));
}

// The same for Save and Save As: a failure is shown and ends the save with the window open.
bool writeSetFileOrReport(const Value& handles, const std::string& parametersName,
                          const std::string& path) {
    try {
        writeSetFile(handles, parametersName, path);
        return true;
    } catch (const rt::RuntimeError& e) {
        errorBox("Unable to write parameters file " + path + ": " + e.message(),
                 "File Write Error");
        return false;
    }
}

bool listOrReport(const std::string& parametersName) {
    if (appendName(parametersName)) return true;
    errorBox("Unable to add " + parametersName + " to the parameters list " + listPath() + ".",
             "File Write Error");
    return false;
}

// The name must name one file in the data folder.
bool plainNameOrReport(const std::string& parametersName) {
    if (rt::isPlainName(parametersName)) return true;
    errorBox("\"" + parametersName + "\" cannot name a parameters file.", "File Name Error");
    return false;
}

// A set file the list does not name is replaced only when the user agrees; true to go on.
bool unlistedFileMayGo(const std::string& parametersName) {
    std::error_code ec;
    const std::filesystem::path path = setPath(parametersName);
    if (!std::filesystem::exists(path, ec)) return true;
    return confirmReplacingUnlisted("The parameters file " + path.filename().string(),
                                    path.parent_path());
}

// The saved set becomes the main window's current set (or, without a main window, the loaded
// one).
void makeCurrent(const std::string& parametersName) {
    const auto mains = pg::findall(pg::kRoot, {{"Tag", Value("Kelvara")}});
    if (!mains.empty()) {
        main_program::showParameters(parametersName, guihandles(Value(mains.front())));
        return;
    }
    rt::setGlobal("PARAMETERS_NAME", Value(parametersName + ".mat"));
    rt::setGlobal("PARAMETERS_PATH", Value(setPath(parametersName)));
    main_program::loadParameters();
}

void refreshMainButtons() {
    const Value figure = rt::getGlobal("FIGURE");
    if (figure.numel() != 1 || !figure.isNumberLike() || !pg::isHandle(figure.number(0))) return;
    main_program::setProcessingState(guidata(figure));
}

void closeEditor(const Value& handles) {
    pg::close(control(handles, "parameters"));
}

std::string appdataText(const Value& handles, const char* key) {
    return rt::textOf(pg::getappdata(control(handles, "parameters"), key));
}

void cmdSave_Callback(const Value& handles) {
    if (!storableOrReport(handles)) return;
    const std::string parametersName = appdataText(handles, "parameters_name");
    const bool imported = appdataText(handles, "mode") == "Import";
    if (!plainNameOrReport(parametersName)) return;
    // An imported set may not replace a listed set or be listed twice.
    if (imported && localCheckConflictingParametersName(parametersName) == 1) return;
    if (imported && !unlistedFileMayGo(parametersName)) return;
    const std::string path = setPath(parametersName);
    if (!writeSetFileOrReport(handles, parametersName, path)) return;
    if (imported && !listOrReport(parametersName)) return;
    rt::setGlobal("PARAMETERS_PATH", Value(path));
    main_program::loadParameters();
    makeCurrent(parametersName);
    refreshMainButtons();
    closeEditor(handles);
}

void cmdSaveAs_Callback(const Value& handles) {
    if (!storableOrReport(handles)) return;
    const std::string parametersName =
        main_program::askName("Enter an appropriate name for this parameters context");
    if (parametersName == "cancel") return;
    if (localCheckConflictingParametersName(parametersName) == 1) return;
    if (!plainNameOrReport(parametersName)) return;
    if (!unlistedFileMayGo(parametersName)) return;
    const std::string path = setPath(parametersName);
    if (!writeSetFileOrReport(handles, parametersName, path)) return;
    if (!listOrReport(parametersName)) return;
    rt::setGlobal("PARAMETERS_PATH", Value(path));
    makeCurrent(parametersName);
    closeEditor(handles);
}

// ---- opening ---------------------------------------------------------------------------------

bool modeIs(const Value& first, double n) {
    if (first.isChar() || first.isEmpty() || !first.isNumberLike()) return false;
    for (std::size_t i = 0; i < first.numel(); ++i)
        if (first.number(i) != n) return false;
    return true;
}

// Globals an import reads the chosen file through; they get their values back afterwards, so
// the program keeps its current set until the import is saved.
class ParameterGlobalsKept {
  public:
    ParameterGlobalsKept() {
        for (const Parameter& p : parameterTable()) keep(p.global);
        keep("LOADED_PARAMETERS");
        keep("PARAMETERS_PATH");
    }
    ~ParameterGlobalsKept() {
        for (const auto& [name, value] : saved_) rt::setGlobal(name, value);
    }
    ParameterGlobalsKept(const ParameterGlobalsKept&) = delete;
    ParameterGlobalsKept& operator=(const ParameterGlobalsKept&) = delete;

  private:
    void keep(const std::string& name) { saved_.emplace_back(name, rt::getGlobal(name)); }
    std::vector<std::pair<std::string, Value>> saved_;
};

void openImport(double hObject, const Value& handles) {
    const pg::FileChoice chosen =
        pg::uigetfile({{"*.mat", "Parameters File (*.mat)"}}, "Select parameters file for import",
                      rt::textOf(rt::getGlobal("LAST_PATH")));
    if (chosen.cancelled()) {
        pg::close(hObject);
        return;
    }
    rt::setGlobal("LAST_PATH", Value(chosen.folder));
    const std::string fileName = chosen.names.front();
    const std::string path = (std::filesystem::path(chosen.folder) / fileName).string();
    ParameterGlobalsKept kept;
    rt::setGlobal("PARAMETERS_PATH", Value(path));
    try {
        main_program::loadParameters();
    } catch (const rt::RuntimeError& e) {
        pg::close(hObject);
        errorBox(e.identifier() == parameter_catalogue::kRefused
                     ? "The parameters file " + path + " cannot be imported: " + e.message() + "."
                     : "Unable to read parameters file " + path + ": " + e.message(),
                 "File Read Error");
        return;
    }
    pg::set(hObject, "Name", Value("Importing Parameters File " + fileName));
    pg::setappdata(hObject, "parameters_name",
                   Value(fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0)));
    pg::setappdata(hObject, "mode", Value("Import"));
    localInitializeLoadedValues(handles);
}

void parameters_OpeningFcn(const Args& a) {
    const double hObject = a.at(0).scalarValue();
    const Value handles = a.size() > 2 ? a[2] : Value();
    guidata(Value(hObject), handles);
    movegui({Value(hObject), Value("center")});
    if (a.size() < 4) rt::indexOutOfRange();
    const Value& first = a[3];
    if (modeIs(first, 1)) {
        pg::set(hObject, "Name", Value("Creating New Parameters Context"));
        setEnable(handles, "cmdSave", false);
        pg::setappdata(hObject, "mode", Value("New"));
        localInitializeDefaultValues(handles);
    } else if (modeIs(first, 2)) {
        if (a.size() < 5) rt::indexOutOfRange();
        const std::string name = rt::textOf(a[4]);
        pg::set(hObject, "Name", Value("Editing Parameters For Context " + name));
        pg::setappdata(hObject, "parameters_name", Value(name));
        pg::setappdata(hObject, "mode", Value("Edit"));
        localInitializeLoadedValues(handles);
    } else if (modeIs(first, 3)) {
        openImport(hObject, handles);
    }
}

// ---- the local function table ----------------------------------------------------------------

double handleArg(const Args& a) {
    return !a.empty() && a[0].isNumberLike() && !a[0].isEmpty() ? a[0].number(0) : -1;
}
Value handlesArg(const Args& a) {
    return a.size() > 2 ? a[2] : Value();
}
std::string textArg(const Args& a, std::size_t i) {
    if (i >= a.size()) rt::inputUndefined();
    return rt::textOf(a[i]);
}

using Body = std::function<void(const Args&)>;

void local(const std::string& name, int nin, int nout, int line, Body body) {
    rt::registerLocalFunction(kModule, {name,
                                        [body = std::move(body)](int, const Args& a) -> Results {
                                            body(a);
                                            return {};
                                        },
                                        nin, nout, std::string(kModule) + "/" + name, line});
}

// A callback of the three usual inputs.
void callback(const std::string& name, int line, Body body) {
    local(name, 3, 0, line, std::move(body));
}

void registerModule() {
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return parameters(n, a); }, -1, -1});

    local("parameters_OpeningFcn", -4, 0, 36, parameters_OpeningFcn);
    local("parameters_OutputFcn", 3, -1, 95, [](const Args&) {});

    // Every popup and edit box sets its own background as the layout creates it.
    static const std::pair<const char*, int> creation[] = {
        {"popupAutoDark", 99},          {"editDarkBins", 132},
        {"popupShutDarkDeglitch", 146}, {"popupSurfaceEdit", 160},
        {"editSurfHighTilt", 185},      {"popupProfileEdit", 198},
        {"popupAutoEdit", 247},         {"popupMulticast", 274},
        {"popupStrayLight", 322},       {"popupThermalResp", 335},
        {"editOutMinWLength", 347},     {"editOutMaxWLength", 363},
        {"editProLowVelocity", 378},    {"editProHighTilt", 394},
        {"editMinPressure", 409},       {"editMaxPressure", 423},
        {"popupNormalization", 436},    {"popupDataFiltering", 449},
        {"editFilterThreshold", 473},   {"popupKRangeCheckEd", 487},
        {"popupKRangeCheckLu", 499},    {"popupExtrapDepthAuto", 511},
        {"editOpticalDepthLimit", 536}, {"popupGraphs", 550},
        {"editPlotLowerWLen", 575},     {"editPlotUpperWLen", 589},
        {"popupDeglitchProData", 604},  {"editProNoiseThresh", 633},
        {"editUpperPresLevel", 649},    {"editLowerPresLevel", 664},
        {"popupDeglitchRefData", 680},  {"editRefNoiseThresh", 701},
        {"popupWaveInterp", 717},       {"editIntegrationPoints", 737},
        {"editReflectionAlbedo", 753},  {"editReflectanceIndex", 769},
        {"editRefractiveIndex", 785},   {"editDefaultSalinity", 813},
        {"popupSelfShade", 827},        {"popupBinWidth", 1639},
        {"popupBinInterval", 1653},     {"popupDepthResolution", 1667},
        {"popupTimeResolution", 1724},  {"popupTimeInterval", 1738},
        {"popupTimeWidth", 1752},       {"editTimeInterval", 1766},
        {"editTimeWidth", 1780},
    };
    for (const auto& [tag, line] : creation)
        callback(std::string(tag) + "_CreateFcn", line, [](const Args& a) {
            pg::set(handleArg(a), "BackgroundColor",
                    pg::get(pg::kRoot, "defaultUicontrolBackgroundColor"));
        });

    static const std::pair<const char*, int> acting[] = {
        {"popupAutoDark_Callback", 109},        {"popupSurfaceEdit_Callback", 170},
        {"popupProfileEdit_Callback", 208},     {"popupAutoEdit_Callback", 257},
        {"popupMulticast_Callback", 283},       {"popupDataFiltering_Callback", 457},
        {"popupExtrapDepthAuto_Callback", 520}, {"popupGraphs_Callback", 559},
        {"popupDeglitchProData_Callback", 614}, {"popupDeglitchRefData_Callback", 690},
        {"radioSolarSpec10_Callback", 801},     {"radioSolarSpec09_Callback", 807},
    };
    for (const auto& [name, line] : acting) {
        const std::string n = name;
        callback(name, line, [n](const Args& a) {
            for (const auto& [cb, fn] : dependentCallbacks())
                if (n == cb) fn(handleArg(a), handlesArg(a));
        });
    }

    static const std::pair<const char*, int> idle[] = {
        {"popupShutDarkDeglitch_Callback", 156}, {"popupStrayLight_Callback", 331},
        {"popupThermalResp_Callback", 344},      {"popupNormalization_Callback", 445},
        {"popupKRangeCheckEd_Callback", 495},    {"popupKRangeCheckLu_Callback", 507},
        {"popupWaveInterp_Callback", 727},       {"checkSeabassL3a_Callback", 731},
        {"popupSelfShade_Callback", 836},        {"popupBinWidth_Callback", 1649},
        {"popupBinInterval_Callback", 1663},     {"checkSeabassL2s_Callback", 1718},
        {"popupTimeResolution_Callback", 1734},  {"popupTimeInterval_Callback", 1748},
        {"popupTimeWidth_Callback", 1762},
    };
    for (const auto& [name, line] : idle) callback(name, line, [](const Args&) {});

    // Every typed number is checked as it is committed, the time and tilt boxes included: their
    // texts reach the processing as numbers too.
    static const std::pair<const char*, int> checked[] = {
        {"editDarkBins", 140},          {"editOutMinWLength", 357},
        {"editOutMaxWLength", 372},     {"editSurfHighTilt", 194},
        {"editProLowVelocity", 388},    {"editProHighTilt", 403},
        {"editMinPressure", 417},       {"editMaxPressure", 431},
        {"editFilterThreshold", 481},   {"editOpticalDepthLimit", 544},
        {"editPlotLowerWLen", 583},     {"editPlotUpperWLen", 598},
        {"editProNoiseThresh", 643},    {"editUpperPresLevel", 658},
        {"editLowerPresLevel", 674},    {"editRefNoiseThresh", 711},
        {"editTimeInterval", 1776},     {"editTimeWidth", 1790},
        {"editIntegrationPoints", 747}, {"editReflectionAlbedo", 763},
        {"editReflectanceIndex", 779},  {"editRefractiveIndex", 795},
        {"editDefaultSalinity", 822},
    };
    for (const auto& [tag, line] : checked) {
        const auto& table = parameterTable();
        const auto row =
            std::find_if(table.begin(), table.end(),
                         [tag = std::string(tag)](const Parameter& p) { return tag == p.tag; });
        const std::string label = row->label, reset = rt::textOf(row->newSet);
        callback(std::string(tag) + "_Callback", line,
                 [label, reset](const Args& a) { localCheckVariable(handleArg(a), label, reset); });
    }

    callback("cmdCancel_Callback", 840, [](const Args& a) { closeEditor(handlesArg(a)); });
    callback("cmdSaveAs_Callback", 846, [](const Args& a) { cmdSaveAs_Callback(handlesArg(a)); });
    callback("cmdSave_Callback", 875, [](const Args& a) { cmdSave_Callback(handlesArg(a)); });

    local("localInitializeDefaultValues", 1, 0, 909,
          [](const Args& a) { localInitializeDefaultValues(a.at(0)); });
    local("localInitializeLoadedValues", 1, 0, 996,
          [](const Args& a) { localInitializeLoadedValues(a.at(0)); });
    local("localWriteParametersFile", 2, 0, 1238, [](const Args& a) {
        if (a.size() < 2) rt::inputUndefined();
        writeSetFile(a[0], textArg(a, 1), rt::textOf(rt::getGlobal("PARAMETERS_PATH")));
    });
    local("localUpdateParametersText", 1, 0, 1523,
          [](const Args& a) { localUpdateParametersText(textArg(a, 0)); });
    rt::registerLocalFunction(
        kModule, {"localCheckConflictingParametersName",
                  [](int, const Args& a) -> Results {
                      return {Value(localCheckConflictingParametersName(textArg(a, 0)))};
                  },
                  1, 1, std::string(kModule) + "/localCheckConflictingParametersName", 1538});
    local("localCheckVariable", 3, 0, 1577, [](const Args& a) {
        if (a.size() < 3) rt::inputUndefined();
        localCheckVariable(handleArg(a), textArg(a, 1), textArg(a, 2));
    });
    callback("popupDepthResolution_Callback", 1676,
             [](const Args& a) { popupDepthResolution_Callback(handleArg(a), handlesArg(a)); });
}

}  // namespace

Results parameters(int nargout, const Args& args) {
    // Every opening starts from the layout: an open editor reused as it was left would show the
    // last set's states (enabled controls, check boxes, a disabled Save) beside the new ones.
    Results out = freshSingletonWindow(kModule, nargout, args);
    if (nargout <= 0) return {};
    return out;
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void parameters() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
