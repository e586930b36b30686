// What the byte-identity tests share: a checksum of bytes, a root path masked in a text, and the
// listing of recorded checksums read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

// FNV-1a, 64 bits: enough to tell a changed byte, and the same on every machine.
inline std::string checksum(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "<what> <checksum>" lines, '#' lines left out.
inline std::map<std::string, std::string> readListing(const std::filesystem::path& file) {
    std::map<std::string, std::string> entries;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        entries[line.substr(0, space)] = line.substr(space + 1);
    }
    return entries;
}

// Writes the listing to `file` under a heading line.
inline void writeListing(const std::filesystem::path& file, const std::string& heading,
                         const std::map<std::string, std::string>& listing) {
    std::ofstream out(file);
    out << "# " << heading << "\n";
    for (const auto& [what, sum] : listing) out << what << " " << sum << "\n";
}

// What differs between a recorded listing and one made now, an entry a line.
inline std::vector<std::string> differences(const std::map<std::string, std::string>& recorded,
                                            const std::map<std::string, std::string>& now) {
    std::vector<std::string> out;
    for (const auto& [what, sum] : recorded) {
        const auto n = now.find(what);
        if (n == now.end())
            out.push_back(what + ": missing now");
        else if (n->second != sum)
            out.push_back(what + ": " + sum + " recorded, " + n->second + " now");
    }
    for (const auto& [what, sum] : now)
        if (!recorded.count(what)) out.push_back(what + ": new");
    return out;
}

}  // namespace kelvara::testing
