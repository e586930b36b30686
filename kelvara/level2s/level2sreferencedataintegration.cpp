#include "kelvara/level2s/level2sreferencedataintegration.h"

#include "platform/runtime/errors.h"

namespace kelvara {

platform::runtime::Value level2sreferencedataintegration(const platform::runtime::Value&,
                                                         hdf4::File&,
                                                         const platform::runtime::Value&) {
    platform::runtime::error("level2sreferencedataintegration is not built yet");
}

}  // namespace kelvara
