#include "kelvara/levelfile/generateserialdate.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value generateserialdate(const Value&, const Value&) {
    platform::runtime::error("generateserialdate is not built yet");
}

}  // namespace kelvara
