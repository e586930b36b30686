#include "get_optical_sensors.h"

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value get_optical_sensors() {
    return Value::cellstrRow({"Lu", "Ls", "Ed", "Es", "Eu", "Ld", "Li", "Lt"});
}

namespace {
void registerGetOpticalSensors() {
    platform::runtime::registerEntryPoint({
        "get_optical_sensors",
        [](int, const platform::runtime::Args&) -> platform::runtime::Results {
            return {get_optical_sensors()};
        },
        0,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_optical_sensors() {
    registerGetOpticalSensors();
}
}  // namespace entries

}  // namespace kelvara
