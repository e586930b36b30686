/*
 * Checks how time and date tags are built and filtered. Tags are built either from timer readings,
 * starting at the first logged tag or at a stamp stored in the level file, or from a record count
 * and a sampling rate, starting at that stamp. Filtering then drops records with missing or
 * non-increasing tags and reports their positions. Time tags read as HHMMSSmmm and date tags as
 * year and day of year, so many cases turn on midnight and the year end. The fixture writes small
 * level files for the tests that need a stamp, and the last test checks argument counts through
 * calls by name.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/editing/createtimedatarate.h"
#include "kelvara/editing/createtimedatatimer.h"
#include "kelvara/editing/filtertimedata.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace {

using platform::runtime::Value;
namespace fs = std::filesystem;
namespace h4 = kelvara::hdf4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> valuesOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

// A level file in a fresh folder carrying the given file attributes.
class TimeBaseTest : public ::testing::Test {
  protected:
    // The folder name includes the test's name, so tests of this fixture do not share files.
    // Removing it first clears what an interrupted run may have left, since TearDown would not
    // have run then.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelvara_timebase_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The file name is fixed, so a second call within a test takes the place of the first file. A
    // test must be finished with one stamp before it asks for the next.
    std::string levelFile(const std::vector<std::pair<std::string, Value>>& attributes) {
        const fs::path path = dir_ / "cast_L2.hdf";
        auto file = h4::File::create(path);
        EXPECT_TRUE(file.ok());
        EXPECT_TRUE(file->setFileAttributes(attributes).ok());
        EXPECT_TRUE(file->commit().ok());
        return path.string();
    }
    std::string stampFile(const std::string& stamp) {
        return levelFile({{"PROCESSING_LEVEL", Value("2")}, {"TIME-STAMP", Value(stamp)}});
    }

    fs::path dir_;
};

TEST_F(TimeBaseTest, TimerTagsFollowTheTimerFromTheFirstLoggedTag) {
    // Logged tags after the first disagree with the timer and are replaced; no file is opened.
    const auto r = kelvara::createtimedatatimer("", Value::column({5, 6.5, 8, 7, 8.25}),
                                                Value::column({120000000, 999, 999, 999, 999}),
                                                Value::column({2026350, 1, 1, 1, 1}));
    EXPECT_EQ(valuesOf(r.dataTimetag2),
              (std::vector<double>{120000000, 120001500, 120003000, 120002000, 120003250}));
    EXPECT_EQ(valuesOf(r.dataDatetag), std::vector<double>(5, 2026350));
}

// From 23:59:59.500 on day 365, a quarter second stays in the day, while a full second gives
// 00:00:00.500, written as 500, on day 1 of 2027. One logged tag is enough for three readings,
// since only the first is used.
TEST_F(TimeBaseTest, TimerTagsCrossMidnightAndTheYearEnd) {
    const auto r = kelvara::createtimedatatimer(
        "", Value::column({0, 0.25, 1}), Value::column({235959500}), Value::column({2026365}));
    EXPECT_EQ(valuesOf(r.dataTimetag2), (std::vector<double>{235959500, 235959750, 500}));
    EXPECT_EQ(valuesOf(r.dataDatetag), (std::vector<double>{2026365, 2026365, 2027001}));
}

// The last reading, 3, is valid, yet its tag is NaN too: once a reading is missing, the time after
// it is no longer known. With no readings the result is empty even though a start tag was given.
TEST_F(TimeBaseTest, NaNTimerReadingCarriesIntoEveryLaterRecordAndNoReadingsGiveNoTags) {
    const auto r = kelvara::createtimedatatimer(
        "", Value::column({0, 1, kNaN, 3}), Value::column({120000000}), Value::column({2026350}));
    const auto time = valuesOf(r.dataTimetag2);
    ASSERT_EQ(time.size(), 4u);
    EXPECT_EQ(time[1], 120001000);
    EXPECT_TRUE(std::isnan(time[2]) && std::isnan(time[3]));
    const auto none = kelvara::createtimedatatimer(
        "", Value::zeros(0, 1), Value::column({120000000}), Value::column({2026350}));
    EXPECT_TRUE(none.dataTimetag2.isEmpty() && none.dataDatetag.isEmpty());
}

TEST_F(TimeBaseTest, TimerStartsAtTheFileStampWhenEitherLoggedColumnIsEmpty) {
    // The stamp takes the first 24 characters, and the text after the year is ignored. December 16
    // is day 334 + 16 = 350, and 09:06:17 becomes 90617000, without a leading zero because tags
    // are numbers.
    const std::string file = stampFile("Wed Dec 16 09:06:17 2026 logger 3");
    // A start needs both time and date, so one logged column without the other is disregarded and
    // the stamp is used. The first reading, 3, maps to the stamp itself, not to three seconds
    // after it.
    for (const auto& [timetag2, datetag] :
         {std::pair{Value(), Value()}, std::pair{Value::column({1}), Value()},
          std::pair{Value(), Value::column({1})}}) {
        const auto r = kelvara::createtimedatatimer(file, Value::column({3, 4}), timetag2, datetag);
        EXPECT_EQ(valuesOf(r.dataTimetag2), (std::vector<double>{90617000, 90618000}));
        EXPECT_EQ(valuesOf(r.dataDatetag), (std::vector<double>{2026350, 2026350}));
    }
    // A single reading is the start time itself.
    const auto one = kelvara::createtimedatatimer(file, Value(42.0), Value(), Value());
    EXPECT_EQ(valuesOf(one.dataTimetag2), std::vector<double>{90617000});
}

// An attribute whose name merely starts with TIME-STAMP is accepted. February 2 is day 31 + 2 =
// 33, and the second reading falls on midnight, giving time tag 0 on day 34.
TEST_F(TimeBaseTest, StampAttributeIsMatchedOnTheBeginningOfItsName) {
    const std::string file = levelFile({{"TIME-STAMP LOGGER", Value("Mon Feb 02 23:59:59 2026")}});
    const auto r = kelvara::createtimedatatimer(file, Value::column({0, 1}), Value(), Value());
    EXPECT_EQ(valuesOf(r.dataTimetag2), (std::vector<double>{235959000, 0}));
    EXPECT_EQ(valuesOf(r.dataDatetag), (std::vector<double>{2026033, 2026034}));
}

TEST_F(TimeBaseTest, UnusableStampsAreErrorsNamingFileAndAttribute) {
    struct Case {
        std::vector<std::pair<std::string, Value>> attributes;
        std::string says;
    };
    // The cases cover a stamp that is absent, too short, with an unknown month, with a day that is
    // not a number, and not text at all. Each has its own reason in the message, so a user can
    // tell them apart.
    const std::vector<Case> cases = {
        {{{"PROCESSING_LEVEL", Value("2")}}, "no such attribute"},
        {{{"TIME-STAMP", Value("Wed Dec 16 09:06:17")}}, "shorter than 24"},
        {{{"TIME-STAMP", Value("Wed Dex 16 09:06:17 2026")}}, "unknown month \"Dex\""},
        {{{"TIME-STAMP", Value("Wed Dec 1x 09:06:17 2026")}}, "not a date"},
        {{{"TIME-STAMP", Value(7.0)}}, "empty or not text"},
    };
    for (const auto& c : cases) {
        const std::string file = levelFile(c.attributes);
        // Both ways of building tags read the stamp, so each must report the same fault. The timer
        // variant gets empty logged columns, because with logged tags it would not need the file.
        for (int rate = 0; rate < 2; ++rate) {
            try {
                if (rate)
                    (void)kelvara::createtimedatarate(file, 3, 1);
                else
                    (void)kelvara::createtimedatatimer(file, Value::column({0, 1}), Value(),
                                                       Value());
                ADD_FAILURE() << "no error for " << c.says;
            } catch (const platform::runtime::RuntimeError& e) {
                // The message must name the file, the attribute and the reason; the rest of its
                // wording is left open.
                EXPECT_NE(e.message().find(file), std::string::npos) << e.message();
                EXPECT_NE(e.message().find("\"TIME-STAMP\""), std::string::npos) << e.message();
                EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
            }
        }
        fs::remove(file);
    }
    EXPECT_THROW((void)kelvara::createtimedatarate((dir_ / "none.hdf").string(), 3, 1),
                 platform::runtime::RuntimeError);
}

// The arguments are the file, the number of records and the records per second. The first record
// lies on the stamp itself, and zero records give empty tags.
TEST_F(TimeBaseTest, RateTagsStepByTheSamplingInterval) {
    const std::string file = stampFile("Wed Dec 16 09:06:17 2026");
    auto r = kelvara::createtimedatarate(file, 3, 1);
    EXPECT_EQ(valuesOf(r.dataTimetag2), (std::vector<double>{90617000, 90618000, 90619000}));
    // Six records a second are 166.67 ms apart. The tags 167, 333 and 500 are each rounded from
    // the exact time; adding up a step rounded to 167 would give 334 and 501 and drift further
    // with each record.
    r = kelvara::createtimedatarate(file, 4, 6);
    EXPECT_EQ(valuesOf(r.dataTimetag2),
              (std::vector<double>{90617000, 90617167, 90617333, 90617500}));
    r = kelvara::createtimedatarate(file, 1, 6);
    EXPECT_EQ(valuesOf(r.dataTimetag2), std::vector<double>{90617000});
    EXPECT_EQ(valuesOf(r.dataDatetag), std::vector<double>{2026350});
    r = kelvara::createtimedatarate(file, 0, 6);
    EXPECT_TRUE(r.dataTimetag2.isEmpty());

    // Replaces the earlier stamp file, which is no longer needed. The second record lands exactly
    // on midnight, so its time tag is 0 and its date is already the first day of 2027.
    const std::string late = stampFile("Thu Dec 31 23:59:59 2026");
    r = kelvara::createtimedatarate(late, 3, 1);
    EXPECT_EQ(valuesOf(r.dataTimetag2), (std::vector<double>{235959000, 0, 1000}));
    EXPECT_EQ(valuesOf(r.dataDatetag), (std::vector<double>{2026365, 2027001, 2027001}));
}

// Each case runs from columns, from rows and with serial dates supplied, and the three must agree.
// The index lists the removed positions, counted from 1, in ascending order.
TEST(FilterTimeData, RemovesNaNAndOutOfOrderRecordsInOnePass) {
    struct Case {
        std::vector<double> seconds;  // NaN marks a missing time tag
        std::vector<double> dateNaN;  // positions (from 1) whose date tag is missing
        std::vector<double> kept, index;
    };
    // A repeated time counts as out of order, so 1, 2, 2, 2, 3 loses positions 3 and 4. In 1, 2,
    // 5, 3, 4, 6 only the 3 goes: 4 is later than the 3 before it and stays, though it is earlier
    // than the kept 5. The kept tags can therefore still step backwards.
    const std::vector<Case> cases = {
        {{1, 2, 3}, {}, {1, 2, 3}, {}},
        {{1, 2, 2, 2, 3}, {}, {1, 2, 3}, {3, 4}},
        {{1, 2, 5, 3, 4, 6}, {}, {1, 2, 5, 4, 6}, {4}},
        {{1, kNaN, 3, 4, 5, 4.5, 7, 8, 9}, {9}, {1, 3, 4, 5, 7, 8}, {2, 6, 9}},
        {{1, 2, 3}, {2}, {1, 3}, {2}},
        {{kNaN, kNaN}, {}, {}, {1, 2}},
        {{5}, {}, {5}, {}},
        {{}, {}, {}, {}},
        // Each record is judged against the one before it, kept or not.
        {{3, 1, 2}, {}, {3, 2}, {2}},
    };
    for (const auto& c : cases) {
        std::vector<double> time, date(c.seconds.size(), 2026350);
        // Seconds become tags after 12:00:00.000, so 4.5 gives 120004500. The cases stay below one
        // minute, where this plain sum is a valid tag; 60 would need a carry into the minutes.
        for (double s : c.seconds) time.push_back(std::isnan(s) ? kNaN : 120000000 + s * 1000);
        for (double p : c.dateNaN) date[static_cast<std::size_t>(p) - 1] = kNaN;
        const auto r = kelvara::filtertimedata(Value::column(time), Value::column(date));
        std::vector<double> keptSeconds;
        for (double t : valuesOf(r.dataTimetag2)) keptSeconds.push_back((t - 120000000) / 1000);
        EXPECT_EQ(keptSeconds, c.kept);
        EXPECT_EQ(valuesOf(r.dataDatetag), std::vector<double>(c.kept.size(), 2026350));
        EXPECT_EQ(valuesOf(r.index), c.index);
        // Comparing values alone would not notice a row, so the n by 1 shape is checked as well.
        // Empty results are left out here.
        if (!c.kept.empty()) {
            EXPECT_EQ(r.dataTimetag2.dims(), (std::vector<std::size_t>{c.kept.size(), 1}));
            EXPECT_EQ(r.dataDatetag.dims(), (std::vector<std::size_t>{c.kept.size(), 1}));
        }
        // Tags given as rows come back as the same columns.
        const auto fromRows = kelvara::filtertimedata(Value::row(time), Value::row(date));
        EXPECT_TRUE(fromRows.dataTimetag2.equals(r.dataTimetag2));
        EXPECT_TRUE(fromRows.dataDatetag.equals(r.dataDatetag));
        EXPECT_TRUE(fromRows.index.equals(r.index));
        // Every kept record comes with its serial date, the doubles generateserialdate gives.
        const Value serial = kelvara::generateserialdate(r.dataTimetag2, r.dataDatetag);
        // The size is asserted first because the loop indexes serialDate up to the kept count.
        // Comparing the bits then demands identical doubles, with no tolerance for a slightly
        // different calculation.
        ASSERT_EQ(r.serialDate.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r.serialDate[i]),
                      std::bit_cast<std::uint64_t>(serial.number(i)));
        // Tags whose serial dates are known already are filtered alike.
        const Value all = kelvara::generateserialdate(Value::column(time), Value::column(date));
        const auto known =
            kelvara::filtertimedata(Value::column(time), Value::column(date), all.numbers());
        EXPECT_TRUE(known.dataTimetag2.equals(r.dataTimetag2));
        EXPECT_TRUE(known.dataDatetag.equals(r.dataDatetag));
        EXPECT_TRUE(known.index.equals(r.index));
        EXPECT_EQ(known.serialDate, r.serialDate);
    }
    // No tags as an empty column give what no tags at all give.
    const auto none = kelvara::filtertimedata(Value(), Value());
    const auto noneInColumns = kelvara::filtertimedata(Value::zeros(0, 1), Value::zeros(0, 1));
    EXPECT_TRUE(noneInColumns.dataTimetag2.equals(none.dataTimetag2));
    EXPECT_TRUE(noneInColumns.dataDatetag.equals(none.dataDatetag));
    // Across midnight the date decides the order.
    const auto r = kelvara::filtertimedata(Value::column({235959000, 1000}),
                                           Value::column({2026365, 2027001}));
    EXPECT_TRUE(r.index.isEmpty());
}

TEST(TimeBaseEntries, ArgumentChecksGiveTheDeclaredCounts) {
    using platform::runtime::feval;
    struct Case {
        const char* name;
        int nin, nout;
    };
    // Each entry gives the declared inputs and outputs, and both limits are exceeded by one in
    // turn.
    for (const auto& c : {Case{"createtimedatatimer", 4, 2}, Case{"createtimedatarate", 3, 2},
                          Case{"filtertimedata", 2, 3}}) {
        const std::string head = std::string("Run-time Error: File: ") + c.name +
                                 " Line: 1 Column: 1 The function \"" + c.name +
                                 "\" was called with more than the declared number of ";
        try {
            (void)feval(c.name, 1, platform::runtime::Args(c.nin + 1, Value(1.0)));
            ADD_FAILURE() << c.name;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), head + "inputs (" + std::to_string(c.nin) + ").");
        }
        // The number of inputs is correct this time, so the error can only concern the one output
        // too many.
        try {
            (void)feval(c.name, c.nout + 1, platform::runtime::Args(c.nin, Value(1.0)));
            ADD_FAILURE() << c.name;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), head + "outputs (" + std::to_string(c.nout) + ").");
        }
    }
}

}  // namespace
