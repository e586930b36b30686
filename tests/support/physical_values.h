// Level 1b values against the physical values the synthetic instrument encoded in a recording.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "kelvara/levelfile/get_level1b_data.h"
#include "sim/raw_writer.h"
#include "tests/support/value_lists.h"

namespace kelvara::testing {

// Expects every value the recording holds a physical value for to be that value in the Level 1b
// cells (instruments in the context's order, one cell per channel); returns how many values were
// compared. Sensors named in `skip` are left to the caller.
inline std::size_t expectPhysicalValues(const GetLevel1bDataResult& l,
                                        const sim::WrittenRecording& w,
                                        const std::vector<std::string>& skip = {}) {
    std::size_t compared = 0;
    EXPECT_EQ(l.SensorC.numel(), w.instruments.size());
    for (std::size_t i = 0; i < std::min(l.SensorC.numel(), w.instruments.size()); ++i) {
        const std::vector<std::string> sensors = l.SensorC.cellAt(i).cellTexts();
        std::map<std::string, std::size_t> channels;
        for (const sim::WrittenField& f : w.instruments[i].fields) {
            const auto it = std::find(sensors.begin(), sensors.end(), f.name);
            if (f.physical.empty() || std::find(skip.begin(), skip.end(), f.name) != skip.end())
                continue;
            if (it == sensors.end()) {
                ADD_FAILURE() << "no sensor " << f.name << " in instrument " << i + 1;
                continue;
            }
            const auto s = static_cast<std::size_t>(it - sensors.begin());
            const std::size_t c = channels[f.name]++;
            const auto& got = l.DatC.cellAt(i).cellAt(s).cellAt(c);
            if (got.numel() != f.physical.size()) {
                ADD_FAILURE() << f.name << " channel " << c + 1 << ": " << got.numel()
                              << " values, " << f.physical.size() << " written";
                continue;
            }
            for (std::size_t k = 0; k < f.physical.size(); ++k) {
                const double want = f.physical[k];
                EXPECT_NEAR(got.number(k), want, 1e-9 * std::max(1.0, std::fabs(want)))
                    << f.name << " channel " << c + 1 << " frame " << k + 1;
                ++compared;
            }
        }
    }
    return compared;
}

// The value of instrument i's "TILT_EDITED" entry, empty without one.
inline std::string tiltEdited(const GetLevel1bDataResult& l, std::size_t i) {
    const std::vector<std::string> names = texts(l.ASensorC.cellAt(i));
    const auto at = std::find(names.begin(), names.end(), "TILT_EDITED");
    return at == names.end()
               ? std::string()
               : l.ADatC.cellAt(i).cellAt(static_cast<std::size_t>(at - names.begin())).text();
}

// What the recording holds of the frames each instrument kept from Level 1b to Level 2.
inline sim::WrittenRecording keptFrames(const sim::WrittenRecording& w,
                                        const GetLevel1bDataResult& l1b,
                                        const GetLevel1bDataResult& l2) {
    sim::WrittenRecording out = w;
    for (std::size_t i = 0; i < out.instruments.size() && i < l2.PosFrameC.numel(); ++i) {
        const std::vector<double> before = nums(l1b.PosFrameC.cellAt(i));
        const std::vector<double> after = nums(l2.PosFrameC.cellAt(i));
        std::vector<bool> kept(before.size());
        for (std::size_t k = 0; k < before.size(); ++k)
            kept[k] = std::find(after.begin(), after.end(), before[k]) != after.end();
        const auto pick = [&](auto& values) {
            if (values.size() != kept.size()) return;
            std::size_t n = 0;
            for (std::size_t k = 0; k < kept.size(); ++k)
                if (kept[k]) values[n++] = values[k];
            values.resize(n);
        };
        for (sim::WrittenField& f : out.instruments[i].fields) {
            pick(f.numbers);
            pick(f.texts);
            pick(f.physical);
        }
    }
    return out;
}

}  // namespace kelvara::testing
