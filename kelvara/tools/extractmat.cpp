/*
 * Stores the tables of chosen level files as one struct, hdfdata, per MAT file. extractmat() takes
 * the selection and calls extractFile for each name; that opens the file, finds its processing
 * level in the attributes, picks a reader by it and saves what the reader returns. The three
 * readers share readVdata, which flattens a table to one number per record and field, and
 * setNamedField, which stores values under names built from table names. Readers detach the groups
 * they are given. Runtime errors while reading or saving are caught per file, so the next file is
 * still processed.
 */
#include "kelvara/tools/extractmat.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/isvarname.h"
#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/tools/extraction_common.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

constexpr std::string_view kSource = "extractmat.zs: ";

const std::array<std::string_view, 10> optical_variables = {"LU", "ED", "EU", "LD", "ES",
                                                            "LS", "EV", "EF", "LT", "LI"};

// `s` begins with `prefix`, without regard to case; false when `s` is shorter.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strcmpiText(s.substr(0, prefix.size()), prefix);
}

// A vdata name that is the start of an optical code, without regard to case.
bool isOptical(const std::string& name) {
    // The name must be no longer than the code: lu and L match, LU(0-) does not, and an empty name
    // matches.
    return std::any_of(optical_variables.begin(), optical_variables.end(),
                       [&](std::string_view code) { return startsWithNoCase(code, name); });
}

// One table as the readers store it.
struct VdataMatrix {
    std::string name;
    Value data;  // one row per record, one column per field (its first value per record)
    std::vector<std::string> fields;
    std::vector<Value> units;  // one entry per attribute of the table and its fields
};

VdataMatrix readVdata(hdf4::FileId file, hdf4::Ref ref, const std::string& fileName) {
    hdf4::Vdata vs(extraction::kHdfErrors.take(hdf4::vsAttach(file, ref, "r")));
    extraction::Table t = extraction::readTable(file, vs.id());
    extraction::kHdfErrors.check(vs.detach());
    VdataMatrix m;
    m.name = t.name;
    const std::size_t records = t.columns.empty() ? 0 : t.columns[0].cols();
    std::vector<double> values;
    values.reserve(records * t.columns.size());
    for (std::size_t f = 0; f < t.columns.size(); ++f) {
        const Value& c = t.columns[f];
        // The record count comes from the first field; a field of another length could not stand
        // beside it in one matrix.
        if (c.cols() != records)
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::concatenation);
        const std::size_t order = c.rows();
        if (order > 1 && !c.isChar())
            platform::runtime::printLine(std::string(kSource) + "Field " + t.fields[f] +
                                         " of vdata " + t.name + " in " + fileName + " holds " +
                                         std::to_string(order) +
                                         " values per record; only the first is kept");
        // Appending field after field gives a matrix stored column by column. With 3 values per
        // record, record 2 is read at index 6.
        for (std::size_t r = 0; r < records; ++r) values.push_back(c.number(r * order));
    }
    m.data = Value::matrix(records, t.columns.size(), std::move(values));
    m.fields = std::move(t.fields);
    // The list gets exactly attributeCount entries: with 5 attributes and 3 units, two empty
    // values follow, and units beyond the count are left out.
    for (std::int32_t n = 0; n < t.attributeCount; ++n)
        m.units.push_back(
            static_cast<std::size_t>(n) < t.units.size() ? t.units[n].value_or(Value()) : Value());
    return m;
}

// Assigns a field whose name is made at run time; a name the runtime refuses is an error.
void setNamedField(Value& record, const std::string& name, Value v, std::size_t element = 0) {
    // The name is built from a table name found in the file, so whether it can serve as a field is
    // known only here.
    if (!isvarname(Value(name)))
        platform::runtime::error("kelvara:tools:fieldname", "Invalid field name: '" + name + "'");
    record.setField(name, std::move(v), element);
}

// Columns [first, last) of a matrix.
Value columns(const Value& m, std::size_t first, std::size_t last) {
    const std::size_t rows = m.rows();
    // Values lie column after column, so a range of columns is one unbroken piece: with 4 rows,
    // the range from 1 to 2 is indexes 4 to 7. The caller must keep first no greater than last,
    // and last within the column count.
    const auto all = m.numbers();
    return Value::matrix(
        rows, last - first,
        std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(first * rows),
                            all.begin() + static_cast<std::ptrdiff_t>(last * rows)));
}

Value wavelengths(const std::vector<std::string>& names, std::size_t first) {
    std::vector<double> w;
    for (std::size_t k = first; k < names.size(); ++k)
        w.push_back(platform::runtime::str2double(names[k]));
    return Value::column(std::move(w));
}

Value textsFrom(const std::vector<std::string>& names, std::size_t first) {
    // A start past the end is pulled back to it, giving an empty list; plain iterator arithmetic
    // would run outside the vector.
    return Value::cellstrColumn(std::vector<std::string>(
        names.begin() + static_cast<std::ptrdiff_t>(std::min(first, names.size())), names.end()));
}

Value unitsFrom(const std::vector<Value>& units, std::size_t first) {
    return Value::cellRow(std::vector<Value>(
        units.begin() + static_cast<std::ptrdiff_t>(std::min(first, units.size())), units.end()));
}

std::string withoutAll(std::string s, std::string_view what, std::string_view by = {}) {
    // Moving on by the length of the replacement keeps inserted text from being searched again.
    // With nothing inserted the position stays, so the next match may begin right there. The
    // searched text must not be empty, or the search would never end.
    for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += by.size())
        s.replace(at, what.size(), by);
    return s;
}

using Groups = std::vector<hdf4::Vgroup>;

// Levels 1a, 1b and 2: one element per group, with its instrument attributes.
Value localLowLevelExtraction(hdf4::FileId file, Groups& groups, const std::string& file_level,
                              const std::string& file_name) {
    // Without a group there is no element to return, which is reported as an unassigned output.
    if (groups.empty())
        platform::runtime::unassignedOutput("hdfdata", "extractmat/localLowLevelExtraction");
    // Pairs of attribute name start and struct field. The first attribute that begins with the
    // key, in any letter case, gives the value; without one the field is not set for that group.
    static const std::array<std::pair<std::string_view, const char*>, 4> keys = {{
        {"Frametag", "instrument"},
        {"Calfilename", "calfile"},
        {"Instrumenttype", "instrument_type"},
        {"Frametype", "frame_type"},
    }};
    Value record = Value::structArray(1, groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const hdf4::VgroupId vg = groups[i].id();
        record.setField("file_name", Value(file_name), i);
        record.setField("file_level", Value(file_level), i);
        // Read stopping at a failure, so every attribute has its name and value.
        const std::vector<levelfile::GroupAttribute> attributes =
            extraction::kHdfErrors.take(levelfile::readGroupAttributes(vg));
        for (const auto& [key, field] : keys) {
            const auto hit = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) {
                return startsWithNoCase(*a.name, key);
            });
            if (hit != attributes.end()) record.setField(field, *hit->value, i);
        }
        for (const hdf4::Ref ref : extraction::kHdfErrors.take(levelfile::groupTables(file, vg))) {
            const VdataMatrix m = readVdata(file, ref, file_name);
            // Dashes are dropped before the name serves as a field name and before the optical
            // test: L-U is treated as LU.
            const std::string name = withoutAll(m.name, "-");
            setNamedField(record, name + "_data", m.data, i);
            if (isOptical(name))
                setNamedField(record, name + "_wavelengths", wavelengths(m.fields, 0), i);
            else
                setNamedField(record, name + "_fields", textsFrom(m.fields, 0), i);
            setNamedField(record, name + "_units", unitsFrom(m.units, 0), i);
        }
        extraction::kHdfErrors.check(groups[i].detach());
    }
    return record;
}

// Levels 2s and 3a: every table's tags, depth, channels and units in one struct.
Value localMidLevelExtraction(hdf4::FileId file, Groups& groups, const std::string& file_level,
                              const std::string& file_name) {
    // One record for the whole file, made before the loop, so a file without groups still gives
    // its name and level.
    Value record =
        Value::record({{"file_name", Value(file_name)}, {"file_level", Value(file_level)}});
    // Kept across all groups, as their tables share one record and equal names would meet in the
    // same fields.
    std::set<std::string> seen;
    for (hdf4::Vgroup& group : groups) {
        for (const hdf4::Ref ref :
             extraction::kHdfErrors.take(levelfile::groupTables(file, group.id()))) {
            const VdataMatrix m = readVdata(file, ref, file_name);
            const std::string& name = m.name;
            const bool depth =
                std::any_of(m.fields.begin(), m.fields.end(),
                            [](const std::string& f) { return startsWithNoCase(f, "Depth"); });
            // The number of leading columns that are not channels: date tag, time tag and, when a
            // field begins with Depth, the depth. They are taken by position, in this order.
            // Fields DATETAG, TIMETAG2, DEPTH, 412, 443 give c = 3 and channels in columns 3 and
            // 4.
            const std::size_t c = depth ? 3 : 2;
            // Tested ahead of the slices below, which do not check their range. Exactly c columns
            // pass and give an empty data matrix.
            if (m.data.cols() < c) platform::runtime::indexOutOfRange();
            // insert reports false for a name already seen. The fields set below overwrite the
            // earlier ones, but _depth is set only for a table with depth, so an old one must be
            // emptied here.
            if (!seen.insert(name).second) {
                platform::runtime::printLine(std::string(kSource) + "Vdata " + name + " of " +
                                             file_name +
                                             " repeats an earlier name; it replaces "
                                             "the earlier one");
                // The earlier table's depth does not belong to this one.
                if (!depth && record.hasField(name + "_depth"))
                    record.setField(name + "_depth", Value());
            }
            setNamedField(record, name + "_datetag", columns(m.data, 0, 1));
            setNamedField(record, name + "_timetag2", columns(m.data, 1, 2));
            if (depth) setNamedField(record, name + "_depth", columns(m.data, 2, 3));
            if (isOptical(name))
                setNamedField(record, name + "_wavelengths", wavelengths(m.fields, c));
            else
                setNamedField(record, name + "_fields", textsFrom(m.fields, c));
            setNamedField(record, name + "_units", unitsFrom(m.units, c));
            setNamedField(record, name + "_data", columns(m.data, c, m.data.cols()));
        }
        extraction::kHdfErrors.check(group.detach());
    }
    return record;
}

// "LU(0-)" -> "LU_surface", "ED(0+)" -> "ED", dashes and blanks to underscores, slashes dropped.
std::string stemOf(const std::string& name) {
    // Must come before dashes turn into underscores; (0-) would by then be (0_) and no longer be
    // found. A-B/C D runs through the later steps as A_B/C D, A_BC D and A_BC_D.
    std::string s = withoutAll(name, "(0-)", "_surface");
    s = withoutAll(s, "(0+)");
    std::replace(s.begin(), s.end(), '-', '_');
    s = withoutAll(s, "/");
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// Level 4: every table whole, under its name's stem.
Value localHighLevelExtraction(hdf4::FileId file, Groups& groups, const std::string& file_level,
                               const std::string& file_name) {
    if (groups.empty())
        platform::runtime::unassignedOutput("hdfdata", "extractmat/localHighLevelExtraction");
    Value record;
    for (hdf4::Vgroup& group : groups) {
        record.setField("file_name", Value(file_name));
        record.setField("file_level", Value(file_level));
        for (const hdf4::Ref ref :
             extraction::kHdfErrors.take(levelfile::groupTables(file, group.id()))) {
            const VdataMatrix m = readVdata(file, ref, file_name);
            const std::string stem = stemOf(m.name);
            // No leading columns are split off at this level: date and time tags, when present,
            // stay in the matrix and in the field list.
            setNamedField(record, stem + "_data", m.data);
            setNamedField(record, stem + "_fields", textsFrom(m.fields, 0));
            setNamedField(record, stem + "_units", unitsFrom(m.units, 0));
        }
        extraction::kHdfErrors.check(group.detach());
    }
    return record;
}

using Reader = Value (*)(hdf4::FileId, Groups&, const std::string&, const std::string&);

// The reader of a level text; nullptr for a text of no class.
Reader readerOf(const std::string& level) {
    if (level == "1a" || level == "1b" || level == "2") return localLowLevelExtraction;
    if (level == "2s" || level == "3a") return localMidLevelExtraction;
    if (level == "4") return localHighLevelExtraction;
    return nullptr;
}

// A vgroup whose name is the start of an exported name, without regard to case.
bool isExported(const std::string& name) {
    // The test runs from the group's name to the vgroup's: a shortened vgroup name passes, a
    // longer one does not, and an empty one matches any exported group.
    return std::any_of(levelfile::kLevelGroups.begin(), levelfile::kLevelGroups.end(),
                       [&](const levelfile::LevelGroup& g) {
                           return g.exported && startsWithNoCase(g.name, name);
                       });
}

void extractFile(const fs::path& directory, const std::string& name) {
    const fs::path path = directory / name;
    // Stays empty for a name that is not plain, which is then reported like a failed opening. It
    // holds the open file and must live as long as the id taken from it is in use.
    std::optional<hdf4::Result<hdf4::File>> opened;
    if (platform::runtime::isPlainName(name)) opened.emplace(hdf4::File::open(path));
    if (!opened || !opened->ok()) {
        platform::runtime::printLine(std::string(kSource) + "Unable to open HDF file: " + name);
        return;
    }
    const hdf4::FileId file = opened->value().id();
    try {
        std::optional<std::string> file_level;
        for (const extraction::FileAttribute& a : extraction::readFileAttributes(path.string()))
            if (!file_level && startsWithNoCase(a.name, "Processing_Level"))
                file_level = platform::runtime::textOf(a.value);
        // A missing attribute and an unknown level both end as nullptr and share one message.
        const Reader reader = file_level ? readerOf(*file_level) : nullptr;
        if (!reader) {
            platform::runtime::printLine(std::string(kSource) +
                                         "Unable to determine file processing level for HDF "
                                         "file: " +
                                         name);
            return;
        }
        // Declared after opened, so on an error the groups still held are destroyed before the
        // file is.
        Groups groups;
        for (levelfile::OpenGroup& g :
             extraction::kHdfErrors.take(levelfile::openGroups(file, isExported)))
            groups.push_back(std::move(g.vgroup));
        // The struct is complete before the folder is made, so a failing reader creates neither
        // folder nor file.
        const Value hdfdata = reader(file, groups, *file_level, name);
        const fs::path mat_directory = directory / "Mat Files";
        std::error_code ec;
        fs::create_directories(mat_directory, ec);
        platform::runtime::matSave((mat_directory / extraction::outputName(name, "mat")).string(),
                                   {{"hdfdata", hdfdata}});
    } catch (const platform::runtime::RuntimeError& e) {
        platform::runtime::printLine(std::string(kSource) + "Unable to extract HDF file: " + name +
                                     ": " + e.message());
    }
}

// A reader reached by name: the vgroups given are attached and become the reader's to detach.
platform::runtime::EntryPoint readerEntry(const char* name, Reader reader, int line) {
    return {name,
            [reader](int, const Args& a) -> Results {
                // All five arguments are needed: a[0] is the file id, a[1] the vgroup ids, a[3]
                // the level and a[4] the file name.
                if (a.size() < 5) platform::runtime::inputUndefined();
                const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(a[0].scalarValue());
                Groups groups;
                for (const double id : a[1].numbers())
                    groups.emplace_back(hdf4::idFromNumber<hdf4::VgroupId>(id));
                return {reader(file, groups, platform::runtime::textOf(a[3]),
                               platform::runtime::textOf(a[4]))};
            },
            5,
            1,
            std::string("extractmat/") + name,
            line};
}

void registerExtractmat() {
    platform::runtime::registerEntryPoint({
        "extractmat",
        [](int, const Args&) -> Results {
            extractmat();
            return {};
        },
        0,
        0,
    });
    platform::runtime::registerLocalFunction(
        "extractmat", readerEntry("localLowLevelExtraction", localLowLevelExtraction, 155));
    platform::runtime::registerLocalFunction(
        "extractmat", readerEntry("localMidLevelExtraction", localMidLevelExtraction, 253));
    platform::runtime::registerLocalFunction(
        "extractmat", readerEntry("localHighLevelExtraction", localHighLevelExtraction, 325));
}

}  // namespace

void extractmat() {
    const FileSelection chosen = main_program::selectFiles("mat");
    const Value& list = chosen.file_list;
    // A cell gives all its names, a non-empty text one name, and anything else none.
    const std::vector<std::string> file_list =
        list.isCell() ? list.cellTexts()
                      : (list.isText() && !list.isEmpty() ? std::vector<std::string>{list.text()}
                                                          : std::vector<std::string>{});
    // Comes before the directory is read as text and before a window opens, so an empty selection
    // shows no progress bar.
    if (file_list.empty()) return;
    const fs::path directory(platform::runtime::textOf(chosen.directory));
    extraction::ProgressWindow progress(0, "Processing");
    for (std::size_t i = 0; i < file_list.size(); ++i) {
        // Shows the share finished before this file: the first of four gives 0, the last 0.75.
        progress.set(static_cast<double>(i) / static_cast<double>(file_list.size()),
                     "Extracting HDF File " + fixunderscore(file_list[i]));
        extractFile(directory, file_list[i]);
    }
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void extractmat() {
    registerExtractmat();
}
}  // namespace entries

}  // namespace kelvara
