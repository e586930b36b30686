#include "kelvara/level2s/qntnetdkshandler.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value qntnetdkshandler(const Value&, const std::string&) {
    platform::runtime::error("qntnetdkshandler is not built yet");
}

}  // namespace kelvara
