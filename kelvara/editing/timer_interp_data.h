#pragma once

#include <cstddef>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct TimerInterpDataResult {
    platform::runtime::Value DatC;
    platform::runtime::Value PosFrameC;
    double error = 0;  // 1 when no named instrument carries ABS_TILT
};

// Resamples instruments 1..numInstruments, each over its own timer, onto as many evenly spaced
// points as the reference instrument (the named one with TIMER and ABS_TILT) has timer readings;
// the DATETAG and TIMETAG2 channels get the reference tags at those points. Faults in the cells
// (a missing timer, a channel of another length, repeated timer values) are run-time errors.
TimerInterpDataResult timer_interp_data(const platform::runtime::Value& indexInstrument,
                                        double numInstruments, const InstrumentSet& instruments);

// Which of the instruments 1..numInstruments carry no "TIMER" sensor (a GPS receiver): their
// records have no time of their own to be resampled by.
std::vector<bool> untimedInstruments(const InstrumentSet& instruments, std::size_t numInstruments);

// timer_interp_data over the instruments that carry a timer; those flagged in `untimed` come
// back as they were, so an editor can leave them whole.
TimerInterpDataResult timer_interp_timed(const platform::runtime::Value& indexInstrument,
                                         const std::vector<bool>& untimed,
                                         const InstrumentSet& instruments);

}  // namespace kelvara
