#pragma once

#include <optional>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// Shifts every time series of an instrument record whose first sample lies more than two minutes
// off the first fix of the GPS record onto that fix, each series judged on its own.
platform::runtime::Value gpstimeadjust(const platform::runtime::Value& Structure,
                                       const platform::runtime::Value& Gps);

// A GPS fix: its UTC, and the logger's clock at the frame that carried it (serial dates; NaN
// where the frame carried no logger stamp).
struct GpsFix {
    double utc = 0;
    double logger = 0;
};

// The channel of a GPS element that holds the logger's stamp of each fix's frame as a serial date,
// kept beside the fixes while their times are converted; empty where the frames carry none.
inline constexpr std::string_view kGpsLoggerStamps = "dataLoggerStamp";

// The first fix of a converted GPS record that has a time, from its first instrument that has
// one; none when no fix has a time.
std::optional<GpsFix> firstGpsFix(const platform::runtime::Value& Gps);

// The offset of a file's logger clock against GPS time, in days: `firstFix` less `loggerStart`
// (the serial date of the logger's first sample of the recording) when it exceeds two minutes;
// 0 within two minutes, where the clocks are taken to agree, and when either is NaN.
double loggerClockOffset(double firstFix, double loggerStart);

// Moves every time series of an instrument record by `offset` days: all series of one logger
// clock move alike, so a series whose first samples were cut stays in step with the others. An
// offset of 0 leaves the record exactly as it is.
platform::runtime::Value shiftLoggerClock(const platform::runtime::Value& Structure, double offset);

}  // namespace kelvara
