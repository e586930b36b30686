#include "convertserialdate.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kMonthOffset[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

double isLeap(double year) {
    if (std::fmod(year, 4) != 0) return 0;
    if (std::fmod(year, 100) != 0) return 1;
    return std::fmod(year, 400) == 0 ? 1 : 0;
}

// The DATETAG (YYYYDDD) of a whole serial day; NaN when it is too far off to be a date.
double datetagOfDay(double day) {
    const platform::runtime::DateVec dv = platform::runtime::datevec(day);
    if (std::isnan(dv.month)) return std::numeric_limits<double>::quiet_NaN();
    const int m = static_cast<int>(dv.month);
    double dayOfYear = dv.day + kMonthOffset[m - 1];
    if (m >= 3) dayOfYear += isLeap(dv.year);
    return dv.year * 1000.0 + dayOfYear;
}

// floor of a finite serial date; the positive ones below 2^53 truncate to an integer exactly.
double wholeDay(double serial) {
    if (serial > 0 && serial < 9e15) return static_cast<double>(static_cast<std::int64_t>(serial));
    return std::floor(serial);
}

}  // namespace

ConvertSerialDateResult convertserialdate(const Value& dataSerialDate, bool withTagSerialDates) {
    if (!dataSerialDate.isNumberLike())
        platform::runtime::error("Zorvat:datevec:Inputs",
                                 "convertserialdate: serial dates must be numbers.");
    if (dataSerialDate.rows() > 1 && dataSerialDate.cols() > 1)
        platform::runtime::dimensionMismatch();
    const auto serial = dataSerialDate.numbers();
    const std::size_t n = serial.size();
    if (n == 0) return {Value(), Value(), {}};
    std::vector<double> timetag2(n), datetag(n), tagSerial(withTagSerialDates ? n : 0);
    double lastDay = std::numeric_limits<double>::quiet_NaN(), lastDatetag = 0, tagDay = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(serial[i])) {
            timetag2[i] = datetag[i] = std::numeric_limits<double>::quiet_NaN();
            if (withTagSerialDates) tagSerial[i] = timetag2[i];
            continue;
        }
        // Whole milliseconds of the day first, carrying a rounded-up day into the next.
        double day = wholeDay(serial[i]);
        // At least zero, at most a whole day.
        double ms = roundNonNegative((serial[i] - day) * 86400000.0);
        if (ms >= 86400000.0) {
            day += 1;
            ms -= 86400000.0;
        }
        // Stamps run in days: the calendar is looked up once a day.
        if (day != lastDay) {
            lastDay = day;
            lastDatetag = datetagOfDay(day);
            // The tags' day as their serial date takes it, once a day too.
            if (withTagSerialDates && !std::isnan(lastDatetag))
                tagDay = TagClock().day(lastDatetag);
        }
        if (std::isnan(lastDatetag)) {  // too far off to be a date
            timetag2[i] = datetag[i] = std::numeric_limits<double>::quiet_NaN();
            if (withTagSerialDates) tagSerial[i] = timetag2[i];
            continue;
        }
        const auto [hour, minute, millis] = clockOfDay(ms);
        timetag2[i] = hour * 10000000.0 + minute * 100000.0 + millis;
        datetag[i] = lastDatetag;
        // The tag's remainders below the hour and the minute are minute * 1e5 + millis and
        // millis exactly (every part whole, the tag below 2^31), so its serial date takes these
        // very parts.
        if (withTagSerialDates)
            tagSerial[i] = tagDay + hour / 24 + minute / 1440 + millis / 1000 / 86400;
    }
    return {Value::column(std::move(timetag2)), Value::column(std::move(datetag)),
            std::move(tagSerial)};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConvertserialdate() {
    platform::runtime::registerEntryPoint({
        "convertserialdate",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            ConvertSerialDateResult r = convertserialdate(args[0]);
            return {r.dataTimetag2, r.dataDatetag};
        },
        1,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void convertserialdate() {
    registerConvertserialdate();
}
}  // namespace entries

}  // namespace kelvara
