/*
 * Shows a window of product check boxes, waits for an answer and returns it as a record. The
 * overload without arguments opens the window and blocks; while it waits, the controls' callbacks
 * arrive by name through the other overload. OK and Cancel leave a record in the figure's
 * "Options" data and end the wait, after which the opener reads the record and deletes the figure.
 * The remaining callbacks only change check boxes, so the boxes themselves hold the state until OK
 * reads them.
 */
#include "level4_options_menu.h"

#include "gui_calls.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using namespace mainwin;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// Serves as the figure's file name, as its tag among the handles and as the key of the callback
// table, so the three must stay the same.
constexpr const char* kModule = "level4_options_menu";

// Record field and check box, in the order the record holds them.
constexpr std::pair<const char*, const char*> kProducts[] = {
    {"k_value", "K"},
    {"surf_value", "Surf"},
    {"lwn_value", "LWN"},
    {"par_value", "PAR"},
    {"rsr_surf_value", "RSR_Surf"},
    {"rsr_prof_value", "RSR_Prof"},
    {"rfl_surf_value", "RFL_Surf"},
    {"rfl_prof_value", "RFL_Prof"},
    {"chla_prof_value", "Chla_Prof"},
    {"chla_surf_oc2_value", "Chla_Surf_OC2"},
    {"chla_surf_gordon_value", "Chla_Surf_Gordon"},
    {"energy_flux_value", "Energy_Flux"},
    {"water_prop_value", "Water_Prop"},
    {"scattering_value", "Water_Scattering"},
};

// The order in which All sets the boxes.
constexpr const char* kAllOrder[] = {"K",
                                     "Surf",
                                     "LWN",
                                     "RSR_Surf",
                                     "RSR_Prof",
                                     "RFL_Surf",
                                     "RFL_Prof",
                                     "PAR",
                                     "Chla_Prof",
                                     "Chla_Surf_OC2",
                                     "Chla_Surf_Gordon",
                                     "Energy_Flux",
                                     "Water_Prop",
                                     "Water_Scattering"};

// Holds no product fields, so a caller has to look at `cancel` before reading any product switch.
Value cancelRecord() {
    return Value::record({{"cancel", Value(1.0)}});
}

// An empty or non-numeric value counts as 0, that is, as an unchecked box.
double valueOf(double h) {
    const Value v = pg::get(h, "Value");
    return v.isNumberLike() && !v.isEmpty() ? v.number(0) : 0;
}

// The record must be stored before the wait is ended, because the opener reads it as soon as it
// continues. The figure is left for the opener to delete.
void store(const Value& handles, const Value& options) {
    const double fig = handleOf(handles, kModule);
    pg::setappdata(fig, "Options", options);
    pg::uiresume(fig);
}

// Builds a record of fifteen fields: the fourteen box values in the order of kProducts, then
// `cancel` as 0.
void OK_Callback(double, const Value& handles) {
    Value options = Value::structArray(1, 1);
    for (const auto& [field, tag] : kProducts)
        options.setField(field, pg::get(handleOf(handles, tag), "Value"));
    options.setField("cancel", Value(0.0));
    store(handles, options);
}

void Cancel_Callback(double, const Value& handles) {
    store(handles, cancelRecord());
}

// Copies the state of the All box to every product, so unchecking it clears them all. Since the
// boxes end up equal, no product is left checked without those it needs.
void All_Callback(double h, const Value& handles) {
    const double v = valueOf(h) != 0 ? 1.0 : 0.0;
    for (const char* t : kAllOrder) pg::set(handleOf(handles, t), "Value", Value(v));
}

// For boxes that need no other product; it lets their callback names exist in the table without
// doing anything.
void nothing(double, const Value&) {}

// Checking a box checks the products it needs; unchecking changes nothing.
template <const char* const* Tags, std::size_t N, bool ByTag, const char* Own>
void rule(double h, const Value& handles) {
    // With ByTag the state comes from the box tagged Own, whatever handle was passed in; otherwise
    // it comes from the calling control and Own is not used.
    const double v = ByTag ? valueOf(handleOf(handles, Own)) : valueOf(h);
    if (v == 0) return;
    for (std::size_t i = 0; i < N; ++i) pg::set(handleOf(handles, Tags[i]), "Value", Value(1.0));
}

// Named arrays, because a string literal cannot be a template argument.
constexpr const char kSurf[] = "Surf", kLWN[] = "LWN", kPAR[] = "PAR", kRSRSurf[] = "RSR_Surf",
                     kRFLSurf[] = "RFL_Surf", kChlaProf[] = "Chla_Prof",
                     kChlaOC2[] = "Chla_Surf_OC2", kChlaGordon[] = "Chla_Surf_Gordon",
                     kScattering[] = "Water_Scattering";
// Each list has to be complete, as rule() does not follow one need to the next. RSR_Surf needs K
// and Surf, so the OC2 list names all three; with RSR_Surf alone, K and Surf could stay unchecked.
constexpr const char* kNeedK[] = {"K"};
constexpr const char* kNeedKSurf[] = {"K", "Surf"};
constexpr const char* kNeedOC2[] = {"K", "Surf", "RSR_Surf"};
constexpr const char* kNeedGordon[] = {"K", "Surf", "LWN"};
constexpr const char* kNeedWaterProp[] = {"Water_Prop"};

using Callback = void (*)(double, const Value&);

struct Local {
    const char* name;
    Callback cb;
    // True when the callback accepts further inputs after its three fixed ones.
    bool moreInputs;
    int line;
};

// The number in each rule<> must equal the length of its list: a smaller one would leave needed
// boxes unchecked, a larger one would read past the array.
const Local kLocals[] = {
    {"K_Callback", nothing, true, 42},
    {"OK_Callback", OK_Callback, true, 45},
    {"Cancel_Callback", Cancel_Callback, true, 66},
    {"Surf_Callback", rule<kNeedK, 1, false, kSurf>, true, 73},
    {"LWN_Callback", rule<kNeedKSurf, 2, false, kLWN>, true, 80},
    {"RSR_Surf_Callback", rule<kNeedKSurf, 2, false, kRSRSurf>, true, 88},
    {"RSR_Prof_Callback", nothing, true, 96},
    {"PAR_Callback", rule<kNeedKSurf, 2, false, kPAR>, true, 99},
    {"RFL_Surf_Callback", rule<kNeedKSurf, 2, false, kRFLSurf>, true, 107},
    {"RFL_Prof_Callback", nothing, true, 115},
    {"All_Callback", All_Callback, true, 118},
    {"Chla_Prof_Callback", rule<kNeedK, 1, true, kChlaProf>, false, 157},
    {"Chla_Surf_OC2_Callback", rule<kNeedOC2, 3, true, kChlaOC2>, false, 164},
    {"Chla_Surf_Gordon_Callback", rule<kNeedGordon, 3, true, kChlaGordon>, false, 173},
    {"Energy_Flux_Callback", nothing, false, 182},
    {"Water_Prop_Callback", nothing, false, 185},
    {"Water_Scattering_Callback", rule<kNeedWaterProp, 1, true, kScattering>, false, 188},
};

}  // namespace

Value level4_options_menu() {
    const double fig = gui::openfig(kModule, "reuse");
    gui::movegui(fig, "center");
    pg::set(fig, "Color", gui::uicontrolBackground());
    const Value handles = gui::guihandles(fig);
    gui::guidata(fig, handles);
    // Blocks here until store() resumes the figure or the window is closed.
    pg::uiwait(fig);
    // A closed window takes its stored data with it, so there is nothing to read and the answer is
    // a cancel.
    if (!pg::isHandle(fig)) return cancelRecord();
    // Read before the figure is deleted, since the record is attached to it.
    const Value options = pg::getappdata(handleOf(handles, kModule), "Options");
    pg::deleteObject(fig);
    // A wait that ended without an answer counts as a cancel.
    return options.isStruct() ? options : cancelRecord();
}

// Callback errors are printed and not passed on, so the window stays open and the opener goes on
// waiting.
Results level4_options_menu(int nargout, const Args& args) {
    if (args.empty()) return {level4_options_menu()};
    if (!args[0].isChar()) return {};
    try {
        return platform::runtime::feval(args[0].text(), nargout, Args(args.begin() + 1, args.end()),
                                        kModule);
    } catch (const std::exception& e) {
        if (!dynamic_cast<const platform::runtime::RuntimeError*>(&e))
            platform::runtime::setLastError(e.what());
        platform::runtime::disp(Value(platform::runtime::lasterr()));
        return {};
    }
}

namespace {

void registerModule() {
    namespace rt = platform::runtime;
    // The lambda selects the overload with arguments; the bare name would be ambiguous here.
    rt::registerEntryPoint(
        {kModule, [](int n, const Args& a) { return level4_options_menu(n, a); }, -1, -1});
    for (const auto& l : kLocals) {
        Callback cb = l.cb;
        // The input count is 3 for exactly three inputs, or -4 for three followed by any number
        // more.
        rt::registerLocalFunction(
            kModule, {l.name,
                      [cb](int, const Args& a) -> Results {
                          if (a.size() < 3) rt::inputUndefined();
                          // The first argument is the control's handle and the third the handles
                          // record; the second is ignored. A first argument that is empty or not a
                          // number is passed as -1.
                          cb(a[0].isNumberLike() && !a[0].isEmpty() ? a[0].number(0) : -1, a[2]);
                          return {};
                      },
                      l.moreInputs ? -4 : 3, 0, std::string(kModule) + "/" + l.name, l.line});
    }
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Must run before the window is used, as its controls reach their callbacks through this table.
void level4_options_menu() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
