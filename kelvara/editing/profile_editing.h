#pragma once

#include <string>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct ProfileEditingResult {
    platform::runtime::Value fulltagC, tagDatC, SensorC, ExtC, UnitsC, DatC, PosFrameC, ASensorC,
        ADatC;
    double error = 0;  // 1 when no record range could be chosen
};

// Cuts every profiler instrument of a free-fall cast to the frames between the first and the last
// usable record of the pressure instrument, chosen by the automatic search (PRO_AUTO_EDIT "ON", or
// whenever windows are off) or in the profile editor, and notes the kept frame range in a
// "TILT_EDITED" entry of each instrument it cut.
ProfileEditingResult profile_editing(const platform::runtime::Value& indexProfiler,
                                     const platform::runtime::Value& fulltagC,
                                     const platform::runtime::Value& tagDatC,
                                     const InstrumentSet& instruments);

// The module's local functions, declared for its tests.
namespace profile_edit {

// Keeps, in every instrument of type InstS (any case), the records whose frame position lies
// between those of records first_rec and last_rec (from 1) of instrument pres_abs_ind. An
// instrument with no frame in that range is left as it was, with a warning naming the range.
// Gives the cut set.
InstrumentSet cut_data(double first_rec, double last_rec, const InstrumentSet& instruments,
                       const std::string& InstS, double pres_abs_ind);

}  // namespace profile_edit

}  // namespace kelvara
