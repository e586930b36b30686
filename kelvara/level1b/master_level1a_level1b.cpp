#include "master_level1a_level1b.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "kelvara/level1b/transpose.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::printLine;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

using level1b::transposed;

Level1bClock& clockSlot() {
    static Level1bClock clock;
    return clock;
}

std::string creationTime() {
    return platform::runtime::dateText(clockSlot() ? clockSlot()() : std::time(nullptr));
}

const Value& cellOrEmpty(const Value& c, std::size_t i) {
    return c.isCell() && i < c.numel() ? c.cellAt(i) : platform::runtime::emptyValue();
}

std::string localDefineOpticVdataType(const std::string& SenS) {
    static const std::array<const char*, 10> optical_sensors = {"Lu", "Eu", "Ld", "Ed", "Ls",
                                                                "Es", "Ev", "Ef", "Lt", "Li"};
    for (const char* s : optical_sensors)
        if (platform::runtime::strcmpiText(SenS, s)) return "OPTIC";
    return "ANCILLARY";
}

// The first value of an attribute cell, or the value itself.
Value firstOf(const Value& v) {
    return v.isCell() ? (v.numel() ? v.cellAt(0) : Value()) : v;
}

struct Writer {
    hdf4::File& file;
    hdf4::Status status;  // the first failure

    void localLevel1b2Vgroup(const Value& modeS, const Value& DatC, const Value& SensorC,
                             const Value& ExtC, const Value& UnitsC, const Value& ASensorC,
                             const Value& ADataC) {
        hdf4::Result<hdf4::Vgroup> vg = file.newVgroup(textOf(modeS), "NONE");
        if (!vg) {
            status.add(vg.status());
            return;
        }
        for (std::size_t i = 0; i < ASensorC.numel() && status.ok(); ++i) {
            const Value value = firstOf(cellOrEmpty(ADataC, i));
            // The library stores no empty attribute; such an entry reads back as missing.
            if (value.isEmpty()) continue;
            status.add(vg->setAttr(textOf(ASensorC.cellAt(i)), value));
        }
        for (std::size_t i = 0; i < SensorC.numel() && status.ok(); ++i) {
            Value datM = cellOrEmpty(DatC, i);
            if (datM.numel() == 0) continue;
            const std::string vdataName = textOf(SensorC.cellAt(i));
            const Value& units = cellOrEmpty(UnitsC, i);
            std::vector<hdf4::FieldSpec> fields;
            // Views of the data matrix: its columns lie one after the other, as the table stores
            // its fields, so the library takes them without a copy.
            std::vector<hdf4::Column> columns;
            const Value names = look_fc(cellOrEmpty(ExtC, i), {Value(",")}).out_cell;
            for (std::size_t k = 0; k < names.numel(); ++k) {
                std::string name = names.cellAt(k).text();
                if (name.find_first_not_of(' ') == std::string::npos) name = "NONE";
                fields.push_back({name, hdf4::NumberType::Float64, 1, {}});
            }
            if (!datM.isChar()) {
                if (!datM.isNumberLike())
                    platform::runtime::error("kelvara:level1b:data",
                                             "master_level1a_level1b: the data of sensor " +
                                                 vdataName + " are not numbers or text");
                // A row of records for a single channel is its one column.
                std::size_t nrec = datM.rows(), nl = datM.cols();
                if (nrec == 1 && fields.size() == 1 && datM.dims().size() == 2) std::swap(nrec, nl);
                if (fields.size() != nl) {
                    printLine("master_level1a_level1b: WARNING: " + vdataName + " has " +
                              std::to_string(fields.size()) + " channel names for " +
                              std::to_string(nl) + " data columns");
                    nl = std::min(nl, fields.size());
                    fields.resize(nl);
                }
                for (std::size_t k = 0; k < nl; ++k) {
                    fields[k].type = hdf4::numberTypeOf(datM);
                    columns.push_back(
                        hdf4::Column::of(datM.numbers().subspan(k * nrec, nrec), datM.classId()));
                    // The library stores no empty attribute: a channel without a unit has none
                    // and reads back empty; every other channel keeps its own.
                    const Value& u = cellOrEmpty(units, k);
                    if (!u.isEmpty()) fields[k].attributes.push_back({"Units", u});
                }
            } else {
                datM = transposed(datM);
                fields.resize(std::min<std::size_t>(fields.size(), 1));
                if (!fields.empty()) {
                    fields[0].type = hdf4::NumberType::Char8;
                    fields[0].order = static_cast<std::int32_t>(datM.rows());
                    Value unitS = cellOrEmpty(units, 0);
                    if (unitS.isEmpty()) unitS = Value("NONE");
                    fields[0].attributes.push_back({"Units", unitS});
                }
                columns.push_back(hdf4::Column::ofText(datM.chars()));
            }
            if (fields.empty()) {
                printLine("set_vdata_fields: ERROR! check the fields");
                status.add(hdf4::Status::failure(file.path(), "VSsetfields"));
                break;
            }
            hdf4::Result<hdf4::Vdata> vd =
                file.newVdata(vdataName, localDefineOpticVdataType(vdataName));
            if (!vd) {
                status.add(vd.status());
                break;
            }
            status.add(vd->setInterlace(hdf4::Interlace::No));
            if (status.ok()) status.add(vd->defineFields(fields));
            if (status.ok()) status.add(vd->write(columns));
            if (status.ok()) status.add(vg->insert(*vd));
            if (status.ok()) status.add(vd->detach());
        }
        if (status.ok()) status.add(vg->detach());
    }
};

// Writes the Level 1b file; false (after a console line naming the file and the failed library
// routine) when it could not be written whole. Nothing is left under any name then.
bool localWrite2Level1bHDF(const std::string& level1b_file_name,
                           const std::string& level1b_directory, const QntCalibrationResult& c) {
    const fs::path finalPath = fs::path(level1b_directory) / level1b_file_name;
    hdf4::Status status;
    {
        hdf4::Result<hdf4::File> file = hdf4::File::create(finalPath);
        if (!file) {
            printLine("master_level1a_level1b: cannot create file " + level1b_file_name + " (" +
                      file.status().failedText() + ")");
            return false;
        }
        std::vector<std::pair<std::string, Value>> attributes;
        for (std::size_t i = 0; i < c.fulltagC.numel(); ++i)
            attributes.emplace_back(textOf(c.fulltagC.cellAt(i)),
                                    firstOf(cellOrEmpty(c.tagDatC, i)));
        attributes.emplace_back("LU_UNITS", Value("uW/cm^2/nm/sr"));
        attributes.emplace_back("ED_UNITS", Value("uW/cm^2/nm"));
        attributes.emplace_back("ES_UNITS", Value("uW/cm^2/nm"));
        attributes.emplace_back("PROCESSING_LEVEL", Value("1b"));
        attributes.emplace_back("FILE_CREATION_TIME", Value(creationTime()));
        status = file->setFileAttributes(attributes);
        Writer w{*file, {}};
        for (std::size_t j = 0; j < c.SensorC.numel() && status.ok() && w.status.ok(); ++j)
            w.localLevel1b2Vgroup(cellOrEmpty(c.Instrument_TypeC, j), cellOrEmpty(c.DatC, j),
                                  c.SensorC.cellAt(j), cellOrEmpty(c.ExtC, j),
                                  cellOrEmpty(c.UnitsC, j), cellOrEmpty(c.ASensorC, j),
                                  cellOrEmpty(c.ADatC, j));
        status.add(w.status);
        if (status.ok()) status = file->commit();
    }
    if (!status.ok()) {
        printLine("master_level1a_level1b: cannot write file " + level1b_file_name + " (" +
                  status.failedText() + ")");
        return false;
    }
    printLine("master_level1a_level1b: Level 1b processing complete");
    return true;
}

// Creates a level folder when nothing of that name exists; reports a failure.
void makeFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    fs::create_directories(folder, ec);
    if (ec)
        printLine("master_level1a_level1b: cannot create folder " + folder.string() + ": " +
                  ec.message());
}

// Moves the Level 1a file into its level folder; a different file already there is kept and
// the Level 1a file stays where it is.
void moveIntoFolder(const fs::path& source, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        printLine("master_level1a_level1b: cannot move " + source.string() + ": " +
                  folder.string() + " is not a folder");
        return;
    }
    const platform::runtime::MoveResult moved = platform::runtime::moveIntoFolder(source, folder);
    if (!moved.moved())
        printLine("master_level1a_level1b: cannot move " + source.string() + ": " + moved.message);
}

}  // namespace

Level1bClock setLevel1bClock(Level1bClock clock) {
    Level1bClock previous = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return previous;
}

Level1bStepResult master_level1a_level1b(const std::string& level1a_file_name,
                                         const std::string& directory) {
    Level1bStepResult result;
    printLine("(Level 1b) Reading HDF File: " + level1a_file_name);
    // The name becomes part of paths (and of a move): a plain file name only.
    if (!platform::runtime::isPlainName(level1a_file_name)) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        result.error = 1;
        return result;
    }
    GetLevel1aDataResult l1a =
        get_level1a_data(directory.empty() ? std::string() : directory + "/", level1a_file_name);
    if (l1a.status == -1) {
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        result.error = 1;
        return result;
    }
    QntCalibrationResult cal;
    try {
        cal = qnt_calibration(l1a.fulltagC, l1a.tagDatC, l1a.SensorC, l1a.FormatsC, l1a.ExtC,
                              l1a.UnitsC, l1a.GainsC, l1a.PolyTypeC, l1a.CalCoefC,
                              std::move(l1a.DatC), l1a.PosFrameC, l1a.Instrument_TypeC,
                              l1a.ASensorC, l1a.ADatC);
    } catch (const platform::runtime::RuntimeError& e) {
        // Malformed level cells: this file fails, the run goes on.
        printLine("master_level1a_level1b: Calibration Error " + level1a_file_name + ": " +
                  e.message());
        result.error = 1;
        return result;
    }
    if (cal.DatC.isEmpty()) {
        printLine("master_level1a_level1b: no data to calibrate in " + level1a_file_name);
        result.error = 1;
        return result;
    }
    for (std::size_t k = 0; k < cal.fulltagC.numel(); ++k) {
        const Value& tag = cal.fulltagC.cellAt(k);
        if (tag.isChar() && tag.text() == "KELVARA")
            cal.tagDatC.setCell(k, platform::runtime::getGlobal("KELVARA_VERSION"));
    }

    const std::vector<std::string> temp_file_name = strread(level1a_file_name, "_");
    std::string level1b_file_name;
    for (std::size_t k = 0; k + 1 < temp_file_name.size(); ++k)
        level1b_file_name += temp_file_name[k] + "_";
    level1b_file_name += "L1b.hdf";
    if (!platform::runtime::isPlainName(level1b_file_name)) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        result.error = 1;
        return result;
    }

    std::string level1b_directory = directory;
    if (platform::runtime::getGlobal("DYNAMIC_FILES").isTrue()) {
        std::string dir = directory;
        while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
        const fs::path dirPath(dir);
        if (platform::runtime::strcmpiText(dirPath.filename().string(), "Level 1a Files")) {
            level1b_directory = (dirPath.parent_path() / "Level 1b Files").string();
        } else {
            const fs::path level1a_directory = dirPath / "Level 1a Files";
            makeFolder(level1a_directory);
            moveIntoFolder(dirPath / level1a_file_name, level1a_directory);
            level1b_directory = (dirPath / "Level 1b Files").string();
        }
        makeFolder(level1b_directory);
    }
    result.level1b_file_name = Value(level1b_file_name);
    result.level1b_directory = Value(level1b_directory);

    printLine("(Level 1b) Writing HDF File: " + level1b_file_name);
    if (!localWrite2Level1bHDF(level1b_file_name, level1b_directory, cal)) result.error = 1;
    return result;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

std::string textArgument(const Value& v) {
    if (!v.isText())
        platform::runtime::error("kelvara:level1b:argument",
                                 "master_level1a_level1b: file name and folder must be texts");
    return v.text();
}

void registerMasterLevel1aLevel1b() {
    platform::runtime::registerEntryPoint({
        "master_level1a_level1b",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            Level1bStepResult r =
                master_level1a_level1b(textArgument(args[0]), textArgument(args[1]));
            return {Value(r.error), r.level1b_file_name, r.level1b_directory};
        },
        2,
        3,
    });
}

// The writer by name, with the step's argument check; it gives no results.
void registerLocalWrite2Level1bHDF() {
    platform::runtime::registerLocalFunction(
        "master_level1a_level1b", platform::runtime::EntryPoint(
                                      "localWrite2Level1bHDF",
                                      [](int, const Args& a) -> Results {
                                          platform::runtime::checkArgumentCount(a.size(), 17, 17);
                                          QntCalibrationResult c;
                                          c.fulltagC = a[2];
                                          c.tagDatC = a[3];
                                          c.SensorC = a[4];
                                          c.FormatsC = a[5];
                                          c.ExtC = a[6];
                                          c.UnitsC = a[7];
                                          c.DatC = a[8];
                                          c.Instrument_TypeC = a[9];
                                          c.ASensorC = a[15];
                                          c.ADatC = a[16];
                                          localWrite2Level1bHDF(textArgument(a[0]),
                                                                textArgument(a[1]), c);
                                          return {};
                                      },
                                      17, 0, "master_level1a_level1b/localWrite2Level1bHDF", 140));
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void master_level1a_level1b() {
    registerMasterLevel1aLevel1b();
    registerLocalWrite2Level1bHDF();
}
}  // namespace entries

}  // namespace kelvara
