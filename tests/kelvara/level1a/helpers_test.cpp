#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "kelvara/level1a/convdouble.h"
#include "kelvara/level1a/get_additional_sensorlist.h"
#include "kelvara/level1a/get_remove_sensorlist.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/my_deblank.h"
#include "kelvara/level1a/transbytepos2framepos.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/workers.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;

namespace {

using Texts = std::vector<std::string>;

using kelvara::testing::texts;

Value lists(const std::vector<Texts>& per) {
    std::vector<Value> out;
    for (const auto& t : per) out.push_back(Value::cellstrRow(t));
    return Value::cellRow(std::move(out));
}

Results local(std::string_view module, std::string_view name, const Args& args, int nargout) {
    const EntryPoint* ep = findLocalFunction(module, name);
    if (!ep) throw std::runtime_error(std::string(name) + " is not registered");
    return callChecked(*ep, nargout, args);
}

TEST(Convdouble, ClassesRoundingAndUnknownNames) {
    struct Case {
        double in;
        const char* cls;
        double out;
        ClassId id;
        double status;
    };
    const Case cases[] = {
        {300, "uint8", 255, ClassId::UInt8, 1},   {-2.5, "int8", -3, ClassId::Int8, 1},
        {NAN, "uint32", 0, ClassId::UInt32, 1},   {70000, "INT16", 32767, ClassId::Int16, 1},
        {2.5, "double", 2.5, ClassId::Double, 0}, {2.5, "number", 2.5, ClassId::Double, 0},
        {2.5, "", 2.5, ClassId::Double, 0},       {2.5, "int32 ", 2.5, ClassId::Double, 0}};
    for (const auto& c : cases) {
        const auto r = kelvara::convdouble(Value(c.in), c.cls);
        EXPECT_EQ(r.datV.classId(), c.id) << c.cls;
        EXPECT_EQ(r.datV.number(0), c.out) << c.cls;
        EXPECT_EQ(r.status, c.status) << c.cls;
    }
    const auto text = kelvara::convdouble(Value::row({65, 66}), "CHAR");
    EXPECT_EQ(text.datV.text(), "AB");
    const auto empty = kelvara::convdouble(Value::zeros(0, 1), "uint16");
    EXPECT_EQ(empty.datV.classId(), ClassId::UInt16);
    EXPECT_TRUE(empty.datV.isEmpty());
}

TEST(MyDeblank, TextsMatricesAndCells) {
    EXPECT_EQ(kelvara::my_deblank(Value("  ab c  ")).text(), "ab c");
    EXPECT_EQ(kelvara::my_deblank(Value("\t\r\nab\n")).text(), "ab");
    EXPECT_TRUE(kelvara::my_deblank(Value("   ")).isEmpty());
    // A matrix loses only columns white in every row.
    const Value m = kelvara::my_deblank(Value::charMatrix({" ab ", "  c "}));
    EXPECT_EQ(m.rowTexts(), (Texts{"ab", " c"}));
    EXPECT_EQ(texts(kelvara::my_deblank(Value::cellstrRow({" a", "b "}))), (Texts{"a", "b"}));
    // A 2-by-3 cell: only the first three elements in column order are trimmed.
    Value cell = Value::cell(2, 3);
    for (std::size_t k = 0; k < 6; ++k) cell.setCell(k, Value(" x "));
    const Value trimmed = kelvara::my_deblank(cell);
    EXPECT_EQ(texts(trimmed), (Texts{"x", "x", "x", " x ", " x ", " x "}));
}

TEST(SensorLists, KeptList) {
    const Value kept = kelvara::get_additional_sensorlist();
    EXPECT_EQ(texts(kept),
              (Texts{"RATE", "INSTRSTAT", "CALDARK", "CALFILE", "VLF_INSTRUMENT", "INSTRUMENT",
                     "SN", "DATARATE", "OFFSET_DARK_ED", "OFFSET_DARK_LU", "OFFSET_DARK_EU"}));
    EXPECT_EQ(kept.rows(), 1u);
    const auto* ep = findEntryPoint("get_additional_sensorlist");
    ASSERT_NE(ep, nullptr);
    try {
        callChecked(*ep, 1, {Value(1.0)});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: get_additional_sensorlist Line: 1 Column: 1 The function "
                  "\"get_additional_sensorlist\" was called with more than the declared number of "
                  "inputs (0).");
    }
}

TEST(SensorLists, DroppedList) {
    const Texts fixed{"AUX", "CRLF", "ADDRESS", "TEMP", "TERMINATOR", "NMEA_CHECKSUM", "VERITY"};
    EXPECT_EQ(texts(kelvara::get_remove_sensorlist(Value::cell(1, 0), Value::cell(1, 0))), fixed);
    const Value sensors =
        lists({{"Lu", "Lu1", "temp", "Spare", "A", "B", "C", "D", "spare"}, {"lu", "X", "SPARE"}});
    const Value fits =
        lists({{"NONE", "none", "None", "NONE  ", " NONE", "NONE1", "", "POLYU", "NONE"},
               {"NONE", "NONE", "NONE"}});
    Texts expected = fixed;
    expected.insert(expected.end(), {"LU1", "SPARE", "X"});
    EXPECT_EQ(texts(kelvara::get_remove_sensorlist(sensors, fits)), expected);

    // More than the room made at the start.
    Texts many, none;
    for (int k = 0; k < 1200; ++k) {
        many.push_back(std::to_string(k));
        many.back().insert(0, 1, 'S');
        none.push_back("NONE");
    }
    EXPECT_EQ(kelvara::get_remove_sensorlist(lists({many}), lists({none})).numel(), 1207u);
}

// Every instrument's frames are numbered as a stable sort of all positions numbers them, all at
// once and one instrument at a time from the frames' owners, on one worker and on four, and from
// owners merged ahead by no thread, one or three before the caller finishes them.
void expectNumberedAsSorted(const std::vector<std::vector<double>>& runs) {
    std::vector<std::pair<double, std::size_t>> all;
    for (std::size_t k = 0; k < runs.size(); ++k)
        for (double p : runs[k]) all.emplace_back(p, k);
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<double>> expected(runs.size());
    for (std::size_t r = 0; r < all.size(); ++r)
        expected[all[r].second].push_back(static_cast<double>(r + 1));
    const std::vector<std::span<const double>> spans(runs.begin(), runs.end());
    for (std::size_t workers : {1, 4}) {
        setWorkerCount(workers);
        EXPECT_TRUE(kelvara::transbytepos2framepos(spans) == expected) << workers << " workers";
        const auto owners = kelvara::frameOwners(spans);
        for (std::size_t k = 0; k < runs.size(); ++k)
            EXPECT_TRUE(kelvara::framesNumbered(owners, k) == expected[k])
                << workers << " workers, instrument " << k;
        setWorkerCount(0);
    }
    for (std::size_t threads : {0, 1, 3}) {
        kelvara::FrameOwnersAhead ahead(spans, threads);
        EXPECT_TRUE(ahead.owners() == kelvara::frameOwners(spans)) << threads << " threads";
    }
}

// Long runs are numbered in chunks on several workers: each chunk must start its count of the
// other instruments' frames where the whole run would be, equal positions included. The middle
// run is the longest (chunks begin at its frames): its frames share their bytes with frames of
// the runs before and after it, or lie all at one byte with some of theirs.
TEST(FrameNumbering, LongRunsOnSeveralWorkers) {
    std::vector<std::vector<double>> interleaved(3);
    for (std::size_t k = 0; k < 900000; ++k) {
        const double at = static_cast<double>(k / 2 * 7);
        interleaved[k % 3].push_back(at);
        if (k % 11 == 0) interleaved[1].push_back(at);
    }
    expectNumberedAsSorted(interleaved);
    expectNumberedAsSorted({{1, 5, 5, 5}, std::vector<double>(300000, 5), {5, 5, 9}});
}

// A run out of order far into it, past what one worker looks at, is numbered as a stable sort
// of all positions numbers it.
TEST(FrameNumbering, ARunOutOfOrderFarIntoItIsSorted) {
    std::vector<std::vector<double>> runs(2);
    for (std::size_t k = 0; k < 700000; ++k) runs[k % 2].push_back(static_cast<double>(k));
    std::swap(runs[0][300001], runs[0][300002]);
    expectNumberedAsSorted(runs);
}

TEST(FrameNumbering, PositionsOfSeveralInstruments) {
    struct Case {
        std::vector<std::vector<double>> in, out;
    };
    // Equal positions are numbered in instrument order, then in their order in the instrument;
    // an instrument's positions out of order get its numbers in ascending order.
    const Case cases[] = {{{{1, 100, 200}, {50, 150}}, {{1, 3, 5}, {2, 4}}},
                          {{{10}, {10}}, {{1}, {2}}},
                          {{{10, 50, 90}, {}, {30, 70}}, {{1, 3, 5}, {}, {2, 4}}},
                          {{{5, 5, 9}, {5, 9, 9}, {1, 5}}, {{2, 3, 6}, {4, 7, 8}, {1, 5}}},
                          {{{40, 10, 30}, {20, 10}}, {{1, 4, 5}, {2, 3}}}};
    for (const auto& c : cases) {
        std::vector<Value> in;
        std::vector<std::span<const double>> spans;
        for (const auto& p : c.in) {
            in.push_back(Value::row(p));
            spans.emplace_back(p);
        }
        const auto r = kelvara::transbytepos2framepos(Value::cellRow(in));
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.posoutC.numel(), c.out.size());
        for (std::size_t k = 0; k < c.out.size(); ++k) {
            const auto v = r.posoutC.cellAt(k).numbers();
            EXPECT_EQ(std::vector<double>(v.begin(), v.end()), c.out[k]);
            // One instrument's numbers from the frames' owners are the same, merged ahead too.
            EXPECT_EQ(kelvara::framesNumbered(kelvara::frameOwners(spans), k), c.out[k]) << k;
            kelvara::FrameOwnersAhead ahead(spans, 1);
            EXPECT_EQ(kelvara::framesNumbered(ahead.owners(), k), c.out[k]) << k;
        }
    }
    const auto empty = kelvara::transbytepos2framepos(Value::cell(1, 0));
    EXPECT_FALSE(empty.posoutC.isCell());
    EXPECT_TRUE(empty.posoutC.isEmpty());
}

TEST(ParserLocals, HeaderLinesToTagsAndValues) {
    struct Case {
        Texts rows, tags, values;
    };
    const Case cases[] = {
        {{" QNTHDR 12.5 (NAME)"}, {"NAME"}, {"12.5"}},
        {{" QNTHDR (NAME)"}, {"NAME"}, {"Missing"}},
        {{" QNTHDR a (b) (NAME)"}, {"NAME"}, {"a"}},
        {{" QNTHDR a ((NAME))"}, {"NAME"}, {"a"}},
        {{" QNTHDR a ( NAME )"}, {" NAME "}, {"a"}},
        {{"a (NAME)"}, {"NAME"}, {"a"}},
        {{" QNTHDR QNTHDR (NAME)"}, {"NAME"}, {"QNTHDR"}},
        {{" QNTHDR a (NAME", " QNTHDR b (LONGER)"}, {"NAME   ", "LONGER"}, {"a", "b"}},
        {{" QNTHDR 5 ("}, {"<empty>"}, {"<empty>"}},
        {{" QNTHDR 5 (", " QNTHDR 1 (WIDER)"}, {"      ", "WIDER"}, {"5", "1"}},
        {{" QNTHDR 1 (N1)", " no paren", " QNTHDR 3 (N3)"},
         {"N1", "N3", "<empty>"},
         {"1", "3", "<empty>"}},
    };
    for (const auto& c : cases) {
        const auto r =
            local("qnt_binary2ascii", "local_get_header_info", {Value::charMatrix(c.rows)}, 2);
        EXPECT_EQ(texts(r[0]), c.tags) << c.rows.front();
        EXPECT_EQ(texts(r[1]), c.values) << c.rows.front();
    }
}

TEST(ParserLocals, TagSearch) {
    const auto find = [](Texts tags, std::string text) {
        return local("qnt_binary2ascii", "local_find_tags_locations",
                     {Value::cellstrRow(tags), Value(text)}, 3);
    };
    auto r = find({"AA"}, "xAAAy");
    EXPECT_EQ(texts(r[0]), (Texts{"AA"}));
    EXPECT_TRUE(r[1].cellAt(0).equals(Value::row({2, 3})));
    r = find({"qnthdr", "QNTHDR", "LONGERTHANTEXT"}, "QNTHDR");
    EXPECT_TRUE(r[2].equals(Value::row({0, 1, 0})));
    r = find({"zz", "yy"}, "abc");
    EXPECT_FALSE(r[0].isCell());
    EXPECT_FALSE(r[1].isCell());
    EXPECT_TRUE(r[2].equals(Value::row({0, 0})));
    r = find({}, "abc");
    EXPECT_TRUE(r[0].isEmpty() && r[1].isEmpty() && r[2].isEmpty());
}

TEST(ParserLocals, TagSearchOverLongTextsFindsEveryHit) {
    // Texts long enough for the scan's blocks, with hits on block edges, overlapping and at the
    // very end, against a plain search; a long list of first bytes takes the other path.
    std::string text;
    std::uint32_t seed = 7;
    for (int i = 0; i < 20027; ++i) {
        seed = seed * 1103515245u + 12345u;
        text.push_back("AAB\r\nxyzQ\0"[(seed >> 16) % 10]);
    }
    text += "AAB";
    // Long tags sharing their first eight bytes and more, told apart after them, in a text made of
    // pieces of them that ends with one.
    const Texts frameTags{"SATHPR0001",  "SATHPR0002",
                          "SATHPR00011", "SATHPR0001SATHPR0001AB",
                          "SATHPR0",     "SATHPR0001SATHPR0002"};
    std::string frames;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t pick = (seed >> 16) % (frameTags.size() + 2);
        frames += pick < frameTags.size() ? frameTags[pick] : pick % 2 ? "S" : "xy";
    }
    frames += "SATHPR0002";
    const std::vector<Texts> tagLists{
        {"AA", "AB", "A"},
        {"B\r\n", "xyz", std::string("Q\0A", 3)},
        {"AAB", "B", "\r", "\n", "x", "y", "z", "Q", "QA", "zA", std::string(1, '\0'), "AAAA"}};
    std::vector<std::pair<Texts, std::string>> searches{{frameTags, frames}};
    for (const auto& tags : tagLists) searches.emplace_back(tags, text);
    // Lengths that end the scan with half a vector of offsets and with fewer bytes than one.
    for (const std::size_t length : {47, 8241, 8210})
        searches.emplace_back(tagLists[0], text.substr(0, length));
    for (const auto& [tags, in] : searches) {
        const auto r = local("qnt_binary2ascii", "local_find_tags_locations",
                             {Value::cellstrRow(tags), Value(in)}, 3);
        std::size_t found = 0;
        for (std::size_t k = 0; k < tags.size(); ++k) {
            std::vector<double> expected;
            for (std::size_t i = 0; i + tags[k].size() <= in.size(); ++i)
                if (in.compare(i, tags[k].size(), tags[k]) == 0)
                    expected.push_back(static_cast<double>(i + 1));
            EXPECT_EQ(r[2].number(k), expected.empty() ? 0 : 1) << tags[k];
            if (expected.empty()) continue;
            ASSERT_LT(found, r[1].numel());
            EXPECT_TRUE(r[1].cellAt(found++).equals(Value::row(expected))) << tags[k];
        }
    }
}

TEST(ParserLocals, TimeStampFieldsFollowTheFlags) {
    const Value sensors = lists({{"A"}, {"B", "C", "D", "E", "F"}, {}});
    const Value flags = Value::cellstrRow({"1", "0", "1"});
    Args args{sensors, sensors, sensors, sensors, sensors, sensors, sensors, sensors, flags};
    auto r = local("qnt_binary2ascii", "local_add_timestamp", args, 8);
    EXPECT_EQ(texts(r[0].cellAt(0)), (Texts{"A", "DATETAG", "TIMETAG2"}));
    EXPECT_EQ(texts(r[0].cellAt(1)), (Texts{"B", "C", "D", "E", "F"}));
    EXPECT_EQ(texts(r[0].cellAt(2)), (Texts{"DATETAG", "TIMETAG2"}));
    EXPECT_EQ(texts(r[3].cellAt(0)), (Texts{"A", "3", "4"}));
    EXPECT_EQ(texts(r[4].cellAt(2)), (Texts{"BU", "BU"}));
    EXPECT_EQ(texts(r[6].cellAt(2)), (Texts{"COUNT", "COUNT"}));
    EXPECT_TRUE(r[7].cellAt(2).cellAt(0).isCell()) << "DATETAG: a cell holding an empty matrix";
    EXPECT_FALSE(r[7].cellAt(2).cellAt(1).isCell()) << "TIMETAG2: an empty matrix";
    // '1 ' and the number 1 are not the flag "1".
    args[8] = Value::cellRow({Value("1 "), Value(1.0), Value("1")});
    r = local("qnt_binary2ascii", "local_add_timestamp", args, 8);
    EXPECT_EQ(r[0].cellAt(0).numel(), 1u);
    EXPECT_EQ(r[0].cellAt(1).numel(), 5u);
    EXPECT_EQ(r[0].cellAt(2).numel(), 2u);
}

TEST(StepLocals, SensorListsFormedAndFiltered) {
    auto r = local("master_level1_level1a", "localFormSensorList",
                   {lists({{"ES", "ES", "LU", "ES", "lu", "LU"}, {"A", "B", "A"}})}, 1);
    EXPECT_EQ(texts(r[0].cellAt(0)), (Texts{"ES", "LU", "lu"}));
    EXPECT_EQ(texts(r[0].cellAt(1)), (Texts{"A", "B"}));
    r = local("master_level1_level1a", "localRemoveSensors",
              {lists({{"ES", "SN", "Lu", "LU1", "TEMP1"}, {"sn"}}),
               Value::cellstrRow({"sn", "LU", "TEMP"})},
              1);
    EXPECT_EQ(texts(r[0].cellAt(0)), (Texts{"ES", "LU1", "TEMP1"}));
    EXPECT_EQ(r[0].numel(), 2u);
    EXPECT_TRUE(r[0].cellAt(1).isEmpty());
}

TEST(StepLocals, ElapsedSeconds) {
    const auto time2 = [](std::vector<double> tt, std::vector<double> dd) {
        return local("master_level1_level1a", "get_time2",
                     {Value::cellRow({Value::column(tt)}), Value::cellRow({Value::column(dd)})},
                     1)[0];
    };
    // 12:34:56.789 then one day and a second later.
    Value t = time2({123456789, 123457789}, {2008100, 2008101});
    EXPECT_EQ(t.number(0), 0);
    EXPECT_NEAR(t.number(1), 86401, 1e-6);
    // Across midnight.
    t = time2({235959500, 250}, {2008100, 2008101});
    EXPECT_NEAR(t.number(1), 0.75, 1e-6);
    // Across New Year the time keeps counting: 31 December 23:59:59.500 to 1 January 00:00:00.250.
    t = time2({235959500, 250}, {2007365, 2008001});
    EXPECT_NEAR(t.number(1), 0.75, 1e-6);
    t = time2({235959500, 250}, {2008366, 2009001});
    EXPECT_NEAR(t.number(1), 0.75, 1e-6);
    // A NaN in the first frame spoils every value, elsewhere only its own.
    t = time2({100000, NAN, 200000}, {2008100, 2008100, 2008100});
    EXPECT_TRUE(std::isnan(t.number(1)));
    EXPECT_NEAR(t.number(2), 60, 1e-9);  // one minute later
    t = time2({NAN, 200000}, {2008100, 2008100});
    EXPECT_TRUE(std::isnan(t.number(1)));
    EXPECT_TRUE(time2({}, {}).isEmpty());
}

TEST(StepLocals, ContextAttributes) {
    const Value configC = Value::cellRow({
        Value::cellstrRow({"calfilename", "Head", "HEAD", "Head", "DISTANCE", "DISTANCE", "Head"}),
        Value::cellstrRow({"UNIT7.CAL", "unit7.cal", "unit7.cal", "other.cal", "unit7.cal",
                           "other.cal", "unit7.cal"}),
        Value::cellstrRow({"Profiler", "ES", "LU", "X", "Pressure", "P", "ED"}),
        Value::cellstrRow({"Water", "1", "1", "9", "ES", "Q", "1"}),
        Value::cellstrRow({"FreeFall", "2", "3", "9", "1", "R", "4"}),
        Value::cellstrRow({"Dark", "412.5", "", "9", "1", "S", "5"}),
        Value::cellstrRow({"SATHPR", "DY", "DY", "DY", "0.25", "T", "DY"}),
    });
    const auto r = local("master_level1_level1a", "localAddSystemInf",
                         {Value::cellRow({Value("SN")}), Value::cellRow({Value("0001")}), configC,
                          Value("unit7.cal")},
                         2);
    EXPECT_EQ(texts(r[0]),
              (Texts{"SN", "CalFileName", "InstrumentType", "Media", "MeasMode", "FrameType",
                     "FrameTag", "INSTRUMENT_NO", "Head_1", "Head_2", "Head_3", "DISTANCE_1"}));
    EXPECT_EQ(texts(r[1]),
              (Texts{"0001", "UNIT7.CAL", "Profiler", "Water", "FreeFall", "Dark", "SATHPR", "1",
                     "ES 1 2 412.5", "LU 1 3 ", "ED 1 4 5", "Pressure ES 1 1 0.25"}));
    const auto none =
        local("master_level1_level1a", "localAddSystemInf",
              {Value::cell(1, 0), Value::cell(1, 0), configC, Value("absent.cal")}, 2);
    EXPECT_TRUE(none[0].isEmpty());
}

}  // namespace

namespace {

// What a plan of passes costs: its pass count and the most two consecutive passes take; none when
// two consecutive passes take more than twice the largest sensor, or the first and the pass
// `before` it more than the larger of that and `beforeLimit`.
std::optional<std::pair<std::size_t, std::size_t>> planCost(const std::vector<std::size_t>& bytes,
                                                            const std::vector<std::size_t>& ends,
                                                            std::size_t before = 0,
                                                            std::size_t beforeLimit = 0,
                                                            std::size_t least = 0) {
    const std::size_t limit = std::max(least, 2 * *std::max_element(bytes.begin(), bytes.end()));
    std::size_t begin = 0, most = 0;
    for (const std::size_t end : ends) {
        if (end <= begin || end > bytes.size()) return std::nullopt;
        std::size_t pass = 0;
        for (std::size_t k = begin; k < end; ++k) pass += bytes[k];
        if (before + pass > (begin == 0 && before > 0 ? std::max(limit, beforeLimit) : limit))
            return std::nullopt;
        most = std::max(most, before + pass);
        before = pass;
        begin = end;
    }
    if (begin != bytes.size()) return std::nullopt;
    return std::pair{ends.size(), most};
}

}  // namespace

// The passes binary sensors are decoded in: a day's profiler in four readings instead of the five
// that passes of at most the largest sensor need, and for any sizes the fewest passes (with the
// least two of them hold) that every way of cutting the sensors allows.
TEST(DecodePasses, FewestReadingsWhileTwoPassesHoldAtMostTwiceTheLargestSensor) {
    const struct {
        std::vector<std::size_t> bytes, ends;
    } cases[] = {
        {{4, 8, 20, 4, 20, 4, 8, 4, 4}, {3, 4, 5, 9}},
        {{4, 8, 4, 20, 4, 4}, {2, 3, 6}},
        {{10, 10, 10}, {1, 2, 3}},
        {{1, 1, 1, 1}, {1, 2, 3, 4}},
        {{5}, {1}},
        {{3, 1, 1, 1}, {4}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvara::decodePasses(c.bytes), c.ends);
    // The first pass is decoded beside the last one of the instrument before. The day's reference
    // after its profiler, both with their stamps read ahead: a small first pass, not one pass.
    const struct {
        std::vector<std::size_t> bytes;
        std::size_t before, beforeLimit;
        std::vector<std::size_t> ends;
    } beside[] = {
        {{1, 2, 5, 1, 5, 1, 2}, 0, 0, {3, 4, 7}},
        {{1, 2, 1, 5}, 8, 10, {1, 4}},
        {{1, 2, 1, 5}, 0, 10, {4}},
        // Under the larger bound, and with the least the first two passes take.
        {{3, 1, 1, 1}, 4, 8, {1, 4}},
        // Nothing fits beside it: as if there were no pass before.
        {{3, 1, 1, 1}, 4, 0, {4}},
        {{5}, 20, 10, {1}},
    };
    for (const auto& c : beside)
        EXPECT_EQ(kelvara::decodePasses(c.bytes, c.before, c.beforeLimit), c.ends)
            << c.before << " " << c.beforeLimit;
    // A bound of the raw file's size above twice the largest sensor: the day's profiler in one
    // reading, and its reference in one, which does not fit beside it.
    EXPECT_EQ(kelvara::decodePasses(std::vector<std::size_t>{1, 2, 5, 1, 5, 1, 2}, 0, 0, 17),
              (std::vector<std::size_t>{7}));
    EXPECT_EQ(kelvara::decodePasses(std::vector<std::size_t>{1, 2, 1, 5}, 17, 17, 17),
              (std::vector<std::size_t>{4}));
    std::uint64_t seed = 7;
    const auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>((seed >> 33) % n);
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::size_t> bytes(1 + next(8));
        for (auto& b : bytes) b = 1 + next(next(2) ? 5 : 30);
        const std::size_t before = next(2) ? 0 : next(40), beforeLimit = next(2) ? 0 : next(60),
                          least = next(2) ? 0 : next(80);
        // Every way of cutting the sensors into consecutive passes: the best that fits beside
        // the pass before, or the best when none does.
        const auto fewest = [&](std::size_t b) {
            std::optional<std::pair<std::size_t, std::size_t>> best;
            for (std::size_t cuts = 0; cuts < (std::size_t{1} << (bytes.size() - 1)); ++cuts) {
                std::vector<std::size_t> ends;
                for (std::size_t k = 1; k < bytes.size(); ++k)
                    if (cuts >> (k - 1) & 1) ends.push_back(k);
                ends.push_back(bytes.size());
                if (const auto cost = planCost(bytes, ends, b, beforeLimit, least);
                    cost && (!best || *cost < *best))
                    best = cost;
            }
            return best;
        };
        const auto beside = fewest(before);
        const auto plan = kelvara::decodePasses(bytes, before, beforeLimit, least);
        const auto got = beside ? planCost(bytes, plan, before, beforeLimit, least)
                                : planCost(bytes, plan, 0, 0, least);
        ASSERT_TRUE(got) << round;
        EXPECT_EQ(*got, beside ? *beside : *fewest(0)) << round;
    }
}
