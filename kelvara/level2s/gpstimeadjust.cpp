#include "kelvara/level2s/gpstimeadjust.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value gpstimeadjust(const Value&, const Value&) {
    platform::runtime::error("gpstimeadjust is not built yet");
}

}  // namespace kelvara
