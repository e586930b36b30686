#include "kelvara/stdfuncs/guidata.h"

#include <gtest/gtest.h>

#include "kelvara/stdfuncs/guihandles.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class WindowData : public ::testing::Test {
  protected:
    void SetUp() override { pg::startGraphics(); }
    void TearDown() override { pg::stopGraphics(); }
};

const char* const kNoFigure = "H must be the handle to a figure or figure descendent.";

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "";
}

TEST_F(WindowData, StoresAndReadsThroughAnyObjectOfTheFigure) {
    const double f = pg::create("figure");
    const double c = pg::create("uicontrol", {{"Parent", Value(f)}});
    EXPECT_TRUE(kelvara::guidata(Value(f)).isEmpty());
    kelvara::guidata(Value(c), Value::record({{"x", Value(1)}}));
    EXPECT_EQ(kelvara::guidata(Value(f)).field("x").scalarValue(), 1);
    EXPECT_TRUE(pg::isappdata(f, "UsedByGUIData_m"));
    kelvara::guidata(Value(f), Value());
    EXPECT_TRUE(pg::isappdata(f, "UsedByGUIData_m"));
    EXPECT_TRUE(kelvara::guidata(Value(c)).isEmpty());
}

TEST_F(WindowData, HandlesThatReachNoFigure) {
    const double f = pg::create("figure");
    const double g = pg::create("figure");
    const double gone = pg::create("figure");
    pg::deleteObject(gone);
    for (const Value& h :
         {Value(0.0), Value(), Value::row({f, g}), Value(gone), Value(99.0), Value("1")})
        EXPECT_EQ(errorOf([&] { kelvara::guidata(h); }), kNoFigure);
    EXPECT_EQ(errorOf([&] { kelvara::guihandles(Value(0.0)); }), kNoFigure);
}

TEST_F(WindowData, EntryPointChecks) {
    const double f = pg::create("figure");
    kelvara::guidata(Value(f), Value(7));
    EXPECT_EQ(errorOf([&] { platform::runtime::feval("guidata", 0, {}); }),
              "Not enough input arguments.");
    // Storing while asking for a result fails before anything is stored.
    EXPECT_EQ(errorOf([&] {
                  platform::runtime::feval("guidata", 1, {Value(f), Value(8)});
              }),
              "Too many output arguments.");
    EXPECT_EQ(kelvara::guidata(Value(f)).scalarValue(), 7);
    EXPECT_NE(errorOf([&] {
                  platform::runtime::feval("guidata", 0, {Value(f), Value(1), Value(2)});
              })
                  .find("File: guidata Line: 1 Column: 1 The function \"guidata\" was called with "
                        "more than "
                        "the declared number of inputs (2)."),
              std::string::npos);
    const auto* local = platform::runtime::findLocalFunction("guidata", "getParentFigure");
    ASSERT_NE(local, nullptr);
    EXPECT_NE(platform::runtime::argumentCountMessage(*local, true)
                  .find("File: guidata/getParentFigure Line: 99"),
              std::string::npos);
    EXPECT_TRUE(platform::runtime::callChecked(*local, 1, {Value(0.0)})[0].isEmpty());
}

}  // namespace
