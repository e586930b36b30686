/*
 * Gives records taken at a fixed rate their time and date tags: the level file's stamp supplies
 * the first instant, and a constant step goes to tagsFromSteps, which does the summing and the
 * conversion.
 */
#include "kelvara/editing/createtimedatarate.h"

#include "kelvara/editing/createtimedatatimer.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

ConvertSerialDateResult createtimedatarate(const std::string& fileName, double nRecords,
                                           double dataRate) {
    const double start = levelFileStartTime(fileName);
    // The negated test also sends a NaN count to the empty result, before it could reach the cast
    // to size_t.
    if (!(nRecords >= 1)) return tagsFromSteps(start, 0, {});
    // Seconds per record: a rate of 8 gives 125 ms, then 0.125 s.
    const double interval = 1000 / dataRate / 1000;
    return tagsFromSteps(start, static_cast<std::size_t>(nRecords),
                         [interval](std::size_t) { return interval; });
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerCreateTimeDataRate() {
    platform::runtime::registerEntryPoint({
        "createtimedatarate",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            auto r =
                createtimedatarate(args[0].text(), args[1].scalarValue(), args[2].scalarValue());
            return {r.dataTimetag2, r.dataDatetag};
        },
        3,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void createtimedatarate() {
    registerCreateTimeDataRate();
}
}  // namespace entries

}  // namespace kelvara
