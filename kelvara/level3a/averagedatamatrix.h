#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct AveragedatamatrixResult {
    // A cell row: the date tags, the time tags and (with includePressure) the master coordinates
    // of the centre rows, then one row of bin averages per column of data; empty when no bin.
    platform::runtime::Value dataCells;
    double error = 0;  // 1 when no bin was formed
    // Why no bin was formed (with error 1, or after a bin width the depth grid cannot hold):
    // "no depth lies on a multiple of the 1 m bin interval"; empty when bins were formed.
    std::string noBin;
};

// Averages the columns of one stream over windows of rows around bin centres on its master
// coordinate: depth bins ("Pressure", coordMaster in metres, BIN_INTERVAL, BIN_WIDTH and
// DEPTH_RESOLUTION in cm) or time bins ("Time", coordMaster in serial days, TIME_INTERVAL and
// TIME_WIDTH in s). NaN values are left out of a mean; with logTransform the geometric mean of
// the positive values. A depth is a centre when it lies on a multiple of the interval within a
// relative 1e-6, so grid values a rounding error off either side count. Time bins take the
// median step in seconds, rounded to the millisecond the tags carry. A BIN_WIDTH that is no
// whole multiple of DEPTH_RESOLUTION gives an empty result with error 0.
AveragedatamatrixResult averagedatamatrix(const platform::runtime::Value& data,
                                          const platform::runtime::Value& dataDatetag,
                                          const platform::runtime::Value& dataTimetag2,
                                          const platform::runtime::Value& coordMaster,
                                          const std::string& binType, double logTransform,
                                          double includePressure);

}  // namespace kelvara
