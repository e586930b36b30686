// The optical models and their tables: the fit-table reader, the Austin-Petzold relation, the
// Morel 2001 inversion and the extraterrestrial irradiance tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kelvara/calfiles/context_ui.h"
#include "kelvara/level4/austpetz.h"
#include "kelvara/level4/invert_morel.h"
#include "kelvara/level4/load_et_irradiance.h"
#include "kelvara/level4/morel_tables.h"
#include "kelvara/level4/read_fit.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A Kelvara directory of the test's own, holding the tables each test writes.
class ModelTables : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep directories apart when several test processes run at
        // once.
        dir = fs::temp_directory_path() /
              ("l4_models_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run that had the same process id would otherwise add its
        // tables to this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The loaders find their tables through this global, so it must point at the test's
        // directory before any of them is called.
        setGlobal("INSTALL_PATH", Value(dir.string()));
        // Zero means batch mode: error messages are printed, where CapturePrint can catch them,
        // instead of going to a box.
        setGlobal("GUI_ENABLE", Value(0.0));
        // With no value set, load_et_irradiance falls back to solar10.dat.
        setGlobal("ET_SOLARSPEC", Value());
        // The list of refused tables outlives a single test, so it is emptied here; otherwise
        // checks for an exact list would see names from earlier tests.
        platform::runtime::forgetRefusedTables();
    }
    void TearDown() override {
        // Only the path is reset, because the next SetUp gives the other globals their values
        // again.
        setGlobal("INSTALL_PATH", Value());
        fs::remove_all(dir);
    }
    // Binary mode keeps "\r\n" and "\n" exactly as the test spells them. The stream is a
    // temporary, so the file is flushed and closed before the call returns, and an existing file
    // of that name is replaced.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // A table of one row per nm from 350 nm: value(nm) for `rows` rows.
    template <class F>
    void writeTable(const std::string& name, std::size_t rows, F value) const {
        std::string text = "Wavelength value\n";
        for (std::size_t k = 0; k < rows; ++k) {
            const double nm = 350.0 + static_cast<double>(k);
            // std::to_string writes six decimals, so 0.02 becomes "0.020000"; a value needing more
            // digits would be rounded in the file.
            text += std::to_string(nm) + " " + std::to_string(value(nm)) + "\r\n";
        }
        write(name, text);
    }
    // Kw 0.02, chi 0.1, e 0.5 everywhere unless a test writes its own.
    void writeFlatTables(std::size_t chiRows = 351, std::size_t epsRows = 351) const {
        writeTable("MOR2001KW.FIT", 351, [](double) { return 0.02; });
        writeTable("MOR2001CHI.FIT", chiRows, [](double) { return 0.1; });
        writeTable("MOR2001EPS.FIT", epsRows, [](double) { return 0.5; });
    }
    fs::path dir;
};

using FitReader = ModelTables;

// One line per kind of input: a heading, a "\r\n" ending, a blank line, tabs with a third number,
// a trailing word, a comma as separator, a lone number and an exponent.
TEST_F(FitReader, RowsAreLinesOfTwoOrMoreNumbersAndNothingElse) {
    write("t.fit",
          "Wavelength Value\n"
          "350 0.0271\r\n"
          "\n"
          "  351\t0.0268 0.5  \n"
          "352 0.03 word\n"
          "353,0.04\n"
          "354\n"
          "355 1e-2\n");
    const kelvara::ReadFitResult r = kelvara::read_fit("t.fit");
    EXPECT_EQ(r.error, 0);
    // The third number on the 351 line is dropped, while the word on the 352 line costs that line
    // its place altogether.
    EXPECT_EQ(r.x, (std::vector<double>{350, 351, 355}));
    EXPECT_EQ(r.y, (std::vector<double>{0.0271, 0.0268, 0.01}));
}

TEST_F(FitReader, NamesAreMatchedWithoutCaseInTheKelvaraDirectory) {
    write("MOR2001KW.FIT", "350 0.0271\n351 0.0268\n");
    // Called by name, the reader returns its error code, then x and y, each as a row vector.
    const auto r = platform::runtime::feval("read_fit", 3, {Value("mor2001kw.fit")});
    EXPECT_EQ(r[0].scalarValue(), 0);
    ASSERT_EQ(r[1].rows(), 1u);
    ASSERT_EQ(r[1].cols(), 2u);
    // number() counts from zero, so index 1 is the second row of the file.
    EXPECT_EQ(r[2].number(1), 0.0268);
}

// An empty file counts as a successful read with no rows and prints nothing, while a missing one
// sets error 1 and prints a line. Callers therefore have to look at the error code as well as at
// empty vectors.
TEST_F(FitReader, EmptyFileAndMissingFile) {
    write("empty.fit", "");
    CapturePrint out;
    const kelvara::ReadFitResult empty = kelvara::read_fit("empty.fit");
    EXPECT_EQ(empty.error, 0);
    EXPECT_TRUE(empty.x.empty());
    EXPECT_EQ(out.text(), "");

    const auto r = platform::runtime::feval("read_fit", 3, {Value("none.fit")});
    EXPECT_EQ(r[0].scalarValue(), 1);
    EXPECT_TRUE(r[1].isEmpty());
    EXPECT_TRUE(r[2].isEmpty());
    // The line says where the table was looked for.
    EXPECT_EQ(out.text(), "readfit: file " + (dir / "none.fit").string() + " not found\n");
    // The function has three outputs, so asking for a fourth must throw rather than return
    // something undefined.
    EXPECT_THROW(platform::runtime::feval("read_fit", 4, {Value("none.fit")}), std::exception);
}

struct AustpetzCase {
    // r is the ratio of Lu at 443 nm to Lu at 550 nm, the one quantity both expected coefficients
    // depend on.
    double r, Ku490, Ku520;
};

TEST(Austpetz, PublishedRelationAtRatios) {
    // For r = 2, Ku490 = 0.022 + 0.0883 * 2^-1.491 = 0.022 + 0.031414 = 0.053414. For r = -1 the
    // power is complex and its real part is kept: cos(1.491 pi) is about -0.0283, which gives
    // 0.022 - 0.0025 = 0.0195.
    const AustpetzCase cases[] = {{1, 0.1103, 0.1103},
                                  {2, 0.053414, 0.069158},
                                  {0.5, 0.270197, 0.218724},
                                  {-1, 0.019504, 0.023116}};
    for (const AustpetzCase& c : cases) {
        const std::vector<double> W{412, 443, 490, 510, 550, 670};
        // Lu at 550 nm is 1, so the value at 443 nm is itself the ratio. The differing values at
        // the other wavelengths would shift the result if a neighbour were picked by mistake.
        const std::vector<double> Lu{1, c.r, 3, 4, 1, 6};
        const kelvara::AustpetzResult r = kelvara::austpetz(Lu, W);
        // The expected values are given to six decimals, so the tolerance is half a unit in the
        // last place.
        EXPECT_NEAR(r.Ku490, c.Ku490, 5e-7) << "r " << c.r;
        EXPECT_NEAR(r.Ku520, c.Ku520, 5e-7) << "r " << c.r;
    }
}

TEST(Austpetz, ReferenceValuesInterpolatedFromTheNearestWavelength) {
    // 550 nm lies between 510 and 555, its nearest wavelength above it.
    const std::vector<double> W{412, 443, 490, 510, 555, 670};
    const std::vector<double> Lu{9, 2, 9, 1, 4, 9};
    // The line from (510, 1) to (555, 4) gives 40 / 45 * 3 + 1 = 3.667 at 550 nm. 443 nm is in the
    // list itself, so its value 2 is used unchanged.
    const double Lu550 = (550.0 - 510) / (555 - 510) * (4 - 1) + 1;
    const kelvara::AustpetzResult r = kelvara::austpetz(Lu, W);
    EXPECT_DOUBLE_EQ(r.Ku490, 0.022 + 0.0883 * std::pow(2 / Lu550, -1.491));
    // 440 and 446 are equally near 443: the first counts, below 443, so 440..446 is the line.
    const std::vector<double> W2{440, 446, 550};
    // Halfway between 1 and 3 the line gives 2 at 443 nm, and Lu is 1 at 550 nm, so the ratio is
    // exactly 2.
    const std::vector<double> Lu2{1, 3, 1};
    EXPECT_DOUBLE_EQ(kelvara::austpetz(Lu2, W2).Ku520, 0.044 + 0.0663 * std::pow(2.0, -1.398));
}

TEST(Austpetz, OutsideTheWavelengthsAndZeroValues) {
    // The spectrum ends at 540 nm, so no point above 550 nm exists to interpolate with; the result
    // is NaN instead of an extrapolated value.
    const std::vector<double> below{400, 443, 540}, Lu{1, 1, 1};
    EXPECT_TRUE(std::isnan(kelvara::austpetz(Lu, below).Ku490));
    // Here the gap is at the other end: nothing lies at or below 443 nm.
    const std::vector<double> above{450, 500, 550};
    EXPECT_TRUE(std::isnan(kelvara::austpetz(Lu, above).Ku520));
    const std::vector<double> W{443, 550};
    // A zero at 550 nm makes the ratio infinite, and infinity to a negative power is 0, which
    // leaves just the constants 0.022 and 0.044. A zero at 443 nm makes the ratio 0, and its
    // negative power is infinite.
    const std::vector<double> zero550{1, 0}, zero443{0, 1};
    EXPECT_EQ(kelvara::austpetz(zero550, W).Ku490, 0.022);
    EXPECT_EQ(kelvara::austpetz(zero550, W).Ku520, 0.044);
    EXPECT_TRUE(std::isinf(kelvara::austpetz(zero443, W).Ku490));
    // Wavelengths out of order never read past the spectrum.
    const std::vector<double> W3{550, 600, 443, 420};
    const std::vector<double> Lu3{1, 1, 1, 1};
    EXPECT_NO_THROW((void)kelvara::austpetz(Lu3, W3));
    // One argument is too few, as the relation needs the wavelengths beside the radiances.
    EXPECT_THROW(platform::runtime::feval("austpetz", 2, {Value::row({1, 1})}), std::exception);
}

using MorelInversion = ModelTables;

TEST_F(MorelInversion, ModelAtChlorophyllFour) {
    writeFlatTables();
    // (Ku - 0.02) / 0.1 = 2 at both wavelengths gives Chl 2^(1/0.5) = 4.
    const std::vector<double> W{400, 349.4, 349.5, 700.4, 700.5};
    const std::vector<double> Ks = kelvara::invert_morel(W, 0.22, 0.22);
    ASSERT_EQ(Ks.size(), 5u);
    EXPECT_NEAR(Ks[0], 0.02 + 0.1 * 2, 1e-15);
    // A wavelength outside 350 to 700 nm keeps its place in the result with a value of 0, so the
    // output stays aligned with W.
    EXPECT_EQ(Ks[1], 0);
    EXPECT_NEAR(Ks[2], 0.22, 1e-15);  // 350 nm: row 1
    EXPECT_NEAR(Ks[3], 0.22, 1e-15);  // 700 nm: row 351
    EXPECT_EQ(Ks[4], 0);
    EXPECT_TRUE(kelvara::invert_morel({}, 0.22, 0.22).empty());
}

TEST_F(MorelInversion, ShippedTablesGiveKwPlusChiAtChlorophyllOne) {
    // KELVARA_SOURCE_DIR is a macro the build has to define; it leads to the source tree's own
    // data directory.
    const fs::path shipped = fs::path(KELVARA_SOURCE_DIR) / "kelvara" / "data";
    for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
        fs::copy_file(shipped / f, dir / f);
    const kelvara::ReadFitResult kw = kelvara::read_fit("MOR2001KW.FIT");
    const kelvara::ReadFitResult chi = kelvara::read_fit("MOR2001CHI.FIT");
    // An ASSERT, because the lines below index into these rows and must not run on a shorter
    // table.
    ASSERT_EQ(kw.x.size(), 351u);
    EXPECT_EQ(kw.x.front(), 350);
    EXPECT_EQ(kw.x.back(), 700);
    EXPECT_EQ(kw.y[140], 0.0166);  // 490 nm, a published row
    // With Ku = Kw + chi, the base (Ku - Kw) / chi is 1 and Chl is 1 whatever e is. The indices
    // are nm - 350: 140 for 490 nm and 170 for 520 nm.
    const double Ku490 = kw.y[140] + chi.y[140], Ku520 = kw.y[170] + chi.y[170];
    const std::vector<double> W{350, 443, 490, 555, 700};
    const std::vector<double> Ks = kelvara::invert_morel(W, Ku490, Ku520);
    ASSERT_EQ(Ks.size(), W.size());
    for (std::size_t i = 0; i < W.size(); ++i) {
        // The same offset turns each wavelength into its row; the values in W are whole numbers,
        // so the cast loses nothing.
        const auto row = static_cast<std::size_t>(W[i]) - 350;
        EXPECT_NEAR(Ks[i], kw.y[row] + chi.y[row], 1e-12) << W[i];
    }
}

TEST_F(MorelInversion, ShortChiAndEpsTablesRampToZero) {
    // Three rows short: the last three rows take 2/3, 1/3 and 0 of row 348's chi and e.
    writeFlatTables(348, 348);
    const std::vector<double> W{697, 698, 699, 700};
    // Chl 1: chi(row) * 1^e = chi(row).
    const std::vector<double> Ks = kelvara::invert_morel(W, 0.12, 0.12);
    ASSERT_EQ(Ks.size(), 4u);
    EXPECT_NEAR(Ks[0], 0.12, 1e-15);
    EXPECT_NEAR(Ks[1], 0.02 + 0.1 * 2 / 3, 1e-15);
    EXPECT_NEAR(Ks[2], 0.02 + 0.1 / 3, 1e-15);
    // At 700 nm chi has reached 0, so Kw alone is left; the Kw table itself has its full 351 rows.
    EXPECT_NEAR(Ks[3], 0.02, 1e-15);
}

TEST_F(MorelInversion, NaNCoefficientAndNegativeChlorophyll) {
    writeFlatTables();
    // 300 nm is outside the tables, so it shows whether the 0 for such wavelengths survives a NaN
    // coefficient.
    const std::vector<double> W{400, 300};
    const std::vector<double> nan = kelvara::invert_morel(W, kNaN, 0.12);
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_EQ(nan[1], 0);
    // Ku below Kw: the base -0.1 raised to 1/0.5 keeps the real part of the complex power,
    // 0.01.
    const std::vector<double> Ks = kelvara::invert_morel(W, 0.01, 0.01);
    // (0.01 - 0.02) / 0.1 = -0.1, squared is a Chl of 0.01; its power 0.5 is 0.1, so K comes to
    // 0.02 + 0.01 = 0.03.
    EXPECT_NEAR(Ks[0], 0.02 + 0.1 * std::sqrt(0.01), 1e-15);
}

TEST_F(MorelInversion, MissingTableIsReportedAndNoLaterTableRead) {
    // The chi table is left out between two good ones, so the inversion gets past Kw and stops at
    // chi.
    writeTable("MOR2001KW.FIT", 351, [](double) { return 0.02; });
    writeTable("MOR2001EPS.FIT", 351, [](double) { return 0.5; });
    CapturePrint out;
    const std::vector<double> W{400};
    EXPECT_TRUE(kelvara::invert_morel(W, 0.2, 0.2).empty());
    // Batch: the reader's line and the message, no box waiting for anyone.
    EXPECT_EQ(out.text(), "readfit: file " + (dir / "MOR2001CHI.FIT").string() +
                              " not found\nError Reading File: Invert_Morel: morelchi.fit must "
                              "be in the Kelvara directory\n");
}

// Records the error boxes the windows would show.
class RecordingBoxes : public kelvara::calfiles::ContextUi {
  public:
    // The recorder keeps a reference, so the vector has to outlive it.
    explicit RecordingBoxes(std::vector<std::string>& boxes) : boxes_(boxes) {}
    void errorBox(const std::string& title, const std::string& message,
                  bool waitForClose) override {
        // Title, message and waiting flag are joined into one string, so a single comparison
        // checks the whole call.
        boxes_.push_back(title + "|" + message + (waitForClose ? "|wait" : "|no wait"));
    }
    // The wait bar calls do nothing; they are here to complete the interface.
    double waitbarOpen(double, const std::string&) override { return 0; }
    void waitbarMove(double, double, const std::string*) override {}
    void waitbarClose(double) override {}

  private:
    std::vector<std::string>& boxes_;
};

TEST_F(MorelInversion, WithWindowsTheBoxKeepsNobodyWaiting) {
    std::vector<std::string> boxes;
    // The previous interface is kept to be put back below; without that, later tests would reach a
    // recorder whose vector is gone.
    auto previous = kelvara::calfiles::setContextUi(std::make_unique<RecordingBoxes>(boxes));
    setGlobal("GUI_ENABLE", Value(1.0));
    const std::vector<double> W{400};
    // No table was written, so the first one, Kw, is already missing. EXPECT rather than ASSERT
    // lets a failure still reach the lines that restore the interface and the mode.
    EXPECT_TRUE(kelvara::invert_morel(W, 0.2, 0.2).empty());
    kelvara::calfiles::setContextUi(std::move(previous));
    setGlobal("GUI_ENABLE", Value(0.0));
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Error Reading File|Invert_Morel: morelkw.fit must be in the Kelvara "
                         "directory|no wait"}));
}

// A Kw table that stops short models nothing: its loader names what is wrong, the box says the
// spectrum is not modelled, and no later table is read.
TEST_F(MorelInversion, TableTooShortForTheModelIsReported) {
    // 150 rows from 350 nm end at 499 nm, which is the wavelength named in the message.
    writeTable("MOR2001KW.FIT", 150, [](double) { return 0.02; });
    CapturePrint out;
    const auto r =
        platform::runtime::feval("invert_morel", 1, {Value::row({400}), Value(0.2), Value(0.2)});
    EXPECT_TRUE(r[0].isEmpty());
    // The chi and e tables do not exist here either, so a loader going on to them would add
    // further lines to this text.
    EXPECT_EQ(out.text(), "load_morel_table: " + (dir / "MOR2001KW.FIT").string() +
                              " is damaged: its rows end at 499 nm, before 700 nm\n"
                              "Error Reading File: Invert_Morel: MOR2001KW.FIT is damaged; no "
                              "attenuation spectrum is modelled\n");
    // A damaged table is counted as refused.
    EXPECT_EQ(platform::runtime::refusedTables(), std::vector<std::string>{"MOR2001KW.FIT"});
}

using EtIrradiance = ModelTables;

TEST_F(EtIrradiance, TableChosenByTheParameter) {
    // The two tables differ in length, so the wavelengths that come back show which file was read.
    write("solar09.dat", "350.0 1.23\n351.0 1.25\n");
    // Numbers are paired in reading order regardless of line ends: 351.0 closes the first line and
    // its irradiance 1.25 stands on the next.
    write("SOLAR10.DAT", "350.0 1.23 351.0\n1.25\n400 2\n");
    const struct {
        // Just the exact text "09" selects solar09.dat; a leading blank, the number 9 and an unset
        // value all end at solar10.dat.
        Value spec;
        std::vector<double> wl;
    } cases[] = {{Value("09"), {350, 351}},
                 {Value("10"), {350, 351, 400}},
                 {Value(" 09"), {350, 351, 400}},
                 {Value(9.0), {350, 351, 400}},
                 {Value(), {350, 351, 400}}};
    for (const auto& c : cases) {
        setGlobal("ET_SOLARSPEC", c.spec);
        const kelvara::LoadEtIrradianceResult r = kelvara::load_et_irradiance();
        EXPECT_EQ(r.solarwlV, c.wl);
        ASSERT_EQ(r.SE.size(), c.wl.size());
        EXPECT_EQ(r.SE[1], 1.25);
    }
    // The last case left the parameter unset, so this reads the three rows of solar10.dat. Both
    // outputs are columns, unlike the rows read_fit returns.
    const auto r = platform::runtime::feval("load_et_irradiance", 2, {});
    EXPECT_EQ(r[0].rows(), 3u);
    EXPECT_EQ(r[1].cols(), 1u);
}

TEST_F(EtIrradiance, MissingOrHeadedFile) {
    CapturePrint out;
    setGlobal("ET_SOLARSPEC", Value("10"));
    EXPECT_TRUE(kelvara::load_et_irradiance().solarwlV.empty());
    EXPECT_EQ(out.text(),
              "load_et_irradiance: Make sure solar10.dat is in the Kelvara directory\n");
    // A missing table is the user's choice (none is shipped): nothing is refused.
    EXPECT_TRUE(platform::runtime::refusedTables().empty());
    out.clear();
    // A heading line, which read_fit would skip, is damage in this format: each word has to be a
    // number.
    write("solar10.dat", "Wavelength Irradiance\n350 1\n");
    const kelvara::LoadEtIrradianceResult r = kelvara::load_et_irradiance();
    EXPECT_TRUE(r.solarwlV.empty());
    EXPECT_TRUE(r.SE.empty());
    // The general message comes first and the line naming the file and the fault second.
    EXPECT_EQ(out.text(),
              "load_et_irradiance : could not load mean extraterrestrial irradiance file\n"
              "load_et_irradiance: " +
                  (dir / "solar10.dat").string() +
                  " is damaged: line 1 holds \"Wavelength\" where a number belongs\n");
    EXPECT_EQ(platform::runtime::refusedTables(), std::vector<std::string>{"solar10.dat"});
    // The function takes no arguments; the table is chosen through the global alone.
    EXPECT_THROW(platform::runtime::feval("load_et_irradiance", 2, {Value(1.0)}), std::exception);
}

// Tables that cannot be trusted as (wavelength, irradiance) pairs in ascending wavelength with
// positive values load nothing: one line names the file and what is wrong, and the run counts
// the table as refused.
TEST_F(EtIrradiance, DamagedTablesAreRefusedNamingWhatIsWrong) {
    const struct {
        const char* text;
        // The end of the expected message, after the part "is damaged: " that the loop puts before
        // it.
        std::string what;
    } cases[] = {
        {"350 1.5\n352 1.7\n351 1.6\n",
         "line 3: wavelength 351 nm follows 352 nm; wavelengths "
         "must ascend"},
        {"350 1.5\n350 1.6\n", "line 2: wavelength 350 nm follows 350 nm; wavelengths must ascend"},
        {"350 1.5\n351 -1.6\n", "line 2: the irradiance at 351 nm is -1.6, not a positive number"},
        {"350 0\n", "line 1: the irradiance at 350 nm is 0, not a positive number"},
        {"350 1.5\n351 nan\n", "line 2: the irradiance at 351 nm is NaN, not a positive number"},
        {"350 1.5\r\n-351 1.6\r\n", "line 2: the wavelength -351 is not a positive number"},
        {"350 1 351", "it holds 3 numbers, so the last wavelength has no irradiance"},
        {"350 1.5\n351 1.6x\n352 1.7\n", "line 2 holds \"1.6x\" where a number belongs"},
        {"350 1.5\n351 1.6\nend of table\n", "line 3 holds \"end\" where a number belongs"},
        {"350 1,5\n", "line 1 holds \"1,5\" where a number belongs"},
        {" \n", "it holds no number"},
    };
    for (const auto& c : cases) {
        // Emptying the list for each case makes sure the name found below was put there by this
        // case.
        platform::runtime::forgetRefusedTables();
        write("solar10.dat", c.text);
        CapturePrint out;
        const kelvara::LoadEtIrradianceResult r = kelvara::load_et_irradiance();
        EXPECT_TRUE(r.solarwlV.empty() && r.SE.empty()) << c.text;
        const std::string line =
            "load_et_irradiance: " + (dir / "solar10.dat").string() + " is damaged: " + c.what;
        // Compared by its ending, since a general line may be printed before this one.
        EXPECT_TRUE(out.text().ends_with(line + "\n")) << out.text();
        EXPECT_EQ(platform::runtime::refusedTables(), std::vector<std::string>{"solar10.dat"});
    }
    // The same table whole loads as it stands, each table named once however often it is read.
    write("solar10.dat", "350 1.5\n351 1.6\n352 1.7\n");
    CapturePrint out;
    EXPECT_EQ(kelvara::load_et_irradiance().SE, (std::vector<double>{1.5, 1.6, 1.7}));
    EXPECT_EQ(out.text(), "");
    write("solar10.dat", "350 1.5\n349 1.6\n");
    (void)kelvara::load_et_irradiance();
    (void)kelvara::load_et_irradiance();
    // Two more refused reads still leave a single entry.
    EXPECT_EQ(platform::runtime::refusedTables(), std::vector<std::string>{"solar10.dat"});
}

// ---------------------------------------------------------------------------------------------
// The shipped Morel 2001 tables and damaged copies of them.

class MorelTables : public ModelTables {
  protected:
    // The bytes are read in binary mode, so offsets found in the text and the line ends match the
    // file on disk.
    static std::string shipped(const std::string& name) {
        std::ifstream in(fs::path(KELVARA_SOURCE_DIR) / "kelvara" / "data" / name,
                         std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writing replaces an existing copy, so a loop can install the same table repeatedly;
    // fs::copy_file without options fails when the target exists.
    void install(const std::string& name) const { write(name, shipped(name)); }
};

// The row of `nm` in a shipped table ("490 0.0166\n"): where it begins and ends.
std::size_t rowStart(const std::string& text, int nm) {
    // The newline before and the blank after the number keep it from matching inside a value. The
    // row therefore must not be the first line, which the heading sees to. For an absent nm, find
    // returns npos and the + 1 wraps to 0, the start of the text.
    return text.find("\n" + std::to_string(nm) + " ") + 1;
}
std::size_t rowEnd(const std::string& text, int nm) {
    // One past the row's newline, so a cut at this offset keeps the row whole.
    return text.find('\n', rowStart(text, nm)) + 1;
}
// An empty `row` deletes the line; a replacement has to bring its own line end. The text is taken
// by value, so the caller's copy stays as it was.
std::string withRow(std::string text, int nm, const std::string& row) {
    const std::size_t at = rowStart(text, nm);
    return text.replace(at, rowEnd(text, nm) - at, row);
}

TEST_F(MorelTables, ShippedTablesHoldThePublishedRows) {
    // Published rows (Morel and Maritorena 2001, Table 2; Kw of the 2007 revision).
    const struct {
        const char* name;
        // Expected values at rows 0, 140, 170 and 350, the row being nm - 350.
        double at350, at490, at520, at700;
    } tables[] = {{"MOR2001KW.FIT", 0.0271, 0.0166, 0.04214, 0.62438},
                  {"MOR2001CHI.FIT", 0.153, 0.07242, 0.05341, 0.03},
                  {"MOR2001EPS.FIT", 0.778, 0.68955, 0.68015, 0.6}};
    for (const auto& t : tables) {
        install(t.name);
        CapturePrint out;
        const kelvara::MorelTable m = kelvara::load_morel_table(t.name);
        EXPECT_EQ(out.text(), "");
        ASSERT_TRUE(m.loaded()) << t.name;
        ASSERT_EQ(m.values.size(), 351u);
        for (std::size_t k = 0; k < m.wavelengths.size(); ++k)
            EXPECT_EQ(m.wavelengths[k], 350.0 + static_cast<double>(k));
        EXPECT_EQ(m.values[0], t.at350);
        EXPECT_EQ(m.values[140], t.at490);
        EXPECT_EQ(m.values[170], t.at520);
        EXPECT_EQ(m.values[350], t.at700);
    }
    EXPECT_TRUE(platform::runtime::refusedTables().empty());
}

// Cut and edited copies of the shipped tables: each is refused with one line naming the file
// and what is wrong, counts as refused, and the inversion that needs it models nothing.
TEST_F(MorelTables, DamagedCopiesOfTheShippedTablesAreRefusedNamingWhatIsWrong) {
    using Edit = std::function<std::string(std::string)>;
    const struct {
        const char* name;
        Edit edit;
        std::string what;
    } cases[] = {
        {"MOR2001KW.FIT", [](std::string t) { return withRow(t, 490, ""); },
         "line 142: wavelength 491 nm follows 489 nm; rows are 1 nm apart"},
        {"MOR2001KW.FIT", [](std::string t) { return t.substr(0, rowStart(t, 509) + 3); },
         "line 161 holds \"509\", not a wavelength and a value"},
        {"MOR2001KW.FIT", [](std::string t) { return t.substr(0, rowEnd(t, 508)); },
         "its rows end at 508 nm, before 700 nm"},
        {"MOR2001KW.FIT", [](std::string t) { return withRow(t, 420, "421 0.0066\n"); },
         "line 72: wavelength 421 nm follows 419 nm; rows are 1 nm apart"},
        {"MOR2001KW.FIT", [](std::string t) { return t.substr(0, rowStart(t, 350)); },
         "it holds no row of a wavelength and a value"},
        {"MOR2001CHI.FIT", [](std::string t) { return withRow(t, 450, "450 nan\n"); },
         "line 102: the value at 450 nm is NaN, not a positive number"},
        {"MOR2001CHI.FIT", [](std::string t) { return withRow(t, 500, "500 0.06 0.1\n"); },
         "line 152 holds \"500 0.06 0.1\", not a wavelength and a value"},
        {"MOR2001CHI.FIT", [](std::string t) { return withRow(t, 400, "400 0,1\r\n"); },
         "line 52 holds \"400 0,1\", not a wavelength and a value"},
        {"MOR2001CHI.FIT", [](std::string t) { return withRow(t, 350, ""); },
         "line 2: wavelength 351 nm begins the table, which starts at 350 nm"},
        {"MOR2001CHI.FIT", [](std::string t) { return t.substr(0, rowEnd(t, 519)); },
         "its rows end at 519 nm, before 520 nm"},
        {"MOR2001EPS.FIT", [](std::string t) { return withRow(t, 600, "600 -0.6\n"); },
         "line 252: the value at 600 nm is -0.6, not a positive number"},
        {"MOR2001EPS.FIT", [](std::string t) { return withRow(t, 350, "350 inf\n"); },
         "line 2: the value at 350 nm is Inf, not a positive number"},
        {"MOR2001EPS.FIT", [](std::string t) { return t + "701 0.6\n"; },
         "line 353: wavelength 701 nm lies past 700 nm"},
    };
    for (const auto& c : cases) {
        // All three tables are put back whole each time, so the one edited next is the only
        // damaged one.
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"}) install(f);
        write(c.name, c.edit(shipped(c.name)));
        platform::runtime::forgetRefusedTables();
        const std::string line =
            "load_morel_table: " + (dir / c.name).string() + " is damaged: " + c.what + "\n";
        CapturePrint out;
        const kelvara::MorelTable m = kelvara::load_morel_table(c.name);
        EXPECT_EQ(m.state, kelvara::MorelTable::State::Damaged) << c.what;
        EXPECT_TRUE(m.values.empty() && m.wavelengths.empty());
        EXPECT_EQ(out.text(), line);
        EXPECT_EQ(platform::runtime::refusedTables(), std::vector<std::string>{c.name});
        // The loader's output is cleared so that the text below belongs to the inversion alone.
        out.clear();
        const std::vector<double> W{400, 490};
        EXPECT_TRUE(kelvara::invert_morel(W, 0.05, 0.06).empty()) << c.what;
        // The loader's line appears again because the inversion reads the table anew, then adds
        // its own message.
        EXPECT_EQ(out.text(), line + "Error Reading File: Invert_Morel: " + c.name +
                                  " is damaged; no attenuation spectrum is modelled\n");
    }
}

// What the shipped layout allows besides: line ends of either system, blank lines, several
// heading lines, and chi and e tables that stop between 520 and 700 nm.
TEST_F(MorelTables, LayoutsOfTheSameRowsLoad) {
    std::string crlf;
    for (const char ch : shipped("MOR2001KW.FIT"))
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Together with the shipped heading this makes three lines before the first row, one of them
    // blank, and blank lines after the last.
    write("MOR2001KW.FIT", "Morel 2001\n\n" + crlf + "\n\n");
    std::string chi = shipped("MOR2001CHI.FIT");
    // The cut after 600 nm is past the 520 nm that chi must reach.
    write("MOR2001CHI.FIT", chi.substr(0, rowEnd(chi, 600)));
    CapturePrint out;
    const kelvara::MorelTable kw = kelvara::load_morel_table("MOR2001KW.FIT");
    const kelvara::MorelTable short_chi = kelvara::load_morel_table("MOR2001CHI.FIT");
    EXPECT_EQ(out.text(), "");
    ASSERT_TRUE(kw.loaded());
    EXPECT_EQ(kw.values.size(), 351u);
    ASSERT_TRUE(short_chi.loaded());
    // The loader returns the rows as the file has them, with no padding up to 700 nm.
    EXPECT_EQ(short_chi.wavelengths.back(), 600);
    EXPECT_TRUE(platform::runtime::refusedTables().empty());
}

}  // namespace
