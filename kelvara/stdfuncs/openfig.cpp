/*
 * Opens a window from a layout file, or brings back the newest open window made from that file.
 * The arguments are checked and the file name rebuilt first, and that name yields a key under
 * which the root's application data keeps the list of the file's open figures. Each loaded figure
 * carries the same key, so a number in the list counts only while its figure still bears the mark.
 * A load happens hidden; the window is then put on the screen, and its visibility is set last.
 */
#include "openfig.h"

#include <algorithm>

#include "movegui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

constexpr const char* kInstanceKey = "OpenFigInstanceOf";

std::string lowerText(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct FileParts {
    std::string path, name, ext;
};

// Splits "a/b.fig" into path "a", name "b" and ext ".fig": the slash is dropped, the dot is kept.
// The dot is looked for after the last slash only, so a dot in a folder name is not taken for an
// extension.
FileParts fileparts(const std::string& f) {
    FileParts p;
    const auto sep = f.find_last_of('/');
    p.path = sep == std::string::npos ? "" : f.substr(0, sep);
    const std::string last = sep == std::string::npos ? f : f.substr(sep + 1);
    const auto dot = last.find_last_of('.');
    p.name = dot == std::string::npos ? last : last.substr(0, dot);
    p.ext = dot == std::string::npos ? "" : last.substr(dot);
    return p;
}

}  // namespace

std::string openfigToken(const std::string& rebuiltFileName) {
    std::string fname;
    for (char c : rebuiltFileName) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || (c >= '0' && c <= '9') || c == '_') fname += c;
    }
    // Reversing puts the end of the file name first, so that the cut below drops the start of a
    // long path and not the name itself. "a/main.fig" becomes "amainfig", then
    // "OpenFig_gifniama_SINGLETON", 26 characters. Beyond 13 kept characters the suffix starts to
    // lose its end.
    std::reverse(fname.begin(), fname.end());
    std::string token = "OpenFig_" + fname + "_SINGLETON";
    if (token.size() > 31) token.resize(31);
    return token;
}

double openfig(const Args& args) {
    const std::size_t nargin = args.size();
    platform::runtime::checkArgumentCount(nargin, 1, 3);

    std::string visible;
    if (nargin >= 3) {
        const Value& v = args[2];
        if (!v.isEmpty()) {
            // A value that is not text becomes "?", which no allowed word matches, so it ends in
            // the same error as a wrong word. An empty argument skips this and counts as not
            // given.
            visible = v.isChar() ? lowerText(v.text()) : std::string("?");
            if (visible != "invisible" && visible != "visible" && visible != "auto")
                platform::runtime::error("Third input argument must be 'invisible' or 'visible'.");
        }
    }
    std::string policy = "new";
    if (nargin >= 2) policy = args[1].isChar() ? args[1].text() : std::string("?");
    if (policy != "new" && policy != "reuse")
        platform::runtime::error("Second input argument must be 'new' or 'reuse'.");

    if (!args[0].isChar()) platform::runtime::error("Argument must be a .fig file");
    FileParts parts = fileparts(args[0].text());
    if (parts.ext.empty())
        parts.ext = ".fig";
    else if (lowerText(parts.ext) != ".fig")
        platform::runtime::error("Argument must be a .fig file");
    const std::string filename =
        (parts.path.empty() ? "" : parts.path + "/") + parts.name + parts.ext;

    const std::string TOKEN = openfigToken(filename);
    // Figure handles are reused once a figure is deleted, so a remembered number may now be
    // another window: only a figure that still carries this key is an instance of the file.
    std::vector<double> figs;
    const Value stored = pg::getappdata(pg::kRoot, TOKEN);
    if (stored.isNumberLike())
        for (double h : stored.numbers())
            if (pg::isHandle(h) && pg::getappdata(h, kInstanceKey).isText() &&
                pg::getappdata(h, kInstanceKey).text() == TOKEN)
                figs.push_back(h);

    bool loaded = false;
    Value oldvis;
    double fig = -1;
    // Loads with Visible forced to "off", so nothing shows before the window is placed. The file's
    // own Visible value, where there is one, goes to oldvis for the final step.
    auto load = [&] {
        auto result = pg::loadLayout(filename, Value::record({{"Visible", Value("off")}}));
        loaded = true;
        pg::setappdata(result.handles.front(), kInstanceKey, Value(TOKEN));
        const Value& rec = result.storedValues.empty() ? Value() : result.storedValues.front();
        if (rec.isStruct() && rec.hasField("Visible")) oldvis = rec.field("Visible");
        return result.handles.front();
    };
    if (policy == "new") {
        fig = load();
        figs.push_back(fig);
    } else if (figs.empty()) {
        fig = load();
        figs.push_back(fig);
    } else {
        fig = figs.back();  // the newest open instance
    }
    // A reused figure, or a file that stored no visibility, falls back on the root's default for
    // new figures.
    if (!loaded || oldvis.isEmpty()) oldvis = pg::get(pg::kRoot, "DefaultFigureVisible");

    // Writes back the filtered list, which also drops the figures that have since gone. New
    // handles go to the end, which is what lets back() mean the newest.
    pg::setappdata(pg::kRoot, TOKEN, Value::row(figs));
    movegui({Value(fig), Value("onscreen")});

    // With "auto" a freshly loaded window stays hidden for the caller to show, while a reused one
    // gets the default visibility.
    Value vis;
    if (visible.empty())
        vis = oldvis;
    else if (visible == "invisible")
        vis = Value("off");
    else if (visible == "visible")
        vis = Value("on");
    else
        vis = loaded ? Value("off") : oldvis;  // auto
    pg::set(fig, "Visible", vis);
    return fig;
}

namespace {

void registerOpenfig() {
    platform::runtime::registerEntryPoint({
        "openfig",
        [](int nargout, const Args& args) -> Results {
            const double fig = openfig(args);
            if (nargout > 0) return {Value(fig)};
            return {};
        },
        3,
        1,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void openfig() {
    registerOpenfig();
}
}  // namespace entries

}  // namespace kelvara
