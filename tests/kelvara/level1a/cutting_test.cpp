/*
 * Checks the two ways a raw file is divided before Level 1a: by size, with the header block
 * repeated in each piece, and by recording, with one file per time stamp. Both fixtures work on
 * real files in the test's folder and keep the console text of the latest call. The tests set
 * runtime globals first, run the cutter, then read the pieces back and join them, so that a lost,
 * doubled or misplaced byte shows up. Failure cases also check which names are handed on and that
 * no temporary file remains.
 */
#include <gtest/gtest.h>

#include "kelvara/level1a/largefileparser.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/vaulxparser.h"
#include "level1a_fixture.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

using namespace platform::runtime;
using level1a_test::Level1aFolder;

namespace {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

class LargeFiles : public Level1aFolder {
  protected:
    // Returns the names to process in place of the given ones. Each call overwrites console, so
    // messages must be checked before the next cut.
    Texts cut(const Texts& names) {
        CapturePrint out;
        auto r = kelvara::largefileparser(names, folder());
        console = out.text();
        return r;
    }
    // The pieces joined again, each after the first without the header block.
    std::string joined(const Texts& pieces, std::size_t headerBlock) const {
        // Pieces must come in cutting order, and each one after the first must be at least
        // headerBlock bytes long, or substr throws.
        std::string all;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const std::string p = read(dir / pieces[k]);
            all += k == 0 ? p : p.substr(headerBlock);
        }
        return all;
    }
    std::string console;
};

TEST_F(LargeFiles, SizeZeroCutsNothing) {
    setGlobal("PARSE_SIZE", 0.0);
    write("big.raw", std::string(3000000, 'x'));
    // The absent file's name comes back too, so with cutting switched off a missing file is not
    // filtered out here.
    EXPECT_EQ(cut({"big.raw", "absent.raw"}), (Texts{"big.raw", "absent.raw"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(LargeFiles, PiecesStartWithTheHeaderBlockAndKeepEveryByte) {
    setGlobal("PARSE_SIZE", 0.004);  // 4000 bytes, twice the recording's header block
    const sim::Context context = sim::loggerContext();
    sim::RawRecording rec;
    rec.cycles = 120;
    sim::WrittenRecording w;
    const std::string big = sim::rawRecording(context, rec, &w);
    // The header block is all header frames together, and its length is taken from the recording
    // just written, so the test follows the simulator's header.
    const std::size_t block = w.header.size() * sim::kHeaderFrameLength;
    write("a.raw", "small");
    write("cast07.raw", big);
    write("b.raw", "small too");
    const Texts r = cut({"a.raw", "cast07.raw", "b.raw"});
    // More than four names means at least three pieces between the two small files, so a middle
    // piece is covered as well as the first and last.
    ASSERT_GT(r.size(), 4u);
    EXPECT_EQ(r.front(), "a.raw");
    EXPECT_EQ(r.back(), "b.raw");
    const Texts pieces(r.begin() + 1, r.end() - 1);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_EQ(pieces[k], "cast07_" + std::to_string(k + 1) + ".raw");
        const std::string p = read(dir / pieces[k]);
        EXPECT_EQ(p.substr(0, block), big.substr(0, block)) << pieces[k];
        // Every cut falls just in front of a frame marker.
        if (k > 0) {
            EXPECT_EQ(p.substr(block, 3), "$GP") << pieces[k];
        }
    }
    EXPECT_EQ(joined(pieces, block), big);
    EXPECT_EQ(read(dir / "cast07.raw"), big) << "the large file stays";
    EXPECT_TRUE(console.empty()) << console;
}

// PARSE_SIZE counts millions of bytes, and the limit itself still passes: 1000000 bytes stay
// whole, while 1000001 are cut in two.
TEST_F(LargeFiles, BoundarySizes) {
    setGlobal("PARSE_SIZE", 1.0);
    const std::string head = std::string(10, 'h') + "QNTHDR" + std::string(200, ' ');
    std::string body = head;
    while (body.size() < 1000000) body += "QNT frame ";
    // The loop adds 10 bytes at a time to a 216-byte head and stops at 1000006, so the surplus is
    // trimmed to hit the limit exactly.
    body.resize(1000000);
    write("exact.raw", body);
    write("over.raw", body + "z");
    const Texts r = cut({"exact.raw", "over.raw"});
    EXPECT_EQ(r, (Texts{"exact.raw", "over_1.raw", "over_2.raw"}));
    // The block runs from the start of the file through 128 bytes counted from the first byte of
    // the tag, which stands at offset 10.
    const std::size_t block = 10 + 128;
    EXPECT_EQ(joined({"over_1.raw", "over_2.raw"}, block), body + "z");
}

TEST_F(LargeFiles, ChunksWithoutHeaderOrMarkerLoseNothing) {
    setGlobal("PARSE_SIZE", 0.001);
    // No header tag at all: no header block.
    std::string plain;
    while (plain.size() < 3500) plain += "$GPRMC,1,2,3*00\r\n";
    write("plain.raw", plain);
    Texts r = cut({"plain.raw"});
    ASSERT_GT(r.size(), 2u);
    // With no header block to repeat, the pieces simply follow one another, so nothing is skipped
    // when joining.
    EXPECT_EQ(joined(r, 0), plain);
    // A header tag in the last bytes of the first chunk, and a full chunk with no marker.
    const std::string odd = std::string(950, '.') + "QNTHDR" + std::string(2500, '-') + "$GP end";
    write("odd.raw", odd);
    r = cut({"odd.raw"});
    ASSERT_FALSE(r.empty());
    // The tag stands at 950, so its block would end at 950 + 128 = 1078, beyond the first chunk of
    // 1000 bytes; the repeated block is therefore 1000 bytes.
    EXPECT_EQ(joined(r, 1000), odd);
}

// Entries whose name starts with a dot: temporary files a failed write left behind.
Texts hiddenEntries(const fs::path& folder) {
    Texts out;
    // Searches subfolders too, so leftovers in a "Raw Files" folder would also be found.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().starts_with(".")) out.push_back(e.path().string());
    return out;
}

TEST_F(LargeFiles, FailuresAreReportedAndNothingIsLost) {
    setGlobal("PARSE_SIZE", 0.001);
    std::string big;
    while (big.size() < 5000) big += "QNT frame ";
    // The pieces' names fit the folder, their temporary names do not: no piece can be written.
    const std::string stem(245, 'b');
    write(stem + ".raw", big);
    write("next.raw", big);
    // The unreadable and the unwritable file stand before a good one, to show that neither stops
    // the rest. A piece's name has 245 + 6 = 251 characters, close to the usual limit of 255,
    // which leaves little room for a longer temporary name.
    const Texts r = cut({"gone.raw", stem + ".raw", "next.raw"});
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], "gone.raw");
    EXPECT_EQ(r[1], stem + ".raw") << "processed whole rather than lost";
    EXPECT_EQ(r[2], "next_1.raw");
    EXPECT_NE(console.find("largefileparser: Unable to open file: "), std::string::npos);
    EXPECT_NE(console.find("largefileparser: Unable to write file: "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / (stem + "_1.raw"))) << "pieces of a failed cut are removed";
    EXPECT_EQ(hiddenEntries(dir), Texts{});
}

class LoggerFiles : public Level1aFolder {
  protected:
    // An empty where means the test's own folder. Like cut, it replaces console on each call.
    kelvara::VaulxparserResult split(const std::string& name, const std::string& where = {}) {
        CapturePrint out;
        auto r = kelvara::vaulxparser(name, where.empty() ? folder() : where);
        console = out.text();
        return r;
    }
    std::string console;
};

std::vector<sim::RawRecording> recordings(const Texts& stamps) {
    std::vector<sim::RawRecording> out;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        sim::RawRecording r;
        r.timeStamp = stamps[k];
        // Cycles and seed differ from one recording to the next, so parts swapped or cut at the
        // wrong place do not compare equal.
        r.cycles = 5 + k;
        r.seed = k;
        out.push_back(r);
    }
    return out;
}

TEST_F(LoggerFiles, OneFilePerRecordingKeepingEveryByte) {
    const sim::Context context = sim::loggerContext();
    const auto recs = recordings(
        {"Fri Mar 07 14:05:33 2008", "Fri Mar 07 15:10:00 2008", "Sat Mar 08 09:15:00 2008"});
    const std::string logger = sim::loggerFile(context, recs);
    write("my cast.raw", logger);
    const auto r = split("my cast.raw");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.return_directory, folder());
    // The space in the name becomes an underscore, and 14:05:33 becomes 140533. Names keep the
    // order of the recordings in the file, not of the clock: 091500 comes last.
    EXPECT_EQ(r.return_file_list,
              (Texts{"my_cast_140533.raw", "my_cast_151000.raw", "my_cast_091500.raw"}));
    std::string all;
    for (std::size_t k = 0; k < recs.size(); ++k) {
        const std::string part = read(dir / r.return_file_list[k]);
        EXPECT_EQ(part, sim::rawRecording(context, recs[k]));
        all += part;
    }
    EXPECT_EQ(all, logger);

    // Each recording goes on through Level 1a.
    const auto tables = load(context);
    for (const auto& name : r.return_file_list) {
        CapturePrint quiet;
        EXPECT_FALSE(kelvara::master_level1_level1a(name, r.return_directory, tables).error)
            << quiet.text();
    }
}

// The date is not part of the name, so equal times need a number, starting with _2 at the second.
TEST_F(LoggerFiles, SameTimeOfDayOnTwoDaysGivesTwoNames) {
    const sim::Context context = sim::loggerContext();
    const auto recs = recordings(
        {"Fri Mar 07 14:05:33 2008", "Sat Mar 08 14:05:33 2008", "Sun Mar 09 14:05:33 2008"});
    write("log.raw", sim::loggerFile(context, recs));
    const auto r = split("log.raw");
    EXPECT_EQ(r.return_file_list,
              (Texts{"log_140533.raw", "log_140533_2.raw", "log_140533_3.raw"}));
    EXPECT_EQ(read(dir / "log_140533_2.raw"), sim::rawRecording(context, recs[1]));
}

TEST_F(LoggerFiles, FewerThanTwoStampsHandsTheFileOnWhole) {
    const sim::Context context = sim::loggerContext();
    const std::string one = sim::rawRecording(context, {});
    write("one.raw", one);
    auto r = split("one.raw");
    EXPECT_EQ(r.return_file_list, (Texts{"one.raw"}));
    EXPECT_EQ(r.error, 0);
    // Only one.raw itself may be in the folder: without DYNAMIC_FILES no second copy is made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    setGlobal("DYNAMIC_FILES", 1.0);
    r = split("one.raw");
    // With DYNAMIC_FILES set, the returned directory changes even for an undivided file, so
    // callers must use it rather than the one they passed in.
    EXPECT_EQ(r.return_directory, (dir / "Raw Files").string());
    EXPECT_EQ(read(dir / "Raw Files" / "one.raw"), one);
    // A file of that name already there is left as it is.
    std::ofstream(dir / "Raw Files" / "one.raw", std::ios::binary) << "older";
    r = split("one.raw");
    EXPECT_EQ(read(dir / "Raw Files" / "one.raw"), "older");
}

// The folder's name is matched regardless of case, so files already in "RAW FILES" are split in
// place instead of in a nested folder. The time is the fourth word of a stamp, which is why "a b c
// 01:00:00" is enough.
TEST_F(LoggerFiles, DynamicFilesInsideARawFilesFolder) {
    setGlobal("DYNAMIC_FILES", 1.0);
    const sim::Context context = sim::loggerContext();
    const auto where = dir / "RAW FILES";
    fs::create_directories(where);
    std::ofstream(where / "log.raw", std::ios::binary)
        << sim::loggerFile(context, recordings({"a b c 01:00:00", "a b c 02:00:00"}));
    const auto r = split("log.raw", where.string());
    EXPECT_EQ(r.return_directory, where.string());
    EXPECT_EQ(r.return_file_list, (Texts{"log_010000.raw", "log_020000.raw"}));
    EXPECT_FALSE(fs::exists(where / "Raw Files"));
}

TEST_F(LoggerFiles, FailuresAreReported) {
    setGlobal("DYNAMIC_FILES", 1.0);
    auto r = split("absent.raw");
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.return_file_list.empty());
    EXPECT_EQ(console,
              "VaulxParser.zs, Unable to open file: " + (dir / "absent.raw").string() + "\n");
    EXPECT_TRUE(fs::is_directory(dir / "Raw Files")) << "made before the file was opened";
    // Back to writing beside the logger file, where the obstacle for the second recording is set
    // up.
    setGlobal("DYNAMIC_FILES", 0.0);

    // Recording 2 of 3 cannot be written: the others are, the error says so, no empty entry.
    const sim::Context context = sim::loggerContext();
    write("log.raw", sim::loggerFile(context, recordings({"a b c 01:00:00", "a b c 02:00:00",
                                                          "a b c 03:00:00"})));
    // A folder holding the second recording's name makes just that write fail.
    fs::create_directories(dir / "log_020000.raw");
    r = split("log.raw");
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.return_file_list, (Texts{"log_010000.raw", "log_030000.raw"}));
    EXPECT_NE(
        console.find("VaulxParser.zs, Unable to write file: " + (dir / "log_020000.raw").string()),
        std::string::npos);
    EXPECT_EQ(hiddenEntries(dir), Texts{});

    // A stamp without a time of day, or one that is no plain name: the file goes on whole.
    for (const std::string bad : {"only three words", "a b c ../../escape"}) {
        // The first stamp is good in both rounds, yet nothing is split off: one bad stamp keeps
        // the file whole. Error 1 then comes with a usable list, so it does not mean that there is
        // nothing to process.
        write("bad.raw", sim::loggerFile(context, recordings({"a b c 01:00:00", bad})));
        r = split("bad.raw");
        EXPECT_EQ(r.error, 1) << bad;
        EXPECT_EQ(r.return_file_list, (Texts{"bad.raw"})) << bad;
        EXPECT_NE(console.find("No time of day in time stamp 2 of file"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.raw"));
}

}  // namespace
