/*
 * Checks three text helpers through tables of inputs and expected results. look_fc splits a text
 * at delimiter characters and gives the tokens with their positions, fixunderscore puts a
 * backslash before underscores, and strm2cellv turns the rows of a character matrix into a row of
 * cells. The tests share no state, so their order does not matter. Several of them also pin down
 * the form of an empty result, a numeric empty matrix instead of an empty cell.
 */
#include <gtest/gtest.h>

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {
namespace {

using platform::runtime::Value;

TEST(LookFc, TokensAndPositions) {
    struct Case {
        const char* name;
        Value text;
        // Each entry is a delimiter, given as a character or as its code: 9 and "\t" both mean a
        // tab.
        std::vector<Value> delimiters;
        std::vector<std::string> tokens;
        // Start and end of each token in turn, counted from 1 with the end included. In "ab,,cd"
        // the tokens stand at 1 to 2 and 5 to 6, and the run of two commas yields no empty token
        // between them.
        std::vector<double> pos;
    } cases[] = {
        {"tab between letters", Value("a\tb"), {Value(9.0)}, {"a", "b"}, {1, 1, 3, 3}},
        {"tab given as character", Value("a\tb"), {Value("\t")}, {"a", "b"}, {1, 1, 3, 3}},
        {"run of delimiters", Value("ab,,cd"), {Value(",")}, {"ab", "cd"}, {1, 2, 5, 6}},
        {"leading and trailing", Value(",,word,"), {Value(",")}, {"word"}, {3, 6}},
        {"blanks kept inside", Value(" a b ,c"), {Value(",")}, {" a b ", "c"}, {1, 5, 7, 7}},
        {"no delimiter in text", Value("whole"), {Value(",")}, {"whole"}, {1, 5}},
        {"several arguments combine",
         Value("a b,c\td"),
         {Value(","), Value(9.0), Value(32.0)},
         {"a", "b", "c", "d"},
         {1, 1, 3, 3, 5, 5, 7, 7}},
        {"latitude text",
         Value("45:30.5,N"),
         {Value(","), Value(":"), Value("\\"), Value("/"), Value(10.0)},
         {"45", "30.5", "N"},
         {1, 2, 4, 7, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LookFcResult r = look_fc(c.text, c.delimiters);
        ASSERT_TRUE(r.out_cell.isCell());
        EXPECT_EQ(r.out_cell.rows(), 1u);
        EXPECT_EQ(r.out_cell.cellTexts(), c.tokens);
        EXPECT_TRUE(r.posV.equals(Value::row(c.pos)));
    }
}

TEST(LookFc, NothingToSplitGivesEmptyMatrices) {
    // Two kinds of input end up here: texts with nothing but blanks, line breaks or delimiters,
    // and a call without delimiters. "a,b" with no delimiter gives nothing, whereas "whole" with a
    // comma that does not occur in it comes back as one token.
    const std::pair<Value, std::vector<Value>> cases[] = {
        {Value(""), {Value(",")}},     {Value("a,b"), {}},           {Value("   "), {Value(",")}},
        {Value("\n\n"), {Value(",")}}, {Value(",,,"), {Value(",")}},
    };
    for (const auto& [text, delims] : cases) {
        const LookFcResult r = look_fc(text, delims);
        EXPECT_TRUE(r.out_cell.isEmpty() && r.out_cell.isDouble()) << text.text();
        EXPECT_TRUE(r.posV.isEmpty());
    }
}

TEST(LookFc, ReachableByNameWithTwoResults) {
    const auto* ep = platform::runtime::findEntryPoint("look_fc");
    ASSERT_NE(ep, nullptr);
    // Called by name, the delimiters follow the text as separate arguments instead of one vector.
    const auto r = platform::runtime::callChecked(*ep, 2, {Value("x,y"), Value(",")});
    EXPECT_EQ(r[0].cellTexts(), (std::vector<std::string>{"x", "y"}));
    EXPECT_THROW(platform::runtime::callChecked(*ep, 3, {Value("x"), Value(",")}),
                 platform::runtime::RuntimeError);
}

TEST(Fixunderscore, EscapesEveryUnderscore) {
    EXPECT_EQ(fixunderscore(std::string("a_b_c")), "a\\_b\\_c");
    EXPECT_EQ(fixunderscore(std::string("__")), "\\_\\_");
    // A backslash already there is not taken as an escape: a\_b gains a second one, so applying
    // the function twice changes the text again.
    EXPECT_EQ(fixunderscore(std::string("a\\_b")), "a\\\\_b");
    EXPECT_EQ(fixunderscore(std::string("plain")), "plain");
    EXPECT_TRUE(fixunderscore(Value("")).isEmpty());
    EXPECT_EQ(fixunderscore(Value("LU_412")).text(), "LU\\_412");
}

TEST(Strm2cellv, RowsWithoutTrailingBlanks) {
    // The rows of a character matrix share one width, here the 5 of "ES  x", so the shorter rows
    // carry trailing blanks. Leading and inner blanks must survive the trimming, and the blank row
    // must stay as an empty text so that later rows keep their index.
    const Value m = Value::charMatrix({"LU", "  LD", "    ", "ES  x"});
    const Value c = strm2cellv(m);
    EXPECT_EQ(c.dims(), (Value::Dims{1, 4}));
    EXPECT_EQ(c.cellTexts(), (std::vector<std::string>{"LU", "  LD", "", "ES  x"}));
    EXPECT_EQ(strm2cellv(Value::charMatrix({"one"})).numel(), 1u);
    // No rows at all gives the empty double matrix, even though the matrix has a width of 5.
    const Value none = strm2cellv(Value::zeros(0, 5, platform::runtime::ClassId::Char));
    EXPECT_TRUE(none.isEmpty() && none.isDouble());
}

}  // namespace
}  // namespace kelvara
