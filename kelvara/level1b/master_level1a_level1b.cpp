#include "master_level1a_level1b.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "kelvara/level1b/transpose.h"
#include "kelvara/levelfile/create_vdata.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/open_vgroup.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "kelvara/stdfuncs/hdf_gateway.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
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

// Date form 0 of the runtime: dd-mmm-yyyy HH:MM:SS, English month names.
std::string creationTime() {
    const std::time_t t = clockSlot() ? clockSlot()() : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

const Value& cellOrEmpty(const Value& c, std::size_t i) {
    return c.isCell() && i < c.numel() ? c.cellAt(i) : platform::runtime::emptyValue();
}

// A name that can safely become the last component of a path.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string localDefineOpticVdataType(const std::string& SenS) {
    static const std::array<const char*, 10> optical_sensors = {"Lu", "Eu", "Ld", "Ed", "Ls",
                                                                "Es", "Ev", "Ef", "Lt", "Li"};
    for (const char* s : optical_sensors)
        if (platform::runtime::strcmpiText(SenS, s)) return "OPTIC";
    return "ANCILLARY";
}

// Column k of a numeric matrix as a row.
Value columnAsRow(const Value& m, std::size_t k) {
    const auto n = m.numbers();
    const std::size_t r = m.rows();
    return Value::matrix(1, r,
                         std::vector<double>(n.begin() + static_cast<std::ptrdiff_t>(k * r),
                                             n.begin() + static_cast<std::ptrdiff_t>(k * r + r)),
                         m.classId());
}

struct Writer {
    double fid = -1;
    bool failed = false;

    void check(const platform::runtime::Results& r) {
        if (!r.empty() && r[0].isNumberLike() && !r[0].isEmpty() && r[0].number(0) < 0)
            failed = true;
    }

    // A table too wide for one vdata goes through the level-file layer's chained writer.
    void wideTable(double idVgroup, const std::string& name, const std::string& cls,
                   const std::vector<std::string>& fields, const Value& typeC, const Value& sizeC,
                   const Value& units, const Value& datC) {
        std::string list;
        for (std::size_t k = 0; k < fields.size(); ++k) list += (k ? "," : "") + fields[k];
        bool allUnits = true;
        for (std::size_t k = 0; k < units.numel(); ++k)
            allUnits = allUnits && !units.cellAt(k).isEmpty();
        if (!allUnits)
            printLine("master_level1a_level1b: WARNING: " + name +
                      " has channels without units; no units are stored for it");
        Value d = Value::record(
            {{"idHdf", Value(fid)},
             {"idVgroup", Value(idVgroup)},
             {"name", Value(name)},
             {"fields", Value(list)},
             {"fieldTypes", typeC},
             {"fieldOrders", sizeC},
             {"data", datC},
             {"attributeNames",
              allUnits ? Value::cellstrRow(std::vector<std::string>(fields.size(), "Units"))
                       : Value::cell(1, 0)},
             {"attributeValues", allUnits ? units : Value::cell(1, 0)}});
        if (writevdatatable(d) != 0) failed = true;
        const double ref = hdfvs(1, {"find", fid, Value(name)})[0].scalarValue();
        const double id = ref > 0 ? hdfvs(1, {"attach", fid, ref, "w"})[0].scalarValue() : -1;
        if (id < 0) {
            failed = true;
            return;
        }
        check(hdfvs(1, {"setclass", id, Value(cls)}));
        check(hdfvs(1, {"detach", id}));
    }

    void localLevel1b2Vgroup(const Value& modeS, const Value& DatC, const Value& SensorC,
                             const Value& ExtC, const Value& UnitsC, const Value& ASensorC,
                             const Value& ADataC) {
        const OpenVgroupResult vg = open_vgroup(fid, modeS, Value("NONE"));
        const double idVgroup = vg.vgroup_id;
        if (idVgroup < 0) failed = true;
        for (std::size_t i = 0; i < ASensorC.numel(); ++i) {
            const Value& v = cellOrEmpty(ADataC, i);
            const Value value = v.isCell() ? (v.numel() ? v.cellAt(0) : Value()) : v;
            // The library stores no empty attribute; such an entry reads back as missing.
            if (value.isEmpty()) continue;
            check(hdfv(1, {"setattr", idVgroup, ASensorC.cellAt(i), value}));
        }
        for (std::size_t i = 0; i < SensorC.numel(); ++i) {
            Value datM = cellOrEmpty(DatC, i);
            if (datM.numel() == 0) continue;
            const std::string vdataName = textOf(SensorC.cellAt(i));
            const std::string vdataClass = localDefineOpticVdataType(vdataName);
            const Value& ext = cellOrEmpty(ExtC, i);
            const Value& units = cellOrEmpty(UnitsC, i);
            Value typeC, sizeC, datC, attrNames, attrValues, unitValues;
            std::vector<std::string> fields;
            const Value names = look_fc(ext, {Value(",")}).out_cell;
            for (std::size_t k = 0; k < names.numel(); ++k)
                fields.push_back(names.cellAt(k).text());
            if (!datM.isChar()) {
                if (!datM.isNumberLike())
                    platform::runtime::error("kelvara:level1b:data",
                                             "master_level1a_level1b: the data of sensor " +
                                                 vdataName + " are not numbers or text");
                if (datM.rows() == 1 && fields.size() == 1) datM = transposed(datM);
                std::size_t nl = datM.cols();
                if (fields.size() != nl) {
                    printLine("master_level1a_level1b: WARNING: " + vdataName + " has " +
                              std::to_string(fields.size()) + " channel names for " +
                              std::to_string(nl) + " data columns");
                    nl = std::min(nl, fields.size());
                    fields.resize(nl);
                }
                const Value dataType(std::string(datM.className()));
                for (std::size_t k = 0; k < nl; ++k) {
                    typeC.setCell(k, dataType);
                    sizeC.setCell(k, Value(1.0));
                    datC.setCell(k, columnAsRow(datM, k));
                    const Value& u = cellOrEmpty(units, k);
                    // The library stores no empty attribute; an empty unit is left unset and
                    // reads back empty.
                    attrNames.setCell(
                        k, u.isEmpty() ? Value::cell(1, 0) : Value::cellstrRow({"Units"}));
                    attrValues.setCell(k, u.isEmpty() ? Value::cell(1, 0) : Value::cellRow({u}));
                    unitValues.setCell(k, u);
                }
            } else {
                datM = transposed(datM);
                typeC.setCell(0, Value("char8"));
                sizeC.setCell(0, Value(static_cast<double>(datM.rows())));
                attrNames.setCell(0, Value::cellstrRow({"Units"}));
                Value unitS = cellOrEmpty(units, 0);
                if (unitS.isEmpty()) unitS = Value("NONE");
                attrValues.setCell(0, Value::cellRow({unitS}));
                unitValues.setCell(0, unitS);
                datC.setCell(0, datM);
                fields.resize(std::min<std::size_t>(fields.size(), 1));
            }
            if (fields.empty()) {
                printLine("set_vdata_fields: ERROR! check the fields");
                failed = true;
                continue;
            }
            if (fields.size() > static_cast<std::size_t>(kHdf4SafeFieldCount)) {
                wideTable(idVgroup, vdataName, vdataClass, fields, typeC, sizeC, unitValues, datC);
                continue;
            }
            const CreateVdataResult vd = create_vdata(fid, Value(vdataName), Value(vdataClass));
            const double idVdata = vd.vdata_id;
            if (idVdata < 0) {
                failed = true;
                continue;
            }
            check(hdfvs(1, {"setinterlace", idVdata, "no"}));
            if (set_vdata_fields(idVdata, Value::cellstrRow(fields), typeC, sizeC, attrNames,
                                 attrValues) != 0)
                failed = true;
            check(hdfvs(1, {"write", idVdata, datC}));
            check(hdfv(1, {"insert", idVgroup, idVdata}));
            check(hdfvs(1, {"detach", idVdata}));
        }
        if (idVgroup >= 0) check(hdfv(1, {"detach", idVgroup}));
    }
};

// Writes the Level 1b file; false (after a console line) when it could not be written whole.
bool localWrite2Level1bHDF(const std::string& level1b_file_name,
                           const std::string& level1b_directory, const QntCalibrationResult& c) {
    const fs::path finalPath = fs::path(level1b_directory) / level1b_file_name;
    const fs::path tempPath = fs::path(level1b_directory) / ("." + level1b_file_name + ".part");
    Writer w;
    w.fid = hdfh(1, {"open", Value(tempPath.string()), "create", 0.0})[0].scalarValue();
    if (w.fid == -1) {
        printLine("master_level1a_level1b: cannot create file " + level1b_file_name);
        return false;
    }
    double sd = -1;
    bool vStarted = false;
    auto closeAll = [&] {
        if (sd >= 0) hdfsd(1, {"end", sd});
        sd = -1;
        if (vStarted) hdfv(1, {"end", w.fid});
        vStarted = false;
        if (w.fid >= 0) hdfh(1, {"close", w.fid});
        w.fid = -1;
    };
    try {
        sd = hdfsd(1, {"start", Value(tempPath.string()), "write"})[0].scalarValue();
        if (sd < 0) w.failed = true;
        for (std::size_t i = 0; i < c.fulltagC.numel(); ++i) {
            const Value& v = cellOrEmpty(c.tagDatC, i);
            w.check(hdfsd(1, {"setattr", sd, c.fulltagC.cellAt(i),
                              v.isCell() ? (v.numel() ? v.cellAt(0) : Value()) : v}));
        }
        w.check(hdfsd(1, {"setattr", sd, "LU_UNITS", "uW/cm^2/nm/sr"}));
        w.check(hdfsd(1, {"setattr", sd, "ED_UNITS", "uW/cm^2/nm"}));
        w.check(hdfsd(1, {"setattr", sd, "ES_UNITS", "uW/cm^2/nm"}));
        w.check(hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1b"}));
        w.check(hdfsd(1, {"setattr", sd, "FILE_CREATION_TIME", Value(creationTime())}));
        w.check(hdfsd(1, {"end", sd}));
        sd = -1;
        w.check(hdfv(1, {"start", w.fid}));
        vStarted = true;
        for (std::size_t j = 0; j < c.SensorC.numel(); ++j)
            w.localLevel1b2Vgroup(cellOrEmpty(c.Instrument_TypeC, j), cellOrEmpty(c.DatC, j),
                                  c.SensorC.cellAt(j), cellOrEmpty(c.ExtC, j),
                                  cellOrEmpty(c.UnitsC, j), cellOrEmpty(c.ASensorC, j),
                                  cellOrEmpty(c.ADatC, j));
        w.check(hdfv(1, {"end", w.fid}));
        vStarted = false;
        w.check(hdfh(1, {"close", w.fid}));
        w.fid = -1;
    } catch (...) {
        closeAll();
        std::error_code ec;
        fs::remove(tempPath, ec);
        throw;
    }
    std::error_code ec;
    if (w.failed) {
        fs::remove(tempPath, ec);
        printLine("master_level1a_level1b: cannot write file " + level1b_file_name);
        return false;
    }
    fs::rename(tempPath, finalPath, ec);
    if (ec) {
        fs::remove(tempPath, ec);
        printLine("master_level1a_level1b: cannot create file " + level1b_file_name);
        return false;
    }
    printLine("master_level1a_level1b: Level 1b processing complete");
    return true;
}

bool sameContents(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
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
    const fs::path target = folder / source.filename();
    if (fs::exists(target, ec) && !sameContents(source, target)) {
        printLine("master_level1a_level1b: cannot move " + source.string() + ": a different file " +
                  target.string() + " exists");
        return;
    }
    fs::rename(source, target, ec);
    if (ec) {
        // Across file systems: copy, then remove the source.
        std::error_code ec2;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec2);
        if (!ec2) fs::remove(source, ec2);
        if (ec2)
            printLine("master_level1a_level1b: cannot move " + source.string() + ": " +
                      ec2.message());
    }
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
    if (!plainFileName(level1a_file_name)) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        result.error = 1;
        return result;
    }
    const GetLevel1aDataResult l1a =
        get_level1a_data(directory.empty() ? std::string() : directory + "/", level1a_file_name);
    if (l1a.status == -1) {
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        result.error = 1;
        return result;
    }
    QntCalibrationResult cal;
    try {
        cal = qnt_calibration(l1a.fulltagC, l1a.tagDatC, l1a.SensorC, l1a.FormatsC, l1a.ExtC,
                              l1a.UnitsC, l1a.GainsC, l1a.PolyTypeC, l1a.CalCoefC, l1a.DatC,
                              l1a.PosFrameC, l1a.Instrument_TypeC, l1a.ASensorC, l1a.ADatC);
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
    if (!plainFileName(level1b_file_name)) {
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
