/*
 * Writes one station's fits as a SeaBASS table with a row per wavelength, and registers the writer
 * for calls by name. One list of column descriptions drives two passes: the first checks the
 * lengths, the second formats the rows, so no row is built before all columns are known to be long
 * enough. That list must keep the order of the field and unit legends given to the header. The
 * fits are not changed; unusable values are replaced while a row is formatted.
 */
#include "kelvara/multicast/multicast_write_seabass.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "kelvara/export/seabass_write_header.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace ex = level2s_export;
using platform::runtime::Value;

namespace {

constexpr const char* kWho = "multicast_write_seabass";

// Fourteen names, matched by position with fourteen units and with the wavelength plus the
// thirteen entries of columns. A quantity added or moved in one place must be added or moved in
// all three. Lw-SE stands before Lw+SE here, the reverse of the ASCII table.
const char* const kFields =
    "wavelength,Es,Kl,Kl_SE,Kd,Kd_SE,Lu(0-),Ed(0-),Lw,Lw-SE,Lw+SE,Ed(0+),F0,Lwn";
const char* const kUnits =
    "nm,uW/cm^2/nm,1/m,1/m,1/m,1/m,uW/cm^2/nm/sr,uW/cm^2/nm,uW/cm^2/nm/sr,uW/cm^2/nm/sr,"
    "uW/cm^2/nm/sr,uW/cm^2/nm,uW/cm^2/nm,uW/cm^2/nm/sr";

struct Column {
    const char* quantity;
    const std::vector<double>* values;
    // Not set for the K columns, so a slope of -0.02 is written as it is, while -0.02 in Lu(0-)
    // becomes missing.
    bool radiometric;  // a negative value is impossible and written as missing too
    bool mayBeAbsent;  // empty: not obtained, every row missing
};

}  // namespace

int multicast_write_seabass(const std::string& directory, const std::string& sbass_fname,
                            const Value& fulltagC, const Value& tagDatC,
                            const MulticastLevel4Result& fits, const HeaderClock& clock) {
    const std::filesystem::path folder = std::filesystem::path(directory) / "SeaBASS Files";
    ex::ensureFolder(folder);
    platform::runtime::printLine("(Level 4) Writing SeaBASS File: " + sbass_fname);
    auto file = ex::openExport(
        folder, sbass_fname,
        "multicast_write_seabass: Unable to open a new SeaBASS ascii file to write to.");
    if (!file) return 1;

    // In row order, after the wavelength.
    const Column columns[] = {{"AvgEs", &fits.EsAvg, false, true},
                              {"LuK", &fits.LuK, false, false},
                              {"LuK_SE", &fits.LuK_SE, false, false},
                              {"EdK", &fits.EdK, false, false},
                              {"EdK_SE", &fits.EdK_SE, false, false},
                              {"Lu0neg", &fits.Lu0neg, true, false},
                              {"Ed0neg", &fits.Ed0neg, true, false},
                              {"LuLw", &fits.LuLw, true, false},
                              {"LuLw_SEneg", &fits.LuLw_SEneg, false, false},
                              {"LuLw_SEpos", &fits.LuLw_SEpos, false, false},
                              {"Ed0pos", &fits.Ed0pos, true, false},
                              {"SolIrrad", &fits.SolIrradAvg, false, false},
                              {"Lwn", &fits.Lwn, true, true}};
    // These are views into the vectors of fits, not copies, in the same order as columns, so one
    // index serves both.
    std::vector<std::span<const double>> values;
    for (const Column& c : columns) values.push_back(*c.values);
    const std::vector<double>& wavelengths = fits.OptWaveLenV;
    const std::size_t N = wavelengths.size();

    // Every column is a surface value (Es, and the profiles carried to just below the surface).
    seabass_write_header(file->stream(), fulltagC, tagDatC, kFields, kUnits, Value(1.0), "4", 0.0,
                         clock);

    const std::string target = file->target().string();
    std::string rows;
    for (std::size_t c = 0; c < values.size(); ++c) {
        // Only an empty vector counts as absent: with seven wavelengths, an Lwn of no values
        // passes and an Lwn of six stops the writer. SolIrrad may not be absent, so an empty one
        // stops it too.
        const bool absent = columns[c].mayBeAbsent && values[c].empty();
        if (!absent && values[c].size() < N) {
            platform::runtime::printLine(multicast_writer::stopLine(
                kWho, target,
                multicast_writer::shortVector(columns[c].quantity, values[c].size(), N)));
            return 1;
        }
    }
    // F0 and Lwn are missing where there is no solar irradiance; the line says why.
    multicast_writer::withoutSolarIrradiance(kWho, target, wavelengths, fits.SolIrradAvg);
    for (std::size_t i = 0; i < N; ++i) {
        ex::appendFixed(rows, ex::missingIfNaN(wavelengths[i]), 2);
        for (std::size_t c = 0; c < values.size(); ++c) {
            rows += ',';
            // Only EsAvg and Lwn can be empty here, because the check above has stopped the writer
            // for any other empty column when there are rows to write.
            if (values[c].empty()) {
                ex::appendFixed(rows, -999.0, 8);
                continue;
            }
            const double v = values[c][i];
            ex::appendFixed(
                rows, columns[c].radiometric ? ex::missingRadiance(v) : ex::missingIfNaN(v), 8);
        }
        rows += '\n';
    }
    file->stream() << rows;
    return ex::keepExport(*file, kWho) ? 0 : 1;
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void multicast_write_seabass() {
    multicast_writer::registerWriter("multicast_write_seabass", 37,
                                     kelvara::multicast_write_seabass);
}
}  // namespace entries

}  // namespace kelvara
