#include "kelvara/level2s/convertgpstimedate.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "kelvara/editing/createtimedatatimer.h"
#include "kelvara/level2s/gpstimeadjust.h"
#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fix that ends each run of equal serial dates, the last fix included; a fix followed by an
// earlier date, or whose date is NaN, is dropped.
std::vector<std::size_t> keptFixes(std::span<const double> time) {
    std::vector<std::size_t> kept;
    const std::size_t n = time.size();
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (time[k + 1] - time[k] > std::numeric_limits<double>::epsilon()) kept.push_back(k);
    if (n > 0 && !std::isnan(time[n - 1]) && (kept.empty() || time[n - 1] > time[kept.back()]))
        kept.push_back(n - 1);
    return kept;
}

// Whether a channel of n elements is a row or a column, which picking all of its elements in
// order gives back as it is.
bool keepsItsShape(const Value& channel, std::size_t n) {
    return channel.numel() == n && channel.dims().size() == 2 &&
           (channel.rows() == 1 || channel.cols() == 1);
}

struct CalendarDate {
    double year, month, day;
};

// ddmmyy, the two-digit years 60 to 99 in the 1900s and the rest in the 2000s.
CalendarDate receiverDate(double ddmmyy) {
    if (std::isnan(ddmmyy)) return {kNaN, kNaN, kNaN};
    const double mmyy = std::fmod(ddmmyy, 10000), yy = std::fmod(mmyy, 100);
    return {yy + (yy >= 60 ? 1900 : 2000), (mmyy - yy) / 100, (ddmmyy - mmyy) / 10000};
}

// The serial date of a fix at `dayFraction` of its UTC day nearest `logger` (a serial date of
// the logger's clock when the fix came): the receiver's clock is minutes off the logger's at
// most, never half a day, so that day is the fix's, on either side of midnight.
double nearestDay(double dayFraction, double logger) {
    return std::round(logger - dayFraction) + dayFraction;
}

// The serial date of a fix at `dayFraction` of its UTC day on the first day that puts it no more
// than an hour before `opened`, the logger's opening of its file: the logger samples after it
// opens the file, and the receiver may be minutes behind its clock.
double firstDayAfter(double dayFraction, double opened) {
    return std::ceil(opened - 1.0 / 24 - dayFraction) + dayFraction;
}

}  // namespace

Value convertgpstimedate(const Value& Gps, const std::string& fileName, double loggerStart) {
    const std::vector<std::string> gpsFields = merge::dataFieldNames(Gps);
    Value converted = Gps;
    const std::size_t n = Gps.isStruct() ? Gps.numel() : 0;
    for (std::size_t e = 0; e < n; ++e) {
        const Value dataTime = Gps.field("timetag2", e);
        if (dataTime.isEmpty()) continue;
        const std::size_t fixes = dataTime.numel();
        const Value& datetag = Gps.field("datetag", e);
        // The logger's stamp of each fix's frame, where the frames carry one.
        const Value stamps =
            Gps.hasField(kGpsLoggerStamps) ? Gps.field(kGpsLoggerStamps, e) : Value();
        const std::span<const double> stampSpan =
            stamps.isNumberLike() ? stamps.numbers() : std::span<const double>();
        const auto stampOf = [&](std::size_t i) {
            return i < stampSpan.size() ? stampSpan[i] : NAN;
        };
        // Numbers read in place; text (an odd channel) by its character codes.
        const bool numericTime = dataTime.isNumberLike(), numericDate = datetag.isNumberLike();
        const std::span<const double> times =
            numericTime ? dataTime.numbers() : std::span<const double>();
        const std::span<const double> dates =
            numericDate ? datetag.numbers() : std::span<const double>();
        const auto timeOf = [&](std::size_t i) {
            return numericTime ? times[i] : dataTime.number(i);
        };
        bool fromLogger = std::isfinite(loggerStart);
        for (std::size_t i = 0; i < fixes && !fromLogger; ++i)
            fromLogger = std::isfinite(stampOf(i)) && !std::isnan(timeOf(i));
        // Without the receiver's date or the logger's clock the first fix is dated after the
        // logger opened the file, and the others run on from it.
        const double opened =
            datetag.isEmpty() && !fromLogger ? levelFileStartTime(fileName) : kNaN;
        // Fixes are dated before repeated or earlier ones are dropped: the receiver's hhmmss falls
        // back at midnight, and the fix before it is no earlier than the next day's first.
        std::vector<double> timeGps(fixes);
        // The logger's clock near the fix: its frame's stamp, else the fix before it (so fixes
        // run on across midnight), else the logger's first sample.
        double near = loggerStart;
        for (std::size_t i = 0; i < fixes && !std::isfinite(near); ++i)
            if (!std::isnan(timeOf(i))) near = stampOf(i);
        // The receiver's date of the fix before and its serial day: the fixes of a day share
        // them, so the calendar is looked up once a day.
        std::uint64_t lastDate = 0;
        double lastDay = kNaN;
        bool haveDate = false;
        for (std::size_t i = 0; i < fixes; ++i) {
            const double hhmmss = timeOf(i);
            const auto [mmss, ss] = nestedRemainders(hhmmss, 10000, 100);
            const double hh = (hhmmss - mmss) / 10000, mm = (mmss - ss) / 100;
            if (std::isnan(hhmmss)) {
                timeGps[i] = kNaN;
            } else if (datetag.isEmpty()) {
                if (std::isfinite(stampOf(i))) near = stampOf(i);
                const double dayFraction = (hh * 3600 + mm * 60 + ss) / 86400;
                timeGps[i] = std::isfinite(near) ? nearestDay(dayFraction, near)
                                                 : firstDayAfter(dayFraction, opened);
                if (std::isfinite(timeGps[i])) near = timeGps[i];
            } else {
                if (i >= datetag.numel()) platform::runtime::indexOutOfRange();
                const double ddmmyy = numericDate ? dates[i] : datetag.number(i);
                if (!haveDate || std::bit_cast<std::uint64_t>(ddmmyy) != lastDate) {
                    const CalendarDate date = receiverDate(ddmmyy);
                    lastDay = platform::runtime::datenumDay(date.year, date.month, date.day);
                    lastDate = std::bit_cast<std::uint64_t>(ddmmyy);
                    haveDate = true;
                }
                timeGps[i] = platform::runtime::datenumAt(lastDay, hh, mm, ss);
            }
        }
        const std::vector<std::size_t> kept = keptFixes(timeGps);
        bool everyFix = true;
        for (std::size_t k = 0; k < kept.size() && everyFix; ++k) everyFix = kept[k] == k;
        for (const std::string& name : gpsFields) {
            const Value& channel = Gps.field(name, e);
            if (!channel.isEmpty() && !(everyFix && keepsItsShape(channel, kept.size())))
                converted.setField(name, channel.elements(kept), e);
        }
        std::vector<double> keptTimes;
        keptTimes.reserve(kept.size());
        for (std::size_t k : kept) keptTimes.push_back(timeGps[k]);
        auto tags = convertserialdate(Value::column(std::move(keptTimes)));
        converted.setField("timetag2", tags.dataTimetag2, e);
        converted.setField("datetag", tags.dataDatetag, e);
    }
    return converted;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConvertgpstimedate() {
    platform::runtime::registerEntryPoint({
        "convertgpstimedate",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {convertgpstimedate(args[0], args[1].text())};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void convertgpstimedate() {
    registerConvertgpstimedate();
}
}  // namespace entries

}  // namespace kelvara
