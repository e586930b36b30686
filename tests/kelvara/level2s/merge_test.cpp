// The merge kernel and the five merge handlers on small hand-made records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/qntnetdkshandler.h"
#include "kelvara/level2s/qntnetecosensorhandler.h"
#include "kelvara/level2s/qntnetgpshandler.h"
#include "kelvara/level2s/qntnetprofilerhandler.h"
#include "kelvara/level2s/qntnetreferencehandler.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace merge_test {

using platform::runtime::Value;
namespace merge = kelvara::merge;
// Serial dates resolve about 10 microseconds, so a value that changes by 1 a second is good to
// about 1e-5 on a grid of serial dates.
constexpr double kPerSecond = 1e-4;
// NaN compares unequal to itself, so an expected NaN in these tests has to be checked with isnan
// and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Day 100 counts 31 + 28 + 31 + 10 in a year without a leap day. The last test writes the same day
// as the date tag 2026100, so the two must change together.
const double kDay = platform::runtime::datenum(2026, 4, 10);  // day 100
// Serial dates count days, so ten hours is 10/24 of one. tagsAt and secondsOf both measure from
// this instant, which is what lets a test write plain seconds on both sides.
const double k10h = kDay + 10.0 / 24;

// Copies the numbers out in storage order, which runs down the columns: element (r, c) of a matrix
// is at c * rows + r. Because the result is a copy, it may be taken from a temporary Value.
std::vector<double> valuesOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

// Both ends are included: range(2, 0.5, 8) has 13 values. Each value is computed from first, so
// rounding does not pile up, and the 1e-9 keeps a last value that rounding pushed slightly over.
// The step must be positive, or the loop does not end; a last below first gives an empty list.
std::vector<double> range(double first, double step, double last) {
    std::vector<double> out;
    for (int k = 0; first + k * step <= last + 1e-9; ++k) out.push_back(first + k * step);
    return out;
}

// Tags of samples taken the given seconds after 10:00:00.
struct Tags {
    // Two columns with one row per sample: the time of day and the date. They describe a sample
    // only as a pair and must be cut or replaced together.
    Value timetag2, datetag;
};
// The seconds become serial dates (86400 to the day), and convertserialdate makes the tags, so the
// records below carry tags in the form the library itself writes.
Tags tagsAt(const std::vector<double>& seconds) {
    std::vector<double> serial;
    for (double s : seconds) serial.push_back(k10h + s / 86400);
    auto t = kelvara::convertserialdate(Value::column(serial));
    return {t.dataTimetag2, t.dataDatetag};
}

// Seconds after 10:00:00 of a tag column pair, to the millisecond.
std::vector<double> secondsOf(const Value& timetag2, const Value& datetag) {
    // Undoes tagsAt: the tags become serial dates again, and the distance from 10:00:00 is rounded
    // to whole milliseconds. The rounding removes the serial dates' error of some microseconds, so
    // whole and half seconds can be compared exactly with range().
    std::vector<double> out;
    for (double serial : merge::serialDates(timetag2, datetag))
        out.push_back(std::round((serial - k10h) * 86400000) / 1000);
    return out;
}

// A matrix whose column c holds f(row, c).
template <class F>
Value matrixOf(std::size_t rows, std::size_t cols, F f) {
    // Filled column by column because Value::matrix takes its numbers in that order; swapping the
    // index to r * cols + c would transpose the data without changing its size.
    std::vector<double> v(rows * cols);
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t r = 0; r < rows; ++r) v[c * rows + r] = f(r, c);
    return Value::matrix(rows, cols, std::move(v));
}

// ---- kernel -------------------------------------------------------------------------------------

TEST(MergeKernel, GridPointsAreComputedFromTheStartAndKeepARoundedEnd) {
    // Half-second steps measured from millisecond tags: 16 steps pass the end by rounding only.
    const Tags depthTags = tagsAt(range(2, 0.5, 20));
    // The interval is measured from the tags and not given as 0.5 s, so it carries their rounding.
    // That is what makes the last grid point fall a hair beyond the end.
    const auto serial = merge::serialDates(depthTags.timetag2, depthTags.datetag);
    const double interval = merge::meanInterval(serial);
    const auto grid = merge::regularGrid(serial.front(), interval, k10h + 10.0 / 86400);
    // From 2 s to 10 s is 8 s, or 16 steps of half a second, hence 17 points. Comparing the last
    // point strictly with the end would leave 16.
    ASSERT_EQ(grid.size(), 17u);
    // Exact equality is intended: a grid built by adding the interval again and again would drift
    // from these products in the last digits.
    for (std::size_t k = 0; k < grid.size(); ++k)
        EXPECT_EQ(grid[k], serial.front() + static_cast<double>(k) * interval);
    // A start past the end, an interval of NaN and one of zero each give an empty grid instead of
    // an endless loop or an error. A start equal to the end is still one point.
    EXPECT_TRUE(merge::regularGrid(2, 1, 1).empty());
    EXPECT_TRUE(merge::regularGrid(1, kNaN, 2).empty());
    EXPECT_TRUE(merge::regularGrid(1, 0, 2).empty());
    EXPECT_EQ(merge::regularGrid(1, 0.5, 1).size(), 1u);
}

TEST(MergeKernel, InterpolatesEveryColumnAndGivesNaNOutsideTheSpan) {
    const std::vector<double> x{1, 2, 4};
    // Stored by columns: the first is 10, 20, 40 and the second is -1, NaN, -4, both sampled at x
    // = 1, 2, 4.
    const Value y = Value::matrix(3, 2, {10, 20, 40, -1, kNaN, -4});
    // The first and last points lie outside the samples, 1 and 4 fall on the end samples, and 1.5
    // and 3 lie midway between neighbours.
    const std::vector<double> at{0.5, 1, 1.5, 3, 4, 4.5};
    const Value r = merge::interpolateRows(x, y, at);
    ASSERT_EQ(r.rows(), 6u);
    ASSERT_EQ(r.cols(), 2u);
    const auto v = valuesOf(r);
    // At 1.5 the first column is halfway from 10 to 20, giving 15; at 3 it is halfway from 20 to
    // 40, giving 30. Values are not held constant beyond the ends.
    const std::vector<double> first{kNaN, 10, 15, 30, 40, kNaN};
    for (std::size_t i = 0; i < 6; ++i) {
        if (std::isnan(first[i]))
            EXPECT_TRUE(std::isnan(v[i])) << i;
        else
            EXPECT_EQ(v[i], first[i]) << i;
    }
    // A NaN sample spoils the intervals beside it only.
    EXPECT_EQ(v[6 + 1], -1);
    // The result has six rows, so the second column starts at index 6. Its rows 2 and 3 are x =
    // 1.5 and x = 3, on either side of the NaN at x = 2; x = 1 and x = 4 hit good samples and keep
    // their values.
    EXPECT_TRUE(std::isnan(v[6 + 2]) && std::isnan(v[6 + 3]));
    EXPECT_EQ(v[6 + 4], -4);
    // One sample answers at its own time only; no grid gives no rows.
    const auto lone = valuesOf(
        merge::interpolateRows(std::vector<double>{3}, Value(7.0), std::vector<double>{3, 3.5}));
    // With a single sample there is no interval to interpolate over, so 3 answers with the sample
    // itself and 3.5 with NaN.
    EXPECT_EQ(lone[0], 7);
    EXPECT_TRUE(std::isnan(lone[1]));
    EXPECT_EQ(merge::interpolateRows(x, y, std::vector<double>{}).rows(), 0u);
}

// Tables carried over the same samples and points by one interpolator come out as each does on
// its own: a matrix, a row, a column, samples out of order, a table refused for its rows first
// (before any point is placed) and the good ones after it.
TEST(MergeKernel, OneInterpolatorServesManyTablesAsEachAlone) {
    // The points cover each kind of place: before the first sample, on a sample, between two, just
    // short of the last, on it, past it, and NaN.
    const std::vector<double> x{1, 3, 2, 4, 6}, at{0.5, 1, 1.5, 2.5, 4, 5.999, 6, 7, kNaN};
    // Every non-empty table has five rows or elements to match x. The NaN in the first table's
    // second column checks that a bad value in one column stays out of the other columns and out
    // of later tables.
    const std::vector<Value> tables = {Value::matrix(5, 2, {1, 3, 2, 4, 6, -1, kNaN, -2, -4, -6}),
                                       Value::row({5, 4, 3, 2, 1}), Value::column({0, 1, 0, 1, 0}),
                                       Value()};
    merge::RowInterpolator shared(x, at);
    // Two rows cannot belong to five samples. The refusal comes first on purpose: the same
    // interpolator must still give right answers in the loop below, so a throw may not leave it
    // half set up.
    EXPECT_THROW(shared(Value::column({1, 2})), platform::runtime::RuntimeError);
    // Shape is compared before values, since a row and a column of the same numbers would look
    // alike in storage order. The empty table only has to come out the same both ways.
    for (const Value& table : tables) {
        const Value together = shared(table), alone = merge::interpolateRows(x, table, at);
        ASSERT_EQ(together.rows(), alone.rows());
        ASSERT_EQ(together.cols(), alone.cols());
        const auto a = valuesOf(together), b = valuesOf(alone);
        // The two results must agree to the last bit, with no tolerance; the second half of the
        // condition accepts a place where both are NaN.
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))) << i;
    }
}

TEST(MergeKernel, InterpolatesOnDistinctSamplesInAnyOrder) {
    // A cast that goes down with the swell: its filtered depths are distinct, not sorted.
    const std::vector<double> depth{1, 3, 2, 4};
    // The first column is ten times the depth and the second is minus the depth, so the expected
    // result can be read off the point: 1.5 gives 15 and -1.5. Its neighbours, depths 1 and 2, are
    // the first and third samples in storage.
    const Value values = Value::matrix(4, 2, {10, 30, 20, 40, -1, -3, -2, -4});
    const auto v =
        valuesOf(merge::interpolateRows(depth, values, std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(v, (std::vector<double>{15, 25, 35, -1.5, -2.5, -3.5}));
    // Strictly falling samples are the other order to cover: 2.5 lies between 3 and 2, whose
    // values 30 and 20 give 25.
    const std::vector<double> falling{4, 3, 2, 1};
    EXPECT_EQ(valuesOf(merge::interpolateRows(falling, Value::column({40, 30, 20, 10}),
                                              std::vector<double>{2.5})),
              std::vector<double>{25});
    // Samples at one time cannot be told apart.
    EXPECT_THROW(merge::interpolateRows(std::vector<double>{1, 2, 1}, Value::column({1, 2, 3}),
                                        std::vector<double>{1.5}),
                 platform::runtime::RuntimeError);
}

TEST(MergeKernel, ChannelListsReadLeftToRight) {
    struct Case {
        const char* list;
        std::vector<double> wavelengths;
    };
    // Commas before a name are skipped, so ",,412,,443" has two channels. Text that is not a
    // number becomes NaN but keeps its place. After the last name, one comma or several leave
    // exactly one NaN channel, which is why "412," counts as two.
    const Case cases[] = {
        {"443.1,412.3", {443.1, 412.3}}, {",,412,,443", {412, 443}}, {" 412 , 490", {412, 490}},
        {"abc,500", {kNaN, 500}},        {"412,", {412, kNaN}},      {"412,,,", {412, kNaN}},
    };
    for (const Case& c : cases) {
        // The size is asserted before the loop because a wrong count would make the loop read past
        // the expected list.
        const auto w = merge::channelWavelengths(c.list);
        ASSERT_EQ(w.size(), c.wavelengths.size()) << c.list;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (std::isnan(c.wavelengths[i]))
                EXPECT_TRUE(std::isnan(w[i])) << c.list;
            else
                EXPECT_EQ(w[i], c.wavelengths[i]) << c.list;
        }
    }
}

TEST(MergeKernel, JoinSortsRadiometerChannelsByWavelength) {
    // One head: the columns and units change places.
    const auto one = merge::joinHeads({Value::matrix(2, 2, {1, 2, 3, 4})}, {Value("443.1,412.3")},
                                      {Value::cellstrRow({"a", "b"})}, true);
    // The names are written anew with two decimals. In storage, 443.1 owns the values 1, 2 and
    // 412.3 owns 3, 4, so after sorting the pair 3, 4 comes first and the units follow their
    // columns.
    EXPECT_EQ(one.fields.text(), "412.30,443.10");
    EXPECT_EQ(valuesOf(one.data), (std::vector<double>{3, 4, 1, 2}));
    EXPECT_EQ(one.units.cellTexts(), (std::vector<std::string>{"b", "a"}));
    // Two heads sharing a wavelength keep both channels, head 1's first.
    const auto two =
        merge::joinHeads({Value::matrix(1, 2, {1, 2}), Value::matrix(1, 2, {3, 4})},
                         {Value("412.0,490.0"), Value("443.0,490.0")},
                         {Value::cellstrRow({"u1", "u2"}), Value::cellstrRow({"v1", "v2"})}, true);
    // The order is 412 (head 1), 443 (head 2), then both 490s. The tie is settled by head order,
    // so the value 2 of head 1 stands before the 4 of head 2; an unstable sort could exchange
    // them.
    EXPECT_EQ(two.fields.text(), "412.00,443.00,490.00,490.00");
    EXPECT_EQ(valuesOf(two.data), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(two.units.cellTexts(), (std::vector<std::string>{"u1", "v1", "u2", "v2"}));
    // Other streams stand side by side, names joined.
    const auto plain =
        merge::joinHeads({Value::column({1}), Value::column({2})}, {Value("TEMP"), Value("COND")},
                         {Value::cellstrRow({"C"}), Value::cellstrRow({"S/m"})}, false);
    // With the last argument false the names are not read as wavelengths, so they keep their text
    // and the columns keep the order of the heads.
    EXPECT_EQ(plain.fields.text(), "TEMP,COND");
    EXPECT_EQ(valuesOf(plain.data), (std::vector<double>{1, 2}));
    // A list naming more channels than there are columns cannot be ordered.
    EXPECT_THROW(merge::joinHeads({Value::matrix(1, 1, {1})}, {Value("412,")},
                                  {Value::cellstrRow({"a"})}, true),
                 platform::runtime::RuntimeError);
    EXPECT_THROW(
        merge::joinHeads({Value::matrix(1, 1, {1})}, {Value("")}, {Value::cellstrRow({"a"})}, true),
        platform::runtime::RuntimeError);
}

TEST(MergeKernel, DeepestSampleIsTheFirstGreatestPastNaN) {
    struct Case {
        std::vector<double> depth;
        std::optional<std::size_t> k;
    };
    // Indices count from zero. Of two equal depths the first wins, NaN is passed over, and a list
    // of nothing but NaN still answers 0. Only an empty list has no answer, so a caller must tell
    // "no sample" from "the first sample".
    const Case cases[] = {
        {{1, 2, 5, 3}, 2}, {{1, 5, 5, 3}, 1},  {{kNaN, 2, kNaN, 1}, 1},
        {{kNaN, kNaN}, 0}, {{}, std::nullopt}, {{9, 1, 2}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(merge::deepestSample(c.depth), c.k);
}

// ---- profiler -----------------------------------------------------------------------------------

// A profiler record as the set-up builds it: ED from two heads with the frames' pressure, T from
// one head without depth.
Value profilerRecord(const std::vector<double>& depth) {
    // The ED samples are one second apart from 10:00:00, as many as there are depths. T has its
    // own eleven samples, so the streams need not be of equal length.
    const std::size_t n = depth.size();
    const Tags tags = tagsAt(range(0, 1, static_cast<double>(n - 1)));
    const Tags tTags = tagsAt(range(0, 1, 10));
    // Each value tells where it came from: in ED, 490 holds r, 412 holds 100 + r and 443 holds 50
    // + r for row r, while T holds 10 plus its second. Fields kept per head are cells with one
    // entry per head; depthED is a single column for both heads. The empty depthT sends T to the
    // ancillary stream, and the empty dataEU is a stream to skip.
    return Value::record(
        {{"dataED", Value::cellRow({matrixOf(n, 2, [](auto r, auto c) { return 100.0 * c + r; }),
                                    matrixOf(n, 1, [](auto r, auto) { return 50.0 + r; })})},
         {"fieldsED", Value::cellRow({Value("490,412"), Value("443")})},
         {"unitsED",
          Value::cellRow({Value::cellstrRow({"u490", "u412"}), Value::cellstrRow({"u443"})})},
         {"rateED", Value::cellRow({Value(1.0), Value(1.0)})},
         {"timetag2ED", Value::cellRow({tags.timetag2, tags.timetag2})},
         {"datetagED", Value::cellRow({tags.datetag, tags.datetag})},
         {"timerED", Value::cellRow({Value(), Value()})},
         {"depthED", Value::column(depth)},
         {"dataT", Value::cellRow({matrixOf(11, 1, [](auto r, auto) { return 10.0 + r; })})},
         {"fieldsT", Value::cellRow({Value("TEMP")})},
         {"unitsT", Value::cellRow({Value::cellstrRow({"C"})})},
         {"rateT", Value::cellRow({Value(1.0)})},
         {"timetag2T", Value::cellRow({tTags.timetag2})},
         {"datetagT", Value::cellRow({tTags.datetag})},
         {"timerT", Value::cellRow({Value()})},
         {"depthT", Value()},
         {"dataEU", Value()}});
}

// The profiler's ancillary stream: every half second from 10:00:02 to 10:00:08, depth 0.1 m per
// second.
Value ancillaryRecord(const char* mode) {
    // Thirteen samples whose depth rises from 0.2 to 0.8 m, so the deepest is the last and a
    // down-cast taken from them covers the whole span. The mode decides whether a handler takes
    // this stream as the profiler's; the tests pass it in different letter cases.
    const std::vector<double> seconds = range(2, 0.5, 8);
    std::vector<double> depth;
    for (double s : seconds) depth.push_back(0.1 * s);
    const Tags tags = tagsAt(seconds);
    return Value::record({{"mode", Value(mode)},
                          {"timetag2", tags.timetag2},
                          {"datetag", tags.datetag},
                          {"depth", Value::column(depth)}});
}

TEST(ProfilerHandler, JoinsTheHeadsAndSplitsTheDownCast) {
    // The greatest depth, 4, is at index 3. The down-cast is therefore the first four samples, and
    // the 3 and 2 after it belong to the way up.
    const Value profiler = profilerRecord({0.5, 1, 2, 4, 3, 2});
    const Value ancillary = ancillaryRecord("profiler");
    const auto r = kelvara::qntnetprofilerhandler(profiler, ancillary, "");
    EXPECT_TRUE(r.Ancillary.equals(ancillary));
    const Value& p = r.Profiler;
    // Once the stream is split, the joined data is dropped and only the down-cast part remains,
    // while depth, names and tags stay available for the full cast.
    EXPECT_FALSE(p.hasField("dataED"));
    EXPECT_EQ(p.field("fieldsED").text(), "412.00,443.00,490.00");
    EXPECT_EQ(p.field("unitsED_downcast").cellTexts(),
              (std::vector<std::string>{"u412", "u443", "u490"}));
    // Down to the deepest sample, the fourth; columns 412 (head 1), 443 (head 2), 490 (head 1).
    const Value& down = p.field("dataED_downcast");
    // Twelve numbers are expected below, four rows by three channels. A fifth row would mean that
    // the split took a sample after the deepest one.
    ASSERT_EQ(down.rows(), 4u);
    EXPECT_EQ(valuesOf(down),
              (std::vector<double>{100, 101, 102, 103, 50, 51, 52, 53, 0, 1, 2, 3}));
    EXPECT_EQ(valuesOf(p.field("depthED_downcast")), (std::vector<double>{0.5, 1, 2, 4}));
    EXPECT_EQ(secondsOf(p.field("timetag2ED_downcast"), p.field("datetagED_downcast")),
              (std::vector<double>{0, 1, 2, 3}));
    // The full depth keeps the samples from the way up, unlike the data.
    EXPECT_EQ(p.field("depthED").numel(), 6u);
    // An empty stream is passed over untouched.
    EXPECT_TRUE(p.field("dataEU").isEmpty());
    EXPECT_FALSE(p.hasField("depthEU_downcast"));
}

TEST(ProfilerHandler, AStreamWithoutDepthTakesTheAncillaryGridAndDepth) {
    // Upper-case PROFILER must be recognised as well. Stream ED has its own depth and is not what
    // this test looks at; T has none.
    const auto r = kelvara::qntnetprofilerhandler(profilerRecord({0.5, 1, 2, 4, 3, 2}),
                                                  ancillaryRecord("PROFILER"), "");
    const Value& p = r.Profiler;
    // Inside both spans (T 0-10 s, ancillary 2-8 s) at the finer half second.
    const auto seconds = secondsOf(p.field("timetag2T"), p.field("datetagT"));
    // The grid covers only the time both streams share, because interpolation gives NaN outside a
    // span, and its step is the smaller of the two, here the ancillary half second.
    EXPECT_EQ(seconds, range(2, 0.5, 8));
    // Depth rises throughout, so the down-cast is the whole grid; no NaN at its rounded end.
    const auto depth = valuesOf(p.field("depthT_downcast"));
    // Six seconds at half a second make 12 steps and 13 points.
    ASSERT_EQ(depth.size(), 13u);
    // At 2.5 s, for example, the depth is 0.25 and T is 12.5. EXPECT_NEAR also fails on NaN, so
    // this covers the last grid point, where rounding could leave the span.
    for (std::size_t i = 0; i < depth.size(); ++i)
        EXPECT_NEAR(depth[i], 0.1 * seconds[i], kPerSecond);
    const auto t = valuesOf(p.field("dataT_downcast"));
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], 10 + seconds[i], kPerSecond);
}

TEST(ProfilerHandler, NoDownCastLeavesOnlyAnEmptyDepth) {
    // The depth starts at 9 and never gets back there, so the deepest sample is the first and
    // nothing lies on a way down.
    const auto r = kelvara::qntnetprofilerhandler(profilerRecord({9, 1, 2, 3, 4, 5}),
                                                  ancillaryRecord("Profiler"), "");
    // The empty depthED_downcast is the sign that no down-cast was found. The matching data field
    // is not made at all, so code that reads it must look at the depth first.
    EXPECT_TRUE(r.Profiler.field("depthED_downcast").isEmpty());
    EXPECT_FALSE(r.Profiler.hasField("dataED_downcast"));
    EXPECT_FALSE(r.Profiler.hasField("dataED"));
    // A stream without depth needs the profiler's ancillary stream.
    EXPECT_THROW(kelvara::qntnetprofilerhandler(profilerRecord({1, 2, 3, 4, 5, 6}),
                                                ancillaryRecord("Reference"), ""),
                 platform::runtime::RuntimeError);
}

TEST(ProfilerHandler, DropsSamplesWithoutTimerAndOutOfOrderTimes) {
    // The timer loses row 3; its times then step back at row 5, which the time filter drops.
    const Tags tags = tagsAt(range(0, 1, 5));
    // Counting rows from one, as the comment above does, rows 1, 2, 4 and 6 survive. The other
    // fields have to lose the same rows as the timer, or values would move to a neighbour's time.
    const Value profiler =
        Value::record({{"dataED", Value::cellRow({Value::column({10, 11, 12, 13, 14, 15})})},
                       {"fieldsED", Value::cellRow({Value("412")})},
                       {"unitsED", Value::cellRow({Value::cellstrRow({"u"})})},
                       {"rateED", Value::cellRow({Value(1.0)})},
                       {"timetag2ED", Value::cellRow({tags.timetag2})},
                       {"datetagED", Value::cellRow({tags.datetag})},
                       {"timerED", Value::cellRow({Value::column({0, 1, kNaN, 3, 2.5, 5})})},
                       {"depthED", Value::column({1, 2, 3, 4, 5, 6})}});
    // An empty ancillary stream is accepted here because ED brings its own depth.
    const Value p = kelvara::qntnetprofilerhandler(profiler, Value(), "").Profiler;
    // The kept timer readings are 0, 1, 3 and 5. The 2.5 goes because it follows 3; interpolation
    // and splitting rely on times that advance.
    EXPECT_EQ(secondsOf(p.field("timetag2ED"), p.field("datetagED")),
              (std::vector<double>{0, 1, 3, 5}));
    EXPECT_EQ(valuesOf(p.field("depthED")), (std::vector<double>{1, 2, 4, 6}));
    EXPECT_EQ(valuesOf(p.field("dataED_downcast")), (std::vector<double>{10, 11, 13, 15}));
    // The timer itself keeps every reading.
    EXPECT_EQ(p.field("timerED").cellAt(0).numel(), 6u);
}

// ---- reference ---------------------------------------------------------------------------------

Value referenceRecord() {
    // Head 1 runs from 0 to 20 s every second and head 2 from 4 to 24 s every half second, so they
    // share 4 to 20 s.
    const Tags one = tagsAt(range(0, 1, 20));
    const Tags half = tagsAt(range(4, 0.5, 24));
    // The 412 and 443 columns hold their own sample time in seconds, so after merging both must
    // read the time of the grid row. The constant 900 in the 490 column shows whether that column
    // stayed whole when the channels were reordered.
    return Value::record(
        {{"dataES",
          Value::cellRow({matrixOf(21, 2, [](auto r, auto c) { return c ? 900.0 : 1.0 * r; }),
                          matrixOf(41, 1, [](auto r, auto) { return 4 + 0.5 * r; })})},
         {"fieldsES", Value::cellRow({Value("412.0,490.0"), Value("443.0")})},
         {"unitsES", Value::cellRow({Value::cellstrRow({"a", "b"}), Value::cellstrRow({"c"})})},
         {"rateES", Value::cellRow({Value(1.0), Value(2.0)})},
         {"timetag2ES", Value::cellRow({one.timetag2, half.timetag2})},
         {"datetagES", Value::cellRow({one.datetag, half.datetag})},
         {"timerES", Value::cellRow({Value(), Value()})}});
}

TEST(ReferenceHandler, WithoutAMasterTwoHeadsShareTheirOverlap) {
    const auto r = kelvara::qntnetreferencehandler(referenceRecord(), ancillaryRecord("Reference"),
                                                   Value(), "");
    const Value& ref = r.Reference;
    // The shared span at the finer step gives 33 points. An ancillary stream whose mode is not the
    // profiler's does not narrow it and brings no depth.
    EXPECT_EQ(secondsOf(ref.field("timetag2ES"), ref.field("datetagES")), range(4, 0.5, 20));
    EXPECT_EQ(ref.field("fieldsES").text(), "412.00,443.00,490.00");
    EXPECT_FALSE(ref.hasField("depthES"));
    EXPECT_FALSE(ref.hasField("depthES_downcast"));
    // Both heads read their own time on the grid.
    const Value& data = ref.field("dataES");
    ASSERT_EQ(data.cols(), 3u);
    for (std::size_t i = 0; i < data.rows(); ++i) {
        // Column by column: 412 starts at 0, 443 at rows and 490 at twice rows. If a head were
        // placed by row number and not by time, 412 would start at 0 and not at 4.
        EXPECT_NEAR(data.number(i), 4 + 0.5 * static_cast<double>(i), kPerSecond);
        EXPECT_NEAR(data.number(data.rows() + i), 4 + 0.5 * static_cast<double>(i), kPerSecond);
        EXPECT_EQ(data.number(2 * data.rows() + i), 900);
    }
}

TEST(ReferenceHandler, AgainstTheProfilerItKeepsTheDownCastOnly) {
    const auto r = kelvara::qntnetreferencehandler(referenceRecord(), ancillaryRecord("Profiler"),
                                                   Value(), "");
    const Value& ref = r.Reference;
    // Against a master, the names without the suffix are removed, so what was merged can be read
    // only under its _downcast names.
    for (const char* gone : {"dataES", "timetag2ES", "datetagES", "fieldsES", "unitsES", "depthES"})
        EXPECT_FALSE(ref.hasField(gone)) << gone;
    // The ancillary stream ends at 8 s and the heads begin together at 4 s, leaving 4 to 8 s: nine
    // points at half a second.
    EXPECT_EQ(secondsOf(ref.field("timetag2ES_downcast"), ref.field("datetagES_downcast")),
              range(4, 0.5, 8));
    EXPECT_EQ(ref.field("fieldsES_downcast").text(), "412.00,443.00,490.00");
    // The depth comes from the master, 0.1 m for each second, so the last value at 8 s is 0.8. It
    // must have as many rows as the data, or the two could not be paired.
    const auto depth = valuesOf(ref.field("depthES_downcast"));
    ASSERT_EQ(depth.size(), 9u);
    EXPECT_NEAR(depth.back(), 0.8, kPerSecond);
    EXPECT_EQ(ref.field("dataES_downcast").rows(), 9u);
    // The set-up's own per-head fields stay.
    EXPECT_TRUE(ref.field("rateES").isCell());
}

TEST(ReferenceHandler, TheProfilersOpticalStreamIsTheMasterWithoutAnAncillaryOne) {
    const Tags tags = tagsAt(range(6, 1, 12));
    // ED has no depth, so the search has to move on to LU. The deepest LU sample is the third, at
    // 8 s; the merged span is 6 to 12 s, and the down-cast stops at 8.
    const Value profiler = Value::record({{"depthED", Value()},
                                          {"depthLU", Value::column({1, 2, 3, 2, 1, 0, 0})},
                                          {"timetag2LU", tags.timetag2},
                                          {"datetagLU", tags.datetag}});
    const auto r = kelvara::qntnetreferencehandler(referenceRecord(), Value(), profiler, "");
    EXPECT_EQ(secondsOf(r.Reference.field("timetag2ES_downcast"),
                        r.Reference.field("datetagES_downcast")),
              range(6, 0.5, 8));
    // One head against the master: the grid steps by the finer spacing, 1 s for both here.
    Value single = referenceRecord();
    // Every per-head field is reduced together and stays a cell, now with one entry. Leaving one
    // of them with two heads would make the record contradict itself.
    for (const char* f :
         {"dataES", "fieldsES", "unitsES", "rateES", "timetag2ES", "datetagES", "timerES"})
        single.setField(f, Value::cellRow({single.field(f).cellAt(0)}));
    const auto one = kelvara::qntnetreferencehandler(single, Value(), profiler, "");
    EXPECT_EQ(secondsOf(one.Reference.field("timetag2ES_downcast"),
                        one.Reference.field("datetagES_downcast")),
              (std::vector<double>{6, 7, 8}));
    // Only the remaining head's channels are listed, and they too are written with two decimals
    // when merged against a master.
    EXPECT_EQ(one.Reference.field("fieldsES_downcast").text(), "412.00,490.00");
}

// ---- above-water radiometer --------------------------------------------------------------------

TEST(DksHandler, TwoHeadsJoinTheSmallerFirstWavelengthFirst) {
    // Head 1 covers 0 to 600 s by the second and head 2 covers 5 to 540 s by the half second: 535
    // / 0.5 + 1 = 1071 samples, the row count the record below gives for head 2.
    const Tags one = tagsAt(range(0, 1, 600));
    const Tags half = tagsAt(range(5, 0.5, 540));
    // The third time repeats the second, so the third ES sample must go.
    const Tags es = tagsAt({0, 1, 1, 2});
    // The LT values name their channel: 0 and 1 for head 1, 10 and 11 for head 2. They do not
    // change from row to row, so interpolation cannot alter them and the order can be checked
    // exactly.
    const Value dks = Value::record(
        {{"dataLT", Value::cellRow({matrixOf(601, 2, [](auto r, auto c) { return c + 0.0 * r; }),
                                    matrixOf(1071, 2, [](auto, auto c) { return 10.0 + c; })})},
         {"fieldsLT", Value::cellRow({Value("412.30,443.10"), Value("349.85,352.10")})},
         {"unitsLT",
          Value::cellRow({Value::cellstrRow({"a", "b"}), Value::cellstrRow({"c", "d"})})},
         {"rateLT", Value::cellRow({Value(1.0), Value(2.0)})},
         {"timetag2LT", Value::cellRow({one.timetag2, half.timetag2})},
         {"datetagLT", Value::cellRow({one.datetag, half.datetag})},
         {"timerLT", Value::cellRow({Value(), Value()})},
         {"dataES", Value::cellRow({Value::column({1, 2, 3, 4})})},
         {"fieldsES", Value::cellRow({Value("412")})},
         {"unitsES", Value::cellRow({Value::cellstrRow({"e"})})},
         {"rateES", Value::cellRow({Value(1.0)})},
         {"timetag2ES", Value::cellRow({es.timetag2})},
         {"datetagES", Value::cellRow({es.datetag})},
         {"timerES", Value::cellRow({Value()})}});
    const Value r = kelvara::qntnetdkshandler(dks, "");
    // Head 2 is listed second but starts at 349.85, below 412.30, so its columns, names and units
    // come first.
    EXPECT_EQ(r.field("fieldsLT").text(), "349.85,352.10,412.30,443.10");
    EXPECT_EQ(r.field("unitsLT").cellTexts(), (std::vector<std::string>{"c", "d", "a", "b"}));
    const auto seconds = secondsOf(r.field("timetag2LT"), r.field("datetagLT"));
    EXPECT_EQ(seconds.front(), 5);
    EXPECT_EQ(seconds.back(), 540);
    EXPECT_EQ(seconds.size(), 1071u);
    const Value& data = r.field("dataLT");
    // The first column is now 349.85 with 10. Index 2 * rows opens the 412.30 column with 0, and
    // the last element of the fourth column is the 1 of 443.10.
    EXPECT_EQ(data.number(0), 10);
    EXPECT_EQ(data.number(2 * data.rows()), 0);
    EXPECT_EQ(data.number(3 * data.rows() + data.rows() - 1), 1);
    // One head keeps its own samples, less the one whose time does not advance.
    EXPECT_EQ(valuesOf(r.field("dataES")), (std::vector<double>{1, 2, 4}));
    // With one head there is nothing to join, so the list keeps its own text and is not rewritten
    // as 412.00.
    EXPECT_EQ(r.field("fieldsES").text(), "412");
    EXPECT_TRUE(r.field("rateLT").isCell());

    // Heads that never ran together share no grid: no rows and no tags.
    Value apart = dks;
    // Head 2 now starts 100 s after head 1 has ended. The range still has 1071 samples, so the
    // tags fit the unchanged data and only the missing overlap is tested.
    const Tags later = tagsAt(range(700, 0.5, 1235));
    apart.setField("timetag2LT", Value::cellRow({one.timetag2, later.timetag2}));
    apart.setField("datetagLT", Value::cellRow({one.datetag, later.datetag}));
    const Value none = kelvara::qntnetdkshandler(apart, "");
    // The four columns remain although there are no rows, so the data still matches its list of
    // names; the tags are empty.
    EXPECT_EQ(none.field("dataLT").rows(), 0u);
    EXPECT_EQ(none.field("dataLT").cols(), 4u);
    EXPECT_TRUE(none.field("timetag2LT").isEmpty());
}

// ---- ECO sensors -------------------------------------------------------------------------------

TEST(EcoSensorHandler, FreeFallInstrumentsJoinTheCastSurfaceOnesStay) {
    const Tags tags = tagsAt(range(0, 1, 10));
    // One array element per instrument. All elements share the same field names, which is why a
    // field made for one appears, empty, on the other. The CHL channel is never filled.
    Value eco =
        Value::structArray(1, 2,
                           {"measureMode", "timer", "timetag2", "datetag", "depth", "dataBB",
                            "fieldsBB", "unitsBB", "dataCHL", "fieldsCHL", "unitsCHL"});
    for (std::size_t e = 0; e < 2; ++e) {
        eco.setField("measureMode", Value(e == 0 ? "Surface" : "freefall"), e);
        // The timer equals the row number except for the NaN in row 2, counted from zero. Both
        // elements get the same data, so any difference in the result comes from the measuring
        // mode.
        eco.setField("timer", Value::column({0, 1, kNaN, 3, 4, 5, 6, 7, 8, 9, 10}), e);
        eco.setField("timetag2", tags.timetag2, e);
        eco.setField("datetag", tags.datetag, e);
        // A depth of 7 lies far from the cast's 0.2 to 0.8 m, so it shows at once whose depth an
        // instrument ends up with.
        eco.setField("depth", Value::column(std::vector<double>(11, 7.0)), e);
        // The first BB column holds the time in seconds and the second holds the same plus 100.
        eco.setField("dataBB", matrixOf(11, 2, [](auto r, auto c) { return 1.0 * r + 100 * c; }),
                     e);
        eco.setField("fieldsBB", Value("BB470,BB700"), e);
        eco.setField("unitsBB", Value("1/m"), e);
    }
    const Value r = kelvara::qntnetecosensorhandler(eco, ancillaryRecord("Profiler"), Value(), "");
    // Surface: the timer's NaN row is gone, nothing else is made.
    EXPECT_EQ(r.field("dataBB", 0).rows(), 10u);
    // The tags lose the same row as the data, so second 2 is missing from both.
    EXPECT_EQ(secondsOf(r.field("timetag2", 0), r.field("datetag", 0)),
              (std::vector<double>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The depth is not cut along with them: it keeps all 11 rows next to 10 rows of data, so the
    // two cannot be paired row by row here.
    EXPECT_EQ(r.field("depth", 0).numel(), 11u);
    // The field exists only because the free-fall element has it; for the surface element it is
    // empty.
    EXPECT_TRUE(r.field("depth_downcast", 0).isEmpty());
    // Free fall: on the cast's half-second grid with its depth, the empty channel left alone.
    EXPECT_EQ(secondsOf(r.field("timetag2", 1), r.field("datetag", 1)), range(2, 0.5, 8));
    // Thirteen rows by two columns make 26 numbers. At 2 s the sample itself is gone, and the
    // value comes from the neighbours at 1 s and 3 s, again 2.
    const auto bb = valuesOf(r.field("dataBB_downcast", 1));
    ASSERT_EQ(bb.size(), 26u);
    // Timer rows after the NaN keep their timer times: row 3 of the data is 3 s.
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_NEAR(bb[i], 2 + 0.5 * static_cast<double>(i), kPerSecond);
    // The cast's depth has replaced the instrument's own 7.
    EXPECT_NEAR(valuesOf(r.field("depth", 1)).back(), 0.8, kPerSecond);
    EXPECT_TRUE(r.field("dataCHL", 1).isEmpty());
    // No element had CHL data, so the down-cast field is not created anywhere in the array.
    EXPECT_FALSE(r.hasField("dataCHL_downcast"));
    EXPECT_EQ(r.field("fieldsBB_downcast", 1).text(), "BB470,BB700");

    // Without the profiler's ancillary stream and without a profiler, free fall stays put; a
    // profiler without any optical depth leaves nothing to merge against.
    const Value alone = kelvara::qntnetecosensorhandler(eco, Value(), Value(), "");
    // Only the timer's NaN row is dropped; the free-fall instrument is otherwise treated like the
    // surface one.
    EXPECT_EQ(alone.field("dataBB", 1).rows(), 10u);
    EXPECT_FALSE(alone.hasField("depth_downcast"));
    EXPECT_THROW(
        kelvara::qntnetecosensorhandler(eco, Value(), Value::record({{"depthED", Value()}}), ""),
        platform::runtime::RuntimeError);
}

// ---- GPS ---------------------------------------------------------------------------------------

Value gpsRecord() {
    // Eleven fixes, one a second, with a latitude of 40 plus the second, so a merged latitude
    // gives away the time it was read at. The fields are plain values and not cells per head, and
    // SPEED is a channel without data.
    const Tags tags = tagsAt(range(0, 1, 10));
    std::vector<double> lat;
    for (int i = 0; i <= 10; ++i) lat.push_back(40 + i);
    return Value::record({{"name", Value("GPS")},
                          {"timetag2", tags.timetag2},
                          {"datetag", tags.datetag},
                          {"dataLATPOS", Value::column(lat)},
                          {"fieldsLATPOS", Value("LATPOS")},
                          {"unitsLATPOS", Value("deg")},
                          {"dataSPEED", Value()},
                          {"fieldsSPEED", Value()},
                          {"unitsSPEED", Value()}});
}

TEST(GpsHandler, FixesJoinTheCastGridWithItsDepth) {
    // Depth every half second from 10:00:02 to 10:00:20, rising.
    const std::vector<double> seconds = range(2, 0.5, 20);
    // Here the depth equals the second, so it rises to the end and the down-cast takes in the
    // whole grid.
    std::vector<double> depth;
    for (double s : seconds) depth.push_back(s);
    const Tags tags = tagsAt(seconds);
    const Value ancillary = Value::record({{"mode", Value("Profiler")},
                                           {"timetag2", tags.timetag2},
                                           {"datetag", tags.datetag},
                                           {"depth", Value::column(depth)}});
    const Value r = kelvara::qntnetgpshandler(gpsRecord(), ancillary, Value());
    const auto grid = secondsOf(r.field("timetag2"), r.field("datetag"));
    // The fixes end at 10 s and the depth begins at 2 s. At the finer half second the shared span
    // has 17 points.
    EXPECT_EQ(grid, range(2, 0.5, 10));
    const auto lat = valuesOf(r.field("dataLATPOS"));
    ASSERT_EQ(lat.size(), 17u);
    for (std::size_t i = 0; i < lat.size(); ++i) EXPECT_NEAR(lat[i], 40 + grid[i], kPerSecond) << i;
    EXPECT_EQ(valuesOf(r.field("dataLATPOS_downcast")).size(), 17u);
    // The deepest point is where the fixes end, at 10 s, and not the ancillary stream's own
    // maximum of 20.
    EXPECT_NEAR(valuesOf(r.field("depth_downcast")).back(), 10, kPerSecond);
    EXPECT_TRUE(r.field("dataSPEED").isEmpty());
    EXPECT_FALSE(r.hasField("dataSPEED_downcast"));
    EXPECT_EQ(r.field("fieldsLATPOS_downcast").text(), "LATPOS");
}

TEST(GpsHandler, AFixWithoutValueSpoilsOnlyTheGridTimesBesideIt) {
    Value gps = gpsRecord();
    std::vector<double> lat = valuesOf(gps.field("dataLATPOS"));
    // Index 5 is the fix at 5 s.
    lat[5] = kNaN;
    gps.setField("dataLATPOS", Value::column(lat));
    const Value r = kelvara::qntnetgpshandler(gps, ancillaryRecord("Profiler"), Value());
    const auto grid = secondsOf(r.field("timetag2"), r.field("datetag"));
    const auto merged = valuesOf(r.field("dataLATPOS"));
    ASSERT_EQ(merged.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // The grid times 4.5, 5 and 5.5 need the missing fix and become NaN. Times 4 and 6 fall on
        // good fixes, which is why both comparisons are strict.
        if (grid[i] > 4 && grid[i] < 6)
            EXPECT_TRUE(std::isnan(merged[i])) << grid[i];
        else
            EXPECT_NEAR(merged[i], 40 + grid[i], kPerSecond) << grid[i];
    }
}

TEST(GpsHandler, BeforeTheHeadsAreJoinedTheDepthKeepsItsOwnHeadsTags) {
    // The depth came with head 2's table, whose clock starts 4 s after head 1's.
    const Tags head1 = tagsAt(range(0, 1, 6));
    const Tags head2 = tagsAt(range(4, 1, 10));
    const Value profiler =
        Value::record({{"timetag2ED", Value::cellRow({head1.timetag2, head2.timetag2})},
                       {"datetagED", Value::cellRow({head1.datetag, head2.datetag})},
                       {"depthED", Value::column({1, 2, 3, 4, 5, 6, 7})}});
    const Value r = kelvara::qntnetgpshandler(gpsRecord(), Value(), profiler);
    // Head 2's span lies wholly within the fixes, and both step by one second, so the grid is its
    // seven times. With head 1's tags it would be 0 to 6 s.
    EXPECT_EQ(secondsOf(r.field("timetag2"), r.field("datetag")), range(4, 1, 10));
    const auto depth = valuesOf(r.field("depth"));
    ASSERT_EQ(depth.size(), 7u);
    for (std::size_t i = 0; i < depth.size(); ++i)
        EXPECT_NEAR(depth[i], 1 + static_cast<double>(i), kPerSecond);
    // Without any depth base no fix lies within a cast: the fixes keep no time, no depth and no
    // down-cast (the step names the file and drops its GPS).
    for (const Value& ancillary : {ancillaryRecord("Reference"), Value()}) {
        // An ancillary stream in the wrong mode has to be treated like none at all: the call
        // returns normally with empty fields and does not throw.
        const Value none = kelvara::qntnetgpshandler(gpsRecord(), ancillary, Value());
        EXPECT_TRUE(none.field("timetag2").isEmpty());
        EXPECT_TRUE(none.field("depth").isEmpty());
        EXPECT_TRUE(none.field("depth_downcast").isEmpty());
    }
}

TEST(StreamEntries, EveryFunctionAnswersByName) {
    struct Case {
        const char* name;
        int nin, nout;
    };
    // The numbers of inputs and outputs registered for calls by name. They have to follow the
    // functions: the profiler handler, for instance, takes three arguments and returns both the
    // profiler and the ancillary record.
    const Case cases[] = {
        {"generateserialdate", 2, 1},     {"generatedecimalhour", 2, 3},
        {"generateinterppressure", 2, 1}, {"filterpressuredata", 1, 3},
        {"convertgpstimedate", 2, 1},     {"gpstimeadjust", 2, 1},
        {"qntnetgpshandler", 3, 1},       {"qntnetprofilerhandler", 3, 2},
        {"qntnetreferencehandler", 4, 2}, {"qntnetdkshandler", 2, 1},
        {"qntnetecosensorhandler", 4, 1},
    };
    for (const Case& c : cases) {
        const auto* entry = platform::runtime::findEntryPoint(c.name);
        // Asserted and not merely expected, because the next lines read through the pointer.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->nin, c.nin) << c.name;
        EXPECT_EQ(entry->nout, c.nout) << c.name;
    }
    // A local function is found under the name of the function that owns it. Its registered line
    // number is checked too, so changing that number means changing this test.
    const auto* local = platform::runtime::findLocalFunction("qntnetdkshandler", "localIntegrate");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->line, 27);
    EXPECT_EQ(local->nin, 3);
    // Of the two equal pressures one is dropped, so the second output is 2, 3. The call asks for
    // three outputs, and the size is asserted before the second is read.
    const auto r = platform::runtime::feval("filterpressuredata", 3, {Value::row({2, 2, 3})});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(valuesOf(r[1]), (std::vector<double>{2, 3}));
    // 120000000 reads as 12:00:00.000 and 2026100 as day 100 of 2026, which is half a day after
    // kDay. A half is exact in binary, so no tolerance is needed.
    const auto serial =
        platform::runtime::feval("generateserialdate", 1, {Value(120000000.0), Value(2026100.0)});
    EXPECT_EQ(serial[0].scalarValue(), kDay + 0.5);
}

}  // namespace merge_test
