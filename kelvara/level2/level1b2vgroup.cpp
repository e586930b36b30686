#include "kelvara/level2/level1b2vgroup.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "kelvara/level2/define_optic_vdata_type.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

// A window bound as a number; a missing or unreadable one keeps no optical channel.
double windowBound(std::string_view name) {
    const Value& v = platform::runtime::getGlobal(name);
    if (v.isChar()) return platform::runtime::str2double(v.text());
    return v.isNumberLike() && !v.isEmpty() ? v.number(0) : std::nan("");
}

// The fields of one sensor, in field order, and their records. Each field's unit is set on the
// first field of its name (a repeated name is one field to the library) until one cannot be
// stored; that one is reported and no later unit is set.
struct Fields {
    levelfile::TableSpec table;
    std::vector<Value> data;
    bool typesKnown = true;
    std::optional<Value> badUnit;  // the first unit that cannot be stored

    // HDF4 drops the blanks around each name of a field list, so a name keeping them could
    // never be selected for writing.
    void add(const Value& name, const Value& channel, const Value& unit) {
        std::string trimmed = platform::runtime::strtrim(name).text();
        if (trimmed.find_first_not_of(' ') == std::string::npos) trimmed = "NONE";
        const bool text = channel.isChar();
        const std::optional<hdf4::NumberType> type =
            text ? hdf4::NumberType::Char8
                 : hdf4::numberTypeFromName(std::string(channel.className()));
        typesKnown = typesKnown && type.has_value();
        const std::int32_t order = text ? static_cast<std::int32_t>(channel.rows()) : 1;
        table.fields.push_back({trimmed, type.value_or(levelfile::kUnknownType), order, {}});
        data.push_back(channel);
        if (badUnit) return;
        if (!hdf4::canBeAttribute(unit)) {
            badUnit = unit;
            return;
        }
        std::int32_t field = 0;
        while (table.fields[static_cast<std::size_t>(field)].name != trimmed) ++field;
        table.attributes.push_back({field, "Units", unit});
    }
};

bool isShutterDark(const Value& ancillaryNames, const Value& ancillaryValues) {
    for (std::size_t i = 0; i < ancillaryNames.numel(); ++i) {
        const Value& name = ancillaryNames.cellAt(i);
        if (!name.isChar() || !platform::runtime::strcmpiText(name.text(), "FrameType")) continue;
        const Value& v = elementOrEmpty(ancillaryValues, i);
        const Value& value = v.isCell() && !v.isEmpty() ? v.cellAt(0) : v;
        return value.isChar() && value.text() == "ShutterDark";
    }
    return false;
}

}  // namespace

hdf4::Status level1b2vgroup(const InstrumentSet& instruments, std::size_t j, hdf4::File& file) {
    const Instrument& instrument = instruments[j];
    const auto& [sensors, labels, sensorUnits, data, positions, kind, ancillaryNames,
                 ancillaryValues] = instrument;
    const std::string modeS = textOf(kind);
    levelfile::TableGroupWriter::Options options;
    options.cls = "NONE";
    for (std::size_t i = 0; i < ancillaryNames.numel(); ++i) {
        const Value& v = elementOrEmpty(ancillaryValues, i);
        Value value = v.isCell() ? elementOrEmpty(v, 0) : v;
        // The library stores no empty attribute; such an entry reads back as missing.
        if (value.isEmpty()) continue;
        options.attributes.emplace_back(textOf(ancillaryNames.cellAt(i)), std::move(value));
    }
    hdf4::Result<levelfile::TableGroupWriter> vg =
        levelfile::TableGroupWriter::create(file.id(), modeS, options);
    if (!vg) return vg.status();
    const bool shutterDark = isShutterDark(ancillaryNames, ancillaryValues);
    const double minWlen = windowBound("OUT_MIN_WLEN");
    const double maxWlen = windowBound("OUT_MAX_WLEN");
    for (std::size_t k = 0; k < sensors.numel(); ++k) {
        std::string VD_Name = textOf(sensors.cellAt(k));
        const std::string VD_Class = define_optic_vdata_type(VD_Name);
        const bool optic = VD_Class == "OPTIC";
        if (optic && shutterDark) VD_Name += "_DARK";
        const Value& channels = elementOrEmpty(data, k);
        const Value& units = elementOrEmpty(sensorUnits, k);
        const Value pieces = look_fc(elementOrEmpty(labels, k), {Value(",")}).out_cell;
        Fields f;
        f.table.name = VD_Name;
        f.table.cls = VD_Class;
        // An optical sensor without channels in the window keeps an empty vdata.
        f.table.keepEmpty = true;
        if (optic) {
            for (std::size_t p = 0; p < pieces.numel(); ++p) {
                const double w = platform::runtime::str2double(pieces.cellAt(p).text());
                if (w >= minWlen && w <= maxWlen)
                    f.add(pieces.cellAt(p), elementOrEmpty(channels, p), elementOrEmpty(units, p));
            }
        } else {
            // Fields the data do not match would not be defined: the file fails whole.
            if (pieces.numel() != channels.numel()) {
                platform::runtime::printLine(
                    "master_level1b_level2: " + VD_Name + " has " + std::to_string(pieces.numel()) +
                    " channel names for " + std::to_string(channels.numel()) + " channels");
                return hdf4::Status::failure(file.path(), "VSfdefine");
            }
            for (std::size_t p = 0; p < pieces.numel(); ++p)
                f.add(pieces.cellAt(p), channels.cellAt(p), elementOrEmpty(units, p));
        }
        // A channel of no type the library stores leaves its field undefined: the selection of
        // the fields fails, and with it the file.
        if (f.table.fields.empty() || !f.typesKnown)
            platform::runtime::printLine("set_vdata_fields: ERROR! check the fields");
        if (optic && f.table.fields.empty() && !pieces.isEmpty())
            platform::runtime::printLine(
                "master_level1b_level2: " + std::filesystem::path(file.path()).filename().string() +
                ": no channel of " + VD_Name + " lies between OUT_MIN_WLEN (" +
                platform::runtime::num2str(minWlen) + " nm) and OUT_MAX_WLEN (" +
                platform::runtime::num2str(maxWlen) + " nm); its table holds no field");
        if (!f.typesKnown) return hdf4::Status::failure(file.path(), "VSsetfields");
        if (f.badUnit) {
            platform::runtime::printLine(
                "set_vdata_fileds: WARNING!!! problem in setting attributes");
            platform::runtime::printLine("Units" + attributeValueText(*f.badUnit));
        }
        if (hdf4::Status s = vg->write(f.table, f.data); !s) return s;
    }
    return vg->close();
}

}  // namespace kelvara
