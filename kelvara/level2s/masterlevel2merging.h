#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_step.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Reads the Level 2 file `level2_directory`/`level2_file_name`, builds one record per instrument
// kind, merges their streams onto master coordinates and writes the Level 2s file (the name's
// last "_" piece replaced by "L2s.hdf"), beside it or, with DYNAMIC_FILES, in the sibling folder
// "Level 2s Files". A failure on the way prints a line naming the file and what was being done,
// returns error 1 with no file or folder and leaves no Level 2s file. The result's unwritten
// outputs count the exports asked for that could not be written.
LevelStepResult masterlevel2merging(const std::string& level2_file_name,
                                    const std::string& level2_directory);
// The step on the input and output places `files` gives.
LevelStepResult masterlevel2merging(StepFiles& files);

// The stages of the step, declared here for its tests.
namespace level2s {

// What the reader takes from a Level 2 file.
struct Level2FileContents {
    platform::runtime::Value CalFile;  // one element per group of a known kind
    std::vector<std::string> vgroup_names;
    // 1-based positions into CalFile, ascending.
    platform::runtime::Value indexProfiler, indexReference, indexDks, indexGps, indexEcoSensor;
    // The file attributes, each list closed by one empty entry.
    platform::runtime::Value attribute_name, attribute_value;
};

// Reads the instrument groups and file attributes of a Level 2 file; nullopt when it holds no
// group of a known kind. An HDF4 failure is a run-time error naming file and routine. With
// `takenTablesOnly`, a table whose data no record takes (frame counters, integration times) is
// read and checked as any other, but its data is left empty.
std::optional<Level2FileContents> readLevel2File(hdf4::File level2File,
                                                 const std::string& level2_file_path,
                                                 bool takenTablesOnly = false);

struct LocalReadVdataResult {
    platform::runtime::Value data;  // one row per record, one column per field
    std::string field_list;         // the field names joined by "," (a final "Dark" left out)
    // The first attribute (the unit) of every field, a final "Dark" field's included.
    platform::runtime::Value units;
};
// One table read whole with its units, as the step keeps it.
LocalReadVdataResult tableRecords(levelfile::Table table);

struct PreparedStreams {
    platform::runtime::Value Ancillary, Profiler, Reference, Dks, Gps, EcoSensor, Coordinates;
};
// Builds the records of the kinds present, puts them on the GPS clock and through their merge
// handlers, and builds the master coordinates. The tables of `contents` are let go as soon as the
// records hold what they need of them (the records keep their own shares), so its CalFile comes
// back without data.
PreparedStreams prepareStreams(Level2FileContents& contents, const std::string& level2_file_path);

// The master coordinates of the records as their handlers left them: the down-cast depth series,
// its times and depth grid when the file holds a profiler, else the reference's time grid, and
// the above-water radiometer's time grid.
platform::runtime::Value buildCoordinates(const Level2FileContents& contents,
                                          const PreparedStreams& streams);

// Where the step puts its output: the export base (the name up to its last "_", that included),
// the Level 2s file name, and its folder (the sibling "Level 2s Files" with level folders).
struct Level2sNames {
    std::string level2s_file_name, level2s_hdf_file_name, level2s_directory;
};
Level2sNames level2sNames(const StepFiles& files);

// The regular grid of a time series: from its first time in steps of its mean interval up to its
// last time (reached by rounding included); one point for a single sample.
platform::runtime::Value timeGrid(std::span<const double> times);

}  // namespace level2s

}  // namespace kelvara
