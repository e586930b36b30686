#include "kelvara/level2s/qntnetprofilerhandler.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

QntnetprofilerhandlerResult qntnetprofilerhandler(const Value&, const Value&, const std::string&) {
    platform::runtime::error("qntnetprofilerhandler is not built yet");
}

}  // namespace kelvara
