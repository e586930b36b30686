/*
 * Writes small definition files into a folder, reads them back with read_calfile or read_tdfile,
 * and checks the status, the nine tables and the console text. Each table holds one cell per
 * instrument block, and each of those cells holds one element per sensor, so the same pair of
 * indices names the same sensor in the tables that describe it. Two tests carry the tables on into
 * trans_dat and parsetdfframe, to show that a definition as read can split raw bytes. A
 * CapturePrint has to exist before the read whose messages it is to hold, and boxes shown to the
 * person are looked up in the fixture's ui list.
 */
#include "kelvara/calfiles/read_calfile.h"

#include <cmath>

#include "context_fixture.h"
#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/read_tdfile.h"
#include "kelvara/calfiles/trans_dat.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;
using calfiles_test::ContextFolder;
using kelvara::read_calfile;
using kelvara::read_tdfile;

namespace {

using Texts = std::vector<std::string>;
using Sizes = std::vector<std::size_t>;

// Entries per block of a table.
Sizes shape(const Value& table) {
    // A table without blocks gives an empty list, which is how the cases below say that nothing
    // was read. A table of two blocks with 12 and 13 sensors gives {12, 13}.
    Sizes s;
    for (std::size_t i = 0; i < table.numel(); ++i) s.push_back(table.cellAt(i).numel());
    return s;
}

using kelvara::testing::texts;

// Texts of a list whose empty elements stand for no text.
Texts textsOrEmpty(const Value& list) {
    // An element that is not text still adds an entry, since the delimiter at index k belongs to
    // the sensor at index k and leaving one out would shift the rest. texts() is no use for this:
    // it shows such an element as "<empty>", which is not a delimiter.
    Texts out;
    for (std::size_t i = 0; i < list.numel(); ++i)
        out.push_back(list.cellAt(i).isChar() ? list.cellAt(i).text() : "");
    return out;
}

// The status is not looked at here, so callers compare it themselves.
void expectAllEmpty(const kelvara::CalTables& t) {
    for (const Value* v : {&t.SensorC, &t.ExtC, &t.UnitsC, &t.BytesC, &t.TypesC, &t.GainsC,
                           &t.PolytypeC, &t.CalcoefC, &t.DelimitersC})
        EXPECT_TRUE(v->isEmpty());
}

using ReadCalfile = ContextFolder;

TEST_F(ReadCalfile, ReadsTheSimulatedProfilerBlocks) {
    // The two heads' blocks in one file.
    const sim::Context ctx = sim::standardContext({.splitProfilerHeads = true});
    sim::DefinitionFile heads = ctx.files[0];
    // The Ed block stays first and the Lu block is added behind it, so index 0 is Ed and index 1
    // is Lu in every table below.
    heads.blocks.push_back(ctx.files[1].blocks.front());
    write("PRO0001.cal", sim::definitionText(heads));
    const auto t = read_calfile(folder(), "PRO0001.cal");
    ASSERT_EQ(t.status, 0);
    // Ed block: header, SN, RATE, FRAME, TIMER, 5 ED, DATETAG, TIMETAG2.
    // Lu block: header, SN, RATE, FRAME, TIMER, INTTIME, 5 LU, DATETAG, TIMETAG2.
    const Sizes expected{12, 13};
    // All nine tables must agree in shape, because readers pick the tags of one sensor from
    // several tables with one index.
    for (const Value* v : {&t.SensorC, &t.ExtC, &t.UnitsC, &t.BytesC, &t.TypesC, &t.GainsC,
                           &t.PolytypeC, &t.CalcoefC, &t.DelimitersC})
        EXPECT_EQ(shape(*v), expected);
    EXPECT_EQ(texts(t.SensorC.cellAt(1)).front(), "INSTRUMENT");
    EXPECT_EQ(texts(t.ExtC.cellAt(1)).front(), "SATHLU");
    // Header, SN, RATE, FRAME and TIMER take indices 0 to 4, so the first ED channel is at 5. The
    // Lu block has INTTIME as well, which puts its first LU channel at 6.
    EXPECT_EQ(texts(t.SensorC.cellAt(0))[5], "ED");
    EXPECT_EQ(texts(t.ExtC.cellAt(0))[5], "412.0");
    EXPECT_EQ(texts(t.PolytypeC.cellAt(1))[6], "OPTIC3");
    // Coefficients nest three deep: block, sensor, coefficient row. This sensor has one row of
    // four numbers.
    const Value luCoef = t.CalcoefC.cellAt(1).cellAt(6);
    ASSERT_EQ(luCoef.numel(), 1u);
    EXPECT_TRUE(luCoef.cellAt(0).equals(Value::row({2000, 4e-4, 1.75, 0.128})));
    // A sensor without coefficient rows still holds a cell with one empty element, so asking for
    // its first row is valid.
    const Value noRows = t.CalcoefC.cellAt(0).cellAt(0);
    ASSERT_TRUE(noRows.isCell());
    EXPECT_TRUE(noRows.cellAt(0).isEmpty());
    EXPECT_TRUE(t.DelimitersC.cellAt(0).cellAt(3).isEmpty());
}

TEST_F(ReadCalfile, SimulatedProfilerFramesDecodeWithTheirDefinition) {
    write("PRO0001.cal", sim::definitionText(sim::standardContext().files[0]));
    const auto t = read_calfile(folder(), "PRO0001.cal");
    ASSERT_EQ(t.status, 0);
    const Texts bytes = t.BytesC.cellAt(0).cellTexts();
    const Texts types = t.TypesC.cellAt(0).cellTexts();
    std::size_t recordLength = 0;
    // The byte counts of one block add up to the length of a frame. std::stoul throws on a count
    // that is not a number, which would fail the test here.
    for (const auto& b : bytes) recordLength += std::stoul(b);
    // Two frames: every byte of the first is 1, of the second 2.
    std::vector<std::uint8_t> raw(recordLength, 1);
    raw.insert(raw.end(), recordLength, 2);
    // Starts count from 1, so the second frame begins at recordLength + 1.
    const std::vector<double> starts{1, static_cast<double>(recordLength + 1)};
    const auto r = kelvara::trans_dat(raw, starts, bytes, types, bytes.size(), recordLength);
    ASSERT_TRUE(r.droppedFrames.empty());
    const Texts sensors = texts(t.SensorC.cellAt(0));
    for (std::size_t j = 0; j < sensors.size(); ++j) {
        const Value& v = r.datC.cellAt(j);
        if (bytes[j] == "0") {
            EXPECT_TRUE(v.isEmpty()) << sensors[j];
        } else if (types[j] == "AS" || types[j] == "AF") {
            // Text fields come out as the frame's bytes, one row of text per frame.
            EXPECT_EQ(v.rowText(1), std::string(std::stoul(bytes[j]), '\x02')) << sensors[j];
        } else {
            ASSERT_EQ(v.numel(), 2u) << sensors[j];
            // A whole number made of bytes that are all 2 is twice the one made of as many bytes
            // that are all 1, as nothing carries: 0x0101 is 257 and 0x0202 is 514. One check
            // therefore fits every width, but it cannot tell one byte order from another.
            EXPECT_EQ(v.number(0) * 2, v.number(1)) << sensors[j];
        }
    }
    EXPECT_EQ(r.datC.cellAt(5).number(0), 0x0101) << "the first ED channel";
}

TEST_F(ReadCalfile, GrammarCases) {
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because the last case holds zero bytes and gives
        // its length explicitly; a pointer would end at the first of them.
        std::string text;
        // A status of -1 does not mean empty tables: the row " #comment" fails the read, yet the
        // header before it is kept. Nor does 0 promise a block, as the INSTRUMENTS case shows.
        int status;
        Sizes sensors;           // per block
        std::string consoleHas;  // a piece of the console output ("" for none expected)
    } cases[] = {
        {"lower-case keyword", "instrument A u 1 AS 0 NONE\nED 1 u 2 BU 0 NONE\n", 0, {2}, ""},
        {"keyword after a blank is no header",
         "INSTRUMENT A u 1 AS 0 NONE\n INSTRUMENT B u 1 AS 0 NONE\n",
         0,
         {2},
         ""},
        {"VLF rows fall inside INSTRUMENT blocks",
         "INSTRUMENT A u 1 AS 0 NONE\nVLF_INSTRUMENT B u 1 AS 0 NONE\nINSTRUMENT C u 1 AS 0 NONE\n",
         0,
         {2, 1},
         ""},
        {"VLF rows open blocks without INSTRUMENT rows",
         "free text before\nVLF_INSTRUMENT A u 1 AS 0 NONE\nVLF_INSTRUMENT B u 1 AS 0 NONE\n",
         0,
         {1, 1},
         ""},
        {"INSTRUMENTS is no header", "INSTRUMENTS A u 1 AS 0 NONE\n", 0, {}, ""},
        {"extra words dropped", "INSTRUMENT A u 1 AS 0 NONE x y\n", 0, {1}, ""},
        {"comment, blank and tab-only handling",
         "# c\n\n   \nINSTRUMENT A u 1 AS 0 NONE\n#x\nED 1 u 2 BU 0 NONE\n",
         0,
         {2},
         ""},
        {"blank before # is a row",
         "INSTRUMENT A u 1 AS 0 NONE\n #comment\n",
         -1,
         {1},
         "read_calfile: Cal line error ->  #comment\r\n"},
        {"fewer coefficient rows than announced",
         "INSTRUMENT A u 1 AS 0 NONE\nED 1 u 2 BU 3 POLYU\n1 2\n3 4\n",
         0,
         {2},
         ""},
        {"one coefficient row too many",
         "INSTRUMENT A u 1 AS 0 NONE\nED 1 u 2 BU 1 POLYU\n1 2\n3 4\n",
         -1,
         {2},
         "read_calfile: Each sensor should be followed by 7 Tags\r\n"},
        {"GAIN not a number",
         "INSTRUMENT A u 1 AS 0 NONE\nED 1 u 2 BU two POLYU\n",
         -1,
         {2},
         "read_calfile cal line error -> ED 1 u 2 BU two POLYU\r\n"},
        {"short header row", "INSTRUMENT A u\n", -1, {}, "Cal line error -> INSTRUMENT A u"},
        {"empty file", "", -1, {}, "read_calfile: t.cal is not a valid cal file"},
        {"comments only", "# a\n\n  \n", -1, {}, "is not a valid cal file"},
        {"no header",
         "ED 1 u 2 BU 0 NONE\n",
         -1,
         {},
         "read_calfile: t.cal did not find any Instruments"},
        {"binary garbage",
         std::string("\x00\xff\x01INSTRUMENT\x00\n\xfe", 17),
         -1,
         {},
         "did not find any Instruments"},
    };
    for (const auto& c : cases) {
        write("t.cal", c.text);
        // Made anew for each case, so the text compared below is that of one read only.
        CapturePrint out;
        const auto t = read_calfile(folder(), "t.cal");
        EXPECT_EQ(t.status, c.status) << c.name;
        EXPECT_EQ(shape(t.SensorC), c.sensors) << c.name;
        // Searching for "" succeeds in any output, so a case that expects silence needs a
        // comparison of its own.
        if (!c.consoleHas.empty())
            EXPECT_NE(out.text().find(c.consoleHas), std::string::npos)
                << c.name << ": " << out.text();
        else
            EXPECT_EQ(out.text(), "") << c.name;
    }
}

TEST_F(ReadCalfile, TagsAndCoefficients) {
    write("t.cal",
          "INSTRUMENT SAT u 6 AS 0 NONE\r\n"
          "ED 412,5 'uW' 2 BU 2 OPTIC2   \r\n"
          "1.2e-3 abc 3\r\n"
          "4\r\n"
          "LU 1 u 2 BU -1 POLYU\r\n"
          "PRES 1 u 2 BU two POLYU\r\n");
    CapturePrint out;
    const auto t = read_calfile(folder(), "t.cal");
    EXPECT_EQ(t.status, -1) << "tag 6 of PRES is a word";
    // The comma in tag 2 becomes an underscore, "412,5" giving "412_5", while the warning below
    // quotes the tag as written. read_tdfile leaves such a comma alone.
    EXPECT_EQ(texts(t.ExtC.cellAt(0)), (Texts{"SAT", "412_5", "1", "1"}));
    // PRES is listed although its gain fails, so this table has four entries where CalcoefC has
    // three. After a failed read the tables may differ in length.
    EXPECT_EQ(texts(t.PolytypeC.cellAt(0)), (Texts{"NONE", "OPTIC2", "POLYU", "POLYU"}));
    EXPECT_EQ(texts(t.GainsC.cellAt(0)), (Texts{"0", "2", "-1", "two"}));
    EXPECT_EQ(shape(t.CalcoefC), (Sizes{3})) << "the failing sensor gets no coefficient entry";
    const Value ed = t.CalcoefC.cellAt(0).cellAt(1);
    // The gain of 2 announces two coefficient rows, and they may differ in length: three numbers,
    // then one.
    ASSERT_EQ(ed.numel(), 2u);
    EXPECT_EQ(ed.cellAt(0).number(0), 0.0012);
    // A word among the coefficients becomes NaN and keeps its place, so those after it do not
    // move. It brings a warning but does not fail the read.
    EXPECT_TRUE(std::isnan(ed.cellAt(0).number(1)));
    EXPECT_TRUE(ed.cellAt(1).equals(Value(4.0)));
    // A gain of -1 takes no coefficient rows, and the next line is read as a sensor.
    EXPECT_TRUE(t.CalcoefC.cellAt(0).cellAt(2).cellAt(0).isEmpty());
    // The whole text is compared, so the order of the messages and their differing line ends, CR
    // LF or LF alone, are part of what is checked.
    EXPECT_EQ(out.text(),
              "read_calfile: WARNING: t.cal: channel ED 412,5 has a coefficient that is not a "
              "finite number (NaN)\n"
              "read_calfile cal line error -> PRES 1 u 2 BU two POLYU\r\n"
              "read_calfile: Each sensor should be followed by a valid GAIN\r\n"
              "Data Read Error: read_calfile: Each sensor should be followed by a valid GAIN\n");
    EXPECT_TRUE(ui.empty()) << "batch mode opens no box";
}

TEST_F(ReadCalfile, FilesThatCannotBeRead) {
    // One capture spans the whole test. The exact comparison must come before the second read adds
    // its message; after that only a search will do.
    CapturePrint out;
    auto t = read_calfile(folder(), "missing.cal");
    EXPECT_EQ(t.status, -1);
    expectAllEmpty(t);
    EXPECT_EQ(out.text(), "Data Read Error: read_calfile: cannot open cal file: " + folder() +
                              "/missing.cal\n");
    // A name from a context file never leaves its folder.
    write("x.cal", "INSTRUMENT A u 1 AS 0 NONE\n");
    // x.cal does exist one folder up, so the failure comes from the form of the name and not from
    // an absent file.
    std::filesystem::create_directories(dir / "sub");
    t = read_calfile((dir / "sub").string(), "../x.cal");
    EXPECT_EQ(t.status, -1);
    EXPECT_NE(out.text().find("\"../x.cal\" is not a plain file name"), std::string::npos);
    // With the window, the box waits for the person.
    setGlobal("GUI_ENABLE", 1.0);
    read_calfile(folder(), "missing.cal");
    // The two failed reads before GUI_ENABLE was set left no entry, or there would be more than
    // one here.
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0], "box Data Read Error: read_calfile: cannot open cal file: " + folder() +
                         "/missing.cal (waits)");
}

TEST_F(ReadCalfile, NameFoundIgnoringCaseAndFolderWithTrailingSeparator) {
    write("Pro0001.CAL", "INSTRUMENT A u 1 AS 0 NONE\n");
    // The name differs from the file's only in case, and the folder ends in a backslash; neither
    // may stop the file from being found.
    const auto t = read_calfile(folder() + "\\", "PRO0001.cal");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(shape(t.SensorC), (Sizes{1}));
}

using ReadTdfile = ContextFolder;

TEST_F(ReadTdfile, ReadsTheSimulatedGpsDefinition) {
    const sim::Context ctx = sim::standardContext();
    write("GPS0003.tdf", sim::definitionText(ctx.files[2], sim::LineEnd::CRLF));
    const auto t = read_tdfile(folder(), "GPS0003.tdf");
    ASSERT_EQ(t.status, 0);
    const Texts sensors = texts(t.SensorC.cellAt(0));
    // Field rows have no entries of their own: each is merged with the sensor row after it, under
    // that sensor's name.
    EXPECT_EQ(sensors, (Texts{"VLF_INSTRUMENT", "UTCPOS", "STATUS", "LATPOS", "LATHEMI", "LONPOS",
                              "LONHEMI", "SPEED", "COURSE", "DATE", "MAGVAR", "MAGHEMI", "MODE",
                              "NMEA_CHECKSUM", "Terminator", "DATETAG", "TIMETAG2"}));
    const Texts bytes = texts(t.BytesC.cellAt(0));
    EXPECT_EQ(bytes[0], "6");
    // For a delimited field the count is not the width: the LONPOS texts in the next test are 10
    // bytes long, and their frames are split all the same.
    EXPECT_EQ(bytes[5], "11");
    const Texts delimiters = texts(t.DelimitersC.cellAt(0));
    EXPECT_EQ(delimiters[0], "<empty>");
    EXPECT_EQ(delimiters[1], "','");
    EXPECT_EQ(delimiters[13], "'*'");
    EXPECT_EQ(texts(t.GainsC.cellAt(0))[7], "1") << "SPEED has its coefficient row";
    // Without a coefficient row the entry holds the field's delimiter, so GainsC cannot be read as
    // numbers throughout.
    EXPECT_EQ(texts(t.GainsC.cellAt(0))[10], "','") << "MAGVAR has none";
    EXPECT_TRUE(t.CalcoefC.cellAt(0).cellAt(7).cellAt(0).equals(Value::row({0, 0.514444})));
    EXPECT_TRUE(t.CalcoefC.cellAt(0).cellAt(8).cellAt(0).equals(Value::row({0, 1})));
    EXPECT_TRUE(t.CalcoefC.cellAt(0).cellAt(10).isEmpty());
    EXPECT_EQ(texts(t.PolytypeC.cellAt(0))[1], "GPSTIME");
}

TEST_F(ReadTdfile, SimulatedGpsSentencesDecodeWithTheirDefinition) {
    write("GPS0003.tdf", sim::definitionText(sim::standardContext().files[2]));
    const auto t = read_tdfile(folder(), "GPS0003.tdf");
    ASSERT_EQ(t.status, 0);
    // Three bytes of DATETAG, then four of TIMETAG2. The length is given because the fourth byte
    // is zero and would otherwise end the string.
    const std::string time("\x07\xD1\x2A\x00\x12\xD6\x87", 7);
    const std::vector<std::string> sentences{
        "$GPRMC,120000.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W,A*6A\r\n",
        "$GPRMC,120001.00,V,,,,,,,230394,,,N*53\r\n",
        "$GPRMC,120002.00,A,4807.0390,N,01131.0010,E,022.5,084.5,230394,003.1,W,A*6B\r\n"};
    std::vector<std::uint8_t> raw;
    std::vector<double> starts, ends;
    for (const auto& s : sentences) {
        starts.push_back(static_cast<double>(raw.size() + 1));
        // Both positions count from 1 and the end is the last byte of the time tags, so they are
        // taken before the bytes are added. A 20-byte sentence at the front would start at 1 and
        // end at 27.
        ends.push_back(static_cast<double>(raw.size() + s.size() + 7));
        raw.insert(raw.end(), s.begin(), s.end());
        raw.insert(raw.end(), time.begin(), time.end());
    }
    CapturePrint out;
    const auto r = kelvara::parsetdfframe(
        raw, 3, starts, ends, "GPS", t.SensorC.cellAt(0).cellTexts(),
        t.BytesC.cellAt(0).cellTexts(), textsOrEmpty(t.DelimitersC.cellAt(0)),
        t.TypesC.cellAt(0).cellTexts());
    // The sentence without a fix has empty fields: a GPS frame with an empty text is dropped.
    EXPECT_EQ(r.droppedFrames, (std::vector<std::size_t>{2}));
    const Value& d = r.return_data;
    EXPECT_EQ(d.cellAt(1).rowTexts(), (Texts{"120000.00", "120002.00"}));
    EXPECT_EQ(d.cellAt(3).rowTexts(), (Texts{"4807.0380", "4807.0390"}));
    EXPECT_EQ(d.cellAt(13).rowTexts(), (Texts{"6A", "6B"}));
    EXPECT_TRUE(d.cellAt(14).isEmpty());
    EXPECT_TRUE(d.cellAt(16).equals(Value::column({0x0012D687, 0x0012D687})));
}

TEST_F(ReadTdfile, GrammarCases) {
    // A complete header row that opens a block with one sensor. Repeating it builds files of
    // several blocks.
    const std::string head = "VLF_INSTRUMENT $X '' 2 AS 0 NONE\n";
    struct Case {
        const char* name;
        std::string text;
        int status;
        // A field row and its sensor row count once: "field spellings" has seven rows and gives 4,
        // the header and three pairs.
        Sizes sensors;
        std::string console;
    } cases[] = {
        {"INSTRUMENT rows open nothing",
         "INSTRUMENT A u 1 AS 0 NONE\n",
         -1,
         {},
         "read_tdfile: t.tdf did not find any VLF_INSTRUMENTs\n"},
        {"VLF_INSTRUMENT_B is no header", "VLF_INSTRUMENT_B A u 1 AS 0 NONE\n", 0, {}, ""},
        {"field spellings",
         head + "Field N ',' 3 AS 0 N\nA 1 u 9 AI 0 AI\nFIELD N ',' 3 AS 0 N\n"
                "B 1 u 9 AI 0 AI\nfield N ',' 3 AS 0 N\nC 1 u 9 AI 0 AI\n",
         0,
         {4},
         ""},
        {"tag 6 of 0 reads the next row as a row",
         head + "field N ',' 3 AS 0 N\nA 1 u 9 AF 0 AF\nB 1 u 9 AF 0 AF\n",
         0,
         {3},
         ""},
        {"plain sensor with tag 6 of 1 has no coefficient row",
         head + "A 1 u 9 AF 1 AF\n1 2\n",
         -1,
         {},
         "read_tdfile: ERROR!! each sensor should be followed by 7 Tags\n"
         "read_tdfile: t.tdf line \"1 2\": fewer than 7 tags\n"},
        {"failure in the third block empties everything",
         head + head + head + "A 1 u\n",
         -1,
         {},
         "each sensor should be followed by 7 Tags"},
        {"field row last in its block",
         head + "field N ',' 3 AS 0 N\n",
         -1,
         {},
         "a field row must be followed by its sensor row"},
        {"coefficient row missing",
         head + "field N ',' 3 AS 0 N\nA 1 u 9 AF 1 AF\n",
         -1,
         {},
         "the coefficient row it announces is missing"},
        {"empty file", "", -1, {}, "read_tdfile: t.tdf is not a valid TD file\n"},
    };
    for (const auto& c : cases) {
        write("t.tdf", c.text);
        CapturePrint out;
        const auto t = read_tdfile(folder(), "t.tdf");
        EXPECT_EQ(t.status, c.status) << c.name;
        EXPECT_EQ(shape(t.SensorC), c.sensors) << c.name;
        // Unlike read_calfile, a failed read keeps nothing, not even blocks already complete when
        // a later one fails.
        if (c.status == -1) expectAllEmpty(t);
        if (c.console.empty())
            EXPECT_EQ(out.text(), "") << c.name;
        else
            EXPECT_NE(out.text().find(c.console), std::string::npos)
                << c.name << ": " << out.text();
    }
    EXPECT_TRUE(ui.empty()) << "the definition reader shows no box";
}

TEST_F(ReadTdfile, FieldRowTagsAndCoefficientRow) {
    write("t.tdf",
          "VLF_INSTRUMENT $X '' 2 AS 0 NONE\n"
          "field N ',' 3 AS 0 N\n"
          "A 1,5 u 9 AF 1 POLYU \n"
          "1.5\t2.5\n"
          "field N '\\x09' 4 AS 0 N\n"
          "B 2 v 9 AI 0 AI\n");
    const auto t = read_tdfile(folder(), "t.tdf");
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(texts(t.ExtC.cellAt(0)), (Texts{"$X", "1,5", "2"}));
    // The counts 3 and 4 come from the field rows; the 9 in the same place of the sensor rows is
    // not used here. Name, tag 2 and type of polynomial come from the sensor row.
    EXPECT_EQ(texts(t.BytesC.cellAt(0)), (Texts{"2", "3", "4"}));
    EXPECT_EQ(texts(t.GainsC.cellAt(0)), (Texts{"<empty>", "1", "'\\x09'"}));
    // Quotes and escapes are kept as written; parsetdfframe is what turns '\x09' into a tab.
    EXPECT_EQ(texts(t.DelimitersC.cellAt(0)), (Texts{"<empty>", "','", "'\\x09'"}));
    EXPECT_EQ(texts(t.PolytypeC.cellAt(0)), (Texts{"NONE", "POLYU", "AI"}));
    EXPECT_TRUE(t.CalcoefC.cellAt(0).cellAt(1).cellAt(0).equals(Value::row({1.5, 2.5})));
    // Set up after the first read, so it holds only the message about the missing file.
    CapturePrint out;
    EXPECT_EQ(read_tdfile(folder(), "none.tdf").status, -1);
    EXPECT_EQ(out.text(), "read_tdfile: cannot open file: " + folder() + "/none.tdf\n");
}

}  // namespace
