#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/editing/multicast_profile_editing.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/editing/cells_of.h"

// Named, so the unity build keeps these helpers apart from the other tests' ones.
namespace multicast_editing_test {
namespace {

using kelvara::multicast::cut_data;
using kelvara::multicast::multicast_rec_search;
using platform::runtime::Value;

std::vector<double> numbersOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

std::vector<double> range(double first, double step, std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = first + step * static_cast<double>(k);
    return v;
}

std::vector<double> join(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using kelvara::test::Cells;
using kelvara::test::cellsOf;
using kelvara::test::Instrument;

kelvara::MulticastProfileEditingResult edit(const Cells& c, const Value& profilers = Value(1.0)) {
    return kelvara::multicast_profile_editing(profilers, c);
}

std::vector<double> channel(const Value& DatC, std::size_t i, std::size_t j, std::size_t k = 0) {
    return numbersOf(DatC.cellAt(i).cellAt(j).cellAt(k));
}

// A station of three drops on an even one-second timer: each drop descends from 0.5 to 8 dbar
// in 16 records at 0.6 m/s with little tilt, then is hauled back in 6 records (tilted, rising).
// With MC_MIN_PRES 1 each drop keeps its 15 records from 1 to 8 dbar. Beside the profiler, a
// reference on its own clock whose ES counts the records, and a GPS receiver without a timer.
struct Station {
    std::vector<double> pres, tilt, vel;
    Station() {
        for (int d = 0; d < 3; ++d) {
            pres = join({pres, range(0.5, 0.5, 16), {7, 5.5, 4, 2.5, 1, 0.5}});
            tilt = join({tilt, std::vector<double>(16, 2), std::vector<double>(6, 20)});
            vel = join({vel, std::vector<double>(16, 0.6), std::vector<double>(6, -1)});
        }
    }
    std::size_t size() const { return pres.size(); }

    Instrument profiler() const {
        const std::size_t n = size();
        return {{{"TIMER", {range(0, 1, n)}},
                 {"PRES", {pres}},
                 {"ED", {range(100, -1, n), range(50, -0.5, n)}},
                 {"ABS_TILT", {tilt}},
                 {"VELOCITY", {vel}},
                 {"DATETAG", {std::vector<double>(n, 2026100)}},
                 {"TIMETAG2", {range(120000000, 1000, n)}}},
                range(1000, 10, n),
                "Profiler",
                {{"FrameType", "LightAncCombined"}, {"MeasMode", "FreeFall"}}};
    }
    Instrument reference() const {
        const std::size_t n = size();
        return {{{"TIMER", {range(500, 1, n)}}, {"ES", {range(0, 1, n)}}},
                range(1, 10, n),
                "Reference",
                {{"TILT_EDITED", "earlier"}}};
    }
    static Instrument gps() { return {{{"LATPOS", {{48.1, 48.2, 48.3}}}}, {3, 200, 400}, "GPS"}; }
};

class MulticastEditing : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::runtime::setGlobal("PRO_HIGH_TILT", Value(5.0));
        platform::runtime::setGlobal("PRO_LOW_VEL", Value(0.25));
        platform::runtime::setGlobal("MC_MIN_PRES", Value(1.0));
        platform::runtime::setGlobal("MC_MAX_PRES", Value(20.0));
    }
};

TEST_F(MulticastEditing, ThreeDropsBecomeThreeCastsInEveryInstrument) {
    const Station s;
    const Cells c = cellsOf({s.profiler(), s.reference(), Station::gps()});
    platform::runtime::CapturePrint out;
    const auto r = edit(c);
    ASSERT_EQ(r.error, 0) << out.text();
    EXPECT_EQ(out.text(),
              "multicast profile editing performing data interpolation\n"
              "multicast profile editing performing data record search\n"
              "multicast profile editing performing data record cut\n");

    // Kept: records 2..16 of each 22-record drop (0-based 1..15, 23..37, 45..59).
    std::vector<double> kept;
    for (double first : {1.0, 23.0, 45.0}) kept = join({kept, range(first, 1, 15)});
    const std::vector<double> onePres = range(1, 0.5, 15);
    EXPECT_EQ(numbersOf(r.presV), join({onePres, onePres, onePres}));
    EXPECT_EQ(numbersOf(r.timeV), kept);
    EXPECT_EQ(channel(r.DatC, 1, 1), kept);  // the reference, cut by the same records
    EXPECT_EQ(r.DatC.cellAt(0).cellAt(1).cellAt(0).cols(), 1u);  // cut, not split: columns

    ASSERT_EQ(r.ProfilesDatC.numel(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const Value& cast = r.ProfilesDatC.cellAt(p);
        const std::vector<double> records(kept.begin() + static_cast<long>(15 * p),
                                          kept.begin() + static_cast<long>(15 * p + 15));
        EXPECT_EQ(channel(cast, 0, 1), onePres);
        EXPECT_EQ(cast.cellAt(0).cellAt(1).cellAt(0).rows(), 1u);  // each cast as rows
        std::vector<double> ed2;
        for (double k : records) ed2.push_back(50 - 0.5 * k);
        EXPECT_EQ(channel(cast, 0, 2, 1), ed2);  // every channel, not just the first
        EXPECT_EQ(channel(cast, 1, 1), records);
        EXPECT_EQ(channel(cast, 2, 0), (std::vector<double>{48.1, 48.2, 48.3}));
    }

    // The kept frames of the pressure instrument go to every instrument that was cut, after any
    // entry of that name; the GPS, left whole, claims no cut.
    const std::string range = "1010 1590";
    EXPECT_EQ(r.ASensorC.cellAt(0).cellTexts(),
              (std::vector<std::string>{"FrameType", "MeasMode", "TILT_EDITED"}));
    EXPECT_EQ(r.ADatC.cellAt(0).cellAt(2).text(), range);
    EXPECT_EQ(r.ADatC.cellAt(1).cellTexts(), (std::vector<std::string>{"earlier", range}));
    EXPECT_EQ(r.ASensorC.cellAt(2).numel(), 0u);
    EXPECT_TRUE(r.SensorC.equals(c.SensorC));
    EXPECT_TRUE(r.UnitsC.equals(c.UnitsC));
}

TEST_F(MulticastEditing, ARecordThatOnlyDescendsIsOneCast) {
    Station s;
    s.pres = range(0.5, 0.5, 30);
    s.tilt.assign(30, 1);
    s.vel.assign(30, 0.6);
    platform::runtime::CapturePrint out;
    const auto r = edit(cellsOf({s.profiler()}));
    ASSERT_EQ(r.error, 0) << out.text();
    ASSERT_EQ(r.ProfilesDatC.numel(), 1u);
    EXPECT_EQ(channel(r.ProfilesDatC.cellAt(0), 0, 1), range(1, 0.5, 29));
}

// On an uneven timer the re-timed records lie between the logged ones: the pressure that decides
// the cut and the split is re-timed with the data, so every kept record pairs values of one moment.
TEST_F(MulticastEditing, PressureAndDataOfAKeptRecordBelongTogether) {
    const Station s;
    Instrument p = s.profiler();
    std::vector<double> timer = range(0, 1, s.size());
    for (std::size_t k = 1; k + 1 < timer.size(); k += 2) timer[k] += 0.4;
    p.sensors[0].second = {timer};
    p.sensors[2].second = {s.pres, s.pres};  // ED: a copy of the pressure
    platform::runtime::CapturePrint out;
    const auto r = edit(cellsOf({p}));
    ASSERT_EQ(r.error, 0) << out.text();
    EXPECT_EQ(numbersOf(r.presV), channel(r.DatC, 0, 2));
    ASSERT_GT(r.ProfilesDatC.numel(), 0u);
    for (std::size_t c = 0; c < r.ProfilesDatC.numel(); ++c)
        EXPECT_EQ(channel(r.ProfilesDatC.cellAt(c), 0, 1),
                  channel(r.ProfilesDatC.cellAt(c), 0, 2, 1));
}

TEST_F(MulticastEditing, ARecordWithoutAFreeFallingProfilerIsAnError) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> ancillary;
        bool freeFall;
    };
    const std::vector<Case> cases{
        {{{"MeasMode", "Profiled"}}, false},
        {{}, false},
        {{{"measmode", "FREEFALL"}}, true},  // names and values without regard to case
        {{{"MeasMode", "Profiled"}, {"MeasMode", "FreeFall"}}, false},  // the first one counts
    };
    const Station s;
    for (const Case& k : cases) {
        Instrument p = s.profiler();
        p.ancillary = k.ancillary;
        const Cells c = cellsOf({p});
        platform::runtime::CapturePrint out;
        if (k.freeFall) {
            EXPECT_EQ(edit(c).error, 0) << out.text();
            continue;
        }
        try {
            edit(c);
            ADD_FAILURE() << "no error";
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(),
                      "multicast_profile_editing: Profile editing can not be performed since "
                      "Measurement Mode is not FreeFalling");
        }
    }
    // A profiler without PRES cannot be the free-falling one either.
    Instrument noPres = s.profiler();
    noPres.sensors.erase(noPres.sensors.begin() + 1);
    EXPECT_THROW(edit(cellsOf({noPres})), platform::runtime::RuntimeError);
}

TEST_F(MulticastEditing, MissingTiltOrVelocity) {
    struct Case {
        const char* name;
        const char* dropped;
        double lowVel;
        double error;
        std::string lastLine;
        std::size_t casts;
    };
    const std::vector<Case> cases{
        // Nothing to put the instruments on the profiler's records by: the step ends.
        {"no tilt", "ABS_TILT", 0.25, 1,
         "timer_interp_data: Surface/Profile editing can not be performed since Tilt sensor "
         "data does not exist.",
         0},
        // Velocity counts as 0: a positive lower limit cuts every record...
        {"no velocity", "VELOCITY", 0.25, 1,
         "multicast_profile_editing: Data record cut function error. cut_data: every record is "
         "cut.",
         0},
        // ... a limit of 0 cuts none for velocity; the hauls are then cut for their tilt.
        {"no velocity, no limit", "VELOCITY", 0, 0,
         "multicast profile editing performing data record cut", 3},
    };
    const Station s;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        platform::runtime::setGlobal("PRO_LOW_VEL", Value(k.lowVel));
        Instrument p = s.profiler();
        std::erase_if(p.sensors, [&](const auto& sensor) { return sensor.first == k.dropped; });
        platform::runtime::CapturePrint out;
        const auto r = edit(cellsOf({p}));
        EXPECT_EQ(r.error, k.error);
        std::string text = out.text();
        text.pop_back();
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), k.lastLine) << out.text();
        EXPECT_EQ(r.ProfilesDatC.numel(), k.casts);
        if (k.error != 0) {
            EXPECT_TRUE(r.timeV.isEmpty());
        }
    }
}

// Record 3 of a record that goes deeper from 2 to 3 dbar, judged against the limits
// MIN_PRES 1, MAX_PRES 10, HIGH_TILT 5, LOW_VEL 0.25.
TEST(MulticastRecSearch, LimitsThemselvesAreNotCut) {
    struct Case {
        const char* name;
        double pres, tilt, vel;
        bool cut;
    };
    const std::vector<Case> cases{
        {"inside", 5, 1, 1, false},
        {"pressure at the minimum", 1, 1, 1, false},
        {"pressure under the minimum", 0.5, 1, 1, true},
        {"pressure at the maximum", 10, 1, 1, false},
        {"pressure over the maximum", 10.5, 1, 1, true},
        {"tilt at the limit", 5, 5, 1, false},
        {"tilt over the limit", 5, 5.5, 1, true},
        {"velocity at the limit", 5, 1, 0.25, false},
        {"velocity under the limit", 5, 1, 0.2, true},
        // A pressure glitch the Level 2 step took out: no depth to keep the record by.
        {"no pressure reading", std::nan(""), 1, 1, true},
    };
    for (const Case& k : cases) {
        const std::vector<double> pres{2, 3, k.pres}, tilt{1, 1, k.tilt}, vel{1, 1, k.vel};
        const auto r = multicast_rec_search(tilt, vel, pres, 5, 0.25, 1, 10);
        EXPECT_EQ(r.error, 0) << k.name;
        EXPECT_EQ(r.cut_records, (std::vector<bool>{false, false, k.cut})) << k.name;
    }
    // Tilt and velocity beyond the pressure records neither cut nor lengthen the mask.
    const std::vector<double> pres{2, 3}, longer{0, 0, 90};
    EXPECT_EQ(multicast_rec_search(longer, std::vector<double>{1, 1, 0}, pres, 5, 0.25, 1, 10)
                  .cut_records,
              (std::vector<bool>{false, false}));
}

TEST(MulticastRecSearch, ARecordThatNeverGoesDeeperFailsSayingWhatItFound) {
    struct Case {
        std::vector<double> pres;
        std::string lines;
    };
    const std::string fatal = "multicast_rec_search: FATAL ERROR, CHECK PRESSURE VALUES\n";
    const std::vector<Case> cases{
        {{0, -1, -2}, fatal},
        {{NAN, NAN, NAN}, fatal + "NO FINITE PRESSURE: EVERY PRESSURE VALUE IS NaN\n"},
        {{NAN, 0, NAN}, fatal},
        {{0, 2, 2, -1, 2}, fatal + "CONSTANT PRESSURE\nerror = 1\n"},
        {{4}, fatal + "CONSTANT PRESSURE\nerror = 1\n"},
        {{6, 5, 0, 4, 3},
         fatal + "NO DEPTH-INCREASING STEP: THE PRESSURE ONLY DECREASES\n" + "error = 1\n"},
    };
    for (const Case& k : cases) {
        platform::runtime::CapturePrint out;
        const std::vector<double> zeros(k.pres.size(), 0);
        const auto r = multicast_rec_search(zeros, zeros, k.pres, 5, 0, 0, 10);
        EXPECT_EQ(r.error, 1);
        EXPECT_EQ(out.text(), k.lines);
        EXPECT_EQ(r.cut_records, std::vector<bool>(k.pres.size(), false));
    }
    EXPECT_THROW(multicast_rec_search({}, {}, {}, 5, 0, 0, 10), platform::runtime::RuntimeError);
}

// One instrument, one channel holding the record numbers; nothing cut.
struct OneChannel : Cells {
    explicit OneChannel(std::size_t n) {
        DatC = Value::cellRow({Value::cellRow({Value::cellRow({Value::column(range(1, 1, n))})})});
        PosFrameC = Value::cellRow({Value::column(range(1, 1, n))});
        ASensorC = Value::cellRow({Value::cellRow({})});
        ADatC = ASensorC;
    }
    kelvara::multicast::CutDataResult cut(const std::vector<double>& pres) const {
        return cut_data(std::vector<bool>(pres.size(), false), *this, Value::column(pres), 1, 1,
                        10);
    }
};

TEST(MulticastCutData, CastsSplitWherePressureDropsMoreThanOneDbarAndNeedElevenRecords) {
    struct Case {
        const char* name;
        std::vector<double> pres;
        std::vector<std::pair<double, double>> casts;  // first and last record of each
    };
    const std::vector<Case> cases{
        {"a drop of exactly 1 dbar", join({range(2, 1, 12), range(12, 1, 12)}), {{1, 24}}},
        {"a drop of more than 1 dbar",
         join({range(2, 1, 12), range(11.9, 1, 12)}),
         {{1, 12}, {13, 24}}},
        {"a rise of any size", join({range(2, 1, 12), range(100, 1, 12)}), {{1, 24}}},
        {"10 records then 11", join({range(2, 0.5, 10), range(2, 0.5, 11)}), {{11, 21}}},
        {"11 records then 10", join({range(2, 0.5, 11), range(2, 0.5, 10)}), {{1, 11}}},
        {"only short casts", join({range(2, 0.5, 10), range(2, 0.5, 10)}), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = OneChannel(k.pres.size()).cut(k.pres);
        ASSERT_EQ(r.ProfilesDatC.numel(), k.casts.size());
        for (std::size_t p = 0; p < k.casts.size(); ++p) {
            const auto [first, last] = k.casts[p];
            EXPECT_EQ(channel(r.ProfilesDatC.cellAt(p), 0, 0),
                      range(first, 1, static_cast<std::size_t>(last - first + 1)));
        }
        // The cut data stay whole, whatever the casts.
        EXPECT_EQ(channel(kelvara::testing::listsOf(r.instruments).DatC, 0, 0).size(),
                  k.pres.size());
    }
}

TEST(MulticastCutData, TiltEditedNamesTheFirstAndLastKeptFrames) {
    struct Case {
        double first, last;
        std::string text;
    };
    const std::vector<Case> cases{{125, 4810, "125 4810"}, {2.5, 12345.75, "2.5 12345.75"}};
    for (const Case& k : cases) {
        OneChannel one(14);
        std::vector<double> frames = range(k.first - 1, 1, 14);
        frames[12] = k.last;
        one.PosFrameC = Value::cellRow({Value::column(frames)});
        std::vector<bool> mask(14, false);
        mask[0] = mask[13] = true;
        const auto r = cut_data(mask, one, Value::column(range(1, 1, 14)), 1, 1, 10);
        EXPECT_EQ(r.instruments[0].ancillaryValues.cellAt(0).text(), k.text);
        EXPECT_EQ(numbersOf(r.instruments[0].positions).size(), 12u);
    }
    // Every record cut, or a channel shorter than the kept records: errors for the caller.
    OneChannel one(3);
    EXPECT_THROW(cut_data({true, true, true}, one, Value::column({1, 2, 3}), 1, 1, 10),
                 platform::runtime::RuntimeError);
    EXPECT_THROW(cut_data({false, false, false, false}, one, Value::column({1, 2, 3, 4}), 1, 1, 10),
                 platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace multicast_editing_test
