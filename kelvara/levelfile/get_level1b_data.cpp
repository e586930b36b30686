/*
 * Reads a whole Level 1b file, records included, in one call. Each listed group goes through
 * readInstrumentGroup and store, which the Level 1a reader shares, and lands at the next free
 * instrument index. The header cells and the filtered instrument names are filled in once every
 * group has been stored, so a result with error set to 1 lacks the header cells.
 */
#include "get_level1b_data.h"

#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/get_lone_groups_info.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/obtain_vgroups_header_inf.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

GetLevel1bDataResult get_level1b_data(const std::string& dpath, const std::string& file_name,
                                      bool deferLongColumns) {
    GetLevel1bDataResult r;
    const std::string FileNameS = dpath + file_name;
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(FileNameS);
    if (!file) {
        printLine("get_level1b_data: ERROR: can't open file " + FileNameS + ": " +
                  file.status().failedText());
        r.error = 1;
        return r;
    }
    const hdf4::FileId id = file->id();
    // Deferral has to be set on the file before the groups below are read, since their records are
    // fetched in that loop.
    if (deferLongColumns) hdf4::deferLongColumns(id);
    ObtainVgroupsHeaderInfResult header = obtain_vgroups_header_inf(id);
    GetLoneGroupsInfoResult groups = get_lone_groups_info(id);
    std::size_t instr_nr = 0;
    Value Instrument_Type1C;
    for (const levelfile::GroupInfo& listed : groups.listed) {
        // A skipped group does not advance instr_nr, so the cells have no gaps: groups A, NONE, B
        // end up as elements 0 and 1. The comparison is case-sensitive.
        if (listed.name == "NONE") continue;
        const Value type(listed.name);
        Instrument_Type1C.setCell(instr_nr, type);
        // Records are read by default here, so store can also fill PosFrameC.
        const InstrumentGroup group = readInstrumentGroup(id, listed.ref);
        if (!group.store(instr_nr, r)) {
            printLine("get_level1b_data: WARNING!! Frame position vector was not found");
            // On this path the names are the unfiltered list, "NONE" entries included, while the
            // other cells hold the instruments up to and including the failing one.
            r.Instrument_TypeC = groups.GroupC;
            (void)file->commit();
            r.error = 1;
            return r;
        }
        ++instr_nr;
    }
    // Every listed group named "NONE" leaves no instrument, which is as unusable as none at all.
    if (instr_nr == 0) {
        printLine("get_level1b_data: No valid information about Instrument Type");
        (void)file->commit();
        r = GetLevel1bDataResult{};
        r.error = 1;
        return r;
    }
    r.fulltagC = header.TagC;
    r.tagDatC = header.TagDatC;
    // These names were collected with the same index as the other cells, so element n names the
    // instrument whose data is at n.
    r.Instrument_TypeC = Instrument_Type1C;
    (void)file->commit();
    return r;
}

namespace {
void registerGetLevel1bData() {
    platform::runtime::registerEntryPoint({
        "get_level1b_data",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            // Callers by name cannot ask for deferral; the default reads long channels at once.
            GetLevel1bDataResult r = get_level1b_data(args[0].text(), args[1].text());
            return {r.fulltagC,  r.tagDatC,          r.SensorC,  r.ExtC,  r.UnitsC,      r.DatC,
                    r.PosFrameC, r.Instrument_TypeC, r.ASensorC, r.ADatC, Value(r.error)};
        },
        2,
        11,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_level1b_data() {
    registerGetLevel1bData();
}
}  // namespace entries

}  // namespace kelvara
