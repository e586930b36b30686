#include "kelvara/stdfuncs/guihandles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
namespace fs = std::filesystem;
using platform::runtime::Value;

namespace {

class Guihandles : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::setLayoutSearchPath({fs::path(__FILE__).parent_path().parent_path().parent_path() /
                                 "platform" / "graphics" / "layouts"});
    }
    void TearDown() override { pg::stopGraphics(); }
};

TEST_F(Guihandles, RowsPerTagAndTagsThatAreNoNames) {
    const double fig = pg::loadLayout("demo_gui.fig").handles[0];
    const Value handles = kelvara::guihandles(Value(fig));
    EXPECT_EQ(handles.fieldNames(),
              (std::vector<std::string>{"figure1", "editName", "popupSize", "checkEnable",
                                        "cmdSave", "txtInfo", "TxtInfo"}));
    EXPECT_EQ(handles.field("figure1").scalarValue(), fig);
    // Two objects share a tag, one of them hidden: a row of both in the query's order.
    const Value info = handles.field("txtInfo");
    ASSERT_EQ(info.numel(), 2u);
    EXPECT_EQ(info.rows(), 1u);
    EXPECT_EQ(pg::get(info.number(0), "String").text(), "info");
    EXPECT_EQ(pg::get(info.number(1), "String").text(), "second");
    // From a control the record of its figure; without argument the current figure's.
    EXPECT_TRUE(kelvara::guihandles(handles.field("cmdSave")).equals(handles));
    pg::makeCurrent(fig);
    EXPECT_TRUE(kelvara::guihandles().equals(handles));
}

TEST_F(Guihandles, WindowWithoutUsableTagsGivesAnEmptyArray) {
    const double fig = pg::loadLayout("no_tags.fig").handles[0];
    const Value handles = kelvara::guihandles(Value(fig));
    EXPECT_FALSE(handles.isStruct());
    EXPECT_TRUE(handles.isEmpty());
    EXPECT_NE(platform::runtime::findLocalFunction("guihandles", "createHandles"), nullptr);
    EXPECT_EQ(platform::runtime::findLocalFunction("guihandles", "getParentFigure")->line, 78);
}

}  // namespace
