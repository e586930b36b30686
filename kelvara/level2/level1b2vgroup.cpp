#include "kelvara/level2/level1b2vgroup.h"

#include <cmath>
#include <vector>

#include "kelvara/level2/define_optic_vdata_type.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

const Value& elementOr(const Value& c, std::size_t i) {
    return c.isCell() && i < c.numel() ? c.cellAt(i) : platform::runtime::emptyValue();
}

// A window bound as a number; a missing or unreadable one keeps no optical channel.
double windowBound(std::string_view name) {
    const Value& v = platform::runtime::getGlobal(name);
    if (v.isChar()) return platform::runtime::str2double(v.text());
    return v.isNumberLike() && !v.isEmpty() ? v.number(0) : std::nan("");
}

// The field lists of one sensor, in field order.
struct Fields {
    std::vector<Value> names, types, orders, attrNames, attrValues, data;

    // HDF4 drops the blanks around each name of a field list, so a name keeping them could
    // never be selected for writing.
    void add(const Value& name, const Value& channel, const Value& unit) {
        names.push_back(platform::runtime::strtrim(name));
        const bool text = channel.isChar();
        types.emplace_back(text ? std::string("char8") : std::string(channel.className()));
        orders.emplace_back(text ? static_cast<double>(channel.rows()) : 1.0);
        attrNames.push_back(Value::cellstrRow({"Units"}));
        attrValues.push_back(Value::cellRow({unit}));
        data.push_back(channel);
    }
};

bool isShutterDark(const Value& ASensorC, const Value& ADataC) {
    for (std::size_t i = 0; i < ASensorC.numel(); ++i) {
        const Value& name = ASensorC.cellAt(i);
        if (!name.isChar() || !platform::runtime::strcmpiText(name.text(), "FrameType")) continue;
        const Value& v = elementOr(ADataC, i);
        const Value& value = v.isCell() && !v.isEmpty() ? v.cellAt(0) : v;
        return value.isChar() && value.text() == "ShutterDark";
    }
    return false;
}

}  // namespace

hdf4::Status level1b2vgroup(const InstrumentSet& instruments, std::size_t j, hdf4::File& file) {
    // The instrument's own elements of the lists.
    const std::string modeS = textOf(elementOr(instruments.Instrument_TypeC, j));
    const Value& DatC = elementOr(instruments.DatC, j);
    const Value& SensorC = instruments.SensorC.cellAt(j);
    const Value& ExtC = elementOr(instruments.ExtC, j);
    const Value& UnitsC = elementOr(instruments.UnitsC, j);
    const Value& ASensorC = elementOr(instruments.ASensorC, j);
    const Value& ADataC = elementOr(instruments.ADatC, j);
    hdf4::Result<hdf4::Vgroup> vg = file.newVgroup(modeS, "NONE");
    if (!vg) return vg.status();
    hdf4::Status status;
    for (std::size_t i = 0; i < ASensorC.numel() && status.ok(); ++i) {
        const Value& v = elementOr(ADataC, i);
        const Value value = v.isCell() ? elementOr(v, 0) : v;
        // The library stores no empty attribute; such an entry reads back as missing.
        if (value.isEmpty()) continue;
        status.add(vg->setAttr(textOf(ASensorC.cellAt(i)), value));
    }
    const bool shutterDark = isShutterDark(ASensorC, ADataC);
    const double minWlen = windowBound("OUT_MIN_WLEN");
    const double maxWlen = windowBound("OUT_MAX_WLEN");
    for (std::size_t k = 0; k < SensorC.numel() && status.ok(); ++k) {
        std::string VD_Name = textOf(SensorC.cellAt(k));
        const std::string VD_Class = define_optic_vdata_type(VD_Name);
        const bool optic = VD_Class == "OPTIC";
        if (optic && shutterDark) VD_Name += "_DARK";
        const Value& channels = elementOr(DatC, k);
        const Value& units = elementOr(UnitsC, k);
        const Value pieces = look_fc(elementOr(ExtC, k), {Value(",")}).out_cell;
        Fields f;
        if (optic) {
            for (std::size_t p = 0; p < pieces.numel(); ++p) {
                const double w = platform::runtime::str2double(pieces.cellAt(p).text());
                if (w >= minWlen && w <= maxWlen)
                    f.add(pieces.cellAt(p), elementOr(channels, p), elementOr(units, p));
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
                f.add(pieces.cellAt(p), channels.cellAt(p), elementOr(units, p));
        }
        hdf4::Result<hdf4::Vdata> vd = file.newVdata(VD_Name, VD_Class);
        if (!vd) return vd.status();
        status.add(vd->setInterlace(hdf4::Interlace::No));
        // An optical sensor without channels in the window keeps an empty vdata: the field
        // definition reports it, and the library's refusal of no fields fails nothing.
        (void)set_vdata_fields(vd->id(), Value::cellRow(f.names), Value::cellRow(f.types),
                               Value::cellRow(f.orders), Value::cellRow(f.attrNames),
                               Value::cellRow(f.attrValues), f.names.empty() ? nullptr : &status);
        if (status.ok() && !f.data.empty() && !f.data[0].isEmpty()) status.add(vd->write(f.data));
        if (status.ok()) status.add(vg->insert(*vd));
        if (status.ok()) status.add(vd->detach());
    }
    if (status.ok()) status.add(vg->detach());
    return status;
}

}  // namespace kelvara
