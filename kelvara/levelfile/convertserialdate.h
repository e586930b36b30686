#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct ConvertSerialDateResult {
    platform::runtime::Value dataTimetag2;  // HHMMSSmmm
    platform::runtime::Value dataDatetag;   // YYYYDDD
};

// Serial date numbers (a scalar or a vector) to TIMETAG2 and DATETAG, one element per input
// element, laid out as a column like the calendar fields of datevec. The time of day is rounded
// to whole milliseconds before it is split, so 59.9996 s carries into the next minute.
ConvertSerialDateResult convertserialdate(const platform::runtime::Value& dataSerialDate);

}  // namespace kelvara
