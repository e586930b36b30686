/*
 * Turns level files into tab-separated text. For each name, extractFile checks and opens the file,
 * reads its attributes and groups, then passes every table of a group to TableWriter, which
 * converts it to Columns and either writes it at once or joins it to a pending table. The text
 * gathers in Output's buffer and goes in pieces to a temporary file that becomes the result only
 * through keep(). Runtime errors are caught per file, so one failing file does not stop the list.
 * The entry points reached by name at the end use the same writeRows and table reader.
 */
#include "kelvara/tools/asciidataextraction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/levelfile/formattimetag2.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/tools/extraction_common.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// Heads the console messages. extractFile cuts the last two characters, the colon and the blank,
// to pass the bare source name to checkLevelFile, so the text must keep that ending.
constexpr std::string_view kSource = "AsciiDataExtraction.zs: ";
constexpr std::size_t kMaxTableColumns = 256;

const std::array<std::string_view, 10> spectral_sensors = {"LT", "LI", "LS", "LD", "LU",
                                                           "ES", "ED", "EF", "EU", "EV"};
// Looked for anywhere in a table name and with regard to case, so Lw already covers Lwn, and any
// name with a capital Q matches.
const std::array<std::string_view, 8> level4_names = {"K_",  "F0_", "Q",   "Lw",
                                                      "Lwn", "RSR", "RFL", "Morel"};

// One column of a table: a field's first value per record, or a text per record.
struct Column {
    Value numbers;  // one column per record; the record's first value heads it
    std::size_t rows = 0;
    // Distance in numbers between the first values of neighbouring records; with 3 values per
    // record, record 2 starts at index 6.
    std::size_t stride = 1;
    // When set, it is what writeRows prints and numbers is not read; it must then hold at least
    // rows entries.
    std::optional<std::vector<std::string>> text;
};

// The output file, written in large pieces through its temporary file.
class Output {
  public:
    explicit Output(const fs::path& target) : file_(target) { buffer_.reserve(kChunk + 4096); }
    std::string& buffer() { return buffer_; }
    void line(std::string_view text) {
        buffer_ += text;
        buffer_ += '\n';
        flushIfFull();
    }
    void flushIfFull() {
        if (buffer_.size() >= kChunk) flush();
    }
    // Must be the last call on a finished extraction: it writes what is still buffered and then
    // makes the temporary file the target. Without this call there is no output, which is what a
    // failed extraction relies on.
    void keep() {
        flush();
        if (!file_.keep())
            platform::runtime::error("kelvara:tools:write",
                                     file_.target().string() + ": " + file_.errorText());
    }

  private:
    static constexpr std::size_t kChunk = 1 << 20;
    void flush() {
        if (!file_.write(buffer_))
            platform::runtime::error("kelvara:tools:write",
                                     file_.target().string() + ": " + file_.errorText());
        buffer_.clear();
    }
    platform::runtime::AtomicFile file_;
    std::string buffer_;
};

// "%0.8f" of the value, exactly as the C library writes it.
void appendFixed8(std::string& out, double v) {
    // Large enough for the widest double in fixed notation: a sign, 309 digits, the point and 8
    // decimals make 319 characters.
    char buf[400];
    // Whole numbers (counts, tags) are the common case and need no rounding.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        char* p = buf;
        // signbit also catches negative zero, which the C library prints as -0.00000000; a
        // comparison with zero would lose the sign. For -3 the parts are the sign, 3 and the eight
        // zeros.
        if (std::signbit(v)) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, static_cast<long long>(std::fabs(v))).ptr;
        out.append(buf, p);
        out.append(".00000000");
        return;
    }
    // Fractions, magnitudes from 1e15 up, infinities and NaN come here, since they fail the test
    // above; 0.125 gives 0.12500000.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 8);
    out.append(buf, r.ptr);
}

// Every field of the table as a column, in field order.
std::vector<Column> localReadVdata(const extraction::Table& table, const std::string& fileName) {
    std::vector<Column> data;
    data.reserve(table.columns.size());
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
        const Value& field = table.columns[k];
        Column c;
        c.rows = field.cols();
        if (field.isChar()) {
            std::vector<std::string> rows(c.rows);
            const auto chars = field.chars();
            for (std::size_t r = 0; r < c.rows; ++r)
                rows[r].assign(chars.data() + r * field.rows(), field.rows());
            c.text = std::move(rows);
        } else {
            c.stride = field.rows();
            if (c.stride > 1)
                platform::runtime::printLine(std::string(kSource) + "Field " + table.fields[k] +
                                             " of vdata " + table.name + " in " + fileName +
                                             " holds " + std::to_string(c.stride) +
                                             " values per record; only the first is written");
            c.numbers = field;
        }
        data.push_back(std::move(c));
    }
    return data;
}

// The data rows of a table and the empty line that closes it, into `buf`; `flush` may empty it.
template <class Flush>
void writeRows(std::string& buf, const std::vector<Column>& data, Flush flush) {
    // The longest column sets the row count; a shorter one leaves its cells empty but still gets
    // its tab, so later columns stay in place.
    std::size_t nrows = 0;
    for (const Column& c : data) nrows = std::max(nrows, c.rows);
    // Data pointers are fetched once, ahead of the row loop. Text columns and columns without rows
    // keep nullptr, which is never read because the loop tests the row count and the text first.
    std::vector<const double*> values(data.size(), nullptr);
    for (std::size_t j = 0; j < data.size(); ++j)
        if (!data[j].text && data[j].rows) values[j] = data[j].numbers.numbers().data();
    for (std::size_t k = 0; k < nrows; ++k) {
        for (std::size_t j = 0; j < data.size(); ++j) {
            const Column& c = data[j];
            if (k < c.rows) {
                if (c.text)
                    buf += (*c.text)[k];
                else
                    appendFixed8(buf, values[j][k * c.stride]);
            }
            buf += j + 1 < data.size() ? '\t' : '\n';
        }
        flush();
    }
    buf += '\n';
}

void localWriteDataTable(Output& out, const std::vector<Column>& data) {
    writeRows(out.buffer(), data, [&] { out.flushIfFull(); });
}

bool isSpectral(const std::string& name) {
    if (name.size() < 2) return false;
    return std::any_of(spectral_sensors.begin(), spectral_sensors.end(), [&](std::string_view s) {
        return platform::runtime::strcmpiText(name.substr(0, 2), s);
    });
}

bool isLevel4Product(const std::string& name) {
    return std::any_of(level4_names.begin(), level4_names.end(),
                       [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

// The columns of a table and their two label lines.
struct PendingTable {
    // Each label ends in its own tab, so the label lines of two tables join by plain concatenation
    // and stay in step with the order of data.
    std::vector<Column> data;
    std::string label_header;
    std::string label_fields;
    bool empty() const { return data.empty(); }
    void append(PendingTable&& other) {
        for (Column& c : other.data) data.push_back(std::move(c));
        label_header += other.label_header;
        label_fields += other.label_fields;
    }
    void write(Output& out) const {
        out.line(label_header);
        out.line(label_fields);
        localWriteDataTable(out, data);
    }
};

// The columns [first, last) of a vdata with their labels.
PendingTable slice(PendingTable& all, const std::vector<std::string>& headers,
                   const std::vector<std::string>& fields, std::size_t first, std::size_t last) {
    PendingTable t;
    for (std::size_t k = first; k < last; ++k) {
        // Moves the columns out of all, so calls on the same table must take ranges that do not
        // overlap.
        t.data.push_back(std::move(all.data[k]));
        if (k < headers.size()) {
            t.label_header += headers[k];
            t.label_fields += fields[k];
        }
    }
    return t;
}

// A level file's groups as tables, placed as they fit.
class TableWriter {
  public:
    explicit TableWriter(Output& out) : out_(out) {}

    void vdata(const extraction::Table& table, const std::string& fileName) {
        std::vector<Column> data = localReadVdata(table, fileName);
        convertTimeTags(table, data);
        // A copy, because the label drops _downcast, nine characters, from it: ED_downcast becomes
        // ED. The same shortened name decides the spectral and product tests below, while time
        // tags are looked up by the table's own name.
        std::string vdata_name = table.name;
        // A down-cast table is labelled like its full-cast twin.
        if (const auto at = vdata_name.rfind("_downcast"); at != std::string::npos)
            vdata_name.erase(at, 9);

        std::vector<std::string> headers, fields;
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            headers.push_back(vdata_name + " (" +
                              extraction::displayText(table.units[f].value_or(Value())) + ")\t");
            fields.push_back(table.fields[f] + "\t");
        }
        PendingTable mine{std::move(data), {}, {}};
        const std::size_t count = mine.data.size();
        // With 300 columns the first block has 256 and the second 44. Columns already pending stay
        // pending and are written after these blocks.
        if (count > kMaxTableColumns) {
            slice(mine, headers, fields, 0, kMaxTableColumns).write(out_);
            slice(mine, headers, fields, kMaxTableColumns, count).write(out_);
            return;
        }
        for (std::size_t f = 0; f < headers.size(); ++f) {
            mine.label_header += headers[f];
            mine.label_fields += fields[f];
        }
        // With 200 columns waiting and 100 new ones, 300 exceeds 256: the 200 are written and the
        // 100 wait in their place. This test comes first, so a spectral table that does not fit
        // waits as well.
        if (pending_.data.size() + count > kMaxTableColumns) {
            flushPending();
            pending_ = std::move(mine);
        } else if (isSpectral(vdata_name) || isLevel4Product(vdata_name)) {
            flushPending();
            mine.write(out_);
        } else {
            pending_.append(std::move(mine));
        }
    }

    // Needed after each group: without it the waiting columns would be joined with those of the
    // next group, and those of the last group would never be written.
    void endGroup() { flushPending(); }

  private:
    void flushPending() {
        // Otherwise a group with nothing waiting would add two empty label lines and a blank one.
        if (pending_.empty()) return;
        pending_.write(out_);
        pending_ = {};
    }

    // A TIMETAG2 column (by field name, or the first of a table of that name) as hh:mm:ss.
    static void convertTimeTags(const extraction::Table& table, std::vector<Column>& data) {
        auto isTimetag2 = [](const std::string& s) {
            return platform::runtime::strcmpiText(s, "timetag2");
        };
        // The first field of that name wins, in any letter case; the table name is tried only when
        // no field matches, and then column 0 is converted.
        const auto it = std::find_if(table.fields.begin(), table.fields.end(), isTimetag2);
        std::size_t index = 0;
        if (it != table.fields.end())
            index = static_cast<std::size_t>(it - table.fields.begin());
        else if (!isTimetag2(table.name) || data.empty())
            return;
        Column& c = data[index];
        if (c.text) return;
        std::vector<double> first(c.rows);
        for (std::size_t r = 0; r < c.rows; ++r) first[r] = c.numbers.numbers()[r * c.stride];
        c.text = formattimetag2(Value::column(std::move(first))).rowTexts();
        // Makes the number of texts equal the row count, which writeRows uses as the limit when it
        // indexes them.
        c.text->resize(c.rows);
        c.numbers = Value();
    }

    Output& out_;
    PendingTable pending_;
};

// One level file; false when it has no extraction. A failure is reported on the console, naming
// the file and why, and leaves no output.
bool extractFile(const fs::path& directory, const std::string& name) {
    extraction::ProgressWindow progress(0, "Extracting HDF File " + fixunderscore(name));
    const fs::path path = directory / name;
    // A file that is no level file, or says it is of another level than it holds, is not copied.
    if (platform::runtime::isPlainName(name) &&
        !checkLevelFile(kSource.substr(0, kSource.size() - 2), path))
        return false;
    std::string why;
    const std::optional<hdf4::File> opened = hdf4::openLevelFile(directory, name, why);
    if (!opened) {
        platform::runtime::printLine(std::string(kSource) + "Unable to open HDF file " + name +
                                     ": " + why);
        return false;
    }
    const hdf4::File& file = *opened;
    try {
        // Attributes and groups are read before anything is created, so a file that fails here
        // leaves neither a folder nor an output.
        const std::vector<extraction::FileAttribute> attributes =
            extraction::readFileAttributes(path.string());
        std::vector<levelfile::OpenGroup> groups = extraction::kHdfErrors.take(
            levelfile::openGroups(file.id(), [](const std::string& vgName) {
                return levelfile::isExportedGroup(vgName);
            }));
        if (groups.empty()) return true;

        const fs::path ascii_directory = directory / "Ascii Files";
        const std::string outName = extraction::outputName(name, "dat");
        // Optional so that it can be built inside the inner try, which has its own message for a
        // failed opening, and still live until the end of the outer one.
        std::optional<Output> out;
        try {
            std::error_code ec;
            fs::create_directories(ascii_directory, ec);
            out.emplace(ascii_directory / outName);
        } catch (const platform::runtime::RuntimeError& e) {
            platform::runtime::printLine(std::string(kSource) +
                                         "Unable to open a new ascii file to write to. " +
                                         e.message());
            return false;
        }
        for (const extraction::FileAttribute& a : attributes)
            out->line(a.name + " : " + extraction::displayText(a.value));
        out->line("");

        TableWriter tables(*out);
        for (std::size_t l = 0; l < groups.size(); ++l) {
            progress.set(static_cast<double>(l + 1) / static_cast<double>(groups.size()));
            for (const hdf4::Ref ref : extraction::kHdfErrors.take(
                     levelfile::groupTables(file.id(), groups[l].vgroup.id()))) {
                hdf4::Vdata vs(extraction::kHdfErrors.take(hdf4::vsAttach(file.id(), ref, "r")));
                tables.vdata(extraction::readTable(file.id(), vs.id()), name);
            }
            tables.endGroup();
            extraction::kHdfErrors.check(groups[l].vgroup.detach());
        }
        progress.set(1);
        // Reached only when every group has been written; a runtime error before this point, or in
        // keep() itself, goes to the handler below and the file counts as unwritten.
        out->keep();
        platform::runtime::printLine("Extracted HDF file to ASCII file: " + outName);
        return true;
    } catch (const platform::runtime::RuntimeError& e) {
        platform::runtime::printLine(std::string(kSource) + "Unable to extract HDF file " + name +
                                     ": " + e.message());
        return false;
    }
}

std::vector<std::string> namesOf(const Value& list) {
    // The cell test comes first, so a cell, even an empty one, is read as a list. A single text is
    // one name, any other empty value none, and what remains is a class error.
    if (list.isCell()) return list.cellTexts();
    if (list.isText() && !list.isEmpty()) return {list.text()};
    if (list.isEmpty()) return {};
    platform::runtime::wrongClass("text", list.className());
}

// The columns of a by-name call: numeric arrays with one row per record, or char matrices.
std::vector<Column> columnsOf(const Value& data) {
    std::vector<Column> out;
    for (std::size_t j = 0; j < (data.isCell() ? data.numel() : 0); ++j) {
        const Value& v = data.cellAt(j);
        Column c;
        // Here records are rows, unlike in the reader's tables. With stride left at 1, writeRows
        // takes the first column of a matrix: for 5 by 3 it reads indexes 0 to 4.
        c.rows = v.rows();
        if (v.isChar())
            c.text = v.rowTexts();
        else if (v.isNumberLike())
            c.numbers = v;
        else
            platform::runtime::wrongClass("numeric", v.className());
        out.push_back(std::move(c));
    }
    return out;
}

// A table's fields as the by-name reader gives them: one row per record, 32-bit unsigned
// integers as doubles.
Value readVdataColumns(hdf4::VdataId vs) {
    const extraction::Table t = extraction::readTable(hdf4::fileOf(vs), vs);
    std::vector<Value> out;
    for (const Value& f : t.columns) {
        const std::size_t order = f.rows(), records = f.cols();
        if (f.isChar()) {
            std::vector<std::string> rows(records);
            for (std::size_t r = 0; r < records; ++r)
                rows[r].assign(f.chars().data() + r * order, order);
            out.push_back(Value::charMatrix(rows));
            continue;
        }
        std::vector<double> v(order * records);
        const auto src = f.numbers();
        // Turns values by records into records by values. With 3 values and 2 records, value 0 of
        // record 1 moves from index 3 to index 1.
        for (std::size_t r = 0; r < records; ++r)
            for (std::size_t k = 0; k < order; ++k) v[r + k * records] = src[k + r * order];
        const auto cls = f.classId() == platform::runtime::ClassId::UInt32
                             ? platform::runtime::ClassId::Double
                             : f.classId();
        out.push_back(Value::matrix(records, order, std::move(v), cls));
    }
    return Value::cellRow(std::move(out));
}

}  // namespace

void asciidataextraction(const FileSelection& chosen) {
    const std::vector<std::string> names = namesOf(chosen.file_list);
    // The directory is turned into text only when files were chosen. The count is dropped, since
    // each failure has already been printed.
    if (!names.empty())
        (void)asciidataextraction(platform::runtime::textOf(chosen.directory), names);
}

namespace {

void registerAsciidataextraction() {
    platform::runtime::registerEntryPoint({
        "asciidataextraction",
        [](int, const Args& args) -> Results {
            if (args.size() < 2) platform::runtime::inputUndefined();
            asciidataextraction(FileSelection{args[1], args[0]});
            return {};
        },
        2,
        0,
    });
    platform::runtime::registerLocalFunction(
        "asciidataextraction", {"localWriteDataTable",
                                [](int, const Args& a) -> Results {
                                    if (a.size() < 2) platform::runtime::inputUndefined();
                                    std::string text;
                                    writeRows(text, columnsOf(a[1]), [] {});
                                    // The table goes in as the argument of %s, so percent signs in
                                    // its texts are not read as formats.
                                    platform::runtime::fprintf(static_cast<int>(a[0].scalarValue()),
                                                               "%s",
                                                               std::vector<Value>{Value(text)});
                                    return {};
                                },
                                2, 0, "asciidataextraction/localWriteDataTable", 272});
    platform::runtime::registerLocalFunction(
        "asciidataextraction",
        {"localReadVdata",
         [](int, const Args& a) -> Results {
             if (a.empty()) platform::runtime::inputUndefined();
             return {readVdataColumns(hdf4::idFromNumber<hdf4::VdataId>(a[0].scalarValue()))};
         },
         1, 1, "asciidataextraction/localReadVdata", 314});
}

}  // namespace

std::size_t asciidataextraction(const std::string& directory,
                                const std::vector<std::string>& file_list) {
    std::size_t unwritten = 0;
    // A false result adds 1, so three names with one failure give 1; the loop goes on after a
    // failure.
    for (const std::string& name : file_list) unwritten += !extractFile(fs::path(directory), name);
    return unwritten;
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void asciidataextraction() {
    registerAsciidataextraction();
}
}  // namespace entries

}  // namespace kelvara
