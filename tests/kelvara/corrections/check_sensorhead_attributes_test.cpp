/*
 * Tests how a list of candidate instruments is narrowed to those whose ancillary values match the
 * given name and value pairs. heads() builds one fixed set of eight instruments, pick() runs the
 * check on it while capturing the printed text, and the tests compare the surviving numbers or
 * that text. Instrument numbers count from 1 while cells and the set are indexed from 0, so
 * instrument 4 is changed through index 3.
 */
#include "kelvara/corrections/check_sensorhead_attributes.h"

#include <gtest/gtest.h>

#include "cells.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara {
namespace {

using namespace kelvara::testing;
using platform::runtime::CapturePrint;

// Only the ancillary names and values of the instruments count.
// Instruments 1..8: 2, 5 and 7 are shutter-light heads under shutter darks.
InstrumentSet heads() {
    InstrumentLists h;
    std::vector<Value> n, v;
    for (int i = 1; i <= 8; ++i) {
        n.push_back(texts({"CalDark", "FrameType", "Media"}));
        const bool light = i == 2 || i == 5 || i == 7;
        v.push_back(
            texts({i == 2 ? "Cal" : "Shutter", light ? "ShutterLight" : "ShutterDark", "Water"}));
    }
    h.ASensorC = Value::cellRow(n);
    h.ADatC = Value::cellRow(v);
    // A value stored with a trailing blank, and a doubled name in two orders.
    h.ADatC.setCell(2, texts({"SHUTTER", "SHUTTERLIGHT ", "Water"}));
    // The matching value comes first in instrument 4 and second in instrument 6, so a check that
    // read the last value would swap their results.
    h.ASensorC.setCell(3, texts({"FRAMETYPE", "frametype"}));
    h.ADatC.setCell(3, texts({"ShutterLight", "Other"}));
    h.ASensorC.setCell(5, texts({"FrameType", "FRAMETYPE"}));
    h.ADatC.setCell(5, texts({"Other", "ShutterLight"}));
    return setOf(std::move(h));
}

// Runs the check on a fresh heads() set. An empty result of whatever shape becomes an empty
// vector, so the tests can compare plain lists.
std::vector<double> pick(const Value& candidates, std::vector<Value> pairs,
                         std::string* out = nullptr) {
    const InstrumentSet h = heads();
    CapturePrint cap;
    const Value r = check_sensorhead_attributes(candidates, h, pairs);
    if (out) *out = cap.text();
    return r.isEmpty() ? std::vector<double>{} : numbersOf(r);
}

TEST(CheckSensorheadAttributes, SelectionTable) {
    struct Case {
        std::vector<double> candidates;
        std::vector<Value> pairs;
        std::vector<double> expected;
    };
    // Survivors keep the order given and duplicates stay. In the second case instrument 2 drops
    // out because its CALDARK value is Cal, although its frame type matches: all pairs must hold.
    const std::vector<Case> cases = {
        {{5, 2, 7}, {Value("frametype"), Value("shutterlight")}, {5, 2, 7}},
        {{5, 2, 7},
         {Value("CALDARK"), Value("SHUTTER"), Value("FRAMETYPE"), Value("SHUTTERLIGHT")},
         {5, 7}},
        {{7, 5},
         {Value("FRAMETYPE"), Value("SHUTTERLIGHT"), Value("CALDARK"), Value("shutter")},
         {7, 5}},
        {{3}, {Value("FRAMETYPE"), Value("SHUTTERLIGHT")}, {}},  // trailing blank
        {{1, 8}, {Value("FRAMETYPE"), Value("SHUTTERDARK"), Value("MEDIA"), Value("AIR")}, {}},
        {{5, 5}, {Value("FrameType"), Value("ShutterLight")}, {5, 5}},
        {{}, {Value("FRAMETYPE"), Value("SHUTTERLIGHT")}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pick(Value::row(c.candidates), c.pairs), c.expected);
}

TEST(CheckSensorheadAttributes, ResultKeepsTheCandidatesOrientation) {
    const InstrumentSet h = heads();
    // Instrument 1 is a dark, so the column of three must shrink to 2 by 1 and not turn into a
    // row.
    const Value r = check_sensorhead_attributes(Value::column({7, 1, 2}), h,
                                                {Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
    EXPECT_EQ(r.rows(), 2u);
    EXPECT_EQ(r.cols(), 1u);
}

TEST(CheckSensorheadAttributes, DuplicateNameWarnsAndUsesTheFirstValue) {
    std::string out;
    EXPECT_EQ(pick(Value(4.0), {Value("FRAMETYPE"), Value("SHUTTERLIGHT")}, &out),
              std::vector<double>{4});
    EXPECT_EQ(out,
              "check_sensorhead_attributes: WARNING FRAMETYPE is not unique\n"
              " will be using the first value\n");
    EXPECT_EQ(pick(Value(6.0), {Value("FRAMETYPE"), Value("SHUTTERLIGHT")}, &out),
              std::vector<double>{});
    EXPECT_NE(out.find("WARNING FRAMETYPE is not unique"), std::string::npos);
}

TEST(CheckSensorheadAttributes, OddPairsAndEmptyCandidatesPrintAsSpecified) {
    std::string out;
    // E has no partner, so the call prints the usage text and selects nothing, even though 2 and 5
    // exist.
    EXPECT_TRUE(
        pick(Value::row({2, 5}), {Value("A"), Value("B"), Value("C"), Value("D"), Value("E")}, &out)
            .empty());
    EXPECT_EQ(out,
              "check_sensorhead_attributes: ERROR; Attributes should be given pairwise:\n"
              "Attribute Name; Attribute Value\n");
    EXPECT_TRUE(pick(Value(), {Value("FRAMETYPE"), Value("X")}, &out).empty());
    EXPECT_EQ(out, "");
}

TEST(CheckSensorheadAttributes, CallersCellsKeepTheirCase) {
    const InstrumentSet h = heads();
    // Taken before the call, so that upper-casing written back into the set's own cells would show
    // in the comparisons below.
    const InstrumentLists before = listsOf(h);
    check_sensorhead_attributes(Value::row({1, 2}), h, {Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
    EXPECT_EQ(h[0].ancillaryNames.cellAt(1).text(), "FrameType");
    EXPECT_EQ(h[1].ancillaryValues.cellAt(1).text(), "ShutterLight");
    EXPECT_TRUE(listsOf(h).ASensorC.equals(before.ASensorC));
    EXPECT_TRUE(listsOf(h).ADatC.equals(before.ADatC));
}

}  // namespace
}  // namespace kelvara
