/*
 * Rewrites unit texts into the archive's spellings through a lookup table. seabassUnits cuts a
 * comma-separated list and passes each entry to seabassUnit, which cleans the text, looks it up
 * without regard to case and falls back to the cleaned text.
 */
#include "kelvara/export/seabass_units.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kelvara {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Spellings met in calibration files and level files (compared without case) and the archive's
// spelling of each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kSpellings{{
    {"c", "degreesC"},
    {"degc", "degreesC"},
    {"deg c", "degreesC"},
    {"degrees c", "degreesC"},
    {"degreesc", "degreesC"},
    {"celsius", "degreesC"},
    {"m/sec", "m/s"},
    {"m/s", "m/s"},
    {"meters/second", "m/s"},
    {"deg", "degrees"},
    {"degree", "degrees"},
    {"degrees", "degrees"},
    {"meters", "m"},
    {"metres", "m"},
    // The archive writes conductivity in mmho/cm, which is mS/cm by another name.
    {"ms/cm", "mmho/cm"},
    {"mmho/cm", "mmho/cm"},
    {"mmhos/cm", "mmho/cm"},
    {"psu", "PSU"},
    {"uw/cm^2/nm", "uW/cm^2/nm"},
    {"uw/cm^2/nm/sr", "uW/cm^2/nm/sr"},
    {"/m", "1/m"},
    {"m^-1", "1/m"},
    {"1/m", "1/m"},
    {"1/m/sr", "1/m/sr"},
    {"ntu", "NTU"},
    {"ug/l", "ug/l"},
    {"dbar", "dbar"},
    {"none", "none"},
}};

}  // namespace

std::string seabassUnit(std::string_view unit) {
    std::string text;
    // Quotation marks go before the blanks are trimmed, so blanks inside the quotes are trimmed
    // too: "' C '" is looked up as "c".
    for (char c : unit)
        if (c != '\'') text += c;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "none";
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Only the lookup key is lowered; a unit not in the table keeps its own upper and lower case.
    const std::string key = lowered(text);
    const auto known = std::find_if(kSpellings.begin(), kSpellings.end(),
                                    [&](const auto& s) { return s.first == key; });
    return known == kSpellings.end() ? text : std::string(known->second);
}

std::string seabassUnits(std::string_view units, std::string_view fields) {
    // With columns named but no units, the loop still runs once and gives "none".
    if (fields.empty() && units.empty()) return {};
    std::string out;
    // Every comma opens another entry, even an empty one, so positions stay aligned with the
    // columns: "'C',,m/sec" becomes "degreesC,none,m/s", and a trailing comma adds a last "none".
    for (std::size_t start = 0;;) {
        const std::size_t comma = units.find(',', start);
        if (start > 0) out += ',';
        out += seabassUnit(
            units.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

}  // namespace kelvara
