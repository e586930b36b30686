// Batch runs with dynamic files that die part-way, as a kill, a crash or a power cut ends them
// (SIGKILL from the test at a chosen point), and the runs after them. The next run finishes every
// cast the dead one left, so the cruise folder ends as one run that was never stopped leaves it,
// or it names each cast it cannot finish and exits non-zero; and it removes the temporary files
// the dead run left in the folders it writes, and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/matfile.h"
#include "sim/sample.h"
#include "tests/end-to-end/cruise_folder.h"
#include "tests/support/file_contents.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::KillPoint;
using kelvara::testing::ProgramRun;
using kelvara::testing::runProgram;
using kelvara::testing::runProgramUntil;

namespace interrupted_run {
namespace {

using kelvara::testing::Cruise;
using kelvara::testing::cruiseOf;
using kelvara::testing::differences;

const auto contents = kelvara::testing::fileContents;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char* const kLevels[] = {"1a", "1b", "2", "2s", "3a", "4"};

// The umask under which a user's new files have the mode of a temporary, for a test's length.
struct Umask077 {
    mode_t saved = ::umask(077);
    ~Umask077() { ::umask(saved); }
};

// A process that begins writing `target` and dies before it keeps it; false when it could not.
bool writerDies(const fs::path& target) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        platform::runtime::AtomicFile f(target);
        ::_exit(f.write("half") ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(writer, &status, 0) == writer && status == 0;
}

// The name AtomicFile gives a temporary, as a reader of the folder sees it.
bool temporaryName(const std::string& name) {
    static const std::regex pattern(R"(\..+~[A-Za-z0-9]{6})");
    return std::regex_match(name, pattern);
}

class InterruptedRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (kelvara::testing::onPath("hdp").empty()) return;
        // What one run that was never stopped leaves.
        struct Clean : InterruptedRun {
            void TestBody() override {}
        } clean;
        clean.SetUp();
        const ProgramRun run = clean.kelvara("4");
        ASSERT_EQ(run.status, 0) << run.output;
        uninterrupted = new Cruise(cruiseOf(clean.raw()));
        clean.TearDown();
    }
    static void TearDownTestSuite() {
        delete uninterrupted;
        uninterrupted = nullptr;
    }

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("kelvara_interrupted_" + std::to_string(::getpid()) +
                                            "_" + (test ? test->name() : "clean"));
        fresh();
    }
    void TearDown() override { fs::remove_all(root); }

    // A new cruise folder with the sample's raw files, run with dynamic files.
    void fresh() {
        fs::remove_all(root);
        fs::create_directories(root / "work");
        sim::writeSample(
            root / "appdata", raw(),
            {.casts = 2, .tiltedCast = false, .soakedCast = false, .restartingCast = false});
        platform::runtime::matSave((root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
                                   {{"parse_enable", platform::runtime::Value(0.0)},
                                    {"parse_size", platform::runtime::Value(1.0)},
                                    {"dynamic_files", platform::runtime::Value(1.0)}});
    }

    fs::path raw() const { return root / "raw"; }
    fs::path levelFolder(const std::string& level) const {
        return raw() / ("Level " + level + " Files");
    }
    std::vector<std::string> words(const std::string& level) const {
        return {"-I", "SimProfiler", "-P", "SimStandard", "-R", raw().string(), "-L", level};
    }
    std::map<std::string, std::string> environment() const {
        return {{"APPDATA", (root / "appdata").string()}};
    }
    ProgramRun kelvara(const std::string& level) const {
        return runProgram(KELVARA_EXE, words(level), environment(), (root / "work").string());
    }
    // Every folder a run to Level 4 writes into.
    std::vector<fs::path> outputFolders() const {
        std::vector<fs::path> folders{raw(), raw() / "Raw Files"};
        for (const char* level : kLevels) {
            folders.push_back(levelFolder(level));
            folders.push_back(levelFolder(level) / "Ascii Files");
            folders.push_back(levelFolder(level) / "SeaBASS Files");
        }
        return folders;
    }
    // A run to Level 4 killed where `now` says, on a fresh cruise folder. The test's kill comes a
    // moment after the point it watches for; when the run got past it by then, it is tried again.
    ProgramRun killedRun(const std::function<bool(const std::string&)>& now) {
        ProgramRun run;
        for (int attempt = 0; attempt < 5 && !run.killed; ++attempt) {
            fresh();
            run = runProgramUntil(KELVARA_EXE, words("4"), KillPoint{now, outputFolders()},
                                  environment(), (root / "work").string());
        }
        return run;
    }

    static Cruise* uninterrupted;
    fs::path root;
};

Cruise* InterruptedRun::uninterrupted = nullptr;

// Where a run is killed: after the line `from` and before the line `until` follows it, while
// the file `file` is there (`written`) or not yet.
struct KillAt {
    std::string from;
    std::string until;
    fs::path file;
    bool written = false;
};

std::function<bool(const std::string&)> at(const KillAt& k) {
    return [k](const std::string& output) {
        const auto from = output.find(k.from);
        return from != std::string::npos && output.find(k.until, from) == std::string::npos &&
               fs::exists(k.file) == k.written;
    };
}

// A run killed in each step after Level 1b of the second cast, before and after that step's
// level file is written (its exports still to come): the same command again finishes that cast
// from the step it stopped in, saying so, and the cruise folder ends as an uninterrupted run
// leaves it, every level file and table whole, no record or temporary left.
TEST_F(InterruptedRun, TheNextRunFinishesTheCastWhereverTheRunDied) {
    KELVARA_NEED_HDP();
    struct Case {
        const char* where;
        const char* level;  // the step killed, and the one the rerun says it finishes
        const char* from;   // the line after which it is killed
        bool written;       // the step's level file is written by then, its tables are not
        const char* input;  // the step's input
        const char* inputLevel;
        const char* done;  // the line that ends the step
    };
    const Case cases[] = {
        {"in Level 2", "2", "(Level 2) Reading HDF File: cast02_L1b.hdf", false, "cast02_L1b.hdf",
         "1b", "Level 2 processing complete"},
        {"in Level 2s", "2s", "(Level 2s) Reading HDF File: cast02_L2.hdf", false, "cast02_L2.hdf",
         "2", "Level 2s processing complete"},
        {"in Level 2s, its file written, its SeaBASS and ASCII tables not", "2s",
         "(Level 2s) Writing SeaBASS File: cast02_SB_Lu_L2s.dat", true, "cast02_L2.hdf", "2",
         "Level 2s processing complete"},
        {"in Level 3a", "3a", "(Level 3a) Reading HDF File: cast02_L2s.hdf", false,
         "cast02_L2s.hdf", "2s", "Level 3a processing complete"},
        {"in Level 3a, its file written, its ASCII tables not", "3a",
         "(Level 3a) Writing ASCII File: cast02_Lu_L3a.dat", true, "cast02_L2s.hdf", "2s",
         "Level 3a processing complete"},
        {"in Level 4", "4", "(Level 4) Reading HDF File: cast02_L3a.hdf", false, "cast02_L3a.hdf",
         "3a", "Level 4 processing complete"},
        {"in Level 4, its file written, its surface and ASCII tables not", "4",
         "(Level 4) Writing Surface ASCII File: cast02_SRF_L4.dat", true, "cast02_L3a.hdf", "3a",
         "Level 4 processing complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path file = levelFolder(c.level) / ("cast02_L" + std::string(c.level) + ".hdf");
        const ProgramRun killed = killedRun(at({c.from, c.done, file, c.written}));
        ASSERT_TRUE(killed.killed) << killed.output;

        const ProgramRun rerun = kelvara("4");
        EXPECT_EQ(rerun.status, 0) << rerun.output;
        EXPECT_TRUE(has(rerun.output, std::string("batchProcessing: an earlier run stopped in "
                                                  "Level ") +
                                          c.level + " processing of " + c.input + " in " +
                                          levelFolder(c.inputLevel).string() + "; finishing it\n"))
            << rerun.output;
        const Cruise after = cruiseOf(raw());
        EXPECT_EQ(differences(after, *uninterrupted), std::vector<std::string>{});
        EXPECT_EQ(after.hidden, std::vector<std::string>{});

        // Nothing is left to finish.
        const ProgramRun again = kelvara("4");
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_FALSE(has(again.output, "earlier run")) << again.output;
    }
}

// Casts that a run cannot finish are named and fail the run as long as they stay unfinished: the
// step they stopped in lies beyond the level asked for, or its input no longer reads. A cast whose
// input is gone goes on from the level files left, and casts a run was asked to take only so far
// (no run died) go on to the level the next run asks for.
// A cast's record speaks for that cast alone: one beside cast01's Level 1a file that names
// cast02's file (copied there, or left by a run of another folder) is not followed; the next run
// finishes both casts from their own level files, as an uninterrupted run leaves them.
TEST_F(InterruptedRun, ARecordNamingAnotherCastsFileIsNotFollowed) {
    KELVARA_NEED_HDP();
    const ProgramRun first = kelvara("2s");
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path record = levelFolder("1a") / ".cast01_L1a.hdf.unfinished";
    platform::runtime::writeWholeFile(record, "3a\ncast02_L2s.hdf\n");
    const ProgramRun rerun = kelvara("4");
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_TRUE(has(rerun.output, "batchProcessing: " + record.string() +
                                      " names cast02_L2s.hdf, not a file of the cast of "
                                      "cast01_L1a.hdf; it is not followed, the cast's level "
                                      "files show how far it went\n"))
        << rerun.output;
    EXPECT_EQ(differences(cruiseOf(raw()), *uninterrupted), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(InterruptedRun, ACastTheRunCannotFinishIsNamedAndFailsTheRun) {
    KELVARA_NEED_HDP();
    // Before its level file is begun.
    const KillAt in3a{"(Level 3a) Reading HDF File: cast02_L2s.hdf",
                      "MasterLevel3a: Writing Level 3a HDF file",
                      levelFolder("3a") / "cast02_L3a.hdf", false};
    const std::string stopped3a =
        "batchProcessing: an earlier run stopped in Level 3a processing "
        "of cast02_L2s.hdf in " +
        levelFolder("2s").string();
    const fs::path record = levelFolder("1a") / ".cast02_L1a.hdf.unfinished";
    {
        SCOPED_TRACE("a run to a lower level");
        ASSERT_TRUE(killedRun(at(in3a)).killed);
        const ProgramRun lower = kelvara("2s");
        EXPECT_EQ(lower.status, 1) << lower.output;
        EXPECT_TRUE(has(lower.output, stopped3a +
                                          "; this run goes only to Level 2s, so that cast stays "
                                          "unfinished (removing " +
                                          record.string() + " gives it up)\n"))
            << lower.output;
        EXPECT_TRUE(has(lower.output, "files failed: cast02_L2s.hdf\n")) << lower.output;
        // Given up at that level; a run to Level 4 then takes the cast on from its files.
        fs::remove(record);
        const ProgramRun given = kelvara("2s");
        EXPECT_EQ(given.status, 0) << given.output;
        EXPECT_FALSE(has(given.output, "cast02")) << given.output;
        const ProgramRun whole = kelvara("4");
        EXPECT_EQ(whole.status, 0) << whole.output;
        EXPECT_EQ(differences(cruiseOf(raw()), *uninterrupted), std::vector<std::string>{});
    }
    {
        // The level files left show where to go on: after Level 2.
        SCOPED_TRACE("the input removed");
        ASSERT_TRUE(killedRun(at(in3a)).killed);
        fs::remove(levelFolder("2s") / "cast02_L2s.hdf");
        const ProgramRun rerun = kelvara("4");
        EXPECT_EQ(rerun.status, 0) << rerun.output;
        EXPECT_TRUE(has(rerun.output, "batchProcessing: cast02_L2.hdf in " +
                                          levelFolder("2").string() +
                                          " has no Level 2s file; an earlier run stopped after "
                                          "Level 2, finishing it\n"))
            << rerun.output;
        EXPECT_EQ(differences(cruiseOf(raw()), *uninterrupted), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("the input damaged");
        ASSERT_TRUE(killedRun(at(in3a)).killed);
        std::ofstream(levelFolder("2s") / "cast02_L2s.hdf", std::ios::trunc) << "not HDF data";
        for (int run = 0; run < 2; ++run) {
            const ProgramRun rerun = kelvara("4");
            EXPECT_EQ(rerun.status, 1) << rerun.output;
            EXPECT_TRUE(has(rerun.output, stopped3a + "; finishing it\n")) << rerun.output;
            EXPECT_TRUE(has(rerun.output, "files failed: cast02_L2s.hdf\n")) << rerun.output;
            EXPECT_FALSE(fs::exists(levelFolder("3a") / "cast02_L3a.hdf"));
        }
    }
    {
        SCOPED_TRACE("a run asked for Level 2 only");
        fresh();
        ASSERT_EQ(kelvara("2").status, 0);
        const ProgramRun further = kelvara("4");
        EXPECT_EQ(further.status, 0) << further.output;
        for (const char* cast : {"cast01", "cast02"})
            EXPECT_TRUE(has(further.output, std::string("batchProcessing: ") + cast +
                                                "_L2.hdf in " + levelFolder("2").string() +
                                                " has no Level 2s file; an earlier run stopped "
                                                "after Level 2, finishing it\n"))
                << further.output;
        EXPECT_EQ(differences(cruiseOf(raw()), *uninterrupted), std::vector<std::string>{});
    }
}

// A run that could not write some outputs of a step (a file where the Level 2s ASCII folder
// belongs) fails and leaves its casts to be finished from that step: once the outputs can be
// written, the next run does so.
TEST_F(InterruptedRun, ACastWhoseOutputsCouldNotAllBeWrittenIsFinishedOnceTheyCanBe) {
    KELVARA_NEED_HDP();
    fs::create_directories(levelFolder("2s"));
    std::ofstream(levelFolder("2s") / "Ascii Files") << "a file where a folder belongs";
    const ProgramRun blocked = kelvara("4");
    EXPECT_EQ(blocked.status, 1) << blocked.output;
    fs::remove(levelFolder("2s") / "Ascii Files");

    const ProgramRun next = kelvara("4");
    EXPECT_EQ(next.status, 0) << next.output;
    for (const char* cast : {"cast01", "cast02"})
        EXPECT_TRUE(has(next.output,
                        "batchProcessing: an earlier run stopped in Level 2s "
                        "processing of " +
                            std::string(cast) + "_L2.hdf in " + levelFolder("2").string() +
                            "; finishing it\n"))
            << next.output;
    const Cruise after = cruiseOf(raw());
    EXPECT_EQ(differences(after, *uninterrupted), std::vector<std::string>{});
    EXPECT_EQ(after.hidden, std::vector<std::string>{});
}

// A run that is alive, only slow (stopped here while it works on the second cast), keeps that
// cast: a second run on the folder leaves it alone. Once the first one dies, the next run
// finishes it.
TEST_F(InterruptedRun, ACastALiveRunIsWorkingOnIsLeftToIt) {
    KELVARA_NEED_HDP();
    const auto in3a =
        at({"(Level 3a) Reading HDF File: cast02_L2s.hdf", "Level 3a processing complete",
            levelFolder("3a") / "cast02_L3a.hdf", false});
    ProgramRun beside;
    bool stopped = false;  // the next question comes while the run is stopped
    const ProgramRun first = killedRun([&](const std::string& output) {
        if (!in3a(output)) return stopped = false;
        if (stopped) beside = kelvara("4");
        stopped = !stopped;
        return true;
    });
    ASSERT_TRUE(first.killed) << first.output;
    EXPECT_EQ(beside.status, 0) << beside.output;
    EXPECT_TRUE(has(beside.output, "batchProcessing: cast02_L1a.hdf in " +
                                       levelFolder("1a").string() +
                                       " is being processed by another run; it is left to that "
                                       "run\n"))
        << beside.output;
    EXPECT_FALSE(has(beside.output, "Reading HDF File: cast02_")) << beside.output;

    const ProgramRun next = kelvara("4");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(has(next.output,
                    "batchProcessing: an earlier run stopped in Level 3a processing "
                    "of cast02_L2s.hdf in " +
                        levelFolder("2s").string() + "; finishing it\n"))
        << next.output;
    EXPECT_EQ(differences(cruiseOf(raw()), *uninterrupted), std::vector<std::string>{});
}

// A run killed while it writes leaves temporary files, some perhaps with their final mode (killed
// as they were being kept). The next run removes them from the folders it writes, and nothing
// else, under a umask of 077 that gives a user's files the mode of a temporary: a temporary a live
// process holds, the user's files named like temporaries of the outputs in every folder the run
// writes, in either mode, links and second names, and a left temporary in a folder the run does
// not write all stay.
TEST_F(InterruptedRun, TheNextRunRemovesTheTemporariesADeadRunLeftAndNothingElse) {
    KELVARA_NEED_HDP();
    const Umask077 umask077;
    const auto temporaries = [&] {
        std::vector<fs::path> found;
        for (const auto& folder : outputFolders()) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (temporaryName(e.path().filename().string())) found.push_back(e.path());
        }
        return found;
    };
    const ProgramRun killed = killedRun([&](const std::string&) { return !temporaries().empty(); });
    ASSERT_TRUE(killed.killed) << killed.output;
    ASSERT_FALSE(temporaries().empty());
    fs::permissions(temporaries().front(), static_cast<fs::perms>(0644));  // as keep() leaves it
    // One more writer that dies, of a Level 2 file.
    fs::create_directories(levelFolder("2"));
    ASSERT_TRUE(writerDies(levelFolder("2") / "cast01_L2.hdf"));
    const std::vector<fs::path> left = temporaries();

    std::ofstream(root / "precious") << "precious";
    // In every folder the run writes: near misses and a temporary's very names, the stems those of
    // the folder's outputs, 0600 and 0644.
    std::vector<fs::path> planted;
    const std::vector<std::string> names = {".notes",
                                            ".cast01_L2.hdf.Ab12Cd",
                                            ".cast01_L2.hdf~Ab12C",
                                            "cast01_L2.hdf~Ab12Cd",
                                            ".cruise_notes.txt~2024v1",
                                            ".cast01.raw~backup",
                                            ".my_table.dat~v2copy",
                                            ".cast01_L1a.hdf~Ab12Cd",
                                            ".cast02_L2s.hdf~Xy34Zw",
                                            ".cast01_Ed_L3a.dat~Qr56St",
                                            ".cast02_SRF_L4.dat~Uv78Wx",
                                            ".cast01_L1a.hdf.unfinished~Yz90Ab"};
    for (const auto& folder : outputFolders()) {
        fs::create_directories(folder);
        for (const auto& name : names)
            for (const auto mode : {fs::perms(0600), fs::perms(0644)}) {
                std::string n = name;
                if (mode != fs::perms(0600)) n.back() = '9';
                const fs::path file = folder / n;
                std::ofstream(file) << "someone else's";
                fs::permissions(file, mode);
                planted.push_back(file);
            }
        fs::create_symlink(root / "precious", folder / ".cast09_L4.hdf~Ab12Cd");
        fs::create_hard_link(planted.back(), folder / ".cast09_L1b.hdf~Link01");
        planted.push_back(folder / ".cast09_L1b.hdf~Link01");
    }
    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / ".cast09_L2.hdf~Ab12Cd") << "left elsewhere";
    fs::permissions(root / "elsewhere" / ".cast09_L2.hdf~Ab12Cd",
                    fs::perms::owner_read | fs::perms::owner_write);
    const fs::path folder = left.back().parent_path();
    platform::runtime::AtomicFile held(folder / "held.hdf");
    ASSERT_TRUE(held.write("being written"));

    const ProgramRun rerun = kelvara("4");
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    for (const auto& t : left) {
        EXPECT_FALSE(fs::exists(t)) << t;
        EXPECT_TRUE(has(rerun.output, "Removed from " + t.parent_path().string() +
                                          " the temporary files that an interrupted run left: "))
            << rerun.output;
        EXPECT_TRUE(has(rerun.output, t.filename().string())) << rerun.output;
    }
    EXPECT_TRUE(fs::exists(held.tempPath()));
    for (const auto& file : planted) EXPECT_EQ(contents(file), "someone else's") << file;
    for (const auto& f : outputFolders())
        EXPECT_TRUE(fs::is_symlink(f / ".cast09_L4.hdf~Ab12Cd")) << f;
    EXPECT_EQ(contents(root / "precious"), "precious");
    EXPECT_EQ(contents(root / "elsewhere" / ".cast09_L2.hdf~Ab12Cd"), "left elsewhere");
    ASSERT_TRUE(held.keep());
    EXPECT_EQ(contents(folder / "held.hdf"), "being written");
    // What the run made has the mode its umask gives; nothing of the user's changed mode.
    struct stat st {};
    ASSERT_EQ(::stat((levelFolder("4") / "cast02_L4.hdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(planted.front().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(planted[1].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Without the folder option every output lies beside the raw files: the user's hidden files
// there, named as the field cases were (".cruise_notes.txt~2024v1", ".cast01.raw~backup" and
// "Ascii Files/.my_table.dat~v2copy", 0600 under umask 077), stay through a run to Level 4, while
// what a dead writer left in that folder goes.
TEST_F(InterruptedRun, WithoutTheFolderOptionTheUsersFilesBesideTheRawFilesStay) {
    KELVARA_NEED_HDP();
    const Umask077 umask077;
    platform::runtime::matSave((root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
                               {{"parse_enable", platform::runtime::Value(0.0)},
                                {"parse_size", platform::runtime::Value(1.0)},
                                {"dynamic_files", platform::runtime::Value(0.0)}});
    const std::vector<fs::path> planted = {
        raw() / ".cruise_notes.txt~2024v1", raw() / ".cast01.raw~backup",
        raw() / ".cast01_L1a.hdf~Ab12Cd", raw() / "Ascii Files" / ".my_table.dat~v2copy",
        raw() / "SeaBASS Files" / ".cast02_SB_Lu_L2s.dat~Xy34Zw"};
    for (const auto& file : planted) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "the user's";
    }
    ASSERT_TRUE(writerDies(raw() / "cast01_L2.hdf"));
    std::vector<fs::path> dead;
    for (const auto& e : fs::directory_iterator(raw()))
        if (e.path().filename().string().starts_with(".cast01_L2.hdf~")) dead.push_back(e.path());
    ASSERT_EQ(dead.size(), 1u);

    const ProgramRun run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(raw() / "cast02_L4.hdf")) << run.output;
    EXPECT_FALSE(fs::exists(dead.front()));
    EXPECT_TRUE(has(run.output, "Removed from " + raw().string() +
                                    " the temporary files that an interrupted run left: " +
                                    dead.front().filename().string() + "\n"))
        << run.output;
    for (const auto& file : planted) {
        // The run wrote into that folder, so it swept it.
        bool written = false;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            written = written || (e.path().extension() == ".dat" ||
                                  e.path().filename().string().starts_with("cast01_L1a"));
        EXPECT_TRUE(written) << file.parent_path();
        EXPECT_EQ(contents(file), "the user's") << file;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

}  // namespace
}  // namespace interrupted_run
