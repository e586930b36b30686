#include "kelvara/multicast/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void regress2();
void multicast_level4();
void multicast_write_ascii();
void multicast_write_seabass();
void graph_ES_timeseries();
void graph_profile();
void norm_time_dialog();
}  // namespace entries

void registerMulticast() {
    entries::regress2();
    entries::multicast_level4();
    entries::multicast_write_ascii();
    entries::multicast_write_seabass();
    entries::graph_ES_timeseries();
    entries::graph_profile();
    entries::norm_time_dialog();
}

}  // namespace kelvara
