#pragma once

#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct SurfaceEditingResult {
    platform::runtime::Value SensorC, ExtC, UnitsC, DatC, PosFrameC, ASensorC, ADatC;
    double error = 0;  // 1 when a stage failed (its line printed)
};

// Puts every instrument onto the record count of the reference instrument carrying the absolute
// tilt, drops the records in which that tilt exceeds SURF_HIGH_TILT from all of them and notes the
// kept frame range in a "TILT_EDITED" entry of every instrument. An instrument without a timer
// (a GPS receiver) is left whole, without the entry.
// `fileName`: the file the record came from, as a failed search or cut names it.
SurfaceEditingResult surface_editing(const platform::runtime::Value& indexReference,
                                     const InstrumentSet& instruments,
                                     const std::string& fileName = {});

// The module's local functions, declared for its tests.
namespace surface_edit {

struct SurfaceRecSearchResult {
    platform::runtime::Value cut_records;  // 1 for each record whose tilt is above the limit
    double error = 0;
};

// Marks each record alone: tilt strictly above HIGH_TILT; a NaN tilt is kept.
SurfaceRecSearchResult surface_rec_search(const platform::runtime::Value& ptilt,
                                          const platform::runtime::Value& HIGH_TILT);

// Drops the marked record numbers from instruments 1..instrNum (all on one record count) and
// appends "TILT_EDITED" with the first and last kept frame position of instrument tilt_abs_ind;
// the instruments flagged in `uncut` stay whole and get no entry. Gives the cut set.
InstrumentSet cut_data(const platform::runtime::Value& cut_records,
                       const InstrumentSet& instruments, double instrNum, double tilt_abs_ind,
                       const std::vector<bool>& uncut = {});

}  // namespace surface_edit

}  // namespace kelvara
