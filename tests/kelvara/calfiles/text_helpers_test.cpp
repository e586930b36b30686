/*
 * Checks the small text helpers behind the calibration readers: splitting text at a set of
 * delimiters, grouping a list of texts without regard to case, and two fixed lists. The helpers
 * are mostly called directly, and some are also looked up by name to check how they treat wrong
 * argument counts. The shape of a result, row, column or empty, is compared along with its
 * contents.
 */
#include <gtest/gtest.h>

#include "kelvara/calfiles/get_default_header.h"
#include "kelvara/calfiles/get_optical_sensors.h"
#include "kelvara/calfiles/string_token.h"
#include "kelvara/calfiles/unique_singlev_cellstr.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

using namespace platform::runtime;
using kelvara::string_token;

namespace {

// The elements of a token list, "<empty>" standing for the empty value.
std::vector<std::string> tokens(const Value& v) {
    std::vector<std::string> out;
    // Anything that is not text shows as "<empty>", a number too, so NonTextInputs reads its
    // numeric element directly.
    for (std::size_t i = 0; i < v.numel(); ++i)
        out.push_back(v.cellAt(i).isChar() ? v.cellAt(i).text() : "<empty>");
    return out;
}

TEST(StringToken, SplitsAtTheDelimiterSet) {
    using V = std::vector<std::string>;
    const Value space = Value(32.0);
    // Delimiters may be given as character codes, 9 for TAB and 32 for a blank, or as text, as in
    // the comma case.
    const Value tabSpace = Value::row({9, 32});
    // A run of delimiters counts as one and leading ones leave nothing behind, but trailing ones
    // add a final empty token. Hence " alpha  beta " gives three elements and a text of blanks
    // alone gives one.
    struct Case {
        std::string text;
        Value delimiters;
        V expected;
    } cases[] = {
        {"alpha  beta", space, V{"alpha", "beta"}},
        {" alpha  beta ", space, V{"alpha", "beta", "<empty>"}},
        {"   ", space, V{"<empty>"}},
        {"alpha\t beta", tabSpace, V{"alpha", "beta"}},
        {"alpha\nbeta", tabSpace, V{"alpha\nbeta"}},
        {"word\0\0 x", space, V{"word", "x"}},
        {"a,b", Value(","), V{"a", "b"}},
    };
    // A string built from a plain literal ends at its first NUL, so the table entry holds only
    // "word". The full text needs its length: 4 letters, 2 NULs, a blank and x make 8. The index 5
    // must follow this case if the table is reordered.
    cases[5].text = std::string("word\0\0 x", 8);
    for (const auto& c : cases) {
        const Value r = string_token(Value::str(c.text), c.delimiters);
        EXPECT_EQ(r.rows(), 1u) << c.text;
        EXPECT_EQ(tokens(r), c.expected) << c.text;
    }
    // Without a delimiter argument the split is at TAB and line ends, with "\r\n" acting as one
    // separator.
    EXPECT_EQ(tokens(string_token(Value::str("a\tb\r\nc"))), (V{"a", "b", "c"}));
}

TEST(StringToken, NonTextInputs) {
    // Empty text gives an empty number, not an empty cell, so a caller has to test for it before
    // reading elements.
    EXPECT_TRUE(string_token(Value::str(""), Value(32.0)).isDouble());
    EXPECT_TRUE(string_token(Value::str(""), Value(32.0)).isEmpty());
    const Value five = string_token(Value(5.0), Value(32.0));
    ASSERT_TRUE(five.isCell());
    ASSERT_EQ(five.numel(), 1u);
    EXPECT_EQ(five.cellAt(0).number(0), 5.0);
}

TEST(StringToken, ThreeInputsPrintAndAssignNothing) {
    const EntryPoint* ep = findEntryPoint("string_token");
    ASSERT_NE(ep, nullptr);
    CapturePrint out;
    // Calling fn directly lets the function's own answer to a third input show: a printed line and
    // no results, although one was asked for.
    const Results r = ep->fn(1, {Value("a b"), Value(32.0), Value(9.0)});
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(out.text(), "string_token.zs: Incorrect number of input arguments\n");
    // One input is acceptable here; it is the request for two outputs that throws.
    EXPECT_THROW(callChecked(*ep, 2, {Value("a b")}), RuntimeError);
}

TEST(UniqueSinglevCellstr, GroupsIgnoringCase) {
    // Each group is listed under its first spelling, and positions count from 1: Ed, ED and ed
    // stand at 1, 2 and 4. The names come back as a column even for a row input.
    const auto r = kelvara::unique_singlev_cellstr(Value::cellstrRow({"Ed", "ED", "Lu", "ed"}));
    EXPECT_EQ(r.ee.rows(), 2u);
    EXPECT_EQ(r.ee.cols(), 1u);
    EXPECT_EQ(r.ee.cellTexts(), (std::vector<std::string>{"Ed", "Lu"}));
    ASSERT_EQ(r.indC.numel(), 2u);
    EXPECT_TRUE(r.indC.cellAt(0).equals(Value::row({1, 2, 4})));
    EXPECT_TRUE(r.indC.cellAt(1).equals(Value::row({3})));

    const auto column = kelvara::unique_singlev_cellstr(Value::cellstrColumn({"a", "A"}));
    // The position lists, unlike the names, take the direction of the input: a column here, a row
    // above.
    EXPECT_TRUE(column.indC.cellAt(0).equals(Value::column({1, 2})));
}

TEST(UniqueSinglevCellstr, BadInputs) {
    CapturePrint out;
    auto r = kelvara::unique_singlev_cellstr(Value("Ed"));
    EXPECT_TRUE(r.ee.isEmpty() && r.indC.isEmpty());
    r = kelvara::unique_singlev_cellstr(Value::cellRow({Value::cellstrRow({"a"}), Value("b")}));
    EXPECT_TRUE(r.ee.isEmpty() && r.indC.isEmpty());
    // Both bad calls print into the same capture, so their messages are compared together and in
    // order.
    EXPECT_EQ(out.text(),
              "Input should be a cell variable\nDepth of a cell variable should not exceed 1\n");
    // A number among the texts is listed once and the texts after it are still reached.
    r = kelvara::unique_singlev_cellstr(
        Value::cellRow({Value("x"), Value(3.0), Value("y"), Value("X")}));
    ASSERT_EQ(r.ee.numel(), 3u);
    EXPECT_EQ(r.ee.cellAt(2).text(), "y");
    EXPECT_TRUE(r.indC.cellAt(0).equals(Value::row({1, 4})));
    // The number takes a place in ee, which puts "y" at index 2, but its list of positions is
    // empty.
    EXPECT_TRUE(r.indC.cellAt(1).isEmpty());
    EXPECT_TRUE(kelvara::unique_singlev_cellstr(Value::cell(0, 0)).ee.isEmpty());
}

TEST(FixedLists, OpticalSensorsAndDefaultHeader) {
    EXPECT_EQ(kelvara::get_optical_sensors().cellTexts(),
              (std::vector<std::string>{"Lu", "Ls", "Ed", "Es", "Eu", "Ld", "Li", "Lt"}));
    const auto h = kelvara::get_default_header();
    EXPECT_EQ(h.TagC.cellTexts(),
              (std::vector<std::string>{"MODE", "CRUISEID", "STATIONID", "LATITUDE", "LONGITUDE",
                                        "TIMESTAMP", "DATETAG", "TIMETAG", "YEAR", "DATE",
                                        "STARTTIME", "MISSING"}));
    // One "missing" for each of the twelve tags; adding a tag means changing this count too.
    EXPECT_EQ(h.TagDatC.cellTexts(), std::vector<std::string>(12, "missing"));
    EXPECT_EQ(h.TagDatC.rows(), h.TagC.rows());
    const EntryPoint* ep = findEntryPoint("get_default_header");
    ASSERT_NE(ep, nullptr);
    EXPECT_THROW(callChecked(*ep, 1, {Value(1.0)}), RuntimeError);
    // There are only two outputs to ask for, the tags and their values, so a third is refused.
    EXPECT_THROW(callChecked(*ep, 3, {}), RuntimeError);
}

}  // namespace
