/*
 * Runs one set of tests over title, xlabel, ylabel and zlabel, which write into label objects that
 * the axes already own. A function copies the axes' font settings to its label, sets the text and
 * then applies the caller's property pairs. The first three can instead hand the whole call to a
 * function named in the axes' application data. The parameter table records where the four differ,
 * and zlabel's further exceptions are tested by name.
 */
#include "kelvara/stdfuncs/title.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

using LabelFn = Results (*)(int, const Args&);

// One row per function: the axes property that holds its label's handle, and whether the function
// turns the label back to a rotation of 0.
struct Member {
    const char* name;
    LabelFn fn;
    const char* property;
    bool rotates;
};

// GoogleTest finds this overload through the namespace of Member, so it has to stay beside the
// type; without it a failure would show the raw bytes of the struct.
void PrintTo(const Member& m, std::ostream* os) {
    *os << m.name;
}

const Member kMembers[] = {{"title", kelvara::title, "Title", true},
                           {"xlabel", kelvara::xlabel, "XLabel", false},
                           {"ylabel", kelvara::ylabel, "YLabel", false},
                           {"zlabel", kelvara::zlabel, "ZLabel", false}};

class Labels : public ::testing::TestWithParam<Member> {
  protected:
    void SetUp() override {
        pg::startGraphics();
        axes_ = pg::gca();
        // None of these are the label's starting values, so a font setting that is not copied
        // shows up.
        pg::set(axes_, {{"FontAngle", Value("italic")},
                        {"FontName", Value("Courier")},
                        {"FontSize", Value(14)},
                        {"FontWeight", Value("bold")}});
        label_ = pg::get(axes_, GetParam().property).scalarValue();
        // A rotation of 90 beforehand shows which functions reset it: title brings it to 0, the
        // others leave it.
        pg::set(label_, "Rotation", Value(90));
    }
    void TearDown() override { pg::stopGraphics(); }
    double axes_ = -1;
    double label_ = -1;
};

TEST_P(Labels, TextTakesTheAxesFont) {
    const Member& m = GetParam();
    EXPECT_TRUE(m.fn(0, {Value("Depth")}).empty());
    EXPECT_EQ(pg::get(label_, "String").text(), "Depth");
    EXPECT_EQ(pg::get(label_, "FontAngle").text(), "italic");
    EXPECT_EQ(pg::get(label_, "FontName").text(), "Courier");
    EXPECT_EQ(pg::get(label_, "FontSize").scalarValue(), 14);
    EXPECT_EQ(pg::get(label_, "FontWeight").text(), "bold");
    EXPECT_EQ(pg::get(label_, "Rotation").scalarValue(), m.rotates ? 0 : 90);
    // The caller's pairs come last; the result is the label's handle.
    const Results r =
        m.fn(1, {Value("x"), Value("FontUnits"), Value("points"), Value("FontSize"), Value(8)});
    EXPECT_EQ(r.at(0).scalarValue(), label_);
    EXPECT_EQ(pg::get(label_, "FontSize").scalarValue(), 8);
    EXPECT_THROW(platform::runtime::feval(m.name, 2, {Value("x")}), RuntimeError);
}

TEST_P(Labels, UnpairedArgumentsChangeNothing) {
    const Member& m = GetParam();
    // The axes and the label go with the figure, so axes_ and label_ must not be used in the rest
    // of this test.
    pg::deleteObject(pg::gcf());  // without a current axes, the members that check first make none
    // After the text one argument is left over in the first list and three in the second, so
    // neither forms whole pairs.
    for (const Args& args : {Args{Value("x"), Value("FontSize")},
                             Args{Value("x"), Value("a"), Value(1), Value("b")}}) {
        try {
            m.fn(0, args);
            FAIL();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), "Incorrect number of input arguments");
        }
    }
    // zlabel takes the current axes before it checks the count; the others do not.
    EXPECT_EQ(pg::children(pg::kRoot, true).empty(), std::string(m.name) != "zlabel");
}

TEST_P(Labels, BypassKeyHandsTheLabelOver) {
    const Member& m = GetParam();
    // The registered function captures nothing, so it can reach only static storage. The list is
    // shared by the runs for all four functions and has to be cleared first.
    static Args seen;
    seen.clear();
    platform::runtime::registerEntryPoint({"label_test_bypass",
                                           [](int, const Args& a) {
                                               seen = a;
                                               return Results{Value(4242)};
                                           },
                                           -1, -1});
    // All three keys are set in every run, so a function that looked up another one's key would be
    // caught by the check of seen[1].
    for (const char* key : {"QVBYPASS_title", "QVBYPASS_xlabel", "QVBYPASS_ylabel"})
        pg::setappdata(axes_, key, Value("label_test_bypass"));
    const Results r = m.fn(1, {Value("Text"), Value("FontSize"), Value(8)});
    if (std::string(m.name) == "zlabel") {
        // No key exists here for zlabel, and it must not react to the others: it sets its own
        // label and returns that handle.
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(r.at(0).scalarValue(), label_);
        return;
    }
    // The axes and the key come first, followed by the caller's three arguments.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].scalarValue(), axes_);
    EXPECT_EQ(seen[1].text(), std::string("QVBYPASS_") + m.name);
    EXPECT_EQ(seen[2].text(), "Text");
    EXPECT_EQ(r.at(0).scalarValue(), 4242);
    EXPECT_EQ(pg::get(label_, "String").text(), "");  // nothing set by the function itself
}

TEST_P(Labels, NoArgumentEndsBeforeAnythingIsSet) {
    const Member& m = GetParam();
    EXPECT_THROW(m.fn(0, {}), RuntimeError);
    // The axes use Courier, so a label still in Helvetica shows that the call failed before the
    // font was copied.
    EXPECT_EQ(pg::get(label_, "FontName").text(), "Helvetica");
}

INSTANTIATE_TEST_SUITE_P(Members, Labels, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<Member>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
