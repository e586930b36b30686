// The logger's first sample of a recording, which a Level 2 file keeps so that a cast whose first
// frames were cut (a soak at the surface, a tilted start) still knows when its logger began. The
// header's time stamp is no such sample: a logger writes it when it opens the file, which may be
// long before it samples.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvara::levelfile {

// The file attribute: the stamp pair as "YYYYDDD HHMMSSmmm" (DATETAG, a blank, TIMETAG2).
inline constexpr std::string_view kLoggerStartAttribute = "LOGGER_START";

struct LoggerStamp {
    double datetag = 0, timetag2 = 0;
    double serialDate() const;
};

// The earliest of `earliest` and the pairs of the two stamp columns (element by element; pairs
// with a NaN, or columns of different lengths, count for nothing).
std::optional<LoggerStamp> earliestStamp(std::optional<LoggerStamp> earliest,
                                         std::span<const double> datetag,
                                         std::span<const double> timetag2);

std::string loggerStartText(const LoggerStamp& stamp);
// The pair of an attribute's text; nothing for a text of another form or a stamp that is no date
// and time.
std::optional<LoggerStamp> readLoggerStart(std::string_view text);

}  // namespace kelvara::levelfile
