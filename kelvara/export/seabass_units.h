// Unit texts as the SeaBASS archive spells them. The level files carry the units of the
// calibration files and of the chain's own columns ("'C'", "m/sec", "'uW/cm^2/nm'"); the archive
// accepts only its own spellings, and a column without a unit as "none".
#pragma once

#include <string>
#include <string_view>

namespace kelvara {

// One unit in the archive's spelling: quotation marks and surrounding blanks dropped, a known
// spelling of a unit replaced by the archive's ("m/sec" -> "m/s", "'C'" -> "degreesC"), an
// empty unit "none"; a unit the table does not know is kept as it is.
std::string seabassUnit(std::string_view unit);

// The "/units=" list of the columns `fields` names: each comma-separated entry of `units` through
// seabassUnit. Without columns the list stays empty.
std::string seabassUnits(std::string_view units, std::string_view fields);

}  // namespace kelvara
