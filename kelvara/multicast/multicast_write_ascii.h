#pragma once

#include <string>

#include "kelvara/export/header_clock.h"
#include "kelvara/multicast/multicast_writer_inputs.h"

namespace kelvara {

// Writes the multicast Level 4 fits of one station as a tab-separated table in "Ascii Files"
// under `directory`: the given header tags ("PROCESSING_LEVEL" as 4, "FILE_CREATION_TIME" the
// clock's time), then one block (label, wavelength and value line) per quantity. Impossible values
// are written as 0: for every column where `LuK` is negative or NaN the whole upwelling group,
// where `EdK` is the whole downwelling group, and each other negative or NaN value on its own. An
// empty `EsAvg` leaves out its block, an empty `Lwn` the F0 and Lwn blocks. Returns 0 when the file
// was written, 1 (after its console line, with no file left) when it could not be opened or a
// quantity lacks values for some wavelength.
int multicast_write_ascii(const std::string& directory, const std::string& ascii_fname,
                          const platform::runtime::Value& fulltagC,
                          const platform::runtime::Value& tagDatC,
                          const MulticastLevel4Result& fits,
                          const HeaderClock& clock = systemClock);

}  // namespace kelvara
