/*
 * Builds the fallback header as two row lists of equal length, the tag names and a "missing" text
 * for each, and registers the builder as an entry point that returns them in that order.
 */
#include "get_default_header.h"

#include <string>
#include <vector>

#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

DefaultHeader get_default_header() {
    const std::vector<std::string> tags{"MODE",      "CRUISEID",  "STATIONID", "LATITUDE",
                                        "LONGITUDE", "TIMESTAMP", "DATETAG",   "TIMETAG",
                                        "YEAR",      "DATE",      "STARTTIME", "MISSING"};
    const Value TagC = strm2cellv(Value::charMatrix(tags));
    // The length comes from TagC rather than from tags, so the values stay paired with whatever
    // the conversion returned: twelve names give twelve "missing".
    return {TagC, Value::cellstrRow(std::vector<std::string>(TagC.numel(), "missing"))};
}

namespace {
void registerGetDefaultHeader() {
    platform::runtime::registerEntryPoint({
        "get_default_header",
        [](int, const platform::runtime::Args&) -> platform::runtime::Results {
            auto h = get_default_header();
            return {h.TagC, h.TagDatC};
        },
        0,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_default_header() {
    registerGetDefaultHeader();
}
}  // namespace entries

}  // namespace kelvara
