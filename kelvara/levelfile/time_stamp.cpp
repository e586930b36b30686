/*
 * Reads a five-word time stamp strictly and turns it into a serial date. readTimeStamp splits the
 * text at white space and checks month, year, day and clock in that order; the first failed check
 * ends the reading through refuse, which passes on the reason. The weekday is kept as written and
 * not compared with the date.
 */
#include "kelvara/levelfile/time_stamp.h"

#include <array>
#include <cctype>
#include <sstream>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/builtins_time.h"

namespace kelvara::levelfile {

namespace {

// A whole number of 1 to `most` digits, or -1.
int digits(std::string_view s, std::size_t most) {
    if (s.empty() || s.size() > most) return -1;
    int v = 0;
    for (const char c : s) {
        // Signs are refused too, so "-1" cannot pass as a number. The cast matters because isdigit
        // is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<TimeStamp> refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

}  // namespace

double TimeStamp::serialDate() const {
    return platform::runtime::datenum(year, month, day, hour, minute, second);
}

std::optional<TimeStamp> readTimeStamp(std::string_view text, std::string* why, AfterStamp after) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    std::istringstream in{std::string(text)};
    std::string month, day, year, rest;
    TimeStamp t;
    if (!(in >> t.weekday >> month >> day >> t.clock >> year) ||
        (after == AfterStamp::Nothing && in >> rest))
        return refuse(why, "not five words");
    const std::string lowerMonth = platform::runtime::lower(month);
    // The whole word must match, so "June" leaves the month at 0 and is refused below.
    for (std::size_t k = 0; k < kMonths.size(); ++k)
        if (lowerMonth == kMonths[k]) t.month = static_cast<int>(k) + 1;
    if (t.month == 0) return refuse(why, "unknown month \"" + month + "\"");
    // The length is tested apart because digits alone would take "05" as the year 5.
    t.year = year.size() == 4 ? digits(year, 4) : -1;
    if (t.year < 0) return refuse(why, "no year of four digits");
    static constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
    t.day = digits(day, 2);
    // The leap test adds its bool as one day: February allows 28 + 1 = 29 days in 2004 and 28 in
    // 2005. The year must therefore be read first, and the month must be known to be nonzero
    // before it indexes the table.
    if (t.day < 1 || t.day > kMonthDays[t.month - 1] + (t.month == 2 && isLeap(t.year)))
        return refuse(why, "no day " + day + " in " + month);
    const std::string_view clock(t.clock);
    if (clock.size() == 8 && clock[2] == ':' && clock[5] == ':') {
        t.hour = digits(clock.substr(0, 2), 2);
        t.minute = digits(clock.substr(3, 2), 2);
        t.second = digits(clock.substr(6, 2), 2);
    } else {
        // A clock of the wrong shape gets an impossible hour, so the one range test below refuses
        // it as well.
        t.hour = -1;
    }
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return refuse(why, "no time of day hh:mm:ss");
    return t;
}

bool isTimeStampName(std::string_view attributeName) {
    return attributeName.size() >= kTimeStampAttribute.size() &&
           platform::runtime::strcmpiText(attributeName.substr(0, kTimeStampAttribute.size()),
                                          kTimeStampAttribute);
}

}  // namespace kelvara::levelfile
