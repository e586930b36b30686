#pragma once

#include <optional>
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

// One line of a fit table as read_fit scans it: the numbers at its start and whether nothing but
// white space follows them (a row is such a line of two or more numbers).
struct FitLine {
    std::string text;  // without its line feed
    std::vector<double> numbers;
    bool numbersOnly = true;
};
struct FitLines {
    std::string path;  // where the table was found
    std::vector<FitLine> lines;
};
// Every line of the table read_fit would read, in file order; nullopt after read_fit's
// "not found" line when it cannot be opened.
std::optional<FitLines> read_fit_lines(const std::string& file_name);

}  // namespace kelvara
