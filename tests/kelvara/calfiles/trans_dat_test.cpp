#include "kelvara/calfiles/trans_dat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

using namespace platform::runtime;
using kelvara::trans_dat;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// Decodes one frame holding one field.
Value decodeOne(const Bytes& bytes, const std::string& type) {
    const std::vector<double> start{1};
    const auto r = trans_dat(bytes, start, {std::to_string(bytes.size())}, {type}, 1, bytes.size());
    return r.datC.cellAt(0);
}

TEST(TransDat, BinaryFieldsBigEndian) {
    struct Case {
        Bytes bytes;
        std::string type;
        double expected;
    } cases[] = {
        {{0x01, 0x02}, "BU", 258},
        {{0x01, 0x00, 0x00}, "BU", 65536},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "BU", 281474976710655.0},
        {{0x3F, 0x80, 0x00, 0x00}, "BF", 1.0},
        {{0xC0, 0x00, 0x00, 0x00}, "BF", -2.0},
        {{0x3F, 0x80, 0x00, 0x00}, "bf", 1.0},
        {{0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, "BD", std::numbers::pi},
        {{0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "BD", -2.0},
        // A narrow field is the low-order end of the bit pattern.
        {{0x00, 0x01}, "BF", std::ldexp(1.0, -149)},
    };
    for (const auto& c : cases) {
        const Value v = decodeOne(c.bytes, c.type);
        ASSERT_EQ(v.numel(), 1u) << c.type;
        EXPECT_EQ(v.number(0), c.expected) << c.type;
    }
    EXPECT_TRUE(std::isinf(decodeOne({0x7F, 0x80, 0x00, 0x00}, "BF").number(0)));
    EXPECT_TRUE(std::isnan(decodeOne({0x7F, 0xC0, 0x00, 0x00}, "BF").number(0)));
    // Eight-byte unsigned integers are summed in doubles, rounding the lowest bits.
    EXPECT_EQ(decodeOne({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "BU").number(0),
              18446744073709551615.0);
}

TEST(TransDat, FieldsLieBackToBackColumnWise) {
    // Two frames of: BU(2) AS(3) [zero-length field] BU(1) and an unknown type of 2 bytes.
    const Bytes data{9,    9,    0x00, 0x05, '1', '2', '.',  7,   0xAA, 0xBB,  // frame 1 at byte 3
                     0x01, 0x00, 'a',  'b',  'c', 8,   0xCC, 0xDD};            // frame 2 at byte 11
    const std::vector<double> starts{3, 11};
    const auto r =
        trans_dat(data, starts, {"2", "3", "0", "1", "2"}, {"BU", "AS", "BU", "bu", "BU "}, 5, 8);
    ASSERT_EQ(r.datC.numel(), 5u);
    EXPECT_TRUE(r.droppedFrames.empty());
    EXPECT_TRUE(r.datC.cellAt(0).equals(Value::column({5, 256})));
    const Value text = r.datC.cellAt(1);
    ASSERT_TRUE(text.isChar());
    EXPECT_EQ(text.rows(), 2u);
    EXPECT_EQ(text.rowText(0), "12.");
    EXPECT_EQ(text.rowText(1), "abc");
    EXPECT_TRUE(r.datC.cellAt(2).isEmpty()) << "zero-length field";
    EXPECT_TRUE(r.datC.cellAt(3).equals(Value::column({7, 8}))) << "its columns are unaffected";
    EXPECT_TRUE(r.datC.cellAt(4).isEmpty()) << "a type with a trailing blank matches none";
}

// Unsigned fields a word holds go straight into words, with the numbers trans_dat_numbers gives;
// wider or other fields are not taken. Frames of 10 bytes, 1 byte apart; fields of 1 to 4 bytes at
// offsets 0, 1, 3, 6. A thousand frames are decoded in several blocks, the last one short.
TEST(TransDat, WordFieldsMatchTheirNumbers) {
    using kelvara::TransDatField;
    using kelvara::TransDatKind;
    const std::vector<TransDatField> fields{{0, 0, 1, TransDatKind::UnsignedInt},
                                            {1, 1, 2, TransDatKind::UnsignedInt},
                                            {2, 3, 3, TransDatKind::UnsignedInt},
                                            {3, 6, 4, TransDatKind::UnsignedInt}};
    for (const std::size_t frames : {3, 1000}) {
        Bytes data(frames * 11 + 7);
        for (std::size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<std::uint8_t>(k * 53 + 7);
        data[0] = data[1] = data[2] = 0xFF;  // a field of all ones in the first frame
        std::vector<double> starts;
        for (std::size_t r = 0; r < frames; ++r) starts.push_back(static_cast<double>(r * 11 + 1));
        std::vector<std::vector<double>> numbers(4, std::vector<double>(frames));
        std::vector<std::vector<std::uint32_t>> words(4, std::vector<std::uint32_t>(frames));
        std::vector<double*> n;
        std::vector<std::uint32_t*> w;
        for (std::size_t f = 0; f < 4; ++f)
            n.push_back(numbers[f].data()), w.push_back(words[f].data());
        kelvara::trans_dat_numbers(data, starts, fields, n);
        kelvara::trans_dat_words(data, starts, fields, w);
        for (std::size_t f = 0; f < 4; ++f) {
            EXPECT_TRUE(kelvara::trans_dat_word_field(fields[f]));
            for (std::size_t r = 0; r < frames; ++r) {
                std::uint32_t want = 0;
                for (std::size_t k = 0; k < fields[f].width; ++k)
                    want = want << 8 | data[r * 11 + fields[f].offset + k];
                EXPECT_EQ(words[f][r], want) << f << " " << r;
                EXPECT_EQ(static_cast<double>(words[f][r]), numbers[f][r]) << f << " " << r;
            }
        }
        EXPECT_EQ(words[1][0], 0xFFFFu);
    }
    EXPECT_FALSE(kelvara::trans_dat_word_field({0, 0, 5, TransDatKind::UnsignedInt}));
    EXPECT_FALSE(kelvara::trans_dat_word_field({0, 0, 4, TransDatKind::Single}));
    EXPECT_FALSE(kelvara::trans_dat_word_field({0, 0, 0, TransDatKind::UnsignedInt}));
}

TEST(TransDat, FrameRunningPastTheEndIsDroppedNotZeroed) {
    Bytes data(25);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    const std::vector<double> starts{1, 11, 21};
    CapturePrint out;
    const auto r = trans_dat(data, starts, {"1", "9"}, {"BU", "AS"}, 2, 10);
    EXPECT_TRUE(r.datC.cellAt(0).equals(Value::column({1, 11})));
    EXPECT_EQ(r.datC.cellAt(1).rows(), 2u);
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{3}));
    EXPECT_NE(out.text().find("frame 3 at byte 21 dropped"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("trans_dat: 1 of 3 frames dropped"), std::string::npos);
    // Positions that are no byte of the data: not whole, before it, not numbers, far past it.
    const std::vector<double> odd{1,
                                  2.5,
                                  0,
                                  std::nan(""),
                                  std::numeric_limits<double>::infinity(),
                                  1e300,
                                  9007199254740993.0,
                                  11,
                                  11.000001};
    const auto o = trans_dat(data, odd, {"1", "9"}, {"BU", "AS"}, 2, 10);
    EXPECT_EQ(o.droppedFrames, (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 9}));
    EXPECT_TRUE(o.datC.cellAt(0).equals(Value::column({1, 11})));
    // One such position among frames that are all placed, the last of them ending at the data's
    // last byte, is found wherever it stands.
    for (const double bad : {2.5, 0.0, std::nan(""), 17.0, 4503599627370497.0}) {
        for (std::size_t at = 0; at < 5; ++at) {
            std::vector<double> starts5{1, 4, 9, 12, 16};
            starts5[at] = bad;
            const auto r5 = trans_dat(data, starts5, {"1", "9"}, {"BU", "AS"}, 2, 10);
            EXPECT_EQ(r5.droppedFrames, (std::vector<std::size_t>{at + 1})) << bad << " at " << at;
        }
    }
    EXPECT_TRUE(
        trans_dat(data, std::vector<double>{1, 4, 9, 12, 16}, {"1", "9"}, {"BU", "AS"}, 2, 10)
            .droppedFrames.empty());
}

TEST(TransDat, ListLengthsAndOddCounts) {
    const Bytes data{1, 2, 3, 4};
    const std::vector<double> start{1};
    // Fewer fields than sensors: trailing entries stay empty; more: the list grows.
    auto r = trans_dat(data, start, {"1"}, {"BU"}, 3, 1);
    ASSERT_EQ(r.datC.numel(), 3u);
    EXPECT_TRUE(r.datC.cellAt(2).isEmpty());
    r = trans_dat(data, start, {"1", "1", "1"}, {"BU", "BU", "BU"}, 1, 3);
    ASSERT_EQ(r.datC.numel(), 3u);
    EXPECT_EQ(r.datC.cellAt(2).number(0), 3);
    // A byte count that is not a whole number carries no bytes.
    r = trans_dat(data, start, {"x", "1.5", "1"}, {"BU", "BU", "BU"}, 3, 1);
    EXPECT_TRUE(r.datC.cellAt(0).isEmpty());
    EXPECT_EQ(r.datC.cellAt(2).number(0), 1);
    // A record length shorter than its fields still reads the fields whole.
    r = trans_dat(data, start, {"2", "2"}, {"BU", "BU"}, 2, 1);
    EXPECT_EQ(r.datC.cellAt(1).number(0), 0x0304);
    // No frames: empty columns.
    r = trans_dat(data, {}, {"1"}, {"BU"}, 1, 1);
    EXPECT_TRUE(r.datC.cellAt(0).isEmpty());
}

TEST(TransDat, CalledByName) {
    const EntryPoint* ep = findEntryPoint("trans_dat");
    ASSERT_NE(ep, nullptr);
    const Results r =
        callChecked(*ep, 1,
                    {Value::row({0, 1, 2, 0, 3, 4}), Value::row({1, 4}), Value::cellstrRow({"3"}),
                     Value::cellstrRow({"BU"}), Value::cellstrRow({"X"}), Value(3.0)});
    EXPECT_TRUE(r[0].cellAt(0).equals(Value::column({258, 772})));
    const EntryPoint* local = findLocalFunction("trans_dat", "get_binary_numM");
    ASSERT_NE(local, nullptr);
    const Value m = Value::matrix(2, 3, {1, 4, 2, 5, 3, 6});
    const Results g = callChecked(*local, 1, {Value(2.0), Value(2.0), Value(3.0), m});
    EXPECT_TRUE(g[0].equals(Value::column({2 * 256 + 3, 5 * 256 + 6})));
    EXPECT_NE(argumentCountMessage(*local, true).find("trans_dat/get_binary_numM Line: 116"),
              std::string::npos);
}

}  // namespace
