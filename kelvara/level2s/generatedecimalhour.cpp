#include "kelvara/level2s/generatedecimalhour.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

GeneratedecimalhourResult generatedecimalhour(const Value&, const Value&) {
    platform::runtime::error("generatedecimalhour is not built yet");
}

}  // namespace kelvara
