/*
 * Builds a fixed list of field names and offers it to the runtime's entry point table, where a
 * call takes no input and returns the list as its one result.
 */
#include "get_additional_sensorlist.h"

#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value get_additional_sensorlist() {
    return strm2cellv(Value::charMatrix({"RATE", "INSTRSTAT", "CALDARK", "CALFILE",
                                         "VLF_INSTRUMENT", "INSTRUMENT", "SN", "DATARATE",
                                         "OFFSET_DARK_ED", "OFFSET_DARK_LU", "OFFSET_DARK_EU"}));
}

namespace {
void registerGetAdditionalSensorlist() {
    platform::runtime::registerEntryPoint({
        "get_additional_sensorlist",
        [](int, const platform::runtime::Args&) -> platform::runtime::Results {
            return {get_additional_sensorlist()};
        },
        0,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Shares its name with the function that builds the list; the namespace alone tells them apart, so
// callers must qualify it.
void get_additional_sensorlist() {
    registerGetAdditionalSensorlist();
}
}  // namespace entries

}  // namespace kelvara
