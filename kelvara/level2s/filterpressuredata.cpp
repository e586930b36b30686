#include "kelvara/level2s/filterpressuredata.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

FilterpressuredataResult filterpressuredata(const Value&) {
    platform::runtime::error("filterpressuredata is not built yet");
}

}  // namespace kelvara
