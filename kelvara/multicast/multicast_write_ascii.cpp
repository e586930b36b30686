/*
 * Turns one station's fits into a text table with a block for each quantity, and registers the
 * writer for calls by name. The writer opens the export, writes the tag header, cleans its own
 * copies of the vectors, then lists the blocks and renders them into one string. That string
 * reaches the stream only when each block has a label and enough values, and the call succeeds
 * only through keepExport. Missing solar irradiances are noted before the cleaning, which would
 * turn their NaN into 0.
 */
#include "kelvara/multicast/multicast_write_ascii.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "kelvara/export/set_seabass_headers.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace ex = level2s_export;
using platform::runtime::Value;

namespace {

constexpr const char* kWho = "multicast_write_ascii";

// NaN needs its own test: comparisons with it are false, so v < 0 alone would let it through.
bool impossible(double v) {
    return std::isnan(v) || v < 0;
}

void cleanOwn(std::vector<double>& v) {
    for (double& x : v)
        if (impossible(x)) x = 0;
}

// The columns where `key` is impossible become 0 in every vector of its group. A vector shorter
// than the column is not lengthened (an absent Lwn stays absent).
void cleanGroup(const std::vector<double>& key, const std::vector<std::vector<double>*>& group) {
    // Positions are collected before anything is zeroed, since the callers put the key itself in
    // the group. With key {0.1, -0.2, NaN}, positions 1 and 2 are cleared in the whole group, even
    // where a member's own value is valid.
    std::vector<std::size_t> bad;
    for (std::size_t k = 0; k < key.size(); ++k)
        if (impossible(key[k])) bad.push_back(k);
    for (std::vector<double>* v : group)
        for (std::size_t k : bad)
            if (k < v->size()) (*v)[k] = 0;
}

// The first unit of the irradiance channels.
// The unit as a label shows it: without the quotes a calibration file puts around it.
std::optional<std::string> firstUnit(const Value& UnitsOpt) {
    // A cell gives its first entry, which then labels the upwelling blocks too; a bare text is
    // used whole. Anything else counts as no unit.
    if (UnitsOpt.isCell()) {
        if (UnitsOpt.isEmpty()) return std::nullopt;
        return ex::withoutQuotes(headerText(UnitsOpt.cellAt(0)));
    }
    if (UnitsOpt.isText() && !UnitsOpt.isEmpty()) return ex::withoutQuotes(UnitsOpt.text());
    return std::nullopt;
}

void writeHeader(std::ostream& out, const Value& fulltagC, const Value& tagDatC,
                 const HeaderClock& clock) {
    for (std::size_t i = 0; i < fulltagC.numel(); ++i) {
        const std::string tag = headerText(fulltagC.cellAt(i));
        std::string value;
        if (tag == "PROCESSING_LEVEL") {
            value = "4";
        } else if (tag == "FILE_CREATION_TIME") {
            value = platform::runtime::dateText(clock());
        } else {
            // Values pair with tags by position. The check sits in this branch, so three tags
            // ending in FILE_CREATION_TIME need only two values in tagDatC.
            if (i >= tagDatC.numel()) platform::runtime::indexOutOfRange();
            value = headerText(tagDatC.cellAt(i));
        }
        out << tag << " : " << value << '\n';
    }
    out << '\n';
}

struct Block {
    std::string label;  // empty: the label needs the unit, which is missing
    const char* quantity;
    const std::vector<double>* values;
};

// Each cell is followed by a tab, the last one included, so the three lines align. For 412 and 443
// nm the label stands twice, above 412.00 and 443.00. The caller must first check that the values
// reach N; surplus ones are not written.
void writeBlock(std::string& text, const Block& b, const std::vector<double>& wavelengths) {
    const std::size_t N = wavelengths.size();
    for (std::size_t k = 0; k < N; ++k) (text += b.label) += '\t';
    text += '\n';
    for (std::size_t k = 0; k < N; ++k) {
        ex::appendFixed(text, wavelengths[k], 2);
        text += '\t';
    }
    text += '\n';
    for (std::size_t k = 0; k < N; ++k) {
        ex::appendFixed(text, (*b.values)[k], 8);
        text += '\t';
    }
    text += "\n\n";
}

}  // namespace

int multicast_write_ascii(const std::string& directory, const std::string& ascii_fname,
                          const Value& fulltagC, const Value& tagDatC,
                          const MulticastLevel4Result& fits, const HeaderClock& clock) {
    const std::filesystem::path folder = std::filesystem::path(directory) / "Ascii Files";
    ex::ensureFolder(folder);
    platform::runtime::printLine("(Level 4) Writing ASCII File: " + ascii_fname);
    auto file = ex::openExport(
        folder, ascii_fname, "multicast_write_ascii: Unable to open a new ascii file to write to.");
    if (!file) return 1;
    writeHeader(file->stream(), fulltagC, tagDatC, clock);

    // The writer's own copies: cleaning never reaches the caller's values.
    std::vector<double> LuK = fits.LuK, LuK_SE = fits.LuK_SE, Lu0neg = fits.Lu0neg,
                        LuLw = fits.LuLw, LuLw_SEneg = fits.LuLw_SEneg,
                        LuLw_SEpos = fits.LuLw_SEpos, EdK = fits.EdK, EdK_SE = fits.EdK_SE,
                        Ed0neg = fits.Ed0neg, Ed0pos = fits.Ed0pos, AvgEs = fits.EsAvg,
                        SolIrrad = fits.SolIrradAvg, Lwn = fits.Lwn;
    const std::vector<double>& wavelengths = fits.OptWaveLenV;
    const std::size_t N = wavelengths.size();
    const bool withLwn = !Lwn.empty();

    const std::string target = file->target().string();
    // Without a solar irradiance there is no F0 and no Lwn to show, which 0 would claim.
    const std::vector<std::size_t> withoutF0 =
        withLwn ? multicast_writer::withoutSolarIrradiance(kWho, target, wavelengths, SolIrrad)
                : std::vector<std::size_t>{};
    // LuK and EdK are cleaned only here, as keys of their groups. The loop below catches values
    // that are impossible although their K is valid.
    cleanGroup(LuK, {&LuK, &LuK_SE, &Lu0neg, &LuLw, &LuLw_SEneg, &LuLw_SEpos, &Lwn});
    cleanGroup(EdK, {&EdK, &EdK_SE, &Ed0neg, &Ed0pos});
    for (std::vector<double>* v : {&LuK_SE, &EdK_SE, &Lu0neg, &Ed0neg, &LuLw, &LuLw_SEpos,
                                   &LuLw_SEneg, &Ed0pos, &AvgEs, &SolIrrad, &Lwn})
        cleanOwn(*v);
    // This must follow the cleaning, because cleanOwn would turn a negative marker such as -999
    // into 0. Each k lies inside SolIrrad, since withoutSolarIrradiance stops at the shorter
    // vector; Lwn may still be shorter.
    for (std::size_t k : withoutF0) {
        SolIrrad[k] = ex::kMissingValue;
        if (k < Lwn.size()) Lwn[k] = ex::kMissingValue;
    }

    const std::optional<std::string> unit = firstUnit(fits.OptUnitsC);
    // An empty label marks a missing unit and makes the block loop stop. With a unit the label is
    // never empty, as the text before it is fixed.
    const auto withUnit = [&unit](const char* before, const char* after) {
        return unit ? before + *unit + after : std::string();
    };
    std::vector<Block> blocks;
    if (!AvgEs.empty()) blocks.push_back({withUnit("AVG_ES (", ")"), "AvgEs", &AvgEs});
    blocks.push_back({"K_LU (/m)", "LuK", &LuK});
    blocks.push_back({"K_SE_LU (/m)", "LuK_SE", &LuK_SE});
    blocks.push_back({"K_ED (/m)", "EdK", &EdK});
    blocks.push_back({"K_SE_ED (/m)", "EdK_SE", &EdK_SE});
    blocks.push_back({withUnit("LU(0-) (", "/sr)"), "Lu0neg", &Lu0neg});
    blocks.push_back({withUnit("ED(0-) (", ")"), "Ed0neg", &Ed0neg});
    blocks.push_back({withUnit("Lw (", "/sr)"), "LuLw", &LuLw});
    blocks.push_back({withUnit("LwSE(+) (", "/sr)"), "LuLw_SEpos", &LuLw_SEpos});
    blocks.push_back({withUnit("LwSE(-) (", "/sr)"), "LuLw_SEneg", &LuLw_SEneg});
    blocks.push_back({withUnit("ED(0+) (", ")"), "Ed0pos", &Ed0pos});
    if (withLwn) {
        blocks.push_back({"F0 (uW/cm^2/nm)", "SolIrrad", &SolIrrad});
        blocks.push_back({withUnit("Lwn (", "/sr)"), "Lwn", &Lwn});
    }

    std::string text;
    for (const Block& b : blocks) {
        std::string why;
        // Six LuK values for seven wavelengths give "LuK holds 6 values for 7 wavelengths".
        // Returning here skips keepExport, although the header is already in the stream.
        if (b.label.empty())
            why = "UnitsOpt holds no unit";
        else if (b.values->size() < N)
            why = multicast_writer::shortVector(b.quantity, b.values->size(), N);
        if (!why.empty()) {
            platform::runtime::printLine(multicast_writer::stopLine(kWho, target, why));
            return 1;
        }
        writeBlock(text, b, wavelengths);
    }
    file->stream() << text;
    return ex::keepExport(*file, kWho) ? 0 : 1;
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void multicast_write_ascii() {
    // The qualified name is needed: inside entries the plain name means this registration
    // function.
    multicast_writer::registerWriter("multicast_write_ascii", 34, kelvara::multicast_write_ascii);
}
}  // namespace entries

}  // namespace kelvara
