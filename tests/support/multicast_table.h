// Reads the multicast Level 4 ASCII table ("MC_L4.dat") as a person reading it would.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::testing {

// One block of the table: the values under the label (which may be followed by its unit); none
// when the label is missing.
inline std::vector<double> tableBlock(const std::filesystem::path& file, const std::string& label) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label, 0) != 0 ||
            (line.size() > label.size() && line[label.size()] != ' ' && line[label.size()] != '\t'))
            continue;
        std::string waves, values;
        std::getline(in, waves);
        std::getline(in, values);
        std::istringstream s(values);
        std::vector<double> out;
        for (double v; s >> v;) out.push_back(v);
        return out;
    }
    return {};
}

}  // namespace kelvara::testing
