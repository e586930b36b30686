#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The rows of a character matrix as a cell row of texts without their trailing blanks; a matrix
// without rows gives the empty matrix.
platform::runtime::Value strm2cellv(const platform::runtime::Value& strM);

}  // namespace kelvara
