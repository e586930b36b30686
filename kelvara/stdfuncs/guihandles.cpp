/*
 * Builds a record of a figure's objects, keyed by their tags, so that callbacks can reach them by
 * name. The figure is the current one or the one found by climbing from a given handle;
 * createHandles then lists its objects and gathers those that share a tag. The result is only
 * returned; storing it as GUI data is left to the caller.
 */
#include "guihandles.h"

#include "guidata.h"
#include "isvarname.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

Value createHandles(double fig) {
    Value handles;
    for (double this_h : pg::findall(fig)) {
        const Value tag = pg::get(this_h, "Tag");
        if (tag.isEmpty() || !isvarname(tag)) continue;
        const std::string name = tag.text();
        std::vector<double> prev_h;
        // The record starts as an empty value that is no struct, so that is tested before the
        // field is looked up.
        if (handles.isStruct() && handles.hasField(name)) {
            const Value& v = handles.field(name);
            prev_h.assign(v.numbers().begin(), v.numbers().end());
        }
        prev_h.push_back(this_h);
        // Replaces the field with the longer row: objects 5 and 7 sharing a tag give [5], then [5
        // 7].
        handles.setField(name, Value::row(prev_h));
    }
    return handles;
}

Value guihandles() {
    return createHandles(pg::gcf());
}

Value guihandles(const Value& h) {
    Value fig;
    // Tested first because the walk reads h as one number.
    if (pg::isSingleHandle(h)) fig = getParentFigure(h);
    if (fig.isEmpty())
        platform::runtime::error("H must be the handle to a figure or figure descendent.");
    return createHandles(fig.scalarValue());
}

namespace {

void registerGuihandles() {
    platform::runtime::registerEntryPoint({
        "guihandles",
        [](int, const Args& args) -> Results {
            return {args.empty() ? guihandles() : guihandles(args[0])};
        },
        1,
        1,
    });
}

void registerGetParentFigure() {
    platform::runtime::registerLocalFunction("guihandles",
                                             parentFigureEntry("getParentFigure", 78));
}

void registerCreateHandles() {
    platform::runtime::registerLocalFunction(
        "guihandles", {"createHandles",
                       [](int, const Args& args) -> Results {
                           platform::runtime::checkArgumentCount(args.size(), 1, 1);
                           return {createHandles(args[0].scalarValue())};
                       },
                       1, 1, "", 86});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void guihandles() {
    registerGuihandles();
    registerGetParentFigure();
    registerCreateHandles();
}
}  // namespace entries

}  // namespace kelvara
