#include "kelvara/level2s/qntnetecosensorhandler.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value qntnetecosensorhandler(const Value&, const Value&, const Value&, const std::string&) {
    platform::runtime::error("qntnetecosensorhandler is not built yet");
}

}  // namespace kelvara
