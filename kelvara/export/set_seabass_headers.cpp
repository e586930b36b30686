/*
 * Fills the fixed list of metadata values from the level file's tags, the runtime's globals and a
 * few constants. Defaults and the end time are set first, then one pass over the tags copies,
 * converts or drops each value, and last the start globals may replace what a tag gave. A value
 * that has been used is emptied in the returned tag list, which is how the header writer knows
 * what is left to print as comments.
 */
#include "kelvara/export/set_seabass_headers.h"

#include <array>

#include "kelvara/export/latitude.h"
#include "kelvara/export/longitud.h"
#include "kelvara/export/parse_time_stamp.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Value;

std::string headerText(const Value& v) {
    return v.isChar() ? v.text() : platform::runtime::sprintf("%s", v);
}

namespace {

// The order is both the output order and the index used by kCopied and by the dat[...] assignments
// below; inserting a key in the middle means renumbering them all.
const std::array<const char*, 24> kKeys = {
    "/investigators",  "/affiliations",   "/contact",           "/experiment",    "/cruise",
    "/station",        "/data_file_name", "/calibration_files", "/data_type",     "/data_status",
    "/start_date",     "/end_date",       "/start_time",        "/end_time",      "/north_latitude",
    "/south_latitude", "/east_longitude", "/west_longitude",    "/cloud_percent", "/secchi_depth",
    "/water_depth",    "/wave_height",    "/wind_speed",        "/documents"};

// Tags copied as they are, with the key position (from 0) each one fills.
struct CopiedTag {
    const char* tag;
    std::size_t key;
};
// For example, "RAW_FILE_NAME" fills position 6, "/data_file_name", and "WIND_SPEED" fills
// position 22, "/wind_speed".
const std::array<CopiedTag, 11> kCopied = {{{"INVESTIGATOR", 0},
                                            {"AFFILIATION", 1},
                                            {"CONTACT", 2},
                                            {"EXPERIMENT", 3},
                                            {"CRUISE-ID", 4},
                                            {"STATION-ID", 5},
                                            {"RAW_FILE_NAME", 6},
                                            {"CAL_FILE_NAMES", 7},
                                            {"CLOUD_PERCENT", 18},
                                            {"WAVE_HEIGHT", 21},
                                            {"WIND_SPEED", 22}}};

// Only the exact word "Missing" gives "NA". Other texts go through the reader: "33 30 S" becomes
// "-33.5[DEG]", while an empty or unreadable one shows the reader's -999 as "-999[DEG]".
std::string degreesText(const std::string& value, double (*read)(const std::string&)) {
    if (value == "Missing") return "NA";
    return platform::runtime::num2str(read(value)) + "[DEG]";
}

// A header clock: "hh:mm:ss[GMT]".
std::string clockKey(const Value& clock) {
    return headerText(clock) + "[GMT]";
}

// Reduces the result struct to its degrees so that degreesText can take either reader through one
// function pointer type.
double latitudeDegrees(const std::string& v) {
    return latitude(v).lat_deg;
}
double longitudDegrees(const std::string& v) {
    return longitud(v).lon_deg;
}

}  // namespace

SetSeabassHeadersResult set_seabass_headers(const Value& fulltagC, const Value& tagDatC,
                                            const std::string& processingLevel,
                                            const HeaderClock& clock) {
    SetSeabassHeadersResult r;
    r.tagDatC = tagDatC;
    r.seabassHdrC.assign(kKeys.begin(), kKeys.end());
    r.seabassDatC.assign(kKeys.size(), std::string());
    auto& dat = r.seabassDatC;
    // The end date and time come from the globals alone. These assignments stand before the loop
    // because a DOCUMENT tag may still replace position 23.
    dat[11] = headerText(platform::runtime::getGlobal("SBASS_END_DATE"));
    dat[13] = clockKey(platform::runtime::getGlobal("SBASS_END_TIME"));
    dat[8] = "cast";
    dat[9] = "preliminary";
    dat[23] = "readme.txt";

    // A value that is read must exist; one that is only cleared or replaced lengthens the list.
    auto valueAt = [&](std::size_t i) {
        // The check uses the current length, which setValue may have raised for an earlier tag.
        if (i >= r.tagDatC.numel()) platform::runtime::indexOutOfRange();
        return headerText(r.tagDatC.cellAt(i));
    };
    auto setValue = [&](std::size_t i, const std::string& v) { r.tagDatC.setCell(i, Value(v)); };
    auto clear = [&](std::size_t i) { setValue(i, std::string()); };

    for (std::size_t i = 0; i < fulltagC.numel(); ++i) {
        const std::string tag = headerText(fulltagC.cellAt(i));
        if (tag.empty()) continue;
        bool copied = false;
        // A tag that occurs twice is handled twice, so its last value ends up in the key.
        for (const CopiedTag& c : kCopied)
            if (tag == c.tag) {
                // The value has to be read before it is cleared; the branches below keep the same
                // order.
                dat[c.key] = valueAt(i);
                clear(i);
                copied = true;
            }
        if (copied) continue;
        if (tag == "TIME-STAMP") {
            // Only a stamp of the logger's form gives a start; any other leaves both keys "NA".
            try {
                // "Wed Jun 20 14:22:05 2007" gives "20070620" and "14:22:05[GMT]". The parser
                // raises its error before either key is assigned, so a bad stamp never leaves a
                // date without a time.
                const ParseTimeStampResult t = parse_time_stamp(valueAt(i));
                dat[10] = t.year + t.month + t.mday;
                dat[12] = t.hh + ":" + t.mm + ":" + t.ss + "[GMT]";
            } catch (const platform::runtime::RuntimeError& e) {
                // Errors other than a malformed stamp go on to the caller.
                if (e.identifier() != "Kelvara:parse_time_stamp:form") throw;
            }
            // Runs after a malformed stamp as well, so the unreadable text does not turn up among
            // the comment lines.
            clear(i);
        } else if (tag == "LATITUDE") {
            // One position serves as both the north and the south limit; longitude does the same
            // for east and west.
            dat[14] = dat[15] = degreesText(valueAt(i), latitudeDegrees);
            clear(i);
        } else if (tag == "LONGITUDE") {
            dat[16] = dat[17] = degreesText(valueAt(i), longitudDegrees);
            clear(i);
        } else if (tag == "DOCUMENT") {
            const std::string v = valueAt(i);
            dat[23] = v == "Missing" ? "readme.txt" : v;
            clear(i);
        } else if (tag == "WAVELENGTH_UNITS" || tag == "LU_UNITS" || tag == "ED_UNITS" ||
                   tag == "ES_UNITS") {
            // Unit tags fill no key and are simply dropped from the comment lines.
            clear(i);
        } else if (tag == "PROCESSING_LEVEL") {
            // This tag and FILE_CREATION_TIME fill no key either, but their values are replaced
            // rather than cleared, so they stay visible as comment lines.
            if (!processingLevel.empty()) setValue(i, processingLevel);
        } else if (tag == "FILE_CREATION_TIME") {
            setValue(i, platform::runtime::dateText(clock()));
        }
    }
    // The writer's first row, when it gave one, is when the data start.
    const Value& startDate = platform::runtime::getGlobal("SBASS_START_DATE");
    // Must follow the loop: a start date set by the writer wins over the one from TIME-STAMP, and
    // the time is replaced with it so that both describe the same moment.
    if (!startDate.isEmpty()) {
        dat[10] = headerText(startDate);
        dat[12] = clockKey(platform::runtime::getGlobal("SBASS_START_TIME"));
    }
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerSetSeabassHeaders() {
    platform::runtime::registerLocalFunction(
        "seabass_write_header",
        {"set_seabass_headers",
         [](int, const Args& args) -> Results {
             platform::runtime::checkArgumentCount(args.size(), 2, 2);
             // The runtime call passes no processing level, so the stored value of
             // PROCESSING_LEVEL is kept.
             auto r = set_seabass_headers(args[0], args[1]);
             return {r.tagDatC, Value::cellstrRow(r.seabassHdrC), Value::cellstrRow(r.seabassDatC)};
         },
         2, 3, "seabass_write_header", 87});
}
}  // namespace

namespace entries {
void set_seabass_headers() {
    registerSetSeabassHeaders();
}
}  // namespace entries

}  // namespace kelvara
