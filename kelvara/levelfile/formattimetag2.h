#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// TIMETAG2 values (a column) as clock texts "hh:mm:ss", one row per value; milliseconds dropped.
platform::runtime::Value formattimetag2(const platform::runtime::Value& timetag2_data);

}  // namespace kelvara
