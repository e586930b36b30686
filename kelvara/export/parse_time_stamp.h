#pragma once

#include <string>

namespace kelvara {

struct ParseTimeStampResult {
    std::string year;   // four digits
    std::string month;  // 01 to 12
    std::string mday;   // two digits, zero-padded
    std::string hh;
    std::string mm;
    std::string ss;
};

// Splits a logger time stamp "Www Mmm dd hh:mm:ss yyyy" (for example "Wed Jun 20 14:22:05 2007";
// a day written with a blank before it, "Jun  5", reads as 05). Any other form raises a
// RuntimeError that names the text.
ParseTimeStampResult parse_time_stamp(const std::string& timeStamp);

}  // namespace kelvara
