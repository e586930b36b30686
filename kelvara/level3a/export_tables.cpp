/*
 * Flattens the binned tables of the record into export files and hands them one by one to the
 * caller's writer. A first pass counts the instruments that export each label; a second builds the
 * columns and lengthens the name label where that count exceeds one. Binning must have run before,
 * since a table whose data is not yet a cell row is passed over. The file handed over points into
 * `instruments` and must not outlive it.
 */
#include "kelvara/level3a/export_tables.h"

#include <map>

#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::level3a {

namespace {

using platform::runtime::strcmpiText;

bool binned(const Table& t) {
    return t.data.isCell() && !t.data.isEmpty();
}

// The last table of the instrument that shows `label`, or nullptr.
const Table* opticalTable(const Instrument& instrument, const std::string& label) {
    // The loop runs on after a match, so a later table replaces an earlier one, binned or not;
    // callers therefore test the result. With "ED_downcast" followed by "ED_upcast", label Ed
    // gives the latter.
    const Table* found = nullptr;
    for (const Table& t : instrument.tables)
        if (inLabels(t.vdata_name, optical_variables) && inLabels(t.vdata_name, {label}))
            found = &t;
    return found;
}

Value rowOf(const Value& cell) {
    const auto v = cell.numbers();
    return Value::row(std::vector<double>(v.begin(), v.end()));
}

SensorFile sensorFile(const Instrument& instrument, const std::string& label, const Table& t) {
    SensorFile f;
    f.instrument = &instrument;
    f.label = label;
    f.nameLabel = label;
    f.sensor_type = strcmpiText(label, "Es") ? "REF" : "PRO";
    const ExtractWavelengthsResult names = localExtractWavelengths(t.fields);
    // With three tags and the channels 412 and 443, the table has five cells, `first` is 3 and two
    // channels remain.
    const bool ownDepth = !names.depth.empty();
    // The channels begin after the date, the time and the table's own depth.
    const std::size_t first = ownDepth ? 3 : 2;
    // Without this check the unsigned subtraction for `nChannels` could wrap round to a huge
    // count.
    if (t.data.numel() < first) platform::runtime::indexOutOfRange();
    f.datetag = rowOf(t.data.cellAt(0));
    f.timetag2 = rowOf(t.data.cellAt(1));
    const std::size_t bins = f.datetag.numel();
    // Ls and Ev show inserted surface depths even if the table has its own, which is still skipped
    // as no channel. The own depth of an Es table is dropped, its type being REF.
    if (strcmpiText(label, "Ls") || strcmpiText(label, "Ev")) {
        f.hasDepth = f.insertDepth = true;
        f.depth = level2s_export::surfaceDepths(bins);
    } else if (ownDepth && f.sensor_type == "PRO") {
        f.hasDepth = true;
        f.depth = rowOf(t.data.cellAt(2));
    }
    const std::size_t nChannels = t.data.numel() - first;
    std::vector<double> values;
    values.reserve(bins * nChannels);
    for (std::size_t k = first; k < t.data.numel(); ++k) {
        const auto c = t.data.cellAt(k).numbers();
        // The values are laid end to end, channel after channel, so one column of another length
        // would shift those behind it.
        if (c.size() != bins) platform::runtime::indexOutOfRange();
        values.insert(values.end(), c.begin(), c.end());
    }
    f.channels = Value::matrix(bins, nChannels, std::move(values));
    f.wavelengths = Value::row(names.waveLengths);
    // One unit per channel written, whatever the stored list holds.
    std::vector<std::string> units;
    for (std::size_t k = first; k < t.units.size(); ++k) units.push_back(t.units[k]);
    f.channel_units =
        level2s_export::channelUnits(Value::cellstrRow(units), names.waveLengths.size());

    if (f.sensor_type != "PRO") return f;
    for (const Table& a : instrument.tables) {
        if (inLabels(a.vdata_name, optical_variables) || strcmpiText(a.vdata_name, "PRES") ||
            !binned(a))
            continue;
        // An ancillary table shows its first value, after its own date, time and depth.
        const std::size_t column = localExtractWavelengths(a.fields).depth.empty() ? 2 : 3;
        if (a.data.numel() <= column) continue;
        f.ancillary_fields.push_back(a.vdata_name);
        f.ancillary_units.emplace_back(column < a.units.size() ? a.units[column] : std::string());
        f.ancillary.push_back(rowOf(a.data.cellAt(column)));
    }
    return f;
}

}  // namespace

void forEachSensorFile(const std::vector<Instrument>& instruments,
                       const std::function<void(const SensorFile&)>& write) {
    // A label that two instruments export is told apart by the vgroup names.
    std::map<std::string, int> exporters;
    // Counting must end before the first write, because the first of two exporters needs the
    // longer name too.
    for (const Instrument& instrument : instruments)
        for (const std::string& label : optical_variables)
            if (const Table* t = opticalTable(instrument, label); t && binned(*t))
                ++exporters[label];
    for (const Instrument& instrument : instruments)
        for (const std::string& label : optical_variables) {
            const Table* t = opticalTable(instrument, label);
            if (!t || !binned(*t)) continue;
            SensorFile f = sensorFile(instrument, label, *t);
            if (exporters[label] > 1) f.nameLabel = instrument.vgroup_name + "_" + label;
            write(f);
        }
}

}  // namespace kelvara::level3a
