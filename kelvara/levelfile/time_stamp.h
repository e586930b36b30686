// The logger's time stamp, as a level file keeps it in its "TIME-STAMP" attribute and the raw
// file in its "(TIME-STAMP)" frame: "Www Mmm dd hh:mm:ss yyyy" ("Wed Jun 15 10:20:30 2005", a
// day below 10 also as " 5" or "05"). One reader for every use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvara::levelfile {

// The name of the level files' attribute (a name that begins with it, in any case, counts).
inline constexpr std::string_view kTimeStampAttribute = "TIME-STAMP";

struct TimeStamp {
    int year = 0, month = 0, day = 0;  // month 1..12
    int hour = 0, minute = 0, second = 0;
    std::string weekday;  // as written
    std::string clock;    // "hh:mm:ss" as written
    // The runtime's serial date of the stamp.
    double serialDate() const;
};

// What may follow the stamp's five words: nothing (a text that is only a stamp), or anything (a
// level file's attribute, where the logger's stamp leads and its own words may follow).
enum class AfterStamp { Nothing, Anything };

// The stamp at the start of a text: five words, a weekday, a month's three letters (any case),
// the day of that month, the clock and a year of four digits. Nothing for another text; `why`,
// when given, then says what is wrong ("unknown month \"Foo\"").
std::optional<TimeStamp> readTimeStamp(std::string_view text, std::string* why = nullptr,
                                       AfterStamp after = AfterStamp::Nothing);

// True for an attribute name that names the time stamp: it begins with kTimeStampAttribute in
// any case ("TIME-STAMP LOGGER").
bool isTimeStampName(std::string_view attributeName);

}  // namespace kelvara::levelfile
