/*
 * Reads a solar spectrum table into two parallel vectors and offers the reader as an entry point.
 * The text is first scanned into one flat list of numbers, which is then checked as a whole; only
 * a list that passes is split into pairs, so a refused file never gives a partial spectrum. A
 * missing file is only reported on the console, while an unreadable or damaged one is also noted
 * as a refused table. Nothing is kept between calls.
 */
#include "kelvara/level4/load_et_irradiance.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "kelvara/level4/kelvara_directory.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/table_file.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The numbers at the start of the text, as "%f" applied as often as it matches reads them, each
// with the line it stands on, and where the scan stopped.
struct Scan {
    std::vector<double> numbers;
    std::vector<std::size_t> lines;  // from 1
    std::size_t stop = 0;            // offset of the first text that is no number
};

Scan leadingNumbers(const std::string& text) {
    Scan s;
    const char* const begin = text.c_str();
    const char* p = begin;
    std::size_t line = 1;
    while (true) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) line += *p++ == '\n';
        char* next = nullptr;
        const double v = std::strtod(p, &next);
        // strtod leaves next at p both at the end of the text and at a word. White space is
        // skipped beforehand, so stop falls short of the text's size only when something
        // unreadable remains.
        if (next == p) break;
        s.numbers.push_back(v);
        s.lines.push_back(line);
        p = next;
    }
    s.stop = static_cast<std::size_t>(p - begin);
    return s;
}

std::string number(double v) {
    return platform::runtime::num2str(v);
}

// What is wrong with the numbers as (wavelength, irradiance) pairs in ascending wavelength, or
// nothing.
std::optional<std::string> damage(const std::string& text, const Scan& s) {
    // This test comes first because the numbers after a stray word were never read, so their count
    // would mean nothing.
    if (s.stop < text.size()) {
        // The whole word the scan stopped in, as the user wrote it.
        const std::size_t before = text.find_last_of(" \t\r\n", s.stop);
        // In "400 1.5x" the scan stops at offset 7, the x; going back to the space at 3 gives the
        // whole word "1.5x".
        const std::size_t begin = before == std::string::npos ? 0 : before + 1;
        // For the last word of the text this is npos, and substr then cuts at the end of the text.
        const std::size_t end = text.find_first_of(" \t\r\n", s.stop);
        const auto line = std::count(text.begin(), text.begin() + static_cast<long>(s.stop), '\n');
        return "line " + std::to_string(line + 1) + " holds \"" + text.substr(begin, end - begin) +
               "\" where a number belongs";
    }
    // An even count also keeps k + 1 in range in the loop below.
    if (s.numbers.size() % 2 != 0)
        return "it holds " + std::to_string(s.numbers.size()) +
               " numbers, so the last wavelength has no irradiance";
    for (std::size_t k = 0; k < s.numbers.size(); k += 2) {
        const double w = s.numbers[k], e = s.numbers[k + 1];
        // The line of the wavelength, even when its irradiance stands on the next one.
        const std::string where = "line " + std::to_string(s.lines[k]);
        // strtod also accepts "inf" and "nan", so these get past the scan and are caught here.
        if (!(std::isfinite(w) && w > 0))
            return where + ": the wavelength " + number(w) + " is not a positive number";
        // The comparison is strict, so a repeated wavelength is refused too.
        if (k > 0 && !(w > s.numbers[k - 2]))
            return where + ": wavelength " + number(w) + " nm follows " + number(s.numbers[k - 2]) +
                   " nm; wavelengths must ascend";
        if (!(std::isfinite(e) && e > 0))
            return where + ": the irradiance at " + number(w) + " nm is " + number(e) +
                   ", not a positive number";
    }
    return std::nullopt;
}

}  // namespace

LoadEtIrradianceResult load_et_irradiance() {
    const Value& spec = platform::runtime::getGlobal("ET_SOLARSPEC");
    // A value that is not text, such as the number 9, selects solar10.dat.
    const std::string file_name =
        spec.isChar() && spec.text() == "09" ? "solar09.dat" : "solar10.dat";
    LoadEtIrradianceResult r;
    const std::string path = kelvaraDirectoryFile(file_name);
    const platform::runtime::TableFile table = platform::runtime::readTableFile(path);
    using State = platform::runtime::TableFile::State;
    if (table.state == State::Missing) {
        platform::runtime::printLine("load_et_irradiance: Make sure " + file_name +
                                     " is in the Kelvara directory");
        return r;
    }
    if (table.state == State::Refused) {
        platform::runtime::printLine("load_et_irradiance: cannot read " + path + ": " +
                                     table.reason);
        platform::runtime::noteRefusedTable(file_name);
        return r;
    }
    const std::string& text = table.text;
    const Scan scan = leadingNumbers(text);
    // An empty or blank table needs its own reason below, as damage() finds no fault with zero
    // numbers. One that starts with a word prints this line and then damage()'s reason.
    if (scan.numbers.empty())
        platform::runtime::printLine(
            "load_et_irradiance : could not load mean extraterrestrial irradiance file");
    // A table the products cannot trust is not loaded: they are skipped, and the run says so.
    const std::optional<std::string> what = scan.numbers.empty() && scan.stop == text.size()
                                                ? std::optional<std::string>("it holds no number")
                                                : damage(text, scan);
    if (what) {
        platform::runtime::printLine("load_et_irradiance: " + path + " is damaged: " + *what);
        platform::runtime::noteRefusedTable(file_name);
        return r;
    }
    for (std::size_t k = 0; k < scan.numbers.size(); k += 2) {
        r.solarwlV.push_back(scan.numbers[k]);
        r.SE.push_back(scan.numbers[k + 1]);
    }
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

Value columnOrEmpty(const std::vector<double>& v) {
    return v.empty() ? Value() : Value::column(v);
}

void registerLoadEtIrradiance() {
    platform::runtime::registerEntryPoint({
        "load_et_irradiance",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 0);
            const LoadEtIrradianceResult r = load_et_irradiance();
            return {columnOrEmpty(r.solarwlV), columnOrEmpty(r.SE)};
        },
        0,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Only registers the entry point; the table is read when that entry point is called.
void load_et_irradiance() {
    registerLoadEtIrradiance();
}
}  // namespace entries

}  // namespace kelvara
