#include "get_optical_sensors.h"

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value get_optical_sensors() {
    return Value::cellstrRow({"Lu", "Ls", "Ed", "Es", "Eu", "Ld", "Li", "Lt"});
}

namespace {
const platform::runtime::EntryRegistrar registerGetOpticalSensors({
    "get_optical_sensors",
    [](int, const platform::runtime::Args&) -> platform::runtime::Results {
        return {get_optical_sensors()};
    },
    0,
    1,
});
}  // namespace

}  // namespace kelvara
