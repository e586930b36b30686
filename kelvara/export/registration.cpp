#include "kelvara/export/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void latitude();
void longitud();
void parse_time_stamp();
void set_seabass_headers();
}  // namespace entries

void registerExport() {
    entries::latitude();
    entries::longitud();
    entries::parse_time_stamp();
    entries::set_seabass_headers();
}

}  // namespace kelvara
