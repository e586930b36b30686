// Batch runs on a shared cruise folder, one fault at a time: wrong command lines, odd entries in
// the raw folder, concurrent runs, planted links, outputs that would collide. Each case checks the
// exit status, the console line that names the culprit, and that no input and no earlier good
// output changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "kelvara/app/kelvara.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/parameter_set.h"
#include "sim/sample.h"
#include "tests/support/file_contents.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::ProgramRun;
using kelvara::testing::runProgram;

namespace {

const auto contents = kelvara::testing::fileContents;

// Every regular file under `root` (links and other entries by their kind) with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            files[rel] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            files[rel] = contents(e.path());
        else if (!e.is_directory())
            files[rel] = "special";
    }
    return files;
}

// The entries of `before` that are gone or changed in `after`.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end() || it->second != bytes) out.push_back(name);
    }
    return out;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class BatchFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_faults_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        raws = sim::writeSample(root / "appdata", root / "raw");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path raw() const { return root / "raw"; }
    std::vector<std::string> batchWords(const std::string& level) const {
        return {"-I", "SimProfiler", "-P", "SimStandard", "-R", raw().string(), "-L", level};
    }
    ProgramRun kelvara(const std::vector<std::string>& words) const {
        return runProgram(KELVARA_EXE, words, {{"APPDATA", (root / "appdata").string()}},
                          (root / "work").string());
    }
    ProgramRun kelvara(const std::string& level) const { return kelvara(batchWords(level)); }
    void setOptions(double parseEnable, double parseSize, double dynamicFiles) const {
        platform::runtime::matSave((root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
                                   {{"parse_enable", platform::runtime::Value(parseEnable)},
                                    {"parse_size", platform::runtime::Value(parseSize)},
                                    {"dynamic_files", platform::runtime::Value(dynamicFiles)}});
    }
    // The raw folder's files beside the inputs: what a run wrote there.
    std::vector<std::string> outputs() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(raw())) {
            const std::string n = e.path().filename().string();
            if (!n.ends_with(".raw")) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
    std::vector<std::string> raws;
};

// A command that cannot be carried out as asked fails, says why, and writes nothing.
TEST_F(BatchFaults, WrongCommandLinesFailAndWriteNothing) {
    const std::string folder = raw().string();
    const std::string usage = kelvara::CMDLINE_USAGE;
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {"missing raw folder",
         {"-I", "SimProfiler", "-P", "SimStandard", "-R", folder + "/nowhere", "-L", "1b"},
         "raw data folder not found: " + folder + "/nowhere"},
        {"raw folder is a file",
         {"-I", "SimProfiler", "-P", "SimStandard", "-R", folder + "/cast01.raw", "-L", "1b"},
         "raw data folder not found: " + folder + "/cast01.raw"},
        {"unknown level",
         {"-I", "SimProfiler", "-P", "SimStandard", "-R", folder, "-L", "7"},
         usage},
        {"no level", {"-I", "SimProfiler", "-P", "SimStandard", "-R", folder}, usage},
        {"no parameter set", {"-I", "SimProfiler", "-R", folder, "-L", "1b"}, usage},
        {"wrong order",
         {"-I", "SimProfiler", "-L", "1b", "-R", folder, "-P", "SimStandard"},
         usage},
        {"unknown first word", {"-X", "SimProfiler"}, "-X"},
    };
    const auto before = snapshot(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = kelvara(c.words);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << run.output;
        EXPECT_EQ(outputs(), std::vector<std::string>{});
        EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    }
}

TEST_F(BatchFaults, AnEmptyRawFolderSaysSoInOneLine) {
    for (const auto& r : raws) fs::remove(raw() / r);
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "kelvara: no raw files found in " + raw().string() + "\n"))
        << run.output;
}

// When Level 1a cannot be written, Level 1b is not run on what an earlier run left.
TEST_F(BatchFaults, AFailedStepEndsThatFilesChain) {
    ASSERT_EQ(kelvara("1b").status, 0);
    fs::remove(raw() / "cast01_L1a.hdf");
    fs::create_directory(raw() / "cast01_L1a.hdf");  // the write's rename cannot replace a folder
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "files failed: cast01.raw\n")) << run.output;
    EXPECT_FALSE(has(run.output, "Reading HDF File: cast01_L1a.hdf")) << run.output;
    const auto after = snapshot(root);
    // cast02 and cast03 are written again; cast01's earlier Level 1b file stays as it was.
    EXPECT_EQ(after.at("raw/cast01_L1b.hdf"), before.at("raw/cast01_L1b.hdf"));
    for (const auto& r : raws) EXPECT_EQ(after.at("raw/" + r), before.at("raw/" + r)) << r;
}

// A write the system refuses half-way (a file-size limit here, a full disk at sea) names the
// system's reason, fails the files and leaves the earlier outputs as they were.
TEST_F(BatchFaults, AWriteTheSystemRefusesSaysWhyAndKeepsTheEarlierFiles) {
    ASSERT_EQ(kelvara("1b").status, 0);
    const auto before = snapshot(root);
    std::vector<std::string> words = {"-c", "ulimit -f 16; trap '' XFSZ; exec \"$0\" \"$@\"",
                                      KELVARA_EXE};
    for (const auto& w : batchWords("1b")) words.push_back(w);
    const ProgramRun run = runProgram("/bin/sh", words, {{"APPDATA", (root / "appdata").string()}},
                                      (root / "work").string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "cannot write hdf file: cast01_L1a.hdf (")) << run.output;
    EXPECT_TRUE(has(run.output, "failed: File too large)")) << run.output;
    EXPECT_TRUE(changed(before, snapshot(root)).empty());
    EXPECT_EQ(snapshot(root).size(), before.size());
}

// Two runs on one folder at once: each final file is one run's complete output, whatever the
// interleaving, and no temporary file is left.
TEST_F(BatchFaults, TwoRunsOnOneFolderLeaveEveryOutputWhole) {
    for (const auto& r : raws) fs::remove(raw() / r);
    sim::writeSample(
        root / "appdata", raw(),
        {.casts = 2, .tiltedCast = false, .soakedCast = false, .restartingCast = false});
    const auto inputs = snapshot(raw());
    const std::vector<std::string> expected = {"cast01_L1a.hdf", "cast01_L1b.hdf", "cast02_L1a.hdf",
                                               "cast02_L1b.hdf"};
    constexpr int kTrials = 12;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (const auto& n : outputs()) fs::remove(raw() / n);
        ProgramRun a, b;
        std::thread other([&] { b = kelvara("1b"); });
        a = kelvara("1b");
        other.join();
        EXPECT_EQ(a.status, 0) << a.output;
        EXPECT_EQ(b.status, 0) << b.output;
        ASSERT_EQ(outputs(), expected);
        for (const char* l1b : {"cast01_L1b.hdf", "cast02_L1b.hdf"}) {
            platform::runtime::CapturePrint quiet;
            const auto l = kelvara::get_level1b_data(raw().string() + "/", l1b);
            EXPECT_EQ(l.error, 0) << l1b << quiet.text();
        }
        EXPECT_EQ(changed(inputs, snapshot(raw())), std::vector<std::string>{});
    }
}

// Links planted where earlier versions put their temporary files are neither followed nor
// replaced by the level files.
TEST_F(BatchFaults, PlantedLinksAtTemporaryLookingNamesAreNeverFollowed) {
    std::ofstream(root / "precious") << "not HDF data";
    for (const char* planted :
         {"cast02_L1a.hdf.part.tmp", ".cast02_L1b.hdf.part.tmp", ".cast02_L1a.hdf.tmp"})
        fs::create_symlink(root / "precious", raw() / planted);
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    for (const char* made : {"cast02_L1a.hdf", "cast02_L1b.hdf"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(raw() / made))) << made;
}

// A FIFO named like a raw file would block the run in open(); it is named and skipped.
TEST_F(BatchFaults, ANonRegularRawEntryIsNamedAndSkipped) {
    ASSERT_EQ(::mkfifo((raw() / "cast00.raw").c_str(), 0600), 0);
    fs::create_directory(raw() / "folder.raw");
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* odd : {"cast00.raw", "folder.raw"})
        EXPECT_TRUE(
            has(run.output, std::string("kelvara: ") + odd + " is not a regular file; skipped\n"))
            << run.output;
    for (const auto& r : raws)
        EXPECT_TRUE(fs::exists(raw() / (r.substr(0, r.size() - 4) + "_L1b.hdf"))) << r;
    EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
}

// cast.01.raw and cast01.raw both name cast01_L1a.hdf: the later one fails naming both and the
// earlier one's outputs stay.
TEST_F(BatchFaults, ASecondRawFileNeverReplacesAnOutputOfThisRun) {
    fs::copy_file(raw() / "cast02.raw", raw() / "cast.01.raw");
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output,
                    "cast01_L1a.hdf was written from cast.01.raw earlier in this run; "
                    "cast01.raw is not written over it"))
        << run.output;
    EXPECT_TRUE(has(run.output, "files failed: cast01.raw\n")) << run.output;
    EXPECT_TRUE(has(contents(raw() / "cast01_L1a.hdf"), "cast.01.raw"));
    // Level 1b reads cast01_L1a.hdf once, for cast.01.raw.
    const std::string read = "(Level 1b) Reading HDF File: cast01_L1a.hdf\n";
    const std::size_t first = run.output.find(read);
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(read, first + 1), std::string::npos) << run.output;
    EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
}

// With cutting on, a piece takes the next free name instead of replacing a recording of that
// name, and says so.
TEST_F(BatchFaults, ACutPieceNeverReplacesAnExistingFile) {
    setOptions(1, 0.01, 0);
    // Three recordings in one file, so that it is cut in pieces of the smallest size.
    std::ofstream(raw() / "cast01.raw", std::ios::binary | std::ios::app)
        << contents(raw() / "cast02.raw") << contents(raw() / "cast03.raw");
    ASSERT_GT(fs::file_size(raw() / "cast01.raw"), 10000u);
    fs::copy_file(raw() / "cast03.raw", raw() / "cast01_1.raw");
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1a");
    EXPECT_TRUE(has(run.output,
                    "largefileparser: cast01_1.raw exists; the piece is written as "
                    "cast01_2.raw\n"))
        << run.output;
    EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(raw() / "cast01_2.raw"));
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(BatchFaults, APieceSizeBelowTheMinimumIsRefusedBeforeAnythingIsWritten) {
    setOptions(1, 1e-6, 0);
    const auto before = snapshot(root);
    const ProgramRun run = kelvara("1a");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "parse size 1e-06 MB is below the smallest piece size of 0.001 MB"))
        << run.output;
    EXPECT_EQ(outputs(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(root), before);
}

// A parameter set whose variable is missing or of a class the set never stores is refused, naming
// the set and the variable, before any raw file is read.
TEST_F(BatchFaults, AParameterSetWithAMissingOrMistypedVariableIsRefusedNamingIt) {
    using platform::runtime::ClassId;
    using platform::runtime::Value;
    const fs::path set =
        root / "appdata" / "Kelvara 8.0" / "Processing Parameters" / "SimStandard.mat";
    struct Case {
        const char* what;
        std::optional<Value> darkBins;
        std::string line;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "SimStandard.mat has no variable dark_bins"},
        {"struct", Value::record({{"n", Value("5")}}), "variable dark_bins is of class struct"},
        {"cell", Value::cellstrRow({"5"}), "variable dark_bins is of class cell"},
        {"logical", Value::logical(true), "variable dark_bins is of class logical"},
        {"integer vector", Value::row({5, 6}, ClassId::Int32),
         "variable dark_bins is of class int32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::runtime::MatVariables vars;
        for (auto& [name, value] : sim::standardParameterSet()) {
            if (name != "dark_bins") {
                vars.push_back({name, value});
            } else if (c.darkBins) {
                vars.push_back({name, *c.darkBins});
            }
        }
        platform::runtime::matSave(set.string(), vars);
        const auto before = snapshot(root);
        const ProgramRun run = kelvara("1b");
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << run.output;
        EXPECT_EQ(outputs(), std::vector<std::string>{});
        EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    }
}

// A byte count that is not a whole number would decode every later field from the wrong bytes:
// the definition is refused, naming file, line and value, before any raw file is read.
TEST_F(BatchFaults, ADefinitionWithAMalformedByteCountIsRefusedNamingIt) {
    const fs::path context = root / "appdata" / "Kelvara 8.0" / "Instruments" / "SimProfiler";
    struct Row {
        const char* file;
        std::string line;  // as written, up to the byte count
    };
    const Row rows[] = {{"PRO0001.cal", "PRES\tNONE\t'dbar'\t"},
                        {"GPS0003.tdf", "field\tNONE\t'*'\t"}};
    for (const auto& row : rows) {
        const std::string original = contents(context / row.file);
        const std::size_t at = original.find(row.line);
        ASSERT_NE(at, std::string::npos) << row.file;
        const std::size_t count = at + row.line.size();
        for (const char* bad : {"abc", "-2", "nan", "1e308", "2.5"}) {
            SCOPED_TRACE(std::string(row.file) + " " + bad);
            std::string edited = original;
            edited.replace(count, original.find('\t', count) - count, bad);
            std::ofstream(context / row.file, std::ios::binary) << edited;
            const auto before = snapshot(root);
            const ProgramRun run = kelvara("1b");
            EXPECT_NE(run.status, 0) << run.output;
            EXPECT_TRUE(has(run.output, std::string(row.file) + " line \"" + row.line + bad))
                << run.output;
            EXPECT_TRUE(has(run.output, std::string("byte count \"") + bad +
                                            "\" is not a whole number from 0 up"))
                << run.output;
            EXPECT_EQ(outputs(), std::vector<std::string>{});
            EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
        }
        std::ofstream(context / row.file, std::ios::binary) << original;
    }
}

// Coefficients that are not finite numbers make every calibrated value of the channel infinite: the
// run goes on, and a warning names the file and the channel.
TEST_F(BatchFaults, NonFiniteCoefficientsWarnNamingTheChannel) {
    const fs::path cal =
        root / "appdata" / "Kelvara 8.0" / "Instruments" / "SimProfiler" / "PRO0001.cal";
    const std::string original = contents(cal);
    const std::string row = "PRES\tNONE\t'dbar'\t2\tBU\t1\tPOLYU\n";
    const std::size_t at = original.find(row);
    ASSERT_NE(at, std::string::npos);
    const std::size_t first = at + row.size();
    for (const auto& [coefficient, shown] :
         {std::pair{"inf", "Inf"}, std::pair{"-inf", "-Inf"}, std::pair{"nan", "NaN"}}) {
        SCOPED_TRACE(coefficient);
        std::string edited = original;
        edited.replace(first, original.find('\t', first) - first, coefficient);
        std::ofstream(cal, std::ios::binary) << edited;
        // The inputs: the data folder and the raw files (the level files are made again).
        auto before = snapshot(root);
        std::erase_if(before, [](const auto& e) { return e.first.ends_with(".hdf"); });
        const ProgramRun run = kelvara("1b");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(has(run.output, std::string("read_calfile: WARNING: PRO0001.cal: channel PRES "
                                                "NONE has a coefficient that is not a finite "
                                                "number (") +
                                        shown + ")\n"))
            << run.output;
        EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    }
}

// With dynamic files a run that stops after Level 1a (as one killed before Level 1b does) has
// moved every raw file to "Raw Files": the same command again finishes those casts from their
// Level 1a files instead of reporting success with no Level 1b file made.
TEST_F(BatchFaults, ARerunWithDynamicFilesFinishesCastsAnInterruptedRunLeft) {
    setOptions(0, 1, 1);
    ASSERT_EQ(kelvara("1a").status, 0);
    const fs::path level1a = raw() / "Level 1a Files";
    const auto before = snapshot(root);
    for (const auto& r : raws) ASSERT_TRUE(fs::exists(raw() / "Raw Files" / r)) << r;
    const ProgramRun run = kelvara("1b");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const auto& r : raws) {
        const std::string base = r.substr(0, r.size() - 4);
        EXPECT_TRUE(has(run.output, "batchProcessing: " + base + "_L1a.hdf in " + level1a.string() +
                                        " has no Level 1b file; an earlier run stopped after "
                                        "Level 1a, finishing it\n"))
            << run.output;
        EXPECT_TRUE(fs::exists(raw() / "Level 1b Files" / (base + "_L1b.hdf"))) << base;
    }
    EXPECT_EQ(changed(before, snapshot(root)), std::vector<std::string>{});
    // Once finished, nothing is left to finish.
    const ProgramRun again = kelvara("1b");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(has(again.output, "finishing it")) << again.output;
}

// Lines about a fault in one raw file name that file (and the instrument, where there is one).
TEST_F(BatchFaults, MessagesAboutOneRawFileNameIt) {
    const fs::path gps =
        root / "appdata" / "Kelvara 8.0" / "Instruments" / "SimProfiler" / "GPS0003.tdf";
    const std::string original = contents(gps);
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string line;
        int status;
    };
    const Case cases[] = {
        {"a raw file holding only a header",
         [&] { std::ofstream(raw() / "cast00.raw") << "QNTHDR SIM01 (CRUISEID)\r\n"; },
         "qnt_binary2ascii: cast00.raw holds no frame of the context's instruments\n", 1},
        {"GPS frames that cannot be split",
         [&] {
             std::string edited = original;
             const std::string checksum = "field\tNONE\t'*'\t";
             edited.replace(edited.find(checksum), checksum.size(), "field\tNONE\t'#'\t");
             std::ofstream(gps, std::ios::binary) << edited;
         },
         "qnt_binary2ascii: 10 of 10 frames of $GPRMC (GPS) in cast01.raw dropped\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const ProgramRun run = kelvara("1a");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << run.output;
        fs::remove(raw() / "cast00.raw");
        std::ofstream(gps, std::ios::binary) << original;
    }
}

}  // namespace
