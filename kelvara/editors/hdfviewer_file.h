// The level-file viewer's file structure: a whole level file read once into memory (its
// attributes, its sensor and product groups, every table with all its records), so that lists
// and graphs never go back to the file. The structure lives as the viewer figure's application
// data "file"; the typed form here converts to and from that value without copying table data
// (each table's records are one double matrix whose storage is shared).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara::hdfviewer_detail {

// A failed library call: its message, under the viewer's identifier.
inline const levelfile::StepErrors kReadErrors{"kelvara:hdfviewer:read", ""};

using platform::runtime::Value;

// The viewer's module name: local functions are registered under it.
inline constexpr const char* kViewerModule = "hdfviewer";

// The value a character record holds when its text is not a number.
inline constexpr double kNotANumberMarker = 999;

// One table (vdata) of a group. A chained wide table is one table.
struct SensorTable {
    std::string name;  // "_downcast" names lose their last nine characters
    Value data;        // records x fields, double (empty when the table has no records)
    std::vector<std::string> fields;
    // One entry per attribute the table reports (its own and its fields'): entry m is the name
    // and value of attribute 0 of field m, empty where that field is missing or has none.
    Value attrNames;   // cell row, or empty
    Value attrValues;  // cell row, or empty
};

// One kept lone vgroup.
struct SensorGroup {
    std::string name;  // as stored, in its own case
    Value attrNames;   // cell row 1 x K, or empty when the group has no attribute
    Value attrValues;
    std::vector<SensorTable> sensor;  // in member order
};

// The application data "file".
struct ViewerFile {
    std::string name;                      // the file name as chosen, without folder
    Value cruiseId;                        // "CRUISE-ID" as stored, or "Unavailable"
    Value fileDate;                        // "TIME-STAMP" as stored, or "Unavailable"
    Value fileLevel;                       // "PROCESSING_LEVEL" as stored, or "Unavailable"
    std::vector<SensorGroup> sensorGroup;  // kept groups in the file's lone-vgroup order
    Value attrNames;                       // cell row of the file attributes' names
    Value attrValues;                      // their values

    // The record stored as application data (fields name, cruiseId, fileDate, fileLevel,
    // sensorGroup, attrNames, attrValues; sensorGroup a struct row of name, attrNames,
    // attrValues, sensor; sensor a struct row of name, data, fields, attrNames, attrValues).
    Value toValue() const;
    // Back from that record; an empty value gives nullopt (no file loaded).
    static std::optional<ViewerFile> fromValue(const Value& v);
    // The level as text ("" when it is not text).
    std::string levelText() const;
};

// What one table read gives: records x fields and the field names.
struct ReadVdataResult {
    Value data;    // double matrix
    Value fields;  // cell column of the field names
};

// Reads every record of an attached table (with its continuation parts when it is the head of a
// chain) into one records-by-fields double matrix, one pass per part: unsigned 32-bit and other
// numeric fields as numbers, character fields converted record by record to a number (999 for
// a text that is not one). Raises an error naming the file and table when the table has no
// field or a numeric field holds more than one value per record.
ReadVdataResult localReadVdata(hdf4::FileId file, hdf4::VdataId idVdata);

// Reads the whole file `path` (shown under `file_name`) into a file structure. `progress` is
// called with the fraction reached as each group starts, then with (1, true) once the file is
// closed. Raises an error with the
// file's name and the reason when the file cannot be read; nothing stays open then.
ViewerFile readViewerFile(const std::string& path, const std::string& file_name,
                          const std::function<void(double, bool done)>& progress = {});

// Reads LAST_PATH joined with `file_name` into the application data "file" of
// handles.hdfViewer, with a progress bar "Loading HDF File: <name>" that is closed on every
// path out. On failure the previous structure stays.
void localInitializeFileStructure(const Value& handles, const std::string& file_name);

// The path that LAST_PATH and a file name chosen in the viewer make.
std::string viewerFilePath(const std::string& file_name);

// The file structure of the viewer window (application data "file" of handles.hdfViewer);
// nullopt when no file is loaded.
std::optional<ViewerFile> viewerFile(const Value& handles);
// The viewer figure of a handles record (its field hdfViewer).
double viewerFigure(const Value& handles);

// Registers localInitializeFileStructure and localReadVdata as local functions of the viewer
// module, with their argument checks.
void registerViewerFileLocals();

}  // namespace kelvara::hdfviewer_detail
