#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "level1a_fixture.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"
#include "tables_fixture.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;

namespace {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using level1a_test::be;
using level1a_test::Def;
using level1a_test::header;
using level1a_test::tables;

using kelvara::testing::texts;

const Def kBinary{"B.cal", "Reference", "ABCD", {"INSTRUMENT", "V"}, {"4", "2"}, {"AS", "BU"}, {}};
// A text instrument whose one field is read as a number.
const Def kMeter{
    "T.tdf",        "Meter", "$XX", {"$XX", "A", "Terminator"}, {"3", "1", "2"}, {"AS", "AF", "AS"},
    {"", "','", ""}};

struct Parsed {
    kelvara::QntBinary2AsciiResult r;
    std::string console;
};

// Instrument i of a deferred parse against the same of a whole one: each field as the whole parse
// gives it, except a text read as numbers, which gives what each row of the matrix reads as, and
// the fields `unread` (grouping never reads them), which are left empty.
void expectTextFieldsAsParsed(const kelvara::QntBinary2AsciiResult& deferred,
                              const kelvara::QntBinary2AsciiResult& whole, std::size_t i,
                              const std::vector<std::size_t>& unread = {}) {
    const Value& d = deferred.DatC.cellAt(i);
    const Value& w = whole.DatC.cellAt(i);
    ASSERT_EQ(d.numel(), w.numel());
    for (std::size_t k = 0; k < w.numel(); ++k) {
        const bool read = i < deferred.textNumbers.size() && k < deferred.textNumbers[i].size() &&
                          deferred.textNumbers[i][k];
        if (std::find(unread.begin(), unread.end(), k) != unread.end()) {
            EXPECT_FALSE(read) << k;
            EXPECT_FALSE(w.cellAt(k).isEmpty()) << k;
            EXPECT_TRUE(d.cellAt(k).isEmpty()) << k;
            continue;
        }
        if (!read) {
            EXPECT_TRUE(d.cellAt(k).equals(w.cellAt(k))) << k;
            continue;
        }
        EXPECT_TRUE(d.cellAt(k).isEmpty()) << k;
        // NaN where a row is no number, on both sides.
        const Value rows = str2double(Value::cellstrColumn(w.cellAt(k).rowTexts()));
        const std::vector<double>& got = *deferred.textNumbers[i][k];
        ASSERT_EQ(got.size(), rows.numel()) << k;
        for (std::size_t r = 0; r < got.size(); ++r)
            EXPECT_TRUE(std::isnan(rows.number(r)) ? std::isnan(got[r]) : got[r] == rows.number(r))
                << k << " " << r;
    }
}

Parsed parse(const std::string& bytes, const kelvara::InstrumentContext& t) {
    CapturePrint out;
    const Bytes b(bytes.begin(), bytes.end());
    auto r = kelvara::qnt_binary2ascii_bytes(b, "f.raw", t);
    return {std::move(r), out.text()};
}

TEST(RawParser, HeaderFramesAndTheDefaultHeader) {
    const auto t = tables({kBinary});
    const std::string frames = "ABCD" + be(7, 2) + "ABCD" + be(8, 2);
    auto p = parse(frames, t);
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(p.console,
              "(Level 1a) Reading File: f.raw\n"
              "qnt_binary2ascii: missing header -> will use default header\n");
    EXPECT_EQ(texts(p.r.fulltagC).front(), "MODE");
    EXPECT_EQ(p.r.fulltagC.numel(), 12u);

    p = parse(header("x", "MODE") + frames, t);
    EXPECT_EQ(p.console,
              "(Level 1a) Reading File: f.raw\n"
              "qnt_binary2ascii: header with insufficient length\n"
              "qnt_binary2ascii: missing header -> will use default header\n");

    // Repeated tags keep their first value; a tag differing in case is a repeat; a header frame
    // that would run past the end of the file is not read.
    const std::string h = header("A", "MODE") + header("ON", "DATETAG") + header("ON", "DateTag") +
                          header("B", "MODE") + header("1", "TIMETAG2");
    p = parse(h + frames + "QNTHDR 9 (LATE)", t);
    EXPECT_EQ(texts(p.r.fulltagC), (Texts{"MODE", "DATETAG", "TIMETAG2"}));
    EXPECT_EQ(texts(p.r.tagDatC), (Texts{"A", "ON", "1"}));
    // Both stamp tags are on: the binary instrument gains the two stamp fields.
    EXPECT_EQ(texts(p.r.SensorC.cellAt(0)), (Texts{"INSTRUMENT", "V", "DATETAG", "TIMETAG2"}));
}

TEST(RawParser, StampSwitch) {
    const auto t = tables({kBinary});
    const std::string frames = "ABCD" + be(7, 2) + be(2008067, 3) + be(140533250, 4);
    struct Case {
        std::string head;
        bool stamps;
    };
    const Case cases[] = {{header("ON", "DATETAG") + header("ON", "TIMETAG2"), true},
                          {header("OFF", "DATETAG") + header("ON", "TIMETAG2"), false},
                          {header("ON", "DATETAG") + header("ON", "MODE"), false},
                          {header("ON", "DateTag") + header("ON", "TimeTag2"), false}};
    for (const auto& c : cases) {
        const auto p = parse(c.head + frames, t);
        EXPECT_EQ(p.r.SensorC.cellAt(0).numel(), c.stamps ? 4u : 2u) << c.head;
    }
}

TEST(RawParser, ShortDateStampsAreRepaired) {
    const auto t = tables({kBinary});
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    const auto frame = [](std::uint64_t date) {
        return "ABCD" + be(1, 2) + be(date, 3) + be(120000000, 4);
    };
    auto p = parse(h + frame(200712) + frame(200713), t);
    const Value& date = p.r.DatC.cellAt(0).cellAt(2);
    EXPECT_TRUE(date.equals(Value::column({2007012, 2007013}))) << p.console;
    // Each stamp is judged on its own: long stamps stay, short ones after them are repaired.
    p = parse(h + frame(1800000) + frame(200713), t);
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(2).equals(Value::column({1800000, 2007013})));
    p = parse(h + frame(200712) + frame(2007013), t);
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(2).equals(Value::column({2007012, 2007013})));
}

TEST(RawParser, OnlyTheInstrumentsFoundAreReturned) {
    const Def second{"C.cal",    "Profiler",   "WXYZ", {"INSTRUMENT", "V"},
                     {"4", "1"}, {"AS", "BU"}, {}};
    const Def third{"D.cal", "Profiler", "QQQQ", {"INSTRUMENT", "V"}, {"4", "1"}, {"AS", "BU"}, {}};
    const auto t = tables({kBinary, second, third});
    const auto p = parse("WXYZ\x05WXYZ\x06", t);
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(texts(p.r.CalFileNameC), (Texts{"C.cal"}));
    EXPECT_EQ(texts(p.r.InstrListC), (Texts{"WXYZ"}));
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(1).equals(Value::column({5, 6})));
    EXPECT_TRUE(p.r.frame_start_positions.cellAt(0).equals(Value::row({1, 6})));
}

TEST(RawParser, TextFramesEndAtTheirLineEndOrTheirStamps) {
    const auto t = tables({kMeter});
    // Without stamps a frame ends at its LF.
    auto p = parse("$XX,1.5\r\n$XX,2.5\r\n", t);
    EXPECT_EQ(p.r.DatC.cellAt(0).cellAt(1).rowTexts(), (Texts{"1.5", "2.5"})) << p.console;
    // Many other lines between two frames: each frame still ends at its own line end.
    std::string lines;
    for (int k = 0; k < 41; ++k) lines += "other line " + std::to_string(k) + "\r\n";
    p = parse("$XX,1.5\r\n" + lines + "$XX,2.5\r\n" + lines, t);
    EXPECT_EQ(p.r.DatC.cellAt(0).cellAt(1).rowTexts(), (Texts{"1.5", "2.5"})) << p.console;
    // With stamps the 7 bytes after the CR LF belong to the frame and decode as the stamps.
    const std::string stamp = be(2008067, 3) + be(140533250, 4);
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    p = parse(h + "$XX,1.5\r\n" + stamp + "$XX,2.5\r\n" + stamp, t);
    ASSERT_EQ(p.r.SensorC.cellAt(0).numel(), 5u);
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(3).equals(Value::column({2008067, 2008067})))
        << p.console;
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(4).equals(Value::column({140533250, 140533250})));
    // A last frame cut off before its line end, or before its stamps, is left out.
    p = parse(h + "$XX,1.5\r\n" + stamp + "$XX,2.5\r\n" + stamp.substr(0, 3), t);
    EXPECT_EQ(p.r.DatC.cellAt(0).cellAt(1).rowTexts(), (Texts{"1.5"}));
    EXPECT_EQ(p.r.frame_start_positions.cellAt(0).numel(), 1u);
    EXPECT_NE(p.console.find("1 incomplete frame(s) of $XX at the end of f.raw left out"),
              std::string::npos)
        << p.console;
    p = parse("$XX,1.5\r\n$XX,2.", t);
    EXPECT_EQ(p.r.frame_start_positions.cellAt(0).numel(), 1u);
}

TEST(RawParser, TruncatedBinaryFrameIsDroppedWithItsPosition) {
    const auto t = tables({kBinary});
    const auto p = parse("ABCD" + be(7, 2) + "ABCD" + be(8, 2) + "ABCD\x01", t);
    EXPECT_TRUE(p.r.DatC.cellAt(0).cellAt(1).equals(Value::column({7, 8})));
    EXPECT_TRUE(p.r.frame_start_positions.cellAt(0).equals(Value::row({1, 7})));
}

TEST(RawParser, NoUsableByteCountMeansNoDecoding) {
    Def empty = kBinary;
    empty.bytes = {"0", "x"};
    const auto p = parse("ABCD" + be(7, 2), tables({empty}));
    EXPECT_EQ(p.r.status, 0);
    EXPECT_TRUE(p.r.DatC.cellAt(0).isEmpty());
}

class RawParserFiles : public level1a_test::Level1aFolder {
  protected:
    // The whole and the deferred parse of one raw file, which must print the same console lines.
    struct BothParses {
        kelvara::QntBinary2AsciiResult whole, deferred;
        std::string console;
    };
    BothParses parseBothWays(const std::string& name, const kelvara::InstrumentContext& t) {
        BothParses out;
        {
            CapturePrint lines;
            out.whole = kelvara::qnt_binary2ascii(name, folder(), t);
            out.console = lines.text();
        }
        CapturePrint lines;
        out.deferred = kelvara::qnt_binary2ascii_deferred(name, folder(), t);
        EXPECT_EQ(lines.text(), out.console) << name;
        return out;
    }
};

TEST_F(RawParserFiles, GarbageBetweenFramesChangesNothing) {
    const sim::Context context = sim::loggerContext();
    const auto t = load(context);
    sim::RawRecording rec;
    rec.cycles = 8;
    sim::WrittenRecording w;
    const std::string clean = sim::rawRecording(context, rec, &w);
    // Bytes that hold no tag, spliced in after the header frames.
    const std::size_t at = w.header.size() * sim::kHeaderFrameLength;
    const std::string noisy =
        clean.substr(0, at) + std::string("\x01\x02 junk \x7f", 10) + clean.substr(at);
    write("clean.raw", clean);
    write("noisy.raw", noisy);
    CapturePrint quiet;
    const auto a = kelvara::qnt_binary2ascii("clean.raw", folder(), t);
    const auto b = kelvara::qnt_binary2ascii("noisy.raw", folder(), t);
    ASSERT_EQ(a.status, 0);
    EXPECT_TRUE(a.DatC.equals(b.DatC));
    EXPECT_EQ(a.frame_start_positions.cellAt(0).numel(), 8u);
}

TEST_F(RawParserFiles, MissingFoldersAndEmptyFilesAreReported) {
    const auto t = load(sim::loggerContext());
    std::filesystem::create_directory(std::filesystem::path(folder()) / "folder.raw");
    write("empty.raw", "");
    for (const std::string name : {"absent.raw", "folder.raw"}) {
        CapturePrint out;
        EXPECT_EQ(kelvara::qnt_binary2ascii(name, folder(), t).status, -1);
        EXPECT_NE(out.text().find("qnt_binary2ascii: Unable to open file: " +
                                  (std::filesystem::path(folder()) / name).string() + "\n"),
                  std::string::npos)
            << out.text();
    }
    CapturePrint out;
    EXPECT_EQ(kelvara::qnt_binary2ascii("empty.raw", folder(), t).status, -1);
    EXPECT_NE(out.text().find("qnt_binary2ascii: empty.raw holds no frame"), std::string::npos);
    // A file read whole twice gives the same frames both times.
    sim::RawRecording rec;
    rec.cycles = 3;
    write("day.raw", sim::rawRecording(sim::loggerContext(), rec));
    const auto a = kelvara::qnt_binary2ascii("day.raw", folder(), t);
    const auto b = kelvara::qnt_binary2ascii("day.raw", folder(), t);
    ASSERT_EQ(a.status, 0);
    EXPECT_TRUE(a.DatC.equals(b.DatC));
}

// Left in the raw bytes, every field decodes to what the parser gives whole: short date stamps
// repaired, the truncated last frame left out.
TEST_F(RawParserFiles, DeferredFieldsDecodeToWhatTheParserGives) {
    const Def d{"B.cal",
                "Reference",
                "ABCD",
                {"INSTRUMENT", "V", "F", "L", "W"},
                {"4", "2", "4", "1", "3"},
                {"AS", "BU", "BF", "AS", "BU"},
                {}};
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    const auto frame = [](std::uint64_t v, std::uint64_t date) {
        return "ABCD" + be(v, 2) + be(0x3fc00000, 4) + "q" + be(v * 1000, 3) + be(date, 3) +
               be(120000000, 4);
    };
    write("d.raw", h + frame(7, 200712) + frame(8, 2007013) + frame(9, 200714) + "ABCD\x01");
    const auto t = tables({d});
    const auto [a, b, wholeLines] = parseBothWays("d.raw", t);
    ASSERT_EQ(a.status, 0) << wholeLines;
    EXPECT_TRUE(b.frame_start_positions.equals(a.frame_start_positions));
    const Value& all = a.DatC.cellAt(0);
    ASSERT_EQ(all.numel(), 7u);
    EXPECT_TRUE(all.cellAt(5).equals(Value::column({2007012, 2007013, 2007014})));
    for (std::size_t k = 0; k < all.numel(); ++k) {
        const kelvara::TransDatField* f = kelvara::deferredField(b, 0, k);
        ASSERT_NE(f, nullptr) << k;
        EXPECT_TRUE(b.DatC.cellAt(0).cellAt(k).isEmpty()) << k;
        if (all.cellAt(k).isChar()) {
            EXPECT_TRUE(kelvara::deferredText(b, 0, k).equals(all.cellAt(k))) << k;
            continue;
        }
        std::vector<double> column(3);
        double* out = column.data();
        kelvara::deferredColumns(b, 0, {&k, 1}, {&out, 1});
        EXPECT_TRUE(Value::column(column).equals(all.cellAt(k))) << k;
    }
}

// Binary frames among text frames, the last binary frame cut off: read back from the file a window
// at a time (windows smaller than a record, of a few records, and whole), every deferred field
// decodes to what the parser gives whole, several entries in one call and any run of frames;
// the text instrument, decoded from a copy of its frames, is as the parser gives it too.
TEST_F(RawParserFiles, DeferredFieldsReadBackInWindowsDecodeAsInMemory) {
    const Def binary{"B.cal",
                     "Reference",
                     "ABCD",
                     {"INSTRUMENT", "V", "F", "L", "W"},
                     {"4", "2", "4", "1", "3"},
                     {"AS", "BU", "BF", "AS", "BU"},
                     {}};
    const std::string stamp = be(2008067, 3) + be(140533250, 4);
    std::string raw = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    for (std::uint64_t v = 1; v <= 9; ++v) {
        raw += "ABCD" + be(v, 2) + be(0x3fc00000 + v, 4) + static_cast<char>('a' + v) +
               be(v * 1000, 3) + be(v % 2 ? 200712 : 2007013, 3) + be(120000000 + v, 4);
        if (v % 3 == 0) raw += "$XX," + std::to_string(v) + ".5\r\n" + stamp;
    }
    write("w.raw", raw + "ABCD\x01");
    const auto t = tables({binary, kMeter});
    CapturePrint quiet;
    const auto a = kelvara::qnt_binary2ascii("w.raw", folder(), t);
    auto b = kelvara::qnt_binary2ascii_deferred("w.raw", folder(), t);
    ASSERT_EQ(a.status, 0) << quiet.text();
    ASSERT_TRUE(b.raw);
    EXPECT_FALSE(b.raw->held()) << "the raw bytes are let go by the parse";
    expectTextFieldsAsParsed(b, a, 1);
    const Value& all = a.DatC.cellAt(0);
    const std::size_t frames = 9;
    ASSERT_EQ(all.cellAt(1).numel(), frames);
    const std::vector<std::size_t> numeric{1, 2, 4, 5, 6};
    for (const std::size_t window : {1, 20, 45, 100, 1 << 20}) {
        kelvara::releaseRawBytes(b, window);
        for (std::size_t k : {0, 3})
            EXPECT_TRUE(kelvara::deferredText(b, 0, k).equals(all.cellAt(k))) << window;
        std::vector<std::vector<double>> columns(numeric.size(), std::vector<double>(frames));
        std::vector<double*> out;
        for (auto& c : columns) out.push_back(c.data());
        kelvara::deferredColumns(b, 0, numeric, out);
        for (std::size_t c = 0; c < numeric.size(); ++c)
            EXPECT_TRUE(Value::column(columns[c]).equals(all.cellAt(numeric[c])))
                << window << " " << numeric[c];
        // Frames 3 to 7 only.
        kelvara::deferredColumns(b, 0, numeric, out, 2, 5);
        for (std::size_t c = 0; c < numeric.size(); ++c) {
            const auto whole = all.cellAt(numeric[c]).numbers();
            EXPECT_TRUE(std::equal(whole.begin() + 2, whole.begin() + 7, columns[c].begin()))
                << window << " " << numeric[c];
        }
    }

    // Two text frames that end the file at one line end cannot both be copied as they lie: the
    // file is read whole for them, and everything still decodes as the parser gives it.
    write("x.raw", raw + "$XX$XX,7.5\r\n" + stamp);
    const auto c = kelvara::qnt_binary2ascii("x.raw", folder(), t);
    const auto d = kelvara::qnt_binary2ascii_deferred("x.raw", folder(), t);
    ASSERT_TRUE(d.raw);
    expectTextFieldsAsParsed(d, c, 1);
    EXPECT_EQ(d.frame_start_positions.cellAt(1).numel(), 5u);
    std::vector<double> column(frames);
    double* out = column.data();
    const std::size_t v = 1;
    kelvara::deferredColumns(d, 0, {&v, 1}, {&out, 1});
    EXPECT_TRUE(Value::column(column).equals(c.DatC.cellAt(0).cellAt(1)));
}

// The fields of several instruments read back together, in one reading of the file cut into
// ranges of any size, decode as the parser gives them: frames across the ranges' ends, an
// instrument's short date stamps made long, any number of workers; a file changed since is
// refused as when one instrument is read.
TEST_F(RawParserFiles, SeveralInstrumentsReadBackTogetherDecodeAsInMemory) {
    const Def first{"B.cal",         "Reference",        "ABCD", {"INSTRUMENT", "V", "F"},
                    {"4", "2", "4"}, {"AS", "BU", "BF"}, {}};
    const Def second{"C.cal",    "Profiler",   "WXYZ", {"INSTRUMENT", "P"},
                     {"4", "3"}, {"AS", "BU"}, {}};
    const std::string stamp = be(2008067, 3) + be(140533250, 4);
    std::string raw = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    for (std::uint64_t v = 1; v <= 12; ++v) {
        raw += "ABCD" + be(v, 2) + be(0x3fc00000 + v, 4) + be(2008067, 3) + be(120000000 + v, 4);
        if (v % 2 == 0) raw += "WXYZ" + be(v * 1000, 3) + be(200712, 3) + be(130000000 + v, 4);
        if (v % 5 == 0) raw += "$XX," + std::to_string(v) + ".5\r\n" + stamp;
    }
    // A last frame cut off, which is left out.
    raw += "ABCD\x01";
    write("m.raw", raw);
    const auto t = tables({first, second, kMeter});
    CapturePrint quiet;
    const auto a = kelvara::qnt_binary2ascii("m.raw", folder(), t);
    auto b = kelvara::qnt_binary2ascii_deferred("m.raw", folder(), t);
    ASSERT_EQ(a.status, 0) << quiet.text();
    ASSERT_TRUE(b.raw);
    // The stamps were read with the text frames' copy, as the whole parse decodes them.
    ASSERT_EQ(b.stampWords.size(), 3u);
    for (const auto& [i, entries] :
         {std::pair<std::size_t, std::vector<std::size_t>>{0, {3, 4}}, {1, {2, 3}}}) {
        ASSERT_EQ(b.stampWords[i].size(), 2u) << i;
        for (std::size_t k : entries) {
            const std::vector<std::uint32_t>& words = b.stampWords[i].at(k);
            EXPECT_TRUE(
                Value::column({words.begin(), words.end()}).equals(a.DatC.cellAt(i).cellAt(k)))
                << "instrument " << i << " entry " << k;
        }
    }
    // Per instrument: its numeric fields and the logger's date and time stamps after them.
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> fields{{0, {1, 2, 3, 4}},
                                                                               {1, {1, 2, 3}}};
    ASSERT_EQ(a.DatC.cellAt(1).cellAt(2).number(0), 2007012) << "made long by the parse";
    for (const std::size_t workers : {1, 3}) {
        for (const std::size_t window : {1, 20, 45, 100, 1 << 20}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, ranges of " + std::to_string(window));
            setWorkerCount(workers);
            kelvara::releaseRawBytes(b, window);
            std::vector<std::vector<std::vector<double>>> columns;
            std::vector<kelvara::InstrumentColumns> wanted;
            for (const auto& [i, entries] : fields) {
                const std::size_t frames = a.frame_start_positions.cellAt(i).numel();
                auto& mine = columns.emplace_back(entries.size(), std::vector<double>(frames));
                kelvara::InstrumentColumns w{i, entries, {}};
                for (auto& c : mine) w.out.push_back(c.data());
                wanted.push_back(std::move(w));
            }
            kelvara::deferredColumns(b, wanted);
            setWorkerCount(0);
            for (std::size_t q = 0; q < fields.size(); ++q)
                for (std::size_t c = 0; c < fields[q].second.size(); ++c)
                    EXPECT_TRUE(
                        Value::column(columns[q][c])
                            .equals(a.DatC.cellAt(fields[q].first).cellAt(fields[q].second[c])))
                        << "instrument " << fields[q].first << " entry " << fields[q].second[c];
        }
    }
    std::filesystem::resize_file(std::filesystem::path(folder()) / "m.raw", raw.size() - 3);
    std::vector<double> x(12), y(6);
    const std::vector<kelvara::InstrumentColumns> cut{{0, {1}, {x.data()}}, {1, {1}, {y.data()}}};
    EXPECT_THROW(kelvara::deferredColumns(b, cut), kelvara::RawFileError);
}

// A text field read as numbers in the reading that decodes the binary fields: windows smaller
// than a record, of a few records and whole, and any run of frames, give each frame its number.
TEST_F(RawParserFiles, TextNumbersReadWithTheBinaryFields) {
    const Def binary{"N.cal",         "Reference",        "ABCD", {"INSTRUMENT", "TIMER", "V"},
                     {"4", "7", "2"}, {"AS", "AF", "BU"}, {}};
    std::string raw;
    std::vector<double> timer, counts;
    for (std::uint64_t v = 1; v <= 9; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, "%7.3f", 12.5 * static_cast<double>(v) + 0.125);
        raw += "ABCD" + std::string(text, 7) + be(v * 7, 2);
        timer.push_back(12.5 * static_cast<double>(v) + 0.125);
        counts.push_back(static_cast<double>(v * 7));
    }
    write("n.raw", raw);
    CapturePrint quiet;
    auto b = kelvara::qnt_binary2ascii_deferred("n.raw", folder(), tables({binary}));
    ASSERT_TRUE(b.raw) << quiet.text();
    const std::size_t textEntry = 1, numberEntry = 2;
    for (const std::size_t window : {1, 20, 45, 1 << 20}) {
        kelvara::releaseRawBytes(b, window);
        for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, 9}, {2, 5}}) {
            std::vector<double> read(count), decoded(count);
            double* textOut = read.data();
            double* out = decoded.data();
            kelvara::deferredColumns(b, 0, {&numberEntry, 1}, {&out, 1}, {}, {}, {&textEntry, 1},
                                     {&textOut, 1}, first, count);
            EXPECT_EQ(read,
                      std::vector<double>(timer.begin() + first, timer.begin() + first + count))
                << window << " " << first;
            EXPECT_EQ(decoded,
                      std::vector<double>(counts.begin() + first, counts.begin() + first + count))
                << window << " " << first;
        }
    }
}

// A text is read as numbers by the deferred parse only where grouping reads it as numbers alone:
// an "AI" or "AF" field whose name (in any case) first names an "AI" or "AF" field.
TEST_F(RawParserFiles, TextsAreReadAsNumbersOnlyWhereGroupingReadsNumbers) {
    const Def text{"T.tdf",
                   "Meter",
                   "$XX",
                   {"$XX", "A", "a", "b", "B", "C", "Terminator"},
                   {"3", "1", "1", "1", "1", "1", "2"},
                   {"AS", "AF", "AS", "AS", "AI", "AI", "AS"},
                   {"", "','", "','", "','", "','", "','", ""}};
    std::string raw = "xyz";
    for (int v = 0; v < 5; ++v)
        raw += "$XX," + std::to_string(v) + ".5,x" + std::to_string(v) + ",y,7," +
               (v == 2 ? "z" : std::to_string(v * 10)) + "\r\n";
    write("t.raw", raw);
    const auto t = tables({kBinary, text});
    CapturePrint quiet;
    const auto whole = kelvara::qnt_binary2ascii("t.raw", folder(), t);
    const auto deferred = kelvara::qnt_binary2ascii_deferred("t.raw", folder(), t);
    ASSERT_EQ(whole.status, 0) << quiet.text();
    const std::size_t i = whole.DatC.numel() - 1;
    ASSERT_LT(i, deferred.textNumbers.size());
    std::vector<bool> read;
    for (const auto& numbers : deferred.textNumbers[i]) read.push_back(numbers.has_value());
    read.resize(7);
    EXPECT_EQ(read, (std::vector<bool>{false, true, false, false, false, true, false}));
    // "B" is grouped under the text "b", of which grouping keeps the first field only.
    expectTextFieldsAsParsed(deferred, whole, i, {4});
}

// The deferred parse keeps no text of a field grouping drops (a fit "NONE", a name of the
// additional list), but such a text still decides which GPS frames are left out: empty in some
// frames, those frames go; empty in all, none does.
TEST_F(RawParserFiles, FieldsGroupingDropsAreNotKeptButStillLeaveOutTheirFrames) {
    const Def gps{"G.tdf",
                  "GPS",
                  "$GP",
                  {"$GP", "A", "S", "SN", "B", "Terminator"},
                  {"3", "1", "1", "1", "1", "2"},
                  {"AS", "AF", "AS", "AS", "AI", "AS"},
                  {"", "','", "','", "','", "','", ""},
                  {},
                  {"COUNT", "COUNT", "NONE", "COUNT", "COUNT", "COUNT"}};
    const auto t = tables({kBinary, gps});
    for (const bool allEmpty : {false, true}) {
        std::string raw = "xyz";
        for (int v = 0; v < 6; ++v)
            raw += "$GP," + std::to_string(v) + ".5," + (allEmpty || v % 3 == 1 ? "" : "s") + ",n" +
                   std::to_string(v) + "," + std::to_string(v * 10) + "\r\n";
        write("g.raw", raw);
        const auto [whole, deferred, console] = parseBothWays("g.raw", t);
        ASSERT_EQ(whole.status, 0) << console;
        const std::size_t i = whole.DatC.numel() - 1;
        EXPECT_EQ(whole.frame_start_positions.cellAt(i).numel(), allEmpty ? 6u : 4u);
        EXPECT_TRUE(deferred.frame_start_positions.equals(whole.frame_start_positions));
        const Value& kept = deferred.DatC.cellAt(i);
        ASSERT_EQ(kept.numel(), 6u);
        EXPECT_EQ(whole.DatC.cellAt(i).cellAt(3).rows(), allEmpty ? 6u : 4u);
        for (std::size_t k : {2u, 3u}) EXPECT_TRUE(kept.cellAt(k).isEmpty()) << k;
        EXPECT_TRUE(kept.cellAt(0).equals(whole.DatC.cellAt(i).cellAt(0)));
        ASSERT_LT(i, deferred.textNumbers.size());
        for (std::size_t k : {1u, 4u}) {
            const Value rows =
                str2double(Value::cellstrColumn(whole.DatC.cellAt(i).cellAt(k).rowTexts()));
            ASSERT_TRUE(deferred.textNumbers[i][k]) << k;
            EXPECT_EQ(*deferred.textNumbers[i][k],
                      std::vector<double>(rows.numbers().begin(), rows.numbers().end()))
                << k;
        }
    }
}

// A file of several pieces is searched a piece at a time: frames and line ends across the joins
// are found as in the bytes whole.
TEST_F(RawParserFiles, FramesAcrossThePiecesOfTheSearchAreFound) {
    // Three bytes ahead put a join inside a frame tag.
    std::string raw = "xyz";
    for (std::uint64_t v = 0; raw.size() < 1'300'000; ++v) {
        raw += "ABCD" + be(v % 65536, 2);
        if (v % 7 == 0) raw += "$XX," + std::to_string(v % 10) + "\r\n";
    }
    write("big.raw", raw);
    const auto t = tables({kBinary, kMeter});
    CapturePrint quiet;
    const auto a = kelvara::qnt_binary2ascii("big.raw", folder(), t);
    const auto b = kelvara::qnt_binary2ascii_deferred("big.raw", folder(), t);
    ASSERT_EQ(a.status, 0);
    EXPECT_TRUE(b.frame_start_positions.equals(a.frame_start_positions));
    expectTextFieldsAsParsed(b, a, 1);
    const Value& v = a.DatC.cellAt(0).cellAt(1);
    std::vector<double> column(v.numel());
    double* out = column.data();
    const std::size_t k = 1;
    kelvara::deferredColumns(b, 0, {&k, 1}, {&out, 1});
    EXPECT_TRUE(Value::column(column).equals(v));
}

// The file is searched in ranges of 1 MB on several workers, each a piece of 512 KB at a time:
// frame tags and line ends that straddle a join of either kind are found once, in file order.
TEST_F(RawParserFiles, FramesAcrossTheRangesOfTheSearchAreFound) {
    constexpr std::size_t kPiece = std::size_t{512} << 10;
    const struct {
        std::size_t join, before;  // the straddling frame begins `before` bytes ahead of the join
        const char* frame;
    } straddles[] = {{kPiece, 2, "$XX,1\r\n"},          // a text tag across a piece join
                     {2 * kPiece, 3, "ABCD\x01\x02"},   // a binary tag across a range join
                     {3 * kPiece, 6, "$XX,2\r\n"},      // a line end across a piece join
                     {4 * kPiece, 1, "$XX,3\r\n"},      // a text tag across a range join
                     {5 * kPiece, 5, "$XX,4\r\n"},      // a line end just after a piece join
                     {6 * kPiece, 0, "ABCD\x03\x04"}};  // a tag just after a range join
    std::string raw = "xyz";
    std::uint64_t v = 0;
    const auto regular = [&] {
        raw += "ABCD" + be(v % 65536, 2);
        if (v++ % 5 == 0) raw += "$XX," + std::to_string(v % 10) + "\r\n";
    };
    for (const auto& s : straddles) {
        while (raw.size() + 32 < s.join - s.before) regular();
        raw.append(s.join - s.before - raw.size(), 'z');
        raw += s.frame;
    }
    while (raw.size() < 6 * kPiece + 100'000) regular();
    write("ranges.raw", raw);
    const auto t = tables({kBinary, kMeter});
    CapturePrint quiet;
    platform::runtime::setWorkerCount(3);
    const auto a = kelvara::qnt_binary2ascii("ranges.raw", folder(), t);
    auto b = kelvara::qnt_binary2ascii_deferred("ranges.raw", folder(), t);
    platform::runtime::setWorkerCount(0);
    ASSERT_EQ(a.status, 0);
    ASSERT_TRUE(b.raw);
    EXPECT_TRUE(b.frame_start_positions.equals(a.frame_start_positions));
    expectTextFieldsAsParsed(b, a, 1);
    for (const auto& s : straddles) {
        const std::size_t at = s.join - s.before + 1;  // 1-based
        const Value& starts = a.frame_start_positions.cellAt(s.frame[0] == '$' ? 1 : 0);
        const auto p = starts.numbers();
        EXPECT_EQ(std::count(p.begin(), p.end(), static_cast<double>(at)), 1) << s.join;
    }
    // The instrument's text field, read back window by window on the workers.
    kelvara::releaseRawBytes(b, 4096);
    platform::runtime::setWorkerCount(3);
    const Value name = kelvara::deferredText(b, 0, 0);
    platform::runtime::setWorkerCount(0);
    EXPECT_TRUE(name.equals(a.DatC.cellAt(0).cellAt(0)));
}

// The raw file cut short, grown or written to after the parse: reading it back is an error that
// names the file, never numbers from other bytes.
TEST_F(RawParserFiles, ARawFileChangedAfterTheParseCannotBeReadBack) {
    const std::string frames = "ABCD" + be(7, 2) + "ABCD" + be(8, 2) + "ABCD" + be(9, 2);
    const auto t = tables({kBinary});
    const std::filesystem::path path = std::filesystem::path(folder()) / "c.raw";
    const auto sameSizeRewritten = [&] {
        std::filesystem::last_write_time(
            path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected;
    };
    const Case cases[] = {
        {"cut", [&] { std::filesystem::resize_file(path, 10); },
         "changed while it was being processed: 18 bytes when it was read, 10 now"},
        {"grown", [&] { std::ofstream(path, std::ios::app) << "ABCD"; },
         "changed while it was being processed: 18 bytes when it was read, 22 now"},
        {"rewritten", sameSizeRewritten,
         "changed while it was being processed: it was written to since it was read"},
    };
    for (const Case& c : cases) {
        write("c.raw", frames);
        CapturePrint quiet;
        const auto r = kelvara::qnt_binary2ascii_deferred("c.raw", folder(), t);
        ASSERT_EQ(r.frame_start_positions.cellAt(0).numel(), 3u);
        std::vector<double> column(3);
        double* out = column.data();
        const std::size_t k = 1;
        kelvara::deferredColumns(r, 0, {&k, 1}, {&out, 1});
        EXPECT_TRUE(Value::column(column).equals(Value::column({7, 8, 9})));
        c.change();
        try {
            kelvara::deferredColumns(r, 0, {&k, 1}, {&out, 1});
            ADD_FAILURE() << c.what << ": no error";
        } catch (const kelvara::RawFileError& e) {
            EXPECT_EQ(e.what(), path.string() + " " + c.expected) << c.what;
        }
        EXPECT_THROW((void)kelvara::deferredText(r, 0, 0), kelvara::RawFileError) << c.what;
    }
}

TEST(RawParser, EntryPointCounts) {
    const auto* ep = findEntryPoint("qnt_binary2ascii");
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->nin, 12);
    EXPECT_EQ(ep->nout, 18);
    const auto* local = findLocalFunction("qnt_binary2ascii", "local_get_header_info");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(argumentCountMessage(*local, true),
              "Run-time Error: File: qnt_binary2ascii/local_get_header_info Line: 342 Column: 1 "
              "The function \"qnt_binary2ascii/local_get_header_info\" was called with more than "
              "the declared "
              "number of inputs (1).");
}

}  // namespace
