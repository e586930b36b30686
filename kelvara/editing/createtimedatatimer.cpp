/*
 * Turns the time steps between records into time and date tags. The start comes from the first
 * logged tag pair or, failing that, from the level file's stamp, which is looked up, checked and
 * parsed here, with failures reported through badStamp. tagsFromSteps then sums the steps onto the
 * start and hands the whole column of serial dates to convertserialdate.
 */
#include "kelvara/editing/createtimedatatimer.h"

#include <cmath>
#include <optional>
#include <vector>

#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/time_stamp.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

[[noreturn]] void badStamp(const std::string& fileName, const std::string& why) {
    platform::runtime::error("Kelvara:createtimedatatimer:TimeStamp",
                             "Attribute \"" + std::string(levelfile::kTimeStampAttribute) +
                                 "\" of " + fileName + ": " + why);
}

}  // namespace

double stampToSerialDate(const std::string& fileName, const std::string& stamp) {
    // The layout "Www Mmm dd hh:mm:ss yyyy" is exactly 24 characters long; longer text is let
    // through to the parser.
    if (stamp.size() < 24) badStamp(fileName, "\"" + stamp + "\" is shorter than 24 characters.");
    std::string why;
    const std::optional<levelfile::TimeStamp> t =
        levelfile::readTimeStamp(stamp, &why, levelfile::AfterStamp::Anything);
    if (!t && why.starts_with("unknown month")) badStamp(fileName, why + " in \"" + stamp + "\".");
    if (!t) badStamp(fileName, "\"" + stamp + "\" is not a date and time (" + why + ").");
    return t->serialDate();
}

double levelFileStartTime(const std::string& fileName) {
    // The first attribute whose name begins with the stamp's name supplies it; an unreadable one
    // is reported as empty.
    const hdf4::Result<std::optional<Value>> stamp = levelfile::readFileAttribute(
        fileName, levelfile::isTimeStampName, levelfile::OnFailure::CarryOn,
        levelfile::UnreadableValue::Empty);
    // Two layers are tested in turn: the read itself, then whether an attribute was found.
    // badStamp does not return, so the double dereference below is reached only when both hold a
    // value.
    if (!stamp)
        badStamp(fileName, "the file cannot be read (" + stamp.status().failedText() + ").");
    if (!*stamp) badStamp(fileName, "the file has no such attribute.");
    const Value& value = **stamp;
    if (value.isEmpty() || !value.isChar()) badStamp(fileName, "the value is empty or not text.");
    return stampToSerialDate(fileName, value.text());
}

ConvertSerialDateResult tagsFromSteps(double start, std::size_t n,
                                      const std::function<double(std::size_t)>& step,
                                      bool withTagSerialDates) {
    // Must come before serial[0] is written, since the vector would have no element.
    if (n == 0) return {Value::zeros(0, 1), Value::zeros(0, 1), {}};
    std::vector<double> serial(n);
    serial[0] = start;
    double elapsed = 0;
    for (std::size_t k = 1; k < n; ++k) {
        elapsed += step(k);
        // Each date is the start plus the whole sum of seconds over 86400 seconds a day, so the
        // rounding of one date is not carried into the next. Steps of 30 s put the third record at
        // start + 60 / 86400.
        serial[k] = start + elapsed / 86400;
    }
    return convertserialdate(Value::column(std::move(serial)), withTagSerialDates);
}

ConvertSerialDateResult createtimedatatimer(const std::string& fileName, const Value& dataTimer,
                                            const Value& dataTimetag2, const Value& dataDatetag,
                                            bool withTagSerialDates) {
    // The logged pair is used only when both columns have a value; the file is not read then.
    const double start = !dataTimetag2.isEmpty() && !dataDatetag.isEmpty()
                             ? generateserialdate(dataTimetag2.number(0), dataDatetag.number(0))
                             : levelFileStartTime(fileName);
    const auto timer = dataTimer.numbers();
    // The step is first asked for with k = 1, so timer[k - 1] exists. Readings 10, 10.5 and 12
    // give steps 0.5 and 1.5, hence offsets 0, 0.5 and 2 s.
    return tagsFromSteps(
        start, timer.size(), [&](std::size_t k) { return timer[k] - timer[k - 1]; },
        withTagSerialDates);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerCreateTimeDataTimer() {
    platform::runtime::registerEntryPoint({
        "createtimedatatimer",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 4, 4);
            auto r = createtimedatatimer(args[0].text(), args[1], args[2], args[3]);
            return {r.dataTimetag2, r.dataDatetag};
        },
        4,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void createtimedatatimer() {
    registerCreateTimeDataTimer();
}
}  // namespace entries

}  // namespace kelvara
