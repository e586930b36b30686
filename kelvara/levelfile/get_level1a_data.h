#pragma once

#include <optional>
#include <string>

#include "kelvara/levelfile/obtain_vdata_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_attributes.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"

#include "platform/runtime/value.h"

namespace kelvara {

// The level cells of a Level 1a file, in the reader's result order.
struct GetLevel1aDataResult {
    platform::runtime::Value fulltagC, tagDatC, SensorC, FormatsC, ExtC, UnitsC, GainsC, PolyTypeC,
        CalCoefC, DatC, PosFrameC, Instrument_TypeC, ASensorC, ADatC;
    double status = 0;  // -1 after a failure (each printed), otherwise the V interface's start
};

// Reads the Level 1a file dirPath + file_name (plainly joined) into the level cells.
GetLevel1aDataResult get_level1a_data(const std::string& dirPath, const std::string& file_name);

struct OrganizeCalibrationInfoResult {
    platform::runtime::Value GainsC, PolyTypeC, CalCoefC;
};
// One instrument's "Gains", "PolyType" and numbered coefficient-row attributes, per member and
// field, from the attribute lists of obtain_vdata_attributes.
OrganizeCalibrationInfoResult organize_calibration_info(const platform::runtime::Value& FieldNamesC,
                                                        const platform::runtime::Value& AttrNamesC,
                                                        const platform::runtime::Value& AttrValsC);
// One instrument's "Units" attribute per member and field (the empty matrix where absent). Shared
// by the Level 1a and Level 1b readers.
platform::runtime::Value obtain_units(const platform::runtime::Value& FieldNamesC,
                                      const platform::runtime::Value& AttrNamesC,
                                      const platform::runtime::Value& AttrValsC);

// One instrument vgroup as both level readers take it: its tables with their records, its
// fields' attributes, its own attributes and the position of its frame-position table (the member
// whose upper-cased name is "POSFRAME").
struct InstrumentGroup {
    ObtainVgroupVdataResult tables;
    ObtainVdataAttributesResult attrs;
    ObtainVgroupAttributesResult vgAttrs;
    std::optional<std::size_t> posFrame;
    // Stores the group as element n of the per-instrument cells; false (PosFrameC left as it
    // is) when the group has no frame-position table.
    bool store(std::size_t n, platform::runtime::Value& UnitsC, platform::runtime::Value& SensorC,
               platform::runtime::Value& ExtC, platform::runtime::Value& ASensorC,
               platform::runtime::Value& ADatC, platform::runtime::Value& DatC,
               platform::runtime::Value& PosFrameC) const;
};
InstrumentGroup readInstrumentGroup(double fileId, double ref);

}  // namespace kelvara
