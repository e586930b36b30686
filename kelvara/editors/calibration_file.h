// The instrument-context editor's model of a context (one entry per calibration or
// telemetry-definition file, each with its sensors) and the rules that need no window: default
// instrument settings and distances, building entries from definition files or a stored
// context, the ".cfs" text, the context list, and gathering files into the work folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::context {

struct SensorEntry {
    std::string name;
    std::vector<std::string> heads;
    // Empty when a stored distance held no number.
    std::optional<double> surfaceDistance;
    std::optional<double> pressureDistance;
    bool operator==(const SensorEntry&) const = default;
};

struct CalibrationEntry {
    std::string name;
    std::string instrumentType;
    std::string immersionCoefficient;
    std::string measurementMode;
    std::string frameType;
    std::string frameTag;
    std::vector<SensorEntry> sensor;
    bool operator==(const CalibrationEntry&) const = default;
};

using CalibrationModel = std::vector<CalibrationEntry>;

// The model as the window keeps it (a struct array `calibrationFile`; the empty value when it has
// no entries) and back.
platform::runtime::Value toValue(const CalibrationModel& model);
CalibrationModel modelFromValue(const platform::runtime::Value& v);

// A stored context's rows: seven columns of texts, one entry per row.
struct ContextTable {
    std::vector<std::vector<std::string>> columns = std::vector<std::vector<std::string>>(7);
    bool empty() const { return columns[0].empty(); }
    std::size_t rows() const { return columns[0].size(); }
    const std::string& at(std::size_t row, std::size_t column) const {
        return columns[column][row];
    }
};
// From the reader's `configC` (seven cell lists); an empty value gives an empty table.
ContextTable contextTableFrom(const platform::runtime::Value& configC);
// The rows whose first column begins with "CalFileName", ignoring case.
std::vector<std::size_t> calFileRows(const ContextTable& configuration);

// ---- fixed lists -----------------------------------------------------------------------------

inline const std::vector<std::string> kWaterMedia{"sea water", "fresh water"};
inline const std::vector<std::string> kPressureTares{"In Water", "On Deck"};
inline const std::vector<std::string> kInstrumentTypes{"Profiler", "Reference", "BRELO",
                                                       "DKS",      "GPS",       "ECO Series IOP"};

// Sets the eight head-distance globals to their default distances (metres).
void assignHeadDistanceGlobals();

// ---- instrument settings ---------------------------------------------------------------------

struct InstrumentSettings {
    std::string instrumentType, immersionCoefficient, measurementMode, frameType;
    bool operator==(const InstrumentSettings&) const = default;
};
// The settings a newly added file gets from its name.
InstrumentSettings settingsForName(const std::string& fileName);

// The menus an instrument type (position 1 to 6) offers.
struct DependentLists {
    std::vector<std::string> immersionCoefficients, measurementModes, frameTypes;
};
// Empty lists for a position outside 1 to 6.
DependentLists dependentLists(std::size_t typePosition);

// What choosing an instrument type selects by default for a file name.
struct TypeDefaults {
    std::size_t immersion = 1, mode = 1, frame = 1;  // positions in the dependent lists
    // Globals giving the surface and pressure distance of the file's sensor, when the name earns
    // them.
    const char* surfaceGlobal = nullptr;
    const char* pressureGlobal = nullptr;
    bool refreshSensor = false;
};
TypeDefaults typeDefaults(std::size_t typePosition, const std::string& fileName);

// ---- building the model ----------------------------------------------------------------------

// Sets both distances of sensor j (from 1) of entry i + offset (i from 1): from the stored
// context's DISTANCE rows when there is a table, else from the head-distance globals by the file
// name's first three letters and the sensor kind.
CalibrationModel localConfigureSensorDimensions(const std::string& sensorName,
                                                const ContextTable& configuration, std::size_t i,
                                                std::size_t j, CalibrationModel calibrationFile,
                                                std::size_t offset);

// Appends one entry per file: `Type` and `ID` hold per file the kind tags and identifiers of its
// definition lines. With a stored context the names and settings come from its "CalFileName"
// rows (and `calFileNames` is filled from them); otherwise from `calFileNames` and the name
// rules, printing "Calfile = <name>" per file. When one of the files has an "EU" sensor, the
// surface rules then apply to the files of this call.
void localInitializeCalibrationFile(CalibrationModel& model,
                                    const std::vector<std::vector<std::string>>& Type,
                                    const std::vector<std::vector<std::string>>& ID,
                                    const ContextTable& configuration,
                                    std::vector<std::string> calFileNames);

// Per definition list of a reader's result (a cell list of cell lists of texts) the texts.
std::vector<std::vector<std::string>> nestedTexts(const platform::runtime::Value& lists);

// ---- the context file ------------------------------------------------------------------------

// The whole ".cfs" text: the two settings lines, the file rows, the head rows and the distance
// rows, TAB-separated, each line ended by a line feed.
std::string configurationFileText(const std::string& pressTare, const std::string& waterMedium,
                                  const CalibrationModel& model);
// Why the model cannot be written so that the reader gets it back (an empty text or distance
// would make the reader drop its row), naming the file and the field; empty when it can.
std::string unwritableField(const CalibrationModel& model);
// The file names of a context file's "CalFileName" rows; empty when it cannot be read.
std::vector<std::string> contextFileNames(const std::filesystem::path& cfs);

// ---- the context list ------------------------------------------------------------------------

// True when a line of the list equals the name exactly, trailing blanks of the line ignored.
bool listHoldsName(const std::vector<std::string>& lines, const std::string& name);

// ---- gathering files -------------------------------------------------------------------------

// Creates a private folder for one editor window inside `temp` (created when missing).
std::filesystem::path makeWorkFolder(const std::filesystem::path& temp);

// Copies loose ".cal" and ".tdf" files and unpacks ".qip" packages (any letter case) from
// `directory` into `workFolder`. Only ".cal" and ".tdf" entries of a package are taken, without
// their folders. Returns one line per file or entry that was refused or failed.
std::vector<std::string> gatherFiles(const std::filesystem::path& directory,
                                     const std::vector<std::string>& names,
                                     const std::filesystem::path& workFolder);
std::vector<std::string> unpackPackage(const std::filesystem::path& package,
                                       const std::filesystem::path& workFolder);
// The ".cal" names of the folder, then its ".tdf" names, each group in name order.
std::vector<std::string> listWorkFolder(const std::filesystem::path& workFolder);
// Deletes the plain files of the folder (sub-folders stay).
void emptyFolder(const std::filesystem::path& folder);

// ---- list operations -------------------------------------------------------------------------

// The names chosen in the available list (positions from 1) that are not loaded yet (letter
// case ignored), in list order, and the selection the available list moves to.
struct AddChoice {
    std::vector<std::string> potentialFiles;
    std::vector<double> nextSelection;
};
AddChoice chooseForAdd(const std::vector<std::string>& available,
                       const std::vector<std::string>& loaded, const std::vector<double>& selected);

// Removes the entries and rows at the selected positions (from 1); positions outside are ignored.
void removeSelected(CalibrationModel& model, std::vector<std::string>& rows,
                    const std::vector<double>& selected);

}  // namespace kelvara::context
