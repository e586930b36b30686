#pragma once

namespace kelvara {

// Sets the globals SBASS_END_DATE ("yyyymmdd") and SBASS_END_TIME ("HH:MM:SS", whole seconds)
// from one sample's TIMETAG2 and DATETAG, in that order. A sample without a calendar date prints
// "MasterLevel2Merging: Get SeaBASS end date/time error." and leaves both at "NA".
void set_seabass_endtime(double end_timetag2, double end_datetag);

}  // namespace kelvara
