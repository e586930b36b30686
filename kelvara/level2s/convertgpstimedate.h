#pragma once

#include <limits>
#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// Gives every GPS group its UTC tags from its fixes, keeping one fix per time. A group without
// the receiver's date dates each fix by the logger's clock: the day that puts the fix nearest
// the logger's stamp of its frame (the channel kGpsLoggerStamps, where the frames carry stamps),
// else nearest the fix before it, else nearest `loggerStart` (the serial date of the logger's
// first sample). Only without any of them is the first fix dated by the file's "TIME-STAMP",
// which says when the logger opened the file: on the first day that puts the fix no more than an
// hour before it, the later fixes running on from it across midnight. A fix is dropped where the
// next one's dated time is not later.
platform::runtime::Value convertgpstimedate(
    const platform::runtime::Value& Gps, const std::string& fileName,
    double loggerStart = std::numeric_limits<double>::quiet_NaN());

}  // namespace kelvara
