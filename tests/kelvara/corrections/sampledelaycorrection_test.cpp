/*
 * Checks that sample readings are added onto timer readings within each instrument. Names and data
 * are parallel nested lists, indexed by instrument, then sensor, then channel. The value cases go
 * through corrected, while the argument-count cases call the function by name through feval.
 */
#include "kelvara/corrections/sampledelaycorrection.h"

#include <gtest/gtest.h>

#include "cells.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara {
namespace {

using namespace kelvara::testing;

// The data of the set once the sample delay is added.
Value corrected(const Value& sensors, const Value& data) {
    InstrumentSet instruments = setOf({.SensorC = sensors, .DatC = data});
    sampledelaycorrection(instruments);
    // The correction changes the set in place, so the result is read back from the same set.
    return listsOf(instruments).DatC;
}

TEST(SampleDelayCorrection, AddsSampleToTimerPerInstrumentByPrefixIgnoringCase) {
    // Sample_Delay and Timer2 match by their leading letters in any case; Pres matches neither.
    const Value sensors = cells({texts({"Pres", "timer", "Sample_Delay"}), texts({"TIMER"}),
                                 texts({"SAMPLE"}), texts({"Timer2", "sample"})});
    const Value data = cells({
        cells({channels({{1, 2, 3}}), channels({{10, 11, 12}, {7, 7, 7}}),
               channels({{0.5, 0.5, 0.5}})}),
        cells({channels({{4, 5}})}),
        cells({channels({{9}})}),
        cells({channels({{100, 200}}), channels({{1, 2}})}),
    });
    const Value out = corrected(sensors, data);
    const Value& i1 = out.cellAt(0);
    EXPECT_EQ(numbersOf(i1.cellAt(1).cellAt(0)), (std::vector<double>{10.5, 11.5, 12.5}));
    // Only the timer's first channel takes the sample: 10 + 0.5 gives 10.5 above, while this
    // second channel keeps its 7s.
    EXPECT_EQ(numbersOf(i1.cellAt(1).cellAt(1)), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(numbersOf(i1.cellAt(2).cellAt(0)), (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(numbersOf(i1.cellAt(0).cellAt(0)), (std::vector<double>{1, 2, 3}));
    // Timer without sample, sample without timer: untouched, never crossed between instruments.
    EXPECT_TRUE(out.cellAt(1).equals(data.cellAt(1)));
    EXPECT_TRUE(out.cellAt(2).equals(data.cellAt(2)));
    // Sums go record by record: 100 + 1 and 200 + 2.
    EXPECT_EQ(numbersOf(out.cellAt(3).cellAt(0).cellAt(0)), (std::vector<double>{101, 202}));
}

TEST(SampleDelayCorrection, EmptyAndByName) {
    EXPECT_TRUE(corrected(Value::cell(1, 0), Value::cell(1, 0)).isEmpty());
    EXPECT_THROW(platform::runtime::feval("sampledelaycorrection", 2, {Value(), Value()}),
                 platform::runtime::RuntimeError);
    try {
        platform::runtime::feval("sampledelaycorrection", 1, {Value(), Value(), Value()});
        // Fails the test if feval returns normally; otherwise the message check would be skipped
        // silently.
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: sampledelaycorrection Line: 1 Column: 1 The function "
                  "\"sampledelaycorrection\" was called with more than the declared number of "
                  "inputs (2).");
    }
}

TEST(SampleDelayCorrection, MismatchedLengthsRaiseAnError) {
    const Value sensors = cells({texts({"TIMER", "SAMPLE"})});
    // Both names match, so the addition is attempted with three timer records against two sample
    // records.
    const Value data = cells({cells({channels({{1, 2, 3}}), channels({{1, 2}})})});
    EXPECT_THROW(corrected(sensors, data), platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
