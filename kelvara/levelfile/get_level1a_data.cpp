/*
 * Turns a Level 1a file into per-instrument cells, reading the records separately from the rest.
 * The Level1aTables constructor opens the file, lists its groups and has readInstrumentGroup
 * collect each group's tables and attributes, which organize_calibration_info and store then
 * spread over the cells at that group's index. tables_ and posFrames_ grow in the same loop, so
 * one index n addresses the cells, the tables and the frame position of an instrument. Records
 * come later through records or recordMatrix, which need the file still open; get_level1a_data
 * fetches them table by table and closes the file last.
 */
#include "get_level1a_data.h"

#include <optional>
#include <vector>

#include "kelvara/levelfile/get_lone_groups_info.h"
#include "kelvara/levelfile/obtain_vgroups_header_inf.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// Position of the first name in the list equal to `name` without regard to case.
std::optional<std::size_t> findName(const Value& names, const std::string& name) {
    // Anything but a cell counts as a list without names, so callers treat it like a missing
    // attribute.
    if (!names.isCell()) return std::nullopt;
    for (std::size_t k = 0; k < names.numel(); ++k) {
        const Value& n = names.cellAt(k);
        if (n.isChar() && platform::runtime::strcmpiText(n.text(), name)) return k;
    }
    return std::nullopt;
}

// The numbered coefficient rows 1..g of one field, stacked in order.
Value coefficientRows(const Value& names, const Value& values, double g) {
    std::vector<std::vector<double>> rows;
    // A g below 1 runs no turn, and a fraction is cut: 2.5 looks for "1" and "2".
    for (double k = 1; k <= g; ++k) {
        const auto idx = findName(names, std::to_string(static_cast<long long>(k)));
        // A missing number leaves no gap: with g = 3 and just "1" and "3" present, "3" becomes the
        // second row of the matrix.
        if (!idx) continue;
        const Value& row = values.cellAt(*idx);
        std::vector<double> r;
        for (std::size_t i = 0; i < row.numel(); ++i) r.push_back(row.number(i));
        // The rows form one matrix, so each must be as long as the first one found.
        if (!rows.empty() && rows.front().size() != r.size())
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::concatenation);
        rows.push_back(std::move(r));
    }
    if (rows.empty()) return Value();
    const std::size_t nr = rows.size(), nc = rows.front().size();
    std::vector<double> m(nr * nc);
    // The matrix is stored column by column: rows {1,2,3} and {4,5,6} give nr = 2, nc = 3 and m =
    // {1,4,2,5,3,6}.
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c < nc; ++c) m[c * nr + r] = rows[r][c];
    return Value::matrix(nr, nc, std::move(m));
}

}  // namespace

OrganizeCalibrationInfoResult organize_calibration_info(const Value&, const Value& AttrNamesC,
                                                        const Value& AttrValsC) {
    OrganizeCalibrationInfoResult r;
    for (std::size_t s = 0; s < AttrNamesC.numel(); ++s) {
        const Value& memberNames = AttrNamesC.cellAt(s);
        // A member without fields stores nothing at s, but s still advances, so later members keep
        // their own positions.
        if (memberNames.numel() == 0) continue;
        Value gains, polys, coefs;
        for (std::size_t f = 0; f < memberNames.numel(); ++f) {
            // names and values are parallel lists for field f: a position found in names is used
            // unchanged in values.
            const Value& names = memberNames.cellAt(f);
            const Value& values = AttrValsC.cellAt(s).cellAt(f);
            const auto gi = findName(names, "Gains");
            gains.setCell(f, gi ? values.cellAt(*gi) : Value());
            const auto pi = findName(names, "PolyType");
            polys.setCell(f, pi ? Value::str(platform::runtime::deblank(values.cellAt(*pi).text()))
                                : Value());
            // The first number of "Gains" says how many coefficient rows to look for: a value of 3
            // asks for the attributes "1", "2" and "3". Without "Gains", or with an empty one, the
            // field gets the empty matrix.
            coefs.setCell(f, gi && !values.cellAt(*gi).isEmpty()
                                 ? coefficientRows(names, values, values.cellAt(*gi).number(0))
                                 : Value());
        }
        r.GainsC.setCell(s, gains);
        r.PolyTypeC.setCell(s, polys);
        r.CalCoefC.setCell(s, coefs);
    }
    return r;
}

Value obtain_units(const Value&, const Value& AttrNamesC, const Value& AttrValsC) {
    Value UnitsC;
    for (std::size_t i = 0; i < AttrNamesC.numel(); ++i) {
        const Value& tableNames = AttrNamesC.cellAt(i);
        if (tableNames.numel() == 0) continue;
        Value units;
        for (std::size_t j = 0; j < tableNames.numel(); ++j) {
            const auto k = findName(tableNames.cellAt(j), "Units");
            // A field without units still gets its element, so j stays the field's position within
            // the member.
            units.setCell(j, k ? AttrValsC.cellAt(i).cellAt(j).cellAt(*k) : Value());
        }
        UnitsC.setCell(i, units);
    }
    return UnitsC;
}

InstrumentGroup readInstrumentGroup(hdf4::FileId file, hdf4::Ref ref, bool withRecords) {
    InstrumentGroup g;
    g.withRecords = withRecords;
    g.tables = ObtainVgroupVdataResult::none();
    // The group is attached once and each table read once, for its records and its fields'
    // attributes together; as with the words, the reader is not told of a failed read.
    const hdf4::Result<hdf4::VgroupId> vg = hdf4::vAttach(file, ref, "r");
    if (!vg) {
        // A group that cannot be attached still gets one empty entry, because store and the
        // Level1aTables constructor take element 0 without asking. posFrame stays unset, so store
        // then answers false.
        g.tables.add({}, {});
        g.attrs = VdataAttributeLists().result(-1);
        g.vgAttrs = groupAttributeCells(vg.status(), -1);
        return g;
    }
    levelfile::ReadOptions options = groupTableRead(withRecords);
    VdataAttributeLists::ask(options);
    GroupTables listed;
    std::vector<Value> records;
    VdataAttributeLists fieldAttributes;
    (void)levelfile::forEachTable(
        file, *vg, levelfile::OnFailure::CarryOn, [&](hdf4::Ref head, hdf4::VdataId id) {
            hdf4::Result<levelfile::Table> t = levelfile::readTable(file, id, options);
            // A table that cannot be read goes on as an empty one. It still takes its place in the
            // listing, the attributes and the records, which keeps the three aligned by position.
            levelfile::Table table = t ? std::move(*t) : levelfile::Table{};
            // The listing and the attributes must be taken before the columns are moved out for
            // the records below.
            listed.tables.push_back({head, table.name, table.fieldList()});
            fieldAttributes.add(table);
            if (withRecords) records.push_back(groupTableRecords(std::move(table.columns)));
            return hdf4::Status();
        });
    const hdf4::Result<std::vector<levelfile::GroupAttribute>> attributes =
        levelfile::readGroupAttributes(*vg, levelfile::OnFailure::CarryOn);
    // The group's own attributes are read above while it is still attached. The outcome of
    // detaching becomes the status given to both attribute results, and it must be taken before
    // listed is moved away.
    listed.detached = hdf4::vDetach(*vg).ok();
    const double status = listed.detached ? 0 : -1;
    g.tables.add(std::move(listed), std::move(records));
    g.attrs = fieldAttributes.result(status);
    g.vgAttrs = groupAttributeCells(attributes, status);
    const Value& members = g.tables.SensorC.cellAt(0);
    // The search ends at the first match, so a second table of that name is ignored.
    for (std::size_t s = 0; s < members.numel() && !g.posFrame; ++s)
        if (platform::runtime::upper(members.cellAt(s).text()) == "POSFRAME") g.posFrame = s;
    return g;
}

Level1aTables::Level1aTables(const std::string& dirPath, const std::string& file_name) {
    GetLevel1aDataResult& r = cells;
    hdf4::Result<levelfile::LevelFile> opened = levelfile::LevelFile::open(dirPath + file_name);
    // After a failed open file_ stays empty: groups() is 0, the record readers return the empty
    // matrix and close() does nothing.
    if (!opened) {
        printLine("get_level1a_data: ERROR: can't open file " + dirPath + file_name + ": " +
                  opened.status().failedText());
        r.status = -1;
        return;
    }
    file_.emplace(std::move(*opened));
    // The id is taken from the object held in file_, which keeps the file open for later record
    // reads.
    const hdf4::FileId idFile = file_->id();
    r.status = 0;
    ObtainVgroupsHeaderInfResult header = obtain_vgroups_header_inf(idFile);
    GetLoneGroupsInfoResult groups = get_lone_groups_info(idFile);
    r.Instrument_TypeC = groups.GroupC;
    const std::size_t nn = groups.GroupC.numel();
    if (nn < 1) {
        printLine("get_level1a_data: No valid information about Instrument Type");
        close();
        r.status = -1;
        return;
    }
    for (std::size_t n = 0; n < nn; ++n) {
        // Records are left out here, so store puts placeholders into DatC and does not touch
        // PosFrameC.
        InstrumentGroup group = readInstrumentGroup(idFile, groups.listed[n].ref, false);
        const OrganizeCalibrationInfoResult cal = organize_calibration_info(
            group.attrs.FieldNamesC, group.attrs.AttrNamesC, group.attrs.AttrValsC);
        r.GainsC.setCell(n, cal.GainsC);
        r.PolyTypeC.setCell(n, cal.PolyTypeC);
        r.CalCoefC.setCell(n, cal.CalCoefC);
        const bool stored = group.store(n, r);
        // The tables and the position are kept before the result of store is checked, so a group
        // without a frame-position table still counts in groups() and its records can be read.
        tables_.push_back(std::move(group.tables.tables.at(0)));
        posFrames_.push_back(group.posFrame);
        if (!stored) {
            printLine("get_level1a_data: WARNING!! Frame position vector was not found");
            r.status = -1;
            // The file stays open on this path, unlike after an empty group list, so the
            // instruments gathered so far remain readable.
            return;
        }
    }
    // The header cells are filled last, so they stay empty after any of the failures above.
    r.fulltagC = header.TagC;
    r.tagDatC = header.TagDatC;
}

Value Level1aTables::records(std::size_t i, std::size_t j) const {
    // A closed file or an index out of range gives the empty matrix instead of an error.
    if (!file_ || i >= tables_.size() || j >= tables_[i].size()) return Value();
    return readGroupTable(file_->id(), tables_[i][j]);
}

Value Level1aTables::recordMatrix(std::size_t i, std::size_t j) const {
    if (!file_ || i >= tables_.size() || j >= tables_[i].size()) return Value();
    return readGroupTableNumbers(file_->id(), tables_[i][j]);
}

void Level1aTables::close() {
    // A second call finds file_ empty and returns. The listing in tables_ survives closing, but
    // records can no longer be read.
    if (!file_) return;
    (void)file_->commit();
    file_.reset();
}

GetLevel1aDataResult get_level1a_data(const std::string& dirPath, const std::string& file_name) {
    Level1aTables t(dirPath, file_name);
    // Moving the cells out leaves t with its open file, tables and positions, which the loop below
    // still needs.
    GetLevel1aDataResult r = std::move(t.cells);
    for (std::size_t n = 0; n < t.groups(); ++n) {
        // The placeholders of instrument n are replaced in a working value, which is then put back
        // whole.
        Value inst = r.DatC.cellAt(n);
        for (std::size_t j = 0; j < t.tables(n); ++j) inst.setCell(j, t.records(n, j));
        // The frame position is the first cell of that table's records. An instrument without the
        // table, as after the constructor's warning, gets no element here.
        if (const auto pos = t.posFrame(n)) r.PosFrameC.setCell(n, inst.cellAt(*pos).cellAt(0));
        r.DatC.setCell(n, std::move(inst));
    }
    t.close();
    return r;
}

namespace {
void registerGetLevel1aData() {
    platform::runtime::registerEntryPoint({
        "get_level1a_data",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            GetLevel1aDataResult r = get_level1a_data(args[0].text(), args[1].text());
            // Callers receive the results by position, so the order matters; the status comes
            // last, as a number.
            return {r.fulltagC,  r.tagDatC,          r.SensorC,   r.FormatsC, r.ExtC,
                    r.UnitsC,    r.GainsC,           r.PolyTypeC, r.CalCoefC, r.DatC,
                    r.PosFrameC, r.Instrument_TypeC, r.ASensorC,  r.ADatC,    Value(r.status)};
        },
        2,
        15,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_level1a_data() {
    registerGetLevel1aData();
}
}  // namespace entries

}  // namespace kelvara
