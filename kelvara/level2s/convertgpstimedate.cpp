#include "kelvara/level2s/convertgpstimedate.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value convertgpstimedate(const Value&, const std::string&) {
    platform::runtime::error("convertgpstimedate is not built yet");
}

}  // namespace kelvara
