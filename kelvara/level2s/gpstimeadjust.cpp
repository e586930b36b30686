#include "kelvara/level2s/gpstimeadjust.h"

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kTwoMinutes = 2.0 / 1440;

// One series moved onto GPS time when its first sample lies more than two minutes off; left
// exactly as it is otherwise.
void adjustSeries(Value& timetag2, Value& datetag, double reference, double loggerStart) {
    std::vector<double> timeData = merge::serialDates(timetag2, datetag);
    if (timeData.empty()) platform::runtime::indexOutOfRange();
    if (!(std::fabs(reference - timeData.front()) > kTwoMinutes)) return;
    // A series whose first samples were cut still moves with the others on its clock.
    const double adjustment =
        reference - (std::isfinite(loggerStart) ? loggerStart : timeData.front());
    for (double& t : timeData) t += adjustment;
    auto tags = convertserialdate(Value::column(std::move(timeData)));
    timetag2 = tags.dataTimetag2;
    datetag = tags.dataDatetag;
}

}  // namespace

Value gpstimeadjust(const Value& Structure, const Value& Gps, double loggerStart) {
    const std::vector<double> timeGps =
        merge::serialDates(Gps.field("timetag2"), Gps.field("datetag"));
    std::vector<std::string> fields;
    for (const std::string& name : Structure.fieldNames())
        if (name.rfind("timetag2", 0) == 0) fields.push_back(name);
    Value adjusted = Structure;
    // Every instrument of a record array is judged on its own.
    for (std::size_t e = 0; e < Structure.numel(); ++e)
        for (const std::string& timeName : fields) {
            if (timeGps.empty()) platform::runtime::indexOutOfRange();
            const std::string dateName = "datetag" + timeName.substr(8);
            Value time = Structure.field(timeName, e);
            Value date = Structure.field(dateName, e);
            if (time.isCell()) {
                for (std::size_t i = 0; i < time.numel(); ++i) {
                    Value t = time.cellAt(i), d = date.cellAt(i);
                    adjustSeries(t, d, timeGps.front(), loggerStart);
                    time.setCell(i, t);
                    date.setCell(i, d);
                }
            } else {
                adjustSeries(time, date, timeGps.front(), loggerStart);
            }
            adjusted.setField(timeName, time, e);
            adjusted.setField(dateName, date, e);
        }
    return adjusted;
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
