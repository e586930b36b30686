/*
 * Decodes the fields a parse left in the raw bytes, taking each field's place from r.deferred[i]
 * and the frames' starts from r.frame_start_positions. Held bytes are decoded in one go. After
 * releaseRawBytes the same requests go through windows of the raw file, each handing over a run of
 * frames and the count of frames before it, which is where their values go in the caller's arrays.
 * Numeric columns meet in level1a::decodeFields, except when several instruments share one reading
 * of a released file.
 */
#include "deferred_fields.h"

#include <algorithm>
#include <optional>

#include "kelvara/level1a/number_readers.h"

namespace kelvara {

using level1a::Bytes;
using level1a::decodeFields;
using level1a::forEachRange;
using level1a::forEachWindow;
using level1a::forEachWindowOnWorkers;
using level1a::FrameList;
using level1a::inFileOrder;
using level1a::makeDatesLong;
using level1a::textNumbers;
using platform::runtime::Value;

namespace {

// The bytes a frame's record of instrument `i` takes: up to the end of its last deferred field.
std::size_t recordExtent(const DeferredBinary& d) {
    // The largest end counts, whatever the order of the entries: fields at offset 10, width 2 and
    // at offset 0, width 4 give 12. Entries without a value add nothing.
    std::size_t extent = 0;
    for (const auto& f : d.fields)
        if (f) extent = std::max(extent, f->offset + f->width);
    return extent;
}

// The span looks into r's own numbers, so r must outlive it.
std::span<const double> framePositions(const QntBinary2AsciiResult& r, std::size_t i) {
    const Value& starts = r.frame_start_positions.cellAt(i);
    return starts.isEmpty() ? std::span<const double>() : starts.numbers();
}

// One hook for the whole process, with no lock around it: set it while no other thread releases
// raw bytes.
std::function<void(const std::filesystem::path&)> rawReleasedHook;

}  // namespace

void level1a::decodeFields(Bytes data, const QntBinary2AsciiResult& r, std::size_t i,
                           std::span<const std::size_t> entries, std::span<double* const> out,
                           std::span<const std::size_t> wordEntries,
                           std::span<std::uint32_t* const> wordOut,
                           std::span<const std::size_t> textEntries,
                           std::span<double* const> textOut, std::size_t first, std::size_t count) {
    const DeferredBinary& d = r.deferred.at(i);
    std::vector<TransDatField> fields, wordFields, textFields;
    // An entry that is out of range or not deferred throws here, before anything is written to the
    // outputs.
    for (std::size_t k : entries) fields.push_back(d.fields.at(k).value());
    for (std::size_t k : wordEntries) wordFields.push_back(d.fields.at(k).value());
    for (std::size_t k : textEntries) textFields.push_back(d.fields.at(k).value());
    // The caller keeps first + count within the instrument's frame count, as subspan does not
    // check it.
    const std::span<const double> positions = framePositions(r, i).subspan(first, count);
    if (!data.empty() || !r.raw) {
        trans_dat_numbers(data, positions, fields, out);
        trans_dat_words(data, positions, wordFields, wordOut);
        for (std::size_t c = 0; c < textFields.size(); ++c)
            textNumbers(data, positions, textFields[c], textOut[c]);
    } else {
        // One set of pointers serves every window of this call, so the windows must be decoded one
        // after another.
        std::vector<double*> at(out.size());
        std::vector<std::uint32_t*> wordAt(wordOut.size());
        forEachWindow(*r.raw, positions, recordExtent(d),
                      [&](Bytes window, std::span<const double> run, std::size_t done) {
                          // With 100 frames in earlier windows, done is 100 and this run's first
                          // value goes to out[c][100].
                          for (std::size_t c = 0; c < out.size(); ++c) at[c] = out[c] + done;
                          for (std::size_t c = 0; c < wordOut.size(); ++c)
                              wordAt[c] = wordOut[c] + done;
                          trans_dat_numbers(window, run, fields, at);
                          trans_dat_words(window, run, wordFields, wordAt);
                          for (std::size_t c = 0; c < textFields.size(); ++c)
                              textNumbers(window, run, textFields[c], textOut[c] + done);
                      });
    }
    // Runs once over the finished column, in place. Only `entries` are looked at, which is why
    // deferredWordField turns the short date entry away from the word path.
    for (std::size_t c = 0; c < entries.size(); ++c)
        if (entries[c] == d.shortDates) makeDatesLong(std::span<double>(out[c], count));
}

// Indexes out of range give null here, where deferredText throws. The pointer leads into r and
// lasts only as long as its field list stays unchanged.
const TransDatField* deferredField(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k) {
    if (i >= r.deferred.size() || k >= r.deferred[i].fields.size() || !r.deferred[i].fields[k])
        return nullptr;
    return &*r.deferred[i].fields[k];
}

Value deferredText(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k) {
    const TransDatField& field = r.deferred.at(i).fields.at(k).value();
    const std::span<const double> positions = framePositions(r, i);
    if (r.raw->held()) return trans_dat_text(r.raw->bytes(), positions, field);
    // Window by window into one frames-by-bytes matrix, column-major as trans_dat_text makes it.
    const std::size_t n = positions.size();
    // A frame is a row, so its characters lie n apart. With n = 5, a window whose first frame is
    // number 2 (from 0) starts at all + 2 and puts that frame's next character at all + 7. The
    // windows fill different rows, so the workers need no lock.
    Value text = Value::zeros(n, field.width, platform::runtime::ClassId::Char);
    if (n == 0) return text;
    char* all = text.mutableChars().data();
    forEachWindowOnWorkers(*r.raw, positions, field.offset + field.width,
                           [&](Bytes window, std::span<const double> run, std::size_t done) {
                               trans_dat_text_rows(window, run, field, all + done, n);
                           });
    return text;
}

std::vector<double> deferredTextNumbers(const QntBinary2AsciiResult& r, std::size_t i,
                                        std::size_t k) {
    const TransDatField& field = r.deferred.at(i).fields.at(k).value();
    const std::span<const double> positions = framePositions(r, i);
    // Sized before the workers start: each window then fills its own stretch and nothing moves the
    // array under them.
    std::vector<double> numbers(positions.size());
    forEachWindowOnWorkers(*r.raw, positions, field.offset + field.width,
                           [&](Bytes window, std::span<const double> run, std::size_t done) {
                               textNumbers(window, run, field, numbers.data() + done);
                           });
    return numbers;
}

void releaseRawBytes(QntBinary2AsciiResult& r, std::size_t windowBytes) {
    // A result without raw bytes has nothing to let go of, and the hook is not called for it.
    if (!r.raw) return;
    r.raw->release(windowBytes);
    if (rawReleasedHook) rawReleasedHook(r.raw->file().path());
}

void testing::onRawBytesReleased(std::function<void(const std::filesystem::path&)> hook) {
    rawReleasedHook = std::move(hook);
}

void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out) {
    deferredColumns(r, i, entries, out, 0, r.frame_start_positions.cellAt(i).numel());
}

void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out,
                     std::size_t first, std::size_t count) {
    // Once the bytes are released the span passed here is empty, which sends decodeFields to the
    // raw file.
    decodeFields(r.raw->bytes(), r, i, entries, out, {}, {}, {}, {}, first, count);
}

void deferredColumns(const QntBinary2AsciiResult& r, std::span<const InstrumentColumns> wanted) {
    // Read once for all; held bytes cost no reading.
    std::vector<FrameList> lists;
    for (const InstrumentColumns& w : wanted)
        lists.push_back(
            {framePositions(r, w.instrument), recordExtent(r.deferred.at(w.instrument))});
    // The shared reading pays only for two or more instruments in a released file, and it needs
    // every list in file order. Otherwise each instrument is decoded by itself, with the same
    // values.
    if (!r.raw || r.raw->held() || wanted.size() < 2 || !inFileOrder(lists)) {
        for (const InstrumentColumns& w : wanted)
            deferredColumns(r, w.instrument, w.entries, w.out);
        return;
    }
    struct Request {
        std::vector<TransDatField> fields;
        std::optional<std::size_t> shortDates;  // the column whose date stamps are made long
    };
    // Worked out before the reading, so that a wrong entry throws before any output is touched and
    // the ranges only read from here. requests[q], lists[q] and wanted[q] belong to the same
    // instrument.
    std::vector<Request> requests;
    for (const InstrumentColumns& w : wanted) {
        const DeferredBinary& d = r.deferred.at(w.instrument);
        Request q;
        for (std::size_t c = 0; c < w.entries.size(); ++c) {
            q.fields.push_back(d.fields.at(w.entries[c]).value());
            if (w.entries[c] == d.shortDates) q.shortDates = c;
        }
        requests.push_back(std::move(q));
    }
    forEachRange<std::vector<double*>>(
        *r.raw, lists,
        [&](Bytes window, std::span<const double> run, std::size_t q, std::size_t done,
            std::vector<double*>& at) {
            const Request& req = requests[q];
            // The scratch vector may come from a range of another instrument with a different
            // number of columns, so its size and pointers are set afresh each time.
            at.resize(wanted[q].out.size());
            for (std::size_t c = 0; c < at.size(); ++c) at[c] = wanted[q].out[c] + done;
            trans_dat_numbers(window, run, req.fields, at);
            // Only this run's values are made long, straight after decoding; going over the whole
            // column here would convert the values of other runs again.
            if (req.shortDates) makeDatesLong(std::span<double>(at[*req.shortDates], run.size()));
        });
}

bool deferredWordField(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k) {
    const TransDatField* f = deferredField(r, i, k);
    // makeDatesLong works on doubles, so the short date entry is refused even when its field would
    // fit a word.
    return f && trans_dat_word_field(*f) && r.deferred[i].shortDates != k;
}

void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out,
                     std::span<const std::size_t> wordEntries,
                     std::span<std::uint32_t* const> wordOut,
                     std::span<const std::size_t> textEntries, std::span<double* const> textOut,
                     std::size_t first, std::size_t count) {
    // All three kinds of entry go down together, so a released file is read once for them and not
    // once per kind.
    decodeFields(r.raw->bytes(), r, i, entries, out, wordEntries, wordOut, textEntries, textOut,
                 first, count);
}

}  // namespace kelvara
