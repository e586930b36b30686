#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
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
    bool withRecords = true;  // without, every table's data is the empty matrix
    // Stores the group as element n of a reader's per-instrument cells (the UnitsC, SensorC,
    // ExtC, ASensorC, ADatC, DatC and PosFrameC of either level's result); false (PosFrameC left
    // as it is) when the group has no frame-position table.
    template <class Cells>
    bool store(std::size_t n, Cells& cells) const {
        cells.UnitsC.setCell(n, obtain_units(attrs.FieldNamesC, attrs.AttrNamesC, attrs.AttrValsC));
        cells.SensorC.setCell(n, tables.SensorC.cellAt(0));
        cells.ExtC.setCell(n, tables.ExtC.cellAt(0));
        cells.ASensorC.setCell(n, vgAttrs.VGtagC);
        cells.ADatC.setCell(n, vgAttrs.VGdatC);
        cells.DatC.setCell(n, tables.DatC.cellAt(0));
        if (!posFrame) return false;
        if (withRecords)
            cells.PosFrameC.setCell(n, tables.DatC.cellAt(0).cellAt(*posFrame).cellAt(0));
        return true;
    }
};
// The group `ref` as obtain_vgroup_vdata, obtain_vdata_attributes and obtain_vgroup_attributes
// give it, with their carry-on rules, read in one pass: the group attached once, each table
// read once.
InstrumentGroup readInstrumentGroup(hdf4::FileId file, hdf4::Ref ref, bool withRecords = true);

// A Level 1a file read one table at a time: the level cells as get_level1a_data gives them,
// except that every table's records (in DatC) are the empty matrix until `records` reads them and
// PosFrameC stays empty. After a failure (printed) cells.status is -1 and the instruments up to
// the failing one are there. The file stays open until close() or the end of this object.
class Level1aTables {
  public:
    Level1aTables(const std::string& dirPath, const std::string& file_name);
    GetLevel1aDataResult cells;
    std::size_t groups() const { return tables_.size(); }
    std::size_t tables(std::size_t i) const { return tables_[i].size(); }
    std::optional<std::size_t> posFrame(std::size_t i) const { return posFrames_[i]; }
    // The records of table j of instrument i, as get_level1a_data holds them in DatC{i}{j}.
    platform::runtime::Value records(std::size_t i, std::size_t j) const;
    // The same records as one records-by-channels double matrix when every channel holds one
    // number per record; otherwise as `records` gives them.
    platform::runtime::Value recordMatrix(std::size_t i, std::size_t j) const;
    void close();

  private:
    std::optional<levelfile::LevelFile> file_;
    std::vector<std::vector<GroupTable>> tables_;
    std::vector<std::optional<std::size_t>> posFrames_;
};

}  // namespace kelvara
