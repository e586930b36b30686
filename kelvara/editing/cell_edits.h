// Edits of one instrument's level cells shared by the editors that cut records.
#pragma once

#include <string>
#include <utility>

#include "platform/runtime/value.h"

namespace kelvara::editing {

// Appends an ancillary entry to instrument i (from 0), also when one of that name exists.
inline void appendEntry(platform::runtime::Value& ASensorC, platform::runtime::Value& ADatC,
                        std::size_t i, const std::string& name, const std::string& value) {
    platform::runtime::Value names = ASensorC.cellAt(i);
    platform::runtime::Value values = ADatC.cellAt(i);
    const std::size_t nn = names.numel();
    names.setCell(nn, platform::runtime::Value(name));
    values.setCell(nn, platform::runtime::Value(value));
    ASensorC.setCell(i, std::move(names));
    ADatC.setCell(i, std::move(values));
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

}  // namespace kelvara::editing
