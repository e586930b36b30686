// A table of a level file as `hdp dumpvd` lists it, for tests that read files with an outside
// tool.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace kelvara::testing {

// A table as `hdp dumpvd` lists it: field names, their "Units" and one column per field.
struct DumpedTable {
    std::vector<std::string> fields;
    std::vector<std::string> units;
    std::vector<std::vector<double>> columns;
    std::size_t records = 0;
};

inline std::string between(const std::string& text, const std::string& before,
                           const std::string& after, std::size_t from = 0) {
    const auto a = text.find(before, from);
    if (a == std::string::npos) return {};
    const auto b = text.find(after, a + before.size());
    return b == std::string::npos ? std::string()
                                  : text.substr(a + before.size(), b - a - before.size());
}

inline DumpedTable dumpTable(const std::filesystem::path& file, const std::string& name) {
    DumpedTable t;
    const std::string out = runProgram(onPath("hdp"), {"dumpvd", "-n", name, file.string()}).output;
    if (between(out, "name = ", ";") != name) return t;
    t.records = std::strtoul(between(out, "number of records = ", ";").c_str(), nullptr, 10);
    std::istringstream names(between(out, "fields = [", "];"));
    // hdp wraps a long list onto indented lines.
    for (std::string f; std::getline(names, f, ',');)
        t.fields.push_back(f.substr(f.find_first_not_of(" \t\n")));
    // Each "Units" value is listed with a blank after every character.
    for (auto at = out.find("name=Units"); at != std::string::npos;
         at = out.find("name=Units", at + 1)) {
        const auto line = out.find('\n', at) + 1;
        const std::string spaced = out.substr(line, out.find('\n', line) - line);
        std::string unit;
        for (std::size_t k = spaced.find_first_not_of("\t "); k < spaced.size(); k += 2)
            unit += spaced[k];
        t.units.push_back(unit);
    }
    std::vector<double> values;
    std::istringstream data(out.substr(out.find("Loc.") + 1));
    std::string line;
    std::getline(data, line);
    while (std::getline(data, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;  // the location
        while (words >> word)
            if (word != ";") values.push_back(std::strtod(word.c_str(), nullptr));
    }
    const std::size_t n = t.records, m = t.fields.size();
    if (values.size() != n * m) return t;
    // Without interlace the fields follow one another; interlaced, the records do.
    const bool byField = out.find("NO_INTERLACE") != std::string::npos;
    t.columns.assign(m, std::vector<double>(n));
    for (std::size_t f = 0; f < m; ++f)
        for (std::size_t r = 0; r < n; ++r)
            t.columns[f][r] = byField ? values[f * n + r] : values[r * m + f];
    return t;
}

}  // namespace kelvara::testing
