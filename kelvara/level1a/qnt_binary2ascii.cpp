#include "qnt_binary2ascii.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "kelvara/calfiles/get_default_header.h"
#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/string_token.h"
#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/calfiles/unique_singlev_cellstr.h"
#include "kelvara/level1a/convdouble.h"
#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/frame_decoders.h"
#include "kelvara/level1a/get_additional_sensorlist.h"
#include "kelvara/level1a/get_remove_sensorlist.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/my_deblank.h"
#include "kelvara/level1a/number_readers.h"
#include "kelvara/level1a/raw_bytes.h"
#include "kelvara/level1a/tag_scan.h"
#include "kelvara/level1a/transbytepos2framepos.h"
#include "kelvara/levelfile/look_fc.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;
using Bytes = std::span<const std::uint8_t>;
using level1a::completeTextFrames;
using level1a::copyable;
using level1a::copyTextFrames;
using level1a::decodeFields;
using level1a::elementText;
using level1a::elementTexts;
using level1a::FileScan;
using level1a::makeDatesLong;
using level1a::readRawFile;
using level1a::readTextFramesWithStamps;
using level1a::scanFile;
using level1a::shortDateStamp;
using level1a::StampRead;
using level1a::tagLocations;
using level1a::TagLocations;
using level1a::TextFrames;

namespace {

constexpr std::string_view kHeaderTag = "QNTHDR";
constexpr std::size_t kMinHeaderLength = 2;

// A modal error box that holds the caller until it is closed; in batch mode (GUI_ENABLE not 1)
// one console line "<title>: <message>" and nothing waits.
void errorBox(const std::string& title, const std::string& message) {
    const Value& gui = platform::runtime::getGlobal("GUI_ENABLE");
    if (!(gui.isNumberLike() && gui.numel() == 1 && gui.number(0) == 1)) {
        printLine(title + ": " + message);
        return;
    }
    platform::graphics::uiwait(platform::graphics::errordlg({message}, title, "modal"));
}

// Every 1-based position at which each tag begins, overlapping hits included.
TagLocations local_find_tags_locations(const std::vector<std::string>& tags, Bytes data) {
    return tagLocations(tags, scanFile(tags, data, false).hits);
}

struct HeaderInfo {
    std::vector<std::string> tags, values;  // one pair per usable row
};

// Header rows of the form " QNTHDR <value> (<NAME>)", all padded to one width.
HeaderInfo local_get_header_info(const std::vector<std::string>& rows) {
    HeaderInfo h;
    const Value paren("(");
    for (const auto& row : rows) {
        const Value pieces = look_fc(Value(row), {paren}).out_cell;
        if (!pieces.isCell() || pieces.numel() < 2) continue;
        std::string tag = pieces.cellAt(pieces.numel() - 1).text();
        if (const auto close = tag.find(')'); close != std::string::npos) tag.erase(close);
        std::string value = pieces.cellAt(0).text();
        if (const auto at = value.find(kHeaderTag); at != std::string::npos)
            value.erase(at, kHeaderTag.size());
        value = my_deblank(value);
        h.tags.push_back(std::move(tag));
        h.values.push_back(value.empty() ? "Missing" : std::move(value));
    }
    return h;
}

// The per-instrument lists the parser filters, extends and returns.
struct InstrumentLists {
    std::vector<Value> SensorC, ExtC, UnitsC, BytesC, TypesC, GainsC, PolyTypeC, CalCoefC,
        DelimitersC;
};

Value cellOrEmptyList(const Value& v) {
    return v.isCell() ? v : Value::cell(1, 0);
}

// Appends the logger's date and time stamps as two more fields of every flagged instrument.
void local_add_timestamp(InstrumentLists& l, const std::vector<std::string>& DateTagFlagC) {
    for (std::size_t i = 0; i < l.SensorC.size(); ++i) {
        if (!DateTagFlagC.empty() && (i >= DateTagFlagC.size() || DateTagFlagC[i] != "1")) continue;
        const auto add = [&](std::vector<Value>& list, Value v) {
            list[i] = cellOrEmptyList(list[i]);
            list[i].appendCell(std::move(v));
        };
        // The sensor count decides the place, so every list lines up with the names.
        const std::size_t at = cellOrEmptyList(l.SensorC[i]).numel();
        for (auto* list :
             {&l.ExtC, &l.UnitsC, &l.BytesC, &l.TypesC, &l.GainsC, &l.PolyTypeC, &l.CalCoefC}) {
            (*list)[i] = cellOrEmptyList((*list)[i]);
            if ((*list)[i].numel() < at) (*list)[i].resize(1, at);
        }
        // Name, identifier, units, bytes, type, gains and fit of the date and the time stamp.
        for (const auto& f :
             {std::array<const char*, 7>{"DATETAG", "NONE", "NONE", "3", "BU", "0", "COUNT"},
              std::array<const char*, 7>{"TIMETAG2", "NONE", "NONE", "4", "BU", "0", "COUNT"}}) {
            add(l.SensorC, Value(f[0]));
            add(l.ExtC, Value(f[1]));
            add(l.UnitsC, Value(f[2]));
            add(l.BytesC, Value(f[3]));
            add(l.TypesC, Value(f[4]));
            add(l.GainsC, Value(f[5]));
            add(l.PolyTypeC, Value(f[6]));
        }
        // The date's coefficients are a list holding an empty matrix, the time's an empty matrix.
        l.CalCoefC[i].setCell(at, Value::cellRow({Value()}));
        l.CalCoefC[i].setCell(at + 1, Value());
    }
}

std::vector<Value> entriesOf(const Value& list, std::size_t n) {
    std::vector<Value> out(n);
    if (list.isCell())
        for (std::size_t i = 0; i < n && i < list.numel(); ++i) out[i] = list.cellAt(i);
    return out;
}

std::vector<Value> pick(const std::vector<Value>& all, const std::vector<std::size_t>& index) {
    std::vector<Value> out;
    out.reserve(index.size());
    for (std::size_t k : index) out.push_back(all[k]);
    return out;
}

bool contextMatches(const InstrumentContext& t, std::vector<std::size_t>& indexName) {
    const Value& configC = t.configC;
    if (!configC.isCell() || configC.numel() < 7) return false;
    const std::size_t rows = configC.cellAt(0).isCell() ? configC.cellAt(0).numel() : 0;
    for (std::size_t c = 0; c < 7; ++c)
        if (!configC.cellAt(c).isCell() || configC.cellAt(c).numel() != rows) return false;
    for (std::size_t k = 0; k < rows; ++k)
        if (platform::runtime::strcmpiText(elementText(configC.cellAt(0).cellAt(k)), "calfilename"))
            indexName.push_back(k);
    const std::size_t n = t.SensorC.isCell() ? t.SensorC.numel() : 0;
    if (indexName.size() != n) return false;
    for (const Value* table : {&t.ExtC, &t.UnitsC, &t.BytesC, &t.TypesC, &t.GainsC, &t.PolyTypeC,
                               &t.CalCoefC, &t.DelimitersC})
        if (n > 0 && (!table->isCell() || table->numel() < n)) return false;
    return true;
}

// Where the header frames are read from: the raw bytes whole, or the raw file.
struct HeaderSource {
    Bytes data;
    const level1a::OpenFile* file = nullptr;
    std::size_t size() const { return file ? file->size() : data.size(); }
    // The `length` bytes from `first` (inside the file).
    std::string_view read(std::size_t first, std::size_t length, std::string& buffer) const {
        if (!file) return {reinterpret_cast<const char*>(data.data()) + first, length};
        buffer.resize(length);
        if (std::string why = file->readAt(first, buffer); !why.empty())
            throw RawFileError(file->path().string() + " " + why);
        return buffer;
    }
};

// The header rows as the parser prints them: " word word ...", one per header frame.
std::vector<std::string> headerRows(const HeaderSource& data, const std::vector<double>& starts) {
    std::vector<std::string> rows;
    const std::size_t recLen = static_cast<std::size_t>(starts[1] - starts[0]);
    const Value delimiters = Value::row({9, 32, 10, 13});
    std::string buffer;
    for (double s : starts) {
        const std::size_t first = static_cast<std::size_t>(s) - 1;
        if (first + recLen > data.size()) break;
        const std::string frame = platform::runtime::deblank(data.read(first, recLen, buffer));
        const Value words = string_token(Value::str(frame), delimiters);
        std::string row;
        if (words.isCell())
            for (std::size_t w = 0; w < words.numel(); ++w)
                if (words.cellAt(w).isText() && !words.cellAt(w).isEmpty()) {
                    row += ' ';
                    row += words.cellAt(w).text();
                }
        if (!row.empty()) rows.push_back(std::move(row));
    }
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (auto& r : rows) r.resize(width, ' ');
    return rows;
}

void useDefaultHeader(QntBinary2AsciiResult& r) {
    printLine("qnt_binary2ascii: missing header -> will use default header");
    const DefaultHeader h = get_default_header();
    r.fulltagC = h.TagC;
    r.tagDatC = h.TagDatC;
}

// `starts`: where the header tag begins, as the file scan found it.
void readHeader(const HeaderSource& data, const std::vector<double>& starts,
                QntBinary2AsciiResult& r) {
    if (starts.empty()) return useDefaultHeader(r);
    if (starts.size() < kMinHeaderLength) {
        printLine("qnt_binary2ascii: header with insufficient length");
        return useDefaultHeader(r);
    }
    const std::vector<std::string> rows = headerRows(data, starts);
    for (const auto& row : rows) printLine(row);
    HeaderInfo info = local_get_header_info(rows);
    // A header row is one tag with its value; repeats keep the value of the first occurrence.
    const auto unique = unique_singlev_cellstr(Value::cellstrRow(info.tags));
    if (unique.indC.numel() > 1) {
        std::vector<std::string> values;
        for (std::size_t j = 0; j < unique.indC.numel(); ++j)
            values.push_back(
                info.values[static_cast<std::size_t>(unique.indC.cellAt(j).number(0)) - 1]);
        r.fulltagC = Value::cellstrRow(unique.ee.cellTexts());
        r.tagDatC = Value::cellstrRow(values);
    } else {
        r.fulltagC = Value::cellstrRow(info.tags);
        r.tagDatC = Value::cellstrRow(info.values);
    }
}

bool loggerStampsOn(const QntBinary2AsciiResult& r) {
    const auto tags = elementTexts(r.fulltagC);
    const auto values = elementTexts(r.tagDatC);
    const auto on = [&](std::string_view name) {
        for (std::size_t k = 0; k < tags.size() && k < values.size(); ++k)
            if (tags[k] == name) return !values[k].empty() && values[k] != "OFF";
        return false;
    };
    return on("DATETAG") && on("TIMETAG2");
}

// Date stamps written as year * 100 + day are brought to year * 1000 + day of year. A field still
// in the raw bytes is marked, and repaired as it is decoded.
void repairShortDateStamps(const std::vector<Value>& sensors, std::vector<Value>& dat,
                           std::vector<DeferredBinary>& deferred, std::span<const Value> starts,
                           double& status) {
    for (std::size_t j = 0; j < sensors.size(); ++j) {
        const auto names = elementTexts(sensors[j]);
        std::size_t k = 0;
        while (k < names.size() && platform::runtime::upper(names[k]) != "DATETAG") ++k;
        if (k == names.size() || !dat[j].isCell() || k >= dat[j].numel()) continue;
        if (k < deferred[j].fields.size() && deferred[j].fields[k]) {
            if (deferred[j].fields[k]->kind != TransDatKind::Text && starts[j].numel() > 0)
                deferred[j].shortDates = k;
            continue;
        }
        const Value& column = dat[j].cellAt(k);
        if (!column.isNumeric() || column.isEmpty()) continue;
        // Each stamp is judged on its own: a recording can hold both forms, and a long stamp
        // run through the short-form rule becomes a wrong date.
        const auto values = column.numbers();
        if (std::none_of(values.begin(), values.end(), shortDateStamp)) continue;
        Value repaired = column.cast(platform::runtime::ClassId::Double);
        makeDatesLong(repaired.mutableNumbers());
        const auto back = convdouble(repaired, column.className());
        status = back.status;
        dat[j].setCell(k, back.datV);
    }
}

// "CAL" or "TDF": how the instrument's frames are decoded, from its definition file's name.
std::string definitionKind(const Value& calFileName) {
    const std::string name = elementText(calFileName);
    return platform::runtime::upper(name.size() >= 3 ? name.substr(name.size() - 3) : name);
}

// The text fields whose rows grouping reads only as numbers: "AI" or "AF" fields grouped under a
// name whose first field is "AI" or "AF" too (names compared without regard to case).
std::vector<bool> readAsNumbers(const std::vector<std::string>& names,
                                const std::vector<std::string>& types) {
    const auto numberType = [&](std::size_t k) {
        const std::string t = k < types.size() ? platform::runtime::upper(types[k]) : "";
        return t == "AI" || t == "AF";
    };
    std::vector<bool> out(names.size(), false);
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!numberType(k)) continue;
        const std::string key = platform::runtime::upper(names[k]);
        std::size_t first = 0;
        while (platform::runtime::upper(names[first]) != key) ++first;
        out[k] = numberType(first);
    }
    return out;
}

// The fields grouping never reads, by name in any case: those of get_remove_sensorlist and
// get_additional_sensorlist, left out of every instrument's sensors, and those after the first of
// a name whose first field is a text ("AS"), as grouping keeps only that one. Their data is
// never decoded.
std::vector<bool> unreadByGrouping(const std::vector<std::string>& names,
                                   const std::vector<std::string>& types,
                                   const std::vector<std::string>& dropped) {
    std::vector<bool> out(names.size(), false);
    for (std::size_t k = 0; k < names.size(); ++k) {
        for (const auto& d : dropped)
            out[k] = out[k] || platform::runtime::strcmpiText(names[k], d);
        const std::string key = platform::runtime::upper(names[k]);
        std::size_t first = 0;
        while (platform::runtime::upper(names[first]) != key) ++first;
        if (first != k && first < types.size() && platform::runtime::upper(types[first]) == "AS")
            out[k] = true;
    }
    return out;
}

// The bytes a binary instrument's record takes by its byte counts; 0 when none is usable.
std::size_t recordLength(const std::vector<std::string>& bytes) {
    std::size_t recLen = 0;
    for (const auto& b : bytes) {
        const double w = platform::runtime::str2double(b);
        if (w >= 1 && w == std::floor(w) && w <= 1e9) recLen += static_cast<std::size_t>(w);
    }
    return recLen;
}

// The logger stamps of the binary instruments, as their frames will be decoded: the frames whose
// record lies whole in the file, and the fields "DATETAG" and "TIMETAG2" a word holds.
std::vector<StampRead> stampsToRead(const InstrumentLists& l,
                                    const std::vector<Value>& calFileNames,
                                    const std::vector<std::vector<double>>& positions,
                                    std::size_t rawSize) {
    std::vector<StampRead> out;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (definitionKind(calFileNames[i]) != "CAL" || positions[i].empty()) continue;
        const auto names = elementTexts(l.SensorC[i]);
        const auto bytes = elementTexts(l.BytesC[i]);
        const std::size_t recLen = recordLength(bytes);
        if (recLen == 0) continue;
        const TransDatLayout layout =
            trans_dat_layout(bytes, elementTexts(l.TypesC[i]), names.size(), recLen);
        StampRead s;
        s.instrument = i;
        for (const TransDatField& f : layout.fields) {
            const std::string name = platform::runtime::upper(names.at(f.entry));
            if ((name != "DATETAG" && name != "TIMETAG2") || !trans_dat_word_field(f)) continue;
            s.entries.push_back(f.entry);
            s.fields.push_back(f);
            s.extent = std::max(s.extent, f.offset + f.width);
        }
        if (s.entries.empty()) continue;
        const auto dropped = trans_dat_unplaced(rawSize, positions[i], layout);
        if (!dropped.empty()) s.kept = withoutDropped(positions[i], dropped);
        s.positions = dropped.empty() ? std::span<const double>(positions[i]) : s.kept;
        out.push_back(std::move(s));
    }
    return out;
}

using Loader = std::function<std::shared_ptr<RawBytes>()>;

// How a parse ended: every instrument found decoded (or left to decode), or refused by one of
// its phases, which said why on the console.
enum class ParseEnd {
    Parsed,
    ContextMismatch,  // the context table and the definitions disagree
    Unreadable,       // the raw file cannot be opened or read
    NoInstrument,     // no frame of the context's instruments is in the file
};

// One parse of a raw file, phase by phase, in the order run() calls them; each phase takes what
// the ones before it left here.
class RawParse {
  public:
    RawParse(const std::string& file_name, const InstrumentContext& t, bool defer)
        : file_name(file_name), t(t), defer(defer) {}

    ParseEnd run(const Loader& load, Bytes inMemory) {
        if (const auto end = matchContext()) return *end;
        if (const auto end = loadRawFile(load, inMemory)) return *end;
        if (const auto end = scanTags()) return *end;
        keepFoundInstruments();
        readHeaderAndStamps();
        findTextFrames();
        if (streamed) readStreamedTextFrames();
        for (std::size_t i = 0; i < n; ++i) decodeInstrument(i);
        repairDates();
        finish();
        return ParseEnd::Parsed;
    }

    QntBinary2AsciiResult r;

  private:
    // The context's definitions, which must agree with its table; the table's columns of them.
    std::optional<ParseEnd> matchContext() {
        r.SensorC = t.SensorC;
        r.ExtC = t.ExtC;
        r.UnitsC = t.UnitsC;
        r.GainsC = t.GainsC;
        r.PolyTypeC = t.PolyTypeC;
        r.CalCoefC = t.CalCoefC;
        r.TypesC = t.TypesC;

        if (!contextMatches(t, indexName)) {
            errorBox("Data Reading Error",
                     "qnt_binary2ascii: The configuration file does not match the number of "
                     "calibration files");
            return ParseEnd::ContextMismatch;
        }
        const auto column = [&](std::size_t c) {
            std::vector<Value> out;
            for (std::size_t k : indexName) out.push_back(t.configC.cellAt(c).cellAt(k));
            return out;
        };
        calFileNames = column(1);
        types = column(2);
        logging = column(3);
        meas = column(4);
        frameTypes = column(5);
        frameTags = column(6);
        r.CalFileNameC = Value::cellRow(calFileNames);
        r.InstrumentTypeC = Value::cellRow(types);
        r.LoggingModeC = Value::cellRow(logging);
        r.MeasModeC = Value::cellRow(meas);
        r.FrameTypeC = Value::cellRow(frameTypes);
        r.InstrListC = Value::cellRow(frameTags);
        return std::nullopt;
    }

    std::optional<ParseEnd> loadRawFile(const Loader& load, Bytes inMemory) {
        printLine("(Level 1a) Reading File: " + file_name);
        data = inMemory;
        if (load) {
            owned = load();
            if (!owned) return ParseEnd::Unreadable;
            data = owned->bytes();
        }
        return std::nullopt;
    }

    // One pass over the file finds the frame tags, the header frames and, when a text-frame
    // instrument may need them, the CR LF line ends.
    std::optional<ParseEnd> scanTags() {
        std::vector<std::string> tags;
        for (const auto& v : frameTags) tags.push_back(elementText(v));
        tags.emplace_back(kHeaderTag);
        bool textFrames = false;
        for (const auto& v : calFileNames) textFrames = textFrames || definitionKind(v) == "TDF";
        // Read here and not held, the file is scanned a piece at a time.
        streamed = owned && !owned->held();
        rawSize = streamed ? owned->file().size() : data.size();
        if (!streamed) {
            scan = scanFile(tags, data, textFrames);
        } else if (!scanFile(tags, owned->file(), textFrames, scan).empty()) {
            printLine("qnt_binary2ascii: Unable to open file: " + owned->file().path().string());
            return ParseEnd::Unreadable;
        }
        headerStarts = std::move(scan.hits.back());
        scan.hits.pop_back();
        tags.pop_back();
        TagLocations where = tagLocations(tags, std::move(scan.hits));
        for (std::size_t k = 0; k < where.status.size(); ++k)
            if (where.status[k] == 1) indexFound.push_back(k);
        if (indexFound.empty()) {
            // The box's text is the same for every file; the console line says which one it was.
            printLine("qnt_binary2ascii: " + file_name +
                      " holds no frame of the context's instruments");
            errorBox("Data Read Error",
                     "qnt_binary2ascii: No instruments specified in cal file were found");
            return ParseEnd::NoInstrument;
        }
        // The search reports found tags in list order, so found instrument i has positions i.
        positions = std::move(where.foundPositions);
        return std::nullopt;
    }

    // The lists of the instruments whose tags were found, in context order.
    void keepFoundInstruments() {
        const std::size_t nDefs = indexName.size();
        l = InstrumentLists{pick(entriesOf(t.SensorC, nDefs), indexFound),
                            pick(entriesOf(t.ExtC, nDefs), indexFound),
                            pick(entriesOf(t.UnitsC, nDefs), indexFound),
                            pick(entriesOf(t.BytesC, nDefs), indexFound),
                            pick(entriesOf(t.TypesC, nDefs), indexFound),
                            pick(entriesOf(t.GainsC, nDefs), indexFound),
                            pick(entriesOf(t.PolyTypeC, nDefs), indexFound),
                            pick(entriesOf(t.CalCoefC, nDefs), indexFound),
                            pick(entriesOf(t.DelimitersC, nDefs), indexFound)};
        calFileNames = pick(calFileNames, indexFound);
        types = pick(types, indexFound);
        r.CalFileNameC = Value::cellRow(calFileNames);
        r.InstrumentTypeC = Value::cellRow(types);
        r.LoggingModeC = Value::cellRow(pick(logging, indexFound));
        r.MeasModeC = Value::cellRow(pick(meas, indexFound));
        r.FrameTypeC = Value::cellRow(pick(frameTypes, indexFound));
        r.InstrListC = Value::cellRow(pick(frameTags, indexFound));
        n = indexFound.size();
        text.resize(n);
        asNumbers.resize(n);
        unread.resize(n);
        parses.resize(n);
        dat.resize(n);
        starts.resize(n);
        deferred.resize(n);
        textNumbers.resize(n);
    }

    void readHeaderAndStamps() {
        readHeader({data, streamed ? &owned->file() : nullptr}, headerStarts, r);
        stamps = loggerStampsOn(r);
        if (!stamps) return;
        std::vector<std::string> flags;
        for (const auto& v : types) {
            const std::string type = platform::runtime::upper(elementText(v));
            flags.push_back(type == "METEO" || type == "GPS" ? "0" : "1");
        }
        local_add_timestamp(l, flags);
    }

    // The complete frames of text instruments, and what the deferred parse reads of their
    // fields.
    void findTextFrames() {
        for (std::size_t i = 0; i < n; ++i) {
            if (definitionKind(calFileNames[i]) != "TDF") continue;
            bool timetag2 = false;
            for (const auto& s : elementTexts(l.SensorC[i]))
                timetag2 = timetag2 || platform::runtime::strcmpiText(s, "timetag2");
            text[i] = completeTextFrames(rawSize, scan.crlf, positions[i], timetag2);
        }
        scan.crlf = {};
        // The names of the fields grouping drops, whose text columns the deferred parse does not
        // keep.
        std::vector<std::string> dropped;
        if (defer) {
            dropped = get_additional_sensorlist().cellTexts();
            for (auto& name :
                 get_remove_sensorlist(Value::cellRow(l.SensorC), Value::cellRow(l.PolyTypeC))
                     .cellTexts())
                dropped.push_back(std::move(name));
        }
        // Those read only as numbers, and those grouping never reads.
        for (std::size_t i = 0; defer && i < n; ++i) {
            if (definitionKind(calFileNames[i]) != "TDF") continue;
            const auto names = elementTexts(l.SensorC[i]);
            const auto fieldTypes = elementTexts(l.TypesC[i]);
            asNumbers[i] = readAsNumbers(names, fieldTypes);
            unread[i] = unreadByGrouping(names, fieldTypes, dropped);
        }
    }

    // A file not held: the text instruments are decoded as their frames are read, or from a copy
    // of their frames; only where that copy would not decode as the file does is the file read
    // whole, for them alone.
    void readStreamedTextFrames() {
        r.raw = owned;
        releaseRawBytes(r);
        if (!std::all_of(text.begin(), text.end(),
                         [&](const TextFrames& f) { return copyable(f, rawSize); })) {
            whole.emplace(rawSize);
            const std::string why = owned->file().readAt(0, {whole->buffer(), rawSize});
            if (!why.empty()) throw RawFileError(owned->file().path().string() + " " + why);
            data = Bytes(reinterpret_cast<const std::uint8_t*>(whole->data()), rawSize);
            return;
        }
        // The binary instruments' logger stamps, judged while grouping, are read in the same
        // reading of the file.
        std::vector<StampRead> stampReads =
            stamps && std::any_of(text.begin(), text.end(),
                                  [](const TextFrames& f) { return !f.starts.empty(); })
                ? stampsToRead(l, calFileNames, positions, rawSize)
                : std::vector<StampRead>{};
        for (std::size_t i = 0; i < n; ++i) {
            if (text[i].starts.empty()) continue;
            // A definition the parse refuses is refused where the instrument is decoded, after
            // the lines about the instruments before it: its frames are copied.
            try {
                parses[i] = std::make_unique<TdfFrameRuns>(
                    text[i].starts.size(), platform::runtime::upper(elementText(types[i])),
                    elementTexts(l.SensorC[i]), elementTexts(l.BytesC[i]),
                    elementTexts(l.DelimitersC[i]), elementTexts(l.TypesC[i]), asNumbers[i],
                    unread[i]);
            } catch (...) {
            }
        }
        if (readTextFramesWithStamps(*owned, text, parses, stampReads)) {
            r.stampWords.resize(stampReads.empty() ? 0 : n);
            for (StampRead& s : stampReads)
                for (std::size_t c = 0; c < s.entries.size(); ++c)
                    r.stampWords[s.instrument][s.entries[c]] = std::move(s.words[c]);
        } else {
            for (auto& parse : parses) parse.reset();
            for (TextFrames& f : text)
                if (!f.starts.empty()) copyTextFrames(*owned, f);
        }
    }

    // Instrument i's frames: a binary one's fields are left to decode when asked for, a text
    // one's decoded now.
    void decodeInstrument(std::size_t i) {
        const std::string kind = definitionKind(calFileNames[i]);
        if (kind == "CAL")
            leaveBinaryFields(i);
        else if (kind == "TDF")
            decodeTextFrames(i);
        starts[i] = Value::row(std::move(positions[i]));
    }

    void leaveBinaryFields(std::size_t i) {
        const auto names = elementTexts(l.SensorC[i]);
        const auto bytes = elementTexts(l.BytesC[i]);
        const auto fieldTypes = elementTexts(l.TypesC[i]);
        const std::size_t recLen = recordLength(bytes);
        if (recLen == 0) return;
        // The fields are decoded when they are asked for.
        const TransDatLayout layout = trans_dat_layout(bytes, fieldTypes, names.size(), recLen);
        // Found before the positions are handed over: an argument's move may come first.
        auto dropped = trans_dat_dropped(rawSize, positions[i], layout);
        positions[i] = withoutDropped(std::move(positions[i]), dropped);
        deferred[i].fields.resize(layout.entries);
        for (const TransDatField& f : layout.fields)
            if (f.kind != TransDatKind::None) deferred[i].fields[f.entry] = f;
        dat[i] = Value::cellRow(std::vector<Value>(layout.entries));
    }

    void decodeTextFrames(std::size_t i) {
        const std::string instrumentType = platform::runtime::upper(elementText(types[i]));
        const auto names = elementTexts(l.SensorC[i]);
        const auto bytes = elementTexts(l.BytesC[i]);
        const auto fieldTypes = elementTexts(l.TypesC[i]);
        TextFrames& f = text[i];
        if (f.starts.size() < positions[i].size())
            printLine("qnt_binary2ascii: " + std::to_string(positions[i].size() - f.starts.size()) +
                      " incomplete frame(s) of " + elementText(frameTags[indexFound[i]]) +
                      " at the end of " + file_name + " left out");
        const Bytes from =
            f.copy ? Bytes(reinterpret_cast<const std::uint8_t*>(f.copy->data()), f.copy->size())
                   : data;
        const std::vector<double>& kept = f.starts;
        const std::vector<double>& keptEnds = f.copy ? f.copyEnds : f.ends;
        const std::vector<double>& keptAt = f.copy ? f.copyStarts : f.starts;
        auto decoded = parses[i]
                           ? parses[i]->result()
                           : parsetdfframe(from, kept.size(), keptAt, keptEnds, instrumentType,
                                           names, bytes, elementTexts(l.DelimitersC[i]), fieldTypes,
                                           asNumbers[i], unread[i]);
        parses[i].reset();
        textNumbers[i] = std::move(decoded.textNumbers);
        f.copy.reset();
        dat[i] = std::move(decoded.return_data);
        // The decoder's own line names neither the file nor the instrument.
        if (!decoded.droppedFrames.empty())
            printLine("qnt_binary2ascii: " + std::to_string(decoded.droppedFrames.size()) + " of " +
                      std::to_string(kept.size()) + " frames of " +
                      elementText(frameTags[indexFound[i]]) + " (" + instrumentType + ") in " +
                      file_name + " dropped");
        positions[i] = withoutDropped(std::move(f.starts), decoded.droppedFrames);
        f = {};
    }

    void repairDates() {
        if (stamps) repairShortDateStamps(l.SensorC, dat, deferred, starts, r.status);
        // Stamps read ahead are decoded as the rest of their fields will be.
        for (std::size_t i = 0; i < r.stampWords.size(); ++i)
            for (auto& [k, words] : r.stampWords[i])
                if (deferred[i].shortDates == k) makeDatesLong(std::span<std::uint32_t>(words));
    }

    // The result's lists; unless deferred, every field still in the raw bytes decoded now.
    void finish() {
        r.SensorC = Value::cellRow(l.SensorC);
        r.ExtC = Value::cellRow(l.ExtC);
        r.UnitsC = Value::cellRow(l.UnitsC);
        r.GainsC = Value::cellRow(l.GainsC);
        r.PolyTypeC = Value::cellRow(l.PolyTypeC);
        r.CalCoefC = Value::cellRow(l.CalCoefC);
        r.TypesC = Value::cellRow(l.TypesC);
        r.frame_start_positions = Value::cellRow(std::move(starts));
        r.deferred = std::move(deferred);
        r.raw = owned;
        if (defer) r.textNumbers = std::move(textNumbers);
        if (!defer) decodeEverything();
        r.DatC = Value::cellRow(std::move(dat));
    }

    // Bytes held by the caller are not kept: everything is decoded now.
    void decodeEverything() {
        const Bytes kept = r.raw ? r.raw->bytes() : data;
        for (std::size_t i = 0; i < n; ++i) {
            if (r.deferred[i].fields.empty()) continue;
            const std::size_t frames = r.frame_start_positions.cellAt(i).numel();
            for (std::size_t k = 0; k < r.deferred[i].fields.size(); ++k) {
                if (!r.deferred[i].fields[k]) continue;
                if (r.deferred[i].fields[k]->kind == TransDatKind::Text) {
                    dat[i].setCell(k,
                                   trans_dat_text(kept, r.frame_start_positions.cellAt(i).numbers(),
                                                  *r.deferred[i].fields[k]));
                    continue;
                }
                std::vector<double> column(frames);
                double* out = column.data();
                decodeFields(kept, r, i, {&k, 1}, {&out, 1}, {}, {}, {}, {}, 0, frames);
                dat[i].setCell(k, Value::column(std::move(column)));
            }
        }
        r.deferred.clear();
        r.raw.reset();
    }

    const std::string& file_name;
    const InstrumentContext& t;
    const bool defer;
    // The context's definitions (their rows of its table), then those of the instruments found.
    std::vector<std::size_t> indexName, indexFound;
    std::vector<Value> calFileNames, types, logging, meas, frameTypes, frameTags;
    // The raw bytes: read here (`owned`) or the caller's, and whether they are scanned and
    // decoded from the file, not memory.
    std::shared_ptr<RawBytes> owned;
    Bytes data;
    bool streamed = false;
    std::size_t rawSize = 0;
    FileScan scan;
    std::vector<double> headerStarts;
    // Per instrument found (n of them): its frames' positions and lists.
    std::size_t n = 0;
    std::vector<std::vector<double>> positions;
    InstrumentLists l;
    bool stamps = false;  // the logger stamps are on
    std::vector<TextFrames> text;
    std::vector<std::vector<bool>> asNumbers, unread;
    std::optional<level1a::FileBytes> whole;  // the file read whole for its text frames
    std::vector<std::unique_ptr<TdfFrameRuns>> parses;
    std::vector<Value> dat, starts;
    std::vector<DeferredBinary> deferred;
    std::vector<std::vector<std::optional<std::vector<double>>>> textNumbers;
};

QntBinary2AsciiResult parse(const std::string& file_name, const InstrumentContext& t,
                            const Loader& load, Bytes inMemory, bool defer) {
    RawParse p(file_name, t, defer);
    if (p.run(load, inMemory) != ParseEnd::Parsed) p.r.status = -1;
    return std::move(p.r);
}

}  // namespace

namespace {

QntBinary2AsciiResult parseFile(const std::string& file_name, const std::string& directory,
                                const InstrumentContext& tables, bool defer) {
    const std::filesystem::path path = std::filesystem::path(directory) / file_name;
    return parse(
        file_name, tables,
        [&] {
            auto raw = readRawFile(path, !defer);
            if (!raw) printLine("qnt_binary2ascii: Unable to open file: " + path.string());
            return raw;
        },
        {}, defer);
}

}  // namespace

QntBinary2AsciiResult qnt_binary2ascii(const std::string& file_name, const std::string& directory,
                                       const InstrumentContext& tables) {
    return parseFile(file_name, directory, tables, false);
}

QntBinary2AsciiResult qnt_binary2ascii_deferred(const std::string& file_name,
                                                const std::string& directory,
                                                const InstrumentContext& tables) {
    return parseFile(file_name, directory, tables, true);
}

QntBinary2AsciiResult qnt_binary2ascii_bytes(Bytes bytes, const std::string& file_name,
                                             const InstrumentContext& tables) {
    return parse(file_name, tables, {}, bytes, false);
}

namespace {

using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

void registerQntBinary2ascii() {
    platform::runtime::registerEntryPoint({
        "qnt_binary2ascii",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 12, 12);
            const auto r = qnt_binary2ascii(args[0].text(), args[1].text(),
                                            level1a::tablesFromArguments(args, 2));
            return {r.fulltagC,
                    r.tagDatC,
                    r.SensorC,
                    r.ExtC,
                    r.UnitsC,
                    r.GainsC,
                    r.PolyTypeC,
                    r.CalCoefC,
                    r.DatC,
                    r.frame_start_positions,
                    r.InstrumentTypeC,
                    r.CalFileNameC,
                    r.LoggingModeC,
                    r.MeasModeC,
                    r.FrameTypeC,
                    r.InstrListC,
                    r.TypesC,
                    Value(r.status)};
        },
        12,
        18,
    });
}

void registerFindTags() {
    platform::runtime::registerLocalFunction(
        "qnt_binary2ascii",
        EntryPoint(
            "local_find_tags_locations",
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 2, 2);
                const std::string text = args[1].text();
                const auto r = local_find_tags_locations(
                    elementTexts(args[0]),
                    Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                if (r.foundTags.empty())
                    return {Value(), Value(), r.status.empty() ? Value() : Value::row(r.status)};
                std::vector<Value> pos;
                for (const auto& p : r.foundPositions) pos.push_back(Value::row(p));
                return {Value::cellstrRow(r.foundTags), Value::cellRow(std::move(pos)),
                        Value::row(r.status)};
            },
            2, 3, "qnt_binary2ascii/local_find_tags_locations", 422));
}

void registerHeaderInfo() {
    platform::runtime::registerLocalFunction(
        "qnt_binary2ascii", EntryPoint(
                                "local_get_header_info",
                                [](int, const Args& args) -> Results {
                                    platform::runtime::checkArgumentCount(args.size(), 1, 1);
                                    const auto rows = args[0].rowTexts();
                                    const auto h = local_get_header_info(rows);
                                    // Rows that gave no tag leave empty entries at the
                                    // end of both lists.
                                    Value tags = Value::cell(1, rows.size()),
                                          values = Value::cell(1, rows.size());
                                    for (std::size_t k = 0; k < h.tags.size(); ++k) {
                                        tags.setCell(k, Value(h.tags[k]));
                                        values.setCell(k, Value(h.values[k]));
                                    }
                                    return {tags, values};
                                },
                                1, 2, "qnt_binary2ascii/local_get_header_info", 342));
}

void registerAddTimestamp() {
    platform::runtime::registerLocalFunction(
        "qnt_binary2ascii",
        EntryPoint(
            "local_add_timestamp",
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 9, 9);
                const std::size_t n = args[0].isCell() ? args[0].numel() : 0;
                InstrumentLists l{
                    entriesOf(args[0], n), entriesOf(args[1], n), entriesOf(args[2], n),
                    entriesOf(args[3], n), entriesOf(args[4], n), entriesOf(args[5], n),
                    entriesOf(args[6], n), entriesOf(args[7], n), {}};
                // A flag that is not a text counts as not "1".
                std::vector<std::string> flags;
                if (args[8].isCell())
                    for (std::size_t k = 0; k < args[8].numel(); ++k)
                        flags.push_back(args[8].cellAt(k).isChar() ? args[8].cellAt(k).text()
                                                                   : std::string("\x01"));
                local_add_timestamp(l, flags);
                return {Value::cellRow(l.SensorC),   Value::cellRow(l.ExtC),
                        Value::cellRow(l.UnitsC),    Value::cellRow(l.BytesC),
                        Value::cellRow(l.TypesC),    Value::cellRow(l.GainsC),
                        Value::cellRow(l.PolyTypeC), Value::cellRow(l.CalCoefC)};
            },
            9, 8, "qnt_binary2ascii/local_add_timestamp", 371));
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qnt_binary2ascii() {
    registerQntBinary2ascii();
    registerFindTags();
    registerHeaderInfo();
    registerAddTimestamp();
}
}  // namespace entries

}  // namespace kelvara
