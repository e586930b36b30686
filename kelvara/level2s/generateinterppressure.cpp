#include "kelvara/level2s/generateinterppressure.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value generateinterppressure(double, double) {
    platform::runtime::error("generateinterppressure is not built yet");
}

}  // namespace kelvara
