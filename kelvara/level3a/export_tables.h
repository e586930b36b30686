// What the Level 3a SeaBASS and ASCII exports share: which table of an instrument each file
// shows, its columns taken from the binned table, and the file name of a label.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// One export file: an instrument's table for one optical label, with the instrument's ancillary
// tables (all but those named "PRES" and those with no bins).
struct SensorFile {
    const Instrument* instrument = nullptr;
    std::string label;        // as in optical_variables
    std::string nameLabel;    // the label in the file name: the vgroup name and "_" before it
                              // when two instruments export the label
    std::string sensor_type;  // "REF" for Es, else "PRO"
    bool hasDepth = false;    // a depth column: the table's own, or inserted (Ls, Ev)
    bool insertDepth = false;
    Value depth;          // the depth series of the rows (empty without depth)
    Value datetag;        // of the bins
    Value timetag2;       // of the bins
    Value channels;       // one row per bin, one column per channel
    Value wavelengths;    // row
    Value channel_units;  // cell of texts, one per channel
    std::vector<std::string> ancillary_fields;
    std::vector<Value> ancillary_units;  // one text each
    std::vector<Value> ancillary;        // one series each
};

// Calls `write` for every instrument and label with a binned table, instruments in record order
// and labels in the order of optical_variables; the last table of a label wins.
void forEachSensorFile(const std::vector<Instrument>& instruments,
                       const std::function<void(const SensorFile&)>& write);

}  // namespace kelvara::level3a
