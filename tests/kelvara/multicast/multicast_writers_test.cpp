// The multicast ASCII table and SeaBASS file: golden files for the cleaning and missing-value
// rules, the quantities that may be absent, and the failures that leave no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "kelvara/multicast/multicast_write_ascii.h"
#include "kelvara/multicast/multicast_write_seabass.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/multicast_table.h"

namespace multicast_writers_tests {

namespace fs = std::filesystem;
namespace rt = platform::runtime;
using kelvara::MulticastLevel4Result;
using kelvara::MulticastWriterInputs;
using rt::Value;

// NaN never compares equal to anything, itself included, so tests look for it with std::isnan and
// never with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Both the fixture's clock and golden() take this value, so the creation time in a written file
// matches the golden text whenever the tests run.
constexpr std::time_t kWritten = 1213533296;  // a fixed FILE_CREATION_TIME

// Binary mode keeps line endings untranslated, so comparisons with golden files are byte for byte.
// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A golden file with its creation time put in.
std::string golden(const std::string& name) {
    std::string text =
        readFile(fs::path(KELVARA_SOURCE_DIR) / "tests/kelvara/multicast/golden" / name);
    const std::string mark = "@CREATED@";
    // Each search starts again at the beginning, so the loop ends only because the date text put
    // in does not itself contain the mark.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), rt::dateText(kWritten));
    return text;
}

// A station of three channels as the multicast processing hands it over: Lu K rejected at 443
// (NaN), Ed K impossible at 490, a negative standard error alone at 412, a negative Ed(0+) and
// Lwn, a zero Lu(0-) and a negative Es.
MulticastLevel4Result station() {
    MulticastLevel4Result in;
    // Tags and values pair up by position, seven of each: "STATION" goes with "Stn 4". A tag added
    // here needs its value at the same place in tagDatC.
    in.fulltagC =
        Value::cellstrRow({"CRUISE_NAME", "STATION", "PROCESSING_LEVEL", "FILE_CREATION_TIME",
                           "LATITUDE", "ET_SOLAR_SPECTRUM", "WATER_MEDIUM"});
    in.tagDatC =
        Value::cellstrRow({"Gulf 2026", "Stn 4", "2", "old", "Missing", "Thuillier", "sea water"});
    // Index 1 of every vector belongs to 443 nm, the second entry of OptWaveLenV, so this NaN is
    // the rejected fit there.
    in.LuK = {0.052, NaN, 0.031};
    in.LuK_SE = {-0.001, 0.002, 0.0015};
    in.Lu0neg = {0.0, 0.41, 0.37};
    in.LuLw = {0.27, 0.22, 0.2};
    in.LuLw_SEneg = {-0.01, 0.21, 0.19};
    in.LuLw_SEpos = {0.28, 0.23, 0.21};
    in.EdK = {0.061, 0.045, -0.01};
    in.EdK_SE = {0.001, 0.0012, 0.0011};
    in.Ed0neg = {98.5, 121.25, 130};
    in.Ed0pos = {101.5, -3, 133.75};
    in.EsAvg = {-1.5, 120.125, 131};
    in.SolIrradAvg = {173.3, 187.6, 193.8};
    in.Lwn = {0.45, 0.31, -0.02};
    in.OptWaveLenV = {412, 443, 490};
    in.OptUnitsC = Value::cellstrRow({"uW/cm^2/nm", "uW/cm^2/nm", "uW/cm^2/nm"});
    return in;
}

class MulticastWriters : public ::testing::Test {
  protected:
    // Every test starts from an empty folder of its own and the same header globals, so no result
    // depends on which test ran before.
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("mcout_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An interrupted run may have left files here, which would upset the tests that expect an
        // absent file or count the files in a folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The SBASS_ globals are shared by the whole process and feed the header, so each is set
        // or emptied here; a value left by another test could change the text compared with the
        // golden files.
        rt::setGlobal("SBASS_END_DATE", Value("20260612"));
        rt::setGlobal("SBASS_END_TIME", Value("14:22:05"));
        // No start from a multicast run before: the header starts at its time-stamp tag.
        rt::setGlobal("SBASS_START_DATE", Value());
        rt::setGlobal("SBASS_START_TIME", Value());
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Being static, it can be handed to the writers by its bare name, with no fixture object bound
    // to it.
    static std::time_t clock() { return kWritten; }

    // Headed by the fits' own tags.
    int ascii(const MulticastLevel4Result& in, const std::string& name = "CAST01_MC_L4.dat") {
        // The fits go in twice over: their tags as the header arguments, then the whole structure
        // for the quantities. The default name has to stay the one asciiFile() looks for.
        return kelvara::multicast_write_ascii(dir_.string(), name, in.fulltagC, in.tagDatC, in,
                                              clock);
    }
    int seabass(const MulticastLevel4Result& in, const std::string& name = "CAST01_MC_SB_L4.dat") {
        return kelvara::multicast_write_seabass(dir_.string(), name, in.fulltagC, in.tagDatC, in,
                                                clock);
    }
    // The writers put their output in a subfolder of the folder they are given, not in that folder
    // itself, so these paths must follow the writers' folder names, spaces included.
    fs::path asciiFile() const { return dir_ / "Ascii Files" / "CAST01_MC_L4.dat"; }
    fs::path seabassFile() const { return dir_ / "SeaBASS Files" / "CAST01_MC_SB_L4.dat"; }

    fs::path dir_;
};

TEST_F(MulticastWriters, AsciiTableCleansTheGroupsOfARejectedKAndEachOtherValue) {
    const MulticastLevel4Result in = station();
    rt::CapturePrint cap;
    EXPECT_EQ(ascii(in), 0);
    // The whole output is compared, so this also shows that replacing the bad values in the table
    // prints no message.
    EXPECT_EQ(cap.text(), "(Level 4) Writing ASCII File: CAST01_MC_L4.dat\n");
    EXPECT_EQ(readFile(asciiFile()), golden("ascii_group_cleaning.dat"));
    // The writer cleaned its own copies.
    EXPECT_TRUE(std::isnan(in.LuK[1]));
    EXPECT_EQ(in.Ed0pos[1], -3);
}

// The unit as a calibration file quotes it ("'uW/cm^2/nm'") shows in the block labels without
// its quotes, "LU(0-) (uW/cm^2/nm/sr)": the table is the one of the plain unit.
TEST_F(MulticastWriters, AsciiLabelsShowTheUnitWithoutItsQuotes) {
    MulticastLevel4Result in = station();
    in.OptUnitsC = Value::cellstrRow({"'uW/cm^2/nm'", "'uW/cm^2/nm'", "'uW/cm^2/nm'"});
    EXPECT_EQ(ascii(in), 0);
    const std::string text = readFile(asciiFile());
    EXPECT_EQ(text, golden("ascii_group_cleaning.dat"));
    // Radiance labels add "/sr" to the irradiance unit after the quotes are gone; quotes stripped
    // from the finished label instead could leave one in the middle.
    EXPECT_NE(text.find("LU(0-) (uW/cm^2/nm/sr)\t"), std::string::npos) << text;
}

// An empty vector means the quantity is absent, which is allowed for Es and Lwn. An absent Lwn
// takes F0 out of the table with it, although SolIrradAvg still holds its three values.
TEST_F(MulticastWriters, AsciiTableLeavesOutAnAbsentEsAndAnAbsentLwnWithF0) {
    MulticastLevel4Result in = station();
    in.EsAvg = {};
    in.Lwn = {};
    EXPECT_EQ(ascii(in), 0);
    EXPECT_EQ(readFile(asciiFile()), golden("ascii_empty_avges_lwn.dat"));
}

// What the multicast processing hands over without a solar table (F0 and so Lwn NaN at every
// wavelength) or with one that does not reach a wavelength: both files write F0 and Lwn there as
// the missing value, never as 0, and each says so in one line.
TEST_F(MulticastWriters, WithoutSolarIrradianceF0AndLwnAreWrittenAsMissingWithALine) {
    struct SolarCase {
        std::vector<double> SolIrrad, Lwn;
        std::vector<double> f0, lwn;  // as the ASCII table shows them
        std::string why;
    };
    // This local string hides the fixture's ascii() method, which is why the call below is written
    // this->ascii(in).
    const std::string ascii = (asciiFile()).string(), sb = (seabassFile()).string();
    // The '@' in each message stands for the path of the file, filled in for each writer. In the
    // second case Lwn at 443 goes in as 0.31 but shows as 0 in the ASCII table, because Lu K is
    // NaN there and its group is cleared. In the first case the same place shows -999: missing
    // solar irradiance takes precedence over the clearing.
    const std::vector<SolarCase> cases = {
        {{NaN, NaN, NaN},
         {NaN, NaN, NaN},
         {-999, -999, -999},
         {-999, -999, -999},
         "no extraterrestrial solar table was loaded, so F0 and Lwn of @ are written as -999"},
        {{173.3, 187.6, NaN},
         {0.45, 0.31, NaN},
         {173.3, 187.6, -999},
         {0.45, 0, -999},
         "the extraterrestrial solar table does not reach 490.00 nm, so F0 and Lwn of @ are "
         "written there as -999"},
    };
    for (const SolarCase& c : cases) {
        SCOPED_TRACE(c.why);
        MulticastLevel4Result in = station();
        in.SolIrradAvg = c.SolIrrad;
        in.Lwn = c.Lwn;
        rt::CapturePrint cap;
        // Missing solar values are not a failure: both writers still return 0 and leave their
        // file.
        EXPECT_EQ(this->ascii(in), 0);
        EXPECT_EQ(seabass(in), 0);
        const auto line = [&](const std::string& who, const std::string& file) {
            std::string why = c.why;
            why.replace(why.find('@'), 1, file);
            return who + ": " + why + "\n";
        };
        EXPECT_EQ(cap.text(), "(Level 4) Writing ASCII File: CAST01_MC_L4.dat\n" +
                                  line("multicast_write_ascii", ascii) +
                                  "(Level 4) Writing SeaBASS File: CAST01_MC_SB_L4.dat\n" +
                                  line("multicast_write_seabass", sb));
        EXPECT_EQ(kelvara::testing::tableBlock(asciiFile(), "F0"), c.f0);
        EXPECT_EQ(kelvara::testing::tableBlock(asciiFile(), "Lwn"), c.lwn);
        // The SeaBASS rows end in F0 and Lwn.
        const std::string text = readFile(seabassFile());
        // "/end_header\n" is 12 characters long, so the text starts at the first data row.
        std::istringstream rows(text.substr(text.find("/end_header\n") + 12));
        std::size_t k = 0;
        for (std::string row; std::getline(rows, row); ++k) {
            // The inner rfind gets the last comma and the outer one the comma before it, so a row
            // ending in ",187.60000000,-999.00000000" gives "187.60000000,-999.00000000".
            const std::string tail = row.substr(row.rfind(',', row.rfind(',') - 1) + 1);
            const bool solar = !std::isnan(c.SolIrrad[k]);
            // Position 0 is F0. With a solar value the missing value must appear nowhere in the
            // tail, so Lwn at 443 keeps a value here even though Lu K is rejected there, unlike in
            // the ASCII table.
            EXPECT_EQ(tail.find("-999.00000000"), solar ? std::string::npos : 0) << row;
            // The leading comma makes this match Lwn only, since F0 opens the tail without one.
            EXPECT_EQ(tail.find(",-999.00000000") != std::string::npos, !solar) << row;
        }
        // Without this count, a file with no rows would pass, as the loop would check nothing.
        EXPECT_EQ(k, 3u);
    }
}

TEST_F(MulticastWriters, SeabassFileWritesMissingValuesAsTheRulesSay) {
    MulticastLevel4Result in = station();
    // A NaN wavelength does not stop the writer: it returns 0 and prints nothing beyond its
    // opening line.
    in.OptWaveLenV = {412, NaN, 490};
    rt::CapturePrint cap;
    EXPECT_EQ(seabass(in), 0);
    EXPECT_EQ(cap.text(), "(Level 4) Writing SeaBASS File: CAST01_MC_SB_L4.dat\n");
    EXPECT_EQ(readFile(seabassFile()), golden("seabass_missing_values.dat"));
}

TEST_F(MulticastWriters, SeabassFileFillsAnAbsentEsOrLwnColumnWithTheMissingValue) {
    MulticastLevel4Result in = station();
    in.EsAvg = {};
    in.Lwn = {};
    EXPECT_EQ(seabass(in), 0);
    const std::string text = readFile(seabassFile());
    const std::string rows = text.substr(text.find("/end_header\n") + 12);
    // The columns are wavelength, Es, Lu K and its error, Ed K and its error, Lu(0-), Ed(0-), LuLw
    // with its lower and upper bounds, Ed(0+), F0 and Lwn. The NaN Lu K and the Ed(0+) of -3 at
    // 443 become -999, while the negative error -0.001, the Ed K of -0.01 and the zero Lu(0-) are
    // written as they are. F0 stays although Lwn is absent, unlike in the ASCII table.
    EXPECT_EQ(rows,
              "412.00,-999.00000000,0.05200000,-0.00100000,0.06100000,0.00100000,0.00000000,"
              "98.50000000,0.27000000,-0.01000000,0.28000000,101.50000000,173.30000000,"
              "-999.00000000\n"
              "443.00,-999.00000000,-999.00000000,0.00200000,0.04500000,0.00120000,0.41000000,"
              "121.25000000,0.22000000,0.21000000,0.23000000,-999.00000000,187.60000000,"
              "-999.00000000\n"
              "490.00,-999.00000000,0.03100000,0.00150000,-0.01000000,0.00110000,0.37000000,"
              "130.00000000,0.20000000,0.19000000,0.21000000,133.75000000,193.80000000,"
              "-999.00000000\n");
}

TEST_F(MulticastWriters, LongerVectorsGiveTheirFirstValuesAndNoWavelengthsGiveNoRows) {
    MulticastLevel4Result in = station();
    // The wavelengths set the number of rows. The other vectors still hold three values, and the
    // third of each is left unused.
    in.OptWaveLenV = {412, 443};
    EXPECT_EQ(seabass(in), 0);
    const std::string text = readFile(seabassFile());
    EXPECT_EQ(text.substr(text.find("/end_header\n") + 12).find("490"), std::string::npos);
    // No wavelengths is still a success: the file is written and its last 12 characters are the
    // end of the header.
    in.OptWaveLenV = {};
    EXPECT_EQ(seabass(in), 0);
    EXPECT_EQ(readFile(seabassFile()).substr(readFile(seabassFile()).size() - 12), "/end_header\n");
}

// A quantity without a value for every wavelength, or no unit for the labels: the writer stops,
// says which file and why, and leaves no table that reads as complete.
TEST_F(MulticastWriters, AShortQuantityWritesNoFileAndReturnsOne) {
    struct Case {
        const char* what;
        bool ascii;
        // A lambda without captures converts to this plain function pointer. Each one spoils a
        // fresh station, so the faults do not add up from case to case.
        void (*spoil)(MulticastLevel4Result&);
        const char* why;
    };
    // The messages use the writers' input names, not the field names: EsAvg is reported as AvgEs
    // and OptUnitsC as UnitsOpt. Es may be empty but not partly filled, so one value for three
    // wavelengths fails. SolIrrad may hold NaN but may not be empty.
    const Case cases[] = {
        {"ascii LuLw", true,
         [](MulticastLevel4Result& in) {
             in.LuLw = {1, 2};
         },
         "LuLw holds 2 values for 3 wavelengths"},
        {"ascii SolIrrad", true, [](MulticastLevel4Result& in) { in.SolIrradAvg = {}; },
         "SolIrrad holds 0 values for 3 wavelengths"},
        {"ascii units", true, [](MulticastLevel4Result& in) { in.OptUnitsC = Value::cell(1, 0); },
         "UnitsOpt holds no unit"},
        {"seabass AvgEs", false, [](MulticastLevel4Result& in) { in.EsAvg = {1}; },
         "AvgEs holds 1 values for 3 wavelengths"},
        {"seabass EdK_SE", false, [](MulticastLevel4Result& in) { in.EdK_SE = {}; },
         "EdK_SE holds 0 values for 3 wavelengths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MulticastLevel4Result in = station();
        c.spoil(in);
        rt::CapturePrint cap;
        const fs::path file = c.ascii ? asciiFile() : seabassFile();
        EXPECT_EQ(c.ascii ? ascii(in) : seabass(in), 1);
        const std::string who = c.ascii ? "multicast_write_ascii" : "multicast_write_seabass";
        // The message is searched for, not compared whole, because the writer's opening line comes
        // before it.
        EXPECT_NE(cap.text().find(who + ": Unable to write " + file.string() + ": " + c.why +
                                  "; the file is not written.\n"),
                  std::string::npos)
            << cap.text();
        EXPECT_FALSE(fs::exists(file));
        // The folder exists by now, as is_empty would throw otherwise. Its being empty also rules
        // out a partial file left under another name.
        EXPECT_TRUE(fs::is_empty(file.parent_path()));
    }
}

TEST_F(MulticastWriters, AFileThatCannotBeOpenedGivesItsLineAndReturnsOne) {
    // A file stands where the folder should be.
    std::ofstream(dir_ / "Ascii Files") << "x";
    // The temporary stream closes at the end of its statement, so the file is in place before a
    // writer runs.
    std::ofstream(dir_ / "SeaBASS Files") << "x";
    // One capture spans all three calls, so the order of the messages is checked as well. The
    // opening line is printed even for a name that is then refused.
    rt::CapturePrint cap;
    EXPECT_EQ(ascii(station()), 1);
    EXPECT_EQ(seabass(station()), 1);
    // A name that is not a plain file name never becomes a path.
    EXPECT_EQ(seabass(station(), "../escape.dat"), 1);
    // Each line names the file and why it cannot be written.
    EXPECT_EQ(cap.text(),
              "(Level 4) Writing ASCII File: CAST01_MC_L4.dat\n"
              "multicast_write_ascii: Unable to open a new ascii file to write to. Unable to write "
              "file " +
                  (dir_ / "Ascii Files" / "CAST01_MC_L4.dat").string() +
                  ": Not a directory.\n"
                  "(Level 4) Writing SeaBASS File: CAST01_MC_SB_L4.dat\n"
                  "multicast_write_seabass: Unable to open a new SeaBASS ascii file to write to. "
                  "Unable to write file " +
                  (dir_ / "SeaBASS Files" / "CAST01_MC_SB_L4.dat").string() +
                  ": Not a directory.\n"
                  "(Level 4) Writing SeaBASS File: ../escape.dat\n"
                  "multicast_write_seabass: Unable to open a new SeaBASS ascii file to write to. "
                  "\"../escape.dat\" is not a plain file name.\n");
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.dat"));
}

TEST_F(MulticastWriters, AFaultyHeaderReachesTheCallerAndLeavesNoFile) {
    MulticastLevel4Result in = station();
    // Seven tags now face a single value. Unlike a short quantity, which returns 1 with a message,
    // a header fault is thrown to the caller.
    in.tagDatC = Value::cellstrRow({"Gulf 2026"});
    EXPECT_THROW(ascii(in), rt::RuntimeError);
    EXPECT_THROW(seabass(in), rt::RuntimeError);
    EXPECT_FALSE(fs::exists(asciiFile()));
    EXPECT_FALSE(fs::exists(seabassFile()));
}

TEST_F(MulticastWriters, ASecondRunReplacesTheFile) {
    MulticastLevel4Result in = station();
    EXPECT_EQ(ascii(in), 0);
    // The first run had NaN at 443, so three equal values in a row can only come from the second
    // run.
    in.LuK = {0.5, 0.5, 0.5};
    EXPECT_EQ(ascii(in), 0);
    EXPECT_NE(readFile(asciiFile()).find("0.50000000\t0.50000000\t0.50000000\t"),
              std::string::npos);
    // Counting the directory entries shows that replacing the file leaves no backup or temporary
    // file beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(asciiFile().parent_path()), fs::directory_iterator()),
        1);
}

TEST_F(MulticastWriters, ByNameEachTakesNineteenInputsAndGivesItsStatus) {
    const MulticastLevel4Result fits = station();
    const MulticastWriterInputs in =
        MulticastWriterInputs::fromFits(fits.fulltagC, fits.tagDatC, fits);
    // The inputs are matched by position alone. The edits below rely on index 1 being the file
    // name and index 9 LuLw_SEpos.
    rt::Args args = {Value(dir_.string()),
                     Value("CAST01_MC_L4.dat"),
                     in.fulltagC,
                     in.tagDatC,
                     in.LuK,
                     in.LuK_SE,
                     in.Lu0neg,
                     in.LuLw,
                     in.LuLw_SEneg,
                     in.LuLw_SEpos,
                     in.EdK,
                     in.EdK_SE,
                     in.Ed0neg,
                     in.Ed0pos,
                     in.AvgEs,
                     in.SolIrrad,
                     in.Lwn,
                     in.WLenOpt,
                     in.UnitsOpt};
    rt::CapturePrint cap;
    // No clock can be passed in a call by name, so only the status and the file's existence are
    // checked, not the golden text.
    EXPECT_EQ(rt::feval("multicast_write_ascii", 1, args).at(0).scalarValue(), 0);
    EXPECT_TRUE(fs::exists(asciiFile()));
    args[1] = Value("CAST01_MC_SB_L4.dat");
    // The status comes back even when no outputs are asked for.
    EXPECT_EQ(rt::feval("multicast_write_seabass", 0, args).at(0).scalarValue(), 0);
    EXPECT_TRUE(fs::exists(seabassFile()));
    // A quantity that holds no numbers is refused by name, and no file is left.
    for (const char* writer : {"multicast_write_ascii", "multicast_write_seabass"}) {
        // Working on a copy keeps args at its nineteen good values for the checks after the loop.
        rt::Args spoilt = args;
        spoilt[1] = Value("CAST02.dat");
        // Text is refused even when it reads as a number; it is not converted to 0.28.
        spoilt[9] = Value("0.28");
        try {
            rt::feval(writer, 1, spoilt);
            // ADD_FAILURE records the failure and lets the loop go on to the second writer, where
            // FAIL would leave the test.
            ADD_FAILURE() << writer;
        } catch (const rt::RuntimeError& e) {
            EXPECT_EQ(e.message(), "LuLw_SEpos must be a numeric vector, not char") << writer;
        }
        EXPECT_FALSE(fs::exists(asciiFile().parent_path() / "CAST02.dat"));
        EXPECT_FALSE(fs::exists(seabassFile().parent_path() / "CAST02.dat"));
    }
    args.push_back(Value());
    try {
        rt::feval("multicast_write_seabass", 0, args);
        FAIL();
    } catch (const rt::RuntimeError& e) {
        // what() carries the "Run-time Error:" prefix and the location, while message() above
        // gives the bare text.
        EXPECT_EQ(std::string(e.what()),
                  "Run-time Error: File: multicast_write_seabass Line: 37 Column: 1 The function "
                  "\"multicast_write_seabass\" was called with more than the declared number of "
                  "inputs (19).");
    }
    // From twenty inputs down to eighteen: the extra one and UnitsOpt both go, so the call is now
    // one short and must throw too.
    args.resize(18);
    EXPECT_THROW(rt::feval("multicast_write_ascii", 0, args), rt::RuntimeError);
}

}  // namespace multicast_writers_tests
