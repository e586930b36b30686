// ASCII extraction: golden files from level files written here, the placing of tables, labels,
// time tags, ragged columns, and what a file that fails leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "kelvara/tools/asciidataextraction.h"
#include "level_fixtures.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/support/mismatched_chain.h"

namespace kelvara::toolstest {
namespace {

namespace fs = std::filesystem;
namespace pg = platform::graphics;

// Keeps empty pieces, so n separators give n + 1 pieces and an empty text gives one. The tests on
// missing cells and column counts depend on that.
std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The next search starts one past the separator just found; the text after the last one is
    // added below the loop.
    for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
        out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

// One table of the output: two label lines cut into cells, and the data lines kept whole because
// tests compare them as text.
struct AsciiTable {
    std::vector<std::string> names;   // first label line, per column
    std::vector<std::string> fields;  // second label line, per column
    std::vector<std::string> rows;
};
struct AsciiFile {
    std::vector<std::string> header;
    std::vector<AsciiTable> tables;
};

// Label line cells; the line ends with a tab.
std::vector<std::string> labelCells(const std::string& line) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\t') << line;
    // With the last tab left in place splitOn would add an empty cell, and a table of 200 columns
    // would count 201.
    return splitOn(line.substr(0, line.size() - 1), '\t');
}

// Reads the output back by its layout: header lines up to an empty line, then tables of two label
// lines, data lines and a closing empty line. The checks on the way also hold the writer to
// newline endings without carriage returns.
AsciiFile parseAscii(const std::string& text) {
    AsciiFile f;
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Cuts the final newline only. The empty piece that then ends the list is the closing line of
    // the last table.
    std::vector<std::string> lines = splitOn(text.substr(0, text.size() - 1), '\n');
    std::size_t i = 0;
    while (i < lines.size() && !lines[i].empty()) f.header.push_back(lines[i++]);
    // Steps over the empty line after the header. A file without attributes starts with that line,
    // which gives an empty header.
    ++i;
    // A table needs two label lines, so a single stray line at the end stops the loop and is
    // caught by the count at the end.
    while (i + 1 < lines.size()) {
        AsciiTable t;
        t.names = labelCells(lines[i]);
        t.fields = labelCells(lines[i + 1]);
        i += 2;
        while (i < lines.size() && !lines[i].empty()) t.rows.push_back(lines[i++]);
        // The loop above stops at an empty line or at the end of the text; only the first is a
        // properly closed table.
        EXPECT_LT(i, lines.size()) << "a table without its closing empty line";
        ++i;
        f.tables.push_back(std::move(t));
    }
    EXPECT_EQ(i, lines.size());
    return f;
}

std::string fixed8(double v) {
    // Room for the largest double: 1e300 already prints 301 digits before the point, and a sign,
    // the point and eight decimals are added.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%0.8f", v);
    return buf;
}

class AsciiExtraction : public ToolsFolderTest {
  protected:
    // Extracts the named files and returns what was printed.
    std::string extract(const std::vector<std::string>& names) {
        // Must be alive before the call, since messages about a file are printed while it is
        // processed.
        platform::runtime::CapturePrint capture;
        platform::runtime::feval("asciidataextraction", 0,
                                 {Value(dir_.string()), Value::cellstrRow(names)});
        return capture.text();
    }
    AsciiFile extractOne(const std::vector<GroupDef>& groups,
                         const std::vector<std::pair<std::string, Value>>& attributes = {}) {
        writeLevelFile(dir_ / "cast_L2.hdf", attributes, groups);
        // Comparing the whole output also shows that no warning was printed. The fixed file name
        // lets a test call this in a loop, with each round replacing the previous file.
        EXPECT_EQ(extract({"cast_L2.hdf"}), "Extracted HDF file to ASCII file: cast_L2.dat\n");
        // Results go into the folder "Ascii Files" below the data folder, with dat in place of
        // hdf.
        return parseAscii(readText(dir_ / "Ascii Files" / "cast_L2.dat"));
    }
};

TEST_F(AsciiExtraction, GoldenFileOfASmallLevelFile) {
    // The helper fills field k of record r, both counted from 0, with k + r / 10 and labels the
    // units u1, u2 and so on. That gives 1.0 and 1.1 for the second field here.
    TableDef tt = numericTable("PRES", {"TIMETAG2", "PRES"}, 2, 0);
    // Time tags are hours, minutes, seconds and milliseconds run together in nine digits:
    // 123456789 is 12:34:56, and 5007000 stands for 005007000, which is 00:50:07.
    tt.data[0] = Value::row({123456789, 5007000});
    TableDef text{"NOTE", {{"NOTE", hdf4::NumberType::Char8, 3, {{"Units", Value("txt")}}}}, {}};
    Value chars = Value::zeros(3, 2, platform::runtime::ClassId::Char);
    // Storage runs down the columns and a record is a column, so the six letters form the records
    // "abc" and "def", not three pairs.
    for (std::size_t k = 0; k < 6; ++k) chars.mutableChars()[k] = "abcdef"[k];
    text.data.push_back(chars);
    writeLevelFile(dir_ / "abc.hdf", {{"PROCESSING_LEVEL", Value("2")}, {"CRUISE", Value("C14")}},
                   {{"Profiler", {tt, text}, {}, {}},
                    {"LU", {numericTable("LU", {"412", "443"}, 1, -1.5)}, {}, {}}});
    // The spectral table lies in a group of another name: only the Profiler is exported.
    EXPECT_EQ(extract({"abc.hdf"}), "Extracted HDF file to ASCII file: abc.dat\n");
    EXPECT_EQ(readText(dir_ / "Ascii Files" / "abc.dat"),
              "PROCESSING_LEVEL : 2\n"
              "CRUISE : C14\n"
              "\n"
              "PRES (u1)\tPRES (u2)\tNOTE (txt)\t\n"
              "TIMETAG2\tPRES\tNOTE\t\n"
              "12:34:56\t1.00000000\tabc\n"
              "00:50:07\t1.10000000\tdef\n"
              "\n");
}

TEST_F(AsciiExtraction, SmallTablesShareATableUpTo256Columns) {
    const AsciiFile f = extractOne({{"Profiler",
                                     {numericTable("A", numberedFields("a", 100), 2),
                                      numericTable("B", numberedFields("b", 100), 2),
                                      numericTable("C", numberedFields("c", 100), 2)},
                                     {},
                                     {}}});
    // A and B share 200 columns. C would bring them to 300, over the limit of 256, so it starts a
    // new table instead of being split.
    ASSERT_EQ(f.tables.size(), 2u);
    EXPECT_EQ(f.tables[0].names.size(), 200u);
    EXPECT_EQ(f.tables[0].names[0], "A (u1)");
    EXPECT_EQ(f.tables[0].names[199], "B (u100)");
    EXPECT_EQ(f.tables[1].fields.size(), 100u);
    EXPECT_EQ(f.tables[1].fields[0], "c1");
    EXPECT_EQ(splitOn(f.tables[0].rows[1], '\t').size(), 200u);
}

TEST_F(AsciiExtraction, TablesWiderThan256AreSplitAheadOfThePendingTable) {
    // 300 columns are cut into 256 and 44, 400 into 256 and 144.
    for (std::size_t wide : {300u, 400u}) {
        SCOPED_TRACE(wide);
        const AsciiFile f = extractOne(
            {{"Reference",
              {numericTable("A", {"x", "y"}, 2), numericTable("WIDE", numberedFields("w", wide), 3),
               numericTable("B", {"z"}, 2)},
              {},
              {}}});
        ASSERT_EQ(f.tables.size(), 3u);
        EXPECT_EQ(f.tables[0].fields.size(), 256u);
        EXPECT_EQ(f.tables[1].fields.size(), wide - 256);
        // Labels and units continue across the cut: the second part begins with field 257, not
        // again with field 1.
        EXPECT_EQ(f.tables[1].fields[0], "w257");
        EXPECT_EQ(f.tables[1].names.back(), "WIDE (u" + std::to_string(wide) + ")");
        EXPECT_EQ(f.tables[1].rows.size(), 3u);
        // Record 2 of the field at index 256 holds 256.2. Its text is 12 characters long, and the
        // 13th is the tab before the next cell.
        EXPECT_EQ(f.tables[1].rows[2].substr(0, 13), fixed8(256 + 0.2) + "\t");
        // A was still waiting when the wide table was written. It is not closed by that and goes
        // on to take in B, so both come last.
        EXPECT_EQ(f.tables[2].fields, (std::vector<std::string>{"x", "y", "z"}));
    }
}

TEST_F(AsciiExtraction, SpectralAndLevel4TablesStandAlone) {
    const AsciiFile f =
        extractOne({{"Profiler",
                     {numericTable("A", {"a"}, 1), numericTable("B", {"b"}, 1),
                      numericTable("Es", {"412", "443"}, 1), numericTable("C", {"c"}, 1),
                      numericTable("Kd_ED", {"412"}, 1), numericTable("Lwn", {"412"}, 1),
                      numericTable("D", {"d"}, 1)},
                     {},
                     {}},
                    {"GPS", {numericTable("E", {"e"}, 1)}, {}, {}}});
    // Unlike a wide table, Es first closes the waiting table, so "a" and "b" come out before it
    // and "c" starts a new one. The end of a group closes the table too: "d" and "e" would fit
    // together but belong to different groups.
    std::vector<std::vector<std::string>> layout;
    for (const AsciiTable& t : f.tables) layout.push_back(t.fields);
    // K_ holds no "K_" in "Kd_ED": that one joins the pending table; "Lwn" stands alone.
    EXPECT_EQ(layout, (std::vector<std::vector<std::string>>{
                          {"a", "b"}, {"412", "443"}, {"c", "412"}, {"412"}, {"d"}, {"e"}}));
}

TEST_F(AsciiExtraction, ASpectralTableThatOverflowsStartsThePendingTable) {
    const AsciiFile f =
        extractOne({{"Profiler",
                     {numericTable("A", numberedFields("a", 200), 1),
                      numericTable("LU", numberedFields("l", 100), 1), numericTable("B", {"b"}, 1)},
                     {},
                     {}}});
    // 200 and 100 columns do not fit together, so A is written alone. LU then becomes the waiting
    // table and B joins it, which makes 101 columns.
    ASSERT_EQ(f.tables.size(), 2u);
    EXPECT_EQ(f.tables[1].fields.size(), 101u);
    EXPECT_EQ(f.tables[1].fields.back(), "b");
}

TEST_F(AsciiExtraction, DowncastTablesAreLabelledLikeTheirTwins) {
    const AsciiFile f =
        extractOne({{"Profiler", {numericTable("ED_downcast", {"412", "443"}, 1)}, {}, {}}});
    ASSERT_EQ(f.tables.size(), 1u);
    // The ending "_downcast" is left out of the label, so the columns read like those of the table
    // ED.
    EXPECT_EQ(f.tables[0].names, (std::vector<std::string>{"ED (u1)", "ED (u2)"}));
}

TEST_F(AsciiExtraction, TimeTagsAreWrittenAsClockTimes) {
    // A table of this name has its field written as clock time whatever the field is called. In
    // the second table it is the field's name that decides, in any case, and the field beside it
    // stays a number.
    TableDef byName = numericTable("TIMETAG2", {"value"}, 2);
    // Milliseconds are cut off, not rounded: 235959999 stays 23:59:59. 10203000 has a leading zero
    // missing and reads 01:02:03.
    byName.data[0] = Value::row({235959999, 10203000});
    TableDef byField = numericTable("GPS", {"Lat", "Timetag2"}, 1);
    byField.data[1] = Value::row({91500000});
    // The lower-case group name is exported like the usual spelling, and the two groups give two
    // tables.
    const AsciiFile f = extractOne({{"gps", {byName}, {}, {}}, {"DKS", {byField}, {}, {}}});
    ASSERT_EQ(f.tables.size(), 2u);
    EXPECT_EQ(f.tables[0].rows, (std::vector<std::string>{"23:59:59", "01:02:03"}));
    EXPECT_EQ(f.tables[1].rows, (std::vector<std::string>{fixed8(0) + "\t09:15:00"}));
}

TEST_F(AsciiExtraction, ColumnsOfDifferentLengthsLeaveEmptyCells) {
    const AsciiFile f = extractOne(
        {{"Profiler",
          {numericTable("A", {"a"}, 3), numericTable("B", {"b"}, 5), numericTable("C", {"c"}, 3)},
          {},
          {}}});
    ASSERT_EQ(f.tables.size(), 1u);
    const std::vector<std::string>& rows = f.tables[0].rows;
    // The shared table is as long as its longest column, here the five records of B.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], "0.20000000\t0.20000000\t0.20000000");
    // The columns before and after have ended, but their tabs remain, so the value still stands in
    // the second column.
    EXPECT_EQ(rows[3], "\t0.30000000\t");
    EXPECT_EQ(rows[4], "\t0.40000000\t");
}

TEST_F(AsciiExtraction, CellsHoldTheDigitsOfTheCLibrary) {
    // Chosen for the hard cases of eight decimals: negative zero, values at or near the rounding
    // limit such as 5e-9, very large numbers, and NaN and the infinities. The expected text comes
    // from snprintf, so the writer must agree with the C library to the last digit.
    const std::vector<double> values = {1,
                                        -0.5,
                                        0,
                                        -0.0,
                                        1e-9,
                                        5e-9,
                                        1.25e-8,
                                        0.125,
                                        2.5e-9,
                                        123456.789,
                                        -1e15,
                                        1e300,
                                        NAN,
                                        INFINITY,
                                        -INFINITY,
                                        4294967295.0,
                                        0.1 + 0.2,
                                        -3,
                                        999999999999999.0,
                                        -7.5};
    TableDef t = numericTable("A", {"v"}, values.size());
    t.data[0] = Value::row(values);
    // Columns of other number types must print by value. 4294967295 is the largest unsigned 32-bit
    // number and would come out as -1 if it were taken as signed.
    TableDef u{"U",
               {{"u32", hdf4::NumberType::UInt32, 1, {}},
                {"i16", hdf4::NumberType::Int16, 1, {}},
                {"f32", hdf4::NumberType::Float32, 1, {}}},
               {Value::row({4294967295.0}, platform::runtime::ClassId::UInt32),
                Value::row({-7}, platform::runtime::ClassId::Int16),
                Value::row({0.1}, platform::runtime::ClassId::Single)}};
    const AsciiFile f = extractOne({{"Profiler", {t}, {}, {}}, {"Ancillary", {u}, {}, {}}});
    ASSERT_EQ(f.tables.size(), 2u);
    ASSERT_EQ(f.tables[0].rows.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(f.tables[0].rows[k], fixed8(values[k])) << k;
    EXPECT_EQ(f.tables[1].rows[0],
              "4294967295.00000000\t-7.00000000\t" + fixed8(static_cast<double>(0.1f)));
}

TEST_F(AsciiExtraction, AFieldOfSeveralValuesKeepsItsFirstAndSaysSo) {
    // Two records of two values each, (1, 2) and (3, 4), so the cells 1 and 3 remain.
    TableDef t{
        "A", {{"pair", hdf4::NumberType::Float64, 2, {}}}, {Value::matrix(2, 2, {1, 2, 3, 4})}};
    writeLevelFile(dir_ / "x.hdf", {}, {{"Profiler", {t}, {}, {}}});
    EXPECT_EQ(extract({"x.hdf"}),
              "AsciiDataExtraction.zs: Field pair of vdata A in x.hdf holds 2 values per record; "
              "only the first is written\n"
              "Extracted HDF file to ASCII file: x.dat\n");
    const AsciiFile f = parseAscii(readText(dir_ / "Ascii Files" / "x.dat"));
    // No attributes were written, so the file begins directly with the empty line that ends the
    // header.
    EXPECT_TRUE(f.header.empty());
    ASSERT_EQ(f.tables.size(), 1u);
    EXPECT_EQ(f.tables[0].rows, (std::vector<std::string>{"1.00000000", "3.00000000"}));
}

TEST_F(AsciiExtraction, UnitsBelongToTheirOwnTable) {
    const AsciiFile f =
        extractOne({{"Profiler",
                     {numericTable("A", {"a", "b"}, 1), numericTable("B", {"c", "d"}, 1, 0, false)},
                     {},
                     {}}});
    ASSERT_EQ(f.tables.size(), 1u);
    // B was written without units. Its labels must show empty brackets and not the units left over
    // from A in the same shared table.
    EXPECT_EQ(f.tables[0].names, (std::vector<std::string>{"A (u1)", "A (u2)", "B ()", "B ()"}));
}

TEST_F(AsciiExtraction, OnlyLoneGroupsOfExportedNamesAreWritten) {
    // The Profiler group lies inside another group here, which excludes it although its name is
    // one that is exported. With nothing to write, the file is passed over without a message or an
    // output file.
    writeLevelFile(dir_ / "nested.hdf", {{"PROCESSING_LEVEL", Value("2")}},
                   {{"Profiler", {numericTable("A", {"a"}, 1)}, {}, "Housing"},
                    {"Housekeeping", {numericTable("B", {"b"}, 1)}, {}, {}}});
    // Case does not matter in a group's name.
    writeLevelFile(dir_ / "mixed.hdf", {}, {{"pROFILER", {numericTable("A", {"a"}, 1)}, {}, {}}});
    EXPECT_EQ(extract({"nested.hdf", "mixed.hdf"}),
              "Extracted HDF file to ASCII file: mixed.dat\n");
    EXPECT_FALSE(fs::exists(dir_ / "Ascii Files" / "nested.dat"));
    EXPECT_TRUE(fs::exists(dir_ / "Ascii Files" / "mixed.dat"));
    // Also a file that yields nothing must have its identifiers closed.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(AsciiExtraction, OutputNamesAndFilesThatCannotBeRead) {
    // A file called just "hdf" becomes "dat", so the ending is replaced without needing a dot
    // before it. It comes last in the list to show that the unreadable names before it do not stop
    // the run.
    writeLevelFile(dir_ / "hdf", {}, {{"GPS", {numericTable("A", {"a"}, 1)}, {}, {}}});
    { std::ofstream(dir_ / "junk.hdf") << "not a level file"; }
    // Each line names the file and why it cannot be read.
    EXPECT_EQ(extract({"missing.hdf", "junk.hdf", "../x.hdf", "hdf"}),
              "AsciiDataExtraction.zs: Unable to open HDF file missing.hdf: Hopen failed: No such "
              "file or directory\n"
              "AsciiDataExtraction.zs: Unable to open HDF file junk.hdf: Hopen failed\n"
              "AsciiDataExtraction.zs: Unable to open HDF file ../x.hdf: not a plain file name\n"
              "Extracted HDF file to ASCII file: dat\n");
    EXPECT_TRUE(fs::exists(dir_ / "Ascii Files" / "dat"));
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty()) << "every progress window is closed";
}

TEST_F(AsciiExtraction, AFileThatFailsHalfWayLeavesNothingAndTheNextIsWritten) {
    writeLevelFile(dir_ / "a.hdf", {}, {{"GPS", {numericTable("A", {"a"}, 1)}, {}, {}}});
    writeLevelFile(dir_ / "b.hdf", {}, {{"GPS", {numericTable("A", {"a"}, 1)}, {}, {}}});
    // Set after both input files are written, so the failure strikes while a.hdf is being read. It
    // strikes once, and b.hdf is read normally.
    hdf4::setFaultPlan({0, "VSread", 1});
    const std::string printed = extract({"a.hdf", "b.hdf"});
    // Cleared before the checks so that later reads are not affected.
    hdf4::clearFaultPlan();
    // Searching backwards from position 0 can match only at the start of the text, so this tests
    // how the output begins and leaves the rest of the message open.
    EXPECT_EQ(printed.rfind(
                  "AsciiDataExtraction.zs: Unable to extract HDF file a.hdf: VSread failed on ", 0),
              0u)
        << printed;
    EXPECT_NE(printed.find("\nExtracted HDF file to ASCII file: b.dat\n"), std::string::npos);
    // Counting the entries shows that neither a partial a.dat nor any temporary file is left
    // beside b.dat.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Ascii Files"), fs::directory_iterator()),
              1);
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(AsciiExtraction, AChainWhosePartsHoldOtherRecordCountsFailsItsFile) {
    // The table ES is stored as a chain of parts that are read side by side as one. Records can be
    // put together only if the parts have equally many, so the file is refused instead of being
    // filled up.
    testing::writeMismatchedChain(dir_ / "m.hdf");
    const std::string printed = extract({"m.hdf"});
    EXPECT_EQ(printed.rfind("AsciiDataExtraction.zs: Unable to extract HDF file m.hdf: The parts "
                            "of table ES in " +
                                (dir_ / "m.hdf").string() + " hold different record counts\n",
                            0),
              0u)
        << printed;
    EXPECT_FALSE(fs::exists(dir_ / "Ascii Files" / "m.dat"));
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(AsciiExtraction, LocalFunctionsByName) {
    // The writer: ragged columns, a char column, and an empty list that only closes the table.
    const fs::path out = dir_ / "rows.txt";
    const int fid = platform::runtime::fopen(out.string(), "w");
    // The numbers 0 to 2 belong to the standard streams, so an opened file gets at least 3.
    ASSERT_GE(fid, 3);
    const auto write = [fid](std::vector<Value> columns) {
        // The last argument names the file the function is local to; the name alone belongs to no
        // public function.
        platform::runtime::feval("localWriteDataTable", 0,
                                 {Value(fid), Value::cellRow(std::move(columns))},
                                 "asciidataextraction");
    };
    // Columns of 3, 5 and 3 rows give five lines, and a row of the character matrix is one cell.
    write({Value::column({1, 2, 3}), Value::column({-0.5, 0, 1, 2, 3}),
           Value::charMatrix({"ab", "cd", "ef"})});
    // Writes no rows, just the closing line, which is why two empty lines follow each other in the
    // expected text.
    write({});
    write({Value::column({7})});
    // Closed before the file is read back, so that buffered text has reached it.
    platform::runtime::fclose(fid);
    EXPECT_EQ(readText(out),
              "1.00000000\t-0.50000000\tab\n"
              "2.00000000\t0.00000000\tcd\n"
              "3.00000000\t1.00000000\tef\n"
              "\t2.00000000\t\n"
              "\t3.00000000\t\n"
              "\n"
              "\n"
              "7.00000000\n"
              "\n");

    // The reader: a chained table of 300 fields comes back whole, one row per record.
    TableDef wide = numericTable("WIDE", numberedFields("w", 300), 2);
    // The last and the first field get types other than the rest, to show that types are kept
    // apart across the parts of the chain.
    wide.fields[299].type = hdf4::NumberType::UInt32;
    wide.data[299] = Value::row({4, 5}, platform::runtime::ClassId::UInt32);
    wide.fields[0].type = hdf4::NumberType::Int16;
    wide.data[0] = Value::row({-1, 2}, platform::runtime::ClassId::Int16);
    writeLevelFile(dir_ / "wide.hdf", {}, {{"Profiler", {wide}, {}, {}}});
    hdf4::Result<hdf4::File> f = hdf4::File::open(dir_ / "wide.hdf");
    ASSERT_TRUE(f.ok());
    const hdf4::Ref ref = hdf4::vsFind(f->id(), "WIDE").valueOr(0);
    // The file and the attached table have to stay open through the call below, which is given
    // nothing but the bare identifier.
    hdf4::Result<hdf4::Vdata> vs = f->attachVdata(ref);
    ASSERT_TRUE(vs.ok());
    const Value cols = platform::runtime::feval("localReadVdata", 1, {Value(vs->id().value)},
                                                "asciidataextraction")[0];
    ASSERT_EQ(cols.numel(), 300u);
    EXPECT_TRUE(cols.cellAt(0).equals(Value::column({-1, 2}, platform::runtime::ClassId::Int16)));
    // Index 280 lies well beyond the first 256 fields, and its values 280 and 280.1 show that the
    // order of the fields is kept.
    EXPECT_TRUE(cols.cellAt(280).equals(Value::column({280, 280.1})));
    // The unsigned field is expected as an ordinary numeric column, while the int16 field above is
    // expected in its own class.
    EXPECT_TRUE(cols.cellAt(299).equals(Value::column({4, 5})));
    try {
        platform::runtime::feval("localReadVdata", 1, {Value(1), Value(2)}, "asciidataextraction");
        FAIL() << "two inputs were taken";
    } catch (const platform::runtime::RuntimeError& e) {
        // The error of a local function names its owner and itself, joined by a slash.
        EXPECT_NE(e.message().find("asciidataextraction/localReadVdata"), std::string::npos)
            << e.message();
    }
}

TEST_F(AsciiExtraction, NothingToDoAndArgumentChecks) {
    // An empty list ends the call before the progress window is opened and before the output
    // folder is made, as the next two checks show.
    EXPECT_EQ(extract({}), "");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_FALSE(fs::exists(dir_ / "Ascii Files"));
    try {
        platform::runtime::feval("asciidataextraction", 0, {Value(""), Value(), Value()});
        FAIL() << "three inputs were taken";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(e.message().find("asciidataextraction"), std::string::npos) << e.message();
    }
}

}  // namespace
}  // namespace kelvara::toolstest
