/*
 * Opens a window or dispatches a callback into it, as decided from the arguments that follow the
 * state record. An opening gets the figure from a layout function or from openfig, stores its
 * handles as GUI data unless it is marked as on screen, applies the property pairs, runs the
 * opening function, shows the figure and finally asks the output function for the results.
 * Application data on the figure carries state between calls: one mark says an opening is under
 * way, another that the window is on screen. The opening function may delete the figure, so later
 * steps that touch it test the handle first.
 */
#include "gui_mainfcn.h"

#include <algorithm>

#include "guidata.h"
#include "guihandles.h"
#include "openfig.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

bool isValidHandle(const Value& v) {
    const auto valid = pg::ishandle(v);
    // all_of is true for an empty list, so the emptiness test keeps an empty value from counting
    // as a handle.
    return !valid.empty() && std::all_of(valid.begin(), valid.end(), [](bool b) { return b; });
}

// Case-insensitive comparison of the first n characters (false when either is shorter).
bool strncmpi(const std::string& a, const std::string& b, std::size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto lo = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

// A function of the window: its local function first, then an entry point.
Results callWindowFunction(const Value& fn, const std::string& window, int nargout,
                           const Args& args) {
    return platform::runtime::feval(fn.isChar() ? fn.text() : std::string(), nargout, args, window);
}

// Returns the old setting, which the caller puts back later; in between, "callback" is raised to
// "on" so that the window's functions can find the figure.
std::string restoreCallbackVisibility(double fig) {
    const std::string hv = pg::get(fig, "HandleVisibility").text();
    if (hv == "callback") pg::set(fig, "HandleVisibility", Value("on"));
    return hv;
}

}  // namespace

// Passes "auto" when the registered openfig takes three inputs. Otherwise the root's default
// figure visibility is off while the figure is made and restored afterwards, so a new figure does
// not show before it is ready.
double local_openfig(const std::string& name, const std::string& singleton) {
    const auto* ep = platform::runtime::findEntryPoint("openfig");
    if (ep && ep->nin == 3) return openfig({Value(name), Value(singleton), Value("auto")});
    const Value old = pg::get(pg::kRoot, "defaultFigureVisible");
    pg::set(pg::kRoot, "defaultFigureVisible", Value("off"));
    const double fig = openfig({Value(name), Value(singleton)});
    pg::set(pg::kRoot, "defaultFigureVisible", old);
    return fig;
}

Results gui_mainfcn(int nargout, const Value& gui_State, const Args& varargin) {
    static const char* const gui_StateFields[] = {"gui_Name",       "gui_Singleton",
                                                  "gui_OpeningFcn", "gui_OutputFcn",
                                                  "gui_LayoutFcn",  "gui_Callback"};
    std::string gui_Mfile;
    for (const char* field : gui_StateFields) {
        if (!gui_State.isStruct() || !gui_State.hasField(field))
            platform::runtime::error(std::string("Could not find field ") + field +
                                     " in the gui_State struct in GUI ZS-file " + gui_Mfile);
        // gui_Name comes first in the list so that the message about a later missing field can
        // name the file.
        if (std::string_view(field) == "gui_Name")
            gui_Mfile = gui_State.field(field).text() + ".zs";
    }
    const std::string gui_Name = gui_State.field("gui_Name").text();

    const std::size_t numargin = varargin.size();
    // A callback needs at least four arguments, such as name, object, event and handles; with
    // ("Visible", "off") there are two, so the window opens.
    const bool gui_Create = !(numargin > 3 && varargin[0].isChar() && isValidHandle(varargin[1]));

    if (!gui_Create) {
        Args rest(varargin.begin() + 1, varargin.end());
        Results out = callWindowFunction(gui_State.field("gui_Callback"), gui_Name, nargout, rest);
        if (nargout <= 0) return {};
        // Pads with default values or cuts, so the caller gets exactly nargout results.
        out.resize(static_cast<std::size_t>(nargout));
        return out;
    }

    const std::string gui_SingletonOpt =
        gui_State.field("gui_Singleton").isTrue() ? "reuse" : "new";
    double gui_hFigure;
    const Value& layoutFcn = gui_State.field("gui_LayoutFcn");
    if (!layoutFcn.isEmpty()) {
        gui_hFigure = callWindowFunction(layoutFcn, gui_Name, 1, {Value(gui_SingletonOpt)})
                          .at(0)
                          .scalarValue();
    } else {
        gui_hFigure = local_openfig(gui_Name, gui_SingletonOpt);
        // A reused window whose last opening did not finish is opened afresh.
        if (pg::isappdata(gui_hFigure, "InGUIInitialization")) {
            pg::deleteObject(gui_hFigure);
            gui_hFigure = local_openfig(gui_Name, gui_SingletonOpt);
        }
    }
    const Value fig(gui_hFigure);
    // Removed only after the opening function returns, so an error there leaves the mark, and the
    // next reuse through openfig deletes the figure and opens it again.
    pg::setappdata(gui_hFigure, "InGUIInitialization", Value(1));

    const Value gui_Options = pg::getappdata(gui_hFigure, "KESLOOptions");
    // Colour and handle record are set up only while the window is not marked as on screen;
    // repeating this for a shown singleton would overwrite GUI data stored since.
    if (!pg::isappdata(gui_hFigure, "GUIOnScreen")) {
        if (gui_Options.field("syscolorfig").isTrue())
            pg::set(gui_hFigure, "Color", pg::get(pg::kRoot, "DefaultUicontrolBackgroundColor"));
        guidata(fig, guihandles(fig));
    }

    // Visibility scan: the last pair naming a prefix of "visible" decides.
    bool gui_MakeVisible = true;
    for (std::size_t k = 0; k < numargin; k += 2) {
        if (k + 1 == numargin) break;
        const Value& name = varargin[k];
        const Value& value = varargin[k + 1];
        if (!name.isChar() || !value.isChar()) continue;
        const std::string n = name.text(), v = value.text();
        const std::size_t len1 = std::min<std::size_t>(7, n.size());
        const std::size_t len2 = std::min<std::size_t>(3, v.size());
        // For example, "vis" with "of" compares 3 and 2 characters and hides the window. A value
        // of one letter is passed over, since "o" begins both "on" and "off".
        if (strncmpi(n, "visible", len1) && len2 > 1) {
            if (strncmpi(v, "off", len2))
                gui_MakeVisible = false;
            else if (strncmpi(v, "on", len2))
                gui_MakeVisible = true;
        }
    }

    // Property pairs: the first one the figure rejects ends them silently.
    for (std::size_t k = 0; k + 1 < numargin; k += 2) {
        try {
            if (!varargin[k].isChar()) platform::runtime::error("Invalid property name.");
            pg::set(gui_hFigure, varargin[k].text(), varargin[k + 1]);
        } catch (const platform::runtime::RuntimeError&) {
            break;
        }
    }

    std::string gui_HandleVisibility = restoreCallbackVisibility(gui_hFigure);

    // The empty value holds the event argument's place, and the GUI data is read only now, after
    // the handles were stored and the property pairs applied.
    Args openingArgs = {fig, Value(), guidata(fig)};
    openingArgs.insert(openingArgs.end(), varargin.begin(), varargin.end());
    callWindowFunction(gui_State.field("gui_OpeningFcn"), gui_Name, 0, openingArgs);

    if (pg::isHandle(gui_hFigure)) {
        pg::set(gui_hFigure, "HandleVisibility", Value(gui_HandleVisibility));
        if (gui_MakeVisible) {
            pg::set(gui_hFigure, "Visible", Value("on"));
            if (gui_Options.field("singleton").isTrue())
                pg::setappdata(gui_hFigure, "GUIOnScreen", Value(1));
        }
        pg::rmappdata(gui_hFigure, "InGUIInitialization");
    }

    Value gui_Handles;
    if (pg::isHandle(gui_hFigure)) {
        gui_HandleVisibility = restoreCallbackVisibility(gui_hFigure);
        // Read again, because the opening function may have stored a changed record.
        gui_Handles = guidata(fig);
    }

    // Called even when the figure is gone, with empty handles, so the output function must cope
    // with that.
    Results out = callWindowFunction(gui_State.field("gui_OutputFcn"), gui_Name,
                                     std::max(nargout, 0), {fig, Value(), gui_Handles});

    if (pg::isHandle(gui_hFigure))
        pg::set(gui_hFigure, "HandleVisibility", Value(gui_HandleVisibility));
    if (nargout <= 0) return {};
    out.resize(static_cast<std::size_t>(nargout));
    return out;
}

namespace {

void registerGuiMainfcn() {
    platform::runtime::registerEntryPoint({
        "gui_mainfcn",
        [](int nargout, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, static_cast<std::size_t>(-1));
            return gui_mainfcn(nargout, args[0], Args(args.begin() + 1, args.end()));
        },
        -2,
        -1,
    });
}

void registerLocalOpenfig() {
    platform::runtime::registerLocalFunction(
        "gui_mainfcn", {"local_openfig",
                        [](int, const Args& args) -> Results {
                            platform::runtime::checkArgumentCount(args.size(), 2, 2);
                            return {Value(local_openfig(args[0].text(), args[1].text()))};
                        },
                        2, 1, "", 182});
}

}  // namespace

Results singletonWindow(const std::string& name, int nargout, const Args& args) {
    Value gui_State = Value::record({{"gui_Name", Value(name)},
                                     {"gui_Singleton", Value(1.0)},
                                     {"gui_OpeningFcn", Value(name + "_OpeningFcn")},
                                     {"gui_OutputFcn", Value(name + "_OutputFcn")},
                                     {"gui_LayoutFcn", Value()},
                                     {"gui_Callback", Value()}});
    // The text is recorded even for an opening with property pairs; gui_mainfcn decides from the
    // argument count and the handle whether it runs.
    if (!args.empty() && args[0].isChar()) gui_State.setField("gui_Callback", args[0]);
    return gui_mainfcn(std::max(nargout, 0), gui_State, args);
}

Results freshSingletonWindow(const std::string& name, int nargout, const Args& args) {
    // Deleting must come before singletonWindow, whose "reuse" would return the open figure with
    // its old contents.
    if (args.empty() || !args[0].isChar())
        for (double f : pg::findall(pg::kRoot, {{"Tag", Value(name)}, {"Type", Value("figure")}}))
            if (pg::isHandle(f)) pg::deleteObject(f);
    return singletonWindow(name, nargout, args);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void gui_mainfcn() {
    registerGuiMainfcn();
    registerLocalOpenfig();
}
}  // namespace entries

}  // namespace kelvara
