#include "kelvara/calfiles/parsetdfframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"

using namespace platform::runtime;

namespace {

using Texts = std::vector<std::string>;

// One instrument definition and a raw buffer of frames laid one after another, each frame's end
// found as the parser's caller finds it: the first CR LF after its start, plus 8 with time tags.
struct Definition {
    Texts sensors, bytes, delimiters, types;
    std::string instrumentType = "PROFILER";
};

struct Raw {
    std::vector<std::uint8_t> data;
    std::vector<double> starts, ends;
};

Raw frames(const std::vector<std::string>& texts, bool timeTags, std::string prefix = "xx") {
    Raw raw;
    raw.data.assign(prefix.begin(), prefix.end());
    for (const auto& t : texts) {
        const std::size_t start = raw.data.size() + 1;
        raw.data.insert(raw.data.end(), t.begin(), t.end());
        const std::string s(t);
        const std::size_t crlf = s.find("\r\n");
        raw.starts.push_back(static_cast<double>(start));
        raw.ends.push_back(static_cast<double>(start + crlf + (timeTags ? 8 : 1)));
    }
    return raw;
}

kelvara::ParseTdfFrameResult parse(const Raw& raw, const Definition& d) {
    return kelvara::parsetdfframe(raw.data, raw.starts.size(), raw.starts, raw.ends,
                                  d.instrumentType, d.sensors, d.bytes, d.delimiters, d.types);
}

std::vector<std::string> rows(const Value& v) {
    return v.isChar() ? v.rowTexts() : std::vector<std::string>{};
}

const std::string kTime("\x07\xD1\x2A\x00\x12\xD6\x87", 7);  // DATETAG 2007 day 42, a TIMETAG2

Definition timedDefinition() {
    return {{"HEADER", "X", "Y", "Terminator", "DATETAG", "TIMETAG2"},
            {"6", "1", "1", "2", "3", "4"},
            {"", "','", ",", "", "", ""},
            {"AS", "AF", "AI", "AS", "BU", "BU"}};
}

TEST(ParseTdfFrame, DelimitedFieldsTerminatorAndTimeTags) {
    const Raw raw = frames({"HEADER,1.5,42\r\n" + kTime, "HEADER,-3,7\r\n" + kTime}, true);
    const auto r = parse(raw, timedDefinition());
    const Value& out = r.return_data;
    ASSERT_EQ(out.numel(), 6u);
    EXPECT_EQ(rows(out.cellAt(0)), (Texts{"HEADER", "HEADER"}));
    EXPECT_EQ(rows(out.cellAt(1)), (Texts{"1.5", "-3 "}));
    EXPECT_EQ(rows(out.cellAt(2)), (Texts{"42", "7 "}));
    EXPECT_TRUE(out.cellAt(3).isEmpty()) << "the terminator carries no value";
    EXPECT_TRUE(out.cellAt(4).equals(Value::column({0x07D12A, 0x07D12A})));
    EXPECT_TRUE(out.cellAt(5).equals(Value::column({0x0012D687, 0x0012D687})));
    EXPECT_TRUE(r.droppedFrames.empty());
}

TEST(ParseTdfFrame, DelimiterSpellings) {
    // The same field split by a tab written three ways, and a CR written as an escape.
    for (const std::string tab : {"\\x09", "'\\x09'", "\t"}) {
        Definition d{{"H", "A", "B", "Terminator"},
                     {"1", "1", "1", "2"},
                     {"", tab, tab, ""},
                     {"AS", "AS", "AS", "AS"}};
        const auto r = parse(frames({"H\tone\ttwo\r\n"}, false), d);
        EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"one"})) << tab;
        EXPECT_EQ(rows(r.return_data.cellAt(2)), (Texts{"two"})) << tab;
    }
    // "\x0D\x0A" is the single byte 13: the first escape alone counts.
    Definition d{{"H", "A", "B"}, {"1", "1", "0"}, {"", "", "'\\x0D\\x0A'"}, {"AS", "AS", "AS"}};
    const auto r = parse(frames({"Ha\rb\r\n"}, false), d);
    EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"a"}));
    Definition bad = d;
    bad.delimiters[2] = "\\xZ1";
    EXPECT_THROW(parse(frames({"Ha\rb\r\n"}, false), bad), RuntimeError);
}

TEST(ParseTdfFrame, PartialDelimiterMatchRestartsOneByteLater) {
    Definition d{{"H", "V", "Terminator"}, {"1", "1", "2"}, {"", "", ""}, {"AS", "AS", "AS"}};
    const auto r = parse(frames({"H5\r\r\n"}, false), d);
    EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"5\r"}));
}

// Each text padded with blanks to the longest, as the rows of a char matrix are.
Texts padded(Texts texts) {
    std::size_t width = 0;
    for (const auto& t : texts) width = std::max(width, t.size());
    for (auto& t : texts) t.resize(width, ' ');
    return texts;
}

// Delimiters are looked for and short texts copied sixteen bytes at a time: fields of every
// length across that width, in frames up to the buffer's last byte, split as byte by byte.
TEST(ParseTdfFrame, FieldsOfEveryLengthUpToTheEndOfTheBuffer) {
    const Definition d{{"H", "A", "B", "Terminator"},
                       {"1", "1", "1", "2"},
                       {"", ",", ",", ""},
                       {"AS", "AS", "AS", "AS"}};
    Texts texts, as, bs;
    for (std::size_t n = 1; n <= 40; ++n) {
        as.emplace_back(n, static_cast<char>('a' + n % 26));
        bs.emplace_back(41 - n, static_cast<char>('A' + n % 26));
        texts.push_back("H," + as.back() + "," + bs.back() + "\r\n");
    }
    const auto r = parse(frames(texts, false, ""), d);
    EXPECT_TRUE(r.droppedFrames.empty());
    EXPECT_EQ(rows(r.return_data.cellAt(1)), padded(as));
    EXPECT_EQ(rows(r.return_data.cellAt(2)), padded(bs));

    // A delimiter just past a frame's end, within the sixteen bytes read at once, is not the
    // frame's: the frame cannot be split (B carries no bytes, so nothing else would fail it). The
    // next frame's delimiter is found as ever.
    const Definition noB{{"H", "A", "B", "Terminator"},
                         {"1", "1", "0", "2"},
                         {"", ",", ",", ""},
                         {"AS", "AS", "AS", "AS"}};
    Raw raw;
    const std::string bytes = "H,aaaa,\r\nH,cc,\r\n" + std::string(16, ' ');
    raw.data.assign(bytes.begin(), bytes.end());
    raw.starts = {1, 10};
    raw.ends = {6, 16};
    const auto cut = parse(raw, noB);
    EXPECT_EQ(cut.droppedFrames, (std::vector<std::size_t>{1}));
    EXPECT_EQ(rows(cut.return_data.cellAt(1)), (Texts{"cc"}));
}

TEST(ParseTdfFrame, EmptyFieldsGpsAndOthers) {
    Definition d{{"$GPRMC", "UTCPOS", "STATUS", "SPEED", "Terminator"},
                 {"6", "9", "1", "3", "2"},
                 {"", ",", ",", ",", ""},
                 {"AS", "AF", "AS", "BU", "AS"}};
    const Raw raw = frames(
        {"$GPRMC,120000.0,,AB\r\n", "$GPRMC,120001.0,A,CD\r\n", "$GPRMC,120002.0,V,\r\n"}, false);
    // Any other instrument: the text column loses the empty row, BU gives NaN.
    auto r = parse(raw, d);
    EXPECT_EQ(rows(r.return_data.cellAt(2)), (Texts{"A", "V"}));
    EXPECT_EQ(r.return_data.cellAt(1).rows(), 3u);
    const Value speed = r.return_data.cellAt(3);
    ASSERT_EQ(speed.numel(), 3u);
    EXPECT_EQ(speed.number(0), 'A' * 256 + 'B');
    EXPECT_TRUE(std::isnan(speed.number(2)));
    // GPS: a frame with an empty text field is dropped from every column.
    d.instrumentType = "gps";
    CapturePrint out;
    r = parse(raw, d);
    EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"120001.0", "120002.0"}));
    EXPECT_EQ(rows(r.return_data.cellAt(2)), (Texts{"A", "V"}));
    EXPECT_EQ(r.return_data.cellAt(3).numel(), 2u);
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{1}));
    EXPECT_EQ(out.text(), "parsetdfframe: 1 of 3 frames dropped\n");
    // A GPS text column empty in every frame becomes empty and drops nothing.
    const Raw blank = frames({"$GPRMC,1,,AB\r\n", "$GPRMC,2,,CD\r\n"}, false);
    r = parse(blank, d);
    EXPECT_TRUE(r.return_data.cellAt(2).isEmpty());
    EXPECT_EQ(r.return_data.cellAt(1).rows(), 2u);
    // A dropped frame's text still sets its column's width; empty texts count as one blank.
    const Raw wide = frames({"$GPRMC,1200000.000,,AB\r\n", "$GPRMC,1,A,CD\r\n"}, false);
    r = parse(wide, d);
    EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"1          "}));
    EXPECT_EQ(rows(r.return_data.cellAt(2)), (Texts{"A"}));
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{1}));
}

// Many frames are split in chunks on several workers: rows, widths, dropped frames and the
// console line are those of one worker, with GPS rows left out and broken frames in any chunk.
TEST(ParseTdfFrame, ManyFramesOnSeveralWorkersGiveWhatOneGives) {
    Definition d{{"$GPRMC", "UTCPOS", "STATUS", "SPEED", "Terminator"},
                 {"6", "9", "1", "3", "2"},
                 {"", ",", ",", ",", ""},
                 {"AS", "AF", "AS", "BU", "AS"}};
    std::vector<std::string> texts, allBlank, times;
    for (std::size_t f = 0; f < 70000; ++f) {
        const std::string status = f % 9973 == 5 ? "" : f % 2 ? "A" : "V";
        const std::string time = std::to_string(f * 37 % (f % 5000 == 1 ? 1000000000 : 1000));
        // Every so often a frame that ends before its last field: it cannot be split.
        const std::string rest = f % 12345 == 7 ? "\r\n" : ",AB\r\n";
        texts.push_back("$GPRMC," + time + "," + status + rest);
        allBlank.push_back("$GPRMC," + time + "," + rest);
        times.push_back(time);
    }
    // What a frame-by-frame reading gives: the frames kept and their first field.
    const auto expected = [&](bool gps, bool blank) {
        std::pair<std::vector<std::size_t>, Texts> out;
        for (std::size_t f = 0; f < times.size(); ++f) {
            if (f % 12345 == 7 || (gps && !blank && f % 9973 == 5))
                out.first.push_back(f + 1);
            else
                out.second.push_back(times[f]);
        }
        return out;
    };
    const auto trimmed = [](Texts rows) {
        for (auto& r : rows) r.erase(r.find_last_not_of(' ') + 1);
        return rows;
    };
    for (const char* type : {"PROFILER", "GPS"}) {
        d.instrumentType = type;
        for (const auto* list : {&texts, &allBlank}) {
            SCOPED_TRACE(std::string(type) + (list == &texts ? "" : ", a column blank throughout"));
            const Raw raw = frames(*list, false);
            setWorkerCount(1);
            CapturePrint oneOut;
            const auto one = parse(raw, d);
            const std::string oneText = oneOut.text();
            setWorkerCount(4);
            CapturePrint manyOut;
            const auto many = parse(raw, d);
            setWorkerCount(0);
            EXPECT_TRUE(many.return_data.equals(one.return_data));
            EXPECT_EQ(many.droppedFrames, one.droppedFrames);
            EXPECT_EQ(manyOut.text(), oneText);
            const auto [dropped, kept] = expected(std::string(type) == "GPS", list == &allBlank);
            EXPECT_EQ(one.droppedFrames, dropped);
            EXPECT_TRUE(trimmed(rows(many.return_data.cellAt(1))) == kept);

            // Texts read as numbers instead: what their rows read as, on the same rows, with the
            // same frames dropped and the same console; a column empty throughout stays empty.
            setWorkerCount(4);
            CapturePrint readOut;
            const auto read = kelvara::parsetdfframe(
                raw.data, raw.starts.size(), raw.starts, raw.ends, d.instrumentType, d.sensors,
                d.bytes, d.delimiters, d.types, {false, true, true, false, false});
            setWorkerCount(0);
            EXPECT_EQ(readOut.text(), oneText);
            EXPECT_EQ(read.droppedFrames, one.droppedFrames);
            ASSERT_EQ(read.textNumbers.size(), d.sensors.size());
            for (std::size_t k = 0; k < d.sensors.size(); ++k) {
                const Value& texts = one.return_data.cellAt(k);
                if (k != 1 && k != 2) {
                    EXPECT_FALSE(read.textNumbers[k]);
                    EXPECT_TRUE(read.return_data.cellAt(k).equals(texts));
                    continue;
                }
                EXPECT_TRUE(read.return_data.cellAt(k).isEmpty());
                ASSERT_EQ(read.textNumbers[k].has_value(), !texts.isEmpty()) << k;
                if (texts.isEmpty()) continue;
                const Texts textRows = rows(texts);
                ASSERT_EQ(read.textNumbers[k]->size(), textRows.size());
                std::size_t differ = 0;
                for (std::size_t r = 0; r < textRows.size(); ++r) {
                    const double want = str2double(textRows[r]), got = (*read.textNumbers[k])[r];
                    differ += (std::isnan(want) ? !std::isnan(got) : got != want) ? 1 : 0;
                }
                EXPECT_EQ(differ, 0u) << k;
            }
        }
    }
}

TEST(ParseTdfFrame, BrokenFramesAreDroppedOthersKeepOrder) {
    Definition d = timedDefinition();
    Raw raw = frames({"HEADER,1,2\r\n" + kTime, "HEADER;9;9\r\n" + kTime, "HEADER,3,4\r\n" + kTime,
                      "HEAD\r\n" + kTime},
                     true);
    raw.ends.push_back(raw.data.size() + 5);  // a fifth frame whose end lies past the data
    raw.starts.push_back(raw.data.size() - 3);
    CapturePrint out;
    const auto r = parse(raw, d);
    EXPECT_EQ(rows(r.return_data.cellAt(1)), (Texts{"1", "3"}));
    EXPECT_EQ(r.return_data.cellAt(4).numel(), 2u);
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{2, 4, 5}));
    EXPECT_EQ(out.text(), "parsetdfframe: 3 of 5 frames dropped\n");
}

TEST(ParseTdfFrame, DatetagAfterALineFeedBorrowsTheNextByte) {
    const std::string frame = "H\r\n" + std::string("\x01\x02\x03\x04\x05\x06\x07", 7);
    Raw raw;
    raw.data.assign(frame.begin(), frame.end());
    raw.starts = {1};
    // The frame's end was found one byte early, as the caller does for a frame whose line end is
    // a lone line feed.
    raw.ends = {static_cast<double>(raw.data.size() - 1)};
    // The header takes "H" and the CR; the date starts at the line feed, which is dropped, and
    // the time tag's last byte lies just after the frame's end.
    Definition d{{"H", "DATETAG", "TIMETAG2"}, {"2", "3", "4"}, {"", "", ""}, {"AS", "BU", "BU"}};
    auto r = parse(raw, d);
    ASSERT_TRUE(r.droppedFrames.empty());
    EXPECT_EQ(r.return_data.cellAt(1).number(0), 0x010203);
    EXPECT_EQ(r.return_data.cellAt(2).number(0), 0x04050607);
    // Nothing to borrow when the frame ends the data.
    raw.data.pop_back();
    CapturePrint out;
    r = parse(raw, d);
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{1}));
}

TEST(ParseTdfFrame, CountsTypesAndDegenerateDefinitions) {
    Definition d{{"H", "A", "SKIP", "B", "C", "Terminator"},
                 {"1", "1", "0", "", "3", "2"},
                 {"", ",", ",", ",", ",", ""},
                 {"AS", "bu", "AS", "AS", "BF", "AS"}};
    const auto r = parse(frames({"H,\x01\x02\x03,xyz\r\n"}, false), d);
    EXPECT_EQ(r.return_data.cellAt(1).number(0), 66051);
    EXPECT_TRUE(r.return_data.cellAt(2).isEmpty()) << "count 0 consumes nothing";
    EXPECT_TRUE(r.return_data.cellAt(3).isEmpty()) << "empty count consumes nothing";
    EXPECT_TRUE(r.return_data.cellAt(4).isEmpty()) << "BF gives no data here";

    const auto none =
        kelvara::parsetdfframe({}, 0, {}, {}, "", d.sensors, d.bytes, d.delimiters, d.types);
    for (std::size_t k = 0; k < none.return_data.numel(); ++k)
        EXPECT_TRUE(none.return_data.cellAt(k).isEmpty());

    // A delimited field in the last place has no end delimiter: every frame fails.
    Definition last{{"H", "A"}, {"1", "1"}, {"", ","}, {"AS", "AS"}};
    CapturePrint out;
    const auto failed = parse(frames({"H,a\r\n", "H,b\r\n"}, false), last);
    EXPECT_EQ(failed.droppedFrames.size(), 2u);
    EXPECT_TRUE(failed.return_data.cellAt(1).isEmpty());

    Definition shortLists = d;
    shortLists.bytes.resize(2);
    EXPECT_THROW(parse(frames({"H,1\r\n"}, false), shortLists), RuntimeError);
}

TEST(ParseTdfFrame, CalledByName) {
    const EntryPoint* ep = findEntryPoint("parsetdfframe");
    ASSERT_NE(ep, nullptr);
    const Raw raw = frames({"H,7\r\n"}, false);
    std::vector<double> bytes(raw.data.begin(), raw.data.end());
    const Results r =
        callChecked(*ep, 1,
                    {Value::row(bytes), Value(1.0), Value::row(raw.starts), Value::row(raw.ends),
                     Value("PROFILER"), Value::cellstrRow({"H", "A", "Terminator"}),
                     Value::cellstrRow({"1", "1", "2"}), Value::cellstrRow({"", ",", ""}),
                     Value::cellstrRow({"AS", "AI", "AS"})});
    EXPECT_EQ(r[0].cellAt(1).text(), "7");
    EXPECT_NE(argumentCountMessage(*ep, false).find("parsetdfframe Line: 13"), std::string::npos);
}

}  // namespace

namespace {

// The frames cut into runs of random lengths, each run's bytes in a buffer of its own that holds
// them and one byte more (as a window of the raw file does), the runs split from several threads
// in no particular order.
kelvara::ParseTdfFrameResult parseInRuns(const Raw& raw, const Definition& d,
                                         const std::vector<bool>& readAsNumbers, unsigned seed,
                                         bool leaveOneOut = false) {
    kelvara::TdfFrameRuns runs(raw.starts.size(), d.instrumentType, d.sensors, d.bytes,
                               d.delimiters, d.types, readAsNumbers);
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // first frame, frames
    for (std::size_t f = 0; f < raw.starts.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 3000, raw.starts.size() - f);
        cuts.emplace_back(f, n);
        f += n;
    }
    if (leaveOneOut) cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(cuts.size() / 2));
    for (std::size_t k = cuts.size(); k > 1; --k) {
        seed = seed * 1103515245u + 12345u;
        std::swap(cuts[k - 1], cuts[(seed >> 16) % k]);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < cuts.size();) {
            const auto [first, n] = cuts[k];
            std::size_t from = static_cast<std::size_t>(raw.starts[first]) - 1, to = from;
            for (std::size_t f = first; f < first + n; ++f)
                to = std::max(to,
                              std::min(static_cast<std::size_t>(raw.ends[f]) + 1, raw.data.size()));
            const std::vector<std::uint8_t> window(raw.data.begin() + from, raw.data.begin() + to);
            std::vector<double> starts, ends;
            for (std::size_t f = first; f < first + n; ++f) {
                starts.push_back(raw.starts[f] - from);
                ends.push_back(raw.ends[f] - from);
            }
            runs.split(window, first, starts, ends);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    return runs.result();
}

}  // namespace

// Frames split a run at a time, each from a buffer of its own, give the whole parse: its rows,
// its dropped frames (broken frames, GPS rows with an empty text, a time tag cut short) and its
// console line.
TEST(ParseTdfFrame, FramesSplitInRunsGiveTheWholeParse) {
    Definition gps{{"$GPRMC", "UTCPOS", "STATUS", "SPEED", "Terminator"},
                   {"6", "9", "1", "3", "2"},
                   {"", ",", ",", ",", ""},
                   {"AS", "AF", "AS", "BU", "AS"},
                   "GPS"};
    Texts texts;
    for (std::size_t f = 0; f < 20000; ++f)
        texts.push_back("$GPRMC," + std::to_string(f * 37 % 100000) + "," +
                        (f % 997 == 5 ? ""
                         : f % 2      ? "A"
                                      : "VV") +
                        (f % 1234 == 7 ? "\r\n" : ",AB\r\n"));
    Texts timed;
    for (std::size_t f = 0; f < 5000; ++f)
        timed.push_back((f % 777 == 3 ? "HEADER;1;2" : "HEADER," + std::to_string(f) + ",7") +
                        "\r\n" + kTime);
    struct Case {
        const char* name;
        Definition d;
        Raw raw;
        std::vector<bool> readAsNumbers;
    } cases[] = {{"gps", gps, frames(texts, false), {}},
                 {"gps, times read as numbers", gps, frames(texts, false), {false, true}},
                 {"time tags", timedDefinition(), frames(timed, true), {false, true, true}}};
    // The last timed frame is found to end a byte early: its time tag is cut short.
    cases[2].raw.ends.back() -= 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePrint wholeOut;
        const auto whole = kelvara::parsetdfframe(
            c.raw.data, c.raw.starts.size(), c.raw.starts, c.raw.ends, c.d.instrumentType,
            c.d.sensors, c.d.bytes, c.d.delimiters, c.d.types, c.readAsNumbers);
        const std::string wholeText = wholeOut.text();
        ASSERT_FALSE(whole.droppedFrames.empty());
        for (unsigned seed : {1u, 2u, 3u}) {
            CapturePrint out;
            const auto runs = parseInRuns(c.raw, c.d, c.readAsNumbers, seed);
            EXPECT_TRUE(runs.return_data.equals(whole.return_data)) << seed;
            EXPECT_EQ(runs.textNumbers, whole.textNumbers) << seed;
            EXPECT_EQ(runs.droppedFrames, whole.droppedFrames) << seed;
            EXPECT_EQ(out.text(), wholeText) << seed;
        }
    }
    // Every frame must have come in some run.
    CapturePrint out;
    EXPECT_THROW(parseInRuns(cases[0].raw, gps, {}, 1, true), std::exception);
}
