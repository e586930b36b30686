/*
 * Accepts a coefficient table only when its rows form an unbroken 1 nm grid starting at 350 nm.
 * The loader reads the lines, and one checking pass both tests them and collects the rows,
 * stopping at the first fault. A refused table is reported on the console, noted for the run and
 * returned without rows.
 */
#include "kelvara/level4/morel_tables.h"

#include <cmath>
#include <optional>

#include "kelvara/level4/read_fit.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace {

constexpr double kFirstNm = 350;
constexpr double kLastNm = 700;
// The inversion reads chi and e at 490 and 520 nm; shorter chi and e tables are ramped to Kw's.
constexpr double kShortestNm = 520;

std::string nm(double wavelength) {
    return platform::runtime::num2str(wavelength) + " nm";
}

// What is wrong with the lines as a table of the model, or nothing; the rows go to `t`.
std::optional<std::string> damage(const FitLines& table, bool fullRange, MorelTable& t) {
    for (std::size_t k = 0; k < table.lines.size(); ++k) {
        const FitLine& l = table.lines[k];
        const std::string where = "line " + std::to_string(k + 1);
        const bool blank = l.numbersOnly && l.numbers.empty();
        if (blank) continue;
        // Lines before the first row are its headings.
        if (!l.numbersOnly && t.wavelengths.empty()) continue;
        if (!l.numbersOnly || l.numbers.size() != 2)
            return where + " holds \"" + platform::runtime::strtrim(l.text) +
                   "\", not a wavelength and a value";
        const double w = l.numbers[0], v = l.numbers[1];
        // Row k therefore holds 350 + k nm, so 490 nm sits at position 140 in each loaded table.
        // The chlorophyll profile relies on this when it uses one position for Kw, chi and e.
        const double expected = t.wavelengths.empty() ? kFirstNm : t.wavelengths.back() + 1;
        // Whole numbers compare exactly as doubles. After 351 only 352 passes, so a gap (353) and
        // a repeat (351) are both refused.
        if (w != expected)
            return where + ": wavelength " + nm(w) +
                   (t.wavelengths.empty()
                        ? " begins the table, which starts at " + nm(kFirstNm)
                        : " follows " + nm(t.wavelengths.back()) + "; rows are 1 nm apart");
        if (w > kLastNm) return where + ": wavelength " + nm(w) + " lies past " + nm(kLastNm);
        // Zero is refused as well, because the inversion divides by chi and by e.
        if (!(std::isfinite(v) && v > 0))
            return where + ": the value at " + nm(w) + " is " + platform::runtime::num2str(v) +
                   ", not a positive number";
        t.wavelengths.push_back(w);
        t.values.push_back(v);
    }
    if (t.wavelengths.empty()) return std::string("it holds no row of a wavelength and a value");
    const double last = fullRange ? kLastNm : kShortestNm;
    if (t.wavelengths.back() < last)
        return "its rows end at " + nm(t.wavelengths.back()) + ", before " + nm(last);
    return std::nullopt;
}

}  // namespace

MorelTable load_morel_table(const std::string& file_name) {
    MorelTable t;
    const std::optional<FitLines> table = read_fit_lines(file_name);
    if (!table) return t;
    const bool isKw = platform::runtime::strcmpiText(file_name, "MOR2001KW.FIT");
    if (const std::optional<std::string> what = damage(*table, isKw, t)) {
        platform::runtime::printLine("load_morel_table: " + table->path + " is damaged: " + *what);
        platform::runtime::noteRefusedTable(file_name);
        // Rows read before the fault are already in `t`, so a fresh record is returned instead.
        return MorelTable{MorelTable::State::Damaged, {}, {}};
    }
    t.state = MorelTable::State::Loaded;
    return t;
}

}  // namespace kelvara
