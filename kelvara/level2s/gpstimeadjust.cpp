#include "kelvara/level2s/gpstimeadjust.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kTwoMinutes = 2.0 / 1440;

// The series' tags regenerated from their serial dates moved by `adjustment` days.
void shiftSeries(Value& timetag2, Value& datetag, std::vector<double> timeData, double adjustment) {
    for (double& t : timeData) t += adjustment;
    auto tags = convertserialdate(Value::column(std::move(timeData)));
    timetag2 = tags.dataTimetag2;
    datetag = tags.dataDatetag;
}

// Calls `adjust(timetag2, datetag)` on every time series of a record: each "timetag2..." field
// with its "datetag..." beside it, of every element, entry by entry for a list of heads.
template <class Adjust>
Value eachSeries(const Value& Structure, Adjust&& adjust) {
    std::vector<std::string> fields;
    for (const std::string& name : Structure.fieldNames())
        if (name.rfind("timetag2", 0) == 0) fields.push_back(name);
    Value adjusted = Structure;
    for (std::size_t e = 0; e < Structure.numel(); ++e)
        for (const std::string& timeName : fields) {
            const std::string dateName = "datetag" + timeName.substr(8);
            Value time = Structure.field(timeName, e);
            Value date = Structure.field(dateName, e);
            if (time.isCell()) {
                for (std::size_t i = 0; i < time.numel(); ++i) {
                    Value t = time.cellAt(i), d = date.cellAt(i);
                    adjust(t, d);
                    time.setCell(i, t);
                    date.setCell(i, d);
                }
            } else {
                adjust(time, date);
            }
            adjusted.setField(timeName, time, e);
            adjusted.setField(dateName, date, e);
        }
    return adjusted;
}

}  // namespace

Value gpstimeadjust(const Value& Structure, const Value& Gps) {
    const std::vector<double> timeGps =
        merge::serialDates(Gps.field("timetag2"), Gps.field("datetag"));
    // Every series, and every instrument of a record array, is judged on its own.
    return eachSeries(Structure, [&](Value& timetag2, Value& datetag) {
        if (timeGps.empty()) platform::runtime::indexOutOfRange();
        std::vector<double> timeData = merge::serialDates(timetag2, datetag);
        if (timeData.empty()) platform::runtime::indexOutOfRange();
        const double adjustment = timeGps.front() - timeData.front();
        if (std::fabs(adjustment) > kTwoMinutes)
            shiftSeries(timetag2, datetag, std::move(timeData), adjustment);
    });
}

std::optional<GpsFix> firstGpsFix(const Value& Gps) {
    const bool stamped = Gps.isStruct() && Gps.hasField(kGpsLoggerStamps);
    for (std::size_t e = 0; e < (Gps.isStruct() ? Gps.numel() : 0); ++e) {
        // Only the fixes up to the first dated one are converted.
        const std::optional<FirstSerialDate> fix =
            firstSerialDate(Gps.field("timetag2", e), Gps.field("datetag", e));
        const Value stamps = stamped ? Gps.field(kGpsLoggerStamps, e) : Value();
        if (fix)
            return GpsFix{fix->serialDate,
                          fix->index < stamps.numel() ? stamps.number(fix->index) : NAN};
    }
    return std::nullopt;
}

double loggerClockOffset(double firstFix, double loggerStart) {
    const double offset = firstFix - loggerStart;
    return std::fabs(offset) > kTwoMinutes ? offset : 0.0;
}

Value shiftLoggerClock(const Value& Structure, double offset) {
    if (offset == 0) return Structure;
    return eachSeries(Structure, [&](Value& timetag2, Value& datetag) {
        if (!timetag2.isEmpty())
            shiftSeries(timetag2, datetag, merge::serialDates(timetag2, datetag), offset);
    });
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGpstimeadjust() {
    platform::runtime::registerEntryPoint({
        "gpstimeadjust",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {gpstimeadjust(args[0], args[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void gpstimeadjust() {
    registerGpstimeadjust();
}
}  // namespace entries

}  // namespace kelvara
