#include "kelvara/level2s/level2sprofilerdataintegration.h"

#include "platform/runtime/errors.h"

namespace kelvara {

platform::runtime::Value level2sprofilerdataintegration(const platform::runtime::Value&,
                                                        hdf4::File&,
                                                        const platform::runtime::Value&) {
    platform::runtime::error("level2sprofilerdataintegration is not built yet");
}

}  // namespace kelvara
