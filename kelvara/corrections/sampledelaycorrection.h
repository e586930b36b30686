#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Adds, per instrument, channel 1 of its SAMPLE sensor to channel 1 of its TIMER sensor (names
// matched by upper-cased prefix). Instruments lacking either sensor pass through.
platform::runtime::Value sampledelaycorrection(const platform::runtime::Value& sensors,
                                               platform::runtime::Value data);

}  // namespace kelvara
