// The instruments the steps from Level 1b on carry: Level 2, its corrections and editors, and the
// multicast processing of a station.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Element i (from 0) of a list, empty past its end or when it is no list.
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

// One instrument of a level file: its sensors, each with a name, channel labels, units and data
// (one array per channel, element j of each list for sensor j), its frame positions, its kind and
// its ancillary attributes (names beside values).
struct Instrument {
    platform::runtime::Value sensors{}, labels{}, units{}, data{}, positions{}, kind{},
        ancillaryNames{}, ancillaryValues{};
};

// The instruments in the level files' list form, element i of each list for instrument i: what
// the Level 1b reader gives, the stages that hand lists back and the by-name entries take.
struct InstrumentLists {
    platform::runtime::Value SensorC{}, ExtC{}, UnitsC{}, DatC{}, PosFrameC{}, Instrument_TypeC{},
        ASensorC{}, ADatC{};
};

// Every instrument of a level file, in file order; C++ passes the set by reference.
class InstrumentSet {
  public:
    InstrumentSet() = default;
    explicit InstrumentSet(std::vector<Instrument> instruments)
        : instruments_(std::move(instruments)) {}

    // The set of the lists, their elements moved, not copied. A list without any elements
    // stands for one the lists do not carry (its member is empty in every instrument); lists that
    // hold elements and disagree in their number are refused (instrumentListsDisagree).
    static InstrumentSet fromLists(InstrumentLists lists);
    // The set's lists: moved out of a set given up, sharing the elements' storage otherwise.
    InstrumentLists toLists() &&;
    InstrumentLists lists() const { return InstrumentSet(*this).toLists(); }
    // One member of every instrument as a list, sharing the elements' storage.
    platform::runtime::Value list(platform::runtime::Value Instrument::*member) const;

    std::size_t count() const { return instruments_.size(); }
    bool empty() const { return instruments_.empty(); }
    Instrument& operator[](std::size_t i) { return instruments_[i]; }
    const Instrument& operator[](std::size_t i) const { return instruments_[i]; }
    auto begin() { return instruments_.begin(); }
    auto end() { return instruments_.end(); }
    auto begin() const { return instruments_.begin(); }
    auto end() const { return instruments_.end(); }
    void push_back(Instrument i) { instruments_.push_back(std::move(i)); }
    // Instruments at the positions (from 0), in that order.
    InstrumentSet subset(const std::vector<std::size_t>& positions) const;

    // The text of instrument i's (from 0) ancillary entry name (any case), empty without one.
    std::string ancillary(std::size_t i, std::string_view name, AncillaryLookup how = {}) const;

    // The sensor called name (any case) of the instruments at positions indices (from 1).
    ExtractSensorDatResult sensor(const platform::runtime::Value& indices,
                                  std::string_view name) const;
    // The same, its data taken from data (the set's data re-timed, say, in list form) instead of
    // the instruments' own.
    ExtractSensorDatResult sensor(const platform::runtime::Value& indices, std::string_view name,
                                  const platform::runtime::Value& data) const;

    // The first channel of instrument i's (from 0) sensor called name, nothing without one.
    std::optional<platform::runtime::Value> firstChannel(std::size_t i,
                                                         std::string_view name) const {
        const ExtractSensorDatResult r = sensor(platform::runtime::Value(double(i + 1)), name);
        if (r.status != 0 || r.datC.cellAt(0).isEmpty()) return std::nullopt;
        return r.datC.cellAt(0).cellAt(0);
    }

    // Takes the data of the list DatC (a cast's, say) in place of the instruments' own, as take
    // takes a result's.
    void takeData(platform::runtime::Value DatC) {
        struct {
            platform::runtime::Value DatC;
        } data{std::move(DatC)};
        take(data);
    }

    // Takes over the lists that a stage's result gives back under the list form's names; a
    // result may carry only some of them. Each list that holds elements must hold one for every
    // instrument of the set (for a set without any, the lists must agree among themselves):
    // lists that disagree (instrumentListsDisagree) leave the set as it was. The lists are
    // moved out of the result.
    template <class Result>
    void take(Result& r) {
        std::array<platform::runtime::Value*, 8> given{};
        if constexpr (requires { r.SensorC; }) given[0] = &r.SensorC;
        if constexpr (requires { r.ExtC; }) given[1] = &r.ExtC;
        if constexpr (requires { r.UnitsC; }) given[2] = &r.UnitsC;
        if constexpr (requires { r.DatC; }) given[3] = &r.DatC;
        if constexpr (requires { r.PosFrameC; }) given[4] = &r.PosFrameC;
        if constexpr (requires { r.Instrument_TypeC; }) given[5] = &r.Instrument_TypeC;
        if constexpr (requires { r.ASensorC; }) given[6] = &r.ASensorC;
        if constexpr (requires { r.ADatC; }) given[7] = &r.ADatC;
        takeLists(given);
    }

    // Gives the set up into a stage's result in list form: each list the result carries under
    // the list form's name gets the instruments' elements, moved.
    template <class Result>
    void handTo(Result& r) && {
        InstrumentLists l = std::move(*this).toLists();
        if constexpr (requires { r.SensorC; }) r.SensorC = std::move(l.SensorC);
        if constexpr (requires { r.ExtC; }) r.ExtC = std::move(l.ExtC);
        if constexpr (requires { r.UnitsC; }) r.UnitsC = std::move(l.UnitsC);
        if constexpr (requires { r.DatC; }) r.DatC = std::move(l.DatC);
        if constexpr (requires { r.PosFrameC; }) r.PosFrameC = std::move(l.PosFrameC);
        if constexpr (requires { r.Instrument_TypeC; })
            r.Instrument_TypeC = std::move(l.Instrument_TypeC);
        if constexpr (requires { r.ASensorC; }) r.ASensorC = std::move(l.ASensorC);
        if constexpr (requires { r.ADatC; }) r.ADatC = std::move(l.ADatC);
    }

  private:
    void takeLists(const std::array<platform::runtime::Value*, 8>& given);
    std::vector<Instrument> instruments_;
};

}  // namespace kelvara
