/*
 * Sets the title or one of the labels of the current axes. The four public functions differ only
 * in the constant Member they pass to label, which either hands the text to a bypass registered on
 * the axes or sets the properties of the label object directly. The axes are found through gca, so
 * a caller must make the right axes current first.
 */
#include "title.h"

#include <cmath>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

struct Member {
    const char* bypassKey;  // nullptr: no bypass
    const char* labelProperty;
    bool setsRotation;
    bool checksCountFirst;
};

// The text comes first, so a valid count is odd: 3 gives half = 1 and passes, 2 gives 0.5 and
// fails. Counts of 0 and 1 pass here; the n > 1 test also keeps the wrapped n - 1 of an empty call
// out of play.
void checkPairs(std::size_t n) {
    const double half = static_cast<double>(n - 1) / 2;
    if (n > 1 && half - std::floor(half) != 0)
        platform::runtime::error("Incorrect number of input arguments");
}

Results label(const Member& m, int nargout, const Args& args) {
    const std::size_t n = args.size();
    if (m.checksCountFirst) checkPairs(n);
    const double ax = pg::gca();
    double h;
    if (m.bypassKey && pg::isappdata(ax, m.bypassKey)) {
        if (n == 0) platform::runtime::notEnoughInputs();
        h = pg::bypassLabel(ax, m.bypassKey, args[0], Args(args.begin() + 1, args.end()));
    } else {
        h = pg::get(ax, m.labelProperty).scalarValue();
        // A member without the early check gets here only after its label handle was read, so a
        // failure there is reported before a wrong count.
        if (!m.checksCountFirst) checkPairs(n);
        if (n == 0) platform::runtime::notEnoughInputs();
        // The order matters: the font of the axes comes first and the caller's pairs last, so a
        // FontSize given by the caller follows the inherited one in the list.
        pg::PropertyList list = {{"FontAngle", pg::get(ax, "FontAngle")},
                                 {"FontName", pg::get(ax, "FontName")},
                                 {"FontSize", pg::get(ax, "FontSize")},
                                 {"FontWeight", pg::get(ax, "FontWeight")}};
        if (m.setsRotation) list.emplace_back("Rotation", Value(0.0));
        list.emplace_back("string", args[0]);
        for (auto& p : pg::propertyList(args, 1)) list.push_back(std::move(p));
        pg::set(h, list);
    }
    if (nargout >= 1) return {Value(h)};
    return {};
}

const Member kTitle{"QVBYPASS_title", "title", true, true};
const Member kXlabel{"QVBYPASS_xlabel", "xlabel", false, true};
const Member kYlabel{"QVBYPASS_ylabel", "ylabel", false, true};
const Member kZlabel{nullptr, "zlabel", false, false};

}  // namespace

Results title(int nargout, const Args& args) {
    return label(kTitle, nargout, args);
}
Results xlabel(int nargout, const Args& args) {
    return label(kXlabel, nargout, args);
}
Results ylabel(int nargout, const Args& args) {
    return label(kYlabel, nargout, args);
}
Results zlabel(int nargout, const Args& args) {
    return label(kZlabel, nargout, args);
}

namespace {

void registerTitle() {
    platform::runtime::registerEntryPoint({"title", title, -2, 1});
}
void registerXlabel() {
    platform::runtime::registerEntryPoint({"xlabel", xlabel, -2, 1});
}
void registerYlabel() {
    platform::runtime::registerEntryPoint({"ylabel", ylabel, -2, 1});
}
void registerZlabel() {
    platform::runtime::registerEntryPoint({"zlabel", zlabel, -2, 1});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void title() {
    registerTitle();
    registerXlabel();
    registerYlabel();
    registerZlabel();
}
}  // namespace entries

}  // namespace kelvara
