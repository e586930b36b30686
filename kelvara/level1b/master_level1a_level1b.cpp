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
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::printLine;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

using level1b::transposed;

// The size of a sensor's data from which the memory its step freed is given back at once.
constexpr std::size_t kTrimBytes = std::size_t{16} << 20;
// How far the step reads ahead of the sensor it writes next: jobs, and bytes of records held.
constexpr std::size_t kAheadJobs = 3;
constexpr std::size_t kAheadBytes = std::size_t{128} << 20;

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

// Moves the Level 1a file into its level folder; a different file already there is kept and
// the Level 1a file stays where it is.
void moveIntoFolder(const fs::path& source, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        printLine("master_level1a_level1b: cannot move " + source.string() + ": " +
                  folder.string() + " is not a folder");
        return;
    }
    levelfile::moveIntoLevelFolder(source, folder, "master_level1a_level1b", source.string());
}

}  // namespace

Level1bClock setLevel1bClock(Level1bClock clock) {
    Level1bClock previous = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return previous;
}

namespace {

// Where a piece of the step's work running on this thread prints, when it keeps its own text.
thread_local std::string* tPrintTarget = nullptr;

// Has what this thread prints kept in `text` while it lives.
class PrintInto {
  public:
    explicit PrintInto(std::string& text) : previous_(std::exchange(tPrintTarget, &text)) {}
    ~PrintInto() { tPrintTarget = previous_; }
    PrintInto(const PrintInto&) = delete;
    PrintInto& operator=(const PrintInto&) = delete;

  private:
    std::string* previous_;
};

// What the step prints while it writes each sensor as soon as it is calibrated, kept apart so
// that it can be shown in the step's order: every calibration line before the file is named, the
// writer's after. The pieces of work that keep their own text (PrintInto) add theirs in order.
class SplitConsole {
  public:
    SplitConsole()
        : previous_(platform::runtime::setPrintSink([this](std::string_view text) {
              if (tPrintTarget)
                  tPrintTarget->append(text);
              else
                  (writing_ ? writer_ : calibration_).append(text);
          })) {}
    ~SplitConsole() { restore(); }
    SplitConsole(const SplitConsole&) = delete;
    SplitConsole& operator=(const SplitConsole&) = delete;

    // Runs f with what it prints counted as the writer's.
    template <class F>
    void asWriter(F&& f) {
        writing_ = true;
        try {
            f();
        } catch (...) {
            writing_ = false;
            throw;
        }
        writing_ = false;
    }
    // Counts text as printed now by the calibration.
    void addCalibration(std::string_view text) { calibration_.append(text); }
    // Prints what the calibration, or the writer, printed (the sink restored first).
    void showCalibration() { show(calibration_); }
    void showWriter() { show(writer_); }

  private:
    void restore() {
        if (restored_) return;
        restored_ = true;
        platform::runtime::setPrintSink(std::move(previous_));
    }
    void show(std::string& text) {
        restore();
        if (!text.empty()) platform::runtime::print(text);
        text.clear();
    }

    std::string calibration_, writer_;
    bool writing_ = false;
    bool restored_ = false;
    platform::runtime::PrintSink previous_;
};

// The numbers a sensor's records hold: one matrix, or one per channel.
std::size_t numbersHeld(const Value& records) {
    if (!records.isCell()) return records.numel();
    std::size_t n = 0;
    for (std::size_t c = 0; c < records.numel(); ++c) n += records.cellAt(c).numel();
    return n;
}

// One piece of the step's work, in the step's order: an instrument's start (its dark mode and
// medium settled) or one of its sensors. The step's thread reads a sensor's records and writes
// it once calibrated; a thread of the step's own calibrates the sensors in order meanwhile.
struct Job {
    std::size_t instrument = 0, sensor = 0;
    bool begin = false;
    bool last = false;  // the instrument's last piece
    std::optional<std::size_t> inttime;
    // Read by the step's thread: the sensors whose records this piece puts into the
    // instrument's cell (the integration times go first, before its first sensor).
    std::vector<std::size_t> reads;
    std::vector<Value> records;
    std::size_t numbers = 0;                // held by the records read
    std::optional<std::size_t> task;        // its calibration's, once handed over
    std::string readText, calibrationText;  // what each side printed
    // The calibration's: the instrument's group attributes once started; a sensor's calibrated
    // data and units; the instrument's cell as calibrated after its last piece.
    Value groupASensor, groupADat;
    bool calibrated = false;
    bool large = false;
    Value data, units;
    Value instrumentData;
    std::exception_ptr readError;
};

// The step's pieces of work for the instruments of SensorC.
std::vector<Job> plannedJobs(const Value& SensorC) {
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < SensorC.numel(); ++i) {
        const Value& sensors = SensorC.cellAt(i);
        const std::size_t n = sensors.numel();
        // OPTIC3 channels read the integration times, whichever sensor comes first: they go into
        // the instrument's cell with its first sensor.
        std::optional<std::size_t> inttime = integrationTimeSensor(sensors);
        if (inttime && *inttime >= n) inttime.reset();
        Job begin;
        begin.instrument = i;
        begin.begin = true;
        begin.last = n == 0;
        jobs.push_back(std::move(begin));
        for (std::size_t j = 0; j < n; ++j) {
            Job job;
            job.instrument = i;
            job.sensor = j;
            job.last = j + 1 == n;
            job.inttime = inttime;
            if (j == 0 && inttime) job.reads.push_back(*inttime);
            if (j != inttime) job.reads.push_back(j);
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

// Calibrates the step's jobs, one after the other in their order, holding the cell of the
// instrument at hand.
class JobCalibration {
  public:
    JobCalibration(SensorCalibration& cal, const Value& DatC, bool streaming)
        : cal_(cal), datC_(DatC), streaming_(streaming) {}

    void calibrate(Job& job) {
        const PrintInto into(job.calibrationText);
        const std::size_t i = job.instrument, j = job.sensor;
        if (job.begin) {
            cal_.beginInstrument(i);
            inst_ = datC_.cellAt(i);
            job.groupASensor = cellOrEmpty(cal_.ASensorC, i);
            job.groupADat = cellOrEmpty(cal_.ADatC, i);
        } else {
            for (std::size_t r = 0; r < job.reads.size(); ++r)
                inst_.setCell(job.reads[r], std::move(job.records[r]));
            job.records.clear();
            if (!cellOrEmpty(inst_, j).isEmpty()) {
                job.large = numbersHeld(inst_.cellAt(j)) * sizeof(double) >= kTrimBytes;
                (void)cal_.calibrate(i, j, inst_);
                job.calibrated = true;
                job.units = cellOrEmpty(cellOrEmpty(cal_.UnitsC, i), j);
                // Written as soon as it is calibrated, the sensor's data go to the writer; the
                // integration times stay, for the OPTIC3 channels after them.
                if (streaming_) {
                    job.data = inst_.cellAt(j);
                    if (j != job.inttime) inst_.setCell(j, Value());
                }
            }
        }
        if (job.last) job.instrumentData = std::move(inst_);
    }

  private:
    SensorCalibration& cal_;
    const Value& datC_;
    const bool streaming_;
    Value inst_;  // the cell of the instrument being calibrated
};

// The Level 1b folder; with DYNAMIC_FILES "Level 1b Files" beside "Level 1a Files" or in the
// folder of the Level 1a file.
std::string level1bFolderOf(const std::string& directory, bool dynamicFiles) {
    if (!dynamicFiles) return directory;
    return levelfile::levelFolders(directory, "1a", "1b").output.string();
}

// With DYNAMIC_FILES: the level folders, the Level 1a file moved into its own. False (after a
// line naming it) when the Level 1b folder cannot be made: the file fails and the Level 1a file
// stays where it is.
bool arrangeLevelFolders(const std::string& directory, const std::string& level1a_file_name,
                         const std::string& level1b_directory) {
    if (!levelfile::makeLevelFolder(level1b_directory, "master_level1a_level1b")) return false;
    const levelfile::LevelFolders folders = levelfile::levelFolders(directory, "1a", "1b");
    if (folders.input) {
        levelfile::makeLevelFolder(*folders.input, "master_level1a_level1b");
        moveIntoFolder(fs::path(levelfile::trimmedFolder(directory)) / level1a_file_name,
                       *folders.input);
    }
    return true;
}

}  // namespace

LevelStepResult master_level1a_level1b(const std::string& level1a_file_name,
                                       const std::string& directory) {
    LevelStepResult result;
    printLine("(Level 1b) Reading HDF File: " + level1a_file_name);
    // The name becomes part of paths (and of a move): a plain file name only.
    if (!platform::runtime::isPlainName(level1a_file_name)) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        result.error = 1;
        return result;
    }
    const std::string input_path =
        (directory.empty() ? fs::path() : fs::path(directory)) / level1a_file_name;
    if (!checkProcessingLevel("master_level1a_level1b", input_path, "1a")) {
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        result.error = 1;
        return result;
    }
    // Only the tables' names, fields and attributes are read here; the records come one table
    // at a time.
    Level1aTables l1a(directory.empty() ? std::string() : directory + "/", level1a_file_name);
    if (l1a.cells.status == -1) {
        l1a.close();
        printLine("master_level1a_level1b: File Reading Error " + level1a_file_name);
        result.error = 1;
        return result;
    }
    GetLevel1aDataResult& c = l1a.cells;
    for (std::size_t k = 0; k < c.fulltagC.numel(); ++k) {
        const Value& tag = c.fulltagC.cellAt(k);
        if (tag.isChar() && tag.text() == "KELVARA")
            c.tagDatC.setCell(k, platform::runtime::getGlobal("KELVARA_VERSION"));
    }
    const std::string level1b_file_name = levelfile::outputName(level1a_file_name, "1b");
    const bool namePlain = platform::runtime::isPlainName(level1b_file_name);
    const bool dynamicFiles = platform::runtime::getGlobal("DYNAMIC_FILES").isTrue();
    const std::string level1b_directory = level1bFolderOf(directory, dynamicFiles);
    // Each sensor is written as soon as it is calibrated when its file can be made now: the
    // step's folders are only made once calibration has succeeded.
    std::error_code ec;
    const bool streaming =
        namePlain && !c.DatC.isEmpty() && fs::is_directory(level1b_directory, ec);

    Level1bWriter writer;
    std::exception_ptr writerError;
    SplitConsole console;
    auto write = [&](auto&& f) {
        if (!streaming || writerError) return;
        try {
            console.asWriter(f);
        } catch (const platform::runtime::RuntimeError&) {
            writerError = std::current_exception();
            writer.abandon();
        }
    };
    write([&] {
        writer.start(fs::path(level1b_directory) / level1b_file_name,
                     fileAttributes(c.fulltagC, c.tagDatC));
    });
    // The calibrated data of every sensor when they are written afterwards.
    Value calibrated;
    std::vector<Job> jobs = plannedJobs(c.SensorC);
    // The jobs whose text is shown with the calibration's: those the step has come to, in order.
    std::size_t reached = 0;
    auto showCalibration = [&] {
        for (std::size_t k = 0; k < reached; ++k) {
            console.addCalibration(jobs[k].readText);
            console.addCalibration(jobs[k].calibrationText);
        }
        reached = 0;
        console.showCalibration();
    };
    try {
        SensorCalibration cal(c);
        {
            JobCalibration calibration(cal, c.DatC, streaming);
            platform::runtime::SerialWorker worker;
            // A sensor calibrated where its records lie reads them as one matrix.
            auto records = [&](std::size_t i, std::size_t j) {
                return cal.calibratesRecordMatrix(i, j) ? l1a.recordMatrix(i, j)
                                                        : l1a.records(i, j);
            };
            auto read = [&](Job& job) {
                const PrintInto into(job.readText);
                try {
                    for (const std::size_t j : job.reads) {
                        job.records.push_back(records(job.instrument, j));
                        job.numbers += numbersHeld(job.records.back());
                    }
                } catch (...) {
                    job.readError = std::current_exception();
                }
            };
            std::size_t next = 0;  // the next job to read
            bool readFailed = false;
            for (std::size_t k = 0; k < jobs.size(); ++k) {
                // Sensors are read ahead of the one due to be written while the records held
                // stay small beside the data: the calibration of the next ones then runs while
                // the step's thread writes.
                auto held = [&] {
                    std::size_t n = 0;
                    for (std::size_t h = k; h < next; ++h) n += jobs[h].numbers;
                    return n * sizeof(double);
                };
                while (next < jobs.size() && !readFailed &&
                       (next == k ||
                        (worker.threaded() && next - k <= kAheadJobs && held() < kAheadBytes))) {
                    Job& job = jobs[next++];
                    read(job);
                    if (job.readError) {
                        readFailed = true;
                        break;
                    }
                    // The library's read buffer is given back before the calibration's own
                    // large blocks are taken.
                    if (job.numbers * sizeof(double) >= kTrimBytes)
                        platform::runtime::releaseFreeHeap();
                    job.task = worker.submit([&calibration, &job] { calibration.calibrate(job); });
                }
                Job& job = jobs[k];
                reached = k + 1;
                if (job.readError) std::rethrow_exception(job.readError);
                worker.wait(*job.task);
                const std::size_t i = job.instrument, j = job.sensor;
                if (job.begin) {
                    write([&] {
                        writer.beginGroup(cellOrEmpty(c.Instrument_TypeC, i), job.groupASensor,
                                          job.groupADat);
                    });
                } else if (job.calibrated && streaming) {
                    // The heap keeps the pages of what a large sensor frees resident: the
                    // records' own block, kept for reuse, goes before the library takes a buffer
                    // of the table's size to write it, and the calibrated data once written.
                    if (job.large) platform::runtime::releaseFreeMemory();
                    write([&] {
                        writer.sensor(job.data, c.SensorC.cellAt(i).cellAt(j),
                                      cellOrEmpty(cellOrEmpty(c.ExtC, i), j), job.units);
                    });
                    job.data = Value();
                    if (job.large) platform::runtime::releaseFreeHeap();
                }
                if (job.last) {
                    write([&] { writer.endGroup(); });
                    if (!streaming) calibrated.setCell(i, std::move(job.instrumentData));
                    job.instrumentData = Value();
                }
            }
        }
        c.UnitsC = std::move(cal.UnitsC);
        c.ASensorC = std::move(cal.ASensorC);
        c.ADatC = std::move(cal.ADatC);
    } catch (const platform::runtime::RuntimeError& e) {
        // Malformed level cells: this file fails, the run goes on.
        writer.abandon();
        l1a.close();
        showCalibration();
        printLine("master_level1a_level1b: Calibration Error " + level1a_file_name + ": " +
                  e.message());
        result.error = 1;
        return result;
    } catch (...) {
        writer.abandon();
        showCalibration();
        throw;
    }
    l1a.close();
    showCalibration();
    if (c.DatC.isEmpty()) {
        printLine("master_level1a_level1b: no data to calibrate in " + level1a_file_name);
        result.error = 1;
        return result;
    }
    if (!namePlain) {
        printLine("master_level1a_level1b: File Name Error " + level1a_file_name +
                  ": not a plain file name");
        result.error = 1;
        return result;
    }
    if (dynamicFiles && !arrangeLevelFolders(directory, level1a_file_name, level1b_directory)) {
        writer.abandon();
        result.error = 1;
        return result;
    }
    result.fileName = Value(level1b_file_name);
    result.directory = Value(level1b_directory);

    printLine("(Level 1b) Writing HDF File: " + level1b_file_name);
    if (!streaming) {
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
        if (!localWrite2Level1bHDF(level1b_file_name, level1b_directory, all)) result.error = 1;
        return result;
    }
    console.showWriter();
    if (writerError) std::rethrow_exception(writerError);
    if (!writer.finish(level1b_file_name)) result.error = 1;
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
