/*
 * Writes the whole text header of an exported table to a stream. set_seabass_headers runs first
 * and splits the tags into metadata values and leftovers; the metadata block, the leftover tags as
 * comments, the optional legend and the column description then follow in that order. The two
 * lists it returns for the metadata are parallel and are walked by one index.
 */
#include "kelvara/export/seabass_write_header.h"

#include "kelvara/export/seabass_units.h"
#include "kelvara/export/set_seabass_headers.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Each line carries its own "!" and line break, and a lone "!" closes the block; a line added here
// needs both.
const char* const kProductLegend =
    "!Kl = diffuse attenuation coefficient of Lu\n"
    "!Kl_SE = standard error of regression slope (Kl)\n"
    "!Kd = diffuse attenuation coefficient of Ed\n"
    "!Kd_SE = standard error of regression slope (Kd)\n"
    "!Lu(0-) = extrapolated upwelling radiance just below sea surface\n"
    "!Ed(0-) = extrapolated downwelling irradiance just below sea surface\n"
    "!Lw = extrapolated upwelling radiance above sea surface (water leaving radiance)\n"
    "!Lw-SE = lower bound of extrapolated upwelling radiance above sea surface (less standard "
    "error)\n"
    "!Lw+SE = upper bound of extrapolated upwelling radiance above sea surface (plus standard "
    "error)\n"
    "!Ed(0+) = extrapolated downwelling irradiance above sea surface\n"
    "!F0 = extraterestrial solar irradiance\n"
    "!Lwn = normalized water leaving radiance\n"
    "!\n";

std::string underscored(std::string v) {
    for (char& c : v)
        if (c == ' ' || (c >= '\t' && c <= '\r')) c = '_';
    return v;
}

}  // namespace

void seabass_write_header(std::ostream& out, const Value& fulltagC, const Value& tagDatC,
                          const std::string& fields, const std::string& units, const Value& mc_flag,
                          const std::string& processingLevel,
                          std::optional<double> measurementDepth, const HeaderClock& clock) {
    const SetSeabassHeadersResult h =
        set_seabass_headers(fulltagC, tagDatC, processingLevel, clock);
    out << "/begin_header\n";
    for (std::size_t i = 0; i < h.seabassHdrC.size(); ++i) {
        out << h.seabassHdrC[i] << '='
            << (h.seabassDatC[i].empty() ? std::string("NA") : underscored(h.seabassDatC[i]))
            << '\n';
    }
    // The depth of a table without a depth column, after the metadata block so its order holds.
    if (measurementDepth)
        out << "/measurement_depth=" << platform::runtime::num2str(*measurementDepth) << '\n';
    out << "!\n";
    for (std::size_t i = 0; i < fulltagC.numel(); ++i) {
        // The value list may be shorter than the tag list only where set_seabass_headers has
        // lengthened it. The metadata block is already in the stream when this error is raised.
        if (i >= h.tagDatC.numel()) platform::runtime::indexOutOfRange();
        const std::string value = headerText(h.tagDatC.cellAt(i));
        // Tags that went into the metadata block were emptied by set_seabass_headers, so this test
        // keeps them from appearing twice.
        if (!value.empty()) out << '!' << headerText(fulltagC.cellAt(i)) << " : " << value << '\n';
    }
    out << "!\n";
    // The type and size are checked before number(0) is read; an empty, non-scalar or non-numeric
    // flag means no legend.
    if (mc_flag.isNumberLike() && mc_flag.isScalar() && mc_flag.number(0) == 1)
        out << kProductLegend;
    out << "/missing=-999\n/delimiter=comma\n/fields=" << fields
        << "\n/units=" << seabassUnits(units, fields) << "\n/end_header\n";
}

}  // namespace kelvara
