#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The level cells of a Level 1b file, in the reader's result order.
struct GetLevel1bDataResult {
    platform::runtime::Value fulltagC, tagDatC, SensorC, ExtC, UnitsC, DatC, PosFrameC,
        Instrument_TypeC, ASensorC, ADatC;
    double error = 0;  // 1 after a failure (each printed)
};

// Reads the Level 1b file dpath + file_name (plainly joined) into the level cells, skipping
// instrument groups named "NONE".
// With `deferLongColumns`, the long channels are read only when first needed (see
// hdf4::deferLongColumns): a step that cuts a record before it looks at most of its channels holds
// only what it keeps.
GetLevel1bDataResult get_level1b_data(const std::string& dpath, const std::string& file_name,
                                      bool deferLongColumns = false);

}  // namespace kelvara
