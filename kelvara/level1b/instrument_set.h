// The instruments the steps from Level 1b on carry: Level 2, its corrections and editors, and the
// multicast processing of a station.
#pragma once

#include <cstddef>
#include <utility>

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

    // Takes over the lists that a stage's result gives back under these names; a result may
    // carry only some of them.
    template <class Result>
    void take(Result& r) {
        if constexpr (requires { r.SensorC; }) SensorC = std::move(r.SensorC);
        if constexpr (requires { r.ExtC; }) ExtC = std::move(r.ExtC);
        if constexpr (requires { r.UnitsC; }) UnitsC = std::move(r.UnitsC);
        if constexpr (requires { r.DatC; }) DatC = std::move(r.DatC);
        if constexpr (requires { r.PosFrameC; }) PosFrameC = std::move(r.PosFrameC);
        if constexpr (requires { r.Instrument_TypeC; })
            Instrument_TypeC = std::move(r.Instrument_TypeC);
        if constexpr (requires { r.ASensorC; }) ASensorC = std::move(r.ASensorC);
        if constexpr (requires { r.ADatC; }) ADatC = std::move(r.ADatC);
    }
};

}  // namespace kelvara
