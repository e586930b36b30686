/*
 * Turns the samples of one sensor into the text rows of an export and handles the file around
 * them. Series are read from runtime structs by composed field names, their tag pairs become
 * serial dates, and those give both the start and end globals and the time columns. An export is
 * opened with openExport, filled by writeRows and finished with keepExport; a failure on that path
 * prints a console line and comes back as nullptr or false. The surface distance helpers read the
 * globals LS_DIST_SURF and Sensor, so these must be set before the helpers are called.
 */
#include "kelvara/level2s/level2s_export_rows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "kelvara/export/set_seabass_headers.h"
#include "kelvara/level2s/generatedecimalhour.h"
#include "kelvara/level2s/localExtractWavelengths.h"
#include "kelvara/level2s/set_seabass_endtime.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::level2s_export {

using platform::runtime::Value;

const std::vector<std::string> kAncillarySensors = {"T",   "FLUOR",    "COND",     "TRANS",
                                                    "PAR", "ABS_TILT", "VELOCITY", "NTR_CONC"};

// The three lists grow together, so index k means the same stream in each. A stream without a
// units field still gets a default Value, which keeps the lists equally long. Column order follows
// kAncillarySensors, not the field order of the record.
void gatherAncillary(const Value& record, const std::string& suffix, AncillaryLists& lists) {
    if (!record.isStruct()) return;
    for (const std::string& name : kAncillarySensors) {
        if (!record.hasField("data" + name + suffix)) continue;
        lists.fields.push_back(name + "_");
        lists.units.push_back(record.hasField("units" + name + suffix)
                                  ? record.field("units" + name + suffix)
                                  : Value());
        lists.data.push_back(record.field("data" + name + suffix));
    }
}

OpticalSeries fetchOpticalSeries(const Value& Instrument, const std::string& name, bool withDepth) {
    OpticalSeries s;
    s.datetag = Instrument.field("datetag" + name);
    s.timetag2 = Instrument.field("timetag2" + name);
    if (withDepth) s.depth = Instrument.field("depth" + name);
    Value fieldList = Instrument.field("fields" + name);
    // A one-element cell is unwrapped to its content before headerText reads it; other shapes go
    // through as they are.
    if (fieldList.isCell() && fieldList.numel() == 1) fieldList = fieldList.cellAt(0);
    s.wlens = localExtractWavelengths(headerText(fieldList));
    s.units = Instrument.field("units" + name);
    s.data = Instrument.field("data" + name);
    const auto time = s.timetag2.numbers();
    const auto date = s.datetag.numbers();
    // The check must come before back(), which is undefined on an empty vector.
    if (time.empty() || date.empty()) platform::runtime::indexOutOfRange();
    set_seabass_endtime(time.back(), date.back());
    return s;
}

std::vector<Value> listElements(const Value& list) {
    std::vector<Value> out;
    // Anything but a cell gives an empty list, so a single bare text is not taken as a list of
    // one.
    if (list.isCell())
        for (std::size_t k = 0; k < list.numel(); ++k) out.push_back(list.cellAt(k));
    return out;
}

std::vector<std::string> listNames(const Value& list) {
    std::vector<std::string> out;
    for (const Value& v : listElements(list)) out.push_back(headerText(v));
    return out;
}

// Needs n to be at most the length of the series, because the copy runs to begin() + n without a
// check; serialDates passes the shorter of its two lengths.
Value firstSamples(const Value& series, std::size_t n) {
    const auto v = series.numbers();
    return Value::column(std::vector<double>(v.begin(), v.begin() + static_cast<long>(n)));
}

bool hasStream(const Value& record, const std::string& field) {
    return record.isStruct() && record.hasField(field);
}

namespace {

// NaN stands for "no distance" here, and callers test with isfinite, so an infinite global is
// treated as missing too.
double lsDistance() {
    const Value& distance = platform::runtime::getGlobal("LS_DIST_SURF");
    return distance.isNumberLike() && !distance.isEmpty() ? distance.number(0) : NAN;
}

}  // namespace

Value surfaceDepths(std::size_t n) {
    return Value::row(std::vector<double>(n, lsDistance()));
}

void reportSurfaceDistance(const std::string& who, const std::string& fileName,
                           const std::string& writtenAs) {
    if (std::isfinite(lsDistance())) return;
    platform::runtime::printLine(who + ": LS_DIST_SURF holds no surface distance (the " +
                                 "instrument context gives none for its LU sensor); the depths " +
                                 "of " + fileName + " are written as " + writtenAs);
}

bool seabassLacksSurfaceDistance(const std::string& who, const std::string& fileName) {
    if (std::isfinite(lsDistance())) return false;
    platform::runtime::printLine(who + ": LS_DIST_SURF holds no surface distance (the " +
                                 "instrument context gives none for its LU sensor), so " +
                                 fileName + " is not written: its depths would be missing");
    return true;
}

// Walks the Sensor struct array and lets the first matching name decide. If that entry has no
// finite distance the result is 0, and later entries with the same name are not tried.
double sensorSurfaceDistance(const std::string& name) {
    const Value& sensors = platform::runtime::getGlobal("Sensor");
    if (!sensors.isStruct() || !sensors.hasField("name") || !sensors.hasField("distanceSurface"))
        return 0;
    for (std::size_t m = 0; m < sensors.numel(); ++m) {
        if (!platform::runtime::strcmpiText(headerText(sensors.field("name", m)), name)) continue;
        const Value& d = sensors.field("distanceSurface", m);
        return d.isNumberLike() && !d.isEmpty() && std::isfinite(d.number(0)) ? d.number(0) : 0;
    }
    return 0;
}

bool isProfileType(const std::string& sensor_type) {
    return platform::runtime::strcmpi(sensor_type, std::string("PRO"));
}

std::vector<std::string> unitTexts(const Value& units) {
    // The cell test comes first, so an empty cell gives an empty list from a loop that does not
    // run, while elements of a filled cell keep their positions.
    if (units.isCell()) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < units.numel(); ++k) out.push_back(headerText(units.cellAt(k)));
        return out;
    }
    if (units.isEmpty()) return {};
    return {headerText(units)};
}

Value channelUnits(const Value& units, std::size_t n) {
    const std::vector<std::string> texts = unitTexts(units);
    std::vector<std::string> out;
    out.reserve(n);
    // With units {a, b} and n = 4 the result is a, b, b, b: min(k, 1) holds the index at the last
    // text.
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(texts.empty() ? std::string() : texts[std::min(k, texts.size() - 1)]);
    return Value::cellstrRow(out);
}

std::string ancillaryUnit(const Value& units) {
    const auto texts = unitTexts(units);
    // Raises the error before front() is reached, which needs at least one text.
    if (texts.empty()) platform::runtime::indexOutOfRange();
    return texts.front() == "'C'" ? "degreesC" : texts.front();
}

std::string withoutQuotes(std::string text) {
    std::erase(text, '\'');
    return text;
}

namespace {

// `v` as "%0<width>d" prints it; a number of up to `width` digits without the formatter, which
// costs more than the rest of a row.
void appendPadded(std::string& out, int v, int width) {
    // Sixteen bytes hold the longest int, "-2147483648" with its terminator, at the widths 2 and 4
    // used here.
    char b[16];
    // The limit is 100 for width 2 and 10000 otherwise, which matches the digits available at the
    // two widths the callers pass.
    if (v >= 0 && width <= 4 && v < (width == 2 ? 100 : 10000)) {
        // Fills from the right and pads with zeros on its own: v = 7 at width 2 puts '7' in b[1],
        // then v is 0 and b[0] becomes '0', giving "07".
        for (int k = width - 1; k >= 0; --k, v /= 10) b[k] = static_cast<char>('0' + v % 10);
        out.append(b, static_cast<std::size_t>(width));
        return;
    }
    const int n = std::snprintf(b, sizeof b, "%0*d", width, v);
    // snprintf returns a negative count on an encoding error; the max turns that into appending
    // nothing.
    out.append(b, static_cast<std::size_t>(std::max(n, 0)));
}

}  // namespace

std::string SampleTime::dateDigits() const {
    std::string out;
    appendPadded(out, year, 4);
    appendPadded(out, month, 2);
    appendPadded(out, day, 2);
    return out;
}

std::string SampleTime::clockText() const {
    std::string out;
    appendPadded(out, hour, 2);
    out += ':';
    appendPadded(out, minute, 2);
    out += ':';
    appendPadded(out, second, 2);
    return out;
}

// Leaves t untouched when it returns false, so callers must not read it then.
bool calendarTime(double serialDate, SampleTime& t) {
    const platform::runtime::DateVec v = platform::runtime::datevec(serialDate);
    // Written as a negated range because comparisons with NaN are false, so a NaN year fails here.
    // The upper bound keeps dateDigits at four year digits.
    if (!(v.year >= 0 && v.year <= 9999)) return false;  // no date (NaN), or none to print
    // Seconds are cut, not rounded: 59.9 becomes 59, so rounding cannot produce a clock text
    // ending in 60.
    t = {static_cast<int>(v.year),   static_cast<int>(v.month),
         static_cast<int>(v.day),    static_cast<int>(v.hour),
         static_cast<int>(v.minute), static_cast<int>(std::floor(v.second))};
    return true;
}

std::vector<double> serialDates(const Value& timetag2, const Value& datetag) {
    const std::size_t n = std::min(timetag2.numel(), datetag.numel());
    // Both series are cut to the shorter length first, so sample i of one is paired with sample i
    // of the other.
    const Value serial = generateserialdate(firstSamples(timetag2, n), firstSamples(datetag, n));
    return {serial.numbers().begin(), serial.numbers().end()};
}

void setSeabassTimes(const std::vector<double>& serialDates, std::size_t rows,
                     const std::string& failureLine) {
    const std::size_t n = std::min(rows, serialDates.size());
    std::optional<SampleTime> first, last;
    // First and last are meant in row order, not by comparing times. For dates {NaN, d1, d2} the
    // start is d1 and the end d2, since undated samples are passed over just as writeRows passes
    // over them.
    for (std::size_t i = 0; i < n; ++i) {
        SampleTime t;
        if (!calendarTime(serialDates[i], t)) continue;
        if (!first) first = t;
        last = t;
    }
    // Writes "NA" instead of leaving the globals alone, so no range from an earlier file stays
    // behind.
    const auto set = [](const std::string& prefix, const std::optional<SampleTime>& t) {
        platform::runtime::setGlobal(prefix + "_DATE", Value(t ? t->dateDigits() : "NA"));
        platform::runtime::setGlobal(prefix + "_TIME", Value(t ? t->clockText() : "NA"));
    };
    set("SBASS_START", first);
    set("SBASS_END", last);
    if (!first && !failureLine.empty()) platform::runtime::printLine(failureLine);
}

namespace {

// The product m * 5^precision can need 74 bits, more than a 64-bit integer holds. The
// __extension__ mark keeps pedantic builds from warning about the non-standard type.
__extension__ using Wide = unsigned __int128;

// The digits of a finite |v| below 1e10 with 0 to 9 decimals, as "%.*f" writes them: v is
// m * 2^e exactly, so v * 10^precision is m * 5^precision (below 2^74) over a power of two,
// rounded to the nearest integer with ties to even, which is printf's rounding of the exact
// value. The tables' numbers take this path; std::to_chars, which gives the same digits for any
// double, costs several times more for each.
char* smallFixed(char* p, double v, int precision) {
    static constexpr std::uint64_t kPow10[] = {
        1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    // Zero and subnormals have a biased exponent of 0: no implicit leading bit and a fixed
    // exponent of -1074. Other values get the implicit bit, and 1075 is the bias 1023 plus the 52
    // fraction bits.
    int e = -1074;
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    static constexpr std::uint64_t kPow5[] = {1,    5,     25,    125,    625,
                                              3125, 15625, 78125, 390625, 1953125};
    // For v = 2.5 and precision 1, m is 1.25 * 2^52 and e is -51, so n = 6.25 * 2^52 and k = 50,
    // which gives q = 25 and the text "2.5".
    const Wide n = static_cast<Wide>(m) * kPow5[precision];
    // v * 10^precision = n / 2^k, below 1e19, so the rounded integer fits 64 bits; below 1e10
    // the exponent leaves k at least 10.
    const int k = -(e + precision);
    std::uint64_t q = 0;
    // Shifting a 128-bit value by 128 or more is undefined, hence the guard.
    if (k < 128) {
        const Wide whole = n >> k;
        const Wide rest = n - (whole << k);
        const Wide half = static_cast<Wide>(1) << (k - 1);
        q = static_cast<std::uint64_t>(whole);
        // A tie goes to the even neighbour: with precision 0, 2.5 gives 2 and 3.5 gives 4.
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }  // else far below half a unit of the last digit: zero
    // The sign is taken from the bit, not from v < 0, so -0.0 and small negatives that round to
    // zero keep their minus, as with printf.
    if (bits >> 63) *p++ = '-';
    const std::uint64_t unit = kPow10[precision];
    p = std::to_chars(p, p + 20, q / unit).ptr;
    if (precision > 0) {
        *p++ = '.';
        // Two digits at a time from the last.
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        auto fraction = static_cast<std::uint32_t>(q % unit);
        int left = precision;
        // For q = 3050 and precision 3 the fraction is 50: the loop writes "50" into the last two
        // places, and the single place left gets '0', giving "3.050". Leading zeros of the
        // fraction are kept this way.
        for (; left >= 2; left -= 2) {
            const std::uint32_t pair = 2 * (fraction % 100);
            fraction /= 100;
            p[left - 2] = kPairs[pair];
            p[left - 1] = kPairs[pair + 1];
        }
        if (left == 1) p[0] = static_cast<char>('0' + fraction);
        p += precision;
    }
    return p;
}

}  // namespace

// NaN and infinities must be handled first, because smallFixed reads the exponent bits as those of
// a finite number.
void appendFixed(std::string& out, double v, int precision) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Inf" : "Inf";
        return;
    }
    if (precision >= 0 && precision <= 9 && std::fabs(v) < 1e10) {
        char b[40];
        out.append(b, smallFixed(b, v, precision));
        return;
    }
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals.
    char b[400];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, precision);
    out.append(b, r.ptr);
}

// The error_code overloads report failure through ec instead of throwing, and ec is dropped here
// on purpose of the later open, where openExport prints the reason.
void ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
}

std::unique_ptr<ExportFile> openExport(const std::filesystem::path& folder,
                                       const std::string& fileName,
                                       const std::string& openFailure) {
    // Checked before the join, since operator/ drops the folder when its right side is an absolute
    // path.
    if (!platform::runtime::isPlainName(fileName)) {
        platform::runtime::printLine(openFailure + " \"" + fileName +
                                     "\" is not a plain file name.");
        return nullptr;
    }
    // A RuntimeError from the constructor becomes a console line and nullptr; other exceptions
    // pass through to the caller.
    try {
        return std::make_unique<ExportFile>(folder / fileName);
    } catch (const platform::runtime::RuntimeError& e) {
        platform::runtime::printLine(openFailure + " " + e.message());
        return nullptr;
    }
}

void reportRow(const ExportFile& file, std::size_t rowNumber, const std::string& who) {
    platform::runtime::printLine(who + ": Unable to write row " + std::to_string(rowNumber) +
                                 " of " + file.target().string() + "; the file is not written.");
}

bool rowWritten(ExportFile& file, const std::string& row, std::size_t rowNumber,
                const std::string& who) {
    file.stream().write(row.data(), static_cast<std::streamsize>(row.size()));
    if (file.stream().good()) return true;
    reportRow(file, rowNumber, who);
    return false;
}

void dateAndClock(std::string& row, const SampleTime& t, std::size_t, const void*) {
    row += t.dateDigits();
    row += ',';
    row += t.clockText();
}

// The context must point to a GeneratedecimalhourResult, as the cast is unchecked, and i indexes
// the original samples, not the rows written so far.
void dayAndHour(std::string& row, const SampleTime& t, std::size_t i, const void* context) {
    const auto& hours = *static_cast<const GeneratedecimalhourResult*>(context);
    row += t.dateDigits();
    row += '\t';
    std::string day;
    appendFixed(day, hours.dataDay.number(i), 0);
    // Right-aligns the day in three places, so day 7 is written as two spaces and "7".
    if (day.size() < 3) row.append(3 - day.size(), ' ');
    row += day;
    row += '\t';
    appendFixed(row, hours.decHour.number(i), 8);
}

bool writeRows(ExportFile& file, const std::vector<double>& serialDates, const Value& depth,
               const std::vector<Value>& ancillary, const Value& optical_data,
               const RowStyle& style, const std::string& who) {
    const std::size_t rows = optical_data.rows();
    const std::size_t channels = optical_data.isEmpty() ? 0 : optical_data.cols();
    const auto data = optical_data.numbers();
    std::string row;
    for (std::size_t i = 0; i < rows; ++i) {
        // Too few dates is a failure, unlike an undated sample, which is skipped below. Row
        // numbers in messages count samples from 1, skipped ones included.
        if (i >= serialDates.size()) {
            reportRow(file, i + 1, who);
            return false;
        }
        SampleTime t;
        if (!calendarTime(serialDates[i], t)) continue;  // a sample without a date has no row
        // One string is reused for the whole table, so its capacity carries over from row to row.
        row.clear();
        style.timeColumns(row, t, i, style.context);
        double v;
        if (!depth.isEmpty()) {
            if (!elementAt(depth, i, v)) {
                reportRow(file, i + 1, who);
                return false;
            }
            row += style.separator;
            appendFixed(row, style.depthValue(v), 2);
        }
        for (const Value& series : ancillary) {
            if (!elementAt(series, i, v)) {
                reportRow(file, i + 1, who);
                return false;
            }
            row += style.separator;
            appendFixed(row, style.ancillaryValue(v), 8);
        }
        for (std::size_t j = 0; j < channels; ++j) {
            row += style.separator;
            // Values are stored column by column: with 3 rows, sample i = 1 of channel j = 2 is
            // element 1 + 2 * 3 = 7.
            appendFixed(row, style.opticalValue(data[i + j * rows]), 8);
        }
        row += '\n';
        if (!rowWritten(file, row, i + 1, who)) return false;
    }
    return true;
}

void registerExportEntries(const std::string& driverName, int driverLine, ExportDriver driver,
                           const std::string& writerName, int writerLine, ExportFileWriter writer) {
    using platform::runtime::Args;
    using platform::runtime::Results;
    using platform::runtime::textOf;
    const std::string module = "masterlevel2merging";
    // The lambdas capture plain function pointers by value, so the entries do not depend on this
    // call's arguments staying alive. The driver's failure count is discarded and the entry
    // returns no results.
    platform::runtime::registerLocalFunction(
        module, {driverName,
                 [driver](int, const Args& a) -> Results {
                     platform::runtime::checkArgumentCount(a.size(), 6, 6);
                     (void)driver(textOf(a[0]), textOf(a[1]), a[2], a[3], a[4], a[5], systemClock);
                     return {};
                 },
                 6, 0, module + "/" + driverName, driverLine});
    platform::runtime::registerLocalFunction(
        module, {writerName,
                 [writer](int, const Args& a) -> Results {
                     // The count must be checked before a[0] to a[14] are read. The arguments fill
                     // ExportTable by position, so their order has to match its member order.
                     platform::runtime::checkArgumentCount(a.size(), 15, 15);
                     (void)writer({textOf(a[0]),
                                   textOf(a[1]),
                                   textOf(a[2]),
                                   a[3],
                                   a[4],
                                   a[5],
                                   a[6],
                                   a[7],
                                   a[8],
                                   a[9],
                                   a[10],
                                   {listNames(a[11]), listElements(a[12]), listElements(a[13])},
                                   textOf(a[14])},
                                  systemClock);
                     return {};
                 },
                 15, 0, module + "/" + writerName, writerLine});
}

// The last step of an export, to be called once the rows are written. If the file gives no error
// text, a general line naming the target is printed instead.
bool keepExport(ExportFile& file, const std::string& who) {
    if (file.keep()) return true;
    const std::string& why = file.errorText();
    platform::runtime::printLine(
        who + ": " + (why.empty() ? "Unable to write file " + file.target().string() + "." : why));
    return false;
}

}  // namespace kelvara::level2s_export
