#include "kelvara/level2s/qntnetreferencehandler.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

QntnetreferencehandlerResult qntnetreferencehandler(const Value&, const Value&, const Value&,
                                                    const std::string&) {
    platform::runtime::error("qntnetreferencehandler is not built yet");
}

}  // namespace kelvara
