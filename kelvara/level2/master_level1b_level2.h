#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Reads the Level 1b file `directory`/`level1b_file_name`, adds ABS_TILT and VELOCITY, runs the
// corrections in their fixed order and writes the Level 2 file (the name's last "_" token
// replaced by "L2.hdf"), beside it or, with DYNAMIC_FILES, in "Level 2 Files". With MULTICAST
// "ON" the profiler record is cut into casts, each written as <stem>P<n>_L2.hdf and merged to
// Level 2s; the result then names the stem, and its unwritten outputs count the casts' Level 2s
// files and station tables that could not be written. File and folder are empty when the step
// stopped before naming them.
LevelStepResult master_level1b_level2(const std::string& level1b_file_name,
                                      const std::string& directory);
// The step on the input and output places `files` gives.
LevelStepResult master_level1b_level2(StepFiles& files);

// Local functions of the step, declared here for its tests and for the stages that share them.
namespace level2 {

struct CombineCoordDatResult {
    platform::runtime::Value datC;                   // dat1C without its frame-position channel
    std::optional<platform::runtime::Value> CoordC;  // unset when a list has no frame positions
};

// Takes, for every frame of dat1C, the first two coordinate channels at the coordinate frame
// whose position is nearest (the first such frame on a tie).
CombineCoordDatResult combine_coord_dat(const platform::runtime::Value& dat1C,
                                        const platform::runtime::Value& coordatC,
                                        const platform::runtime::Value& Ext1M,
                                        const platform::runtime::Value& coorExtM);

// One row per element of datC (equally long vectors); empty after a console line when datC is
// not a cell or its first element is empty.
platform::runtime::Value cell2datm(const platform::runtime::Value& datC);

// One cell element per column of datM, each as a row.
platform::runtime::Value datm2cell(const platform::runtime::Value& datM);

// Deglitches every column of a matrix of at least ten columns.
platform::runtime::Value deglitch_datm(platform::runtime::Value darkDatM);

// Sets to NaN each value followed by a jump of more than eleven times the median step.
platform::runtime::Value deglitch_dat(platform::runtime::Value datV);

// The pressure tare: a recorded tare of 0 becomes the smallest pressure (confirmed in the
// pressure-tare dialog only with windows enabled); an "On Deck" tare adds the ED sensor's
// distance from the pressure sensor.
double pressure_tare_check(double pres_tare, const platform::runtime::Value& Pres);

struct SyncronizeTimerResult {
    platform::runtime::Value DatC;
    platform::runtime::Value coord_datC;
    double syncro_flag = -1;
};

// Reports a pressure instrument without a TIMETAG2 coordinate; changes no data.
SyncronizeTimerResult syncronize_timer(
    const platform::runtime::Value& coord_datC,
    const platform::runtime::Value& timer_coord_posframe_instrindV,
    const platform::runtime::Value& timer_coord_posframe_sensindV,
    const platform::runtime::Value& DatC, const platform::runtime::Value& light_prof_ind,
    const platform::runtime::Value& timetag_coord_datC,
    const platform::runtime::Value& timer_coord_instrindV,
    const platform::runtime::Value& timetag_coord_sensindV,
    const platform::runtime::Value& date_coord_datC,
    const platform::runtime::Value& date_coord_instrindV,
    const platform::runtime::Value& date_coord_sensindV,
    const platform::runtime::Value& pres_coord_instrindV);

}  // namespace level2

}  // namespace kelvara
