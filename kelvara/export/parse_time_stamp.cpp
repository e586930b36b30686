/*
 * Cuts a logger time stamp into six zero-padded texts that can be joined into header dates and
 * times. levelfile::readTimeStamp does the parsing; this code formats its numbers, slices its
 * clock text and turns a failed reading into an error with a fixed identifier.
 */
#include "kelvara/export/parse_time_stamp.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "kelvara/levelfile/time_stamp.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace {

// Pads with zeros on the left, so 6 at width 2 becomes "06"; a number wider than the width is not
// cut.
std::string digits(int n, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, n);
    return b;
}

[[noreturn]] void notATimeStamp(const std::string& text) {
    // set_seabass_headers compares against this identifier to tell a malformed stamp from other
    // errors, so both places must change together.
    platform::runtime::error("Kelvara:parse_time_stamp:form",
                             "parse_time_stamp: \"" + text +
                                 "\" is not a time stamp of the form Www Mmm dd hh:mm:ss yyyy.");
}

}  // namespace

ParseTimeStampResult parse_time_stamp(const std::string& timeStamp) {
    const std::optional<levelfile::TimeStamp> t = levelfile::readTimeStamp(timeStamp);
    // Does not return on failure, which is what makes the dereferences of t below valid.
    if (!t) notATimeStamp(timeStamp);
    ParseTimeStampResult r;
    r.year = digits(t->year, 4);
    r.month = digits(t->month, 2);
    r.mday = digits(t->day, 2);
    // The slices rely on a clock of the form hh:mm:ss: "14:22:05" has its fields at offsets 0, 3
    // and 6.
    r.hh = t->clock.substr(0, 2);
    r.mm = t->clock.substr(3, 2);
    r.ss = t->clock.substr(6, 2);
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
