// A surface reference whose channels are not the profiler's: Level 3a puts its Es on the Lu
// wavelengths it spans, so Level 4's water-leaving radiance and surface reflectances are the
// simulated light field's at every one of them, and a Lu channel beyond the reference is named
// once and left without them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/run_program.h"

namespace reference_channels {

namespace fs = std::filesystem;
using kelvara::testing::findTable;
using kelvara::testing::WrittenTable;
using platform::runtime::Value;

std::vector<double> every(double first, double step, std::size_t n) {
    std::vector<double> w;
    for (std::size_t k = 0; k < n; ++k) w.push_back(first + step * static_cast<double>(k));
    return w;
}

struct Case {
    const char* name;
    std::vector<double> ed, lu, es;
    // The Lu wavelengths Level 4 holds (after any resampling), and those of them the reference
    // spans.
    std::vector<double> channels;
    double spannedFrom, spannedTo;
    const char* line;  // the one line naming what the reference does not reach, or ""
};

class ReferenceChannels : public kelvara::testing::SampleJobTest {};

TEST_F(ReferenceChannels, SurfaceProductsAreTheLightFieldsAtEveryLuWavelengthTheReferenceSpans) {
    if (!platform::runtime::findEntryPoint("waterleavingradiance") ||
        !platform::runtime::findEntryPoint("profilerregression"))
        GTEST_SKIP() << "no surface products in this build";
    const std::vector<double> seven{412, 443, 490, 510, 555, 670, 700};
    const std::vector<double> nine{405, 435, 465, 495, 525, 555, 590, 625, 680};
    const std::vector<Case> cases = {
        {"seven beside nine", seven, seven, nine, seven, 405, 680,
         "MasterLevel3a: Reference ES_downcast reaches no radiance channel at 700.00 nm, outside "
         "its 405.00 to 680.00 nm; left out\n"},
        // Lu keeps 410 to 540 nm, the span of its own Ed, all inside the reference's.
        {"eighteen beside eight", every(405, 20, 8), every(400, 10, 18), every(410, 20, 8),
         every(410, 10, 14), 410, 550, ""},
        // Resampled onto the 1 nm grid from 410 nm, where Lu and Ed overlap, to 630 nm.
        {"hyperspectral beside nine", every(402, 12, 20), every(400, 10, 24), nine,
         every(410, 1, 221), 405, 680, ""},
    };
    const std::map<double, double> F0 = kelvara::testing::thuillierTable();
    ASSERT_EQ(F0.at(412), 167.28);
    fs::copy_file(fs::path(KELVARA_EXE).parent_path() / "solar09.dat",
                  root / "work" / "solar09.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "appdata");
        fs::remove_all(root / "raw");
        sim::Sample s;
        s.casts = 1;
        s.tiltedCast = s.soakedCast = s.restartingCast = false;
        s.edWavelengths = c.ed;
        s.luWavelengths = c.lu;
        s.esWavelengths = c.es;
        s.spectralLight = true;
        sim::writeSample(root / "appdata", root / "raw", s);
        const auto run = kelvara("SimProfiler", "4");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string prefix = "MasterLevel3a: Reference ES_downcast";
        if (*c.line) {
            const auto at = run.output.find(c.line);
            EXPECT_NE(at, std::string::npos) << run.output;
            EXPECT_EQ(run.output.find(prefix, at + 1), std::string::npos) << "named once";
        } else {
            EXPECT_EQ(run.output.find(prefix), std::string::npos) << run.output;
        }

        const auto level4 =
            kelvara::testing::readWrittenGroups((root / "raw" / "cast01_L4.hdf").string());
        const WrittenTable* lwn = findTable(level4, "Water Leaving Radiances", "Lwn");
        const WrittenTable* rfl = findTable(level4, "Surface Reflectances", "RFL");
        const WrittenTable* rsr = findTable(level4, "Surface Remote Sensing Reflectances", "RSR");
        ASSERT_TRUE(lwn && rfl && rsr) << run.output;
        for (const WrittenTable* t : {lwn, rfl, rsr}) {
            // Every channel inside the reference's span, in order; one beyond it is left out or
            // holds no value.
            std::vector<double> inside, held;
            for (const double w : c.channels)
                if (w >= c.spannedFrom && w <= c.spannedTo) inside.push_back(w);
            for (std::size_t k = 0; k < t->fields.size(); ++k) {
                const double w = platform::runtime::str2double(t->fields[k]);
                const double got = t->columns[k].at(0);
                if (w < c.spannedFrom || w > c.spannedTo) {
                    EXPECT_TRUE(std::isnan(got)) << t->name << " at " << w << ": " << got;
                    continue;
                }
                held.push_back(w);
                const sim::CastLight light = sim::spectralLight(w);
                const double want = t == lwn   ? light.Lw * F0.at(w) / light.Ed0
                                    : t == rfl ? 100 * 4.5 * light.Lw / light.Ed0
                                               : light.Lw * (1 - sim::kSurfaceAlbedo) / light.Ed0;
                // The reference's Es within its 2 % flicker.
                EXPECT_NEAR(got, want, 0.025 * want) << t->name << " at " << w;
            }
            EXPECT_EQ(held, inside) << t->name;
        }
    }
}

}  // namespace reference_channels
