#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The telemetry fields Level 1a does not keep, upper case: the framing and housekeeping names
// ("AUX", "CRLF", "ADDRESS", "TEMP", "TERMINATOR", "NMEA_CHECKSUM", "VERITY") and every field
// whose fit type is "NONE", each once (ignoring case), less the optical sensor kinds.
platform::runtime::Value get_remove_sensorlist(const platform::runtime::Value& SensorC,
                                               const platform::runtime::Value& PolyTypeC);

}  // namespace kelvara
