/*
 * Converts time and date tags to serial dates and to differences in seconds, with TagClock doing
 * the arithmetic. The single-pair functions start a fresh clock per call, while the array
 * functions run one clock over all pairs and so profit from its remembered day. For arrays,
 * pairTags first settles the count and shape, then forEachSerialDate walks the pairs in order.
 */
#include "kelvara/levelfile/generateserialdate.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

// The last three digits are the day of the year: 2024060 splits into 2024 and 60, which is 29
// February.
double TagClock::lookUpDay(double dataDatetag) {
    const double dayOfYear = std::fmod(dataDatetag, 1000);
    const double year = (dataDatetag - dayOfYear) / 1000;
    // Day dayOfYear of January is the calendar day, rolled into the neighbouring year if need be.
    day_ = platform::runtime::datenum(year, 1, dayOfYear);
    // Must change together with day_, since day() returns day_ for a tag equal to datetag_. A NaN
    // tag never compares equal and would be looked up each time.
    datetag_ = dataDatetag;
    return day_;
}

double TagClock::secondsBetween(double timetag2From, double datetagFrom, double timetag2To,
                                double datetagTo) {
    if (std::isnan(timetag2From) || std::isnan(datetagFrom) || std::isnan(timetag2To) ||
        std::isnan(datetagTo))
        return std::numeric_limits<double>::quiet_NaN();
    // The starting stamp is taken apart anew on each call. To measure many stamps from one start,
    // take it apart once and call secondsFrom.
    return secondsFrom(parts(timetag2From, datetagFrom), timetag2To, datetagTo);
}

double TagClock::serialDate(double dataTimetag2, double dataDatetag) {
    // Leaving early also keeps the remembered day, which a NaN date reaching lookUpDay would
    // overwrite.
    if (std::isnan(dataTimetag2) || std::isnan(dataDatetag))
        return std::numeric_limits<double>::quiet_NaN();
    const TagParts p = parts(dataTimetag2, dataDatetag);
    // Time tag 123000000 adds 12/24 + 30/1440, about 0.5208 of a day. convertserialdate adds the
    // same terms in the same order to get identical doubles, so a change to the order or grouping
    // here has to be made there too.
    return p.day + p.hour / 24 + p.minute / 1440 + p.second / 86400;
}

TagParts tagParts(double dataTimetag2, double dataDatetag) {
    return TagClock().parts(dataTimetag2, dataDatetag);
}

double secondsBetween(double timetag2From, double datetagFrom, double timetag2To,
                      double datetagTo) {
    return TagClock().secondsBetween(timetag2From, datetagFrom, timetag2To, datetagTo);
}

double generateserialdate(double dataTimetag2, double dataDatetag) {
    return TagClock().serialDate(dataTimetag2, dataDatetag);
}

TagPairing pairTags(const Value& dataTimetag2, const Value& dataDatetag) {
    if (!dataTimetag2.isNumberLike() || !dataDatetag.isNumberLike())
        platform::runtime::wrongClass("numeric", dataTimetag2.isNumberLike()
                                                     ? dataDatetag.className()
                                                     : dataTimetag2.className());
    const std::size_t nt = dataTimetag2.numel(), nd = dataDatetag.numel();
    // Equal counts are not enough: a 1x5 row and a 5x1 column raise the mismatch error and are not
    // paired up.
    if (nt == nd) {
        if (dataTimetag2.dims() != dataDatetag.dims()) platform::runtime::dimensionMismatch();
        return {nt, true};
    }
    // An empty array against a single tag passes here with a count of zero, so it is no error.
    if (nd == 1) return {nt, true};
    if (nt == 1) return {nd, false};
    platform::runtime::dimensionMismatch();
}

namespace {

// Calls f(i, serial date) for the pairs in order until it returns false.
template <typename F>
void forEachSerialDate(const Value& dataTimetag2, const Value& dataDatetag,
                       const TagPairing& pairing, F f) {
    const auto time = dataTimetag2.numbers();
    const auto date = dataDatetag.numbers();
    TagClock clock;
    for (std::size_t i = 0; i < pairing.count; ++i)
        if (!f(i, clock.serialDate(time[time.size() == 1 ? 0 : i], date[date.size() == 1 ? 0 : i])))
            return;
}

}  // namespace

std::optional<FirstSerialDate> firstSerialDate(const Value& dataTimetag2,
                                               const Value& dataDatetag) {
    std::optional<FirstSerialDate> first;
    forEachSerialDate(dataTimetag2, dataDatetag, pairTags(dataTimetag2, dataDatetag),
                      [&](std::size_t i, double serial) {
                          // Returning !first ends the walk at the first finite date; pairs with a
                          // NaN tag are stepped over. The index counts pairs, so it is a position
                          // in the longer input.
                          if (std::isfinite(serial)) first = FirstSerialDate{i, serial};
                          return !first;
                      });
    return first;
}

Value generateserialdate(const Value& dataTimetag2, const Value& dataDatetag) {
    const TagPairing pairing = pairTags(dataTimetag2, dataDatetag);
    // Pairing has already succeeded here, so the chosen input has pairing.count elements and each
    // pair has its own slot in the output.
    Value out = pairing.timeShapes ? Value::zeros(dataTimetag2.rows(), dataTimetag2.cols())
                                   : Value::zeros(dataDatetag.rows(), dataDatetag.cols());
    auto serial = out.mutableNumbers();
    forEachSerialDate(dataTimetag2, dataDatetag, pairing, [&](std::size_t i, double s) {
        serial[i] = s;
        return true;
    });
    return out;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGenerateserialdate() {
    platform::runtime::registerEntryPoint({
        "generateserialdate",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {generateserialdate(args[0], args[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void generateserialdate() {
    registerGenerateserialdate();
}
}  // namespace entries

}  // namespace kelvara
