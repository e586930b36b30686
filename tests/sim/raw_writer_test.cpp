// The simulated cast: binary fields never hold a byte that could be taken for a frame marker,
// tag or line end, and the values the writer reports follow the cast it models.
#include "sim/raw_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const sim::WrittenField& field(const sim::WrittenInstrument& wi, const std::string& name,
                               std::size_t nth = 0) {
    for (const auto& f : wi.fields)
        if (f.name == name && nth-- == 0) return f;
    throw std::runtime_error("no field " + name);
}

// What the writer reports for a recording of forty cycles with the logger's context.
sim::WrittenRecording fortyCycles() {
    sim::RawRecording rec;
    rec.cycles = 40;
    sim::WrittenRecording w;
    sim::rawRecording(sim::loggerContext(), rec, &w);
    return w;
}

// Each instrument's frame tag stands in the recording exactly where the writer says its frames
// begin.
void expectTagsOnlyAtFrameStarts(const std::string& raw, const sim::WrittenRecording& w) {
    for (const auto& instrument : w.instruments) {
        std::vector<double> found;
        for (auto at = raw.find(instrument.frameTag); at != std::string::npos;
             at = raw.find(instrument.frameTag, at + 1))
            found.push_back(static_cast<double>(at + 1));
        EXPECT_EQ(found, instrument.startPositions) << instrument.frameTag;
    }
}

// Binary fields may hold any byte, as real ones do, but a frame tag turns up only where a frame
// begins, so a decoder that searches for tags finds every frame and no other.
TEST(SimRecording, FrameTagsAppearOnlyWhereFramesBegin) {
    for (const bool tilted : {false, true}) {
        sim::RawRecording rec;
        rec.cycles = 120;
        rec.tiltedSeconds = tilted ? 3 : 0;
        sim::WrittenRecording w;
        const std::string raw =
            sim::rawRecording(sim::loggerContext({.waterSensors = tilted}), rec, &w);
        expectTagsOnlyAtFrameStarts(raw, w);
    }
}

// The timer is text of fixed width that counts the cast's seconds, so it never repeats.
TEST(SimRecording, TheTimerIsTextCountingTheCastsSeconds) {
    const sim::WrittenRecording w = fortyCycles();
    const auto& timer = field(w.instruments[0], "TIMER");
    ASSERT_EQ(timer.texts.size(), 40u);
    for (std::size_t k = 0; k < timer.texts.size(); ++k) {
        EXPECT_EQ(timer.texts[k].size(), 10u) << timer.texts[k];
        EXPECT_EQ(timer.texts[k].find_first_not_of("0123456789."), std::string::npos)
            << timer.texts[k];
        if (k > 0) {
            EXPECT_NEAR(timer.physical[k] - timer.physical[k - 1], 0.25, 1e-9);
        }
    }
}

// Heads that restart their timers at each acquisition sequence under a running logger clock,
// and a shutter head: its dark frames every fifth cycle hold the dark signal alone, its light
// frames the sky's irradiance plus that signal.
TEST(SimRecording, RestartingTimersAndAShutterHead) {
    sim::RawRecording rec;
    rec.cycles = 30;
    rec.timerRestartCycles = 10;
    sim::WrittenRecording w;
    const std::string raw =
        sim::rawRecording(sim::loggerContext({.shutterReference = true}), rec, &w);
    ASSERT_EQ(w.instruments.size(), 4u);
    EXPECT_EQ(w.instruments[1].frameTag, "SATHSE0002");
    EXPECT_EQ(w.instruments[2].frameTag, "SATHSD0002");
    expectTagsOnlyAtFrameStarts(raw, w);
    for (std::size_t i : {0u, 1u, 2u}) {
        const sim::WrittenInstrument& head = w.instruments[i];
        const std::size_t every = i == 2 ? sim::kShutterDarkCycles : 1;
        const auto& timer = field(head, "TIMER").physical;
        const auto& stamps = field(head, "TIMETAG2").physical;
        ASSERT_EQ(timer.size(), rec.cycles / every) << head.frameTag;
        for (std::size_t k = 0; k < timer.size(); ++k) {
            const std::size_t cycle = k * every;
            EXPECT_NEAR(timer[k], 0.25 * static_cast<double>(cycle % 10), 1e-9) << cycle;
            // 14:05:33 on, a quarter of a second a cycle.
            EXPECT_NEAR(stamps[k], 140533000 + 250 * static_cast<double>(cycle), 1e-9) << cycle;
        }
    }
    const auto& light = field(w.instruments[1], "ES", 1).physical;
    const auto& dark = field(w.instruments[2], "ES", 1).physical;
    ASSERT_EQ(dark.size(), rec.cycles / sim::kShutterDarkCycles);
    for (std::size_t k = 0; k < dark.size(); ++k) {
        const double t = 0.25 * static_cast<double>(k * sim::kShutterDarkCycles);
        // Within a count of the signal; the sky's 443 nm irradiance is near 110.
        EXPECT_NEAR(dark[k], sim::shutterDark(1, t), 0.02) << k;
        EXPECT_NEAR(light[k * sim::kShutterDarkCycles] - sim::shutterDark(1, t), 110, 3) << k;
    }
}

TEST(SimRecording, ReportedValuesFollowTheCast) {
    const sim::WrittenRecording w = fortyCycles();
    const sim::WrittenInstrument& profiler = w.instruments[0];
    // The profiler falls from 1 m at 0.6 m/s for ten seconds; pressure counts step 0.004 dbar
    // but only some counts may be written, so values lie within a metre of the depth.
    const auto& pres = field(profiler, "PRES").physical;
    ASSERT_EQ(pres.size(), 40u);
    for (std::size_t k = 0; k < pres.size(); ++k)
        EXPECT_NEAR(pres[k], 1.0 + 0.6 * 0.25 * static_cast<double>(k), 1.0) << k;
    EXPECT_GT(pres.back(), pres.front() + 4);
    // Light decays with depth, red fastest; the surface Ed is near 95 at 412 nm.
    const auto& ed412 = field(profiler, "ED", 0).physical;
    const auto& ed665 = field(profiler, "ED", 4).physical;
    EXPECT_NEAR(ed412.front(), 95 * std::exp(-0.035), 5);
    EXPECT_LT(ed412.back(), ed412.front());
    EXPECT_LT(ed665.back() / ed665.front(), ed412.back() / ed412.front());
    // The frame counter and the logger's stamps are reported as written.
    EXPECT_EQ(field(profiler, "FRAME").physical, field(profiler, "FRAME").numbers);
    EXPECT_EQ(field(profiler, "TIMETAG2").physical, field(profiler, "TIMETAG2").numbers);
    // GPS: the hemispheres as signs, the speed in metres per second.
    const sim::WrittenInstrument& gps = w.instruments[2];
    EXPECT_EQ(field(gps, "LONHEMI").physical.front(), -1);
    const auto& speed = field(gps, "SPEED");
    ASSERT_FALSE(speed.texts.empty());
    EXPECT_DOUBLE_EQ(speed.physical.front(), 0.514444 * std::stod(speed.texts.front()));
}

// The water sensors report the simulated water at the profiler's pressure; the Eu head sees the
// light Ed sees, scaled by the cast's Eu0 / Ed0.
TEST(SimRecording, WaterSensorsReportTheSimulatedWater) {
    sim::RawRecording rec;
    rec.cycles = 40;
    sim::WrittenRecording w;
    sim::rawRecording(sim::loggerContext({.waterSensors = true}), rec, &w);
    ASSERT_EQ(w.instruments.size(), 4u);
    const sim::WrittenInstrument& profiler = w.instruments[0];
    const sim::WrittenInstrument& eco = w.instruments[3];
    EXPECT_EQ(eco.frameTag, "ECOIOP0007");
    const auto& pres = field(profiler, "PRES").physical;
    ASSERT_EQ(pres.size(), 40u);
    for (std::size_t k = 0; k < pres.size(); ++k) {
        const double z = pres[k];
        EXPECT_NEAR(field(profiler, "T").physical[k], sim::waterTemperature(z), 0.01) << z;
        EXPECT_NEAR(field(profiler, "COND").physical[k], sim::waterConductivity(z), 0.02) << z;
        for (std::size_t c = 0; c < 5; ++c) {
            const sim::CastLight light = sim::castLight(c);
            EXPECT_NEAR(field(profiler, "EU", c).physical[k] / field(profiler, "ED", c).physical[k],
                        light.Eu0 / light.Ed0, 0.02 * light.Eu0 / light.Ed0)
                << c << " at " << z;
        }
        EXPECT_NEAR(field(eco, "NTU").physical[k], sim::turbidity(z), 0.01) << z;
        EXPECT_NEAR(field(eco, "BETA_BLUE").physical[k], sim::volumeScattering(470, z), 1e-6);
        EXPECT_NEAR(field(eco, "BETA_RED").physical[k], sim::volumeScattering(700, z), 1e-6);
    }
}

// A multicast record: three drops from 1 m to 7 m, each followed by a haul back up at 2 m/s.
TEST(SimRecording, AMulticastRecordHoldsEveryDrop) {
    sim::RawRecording rec;
    rec.drops = 3;
    const double period = sim::dropPeriod(rec);
    EXPECT_DOUBLE_EQ(period, 13);
    rec.cycles = static_cast<std::size_t>(3 * period / rec.cycleSeconds);
    sim::WrittenRecording w;
    sim::rawRecording(sim::loggerContext(), rec, &w);
    const auto& pres = field(w.instruments[0], "PRES").physical;
    ASSERT_EQ(pres.size(), rec.cycles);
    for (std::size_t k = 0; k < pres.size(); ++k) {
        const double t = std::fmod(0.25 * static_cast<double>(k), period);
        const double z = t <= 10 ? 1 + 0.6 * t : 7 - 2 * (t - 10);
        EXPECT_NEAR(pres[k], z, 1.0) << k;
    }
    // Each drop starts near the surface again, 6 m above the bottom of the one before.
    for (std::size_t start : {52u, 104u}) EXPECT_LT(pres[start], pres[start - 12] - 4) << start;
}

// A failing pressure sensor reads 500 dbar high from its cycle on, the profiler's alone; a lost
// stretch of cycles leaves every instrument without those frames while the cast goes on; a fast
// profiler falls at its own speed.
TEST(SimRecording, StepsLostCyclesAndFastFallsAreWhatTheRecordingSays) {
    const auto pressures = [](const sim::RawRecording& r) {
        sim::WrittenRecording w;
        sim::rawRecording(sim::loggerContext(), r, &w);
        return std::pair{field(w.instruments[0], "PRES").physical, w};
    };
    sim::RawRecording clean;
    clean.cycles = 40;
    sim::RawRecording step = clean;
    step.pressureStepCycle = 25;
    step.pressureStep = 500;
    const auto [stepped, sw] = pressures(step);
    ASSERT_EQ(stepped.size(), 40u);
    for (std::size_t k = 0; k < 40; ++k)
        EXPECT_NEAR(stepped[k], 1 + 0.6 * 0.25 * double(k) + (k >= 25 ? 500 : 0), 0.01 + 1e-9) << k;
    for (std::size_t i = 1; i < sw.instruments.size(); ++i)
        for (const sim::WrittenField& f : sw.instruments[i].fields)
            if (f.name == "PRES") ADD_FAILURE() << sw.instruments[i].frameTag;

    sim::RawRecording lost = clean;
    lost.lostFrom = 10;
    lost.lostCycles = 8;
    const auto [kept, lw] = pressures(lost);
    ASSERT_EQ(kept.size(), 32u);
    for (std::size_t k = 0; k < 32; ++k) {
        const double cycle = double(k < 10 ? k : k + 8);
        EXPECT_NEAR(kept[k], 1 + 0.6 * 0.25 * cycle, 0.01 + 1e-9) << k;
    }
    const auto [all, cw] = pressures(clean);
    for (std::size_t i = 0; i < lw.instruments.size(); ++i)
        EXPECT_LT(lw.instruments[i].startPositions.size(), cw.instruments[i].startPositions.size())
            << lw.instruments[i].frameTag;

    sim::RawRecording fast = clean;
    fast.fallSpeed = 2.5;
    const auto [fell, fw] = pressures(fast);
    for (std::size_t k = 0; k < 40; ++k)
        EXPECT_NEAR(fell[k], 1 + 2.5 * 0.25 * double(k), 0.01 + 1e-9) << k;
}

// A pressure glitch changes the glitched frames' pressure field of the profiler alone, to the
// counts asked for, and is reported as what it reads (-6 dbar + 0.02 dbar per count); every other
// byte and the cast's depth stay those of the clean recording.
TEST(SimRecording, APressureGlitchChangesOnlyThatFramesPressure) {
    const sim::Context context = sim::loggerContext({.aboveWaterAndIop = true});
    sim::RawRecording clean;
    clean.cycles = 40;
    sim::RawRecording glitched = clean;
    glitched.pressureGlitches = {{7, 65535}, {31, 0}};
    sim::WrittenRecording wc, wg;
    const std::string a = sim::rawRecording(context, clean, &wc);
    const std::string b = sim::rawRecording(context, glitched, &wg);
    ASSERT_EQ(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < a.size(); ++k) differing += a[k] != b[k];
    EXPECT_EQ(differing, 4u);  // two bytes of each glitched frame's field
    for (std::size_t i = 0; i < wg.instruments.size(); ++i)
        for (std::size_t f = 0; f < wg.instruments[i].fields.size(); ++f) {
            const sim::WrittenField& g = wg.instruments[i].fields[f];
            const sim::WrittenField& c = wc.instruments[i].fields[f];
            if (i != 0 || g.name != "PRES") {
                EXPECT_EQ(g.numbers, c.numbers) << wg.instruments[i].frameTag << " " << g.name;
                continue;
            }
            for (std::size_t k = 0; k < g.numbers.size(); ++k) {
                SCOPED_TRACE(k);
                if (k == 7 || k == 31) {
                    EXPECT_EQ(g.numbers[k], k == 7 ? 65535 : 0);
                    EXPECT_NEAR(g.physical[k], k == 7 ? 1304.7 : -6, 1e-9);
                } else {
                    EXPECT_EQ(g.numbers[k], c.numbers[k]);
                    // Within half a 0.02 dbar count.
                    EXPECT_NEAR(g.physical[k], sim::castDepth(glitched, 0.25 * double(k)),
                                0.01 + 1e-9);
                }
            }
        }
}

// A tilted recording: the profiler's X axis reads about 10 degrees in its first and last three
// seconds and stays within 2 degrees in between, as an editor has to find it.
TEST(SimRecording, ATiltedCastTiltsOnlyNearTheSurfaceAndTheBottom) {
    sim::RawRecording rec;
    rec.cycles = 120;
    rec.tiltedSeconds = 3;
    sim::WrittenRecording w;
    sim::rawRecording(sim::loggerContext(), rec, &w);
    const auto& x = field(w.instruments[0], "TILT", 0).physical;
    ASSERT_EQ(x.size(), 120u);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double elapsed = 0.25 * static_cast<double>(k);
        const bool tilted = elapsed < 3 || elapsed > 0.25 * 119 - 3;
        if (tilted)
            EXPECT_NEAR(x[k], 10, 0.6) << k;
        else
            EXPECT_LT(std::fabs(x[k]), 2) << k;
    }
    EXPECT_GT(field(w.instruments[0], "PRES").physical.back(), 17);
}

}  // namespace
