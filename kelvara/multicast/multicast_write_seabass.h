#pragma once

#include <string>

#include "kelvara/export/header_clock.h"
#include "kelvara/multicast/multicast_writer_inputs.h"

namespace kelvara {

// Writes the multicast Level 4 fits of one station as a SeaBASS file in "SeaBASS Files"
// under `directory`: the SeaBASS header of the given tags with the multicast product legend, then
// one comma-separated row per wavelength. NaN is written as -999, and so are negative values of
// Lu(0-), Ed(0-), Ed(0+), Lw and Lwn. An empty `EsAvg` or `Lwn` (a quantity that was not
// obtained) fills its column with -999. `OptUnitsC` is never read: the units are fixed.
// Returns 0 when the file was written, 1 (after its console line, with no file left) when it
// could not be opened or a quantity lacks values for some wavelength.
int multicast_write_seabass(const std::string& directory, const std::string& sbass_fname,
                            const platform::runtime::Value& fulltagC,
                            const platform::runtime::Value& tagDatC,
                            const MulticastLevel4Result& fits,
                            const HeaderClock& clock = systemClock);

}  // namespace kelvara
