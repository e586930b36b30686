// The clock that fills "FILE_CREATION_TIME" in export headers, read anew for each such tag.
// Tests hand the writers a fixed clock so that a header is known to the byte.
#pragma once

#include <ctime>
#include <functional>

#include "platform/runtime/file_names.h"

namespace kelvara {

using HeaderClock = std::function<std::time_t()>;

inline std::time_t systemClock() {
    return platform::runtime::creationClock();
}

}  // namespace kelvara
