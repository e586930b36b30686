// The level a file says it holds, against the level a step reads.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "kelvara/levelfile/processing_level.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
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

// The groups and tables of each level, as the steps write them, in small: the level a file
// without the attribute is read as, and what a file whose attribute disagrees is named.
struct Form {
    const char* level;
    // The instrument group's class and its tables: name, class, fields.
    const char* groupClass;
    std::vector<std::array<std::string, 3>> tables;
    std::vector<std::pair<std::string, Value>> attributes = {};
    const char* group = "Profiler";
};

const Form kForms[] = {
    {"1a", "Water", {{"ED", "LightAncCombined", "412.0"}, {"PRES", "LightAncCombined", "NONE"}}},
    {"1b", "NONE", {{"ED", "OPTIC", "412.0"}, {"PRES", "ANCILLARY", "NONE"}}},
    {"2", "NONE", {{"ED", "OPTIC", "412.0"}, {"VELOCITY", "ANCILLARY", "NONE"}}},
    {"2", "NONE", {{"ES", "OPTIC", "412.0"}}, {{"STRAY_LIGHT_CORRECT", Value("OFF")}}, "Reference"},
    {"2s", "", {{"ED_downcast", "", "Datetag,Timetag2,Depth,412.00"}}},
    {"3a",
     "",
     {{"ED_downcast", "", "Datetag,Timetag2,Depth,412.00"}},
     {{"BIN_INTERVAL", Value("1 m")}}},
    {"4", "", {{"K_ED", "", "412"}}, {}, "K Values"},
};

class LevelContent : public ProcessingLevel {
  protected:
    // A file of `form`'s groups and tables, PROCESSING_LEVEL `level` among its attributes when
    // given.
    std::string file(const std::string& name, const Form& form,
                     const std::optional<std::string>& level) const {
        const std::string p = path(name);
        hdf4::Result<hdf4::File> f = hdf4::File::create(p);
        EXPECT_TRUE(f);
        std::vector<std::pair<std::string, Value>> attributes = form.attributes;
        attributes.emplace_back("RAW_FILE_NAME", Value("cast01.raw"));
        if (level) attributes.emplace_back("PROCESSING_LEVEL", Value(*level));
        EXPECT_TRUE(f->setFileAttributes(attributes));
        hdf4::Result<hdf4::Vgroup> group = f->newVgroup(form.group, form.groupClass);
        EXPECT_TRUE(group);
        for (const auto& [table, cls, fields] : form.tables) {
            hdf4::Result<hdf4::Vdata> vs = f->newVdata(table, cls);
            EXPECT_TRUE(vs);
            std::vector<hdf4::FieldSpec> specs;
            std::vector<Value> data;
            for (const std::string& field : strread(fields, ",")) {
                specs.push_back({field, hdf4::NumberType::Float64, 1, {}});
                data.push_back(Value::row({1.0}));
            }
            EXPECT_TRUE(vs->defineFields(specs));
            EXPECT_TRUE(vs->write(data));
            EXPECT_TRUE(group->insert(*vs));
            EXPECT_TRUE(vs->detach());
        }
        EXPECT_TRUE(group->detach());
        EXPECT_TRUE(f->commit());
        return p;
    }
};

TEST_F(LevelContent, TheGroupsAndTablesTellEachLevel) {
    int n = 0;
    for (const Form& form : kForms) {
        const std::string p = file("cast01_L" + std::to_string(++n) + ".hdf", form, std::nullopt);
        EXPECT_EQ(levelByContent(p), form.level) << n;
    }
    // Groups of no level's making, and no groups at all.
    const Form foreign{"", "Instrument", {{"ED", "Data", "412.0"}}};
    EXPECT_EQ(levelByContent(file("cast01_Lx.hdf", foreign, std::nullopt)), "");
    EXPECT_EQ(levelByContent(ProcessingLevel::file("plain.hdf", std::nullopt)), "");
    EXPECT_EQ(levelByContent(path("missing.hdf")), "");
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// Without the attribute, or with one that disagrees with what the step reads, the groups and
// tables decide: a file of the step's level without the attribute is read (a line says so), any
// other is refused naming what it is.
TEST_F(LevelContent, AFileWithoutOrAgainstItsAttributeIsJudgedByItsContent) {
    struct Case {
        const char* content;                   // the level of kForms it is made of
        std::optional<std::string> attribute;  // none: the file has no PROCESSING_LEVEL
        const char* expected;
        const char* line;  // after "step: f.hdf"
    } cases[] = {
        {"1a", std::nullopt, "1a",
         " has no PROCESSING_LEVEL attribute; its groups and tables are those of a Level 1a file, "
         "so it is read as one"},
        {"1a", std::nullopt, "1b",
         " has no PROCESSING_LEVEL attribute; its groups and tables are those of a Level 1a file, "
         "not the Level 1b file this step reads"},
        {"2s", std::nullopt, "3a",
         " has no PROCESSING_LEVEL attribute; its groups and tables are those of a Level 2s file, "
         "not the Level 3a file this step reads"},
        {"3a", std::nullopt, "3a",
         " has no PROCESSING_LEVEL attribute; its groups and tables are those of a Level 3a file, "
         "so it is read as one"},
        {"1b", std::string("1a"), "1b",
         " says it is a Level 1a file (PROCESSING_LEVEL) though its groups and tables are those "
         "of a Level 1b file; it is not read"},
        {"1a", std::string("2"), "1b",
         " says it is a Level 2 file (PROCESSING_LEVEL) and its groups and tables are those of a "
         "Level 1a file, not the Level 1b file this step reads"},
        {"2", std::string("2"), "1b", " is a Level 2 file, not the Level 1b file this step reads"},
        // An attribute the step agrees with is believed.
        {"1a", std::string("1b"), "1b", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const Form* form = nullptr;
        for (const Form& f : kForms)
            if (!form && std::string(f.level) == c.content) form = &f;
        const std::string name = "f" + std::to_string(++n) + ".hdf";
        // Named as the cast its RAW_FILE_NAME names.
        const std::string p = file("cast01_" + name, *form, c.attribute);
        CapturePrint out;
        EXPECT_EQ(checkProcessingLevel("step", p, c.expected),
                  c.line == nullptr || std::string(c.line).ends_with("read as one"))
            << n;
        EXPECT_EQ(out.text(), c.line ? "step: cast01_" + name + c.line + "\n" : std::string()) << n;
    }
    // A file that cannot be read at all is left to the step's reader to report.
    CapturePrint out;
    EXPECT_TRUE(checkProcessingLevel("step", path("missing_L2.hdf"), "2"));
    std::ofstream(path("text_L2.hdf")) << "not an HDF file\n";
    EXPECT_TRUE(checkProcessingLevel("step", path("text_L2.hdf"), "2"));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// A level file is of the cast its RAW_FILE_NAME names: another cast's file under this one's name
// is refused; the chain's own names of the cast's files, a multicast cast's among them, are not.
TEST_F(LevelContent, AFileOfAnotherCastIsRefused) {
    const Form& level2 = kForms[2];
    const struct {
        const char* name;
        bool ofTheCast;
    } cases[] = {{"cast01_L2.hdf", true},
                 {"cast01_P2_L2.hdf", true},
                 {"cast02_L2.hdf", false},
                 {"cast011_L2.hdf", false},
                 {"cast01_Px_L2.hdf", false}};
    for (const auto& c : cases) {
        const std::string p = file(c.name, level2, std::string("2"));
        CapturePrint out;
        EXPECT_EQ(checkProcessingLevel("step", p, "2"), c.ofTheCast) << c.name;
        EXPECT_EQ(out.text(), c.ofTheCast ? std::string()
                                          : "step: " + std::string(c.name) +
                                                " was made from cast01.raw (its RAW_FILE_NAME), "
                                                "not from the cast its name says; it is not read\n")
            << c.name;
    }
}

// A tool that takes every level copies what a file says it is, unless its groups and tables are
// of another level.
TEST_F(LevelContent, AToolRefusesOnlyAFileWhoseAttributeBeliesItsContent) {
    CapturePrint out;
    EXPECT_TRUE(checkLevelFile("tool", file("cast01_a.hdf", kForms[1], std::string("1b"))));
    EXPECT_TRUE(checkLevelFile("tool", file("cast01_b.hdf", kForms[1], std::nullopt)));
    EXPECT_TRUE(checkLevelFile("tool", ProcessingLevel::file("plain.hdf", Value("2"))));
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(checkLevelFile("tool", file("cast01_c.hdf", kForms[0], std::string("2"))));
    EXPECT_EQ(out.text(),
              "tool: cast01_c.hdf says it is a Level 2 file (PROCESSING_LEVEL) though its groups "
              "and tables are those of a Level 1a file; it is not read\n");
}

}  // namespace
}  // namespace kelvara
