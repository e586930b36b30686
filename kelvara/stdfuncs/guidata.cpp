/*
 * Stores and fetches one value per figure in the figure's application data, under a fixed property
 * name. An object inside the window will do as the key: the handle is checked, its parents are
 * followed up to the figure, and the value is read or written there. The same walk is offered to
 * other modules as a local-function entry.
 */
#include "guidata.h"

#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {
const char* const PROP_NAME = "UsedByGUIData_m";

// The figure for h, checked: a single valid handle that lies under a figure.
double figureFor(const Value& h) {
    Value fig;
    // A value that is not a single handle leaves fig empty, so it ends in the same error as a
    // handle without a figure.
    if (pg::isSingleHandle(h)) fig = getParentFigure(h);
    if (fig.isEmpty())
        platform::runtime::error("H must be the handle to a figure or figure descendent.");
    return fig.scalarValue();
}
}  // namespace

Value getParentFigure(const Value& h) {
    Value fig = h;
    // For a button in a panel the walk visits button, panel, figure; a negative parent marks the
    // top and gives an empty result.
    while (!fig.isEmpty() && pg::typeOf(fig.scalarValue()) != "figure") {
        const double parent = pg::parentOf(fig.scalarValue());
        fig = parent < 0 ? Value() : Value(parent);
    }
    return fig;
}

platform::runtime::EntryPoint parentFigureEntry(const char* name, int line) {
    return {name,
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 1, 1);
                return {getParentFigure(args[0])};
            },
            1,
            1,
            "",
            line};
}

Value guidata(const Value& h) {
    return pg::getappdata(figureFor(h), PROP_NAME);
}

void guidata(const Value& h, const Value& data) {
    pg::setappdata(figureFor(h), PROP_NAME, data);
}

namespace {

void registerGuidata() {
    platform::runtime::registerEntryPoint({
        "guidata",
        [](int nargout, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 2);
            if (args.size() == 2) {
                // Refused before storing, so a call that wrongly asks for a result changes
                // nothing.
                if (nargout > 0) platform::runtime::tooManyOutputs();
                guidata(args[0], args[1]);
                return {};
            }
            return {guidata(args[0])};
        },
        2,
        1,
    });
}

void registerGetParentFigure() {
    platform::runtime::registerLocalFunction("guidata", parentFigureEntry("getParentFigure", 99));
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void guidata() {
    registerGuidata();
    registerGetParentFigure();
}
}  // namespace entries

}  // namespace kelvara
