/*
 * Runs the Level 1a step over simulated logger recordings and checks what it writes, prints and
 * moves. A test builds a context, loads its tables, writes a raw file into the fixture's folder
 * and calls step(), which runs master_level1_level1a with a fixed clock and keeps the printed text
 * in console. Results are then compared with the simulator's own record of what it wrote, through
 * get_level1a_data or the external hdp tool. Worker count, fault plan and the raw-bytes hook are
 * state outside the test object, so the tests put them back right after the step they were set
 * for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "kelvara/level1a/deferred_fields.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "level1a_fixture.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/workers.h"
#include "tests/support/outside_tools.h"
#include "tests/support/value_lists.h"

using namespace platform::runtime;
using level1a_test::Level1aFolder;

namespace {

using Texts = std::vector<std::string>;

// 5 March 2008 14:07:09, local time.
std::time_t fixedMoment() {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 108 and 2 stand for 2008 and March.
    tm.tm_year = 108;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    // A negative flag leaves mktime to work out whether summer time applies, so the hour stays 14
    // in local time and the creation time expected below does not depend on the machine's zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Returns what the command writes to standard output. Error output is included only if the command
// redirects it with 2>&1, and the exit status is dropped, so callers have to judge by the text. A
// pipe that cannot be opened gives an empty string.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buf[4096];
    // The pipe is tested before fread uses it. Blocks may be shorter than the buffer, so just the
    // n bytes read are appended, and a read of 0 ends the loop.
    for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;)
        out.append(buf, n);
    return out;
}

using kelvara::testing::texts;

// Adds to the fixture a way to run the step with a fixed clock and look at its printed output
// afterwards.
class Level1aStep : public Level1aFolder {
  protected:
    // The capture lasts for this call alone, and its text replaces console. The name is taken
    // relative to folder(), so a test that needs another directory has to call the program
    // directly.
    kelvara::Level1aResult step(const std::string& name, const kelvara::InstrumentContext& t) {
        CapturePrint out;
        auto r = kelvara::master_level1_level1a(name, folder(), t, fixedMoment);
        console = out.text();
        return r;
    }
    // Holds the output of the latest step() only; check it before running the next one.
    std::string console;
};

// Round trip through the program's own reader: tags, sensor lists, field values, frame numbering
// and status names are all compared with what the simulator recorded in w.
TEST_F(Level1aStep, RecordingGivesExactlyWhatTheSimulatorWrote) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    sim::WrittenRecording w;
    write("cast01.raw", sim::rawRecording(context, {}, &w));
    const auto r = step("cast01.raw", tables);
    ASSERT_FALSE(r.error) << console;
    EXPECT_EQ(r.fileName.text(), "cast01_L1a.hdf");
    EXPECT_EQ(r.directory.text(), folder());
    EXPECT_NE(console.find("(Level 1a) Reading File: cast01.raw\n"), std::string::npos);
    EXPECT_NE(console.find("(Level 1a) Writing HDF File: cast01_L1a.hdf\n"), std::string::npos);
    // The completion line has to be the last thing printed, not merely present.
    EXPECT_TRUE(console.ends_with("master_level1_level1a: Level 1a processing complete\n"))
        << console;

    // Captures what the reader prints, so that it can be shown if the read fails.
    CapturePrint quiet;
    const auto l = kelvara::get_level1a_data(folder() + "/", r.fileName.text());
    ASSERT_NE(l.status, -1) << quiet.text();
    // The program's own tags, then every header frame of the recording as the logger wrote it.
    Texts names{"KELVARA",
                "KELVARA_INSTRUMENT_CONFIG",
                "KELVARA_PARAMETERS_FILE_NAME",
                "CAL_FILE_NAMES",
                "WAVELENGTH_UNITS",
                "LU_UNITS",
                "ED_UNITS",
                "ES_UNITS",
                "RAW_FILE_NAME"};
    // Paired with names by position: an entry added to one list needs its partner at the same
    // place in the other.
    Texts values{"Kelvara 8.0-RC5",
                 "SimProfiler",
                 "default.mat",
                 "PRO0001.cal,REF0002.cal,GPS0003.tdf",
                 "nm",
                 "count",
                 "count",
                 "count",
                 "cast01.raw"};
    // Guards against a recording with hardly any header entries, for which the loop below would
    // prove little.
    ASSERT_GT(w.header.size(), 4u);
    for (const auto& [tag, value] : w.header) {
        names.push_back(tag);
        values.push_back(value);
    }
    // These two tags follow the header frames, so they must be appended after the loop. The time
    // is fixedMoment() as text.
    names.insert(names.end(), {"PROCESSING_LEVEL", "FILE_CREATION_TIME"});
    values.insert(values.end(), {"1a", "05-Mar-2008 14:07:09"});
    EXPECT_EQ(texts(l.fulltagC), names);
    EXPECT_EQ(texts(l.tagDatC), values);
    EXPECT_EQ(texts(l.Instrument_TypeC), (Texts{"Profiler", "Reference", "GPS"}));

    // Expected sensor names in file order, one list per instrument. A sensor with several
    // channels, such as ED, is listed once; its channels are cells inside its data.
    const std::vector<Texts> sensors{
        {"FRAME", "TIMER", "ED", "INTTIME", "LU", "PRES", "TILT", "DATETAG", "TIMETAG2",
         "POSFRAME"},
        {"FRAME", "TIMER", "INTTIME", "ES", "DATETAG", "TIMETAG2", "POSFRAME"},
        {"UTCPOS", "LATPOS", "LATHEMI", "LONPOS", "LONHEMI", "SPEED", "COURSE", "DATE",
         "POSFRAME"}};
    // Fatal, because the loop below indexes three cells.
    ASSERT_EQ(l.SensorC.numel(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(texts(l.SensorC.cellAt(i)), sensors[i]) << "instrument " << i;
        const sim::WrittenInstrument& wi = w.instruments[i];
        // Every written field is found, value by value, in the sensor of its name.
        std::map<std::string, std::size_t> channel;
        for (const auto& f : wi.fields) {
            const Texts names = texts(l.SensorC.cellAt(i));
            const auto it = std::find(names.begin(), names.end(), f.name);
            // A field without a sensor of its name is passed over here; which sensors must exist
            // is settled by the list comparison above.
            if (it == names.end()) continue;
            const std::size_t s = static_cast<std::size_t>(it - names.begin());
            // The counter starts at 0 for a new name and goes up after use, so repeated names walk
            // through the channels in written order: the first ED field is compared with cell 0,
            // the second with cell 1, and so on.
            const Value& fieldData = l.DatC.cellAt(i).cellAt(s).cellAt(channel[f.name]++);
            // Three forms are told apart: fields the simulator kept as numbers must match exactly,
            // texts read back as characters are compared as strings, and texts read back as
            // numbers are parsed first.
            if (!f.numbers.empty()) {
                ASSERT_EQ(fieldData.numel(), f.numbers.size()) << f.name;
                for (std::size_t k = 0; k < f.numbers.size(); ++k)
                    ASSERT_EQ(fieldData.number(k), f.numbers[k]) << f.name << " frame " << k;
            } else if (fieldData.isChar()) {
                // Each column of the character array is one frame's text, so the number of columns
                // must equal the number of frames.
                ASSERT_EQ(fieldData.cols(), f.texts.size()) << f.name;
                for (std::size_t k = 0; k < f.texts.size(); ++k) {
                    // Characters lie column after column, so character c of frame k is at k * rows
                    // + c. With 2 rows, frame 3 takes offsets 6 and 7.
                    std::string rec;
                    for (std::size_t c = 0; c < fieldData.rows(); ++c)
                        rec += fieldData.chars()[k * fieldData.rows() + c];
                    EXPECT_EQ(rec, f.texts[k]) << f.name;
                }
            } else {
                // The recording held text but the reader gives numbers, so the text is parsed and
                // compared with floating-point tolerance.
                ASSERT_EQ(fieldData.numel(), f.texts.size()) << f.name;
                for (std::size_t k = 0; k < f.texts.size(); ++k)
                    EXPECT_DOUBLE_EQ(fieldData.number(k), std::stod(f.texts[k])) << f.name;
            }
        }
    }
    // POSFRAME numbers the frames of all instruments together in byte order.
    std::vector<std::pair<double, std::size_t>> all;
    for (std::size_t i = 0; i < 3; ++i)
        for (double p : w.instruments[i].startPositions) all.push_back({p, i});
    // Pairs sort by start position first, which merges the instruments' frames into byte order.
    std::sort(all.begin(), all.end());
    // The rank in that order, counted from 1, goes to the instrument owning the frame. Starts at 0
    // and 90 for instrument 0 and at 50 for instrument 1 give {1, 3} and {2}.
    std::vector<std::vector<double>> expected(3);
    for (std::size_t k = 0; k < all.size(); ++k)
        expected[all[k].second].push_back(static_cast<double>(k + 1));
    for (std::size_t i = 0; i < 3; ++i) {
        const Value& pos = l.PosFrameC.cellAt(i);
        ASSERT_EQ(pos.numel(), expected[i].size());
        for (std::size_t k = 0; k < expected[i].size(); ++k)
            EXPECT_EQ(pos.number(k), expected[i][k]);
    }
    // Status values first, then the context rows of the instrument.
    EXPECT_EQ(texts(l.ASensorC.cellAt(0)),
              (Texts{"RATE", "INSTRUMENT", "SN", "CalFileName", "InstrumentType", "Media",
                     "MeasMode", "FrameType", "FrameTag", "INSTRUMENT_NO", "Head_1", "Head_2",
                     "DISTANCE_1", "DISTANCE_2", "DISTANCE_3", "DISTANCE_4"}));
}

// Checks the file with hdp instead of the program's own reader, so a mistake that the writer and
// that reader share would still show.
TEST_F(Level1aStep, DumpedByTheIndependentReader) {
    KELVARA_NEED_HDP();
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    sim::RawRecording rec;
    rec.cycles = 3;
    sim::WrittenRecording w;
    write("cast01.raw", sim::rawRecording(context, rec, &w));
    ASSERT_FALSE(step("cast01.raw", tables).error) << console;
    const std::string file = (dir / "cast01_L1a.hdf").string();
    // ED: five channels of 2-byte counts, written as uint32 fields named after the wavelengths.
    const std::string ed = run("hdp dumpvd -n ED " + file + " 2>&1");
    EXPECT_NE(ed.find("field index 0: [412.0], type=25"), std::string::npos) << ed;  // uint32
    EXPECT_NE(ed.find("field index 4: [665.0], type=25"), std::string::npos) << ed;
    // Without interlace the dump lists field after field; each line starts with its location.
    std::vector<double> dumped;
    // The heading is 13 characters long, so reading starts just behind it. What is left of the
    // heading line holds no words and adds nothing.
    std::istringstream lines(ed.substr(ed.find("Loc.     Data") + 13));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;  // location
        // Semicolons standing alone are separators in the dump; every other word after the
        // location must parse as a number.
        while (words >> word)
            if (word != ";") dumped.push_back(std::stod(word));
    }
    std::vector<double> expected;
    // The ED channels are fields 4 to 8 of the first instrument in the simulator's order. Channel
    // is the outer loop and frame the inner one, to match the dump without interlace; three cycles
    // of five channels make 15 numbers.
    for (std::size_t c = 0; c < 5; ++c)
        for (double v : w.instruments[0].fields[4 + c].numbers) expected.push_back(v);
    EXPECT_EQ(dumped, expected) << ed;
    const std::string gps = run("hdp dumpvd -n LATHEMI " + file + " 2>&1");
    EXPECT_NE(gps.find("N"), std::string::npos) << gps;
    const std::string attrs = run("hdp dumpsds -h " + file + " 2>&1");
    EXPECT_NE(attrs.find("FILE_CREATION_TIME"), std::string::npos) << attrs;
    // The file names itself by its final name, never by a temporary or machine path.
    const std::string dump = run("hdp dumpvg " + file + " 2>&1");
    // Text ahead of the first vgroup is cut off because it can echo the path given on the command
    // line, which would upset the search for the folder below. If the marker is missing, min()
    // turns npos into the text's size, so substr gives an empty string instead of throwing.
    const std::string groups = dump.substr(std::min(dump.find("Vgroup:0"), dump.size()));
    EXPECT_NE(groups.find("name = cast01_L1a.hdf; class = CDF0.0;"), std::string::npos) << dump;
    EXPECT_EQ(groups.find(dir.string()), std::string::npos) << dump;
}

// The TIMER texts of the binary frames are read as numbers while the binary fields are decoded
// for writing: over several decoding chunks, windows and workers, every frame keeps its own.
TEST_F(Level1aStep, TimerTextsOfManyFramesKeepTheirFrames) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    sim::RawRecording rec;
    rec.cycles = 40000;  // more than two chunks of frames and two windows of the raw file
    sim::WrittenRecording w;
    write("long.raw", sim::rawRecording(context, rec, &w));
    // The count goes back to 0 straight after the step and before the assertions, since a failed
    // ASSERT leaves the function and would let three workers carry over into later tests.
    setWorkerCount(3);
    const auto r = step("long.raw", tables);
    setWorkerCount(0);
    ASSERT_FALSE(r.error) << console;
    CapturePrint quiet;
    const auto l = kelvara::get_level1a_data(folder() + "/", r.fileName.text());
    ASSERT_NE(l.status, -1) << quiet.text();
    // Only the first two instruments have a TIMER sensor; the GPS has none.
    for (std::size_t i = 0; i < 2; ++i) {
        const Texts names = texts(l.SensorC.cellAt(i));
        const auto at = std::find(names.begin(), names.end(), "TIMER");
        ASSERT_NE(at, names.end());
        const Value& timer = l.DatC.cellAt(i).cellAt(at - names.begin()).cellAt(0);
        const auto field =
            std::find_if(w.instruments[i].fields.begin(), w.instruments[i].fields.end(),
                         [](const auto& f) { return f.name == "TIMER"; });
        ASSERT_NE(field, w.instruments[i].fields.end());
        // Both lengths are fixed to the cycle count first, so the loop below stays in range and no
        // frame can go missing unnoticed.
        ASSERT_EQ(timer.numel(), rec.cycles);
        ASSERT_EQ(field->numbers.size(), rec.cycles);
        for (std::size_t k = 0; k < rec.cycles; ++k)
            ASSERT_EQ(timer.number(k), field->numbers[k]) << "instrument " << i << " frame " << k;
    }
}

// Two runs over one raw file must give identical bytes. This relies on the fixed clock, because
// the creation time is stored in the file.
TEST_F(Level1aStep, SameInputAndClockGiveTheSameFile) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    write("a.raw", sim::rawRecording(context, {}));
    ASSERT_FALSE(step("a.raw", tables).error) << console;
    // Read before the second run, which writes to the same name.
    const std::string first = read(dir / "a_L1a.hdf");
    ASSERT_FALSE(step("a.raw", tables).error) << console;
    EXPECT_EQ(read(dir / "a_L1a.hdf"), first) << "an existing file is replaced, not appended to";
    // No file with the .part ending may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(dir / "a_L1a.hdf.part"));
}

// The frames are decoded on several threads at once, in chunks, and the next sensors while one is
// written: a file of several chunks' worth of frames (and a cut-off last frame, whose lines must
// keep their place) gives the bytes and the console lines of one thread.
TEST_F(Level1aStep, SeveralWorkersWriteWhatOneWrites) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    std::string raw;
    for (const auto& r : sim::recordingsOfSize(context, 5'000'000, 1'000'000))
        raw += sim::rawRecording(context, r);
    // Takes 7 bytes off the end so that the last frame is incomplete and the step has a dropped
    // frame to report.
    raw.resize(raw.size() - 7);
    write("a.raw", raw);
    std::string file, lines;
    // One worker has to come first: that round supplies the file and console text the others are
    // compared with.
    for (std::size_t workers : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        setWorkerCount(workers);
        const auto r = step("a.raw", tables);
        setWorkerCount(0);
        ASSERT_FALSE(r.error) << console;
        if (workers == 1) {
            file = read(dir / "a_L1a.hdf");
            lines = console;
            // Makes sure the reference output really holds the line about the cut-off frame;
            // otherwise its place among the lines would not be tested.
            EXPECT_NE(lines.find("dropped"), std::string::npos) << lines;
            continue;
        }
        EXPECT_EQ(console, lines);
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both binary files
        // in full.
        EXPECT_TRUE(read(dir / "a_L1a.hdf") == file) << "the files differ";
    }
}

// Makes one library routine at a time fail, in two rounds: first with no Level 1a file present,
// then with one from a good run. The folder listing must be the same as before the failure, the
// earlier file must keep its bytes, and no library identifier may stay open.
TEST_F(Level1aStep, LibraryFailureAtAnyWriteStageLeavesNothingAndKeepsTheEarlierFile) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    write("cast01.raw", sim::rawRecording(context, {}));
    // Lists the folder's names as a set, so that a leftover under any name is noticed and the
    // directory's order does not matter.
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename());
        return names;
    };
    const std::set<std::string> before = entries();
    // One routine of each stage: open, file attributes, vgroup, vdata definition, field
    // attributes, records, membership, close.
    const std::vector<std::string> stages{"Hopen",    "SDsetattr", "Vsetclass",
                                          "VSattach", "VSfdefine", "VSsetattr",
                                          "VSwrite",  "Vinsert",   "Hclose"};
    std::string earlier;
    // The round without an earlier file must run first, because the second round creates one that
    // stays in the folder.
    for (const bool withEarlier : {false, true}) {
        if (withEarlier) {
            ASSERT_FALSE(step("cast01.raw", tables).error) << console;
            earlier = read(dir / "cast01_L1a.hdf");
        }
        for (const std::string& routine : stages) {
            kelvara::hdf4::setFaultPlan({0, routine, 1});
            const auto r = step("cast01.raw", tables);
            // Cleared before the checks, so that the fault cannot reach the next step, including
            // the good run that starts the second round.
            kelvara::hdf4::clearFaultPlan();
            EXPECT_TRUE(r.error) << routine;
            EXPECT_NE(console.find("cast01_L1a.hdf"), std::string::npos) << console;
            EXPECT_NE(console.find(routine + " failed"), std::string::npos) << console;
            EXPECT_EQ(console.find("processing complete"), std::string::npos) << console;
            // Starts from the listing taken before any step ran, which already includes the raw
            // file.
            auto expected = before;
            if (withEarlier) expected.insert("cast01_L1a.hdf");
            EXPECT_EQ(entries(), expected) << routine;
            if (withEarlier) {
                EXPECT_EQ(read(dir / "cast01_L1a.hdf"), earlier) << routine;
            }
            EXPECT_EQ(kelvara::hdf4::openIdentifierCount(), 0) << routine;
        }
    }
    // The creation failure keeps its own line first.
    kelvara::hdf4::setFaultPlan({0, "Hopen", 1});
    (void)step("cast01.raw", tables);
    kelvara::hdf4::clearFaultPlan();
    // Matched as one string, so the two lines must follow each other directly and in this order.
    EXPECT_NE(console.find("master_level1_level1a: cannot create hdf file: cast01_L1a.hdf\n"
                           "master_level1_level1a: Hopen failed on cast01_L1a.hdf\n"),
              std::string::npos)
        << console;
}

// Checks how the Level 1a name is derived from the raw name, and that names which could lead out
// of the folder are refused.
TEST_F(Level1aStep, FileNames) {
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    const std::string bytes = sim::rawRecording(context, {});
    // The cases fit one rule: keep what stands before the last dot and remove any other dots. So
    // st.4.raw gives st4, and a name without a dot leaves nothing in front of _L1a.hdf.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"cast01.raw", "cast01_L1a.hdf"}, {"st.4.raw", "st4_L1a.hdf"}, {"nodot", "_L1a.hdf"}};
    for (const auto& [raw, l1a] : cases) {
        write(raw, bytes);
        const auto r = step(raw, tables);
        EXPECT_FALSE(r.error) << raw;
        EXPECT_EQ(r.fileName.text(), l1a);
        EXPECT_TRUE(std::filesystem::exists(dir / l1a)) << l1a;
    }
    for (const std::string bad : {"../x.raw", "a/b.raw", ".."}) {
        const auto r = step(bad, tables);
        EXPECT_TRUE(r.error) << bad;
        EXPECT_NE(console.find("not a plain file name"), std::string::npos);
    }
}

// With DYNAMIC_FILES set, results go to "Level 1a Files" and the raw file moves to "Raw Files"
// once its step has succeeded. The cases build on each other: the third needs the raw file that
// the first one moved.
TEST_F(Level1aStep, DynamicFilesMoveTheRawFileAfterItsLevel1aFile) {
    setGlobal("DYNAMIC_FILES", 1.0);
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    const std::string bytes = sim::rawRecording(context, {});
    write("cast01.raw", bytes);
    auto r = step("cast01.raw", tables);
    ASSERT_FALSE(r.error) << console;
    EXPECT_EQ(r.directory.text(), (dir / "Level 1a Files").string());
    EXPECT_EQ(r.raw_directory, (dir / "Raw Files").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "Level 1a Files" / "cast01_L1a.hdf"));
    EXPECT_EQ(read(dir / "Raw Files" / "cast01.raw"), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "cast01.raw"));

    // Already in a "Raw Files" folder (any letter case): nothing moves.
    std::filesystem::create_directories(dir / "x" / "raw files");
    std::ofstream(dir / "x" / "raw files" / "c2.raw", std::ios::binary) << bytes;
    CapturePrint out;
    // Called directly because step() always passes folder(), and this raw file lies elsewhere.
    r = kelvara::master_level1_level1a("c2.raw", (dir / "x" / "raw files").string(), tables,
                                       fixedMoment);
    ASSERT_FALSE(r.error) << out.text();
    // The Level 1a folder is made next to "raw files", in their common parent, not inside it.
    EXPECT_EQ(r.directory.text(), (dir / "x" / "Level 1a Files").string());
    EXPECT_EQ(r.raw_directory, (dir / "x" / "raw files").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "x" / "raw files" / "c2.raw"));

    // A different file of the same name in "Raw Files" is never overwritten.
    write("cast01.raw", bytes + "tail");
    r = step("cast01.raw", tables);
    // A name clash blocks only the move: the step still succeeds, and raw_directory names the
    // folder where the raw file stayed.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.raw_directory, folder());
    EXPECT_EQ(read(dir / "Raw Files" / "cast01.raw"), bytes);
    EXPECT_EQ(read(dir / "cast01.raw"), bytes + "tail");
    EXPECT_NE(console.find("is a different file"), std::string::npos) << console;

    // A raw file that fails leaves everything where it was.
    write("junk.raw", "nothing of the context here");
    r = step("junk.raw", tables);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(std::filesystem::exists(dir / "junk.raw"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Raw Files" / "junk.raw"));
}

// A file where a level folder belongs: no Level 1a file can be written there, the raw file fails
// with one line naming the folder and stays where it was; where only "Raw Files" cannot be made,
// the Level 1a file is written and the raw file stays beside it, named.
TEST_F(Level1aStep, AFolderThatCannotBeMadeIsNamedAndNothingMoves) {
    setGlobal("DYNAMIC_FILES", 1.0);
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    const std::string bytes = sim::rawRecording(context, {});
    write("cast01.raw", bytes);
    // The temporary stream closes at the end of the statement, so the blocking file is complete
    // before the step runs.
    std::ofstream(dir / "Level 1a Files") << "a file, not a folder";
    auto r = step("cast01.raw", tables);
    EXPECT_TRUE(r.error);
    // Both lines are expected together: the folder that could not be made, with the system's
    // reason, then the Level 1a file that could not be created because of it.
    EXPECT_NE(console.find("master_level1_level1a: cannot create folder " +
                           (dir / "Level 1a Files").string() +
                           ": Not a directory\nmaster_level1_level1a: cannot create hdf file: "
                           "cast01_L1a.hdf\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(read(dir / "cast01.raw"), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "Raw Files"));

    // The first obstacle is cleared so that the Level 1a file can be written and only the move to
    // "Raw Files" is blocked.
    std::filesystem::remove(dir / "Level 1a Files");
    std::ofstream(dir / "Raw Files") << "a file, not a folder";
    r = step("cast01.raw", tables);
    EXPECT_FALSE(r.error) << console;
    EXPECT_TRUE(std::filesystem::exists(dir / "Level 1a Files" / "cast01_L1a.hdf"));
    EXPECT_EQ(r.raw_directory, folder());
    EXPECT_EQ(read(dir / "cast01.raw"), bytes);
    // Matches up to the colon only and leaves the system's reason open.
    EXPECT_NE(console.find("master_level1_level1a: cannot create folder " +
                           (dir / "Raw Files").string() + ": "),
              std::string::npos)
        << console;
}

// The raw file is read again while the tables are made: cut short or grown once the parse has let
// go of its bytes, it fails the step with a line naming it, and no Level 1a file is left behind
// nor the raw file moved.
TEST_F(Level1aStep, ARawFileChangedDuringTheStepFailsIt) {
    setGlobal("DYNAMIC_FILES", 1.0);
    const sim::Context context = sim::loggerContext();
    const auto tables = load(context);
    const std::string bytes = sim::rawRecording(context, {});
    const std::filesystem::path raw = dir / "cast01.raw";
    // One way of altering the raw file: a label for failure messages, the action, and the sizes
    // the error line must report.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected;
    };
    const std::string size = std::to_string(bytes.size());
    // The actions capture raw and bytes by reference, and both outlive the loop. For a recording
    // of 1000 bytes the lines would say 500 now after the cut, and 1004 now after the four letters
    // are appended.
    const Case cases[] = {
        {"cut", [&] { std::filesystem::resize_file(raw, bytes.size() / 2); },
         size + " bytes when it was read, " + std::to_string(bytes.size() / 2) + " now"},
        {"grown", [&] { std::ofstream(raw, std::ios::app) << "more"; },
         size + " bytes when it was read, " + std::to_string(bytes.size() + 4) + " now"},
    };
    for (const Case& c : cases) {
        // Written afresh each round, since the case before left the file altered.
        write("cast01.raw", bytes);
        // The hook runs inside the step and changes the file at the moment the parse releases its
        // bytes. It refers to the current case, so it is replaced by an empty function as soon as
        // the step returns.
        kelvara::testing::onRawBytesReleased([&](const std::filesystem::path& p) {
            EXPECT_EQ(p, raw);
            c.change();
        });
        const auto r = step("cast01.raw", tables);
        kelvara::testing::onRawBytesReleased({});
        EXPECT_TRUE(r.error) << c.what;
        EXPECT_NE(console.find("master_level1_level1a: " + raw.string() +
                               " changed while it was being processed: " + c.expected + "\n"),
                  std::string::npos)
            << console;
        EXPECT_EQ(console.find("processing complete"), std::string::npos) << c.what;
        EXPECT_TRUE(std::filesystem::exists(raw)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "Raw Files" / "cast01.raw")) << c.what;
        const std::filesystem::path level1a = dir / "Level 1a Files";
        // The folder itself may have been made before the failure; what counts is that nothing is
        // in it.
        EXPECT_TRUE(!std::filesystem::exists(level1a) || std::filesystem::is_empty(level1a))
            << c.what;
    }
    // Unchanged, the same file makes its Level 1a file.
    write("cast01.raw", bytes);
    ASSERT_FALSE(step("cast01.raw", tables).error) << console;
    EXPECT_TRUE(std::filesystem::exists(dir / "Level 1a Files" / "cast01_L1a.hdf"));
}

// Goes through failures from the earliest to the latest stage of the step, checking how far the
// printed lines get and that no Level 1a file appears.
TEST_F(Level1aStep, FailuresPrintTheirLinesAndWriteNothing) {
    const sim::Context context = sim::loggerContext();
    auto tables = load(context);
    const std::string bytes = sim::rawRecording(context, {});

    // A context whose instrument rows do not match its definitions.
    auto mismatched = tables;
    // The last entry of the first instrument's configuration is overwritten to break the match.
    // The change goes into mismatched because the later cases still need tables as loaded.
    Value a = mismatched.configC.cellAt(0);
    a.setCell(a.numel() - 1, Value("calfilename"));
    mismatched.configC.setCell(0, a);
    write("cast01.raw", bytes);
    auto r = step("cast01.raw", mismatched);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(r.fileName.isEmpty());
    // The whole output is compared, so this failure must come before the "Reading File" line is
    // printed.
    EXPECT_EQ(console,
              "Data Reading Error: qnt_binary2ascii: The configuration file does not match the "
              "number of calibration files\n");

    // A missing raw file is noticed later: its reading line is already out, but writing never
    // begins.
    r = step("missing.raw", tables);
    EXPECT_TRUE(r.error);
    EXPECT_NE(console.find("(Level 1a) Reading File: missing.raw"), std::string::npos);
    EXPECT_EQ(console.find("Writing HDF File"), std::string::npos);

    write("none.raw", std::string(5000, 'x'));
    r = step("none.raw", tables);
    EXPECT_TRUE(r.error);
    EXPECT_NE(console.find("Data Read Error: qnt_binary2ascii: No instruments specified in cal "
                           "file were found\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "none_L1a.hdf"));

    // Frames found, but the file ends inside the first: no instrument has a frame to write, and
    // a Level 1a file of none could not be read by the next level.
    const std::size_t frames = bytes.rfind("QNTHDR") + sim::kHeaderFrameLength;
    // Finds the earliest data frame. The search starts behind the last header frame, so a frame
    // tag quoted in a header is not taken for a frame. Starting first at the file's size also
    // passes over absent tags, because npos is never smaller.
    std::size_t first = bytes.size(), tagLength = 0;
    for (const auto& file : context.files)
        if (const std::size_t at = bytes.find(file.frameTag, frames); at < first) {
            first = at;
            tagLength = file.frameTag.size();
        }
    ASSERT_LT(first, bytes.size());
    // Keeps the tag and three bytes after it: a 10-byte tag at offset 1000 leaves a file of 1013
    // bytes.
    write("cut.raw", bytes.substr(0, first + tagLength + 3));
    r = step("cut.raw", tables);
    EXPECT_TRUE(r.error);
    EXPECT_NE(console.find("master_level1_level1a: no instrument has a complete frame in cut.raw: "
                           "no Level 1a file is written\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Writing HDF File"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut_L1a.hdf"));

    // A header tag too long for an attribute name (a damaged header): the write fails, naming the
    // routine and the reason, and leaves no file.
    const std::string tag(300, 'T');
    // The extra header frame goes in front of a good recording, so the frames are still read and
    // the failure comes only when the attribute is written.
    write("tag.raw", "QNTHDR ON (" + tag + ")" + bytes);
    r = step("tag.raw", tables);
    EXPECT_TRUE(r.error);
    EXPECT_NE(console.find("master_level1_level1a: cannot write hdf file: tag_L1a.hdf (SDsetattr "
                           "failed: an attribute name of 300 bytes (at most 256))"),
              std::string::npos)
        << console;
    EXPECT_FALSE(std::filesystem::exists(dir / "tag_L1a.hdf"));

    // The folder of the Level 1a file is a file: creation fails with the file's name.
    setGlobal("DYNAMIC_FILES", 1.0);
    // DYNAMIC_FILES is switched on only for this last case, as the checks above look for their
    // files directly in the folder.
    write("Level 1a Files", "in the way");
    r = step("cast01.raw", tables);
    EXPECT_TRUE(r.error);
    // Unlike the mismatched context, which leaves the name empty, a failure at creation still
    // reports the intended file name.
    EXPECT_EQ(r.fileName.text(), "cast01_L1a.hdf");
    EXPECT_NE(console.find("master_level1_level1a: cannot create hdf file: cast01_L1a.hdf\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("processing complete"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "cast01.raw")) << "not moved after a failure";
}

// Checks the step as a registered entry point, where the numbers of outputs and arguments are
// tested at run time.
TEST_F(Level1aStep, EntryPointAndArgumentChecks) {
    const auto* ep = findEntryPoint("master_level1_level1a");
    ASSERT_NE(ep, nullptr);
    try {
        callChecked(*ep, 4, {});
        // Reached only if the call was wrongly accepted; it ends the test as failed.
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: master_level1_level1a Line: 1 Column: 1 The function "
                  "\"master_level1_level1a\" was called with more than the declared number of "
                  "outputs (3).");
    }
    // Three outputs are within the declared number, so here it is the two arguments that must be
    // refused.
    EXPECT_THROW(callChecked(*ep, 3, {Value("a.raw"), Value(folder())}), RuntimeError);
}

}  // namespace
