// The level a file says it holds, against the level a step reads.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "kelvara/levelfile/processing_level.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/print.h"
#include "test_support.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

class ProcessingLevel : public testing::TempFolderTest {
  protected:
    // A level file with a few attributes, PROCESSING_LEVEL among them when given.
    std::string file(const std::string& name, const std::optional<Value>& level) const {
        const std::string p = path(name);
        hdf4::Result<hdf4::File> f = hdf4::File::create(p);
        EXPECT_TRUE(f);
        std::vector<std::pair<std::string, Value>> attributes{{"CRUISE", Value("c1")}};
        if (level) attributes.emplace_back("PROCESSING_LEVEL", *level);
        attributes.emplace_back("FILE_CREATION_TIME", Value("01-Jan-2024 00:00:00"));
        EXPECT_TRUE(f->setFileAttributes(attributes));
        EXPECT_TRUE(f->commit());
        return p;
    }
};

// Written by any release, a file's level is a short text; blanks around it and its case do not
// matter, and a level written as a number reads as that number.
TEST_F(ProcessingLevel, TheStoredLevelIsComparedAsTheStepsWriteIt) {
    const struct {
        Value stored;
        const char* expected;
        const char* refusedAs;  // the level the line names; none: accepted
    } cases[] = {{Value("2s"), "2s", nullptr}, {Value(" 2S "), "2s", nullptr},
                 {Value(2.0), "2", nullptr},   {Value("2"), "2s", "2"},
                 {Value("2s"), "2", "2s"},     {Value("L2s"), "2s", "L2s"},
                 {Value(" 1a"), "1b", "1a"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(++n) + ".hdf";
        const std::string p = file(name, c.stored);
        CapturePrint out;
        EXPECT_EQ(checkProcessingLevel("step", p, c.expected), c.refusedAs == nullptr) << n;
        EXPECT_EQ(out.text(), c.refusedAs ? "step: " + name + " is a Level " + c.refusedAs +
                                                " file, not the Level " + c.expected +
                                                " file this step reads\n"
                                          : std::string())
            << n;
        EXPECT_EQ(hdf4::openIdentifierCount(), 0);
    }
}

// A file no level step wrote carries no level: it is read as the step's, saying so; a file
// whose attributes cannot be read at all is left to the step's reader to report.
TEST_F(ProcessingLevel, AFileWithoutTheAttributeIsReadAsTheStepsLevel) {
    const std::string p = file("plain_L2.hdf", std::nullopt);
    CapturePrint out;
    EXPECT_TRUE(checkProcessingLevel("MasterLevel2Merging.zs", p, "2"));
    EXPECT_EQ(out.text(),
              "MasterLevel2Merging.zs: plain_L2.hdf has no PROCESSING_LEVEL attribute; read as a "
              "Level 2 file\n");
    out.clear();
    EXPECT_TRUE(checkProcessingLevel("step", path("missing_L2.hdf"), "2"));
    std::ofstream(path("text_L2.hdf")) << "not an HDF file\n";
    EXPECT_TRUE(checkProcessingLevel("step", path("text_L2.hdf"), "2"));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

}  // namespace
}  // namespace kelvara
