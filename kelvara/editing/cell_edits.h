// Edits of one instrument's level cells shared by the editors that cut records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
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
    platform::runtime::Value names = instruments.ASensorC.cellAt(i);
    platform::runtime::Value values = instruments.ADatC.cellAt(i);
    const std::size_t nn = names.numel();
    names.setCell(nn, platform::runtime::Value(name));
    values.setCell(nn, platform::runtime::Value(value));
    instruments.ASensorC.setCell(i, std::move(names));
    instruments.ADatC.setCell(i, std::move(values));
}

// Replaces every channel of every sensor of instrument i by fn(channel).
template <class Fn>
void mapChannels(platform::runtime::Value& DatC, std::size_t i, Fn fn) {
    platform::runtime::Value sensors = DatC.cellAt(i);
    for (std::size_t j = 0; j < sensors.numel(); ++j) {
        platform::runtime::Value channels = sensors.cellAt(j);
        for (std::size_t k = 0; k < channels.numel(); ++k)
            channels.setCell(k, fn(channels.cellAt(k)));
        sensors.setCell(j, std::move(channels));
    }
    DatC.setCell(i, std::move(sensors));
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
        appendEntry(instruments, i, "TILT_EDITED", range);
        instruments.PosFrameC.setCell(i, instruments.PosFrameC.cellAt(i).elements(*keep));
        mapChannels(instruments.DatC, i, [&](const platform::runtime::Value& channel) {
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
    InstrumentSet instruments;
    instruments.DatC = DatC;
    instruments.PosFrameC = PosFrameC;
    instruments.ASensorC = ASensorC;
    instruments.ADatC = ADatC;
    return instruments;
}

}  // namespace kelvara::editing
