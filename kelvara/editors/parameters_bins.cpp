/*
 * Pairs the popup texts in metres with the centimetre values a set stores, and finds the popup
 * entry for a stored value. resolutions() builds the table through make() on its first call, and
 * the lookups read that table or a list handed to them. Entry numbers count from 1, while the
 * vectors behind them count from 0.
 */
#include "kelvara/editors/parameters_bins.h"

namespace kelvara::parameter_bins {

namespace {

// Labels are written out rather than formatted from the values: the texts are what users have
// always seen, and no rounding can make a label and its value disagree.
Resolution make(std::string label, double value, std::vector<std::string> widthLabels,
                std::vector<double> widthValues, std::size_t presetWidth,
                std::size_t presetInterval) {
    BinList widths{std::move(widthLabels), std::move(widthValues)};
    // Both lists need at least one element, since begin() + 1 steps over the leading zero.
    // Interval entry k is therefore width entry k + 1: at 0.02, 10 cm is width 6 but interval 5.
    // The copies must be taken before widths is moved from below.
    BinList intervals{std::vector<std::string>(widths.labels.begin() + 1, widths.labels.end()),
                      std::vector<double>(widths.values.begin() + 1, widths.values.end())};
    return {std::move(label),     value,       std::move(widths),
            std::move(intervals), presetWidth, presetInterval};
}

}  // namespace

const std::vector<Resolution>& resolutions() {
    // The last two arguments of each row are the presets: for 0.01, width 11 is 0.10 and interval
    // 5 is 0.05.
    static const std::vector<Resolution> table = {
        make("0.01", 1, {"0",    "0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.07",
                         "0.08", "0.09", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60",
                         "0.70", "0.80", "0.90", "1.00", "1.50", "2.00"},
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 150, 200}, 11,
             5),
        make("0.02", 2,
             {"0", "0.02", "0.04", "0.06", "0.08", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60",
              "0.70", "0.80", "0.90", "1.00", "1.40", "1.60", "2.00"},
             {0, 2, 4, 6, 8, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 140, 160, 200}, 7, 5),
        make(
            "0.05", 5,
            {"0",    "0.05", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80",
             "0.90", "1.00", "1.50", "2.00", "2.50", "3.00", "3.50", "4.00", "4.50", "5.00"},
            {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 150, 200, 250, 300, 350, 400, 450, 500},
            8, 4),
        make("0.10", 10,
             {"0",    "0.10", "0.20", "0.30", "0.40", "0.50", "1.00", "1.50", "2.00", "2.50",
              "3.00", "3.50", "4.00", "4.50", "5.00", "6.00", "7.00", "8.00", "9.00", "10.00"},
             {0,   10,  20,  30,  40,  50,  100, 150, 200, 250,
              300, 350, 400, 450, 500, 600, 700, 800, 900, 1000},
             6, 6),
    };
    return table;
}

std::vector<std::string> resolutionLabels() {
    std::vector<std::string> labels;
    for (const auto& r : resolutions()) labels.push_back(r.label);
    return labels;
}

std::optional<std::size_t> resolutionEntry(double centimetres) {
    const auto& table = resolutions();
    // Exact comparison suits whole centimetres, which a double holds without rounding: 5 gives
    // entry 3, and 3 gives nullopt.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].value == centimetres) return i + 1;
    return std::nullopt;
}

// A value the list lacks gives an empty vector.
std::vector<double> entriesOf(const BinList& list, double centimetres) {
    std::vector<double> entries;
    for (std::size_t i = 0; i < list.values.size(); ++i)
        if (list.values[i] == centimetres) entries.push_back(static_cast<double>(i + 1));
    return entries;
}

}  // namespace kelvara::parameter_bins
