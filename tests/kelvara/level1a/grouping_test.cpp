#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "level1a_fixture.h"
#include "tables_fixture.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;
using namespace level1a_test;

namespace {

using kelvara::testing::nums;
using kelvara::testing::texts;

class Grouping : public Level1aFolder {
  protected:
    kelvara::GetLevel1aDataResult run(const std::string& bytes,
                                      const kelvara::InstrumentContext& t) {
        write("g.raw", bytes);
        CapturePrint out;
        const auto r = kelvara::master_level1_level1a("g.raw", folder(), t);
        console = out.text();
        EXPECT_FALSE(r.error) << console;
        CapturePrint quiet;
        return kelvara::get_level1a_data(folder() + "/", "g_L1a.hdf");
    }
    std::string console;
};

TEST_F(Grouping, ChannelsClassesAndFieldAttributes) {
    const Def d{"G.cal",
                "Reference",
                "GGGG",
                {"INSTRUMENT", "ES", "ES", "ES", "LBL", "LBL", "NUM"},
                {"4", "1", "1", "1", "2", "2", "3"},
                {"AS", "BU", "BU", "BU", "AS", "AS", "AI"},
                {},
                {"GGGG", "443", "443", "490", "a", "b", "N"},
                {"NONE", " none ", "polyu", "OPTIC2", "NONE", "NONE", "POLYU"},
                {"0", "2", "2", "2.5", "0", "0", "1"},
                {{}, {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, {{5}, {6}}, {}, {}, {{0, 1}}}};
    const std::string frames = std::string("GGGG\x01\x02\x03") + "xy" + "zz" + "1.5" +
                               std::string("GGGG\x04\x05\x06") + "XY" + "ZZ" + "abc" +
                               std::string("GGGG\x07\x08\x09") + "pq" + "rr" + " 7 ";
    const auto l = run(frames, tables({d}));
    ASSERT_EQ(l.SensorC.numel(), 1u);
    // INSTRUMENT is a status value; the two LBL fields are one text sensor with fit NONE, so
    // its vdata has no field and is not in the vgroup.
    EXPECT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"ES", "NUM", "POSFRAME"}));
    // The first 443 has fit NONE: only the second of the numbered pair is written.
    EXPECT_EQ(l.ExtC.cellAt(0).cellAt(0).text(), "2_443,490");
    const Value& es = l.DatC.cellAt(0).cellAt(0);
    EXPECT_TRUE(es.cellAt(0).equals(Value::row({2, 5, 8})));
    EXPECT_TRUE(es.cellAt(1).equals(Value::row({3, 6, 9})));
    const Value& num = l.DatC.cellAt(0).cellAt(1).cellAt(0);
    EXPECT_EQ(num.number(0), 1.5);
    EXPECT_TRUE(std::isnan(num.number(1)));
    EXPECT_EQ(num.number(2), 7);
    // polyu keeps its letter case; a gain count of 2.5 brings the rows "1" and "2".
    EXPECT_EQ(texts(l.PolyTypeC.cellAt(0).cellAt(0)), (Texts{"polyu", "OPTIC2"}));
    EXPECT_TRUE(l.GainsC.cellAt(0).cellAt(0).cellAt(1).equals(Value(2.5)));
    EXPECT_TRUE(texts(l.ASensorC.cellAt(0)).front() == "INSTRUMENT");
    EXPECT_EQ(texts(l.ADatC.cellAt(0)).front(), "GGGG");
}

TEST_F(Grouping, TimerFromTheStampsAndPosframeAlone) {
    const Def stamped{"S.cal",    "Reference",  "SSSS", {"INSTRUMENT", "V"},
                      {"4", "1"}, {"AS", "BU"}, {}};
    const Def bare{"H.cal",      "Profiler", "HHHH", {"INSTRUMENT", "SPARE"}, {"4", "1"},
                   {"AS", "BU"}, {},         {},     {"NONE", "NONE"}};
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    // 31 December 23:59:59.750, then 1 January 00:00:00.250.
    const std::string frames = "SSSS\x01" + be(2007365, 3) + be(235959750, 4) + "HHHH\x02" +
                               be(2007365, 3) + be(235959750, 4) + "SSSS\x03" + be(2008001, 3) +
                               be(250, 4);
    const auto l = run(h + frames, tables({stamped, bare}));
    ASSERT_EQ(l.SensorC.numel(), 2u) << console;
    EXPECT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"V", "DATETAG", "TIMETAG2", "TIMER", "POSFRAME"}));
    const Value& timer = l.DatC.cellAt(0).cellAt(3).cellAt(0);
    EXPECT_EQ(timer.number(0), 0);
    EXPECT_NEAR(timer.number(1), 0.5, 1e-6) << "monotonic across New Year";
    // Nothing of the second instrument is kept but its frame numbers.
    EXPECT_EQ(texts(l.SensorC.cellAt(1)), (Texts{"DATETAG", "TIMETAG2", "TIMER", "POSFRAME"}));
    EXPECT_TRUE(l.PosFrameC.cellAt(0).equals(Value::row({1, 3})));
    EXPECT_TRUE(l.PosFrameC.cellAt(1).equals(Value::row({2})));
}

// A message instrument whose frames carry no stamps, in a file whose header declares them: the
// next frame's bytes are read as its stamps. Those are no date or time and become NaN, with the
// TIMER made from them; its one stamped frame and the stamped instrument keep theirs.
TEST_F(Grouping, StampsThatAreNoDateOrTimeBecomeNaNWithOneLinePerInstrument) {
    const Def stamped{"S.cal",    "Reference",  "SSSS", {"INSTRUMENT", "V"},
                      {"4", "1"}, {"AS", "BU"}, {}};
    const Def text{"T.tdf",         "Meter",
                   "$XX",           {"$XX", "A", "Terminator"},
                   {"3", "1", "2"}, {"AS", "AF", "AS"},
                   {"", "','", ""}};
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    const std::string stamp = be(2008067, 3) + be(140533250, 4);
    // The last two text frames have no stamps: the bytes after each are read as its stamps.
    const std::string frames = "SSSS\x01" + stamp + "$XX,1.5\r\n" + stamp + "$XX,2.5\r\n" +
                               "$XX,3.5\r\n" + "SSSS\x02" + be(2008067, 3) + be(140534250, 4);
    const auto l = run(h + frames, tables({stamped, text}));
    ASSERT_EQ(l.SensorC.numel(), 2u) << console;

    const auto column = [&](std::size_t instrument, const char* name) {
        const auto names = texts(l.SensorC.cellAt(instrument));
        const auto at = std::find(names.begin(), names.end(), name) - names.begin();
        return l.DatC.cellAt(instrument).cellAt(static_cast<std::size_t>(at)).cellAt(0);
    };
    const Value date = column(1, "DATETAG"), time = column(1, "TIMETAG2"),
                timer = column(1, "TIMER");
    ASSERT_EQ(date.numel(), 3u) << console;
    EXPECT_EQ(date.number(0), 2008067);
    EXPECT_EQ(time.number(0), 140533250);
    EXPECT_EQ(timer.number(0), 0);
    for (std::size_t r : {1, 2}) {
        EXPECT_TRUE(std::isnan(date.number(r))) << r;
        EXPECT_TRUE(std::isnan(time.number(r))) << r;
        EXPECT_TRUE(std::isnan(timer.number(r))) << r;
    }
    // The stamped instrument is decoded as before.
    const Value stampedDates = column(0, "DATETAG");
    EXPECT_EQ(nums(stampedDates), (std::vector<double>{2008067, 2008067}))
        << stampedDates.className();
    EXPECT_NEAR(column(0, "TIMER").number(1), 1.0, 1e-9);

    const std::string line =
        "master_level1_level1a: WARNING: 2 of 3 date and time stamps of instrument 2 (T.tdf) are "
        "no valid date or time and are set to NaN";
    EXPECT_NE(console.find(line), std::string::npos) << console;
    EXPECT_EQ(console.find("instrument 1"), std::string::npos) << console;
}

// A binary sensor's channel whose field holds text or nothing cannot be placed frame by frame: it
// becomes NaN with a warning (so the sensor is stored as double); the other channels keep theirs,
// and a text sensor keeps its text.
TEST_F(Grouping, BinaryChannelsWithoutNumbersBecomeNaNWithAWarning) {
    const Def d{"B.cal",
                "Reference",
                "BBBB",
                {"INSTRUMENT", "ES", "ES", "ES", "U", "LBL"},
                {"4", "2", "1", "1", "2", "2"},
                {"AS", "BU", "AS", "XX", "BU", "AS"},
                {},
                {"BBBB", "412", "443", "490", "NONE", "NONE"}};
    const std::string frames = "BBBB" + be(300, 2) + "a" + "z" + be(7, 2) + "pq" + "BBBB" +
                               be(301, 2) + "b" + "z" + be(8, 2) + "rs";
    const auto l = run(frames, tables({d}));
    for (const char* line : {"WARNING: channel 2 of ES (instrument 1) has 2 values for 2 frames",
                             "WARNING: channel 3 of ES (instrument 1) has 0 values for 2 frames"})
        EXPECT_NE(console.find(line), std::string::npos) << console;
    ASSERT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"ES", "U", "LBL", "POSFRAME"}));
    const Value& es = l.DatC.cellAt(0).cellAt(0);
    EXPECT_TRUE(es.cellAt(0).equals(Value::row({300, 301})));
    for (std::size_t c : {1, 2})
        EXPECT_TRUE(std::isnan(es.cellAt(c).number(0)) && std::isnan(es.cellAt(c).number(1)));
    EXPECT_TRUE(l.DatC.cellAt(0).cellAt(1).cellAt(0).equals(Value::row({7, 8})));
    const Value& lbl = l.DatC.cellAt(0).cellAt(2).cellAt(0);
    EXPECT_EQ(lbl.text(), "pqrs") << "one frame per column";
}

// Binary frames whose stamps are no date or time: the stamps and the TIMER made from them are
// NaN in the file, the valid ones keep their values. With a text instrument in the file too, the
// binary stamps are read with its frames, and judged there first.
TEST_F(Grouping, BinaryStampsThatAreNoDateOrTimeBecomeNaN) {
    const Def stamped{"S.cal",    "Reference",  "SSSS", {"INSTRUMENT", "V"},
                      {"4", "1"}, {"AS", "BU"}, {}};
    const Def text{"T.tdf",         "Meter",
                   "$XX",           {"$XX", "A", "Terminator"},
                   {"3", "1", "2"}, {"AS", "AF", "AS"},
                   {"", "','", ""}};
    const std::string h = header("ON", "DATETAG") + header("ON", "TIMETAG2");
    const auto frame = [](std::uint64_t date, std::uint64_t time) {
        return "SSSS\x01" + be(date, 3) + be(time, 4);
    };
    // The second frame's stamps, at the edges of what a date (year * 1000 + day) and a time
    // (hhmmssmmm) may be.
    const struct {
        std::uint64_t date, time;
        bool valid;
    } seconds[] = {
        {2008067, 140534250, true},  {2008999, 140534250, false}, {2008366, 140534250, true},
        {2007366, 140534250, false}, {2000366, 140534250, true},  {1900366, 140534250, false},
        {2008000, 140534250, false}, {1899365, 140534250, false}, {2100001, 140534250, false},
        {2008067, 235959999, true},  {2008067, 236000000, false}, {2008067, 140560000, false},
        {2008067, 140559999, true},  {2008067, 240000000, false},
    };
    for (const bool withText : {false, true})
        for (const auto& second : seconds) {
            SCOPED_TRACE((withText ? "with a text instrument, " : "alone, ") +
                         std::to_string(second.date) + " " + std::to_string(second.time));
            const bool valid = second.valid;
            const std::string textFrame =
                withText ? "$XX,1.5\r\n" + be(2008067, 3) + be(140533500, 4) : "";
            const auto l =
                run(h + frame(2008067, 140533250) + textFrame + frame(second.date, second.time),
                    withText ? tables({stamped, text}) : tables({stamped}));
            const Value& dates = l.DatC.cellAt(0).cellAt(1).cellAt(0);
            const Value& timer = l.DatC.cellAt(0).cellAt(3).cellAt(0);
            ASSERT_EQ(texts(l.SensorC.cellAt(0)),
                      (Texts{"V", "DATETAG", "TIMETAG2", "TIMER", "POSFRAME"}));
            EXPECT_EQ(dates.number(0), 2008067);
            EXPECT_EQ(timer.number(0), 0);
            if (valid) {
                EXPECT_EQ(dates.number(1), static_cast<double>(second.date));
                if (second.date == 2008067 && second.time == 140534250) {
                    EXPECT_EQ(timer.number(1), 1);
                }
                EXPECT_FALSE(std::isnan(timer.number(1)));
                EXPECT_EQ(console.find("WARNING"), std::string::npos) << console;
            } else {
                EXPECT_TRUE(std::isnan(dates.number(1)) && std::isnan(timer.number(1)));
                EXPECT_NE(console.find("1 of 2 date and time stamps of instrument 1 (S.cal)"),
                          std::string::npos)
                    << console;
            }
        }
}

TEST_F(Grouping, NothingGroupedGivesPosframeOnly) {
    const Def bare{"H.cal",      "Profiler", "HHHH", {"INSTRUMENT", "SPARE"}, {"4", "1"},
                   {"AS", "BU"}, {},         {},     {"NONE", "NONE"}};
    const auto l = run("HHHH\x02HHHH\x03", tables({bare}));
    EXPECT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"POSFRAME"}));
}

TEST_F(Grouping, TextNumbersOfDifferentLengthBecomeNaNWithAWarning) {
    // Two fields of one name; the second is empty in the second frame and so has one row less.
    const Def d{"M.tdf",
                "Meter",
                "$MM",
                {"$MM", "A", "A", "Terminator"},
                {"3", "1", "1", "2"},
                {"AS", "AF", "AF", "AS"},
                {"", "','", "','", ""},
                {"$MM", "x", "y", "NONE"},
                {"NONE", "POLYU", "POLYU", "NONE"}};
    const auto l = run("$MM,1,2\r\n$MM,3,\r\n", tables({d}));
    EXPECT_NE(console.find("master_level1_level1a: WARNING: channel 2 of A"), std::string::npos)
        << console;
    const Value& a = l.DatC.cellAt(0).cellAt(0);
    EXPECT_TRUE(a.cellAt(0).equals(Value::row({1, 3})));
    EXPECT_TRUE(std::isnan(a.cellAt(1).number(0)) && std::isnan(a.cellAt(1).number(1)));
}

TEST_F(Grouping, AnAttributeTheLibraryCannotStoreIsReportedAndEndsTheTablesAttributes) {
    const Def d{"G.cal",
                "Reference",
                "GGGG",
                {"INSTRUMENT", "ES", "ES", "ES"},
                {"4", "1", "1", "1"},
                {"AS", "BU", "BU", "BU"},
                {},
                {"GGGG", "412", "443", "490"}};
    kelvara::InstrumentContext t = tables({d});
    // The second channel's unit is empty: the library stores no empty text.
    Value units = t.UnitsC.cellAt(0);
    units.setCell(2, Value::str(""));
    t.UnitsC.setCell(0, units);
    const std::string frames = std::string("GGGG\x01\x02\x03") + std::string("GGGG\x04\x05\x06");
    const auto l = run(frames, t);
    EXPECT_NE(console.find("set_vdata_fileds: WARNING!!! problem in setting attributes\nUnits\n"),
              std::string::npos)
        << console;
    ASSERT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"ES", "POSFRAME"}));
    // Every channel and record is written all the same.
    const Value& es = l.DatC.cellAt(0).cellAt(0);
    ASSERT_EQ(es.numel(), 3u);
    EXPECT_TRUE(es.cellAt(0).equals(Value::row({1, 4})));
    EXPECT_TRUE(es.cellAt(2).equals(Value::row({3, 6})));
    // The attributes before the empty unit are set, none after it.
    EXPECT_EQ(texts(l.PolyTypeC.cellAt(0).cellAt(0)), (Texts{"COUNT", "COUNT", "<empty>"}));
    EXPECT_EQ(texts(l.UnitsC.cellAt(0).cellAt(0)), (Texts{"'u'", "<empty>", "<empty>"}));
}

TEST_F(Grouping, SensorsWiderThanOneVdataKeepEveryChannel) {
    for (const std::size_t width : {255u, 256u, 300u}) {
        Def d{"W.cal", "Reference", "WWWW",   {"INSTRUMENT"}, {"4"},
              {"AS"},  {},          {"WWWW"}, {"NONE"},       {"0"}};
        std::string frames;
        for (std::size_t c = 0; c < width; ++c) {
            d.sensors.push_back("HS");
            d.bytes.push_back("1");
            d.types.push_back("BU");
            d.ext.push_back(std::to_string(350 + c));
            d.fits.push_back("POLYU");
            d.gains.push_back("0");
        }
        for (int f = 0; f < 2; ++f) {
            frames += "WWWW";
            for (std::size_t c = 0; c < width; ++c)
                frames.push_back(static_cast<char>((c + static_cast<std::size_t>(f)) % 200));
        }
        const auto l = run(frames, tables({d}));
        ASSERT_EQ(texts(l.SensorC.cellAt(0)), (Texts{"HS", "POSFRAME"})) << width;
        const Value& hs = l.DatC.cellAt(0).cellAt(0);
        ASSERT_EQ(hs.numel(), width);
        EXPECT_TRUE(hs.cellAt(width - 1).equals(Value::row(
            {static_cast<double>((width - 1) % 200), static_cast<double>(width % 200)})));
    }
}

}  // namespace
