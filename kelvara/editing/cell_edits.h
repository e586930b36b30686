// Edits of one instrument's level cells shared by the editors that cut records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace kelvara::editing {

// What follows a cutter's fixed failure line: " In <file>: <why>." (the file left out when not
// known).
inline std::string failedIn(const std::string& fileName, const std::string& why) {
    return (fileName.empty() ? " " : " In " + fileName + ": ") + why +
           (why.empty() || why.back() == '.' ? "" : ".");
}

// Appends an ancillary entry to instrument i (from 0), also when one of that name exists.
inline void appendEntry(InstrumentSet& instruments, std::size_t i, const std::string& name,
                        const std::string& value) {
    Instrument& instrument = instruments[i];
    const std::size_t nn = instrument.ancillaryNames.numel();
    instrument.ancillaryNames.setCell(nn, platform::runtime::Value(name));
    instrument.ancillaryValues.setCell(nn, platform::runtime::Value(value));
}

// Replaces every channel of every sensor of an instrument's data by fn(channel).
template <class Fn>
void mapChannels(platform::runtime::Value& sensors, Fn fn) {
    for (std::size_t j = 0; j < sensors.numel(); ++j) {
        platform::runtime::Value channels = sensors.cellAt(j);
        for (std::size_t k = 0; k < channels.numel(); ++k)
            channels.setCell(k, fn(channels.cellAt(k)));
        sensors.setCell(j, std::move(channels));
    }
}

// The cut of the editors. For each instrument i (from 0) below instrNum, keptOf(i) gives the
// indices of the records kept, or nothing to leave the instrument whole; a kept instrument keeps
// those records of its frame positions and, through cutChannel(channel, indices), of every
// channel, and gets `range` (the kept frame range) as its "TILT_EDITED" entry. The set comes
// back cut; an error raised on the way leaves nothing half cut, as the caller's set is a copy.
template <class KeptOf, class CutChannel>
InstrumentSet cut_data(InstrumentSet instruments, std::size_t instrNum, const std::string& range,
                       KeptOf keptOf, CutChannel cutChannel) {
    for (std::size_t i = 0; i < instrNum; ++i) {
        const std::optional<std::vector<std::size_t>> keep = keptOf(i);
        if (!keep) continue;
        if (i >= instruments.count()) platform::runtime::indexOutOfRange();
        appendEntry(instruments, i, "TILT_EDITED", range);
        Instrument& instrument = instruments[i];
        instrument.positions = instrument.positions.elements(*keep);
        mapChannels(instrument.data, [&](const platform::runtime::Value& channel) {
            return cutChannel(channel, *keep);
        });
    }
    return instruments;
}

// The lists a cut changes, as the by-name entries of the editors' cuts take them.
inline InstrumentSet cutLists(const platform::runtime::Value& DatC,
                              const platform::runtime::Value& PosFrameC,
                              const platform::runtime::Value& ASensorC,
                              const platform::runtime::Value& ADatC) {
    return InstrumentSet::fromLists(
        {.DatC = DatC, .PosFrameC = PosFrameC, .ASensorC = ASensorC, .ADatC = ADatC});
}

}  // namespace kelvara::editing
