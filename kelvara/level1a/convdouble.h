#pragma once

#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

struct ConvdoubleResult {
    platform::runtime::Value datV;
    double status = 1;  // 1 when the class name was known, 0 when datV came back unchanged
};

// Gives decoded values the integer class ("int32", "int16", "int8", "uint32", "uint16", "uint8")
// or the character form ("char") that a class name, compared without regard to case, asks for.
ConvdoubleResult convdouble(const platform::runtime::Value& datV, std::string_view datype);

}  // namespace kelvara
