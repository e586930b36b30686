// The instruments the steps from Level 1b on carry: Level 2, its corrections and editors, and the
// multicast processing of a station.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Element i (from 0) of one of the set's lists, empty past its end or when it is no list.
inline const platform::runtime::Value& elementOrEmpty(const platform::runtime::Value& list,
                                                      std::size_t i) {
    return list.isCell() && i < list.numel() ? list.cellAt(i) : platform::runtime::emptyValue();
}

// The lists of an instrument set, or of a stage's result it takes over, disagree in length: the
// message gives each list's count.
[[noreturn]] void instrumentListsDisagree(const std::array<std::size_t, 8>& lengths);

// How an instrument's ancillary entry is looked up when an entry of that name is there but its
// value is no text, or empty text: by default the first entry of the name answers (with nothing),
// else such entries are passed over for a later one of the same name.
struct AncillaryLookup {
    bool skipNonText = false;
    bool skipEmpty = false;
};

// Every instrument of a level file: its sensors, each with a name, channel labels (ext), units
// and data (one array per channel), its frame positions, its kind and its ancillary attributes
// (names beside values). Held in the level files' list form, element i for instrument i and
// element j of its lists for sensor j, which is what the by-name entries and the earlier folders'
// functions take, so nothing is copied on the way; C++ passes the set by reference.
struct InstrumentSet {
    platform::runtime::Value SensorC{}, ExtC{}, UnitsC{}, DatC{}, PosFrameC{}, Instrument_TypeC{},
        ASensorC{}, ADatC{};

    std::size_t count() const { return Instrument_TypeC.numel(); }

    // The text of instrument i's (from 0) ancillary entry name (any case), empty without one.
    std::string ancillary(std::size_t i, std::string_view name, AncillaryLookup how = {}) const;

    // The sensor called name (any case) of the instruments at positions indices (from 1).
    ExtractSensorDatResult sensor(const platform::runtime::Value& indices,
                                  std::string_view name) const {
        return sensor(indices, name, DatC);
    }
    // The same, its data taken from data (the set's data re-timed, say) instead of DatC.
    ExtractSensorDatResult sensor(const platform::runtime::Value& indices, std::string_view name,
                                  const platform::runtime::Value& data) const {
        return extract_sensor_dat(indices, SensorLists{SensorC, ExtC, data}, name);
    }

    // The first channel of instrument i's (from 0) sensor called name, nothing without one.
    std::optional<platform::runtime::Value> firstChannel(std::size_t i,
                                                         std::string_view name) const {
        const ExtractSensorDatResult r = sensor(platform::runtime::Value(double(i + 1)), name);
        if (r.status != 0 || r.datC.cellAt(0).isEmpty()) return std::nullopt;
        return r.datC.cellAt(0).cellAt(0);
    }

    // The element counts of the eight lists, in the order they are declared.
    using ListLengths = std::array<std::size_t, 8>;
    // Raises instrumentListsDisagree unless the lists that hold elements hold the same number
    // (a list without any stands for one the set does not carry, as a test's partial set).
    static void checkListLengths(const ListLengths& n);

    // Takes over the lists that a stage's result gives back under these names; a result may
    // carry only some of them. The lengths the set would then hold are checked first: lists that
    // disagree (instrumentListsDisagree) leave the set as it was.
    template <class Result>
    void take(Result& r) {
        ListLengths n{SensorC.numel(),  ExtC.numel(),      UnitsC.numel(),
                      DatC.numel(),     PosFrameC.numel(), Instrument_TypeC.numel(),
                      ASensorC.numel(), ADatC.numel()};
        if constexpr (requires { r.SensorC; }) n[0] = r.SensorC.numel();
        if constexpr (requires { r.ExtC; }) n[1] = r.ExtC.numel();
        if constexpr (requires { r.UnitsC; }) n[2] = r.UnitsC.numel();
        if constexpr (requires { r.DatC; }) n[3] = r.DatC.numel();
        if constexpr (requires { r.PosFrameC; }) n[4] = r.PosFrameC.numel();
        if constexpr (requires { r.Instrument_TypeC; }) n[5] = r.Instrument_TypeC.numel();
        if constexpr (requires { r.ASensorC; }) n[6] = r.ASensorC.numel();
        if constexpr (requires { r.ADatC; }) n[7] = r.ADatC.numel();
        checkListLengths(n);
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
