#include "kelvara/level2s/set_seabass_endtime.h"

#include "kelvara/level2s/level2s_export_rows.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::Value;

void set_seabass_endtime(double end_timetag2, double end_datetag) {
    level2s_export::SampleTime t;
    bool dated = false;
    try {
        const Value serialDate = generateserialdate(Value(end_timetag2), Value(end_datetag));
        dated = serialDate.numel() == 1 && level2s_export::calendarTime(serialDate.number(0), t);
    } catch (const platform::runtime::RuntimeError&) {
    }
    if (!dated) {
        platform::runtime::printLine("MasterLevel2Merging: Get SeaBASS end date/time error.");
        platform::runtime::setGlobal("SBASS_END_DATE", Value("NA"));
        platform::runtime::setGlobal("SBASS_END_TIME", Value("NA"));
        return;
    }
    platform::runtime::setGlobal("SBASS_END_DATE", Value(t.dateDigits()));
    platform::runtime::setGlobal("SBASS_END_TIME", Value(t.clockText()));
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerSetSeabassEndtime() {
    platform::runtime::registerLocalFunction(
        "masterlevel2merging", {"set_seabass_endtime",
                                [](int, const Args& args) -> Results {
                                    platform::runtime::checkArgumentCount(args.size(), 2, 2);
                                    set_seabass_endtime(args[0].scalarValue(),
                                                        args[1].scalarValue());
                                    return {};
                                },
                                2, 0, "masterlevel2merging/set_seabass_endtime", 884});
}
}  // namespace

namespace entries {
void set_seabass_endtime() {
    registerSetSeabassEndtime();
}
}  // namespace entries

}  // namespace kelvara
