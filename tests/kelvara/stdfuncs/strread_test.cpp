/*
 * Checks how strread cuts a text into a column of pieces and how it passes the work to a
 * replaceable external function named dataread. The first two tests run with the reader that is
 * already installed; the later ones put recording functions in its place, or in that of
 * uigetfolder_win32, to see the arguments and the result count that arrive. Replacements outlive
 * the test that sets them, so those tests restore or clear the entry before they end.
 */
#include "kelvara/stdfuncs/strread.h"

#include <gtest/gtest.h>

#include "kelvara/stdfuncs/externals.h"
#include "platform/runtime/errors.h"

using namespace platform::runtime;

namespace {

std::vector<std::string> pieces(const Results& r) {
    return r.at(0).cellTexts();
}

TEST(Strread, SplitsTheFormsTheProgramUses) {
    // Two adjacent delimiters enclose an empty piece, so "a__b" gives three. Without a delimiter
    // option runs of blanks count as one and those at the ends give nothing. The backslash option
    // is two characters long, an escaped form that splits at single backslashes.
    struct Case {
        std::string text;
        std::vector<std::string> options;  // after "%s"
        std::vector<std::string> expected;
    } cases[] = {
        {"Cast_0012_L1a.hdf", {"delimiter", "_"}, {"Cast", "0012", "L1a.hdf"}},
        {"C:\\data\\cruise\\Level 1a Files",
         {"delimiter", "\\\\"},
         {"C:", "data", "cruise", "Level 1a Files"}},
        {"ED_412,ED_443, ED_490", {"delimiter", ","}, {"ED_412", "ED_443", "ED_490"}},
        {"cast.01.raw", {"delimiter", "."}, {"cast", "01", "raw"}},
        {"  (TIME-STAMP) 2006-06-14  12:30:05 ", {}, {"(TIME-STAMP)", "2006-06-14", "12:30:05"}},
        {"a__b", {"delimiter", "_"}, {"a", "", "b"}},
        {"nodelim", {"delimiter", "_"}, {"nodelim"}},
    };
    for (const auto& c : cases) {
        Args args{Value(c.text), Value("%s")};
        for (const auto& o : c.options) args.emplace_back(o);
        const Results r = kelvara::strread(1, args);
        ASSERT_EQ(r.size(), 1u) << c.text;
        EXPECT_EQ(r[0].cols(), 1u) << "pieces come as a column";
        EXPECT_EQ(pieces(r), c.expected) << c.text;
    }
    EXPECT_EQ(kelvara::strread("a_b_c", "_"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Strread, ArgumentRules) {
    EXPECT_THROW(kelvara::strread(1, {}), RuntimeError);
    try {
        // Empty text yields no result at all. That is an error when one is asked for and fine when
        // none is, as the call with 0 below shows.
        kelvara::strread(1, {Value(""), Value("%s")});
        FAIL() << "empty text with a result asked must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Too many output arguments.");
    }
    EXPECT_TRUE(kelvara::strread(0, {Value(""), Value("%s")}).empty());
    // No result asked: the reader is still asked for one.
    EXPECT_EQ(kelvara::strread(0, {Value("a b"), Value("%s")}).size(), 1u);
}

TEST(Strread, HandsItsArgumentsToTheExternalReader) {
    // Kept so that the installed reader can be put back after the replacement and the removal
    // below.
    const auto native = kelvara::externalFunction("dataread");
    Args seen;
    int seenNargout = -1;
    kelvara::setExternalFunction("dataread", [&](int nargout, const Args& a) -> Results {
        seen = a;
        seenNargout = nargout;
        return {Value::cell(0, 0)};
    });
    kelvara::strread(0, {Value("x y"), Value("%s")});
    // The word "string" is put in front of the caller's two arguments, and the reader is asked for
    // one result although the caller asked for none.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text(), "string");
    EXPECT_EQ(seen[1].text(), "x y");
    EXPECT_EQ(seen[2].text(), "%s");
    EXPECT_EQ(seenNargout, 1);
    // Without the external function the runtime's error passes through unchanged.
    kelvara::setExternalFunction("dataread", nullptr);
    EXPECT_THROW(kelvara::strread(1, {Value("x"), Value("%s")}), RuntimeError);
    kelvara::setExternalFunction("dataread", native);
    try {
        // No function is installed under this name here, so the error has to say which one is
        // needed.
        feval("uigetfolder_win32", 0, {Value("t"), Value("/")});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.message().find("uigetfolder_win32"), std::string::npos);
    }
}

TEST(Strread, StubsAskForExactlyTheResultsTheirCallerAsks) {
    int seenNargout = -1;
    kelvara::setExternalFunction("uigetfolder_win32", [&](int nargout, const Args&) -> Results {
        seenNargout = nargout;
        // Returning nothing satisfies a caller that asks for no result; the same answer becomes an
        // error once one result is asked for.
        return {};
    });
    EXPECT_TRUE(feval("uigetfolder_win32", 0, {Value("t"), Value("/")}).empty());
    EXPECT_EQ(seenNargout, 0);
    try {
        feval("uigetfolder_win32", 1, {Value("t"), Value("/")});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Too many output arguments.");
    }
    kelvara::setExternalFunction("uigetfolder_win32", nullptr);
}

}  // namespace
