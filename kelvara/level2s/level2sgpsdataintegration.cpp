#include "kelvara/level2s/level2sgpsdataintegration.h"

#include "platform/runtime/errors.h"

namespace kelvara {

void level2sgpsdataintegration(const platform::runtime::Value&, hdf4::File&,
                               const platform::runtime::Value&) {
    platform::runtime::error("level2sgpsdataintegration is not built yet");
}

}  // namespace kelvara
