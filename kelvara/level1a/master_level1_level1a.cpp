#include "master_level1_level1a.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvara/level1a/channel_decode.h"
#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/get_additional_sensorlist.h"
#include "kelvara/level1a/get_remove_sensorlist.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/my_deblank.h"
#include "kelvara/level1a/number_readers.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "kelvara/level1a/sensor_passes.h"
#include "kelvara/level1a/transbytepos2framepos.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/set_vdata_fields.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"

namespace kelvara {

namespace fs = std::filesystem;
using level1a::asUint32;
using level1a::ChannelTarget;
using level1a::decodeAhead;
using level1a::decodeChannels;
using level1a::DecodedSensor;
using level1a::Deferred;
using level1a::DeferredSource;
using level1a::elementText;
using level1a::elementTexts;
using level1a::entry;
using level1a::firstDecoded;
using level1a::Grouped;
using level1a::heldBytes;
using level1a::implausibleStamps;
using level1a::Pass;
using level1a::PassAhead;
using level1a::passBytes;
using level1a::passFrom;
using level1a::passLimit;
using level1a::planPasses;
using level1a::takeDecoded;
using level1a::writtenChannels;
using platform::runtime::ClassId;
using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

using NameLists = std::vector<std::vector<std::string>>;

// Per instrument, its distinct field names in order of first appearance (case significant).
NameLists localFormSensorList(const NameLists& SensorC) {
    NameLists out;
    for (const auto& names : SensorC) {
        std::vector<std::string> distinct;
        for (const auto& n : names)
            if (std::find(distinct.begin(), distinct.end(), n) == distinct.end())
                distinct.push_back(n);
        out.push_back(std::move(distinct));
    }
    return out;
}

// Drops from every instrument's list the names of `remove`, compared without regard to case.
NameLists localRemoveSensors(const NameLists& SensorListC, const std::vector<std::string>& remove) {
    NameLists out;
    for (const auto& names : SensorListC) {
        std::vector<std::string> kept;
        for (const auto& n : names) {
            bool listed = false;
            for (const auto& r : remove) listed = listed || platform::runtime::strcmpiText(n, r);
            if (!listed) kept.push_back(n);
        }
        out.push_back(std::move(kept));
    }
    return out;
}

// Seconds since the first frame from TIMETAG2 (HHMMSSmmm) and DATETAG (YYYYDDD). The year term is
// the serial date of 1 January of the year, so frames across New Year stay in order.
Value get_time2(const Value& timetag2, const Value& datetag) {
    if (timetag2.isEmpty()) return Value::zeros(timetag2.rows(), timetag2.cols());
    const auto tt = timetag2.numbers();
    const auto dd = datetag.numbers();
    std::vector<double> out(tt.size());
    for (std::size_t k = 0; k < tt.size(); ++k) {
        const double t = tt[k];
        const double h = std::floor(t / 10000000);
        const double m = std::floor((t - h * 10000000) / 100000);
        const double s = std::floor((t - h * 10000000 - m * 100000) / 1000);
        const double ms = (t - std::floor(t / 1000) * 1000) / 1000;
        const double d = k < dd.size() ? dd[k] : std::nan("");
        const double year = std::floor(d / 1000);
        const double day = std::floor(d - year * 1000);
        const double yearTerm =
            std::isfinite(year) ? platform::runtime::datenum(year, 1, 1) : std::nan("");
        out[k] = yearTerm * 86400 + day * 86400 + (h * 3600 + m * 60 + s + ms);
    }
    const double first = out.front();
    for (double& v : out) v -= first;
    Value r = Value::column(std::move(out));
    r.reshape(timetag2.dims());
    return r;
}

// The places of the stamps judged together: the last "DATETAG" and "TIMETAG2" sensors (any
// case); nothing without both.
std::optional<std::pair<std::size_t, std::size_t>> stampSensors(
    const std::vector<std::string>& sensors) {
    std::optional<std::size_t> date, time;
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        const std::string name = platform::runtime::upper(sensors[k]);
        if (name == "DATETAG") date = k;
        if (name == "TIMETAG2") time = k;
    }
    if (!date || !time) return std::nullopt;
    return std::pair{*date, *time};
}

// An instrument whose frames carry no logger stamps, in a file whose header declares them, has
// the bytes after each frame read as its stamps. Such a pair is no date and time: both become
// NaN (and so does the TIMER made from them), and one console line says how many there were.
// False when there were none and `data` is as it was.
bool localBlankImplausibleStamps(std::vector<std::string>& sensors, std::vector<Value>& data,
                                 std::size_t instrument, const std::string& calFile) {
    const auto pair = stampSensors(sensors);
    if (!pair) return false;
    const auto [date, time] = *pair;
    const Value& d = data[date];
    const Value& t = data[time];
    if (!d.isNumberLike() || !t.isNumberLike() || d.numel() != t.numel()) return false;
    const std::vector<std::size_t> bad = implausibleStamps(d.numbers(), t.numbers());
    if (bad.empty()) return false;
    for (std::size_t k : {date, time}) {
        Value stamps = data[k].cast(platform::runtime::ClassId::Double);
        const auto values = stamps.mutableNumbers();
        for (std::size_t r : bad) values[r] = std::nan("");
        data[k] = std::move(stamps);
    }
    printLine("master_level1_level1a: WARNING: " + std::to_string(bad.size()) + " of " +
              std::to_string(d.numel()) + " date and time stamps of instrument " +
              std::to_string(instrument + 1) + (calFile.empty() ? "" : " (" + calFile + ")") +
              " are no valid date or time and are set to NaN");
    return true;
}

// Deferred channels decoded ahead, each a column of its instrument's frames: per instrument, by
// DatC entry.
using DecodedColumns = std::vector<std::map<std::size_t, std::vector<double>>>;

// The frames-by-channels matrices of deferred binary sensors, decoded in one pass, or taken from
// `ahead` when every channel of them was decoded there.
std::vector<Value> binaryMatrices(const Grouped& g, std::span<const std::size_t> sensors,
                                  const DeferredSource& src, std::size_t instrument,
                                  DecodedColumns* ahead = nullptr) {
    const std::size_t rows = src.frames(instrument);
    std::vector<std::vector<double>> data;
    const auto taken = [&](std::size_t j) {
        const auto& channels = g.Later1C[j].channels;
        return std::all_of(channels.begin(), channels.end(), [&](const auto& e) {
            return e && instrument < ahead->size() && (*ahead)[instrument].count(*e);
        });
    };
    if (ahead && std::all_of(sensors.begin(), sensors.end(), taken)) {
        for (std::size_t j : sensors) {
            const auto& channels = g.Later1C[j].channels;
            if (channels.size() == 1) {
                data.push_back(std::move((*ahead)[instrument][*channels.front()]));
                continue;
            }
            data.emplace_back(rows * channels.size());
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const std::vector<double>& column = (*ahead)[instrument][*channels[c]];
                std::copy(column.begin(), column.end(), data.back().begin() + c * rows);
            }
        }
        for (std::size_t j : sensors)
            for (const auto& e : g.Later1C[j].channels) (*ahead)[instrument].erase(*e);
    } else {
        std::vector<ChannelTarget> targets;
        for (std::size_t j : sensors) {
            const Deferred& d = g.Later1C[j];
            data.emplace_back(rows * d.channels.size());
            for (std::size_t c = 0; c < d.channels.size(); ++c)
                targets.push_back({d.channels[c], data.back().data() + c * rows});
        }
        decodeChannels(src.parsed, instrument, src.frames(instrument), targets);
    }
    std::vector<Value> out;
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        const Deferred& d = g.Later1C[sensors[k]];
        out.push_back(Value::matrix(rows, d.channels.size(), std::move(data[k]), d.cls));
    }
    return out;
}

// A sensor's data as grouping gives it: held, or made now.
Value sensorData(const Grouped& g, std::size_t j, const DeferredSource& src,
                 std::size_t instrument) {
    const Deferred& d = g.Later1C[j];
    switch (d.kind) {
        case Deferred::Kind::Held:
            break;
        case Deferred::Kind::Binary:
            return binaryMatrices(g, {&j, 1}, src, instrument).front();
        case Deferred::Kind::Text:
            return deferredText(src.parsed, instrument, *d.channels.front());
        case Deferred::Kind::TextNumbers: {
            const std::size_t rows = src.frames(instrument);
            std::vector<double> m;
            m.reserve(rows * d.channels.size());
            for (const auto& k : d.channels) {
                const std::vector<double> v = deferredTextNumbers(src.parsed, instrument, *k);
                m.insert(m.end(), v.begin(), v.end());
            }
            return Value::matrix(rows, d.channels.size(), std::move(m));
        }
        case Deferred::Kind::Timer:
            return get_time2(sensorData(g, d.time, src, instrument),
                             sensorData(g, d.date, src, instrument));
        case Deferred::Kind::FrameNumbers:
            return Value::column(src.frameNumbers(instrument));
    }
    return g.Dat1C[j];
}

Value pseudoCoefficients() {
    return Value::cellRow({Value::cellRow({Value::str("")})});
}

// Frames-by-channels data of one binary sensor, or an empty value when its first field has no
// rows. A field whose row count differs from the first's cannot be placed frame by frame: its
// channel becomes NaN (and the sensor stays double so the NaN survives). Each field is released
// once copied and the class is given in place (convdouble's conversion), so the sensor's data is
// held about once while it is grouped.
Value binaryMatrix(std::vector<Value> fields, const std::string& name, std::size_t instrument,
                   bool asUint32, double& status) {
    const std::size_t rows = fields.front().numel();
    if (rows == 0) return Value();
    std::vector<double> m(rows * fields.size(), std::nan(""));
    bool mismatch = false;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const Value f = std::move(fields[c]);
        fields[c] = Value();
        if (f.isNumberLike() && f.numel() == rows) {
            const auto v = f.numbers();
            std::copy(v.begin(), v.end(), m.begin() + static_cast<std::ptrdiff_t>(c * rows));
        } else {
            mismatch = true;
            printLine("master_level1_level1a: WARNING: channel " + std::to_string(c + 1) + " of " +
                      name + " (instrument " + std::to_string(instrument + 1) + ") has " +
                      std::to_string(f.numel()) + " values for " + std::to_string(rows) +
                      " frames and is set to NaN");
        }
    }
    if (mismatch) {
        status = 0;
        return Value::matrix(rows, fields.size(), std::move(m));
    }
    // convdouble knows "uint32" (status 1) and leaves "double" as it is (status 0).
    status = asUint32 ? 1 : 0;
    return Value::matrix(rows, fields.size(), std::move(m),
                         asUint32 ? ClassId::UInt32 : ClassId::Double);
}

// binaryMatrix for fields the parser left in the raw bytes: the same warnings and class now, the
// numbers when the table is written. Nothing when the first field is not deferred or there are no
// frames (binaryMatrix's empty value), or when a held field could be copied (binaryMatrix then).
std::optional<Deferred> deferredBinaryMatrix(const QntBinary2AsciiResult& p, std::size_t i,
                                             const std::vector<Value>& fields,
                                             const std::vector<std::size_t>& index,
                                             const std::string& name, bool asUint32,
                                             double& status) {
    const std::size_t rows = p.frame_start_positions.cellAt(i).numel();
    const auto numeric = [&](std::size_t k) {
        const TransDatField* f = deferredField(p, i, k);
        return f && f->kind != TransDatKind::Text;
    };
    if (!numeric(index.front()) || rows == 0) return std::nullopt;
    for (std::size_t c = 0; c < index.size(); ++c)
        if (!deferredField(p, i, index[c]) && fields[c].isNumberLike() && fields[c].numel() == rows)
            return std::nullopt;
    Deferred d;
    d.kind = Deferred::Kind::Binary;
    bool mismatch = false;
    for (std::size_t c = 0; c < index.size(); ++c) {
        if (numeric(index[c])) {
            d.channels.emplace_back(index[c]);
            continue;
        }
        d.channels.emplace_back();
        mismatch = true;
        // A text field is frames by bytes.
        const TransDatField* text = deferredField(p, i, index[c]);
        const std::size_t values = text ? rows * text->width : fields[c].numel();
        printLine("master_level1_level1a: WARNING: channel " + std::to_string(c + 1) + " of " +
                  name + " (instrument " + std::to_string(i + 1) + ") has " +
                  std::to_string(values) + " values for " + std::to_string(rows) +
                  " frames and is set to NaN");
    }
    status = mismatch ? 0 : asUint32 ? 1 : 0;
    d.cls = !mismatch && asUint32 ? ClassId::UInt32 : ClassId::Double;
    return d;
}

// One field of a text-number sensor: as grouping holds it, and the numbers its rows read as when
// they were read while its bytes were at hand (then `held` may stand for no more than its rows).
struct TextNumberField {
    Value held;
    std::optional<std::vector<double>> read;
    std::size_t rows() const { return read ? read->size() : held.rows(); }
};

// Frames-by-channels numbers of a text-number sensor; rows that are no number give NaN.
Value textNumberMatrix(std::vector<TextNumberField> fields, const std::string& name,
                       std::size_t instrument) {
    const std::size_t rows = fields.front().rows();
    // A sensor of one field read whole, as each GPS one is: its numbers are the matrix.
    if (fields.size() == 1 && fields[0].read && fields[0].read->size() == rows)
        return Value::matrix(rows, 1, std::move(*fields[0].read));
    std::vector<double> m(rows * fields.size(), std::nan(""));
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const Value& f = fields[c].held;
        if (fields[c].read && fields[c].read->size() == rows) {
            std::copy(fields[c].read->begin(), fields[c].read->end(),
                      m.begin() + static_cast<std::ptrdiff_t>(c * rows));
            fields[c] = {};
        } else if (f.isChar() && f.rows() == rows) {
            // Chunks of rows on the workers at once; each reads its rows through one reused
            // buffer, so no text is built per cell.
            const auto chars = f.chars();
            const std::size_t width = f.cols();
            double* numbers = m.data() + c * rows;
            platform::runtime::parallelFor(
                rows, 16384, [&](std::size_t first, std::size_t count, std::size_t) {
                    std::string row(width, ' ');
                    for (std::size_t r = first; r < first + count; ++r) {
                        for (std::size_t k = 0; k < width; ++k) row[k] = chars[k * rows + r];
                        numbers[r] = platform::runtime::str2double(std::string_view(row));
                    }
                });
        } else if (f.isNumberLike() && f.numel() == rows) {
            const auto v = f.numbers();
            std::copy(v.begin(), v.end(), m.begin() + static_cast<std::ptrdiff_t>(c * rows));
        } else if (rows > 0) {
            printLine("master_level1_level1a: WARNING: channel " + std::to_string(c + 1) + " of " +
                      name + " (instrument " + std::to_string(instrument + 1) + ") has " +
                      std::to_string(fields[c].rows()) + " values for " + std::to_string(rows) +
                      " frames and is set to NaN");
        }
    }
    return Value::matrix(rows, fields.size(), std::move(m));
}

struct GroupResult {
    std::vector<Grouped> instruments;
    double status = 0;
};

// The stamps are judged while grouping, so that the line about them comes before the file is
// written. Deferred stamps are decoded for it and held only when some were blanked.
void blankImplausibleStamps(Grouped& g, const DeferredSource& src, std::size_t i,
                            const std::string& calFile, DecodedColumns& ahead) {
    std::vector<Value> data = g.Dat1C;
    std::vector<std::pair<std::size_t, Value>> decoded;
    std::vector<std::size_t> binary;
    for (std::size_t j = 0; j < g.Sensor1C.size(); ++j) {
        if (g.Later1C[j].kind == Deferred::Kind::Held) continue;
        const std::string name = platform::runtime::upper(g.Sensor1C[j]);
        if (name != "DATETAG" && name != "TIMETAG2") continue;
        if (g.Later1C[j].kind == Deferred::Kind::Binary)
            binary.push_back(j);
        else
            decoded.emplace_back(j, sensorData(g, j, src, i));
    }
    std::vector<Value> matrices = binaryMatrices(g, binary, src, i, &ahead);
    for (std::size_t k = 0; k < binary.size(); ++k)
        decoded.emplace_back(binary[k], std::move(matrices[k]));
    for (const auto& [j, value] : decoded) data[j] = value;
    if (!localBlankImplausibleStamps(g.Sensor1C, data, i, calFile)) return;
    for (std::size_t j = 0; j < g.Sensor1C.size(); ++j)
        if (g.Later1C[j].kind == Deferred::Kind::Held) g.Dat1C[j] = std::move(data[j]);
    for (const auto& [j, before] : decoded) {
        if (data[j].equals(before)) continue;
        g.Dat1C[j] = std::move(data[j]);
        g.Later1C[j] = Deferred{};
    }
}

// Whether the stamps read ahead with the text frames are all plausible, the ones
// localBlankImplausibleStamps would judge (the last "DATETAG" and "TIMETAG2" sensors, each of
// one deferred channel): then judging them again as numbers would change nothing.
bool plausibleAhead(const Grouped& g, const QntBinary2AsciiResult& p, const DeferredSource& src,
                    std::size_t i) {
    const auto pair = stampSensors(g.Sensor1C);
    if (!pair || i >= p.stampWords.size()) return false;
    const auto words = [&](std::size_t j) -> const std::vector<std::uint32_t>* {
        const Deferred& d = g.Later1C[j];
        if (d.kind != Deferred::Kind::Binary || d.channels.size() != 1 || !d.channels.front())
            return nullptr;
        const auto w = p.stampWords[i].find(*d.channels.front());
        return w != p.stampWords[i].end() && w->second.size() == src.frames(i) ? &w->second
                                                                               : nullptr;
    };
    const auto* dates = words(pair->first);
    const auto* times = words(pair->second);
    return dates && times &&
           implausibleStamps(std::span<const std::uint32_t>(*dates),
                             std::span<const std::uint32_t>(*times))
               .empty();
}

// Every instrument's logger stamps, judged as each is grouped, decoded now in one reading of the
// raw file for all: each instrument's frames span the whole file.
DecodedColumns stampsAhead(const QntBinary2AsciiResult& p, const DeferredSource& src,
                           const NameLists& names) {
    const std::size_t n = names.size();
    DecodedColumns stamps(n);
    std::vector<InstrumentColumns> wanted;
    for (std::size_t i = 0; i < n && i < src.positions.size(); ++i) {
        if (src.frames(i) == 0) continue;
        InstrumentColumns w{i, {}, {}};
        for (std::size_t k = 0; k < names[i].size(); ++k) {
            const std::string name = platform::runtime::upper(names[i][k]);
            const TransDatField* f = deferredField(p, i, k);
            if ((name != "DATETAG" && name != "TIMETAG2") || !f || f->kind == TransDatKind::Text)
                continue;
            // Read with the text frames already: made numbers as the instrument is grouped.
            if (i < p.stampWords.size() && p.stampWords[i].count(k)) continue;
            std::vector<double>& column = stamps[i][k];
            column.resize(src.frames(i));
            w.entries.push_back(k);
            w.out.push_back(column.data());
        }
        if (!w.entries.empty()) wanted.push_back(std::move(w));
    }
    deferredColumns(p, wanted);
    return stamps;
}

// The instrument's stamps judged (blanked where implausible), and those read ahead with the text
// frames kept to be written as they are.
void judgeStamps(Grouped& g, QntBinary2AsciiResult& p, const DeferredSource& src, std::size_t i,
                 DecodedColumns& stamps) {
    const Value& calFile = entry(p.CalFileNameC, i);
    if (!plausibleAhead(g, p, src, i)) {
        if (i < p.stampWords.size())
            for (auto& [k, words] : p.stampWords[i])
                if (words.size() == src.frames(i)) stamps[i][k].assign(words.begin(), words.end());
        blankImplausibleStamps(g, src, i, calFile.isChar() ? calFile.text() : "", stamps);
    }
    stamps[i].clear();
    if (i < p.stampWords.size()) {
        // Stamps still in the raw bytes are written from the words read ahead: a pass less
        // to decode them again.
        for (std::size_t j = 0; j < g.Sensor1C.size(); ++j) {
            Deferred& d = g.Later1C[j];
            if (d.kind != Deferred::Kind::Binary || d.cls != ClassId::UInt32 ||
                d.channels.size() != 1 || !d.channels.front() ||
                writtenChannels(g, j, 1).size() != 1)
                continue;
            const auto words = p.stampWords[i].find(*d.channels.front());
            if (words != p.stampWords[i].end() && words->second.size() == src.frames(i))
                d.words = std::move(words->second);
        }
        p.stampWords[i].clear();
    }
}

// A TIMER sensor from the stamps, unless the instrument has one.
void addTimer(Grouped& g) {
    bool hasTimer = false;
    for (const auto& s : g.Sensor1C) hasTimer = hasTimer || platform::runtime::upper(s) == "TIMER";
    if (!hasTimer) {
        // Deferred sensors stand in as a number, or as a text for a text.
        std::vector<Value> held = g.Dat1C;
        for (std::size_t j = 0; j < held.size(); ++j)
            if (g.Later1C[j].kind != Deferred::Kind::Held)
                held[j] = g.Later1C[j].kind == Deferred::Kind::Text ? Value("-") : Value(0.0);
        const Value one = Value::cellRow({Value::cellstrRow(g.Sensor1C)});
        const Value ex = Value::cellRow({Value::cellRow(g.Ext1C)});
        const Value da = Value::cellRow({Value::cellRow(std::move(held))});
        const SensorLists lists{one, ex, da};
        const auto tt = extract_sensor_dat(Value(1.0), lists, "TIMETAG2");
        const auto dt = extract_sensor_dat(Value(1.0), lists, "DATETAG");
        if (tt.status == 0 && dt.status == 0) {
            const Value& t = tt.datC.cellAt(0);
            const Value& d = dt.datC.cellAt(0);
            Deferred timer;
            timer.kind = Deferred::Kind::Timer;
            timer.time = static_cast<std::size_t>(tt.sensindV.number(0)) - 1;
            timer.date = static_cast<std::size_t>(dt.sensindV.number(0)) - 1;
            if (t.isNumberLike() && d.isNumberLike())
                g.add("TIMER", Value::cellstrRow({"COUNTS"}), Value::cellstrRow({"sec"}), Value(),
                      Value::cellstrRow({"0"}), Value::cellstrRow({"COUNTS"}), pseudoCoefficients(),
                      timer);
        }
    }
}

// The frame numbers, as the POSFRAME sensor.
void addFrameNumbers(Grouped& g) {
    Deferred frameNumbers;
    frameNumbers.kind = Deferred::Kind::FrameNumbers;
    g.add("POSFRAME", Value::cellstrRow({"COUNTS"}), Value::cellstrRow({"NONE"}), Value(),
          Value::cellstrRow({"0"}), Value::cellstrRow({"COUNTS"}), pseudoCoefficients(),
          frameNumbers);
}

// The additional sensors of the instrument's fields, as vgroup attributes with their identifiers.
void addAdditionalSensors(Grouped& g, const std::vector<std::string>& fieldNames, const Value& ext,
                          const std::vector<std::string>& additional) {
    for (const auto& x : additional) {
        for (std::size_t k = 0; k < fieldNames.size(); ++k) {
            if (platform::runtime::upper(fieldNames[k]) != x) continue;
            g.ASensorC.emplace_back(x);
            g.ADatC.push_back(entry(ext, k));
            break;
        }
    }
    if (g.ASensorC.empty()) {
        g.ASensorC.emplace_back();
        g.ADatC.emplace_back();
    }
}

// The parser's decoded data is released field by field as it is grouped, so the two copies of the
// data are never held whole at once.
GroupResult localGroupLevel1aSensors(QntBinary2AsciiResult& p, const DeferredSource& src) {
    const std::size_t n = p.SensorC.isCell() ? p.SensorC.numel() : 0;
    NameLists names;
    for (std::size_t i = 0; i < n; ++i) names.push_back(elementTexts(p.SensorC.cellAt(i)));
    const auto additional = get_additional_sensorlist().cellTexts();
    const auto removed = get_remove_sensorlist(p.SensorC, p.PolyTypeC).cellTexts();
    const NameLists lists =
        localRemoveSensors(localRemoveSensors(localFormSensorList(names), additional), removed);

    DecodedColumns stamps = stampsAhead(p, src, names);

    GroupResult out;
    out.instruments.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Grouped& g = out.instruments[i];
        const Value& ext = entry(p.ExtC, i);
        const Value& units = entry(p.UnitsC, i);
        Value dat = entry(p.DatC, i);
        if (p.DatC.isCell() && i < p.DatC.numel()) p.DatC.setCell(i, Value());
        // The last place in the list of names at which each field is grouped.
        std::vector<std::size_t> lastUse(names[i].size(), 0);
        for (std::size_t pos = 0; pos < lists[i].size(); ++pos)
            for (std::size_t k = 0; k < names[i].size(); ++k)
                if (platform::runtime::strcmpiText(names[i][k], lists[i][pos])) lastUse[k] = pos;
        const Value& gains = entry(p.GainsC, i);
        const Value& fits = entry(p.PolyTypeC, i);
        const Value& coefs = entry(p.CalCoefC, i);
        const auto types = elementTexts(entry(p.TypesC, i));
        for (std::size_t pos = 0; pos < lists[i].size(); ++pos) {
            const std::string& name = lists[i][pos];
            std::vector<std::size_t> index;
            const std::string key = platform::runtime::upper(name);
            for (std::size_t k = 0; k < names[i].size(); ++k)
                if (platform::runtime::upper(names[i][k]) == key) index.push_back(k);
            if (index.empty()) continue;
            const std::string code =
                platform::runtime::upper(index[0] < types.size() ? types[index[0]] : "");
            const auto channels = [&](const Value& list, std::size_t count) {
                std::vector<Value> v;
                for (std::size_t c = 0; c < count; ++c) v.push_back(entry(list, index[c]));
                return Value::cellRow(std::move(v));
            };
            const bool textNumbers = code == "AI" || code == "AF";
            std::vector<Value> fields;
            std::vector<std::optional<std::vector<double>>> read;
            for (std::size_t k : index) {
                fields.push_back(entry(dat, k));
                if (lastUse[k] == pos && dat.isCell() && k < dat.numel()) dat.setCell(k, Value());
                std::optional<std::vector<double>>* numbers =
                    i < p.textNumbers.size() && k < p.textNumbers[i].size() ? &p.textNumbers[i][k]
                                                                            : nullptr;
                if (textNumbers && numbers)
                    read.push_back(lastUse[k] == pos ? std::move(*numbers) : *numbers);
                else if (textNumbers)
                    read.emplace_back();
                if (numbers && lastUse[k] == pos) numbers->reset();
            }
            // Fields still in the raw bytes, decoded for the sensors that need them now.
            // `texts`: false when the text fields are read as numbers instead.
            const auto materialized = [&](std::vector<Value> held, bool texts = true) {
                for (std::size_t c = 0; c < index.size(); ++c) {
                    const TransDatField* f = deferredField(p, i, index[c]);
                    if (!f) continue;
                    if (f->kind == TransDatKind::Text) {
                        if (texts) held[c] = deferredText(p, i, index[c]);
                        continue;
                    }
                    std::vector<double> column(src.frames(i));
                    double* out = column.data();
                    deferredColumns(p, i, {&index[c], 1}, {&out, 1});
                    held[c] = Value::column(std::move(column));
                }
                return held;
            };
            if (code == "AS") {
                Deferred text;
                if (deferredField(p, i, index.front())) {
                    text.kind = Deferred::Kind::Text;
                    text.channels.emplace_back(index.front());
                }
                g.add(name, channels(ext, 1), channels(units, 1), fields.front(),
                      channels(gains, 1), channels(fits, 1), channels(coefs, 1), text);
                continue;
            }
            const std::size_t c = index.size();
            Value data;
            const auto isDeferredText = [&](std::size_t k) {
                const TransDatField* d = deferredField(p, i, k);
                return d && d->kind == TransDatKind::Text;
            };
            if (textNumbers && src.frames(i) > 0 &&
                std::all_of(index.begin(), index.end(), isDeferredText)) {
                // Every row has its number, so nothing here depends on what the texts say: they
                // are read with the instrument's binary fields when the table is written.
                Deferred later;
                later.kind = Deferred::Kind::TextNumbers;
                for (std::size_t k : index) later.channels.emplace_back(k);
                g.add(name, channels(ext, c), channels(units, c), Value(), channels(gains, c),
                      channels(fits, c), channels(coefs, c), std::move(later));
                continue;
            }
            if (textNumbers) {
                // A text field still in the raw bytes is read as numbers there, frame by frame.
                std::vector<Value> held = materialized(std::move(fields), false);
                std::vector<TextNumberField> numberFields;
                for (std::size_t f = 0; f < c; ++f) {
                    const TransDatField* d = deferredField(p, i, index[f]);
                    if (d && d->kind == TransDatKind::Text)
                        read[f] = deferredTextNumbers(p, i, index[f]);
                    numberFields.push_back({std::move(held[f]), std::move(read[f])});
                }
                data = textNumberMatrix(std::move(numberFields), name, i);
            } else if (auto later = deferredBinaryMatrix(p, i, fields, index, name, code == "BU",
                                                         out.status)) {
                g.add(name, channels(ext, c), channels(units, c), Value(), channels(gains, c),
                      channels(fits, c), channels(coefs, c), std::move(*later));
                continue;
            } else {
                data = binaryMatrix(materialized(std::move(fields)), name, i, code == "BU",
                                    out.status);
                if (data.isEmpty()) continue;
            }
            g.add(name, channels(ext, c), channels(units, c), std::move(data), channels(gains, c),
                  channels(fits, c), channels(coefs, c));
        }

        judgeStamps(g, p, src, i, stamps);
        addTimer(g);
        addFrameNumbers(g);
        addAdditionalSensors(g, names[i], ext, additional);
    }
    return out;
}

// Appends the instrument's context rows (its "CalFileName", "Head" and "DISTANCE" rows) to its
// vgroup attributes.
void localAddSystemInf(std::vector<Value>& ASensorC, std::vector<Value>& ADataC,
                       const Value& configC, const std::string& CalFileNameS) {
    if (!configC.isCell() || configC.numel() < 7) return;
    std::array<std::vector<std::string>, 7> col;
    for (std::size_t c = 0; c < 7; ++c) col[c] = elementTexts(configC.cellAt(c));
    const std::size_t rows = col[0].size();
    const auto cell = [&](std::size_t c, std::size_t r) {
        return r < col[c].size() ? col[c][r] : std::string();
    };
    const auto selected = [&](std::string_view kind) {
        std::vector<std::size_t> out;
        for (std::size_t r = 0; r < rows; ++r)
            if (platform::runtime::strcmpiText(col[0][r], kind) &&
                platform::runtime::strcmpiText(cell(1, r), CalFileNameS))
                out.push_back(r);
        return out;
    };
    const auto append = [&](std::string name, std::string value) {
        ASensorC.emplace_back(name);
        ADataC.push_back(Value::str(value));
    };
    for (std::size_t r : selected("CalFileName")) {
        append("CalFileName", cell(1, r));
        append("InstrumentType", cell(2, r));
        append("Media", cell(3, r));
        append("MeasMode", cell(4, r));
        append("FrameType", cell(5, r));
        append("FrameTag", cell(6, r));
    }
    const auto heads = selected("Head");
    for (std::size_t k = 0; k < heads.size(); ++k) {
        const std::size_t r = heads[k];
        if (k == 0) append("INSTRUMENT_NO", cell(3, r));
        append("Head_" + std::to_string(k + 1),
               cell(2, r) + " " + cell(3, r) + " " + cell(4, r) + " " + cell(5, r));
    }
    const auto distances = selected("DISTANCE");
    for (std::size_t k = 0; k < distances.size(); ++k) {
        const std::size_t r = distances[k];
        append(
            "DISTANCE_" + std::to_string(k + 1),
            cell(2, r) + " " + cell(3, r) + " " + cell(4, r) + " " + cell(5, r) + " " + cell(6, r));
    }
}

// Equal channel names get the prefix "1_", "2_", ... in channel order.
std::vector<std::string> numberedFieldNames(std::vector<std::string> names) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::vector<std::size_t> same;
        for (std::size_t j = 0; j < names.size(); ++j)
            if (names[j] == names[k]) same.push_back(j);
        if (same.size() < 2) continue;
        const std::string name = names[k];
        for (std::size_t r = 0; r < same.size(); ++r)
            names[same[r]] = std::to_string(r + 1) + "_" + name;
    }
    return names;
}

struct InstrumentInfo {
    std::string InstrumentTypeS, CalFileNameS, LoggingModeS, FrameTypeS;
};

// Writes one instrument's vgroup; the first failure of the library ends it. A value the library
// cannot store as an attribute is no such failure: it is left out, as the library would.
// `ahead`: the pass decoded ahead, which may hold this instrument's first one, and leaves the
// next instrument's first one when it was started here.
hdf4::Status localLevel1b2Vgroup(Grouped& g, const InstrumentInfo& info, hdf4::File& file,
                                 const Value& instrumentGains, const Value& configC,
                                 const DeferredSource& src, std::size_t instrument,
                                 PassAhead& ahead) {
    std::vector<Value> names = g.ASensorC, values = g.ADatC;
    localAddSystemInf(names, values, configC, info.CalFileNameS);
    levelfile::TableGroupWriter::Options options;
    options.cls = info.LoggingModeS;
    for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) {
        const Value& v = values[k];
        const Value& value = v.isCell() ? (v.isEmpty() ? v : v.cellAt(0)) : v;
        if (hdf4::canBeAttribute(value)) options.attributes.emplace_back(names[k].text(), value);
    }
    hdf4::Result<levelfile::TableGroupWriter> vgroup =
        levelfile::TableGroupWriter::create(file.id(), info.InstrumentTypeS, options);
    if (!vgroup) return vgroup.status();
    std::unique_ptr<Pass> current;
    for (std::size_t j = 0; j < g.Sensor1C.size(); ++j) {
        // A binary sensor is decoded when its table (or an earlier one of its pass) is written,
        // the others are made or taken now; either is released once written, so the step holds
        // little more than the data being written.
        const Deferred& later = g.Later1C[j];
        // Text read as numbers is decoded in the passes of the binary fields.
        const bool binary =
            later.kind == Deferred::Kind::Binary || later.kind == Deferred::Kind::TextNumbers;
        const bool laterText = later.kind == Deferred::Kind::Text;
        const bool fromRaw = binary || laterText;
        const Value M = fromRaw ? Value() : sensorData(g, j, src, instrument);
        const bool timerSource = std::any_of(g.Later1C.begin(), g.Later1C.end(), [&](auto& d) {
            return d.kind == Deferred::Kind::Timer && (d.time == j || d.date == j);
        });
        if (!timerSource) g.Dat1C[j] = Value();
        if (fromRaw ? src.frames(instrument) == 0 : M.isEmpty()) continue;
        const auto fieldNames = numberedFieldNames(elementTexts(g.Ext1C[j]));
        const bool text = laterText || M.isChar();
        const std::size_t nChannels = binary ? later.channels.size() : text ? 1 : M.cols();
        const std::size_t frames = fromRaw ? src.frames(instrument) : M.rows();
        levelfile::TableSpec table{g.Sensor1C[j], {}, {}, info.FrameTypeS};
        // Per field, its attributes in the order they are set.
        std::vector<std::vector<std::pair<std::string, Value>>> fieldAttributes;
        std::vector<Value> fTexts;
        std::vector<hdf4::Column> fData;
        fTexts.reserve(nChannels);
        for (std::size_t n = 0; n < nChannels; ++n) {
            const std::string cc = my_deblank(elementText(entry(g.PolyType1C[j], n)));
            const std::string fit = platform::runtime::upper(cc);
            if (fit == "NONE") continue;
            std::string name = n < fieldNames.size() ? fieldNames[n] : std::string();
            if (name.find_first_not_of(' ') == std::string::npos) name = "NONE";
            const auto field = [&](std::string_view type, std::int32_t order) {
                table.fields.push_back(
                    {name,
                     hdf4::numberTypeFromName(std::string(type)).value_or(levelfile::kUnknownType),
                     order,
                     {}});
            };
            if (text) {
                // A text left in the raw bytes is decoded only when it is written.
                const Value chars = laterText ? sensorData(g, j, src, instrument) : M;
                const std::size_t width = chars.cols();
                Value t = Value::zeros(width, frames, ClassId::Char);
                auto dst = t.mutableChars();
                const auto from = chars.chars();
                for (std::size_t r = 0; r < frames; ++r)
                    for (std::size_t c = 0; c < width; ++c)
                        dst[r * width + c] = from[c * frames + r];
                fTexts.push_back(std::move(t));
                fData.push_back(hdf4::Column::of(fTexts.back()));
                field("char8", static_cast<std::int32_t>(width));
            } else if (binary) {
                // Filled in below, from the sensor's decoded channels.
                fData.emplace_back();
                field(platform::runtime::className(later.cls), 1);
            } else {
                // The values already have the sensor's class: written from where they are.
                fData.push_back(
                    hdf4::Column::of(M.numbers().subspan(n * frames, frames), M.classId()));
                field(M.className(), 1);
            }
            std::vector<std::pair<std::string, Value>> attributes{
                {"PolyType", Value::str(cc)}, {"Units", entry(g.Units1C[j], n)}};
            if ((!instrumentGains.isEmpty() && !text) || fit == "POLYF" || fit == "POLYU") {
                double gainCount =
                    platform::runtime::str2double(elementText(entry(g.Gains1C[j], n)));
                if (std::isnan(gainCount)) gainCount = 0;
                attributes.emplace_back("Gains", Value(gainCount));
                const Value& rowsOfGains = entry(g.CalCoef1C[j], n);
                for (std::size_t gi = 1; static_cast<double>(gi) <= gainCount; ++gi) {
                    // A definition with fewer coefficient rows than gains has no more to give.
                    if (!rowsOfGains.isCell() || gi > rowsOfGains.numel()) break;
                    const Value& coefs = rowsOfGains.cellAt(gi - 1);
                    std::vector<double> row;
                    if (coefs.isNumberLike())
                        row.assign(coefs.numbers().begin(), coefs.numbers().end());
                    attributes.emplace_back(std::to_string(gi), Value::row(std::move(row)));
                }
            }
            fieldAttributes.push_back(std::move(attributes));
        }
        // A field's attributes go to the first field of its name (a repeated name is one field
        // to the library); the first value the library cannot store is reported and no later
        // attribute of the table is set.
        bool unstorable = false;
        for (std::size_t n = 0; n < fieldAttributes.size() && !unstorable; ++n) {
            std::int32_t first = 0;
            while (table.fields[first].name != table.fields[n].name) ++first;
            for (auto& [attribute, value] : fieldAttributes[n]) {
                unstorable = !hdf4::canBeAttribute(value);
                if (unstorable) {
                    printLine("set_vdata_fileds: WARNING!!! problem in setting attributes");
                    printLine(attribute + attributeValueText(value));
                    break;
                }
                table.attributes.push_back({first, std::move(attribute), std::move(value)});
            }
        }
        // Decoded straight into the number type the fields store, released once written.
        DecodedSensor decoded;
        if (binary && !fData.empty() && !later.words.empty()) {
            fData.front() = hdf4::Column::ofNative(hdf4::NumberType::UInt32,
                                                   std::span<const std::uint32_t>(later.words));
        } else if (binary && !fData.empty()) {
            decoded = takeDecoded(g, j, src, instrument, current, ahead);
            for (std::size_t c = 0; c < fData.size(); ++c)
                fData[c] =
                    decoded.words
                        ? hdf4::Column::ofNative(hdf4::NumberType::UInt32,
                                                 std::span<const std::uint32_t>(
                                                     decoded.words.get() + c * frames, frames))
                        : hdf4::Column::ofNative(
                              hdf4::NumberType::Float64,
                              std::span<const double>(decoded.numbers.get() + c * frames, frames));
        }
        // A sensor without fields leaves a named table outside the vgroup.
        table.keepEmpty = table.fields.empty();
        const hdf4::Status written =
            table.keepEmpty
                ? levelfile::writeTable(file.id(), nullptr, table, std::span<const hdf4::Column>())
                : vgroup->write(table, std::span<const hdf4::Column>(fData));
        if (!written) return written;
        g.Later1C[j].words = {};
        // The next instrument's first pass, when it did not fit beside this instrument's last
        // one, starts as soon as the tables written since leave room for it. (A later pass of
        // this instrument is started as soon as the one before is taken: none is ahead only
        // after the last.)
        decoded = {};
        if (current && !ahead.pass && ahead.following)
            ahead.pass = ahead.following(instrument, heldBytes(g, *current, src.frames(instrument)),
                                         current->limit);
        // With no pass after it to decode, the workers are free (and the memory this table took
        // is too): the frame numbers' merge is begun.
        if (current && !ahead.pass) src.numberAhead();
    }
    return vgroup->close();
}

std::string globalText(std::string_view name) {
    const Value& v = platform::runtime::getGlobal(name);
    return v.isChar() ? v.text() : std::string();
}

std::string creationTime(const FileCreationClock& clock) {
    return platform::runtime::dateText(clock ? clock() : platform::runtime::creationClock());
}

constexpr const char* kWho = "master_level1_level1a";

struct Level1aFolders {
    std::string level1a;
    std::optional<fs::path> raw;
};

// Moves the raw file into "Raw Files" once its Level 1a file exists; never over a different file
// of that name. Returns the folder that holds the raw file afterwards.
std::string moveRawFile(const std::string& raw_file_name, const std::string& directory,
                        const fs::path& raw_directory) {
    if (!levelfile::makeLevelFolder(raw_directory, kWho)) return directory;
    const fs::path source = fs::path(directory) / raw_file_name;
    const platform::runtime::MoveResult moved =
        platform::runtime::moveIntoFolder(source, raw_directory);
    using Outcome = platform::runtime::MoveResult::Outcome;
    if (moved.outcome == Outcome::DifferentFile)
        printLine("master_level1_level1a: " + (raw_directory / raw_file_name).string() +
                  " is a different file; the raw file stays in " + directory);
    else if (moved.outcome == Outcome::Failed)
        printLine("master_level1_level1a: cannot move " + source.string() + " to " +
                  raw_directory.string());
    return moved.moved() ? raw_directory.string() : directory;
}

// What the deferred sensors of the parse `p` are made from.
DeferredSource deferredSource(const QntBinary2AsciiResult& p) {
    DeferredSource src{p, {}, 0, {}, {}};
    for (std::size_t i = 0; p.frame_start_positions.isCell() && i < p.frame_start_positions.numel();
         ++i) {
        const Value& s = p.frame_start_positions.cellAt(i);
        src.positions.push_back(s.isNumberLike() && !s.isEmpty() ? s.numbers()
                                                                 : std::span<const double>());
    }
    // Each pass reads the whole file again; the passes held at once may take three fifths of it,
    // which leaves the step's peak well under one and a half times the file. A file held whole
    // is not read again.
    if (p.raw && !p.raw->held()) src.passesLimit = p.raw->file().size() / 5 * 3;
    return src;
}

// Where the Level 1a file of a raw file in `directory` goes, and with DYNAMIC_FILES the folder the
// raw file moves into once it is written (none when it lies in its "Raw Files" already).
Level1aFolders level1aFolders(const std::string& directory) {
    if (!level1a::dynamicFiles()) return {directory, {}};
    const levelfile::LevelFolders folders = levelfile::levelFolders(directory, "raw", "1a");
    return {folders.output.string(), folders.input};
}

// The Level 1a file's attributes: the program's, the raw file's header tags and the file's own.
std::vector<std::pair<std::string, Value>> fileAttributes(const QntBinary2AsciiResult& p,
                                                          const std::string& raw_file_name,
                                                          const FileCreationClock& clock) {
    std::string cal_file_names;
    const auto calFiles = elementTexts(p.CalFileNameC);
    for (std::size_t k = 0; k < calFiles.size(); ++k)
        cal_file_names += (k ? "," : "") + calFiles[k];
    std::vector<std::pair<std::string, Value>> attributes;
    const auto attr = [&](const std::string& name, const std::string& value) {
        attributes.emplace_back(name, Value::str(value));
    };
    attr("KELVARA", globalText("KELVARA_VERSION"));
    attr("KELVARA_INSTRUMENT_CONFIG", globalText("INSTRUMENT_CONTEXT"));
    attr("KELVARA_PARAMETERS_FILE_NAME", globalText("PARAMETERS_NAME"));
    attr("CAL_FILE_NAMES", cal_file_names);
    attr("WAVELENGTH_UNITS", "nm");
    attr("LU_UNITS", "count");
    attr("ED_UNITS", "count");
    attr("ES_UNITS", "count");
    attr("RAW_FILE_NAME", raw_file_name);
    const auto tags = elementTexts(p.fulltagC);
    const auto tagValues = elementTexts(p.tagDatC);
    for (std::size_t k = 0; k < tags.size(); ++k)
        attr(tags[k], k < tagValues.size() ? tagValues[k] : std::string());
    attr("PROCESSING_LEVEL", "1a");
    attr("FILE_CREATION_TIME", creationTime(clock));
    return attributes;
}

// Every instrument's passes, each planned beside the last pass of the instrument before it.
void planAllPasses(GroupResult& grouped, const DeferredSource& src) {
    for (std::size_t i = 0, before = 0, limit = 0; i < grouped.instruments.size(); ++i) {
        Grouped& g = grouped.instruments[i];
        const std::size_t frames = src.frames(i);
        planPasses(g, frames, before, limit, src.passesLimit);
        if (g.passes.empty()) continue;
        before = passBytes(g, g.passes.back(), frames);
        limit = passLimit(g, src, i);
    }
}

// Every instrument's vgroup in turn, until the first failure; each instrument's first pass is
// decoded ahead while the one before is written, when it fits.
hdf4::Status writeInstruments(GroupResult& grouped, const QntBinary2AsciiResult& p,
                              hdf4::File& file, const Value& configC, const DeferredSource& src) {
    PassAhead ahead;
    ahead.following = [&](std::size_t i, std::size_t held,
                          std::size_t limit) -> std::unique_ptr<Pass> {
        for (std::size_t n = i + 1; n < grouped.instruments.size(); ++n) {
            const Grouped& g = grouped.instruments[n];
            const std::size_t frames = src.frames(n);
            // An instrument with no frames writes nothing, and one with no binary sensor decodes
            // nothing: the pass is started for the one after.
            const auto k = firstDecoded(g, 0, frames);
            if (!k) continue;
            const std::size_t bytes = passBytes(g, passFrom(g, *k, frames), frames);
            if (held + bytes > std::max(limit, passLimit(g, src, n))) return nullptr;
            return decodeAhead(g, *k, src, n, platform::runtime::workerCount() - 1);
        }
        return nullptr;
    };
    hdf4::Status status;
    for (std::size_t i = 0; i < grouped.instruments.size() && status.ok(); ++i) {
        const InstrumentInfo info{
            elementText(entry(p.InstrumentTypeC, i)), elementText(entry(p.CalFileNameC, i)),
            elementText(entry(p.LoggingModeC, i)), elementText(entry(p.FrameTypeC, i))};
        status = localLevel1b2Vgroup(grouped.instruments[i], info, file, entry(p.GainsC, i),
                                     configC, src, i, ahead);
    }
    return status;
}

// A name the step has not chosen is the empty value.
Value textOrEmpty(const std::string& s) {
    return s.empty() ? Value() : Value(s);
}

Level1aResult level1aStep(const std::string& raw_file_name, const std::string& directory,
                          const InstrumentContext& tables, const FileCreationClock& clock,
                          Level1aTimings* timings) {
    using Clock = std::chrono::steady_clock;
    auto mark = Clock::now();
    const auto lap = [&](double Level1aTimings::*stage) {
        const auto now = Clock::now();
        if (timings) timings->*stage = std::chrono::duration<double>(now - mark).count();
        mark = now;
    };
    Level1aResult result;
    result.raw_directory = directory;
    if (!platform::runtime::isPlainName(raw_file_name)) {
        printLine("master_level1_level1a: not a plain file name: " + raw_file_name);
        result.error = true;
        return result;
    }
    QntBinary2AsciiResult p = qnt_binary2ascii_deferred(raw_file_name, directory, tables);
    lap(&Level1aTimings::parse);
    if (p.status == -1) {
        result.error = true;
        return result;
    }

    const DeferredSource src = deferredSource(p);
    GroupResult grouped = localGroupLevel1aSensors(p, src);
    // The parse's pieces, made and freed on the workers, would otherwise stay beside the passes.
    platform::runtime::releaseFreeHeap();
    lap(&Level1aTimings::group);
    // Frames found but none whole (a file cut short in its first frames): a Level 1a file would
    // hold no instrument, and the next level could not read it.
    bool anyFrame = false;
    for (std::size_t i = 0; i < grouped.instruments.size(); ++i) anyFrame |= src.frames(i) > 0;
    if (!anyFrame) {
        printLine("master_level1_level1a: no instrument has a complete frame in " + raw_file_name +
                  ": no Level 1a file is written");
        result.error = true;
        return result;
    }

    const std::string level1a_file_name = levelfile::level1aName(raw_file_name);
    const Level1aFolders folders = level1aFolders(directory);
    const std::string& level1a_directory = folders.level1a;
    result.fileName = textOrEmpty(level1a_file_name);
    result.directory = textOrEmpty(level1a_directory);

    const fs::path finalPath = fs::path(level1a_directory) / level1a_file_name;
    if (!levelfile::makeLevelFolder(level1a_directory, kWho)) {
        printLine("master_level1_level1a: cannot create hdf file: " + level1a_file_name);
        result.error = true;
        return result;
    }
    // Another raw file of this run already wrote this name (cast.01.raw and cast01.raw both make
    // cast01_L1a.hdf): its output stays.
    if (const std::string earlier = platform::runtime::claimRunOutput(finalPath, raw_file_name);
        !earlier.empty()) {
        printLine("master_level1_level1a: " + level1a_file_name + " was written from " + earlier +
                  " earlier in this run; " + raw_file_name + " is not written over it");
        result.error = true;
        return result;
    }
    hdf4::Result<hdf4::File> file = hdf4::File::create(finalPath);
    if (!file) {
        printLine("master_level1_level1a: cannot create hdf file: " + level1a_file_name);
        const hdf4::Status& why = file.status();
        printLine("master_level1_level1a: " + why.routine() + " failed on " + level1a_file_name +
                  (why.cause().empty() ? "" : ": " + why.cause()));
        result.error = true;
        return result;
    }
    printLine("(Level 1a) Writing HDF File: " + level1a_file_name);
    hdf4::Status status = file->setFileAttributes(fileAttributes(p, raw_file_name, clock));
    planAllPasses(grouped, src);
    if (status.ok()) status = writeInstruments(grouped, p, *file, tables.configC, src);
    if (status.ok()) status = file->commit();
    if (!status.ok()) {
        printLine("master_level1_level1a: cannot write hdf file: " + level1a_file_name + " (" +
                  status.failedText() + ")");
        result.error = true;
        return result;
    }
    lap(&Level1aTimings::write);
    printLine("master_level1_level1a: Level 1a processing complete");
    if (folders.raw) result.raw_directory = moveRawFile(raw_file_name, directory, *folders.raw);
    return result;
}

}  // namespace

Level1aResult master_level1_level1a(const std::string& raw_file_name, const std::string& directory,
                                    const InstrumentContext& tables, const FileCreationClock& clock,
                                    Level1aTimings* timings) {
    try {
        return level1aStep(raw_file_name, directory, tables, clock, timings);
    } catch (const RawFileError& e) {
        // The raw file is read again while its tables are made: changed meanwhile, it fails the
        // step. The Level 1a file being written is abandoned and the raw file stays.
        printLine(std::string("master_level1_level1a: ") + e.what());
        Level1aResult failed;
        failed.raw_directory = directory;
        failed.error = true;
        return failed;
    }
}

namespace {

using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

void registerMasterLevel1Level1a() {
    platform::runtime::registerEntryPoint({
        "master_level1_level1a",
        [](int, const Args& args) -> Results {
            if (args.size() < 12) platform::runtime::indexOutOfRange();
            const InstrumentContext t = level1a::tablesFromArguments(args, 2);
            const auto r = master_level1_level1a(args[0].text(), args[1].text(), t);
            return {Value(r.error ? 1.0 : 0.0), r.fileName, r.directory};
        },
        -1,
        3,
    });
}

NameLists nameListsOf(const Value& v) {
    NameLists out;
    if (v.isCell())
        for (std::size_t i = 0; i < v.numel(); ++i) out.push_back(elementTexts(v.cellAt(i)));
    return out;
}

Value valueOf(const NameLists& lists) {
    std::vector<Value> out;
    for (const auto& l : lists) out.push_back(Value::cellstrRow(l));
    return Value::cellRow(std::move(out));
}

void registerFormSensorList() {
    platform::runtime::registerLocalFunction(
        "master_level1_level1a",
        EntryPoint(
            "localFormSensorList",
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 1, 1);
                return {valueOf(localFormSensorList(nameListsOf(args[0])))};
            },
            1, 1, "master_level1_level1a/localFormSensorList", 582));
}

void registerRemoveSensors() {
    platform::runtime::registerLocalFunction(
        "master_level1_level1a",
        EntryPoint(
            "localRemoveSensors",
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 2, 2);
                return {valueOf(localRemoveSensors(nameListsOf(args[0]), elementTexts(args[1])))};
            },
            2, 1, "master_level1_level1a/localRemoveSensors", 613));
}

void registerGetTime2() {
    platform::runtime::registerLocalFunction(
        "master_level1_level1a", EntryPoint(
                                     "get_time2",
                                     [](int, const Args& args) -> Results {
                                         platform::runtime::checkArgumentCount(args.size(), 2, 2);
                                         return {get_time2(entry(args[0], 0), entry(args[1], 0))};
                                     },
                                     2, 1, "master_level1_level1a/get_time2", 712));
}

void registerAddSystemInf() {
    platform::runtime::registerLocalFunction(
        "master_level1_level1a",
        EntryPoint(
            "localAddSystemInf",
            [](int, const Args& args) -> Results {
                platform::runtime::checkArgumentCount(args.size(), 4, 4);
                std::vector<Value> names, values;
                for (std::size_t k = 0; args[0].isCell() && k < args[0].numel(); ++k)
                    names.push_back(args[0].cellAt(k));
                for (std::size_t k = 0; args[1].isCell() && k < args[1].numel(); ++k)
                    values.push_back(args[1].cellAt(k));
                localAddSystemInf(names, values, args[2], args[3].text());
                return {Value::cellRow(std::move(names)), Value::cellRow(std::move(values))};
            },
            4, 2, "master_level1_level1a/localAddSystemInf", 629));
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void master_level1_level1a() {
    registerMasterLevel1Level1a();
    registerFormSensorList();
    registerRemoveSensors();
    registerGetTime2();
    registerAddSystemInf();
}
}  // namespace entries

}  // namespace kelvara
