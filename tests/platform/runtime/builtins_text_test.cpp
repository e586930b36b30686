/*
 * Pins down the runtime's text functions: reading and formatting numbers, comparing and folding
 * text, set union and trimming. Most tests walk a table of inputs with results worked out by hand;
 * the number reader is also held against the standard library on thousands of generated texts.
 * Many functions come in a plain C++ form and a Value form, and where both are called the tests
 * expect the same answer. Results for cells and matrices are checked for shape as well as content.
 */
#include "platform/runtime/builtins_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/runtime/ascii_case.h"
#include "platform/runtime/errors.h"

namespace rt = platform::runtime;
using rt::ClassId;
using rt::Value;

namespace {

// Copies the elements into a vector, so that logical and numeric results can be compared with a
// plain list, true reading as 1.
std::vector<double> numbersOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

}  // namespace

// The whole text must be one number once the blanks around it are gone; otherwise the result is
// NaN, never the part that could be read. So "12abc" is not 12 and "1,5" is not 1. Too large a
// number gives infinity with its sign, and too small a one gives zero.
TEST(Str2double, ReadsOneDecimalNumberAndNothingElse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"350.0", 350},  {"  12 ", 12},   {"\t-3.5\r\n", -3.5},
        {"1e3", 1000},   {"1E-2", 0.01},  {"-.5", -0.5},
        {"5.", 5},       {"+2", 2},       {"0.1", 0.1},
        {"Inf", inf},    {"-inf", -inf},  {"INF", inf},
        {"NaN", nan},    {"", nan},       {"   ", nan},
        {"1 2", nan},    {"abc", nan},    {"1,5", nan},
        {"1,000", nan},  {"12abc", nan},  {".", nan},
        {"-", nan},      {"e5", nan},     {"1e", nan},
        {"1e+", nan},    {"0x10", nan},   {"1.2.3", nan},
        {"--1", nan},    {"1e400", inf},  {"-1e400", -inf},
        {"1e-400", 0.0}, {"..", nan},     {"1..", nan},
        {".5.", nan},    {"007.50", 7.5}, {"252000.000", 252000},
    };
    for (const auto& c : cases) {
        const double got = rt::str2double(c.text);
        // NaN is unequal to itself, so an expected NaN needs its own test; EXPECT_EQ would fail
        // even on the right answer.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" gave " << got;
        else
            EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
        // The Value form agrees and gives a double.
        const Value v = rt::str2double(Value(c.text));
        EXPECT_TRUE(v.isDouble());
        EXPECT_TRUE(std::isnan(c.expected) ? std::isnan(v.number(0)) : v.number(0) == c.expected);
    }
}

namespace {

// The library's correctly rounded decimal reading, with the sign and the out-of-range rule of
// str2double: what every well-formed number text must give, bit for bit.
double libraryReading(std::string_view t) {
    const bool negative = t.front() == '-';
    // std::from_chars does not accept a leading '+', so the sign comes off first and is put back
    // at the end. Negating at the end also turns "-0" into negative zero.
    if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
    double v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars leaves v untouched when the number is out of range, so the exponent's sign
    // decides: "1e400" becomes infinity and "1e-400" becomes 0. That is enough for the texts used
    // here, whose digit runs are far too short to leave the range without an exponent.
    if (ec == std::errc::result_out_of_range) {
        const auto e = t.find_first_of("eE");
        v = e != std::string_view::npos && t[e + 1] == '-'
                ? 0.0
                : std::numeric_limits<double>::infinity();
    }
    // The reference must have used the whole text; stopping early would mean that the test built a
    // malformed number.
    EXPECT_EQ(p, t.data() + t.size()) << t;
    return negative ? -v : v;
}

}  // namespace

TEST(Str2double, EveryDigitCountAndExponentRoundsAsTheLibraryReads) {
    // These texts sit where rounding is hardest. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and goes to the even one, 9007199254740992. 1e22 is the last power of ten a double
    // holds exactly, so 1e23 already needs rounding. Others lie at the smallest and largest
    // doubles, or carry long runs of zeros.
    std::vector<std::string> texts{"9007199254740992",
                                   "9007199254740993",
                                   "9007199254740993.0",
                                   "18014398509481985",
                                   "1e22",
                                   "1e23",
                                   "1.5e-22",
                                   "1e-23",
                                   "123456789012345678901234567890",
                                   "0.000000000000000000000000000001",
                                   "4.9406564584124654e-324",
                                   "2.2250738585072011e-308",
                                   "1.7976931348623157e308",
                                   "1.7976931348623159e308",
                                   "-0",
                                   "-0.0e5",
                                   "0e999",
                                   "00000000000000000000000001.5",
                                   "0.30000000000000004",
                                   "+.1e+1",
                                   "-5.e-0",
                                   "1e00000000000000000000001"};
    // The fixed seed makes every run try the same texts, so a failure can be repeated.
    std::uint64_t seed = 42;
    const auto next = [&](std::uint64_t n) {
        // The multiplication is meant to wrap at 64 bits, which unsigned arithmetic defines. The
        // low bits of such a generator repeat after short periods, so only the upper 31 are used.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t = next(3) == 0 ? "-" : "";
        // Three quarters of the texts have at most 7 digits before the point; the rest have up to
        // 24, more than a double can hold.
        const std::uint64_t intDigits = next(4) == 0 ? next(25) : next(8);
        const std::uint64_t fracDigits = next(3) == 0 ? 0 : next(4) == 0 ? next(25) : next(8);
        for (std::uint64_t d = 0; d < intDigits; ++d)
            t.push_back(static_cast<char>('0' + next(10)));
        // Without integer digits the point is always written and the loop below adds one extra
        // digit. With both counts 0 the text is then something like ".7", never a lone "." that
        // would not be a number.
        if (fracDigits > 0 || intDigits == 0) t.push_back('.');
        for (std::uint64_t d = 0; d < fracDigits + (intDigits == 0); ++d)
            t.push_back(static_cast<char>('0' + next(10)));
        if (next(2) == 0) {
            t += next(2) ? "e" : "E-";
            // One exponent in four may reach 399, which is enough to overflow or underflow; the
            // others stay below 30.
            t += std::to_string(next(4) == 0 ? next(400) : next(30));
        }
        texts.push_back(std::move(t));
    }
    for (const auto& t : texts) {
        const double want = libraryReading(t);
        // Padded and bare: a bare plain decimal takes a shorter road, to the same bits.
        for (const std::string& text : {" " + t + "\t", t}) {
            const double got = rt::str2double(text);
            // Comparing the bits tells -0 from 0 and shows an error in the last place, where ==
            // would treat the two zeros as equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                << '"' << text << "\" gave " << got << " for " << want;
        }
    }
}

TEST(Str2double, NonTextGivesNanAndCellsKeepTheirShape) {
    EXPECT_TRUE(std::isnan(rt::str2double(Value(5.0)).scalarValue()));
    EXPECT_TRUE(std::isnan(rt::str2double(Value()).scalarValue()));
    // Two rows of text are not one number, so the answer is a single NaN and not one value for
    // each row.
    EXPECT_TRUE(std::isnan(rt::str2double(Value::charMatrix({"1", "2"})).scalarValue()));
    Value cell = Value::cell(2, 2);
    cell.setCell(0, Value("1.5"));
    // A number inside a cell is not text, so it gives NaN in its place even though its value is
    // plain.
    cell.setCell(1, Value(7.0));
    cell.setCell(2, Value("x"));
    cell.setCell(3, Value("-2"));
    const Value r = rt::str2double(cell);
    // Each element is read on its own and the result takes the cell's shape; one unreadable
    // element does not spoil the others.
    ASSERT_EQ(r.dims(), (Value::Dims{2, 2}));
    EXPECT_EQ(r.number(0), 1.5);
    EXPECT_TRUE(std::isnan(r.number(1)));
    EXPECT_TRUE(std::isnan(r.number(2)));
    EXPECT_EQ(r.number(3), -2);
}

TEST(Strcmp, TextsCompareExactlyOrIgnoringCase) {
    EXPECT_TRUE(rt::strcmp(Value("ON"), Value("ON")).isTrue());
    EXPECT_FALSE(rt::strcmp(Value("on"), Value("ON")).isTrue());
    EXPECT_TRUE(rt::strcmpi(Value("on"), Value("ON")).isTrue());
    // Trailing blanks count, so padded text must be trimmed before it is compared.
    EXPECT_FALSE(rt::strcmp(Value("ON "), Value("ON")).isTrue());
    EXPECT_TRUE(rt::strcmp(Value(""), Value::zeros(1, 0, ClassId::Char)).isTrue());
    EXPECT_TRUE(
        rt::strcmp(Value::charMatrix({"ab", "c"}), Value::charMatrix({"ab", "c"})).isTrue());
    // Read column by column, the two rows "ab" and "cd" give a, c, b, d, the same characters as
    // "acbd". Only the shape tells them apart, so comparing characters alone would wrongly find
    // them equal.
    EXPECT_FALSE(rt::strcmp(Value::charMatrix({"ab", "cd"}), Value("acbd")).isTrue());
    // Non-text is simply unequal.
    EXPECT_FALSE(rt::strcmp(Value(1.0), Value(1.0)).isTrue());
    // Both sides are empty, but the default Value is not text, and that alone makes them unequal.
    EXPECT_FALSE(rt::strcmp(Value(), Value("")).isTrue());
    EXPECT_FALSE(rt::strcmp(Value::record({{"a", Value(1.0)}}), Value("a")).isTrue());
    EXPECT_TRUE(rt::strcmp(Value("x"), Value("x")).isLogical());
    // Plain C++ overloads.
    EXPECT_TRUE(rt::strcmp(std::string("2s"), "2s"));
    EXPECT_TRUE(rt::strcmpi(std::string_view("2S"), std::string("2s")));
    EXPECT_FALSE(rt::strcmp(std::string("a"), "b"));
}

// Every case-insensitive name in the program folds ASCII letters only: the neighbours of the
// letter ranges ('@', '[', '`', '{') and the bytes of UTF-8 letters stay as they are, in any
// locale. Orders are those of strcmp on the folded texts, worked by hand.
TEST(AsciiCase, FoldsLettersOnly) {
    const struct {
        const char *a, *b;
        int order;  // sign of compareIgnoringCase(a, b)
    } cases[] = {
        {"HMax", "hmax", 0},
        {"Normalized", "NORMALIZED", 0},
        {"", "", 0},
        {"a", "B", -1},     // folded: 'a' < 'b'
        {"Z", "a", 1},      // folded: 'z' > 'a'
        {"ab", "AbC", -1},  // the start of the other comes first
        {"[", "{", -1},     // not letters: compared as they are
        {"@", "`", -1},
        {"_x", "X", -1},               // '_' (95) before 'x' (120) once X is folded
        {"\xC3\x89", "\xC3\xA9", -1},  // "É" and "é" in UTF-8 are different texts
        {"caf\xC3\xA9", "CAF\xC3\xA9", 0},
        {"\xFF", "a", 1},  // bytes count as unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int order = rt::compareIgnoringCase(c.a, c.b);
        // Only the sign of the order has a meaning, so it is reduced to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        // Equality, strcmpi on plain text and strcmpi on Values must agree with an order of 0; a
        // separate folding rule in one of them would show here.
        EXPECT_EQ(rt::equalsIgnoringCase(c.a, c.b), c.order == 0);
        EXPECT_EQ(rt::strcmpi(c.a, c.b), c.order == 0);
        EXPECT_EQ(rt::strcmpi(Value(c.a), Value(c.b)).isTrue(), c.order == 0);
    }
    EXPECT_EQ(rt::lowerAscii("Level 2S [Ed]\xC3\x89"), "level 2s [ed]\xC3\x89");
    // '`' and '@' lie 32 apart, just like 'a' and 'A', so a fold that changes that bit without
    // checking for a letter would alter these characters.
    EXPECT_EQ(rt::upperAscii("level 2s {ed}`@"), "LEVEL 2S {ED}`@");
    EXPECT_TRUE(rt::startsWithIgnoringCase("CreateFcn", "createf"));
    EXPECT_TRUE(rt::startsWithIgnoringCase("Units", ""));
    EXPECT_FALSE(rt::startsWithIgnoringCase("Un", "Units"));
    // '[' and '{' are also 32 apart, so this catches the same shortcut in the prefix test.
    EXPECT_FALSE(rt::startsWithIgnoringCase("[nits", "{nits"));
}

TEST(Strcmp, CellsCompareElementByElement) {
    const Value words = Value::cellstrRow({"1a", "2S", "4"});
    Value withNumber = Value::cellRow({Value("2s"), Value(2.0)});
    auto flags = [](const Value& v) { return numbersOf(v); };

    Value r = rt::strcmp(words, Value("2s"));
    EXPECT_TRUE(r.isLogical());
    // Comparing a cell with one text gives a flag for each element in the cell's shape, whichever
    // side the cell is on.
    EXPECT_EQ(r.dims(), (Value::Dims{1, 3}));
    // "2S" differs from "2s" in case only, so strcmp finds nothing here and strcmpi below finds
    // the second element.
    EXPECT_EQ(flags(r), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(flags(rt::strcmpi(Value("2s"), words)), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(flags(rt::strcmp(withNumber, Value("2s"))), (std::vector<double>{1, 0}));

    const Value col = Value::cellstrColumn({"a", "B"});
    EXPECT_EQ(rt::strcmp(col, Value("a")).dims(), (Value::Dims{2, 1}));
    // Two cells of the same size are compared pair by pair: "a" with "A" matches, "B" with "c"
    // does not.
    EXPECT_EQ(flags(rt::strcmpi(col, Value::cellstrColumn({"A", "c"}))),
              (std::vector<double>{1, 0}));
    // A one-element cell is compared with each element of the other.
    EXPECT_EQ(flags(rt::strcmp(Value::cellstrRow({"4"}), words)), (std::vector<double>{0, 0, 1}));
    // Cells of different sizes: false, no error.
    EXPECT_FALSE(rt::strcmp(words, Value::cellstrRow({"1a", "2S"})).isTrue());
    // Against a number every element is unequal.
    EXPECT_EQ(flags(rt::strcmp(words, Value(4.0))), (std::vector<double>{0, 0, 0}));
}

TEST(Strncmp, ComparesLeadingCharacters) {
    EXPECT_TRUE(rt::strncmpi(Value("VISIBLE"), Value("visible"), 3).isTrue());
    EXPECT_TRUE(rt::strncmp(Value("Meanwhile"), Value("Mean"), 4).isTrue());
    // A text shorter than the count does not match, even when all the characters it has agree.
    EXPECT_FALSE(rt::strncmp(Value("Me"), Value("Mean"), 4).isTrue());
    // The count applies to each element: "MEAN x" matches in its first four characters, while
    // "max" has only three.
    EXPECT_EQ(numbersOf(rt::strncmpi(Value::cellstrRow({"MEAN x", "max"}), Value("mean"), 4)),
              (std::vector<double>{1, 0}));
}

// Whole numbers are written in full. Others get four significant digits more than they have before
// the point, and at least five: 12345.678901 has 5 + 4 = 9 and gives "12345.6789", while
// 0.123456789 gives "0.12346". Trailing zeros go, and negative zero loses its sign.
TEST(Num2str, DefaultForm) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {1, "1"},
        {-12, "-12"},
        {0, "0"},
        {-0.0, "0"},
        {1e10, "10000000000"},
        {1e20, "100000000000000000000"},
        {3.14159265358979, "3.1416"},
        {0.1, "0.1"},
        {1e-5, "1e-05"},
        {0.123456789, "0.12346"},
        {123.456, "123.456"},
        {12345.678901, "12345.6789"},
        {-2.5, "-2.5"},
        {0.5, "0.5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::num2str(c.x), c.text) << c.x;
        EXPECT_EQ(rt::num2str(Value(c.x)).text(), c.text) << c.x;
    }
}

TEST(Num2str, ArraysFormatsAndPrecision) {
    EXPECT_EQ(rt::num2str(Value::row({1, 2, 3})).text(), "1  2  3");
    // All columns share one width, that of the longest number plus two blanks, and the blanks in
    // front of the row are cut. Here the width is 5, so "    1   10  100" becomes "1   10  100". A
    // minus sign counts towards the width.
    EXPECT_EQ(rt::num2str(Value::row({1, 10, 100})).text(), "1   10  100");
    EXPECT_EQ(rt::num2str(Value::row({412.5, 490})).text(), "412.5    490");
    // The values fill the matrix column by column, so its rows are 1, 20 and 3, 4. Both rows lose
    // the same number of leading blanks, which keeps the columns aligned.
    const Value m = rt::num2str(Value::matrix(2, 2, {1, 3, 20, 4}));
    EXPECT_EQ(m.rowTexts(), (std::vector<std::string>{"1  20", "3   4"}));
    EXPECT_EQ(rt::num2str(Value::integer(ClassId::Int16, 7)).text(), "7");
    EXPECT_EQ(rt::num2str(Value::logical(true)).text(), "1");
    EXPECT_TRUE(rt::num2str(Value()).isEmpty());
    EXPECT_EQ(rt::num2str(Value("as is")).text(), "as is");
    EXPECT_EQ(rt::num2str(412.3456, "%.1f"), "412.3");
    // An explicit format is repeated over the elements and nothing is trimmed, so the last comma
    // stays.
    EXPECT_EQ(rt::num2str(Value::row({1.25, 2.5}), "%.2f,").text(), "1.25,2.50,");
    // A number as second argument counts significant digits, not decimals: eight give 3.1415927,
    // and three turn 123456 into 1.23e+05.
    EXPECT_EQ(rt::num2str(M_PI, 8), "3.1415927");
    EXPECT_EQ(rt::num2str(Value(123456.0), 3).text(), "1.23e+05");
    EXPECT_EQ(rt::num2str(Value::row({3, -3, 1})).text(), "3  -3   1");
    EXPECT_THROW(rt::num2str(Value::cell(1, 1)), rt::RuntimeError);
}

// The rules that differ from C matter most here. An integer conversion given a value it cannot
// show, such as 1.5 for %d or -1 for %u, switches to the exponent form. %s writes a number and %d
// writes character codes, so "AB" gives 65 and 66. A conversion that is not understood, such as
// "%5%", is printed as it stands.
TEST(Sprintf, Conversions) {
    struct Case {
        // Doubled backslashes reach sprintf as a backslash and a letter, so it is sprintf that
        // turns "\\t" into a tab. An escape it does not know stays, which keeps "C:\\data" whole.
        const char* format;
        // A '*' takes its width or precision from this same list, ahead of the value it applies
        // to.
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"%d", {Value(42.0)}, "42"},
        {"%5d|%-5d|%05d", {Value(7.0), Value(7.0), Value(-7.0)}, "    7|7    |-0007"},
        {"%+d % d", {Value(3.0), Value(3.0)}, "+3  3"},
        {"%.3d", {Value(5.0)}, "005"},
        {"%i", {Value(-12.0)}, "-12"},
        {"%d", {Value(1.5)}, "1.500000e+00"},
        {"%d", {Value(1e20)}, "100000000000000000000"},
        {"%u", {Value(-1.0)}, "-1.000000e+00"},
        {"%x %X %o %#x", {Value(255.0), Value(255.0), Value(8.0), Value(255.0)}, "ff FF 10 0xff"},
        {"%f", {Value(M_PI)}, "3.141593"},
        {"%.2f", {Value(412.345)}, "412.35"},
        {"%8.3f|", {Value(-1.5)}, "  -1.500|"},
        {"%e", {Value(12345.678)}, "1.234568e+04"},
        {"%.2E", {Value(0.000123)}, "1.23E-04"},
        {"%g %g %g", {Value(0.0001), Value(1e-5), Value(123456789.0)}, "0.0001 1e-05 1.23457e+08"},
        {"%G", {Value(1e-10)}, "1E-10"},
        {"%f %d %e", {Value(NAN), Value(INFINITY), Value(-INFINITY)}, "NaN Inf -Inf"},
        {"%5.1f|", {Value(NAN)}, "  NaN|"},
        {"%s", {Value("text")}, "text"},
        {"[%6s][%-6s][%.2s]", {Value("ab"), Value("ab"), Value("abc")}, "[    ab][ab    ][ab]"},
        {"%s", {Value(5.0)}, "5"},
        {"%s", {Value(2.5)}, "2.500000e+00"},
        {"%c%c", {Value("h"), Value(105.0)}, "hi"},
        {"%d", {Value("AB")}, "6566"},
        {"%*d|%-*d|", {Value(4.0), Value(1.0), Value(3.0), Value(2.0)}, "   1|2  |"},
        {"%.*f", {Value(2.0), Value(M_PI)}, "3.14"},
        {"100%%", {}, "100%"},
        {"a\\tb\\nc\\\\d", {}, "a\tb\nc\\d"},
        {"\\x41\\101", {}, "AA"},
        {"C:\\data", {}, "C:\\data"},
        {"%d", {Value::logical(true)}, "1"},
        {"%d", {Value::integer(ClassId::UInt8, 200)}, "200"},
        {"%5%|", {}, "%5%|"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::sprintf(c.format, c.args), c.expected) << c.format;
}

// The format starts again while elements are left, and output stops at the first conversion that
// finds none. With 1, 2, 3 and "%d %d\n" the second round writes "3 " and ends before its line
// end. With no elements from the start the format runs through once, so "value: \n" does keep its
// line end.
TEST(Sprintf, RecyclesTheFormatAndStopsWhenArgumentsRunOut) {
    struct Case {
        const char* format;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        // All elements of all arguments, column-major, one stream.
        {"%d,", {Value::matrix(2, 2, {1, 2, 3, 4})}, "1,2,3,4,"},
        {"%d %d\n", {Value::row({1, 2, 3})}, "1 2\n3 "},
        {"%s=%d\n", {Value("a"), Value(1.0), Value("b"), Value(2.0)}, "a=1\nb=2\n"},
        {"%d and %d", {Value(1.0)}, "1 and "},
        {"%.2f,", {Value::row({400.0, 412.5}), Value(700.0)}, "400.00,412.50,700.00,"},
        // No elements at all: the format once, conversions empty.
        {"value: %d\n", {}, "value: \n"},
        {"[%s]", {Value()}, "[]"},
        {"[%s]", {Value("")}, "[]"},
        // An empty text is still a text for %s.
        {"%s|%s", {Value(""), Value("x")}, "|x"},
        // A format without conversions is printed once.
        {"plain\n", {Value(1.0), Value(2.0)}, "plain\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::sprintf(c.format, c.args), c.expected) << c.format;
    // The variadic form.
    EXPECT_EQ(rt::sprintf("%s: %d of %d", "file", 2, 5.0), "file: 2 of 5");
    // The compiler has already made this a real newline, and it must pass through unchanged.
    EXPECT_EQ(rt::sprintf("no arguments\n"), "no arguments\n");
    EXPECT_THROW(rt::sprintf("%d", Value::cell(1, 1)), rt::RuntimeError);
}

TEST(Union, EachTextOnceSortedByCharacterCodes) {
    // "a.raw" stands in both sets and must appear once. One set is a row and the other a column,
    // yet the result is a row.
    const Value r = rt::union_(Value::cellstrRow({"b.raw", "B.raw", "a.raw"}),
                               Value::cellstrColumn({"a.raw", "_x.raw", "c.raw"}));
    ASSERT_TRUE(r.isCell());
    EXPECT_EQ(r.rows(), 1u);
    // Upper case sorts before "_", which sorts before lower case.
    EXPECT_EQ(r.cellTexts(),
              (std::vector<std::string>{"B.raw", "_x.raw", "a.raw", "b.raw", "c.raw"}));
    // A plain text counts as a set of one element, and an empty Value adds nothing.
    EXPECT_EQ(rt::union_(Value("z"), Value()).cellTexts(), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(rt::union_(Value::cell(0, 0), Value()).isEmpty());
    // Character codes above 127 sort after ASCII.
    EXPECT_EQ(rt::union_(std::vector<std::string>{"\xE9t\xE9", "zz"}, {"a"}),
              (std::vector<std::string>{"a", "zz", "\xE9t\xE9"}));
    // A number that is not empty cannot be a set of texts, so it throws rather than being skipped.
    EXPECT_THROW(rt::union_(Value(1.0), Value("a")), rt::RuntimeError);
}

TEST(TextHelpers, CaseAndBlanks) {
    EXPECT_EQ(rt::upper("2s Level"), "2S LEVEL");
    EXPECT_EQ(rt::lower(std::string("CreateCancelBtn")), "createcancelbtn");
    EXPECT_EQ(rt::upper(Value::cellstrRow({"a", "b"})).cellTexts(),
              (std::vector<std::string>{"A", "B"}));
    // A Value that is not text passes through unchanged, so callers need not check its type first.
    EXPECT_EQ(rt::lower(Value(3.0)).number(0), 3.0);
    // deblank cuts only the end and strtrim cuts both ends; tabs count as blanks for both.
    EXPECT_EQ(rt::deblank("  name \t "), "  name");
    EXPECT_EQ(rt::strtrim("  name \t "), "name");
    EXPECT_EQ(rt::deblank(Value("1    ")).text(), "1");
    EXPECT_TRUE(rt::deblank(Value("   ")).isEmpty());
    const Value m = rt::deblank(Value::charMatrix({"ab  ", "abc "}));
    // A character matrix keeps its rows equally long, so a column goes only when it is blank in
    // every row. The fourth column does, while the third stays because of the 'c', leaving "ab "
    // with one blank.
    EXPECT_EQ(m.rowTexts(), (std::vector<std::string>{"ab ", "abc"}));
    EXPECT_EQ(rt::strtrim(Value::cellstrRow({" a ", "b  "})).cellTexts(),
              (std::vector<std::string>{"a", "b"}));
}
