/*
 * Writes each time tag as a digit string, pads all strings to one width, and cuts hour, minute and
 * second out by their distance from the right end. Because the width is shared, the output of one
 * row can depend on the others.
 */
#include "formattimetag2.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

bool readsAsNumber(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Value formattimetag2(const Value& timetag2_data) {
    if (!timetag2_data.isNumberLike())
        platform::runtime::error("Zorvat:formattimetag2", "formattimetag2: numbers are required.");
    const auto values = timetag2_data.numbers();
    // "%.9d" per value, the rows right-aligned to a common width as a char matrix pads them.
    std::vector<std::string> rows;
    std::size_t width = 0;
    for (double v : values) {
        char buf[64];
        // The precision of nine fills up with leading zeros, so 93005123 becomes 093005123 and
        // early hours keep two digits. Fractions are rounded to whole milliseconds first.
        if (std::isfinite(v))
            std::snprintf(buf, sizeof buf, "%.9lld", static_cast<long long>(std::llround(v)));
        else
            std::snprintf(buf, sizeof buf, "%s", std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
        rows.emplace_back(buf);
        width = std::max(width, rows.back().size());
    }
    std::vector<std::string> out;
    for (auto& r : rows) {
        r.insert(0, width - r.size(), ' ');
        // Counted from the end, the last three characters are milliseconds: 093005123 splits into
        // 09, 30 and 05, and 123 is left out.
        const std::size_t end = r.size();
        std::string hour = end >= 7 ? r.substr(0, end - 7) : std::string();
        const std::string minute = end >= 7 ? r.substr(end - 7, 2) : std::string(2, ' ');
        const std::string second = end >= 5 ? r.substr(end - 5, 2) : std::string(2, ' ');
        // Blanks from the padding become zeros in the hour only. A NaN beside ordinary tags
        // therefore reads 00 with blank minutes and seconds; a column of NaN alone has width 3,
        // leaves the hour empty and gets the same text.
        if (hour.size() == 2) {
            for (char& c : hour)
                if (!readsAsNumber(c)) c = '0';
        } else if (hour.size() == 1) {
            hour = "0" + hour;
            if (!readsAsNumber(hour[1])) hour[1] = '0';
        } else if (hour.empty()) {
            hour = "00";
        }
        out.push_back(hour + ":" + minute + ":" + second);
    }
    // The common width also gives each row an hour part of equal length, so the rows form a
    // rectangular matrix.
    return Value::charMatrix(out);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerFormattimetag2() {
    platform::runtime::registerEntryPoint({
        "formattimetag2",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {formattimetag2(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void formattimetag2() {
    registerFormattimetag2();
}
}  // namespace entries

}  // namespace kelvara
