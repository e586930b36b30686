#include "kelvara/levelfile/logger_start.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kelvara/levelfile/generateserialdate.h"

namespace kelvara::levelfile {

double LoggerStamp::serialDate() const {
    return generateserialdate(timetag2, datetag);
}

namespace {

// A TIMETAG2 of whole milliseconds with its minutes and seconds below 60 (and its hours below 24
// for `withinDay`). Of two such tags on one day the larger is the later time, by a millisecond at
// least: far more than a serial date rounds (about 10 microseconds), so its serial date is the
// larger too.
bool wellFormedTime(double timetag2, bool withinDay = false) {
    if (!(timetag2 >= 0 && timetag2 < (withinDay ? 24e7 : 9e15))) return false;
    const auto whole = static_cast<std::int64_t>(timetag2);
    return static_cast<double>(whole) == timetag2 && whole % 10'000'000 < 6'000'000 &&
           whole % 100'000 < 60'000;
}

}  // namespace

std::optional<LoggerStamp> earliestStamp(std::optional<LoggerStamp> earliest,
                                         std::span<const double> datetag,
                                         std::span<const double> timetag2) {
    if (datetag.size() != timetag2.size()) return earliest;
    TagClock clock;
    double first = NAN, firstDay = NAN;
    bool firstWellFormed = false, firstWithinDay = false;
    const auto take = [&](const LoggerStamp& stamp, double serial) {
        earliest = stamp;
        first = serial;
        firstDay = TagClock().day(stamp.datetag);
        firstWellFormed = wellFormedTime(stamp.timetag2);
        firstWithinDay = wellFormedTime(stamp.timetag2, true);
    };
    if (earliest) take(*earliest, earliest->serialDate());
    for (std::size_t k = 0; k < datetag.size(); ++k) {
        // The stamps of a recording mostly rise: a frame of the earliest stamp's day at its time
        // or later, or of a later day (its time of day not negative) cannot be earlier, and takes
        // no more than the day's look-up.
        if (firstWellFormed && !std::isnan(datetag[k]) && timetag2[k] >= 0) {
            const double day = clock.day(datetag[k]);
            if (day == firstDay && timetag2[k] >= earliest->timetag2 && wellFormedTime(timetag2[k]))
                continue;
            if (firstWithinDay && day >= firstDay + 1) continue;
        }
        const double t = clock.serialDate(timetag2[k], datetag[k]);
        if (std::isfinite(t) && !(t >= first)) take(LoggerStamp{datetag[k], timetag2[k]}, t);
    }
    return earliest;
}

std::string loggerStartText(const LoggerStamp& stamp) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f %09.0f", stamp.datetag, stamp.timetag2);
    return text;
}

std::optional<LoggerStamp> readLoggerStart(std::string_view text) {
    // Two whole numbers of digits alone, one blank between them.
    const std::size_t blank = text.find(' ');
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (blank == std::string_view::npos || !digits(text.substr(0, blank)) ||
        !digits(text.substr(blank + 1)))
        return std::nullopt;
    const std::string s(text);
    const double datetag = std::strtod(s.c_str(), nullptr);
    const double timetag2 = std::strtod(s.c_str() + blank + 1, nullptr);
    const LoggerStamp stamp{datetag, timetag2};
    if (!std::isfinite(stamp.serialDate())) return std::nullopt;
    return stamp;
}

}  // namespace kelvara::levelfile
