#include "parsetdfframe.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "context_io.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/decimal_reader.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"

namespace kelvara {

using namespace calfiles;

using platform::runtime::Value;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The number a byte-count text starts with, if any ("6", " 12", "3 bytes").
std::optional<double> leadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (ec != std::errc() || ptr == text.data() + i) return std::nullopt;
    return v;
}

// A sensor whose byte count is empty, not a number or below 1 carries no bytes.
bool carriesBytes(const std::string& count) {
    const auto v = leadingNumber(count);
    return v && *v >= 1;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes delimiterBytes(const std::string& text, std::size_t sensor) {
    std::string rest;
    for (char c : text)
        if (c != '\'') rest.push_back(c);
    const auto esc = rest.find("\\x");
    if (esc == std::string::npos) return Bytes(rest.begin(), rest.end());
    const int hi = esc + 2 < rest.size() ? hexDigit(rest[esc + 2]) : -1;
    const int lo = esc + 3 < rest.size() ? hexDigit(rest[esc + 3]) : -1;
    if (hi < 0 || lo < 0)
        platform::runtime::error("parsetdfframe: the delimiter \"" + text + "\" of sensor " +
                                 std::to_string(sensor + 1) +
                                 " has \\x without two hexadecimal digits after it");
    return Bytes{static_cast<std::uint8_t>(hi * 16 + lo)};
}

struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

constexpr std::size_t kSearchFailed = static_cast<std::size_t>(-1);

// findDelimiter for a delimiter of one byte `b`. Fields are short: a plain loop beats a library
// call per field.
std::size_t findByte(const std::uint8_t* r, std::size_t n, std::uint8_t b, std::size_t readable) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(b));
    for (; i < n && i + 16 <= readable; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        if (const auto bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, want)))) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
            return at < n ? at + 1 : 0;
        }
    }
#endif
    for (; i < n; ++i)
        if (r[i] == b) return i + 1;
    return 0;
}

// Position (1-based, of its last byte) of the delimiter in r[0..n), 0 when absent, kSearchFailed
// when a partial match reaches the end of the bytes. A partial match restarts one byte after
// where it began; an empty delimiter is never found.
// `readable`: the bytes from r on that may be read (at least n), so that a one-byte delimiter is
// looked for sixteen bytes at a time.
std::size_t findDelimiter(const std::uint8_t* r, std::size_t n, const Bytes& d,
                          std::size_t readable) {
    const std::size_t L = d.size();
    if (L == 0) return 0;
    if (L == 1) return findByte(r, n, d[0], readable);
    // Only where the first byte occurs can a match (or a partial one) begin.
    for (const std::uint8_t* p = r; p < r + n;) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, d[0], static_cast<std::size_t>(r + n - p)));
        if (!p) return 0;
        const auto rest = static_cast<std::size_t>(r + n - p);
        const std::size_t c = std::min(L, rest);
        if (std::memcmp(p, d.data(), c) == 0)
            return c == L ? static_cast<std::size_t>(p - r) + L : kSearchFailed;
        ++p;
    }
    return 0;
}

// Copies n bytes to `out`, a short run as sixteen bytes at once where sixteen may be read
// (`readable`) and the sixteen written are room the caller keeps.
void copyCell(char* out, const std::uint8_t* in, std::size_t n, std::size_t readable) {
#if defined(__SSE2__)
    if (n <= 16 && readable >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        return;
    }
#endif
    std::memcpy(out, in, n);
}

// The cells of one text column packed one after another, in memory that is not zero-filled
// first: a text column is built row by row while the frames are read.
class PackedTexts {
  public:
    void reserveCells(std::size_t cells) {
        ends_ = std::make_unique_for_overwrite<std::size_t[]>(cells);
    }
    // `readable`: the bytes from `bytes` on that may be read (at least n). A short cell is copied
    // as sixteen bytes into the slack kept past the end, which the next cell overwrites.
    void add(const std::uint8_t* bytes, std::size_t n, std::size_t readable) {
        const std::size_t size = size_;
        if (n + kSlack > capacity_ - size) grow(size + n + kSlack);
        copyCell(bytes_.get() + size, bytes, n, readable);
        size_ = size + n;
        ends_[cells_++] = size + n;
        if (n > width_) width_ = n;
    }
    std::size_t cells() const { return cells_; }
    std::size_t width() const { return width_; }
    std::size_t end(std::size_t cell) const { return ends_[cell]; }
    const char* bytes() const { return bytes_.get(); }

  private:
    static constexpr std::size_t kSlack = 16;
    void grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, std::size_t{4096}});
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<std::size_t[]> ends_;
    std::size_t size_ = 0, capacity_ = 0, cells_ = 0, width_ = 0;
};

enum class SensorRole { Plain, Terminator, Datetag, Timetag2 };

SensorRole roleOf(const std::string& name) {
    if (platform::runtime::strcmpi(name, "Terminator")) return SensorRole::Terminator;
    if (platform::runtime::strcmpi(name, "DATETAG")) return SensorRole::Datetag;
    if (platform::runtime::strcmpi(name, "TIMETAG2")) return SensorRole::Timetag2;
    return SensorRole::Plain;
}

// One sensor's part in splitting a frame, looked up once for the definition, not per frame.
struct SensorStep {
    SensorRole role = SensorRole::Plain;
    bool hasBytes = false;
    // Plain: whether the definition has the delimiters around its text; the frame cannot be split
    // when it has not.
    bool splittable = false;
    // Plain: the length of its own delimiter, skipped before its text; the next sensor's
    // delimiter ends the text.
    std::size_t skip = 0;
};

// A sensor with bytes after the header, as a frame's split meets it: its place, its role and,
// for a plain one, the delimiter that ends its text, looked up once for the definition.
struct SplitStep {
    std::size_t sensor = 0;
    SensorRole role = SensorRole::Plain;
    std::size_t skip = 0;
    Bytes next;
    // The next delimiter's only byte, when it has one: looked for sixteen bytes at a time.
    bool oneByte = false;
    std::uint8_t byte = 0;
};

// The split of every frame of a definition: false when no frame can be split (a plain sensor
// with bytes lacks its delimiters or the next one is empty), which no frame's bytes change.
struct SplitPlan {
    bool splittable = true;
    std::vector<SplitStep> steps;
};

SplitPlan splitPlan(const std::vector<SensorStep>& steps, const std::vector<Bytes>& delimiters) {
    SplitPlan plan;
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const SensorStep& step = steps[k];
        if (!step.hasBytes) continue;
        SplitStep s;
        s.sensor = k;
        s.role = step.role;
        s.skip = step.skip;
        if (step.role == SensorRole::Plain) {
            if (!step.splittable || delimiters[k + 1].empty()) {
                plan.splittable = false;
                return plan;
            }
            s.next = delimiters[k + 1];
            s.oneByte = s.next.size() == 1;
            s.byte = s.next.front();
        }
        plan.steps.push_back(s);
    }
    return plan;
}

// Splits frame f into one span per sensor; false when the frame cannot be split or a delimiter
// is missing. A split frame has the same cells written as every other one (the sensors with
// bytes, but the terminator), so the others keep the empty spans they were made with.
bool splitFrame(std::span<const std::uint8_t> data, double start, double end,
                std::size_t headerSize, const SplitPlan& plan, Span* cells) {
    if (!(start >= 1) || !(end >= start - 1) || end > static_cast<double>(data.size()) ||
        !wholePosition(start) || !wholePosition(end) || !plan.splittable)
        return false;
    const std::size_t frameEnd = static_cast<std::size_t>(end);  // 0-based, exclusive
    std::size_t p = static_cast<std::size_t>(start) - 1;
    std::size_t q = frameEnd;
    if (headerSize > q - p) return false;
    cells[0] = {p, headerSize};
    p += headerSize;
    for (const SplitStep& step : plan.steps) {
        // Nearly every sensor of a text frame is a plain one ended by a one-byte delimiter.
        if (step.role == SensorRole::Plain && step.oneByte) [[likely]] {
            p += std::min(step.skip, q - p);
            const std::size_t e = findByte(data.data() + p, q - p, step.byte, data.size() - p);
            if (e == 0) return false;
            cells[step.sensor] = {p, e - 1};
            p += e - 1;
            continue;
        }
        switch (step.role) {
            case SensorRole::Terminator:
                p += std::min<std::size_t>(2, q - p);
                break;
            case SensorRole::Datetag:
                if (p == q) return false;
                if (data[p] == 10) {
                    // The line feed belongs to the line end: the date runs one byte past it.
                    // Only one byte can be borrowed from after the frame.
                    if (q != frameEnd || frameEnd >= data.size()) return false;
                    ++p;
                    ++q;
                }
                if (q - p < 3) return false;
                cells[step.sensor] = {p, 3};
                p += 3;
                break;
            case SensorRole::Timetag2:
                if (q - p < 4) return false;
                cells[step.sensor] = {p, 4};
                p += 4;
                break;
            case SensorRole::Plain: {
                p += std::min(step.skip, q - p);
                const std::size_t e =
                    findDelimiter(data.data() + p, q - p, step.next, data.size() - p);
                if (e == 0 || e == kSearchFailed) return false;
                const std::size_t len = e - step.next.size();
                cells[step.sensor] = {p, len};
                p += len;
                break;
            }
        }
    }
    return true;
}

// What a sensor's column is made of: nothing, numbers ("BU"), a char matrix, the numbers its
// texts read as, or nothing for a text the caller does not read (whose emptiness still counts).
enum class Kind { Empty, Numbers, Text, TextNumbers, Unused };

// What a parse of one instrument's frames needs of its definition, checked once.
struct TdfPlan {
    std::size_t N = 0;
    std::vector<Bytes> delimiters;
    std::vector<SensorStep> steps;
    SplitPlan split;
    std::size_t headerSize = 0;
    std::vector<Kind> kinds;
    bool gps = false;
};

// The definition checked for frames [0, nframes) with `starts` and `ends` positions of them.
TdfPlan planTdf(std::size_t nframes, std::size_t starts, std::size_t ends,
                const std::string& instrument_type, const std::vector<std::string>& sensors,
                const std::vector<std::string>& bytes, const std::vector<std::string>& gains,
                const std::vector<std::string>& data_types, const std::vector<bool>& readAsNumbers,
                const std::vector<bool>& unused) {
    TdfPlan plan;
    const std::size_t N = plan.N = sensors.size();
    if (bytes.size() < std::max<std::size_t>(N, 1))
        platform::runtime::error("parsetdfframe: the definition has " + std::to_string(N) +
                                 " sensors but " + std::to_string(bytes.size()) + " byte counts");
    if (nframes > starts || nframes > ends)
        platform::runtime::error("parsetdfframe: " + std::to_string(nframes) + " frames but " +
                                 std::to_string(starts) + " start and " + std::to_string(ends) +
                                 " end positions");

    std::vector<Bytes>& delimiters = plan.delimiters;
    delimiters.resize(gains.size());
    for (std::size_t k = 0; k < gains.size(); ++k)
        if (!gains[k].empty()) delimiters[k] = delimiterBytes(gains[k], k);
    plan.steps.resize(N);
    for (std::size_t k = 0; k < N; ++k) {
        SensorStep& step = plan.steps[k];
        step.role = roleOf(sensors[k]);
        step.hasBytes = carriesBytes(bytes[k]);
        if (step.role == SensorRole::Terminator) {
            if (k >= delimiters.size()) delimiters.resize(k + 1);
            delimiters[k] = Bytes{13, 10};
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        SensorStep& step = plan.steps[k];
        step.splittable = k < delimiters.size() && k + 1 < N && k + 1 < delimiters.size();
        if (step.splittable) step.skip = delimiters[k].size();
    }
    plan.split = splitPlan(plan.steps, delimiters);
    const auto header = leadingNumber(bytes[0]);
    plan.headerSize =
        header && *header >= 1 ? static_cast<std::size_t>(std::min(*header, 1e15)) : 0;

    // Each column takes its cell of a frame while the frame's bytes are in cache: numbers are
    // decoded at once, texts are packed one after another and laid out as a matrix at the end, and
    // texts read as numbers (TextNumbers) are read at once. An unused text keeps only the rows
    // where it was empty (Unused).
    plan.kinds.assign(N, Kind::Empty);
    for (std::size_t k = 0; k < N; ++k) {
        if (!plan.steps[k].hasBytes) continue;
        if (k >= data_types.size())
            platform::runtime::error("parsetdfframe: the definition has " + std::to_string(N) +
                                     " sensors but " + std::to_string(data_types.size()) +
                                     " data types");
        const std::string type = platform::runtime::upper(data_types[k]);
        const bool used = k >= unused.size() || !unused[k];
        if (type == "BU" && used)
            plan.kinds[k] = Kind::Numbers;
        else if ((type == "AS" || type == "AI" || type == "AF") && !used)
            plan.kinds[k] = Kind::Unused;
        else if (type == "AS" || type == "AI" || type == "AF")
            plan.kinds[k] =
                k < readAsNumbers.size() && readAsNumbers[k] ? Kind::TextNumbers : Kind::Text;
    }
    plan.gps = platform::runtime::strcmpi(instrument_type, "GPS");
    return plan;
}

struct Column {
    Kind kind = Kind::Empty;
    std::vector<double> numbers;
    PackedTexts texts;
    std::vector<double> textNumbers;   // one per cell of a TextNumbers column
    platform::runtime::DecimalReader reader;  // what reads them
    std::vector<std::size_t> missing;  // GPS rows (of the chunk) whose text was empty
};

// The frames are split in chunks on the workers at once; each chunk keeps its own columns,
// which are joined in frame order.
struct Chunk {
    std::vector<Column> columns;
    std::vector<std::size_t> survivors, dropped;  // frame indexes; 1-based frame numbers
};

constexpr std::size_t kChunk = 16384;

// The frames of a parse: their bytes and where each begins and ends.
struct TdfFrames {
    std::span<const std::uint8_t> data;
    std::span<const double> starts, ends;
    std::size_t number = 0;  // the place of the frame at starts[0] among all those parsed
};

// Splits frames [first, first + count) into their cells, which the columns of `chunk` take.
void splitChunk(const TdfPlan& plan, const TdfFrames& frames, std::size_t first, std::size_t count,
                Chunk& chunk) {
    const std::span<const std::uint8_t> binary_data = frames.data;
    const std::span<const double> frame_start_positions = frames.starts;
    const std::span<const double> frame_end_positions = frames.ends;
    const std::size_t N = plan.N;
    const std::vector<Kind>& kinds = plan.kinds;
    const bool gps = plan.gps;
    std::vector<Column>& columns = chunk.columns;
    columns.resize(N);
    for (std::size_t k = 0; k < N; ++k) {
        columns[k].kind = kinds[k];
        if (kinds[k] == Kind::Numbers) columns[k].numbers.reserve(count);
        if (kinds[k] == Kind::TextNumbers) columns[k].textNumbers.reserve(count);
        if (kinds[k] == Kind::Text) columns[k].texts.reserveCells(count);
    }
    std::vector<std::size_t>& survivors = chunk.survivors;
    if (N == 0) {
        for (std::size_t f = first; f < first + count; ++f) survivors.push_back(f + frames.number);
        return;
    }
    survivors.reserve(count);
    std::vector<Span> cells(N);
    // Frames lie far apart in a file of several instruments: the bytes of a frame a few
    // ahead are asked for while this one is split.
    constexpr std::size_t kAhead = 8;
    const auto prefetch = [&](std::size_t f) {
        const double at = frame_start_positions[f];
        if (at >= 1 && at <= static_cast<double>(binary_data.size()))
            __builtin_prefetch(binary_data.data() + static_cast<std::size_t>(at) - 1);
    };
    for (std::size_t f = first; f < first + count; ++f) {
        if (f + kAhead < first + count) prefetch(f + kAhead);
        if (!splitFrame(binary_data, frame_start_positions[f], frame_end_positions[f],
                        plan.headerSize, plan.split, cells.data())) {
            chunk.dropped.push_back(f + frames.number + 1);
            continue;
        }
        const std::size_t row = survivors.size();
        survivors.push_back(f + frames.number);
        for (std::size_t k = 0; k < N; ++k) {
            Column& col = columns[k];
            const Span s = cells[k];
            if (col.kind == Kind::Numbers) {
                double v = s.length == 0 ? std::nan("") : 0.0;
                for (std::size_t i = 0; i < s.length; ++i)
                    v = v * 256.0 + binary_data[s.offset + i];
                col.numbers.push_back(v);
            } else if (col.kind == Kind::Text) {
                if (s.length > 0) {
                    col.texts.add(&binary_data[s.offset], s.length, binary_data.size() - s.offset);
                } else if (gps) {
                    // An empty GPS text stands as one blank, and its row may be left out.
                    static constexpr std::uint8_t kBlank = ' ';
                    col.texts.add(&kBlank, 1, 1);
                    col.missing.push_back(row);
                }
            } else if (col.kind == Kind::TextNumbers) {
                // The blanks that would pad the row in the matrix change no number; an empty
                // GPS text (a blank) is none.
                if (s.length > 0) {
                    col.textNumbers.push_back(col.reader.read(
                        std::string_view(reinterpret_cast<const char*>(&binary_data[s.offset]),
                                         s.length),
                        binary_data.size() - s.offset));
                } else if (gps) {
                    col.textNumbers.push_back(std::numeric_limits<double>::quiet_NaN());
                    col.missing.push_back(row);
                }
            } else if (col.kind == Kind::Unused && s.length == 0 && gps) {
                col.missing.push_back(row);
            }
        }
    }
}

std::vector<Chunk> splitFrames(const TdfPlan& plan, const TdfFrames& frames, std::size_t nframes) {
    std::vector<Chunk> chunks((nframes + kChunk - 1) / kChunk);
    platform::runtime::parallelFor(
        nframes, kChunk, [&](std::size_t first, std::size_t count, std::size_t) {
            splitChunk(plan, frames, first, count, chunks[first / kChunk]);
        });
    return chunks;
}

// The rows every column leaves out: a GPS text missing in some rows (not all) leaves those rows
// out of every column; one missing in every row leaves its column empty (its kind becomes Empty).
struct Failures {
    std::size_t rows = 0;  // the frames split, before the failed ones are left out
    std::vector<bool> failed;
    bool any = false;
};

Failures failedRows(std::vector<Chunk>& chunks, std::vector<Kind>& kinds, bool gps) {
    Failures out;
    for (const Chunk& c : chunks) out.rows += c.survivors.size();
    out.failed.assign(out.rows, false);
    for (std::size_t k = 0; k < kinds.size() && gps; ++k) {
        std::size_t missing = 0;
        for (const Chunk& c : chunks) missing += c.columns[k].missing.size();
        if (missing == 0) continue;
        if (missing < out.rows) {
            std::size_t base = 0;
            for (const Chunk& c : chunks) {
                for (std::size_t r : c.columns[k].missing) out.failed[base + r] = true;
                base += c.survivors.size();
            }
            out.any = true;
        } else {
            for (Chunk& c : chunks) c.columns[k] = Column{};
            kinds[k] = Kind::Empty;
        }
    }
    return out;
}

// The frames left out, 1-based and ascending: those that could not be split and the failed rows.
std::vector<std::size_t> droppedFrames(const std::vector<Chunk>& chunks, const Failures& f) {
    std::vector<std::size_t> dropped;
    for (const Chunk& c : chunks) dropped.insert(dropped.end(), c.dropped.begin(), c.dropped.end());
    std::size_t row = 0;
    for (const Chunk& c : chunks)
        for (std::size_t s : c.survivors)
            if (f.failed[row++]) dropped.push_back(s + 1);
    std::sort(dropped.begin(), dropped.end());
    return dropped;
}

void printDropped(std::size_t dropped, std::size_t nframes) {
    if (dropped > 0)
        platform::runtime::printLine("parsetdfframe: " + std::to_string(dropped) + " of " +
                                     std::to_string(nframes) + " frames dropped");
}

// The chunks' columns joined in frame order into the parse's result (the chunks are emptied as
// they are joined); no console line.
ParseTdfFrameResult joinChunks(TdfPlan plan, std::vector<Chunk> chunks) {
    const std::size_t N = plan.N;
    std::vector<Kind>& kinds = plan.kinds;
    const Failures failures = failedRows(chunks, kinds, plan.gps);
    const std::vector<bool>& failed = failures.failed;
    const bool anyFailed = failures.any;
    const std::size_t nrows = failures.rows;

    std::vector<Value> entries(N);
    std::vector<std::optional<std::vector<double>>> numbersOf(N);
    // Column by column on the workers at once: each joins only its own cells of the chunks.
    const auto joinColumn = [&](std::size_t k) {
        if (kinds[k] == Kind::Numbers) {
            std::vector<double> numbers;
            numbers.reserve(nrows);
            std::size_t r = 0;
            for (Chunk& c : chunks) {
                const std::vector<double>& v = c.columns[k].numbers;
                if (!anyFailed) {
                    numbers.insert(numbers.end(), v.begin(), v.end());
                } else {
                    for (double x : v)
                        if (!failed[r++]) numbers.push_back(x);
                }
                c.columns[k] = Column{};
            }
            entries[k] = Value::column(std::move(numbers));
        } else if (kinds[k] == Kind::Text || kinds[k] == Kind::TextNumbers) {
            const bool read = kinds[k] == Kind::TextNumbers;
            // Rows of a text column line up with the table's rows only where rows can fail (GPS).
            // Per chunk: its first cell and the matrix row its first kept cell goes to.
            std::vector<std::size_t> firstCell(chunks.size() + 1, 0),
                firstRow(chunks.size() + 1, 0);
            std::size_t width = 0;
            for (std::size_t c = 0; c < chunks.size(); ++c) {
                const Column& col = chunks[c].columns[k];
                width = std::max(width, col.texts.width());
                const std::size_t cells = read ? col.textNumbers.size() : col.texts.cells();
                std::size_t kept = cells;
                if (anyFailed)
                    for (std::size_t r = 0; r < cells; ++r)
                        kept -= failed[firstCell[c] + r] ? 1 : 0;
                firstCell[c + 1] = firstCell[c] + cells;
                firstRow[c + 1] = firstRow[c] + kept;
            }
            const std::size_t nr = firstRow.back();
            if (nr > 0 && read) {
                std::vector<double>& numbers = numbersOf[k].emplace();
                numbers.reserve(nr);
                for (std::size_t c = 0; c < chunks.size(); ++c) {
                    std::vector<double>& v = chunks[c].columns[k].textNumbers;
                    if (!anyFailed) {
                        numbers.insert(numbers.end(), v.begin(), v.end());
                    } else {
                        for (std::size_t r = 0; r < v.size(); ++r)
                            if (!failed[firstCell[c] + r]) numbers.push_back(v[r]);
                    }
                    v = {};
                }
            }
            if (nr > 0 && !read) {
                Value m = Value::zeros(nr, width, platform::runtime::ClassId::Char);
                char* chars = m.mutableChars().data();
                platform::runtime::parallelFor(
                    chunks.size(), 1, [&](std::size_t c, std::size_t, std::size_t) {
                        const PackedTexts& texts = chunks[c].columns[k].texts;
                        std::size_t begin = 0, out = firstRow[c];
                        for (std::size_t r = 0; r < texts.cells(); ++r) {
                            const std::size_t end = texts.end(r);
                            if (!anyFailed || !failed[firstCell[c] + r]) {
                                const char* src = texts.bytes() + begin;
                                char* dst = chars + out;
                                const std::size_t len = end - begin;
                                std::size_t i = 0;
                                for (; i < len; ++i) dst[i * nr] = src[i];
                                for (; i < width; ++i) dst[i * nr] = ' ';
                                ++out;
                            }
                            begin = end;
                        }
                    });
                entries[k] = std::move(m);
            }
            for (Chunk& c : chunks) c.columns[k] = Column{};
        }
    };
    platform::runtime::parallelFor(N, 1, [&](std::size_t first, std::size_t count, std::size_t) {
        for (std::size_t k = first; k < first + count; ++k) joinColumn(k);
    });

    ParseTdfFrameResult result;
    result.return_data = Value::cellRow(std::move(entries));
    result.textNumbers = std::move(numbersOf);
    result.droppedFrames = droppedFrames(chunks, failures);
    return result;
}

}  // namespace

ParseTdfFrameResult parsetdfframe(
    std::span<const std::uint8_t> binary_data, std::size_t nframes,
    std::span<const double> frame_start_positions, std::span<const double> frame_end_positions,
    const std::string& instrument_type, const std::vector<std::string>& sensors,
    const std::vector<std::string>& bytes, const std::vector<std::string>& gains,
    const std::vector<std::string>& data_types, const std::vector<bool>& readAsNumbers,
    const std::vector<bool>& unused) {
    TdfPlan plan =
        planTdf(nframes, frame_start_positions.size(), frame_end_positions.size(), instrument_type,
                sensors, bytes, gains, data_types, readAsNumbers, unused);
    const TdfFrames frames{binary_data, frame_start_positions, frame_end_positions};
    std::vector<Chunk> chunks = splitFrames(plan, frames, nframes);
    ParseTdfFrameResult result = joinChunks(std::move(plan), std::move(chunks));
    printDropped(result.droppedFrames.size(), nframes);
    return result;
}

struct TdfFrameRuns::State {
    TdfPlan plan;
    std::mutex mutex;                   // guards runs
    std::map<std::size_t, Chunk> runs;  // each run's cells, by its first frame
};

TdfFrameRuns::TdfFrameRuns(std::size_t nframes, const std::string& instrument_type,
                           const std::vector<std::string>& sensors,
                           const std::vector<std::string>& bytes,
                           const std::vector<std::string>& gains,
                           const std::vector<std::string>& data_types,
                           const std::vector<bool>& readAsNumbers, const std::vector<bool>& unused)
    : nframes_(nframes),
      state_(new State{planTdf(nframes, nframes, nframes, instrument_type, sensors, bytes, gains,
                               data_types, readAsNumbers, unused),
                       {},
                       {}}) {}

TdfFrameRuns::~TdfFrameRuns() = default;

void TdfFrameRuns::split(std::span<const std::uint8_t> data, std::size_t first,
                         std::span<const double> starts, std::span<const double> ends) {
    if (starts.size() != ends.size() || first + starts.size() > nframes_)
        platform::runtime::error("parsetdfframe: frames " + std::to_string(first + 1) + " to " +
                                 std::to_string(first + starts.size()) + " of " +
                                 std::to_string(nframes_) + " with " + std::to_string(ends.size()) +
                                 " end positions");
    Chunk chunk;
    splitChunk(state_->plan, {data, starts, ends, first}, 0, starts.size(), chunk);
    const std::lock_guard lock(state_->mutex);
    state_->runs[first] = std::move(chunk);
}

ParseTdfFrameResult TdfFrameRuns::result() {
    std::vector<Chunk> chunks;
    std::size_t covered = 0;
    for (auto& [first, chunk] : state_->runs) {
        if (first != covered) break;
        covered += chunk.survivors.size() + chunk.dropped.size();
        chunks.push_back(std::move(chunk));
    }
    if (covered != nframes_)
        platform::runtime::error("parsetdfframe: the runs split cover " + std::to_string(covered) +
                                 " of " + std::to_string(nframes_) + " frames");
    state_->runs.clear();
    ParseTdfFrameResult result = joinChunks(state_->plan, std::move(chunks));
    printDropped(result.droppedFrames.size(), nframes_);
    return result;
}

namespace {

using platform::runtime::Args;
using platform::runtime::Results;

void registerParseTdfFrame() {
    platform::runtime::registerEntryPoint({
        "parsetdfframe",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 9, 9);
            const auto data = bytesOf(a[0]);
            const double nf = a[1].isEmpty() ? 0 : a[1].number(0);
            const auto starts = numbersOf(a[2]);
            const auto ends = numbersOf(a[3]);
            return {parsetdfframe(data, nf > 0 ? static_cast<std::size_t>(nf) : 0, starts, ends,
                                  textOf(a[4]), textsOf(a[5]), textsOf(a[6]), textsOf(a[7]),
                                  textsOf(a[8]))
                        .return_data};
        },
        9,
        1,
        "parsetdfframe",
        13,
    });
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void parsetdfframe() {
    registerParseTdfFrame();
}
}  // namespace entries

}  // namespace kelvara
