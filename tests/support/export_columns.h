// The columns of an export file as a person or an archive's checker reads them: the names a
// header gives, the units it gives, and how many values each data row holds.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::testing {

// One table of an export: its column names, its units (one per column that states one) and the
// number of values in each data row. A SeaBASS file and a Level 2s or 3a ASCII table hold one
// table; a Level 4 ASCII file holds one per block, whose label line states each column's unit in
// parentheses ("K_LU (/m)").
struct ExportTable {
    std::vector<std::string> fields;
    std::vector<std::string> units;
    std::vector<std::string> wavelengths;  // the ASCII tables' third description line
    std::vector<std::size_t> rowWidths;
};

inline std::vector<std::string> splitAt(const std::string& text, char by) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, by);) out.push_back(w);
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

// The cells of a tab-separated line, without the empty one a final tab leaves.
inline std::vector<std::string> tabCells(const std::string& line) {
    std::vector<std::string> cells = splitAt(line, '\t');
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

inline std::vector<std::string> fileLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// A SeaBASS file: "/fields=" and "/units=" of its header, the rows after "/end_header".
inline ExportTable seabassTable(const std::filesystem::path& file) {
    ExportTable t;
    bool data = false;
    for (const std::string& l : fileLines(file)) {
        if (data) {
            t.rowWidths.push_back(splitAt(l, ',').size());
        } else if (l.starts_with("/fields=")) {
            t.fields = splitAt(l.substr(8), ',');
        } else if (l.starts_with("/units=")) {
            t.units = splitAt(l.substr(7), ',');
        } else if (l == "/end_header") {
            data = true;
        }
    }
    return t;
}

// An ASCII export: after the header lines and the empty line, either the three description
// lines of a Level 2s or 3a table (names, units, wavelengths) and its rows, or Level 4 blocks
// (a label line, a name line and rows, blocks apart by empty lines).
inline std::vector<ExportTable> asciiTables(const std::filesystem::path& file) {
    const std::vector<std::string> lines = fileLines(file);
    std::size_t k = 0;
    while (k < lines.size() && !lines[k].empty()) ++k;
    std::vector<ExportTable> tables;
    while (k < lines.size()) {
        while (k < lines.size() && lines[k].empty()) ++k;
        if (k >= lines.size()) break;
        ExportTable t;
        const std::vector<std::string> first = tabCells(lines[k++]);
        if (first.empty() || first[0].find(" (") == std::string::npos) {
            t.fields = first;
            if (k < lines.size()) t.units = tabCells(lines[k++]);
            if (k < lines.size()) t.wavelengths = tabCells(lines[k++]);
        } else {
            for (const std::string& label : first) {
                const auto open = label.find(" ("), close = label.rfind(')');
                if (open != std::string::npos && close != std::string::npos && close > open)
                    t.units.push_back(label.substr(open + 2, close - open - 2));
            }
            if (k < lines.size()) t.fields = tabCells(lines[k++]);
        }
        while (k < lines.size() && !lines[k].empty())
            t.rowWidths.push_back(tabCells(lines[k++]).size());
        tables.push_back(std::move(t));
    }
    return tables;
}

}  // namespace kelvara::testing
