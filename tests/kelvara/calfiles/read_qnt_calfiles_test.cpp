/*
 * Writes small context and calibration files into the fixture's folder, runs read_qnt_calfiles or
 * my_textread on them, and compares what comes back with exact values. Results arrive by several
 * ways, and the tests check them together: the returned lists and error number, the globals
 * (PRESS_TARE, WATER_MEDIUM, CONTEXT_CHANGE, Sensor), the printed text, and the window calls
 * recorded in ui. A global whose change matters is preset before the call, and CapturePrint must
 * exist before the call whose output is compared. Cal files have to be written before the context
 * file naming them is read.
 */
#include "kelvara/calfiles/read_qnt_calfiles.h"

#include <cmath>

#include "context_fixture.h"
#include "kelvara/calfiles/my_textread.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;
using calfiles_test::ContextFolder;
using kelvara::my_textread;
using kelvara::read_qnt_calfiles;

namespace {

using Texts = std::vector<std::string>;

using kelvara::testing::texts;

// The header keyword's identifier of each definition: which block each table entry holds.
Texts frames(const Value& ExtC) {
    Texts out;
    for (std::size_t i = 0; i < ExtC.numel(); ++i) out.push_back(ExtC.cellAt(i).cellAt(0).text());
    return out;
}

using ReadQntCalfiles = ContextFolder;

TEST_F(ReadQntCalfiles, ReadsASimulatedContext) {
    sim::writeContext(sim::standardContext({.name = "Cruise", .splitProfilerHeads = true}), dir,
                      sim::LineEnd::CRLF);
    // Preset to 1 so that the 0 checked below can only come from a successful read;
    // ContextFileWithoutRows checks that a failed one leaves the 1.
    setGlobal("CONTEXT_CHANGE", 1.0);
    CapturePrint out;
    const auto c = read_qnt_calfiles(folder(), "Cruise.cfs");
    ASSERT_EQ(c.error, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(frames(c.ExtC), (Texts{"SATHED", "SATHLU", "SATPAN", "SATHSE", "$GPRMC"}));
    // These lists run parallel to ExtC, one entry per definition, so each must have the same five
    // entries.
    for (const Value* v : {&c.SensorC, &c.UnitsC, &c.BytesC, &c.TypesC, &c.GainsC, &c.PolyTypeC,
                           &c.CalCoefC, &c.DelimitersC})
        EXPECT_EQ(v->numel(), 5u);
    // Entry 4 is the $GPRMC definition, the last one in ExtC.
    EXPECT_EQ(c.SensorC.cellAt(4).numel(), 17u);
    // configC is held by column: seven entries, one per TAB-separated field, each as long as the
    // number of rows, here 5 + 3 + 6 = 14.
    ASSERT_EQ(c.configC.numel(), 7u);
    // 5 file rows, 3 head rows, 6 distance rows.
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(c.configC.cellAt(k).numel(), 14u);
    EXPECT_EQ(texts(c.configC.cellAt(6))[0], "SATHED0001");
    EXPECT_EQ(getGlobal("PRESS_TARE").text(), "In Water");
    EXPECT_EQ(getGlobal("WATER_MEDIUM").text(), "sea water");
    EXPECT_EQ(getGlobal("CONTEXT_CHANGE").number(0), 0);

    // The six distance rows make three records, since a sensor's Pressure and Surface rows are
    // merged into one.
    const Value& sensor = getGlobal("Sensor");
    ASSERT_EQ(sensor.numel(), 3u);
    EXPECT_EQ(sensor.fieldNames(),
              (Texts{"name", "calfile", "distancePressure", "distanceSurface", "rate"}));
    struct Row {
        std::string name, calfile;
        double pressure, surface, rate;
    } expected[] = {{"ED", "PRO0001.cal", 0.25, 0, 6},
                    {"LU", "PLU0001.cal", -0.32, 0, 12},
                    {"ES", "REF0002.cal", 0, 0, 4}};
    // The record order is part of the check: ED, LU, ES is not alphabetical, so sorting the
    // sensors would fail here.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sensor.field("name", i).text(), expected[i].name);
        EXPECT_EQ(sensor.field("calfile", i).text(), expected[i].calfile);
        EXPECT_EQ(sensor.field("distancePressure", i).number(0), expected[i].pressure);
        EXPECT_EQ(sensor.field("distanceSurface", i).number(0), expected[i].surface);
        EXPECT_EQ(sensor.field("rate", i).number(0), expected[i].rate) << expected[i].name;
    }
}

TEST_F(ReadQntCalfiles, FileRowsChooseTheReaderAndSkipFailures) {
    // Three one-line definitions in one file, under an upper-case extension: a single row can add
    // several entries to ExtC.
    write("a.CAL",
          "INSTRUMENT A u 1 AS 0 NONE\nINSTRUMENT B u 1 AS 0 NONE\n"
          "INSTRUMENT C u 1 AS 0 NONE\n");
    write("bad.cal", "no header here\n");
    write("d.Tdf", "VLF_INSTRUMENT D u 1 AS 0 NONE\n");
    // This line is as well formed as those in a.CAL and its context row has the same kind of
    // fields, yet E is absent from the expected frames. The file's extension decides that it is
    // not read.
    write("e.txt", "INSTRUMENT E u 1 AS 0 NONE\n");
    // The row keyword is spelled in three letter cases. The bad.cal message and frame D appear
    // only if the comparison ignores case.
    write("ctx.cfs",
          "PressureTare\tOn Deck\nWaterMedium\tfresh water\n"
          "CalFileName\ta.CAL\tProfiler\tWater\tFreeFall\tAnc\tA\n"
          "calfilename\tbad.cal\tProfiler\tWater\tFreeFall\tAnc\tB\n"
          "CalFileName\te.txt\tProfiler\tWater\tFreeFall\tAnc\tE\n"
          "CALFILENAME\td.Tdf\tGPS\tx\tx\tx\tD\n"
          "CalFileName\tmissing.cal\tGPS\tx\tx\tx\tM\n");
    CapturePrint out;
    const auto c = read_qnt_calfiles(folder(), "ctx.cfs");
    // A calibration file that fails costs only its own definitions; the error number is kept for a
    // context that gives no rows.
    EXPECT_EQ(c.error, 0);
    // Definitions follow the order of the context rows and, within a file, the order of its lines.
    EXPECT_EQ(frames(c.ExtC), (Texts{"A", "B", "C", "D"}));
    EXPECT_NE(out.text().find("did not find any Instruments"), std::string::npos);
    EXPECT_NE(out.text().find("cannot open cal file: " + folder() + "/missing.cal"),
              std::string::npos);
    EXPECT_EQ(getGlobal("PRESS_TARE").text(), "On Deck");
    EXPECT_EQ(getGlobal("WATER_MEDIUM").text(), "fresh water");
    // No distance rows: one record with every field empty.
    const Value& sensor = getGlobal("Sensor");
    ASSERT_EQ(sensor.numel(), 1u);
    for (const auto& f : sensor.fieldNames()) EXPECT_TRUE(sensor.field(f).isEmpty()) << f;
}

TEST_F(ReadQntCalfiles, SensorTableRules) {
    // A has ED with RATE 8 and B has ED without a rate. A search stopping at the first match would
    // therefore return 8 where an empty rate is expected.
    write("x.cal",
          "INSTRUMENT A u 1 AS 0 NONE\nED 1 u 2 BU 0 NONE\nRATE 8 Hz 0 NONE 0 NONE\n"
          "INSTRUMENT B u 1 AS 0 NONE\nED 1 u 2 BU 0 NONE\n"
          "INSTRUMENT C u 1 AS 0 NONE\nES 1 u 2 BU 0 NONE\nrate 3 Hz 0 NONE 0 NONE\n");
    // Neither heading line splits into exactly two TAB-separated fields: the first has three, the
    // second uses a blank and has one. Their values differ from the defaults, so the checks below
    // show that the defaults were used.
    write("ctx.cfs",
          "PressureTare\tOn Deck\tx\nWaterMedium fresh water\n"
          "CalFileName\tx.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n"
          "DISTANCE\tx.cal\tPressure\tED\t1\t1\t0.25 \n"
          "DISTANCE\tx.cal\tSurface\tED\t1\t1\tabc\n"
          "DISTANCE\tx.cal\tPressure\tE\t1\t1\t-1\n"
          "DISTANCE\tx.cal\tSurface\tE\t1\t1\t2\n"
          "DISTANCE\tx.cal\tPressure\tLU\t1\t1\t3\n");
    CapturePrint out;
    read_qnt_calfiles(folder(), "ctx.cfs");
    EXPECT_EQ(getGlobal("PRESS_TARE").text(), "In Water");
    EXPECT_EQ(getGlobal("WATER_MEDIUM").text(), "sea water");
    const Value& s = getGlobal("Sensor");
    // Five distance rows give ED, E and LU in order of first appearance. E stays a record apart
    // from ED here, although the rate search lets E match both ED and ES.
    ASSERT_EQ(s.numel(), 3u);
    // The blank after 0.25 in the row does not spoil the number, while the text abc becomes NaN
    // rather than 0 or an error.
    EXPECT_EQ(s.field("distancePressure", 0).number(0), 0.25);
    EXPECT_TRUE(std::isnan(s.field("distanceSurface", 0).number(0)));
    // ED: the last matching definition (B) has no RATE line.
    EXPECT_TRUE(s.field("rate", 0).isEmpty());
    // E matches ED and ES alike: C decides, its "rate" line compared ignoring case.
    EXPECT_EQ(s.field("rate", 1).number(0), 3);
    EXPECT_EQ(s.field("distanceSurface", 1).number(0), 2);
    // LU has no surface row of its rank and matches no definition.
    EXPECT_TRUE(std::isnan(s.field("distanceSurface", 2).number(0)));
    EXPECT_TRUE(s.field("rate", 2).isEmpty());
    EXPECT_NE(out.text().find("no Surface distance row for sensor LU"), std::string::npos);
}

TEST_F(ReadQntCalfiles, ContextFileWithoutRows) {
    // Only the two heading lines, so there is nothing to build lists from. They are still taken in
    // before the call fails, which is why PRESS_TARE changes while Sensor and CONTEXT_CHANGE keep
    // their preset values.
    write("two.cfs", "PressureTare\tOn Deck\nWaterMedium\tfresh water\n");
    setGlobal("CONTEXT_CHANGE", 1.0);
    setGlobal("Sensor", Value("before"));
    CapturePrint out;
    auto c = read_qnt_calfiles(folder(), "two.cfs");
    EXPECT_EQ(c.error, 1);
    EXPECT_TRUE(c.configC.isEmpty() && c.SensorC.isEmpty());
    EXPECT_EQ(out.text(), "File Read Error: Unable to read configuration file: two.cfs\n");
    EXPECT_EQ(getGlobal("CONTEXT_CHANGE").number(0), 1);
    EXPECT_EQ(getGlobal("Sensor").text(), "before");
    EXPECT_EQ(getGlobal("PRESS_TARE").text(), "On Deck");

    out.clear();
    setGlobal("GUI_ENABLE", 1.0);
    // With GUI_ENABLE set the read error moves from the printed text to a box, but my_textread
    // still prints its own message about the file it cannot open.
    c = read_qnt_calfiles(folder(), "none.cfs");
    EXPECT_EQ(c.error, 1);
    EXPECT_EQ(out.text(), "my_textread: cannot open file: " + folder() + "/none.cfs\n");
    EXPECT_EQ(ui, (Texts{"box File Read Error: Unable to read configuration file: none.cfs"}));
}

TEST_F(ReadQntCalfiles, ProgressBarOnlyWithTheWindow) {
    write("a_1.cal", "INSTRUMENT A u 1 AS 0 NONE\n");
    // The same file is named twice on purpose: progress counts rows, not distinct files, so the
    // bar moves to 1/2 and then 2/2. The underscore in the file name reaches the bar's text with a
    // backslash before it.
    write("ctx.cfs",
          "PressureTare\tIn Water\nWaterMedium\tsea water\n"
          "CalFileName\ta_1.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n"
          "CalFileName\ta_1.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n");
    read_qnt_calfiles(folder(), "ctx.cfs");
    EXPECT_TRUE(ui.empty());
    setGlobal("GUI_ENABLE", 1.0);
    read_qnt_calfiles(folder(), "ctx.cfs");
    EXPECT_EQ(ui,
              (Texts{"open 0.000000 ''", "move 7 0.500000 'Reading Calibration File: a\\_1.cal'",
                     "move 7 1.000000 'Reading Calibration File: a\\_1.cal'", "move 7 1.000000",
                     "close 7"}));
}

TEST_F(ReadQntCalfiles, ProgramWindowsBarClosedErrorBoxLeftOpen) {
    namespace pg = platform::graphics;
    kelvara::calfiles::setContextUi(nullptr);  // the program's own, on the headless graphics view
    pg::startGraphics();
    setGlobal("GUI_ENABLE", 1.0);
    write("a.cal", "INSTRUMENT A u 1 AS 0 NONE\n");
    write("ctx.cfs",
          "PressureTare\tIn Water\nWaterMedium\tsea water\n"
          "CalFileName\ta.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n");
    EXPECT_EQ(read_qnt_calfiles(folder(), "ctx.cfs").error, 0);
    // No figure may remain after a successful read, which also makes the count of one below belong
    // to the error box alone.
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).empty());
    // The box of a context without rows stays open and nobody waits for it.
    EXPECT_EQ(read_qnt_calfiles(folder(), "none.cfs").error, 1);
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).size(), 1u);
    pg::stopGraphics();
}

TEST_F(ReadQntCalfiles, CalledByName) {
    // The first two lines are taken as headings whatever they hold. The Head row counts as a row,
    // so the error is 0 even though no calibration file is named and the definition lists stay
    // empty.
    write("ctx.cfs", "a\tb\nc\td\nHead\tf\tED\t1\t1\tH1\tDY\n");
    const EntryPoint* ep = findEntryPoint("read_qnt_calfiles");
    ASSERT_NE(ep, nullptr);
    // The eleven outputs are the nine definition lists, then configC at index 9 and the error
    // number at index 10.
    const Results r = callChecked(*ep, 11, {Value(folder()), Value("ctx.cfs")});
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[10].number(0), 0);
    EXPECT_TRUE(r[0].isEmpty());
    EXPECT_EQ(texts(r[9].cellAt(5)), (Texts{"H1"}));
}

using MyTextread = ContextFolder;

TEST_F(MyTextread, RowRules) {
    write("c.cfs",
          "PressureTare\tOn Deck\r\n"
          "WaterMedium\tfresh water\r\n"
          "A1\tB\tC\t\tD\tE\tF\tG\r\n"    // double TAB: still seven fields
          "A2\tB\tC\tD\t\t\tF\tG\r\n"     // empty field: six remain
          "A3\tB\tC\tD\tE\tF\tG\tH\r\n"   // eight
          "\tA4\tB\tC\tD\tE\tF\tG\t\r\n"  // TABs at both ends
          "\r\n"
          "   \r\n"
          "A5\tB b\tC\tD\tE\tF\t G \r\n");
    CapturePrint out;
    const auto c = my_textread(folder(), "c.cfs");
    EXPECT_EQ(texts(c.A), (Texts{"A1", "A4", "A5"}));
    EXPECT_EQ(texts(c.B)[2], "B b");
    // Blanks around a field are kept, but the carriage return at the line's end is not; the same
    // holds for "fresh water" below.
    EXPECT_EQ(texts(c.G), (Texts{"G", "G", " G "}));
    EXPECT_EQ(getGlobal("WATER_MEDIUM").text(), "fresh water");
    EXPECT_EQ(out.text(), "my_textread: " + folder() +
                              "/c.cfs line 4 skipped: 6 TAB-separated fields where 7 are needed\n"
                              "my_textread: " +
                              folder() +
                              "/c.cfs line 5 skipped: 8 TAB-separated fields where 7 are needed\n");
    // Lines 1 and 2 are never rows.
    write("d.cfs", "A\tB\tC\tD\tE\tF\tG\nA\tB\tC\tD\tE\tF\tG\n");
    // Both lines have seven good fields and are still used up as headings. PRESS_TARE returns to
    // its default instead of keeping the value from c.cfs.
    const auto d = my_textread(folder(), "d.cfs");
    EXPECT_TRUE(d.A.isEmpty() && d.G.isEmpty());
    EXPECT_EQ(getGlobal("PRESS_TARE").text(), "In Water");
}

}  // namespace
