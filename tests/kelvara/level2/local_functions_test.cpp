// The Level 2 step's local helpers: column matrices, frame joining, deglitching, the tare check
// and the timer check, each against its worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "kelvara/level2/master_level1b_level2.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/value_lists.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;
using testing::nums;
using namespace level2;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN-aware comparison of a value's numbers.
void expectNumbers(const Value& v, const std::vector<double>& want) {
    const std::vector<double> got = nums(v);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (std::isnan(want[k]))
            EXPECT_TRUE(std::isnan(got[k])) << "element " << k;
        else
            EXPECT_EQ(got[k], want[k]) << "element " << k;
    }
}

TEST(Cell2Datm, RowsFromCellsAndItsRefusals) {
    const Value m = cell2datm(Value::cellRow({Value::row({1, 2, 3}), Value::column({4, 5, 6})}));
    ASSERT_EQ(m.rows(), 2u);
    ASSERT_EQ(m.cols(), 3u);
    expectNumbers(m, {1, 4, 2, 5, 3, 6});

    for (const Value& notCell : {Value(3.0), Value("abc"), Value::record({{"a", Value(1.0)}})}) {
        CapturePrint cap;
        EXPECT_TRUE(cell2datm(notCell).isEmpty());
        EXPECT_EQ(cap.text(), "cell2datm: ERROR input should be a cell vector\n");
    }
    CapturePrint cap;
    EXPECT_TRUE(cell2datm(Value::cellRow({Value(), Value::row({1, 2})})).isEmpty());
    EXPECT_EQ(cap.text(), "cell2datm: ERROR input empty cell\n");
}

TEST(Datm2Cell, ColumnsAsRowsAndNotTheInverseOfCell2Datm) {
    const Value c = datm2cell(Value::matrix(3, 2, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(c.rows(), 1u);
    ASSERT_EQ(c.numel(), 2u);
    EXPECT_EQ(c.cellAt(1).rows(), 1u);
    expectNumbers(c.cellAt(0), {1, 2, 3});
    expectNumbers(c.cellAt(1), {4, 5, 6});

    const Value back =
        datm2cell(cell2datm(Value::cellRow({Value::row({1, 2, 3}), Value::row({4, 5, 6})})));
    ASSERT_EQ(back.numel(), 3u);
    expectNumbers(back.cellAt(2), {3, 6});
}

TEST(CombineCoordDat, NearestFrameFirstOnTieAndFramePositionRemoved) {
    // Data frames 10, 15 (halfway between 10 and 20), 26, 100 against coordinate frames that are
    // unsorted and hold a repeated position.
    const Value dat1C = Value::cellRow(
        {Value::row({10, 15, 26, 100}), Value::row({1, 2, 3, 4}), Value::row({5, 6, 7, 8})});
    const Value coordatC =
        Value::cellRow({Value::row({20, 10, 30, 20, NaN}), Value::row({0.5, 1.5, 2.5, 3.5, 4.5})});
    const CombineCoordDatResult r =
        combine_coord_dat(dat1C, coordatC, Value("POSFRAME,ED_412,ED_443"), Value("POSFRAME PRES"));
    ASSERT_EQ(r.datC.numel(), 2u);
    expectNumbers(r.datC.cellAt(0), {1, 2, 3, 4});
    expectNumbers(r.datC.cellAt(1), {5, 6, 7, 8});
    ASSERT_TRUE(r.CoordC);
    ASSERT_EQ(r.CoordC->rows(), 2u);
    // 15: 10 (index 2) and 20 (index 1) are equally near, the first index wins; 26: nearest 30;
    // 100: 30; the NaN coordinate is never taken.
    expectNumbers(r.CoordC->cellAt(0), {10, 20, 30, 30});
    expectNumbers(r.CoordC->cellAt(1), {1.5, 0.5, 2.5, 2.5});
}

TEST(CombineCoordDat, TieBetweenRepeatedPositionsTakesTheLowestIndex) {
    // 15 is 5 from 10 (indices 3 and 4) and from 20 (index 2): index 2 is first.
    const Value coordatC =
        Value::cellRow({Value::row({0, 20, 10, 10}), Value::row({100, 101, 102, 103})});
    const CombineCoordDatResult r =
        combine_coord_dat(Value::cellRow({Value::row({15, 11, 9})}), coordatC, Value("POSFRAME"),
                          Value("POSFRAME,P"));
    ASSERT_TRUE(r.CoordC);
    expectNumbers(r.CoordC->cellAt(1), {101, 102, 102});
}

TEST(CombineCoordDat, FramePositionFieldRule) {
    const Value dat1C = Value::cellRow({Value::row({1}), Value::row({2}), Value::row({3})});
    const Value coordatC = Value::cellRow({Value::row({2}), Value::row({9})});
    struct Case {
        const char* names;
        double firstKept;  // the value of datC's first element
    };
    // "POS" and "FRAME" are inside "POSFRAME", "POSFRAME_A" contains it; the first such field
    // wins, and "X" is neither.
    for (const Case& c :
         {Case{"X,POS,POSFRAME", 1}, Case{"POSFRAME_A\tB C", 2}, Case{"X\nFRAME,POSFRAME", 1}}) {
        const CombineCoordDatResult r =
            combine_coord_dat(dat1C, coordatC, Value(c.names), Value("POSFRAME,PRES"));
        ASSERT_EQ(r.datC.numel(), 2u) << c.names;
        EXPECT_EQ(r.datC.cellAt(0).scalarValue(), c.firstKept) << c.names;
    }
    // The coordinate list's frame positions come back as its first coordinate.
    const CombineCoordDatResult r =
        combine_coord_dat(dat1C, coordatC, Value("POSFRAME,A,B"), Value("POSFRAME,PRES"));
    expectNumbers(r.CoordC->cellAt(0), {2});
    // Without a frame-position field in either list nothing but datC is set.
    for (const auto& [e1, e2] :
         {std::pair{"X,Y,Z", "POSFRAME,PRES"}, std::pair{"POSFRAME,B,C", "T,PRES"}}) {
        const CombineCoordDatResult none = combine_coord_dat(dat1C, coordatC, Value(e1), Value(e2));
        EXPECT_FALSE(none.CoordC);
        EXPECT_TRUE(none.datC.equals(dat1C));
    }
}

TEST(DeglitchDat, WorkedExamples) {
    struct Case {
        std::vector<double> in, out;
    };
    const Case cases[] = {
        {{0, 0, 0, 5, 0, 0}, {0, 0, NaN, NaN, 0, 0}},  // spike in a flat run
        {{1, 1, 1, 1, 9}, {1, 1, 1, NaN, 9}},          // spike at the end is kept
        {{9, 1, 1, 1}, {NaN, 1, 1, 1}},                // spike at the start
        {{1, 2, 3, 4}, {1, 2, 3, 4}},                  // steady ramp
        {{0, 1, 2, 13}, {0, 1, 2, 13}},                // exactly eleven times the median step
        {{0, 1, 2, 13.001}, {0, 1, NaN, 13.001}},      // just above it
        {{5}, {5}},
        {{}, {}},
        {{NaN, 1, NaN}, {NaN, 1, NaN}},  // every difference NaN
        {{1, 2, NaN, 3, 4, 40}, {1, 2, NaN, 3, NaN, 40}},
    };
    for (const Case& c : cases) expectNumbers(deglitch_dat(Value::row(c.in)), c.out);
}

TEST(DeglitchDatm, TreatsColumnsOnlyFromTenColumnsOn) {
    // Column c holds the spike example shifted by c: each is deglitched on its own.
    std::vector<double> spiky;
    for (std::size_t col = 0; col < 10; ++col)
        for (double v : {0.0, 0.0, 0.0, 5.0, 0.0, 0.0})
            spiky.push_back(v + static_cast<double>(col));
    const Value nine = Value::matrix(6, 9, {spiky.begin(), spiky.begin() + 54});
    EXPECT_TRUE(deglitch_datm(nine).equals(nine));

    const Value out = deglitch_datm(Value::matrix(6, 10, spiky));
    ASSERT_EQ(out.rows(), 6u);
    ASSERT_EQ(out.cols(), 10u);
    for (std::size_t col = 0; col < 10; ++col) {
        const double c = static_cast<double>(col);
        std::vector<std::size_t> idx;
        for (std::size_t r = 0; r < 6; ++r) idx.push_back(col * 6 + r);
        expectNumbers(out.elements(idx), {c, c, NaN, NaN, c, c});
    }
}

struct TareGlobals : ::testing::Test {
    void SetUp() override {
        platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
        platform::runtime::setGlobal("PRESS_TARE", Value("In Water"));
        platform::runtime::setGlobal("Sensor", Value());
    }
    void TearDown() override {
        for (const char* g : {"GUI_ENABLE", "PRESS_TARE", "Sensor"})
            platform::runtime::setGlobal(g, Value());
    }
    static Value sensors(const std::vector<std::pair<std::string, double>>& list) {
        Value s = Value::structArray(1, 0, {"name", "distancePressure"});
        for (std::size_t k = 0; k < list.size(); ++k)
            s.setStructElement(k, Value::record({{"name", Value(list[k].first)},
                                                 {"distancePressure", Value(list[k].second)}}));
        return s;
    }
};

TEST_F(TareGlobals, WorkedExamples) {
    const Value pres = Value::row({0.8, 0.3, 12.5});
    EXPECT_DOUBLE_EQ(pressure_tare_check(0, pres), 0.3);

    platform::runtime::setGlobal("PRESS_TARE", Value("on deck"));
    platform::runtime::setGlobal("Sensor", sensors({{"LU", 0.9}, {"ED", 0.25}, {"ed", 0.7}}));
    EXPECT_DOUBLE_EQ(pressure_tare_check(0, pres), 0.3 + 0.25);

    // A recorded tare is kept and asks nothing, also with windows enabled.
    platform::runtime::setGlobal("Sensor", sensors({{"LU", 0.9}}));
    platform::runtime::setGlobal("GUI_ENABLE", Value(1.0));
    EXPECT_DOUBLE_EQ(pressure_tare_check(1.2, pres), 1.2);
}

// With windows the user confirms or corrects the lowest pressure in the pressure-tare dialog.
struct TareDialog : TareGlobals {
    void SetUp() override {
        TareGlobals::SetUp();
        platform::graphics::startGraphics();
        platform::graphics::scriptedUser().clear();
        platform::graphics::setLayoutSearchPath(
            {std::filesystem::path(KELVARA_SOURCE_DIR) / "kelvara" / "layouts"});
        platform::runtime::setGlobal("GUI_ENABLE", Value(1.0));
    }
    void TearDown() override {
        platform::graphics::scriptedUser().clear();
        platform::graphics::stopGraphics();
        TareGlobals::TearDown();
    }
    static std::string shown() {
        const auto box =
            platform::graphics::findall(platform::graphics::kRoot, {{"Tag", Value("PresTare")}});
        return box.empty() ? "no dialog" : platform::graphics::get(box[0], "String").text();
    }
};

TEST_F(TareDialog, TheAnswerTravelsThroughTheTextAndTheDialogIsGone) {
    namespace pg = platform::graphics;
    struct Case {
        const char* name;
        const char* deck;
        std::function<void()> user;
        double tare;
    };
    const Value pres = Value::row({0.8, 0.123456789, 12.5});
    const std::vector<Case> cases = {
        // OK without editing returns the number of the text shown, not the unrounded minimum.
        {"untouched", "In Water", [] { pg::scriptedUser().press("OK"); }, 0.12346},
        {"typed", "In Water",
         [] {
             pg::scriptedUser()
                 .type("PresTare", "abc")
                 .press("OK")
                 .type("PresTare", "0.42")
                 .press("OK");
         },
         0.42},
        {"typed, on deck", "On Deck",
         [] { pg::scriptedUser().type("PresTare", "0.42").press("OK"); }, 0.42 + 0.25},
        // Closing the dialog keeps the proposal, the lowest pressure as batch runs take it,
        // instead of failing the stage.
        {"closed", "In Water", [] { pg::scriptedUser().closeWindow("PresTare"); }, 0.123456789},
        {"left unanswered", "In Water", [] {}, 0.123456789},
    };
    platform::runtime::setGlobal("Sensor", sensors({{"ED", 0.25}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::runtime::setGlobal("PRESS_TARE", Value(c.deck));
        std::string proposed;
        pg::scriptedUser().then([&] { proposed = shown(); });
        c.user();
        CapturePrint cap;
        const double tare = pressure_tare_check(0, pres);
        EXPECT_EQ(proposed, "0.12346");
        EXPECT_DOUBLE_EQ(tare, c.tare);
        EXPECT_EQ(cap.text(), "");
        EXPECT_EQ(pg::scriptedUser().pending(), 0u);
        EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    }
}

TEST(SyncronizeTimer, ReportsOnlyAMissingPressureTimetagAndChangesNothing) {
    const Value DatC = Value::cellRow({Value::cellRow({Value::row({1, 2})})});
    const Value coord = Value::cellRow({Value::row({3, 4})});
    struct Case {
        std::vector<double> timetagInstr, presInstr;
        bool printed;
    };
    for (const Case& c :
         {Case{{2, 3}, {3}, false}, Case{{2}, {3}, true}, Case{{3}, {5, 3}, true}}) {
        CapturePrint cap;
        const SyncronizeTimerResult r = syncronize_timer(
            coord, Value(), Value(), DatC, Value(), Value(), Value::row(c.timetagInstr), Value(),
            Value(), Value(), Value(), Value::row(c.presInstr));
        EXPECT_EQ(cap.text(),
                  c.printed ? "syncronize_timer: EROR, missing pressure timetag2\n" : "");
        EXPECT_TRUE(r.DatC.equals(DatC));
        EXPECT_TRUE(r.coord_datC.equals(coord));
        EXPECT_EQ(r.syncro_flag, -1);
    }
    EXPECT_THROW(syncronize_timer(coord, Value(), Value(), DatC, Value(), Value(), Value::row({1}),
                                  Value(), Value(), Value(), Value(), Value()),
                 platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
