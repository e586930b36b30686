/*
 * Turns one sample's time tags into the date and time globals for the start or end of a SeaBASS
 * file. Both public functions go through setSampleTime and differ only in the global prefix, the
 * word in the message and the name that reports a failure. The result is left in the globals, not
 * returned, so a header that uses them has to be written afterwards.
 */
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

namespace {

// The globals <prefix>_DATE and <prefix>_TIME from one sample, or "NA" with `who`'s line.
void setSampleTime(double timetag2, double datetag, const std::string& prefix,
                   const std::string& who, const std::string& which) {
    level2s_export::SampleTime t;
    // Stays false when generateserialdate throws, so an error and a number without a calendar date
    // end in the same NA branch.
    bool dated = false;
    try {
        const Value serialDate = generateserialdate(Value(timetag2), Value(datetag));
        // The count is tested first, since number(0) needs a value to read; calendarTime then
        // fills t and tells whether it could.
        dated = serialDate.numel() == 1 && level2s_export::calendarTime(serialDate.number(0), t);
    } catch (const platform::runtime::RuntimeError&) {
    }
    if (!dated) {
        platform::runtime::printLine(who + ": Get SeaBASS " + which + " date/time error.");
        // Both globals are overwritten on failure too, so no value from an earlier call stays
        // behind.
        platform::runtime::setGlobal(prefix + "_DATE", Value("NA"));
        platform::runtime::setGlobal(prefix + "_TIME", Value("NA"));
        return;
    }
    platform::runtime::setGlobal(prefix + "_DATE", Value(t.dateDigits()));
    platform::runtime::setGlobal(prefix + "_TIME", Value(t.clockText()));
}

}  // namespace

void set_seabass_endtime(double end_timetag2, double end_datetag) {
    setSampleTime(end_timetag2, end_datetag, "SBASS_END", "MasterLevel2Merging", "end");
}

void setSeabassStart(double start_timetag2, double start_datetag, const std::string& who) {
    setSampleTime(start_timetag2, start_datetag, "SBASS_START", who, "start");
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

// Registered as a local function of masterlevel2merging, with two inputs and no output.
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
