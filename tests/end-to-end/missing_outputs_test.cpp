// Batch runs in which some of the outputs asked for cannot be written: a file stands where an
// output folder belongs, or a folder where a cast's file belongs. The same job run without the
// obstacle says which outputs there are; with it, every one that is missing is named in a line
// with the system's reason, all the others are still written, no temporary is left, and the run
// ends with a non-zero status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::ProgramRun;
using kelvara::testing::runProgram;
using platform::runtime::Value;

namespace {

// The two jobs: the sample's casts, and a multicast station.
enum class StationOrCasts { Casts, Station };

// The regular files under `folder`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).string());
    return out;
}

// The console lines that hold every one of `parts`.
std::vector<std::string> linesWith(const std::string& text, const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

bool startsWithFolder(const std::string& path, const std::string& folder) {
    return path.rfind(folder + "/", 0) == 0;
}

class MissingOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_missing_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A job in root/`name`: its data folder, its raw folder "raw" and the folder it runs in,
    // which holds the installation tables Level 4 reads.
    void prepare(const std::string& name, StationOrCasts job, bool dynamicFiles) {
        const fs::path at = root / name;
        fs::create_directories(at / "work");
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, at / "work" / f);
        const fs::path data = at / "appdata" / "Kelvara 8.0";
        if (job == StationOrCasts::Casts) {
            sim::Sample sample;
            sample.casts = 2;
            sample.tiltedCast = false;
            sample.soakedCast = false;
            kelvara::testing::installSolarTable(at / "work");
            sim::writeSample(at / "appdata", at / "raw", sample);
            // Level 3a writes its SeaBASS files too.
            platform::runtime::MatVariables set = sim::standardParameterSet();
            for (auto& [variable, value] : set)
                if (variable == "seabass_l3a") value = platform::runtime::Value(1.0);
            platform::runtime::matSave(
                (data / "Processing Parameters" / "SimStandard.mat").string(), set);
        } else {
            sim::writeMulticastStation(at / "appdata", at / "raw");
        }
        platform::runtime::matSave((data / "options.mat").string(),
                                   {{"parse_enable", platform::runtime::Value(0.0)},
                                    {"parse_size", platform::runtime::Value(0.0)},
                                    {"dynamic_files", platform::runtime::Value(dynamicFiles)}});
    }

    ProgramRun run(const std::string& name, StationOrCasts job) const {
        const fs::path at = root / name;
        const bool station = job == StationOrCasts::Station;
        return runProgram(KELVARA_EXE,
                          {"-I", "SimProfiler", "-P", station ? "SimMulticast" : "SimStandard",
                           "-R", (at / "raw").string(), "-L", station ? "2" : "4"},
                          {{"APPDATA", (at / "appdata").string()}}, (at / "work").string());
    }

    fs::path root;
};

TEST_F(MissingOutputs, EveryMissingOutputIsNamedWithWhyAndTheRunFails) {
    struct Case {
        const char* what;
        StationOrCasts job;
        bool dynamicFiles;
        // The obstacle, inside the raw folder: a file, or a folder when `folder` is set.
        std::string obstacle;
        bool folder;
        // Which outputs of the unobstructed run are missing, and which of those are each named
        // in a line (the others are the later levels of a file whose chain ended).
        std::function<bool(const std::string&)> missing, named;
        const char* reason;
    };
    const auto in = [](const char* folder) {
        return [folder](const std::string& p) { return startsWithFolder(p, folder); };
    };
    const auto levelFilesFromTwoS = [](const std::string& p) {
        return startsWithFolder(p, "Level 2s Files") || startsWithFolder(p, "Level 3a Files") ||
               startsWithFolder(p, "Level 4 Files");
    };
    const auto stationCastTwo = [](const std::string& p) {
        return p.find("station01_P2_") != std::string::npos &&
               p.find("_L2.hdf") == std::string::npos;
    };
    const Case cases[] = {
        // Every ASCII table: Level 2s and 3a tables, the surface table, the Level 4 copy.
        {"a file where \"Ascii Files\" belongs", StationOrCasts::Casts, false, "Ascii Files", false,
         in("Ascii Files"), in("Ascii Files"), "Not a directory"},
        {"a file where \"SeaBASS Files\" belongs", StationOrCasts::Casts, false, "SeaBASS Files",
         false, in("SeaBASS Files"), in("SeaBASS Files"), "Not a directory"},
        // The Level 2s files cannot be made, so neither can anything after them.
        {"a file where the Level 2s folder belongs", StationOrCasts::Casts, true, "Level 2s Files",
         false, levelFilesFromTwoS,
         [](const std::string& p) {
             return startsWithFolder(p, "Level 2s Files") && p.ends_with("_L2s.hdf");
         },
         "Not a directory"},
        // The second cast of the station has no Level 2s file and so no exports; the first and
        // third casts and the station's tables are written.
        {"a folder where a cast's Level 2s file belongs", StationOrCasts::Station, false,
         "station01_P2_L2s.hdf", true, stationCastTwo,
         [](const std::string& p) { return p == "station01_P2_L2s.hdf"; }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clean = std::string("clean_") +
                                  (c.job == StationOrCasts::Station ? "s" : "c") +
                                  (c.dynamicFiles ? "d" : "");
        if (!fs::exists(root / clean)) {
            prepare(clean, c.job, c.dynamicFiles);
            const ProgramRun r = run(clean, c.job);
            ASSERT_EQ(r.status, 0) << r.output;
        }
        const std::set<std::string> expected = filesUnder(root / clean / "raw");

        const std::string name = "blocked";
        fs::remove_all(root / name);
        prepare(name, c.job, c.dynamicFiles);
        const fs::path raw = root / name / "raw";
        if (c.folder)
            fs::create_directory(raw / c.obstacle);
        else
            std::ofstream(raw / c.obstacle) << "a file where a folder belongs";
        const ProgramRun r = run(name, c.job);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Batch Processing completed with errors.\n"), std::string::npos)
            << r.output;

        const std::set<std::string> got = filesUnder(raw);
        std::size_t missing = 0, named = 0;
        for (const std::string& file : expected) {
            SCOPED_TRACE(file);
            if (!c.missing(file)) {
                EXPECT_TRUE(got.count(file)) << "an output that could be written is missing";
                continue;
            }
            ++missing;
            EXPECT_FALSE(got.count(file));
            if (!c.named(file)) continue;
            ++named;
            EXPECT_EQ(linesWith(r.output, {(raw / file).string(), c.reason}).size(), 1u)
                << r.output;
        }
        EXPECT_GT(named, 0u);
        EXPECT_GE(missing, named);
        // Nothing but the obstacle, the outputs and, with dynamic files, the record of each cast
        // left unfinished beside its Level 1a file: no temporary is left behind.
        const std::string records = "Level 1a Files/.", record = ".unfinished";
        for (const std::string& file : got) {
            const bool unfinished =
                c.dynamicFiles && file.starts_with(records) && file.ends_with(record) &&
                expected.count(
                    "Level 1a Files/" +
                    file.substr(records.size(), file.size() - records.size() - record.size()));
            EXPECT_TRUE(expected.count(file) || file == c.obstacle || unfinished) << file;
        }
    }
}

// Products that cannot be made for want of data are missing outputs too: a cast of a few frames
// beside two sound ones, and a parameter set whose bins no cast can fill. Each is named with why,
// the sound casts' outputs are all written, and the run ends with a failed status.
TEST_F(MissingOutputs, ProductsNotMadeForWantOfDataAreNamedAndFailTheRun) {
    const std::string clean = "clean_c";
    prepare(clean, StationOrCasts::Casts, false);
    const ProgramRun sound = run(clean, StationOrCasts::Casts);
    ASSERT_EQ(sound.status, 0) << sound.output;
    const std::set<std::string> expected = filesUnder(root / clean / "raw");

    struct Case {
        const char* what;
        std::function<void(const fs::path& raw, const fs::path& set)> plant;
        // Parts of the one line that names what is missing and why.
        std::vector<std::string> line;
        bool soundCastsProcessed;
    };
    const auto setWith = [](const fs::path& set, const char* variable, Value value) {
        platform::runtime::MatVariables vars = sim::standardParameterSet();
        for (auto& [name, v] : vars)
            if (name == variable) v = value;
        platform::runtime::matSave(set.string(), vars);
    };
    const Case cases[] = {
        {"a cast of five frames",
         [](const fs::path& raw, const fs::path&) {
             sim::RawRecording five;
             five.cycles = 5;
             platform::runtime::writeWholeFile(raw / "short01.raw",
                                               sim::rawRecording(sim::loggerContext(), five));
         },
         {"short01_L2s.hdf: no table forms a bin; no Level 3a file is written"},
         true},
        {"bins of 5 cm on a 10 cm grid",
         [&](const fs::path&, const fs::path& set) { setWith(set, "bin_width", Value(5.0)); },
         {"bin_width (Bin Width) is 5 cm with depth_resolution (Depth Resolution) 10 cm, not 0 or "
          "a whole multiple of it"},
         false},
        {"bins of 1e12 cm",
         [&](const fs::path&, const fs::path& set) { setWith(set, "bin_width", Value(1e12)); },
         {"bin_width (Bin Width) is 1000000000000, not a number from 0 to 550000 cm"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "wanting";
        fs::remove_all(root / name);
        prepare(name, StationOrCasts::Casts, false);
        const fs::path raw = root / name / "raw";
        c.plant(raw, root / name / "appdata" / "Kelvara 8.0" / "Processing Parameters" /
                         "SimStandard.mat");
        const ProgramRun r = run(name, StationOrCasts::Casts);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output.find("Batch Processing completed.\n"), std::string::npos) << r.output;
        EXPECT_EQ(linesWith(r.output, c.line).size(), 1u) << r.output;
        const std::set<std::string> got = filesUnder(raw);
        // A refused set processes nothing: the raw files alone are there.
        for (const std::string& file : expected)
            EXPECT_EQ(got.count(file), c.soundCastsProcessed || file.ends_with(".raw") ? 1u : 0u)
                << file;
    }
}

}  // namespace
