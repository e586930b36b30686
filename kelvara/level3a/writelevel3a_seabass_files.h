#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// Writes one SeaBASS file per instrument and optical label with bins into "SeaBASS Files" under
// `directory`, named `level3a_fname` + "SB_" + label + "_L3a.dat" (the vgroup name and "_"
// before the label when two instruments export it); the Ls and Ev files show their channels as
// Lu and Eu at the surface distance LS_DIST_SURF. Each file is kept only when complete; a file that
// is not is named in a console line with why. Gives the number of files not written.
[[nodiscard]] std::size_t writelevel3a_seabass_files(const std::string& directory,
                                                     const std::string& level3a_fname,
                                                     const Value& attribute_name,
                                                     const Value& attribute_value,
                                                     const std::vector<Instrument>& instruments,
                                                     const HeaderClock& clock = systemClock);

}  // namespace kelvara::level3a
