/*
 * Tests the merging of same-kind sensors within an instrument and the ordering of their channels
 * by the wavelength in each label. instrumentOf() fills the parallel sensor, label, unit and data
 * lists of a level; ordered() turns the level into a set, runs the check on it in place and hands
 * the lists back for comparison with the input. A numeric tag goes into each channel's unit,
 * values and record count, so a list reordered out of step with the others shows. The by-name
 * entry, which takes four separate lists, is tried for its argument checks too.
 */
#include "kelvara/corrections/check_wl_sequence.h"

#include <gtest/gtest.h>

#include "cells.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/support/instrument_set_of.h"
#include "tests/support/named_error.h"

namespace kelvara {
namespace {

using namespace kelvara::testing;

using Level = InstrumentLists;

// The set as check_wl_sequence leaves it; the input set stays as it was.
InstrumentLists ordered(const Level& l) {
    InstrumentSet r = setOf(l);
    check_wl_sequence(r);
    return listsOf(r);
}

// One sensor: name, channel names, and per channel a unit and a one-value row (its tag).
struct Sensor {
    std::string name;
    std::vector<std::string> channels;
    // One tag per channel: instrumentOf() indexes this with the channel's position, so it must be
    // at least as long as channels.
    std::vector<double> tags;
};

// Writes instrument i, counted from 0, at the same index of the four lists, which keeps them
// parallel. Tag 11 gives the unit u11 and 1 + 11 % 3 = 3 records of the value 11.
Value instrumentOf(const std::vector<Sensor>& sensors, Level& l, std::size_t i) {
    std::vector<std::string> names;
    std::vector<Value> ext, units, dat;
    for (const Sensor& s : sensors) {
        names.push_back(s.name);
        std::string e;
        std::vector<std::string> u;
        std::vector<std::vector<double>> d;
        for (std::size_t c = 0; c < s.channels.size(); ++c) {
            e += (c ? "," : "") + s.channels[c];
            u.push_back("u" + std::to_string(static_cast<int>(s.tags[c])));
            // Different record counts per tag, to show merged channels keep their own lengths.
            d.push_back(
                std::vector<double>(1 + static_cast<std::size_t>(s.tags[c]) % 3, s.tags[c]));
        }
        ext.push_back(Value(e));
        units.push_back(texts(u));
        dat.push_back(channels(d));
    }
    l.SensorC.setCell(i, texts(names));
    l.ExtC.setCell(i, Value::cellRow(ext));
    l.UnitsC.setCell(i, Value::cellRow(units));
    l.DatC.setCell(i, Value::cellRow(dat));
    return Value();
}

// Reads each channel's tag from its first record, which shows the order the channels ended up in.
std::vector<double> tagsOf(const Value& datCell) {
    std::vector<double> t;
    for (std::size_t c = 0; c < datCell.numel(); ++c) t.push_back(datCell.cellAt(c).number(0));
    return t;
}

std::vector<std::string> unitsOf(const Value& unitsCell) {
    return unitsCell.cellTexts();
}

TEST(CheckWlSequence, MergesLikeHeadsThenOrdersByWavelength) {
    Level l;
    // The kind is spelled ES, es and Es with other sensors in between, so matching has to ignore
    // case and the merge has to close the gaps.
    instrumentOf({{"ES", {"ES_412.0", "ES_490.0"}, {1, 2}},
                  {"PRES", {"PRES"}, {3}},
                  {"es", {"ES_443.0", "ES_555.0", "ES_490.0"}, {4, 5, 6}},
                  {"TILT", {"X", "Y"}, {7, 8}},
                  {"Es", {"SPECTEMP", "ES_A", "ES_400"}, {9, 10, 11}}},
                 l, 0);
    instrumentOf({{"LT2", {"LT_700", "LT_400"}, {1, 2}},
                  {"lt", {"LT_700", "412.5", "LT_400"}, {3, 4, 5}},
                  {"ES", {"ES_490", "ES_412"}, {6, 7}}},
                 l, 1);
    const InstrumentLists r = ordered(l);

    // Instrument 1: one ES at the first head's place, the others moved up.
    EXPECT_EQ(r.SensorC.cellAt(0).cellTexts(), (std::vector<std::string>{"ES", "PRES", "TILT"}));
    EXPECT_EQ(r.ExtC.cellAt(0).cellAt(0).text(),
              "ES_400,ES_412.0,ES_443.0,ES_490.0,ES_490.0,ES_555.0,SPECTEMP,ES_A");
    // Ties keep the first head's channel first; names without a wavelength last, in order.
    EXPECT_EQ(tagsOf(r.DatC.cellAt(0).cellAt(0)), (std::vector<double>{11, 1, 4, 2, 6, 5, 9, 10}));
    EXPECT_EQ(unitsOf(r.UnitsC.cellAt(0).cellAt(0)),
              (std::vector<std::string>{"u11", "u1", "u4", "u2", "u6", "u5", "u9", "u10"}));
    EXPECT_EQ(r.DatC.cellAt(0).cellAt(0).cellAt(0).numel(), 3u);  // tag 11 keeps 3 records
    EXPECT_EQ(r.DatC.cellAt(0).cellAt(0).cellAt(1).numel(), 2u);
    // TILT moves from index 3 to 2 once the later heads are folded into the first, and its data
    // stay as they were.
    EXPECT_TRUE(r.DatC.cellAt(0).cellAt(2).equals(l.DatC.cellAt(0).cellAt(3)));
    EXPECT_EQ(r.ExtC.cellAt(0).cellAt(1).text(), "PRES");

    // Instrument 2: LT2 is of no kind; lt is ordered; heads never merge across instruments.
    EXPECT_EQ(r.ExtC.cellAt(1).cellAt(0).text(), "LT_700,LT_400");
    // A bare 412.5 counts as a wavelength without any prefix.
    EXPECT_EQ(r.ExtC.cellAt(1).cellAt(1).text(), "LT_400,412.5,LT_700");
    EXPECT_EQ(tagsOf(r.DatC.cellAt(1).cellAt(1)), (std::vector<double>{5, 4, 3}));
    EXPECT_EQ(r.ExtC.cellAt(1).cellAt(2).text(), "ES_412,ES_490");
    // The inputs are untouched.
    EXPECT_EQ(l.SensorC.cellAt(0).numel(), 5u);
}

TEST(CheckWlSequence, InstrumentsWithoutKindsAndOrderedSensorsComeBackUnchanged) {
    Level l;
    // B before A stays, since PRES is no kind to be ordered; the Ed channels below already ascend.
    instrumentOf({{"PRES", {"B", "A"}, {1, 2}}}, l, 0);
    instrumentOf({{"Ed", {"ED_412", "ED_443"}, {1, 2}}}, l, 1);
    const InstrumentLists r = ordered(l);
    EXPECT_TRUE(r.SensorC.equals(l.SensorC));
    EXPECT_TRUE(r.ExtC.equals(l.ExtC));
    EXPECT_TRUE(r.UnitsC.equals(l.UnitsC));
    EXPECT_TRUE(r.DatC.equals(l.DatC));
}

TEST(CheckWlSequence, EmptyChannelTextGivesEmptyDataAndKeepsUnits) {
    Level l;
    l.SensorC = cells({texts({"Lu"})});
    // An empty label text stands against one unit and one data channel: the data are emptied to
    // match it, while the unit stays.
    l.ExtC = cells({cells({Value("")})});
    l.UnitsC = cells({cells({texts({"keep"})})});
    l.DatC = cells({cells({channels({{1}})})});
    const InstrumentLists r = ordered(l);
    EXPECT_TRUE(r.ExtC.cellAt(0).cellAt(0).isEmpty());
    EXPECT_TRUE(r.DatC.cellAt(0).cellAt(0).isEmpty());
    EXPECT_EQ(r.UnitsC.cellAt(0).cellAt(0).cellTexts(), std::vector<std::string>{"keep"});
}

TEST(CheckWlSequence, BrokenInvariantRaisesAndArgumentChecksComeResultsFirst) {
    Level l;
    // A consistent instrument, reordered before the broken one: the error leaves the whole set
    // as it was.
    instrumentOf({{"Ed", {"ED_443", "ED_412"}, {1, 2}}}, l, 0);
    l.SensorC.setCell(1, texts({"Lu"}));
    l.ExtC.setCell(1, cells({Value("LU_412,LU_443")}));
    // Two labels and two data rows but a single unit, so the three cannot be reordered together.
    l.UnitsC.setCell(1, cells({texts({"one"})}));
    l.DatC.setCell(1, cells({channels({{1}, {2}})}));
    InstrumentSet r = setOf(l);
    EXPECT_THROW(check_wl_sequence(r), platform::runtime::RuntimeError);
    EXPECT_TRUE(listsOf(r).ExtC.equals(l.ExtC));
    EXPECT_TRUE(listsOf(r).DatC.equals(l.DatC));
    const std::string head =
        "Run-time Error: File: check_wl_sequence Line: 1 Column: 1 The function "
        "\"check_wl_sequence\" was called with more than the declared number of ";
    // Both counts are too high here and the message names the outputs, so those are checked first.
    // The next call asks for the allowed four outputs and trips on the inputs alone.
    try {
        platform::runtime::feval("check_wl_sequence", 5,
                                 {Value(), Value(), Value(), Value(), Value()});
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(), head + "outputs (4).");
    }
    try {
        platform::runtime::feval("check_wl_sequence", 4,
                                 {Value(), Value(), Value(), Value(), Value()});
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(), head + "inputs (4).");
    }
    // Lists without any instrument are accepted, and the entry still gives one output per list.
    const auto out = platform::runtime::feval(
        "check_wl_sequence", 4,
        {Value::cell(1, 0), Value::cell(1, 0), Value::cell(1, 0), Value::cell(1, 0)});
    EXPECT_EQ(out.size(), 4u);
}

// The by-name entry's lists make one set: lists of different lengths are refused whole.
TEST(CheckWlSequence, EntryRefusesListsOfDifferentLengths) {
    Level l;
    instrumentOf({{"Ed", {"ED_443", "ED_412"}, {1, 2}}}, l, 0);
    instrumentOf({{"Lu", {"LU_412"}, {3}}}, l, 1);
    // Sensors, units and data cover two instruments, the labels only one. The message gives the
    // length of every list, with 0 for the four that this entry is not handed.
    testing::expectRaises(
        {"channel labels for one instrument of two",
         [&] {
             platform::runtime::feval(
                 "check_wl_sequence", 4,
                 {l.SensorC, Value::cellRow({l.ExtC.cellAt(0)}), l.UnitsC, l.DatC});
         },
         "The instruments' lists disagree in length (sensors 2, channel labels 1, units 2, data "
         "2, frame positions 0, types 0, ancillary names 0, ancillary values 0).",
         "kelvara:instrumentListsDisagree"});
}

}  // namespace
}  // namespace kelvara
