/*
 * Adds the multicast entry points to the runtime's table and then hands three multicast functions
 * to the object that laterSteps() returns. Whoever calls one of those slots needs no header of
 * this folder. The Level 4 function is stored as it is; the two table writers are wrapped first,
 * because they take a clock that the slot does not pass.
 */
#include "kelvara/multicast/registration.h"

#include "kelvara/level2/later_steps.h"
#include "kelvara/multicast/multicast_level4.h"
#include "kelvara/multicast/multicast_write_ascii.h"
#include "kelvara/multicast/multicast_write_seabass.h"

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

namespace {

// A station table of the fits the Level 2 step kept.
LaterSteps::TableWriter tableWriter(multicast_writer::WriterFunction writer) {
    // The writer is captured by copy, so the closure stays valid after this function returns.
    return [writer](const std::string& folder, const std::string& name,
                    const platform::runtime::Value& fulltagC,
                    const platform::runtime::Value& tagDatC, const MulticastLevel4Result& fits) {
        return writer(folder, name, fulltagC, tagDatC, fits, systemClock);
    };
}

}  // namespace

void registerMulticast() {
    entries::regress2();
    entries::multicast_level4();
    entries::multicast_write_ascii();
    entries::multicast_write_seabass();
    entries::graph_ES_timeseries();
    entries::graph_profile();
    entries::norm_time_dialog();
    LaterSteps& later = laterSteps();
    later.multicastLevel4 = multicast_level4;
    later.multicastWriteAscii = tableWriter(multicast_write_ascii);
    later.multicastWriteSeabass = tableWriter(multicast_write_seabass);
}

}  // namespace kelvara
