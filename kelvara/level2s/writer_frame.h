// What the five Level 2s writers share: finding a record's streams, putting a stream on the master
// depth or time grid, and writing it as one vdata of the instrument kind's vgroup.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::writer {

using platform::runtime::Value;

// The record's streams: every field name that begins with "data", without those four letters,
// in field order.
std::vector<std::string> streamNames(const Value& record);

// True when the stream is the part of a cast down to its deepest sample.
bool isDowncast(const std::string& stream);

// A stream on a grid: one row per grid point.
struct Gridded {
    Value datetag;   // column
    Value timetag2;  // column
    Value data;      // one column per channel
};

// The stream put on the master depth grid (ascending, metres): repeated depths are dropped with
// their rows, the stream's own grid is clipped to the master points it shares, and rows above
// and below it hold NaN with the first and last tags repeated. Nothing when the two grids share
// no point.
std::optional<Gridded> onDepthGrid(const Value& data, const Value& depth, const Value& timetag2,
                                   const Value& datetag, const Value& masterDepth);

// A master time grid (serial dates) with the tags of its points.
struct TimeGrid {
    std::vector<double> points;
    Value datetag;
    Value timetag2;
};
TimeGrid timeGrid(const Value& masterTime);

// The stream's rows (taken at sampleTimes) at every point of the grid: NaN outside the samples,
// or, with `extrapolate`, the straight line through the two end samples continued.
Gridded onTimeGrid(const Value& data, std::span<const double> sampleTimes, const TimeGrid& grid,
                   bool extrapolate = false);

// One vgroup of the Level 2s file. It is created, with the V interface started for it, by the
// first stream written, so a writer that writes nothing leaves no vgroup; close() (or leaving by
// an error) detaches it and ends the interface again. A failed library call raises the HDF
// message, which names the file.
class StreamVgroup {
  public:
    StreamVgroup(hdf4::FileId file, std::string name);
    ~StreamVgroup();
    StreamVgroup(const StreamVgroup&) = delete;
    StreamVgroup& operator=(const StreamVgroup&) = delete;

    // Writes the stream as the vdata `stream`: Datetag, Timetag2, Depth (when given), then the
    // channels named by the comma-separated `fields`, each field with its "Units".
    void write(const std::string& stream, const Gridded& gridded, const Value* depth,
               const Value& fields, const Value& units);
    void close();

  private:
    hdf4::FileId file_;
    std::string name_;
    std::optional<levelfile::TableGroupWriter> vgroup_;
};

// Raises the failure of a library call with the message that names the file and the routine.
inline const levelfile::StepErrors hdfErrors{};

// A writer as its entry reaches it: (record, file identifier, Coordinates), the updated record or
// nothing as its result.
using WriterBody = Value (*)(const Value& record, hdf4::FileId file, const Value& Coordinates);
// Registers the writer's argument-checking entry: three inputs and one output when it returns the
// record, none otherwise.
void registerWriterEntry(const std::string& name, WriterBody body, bool returnsRecord);

}  // namespace kelvara::writer
