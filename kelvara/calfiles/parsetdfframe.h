#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct ParseTdfFrameResult {
    // One entry per sensor: a column for "BU", a char matrix for "AS", "AI" and "AF", empty
    // otherwise; one row per frame that survived.
    platform::runtime::Value return_data;
    // 1-based numbers of the frames left out (cannot be split, a delimiter missing, or a value
    // that failed to decode), ascending.
    std::vector<std::size_t> droppedFrames;
    // Per sensor of `readAsNumbers`: the number each row of its char matrix reads as (str2double
    // of the row), given instead of the matrix, whose entry stays empty.
    std::vector<std::optional<std::vector<double>>> textNumbers;
};

// Decodes the delimited text frames of one instrument defined by a telemetry definition. Frame f
// runs from frame_start_positions[f] to frame_end_positions[f] (1-based, inclusive) in
// binary_data. `gains` holds the delimiter texts of the definition. The sensors of `unused`, which
// the caller does not read, are split as the others (their texts still decide which frames are
// left out) but their entries stay empty.
ParseTdfFrameResult parsetdfframe(
    std::span<const std::uint8_t> binary_data, std::size_t nframes,
    std::span<const double> frame_start_positions, std::span<const double> frame_end_positions,
    const std::string& instrument_type, const std::vector<std::string>& sensors,
    const std::vector<std::string>& bytes, const std::vector<std::string>& gains,
    const std::vector<std::string>& data_types, const std::vector<bool>& readAsNumbers = {},
    const std::vector<bool>& unused = {});

// parsetdfframe over frames met a run at a time wherever their bytes are, each run split into
// its cells on the thread that reads it and the runs joined in frame order at the end: the
// frames are decoded while their bytes are in cache, with no copy of them.
class TdfFrameRuns {
  public:
    // The definition is checked as parsetdfframe checks it, `nframes` the frames to come.
    TdfFrameRuns(std::size_t nframes, const std::string& instrument_type,
                 const std::vector<std::string>& sensors, const std::vector<std::string>& bytes,
                 const std::vector<std::string>& gains, const std::vector<std::string>& data_types,
                 const std::vector<bool>& readAsNumbers = {}, const std::vector<bool>& unused = {});

    // Frames [first, first + starts.size()), which begin at `starts` and end at `ends` in `data`
    // (1-based, inclusive). Runs may come from several threads at once.
    void split(std::span<const std::uint8_t> data, std::size_t first,
               std::span<const double> starts, std::span<const double> ends);

    // The parse, once every frame has come in some run, with parsetdfframe's console line.
    ParseTdfFrameResult result();

    TdfFrameRuns(const TdfFrameRuns&) = delete;
    TdfFrameRuns& operator=(const TdfFrameRuns&) = delete;
    ~TdfFrameRuns();

  private:
    struct State;  // the checked definition and the runs split so far
    std::size_t nframes_;
    std::unique_ptr<State> state_;
};

}  // namespace kelvara
