#include "kelvara/level1b/read_ahead_calibration.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/workers.h"

namespace kelvara::level1b {

using platform::runtime::Value;

namespace {

// The size of a sensor's data from which the memory its step freed is given back at once.
constexpr std::size_t kTrimBytes = std::size_t{16} << 20;
// How far the step reads ahead of the sensor it writes next: jobs, and bytes of records held.
constexpr std::size_t kAheadJobs = 3;
constexpr std::size_t kAheadBytes = std::size_t{128} << 20;

const Value& cellOrEmpty(const Value& c, std::size_t i) {
    return c.isCell() && i < c.numel() ? c.cellAt(i) : platform::runtime::emptyValue();
}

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

// The text of the jobs the step has come to, in order, handed to the console as the
// calibration's when the calibration ends, however it ends.
class ReachedText {
  public:
    ReachedText(const std::vector<Job>& jobs, SplitConsole& console)
        : jobs_(jobs), console_(console) {}
    ~ReachedText() {
        for (std::size_t k = 0; k < reached; ++k) {
            console_.addCalibration(jobs_[k].readText);
            console_.addCalibration(jobs_[k].calibrationText);
        }
    }
    ReachedText(const ReachedText&) = delete;
    ReachedText& operator=(const ReachedText&) = delete;

    std::size_t reached = 0;

  private:
    const std::vector<Job>& jobs_;
    SplitConsole& console_;
};

// Reads the records of a job's sensors on the step's thread, keeping what it prints and the
// error that stopped it with the job.
void readRecords(Level1aTables& l1a, const SensorCalibration& cal, Job& job) {
    const PrintInto into(job.readText);
    try {
        for (const std::size_t j : job.reads) {
            // A sensor calibrated where its records lie reads them as one matrix.
            job.records.push_back(cal.calibratesRecordMatrix(job.instrument, j)
                                      ? l1a.recordMatrix(job.instrument, j)
                                      : l1a.records(job.instrument, j));
            job.numbers += numbersHeld(job.records.back());
        }
    } catch (...) {
        job.readError = std::current_exception();
    }
}

// The bytes of records held by the jobs read from `first` up to `next`.
std::size_t heldBytes(const std::vector<Job>& jobs, std::size_t first, std::size_t next) {
    std::size_t n = 0;
    for (std::size_t h = first; h < next; ++h) n += jobs[h].numbers;
    return n * sizeof(double);
}

// Hands job k's result on once calibrated: to the sink when streaming, else into `calibrated`.
void handOn(Job& job, bool streaming, CalibratedSink& sink, Value& calibrated) {
    const std::size_t i = job.instrument;
    if (job.begin) {
        if (streaming) sink.beginInstrument(i, job.groupASensor, job.groupADat);
    } else if (job.calibrated && streaming) {
        // The heap keeps the pages of what a large sensor frees resident: the records' own
        // block, kept for reuse, goes before the library takes a buffer of the table's size to
        // write it, and the calibrated data once written.
        if (job.large) platform::runtime::releaseFreeMemory();
        sink.sensor(i, job.sensor, std::move(job.data), job.units);
        job.data = Value();
        if (job.large) platform::runtime::releaseFreeHeap();
    }
    if (job.last) {
        if (streaming)
            sink.endInstrument(i);
        else
            calibrated.setCell(i, std::move(job.instrumentData));
        job.instrumentData = Value();
    }
}

}  // namespace

SplitConsole::SplitConsole()
    : previous_(platform::runtime::setPrintSink([this](std::string_view text) {
          if (tPrintTarget)
              tPrintTarget->append(text);
          else
              (writing_ ? writer_ : calibration_).append(text);
      })) {}

void SplitConsole::restore() {
    if (restored_) return;
    restored_ = true;
    platform::runtime::setPrintSink(std::move(previous_));
}

void SplitConsole::show(std::string& text) {
    restore();
    if (!text.empty()) platform::runtime::print(text);
    text.clear();
}

Value calibrateReadingAhead(Level1aTables& l1a, bool streaming, CalibratedSink& sink,
                            SplitConsole& console) {
    GetLevel1aDataResult& c = l1a.cells;
    // The calibrated data of every sensor when they are written afterwards.
    Value calibrated;
    std::vector<Job> jobs = plannedJobs(c.SensorC);
    ReachedText text(jobs, console);
    SensorCalibration cal(c);
    {
        JobCalibration calibration(cal, c.DatC, streaming);
        platform::runtime::SerialWorker worker;
        std::size_t next = 0;  // the next job to read
        bool readFailed = false;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            // Sensors are read ahead of the one due to be written while the records held stay
            // small beside the data: the calibration of the next ones then runs while the step's
            // thread writes.
            while (next < jobs.size() && !readFailed &&
                   (next == k || (worker.threaded() && next - k <= kAheadJobs &&
                                  heldBytes(jobs, k, next) < kAheadBytes))) {
                Job& job = jobs[next++];
                readRecords(l1a, cal, job);
                if (job.readError) {
                    readFailed = true;
                    break;
                }
                // The library's read buffer is given back before the calibration's own large
                // blocks are taken.
                if (job.numbers * sizeof(double) >= kTrimBytes)
                    platform::runtime::releaseFreeHeap();
                job.task = worker.submit([&calibration, &job] { calibration.calibrate(job); });
            }
            Job& job = jobs[k];
            text.reached = k + 1;
            if (job.readError) std::rethrow_exception(job.readError);
            worker.wait(*job.task);
            handOn(job, streaming, sink, calibrated);
        }
    }
    c.UnitsC = std::move(cal.UnitsC);
    c.ASensorC = std::move(cal.ASensorC);
    c.ADatC = std::move(cal.ADatC);
    return calibrated;
}

}  // namespace kelvara::level1b
