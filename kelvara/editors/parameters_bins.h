// The depth resolutions of a parameter set and the bin widths and intervals each allows: the
// texts the popups show (metres) paired with the values a set stores (centimetres). The writer,
// the loader and the resolution popup's callback all read this one table, so a stored value
// always finds its entry again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::parameter_bins {

struct BinList {
    std::vector<std::string> labels;
    std::vector<double> values;
};

struct Resolution {
    std::string label;           // "0.01" ... "0.10"
    double value;                // 1, 2, 5, 10 cm
    BinList widths;              // starts with "0"
    BinList intervals;           // the widths without the leading "0"
    std::size_t presetWidth;     // 1-based entry a new choice of resolution selects
    std::size_t presetInterval;  // the same for the interval
};

// The four resolutions in popup order.
const std::vector<Resolution>& resolutions();
std::vector<std::string> resolutionLabels();
// The 1-based entry whose value equals centimetres; nullopt for a value no entry has.
std::optional<std::size_t> resolutionEntry(double centimetres);
// The 1-based entries of a list whose value equals centimetres exactly (at most one).
std::vector<double> entriesOf(const BinList& list, double centimetres);

}  // namespace kelvara::parameter_bins
