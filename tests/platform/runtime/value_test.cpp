#include "platform/runtime/value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/errors.h"

using namespace platform::runtime;

TEST(Value, EmptyIsSharedAndCopyOnWrite) {
    Value a;
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(a.isDouble());
    EXPECT_EQ(a.dims(), (Value::Dims{0, 0}));
    Value b = a;
    b.setNumber(0, 5.0);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(emptyValue().isEmpty());
    EXPECT_EQ(b.numel(), 1u);
    Value c = b;
    c.setNumber(0, 7.0);
    EXPECT_EQ(b.number(0), 5.0);
}

// Taking a value's numbers moves them only out of a value that holds them alone: a copy sharing
// them keeps its own.
TEST(Value, TakingNumbersLeavesOtherHoldersTheirs) {
    Value a = Value::matrix(2, 2, {1, 2, 3, 4}, ClassId::UInt16);
    const double* held = a.numbers().data();
    Value shared = a;
    EXPECT_EQ(a.takeNumbers(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(shared.numel(), 4u);
    EXPECT_EQ(shared.number(3), 4);
    const std::vector<double> taken = shared.takeNumbers();
    EXPECT_EQ(taken.data(), held);
    EXPECT_TRUE(shared.isEmpty());
    Value text("ab");
    EXPECT_THROW(static_cast<void>(text.takeNumbers()), RuntimeError);
}

// Taking a cell array's elements moves them only out of a value that holds them alone; each
// element keeps its own storage either way, so nothing large is copied.
TEST(Value, TakingCellsLeavesOtherHoldersTheirs) {
    Value big = Value::row(std::vector<double>(1000, 7.0));
    const double* data = big.numbers().data();
    Value a = Value::cellRow({big, Value("x")});
    Value shared = a;
    std::vector<Value> first = a.takeCells();
    EXPECT_TRUE(a.isEmpty());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].numbers().data(), data);
    EXPECT_EQ(shared.numel(), 2u);
    EXPECT_EQ(shared.cellAt(1).text(), "x");
    const std::vector<Value> second = shared.takeCells();
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(second[0].numbers().data(), data);
    Value none;
    EXPECT_TRUE(none.takeCells().empty());
    Value number(3.0);
    EXPECT_THROW(static_cast<void>(number.takeCells()), RuntimeError);
}

TEST(Value, IntegerClassesRoundHalfAwayFromZeroAndSaturate) {
    struct Case {
        ClassId cls;
        double in, out;
    } cases[] = {
        {ClassId::Int8, 2.5, 3},
        {ClassId::Int8, -2.5, -3},
        {ClassId::Int8, 200, 127},
        {ClassId::Int8, -200, -128},
        {ClassId::UInt8, -1, 0},
        {ClassId::UInt8, 255.4, 255},
        {ClassId::UInt8, NAN, 0},
        {ClassId::Int16, 40000, 32767},
        {ClassId::UInt16, 0.5, 1},
        {ClassId::Int32, -0.5, -1},
        {ClassId::UInt32, 1e12, 4294967295.0},
        {ClassId::Int32, INFINITY, 2147483647.0},
    };
    for (const auto& c : cases) {
        Value v = Value::integer(c.cls, c.in);
        EXPECT_EQ(v.classId(), c.cls);
        EXPECT_EQ(v.number(0), c.out) << className(c.cls) << " " << c.in;
    }
    Value d = Value::row({1.5, -2.5, 300});
    Value u = d.cast(ClassId::UInt8);
    EXPECT_EQ(u.number(0), 2);
    EXPECT_EQ(u.number(1), 0);
    EXPECT_EQ(u.number(2), 255);
}

TEST(Value, WholeArrayConversionMatchesTheElementRule) {
    // Converting a whole array, in place or from another array, gives bit for bit what the rule
    // for one element gives, the sign of a zero included.
    const std::vector<double> in{0,
                                 -0.0,
                                 -0.3,
                                 0.3,
                                 0.49999999999999994,
                                 -0.49999999999999994,
                                 2.5,
                                 -2.5,
                                 127,
                                 127.5,
                                 -128.5,
                                 255,
                                 256,
                                 65535.5,
                                 4294967295.0,
                                 4294967295.5,
                                 -2147483648.5,
                                 4503599627370495.5,
                                 4503599627370496.0,
                                 -4503599627370497.0,
                                 9223372036854775808.0,
                                 18446744073709551616.0,
                                 -9223372036854777856.0,
                                 1e300,
                                 -1e300,
                                 INFINITY,
                                 -INFINITY,
                                 NAN,
                                 42};
    for (ClassId cls : {ClassId::Int8, ClassId::UInt8, ClassId::Int16, ClassId::UInt16,
                        ClassId::Int32, ClassId::UInt32, ClassId::Int64, ClassId::UInt64}) {
        const Value inPlace = Value::matrix(1, in.size(), in, cls);
        const Value cast = Value::row(in).cast(cls);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double want = toIntegerClass(cls, in[i]);
            EXPECT_EQ(std::signbit(inPlace.number(i)), std::signbit(want)) << in[i];
            EXPECT_EQ(inPlace.number(i), want) << className(cls) << " " << in[i];
            EXPECT_EQ(std::signbit(cast.number(i)), std::signbit(want)) << in[i];
            EXPECT_EQ(cast.number(i), want) << className(cls) << " " << in[i];
        }
    }
    const Value text = Value("\x01\x7f\x80\xff").cast(ClassId::Int8);
    EXPECT_EQ(text.number(0), 1);
    EXPECT_EQ(text.number(2), 127);
}

TEST(Value, CharMatrixIsBlankPadded) {
    Value m = Value::charMatrix({"ab", "abcd", ""});
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.cols(), 4u);
    EXPECT_EQ(m.rowText(0), "ab  ");
    EXPECT_EQ(m.rowText(1), "abcd");
    EXPECT_EQ(m.rowText(2), "    ");
    EXPECT_FALSE(m.isText());
    EXPECT_TRUE(Value("x").isText());
    EXPECT_EQ(Value("").dims(), (Value::Dims{0, 0}));
    EXPECT_TRUE(Value("").isText());
}

TEST(Value, CellGrowthFillsWithEmpty) {
    Value c;
    c.setCell(2, Value("x"));
    ASSERT_TRUE(c.isCell());
    EXPECT_EQ(c.dims(), (Value::Dims{1, 3}));
    EXPECT_TRUE(c.cellAt(0).isEmpty());
    EXPECT_TRUE(c.cellAt(1).isEmpty());
    EXPECT_EQ(c.cellAt(2).text(), "x");
    Value col = Value::cellColumn({Value(1.0), Value(2.0)});
    col.appendCell(Value(3.0));
    EXPECT_EQ(col.dims(), (Value::Dims{3, 1}));
    EXPECT_THROW(Value::cell(2, 2).setCell(7, Value()), RuntimeError);
}

// Numbers, cells and struct elements assigned past the end follow one rule: an empty value or a
// row grows as a row, a column as a column, anything else cannot grow. Each start is assigned at
// linear index 4, past the end of every one; the sizes are worked by hand.
TEST(Value, EveryAssignmentPastTheEndGrowsByOneRule) {
    enum Grows { asRow, asColumn, not_ };
    const struct {
        const char* what;
        Value number, cell, structure;
        Grows grows;
    } starts[] = {
        {"empty", Value(), Value(), Value(), asRow},
        {"scalar", Value(1.0), Value::cell(1, 1), Value::structArray(1, 1, {"a"}), asRow},
        {"row", Value::zeros(1, 2), Value::cell(1, 2), Value::structArray(1, 2, {"a"}), asRow},
        {"column", Value::zeros(2, 1), Value::cell(2, 1), Value::structArray(2, 1, {"a"}),
         asColumn},
        {"matrix", Value::zeros(2, 2), Value::cell(2, 2), Value::structArray(2, 2, {"a"}), not_},
    };
    for (const auto& s : starts) {
        Value number = s.number, cell = s.cell, structure = s.structure;
        const std::function<void()> assign[] = {
            [&] { number.setNumber(4, 7.0); },
            [&] { cell.setCell(4, Value(7.0)); },
            [&] { structure.setField("a", Value(7.0), 4); },
        };
        const Value* grown[] = {&number, &cell, &structure};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(s.what) + " assignment " + std::to_string(k));
            if (s.grows == not_) {
                try {
                    assign[k]();
                    ADD_FAILURE() << "grew";
                } catch (const RuntimeError& e) {
                    EXPECT_EQ(e.identifier(), "Zorvat:cannotGrow");
                }
                EXPECT_EQ(grown[k]->dims(), (Value::Dims{2, 2}));
                continue;
            }
            assign[k]();
            EXPECT_EQ(grown[k]->dims(),
                      s.grows == asRow ? (Value::Dims{1, 5}) : (Value::Dims{5, 1}));
        }
        if (s.grows == not_) continue;
        // The gap is filled: zeros, empty cells, empty fields; what was there stays.
        EXPECT_EQ(number.number(3), 0.0);
        EXPECT_EQ(number.number(4), 7.0);
        EXPECT_TRUE(cell.cellAt(3).isEmpty());
        EXPECT_EQ(cell.cellAt(4).scalarValue(), 7.0);
        EXPECT_TRUE(structure.field("a", 3).isEmpty());
        EXPECT_EQ(structure.field("a", 4).scalarValue(), 7.0);
        if (!s.number.isEmpty()) {
            EXPECT_EQ(number.number(0), s.number.number(0));
        }
    }
}

TEST(Value, StructFieldsKeepCreationOrder) {
    Value s;
    s.setField("zeta", Value(1.0));
    s.setField("alpha", Value("a"));
    s.setField("mid", Value());
    EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    s.setField("alpha", Value("b"), 2);  // grows as a row
    EXPECT_EQ(s.dims(), (Value::Dims{1, 3}));
    EXPECT_TRUE(s.field("zeta", 1).isEmpty());
    EXPECT_EQ(s.field("alpha", 2).text(), "b");
    s.removeField("zeta");
    EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"alpha", "mid"}));
    EXPECT_EQ(s.field("alpha", 0).text(), "a");
    EXPECT_THROW(s.field("nope"), RuntimeError);
    Value e = s.structElement(2);
    EXPECT_EQ(e.numel(), 1u);
    EXPECT_EQ(e.field("alpha").text(), "b");
}

TEST(Value, EqualityTreatsNaNAsUnequal) {
    EXPECT_TRUE(Value::row({1, 2}).equals(Value::row({1, 2})));
    EXPECT_FALSE(Value::row({1, 2}).equals(Value::column({1, 2})));
    Value n(NAN);
    EXPECT_FALSE(n.equals(n));
    EXPECT_FALSE(Value(1.0).equals(Value::logical(true)));
    EXPECT_TRUE(Value::cellstrRow({"a", "b"}).equals(Value::cellstrRow({"a", "b"})));
}

TEST(Value, FlagsAndScalars) {
    EXPECT_FALSE(Value().isTrue());
    EXPECT_TRUE(Value(1.0).isTrue());
    EXPECT_FALSE(Value::row({1, 0}).isTrue());
    EXPECT_THROW(Value().scalarValue(), RuntimeError);
    EXPECT_EQ(Value(3).scalarValue(), 3.0);
}

namespace {

// Rows whose value is 1000 + the row, read only when asked; counts the reads and the rows read,
// and fails while `broken` is set.
struct CountedRows final : DeferredNumbers {
    mutable std::atomic<int> reads{0};
    mutable std::atomic<std::size_t> rowsRead{0};
    std::atomic<bool> broken{false};
    void fill(std::span<const Run> runs, std::span<double> out) const override {
        if (broken) error("cannot read the rows");
        ++reads;
        std::size_t at = 0;
        for (const Run& r : runs)
            for (std::size_t k = 0; k < r.count; ++k) out[at++] = 1000.0 + double(r.first + k);
        rowsRead += at;
        if (at != out.size()) error("runs and buffer disagree");
    }
};

std::vector<double> rowsAsRead(const std::vector<std::size_t>& rows) {
    std::vector<double> v;
    for (std::size_t r : rows) v.push_back(1000.0 + double(r));
    return v;
}

}  // namespace

// A deferred value reads its rows once, when they are first looked at; selecting its elements,
// copying it and asking its shape read nothing, and what is then read is the rows selected.
TEST(Value, DeferredNumbersAreReadOnceAndOnlyTheRowsKept) {
    auto source = std::make_shared<CountedRows>();
    const Value whole = Value::deferredRow(100'000, source);
    EXPECT_TRUE(whole.isDeferred());
    EXPECT_EQ(whole.dims(), (Value::Dims{1, 100'000}));
    EXPECT_TRUE(whole.isDouble());
    EXPECT_TRUE(whole.cast(ClassId::Double).isDeferred());

    // A cut of a cut: rows 10 to 59 999, then every element but the first 5 and the last 5 of
    // that, then a few picked in any order and twice.
    std::vector<std::size_t> first;
    for (std::size_t k = 10; k < 60'000; ++k) first.push_back(k);
    const Value cut = whole.elements(first);
    std::vector<std::size_t> second;
    for (std::size_t k = 5; k + 5 < first.size(); ++k) second.push_back(k);
    const Value cut2 = cut.elements(second);
    const Value picked = cut2.elements({7, 3, 3, 0, 59'969});
    EXPECT_TRUE(cut.isDeferred());
    EXPECT_TRUE(cut2.isDeferred());
    EXPECT_EQ(cut2.numel(), 59'980u);
    EXPECT_EQ(source->reads, 0);

    std::vector<std::size_t> kept;
    for (std::size_t k = 15; k < 59'995; ++k) kept.push_back(k);
    const std::span<const double> n = cut2.numbers();
    EXPECT_EQ(std::vector<double>(n.begin(), n.end()), rowsAsRead(kept));
    EXPECT_EQ(source->reads, 1);
    EXPECT_EQ(source->rowsRead, 59'980u);
    (void)cut2.numbers();
    EXPECT_EQ(cut2.number(1), 1016.0);
    EXPECT_EQ(source->reads, 1);
    EXPECT_FALSE(cut2.isDeferred());
    EXPECT_TRUE(whole.isDeferred());  // reading a cut leaves what it was cut from

    const std::span<const double> p = picked.numbers();
    EXPECT_EQ(std::vector<double>(p.begin(), p.end()),
              rowsAsRead({22, 18, 18, 15, 59'984}));
    EXPECT_EQ(whole.number(99'999), 1000.0 + 99'999);
    EXPECT_THROW(whole.elements({100'000}), RuntimeError);
}

// Writing into a deferred value reads it into that value alone: a copy sharing it stays deferred
// and keeps the stored numbers; copying the numbers out reads them without keeping them.
TEST(Value, WritingIntoADeferredValueLeavesItsCopiesWhereTheyAre) {
    auto source = std::make_shared<CountedRows>();
    const Value original = Value::deferredRow(70'000, source);
    Value changed = original;
    changed.setNumber(2, -1.0);
    EXPECT_FALSE(changed.isDeferred());
    EXPECT_TRUE(original.isDeferred());
    EXPECT_EQ(changed.number(2), -1.0);
    EXPECT_EQ(changed.number(3), 1003.0);

    std::vector<double> out(70'000);
    original.copyNumbers(out);
    EXPECT_TRUE(original.isDeferred());
    EXPECT_EQ(out[2], 1002.0);
    EXPECT_EQ(out.back(), 1000.0 + 69'999);
    std::vector<double> wrongSize(3);
    EXPECT_THROW(original.copyNumbers(wrongSize), RuntimeError);

    Value alone = Value::deferredRow(70'000, source);
    std::vector<double> taken = alone.takeNumbers();
    EXPECT_EQ(taken.size(), 70'000u);
    EXPECT_EQ(taken[5], 1005.0);
    EXPECT_TRUE(original.equals(Value::row(std::vector<double>(out))));
}

// Rows kept here and there are read when they are selected, not kept as runs; a read that fails
// raises its error and leaves the value deferred, to be read when it can be.
TEST(Value, ScatteredRowsAreReadAtOnceAndAFailedReadCanBeRepeated) {
    auto source = std::make_shared<CountedRows>();
    const Value whole = Value::deferredRow(80'000, source);
    std::vector<std::size_t> everyOther;
    for (std::size_t k = 1; k < 80'000; k += 2) everyOther.push_back(k);
    const Value odd = whole.elements(everyOther);
    EXPECT_FALSE(odd.isDeferred());
    EXPECT_EQ(source->reads, 1);
    EXPECT_EQ(odd.number(0), 1001.0);
    EXPECT_EQ(odd.number(39'999), 1000.0 + 79'999);
    EXPECT_TRUE(whole.isDeferred());

    source->broken = true;
    EXPECT_THROW(whole.numbers(), RuntimeError);
    EXPECT_TRUE(whole.isDeferred());
    source->broken = false;
    EXPECT_EQ(whole.numbers()[79'999], 1000.0 + 79'999);
}

// Threads looking at one deferred value at once read it once and all see the same numbers.
TEST(Value, ADeferredValueLookedAtByManyThreadsIsReadOnce) {
    auto source = std::make_shared<CountedRows>();
    const Value whole = Value::deferredRow(200'000, source);
    std::vector<double> sums(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < sums.size(); ++t)
        threads.emplace_back([&, t] {
            const Value copy = whole;
            double s = 0;
            for (double v : copy.numbers()) s += v;
            sums[t] = s;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(source->reads, 1);
    for (double s : sums) EXPECT_EQ(s, sums[0]);
    EXPECT_EQ(sums[0], 200'000 * 1000.0 + 199'999.0 * 200'000 / 2);
}
