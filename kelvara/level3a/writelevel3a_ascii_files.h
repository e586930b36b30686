#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// Writes one tab-separated table per instrument and optical label with bins into "Ascii Files"
// under `directory`, named `level3a_fname` + label + "_L3a.dat" (the vgroup name and "_" before
// the label when two instruments export it). `attribute_name` and `attribute_value` are the
// header tags (cells of texts). Each file is kept only when complete; a file that is not is named
// in a console line with why. Gives the number of files not written.
[[nodiscard]] std::size_t writelevel3a_ascii_files(const std::string& directory,
                                                   const std::string& level3a_fname,
                                                   const Value& attribute_name,
                                                   const Value& attribute_value,
                                                   const std::vector<Instrument>& instruments,
                                                   const HeaderClock& clock = systemClock);

}  // namespace kelvara::level3a
