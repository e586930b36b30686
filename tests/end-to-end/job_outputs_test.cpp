// Every file, console line and exit status of the demo's jobs (the sample, its split-profiler
// variant, water, survey and multicast jobs), run with a fixed creation clock, is the same as
// recorded in job_outputs.sums: a change of the program's inner structure must leave what users
// get byte for byte alone. A change meant to alter the outputs records the listing again with
// KELVARA_RECORD_JOB_OUTPUTS=<file> and says why in its commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sample.h"
#include "tests/end-to-end/checksums.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/file_text.h"
#include "tests/support/run_program.h"

namespace job_outputs {

namespace fs = std::filesystem;
using kelvara::testing::checksum;
using kelvara::testing::fileText;
using kelvara::testing::readListing;
using kelvara::testing::replaceAll;
using kelvara::testing::runProgram;

const fs::path kRecorded = fs::path(KELVARA_SOURCE_DIR) / "tests/end-to-end/job_outputs.sums";

class JobOutputs : public kelvara::testing::SampleJobTest {
  protected:
    void SetUp() override {
        // The level files' layout depends on the length of the folder they are written in (the
        // content does not), so the jobs run under a root of one length on every machine: /tmp
        // whatever TMPDIR says, the process number written with ten digits.
        char name[40];
        std::snprintf(name, sizeof name, "kelvara_jobs_%010ld", static_cast<long>(::getpid()));
        root = fs::path("/tmp") / name;
        fs::remove_all(root);
        fs::create_directories(root / "work");
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT", "solar09.dat"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
    }

    // One job in folders of its own: every file under them and the run's console and status.
    void job(const std::string& name, const std::string& context, const std::string& set,
             const std::string& level,
             const std::function<void(const fs::path&, const fs::path&)>& write) {
        const fs::path appdata = root / ("appdata_" + name), raw = root / name;
        write(appdata, raw);
        // The job's data folder as written: only what the run adds or changes there is its own.
        const std::map<std::string, std::string> before = sums(appdata);
        const auto r = runProgram(
            KELVARA_EXE, {"-I", context, "-P", set, "-R", raw.string(), "-L", level},
            {{"APPDATA", appdata.string()}, {"SOURCE_DATE_EPOCH", "1798761600"}, {"TZ", "UTC"}},
            (root / "work").string());
        const std::string console = replaceAll(r.output, root.string(), "<root>");
        listing[name + " exit status"] = std::to_string(r.status);
        listing[name + " console"] = checksum(console);
        consoles[name] = console;
        for (const auto& [file, sum] : sums(appdata))
            if (const auto b = before.find(file); b == before.end() || b->second != sum)
                listing[name + " " + file] = sum;
        for (const auto& [file, sum] : sums(raw)) listing[name + " " + file] = sum;
    }

    // Every file under `top` by its path from the job's root, the root's own path masked (the
    // root is named after the test's process).
    std::map<std::string, std::string> sums(const fs::path& top) const {
        std::map<std::string, std::string> files;
        if (!fs::exists(top)) return files;
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file())
                files[fs::relative(e.path(), root).generic_string()] =
                    checksum(replaceAll(fileText(e.path()), root.string(), "<root>"));
        return files;
    }

    std::map<std::string, std::string> listing;
    std::map<std::string, std::string> consoles;
};

TEST_F(JobOutputs, EveryFileConsoleAndStatusOfTheDemoJobsIsAsRecorded) {
    const auto sample = [](sim::Sample s) {
        return [s](const fs::path& appdata, const fs::path& raw) mutable {
            sim::writeSample(appdata, raw, s);
        };
    };
    sim::Sample split;
    split.splitProfilerHeads = true;
    job("sample", "SimProfiler", "SimStandard", "4", sample(sim::Sample{}));
    job("split", "SimProfiler", "SimStandard", "4", sample(split));
    job("water", "SimWater", "SimStandard", "4", sample(sim::waterSample()));
    job("survey", "SimSurvey", "SimStandard", "2s", sample(sim::surveySample()));
    job("multicast", "SimProfiler", "SimMulticast", "2",
        [](const fs::path& appdata, const fs::path& raw) {
            sim::writeMulticastStation(appdata, raw);
        });

    if (const char* record = std::getenv("KELVARA_RECORD_JOB_OUTPUTS")) {
        kelvara::testing::writeListing(
            record, "<job> <file under the job's folders, or console / exit status> <FNV-1a 64>",
            listing);
        GTEST_SKIP() << "recorded " << listing.size() << " entries in " << record;
    }

    const auto recorded = readListing(kRecorded);
    ASSERT_FALSE(recorded.empty()) << "no listing in " << kRecorded;
    const std::vector<std::string> differences = kelvara::testing::differences(recorded, listing);
    std::ostringstream report;
    for (const std::string& d : differences) report << "  " << d << "\n";
    for (const auto& [name, console] : consoles)
        if (const auto r = recorded.find(name + " console");
            r == recorded.end() || r->second != listing[name + " console"])
            report << "console of " << name << ":\n" << console << "\n";
    EXPECT_TRUE(differences.empty()) << report.str();
}

}  // namespace job_outputs
