#pragma once

#include <string>
#include <vector>

namespace kelvara {

struct ReadFitResult {
    double error = 1;       // 1 when the file could not be opened, 0 when it was read
    std::vector<double> x;  // first number of every table row, in file order
    std::vector<double> y;  // second number of the same rows
};

// Reads a two-column numeric table: a line of two or more numbers and nothing else is a row
// (numbers after the second are ignored); every other line is skipped. A plain name is looked for
// in the Kelvara directory; "readfit: file <path> not found" when it cannot be opened.
ReadFitResult read_fit(const std::string& file_name);

}  // namespace kelvara
