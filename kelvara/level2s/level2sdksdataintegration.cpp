#include "kelvara/level2s/level2sdksdataintegration.h"

#include "platform/runtime/errors.h"

namespace kelvara {

void level2sdksdataintegration(const platform::runtime::Value&, hdf4::File&,
                               const platform::runtime::Value&) {
    platform::runtime::error("level2sdksdataintegration is not built yet");
}

}  // namespace kelvara
