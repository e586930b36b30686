// What the program refuses to read, each time with a line naming it: installation tables damaged
// by a cut or an edit (batch runs of the real program on the sample job), and input files of
// another level than the step reads (a batch rerun, and each level step given the sample job's
// file of another level under its input's name).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvara/app/chain_steps.h"
#include "kelvara/app/kelvara.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/tools/asciidataextraction.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/end-to-end/level_steps.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/file_contents.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::entries;
using kelvara::testing::Job;
using kelvara::testing::LevelSteps;
using kelvara::testing::ProgramRun;
using kelvara::testing::runProgram;
using kelvara::testing::WrittenGroup;
using kelvara::testing::WrittenTable;
using platform::runtime::Value;

namespace {

const auto contents = kelvara::testing::fileContents;

void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const WrittenTable* findTable(const std::vector<WrittenGroup>& groups, const std::string& name) {
    for (const WrittenGroup& g : groups)
        for (const WrittenTable& t : g.tables)
            if (t.name == name) return &t;
    return nullptr;
}

const std::vector<double>& column(const WrittenTable& t, const std::string& field) {
    for (std::size_t k = 0; k < t.fields.size(); ++k)
        if (t.fields[k] == field) return t.columns.at(k);
    ADD_FAILURE() << t.name << " has no field " << field;
    static const std::vector<double> none;
    return none;
}

// ---------------------------------------------------------------------------------------------
// Installation tables.

// The Morel 2001 coefficients at 490 nm as published (Morel and Maritorena 2001, Table 2; Kw of
// the 2007 revision).
constexpr double kKw490 = 0.0166, kChi490 = 0.07242, kE490 = 0.68955;

// With the tables intact the chlorophyll profile of every cast is the published model inverted
// at the 490 nm attenuation its file holds (about 0.044 ug/l for the simulated water).
TEST_F(Job, IntactTablesGiveTheMorelChlorophyllOfThePublishedModel) {
    if (!platform::runtime::findEntryPoint("morelpigmentprofile"))
        GTEST_SKIP() << "no chlorophyll profile in this build";
    const ProgramRun run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(has(run.output, "damaged")) << run.output;
    std::size_t profiles = 0;
    for (const std::string& base : bases()) {
        if (!base.starts_with("cast")) continue;
        SCOPED_TRACE(base);
        const auto groups =
            kelvara::testing::readWrittenGroups((root / "raw" / (base + "_L4.hdf")).string());
        const WrittenTable* morel = findTable(groups, "Morel_Chl");
        const WrittenTable* k = findTable(groups, "K_ED");
        ASSERT_TRUE(morel && k);
        const std::vector<double>& chl = column(*morel, "490");
        const std::vector<double>& k490 = column(*k, "490.00");
        ASSERT_EQ(chl.size(), k490.size());
        ASSERT_FALSE(chl.empty());
        for (std::size_t r = 0; r < chl.size(); ++r) {
            const double expected = std::pow((k490[r] - kKw490) / kChi490, 1 / kE490);
            EXPECT_NEAR(chl[r], expected, 1e-9 * expected) << "record " << r;
            EXPECT_NEAR(chl[r], 0.044, 0.002);
        }
        ++profiles;
    }
    EXPECT_EQ(profiles, 3u);
}

struct DamagedTable {
    const char* label;
    const char* table;
    std::function<std::string(const std::string&)> edit;
    std::string what;         // how the loader says it is damaged
    std::string productLine;  // the line of the product that needs it
    const char* skipped;      // the Level 4 table not made
};

// The line of `nm` in a table of one "wavelength value" line per nm: where it begins and ends.
std::size_t rowStart(const std::string& text, int nm) {
    const std::string key = std::to_string(nm) + " ";
    return text.starts_with(key) ? 0 : text.find("\n" + key) + 1;
}
std::size_t rowEnd(const std::string& text, int nm) {
    return text.find('\n', rowStart(text, nm)) + 1;
}
std::string withRow(std::string text, int nm, const std::string& row) {
    const std::size_t at = rowStart(text, nm);
    return text.replace(at, rowEnd(text, nm) - at, row);
}

const std::string kMorelLine =
    "MorelPigmentProfile: Morel 2001 Chlorophyll Profile could not be calculated.\n";
const std::string kSolarLine =
    "WaterLeavingRadiance: no extraterrestrial solar table; F0 and Lwn are not calculated\n";

const DamagedTable kDamagedTables[] = {
    {"KwCutInARow", "MOR2001KW.FIT",
     [](const std::string& t) { return t.substr(0, rowStart(t, 509) + 3); },
     "line 161 holds \"509\", not a wavelength and a value", kMorelLine, "Morel_Chl"},
    {"ChiNotFinite", "MOR2001CHI.FIT",
     [](const std::string& t) { return withRow(t, 490, "490 nan\n"); },
     "line 142: the value at 490 nm is NaN, not a positive number", kMorelLine, "Morel_Chl"},
    {"EpsWavelengthOutOfStep", "MOR2001EPS.FIT",
     [](const std::string& t) { return withRow(t, 500, "501 0.6875\n"); },
     "line 152: wavelength 501 nm follows 499 nm; rows are 1 nm apart", kMorelLine, "Morel_Chl"},
    {"SolarNotAscending", "solar09.dat",
     [](const std::string& t) {
         const std::string a = t.substr(rowStart(t, 400), rowEnd(t, 400) - rowStart(t, 400));
         return withRow(withRow(t, 401, a), 400, "401 1.5\n");
     },
     "line 202: wavelength 400 nm follows 401 nm; wavelengths must ascend", kSolarLine, "Lwn"},
    {"SolarNegativeValue", "solar09.dat",
     [](const std::string& t) { return withRow(t, 500, "500 -1\n"); },
     "line 301: the irradiance at 500 nm is -1, not a positive number", kSolarLine, "Lwn"},
};

class DamagedTables : public Job, public ::testing::WithParamInterface<DamagedTable> {};

// A table cut or edited: every cast still reaches Level 4 with every other product, the table
// is named with what is wrong, the product that needs it says it is skipped, and the run exits
// non-zero naming the table.
TEST_P(DamagedTables, AreNamedTheirProductsSkippedAndTheRunFails) {
    if (!platform::runtime::findEntryPoint("morelpigmentprofile"))
        GTEST_SKIP() << "no chlorophyll profile in this build";
    const DamagedTable& c = GetParam();
    const fs::path table = root / "work" / c.table;
    ASSERT_TRUE(fs::exists(table));
    put(table, c.edit(contents(table)));
    const ProgramRun run = kelvara("4");
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string loader =
        std::string(c.table).starts_with("solar") ? "load_et_irradiance" : "load_morel_table";
    EXPECT_TRUE(has(run.output, loader + ": " + table.string() + " is damaged: " + c.what + "\n"))
        << run.output;
    EXPECT_TRUE(has(run.output, c.productLine)) << run.output;
    EXPECT_TRUE(has(run.output, std::string("batchProcessing: the installation table ") + c.table +
                                    " was refused; the products that need it were not made\n"))
        << run.output;
    EXPECT_TRUE(has(run.output, "Batch Processing completed with errors.\n"));
    for (const std::string& base : bases()) {
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L4.hdf");
        ASSERT_TRUE(fs::exists(file)) << run.output;
        const auto groups = kelvara::testing::readWrittenGroups(file.string());
        EXPECT_EQ(findTable(groups, c.skipped), nullptr);
        if (!base.starts_with("cast")) continue;
        for (const char* made : {"K_ED", "Lw", "Lwn", "RSR", "SeaBAM_OC2_Chl", "Morel_Chl", "PAR"})
            if (std::string(made) != c.skipped) {
                EXPECT_NE(findTable(groups, made), nullptr) << made;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(CutAndEdited, DamagedTables, ::testing::ValuesIn(kDamagedTables),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Inputs of another level.

// With level folders a rerun finishes the casts whose Level 1a file has no Level 1b file. Files
// of another level put there under Level 1a names are refused, each with its line, and nothing
// is made of them; the genuine Level 1a files beside them are finished.
TEST_F(Job, ARerunRefusesFilesOfAnotherLevelInTheLevel1aFolder) {
    setDynamicFiles(1);
    ASSERT_EQ(kelvara("2").status, 0);
    const fs::path l1a = root / "raw" / "Level 1a Files", l1b = root / "raw" / "Level 1b Files",
                   l2 = root / "raw" / "Level 2 Files";
    ASSERT_TRUE(fs::exists(l1b / "cast01_L1b.hdf") && fs::exists(l2 / "cast02_L2.hdf"));
    fs::copy_file(l1b / "cast01_L1b.hdf", l1a / "cast01_L1a.hdf",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(l2 / "cast02_L2.hdf", l1a / "cast02_L1a.hdf",
                  fs::copy_options::overwrite_existing);
    fs::remove_all(l1b);
    fs::remove_all(l2);
    const std::string wrong1 = contents(l1a / "cast01_L1a.hdf"),
                      wrong2 = contents(l1a / "cast02_L1a.hdf");

    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 1) << run.output;
    for (const auto& [name, level] : {std::pair{"cast01_L1a.hdf", "1b"}, {"cast02_L1a.hdf", "2"}})
        EXPECT_TRUE(has(run.output, std::string("master_level1a_level1b: ") + name +
                                        " is a Level " + level +
                                        " file, not the Level 1a file this step reads\n"
                                        "master_level1a_level1b: File Reading Error " +
                                        name + "\n"))
            << run.output;
    EXPECT_TRUE(has(run.output, "batchProcessing: 2 of " + std::to_string(raws.size()) +
                                    " files failed: cast01_L1a.hdf, cast02_L1a.hdf\n"))
        << run.output;
    EXPECT_EQ(contents(l1a / "cast01_L1a.hdf"), wrong1);
    EXPECT_EQ(contents(l1a / "cast02_L1a.hdf"), wrong2);
    for (const std::string& base : bases())
        EXPECT_EQ(fs::exists(l1b / (base + "_L1b.hdf")), base != "cast01" && base != "cast02")
            << base;
}

struct WrongLevel {
    const char* level;  // the level the step makes
    const char* entry;
    const char* who;    // how its lines begin
    const char* input;  // the file the step is given, of the level it reads
    const char* reads;
    const char* from;   // the sample job's file put there under that name
    const char* found;  // the level that file holds
    bool multicast = false;
};

// A file of another level under the name of a step's input fails the step with a line naming
// the file, the level it holds and the level the step reads, and nothing is written; the file of
// the right level under the same name in the same place is processed.
TEST_F(LevelSteps, EachStepRefusesAFileOfAnotherLevelAndWritesNothing) {
    const WrongLevel cases[] = {
        {"1b", "master_level1a_level1b", "master_level1a_level1b", "cast01_L1a.hdf", "1a",
         "cast01_L1b.hdf", "1b"},
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1a.hdf", "1a"},
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L2.hdf", "2"},
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1a.hdf", "1a", true},
        {"2s", "masterlevel2merging", "MasterLevel2Merging.zs", "cast01_L2.hdf", "2",
         "cast01_L1b.hdf", "1b"},
        {"2s", "masterlevel2merging", "MasterLevel2Merging.zs", "cast01_L2.hdf", "2",
         "cast01_L2s.hdf", "2s"},
        {"3a", "masterlevel3a", "Error: MasterLevel3a.zs", "cast01_L2s.hdf", "2s", "cast01_L2.hdf",
         "2"},
        {"3a", "masterlevel3a", "Error: MasterLevel3a.zs", "cast01_L2s.hdf", "2s", "cast01_L3a.hdf",
         "3a"},
        {"3a", "masterlevel3aperiodic", "masterlevel3aperiodic", "cast01_L2s.hdf", "2s",
         "cast01_L2.hdf", "2"},
        {"4", "masterlevel4", "MasterLevel4", "cast01_L3a.hdf", "3a", "cast01_L2s.hdf", "2s"},
        {"4", "masterlevel4", "MasterLevel4", "cast01_L3a.hdf", "3a", "cast01_L4.hdf", "4"},
    };
    const fs::path made = root / "raw";
    int n = 0;
    for (const WrongLevel& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " given " + c.from + " as " + c.input +
                     (c.multicast ? " (multicast)" : ""));
        platform::runtime::setGlobal("MULTICAST", Value(c.multicast ? "ON" : "OFF"));
        const fs::path folder = root / ("wrong" + std::to_string(++n));
        fs::create_directories(folder);
        fs::copy_file(made / c.from, folder / c.input);
        const std::string bytes = contents(folder / c.input);
        const Outcome wrong = step(c.level, c.entry, c.input, folder);
        EXPECT_TRUE(wrong.error);
        EXPECT_TRUE(has(wrong.console, std::string(c.who) + ": " + c.input + " is a Level " +
                                           c.found + " file, not the Level " + c.reads +
                                           " file this step reads\n"))
            << wrong.console;
        EXPECT_EQ(entries(folder), std::set<std::string>{c.input});
        EXPECT_EQ(contents(folder / c.input), bytes);
        EXPECT_EQ(kelvara::hdf4::openIdentifierCount(), 0);

        if (c.multicast) continue;
        const fs::path right = root / ("right" + std::to_string(n));
        fs::create_directories(right);
        fs::copy_file(made / c.input, right / c.input);
        const Outcome ok = step(c.level, c.entry, c.input, right);
        EXPECT_FALSE(ok.error) << ok.console;
        EXPECT_FALSE(has(ok.console, "PROCESSING_LEVEL")) << ok.console;
        EXPECT_GT(entries(right).size(), 1u) << ok.console;
    }
}

// A level file changed as a careless edit or an older tool leaves one: its PROCESSING_LEVEL gone
// (the attribute's record renamed, so the library no longer finds it) or holding another level.
void dropAttribute(const fs::path& file, const std::string& name) {
    namespace h = kelvara::hdf4;
    h::Result<h::File> f = h::File::open(file, h::Access::Write);
    ASSERT_TRUE(f.ok()) << f.status().message();
    const h::Ref ref = h::vsFind(f->id(), name).valueOr(0);
    ASSERT_GT(ref, 0) << name;
    {
        h::Result<h::Vdata> vd = f->attachVdata(ref, "w");
        ASSERT_TRUE(vd.ok());
        ASSERT_TRUE(h::vsSetName(vd->id(), "DROPPED_" + name).ok());
    }
    ASSERT_TRUE(f->commit().ok());
}

void setAttribute(const fs::path& file, const std::string& name, const std::string& value) {
    namespace h = kelvara::hdf4;
    h::Result<h::SdId> sd = h::sdStart(file.string(), h::Access::Write);
    ASSERT_TRUE(sd.ok());
    ASSERT_TRUE(h::sdSetAttr(*sd, name, Value(value)).ok());
    ASSERT_TRUE(h::sdEnd(*sd).ok());
}

struct Unlabelled {
    const char* level;  // the level the step makes
    const char* entry;
    const char* who;
    const char* input;  // the name the step is given, of the level it reads
    const char* reads;
    const char* from;     // the sample job's file put there under that name
    const char* found;    // the level its groups and tables are those of
    const char* relabel;  // PROCESSING_LEVEL given instead; none: the attribute is dropped
    const char* refusal;  // after "<who>: <input>"; none: the file is read
};

// Without its attribute a file is read when its groups and tables are those of the step's input
// (a line says so) and the step makes what it makes of the labelled file; otherwise it is refused
// naming the level it holds. A file labelled with another level than it holds is refused naming
// both. Nothing is written for a refused file.
TEST_F(LevelSteps, AFileWithoutOrAgainstItsLevelAttributeIsJudgedByItsContent) {
    const std::string noAttribute = " has no PROCESSING_LEVEL attribute; its groups and tables ";
    const Unlabelled cases[] = {
        {"1b", "master_level1a_level1b", "master_level1a_level1b", "cast01_L1a.hdf", "1a",
         "cast01_L1a.hdf", "1a", nullptr, nullptr},
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1a.hdf", "1a", nullptr, "are those of a Level 1a file, not the Level 1b file"},
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1b.hdf", "1b", nullptr, nullptr},
        {"2s", "masterlevel2merging", "MasterLevel2Merging.zs", "cast01_L2.hdf", "2",
         "cast01_L1b.hdf", "1b", nullptr, "are those of a Level 1b file, not the Level 2 file"},
        {"2s", "masterlevel2merging", "MasterLevel2Merging.zs", "cast01_L2.hdf", "2",
         "cast01_L2.hdf", "2", nullptr, nullptr},
        {"3a", "masterlevel3a", "Error: MasterLevel3a.zs", "cast01_L2s.hdf", "2s", "cast01_L2s.hdf",
         "2s", nullptr, nullptr},
        {"4", "masterlevel4", "MasterLevel4", "cast01_L3a.hdf", "3a", "cast01_L2s.hdf", "2s",
         nullptr, "are those of a Level 2s file, not the Level 3a file"},
        {"4", "masterlevel4", "MasterLevel4", "cast01_L3a.hdf", "3a", "cast01_L3a.hdf", "3a",
         nullptr, nullptr},
        // Labelled as the step's input, holding another level.
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1a.hdf", "1a", "1b", nullptr},
        // Holding the step's input, labelled as another level.
        {"2", "master_level1b_level2", "master_level1b_level2", "cast01_L1b.hdf", "1b",
         "cast01_L1b.hdf", "1b", "1a",
         " says it is a Level 1a file (PROCESSING_LEVEL) though its groups and tables are those "
         "of a Level 1b file; it is not read"},
        {"3a", "masterlevel3a", "Error: MasterLevel3a.zs", "cast01_L2s.hdf", "2s", "cast01_L3a.hdf",
         "3a", "2",
         " says it is a Level 2 file (PROCESSING_LEVEL) and its groups and tables are those of a "
         "Level 3a file, not the Level 2s file this step reads"},
    };
    const fs::path made = root / "raw";
    int n = 0;
    for (const Unlabelled& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " given " + c.from + " as " + c.input +
                     (c.relabel ? std::string(" labelled ") + c.relabel : " without its label"));
        const fs::path folder = root / ("unlabelled" + std::to_string(++n));
        fs::create_directories(folder);
        fs::copy_file(made / c.from, folder / c.input);
        if (c.relabel)
            setAttribute(folder / c.input, "PROCESSING_LEVEL", c.relabel);
        else
            dropAttribute(folder / c.input, "PROCESSING_LEVEL");
        const std::string bytes = contents(folder / c.input);
        const Outcome o = step(c.level, c.entry, c.input, folder);
        const std::string head = std::string(c.who) + ": " + c.input;
        // A label that disagrees with the content the step expects, and agrees with the step,
        // is believed: the file fails as the step's own reader finds it.
        const bool believed = c.relabel && std::string(c.relabel) == c.reads;
        if (believed) {
            EXPECT_FALSE(has(o.console, "PROCESSING_LEVEL")) << o.console;
            continue;
        }
        const bool read = !c.relabel && std::string(c.found) == c.reads;
        if (read) {
            EXPECT_FALSE(o.error) << o.console;
            EXPECT_TRUE(has(o.console, head + noAttribute + "are those of a Level " + c.found +
                                           " file, so it is read as one\n"))
                << o.console;
            EXPECT_GT(entries(folder).size(), 1u) << o.console;
            continue;
        }
        EXPECT_TRUE(o.error);
        const std::string line =
            c.relabel ? head + c.refusal : head + noAttribute + c.refusal + " this step reads";
        EXPECT_TRUE(has(o.console, line + "\n")) << o.console;
        EXPECT_EQ(entries(folder), std::set<std::string>{c.input});
        EXPECT_EQ(contents(folder / c.input), bytes);
        EXPECT_EQ(kelvara::hdf4::openIdentifierCount(), 0);
    }
}

// Another cast's file under this cast's name is refused, naming the raw file it was made of; the
// ASCII extraction refuses a file labelled with another level than it holds and copies the
// others, labelled or not.
TEST_F(LevelSteps, AnotherCastsFileAndAMislabelledFileForTheExtractionAreRefused) {
    const fs::path made = root / "raw";
    const fs::path folder = root / "other";
    fs::create_directories(folder);
    fs::copy_file(made / "cast02_L2.hdf", folder / "cast01_L2.hdf");
    const Outcome o = step("2s", "masterlevel2merging", "cast01_L2.hdf", folder);
    EXPECT_TRUE(o.error);
    EXPECT_TRUE(has(o.console,
                    "MasterLevel2Merging.zs: cast01_L2.hdf was made from cast02.raw (its "
                    "RAW_FILE_NAME), not from the cast its name says; it is not read\n"))
        << o.console;
    EXPECT_EQ(entries(folder), std::set<std::string>{"cast01_L2.hdf"});

    const fs::path tools = root / "extract";
    fs::create_directories(tools);
    fs::copy_file(made / "cast01_L1b.hdf", tools / "labelled_L1b.hdf");
    fs::copy_file(made / "cast01_L1b.hdf", tools / "unlabelled_L1b.hdf");
    dropAttribute(tools / "unlabelled_L1b.hdf", "PROCESSING_LEVEL");
    fs::copy_file(made / "cast01_L1b.hdf", tools / "mislabelled_L1b.hdf");
    setAttribute(tools / "mislabelled_L1b.hdf", "PROCESSING_LEVEL", "3a");
    platform::runtime::CapturePrint out;
    const std::size_t missing = kelvara::asciidataextraction(
        tools.string(), {"labelled_L1b.hdf", "unlabelled_L1b.hdf", "mislabelled_L1b.hdf"});
    EXPECT_EQ(missing, 1u);
    EXPECT_EQ(out.text(),
              "Extracted HDF file to ASCII file: labelled_L1b.dat\n"
              "Extracted HDF file to ASCII file: unlabelled_L1b.dat\n"
              "AsciiDataExtraction.zs: mislabelled_L1b.hdf says it is a Level 3a file "
              "(PROCESSING_LEVEL) though its groups and tables are those of a Level 1b file; it is "
              "not read\n");
    EXPECT_EQ(entries(tools / "Ascii Files"),
              (std::set<std::string>{"labelled_L1b.dat", "unlabelled_L1b.dat"}));
}

}  // namespace
