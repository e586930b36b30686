// The Level 1b step's calibration: the sensors of a Level 1a file read a few ahead of the one
// being written, calibrated on a thread of the step's own in the step's order, each handed to
// the writer as soon as it is calibrated. bench/level1a/level1b_bench.cpp measures it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelvara/levelfile/get_level1a_data.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara::level1b {

// What the step prints while it writes each sensor as soon as it is calibrated, kept apart so
// that it can be shown in the step's order: every calibration line before the file is named, the
// writer's after. Pieces of the calibration that keep their own text add theirs in order.
class SplitConsole {
  public:
    SplitConsole();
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
    void restore();
    void show(std::string& text);

    std::string calibration_, writer_;
    bool writing_ = false;
    bool restored_ = false;
    platform::runtime::PrintSink previous_;
};

// Takes the calibrated instruments and sensors in the step's order: an instrument's start with
// its group attributes, each of its sensors with data not empty, its end.
class CalibratedSink {
  public:
    virtual void beginInstrument(std::size_t i, const platform::runtime::Value& ASensor,
                                 const platform::runtime::Value& ADat) = 0;
    virtual void sensor(std::size_t i, std::size_t j, platform::runtime::Value data,
                        const platform::runtime::Value& units) = 0;
    virtual void endInstrument(std::size_t i) = 0;

  protected:
    ~CalibratedSink() = default;
};

// Calibrates every sensor of the open Level 1a file `l1a` and puts the calibration's units and
// ancillary entries into its cells. With `streaming` each instrument and sensor goes to `sink`
// as soon as it is calibrated and the result is empty; otherwise the result is the calibrated
// data of every instrument, as DatC holds them. What the calibration printed goes to `console`
// as the calibration's, also when it fails (a run-time error for malformed cells).
platform::runtime::Value calibrateReadingAhead(Level1aTables& l1a, bool streaming,
                                               CalibratedSink& sink, SplitConsole& console);

}  // namespace kelvara::level1b
