// Multicast Level 4: the casts of one station fitted together. The profiler's Ed and Lu are
// normalised to the surface reference's Es line over time, every wavelength is fitted over all
// casts (outliers rejected, the layer limited to a number of optical depths), extrapolated to
// just below the surface, checked against pure water and carried to the values above it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "kelvara/level2/later_steps.h"
#include "kelvara/multicast/graph_ES_timeseries.h"
#include "kelvara/multicast/graph_profile.h"
#include "kelvara/multicast/norm_time_dialog.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The station's casts (already cut; presV and timeV of every kept record, all casts in order).
// Errors outside the guarded stages are raised to the caller.
MulticastLevel4Result multicast_level4(
    const platform::runtime::Value& indexProfiler, const platform::runtime::Value& indexReference,
    const platform::runtime::Value& fulltagC, const platform::runtime::Value& tagDatC,
    const InstrumentSet& instruments, std::span<const double> presV, std::span<const double> timeV);

// Local functions of the module, declared here for its tests and its benchmark.
namespace multicast {

// The windows a station's run opens, called directly: the normalisation-time dialog and the
// graphs. A test puts stand-ins here to see what they are given and to make them fail.
struct StationWindows {
    std::function<decltype(norm_time_dialog)> normTimeDialog = norm_time_dialog;
    std::function<decltype(graph_ES_timeseries)> esTimeseries = graph_ES_timeseries;
    std::function<decltype(graph_ED_profile)> edProfile = graph_ED_profile;
    std::function<decltype(graph_LU_profile)> luProfile = graph_LU_profile;
};
StationWindows& stationWindows();

// Records × channels, column-major: each channel's records are contiguous.
struct ChannelMatrix {
    std::size_t records = 0, channels = 0;
    std::vector<double> data;
    ChannelMatrix() = default;
    ChannelMatrix(std::size_t r, std::size_t c, double fill = 0)
        : records(r), channels(c), data(r * c, fill) {}
    std::span<double> channel(std::size_t k) { return {data.data() + k * records, records}; }
    std::span<const double> channel(std::size_t k) const {
        return {data.data() + k * records, records};
    }
};

struct DataFilterResult {
    double filtered_K, filtered_logNorm, filtered_SE, filtered_SE_K;
    std::vector<std::size_t> good_points, bad_points;  // positions from 1, ascending
    std::vector<double> HighLine, LowLine, LinePres;   // one value per sample
};

// Rejects the samples outside a band of MC_FILTER_THRESHOLD·√N/10 intercept standard errors
// around the first fit ln(value) = logNorm0 − K·(depth + depth_correction), edges kept, and
// refits the rest. The wavelength and the label are accepted for the callers' sake.
DataFilterResult data_filter(double logNorm0, double SE, std::span<const double> presV,
                             std::span<const double> NormV, double K, double wavelength,
                             std::string_view label, double depth_correction);

// The channel (from 1) that stands for `waveLen`: the one equal to it, else the last one below
// the first one above it (1 when none is below, the last when none is above); 0 for no channels.
std::size_t get_wavelength_index(double waveLen, std::span<const double> waveLenV);

struct GetOpticalDataResult {
    platform::runtime::Value optDataV;     // the sensor's DatC entry: one row per channel
    std::vector<std::string> optWaveLenC;  // its channel ids
    platform::runtime::Value optUnitsC;    // its UnitsC entry
};

// The first sensor of kind `sensorType` on the first instrument (of instrTypeIndex) whose frame
// type is "SHUTTERLIGHT", or, when none is, "LIGHTANCCOMBINED". None: the runtime's index error.
GetOpticalDataResult get_optical_data(const platform::runtime::Value& instrTypeIndex,
                                      const std::string& sensorType,
                                      const InstrumentSet& instruments);

// The results of one quantity's per-wavelength fits, in the order of multicast_Ed_values'
// results (Ed_ or Lu_ before each name there).
struct MulticastValuesResult {
    std::vector<double> K, K_SE, SE, logNorm, Norm0neg, Norm0neg_SEneg, Norm0neg_SEpos;
    std::vector<std::size_t> lower_good_points, lower_bad_points;
    std::vector<double> lower_high_line, lower_low_line, lower_LinePres;
    std::vector<std::size_t> upper_good_points, upper_bad_points;
    std::vector<double> upper_low_line, upper_high_line, upper_LinePres;
    ChannelMatrix cut_presV, cut_NormV;   // the samples of each channel's final fit, then zeros
    std::vector<std::size_t> last_index;  // how many samples of each channel's cut rows count
};

// NormV holds one channel per wavelength (its records in the order of presV); Kw at least one
// value per wavelength. The Lu twin takes the Lu sensor's depth as presV + LU_DIST_SURF.
MulticastValuesResult multicast_Ed_values(std::span<const double> EdWaveLenV,
                                          const ChannelMatrix& EdNormV,
                                          std::span<const double> presV,
                                          std::span<const double> Kw);
MulticastValuesResult multicast_Lu_values(std::span<const double> LuWaveLenV,
                                          const ChannelMatrix& LuNormV,
                                          std::span<const double> presV,
                                          std::span<const double> Kw);

}  // namespace multicast

}  // namespace kelvara
