#include "kelvara/level2s/level2secosensordataintegration.h"

#include "platform/runtime/errors.h"

namespace kelvara {

void level2secosensordataintegration(const platform::runtime::Value&, hdf4::File&,
                                     const platform::runtime::Value&) {
    platform::runtime::error("level2secosensordataintegration is not built yet");
}

}  // namespace kelvara
