/*
 * Removes records whose tags are NaN or whose time does not move forward, and reports which were
 * removed. One pass in filterTags serves both overloads, which differ only in where a serial date
 * comes from: worked out by a TagClock, or looked up in a list the caller already has. The tags
 * are copied only once that proves necessary, while the serial dates of kept records are gathered
 * throughout.
 */
#include "kelvara/editing/filtertimedata.h"

#include <cmath>
#include <vector>

#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The filter over tag pairs whose serial dates serialOf(i) gives.
template <typename SerialOf>
FilterTimeDataResult filterTags(const Value& dataTimetag2, const Value& dataDatetag,
                                SerialOf serialOf) {
    const auto time = dataTimetag2.numbers();
    const auto date = dataDatetag.numbers();
    if (time.size() != date.size()) platform::runtime::dimensionMismatch();
    std::vector<double> keptTime, keptDate, keptSerial, removed;
    keptSerial.reserve(time.size());
    // The kept tags are copied from the first record removed on: with none removed, tags that
    // are columns of doubles already are the result themselves.
    const auto column = [](const Value& v) {
        return v.isDouble() && !v.isEmpty() && v.cols() == 1 && v.dims().size() == 2;
    };
    bool copying = !column(dataTimetag2) || !column(dataDatetag);
    // Catches up on the first upTo records, all of them kept so far, so that later ones can simply
    // be appended. From then on copying stays true.
    const auto startCopying = [&](std::size_t upTo) {
        copying = true;
        keptTime.reserve(time.size());
        keptDate.reserve(time.size());
        for (std::size_t k = 0; k < upTo; ++k) {
            keptTime.push_back(time[k]);
            keptDate.push_back(date[k]);
        }
    };
    // Input of another shape or type must be rebuilt as columns of doubles even if nothing is
    // removed.
    if (copying) startCopying(0);
    bool havePrevious = false;
    double previous = 0;
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (std::isnan(time[i]) || std::isnan(date[i])) {
            if (!copying) startCopying(i);
            removed.push_back(static_cast<double>(i + 1));
            continue;
        }
        // Compared with the immediate NaN-free predecessor, kept or not.
        const double serial = serialOf(i, time[i], date[i]);
        // The first NaN-free record has nothing to be compared with and is kept; an equal date
        // counts as out of order. Dates 1, 5, 3, 4 drop only the 3, because 4 is compared with 3
        // and not with 5.
        const bool inOrder = !havePrevious || serial > previous;
        havePrevious = true;
        previous = serial;
        if (!inOrder) {
            if (!copying) startCopying(i);
            removed.push_back(static_cast<double>(i + 1));
            continue;
        }
        if (copying) {
            keptTime.push_back(time[i]);
            keptDate.push_back(date[i]);
        }
        keptSerial.push_back(serial);
    }
    // Nothing was removed here, since a removal starts the copying, so the index is empty.
    if (!copying) return {dataTimetag2, dataDatetag, Value::column({}), std::move(keptSerial)};
    return {Value::column(std::move(keptTime)), Value::column(std::move(keptDate)),
            Value::column(std::move(removed)), std::move(keptSerial)};
}

}  // namespace

FilterTimeDataResult filtertimedata(const Value& dataTimetag2, const Value& dataDatetag) {
    TagClock clock;
    return filterTags(dataTimetag2, dataDatetag, [&](std::size_t, double time, double date) {
        return clock.serialDate(time, date);
    });
}

FilterTimeDataResult filtertimedata(const Value& dataTimetag2, const Value& dataDatetag,
                                    std::span<const double> tagSerialDates) {
    // filterTags compares only the two tag columns with each other, so the length of the list is
    // checked here, before the lambda indexes it.
    if (tagSerialDates.size() != dataTimetag2.numel()) platform::runtime::dimensionMismatch();
    return filterTags(dataTimetag2, dataDatetag,
                      [&](std::size_t i, double, double) { return tagSerialDates[i]; });
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerFilterTimeData() {
    platform::runtime::registerEntryPoint({
        "filtertimedata",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            auto r = filtertimedata(args[0], args[1]);
            return {r.dataTimetag2, r.dataDatetag, r.index};
        },
        2,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void filtertimedata() {
    registerFilterTimeData();
}
}  // namespace entries

}  // namespace kelvara
