#pragma once

#include <ostream>
#include <string>

#include "kelvara/export/header_clock.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the header of an ASCII table: one "tag : value" line per named tag ("PROCESSING_LEVEL"
// showing `Level_string`, "FILE_CREATION_TIME" the clock's time), an empty line, then the
// `fields`, `units` and `wl_line` lines. `mc_flag` is accepted and never read. Tags and values
// are written as they are, "%" and "\" included.
void ascii_write_header(std::ostream& out, const platform::runtime::Value& fulltagC,
                        const platform::runtime::Value& tagDatC, const std::string& fields,
                        const std::string& units, const std::string& wl_line,
                        const platform::runtime::Value& mc_flag, const std::string& Level_string,
                        const HeaderClock& clock = systemClock);

}  // namespace kelvara
