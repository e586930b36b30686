// Arbitrary bytes as a raw telemetry file on disk, parsed both ways the system parses one: whole
// in memory, and as the Level 1a step does, never holding the file (its frames found a piece at a
// time, its text frames split as they are read, its binary fields decoded later from the file,
// window by window, on one worker or several). Both must find the same frames and give the same
// values. The input's first byte picks the context (fuzz_support.h), the workers and the window.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/get_additional_sensorlist.h"
#include "kelvara/level1a/get_remove_sensorlist.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/workers.h"
#include "tests/fuzz_values.h"

namespace {

using platform::runtime::Value;

using fuzz_values::mustHold;

// The numbers the rows of a char matrix read as.
std::vector<double> rowNumbers(const Value& matrix) {
    std::vector<double> out;
    for (std::size_t r = 0; r < matrix.rows(); ++r)
        out.push_back(platform::runtime::str2double(fuzz_values::rowText(matrix, r)));
    return out;
}

// A text instrument's field that the step leaves undecoded, as grouping never reads it: a name
// grouping drops, or one after the first of its name when that first is a text ("AS").
bool unreadByGrouping(const kelvara::QntBinary2AsciiResult& r, std::size_t i, std::size_t k) {
    const auto names = r.SensorC.cellAt(i).cellTexts();
    const auto types = r.TypesC.cellAt(i).cellTexts();
    std::vector<std::string> dropped = kelvara::get_additional_sensorlist().cellTexts();
    for (auto& name : kelvara::get_remove_sensorlist(r.SensorC, r.PolyTypeC).cellTexts())
        dropped.push_back(name);
    for (const auto& d : dropped)
        if (platform::runtime::strcmpiText(names[k], d)) return true;
    std::size_t first = 0;
    while (!platform::runtime::strcmpiText(names[first], names[k])) ++first;
    return first != k && platform::runtime::strcmpiText(types[first], "AS");
}

// Instrument i's entry k, left in the file (or read ahead) by the step's parse `step`, against the
// whole parse's `expected`.
void checkEntry(const kelvara::QntBinary2AsciiResult& step, std::size_t i, std::size_t k,
                const Value& expected, std::size_t frames) {
    // Logger stamps read ahead with the text frames, which the step writes instead of decoding
    // their fields.
    if (i < step.stampWords.size())
        if (auto it = step.stampWords[i].find(k); it != step.stampWords[i].end()) {
            const std::vector<double> numbers(it->second.begin(), it->second.end());
            mustHold(fuzz_values::same(Value::column(numbers), expected));
        }
    if (const kelvara::TransDatField* f = kelvara::deferredField(step, i, k)) {
        if (f->kind == kelvara::TransDatKind::Text) {
            mustHold(fuzz_values::same(kelvara::deferredText(step, i, k), expected));
            mustHold(fuzz_values::sameNumbers(kelvara::deferredTextNumbers(step, i, k),
                                              rowNumbers(expected)));
            return;
        }
        std::vector<double> all(frames);
        double* out = all.data();
        kelvara::deferredColumns(step, i, {&k, 1}, {&out, 1});
        mustHold(fuzz_values::same(Value::column(all), expected));
        // A part of the frames, and the words of a field that words hold, in one reading.
        const std::size_t first = frames / 3, count = frames / 2;
        const bool words = kelvara::deferredWordField(step, i, k);
        std::vector<double> part(count);
        std::vector<std::uint32_t> word(count);
        double* partOut = part.data();
        std::uint32_t* wordOut = word.data();
        if (words)
            kelvara::deferredColumns(step, i, {}, {}, {&k, 1}, {&wordOut, 1}, {}, {}, first, count);
        else
            kelvara::deferredColumns(step, i, {&k, 1}, {&partOut, 1}, first, count);
        for (std::size_t r = 0; r < count; ++r)
            mustHold(fuzz_values::sameNumber(words ? static_cast<double>(word[r]) : part[r],
                                             all[first + r]));
        return;
    }
    if (i < step.textNumbers.size() && k < step.textNumbers[i].size() && step.textNumbers[i][k]) {
        mustHold(step.DatC.cellAt(i).cellAt(k).isEmpty());
        mustHold(fuzz_values::sameNumbers(*step.textNumbers[i][k], rowNumbers(expected)));
        return;
    }
    const Value& got = step.DatC.cellAt(i).cellAt(k);
    if (got.isEmpty() && !expected.isEmpty() && unreadByGrouping(step, i, k)) return;
    mustHold(fuzz_values::same(got, expected));
}

void compare(const kelvara::QntBinary2AsciiResult& whole,
             const kelvara::QntBinary2AsciiResult& step) {
    mustHold(whole.status == step.status);
    if (whole.status == -1) return;
    for (const auto& [a, b] :
         {std::pair{&whole.frame_start_positions, &step.frame_start_positions},
          std::pair{&whole.SensorC, &step.SensorC},
          std::pair{&whole.CalFileNameC, &step.CalFileNameC},
          std::pair{&whole.fulltagC, &step.fulltagC}, std::pair{&whole.tagDatC, &step.tagDatC}})
        mustHold(fuzz_values::same(*a, *b));
    mustHold(whole.DatC.numel() == step.DatC.numel());
    for (std::size_t i = 0; i < whole.DatC.numel(); ++i) {
        const Value& fields = whole.DatC.cellAt(i);
        const std::size_t frames = whole.frame_start_positions.cellAt(i).numel();
        mustHold(step.DatC.cellAt(i).numel() == fields.numel());
        for (std::size_t k = 0; k < fields.numel(); ++k)
            checkEntry(step, i, k, fields.cellAt(k), frames);
    }
    // Every numeric field left in the file, of every instrument, in one reading.
    std::vector<std::vector<std::vector<double>>> columns(whole.DatC.numel());
    std::vector<kelvara::InstrumentColumns> wanted;
    for (std::size_t i = 0; i < whole.DatC.numel(); ++i) {
        const std::size_t frames = whole.frame_start_positions.cellAt(i).numel();
        kelvara::InstrumentColumns w{i, {}, {}};
        for (std::size_t k = 0; k < whole.DatC.cellAt(i).numel(); ++k) {
            const kelvara::TransDatField* f = kelvara::deferredField(step, i, k);
            if (!f || f->kind == kelvara::TransDatKind::Text) continue;
            w.entries.push_back(k);
            columns[i].emplace_back(frames);
        }
        for (auto& c : columns[i]) w.out.push_back(c.data());
        if (!w.entries.empty()) wanted.push_back(std::move(w));
    }
    kelvara::deferredColumns(step, wanted);
    for (const auto& w : wanted)
        for (std::size_t c = 0; c < w.entries.size(); ++c)
            mustHold(fuzz_values::same(Value::column(columns[w.instrument][c]),
                                       whole.DatC.cellAt(w.instrument).cellAt(w.entries[c])));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz_support::scratchFolder("raw_files");
    if (size < 1) return 0;
    const auto& context = fuzz_support::contextFor(data[0]);
    {
        std::ofstream out(folder / "fuzz.raw", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const auto whole = kelvara::qnt_binary2ascii("fuzz.raw", folder.string(), context);
    // One worker or three; windows of one byte to a few records, or the usual ones.
    platform::runtime::setWorkerCount((data[0] & 2) ? 3 : 1);
    static constexpr std::size_t kWindows[] = {1, 7, 40, 300, kelvara::RawBytes::kWindowBytes};
    auto step = kelvara::qnt_binary2ascii_deferred("fuzz.raw", folder.string(), context);
    kelvara::releaseRawBytes(step, kWindows[(data[0] >> 2) % 5]);
    compare(whole, step);
    platform::runtime::setWorkerCount(0);
    return 0;
}
