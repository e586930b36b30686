/*
 * Writes the surface products as tab-separated text, one block of labels, wavelengths and values
 * for each field of kBlocks that the products have. The whole text is built in memory from the
 * header lists and the blocks, then goes out in a single write that must also be kept. kBlocks is
 * walked in order, and the order matters: the two attenuation blocks leave masks of their negative
 * and NaN positions, which later LU and ED blocks use to zero their own values. The overload
 * taking Values and the by-name entry both end in the overload taking lists of texts.
 */
#include "kelvara/level4/surface_l4_write_ascii.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "kelvara/level2s/level2s_export_rows.h"
#include "kelvara/level4/products.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::print;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

using Row = std::vector<double>;

// BuildLu and BuildEd mark the block whose bad positions become a mask; Lu and Ed mark the blocks
// that mask is applied to.
enum class Flag { None, BuildLu, BuildEd, Lu, Ed };

struct Block {
    const char* field;
    const char* label;
    Flag flag;
    // Set for the attenuations, which may be matrices: the block has room for one value per
    // wavelength, so just their first row is used.
    bool firstRow = false;
};

// The order here is the order of the blocks in the file. A Build entry has to stand before the
// entries that use its mask, as LU_downcast_K does before LU_downcast_data_surf; placed after
// them, it would leave their values unmasked.
const Block kBlocks[] = {
    {"ES_data_surf", "AVG_ES ('uW/cm^2/nm')", Flag::None},
    {"ES_downcast_data_surf", "AVG_ES ('uW/cm^2/nm')", Flag::None},
    {"LU_downcast_K", "K_LU (/m)", Flag::BuildLu, true},
    {"K_LS", "K_LS (/m)", Flag::None},
    {"ED_downcast_K", "K_ED (/m)", Flag::BuildEd, true},
    {"K_EV", "K_EV (/m)", Flag::None},
    {"LS_data_surf", "LS(0-) ('uW/cm^2/nm/sr')", Flag::None},
    {"LU_downcast_data_surf", "LU(0-) ('uW/cm^2/nm/sr')", Flag::Lu},
    {"EV_data_surf", "EV(0-) ('uW/cm^2/nm')", Flag::None},
    {"ED_downcast_data_surf", "ED(0-) ('uW/cm^2/nm')", Flag::Ed},
    {"LW_LS_data_surf", "LW ('uW/cm^2/nm/sr')", Flag::None},
    {"LW_LU_downcast_data_surf", "LW ('uW/cm^2/nm/sr')", Flag::Lu},
    {"ED_above_data_surf", "ED(0+) ('uW/cm^2/nm')", Flag::Ed},
    {"F0_ES", "F0 ('uW/cm^2/nm')", Flag::None},
    {"F0_ES_downcast", "F0 ('uW/cm^2/nm')", Flag::None},
    {"Lwn_LS_ES", "LWN ('uW/cm^2/nm/sr')", Flag::None},
    {"Lwn_LU_ES_downcast", "LWN ('uW/cm^2/nm/sr')", Flag::Lu},
    {"Q_data_surf", "Q ('sr')", Flag::None},
};

// In order of preference: the first field the record has supplies the wavelengths for all blocks.
const char* const kWavelengthFields[] = {"ES_wavelengths", "LU_downcast_wavelengths",
                                         "ED_downcast_wavelengths", "EV_wavelengths",
                                         "LS_wavelengths"};

const char* const kUnableToOpen =
    "surface_L4_write_ascii: Unable to open a new ascii file to write to.";

// The wavelengths of the first of the listed tables the records have, from the first record.
Row wavelengthList(const Value& Instrument) {
    if (!Instrument.isStruct() || Instrument.numel() == 0) return {};
    for (const char* name : kWavelengthFields)
        if (Instrument.hasField(name)) {
            const auto w = Instrument.field(name, 0).numbers();
            return Row(w.begin(), w.end());
        }
    return {};
}

// The first row of a matrix (the whole of a vector).
Row firstRow(const Value& v) {
    const auto n = v.numbers();
    if (v.isEmpty()) return {};
    if (v.rows() <= 1 || v.cols() <= 1) return Row(n.begin(), n.end());
    Row row(v.cols());
    // Values are stored column by column, so neighbours in a row lie v.rows() apart: in a 3 by 2
    // matrix the first row is elements 0 and 3.
    for (std::size_t c = 0; c < row.size(); ++c) row[c] = n[c * v.rows()];
    return row;
}

std::string formatted(const char* format, double x) {
    // printf would spell infinity in lower case. A negative infinity among the product values does
    // not get here, having been set to 0 as a negative value.
    if (std::isinf(x)) return "Inf";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, x);
    return buffer;
}

// A numeric array gives the text of its first element alone.
std::string asText(const Value& v) {
    if (v.isChar()) return v.text();
    if (v.isNumberLike() && !v.isEmpty()) return platform::runtime::num2str(v.number(0));
    return platform::runtime::textOf(v);
}

// A value that is not a cell counts as a list of one text, and an empty one as no text at all.
std::vector<std::string> textList(const Value& v) {
    std::vector<std::string> out;
    if (v.isCell())
        for (std::size_t k = 0; k < v.numel(); ++k) out.push_back(asText(v.cellAt(k)));
    else if (!v.isEmpty())
        out.push_back(asText(v));
    return out;
}

}  // namespace

bool surface_l4_write_ascii(const std::string& directory, const std::string& ascii_fname,
                            const Value& Instrument, const Products& products,
                            const std::vector<std::string>& header_attribute_names,
                            const std::vector<std::string>& header_attribute_values) {
    // The range check of the ED attenuation is off here, whatever the parameter set says; the
    // set's own values stay as they are for the rest of the run.
    const bool k_range_check_ed = false;
    const fs::path ascii_directory = fs::path(directory) / "Ascii Files";
    level2s_export::ensureFolder(ascii_directory);
    printLine("(Level 4) Writing Surface ASCII File: " + ascii_fname);
    // Checked before the name is joined to the folder, because a name with directory parts would
    // put the file elsewhere. The folder has been made by now even when the name is refused.
    if (!platform::runtime::isPlainName(ascii_fname)) {
        printLine(std::string(kUnableToOpen) + " \"" + ascii_fname +
                  "\" is not a plain file name.");
        return false;
    }
    // Held in an optional so that the try block covers just the opening, while the file object
    // lives on until the text is written.
    std::optional<platform::runtime::AtomicFile> file;
    try {
        file.emplace(ascii_directory / ascii_fname);
    } catch (const platform::runtime::RuntimeError& e) {
        printLine(std::string(kUnableToOpen) + " " + e.message());
        return false;
    }
    std::string text;
    // The names decide how many lines there are: a name without a value gets an empty one, and
    // surplus values are dropped.
    for (std::size_t i = 0; i < header_attribute_names.size(); ++i) {
        std::string value =
            i < header_attribute_values.size() ? header_attribute_values[i] : std::string();
        if (header_attribute_names[i] == "FILE_CREATION_TIME")
            value = platform::runtime::dateText(platform::runtime::creationClock());
        text += header_attribute_names[i] + " : " + value + "\n";
    }
    text += "\n";

    const Row WLenOpt = wavelengthList(Instrument);
    // Without wavelengths no block can be laid out, but the header is still written and the
    // function can still return true.
    if (WLenOpt.empty()) {
        print(
            "surface_L4_write_ascii: Did not locate wavelength list in cell array Instrument\r\n");
    } else {
        // Each mask stays unset until its attenuation block has been handled. If the products lack
        // that attenuation, the blocks depending on it keep their values.
        std::optional<std::vector<bool>> LuK_Error_Flag, EdK_Error_Flag;
        for (const Block& block : kBlocks) {
            if (!products.has(block.field)) continue;
            const Value& stored = products.get(block.field);
            Row row = block.firstRow ? firstRow(stored)
                                     : Row(stored.numbers().begin(), stored.numbers().end());
            if (block.flag == Flag::BuildEd && !k_range_check_ed)
                print("surface_L4_write_ascii: K Range Check Disabled \r\n");
            std::vector<bool> bad(row.size());
            for (std::size_t k = 0; k < row.size(); ++k) {
                // Zero is not bad: a row 0.05, -0.01, NaN, 0 gives the mask false, true, true,
                // false and is written as 0.05, 0, 0, 0.
                bad[k] = std::isnan(row[k]) || row[k] < 0;
                // Assigning 0 to a value that already equals 0 turns a negative zero into a plain
                // one, which would otherwise print with a minus sign.
                if (bad[k] || row[k] == 0) row[k] = 0;
            }
            if (block.flag == Flag::BuildLu) LuK_Error_Flag = bad;
            if (block.flag == Flag::BuildEd) EdK_Error_Flag = bad;
            // Blocks with any other flag, the Build blocks included, get an unset optional. The
            // conditional yields a temporary, which the reference keeps alive for this pass of the
            // loop.
            const auto& flag = block.flag == Flag::Lu   ? LuK_Error_Flag
                               : block.flag == Flag::Ed ? EdK_Error_Flag
                                                        : std::optional<std::vector<bool>>();
            // The mask is matched by position, not by wavelength: a bad attenuation at index 3
            // zeroes the value at index 3. Positions beyond the shorter of the two are left alone.
            if (flag)
                for (std::size_t k = 0; k < row.size() && k < flag->size(); ++k)
                    if ((*flag)[k]) row[k] = 0;
            // A product with fewer values than the wavelength list is completed with zeros.
            row.resize(WLenOpt.size(), 0.0);
            // The three lines grow together, one tab-ended cell per wavelength, so that columns
            // line up; the label is repeated in every column.
            std::string labels, wavelengths, values;
            for (std::size_t k = 0; k < WLenOpt.size(); ++k) {
                labels += std::string(block.label) + "\t";
                wavelengths += formatted("%.2f", WLenOpt[k]) + "\t";
                values += formatted("%0.8f", row[k]) + "\t";
            }
            text += labels + "\n" + wavelengths + "\n" + values + "\n\n";
        }
    }
    // Both steps must succeed; keep() is not tried after a failed write.
    if (file->write(text) && file->keep()) return true;
    printLine("surface_L4_write_ascii: " + file->errorText());
    return false;
}

bool surface_l4_write_ascii(const std::string& directory, const std::string& ascii_fname,
                            const Value& Instrument, const Products& products,
                            const Value& header_attribute_names,
                            const Value& header_attribute_values) {
    return surface_l4_write_ascii(directory, ascii_fname, Instrument, products,
                                  textList(header_attribute_names),
                                  textList(header_attribute_values));
}

namespace {

void registerSurfaceL4WriteAscii() {
    using platform::runtime::Args;
    using platform::runtime::Results;
    platform::runtime::registerEntryPoint({
        "surface_l4_write_ascii",
        [](int, const Args& a) -> Results {
            static const char* const names[] = {"directory",
                                                "ascii_fname",
                                                "Instrument",
                                                "Products",
                                                "header_attribute_names",
                                                "header_attribute_values"};
            // Runs only when arguments are missing, and reports the first missing one by its name.
            for (std::size_t k = a.size(); k < 6; ++k) platform::runtime::undefinedError(names[k]);
            (void)surface_l4_write_ascii(platform::runtime::textOf(a[0]),
                                         platform::runtime::textOf(a[1]), a[2],
                                         Products::fromValue(a[3]), a[4], a[5]);
            // The entry has no outputs, so the success flag is dropped and a by-name caller learns
            // of a failure from the console line alone.
            return {};
        },
        6,
        0,
        "surface_l4_write_ascii",
        195,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void surface_l4_write_ascii() {
    registerSurfaceL4WriteAscii();
}
}  // namespace entries

}  // namespace kelvara
