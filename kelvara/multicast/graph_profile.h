#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The quality-control graphs of the surface extrapolation for one wavelength: the normalised Ed
// (or Lu) of all casts against pressure on a logarithmic value axis, with the samples the
// outlier filter kept (blue plus signs) and rejected (red crosses), the filter band (red dots),
// the fitted exponential profile (green dots), for Ed the extrapolated surface value (magenta
// circle), and text boxes with the counts, 1/K and K. Sample matrices hold one row per wavelength
// of `waveLenV`; `good_points` and `bad_points` are column numbers (from 1) in the plotted row.
// With MC_DATA_FILTER "OFF" the first `last_*_index` samples are drawn, all blue. A K that is
// NaN or 0 draws no fit and counts every good point as rejected. The new window is appended to
// the global MC_GRAPH_FIGURES; errors (an index outside the data) reach the caller. Inputs 9 to
// 12 (Lu: 8 to 11) are accepted and not read.
void graph_ED_profile(
    const platform::runtime::Value& raw_file_name, const platform::runtime::Value& waveLen,
    const platform::runtime::Value& presV, const platform::runtime::Value& correctedEdV,
    const platform::runtime::Value& waveLenV, const platform::runtime::Value& K,
    const platform::runtime::Value& EdNorm0, const platform::runtime::Value& EsEdRatio,
    const platform::runtime::Value& last_Ed_index, const platform::runtime::Value& good_points,
    const platform::runtime::Value& bad_points, const platform::runtime::Value& LowLineEd,
    const platform::runtime::Value& HighLineEd, const platform::runtime::Value& LinePres);
void graph_LU_profile(
    const platform::runtime::Value& raw_file_name, const platform::runtime::Value& waveLen,
    const platform::runtime::Value& presV, const platform::runtime::Value& correctedLuV,
    const platform::runtime::Value& waveLenV, const platform::runtime::Value& K,
    const platform::runtime::Value& Lu0, const platform::runtime::Value& last_Lu_index,
    const platform::runtime::Value& good_points, const platform::runtime::Value& bad_points,
    const platform::runtime::Value& LowLineLu, const platform::runtime::Value& HighLineLu,
    const platform::runtime::Value& LinePres);

}  // namespace kelvara
