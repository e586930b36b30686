#include "kelvara/level2s/qntnetgpshandler.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value qntnetgpshandler(const Value&, const Value&, const Value&) {
    platform::runtime::error("qntnetgpshandler is not built yet");
}

}  // namespace kelvara
