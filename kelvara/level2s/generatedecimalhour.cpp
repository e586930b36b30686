#include "kelvara/level2s/generatedecimalhour.h"

#include <cmath>
#include <limits>

#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

GeneratedecimalhourResult generatedecimalhour(const Value& dataTimetag2, const Value& dataDatetag) {
    pairTags(dataTimetag2, dataDatetag);
    Value decHour = Value::zeros(dataTimetag2.rows(), dataTimetag2.cols());
    auto hours = decHour.mutableNumbers();
    const auto time = dataTimetag2.numbers();
    for (std::size_t i = 0; i < time.size(); ++i) {
        const auto [r, r2] = timetagRemainders(time[i]);
        hours[i] = ((time[i] - r) / 1e7 + (r - r2) / 1e5 / 60) + r2 / 1000 / 3600;
    }
    Value dataYear = Value::zeros(dataDatetag.rows(), dataDatetag.cols());
    Value dataDay = dataYear;
    auto years = dataYear.mutableNumbers();
    auto days = dataDay.mutableNumbers();
    const auto date = dataDatetag.numbers();
    // The stamps of a day share their date: the calendar is looked up once a day.
    double lastDate = std::numeric_limits<double>::quiet_NaN(), lastYear = 0;
    for (std::size_t i = 0; i < date.size(); ++i) {
        days[i] = std::fmod(date[i], 1000);
        if (std::isnan(date[i])) {
            years[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        // The year the day of year falls in once it has rolled over.
        if (date[i] != lastDate) {
            lastYear = platform::runtime::datevec(
                           platform::runtime::datenum((date[i] - days[i]) / 1000, 1, days[i]))
                           .year;
            lastDate = date[i];
        }
        years[i] = lastYear;
    }
    return {decHour, dataYear, dataDay};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGeneratedecimalhour() {
    platform::runtime::registerEntryPoint({
        "generatedecimalhour",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            auto r = generatedecimalhour(args[0], args[1]);
            return {r.decHour, r.dataYear, r.dataDay};
        },
        2,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void generatedecimalhour() {
    registerGeneratedecimalhour();
}
}  // namespace entries

}  // namespace kelvara
