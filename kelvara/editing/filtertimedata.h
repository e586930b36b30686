#pragma once

#include <span>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct FilterTimeDataResult {
    platform::runtime::Value dataTimetag2;
    platform::runtime::Value dataDatetag;
    platform::runtime::Value index;  // removed input positions, from 1, ascending
    std::vector<double> serialDate;  // of each kept record, as generateserialdate gives it
};

// Drops records with a NaN tag, then, in one pass, every record not later than its immediate
// predecessor among the NaN-free records.
FilterTimeDataResult filtertimedata(const platform::runtime::Value& dataTimetag2,
                                    const platform::runtime::Value& dataDatetag);
// The same for tags whose serial dates are known already (one per pair of tags, as
// generateserialdate gives them).
FilterTimeDataResult filtertimedata(const platform::runtime::Value& dataTimetag2,
                                    const platform::runtime::Value& dataDatetag,
                                    std::span<const double> tagSerialDates);

}  // namespace kelvara
