/*
 * Tells tables apart by name and splits them into tags and channels. The kind of a table comes
 * from the first two characters of its name, its column layout from the order of its field list:
 * date, time, an optional depth, then channels named by wavelength.
 */
#include "kelvara/level3a/localReadVdata.h"

#include <cmath>

#include "kelvara/level3a/level3a_record.h"
#include "kelvara/levelfile/level_table.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::level3a {

// Each label here also stands in exactly one of the two lists below. The order is the one in which
// exports are written.
const std::vector<std::string> optical_variables = {"Lu", "Ld", "Eu", "Ed", "Es",
                                                    "Ls", "Ev", "Ef", "Lt", "Li"};
const std::vector<std::string> radiance_sensors = {"Lu", "Ld", "Ls", "Lt", "Li"};
const std::vector<std::string> irradiance_sensors = {"Ed", "Ev", "Es", "Eu", "Ef"};

// Only the prefix counts, so "ED_downcast" matches "Ed"; a name of one character matches nothing.
bool inLabels(const std::string& name, const std::vector<std::string>& labels) {
    if (name.size() < 2) return false;
    for (const std::string& label : labels)
        if (platform::runtime::strcmpiText(name.substr(0, 2), label)) return true;
    return false;
}

// "a,,b," gives "a", "b" and an empty name. After the last name `end` is npos, which also ends the
// loop.
ExtractWavelengthsResult localExtractWavelengths(const std::string& field_list) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < field_list.size()) {
        const std::size_t start = field_list.find_first_not_of(',', pos);
        if (start == std::string::npos) {
            names.emplace_back();  // only commas were left
            break;
        }
        const std::size_t end = field_list.find(',', start);
        names.push_back(field_list.substr(start, end - start));
        pos = end;
    }
    if (names.size() < 2) platform::runtime::indexOutOfRange();
    ExtractWavelengthsResult r;
    r.datetag = names[0];
    r.timetag2 = names[1];
    std::size_t n = 2;
    if (names.size() > 2 && platform::runtime::strcmpiText(names[2], "Depth")) {
        r.depth = names[2];
        n = 3;
    }
    // Names that are no number are kept as NaN, so wavelengths stay aligned with the channel
    // columns.
    for (std::size_t k = n; k < names.size(); ++k)
        r.waveLengths.push_back(platform::runtime::str2double(names[k]));
    return r;
}

LocalReadVdataResult localReadVdata(const levelfile::Table& table) {
    LocalReadVdataResult r;
    r.field_list = table.fieldList();
    for (std::size_t k = 0; k < table.fields.size(); ++k) r.units.push_back(table.unitText(k));
    levelfile::TagSplit split = levelfile::splitTags(table, kLevel2sTags);
    r.data_datetag = std::move(split.datetag);
    r.data_timetag2 = std::move(split.timetag2);
    r.depth = std::move(split.depth);
    r.data = std::move(split.data);
    return r;
}

}  // namespace kelvara::level3a
