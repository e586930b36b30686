// Stray-light and thermal-responsivity corrections on synthetic instruments: calibration files
// and 255-pixel matrices made here, expected values computed independently in plain loops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cells.h"
#include "kelvara/corrections/stray_light_correction.h"
#include "kelvara/corrections/thermal_resp_correction.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::getGlobal;
using platform::runtime::setGlobal;
using platform::runtime::Value;
using testing::cells;
using testing::texts;

// opticLines() writes these coefficients into the calibration files and expectedStray() computes
// with them, so file and expectation cannot drift apart.
constexpr double kA1 = 2.0, kIm = 1.5, kCInt = 0.25;

// a1 of channel k differs per channel, so that a channel matched to the wrong line shows.
double a1Of(std::size_t k) {
    return kA1 + 0.01 * static_cast<double>(k);
}

// Gives n evenly spaced wavelengths, both ends included: 320 to 366.2 with n = 15 steps by 3.3. A
// single channel takes the first wavelength directly, since the spacing formula would divide zero
// by zero.
std::vector<double> wavelengths(double first, double last, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t k = 0; k < n; ++k)
        w[k] = n == 1 ? first : first + (last - first) * static_cast<double>(k) / (n - 1.0);
    return w;
}

// Joins the wavelengths into a sensor's comma-separated label text. The stream's default of six
// digits would turn 308.3118 into 308.312, hence the higher precision.
std::string labelText(const std::vector<double>& w) {
    std::ostringstream s;
    s.precision(10);
    for (std::size_t k = 0; k < w.size(); ++k) s << (k ? "," : "") << w[k];
    return s.str();
}

// Channel k, frame f: a smooth positive signal.
Value signal(std::size_t channels, std::size_t frames, double scale = 1) {
    // The sine moves a reading by at most 3 around a level of at least 10, so no value falls below
    // 7 times a positive scale. expectChannels() needs values away from zero for its relative
    // tolerance.
    std::vector<Value> c;
    for (std::size_t k = 0; k < channels; ++k) {
        std::vector<double> x(frames);
        for (std::size_t f = 0; f < frames; ++f)
            x[f] = scale * (10 + static_cast<double>(k) + 3 * std::sin(static_cast<double>(f)));
        c.push_back(Value::row(x));
    }
    return Value::cellRow(std::move(c));
}

// M(p, q) from 1: the identity plus terms that tell every row and column apart.
double matrixAt(std::size_t p, std::size_t q, double tilt) {
    // For tilt 1, M(2, 3) is 0.00203 and M(3, 2) is 0.00302, so a transposed or shifted block
    // gives other sums. Files saved with different tilts also let a test tell which matrix was
    // used.
    return (p == q ? 1.0 : 0.0) + tilt * (1e-3 * static_cast<double>(p) + 1e-5 * q);
}

std::vector<double> matrix(double tilt) {
    // Stored column by column: M(2, 3) sits at index 1 + 2 * 255 = 511.
    std::vector<double> m(255 * 255);
    for (std::size_t q = 1; q <= 255; ++q)
        for (std::size_t p = 1; p <= 255; ++p) m[(p - 1) + (q - 1) * 255] = matrixAt(p, q, tilt);
    return m;
}

// One hyperspectral instrument's cells: sensors kind (n channels), INTTIME, SPECTEMP.
struct SynthInstrument {
    std::string kind = "ED";
    std::vector<double> wl;
    Value data;
    std::vector<double> inttime;
    // One temperature per frame. Left empty, level() gives the instrument no SPECTEMP sensor at
    // all.
    std::vector<double> spectemp;
    // The digits become part of the matrix's name: ED with SAT123.cal looks for
    // ED123_StrayLight.mat.
    std::string calfile = "SAT123.cal";
    // The tests show ShutterLight instruments being corrected, while ShutterDark and
    // LightAncCombined ones come back as they were.
    std::string frametype = "ShutterLight";
};

// Gives each test its own folder tree and points the runtime's globals at it. Calibration files go
// to context, matrices to install/correction, and the Sensor table links a kind to its calibration
// file. A test must write its files and table before it runs a correction, because the correction
// finds them through these globals during the call.
class HyperspectralCorrection : public ::testing::Test {
  public:
    fs::path root;

    void SetUp() override {
        // The process number and the test's name keep tests that run side by side out of each
        // other's folders. The removal below clears what an aborted run with the same number may
        // have left.
        root = fs::temp_directory_path() /
               ("kelvara_hyper_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "context");
        fs::create_directories(root / "install" / "correction");
        setGlobal("INSTRUMENT_PATH", Value((root / "context").string()));
        setGlobal("INSTALL_PATH", Value((root / "install").string()));
    }
    void TearDown() override {
        // Globals outlive the fixture, so they are emptied here; otherwise a Sensor table would
        // carry over into the next test.
        for (const char* g : {"INSTRUMENT_PATH", "INSTALL_PATH", "Sensor"}) setGlobal(g, Value());
        fs::remove_all(root);
    }

    // Each pair of kind and calibration file becomes one element of a 1 by n struct array. A kind
    // may appear more than once, as when two ED heads have separate files.
    void sensorTable(const std::vector<std::pair<std::string, std::string>>& entries) {
        Value s = Value::structArray(1, entries.size(), {"name", "calfile"});
        for (std::size_t k = 0; k < entries.size(); ++k) {
            s.setField("name", Value(entries[k].first), k);
            s.setField("calfile", Value(entries[k].second), k);
        }
        setGlobal("Sensor", s);
    }

    void writeFile(const fs::path& p, const std::string& text) {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
        // statement, so the text is written out before a correction opens the file.
        std::ofstream(p, std::ios::binary) << text;
    }

    // Instrument line, then one line per channel with the coefficients (unused, a1, Im, CInt).
    static std::string opticLines(const std::string& kind, std::size_t n) {
        std::string s;
        // Line k names wavelength 300 + k, while the tests' channels have wavelengths such as 320,
        // 323.3 and 326.6. Channels are thus matched to lines by their order, not by wavelength.
        for (std::size_t k = 0; k < n; ++k) {
            s += kind + " " + std::to_string(300 + k) + " 'uW/cm^2/nm' 2 BU 1 OPTIC3\n";
            std::ostringstream c;
            // Seventeen digits carry a double through text unchanged, so the correction reads the
            // very a1 that expectedStray() uses.
            c.precision(17);
            c << "0 " << a1Of(k) << " " << kIm << " " << kCInt << "\n";
            s += c.str();
        }
        return s;
    }

    // The INSTRUMENT line opens the file's first section; a body can hold another such line to
    // open a second one.
    void calFile(const std::string& name, const std::string& body) {
        writeFile(root / "context" / name, "INSTRUMENT SAT 'x' 10 BU 0 NONE\n" + body);
    }

    void saveMatrix(const std::string& name, const std::vector<double>& m) {
        platform::runtime::matSave((root / "install" / "correction" / name).string(),
                                   {{"Correction", Value::matrix(255, 255, m)}});
    }

    struct LevelCells {
        Value SensorC, ExtC, DatC, ASensorC, ADatC;
        // As the corrections take them.
        kelvara::InstrumentSet instruments() const {
            return testing::setOf({.SensorC = SensorC,
                                   .ExtC = ExtC,
                                   .DatC = DatC,
                                   .ASensorC = ASensorC,
                                   .ADatC = ADatC});
        }
    };
    // Sensors stand in the order kind, INTTIME, SPECTEMP, so DatC.cellAt(i).cellAt(0) holds the
    // kind's channels of instrument i. Each instrument adds one entry to all five lists, which
    // keeps them parallel.
    static LevelCells level(const std::vector<SynthInstrument>& instruments) {
        std::vector<Value> s, e, d, an, ad;
        for (const auto& i : instruments) {
            std::vector<std::string> names{i.kind, "INTTIME"};
            std::vector<Value> ext{Value(labelText(i.wl)), Value("NONE")};
            std::vector<Value> dat{i.data, cells({Value::row(i.inttime)})};
            if (!i.spectemp.empty()) {
                names.push_back("SPECTEMP");
                ext.push_back(Value("NONE"));
                dat.push_back(cells({Value::row(i.spectemp)}));
            }
            s.push_back(texts(names));
            e.push_back(Value::cellRow(ext));
            d.push_back(Value::cellRow(dat));
            an.push_back(texts({"CalFileName", "FrameType"}));
            ad.push_back(texts({i.calfile, i.frametype}));
        }
        return {Value::cellRow(s), Value::cellRow(e), Value::cellRow(d), Value::cellRow(an),
                Value::cellRow(ad)};
    }
};

Value instrumentsUpTo(std::size_t n) {
    std::vector<double> v;
    for (std::size_t k = 1; k <= n; ++k) v.push_back(static_cast<double>(k));
    return Value::row(v);
}

HyperspectralCorrectionResult strayLight(const HyperspectralCorrection::LevelCells& c,
                                         std::size_t instruments,
                                         const std::vector<std::string>& kinds = {"ED"}) {
    return stray_light_correction(instrumentsUpTo(instruments), texts(kinds), c.instruments());
}

// The corrected values by the definition: counts, the block of rows and columns from pixel
// `first`, back to calibrated values.
std::vector<std::vector<double>> expectedStray(const Value& data, const std::vector<double>& aint,
                                               std::size_t first, double tilt) {
    // Pixels count from 1 and channel m sits on pixel first + m: with 192 channels and first = 4
    // the block is rows and columns 4 to 195.
    const std::size_t n = data.numel(), frames = data.cellAt(0).numel();
    std::vector<std::vector<double>> out(n, std::vector<double>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<double> counts(n);
        for (std::size_t k = 0; k < n; ++k)
            counts[k] = ((data.cellAt(k).number(f) * aint[f]) / kCInt) / kIm / a1Of(k);
        for (std::size_t m = 0; m < n; ++m) {
            // The sum is linear, so the integration time, kIm and kCInt cancel between the way to
            // counts and the way back, up to rounding. What remains is the ratio a1Of(m) /
            // a1Of(k), which is why a1 has to differ between channels.
            double s = 0;
            for (std::size_t k = 0; k < n; ++k)
                s += matrixAt(first + m, first + k, tilt) * counts[k];
            out[m][f] = (((s / aint[f]) * kCInt) * kIm) * a1Of(m);
        }
    }
    return out;
}

// The size check protects the indexing below; when it fails it leaves this helper, not the calling
// test. The tolerance is a fraction of the expected value, which leaves room for rounding when
// sums are formed in another order.
void expectChannels(const Value& got, const std::vector<std::vector<double>>& want) {
    ASSERT_EQ(got.numel(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        for (std::size_t f = 0; f < want[k].size(); ++f)
            EXPECT_NEAR(got.cellAt(k).number(f), want[k][f], 1e-11 * std::abs(want[k][f]))
                << "channel " << k << " frame " << f;
}

SynthInstrument hyperspectral(std::size_t channels, double firstWl, double lastWl,
                              std::size_t frames = 4) {
    SynthInstrument i;
    i.wl = wavelengths(firstWl, lastWl, channels);
    i.data = signal(channels, frames);
    // Integration times cycle through 64, 128 and 192, so a frame multiplied by its own time and
    // divided by a neighbour's would show.
    for (std::size_t f = 0; f < frames; ++f) {
        i.inttime.push_back(64.0 * (1 + f % 3));
        i.spectemp.push_back(20.0 + f);
    }
    return i;
}

// In each case end - start + 1 equals n, as in 195 - 4 + 1 = 192. The block cut from the matrix
// must have exactly one row and one column per channel.
TEST(StrayLightPixelRange, BlockHoldsOnePixelPerChannel) {
    struct Case {
        double first, last;
        std::size_t n;
        long start, end;
    } cases[] = {
        {320, 950, 192, 4, 195},     // the documented block
        {305.5, 500, 60, 1, 60},     // pixel 0 moves to 1 and the end grows by one
        {301.8, 500, 60, 1, 60},     // still pixel 0 (truncation toward zero)
        {305.5, 1148, 254, 1, 254},  // end already 255: no growth, the length rule trims
        {320, 950, 100, 4, 103},     // fewer labels than the span: the end moves in
        {320, 500, 80, 4, 83},       // more labels than the span: the end moves out
    };
    for (const Case& c : cases) {
        const stray_light::PixelRange r = stray_light::pixelRange(c.first, c.last, c.n);
        EXPECT_EQ(r.start, c.start) << c.first << ".." << c.last;
        EXPECT_EQ(r.end, c.end) << c.first << ".." << c.last;
    }
    // Neither request has a block: the first range begins beyond the last pixel, and 300 channels
    // are more than the 255 pixels.
    EXPECT_THROW(stray_light::pixelRange(1200, 1300, 20), platform::runtime::RuntimeError);
    EXPECT_THROW(stray_light::pixelRange(320, 950, 300), platform::runtime::RuntimeError);
}

TEST_F(HyperspectralCorrection, ReducedMatrixIsTheBlockOfTheChannelsPixels) {
    SynthInstrument i = hyperspectral(192, 320, 950);
    calFile("SAT123.cal", opticLines("ED", 192));
    sensorTable({{"ed", "SAT123.cal"}});  // the table's name matches ignoring case
    saveMatrix("ED123_StrayLight.mat", matrix(1));
    const LevelCells c = level({i});
    CapturePrint out;
    const HyperspectralCorrectionResult r = strayLight(c, 1);
    EXPECT_NE(out.text().find("stray_light_correction: Opening SLC matrix "), std::string::npos);
    EXPECT_NE(out.text().find("Full range not found for ED123 only 192 out of 255 elements - "
                              "using reduced SLC matrix for correction.\r\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("correcting for stray light: ED123\n"), std::string::npos);
    expectChannels(r.DatC.cellAt(0).cellAt(0), expectedStray(i.data, i.inttime, 4, 1));
    EXPECT_TRUE(r.SensorC.equals(c.SensorC));
    EXPECT_TRUE(r.ExtC.equals(c.ExtC));
    EXPECT_TRUE(r.DatC.cellAt(0).cellAt(1).equals(c.DatC.cellAt(0).cellAt(1)));
    ASSERT_EQ(r.applied.size(), 1u);
    EXPECT_EQ(r.applied[0].instrument, 1u);
    EXPECT_TRUE(r.skipped.empty());
}

TEST_F(HyperspectralCorrection, ChannelCountBoundaries) {
    // Only the generic matrix exists, so each corrected count goes through the fallback. The
    // calibration file is rewritten in the loop to have as many lines as channels.
    saveMatrix("Generic_StrayLight.mat", matrix(1));
    sensorTable({{"ED", "SAT123.cal"}});
    // The limits are tried from both sides: 14 channels are too few and 15 are enough, 254 still
    // take a reduced matrix and 255 the full one. fullRangeLine tells whether the note about the
    // reduced matrix is printed.
    struct Case {
        std::size_t n;
        double first, last;
        bool corrected, fullRangeLine;
        std::size_t firstPixel;
    } cases[] = {
        {14, 320, 362.9, false, false, 0},
        {15, 320, 366.2, true, true, 4},
        {254, 305.5, 1148, true, true, 1},
        {255, 305, 1146.2, true, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        calFile("SAT123.cal", opticLines("ED", k.n));
        const SynthInstrument i = hyperspectral(k.n, k.first, k.last);
        const LevelCells c = level({i});
        CapturePrint out;
        const HyperspectralCorrectionResult r = strayLight(c, 1);
        EXPECT_EQ(out.text().find("Full range not found") != std::string::npos, k.fullRangeLine);
        if (!k.corrected) {
            EXPECT_NE(out.text().find("Sensor ED123 is not hyperspectral - stray light correct is "
                                      "not required.\r\n"),
                      std::string::npos);
            EXPECT_TRUE(r.DatC.equals(c.DatC));
            EXPECT_TRUE(r.applied.empty());
            EXPECT_TRUE(r.skipped.empty());  // nothing to correct is not a skipped correction
            continue;
        }
        expectChannels(r.DatC.cellAt(0).cellAt(0),
                       expectedStray(i.data, i.inttime, k.firstPixel, 1));
    }
}

TEST_F(HyperspectralCorrection, OwnMatrixElseGenericElseKindPassedOverWithWarning) {
    const SynthInstrument ed = hyperspectral(255, 305, 1146.2);
    SynthInstrument lu = ed;
    lu.kind = "LU";
    lu.data = signal(255, 4, 0.1);
    calFile("SAT123.cal", opticLines("ED", 255));
    calFile("SAT456.cal", opticLines("LU", 255));
    sensorTable({{"ED", "SAT123.cal"}, {"LU", "SAT456.cal"}});
    lu.calfile = "SAT456.cal";
    const LevelCells c = level({ed, lu});

    {  // neither matrix: both kinds stay, each announced, the next kind still treated
        CapturePrint out;
        const HyperspectralCorrectionResult r = strayLight(c, 2, {"ED", "LU"});
        EXPECT_NE(out.text().find("Exact stray light correction matrix for ED123 not found - using "
                                  "generic SLC matrix.\r\n"),
                  std::string::npos);
        EXPECT_NE(out.text().find("Exact stray light correction matrix for LU456 not found"),
                  std::string::npos);
        EXPECT_NE(out.text().find("stray_light_correction: WARNING: ED123 of instrument 1"),
                  std::string::npos);
        EXPECT_TRUE(r.DatC.equals(c.DatC));
        EXPECT_TRUE(r.applied.empty());
        EXPECT_EQ(r.skipped.size(), 2u);
    }
    saveMatrix("Generic_StrayLight.mat", matrix(1));
    // Tilt 3 against the generic matrix's 1: had ED fallen back to the generic one, its values
    // would differ. LU has no matrix of its own and is expected with tilt 1.
    saveMatrix("ed123_straylight.mat", matrix(3));  // found ignoring case, as written on Windows
    CapturePrint out;
    const HyperspectralCorrectionResult r = strayLight(c, 2, {"ED", "LU"});
    EXPECT_EQ(out.text().find("matrix for ED123 not found"), std::string::npos);
    EXPECT_NE(out.text().find("matrix for LU456 not found"), std::string::npos);
    expectChannels(r.DatC.cellAt(0).cellAt(0), expectedStray(ed.data, ed.inttime, 1, 3));
    expectChannels(r.DatC.cellAt(1).cellAt(0), expectedStray(lu.data, lu.inttime, 1, 1));
    EXPECT_EQ(r.applied.size(), 2u);
    EXPECT_TRUE(r.skipped.empty());
}

// A sensor's own matrix that is no file to read (a folder, a FIFO, a file this user may not read)
// is named with why and refused, and that sensor goes uncorrected: the generic matrix does not
// stand in for it, and nothing waits on the FIFO.
TEST_F(HyperspectralCorrection, AMatrixThatCannotBeReadIsNamedAndItsSensorLeftUncorrected) {
    const SynthInstrument ed = hyperspectral(255, 305, 1146.2);
    calFile("SAT123.cal", opticLines("ED", 255));
    sensorTable({{"ED", "SAT123.cal"}});
    saveMatrix("Generic_StrayLight.mat", matrix(1));
    const fs::path own = root / "install" / "correction" / "ED123_StrayLight.mat";
    const LevelCells c = level({ed});
    struct Case {
        const char* kind;
        const char* reason;
    };
    for (const Case& k :
         {Case{"folder", "it is a folder"}, Case{"fifo", "it is a FIFO, not a regular file"},
          Case{"unreadable", "Permission denied"}}) {
        SCOPED_TRACE(k.kind);
        // The superuser may read a file whatever its permissions, so this refusal cannot be
        // produced there and the case is left out.
        if (std::string(k.kind) == "unreadable" && ::geteuid() == 0) continue;
        fs::remove_all(own);
        if (std::string(k.kind) == "folder") {
            fs::create_directory(own);
        } else if (std::string(k.kind) == "fifo") {
            // Opening a FIFO for reading normally blocks until a writer comes, so a correction
            // that simply opened it would hang the test here.
            ASSERT_EQ(::mkfifo(own.c_str(), 0644), 0);
        } else {
            saveMatrix("ED123_StrayLight.mat", matrix(2));
            fs::permissions(own, fs::perms::none);
        }
        // The record of refused tables lives outside the fixture and would still hold the name
        // from the case before.
        platform::runtime::forgetRefusedTables();
        CapturePrint out;
        const HyperspectralCorrectionResult r = strayLight(c, 1);
        fs::permissions(own, fs::perms::owner_all);
        EXPECT_NE(out.text().find("stray_light_correction: cannot read " + own.string() + ": " +
                                  k.reason + "\n"),
                  std::string::npos)
            << out.text();
        EXPECT_EQ(platform::runtime::refusedTables(),
                  std::vector<std::string>{"ED123_StrayLight.mat"});
        EXPECT_TRUE(r.DatC.equals(c.DatC));
        EXPECT_TRUE(r.applied.empty());
        EXPECT_EQ(r.skipped.size(), 1u);
    }
    fs::remove_all(own);
    platform::runtime::forgetRefusedTables();
}

TEST_F(HyperspectralCorrection, EveryInstrumentOfAKindIsCorrectedWithItsOwnFiles) {
    const SynthInstrument first = hyperspectral(255, 305, 1146.2);
    // Six frames instead of four, with a calibration file and a matrix of its own, so that
    // anything carried over from the first instrument shows.
    SynthInstrument second = hyperspectral(255, 305, 1146.2, 6);
    second.calfile = "SAT777.cal";
    SynthInstrument dark = first;
    dark.frametype = "ShutterDark";
    calFile("SAT123.cal", opticLines("ED", 255));
    calFile("SAT777.cal", opticLines("ED", 255));
    sensorTable({{"ED", "SAT123.cal"}, {"ED", "SAT777.cal"}});
    saveMatrix("ED123_StrayLight.mat", matrix(1));
    saveMatrix("ED777_StrayLight.mat", matrix(2));
    const LevelCells c = level({first, dark, second});
    CapturePrint out;
    const HyperspectralCorrectionResult r = strayLight(c, 3);
    expectChannels(r.DatC.cellAt(0).cellAt(0), expectedStray(first.data, first.inttime, 1, 1));
    EXPECT_TRUE(r.DatC.cellAt(1).equals(c.DatC.cellAt(1)));  // the dark instrument stays
    expectChannels(r.DatC.cellAt(2).cellAt(0), expectedStray(second.data, second.inttime, 1, 2));
    ASSERT_EQ(r.applied.size(), 2u);
    // The number is the instrument's place in the whole list, dark one included, not its place
    // among the two corrected.
    EXPECT_EQ(r.applied[1].instrument, 3u);
}

TEST_F(HyperspectralCorrection, NaNCountSpoilsItsFrameOnly) {
    SynthInstrument i = hyperspectral(20, 320, 382.7);
    Value ch = i.data.cellAt(7);
    ch.setNumber(2, std::nan(""));
    i.data.setCell(7, ch);
    calFile("SAT123.cal", opticLines("ED", 20));
    sensorTable({{"ED", "SAT123.cal"}});
    saveMatrix("ED123_StrayLight.mat", matrix(1));
    CapturePrint out;
    const HyperspectralCorrectionResult r = strayLight(level({i}), 1);
    // A corrected channel sums the counts of every channel in its frame, and no entry of the
    // matrix is zero. The NaN in channel 7 therefore reaches all 20 channels of frame 2, while the
    // other frames stay finite.
    for (std::size_t k = 0; k < 20; ++k) {
        const Value& x = r.DatC.cellAt(0).cellAt(0).cellAt(k);
        for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(std::isnan(x.number(f)), f == 2) << k;
    }
}

TEST_F(HyperspectralCorrection, NoneFitLinesAndOtherKindsDoNotShiftChannelMatching) {
    const SynthInstrument i = hyperspectral(15, 320, 366.2);
    // Lines 0..14 with a NONE line (any case) and an LU line in between.
    std::string body = opticLines("ED", 15);
    // ED 307 opens the lines of channel 7. Were either inserted line counted, channels from 7 on
    // would take the wrong coefficients.
    const std::string marker = "ED 307 ";
    const std::size_t at = body.find(marker);
    body.insert(at, "ED 999 'x' 2 BU 0 none\nLU 500 'x' 2 BU 1 OPTIC3\n0 9 9 9\n");
    calFile("SAT123.cal", body);
    sensorTable({{"ED", "SAT123.cal"}});
    saveMatrix("ED123_StrayLight.mat", matrix(1));
    CapturePrint out;
    const HyperspectralCorrectionResult r = strayLight(level({i}), 1);
    expectChannels(r.DatC.cellAt(0).cellAt(0), expectedStray(i.data, i.inttime, 4, 1));
}

// A missing matrix only passes a kind over, whereas files and data that contradict each other end
// the call.
TEST_F(HyperspectralCorrection, StrayLightFailuresEndTheCall) {
    sensorTable({{"ED", "SAT123.cal"}});
    saveMatrix("ED123_StrayLight.mat", matrix(1));
    CapturePrint out;
    calFile("SAT123.cal", opticLines("ED", 10));  // fewer lines than channels
    EXPECT_THROW(strayLight(level({hyperspectral(20, 320, 382.7)}), 1),
                 platform::runtime::RuntimeError);
    // The calibration file is whole again, so only the integration times, three for four frames,
    // can cause the next error.
    calFile("SAT123.cal", opticLines("ED", 20));
    SynthInstrument shortInt = hyperspectral(20, 320, 382.7);
    shortInt.inttime.pop_back();
    EXPECT_THROW(strayLight(level({shortInt}), 1), platform::runtime::RuntimeError);
    // A matrix of 10 by 10 instead of 255 by 255 cannot supply the rows and columns of 20
    // channels.
    platform::runtime::matSave((root / "install" / "correction" / "ED123_StrayLight.mat").string(),
                               {{"Correction", Value::zeros(10, 10)}});
    EXPECT_THROW(strayLight(level({hyperspectral(20, 320, 382.7)}), 1),
                 platform::runtime::RuntimeError);
}

TEST_F(HyperspectralCorrection, NoHyperspectralInstrumentLeavesCellsAsTheyCame) {
    // Twenty channels would be enough for the correction; the frame type alone keeps this
    // instrument out.
    SynthInstrument i = hyperspectral(20, 320, 382.7);
    i.frametype = "LightAncCombined";
    const LevelCells c = level({i});
    CapturePrint out;
    const HyperspectralCorrectionResult s = strayLight(c, 1);
    EXPECT_EQ(out.text(),
              "No profiler/reference instruments are hyperspectral - stray light "
              "correct is not required.\r\n");
    EXPECT_TRUE(s.DatC.equals(c.DatC));
    out.clear();
    const HyperspectralCorrectionResult t =
        thermal_resp_correction(Value(1.0), texts({"ED"}), c.instruments());
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(t.DatC.equals(c.DatC));
}

// --- thermal responsivity ----------------------------------------------------------------------

const char* const kThermalLines =
    "ED 500 'x' 2 BU 1 OPTIC3\n0 1 1 1\n"
    "caltemp 20 'C' 0 BU 0 NONE\n"
    "Thermal_Resp NONE 'x' 0 BU 1 POLYU\n0.001 0.000002 25\n";

HyperspectralCorrectionResult thermal(const HyperspectralCorrection::LevelCells& c,
                                      std::size_t instruments,
                                      const std::vector<std::string>& kinds = {"ED"}) {
    return thermal_resp_correction(instrumentsUpTo(instruments), texts(kinds), c.instruments());
}

// Every reading is 100, so a corrected value reads directly as a hundred times the factor.
SynthInstrument thermalInstrument(std::vector<double> temps, std::vector<double> wl = {500}) {
    SynthInstrument i;
    i.wl = std::move(wl);
    std::vector<Value> ch;
    for (std::size_t k = 0; k < i.wl.size(); ++k)
        ch.push_back(Value::row(std::vector<double>(temps.size(), 100.0)));
    i.data = Value::cellRow(std::move(ch));
    i.inttime.assign(temps.size(), 64);
    // Moved last, because the lines above still need the number of frames.
    i.spectemp = std::move(temps);
    return i;
}

// The coefficients 0.001, 0.000002 and 25 give c = 0.001 + 0.000002 * w for wavelength w, which is
// 0.002 at 500. The factor is (1 + c * (tcal - 25)) / (1 + c * (T - 25)). With tcal = 20 and T =
// 30 that is 0.99 / 1.01, about 0.980198.
TEST_F(HyperspectralCorrection, ThermalFactorPerFrameAndChannel) {
    calFile("SAT123.cal", kThermalLines);
    sensorTable({{"Ed", "SAT123.cal"}});
    // Frames: the worked case (30), the calibration temperature, a NaN reading, 99.5 and -99.
    const SynthInstrument i = thermalInstrument({30, 20, std::nan(""), 99.5, -99}, {500, -500});
    CapturePrint out;
    const HyperspectralCorrectionResult r = thermal(level({i}), 1);
    EXPECT_EQ(out.text(), "correcting for thermal responsivity: ED\n");
    const Value& ch500 = r.DatC.cellAt(0).cellAt(0).cellAt(0);
    EXPECT_NEAR(ch500.number(0), 98.0198, 1e-4);
    EXPECT_DOUBLE_EQ(ch500.number(0), 100 * (0.99 / 1.01));
    EXPECT_EQ(ch500.number(1), 100);  // at tcal the factor is exactly 1
    EXPECT_TRUE(std::isnan(ch500.number(2)));
    // 99.5 and -99 are used like any other temperature, unlike the reading of exactly 99 that the
    // next test shows being refused.
    EXPECT_DOUBLE_EQ(ch500.number(3), 100 * (0.99 / (1 + 74.5 * 0.002)));
    EXPECT_DOUBLE_EQ(ch500.number(4), 100 * (0.99 / (1 - 124 * 0.002)));
    // c(-500) = 0: unchanged wherever the temperature is finite.
    const Value& ch0 = r.DatC.cellAt(0).cellAt(0).cellAt(1);
    for (std::size_t f : {0u, 1u, 3u, 4u}) EXPECT_EQ(ch0.number(f), 100);
    ASSERT_EQ(r.applied.size(), 1u);
}

TEST_F(HyperspectralCorrection, InvalidTemperatureLeavesTheWholeKindAndWarns) {
    calFile("SAT123.cal", kThermalLines);
    // The text begins with ED, so replacing its first two characters gives LU the same
    // coefficients in a file of its own.
    calFile("SAT456.cal", std::string(kThermalLines).replace(0, 2, "LU"));
    sensorTable({{"ED", "SAT123.cal"}, {"LU", "SAT456.cal"}});
    // One reading of 99 among three is enough: no frame of ED changes, while LU is still corrected
    // after it.
    const SynthInstrument ed = thermalInstrument({30, 99, 30});
    SynthInstrument lu = thermalInstrument({30, 30, 30});
    lu.kind = "LU";
    lu.calfile = "SAT456.cal";
    const LevelCells c = level({ed, lu});
    CapturePrint out;
    const HyperspectralCorrectionResult r = thermal(c, 2, {"ED", "LU"});
    EXPECT_EQ(out.text(),
              "Invalid spectrometer temperature value (+99.0) found.\n"
              "Correction for thermal responsivity can not be performed: ED\n"
              "correcting for thermal responsivity: LU\n");
    EXPECT_TRUE(r.DatC.cellAt(0).equals(c.DatC.cellAt(0)));
    EXPECT_DOUBLE_EQ(r.DatC.cellAt(1).cellAt(0).cellAt(0).number(2), 100 * (0.99 / 1.01));
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].kind, "ED");
    ASSERT_EQ(r.applied.size(), 1u);
    EXPECT_EQ(r.applied[0].kind, "LU");
}

TEST_F(HyperspectralCorrection, ThermalCalibrationLinesOnlyFromTheFirstSection) {
    sensorTable({{"ED", "SAT123.cal"}});
    const SynthInstrument i = thermalInstrument({30});
    const LevelCells c = level({i});
    // Either body leaves the first section without all the thermal lines, so the kind is skipped
    // with a warning and its data stay as they were.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"no CALTEMP",
         "ED 500 'x' 2 BU 1 OPTIC3\n0 1 1 1\nTHERMAL_RESP NONE 'x' 0 BU 1 POLYU\n"
         "0.001 0.000002 25\n"},
        {"lines in the second section",
         "ED 500 'x' 2 BU 1 OPTIC3\n0 1 1 1\nINSTRUMENT SAT 'y' 10 BU 0 NONE\n" +
             std::string(kThermalLines)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calFile("SAT123.cal", k.body);
        CapturePrint out;
        const HyperspectralCorrectionResult r = thermal(c, 1);
        EXPECT_EQ(out.text().find("correcting for thermal responsivity"), std::string::npos);
        EXPECT_NE(out.text().find("thermal_resp_correction: WARNING: ED of instrument 1"),
                  std::string::npos);
        EXPECT_TRUE(r.DatC.equals(c.DatC));
        EXPECT_EQ(r.skipped.size(), 1u);
    }
    // A decimal comma turns into an underscore and spells no number.
    calFile("SAT123.cal",
            std::string(kThermalLines).replace(std::string(kThermalLines).find("20"), 2, "20,5"));
    CapturePrint out;
    // A calibration temperature that is present but spells no number ends the call, whereas an
    // absent line only skipped the kind above.
    EXPECT_THROW(thermal(c, 1), platform::runtime::RuntimeError);
}

TEST_F(HyperspectralCorrection, ThermalCorrectsEveryInstrumentAndOnlyLabelledChannels) {
    calFile("SAT123.cal", kThermalLines);
    sensorTable({{"ED", "SAT123.cal"}});
    SynthInstrument a = thermalInstrument({30, 30});
    // The label text still names only 500, so the second channel has no wavelength from which to
    // work out its coefficient.
    a.data.appendCell(Value::row({100, 100}));  // a channel without a label
    const SynthInstrument b = thermalInstrument({20, 30});
    CapturePrint out;
    const HyperspectralCorrectionResult r = thermal(level({a, b}), 2);
    EXPECT_DOUBLE_EQ(r.DatC.cellAt(0).cellAt(0).cellAt(0).number(1), 100 * (0.99 / 1.01));
    EXPECT_EQ(r.DatC.cellAt(0).cellAt(0).cellAt(1).number(1), 100);
    // This instrument's frame 0 is at the calibration temperature and stays exactly 100, although
    // the first instrument was warm in both frames: temperatures come from each instrument's own
    // SPECTEMP.
    EXPECT_EQ(r.DatC.cellAt(1).cellAt(0).cellAt(0).number(0), 100);
    EXPECT_DOUBLE_EQ(r.DatC.cellAt(1).cellAt(0).cellAt(0).number(1), 100 * (0.99 / 1.01));
    EXPECT_EQ(r.applied.size(), 2u);
}

}  // namespace
}  // namespace kelvara
