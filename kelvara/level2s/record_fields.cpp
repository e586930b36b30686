/*
 * Looks up data sets by name inside one group of CalFile and copies them into a sensor record
 * whose fields are lists with one entry per group. Name searches yield 0-based positions,
 * groupCell and dataAtFirst turn those into cells, and setEntry files them under the field name
 * plus the sensor. Wrong shapes and positions end in a runtime error, while an absent tag or
 * optional field becomes the empty matrix. Entries count from 1, unlike positions.
 */
#include "kelvara/level2s/record_fields.h"

#include <algorithm>
#include <cmath>

#include "kelvara/editing/createtimedatatimer.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::level2s {

using platform::runtime::Value;

std::vector<std::size_t> positionsNoCase(const std::vector<std::string>& names,
                                         std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (platform::runtime::strcmpiText(names[k], text)) out.push_back(k);
    return out;
}

std::vector<std::size_t> positionsExact(const std::vector<std::string>& names,
                                        std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == text) out.push_back(k);
    return out;
}

namespace {
// std::unique drops only neighbouring duplicates, so the sort has to come first.
std::vector<std::string> sortedUnique(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}
}  // namespace

std::vector<std::string> sortedIntersection(const std::vector<std::string>& names,
                                            const std::vector<std::string>& set) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (std::find(set.begin(), set.end(), n) != set.end()) out.push_back(n);
    return sortedUnique(std::move(out));
}

std::vector<std::string> sortedDifference(const std::vector<std::string>& names,
                                          const std::vector<std::string>& set) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (std::find(set.begin(), set.end(), n) == set.end()) out.push_back(n);
    return sortedUnique(std::move(out));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::runtime::strcmpiText(text.substr(0, prefix.size()), prefix);
}

bool isOneOfNoCase(std::string_view name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return platform::runtime::strcmpiText(name, n);
    });
}

bool isTagTable(std::string_view name) {
    static const std::vector<std::string> tags{"TIMETAG2", "DATETAG", "TIMER"};
    return isOneOfNoCase(name, tags);
}

std::vector<std::string> dataSetNames(const Value& CalFile, std::size_t a) {
    const Value& names = CalFile.field("name", a);
    // A group without names simply has no data sets; a filled value that is not a cell is an
    // error.
    if (names.isEmpty()) return {};
    if (!names.isCell()) platform::runtime::notACell();
    return names.cellTexts();
}

const Value& groupCell(const Value& CalFile, std::size_t a, std::string_view field,
                       std::size_t position) {
    const Value& list = CalFile.field(field, a);
    if (!list.isCell()) platform::runtime::notACell();
    // position counts from 0, so with 3 cells the last accepted value is 2.
    if (position >= list.numel()) platform::runtime::indexOutOfRange();
    return list.cellAt(position);
}

Value dataAtFirst(const Value& CalFile, std::size_t a, const std::vector<std::size_t>& positions) {
    return positions.empty() ? Value() : groupCell(CalFile, a, "data", positions.front());
}

void setEntry(Value& record, const std::string& field, std::size_t entry, Value v) {
    Value list = record.isStruct() && record.hasField(field) ? record.field(field) : Value();
    // A new field starts as an empty list. A bare value already there is wrapped as the first
    // cell, so setting entry 2 of a field that holds a plain matrix gives a list of that matrix
    // and v.
    if (!list.isCell()) list = list.isEmpty() ? Value::cell(1, 0) : Value::cellRow({list});
    // entry must be at least 1, because 0 would wrap around in the unsigned subtraction.
    list.setCell(entry - 1, std::move(v));
    record.setField(field, std::move(list));
}

std::string spectralTypeOf(std::string_view frame_type) {
    if (platform::runtime::strcmpiText(frame_type, "LightAncCombined")) return "multispectral";
    if (platform::runtime::strcmpiText(frame_type, "ShutterLight")) return "hyperspectral";
    return {};
}

// data, fields and units must be cells that reach position, or groupCell raises an error; rate may
// be missing and is then empty. One entry number for all five lists keeps a group's values
// together.
void setChannelEntries(Value& record, const std::string& S, std::size_t entry, const Value& CalFile,
                       std::size_t a, std::size_t position, const std::string& spectral_type) {
    setEntry(record, "data" + S, entry, groupCell(CalFile, a, "data", position));
    setEntry(record, "fields" + S, entry, groupCell(CalFile, a, "fields", position));
    setEntry(record, "units" + S, entry, groupCell(CalFile, a, "units", position));
    setEntry(record, "rate" + S, entry, fieldOrEmpty(CalFile, "rate", a));
    setEntry(record, "spectral_type" + S, entry, Value(spectral_type));
}

// Takes the same entry number as the channel lists. An absent tag still fills its place with the
// empty matrix, so the lists stay aligned.
void setTagEntries(Value& record, const std::string& S, std::size_t entry, const Value& CalFile,
                   std::size_t a, const std::vector<std::size_t>& timetag2,
                   const std::vector<std::size_t>& datetag, const std::vector<std::size_t>& timer) {
    setEntry(record, "timetag2" + S, entry, dataAtFirst(CalFile, a, timetag2));
    setEntry(record, "datetag" + S, entry, dataAtFirst(CalFile, a, datetag));
    setEntry(record, "timer" + S, entry, dataAtFirst(CalFile, a, timer));
}

// Ask this before setChannelEntries runs for the group: that call creates the data field and would
// turn the answer from 1 to 2.
std::size_t entryFor(const Value& record, const std::string& sensor) {
    return record.isStruct() && record.hasField("data" + sensor) ? 2 : 1;
}

Value fieldOrEmpty(const Value& CalFile, std::string_view field, std::size_t a) {
    return CalFile.isStruct() && CalFile.hasField(field) ? CalFile.field(field, a) : Value();
}

Value pick(const Value& v, const std::vector<std::size_t>& positions) {
    for (std::size_t p : positions)
        if (p >= v.numel()) platform::runtime::indexOutOfRange();
    return v.elements(positions);
}

std::vector<std::size_t> validTimerSamples(const Value& timer) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < timer.numel(); ++k)
        if (!std::isnan(timer.number(k))) out.push_back(k);
    return out;
}

ConvertSerialDateResult tagsFromValidTimer(const std::string& fileName, const Value& timer,
                                           const std::vector<std::size_t>& valid,
                                           const Value& timetag2, const Value& datetag) {
    // Timer and tags are cut at the same positions, so they still describe the same samples. An
    // empty tag column is passed on as it is, since pick would raise an error for the first
    // position in it.
    return createtimedatatimer(fileName, pick(timer, valid),
                               timetag2.isEmpty() ? timetag2 : pick(timetag2, valid),
                               datetag.isEmpty() ? datetag : pick(datetag, valid));
}

std::vector<std::size_t> zeroBased(const Value& positions) {
    std::vector<std::size_t> out;
    out.reserve(positions.numel());
    for (std::size_t k = 0; k < positions.numel(); ++k) {
        const double p = positions.number(k);
        // Written as !(p >= 1) so that NaN is refused too. 3 becomes 2, while 0 and 2.5 raise an
        // error.
        if (!(p >= 1) || p != std::floor(p)) platform::runtime::indexOutOfRange();
        out.push_back(static_cast<std::size_t>(p) - 1);
    }
    return out;
}

}  // namespace kelvara::level2s

namespace kelvara::level2s {

std::vector<std::size_t> groupPositions(const Value& CalFile, const Value& positions) {
    std::vector<std::size_t> out = zeroBased(positions);
    // zeroBased has already refused values below 1, so only the upper end is left: with 4
    // elements, 4 becomes 3 and passes, 5 becomes 4 and fails.
    for (std::size_t p : out)
        if (p >= CalFile.numel()) platform::runtime::indexOutOfRange();
    return out;
}

}  // namespace kelvara::level2s
