// The instruments the steps from Level 1b on carry: Level 2, its corrections and editors, and the
// multicast processing of a station.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace kelvara {

// Every instrument of a level file: its sensors, each with a name, channel labels (ext), units
// and data (one array per channel), its frame positions, its kind and its ancillary attributes
// (names beside values). Held in the level files' list form, element i for instrument i and
// element j of its lists for sensor j, which is what the by-name entries and the earlier folders'
// functions take, so nothing is copied on the way; C++ passes the set by reference.
struct InstrumentSet {
    platform::runtime::Value SensorC{}, ExtC{}, UnitsC{}, DatC{}, PosFrameC{}, Instrument_TypeC{},
        ASensorC{}, ADatC{};

    std::size_t count() const { return Instrument_TypeC.numel(); }
};

}  // namespace kelvara
