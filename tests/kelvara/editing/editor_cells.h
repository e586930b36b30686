// What the editors' tests add to the level cells of cells_of.h: the header tags, and the
// ancillary entries read back.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"
#include "tests/kelvara/editing/cells_of.h"
#include "tests/support/value_lists.h"

namespace kelvara::testing {

struct LevelCells : test::Cells {
    platform::runtime::Value fulltagC = platform::runtime::Value::cellstrRow({"Cruise-ID"});
    platform::runtime::Value tagDatC = platform::runtime::Value::cellstrRow({"C1"});
    explicit LevelCells(const std::vector<test::Instrument>& instruments)
        : test::Cells(test::cellsOf(instruments)) {}
};

// Instrument i's ancillary entries as "name=value" texts.
inline std::vector<std::string> ancillaryOf(const platform::runtime::Value& ASensorC,
                                            const platform::runtime::Value& ADatC, std::size_t i) {
    std::vector<std::string> out;
    const std::vector<std::string> names = texts(ASensorC.cellAt(i));
    const std::vector<std::string> values = texts(ADatC.cellAt(i));
    for (std::size_t k = 0; k < names.size(); ++k)
        out.push_back(names[k] + "=" + (k < values.size() ? values[k] : "<missing>"));
    return out;
}

inline std::vector<double> range(double first, double last, double step = 1) {
    std::vector<double> out;
    for (double x = first; x <= last + 1e-9; x += step) out.push_back(x);
    return out;
}

}  // namespace kelvara::testing
