/*
 * Checks which values count as variable names and which words are reserved, first by calling the
 * typed functions and then by name through feval, where the limits on inputs and outputs apply. A
 * name needs a leading letter, then letters, digits or underscores, at most 63 characters in all,
 * and must not be a keyword.
 */
#include "kelvara/stdfuncs/isvarname.h"

#include <gtest/gtest.h>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

using namespace platform::runtime;

TEST(Isvarname, NamesAndNonNames) {
    // 63 is the longest length accepted; the case with one more letter checks the other side of
    // the limit.
    const std::string long63(63, 'a');
    struct Case {
        Value v;
        bool expected;
    } cases[] = {
        {Value("x"), true},
        {Value("a_1"), true},
        {Value("cmdOK"), true},
        {Value(long63), true},
        {Value(long63 + "a"), false},
        {Value("1a"), false},
        {Value("_a"), false},
        {Value("a b"), false},
        {Value("a-b"), false},
        {Value("end"), false},
        {Value("while"), false},
        {Value("End"), true},
        {Value(""), false},
        {Value::charMatrix({"ab", "cd"}), false},
        {Value(3.0), false},
        {Value::cellstrRow({"a"}), false},
        {Value::record({{"a", Value()}}), false},
        {Value::zeros(1, 0, ClassId::Char), false},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvara::isvarname(c.v), c.expected) << c.v.className();
}

TEST(Iskeyword, ListAndLookup) {
    const Value& list = kelvara::iskeyword();
    // The list is a column cell of 17 words, so index 16 below is the last one.
    EXPECT_EQ(list.dims(), (Value::Dims{17, 1}));
    EXPECT_EQ(list.cellAt(0).text(), "break");
    EXPECT_EQ(list.cellAt(16).text(), "while");
    EXPECT_TRUE(kelvara::iskeyword(Value("for")));
    EXPECT_FALSE(kelvara::iskeyword(Value("For")));
    // The whole word has to match; "fo" is only the start of "for".
    EXPECT_FALSE(kelvara::iskeyword(Value("fo")));
    EXPECT_FALSE(kelvara::iskeyword(Value(1.0)));
}

// The messages are compared in full, because the wording differs between too many inputs and too
// many outputs and names the function called.
TEST(Isvarname, ArgumentCountMessages) {
    struct Case {
        const char* name;
        int nargout;
        std::size_t nargs;
        const char* message;
    } cases[] = {
        {"isvarname", 1, 2,
         "Run-time Error: File: isvarname Line: 1 Column: 1 The function \"isvarname\" was called "
         "with more "
         "than the declared number of inputs (1)."},
        {"isvarname", 2, 1,
         "Run-time Error: File: isvarname Line: 1 Column: 1 The function \"isvarname\" was called "
         "with more "
         "than the declared number of outputs (1)."},
        {"iskeyword", 1, 2,
         "Run-time Error: File: iskeyword Line: 1 Column: 1 The function \"iskeyword\" was called "
         "with more "
         "than the declared number of inputs (1)."},
    };
    for (const auto& c : cases) {
        try {
            // Builds nargs copies of "x", a valid argument, so only the count can be at fault.
            feval(c.name, c.nargout, Args(c.nargs, Value("x")));
            FAIL() << c.name;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A call within the limits passes through the same route and gives the normal result.
    EXPECT_TRUE(feval("isvarname", 1, {Value("ok")})[0].isTrue());
}
