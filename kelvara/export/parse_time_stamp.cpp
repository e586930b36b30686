#include "kelvara/export/parse_time_stamp.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace {

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::string twoDigits(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

[[noreturn]] void notATimeStamp(const std::string& text) {
    platform::runtime::error("Kelvara:parse_time_stamp:form",
                             "parse_time_stamp: \"" + text +
                                 "\" is not a time stamp of the form Www Mmm dd hh:mm:ss yyyy.");
}

}  // namespace

ParseTimeStampResult parse_time_stamp(const std::string& timeStamp) {
    static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    std::istringstream in(timeStamp);
    std::string weekday, month, day, clock, year, rest;
    if (!(in >> weekday >> month >> day >> clock >> year) || (in >> rest)) notATimeStamp(timeStamp);

    int monthNumber = 0;
    const std::string lowerMonth = platform::runtime::lower(month);
    for (std::size_t k = 0; k < months.size(); ++k)
        if (lowerMonth == months[k]) monthNumber = static_cast<int>(k) + 1;
    if (monthNumber == 0 || year.size() != 4 || !allDigits(year) || day.size() > 2 ||
        !allDigits(day) || clock.size() != 8 || clock[2] != ':' || clock[5] != ':')
        notATimeStamp(timeStamp);
    const std::string hh = clock.substr(0, 2), mm = clock.substr(3, 2), ss = clock.substr(6, 2);
    if (!allDigits(hh) || !allDigits(mm) || !allDigits(ss)) notATimeStamp(timeStamp);

    static const std::array<int, 12> monthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int dayNumber = std::stoi(day);
    const int yearNumber = std::stoi(year);
    const int daysInMonth = monthDays[monthNumber - 1] + (monthNumber == 2 && isLeap(yearNumber));
    if (dayNumber < 1 || dayNumber > daysInMonth || std::stoi(hh) > 23 || std::stoi(mm) > 59 ||
        std::stoi(ss) > 59)
        notATimeStamp(timeStamp);

    ParseTimeStampResult r;
    r.year = year;
    r.month = twoDigits(monthNumber);
    r.mday = twoDigits(dayNumber);
    r.hh = hh;
    r.mm = mm;
    r.ss = ss;
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerParseTimeStamp() {
    platform::runtime::registerLocalFunction(
        "seabass_write_header", {"parse_time_stamp",
                                 [](int, const Args& args) -> Results {
                                     platform::runtime::checkArgumentCount(args.size(), 1, 1);
                                     auto r = parse_time_stamp(platform::runtime::textOf(args[0]));
                                     return {Value(r.year), Value(r.month), Value(r.mday),
                                             Value(r.hh),   Value(r.mm),    Value(r.ss)};
                                 },
                                 1, 6, "seabass_write_header", 263});
}
}  // namespace

namespace entries {
void parse_time_stamp() {
    registerParseTimeStamp();
}
}  // namespace entries

}  // namespace kelvara
