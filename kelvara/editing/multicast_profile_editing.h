#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct MulticastProfileEditingResult {
    platform::runtime::Value SensorC, ExtC, UnitsC;  // as passed in
    platform::runtime::Value DatC;                   // re-timed and cut, not split
    platform::runtime::Value ASensorC, ADatC;        // "TILT_EDITED" appended to the cut ones
    platform::runtime::Value ProfilesDatC;           // one entry per cast, each shaped like DatC
    platform::runtime::Value presV, timeV;           // of the pressure instrument, cut
    double error = 0;
};

// Cuts a record in which the free-falling profiler was dropped several times: every instrument
// with a timer goes onto the profiler's timer records, the records outside MC_MIN_PRES..
// MC_MAX_PRES, over PRO_HIGH_TILT or under PRO_LOW_VEL are dropped everywhere, and the rest is
// split into casts wherever the pressure falls by more than 1 dbar between kept records. A
// record without a free-falling profiler carrying PRES is a run-time error. `fileName`: the file
// the record came from, as a failed search or cut names it.
MulticastProfileEditingResult multicast_profile_editing(
    const platform::runtime::Value& indexProfiler, const InstrumentSet& instruments,
    const std::string& fileName = {});

// Local functions of the module, declared here for its tests.
namespace multicast {

struct RecSearchResult {
    std::vector<bool> cut_records;  // one per pressure record; true: cut
    double error = 0;
};

// Marks the records with pressure below MIN_PRES or above MAX_PRES, tilt above HIGH_TILT or
// velocity below LOW_VEL. Fails (error 1, with its lines) without a positive pressure or without
// a single depth-increasing step among the positive pressures.
RecSearchResult multicast_rec_search(std::span<const double> ptilt, std::span<const double> pvel,
                                     std::span<const double> pres, double HIGH_TILT, double LOW_VEL,
                                     double MIN_PRES, double MAX_PRES);

struct CutDataResult {
    platform::runtime::Value ProfilesDatC;  // one entry per cast, each shaped like DatC
    InstrumentSet instruments;              // cut, not split
    platform::runtime::Value presV;         // of the pressure instrument, cut
};

// Keeps the records not marked in cut_records in instruments 1..instrNum (except those flagged
// in `uncut`, which stay whole and appear whole in every cast), notes the kept frame range of
// the pressure instrument pres_abs_ind (from 1) as "TILT_EDITED", and splits the kept records
// into casts at pressure drops of more than 1 dbar, keeping casts of more than minPoints records.
CutDataResult cut_data(const std::vector<bool>& cut_records, const InstrumentSet& instruments,
                       const platform::runtime::Value& presV, std::size_t instrNum,
                       std::size_t pres_abs_ind, std::size_t minPoints,
                       const std::vector<bool>& uncut = {});

}  // namespace multicast

}  // namespace kelvara
