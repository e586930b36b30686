// Arbitrary definitions and bytes for both frame decoders. The input's first bytes describe the
// fields (type, byte count, delimiter, role, and whether a text is read as numbers or not read),
// the rest is the raw data. Only the specified error (a bad "\x" delimiter escape) may be raised.
// The ways the Level 1a step decodes the same frames must agree with the whole decode: binary
// fields one at a time from the record layout, text read as numbers, texts nobody reads, and
// text frames split run by run from copies of just their bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/fuzz_values.h"

namespace {

using platform::runtime::Value;
using Bytes = std::span<const std::uint8_t>;

using fuzz_values::mustHold;

// Each binary field decoded alone from the layout, as numbers and (where it fits) as words.
void checkFieldByField(Bytes raw, const std::vector<double>& starts,
                       const std::vector<std::string>& bytes, const std::vector<std::string>& types,
                       std::size_t nSensors, std::size_t recordLength,
                       const kelvara::TransDatResult& whole) {
    const auto layout = kelvara::trans_dat_layout(bytes, types, nSensors, recordLength);
    const auto unplaced = kelvara::trans_dat_unplaced(raw.size(), starts, layout);
    mustHold(unplaced == whole.droppedFrames);
    const std::vector<double> kept = kelvara::withoutDropped(starts, unplaced);
    if (kept.empty()) return;
    for (const kelvara::TransDatField& f : layout.fields) {
        const Value& expected = whole.datC.cellAt(f.entry);
        if (f.kind == kelvara::TransDatKind::None) continue;
        if (f.kind == kelvara::TransDatKind::Text) {
            mustHold(fuzz_values::same(kelvara::trans_dat_text(raw, kept, f), expected));
            continue;
        }
        std::vector<double> numbers(kept.size());
        double* out = numbers.data();
        kelvara::trans_dat_numbers(raw, kept, {&f, 1}, {&out, 1});
        mustHold(fuzz_values::same(Value::column(numbers), expected));
        if (!kelvara::trans_dat_word_field(f)) continue;
        std::vector<std::uint32_t> words(kept.size());
        std::uint32_t* wordsOut = words.data();
        kelvara::trans_dat_words(raw, kept, {&f, 1}, {&wordsOut, 1});
        for (std::size_t r = 0; r < words.size(); ++r)
            mustHold(static_cast<double>(words[r]) == numbers[r]);
    }
}

bool textType(const std::string& type) {
    const std::string t = platform::runtime::upper(type);
    return t == "AS" || t == "AI" || t == "AF";
}

// `read`: the parse with texts read as numbers and texts not read; `plain`: without either.
void checkReadAsNumbers(const kelvara::ParseTdfFrameResult& plain,
                        const kelvara::ParseTdfFrameResult& read,
                        const std::vector<bool>& asNumbers, const std::vector<bool>& unused) {
    mustHold(read.droppedFrames == plain.droppedFrames);
    const Value& a = plain.return_data;
    const Value& b = read.return_data;
    mustHold(a.isCell() && b.isCell() && a.numel() == b.numel());
    for (std::size_t k = 0; k < a.numel(); ++k) {
        if (k < unused.size() && unused[k]) continue;
        const bool numbers =
            k < asNumbers.size() && asNumbers[k] && a.cellAt(k).isChar() && !a.cellAt(k).isEmpty();
        if (!numbers) {
            mustHold(fuzz_values::same(a.cellAt(k), b.cellAt(k)));
            continue;
        }
        // The number of every row of the matrix, which the blanks padding it do not change.
        const Value& matrix = a.cellAt(k);
        mustHold(b.cellAt(k).isEmpty() && k < read.textNumbers.size() &&
                 read.textNumbers[k].has_value());
        const std::vector<double>& got = *read.textNumbers[k];
        mustHold(got.size() == matrix.rows());
        for (std::size_t r = 0; r < got.size(); ++r)
            mustHold(fuzz_values::sameNumber(
                got[r], platform::runtime::str2double(fuzz_values::rowText(matrix, r))));
    }
}

// The frames split in runs, each from a copy of just the bytes its frames span and the byte after
// the last (which a date stamp may take), as a reading of the raw file window by window gives
// them; the runs handed over last first.
kelvara::ParseTdfFrameResult splitInRuns(Bytes raw, const std::vector<double>& starts,
                                         const std::vector<double>& ends,
                                         const std::vector<std::size_t>& cuts,
                                         kelvara::TdfFrameRuns& runs) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t c : cuts)
        if (c > bounds.back() && c < starts.size()) bounds.push_back(c);
    bounds.push_back(starts.size());
    for (std::size_t b = bounds.size() - 1; b-- > 0;) {
        const std::size_t first = bounds[b], last = bounds[b + 1];
        // The window: from the first byte of its frames that lie in the data to the byte after
        // their last.
        std::size_t lo = raw.size(), hi = 0;
        for (std::size_t f = first; f < last; ++f)
            if (starts[f] >= 1 && ends[f] >= starts[f] - 1 &&
                ends[f] <= static_cast<double>(raw.size())) {
                lo = std::min(lo, static_cast<std::size_t>(starts[f]) - 1);
                hi = std::max(hi, std::min(raw.size(), static_cast<std::size_t>(ends[f]) + 1));
            }
        if (lo > hi) lo = hi = 0;
        const std::vector<std::uint8_t> window(raw.begin() + static_cast<std::ptrdiff_t>(lo),
                                               raw.begin() + static_cast<std::ptrdiff_t>(hi));
        std::vector<double> s(starts.begin() + static_cast<std::ptrdiff_t>(first),
                              starts.begin() + static_cast<std::ptrdiff_t>(last));
        std::vector<double> e(ends.begin() + static_cast<std::ptrdiff_t>(first),
                              ends.begin() + static_cast<std::ptrdiff_t>(last));
        for (std::size_t f = 0; f < s.size(); ++f) {
            s[f] -= static_cast<double>(lo);
            e[f] -= static_cast<double>(lo);
        }
        runs.split(window, first, s, e);
    }
    return runs.result();
}

void checkSame(const kelvara::ParseTdfFrameResult& a, const kelvara::ParseTdfFrameResult& b) {
    mustHold(a.droppedFrames == b.droppedFrames);
    mustHold(fuzz_values::same(a.return_data, b.return_data));
    mustHold(a.textNumbers.size() == b.textNumbers.size());
    for (std::size_t k = 0; k < a.textNumbers.size(); ++k) {
        mustHold(a.textNumbers[k].has_value() == b.textNumbers[k].has_value());
        if (a.textNumbers[k])
            mustHold(fuzz_values::sameNumbers(*a.textNumbers[k], *b.textNumbers[k]));
    }
}

bool allowedError(const platform::runtime::RuntimeError& e) {
    return e.message().find("hexadecimal") != std::string::npos ||
           e.message().find("byte counts") != std::string::npos;
}

}  // namespace

// The decoders call some functions by name: the entry-point table is filled once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        platform::runtime::setPrintSink([](std::string_view) {});
        return true;
    }();
    (void)silenced;
    if (size < 2) return 0;
    static const char* const kTypes[] = {"BU", "BF", "BD", "AS", "AI", "AF", "bu", "XX"};
    static const char* const kDelimiters[] = {"",    ",",     "','",   "\\x2C",
                                              "'*'", "\\x0D", "\\xZZ", "\r\n"};
    static const char* const kNames[] = {"F", "F", "F", "Terminator", "DATETAG", "TIMETAG2"};
    const std::size_t nFields = 1 + data[0] % 16;
    const bool gps = data[1] & 1;
    std::size_t pos = 2;
    std::vector<std::string> names, bytes, delimiters, types;
    std::vector<bool> asNumbers, unused;
    std::size_t recordLength = 0;
    bool timeTags = false;
    for (std::size_t k = 0; k < nFields && pos + 4 <= size; ++k, pos += 4) {
        types.emplace_back(kTypes[data[pos] % 8]);
        const unsigned width = data[pos + 1] % 12;
        bytes.push_back(data[pos + 1] >= 250 ? std::string() : std::to_string(width));
        recordLength += width;
        delimiters.emplace_back(kDelimiters[data[pos + 2] % 8]);
        names.emplace_back(kNames[data[pos + 3] % 6]);
        timeTags = timeTags || names.back() == "TIMETAG2";
        asNumbers.push_back(textType(types.back()) && (data[pos + 2] & 0x40));
        unused.push_back((data[pos + 2] & 0x80) != 0);
    }
    const Bytes raw(data + pos, size - pos);

    // Binary frames every record length, and one that starts past the end.
    std::vector<double> starts;
    const std::size_t step = recordLength > 0 ? recordLength : 1;
    for (std::size_t p = 0; p < raw.size() && starts.size() < 4096; p += step)
        starts.push_back(static_cast<double>(p + 1));
    starts.push_back(static_cast<double>(raw.size() + 3));
    const auto whole = kelvara::trans_dat(raw, starts, bytes, types, names.size(), recordLength);
    checkFieldByField(raw, starts, bytes, types, names.size(), recordLength, whole);

    // Text frames end at each CR LF, as the raw-file parser finds them, plus one out of bounds.
    std::vector<double> frameStarts, frameEnds;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < raw.size() && frameStarts.size() < 4096; ++i) {
        if (raw[i] != 13 || raw[i + 1] != 10) continue;
        frameStarts.push_back(static_cast<double>(start + 1));
        frameEnds.push_back(static_cast<double>(i + 1 + (timeTags ? 8 : 1)));
        start = i + 2;
    }
    frameStarts.push_back(0);
    frameEnds.push_back(static_cast<double>(raw.size() + 9));
    const std::string type = gps ? "GPS" : "PROFILER";
    std::optional<kelvara::ParseTdfFrameResult> plain;
    try {
        plain = kelvara::parsetdfframe(raw, frameStarts.size(), frameStarts, frameEnds, type, names,
                                       bytes, delimiters, types);
    } catch (const platform::runtime::RuntimeError& e) {
        if (!allowedError(e)) throw;
        return 0;
    }
    const auto read = kelvara::parsetdfframe(raw, frameStarts.size(), frameStarts, frameEnds, type,
                                             names, bytes, delimiters, types, asNumbers, unused);
    checkReadAsNumbers(*plain, read, asNumbers, unused);
    // Runs cut where the data's first bytes say.
    std::vector<std::size_t> cuts;
    for (std::size_t k = 0; k < 3 && k < raw.size(); ++k) cuts.push_back(raw[k] % 8);
    std::sort(cuts.begin(), cuts.end());
    kelvara::TdfFrameRuns runs(frameStarts.size(), type, names, bytes, delimiters, types, asNumbers,
                               unused);
    checkSame(read, splitInRuns(raw, frameStarts, frameEnds, cuts, runs));
    return 0;
}
