#pragma once

#include <string>

#include "kelvara/levelfile/convertserialdate.h"

namespace kelvara {

// Tags for nRecords records sampled at dataRate per second, the first at the level file's
// "TIME-STAMP". No records give empty columns.
ConvertSerialDateResult createtimedatarate(const std::string& fileName, double nRecords,
                                           double dataRate);

}  // namespace kelvara
