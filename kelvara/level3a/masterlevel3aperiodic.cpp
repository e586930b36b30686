#include "kelvara/level3a/masterlevel3aperiodic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kelvara/level3a/wavelengthinterpolation.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::printLine;
using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<const char*, 10> optical_sensors = {"Lu", "Ld", "Eu", "Ed", "Es",
                                                         "Ls", "Ev", "Ef", "Lt", "Li"};

Level3aPeriodicClock& clockSlot() {
    static Level3aPeriodicClock clock;
    return clock;
}

// One Level 2s table as the step keeps it. Beside what the reader's by-name form returns, the
// depth column of a table whose field list holds "Depth", so that its mean can be written.
struct TableRead {
    Value data_datetag;   // column
    Value data_timetag2;  // column
    Value data;           // one row per record, one column per channel
    std::string field_list;
    std::vector<Value> units;  // the first attribute of each field; none when no field has one
    Value depth;               // column, or empty
};

// A recording's table is split as the step's by-name reader always did: "Depth" anywhere in the
// list means the third field is the depth; text is taken as its character codes.
constexpr levelfile::TagSplitOptions kRecordingTags{
    .depth = levelfile::DepthMark::ListMentionsDepthExactCase,
    .depthNeedsField = false,
    .textAsCodes = true};

// The step is not told of a failed read: what could be read is averaged.
levelfile::ReadOptions recordingRead(bool withFields) {
    levelfile::ReadOptions options;
    options.units = withFields;
    options.onFailure = levelfile::OnFailure::CarryOn;
    return options;
}

// A whole table (all parts of a chained one) as read with recordingRead: its tags, its channels
// and, with `withFields`, its field list and units. A table of fewer than two fields has no tags.
TableRead localReadVdata(levelfile::Table table, bool withFields) {
    std::vector<Value> units;
    bool anyUnit = false;
    for (std::optional<Value>& unit : table.units) {
        anyUnit = anyUnit || unit.has_value();
        units.push_back(unit ? std::move(*unit) : Value(""));
    }
    TableRead r;
    levelfile::TagSplit split = levelfile::splitTags(table, kRecordingTags);
    r.field_list = table.fieldList();
    r.data_datetag = std::move(split.datetag);
    r.data_timetag2 = std::move(split.timetag2);
    r.depth = std::move(split.depth);
    r.data = std::move(split.data);
    if (withFields && anyUnit) r.units = std::move(units);
    return r;
}

// One table of the collection: its recordings' reads and, from the first recording that held it,
// its field list and units.
struct Table {
    std::string name;
    std::vector<TableRead> recordings;
    std::string fields;
    std::vector<Value> units;
};

struct Instrument {
    std::string key;
    std::vector<Table> tables;
};

template <class T>
T* findIgnoringCase(std::vector<T>& items, const std::string& name, std::string T::*member) {
    for (T& item : items)
        if (strcmpiText(item.*member, name)) return &item;
    return nullptr;
}

// "ECO Series IOP" -> "ECO_Series_IOP"
std::string instrumentKey(const std::string& vgroupName) {
    std::string key;
    for (const std::string& word : strread(vgroupName)) key += (key.empty() ? "" : "_") + word;
    return key;
}

bool isOptical(const std::string& table) {
    if (table.size() < 2) return false;
    for (const char* prefix : optical_sensors)
        if (strcmpiText(table.substr(0, 2), prefix)) return true;
    return false;
}

// Adds the tables of one Level 2s file to the collection; a file that cannot be opened adds
// nothing. False (after a line) for a file of another level, which no recording's averages may
// come from.
bool readRecording(const fs::path& path, const std::string& name,
                   std::vector<Instrument>& instruments) {
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::open(path);
    if (!file) return true;
    printLine("(Level 3a) Reading HDF File: " + name);
    if (!checkProcessingLevel("masterlevel3aperiodic", path, "2s")) return false;
    // The continuation parts of a wide table are read with its head; a file whose groups cannot
    // be listed adds none.
    hdf4::Result<std::vector<levelfile::Group>> listed = file->groups(
        {.wanted = [](const std::string& vgName) { return levelfile::isMergedGroup(vgName); },
         .tables = true,
         .onFailure = levelfile::OnFailure::CarryOn});
    const std::vector<levelfile::Group> kept =
        listed ? std::move(*listed) : std::vector<levelfile::Group>{};
    for (const levelfile::Group& k : kept) {
        const std::string key = instrumentKey(k.name);
        Instrument* instrument = findIgnoringCase(instruments, key, &Instrument::key);
        if (!instrument) instrument = &instruments.emplace_back(Instrument{key, {}});
        for (const levelfile::TableHead& head : k.tables) {
            Table* t = findIgnoringCase(instrument->tables, head.name, &Table::name);
            // Carrying on, only a table that cannot be attached gives no table.
            hdf4::Result<levelfile::Table> read = file->readTable(head.ref, recordingRead(!t));
            if (!read) continue;
            if (t) {
                t->recordings.push_back(localReadVdata(std::move(*read), false));
            } else {
                TableRead first = localReadVdata(std::move(*read), true);
                Table& added = instrument->tables.emplace_back();
                added.name = head.name;
                added.fields = first.field_list;
                added.units = first.units;
                added.recordings.push_back(std::move(first));
            }
        }
    }
    // Leaving closes the V interface and the file.
    return true;
}

// The file attributes of the Level 2s file at `path`, in index order; none when it cannot be
// read.
std::vector<std::pair<std::string, Value>> fileAttributes(const fs::path& path) {
    return levelfile::readFileAttributes(path, levelfile::OnFailure::CarryOn).valueOr({});
}

void setAttribute(std::vector<std::pair<std::string, Value>>& attributes, const std::string& name,
                  Value value) {
    for (auto& [n, v] : attributes)
        if (n == name) {
            v = std::move(value);
            return;
        }
    attributes.emplace_back(name, std::move(value));
}

double meanWithoutNaN(std::span<const double> values) {
    double sum = 0;
    std::size_t count = 0;
    for (double v : values)
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    return count ? sum / static_cast<double>(count) : kNaN;
}

// The table's columns: one record per recording: its median time, then the mean of every
// column (the depth first when the table has one). Columns are filled by recording position; a
// recording with fewer columns gives NaN in the others.
std::vector<Value> tableColumns(const Table& t) {
    std::vector<std::vector<double>> cols(2);
    for (std::size_t l = 0; l < t.recordings.size(); ++l) {
        const TableRead& rec = t.recordings[l];
        const auto serial = generateserialdate(rec.data_timetag2, rec.data_datetag);
        const ConvertSerialDateResult tags =
            convertserialdate(Value(platform::runtime::median(serial.numbers())));
        cols[0].push_back(tags.dataDatetag.scalarValue());
        cols[1].push_back(tags.dataTimetag2.scalarValue());
        std::vector<double> means;
        if (!rec.depth.isEmpty()) means.push_back(meanWithoutNaN(rec.depth.numbers()));
        const auto d = rec.data.numbers();
        const std::size_t rows = rec.data.rows();
        for (std::size_t k = 0; rows && k < rec.data.cols(); ++k)
            means.push_back(meanWithoutNaN(d.subspan(k * rows, rows)));
        if (cols.size() < 2 + means.size())
            cols.resize(2 + means.size(), std::vector<double>(l, kNaN));
        for (std::size_t k = 2; k < cols.size(); ++k)
            cols[k].push_back(k - 2 < means.size() ? means[k - 2] : kNaN);
    }
    std::vector<Value> out;
    out.reserve(cols.size());
    for (auto& c : cols) out.push_back(Value::row(std::move(c)));
    return out;
}

std::size_t fieldCount(const std::string& fields) {
    std::size_t n = fields.empty() ? 0 : 1;
    for (char ch : fields) n += ch == ',';
    return n;
}

// Writes the Level 3a file whole, or leaves nothing and returns the failure.
hdf4::Status writeLevel3a(const fs::path& path, const std::string& level3a_file_name,
                          const std::vector<std::pair<std::string, Value>>& attributes,
                          std::vector<Instrument>& instruments) {
    hdf4::Result<hdf4::File> file = hdf4::File::create(path);
    if (!file) return file.status();
    hdf4::Status status = file->setFileAttributes(attributes);
    const double step = platform::runtime::getGlobal("WAVEL_INTERP").scalarValue();
    for (Instrument& instrument : instruments) {
        if (!status.ok()) break;
        std::string vgroupName;
        for (const std::string& part : strread(instrument.key, "_"))
            vgroupName += (vgroupName.empty() ? "" : " ") + part;
        hdf4::Result<levelfile::TableGroupWriter> group =
            levelfile::TableGroupWriter::create(file->id(), vgroupName);
        if (!group) {
            status.add(group.status());
            break;
        }
        for (Table& t : instrument.tables) {
            if (!status.ok()) break;
            if (step != 0 && isOptical(t.name)) {
                const std::string asRead = t.fields;
                for (TableRead& rec : t.recordings) {
                    WavelengthinterpolationResult w = wavelengthinterpolation(rec.data, asRead);
                    rec.data = std::move(w.interpolatedData);
                    t.fields = std::move(w.interpolatedWavelengths);
                }
                if (fieldCount(t.fields) > HDF4_MAX_FIELDS)
                    printLine("MasterLevel3aPeriodic: " + t.name +
                              " interpolated wavelength fields exceeded HDF4 maximum fields");
            }
            std::vector<Value> columns = tableColumns(t);
            const std::vector<std::string> names = strread(t.fields, ",");
            const std::size_t n = std::min({names.size(), columns.size(), HDF4_MAX_FIELDS});
            std::vector<hdf4::FieldSpec> specs;
            for (std::size_t c = 0; c < n; ++c) {
                hdf4::FieldSpec spec{names[c], hdf4::NumberType::Float64, 1, {}};
                // Columns past the units read take the last unit (a resampled spectrum has more
                // columns than its Level 2s table had fields).
                if (!t.units.empty()) {
                    const Value& unit = t.units[std::min(c, t.units.size() - 1)];
                    if (hdf4::canBeAttribute(unit)) spec.attributes.push_back({"Units", unit});
                }
                specs.push_back(std::move(spec));
            }
            columns.resize(n);
            printLine("(Level 3a) Writing " + instrument.key + " data table: " + t.name +
                      " (File " + level3a_file_name + ")");
            status.add(group->write({t.name, std::move(specs), {}}, columns));
        }
        if (status.ok()) status.add(group->close());
    }
    if (status.ok()) status = file->commit();
    return status;
}

}  // namespace

Level3aPeriodicClock setLevel3aPeriodicClock(Level3aPeriodicClock clock) {
    Level3aPeriodicClock previous = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return previous;
}

LevelStepResult masterlevel3aperiodic(const Value& level2s_file_list,
                                      const std::string& directory) {
    LevelStepResult result;
    result.fileName = Value("");
    result.directory = Value("");
    const std::vector<std::string> names =
        level2s_file_list.isCell()
            ? level2s_file_list.cellTexts()
            : std::vector<std::string>{platform::runtime::textOf(level2s_file_list)};
    if (names.empty()) {
        printLine("masterlevel3aperiodic: no Level 2s file to read");
        result.error = 1;
        return result;
    }
    // The names become parts of paths: plain file names only.
    for (const std::string& name : names)
        if (!platform::runtime::isPlainName(name)) {
            printLine("masterlevel3aperiodic: File Name Error " + name + ": not a plain file name");
            result.error = 1;
            return result;
        }
    const fs::path folder(directory);

    std::vector<Instrument> instruments;
    for (const std::string& name : names)
        if (!readRecording(folder / name, name, instruments)) {
            result.error = 1;
            return result;
        }

    std::vector<std::pair<std::string, Value>> attributes = fileAttributes(folder / names.back());

    // The recordings' names end with their cast and level: both go.
    const std::string level3a_file_name = levelfile::outputName(names.back(), "3a", 2);

    StepFiles files("masterlevel3aperiodic", {}, directory);
    const fs::path level3a_directory = files.outputFolder();
    if (!files.readyToWrite()) {
        result.error = 1;
        return result;
    }

    setAttribute(attributes, "PROCESSING_LEVEL", Value("3a"));
    setAttribute(attributes, "FILE_CREATION_TIME",
                 Value(platform::runtime::dateText(
                     clockSlot() ? clockSlot()() : platform::runtime::creationClock())));
    setAttribute(attributes, "WAVEL_INTERP",
                 Value(platform::runtime::num2str(
                           platform::runtime::getGlobal("WAVEL_INTERP").scalarValue()) +
                       " nm"));

    const hdf4::Status written = writeLevel3a(level3a_directory / level3a_file_name,
                                              level3a_file_name, attributes, instruments);
    if (!written.ok()) {
        printLine("masterlevel3aperiodic: cannot write file " + level3a_file_name + " (" +
                  written.failedText() + ")");
        result.error = 1;
        return result;
    }
    printLine("MasterLevel3aPeriodic: Level 3a processing complete");
    result.fileName = Value(level3a_file_name);
    result.directory = Value(level3a_directory.string());
    return result;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerMasterlevel3aperiodic() {
    platform::runtime::registerEntryPoint({
        "masterlevel3aperiodic",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 2);
            if (args.empty()) platform::runtime::undefinedError("level2s_file_list");
            if (args.size() < 2) platform::runtime::undefinedError("directory");
            LevelStepResult r = masterlevel3aperiodic(args[0], platform::runtime::textOf(args[1]));
            return {Value(r.error), r.fileName, r.directory};
        },
        2,
        3,
    });
}

// The reader by name, on a table the caller attached: three results, or five with the field
// list and the units. A table read this way must not be chained (its file is not known here).
void registerLocalReadVdata() {
    platform::runtime::registerLocalFunction(
        "masterlevel3aperiodic",
        {"localReadVdata",
         [](int nargout, const Args& args) -> Results {
             platform::runtime::checkArgumentCount(args.size(), 1, 1);
             const auto head = hdf4::idFromNumber<hdf4::VdataId>(args[0].scalarValue());
             if (!hdf4::chainPartRefs(head).valueOr({}).empty())
                 platform::runtime::error("kelvara:level3a:chained",
                                          "localReadVdata: a chained table is read with its file");
             TableRead r = localReadVdata(
                 *levelfile::readTable(hdf4::FileId{}, head, recordingRead(nargout == 5)),
                 nargout == 5);
             Results out{r.data_datetag, r.data_timetag2, r.data};
             if (nargout == 5) {
                 out.emplace_back(r.field_list);
                 out.push_back(r.units.empty() ? Value::zeros(0, 0)
                                               : Value::cellRow(std::move(r.units)));
             }
             return out;
         },
         1, -4, "masterlevel3aperiodic/localReadVdata", 277});
}
}  // namespace

namespace entries {
void masterlevel3aperiodic() {
    registerMasterlevel3aperiodic();
    registerLocalReadVdata();
}
}  // namespace entries

}  // namespace kelvara
