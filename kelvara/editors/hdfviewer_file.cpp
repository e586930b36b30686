/*
 * Loads a level file into a ViewerFile (groups, their tables, one matrix per table) and keeps it
 * as the "file" application data of the viewer figure. localInitializeFileStructure drives this:
 * it finds the path, lets readViewerFile walk the groups and pass each table to readViewerTable,
 * then stores the result through toValue. viewerFile goes the other way and rebuilds the object
 * with fromValue, so those two conversions must agree on field names. localReadVdata uses the same
 * table reader for one vdata that is already open. Failures surface as runtime errors, and the
 * stored data is replaced only after a whole file has been read.
 */
#include "kelvara/editors/hdfviewer_file.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"

namespace kelvara::hdfviewer_detail {

namespace rt = platform::runtime;
namespace gr = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;

namespace {

constexpr std::string_view kDowncast = "_downcast";

// The value of the first attribute named `name` (any case), or `missing`.
Value attributeOr(const std::vector<std::string>& names, const std::vector<Value>& values,
                  std::string_view name, const Value& missing) {
    // The first match wins even when its value is empty, so an attribute that is present but
    // unreadable gives an empty value and not `missing`. Both lists are indexed together, so
    // `values` must be at least as long as `names`.
    for (std::size_t k = 0; k < names.size(); ++k)
        if (rt::strcmpiText(names[k], name)) return values[k];
    return missing;
}

// A character record: the number its text holds, or the marker for a text that holds none.
double recordNumber(std::string text) {
    // NUL padding becomes blanks first, so that a fixed-width record such as "12.5" followed by
    // NULs still parses as 12.5.
    std::replace(text.begin(), text.end(), '\0', ' ');
    const double v = rt::str2double(text);
    // Only NaN differs from itself, so this returns every text that parsed to an ordinary number.
    if (v == v) return v;
    const std::string t = rt::strtrim(text);
    // NaN is ambiguous here: the text may say NaN or may not be a number at all. " NaN " keeps the
    // NaN, while "abc" or a blank record gives the marker.
    return rt::strcmpiText(t, "nan") ? v : kNotANumberMarker;
}

// Field names and values of a text-or-empty value per attribute index, from one query each.
struct AttributeList {
    // Filled in pairs, so entry k of one belongs to entry k of the other.
    std::vector<Value> names, values;
    // An empty list gives a plain empty value, not a cell row without elements.
    Value nameCells() const { return names.empty() ? Value() : Value::cellRow(names); }
    Value valueCells() const { return values.empty() ? Value() : Value::cellRow(values); }
};

// Read carrying on: a name or value the library cannot give is shown as empty.
AttributeList groupAttributes(const std::vector<levelfile::GroupAttribute>& attributes) {
    AttributeList out;
    for (const levelfile::GroupAttribute& a : attributes) {
        out.names.push_back(a.name ? Value::str(*a.name) : Value());
        out.values.push_back(a.value.value_or(Value()));
    }
    return out;
}

// Entry m: attribute 0 of field m over the whole chain, empty past the fields or where a field
// has none. As many entries as the table reports attributes (the chain link not counted).
AttributeList tableAttributes(const levelfile::Table& table) {
    AttributeList out;
    // The attribute count sets the length, not the field count. With 3 attributes and 2 fields the
    // last entry is empty; with 1 attribute and 4 fields only field 0 is looked at.
    for (std::int32_t m = 0; m < table.attributeCount; ++m) {
        Value name, value;
        if (const auto k = static_cast<std::size_t>(m); k < table.fields.size()) {
            // unitNames and units are indexed by field, so the table must have been read with both
            // options on, as readViewerTable does when asked for attributes.
            if (table.unitNames[k]) name = Value::str(*table.unitNames[k]);
            value = table.units[k].value_or(Value());
        }
        out.names.push_back(std::move(name));
        out.values.push_back(std::move(value));
    }
    return out;
}

// The progress bar of one reading: opened at the first report, closed on every way out.
class ReadingProgress {
  public:
    explicit ReadingProgress(std::string message) : message_(std::move(message)) {}
    // A destructor may run while another error is unwinding, and an exception leaving it would end
    // the program, so a runtime error from closing the bar is swallowed.
    ~ReadingProgress() {
        try {
            if (bar_) progress_bar::close(*bar_);
        } catch (const rt::RuntimeError&) {
        }
    }
    // A copy would hold the same bar handle and close it a second time.
    ReadingProgress(const ReadingProgress&) = delete;
    ReadingProgress& operator=(const ReadingProgress&) = delete;
    void report(double fraction, bool withMessage) {
        // Opening is put off until here, so a reading that fails before its first report never
        // shows a bar.
        if (!bar_) bar_ = progress_bar::open(0.0, "");
        if (withMessage)
            progress_bar::update(*bar_, fraction, message_);
        else
            progress_bar::update(*bar_, fraction);
    }

  private:
    std::string message_;
    // The handle of the open bar; empty until the first report.
    std::optional<double> bar_;
};

}  // namespace

// ---- the application-data form -----------------------------------------------------------------

Value ViewerFile::toValue() const {
    // Builds nested 1-by-n struct arrays, one element per group and, inside each, one per table. A
    // field added here must also be read in fromValue, or it is lost when the viewer fetches its
    // file again.
    Value groups =
        Value::structArray(1, sensorGroup.size(), {"name", "attrNames", "attrValues", "sensor"});
    for (std::size_t g = 0; g < sensorGroup.size(); ++g) {
        const SensorGroup& grp = sensorGroup[g];
        Value tables = Value::structArray(1, grp.sensor.size(),
                                          {"name", "data", "fields", "attrNames", "attrValues"});
        for (std::size_t t = 0; t < grp.sensor.size(); ++t) {
            const SensorTable& tab = grp.sensor[t];
            tables.setField("name", Value::str(tab.name), t);
            tables.setField("data", tab.data, t);
            tables.setField("fields", Value::cellstrColumn(tab.fields), t);
            tables.setField("attrNames", tab.attrNames, t);
            tables.setField("attrValues", tab.attrValues, t);
        }
        groups.setField("name", Value::str(grp.name), g);
        groups.setField("attrNames", grp.attrNames, g);
        groups.setField("attrValues", grp.attrValues, g);
        // A group without tables stores an empty value in place of a 1-by-0 struct array;
        // fromValue finds no struct there and leaves the group's table list empty.
        groups.setField("sensor", grp.sensor.empty() ? Value() : tables, g);
    }
    return Value::record({{"name", Value::str(name)},
                          {"cruiseId", cruiseId},
                          {"fileDate", fileDate},
                          {"fileLevel", fileLevel},
                          {"sensorGroup", groups},
                          {"attrNames", attrNames},
                          {"attrValues", attrValues}});
}

// Inverse of toValue. A value that is no struct, or an empty one, means no file and gives nullopt;
// a field absent from a struct is read as an empty value and raises no error.
std::optional<ViewerFile> ViewerFile::fromValue(const Value& v) {
    if (!v.isStruct() || v.isEmpty()) return std::nullopt;
    const auto fieldOr = [](const Value& s, std::string_view f, std::size_t e = 0) {
        return s.hasField(f) ? s.field(f, e) : Value();
    };
    ViewerFile f;
    f.name = rt::textOf(fieldOr(v, "name"));
    f.cruiseId = fieldOr(v, "cruiseId");
    f.fileDate = fieldOr(v, "fileDate");
    f.fileLevel = fieldOr(v, "fileLevel");
    f.attrNames = fieldOr(v, "attrNames");
    f.attrValues = fieldOr(v, "attrValues");
    const Value groups = fieldOr(v, "sensorGroup");
    if (groups.isStruct())
        for (std::size_t g = 0; g < groups.numel(); ++g) {
            SensorGroup grp;
            grp.name = rt::textOf(fieldOr(groups, "name", g));
            grp.attrNames = fieldOr(groups, "attrNames", g);
            grp.attrValues = fieldOr(groups, "attrValues", g);
            const Value tables = fieldOr(groups, "sensor", g);
            if (tables.isStruct())
                for (std::size_t t = 0; t < tables.numel(); ++t) {
                    SensorTable tab;
                    tab.name = rt::textOf(fieldOr(tables, "name", t));
                    tab.data = fieldOr(tables, "data", t);
                    const Value fields = fieldOr(tables, "fields", t);
                    // Anything but a cell array leaves the field list empty.
                    if (fields.isCell()) tab.fields = fields.cellTexts();
                    tab.attrNames = fieldOr(tables, "attrNames", t);
                    tab.attrValues = fieldOr(tables, "attrValues", t);
                    grp.sensor.push_back(std::move(tab));
                }
            f.sensorGroup.push_back(std::move(grp));
        }
    return f;
}

std::string ViewerFile::levelText() const {
    return rt::textOf(fileLevel);
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// How much of a table one read brings in at a time.
constexpr std::size_t kReadBlockBytes = std::size_t{4} << 20;

// A table as the viewer keeps it: its fields (and attributes when asked) and its records in one
// records-by-fields matrix, a text field as the numbers its records hold. Records come in blocks
// and each is written straight into the matrix, so besides it only one block is held at a time.
struct ViewerTable {
    levelfile::Table table;
    Value data;
};

// `read` reads the table with the options it is given.
using TableRead =
    std::function<hdf4::Result<levelfile::Table>(const levelfile::ReadOptions& options)>;

// The table arrives through callbacks while `read` runs: `begin` sizes the matrix, then `take`
// fills it block by block. Both capture this function's locals by reference, so the blocks must
// not be used after it returns.
ViewerTable readViewerTable(hdf4::FileId file, const TableRead& read, bool withAttributes) {
    std::string name;
    const auto fail = [&](const std::string& what) {
        rt::error("kelvara:hdfviewer:read",
                  "Table " + name + " of " + hdf4::fileName(file) + " " + what);
    };
    std::vector<double> data;
    std::size_t records = 0;
    levelfile::RecordBlocks blocks;
    blocks.bytes = kReadBlockBytes;
    blocks.begin = [&](const levelfile::Table& t) {
        // Kept for the messages of `fail`, which `take` also uses.
        name = t.name;
        if (t.fields.empty()) fail("has no fields");
        if (!t.partsAgree) fail("has parts of different record counts");
        records = static_cast<std::size_t>(t.records);
        // The full size is set once, before any block arrives, so `take` can write through plain
        // pointers without the storage moving.
        data.assign(records * t.fields.size(), 0.0);
    };
    blocks.take = [&](const levelfile::RecordBlock& b) {
        if (b.columns.size() != b.fields.size()) fail("could not be read whole");
        for (std::size_t k = 0; k < b.columns.size(); ++k) {
            const Value& col = b.columns[k];
            // Each column value has one matrix column per record, so its column count must equal
            // the records of the block.
            if (col.cols() != b.count) fail("could not be read whole");
            // The matrix is stored field after field. With 100 records, a block starting at field
            // 1 and record 40 puts its second column (k = 1) at (1 + 1) * 100 + 40 = 240.
            double* out = data.data() + (b.field + k) * records + b.record;
            // Tested before the one-row case, so a text field one character wide is parsed too:
            // "7" becomes 7, not its character code.
            if (col.isChar()) {
                for (std::size_t r = 0; r < b.count; ++r) {
                    // The characters of one record lie together: at width 8, record 2 takes
                    // characters 16 to 23.
                    const auto chars = col.chars().subspan(r * col.rows(), col.rows());
                    out[r] = recordNumber(std::string(chars.begin(), chars.end()));
                }
            } else if (col.rows() == 1) {
                const auto nums = col.numbers();
                std::copy(nums.begin(), nums.end(), out);
            } else {
                fail("has field " + b.fields[k] + " of " + std::to_string(col.rows()) +
                     " values per record; the viewer shows one");
            }
        }
    };
    levelfile::ReadOptions options;
    // These three go together because tableAttributes needs the count, the names and the values.
    options.units = withAttributes;
    options.unitNames = withAttributes;
    options.attributeCount = withAttributes;
    options.numbersAsDouble = true;
    options.skipPartsWithoutFields = true;
    options.skipPartsWithoutRecords = true;
    options.blocks = &blocks;
    ViewerTable out{kReadErrors.take(read(options)), Value()};
    // The vector may be moved only now, after the read has returned, because `take` writes into it
    // until then.
    out.data = Value::matrix(records, out.table.fields.size(), std::move(data));
    return out;
}

}  // namespace

// Reads without attributes, so only the matrix and its field names, as a column of texts, come
// back.
ReadVdataResult localReadVdata(hdf4::FileId file, hdf4::VdataId idVdata) {
    ViewerTable t = readViewerTable(
        file, [&](const auto& options) { return levelfile::readTable(file, idVdata, options); },
        false);
    return {std::move(t.data), Value::cellstrColumn(t.table.fields)};
}

// Reads the whole file into memory. `progress` may be empty; otherwise it gets a fraction and a
// flag that is true only for the last call.
ViewerFile readViewerFile(const std::string& path, const std::string& file_name,
                          const std::function<void(double, bool)>& progress) {
    ViewerFile out;
    out.name = file_name;
    levelfile::LevelFile file = kReadErrors.take(levelfile::LevelFile::open(path));

    // File attributes, until the first nameless one; an unreadable value is shown as empty.
    std::vector<std::string> attrNames;
    // Parallel to attrNames, which attributeOr relies on below.
    std::vector<Value> attrValues;
    for (auto& [name, value] : kReadErrors.take(levelfile::readFileAttributes(
             path, levelfile::OnFailure::Stop, levelfile::UnreadableValue::Empty))) {
        if (name.empty()) break;
        attrNames.push_back(std::move(name));
        attrValues.push_back(std::move(value));
    }
    if (attrNames.empty())
        rt::error("kelvara:hdfviewer:read", path + " has no file attributes (no level file)");
    out.attrNames = Value::cellstrRow(attrNames);
    out.attrValues = Value::cellRow(attrValues);
    const Value unavailable = Value::str("Unavailable");
    // The fallback covers only an absent attribute; one that exists with an unreadable value stays
    // empty.
    out.cruiseId = attributeOr(attrNames, attrValues, "CRUISE-ID", unavailable);
    out.fileDate = attributeOr(attrNames, attrValues, "TIME-STAMP", unavailable);
    out.fileLevel = attributeOr(attrNames, attrValues, "PROCESSING_LEVEL", unavailable);

    // The lone vgroups the viewer knows, in the file's order. Their attributes are read carrying
    // on; a wide table's continuation parts come with its head.
    const std::vector<levelfile::Group> kept = kReadErrors.take(file.groups(
        {.wanted = [](const std::string& name) { return levelfile::isViewedGroup(name); },
         .attributes = true,
         .tables = true,
         .onAttributeFailure = levelfile::OnFailure::CarryOn}));
    if (kept.empty())
        rt::error("kelvara:hdfviewer:read",
                  path + " holds none of the viewer's sensor or product groups");

    for (std::size_t a = 0; a < kept.size(); ++a) {
        if (progress)
            progress(static_cast<double>(a + 1) / static_cast<double>(kept.size()), false);
        SensorGroup grp;
        grp.name = kept[a].name;
        const AttributeList ga = groupAttributes(kept[a].attributes);
        grp.attrNames = ga.nameCells();
        grp.attrValues = ga.valueCells();
        for (const levelfile::TableHead& head : kept[a].tables) {
            SensorTable tab;
            tab.name = head.name;
            if (tab.name.find(kDowncast) != std::string::npos)
                tab.name.resize(tab.name.size() - kDowncast.size());
            // The table is read by the reference in its head, and with attributes, which
            // tableAttributes uses below.
            ViewerTable t = readViewerTable(
                file.id(), [&](const auto& options) { return file.readTable(head.ref, options); },
                true);
            tab.data = std::move(t.data);
            tab.fields = t.table.fields;
            const AttributeList ta = tableAttributes(t.table);
            tab.attrNames = ta.nameCells();
            tab.attrValues = ta.valueCells();
            grp.sensor.push_back(std::move(tab));
        }
        out.sensorGroup.push_back(std::move(grp));
    }
    // Checked before the closing report, so a failure here raises an error and the final
    // progress(1.0, true) is not sent.
    kReadErrors.check(file.commit());
    if (progress) progress(1.0, true);
    return out;
}

// The name is checked before joining because the path operator drops the folder when its right
// side is absolute. With LAST_PATH "data", "a.hdf" gives "data/a.hdf" on a system with forward
// slashes.
std::string viewerFilePath(const std::string& file_name) {
    if (!rt::isPlainName(file_name))
        rt::error("kelvara:hdfviewer:name",
                  "\"" + file_name + "\" is not a plain file name of the level-file folder");
    return (std::filesystem::path(rt::textOf(rt::getGlobal("LAST_PATH"))) / file_name).string();
}

void localInitializeFileStructure(const Value& handles, const std::string& file_name) {
    // The figure and the path are resolved first, so bad handles or a bad name raise their error
    // before a bar opens or the file is touched.
    const double fig = viewerFigure(handles);
    const std::string path = viewerFilePath(file_name);
    ReadingProgress bar("Loading HDF File: " + fixunderscore(file_name));
    // The closing report (1 once the file is closed) leaves the message as it is.
    ViewerFile file = readViewerFile(
        path, file_name, [&](double fraction, bool done) { bar.report(fraction, !done); });
    // Reached only after a complete read; if the read raises an error, the figure keeps the file
    // it had.
    gr::setappdata(fig, "file", file.toValue());
}

// Each call rebuilds a separate object from the figure's data. A change to it reaches the viewer
// only if it is stored again through toValue and setappdata.
std::optional<ViewerFile> viewerFile(const Value& handles) {
    return ViewerFile::fromValue(gr::getappdata(viewerFigure(handles), "file"));
}

double viewerFigure(const Value& handles) {
    if (!handles.isStruct() || !handles.hasField("hdfViewer"))
        rt::error("kelvara:hdfviewer:handles", "The viewer's handles record has no hdfViewer");
    return handles.field("hdfViewer").scalarValue();
}

void registerViewerFileLocals() {
    const std::string module = kViewerModule;
    rt::registerLocalFunction(module, {"localInitializeFileStructure",
                                       [](int, const Args& a) -> Results {
                                           // The count is checked before a[0] and a[1] are used.
                                           if (a.size() < 2) rt::inputUndefined();
                                           localInitializeFileStructure(a[0], rt::textOf(a[1]));
                                           return {};
                                       },
                                       2, 0, module + "/localInitializeFileStructure", 848});
    rt::registerLocalFunction(
        module, {"localReadVdata",
                 [](int, const Args& a) -> Results {
                     if (a.empty()) rt::inputUndefined();
                     const auto vs = hdf4::idFromNumber<hdf4::VdataId>(a[0].scalarValue());
                     // The caller passes only the vdata number, so the file it belongs to is
                     // looked up from that id.
                     ReadVdataResult r = localReadVdata(hdf4::fileOf(vs), vs);
                     // Both results are returned whatever output count was asked for: the matrix
                     // first, then the field names.
                     return {r.data, r.fields};
                 },
                 1, 2, module + "/localReadVdata", 990});
}

}  // namespace kelvara::hdfviewer_detail
