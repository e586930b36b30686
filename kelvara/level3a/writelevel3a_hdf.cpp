/*
 * Builds one HDF file from the Level 2s attributes and the binned tables. The file is created
 * first, then takes its attributes, then one vgroup per instrument with its tables, and is
 * committed last. Every step hands back a status, which travels up through the table and
 * instrument writers to the public function; the first failure is printed there and ends the run
 * before the commit.
 */
#include "kelvara/level3a/writelevel3a_hdf.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::level3a {

namespace {

using platform::runtime::printLine;

constexpr std::size_t HDF4_MAX_FIELDS = 512;

// A bin parameter as the file states it: the global divided by `scale`, as num2str writes it,
// then the unit.
Value parameterText(const char* name, double scale, const char* unit) {
    const Value& v = platform::runtime::getGlobal(name);
    const std::string number =
        v.isEmpty() ? std::string() : platform::runtime::num2str(v.number(0) / scale);
    // An empty global leaves only the unit, since its first number is not read. With a scale of
    // 100, a global of 50 becomes "0.5 m".
    return Value(number + unit);
}

std::vector<std::string> splitFields(const std::string& fields) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = fields.find(',', start);
        // After the last comma `comma` is npos, so the count runs past the end and substr stops at
        // the end of the text. "A,B" gives "A" and then "B"; an empty text gives one empty name,
        // so the list is never empty.
        names.push_back(fields.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

hdf4::Status writeTable(hdf4::FileId file, const levelfile::TableGroupWriter& group,
                        const Table& t) {
    std::vector<std::string> names = splitFields(t.fields);
    const std::size_t nFields = std::min(names.size(), HDF4_MAX_FIELDS);
    // The loop below reads one cell per field, so a table with too few cells must fail here.
    // Surplus cells are allowed and are not written.
    if (t.data.numel() < nFields)
        return hdf4::Status::failure(hdf4::fileName(file),
                                     "VSwrite of " + t.vdata_name + " (fewer columns than fields)");
    levelfile::TableSpec table{t.vdata_name, {}, {}};
    std::vector<std::string> units(nFields);
    std::vector<Value> columns(nFields);
    // Names beyond the limit are dropped so that names, units and columns stay equally long: 600
    // names keep their first 512.
    names.resize(nFields);
    for (std::size_t k = 0; k < nFields; ++k) {
        // A field past the unit list takes its last unit.
        if (!t.units.empty()) units[k] = t.units[std::min(k, t.units.size() - 1)];
        const auto v = t.data.cellAt(k).numbers();
        columns[k] = Value::row(std::vector<double>(v.begin(), v.end()));
    }
    table.fields = levelfile::fieldSpecs(names, units);
    return group.write(table, columns);
}

hdf4::Status writeInstrument(hdf4::FileId file, const Instrument& instrument) {
    // An instrument without tables succeeds without creating a vgroup.
    if (instrument.tables.empty()) return {};
    hdf4::Result<levelfile::TableGroupWriter> group =
        levelfile::TableGroupWriter::create(file, instrument.vgroup_name);
    if (!group) return group.status();
    for (const Table& t : instrument.tables) {
        if (t.data.isEmpty()) continue;
        printLine("(Level 3a) Writing " + instrument.vgroup_name + " data table: " + t.vdata_name);
        if (hdf4::Status s = writeTable(file, *group, t); !s) return s;
    }
    // The status of the close is passed on, so a vgroup that fails to close also keeps the file
    // from being committed.
    return group->close();
}

}  // namespace

bool writelevel3a_hdf(const std::string& level3a_directory, const std::string& level3a_file_name,
                      const FileAttributes& attributes, const std::vector<Instrument>& instruments,
                      const HeaderClock& clock) {
    printLine("(Level 3a) Writing HDF File: " + level3a_file_name);
    const std::filesystem::path path = std::filesystem::path(level3a_directory) / level3a_file_name;
    auto report = [&](const hdf4::Status& s) {
        printLine("writelevel3a_hdf: " + s.message());
        return false;
    };
    hdf4::Result<levelfile::LevelFile> file = levelfile::LevelFile::create(path);
    if (!file) return report(file.status());

    // The caller's list is const, so the added attributes go into a copy, behind those of Level
    // 2s.
    FileAttributes all = attributes;
    all.emplace_back("PROCESSING_LEVEL", Value("3a"));
    all.emplace_back("FILE_CREATION_TIME", Value(platform::runtime::dateText(clock())));
    all.emplace_back("BIN_INTERVAL", parameterText("BIN_INTERVAL", 100, " m"));
    all.emplace_back("BIN_WIDTH", parameterText("BIN_WIDTH", 100, " m"));
    all.emplace_back("TIME_INTERVAL", parameterText("TIME_INTERVAL", 1, " sec"));
    all.emplace_back("TIME_WIDTH", parameterText("TIME_WIDTH", 1, " sec"));
    all.emplace_back("WAVEL_INTERP", parameterText("WAVEL_INTERP", 1, " nm"));
    if (hdf4::Status s = file->setAttributes(all); !s) return report(s);
    for (const Instrument& instrument : instruments)
        if (hdf4::Status s = writeInstrument(file->id(), instrument); !s) return report(s);
    if (hdf4::Status s = file->commit(); !s) return report(s);
    return true;
}

}  // namespace kelvara::level3a
