#pragma once

#include <string>

namespace kelvara {

// Sets the globals SBASS_END_DATE ("yyyymmdd") and SBASS_END_TIME ("HH:MM:SS", whole seconds)
// from one sample's TIMETAG2 and DATETAG, in that order. A sample without a calendar date prints
// "MasterLevel2Merging: Get SeaBASS end date/time error." and leaves both at "NA".
void set_seabass_endtime(double end_timetag2, double end_datetag);

// Sets SBASS_START_DATE and SBASS_START_TIME alike from the first row a SeaBASS file writes, so
// that its header starts where its rows do (the logger's TIME-STAMP says when the file was
// opened, not when the first sample was taken). Without a calendar date both are "NA" and `who`
// prints "<who>: Get SeaBASS start date/time error.".
void setSeabassStart(double start_timetag2, double start_datetag, const std::string& who);

}  // namespace kelvara
