#include "master_level1a_level1b.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "kelvara/level1b/read_ahead_calibration.h"
#include "kelvara/level1b/transpose.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/stdfuncs/hdf4file.h"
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
    return platform::runtime::dateText(clockSlot() ? clockSlot()()
                                                   : platform::runtime::creationClock());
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

// Writes a Level 1b file instrument by instrument and sensor by sensor, as the calibration
// hands them over. After the first failure nothing more is written; finish() reports it.
class Level1bWriter {
  public:
    // Creates the file (under its temporary name) and writes the file attributes.
    void start(const fs::path& path, const std::vector<std::pair<std::string, Value>>& attributes) {
        hdf4::Result<hdf4::File> file = hdf4::File::create(path);
        if (!file) {
            createStatus_ = file.status();
            return;
        }
        file_.emplace(std::move(*file));
        status_ = file_->setFileAttributes(attributes);
    }

    void beginGroup(const Value& modeS, const Value& ASensorC, const Value& ADataC) {
        if (!writing()) return;
        levelfile::TableGroupWriter::Options options;
        options.cls = "NONE";
        for (std::size_t i = 0; i < ASensorC.numel(); ++i) {
            Value value = firstOf(cellOrEmpty(ADataC, i));
            // The library stores no empty attribute; such an entry reads back as missing.
            if (value.isEmpty()) continue;
            options.attributes.emplace_back(textOf(ASensorC.cellAt(i)), std::move(value));
        }
        hdf4::Result<levelfile::TableGroupWriter> vg =
            levelfile::TableGroupWriter::create(file_->id(), textOf(modeS), options);
        if (!vg) {
            status_.add(vg.status());
            return;
        }
        vg_.emplace(std::move(*vg));
    }

    void sensor(Value datM, const Value& sensorName, const Value& ext, const Value& units) {
        if (!writing() || !vg_ || datM.numel() == 0) return;
        const std::string vdataName = textOf(sensorName);
        std::vector<hdf4::FieldSpec> fields;
        // Views of the data matrix: its columns lie one after the other, as the table stores
        // its fields, so the library takes them without a copy.
        std::vector<hdf4::Column> columns;
        const Value names = look_fc(ext, {Value(",")}).out_cell;
        for (std::size_t k = 0; k < names.numel(); ++k) {
            std::string name = names.cellAt(k).text();
            if (name.find_first_not_of(' ') == std::string::npos) name = "NONE";
            fields.push_back({name, hdf4::NumberType::Float64, 1, {}});
        }
        if (!datM.isChar()) {
            if (!datM.isNumberLike())
                platform::runtime::error("kelvara:level1b:data",
                                         "master_level1a_level1b: the data of sensor " + vdataName +
                                             " are not numbers or text");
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
            status_.add(hdf4::Status::failure(file_->path(), "VSsetfields"));
            return;
        }
        levelfile::TableSpec table;
        table.name = vdataName;
        table.cls = localDefineOpticVdataType(vdataName);
        table.fields = std::move(fields);
        status_.add(vg_->write(table, columns));
    }

    void endGroup() {
        if (vg_ && status_.ok()) status_.add(vg_->close());
        vg_.reset();
    }

    // Stops writing: the file is dropped.
    void abandon() {
        vg_.reset();
        file_.reset();
        stopped_ = true;
    }

    // Commits the file; false (after a console line naming the file and the failed library
    // routine) when it could not be written whole. Nothing is left under any name then.
    bool finish(const std::string& level1b_file_name) {
        if (!file_ && !stopped_) {
            printLine("master_level1a_level1b: cannot create file " + level1b_file_name + " (" +
                      createStatus_.failedText() + ")");
            return false;
        }
        vg_.reset();
        if (status_.ok() && file_) status_ = file_->commit();
        file_.reset();
        if (!status_.ok()) {
            printLine("master_level1a_level1b: cannot write file " + level1b_file_name + " (" +
                      status_.failedText() + ")");
            return false;
        }
        printLine("master_level1a_level1b: Level 1b processing complete");
        return true;
    }

  private:
    bool writing() const { return file_ && status_.ok(); }

    std::optional<hdf4::File> file_;
    std::optional<levelfile::TableGroupWriter> vg_;
    hdf4::Status createStatus_;
    hdf4::Status status_;  // the first failure
    bool stopped_ = false;
};

std::vector<std::pair<std::string, Value>> fileAttributes(const Value& fulltagC,
                                                          const Value& tagDatC) {
    std::vector<std::pair<std::string, Value>> attributes;
    for (std::size_t i = 0; i < fulltagC.numel(); ++i)
        attributes.emplace_back(textOf(fulltagC.cellAt(i)), firstOf(cellOrEmpty(tagDatC, i)));
    attributes.emplace_back("LU_UNITS", Value("uW/cm^2/nm/sr"));
    attributes.emplace_back("ED_UNITS", Value("uW/cm^2/nm"));
    attributes.emplace_back("ES_UNITS", Value("uW/cm^2/nm"));
    attributes.emplace_back("PROCESSING_LEVEL", Value("1b"));
    attributes.emplace_back("FILE_CREATION_TIME", Value(creationTime()));
    return attributes;
}

// Writes the Level 1b file of calibrated level cells; false (after a console line naming the
// file and the failed library routine) when it could not be written whole. Nothing is left
// under any name then.
bool localWrite2Level1bHDF(const std::string& level1b_file_name,
                           const std::string& level1b_directory, const QntCalibrationResult& c) {
    Level1bWriter w;
    w.start(fs::path(level1b_directory) / level1b_file_name, fileAttributes(c.fulltagC, c.tagDatC));
    for (std::size_t j = 0; j < c.SensorC.numel(); ++j) {
        const Value& sensors = c.SensorC.cellAt(j);
        const Value& data = cellOrEmpty(c.DatC, j);
        const Value& ext = cellOrEmpty(c.ExtC, j);
        const Value& units = cellOrEmpty(c.UnitsC, j);
        w.beginGroup(cellOrEmpty(c.Instrument_TypeC, j), cellOrEmpty(c.ASensorC, j),
                     cellOrEmpty(c.ADatC, j));
        for (std::size_t i = 0; i < sensors.numel(); ++i)
            w.sensor(cellOrEmpty(data, i), sensors.cellAt(i), cellOrEmpty(ext, i),
                     cellOrEmpty(units, i));
        w.endGroup();
    }
    return w.finish(level1b_file_name);
}

}  // namespace

Level1bClock setLevel1bClock(Level1bClock clock) {
    Level1bClock previous = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return previous;
}

namespace {

// The step's writer as the calibration's sink: each instrument and sensor written as soon as
// it is calibrated, what it prints counted as the writer's. A run-time error of the writer
// stops the writing and is kept for the end of the step.
class StreamingWrite final : public level1b::CalibratedSink {
  public:
    StreamingWrite(const GetLevel1aDataResult& c, bool streaming) : c_(c), streaming_(streaming) {}

    bool streaming() const { return streaming_; }
    Level1bWriter& writer() { return writer_; }
    level1b::SplitConsole& console() { return console_; }
    const std::exception_ptr& error() const { return error_; }

    void start(const fs::path& path) {
        write([&] { writer_.start(path, fileAttributes(c_.fulltagC, c_.tagDatC)); });
    }
    void beginInstrument(std::size_t i, const Value& ASensor, const Value& ADat) override {
        write([&] { writer_.beginGroup(cellOrEmpty(c_.Instrument_TypeC, i), ASensor, ADat); });
    }
    void sensor(std::size_t i, std::size_t j, Value data, const Value& units) override {
        write([&] {
            writer_.sensor(std::move(data), c_.SensorC.cellAt(i).cellAt(j),
                           cellOrEmpty(cellOrEmpty(c_.ExtC, i), j), units);
        });
    }
    void endInstrument(std::size_t) override {
        write([&] { writer_.endGroup(); });
    }

  private:
    template <class F>
    void write(F&& f) {
        if (!streaming_ || error_) return;
        try {
            console_.asWriter(f);
        } catch (const platform::runtime::RuntimeError&) {
            error_ = std::current_exception();
            writer_.abandon();
        }
    }

    const GetLevel1aDataResult& c_;
    const bool streaming_;
    Level1bWriter writer_;
    std::exception_ptr error_;
    level1b::SplitConsole console_;
};

// The step's checks of its input before it opens it; false after a line naming what is wrong.
bool acceptedInput(const std::string& level1a_file_name, const std::string& directory) {
    // The name becomes part of paths (and of a move): a plain file name only.
    if (!platform::runtime::isPlainName(level1a_file_name)) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        return false;
    }
    const std::string input_path =
        (directory.empty() ? fs::path() : fs::path(directory)) / level1a_file_name;
    if (!checkProcessingLevel("master_level1a_level1b", input_path, "1a")) {
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        return false;
    }
    return true;
}

// The file's own tag carries this program's version.
void stampVersion(GetLevel1aDataResult& c) {
    for (std::size_t k = 0; k < c.fulltagC.numel(); ++k) {
        const Value& tag = c.fulltagC.cellAt(k);
        if (tag.isChar() && tag.text() == "KELVARA")
            c.tagDatC.setCell(k, platform::runtime::getGlobal("KELVARA_VERSION"));
    }
}

// Calibrates the open Level 1a file (streamed into `out` when it streams, else into
// `calibrated`) and closes it; the calibration's lines are shown either way. False (after a line
// naming the file) when its level cells are malformed: the file fails, the run goes on.
bool calibrateFile(Level1aTables& l1a, const std::string& level1a_file_name, StreamingWrite& out,
                   Value& calibrated) {
    try {
        calibrated = level1b::calibrateReadingAhead(l1a, out.streaming(), out, out.console());
    } catch (const platform::runtime::RuntimeError& e) {
        out.writer().abandon();
        l1a.close();
        out.console().showCalibration();
        printLine("master_level1a_level1b: Calibration Error " + level1a_file_name + ": " +
                  e.message());
        return false;
    } catch (...) {
        out.writer().abandon();
        out.console().showCalibration();
        throw;
    }
    l1a.close();
    out.console().showCalibration();
    return true;
}

// Writes the Level 1b file: what was streamed is committed, else the calibrated data are written
// now. False when it could not be written whole.
bool writeFile(const std::string& level1b_file_name, const std::string& level1b_directory,
               const GetLevel1aDataResult& c, Value calibrated, StreamingWrite& out) {
    if (!out.streaming()) {
        QntCalibrationResult all;
        all.fulltagC = c.fulltagC;
        all.tagDatC = c.tagDatC;
        all.SensorC = c.SensorC;
        all.ExtC = c.ExtC;
        all.UnitsC = c.UnitsC;
        all.DatC = std::move(calibrated);
        all.Instrument_TypeC = c.Instrument_TypeC;
        all.ASensorC = c.ASensorC;
        all.ADatC = c.ADatC;
        return localWrite2Level1bHDF(level1b_file_name, level1b_directory, all);
    }
    out.console().showWriter();
    if (out.error()) std::rethrow_exception(out.error());
    return out.writer().finish(level1b_file_name);
}

}  // namespace

LevelStepResult master_level1a_level1b(const std::string& level1a_file_name,
                                       const std::string& directory) {
    StepFiles files("master_level1a_level1b", level1a_file_name, directory);
    return master_level1a_level1b(files);
}

LevelStepResult master_level1a_level1b(StepFiles& files) {
    const std::string& level1a_file_name = files.inputName();
    const std::string& directory = files.inputFolder();
    LevelStepResult result;
    printLine("(Level 1b) Reading HDF File: " + level1a_file_name);
    result.error = 1;  // until the Level 1b file is written
    if (!acceptedInput(level1a_file_name, directory)) return result;
    // Only the tables' names, fields and attributes are read here; the records come one table
    // at a time.
    Level1aTables l1a(directory.empty() ? std::string() : directory + "/", level1a_file_name);
    if (l1a.cells.status == -1) {
        l1a.close();
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        return result;
    }
    GetLevel1aDataResult& c = l1a.cells;
    stampVersion(c);
    const std::string level1b_file_name = levelfile::outputName(level1a_file_name, "1b");
    const bool namePlain = platform::runtime::isPlainName(level1b_file_name);
    const std::string& level1b_directory = files.outputFolder();
    // Each sensor is written as soon as it is calibrated when its file can be made now: the
    // step's folders are only made once calibration has succeeded.
    std::error_code ec;
    StreamingWrite out(c,
                       namePlain && !c.DatC.isEmpty() && fs::is_directory(level1b_directory, ec));
    out.start(fs::path(level1b_directory) / level1b_file_name);
    Value calibrated;
    if (!calibrateFile(l1a, level1a_file_name, out, calibrated)) return result;
    if (c.DatC.isEmpty()) {
        printLine("master_level1a_level1b: no data to calibrate in " + level1a_file_name);
        return result;
    }
    if (!namePlain) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        return result;
    }
    if (!files.readyToWrite()) {
        out.writer().abandon();
        return result;
    }
    result.fileName = Value(level1b_file_name);
    result.directory = Value(level1b_directory);

    printLine("(Level 1b) Writing HDF File: " + level1b_file_name);
    result.error = !writeFile(level1b_file_name, level1b_directory, c, std::move(calibrated), out);
    return result;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

std::string textArgument(const Value& v) {
    return levelStepText(v, "kelvara:level1b:argument", "master_level1a_level1b");
}

void registerMasterLevel1aLevel1b() {
    platform::runtime::registerEntryPoint({
        "master_level1a_level1b",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            LevelStepResult r =
                master_level1a_level1b(textArgument(args[0]), textArgument(args[1]));
            return {Value(r.error), r.fileName, r.directory};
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
