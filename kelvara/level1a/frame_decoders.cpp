/*
 * Finds the whole frames of text instruments and brings them out of a released raw file.
 * completeTextFrames settles where frames start and end; prepareCopy then lays them out back to
 * back and makes the buffer, which copyRun fills window by window. readTextFramesWithStamps does
 * this in one reading together with the binary instruments' stamps, and hands frames that have a
 * parse to it instead of copying them. Positions are 1-based with the end included, so offsets
 * into buffers subtract one.
 */
#include "frame_decoders.h"

#include <algorithm>
#include <cstring>

namespace kelvara::level1a {

TextFrames completeTextFrames(std::size_t size, const std::vector<std::size_t>& crlf,
                              std::span<const double> found, bool timetag2) {
    TextFrames f;
    f.starts.reserve(found.size());
    f.ends.reserve(found.size());
    // A frame with no CR LF after its start, or whose stamps run past the end of the file, was
    // cut off and is left out. The starts come in file order, so the CR LF after each is searched
    // from the last one's on, in steps that double (afresh for a start out of order).
    auto it = crlf.begin();
    std::size_t last = 0;
    for (double s : found) {
        const auto start = static_cast<std::size_t>(s);
        if (start < last) it = crlf.begin();
        last = start;
        std::size_t step = 1;
        // Every place before `it` is at or before start. With places 10, 20, 30, 40, 50 and start
        // 35, the steps of 1 and 2 pass 10, 20 and 30; the next step of 4 is more than is left, so
        // the search below looks at 40 and 50 and finds 40.
        while (static_cast<std::size_t>(crlf.end() - it) > step && it[step - 1] <= start) {
            it += step;
            step *= 2;
        }
        it = std::upper_bound(it, it + std::min<std::ptrdiff_t>(step, crlf.end() - it), start);
        if (it == crlf.end()) continue;
        // The end is the LF, or seven bytes further with the stamps: a CR at 50 gives 51 or 58.
        const std::size_t end = *it + (timetag2 ? 8 : 1);
        if (end > size) continue;
        f.starts.push_back(s);
        f.ends.push_back(static_cast<double>(end));
    }
    return f;
}

bool copyable(const TextFrames& f, std::size_t size) {
    // Each frame but the last needs a byte after it in the file. In a file of 100 bytes a frame
    // ending at 100 has none, and in the copy the next frame's first byte would stand there.
    for (std::size_t k = 0; k + 1 < f.ends.size(); ++k)
        if (static_cast<std::size_t>(f.ends[k]) >= size) return false;
    return true;
}

TextCopy prepareCopy(TextFrames& f, std::size_t size) {
    TextCopy c;
    const std::size_t n = f.starts.size();
    c.lengths.resize(n);
    f.copyStarts.resize(n);
    f.copyEnds.resize(n);
    std::size_t total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto first = static_cast<std::size_t>(f.starts[k]) - 1;
        const auto end = static_cast<std::size_t>(f.ends[k]);
        // For start 11 and end 20 in a longer file, first is 10 and the length 11: ten bytes and
        // the one after. The copy's frame is 1 to 10 and the next one starts at 12.
        c.lengths[k] = end - first + (end < size ? 1 : 0);
        f.copyStarts[k] = static_cast<double>(total + 1);
        f.copyEnds[k] = static_cast<double>(total + end - first);
        total += c.lengths[k];
        c.extent = std::max(c.extent, c.lengths[k]);
    }
    f.copy.emplace(total);
    return c;
}

void copyRun(TextFrames& f, const TextCopy& c, Bytes window, std::span<const double> run,
             std::size_t done) {
    // Needs the buffer and places prepareCopy made. Each frame has its own stretch of the buffer,
    // so runs can be copied on several threads.
    for (std::size_t j = 0; j < run.size(); ++j)
        std::memcpy(f.copy->buffer() + static_cast<std::size_t>(f.copyStarts[done + j]) - 1,
                    window.data() + static_cast<std::size_t>(run[j]) - 1, c.lengths[done + j]);
}

void copyTextFrames(const RawBytes& raw, TextFrames& f) {
    const TextCopy c = prepareCopy(f, raw.file().size());
    forEachWindowOnWorkers(raw, f.starts, c.extent,
                           [&](Bytes window, std::span<const double> run, std::size_t done) {
                               copyRun(f, c, window, run, done);
                           });
}

bool readTextFramesWithStamps(const RawBytes& raw, std::vector<TextFrames>& text,
                              std::vector<std::unique_ptr<TdfFrameRuns>>& parses,
                              std::vector<StampRead>& stamps) {
    std::vector<FrameList> lists;
    std::vector<TextFrames*> read;
    std::vector<TdfFrameRuns*> parsed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Instruments without frames are skipped, so from here on q counts the entries of `read`,
        // not the instruments.
        if (text[i].starts.empty()) continue;
        read.push_back(&text[i]);
        parsed.push_back(i < parses.size() ? parses[i].get() : nullptr);
    }
    for (const TextFrames* f : read) lists.push_back({f->starts, 0});
    for (const StampRead& s : stamps) lists.push_back({s.positions, s.extent});
    // Checked before any buffer is made, so a false return leaves text and stamps as they were.
    if (!inFileOrder(lists)) return false;
    std::vector<TextCopy> layouts(read.size());
    for (std::size_t q = 0; q < read.size(); ++q) {
        if (parsed[q]) {
            // A frame's bytes and the one after it (a date stamp may take it).
            for (std::size_t k = 0; k < read[q]->starts.size(); ++k)
                lists[q].extent =
                    std::max(lists[q].extent,
                             static_cast<std::size_t>(read[q]->ends[k] - read[q]->starts[k]) + 2);
            continue;
        }
        layouts[q] = prepareCopy(*read[q], raw.file().size());
        lists[q].extent = layouts[q].extent;
    }
    // `words` must come in empty, so that words[c] matches fields[c]. The arrays get their full
    // size now because the ranges write through pointers into them.
    for (StampRead& s : stamps)
        for (std::size_t c = 0; c < s.fields.size(); ++c) s.words.emplace_back(s.positions.size());
    forEachRange<std::vector<std::uint32_t*>>(
        raw, lists,
        [&](Bytes window, std::span<const double> run, std::size_t q, std::size_t done,
            std::vector<std::uint32_t*>& at) {
            if (q < read.size() && parsed[q]) {
                // Where the frames end in the window, which begins where their first begins.
                const double shift = read[q]->starts[done] - run.front();
                // One shift serves the whole run, since a window keeps the frames' spacing: a
                // first frame at 1001 in the file and 1 in the window gives 1000, and an end at
                // 1050 becomes 50.
                std::vector<double> ends(run.size());
                for (std::size_t j = 0; j < run.size(); ++j)
                    ends[j] = read[q]->ends[done + j] - shift;
                return parsed[q]->split(window, done, run, ends);
            }
            if (q < read.size()) return copyRun(*read[q], layouts[q], window, run, done);
            // The stamps' lists were added after the text frames', hence the subtraction.
            StampRead& s = stamps[q - read.size()];
            at.resize(s.words.size());
            for (std::size_t c = 0; c < at.size(); ++c) at[c] = s.words[c].data() + done;
            trans_dat_words(window, run, s.fields, at);
        });
    return true;
}

}  // namespace kelvara::level1a
