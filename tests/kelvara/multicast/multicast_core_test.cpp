// The numeric core of multicast Level 4: the line fit, the outlier filter, the wavelength
// lookup, the optical-data selection and the per-wavelength fits of Ed and Lu.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/multicast/multicast_level4.h"
#include "kelvara/multicast/regress2.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"

namespace {

using kelvara::multicast::ChannelMatrix;
using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;
// Serves as input only. Results are tested with std::isnan, because NaN compares unequal even to
// itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// By hand: the means are 1 and 4/3, Sxx = 2 and Sxy = 3, so m = 1.5 and b = 4/3 - 1.5 = -1/6. The
// residuals 1/6, -1/3, 1/6 have the square sum 1/6, which is divided by n - 2 = 1. The squared
// errors are then (1/6)/2 = 1/12 for the slope and (1/6)(1/3 + 1/2) = 5/36 for the intercept.
TEST(Regress2, FitsTheLineWithBothStandardErrors) {
    const std::vector<double> x{0, 1, 2}, y{0, 1, 3};
    const kelvara::Regress2Result r = kelvara::regress2(x, y);
    EXPECT_NEAR(r.m, 1.5, 1e-12);
    EXPECT_NEAR(r.b, -1.0 / 6, 1e-12);
    EXPECT_NEAR(r.std_err_m, std::sqrt(1.0 / 12), 1e-12);
    EXPECT_NEAR(r.std_err_b, std::sqrt(5.0 / 36), 1e-12);

    // These points lie on y = 2x + 1. The errors get a wider tolerance than the fit because they
    // are square roots of residuals of rounding size, and the root enlarges such small numbers.
    const std::vector<double> xs{-3, 0.5, 2, 7}, exact{-5, 2, 5, 15};
    const kelvara::Regress2Result line = kelvara::regress2(xs, exact);
    EXPECT_NEAR(line.m, 2, 1e-12);
    EXPECT_NEAR(line.b, 1, 1e-12);
    EXPECT_NEAR(line.std_err_m, 0, 1e-6);
    EXPECT_NEAR(line.std_err_b, 0, 1e-6);
}

// The cases fix the order of the checks: NaN in x, then NaN in y, then the sizes. The first case
// has NaN in both vectors and the second also differs in length, yet both print only the X line.
// The size line appears only when neither vector holds NaN.
TEST(Regress2, NaNOrMismatchedInputsGiveNaNAfterTheirLine) {
    struct Case {
        std::vector<double> x, y;
        std::string line;
    };
    const std::vector<Case> cases{
        {{0, kNaN, 2},
         {0, kNaN, 3},
         "regress2: warning NaN values regression X vector in detected, returning NaN for "
         "regression\r\n"},
        {{0, kNaN, 2},
         {0, 1, 3, 4},
         "regress2: warning NaN values regression X vector in detected, returning NaN for "
         "regression\r\n"},
        {{0, 1, 2},
         {0, kNaN, 3},
         "regress2: warning NaN values regression Y vector in detected, returning NaN for "
         "regression\r\n"},
        {{0, 1, 2, 3}, {0, 1, 2, 3, 4}, "regress: *** error x and y must be the same size\n"},
    };
    for (const Case& c : cases) {
        CapturePrint out;
        const kelvara::Regress2Result r = kelvara::regress2(c.x, c.y);
        EXPECT_EQ(out.text(), c.line);
        // All four results must be NaN, so a caller may test whichever one it uses.
        EXPECT_TRUE(std::isnan(r.m) && std::isnan(r.b) && std::isnan(r.std_err_m) &&
                    std::isnan(r.std_err_b));
    }
}

// Called through the entry point, the outputs are positional: 0 is the slope and 3 the intercept's
// standard error. A row for x and a column for y must give the same fit as two plain vectors.
TEST(Regress2, ByNameTakesRowsAndColumnsAlikeAndChecksItsCounts) {
    const auto* ep = platform::runtime::findEntryPoint("regress2");
    ASSERT_NE(ep, nullptr);
    const auto r =
        platform::runtime::callChecked(*ep, 4, {Value::row({0, 1, 2}), Value::column({0, 1, 3})});
    EXPECT_NEAR(r[0].scalarValue(), 1.5, 1e-12);
    EXPECT_NEAR(r[3].scalarValue(), std::sqrt(5.0 / 36), 1e-12);
    try {
        platform::runtime::callChecked(*ep, 1, {Value(1.0), Value(1.0), Value(1.0)});
        // Reached only if the call does not throw; FAIL records the failure and returns from the
        // test, so the handler below is not involved.
        FAIL() << "three inputs accepted";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: regress2 Line: 36 Column: 1 The function \"regress2\" "
                  "was called with more than the declared number of inputs (2).");
    }
}

// Indexes count from 1. A wavelength between two channels takes the lower one, so 405 gives 1 and
// 411 gives 2. Below the list the result is held at 1 (390), above it at the last channel (425
// gives 3), and NaN also gives the last.
TEST(GetWavelengthIndex, AnExactMatchIsThatChannelOtherwiseTheOneBelow) {
    const std::vector<double> list{400, 410, 420};
    const std::vector<std::pair<double, std::size_t>> cases{
        {390, 1}, {400, 1}, {405, 1}, {410, 2}, {411, 2}, {420, 3}, {425, 3}, {kNaN, 3}};
    for (const auto& [wanted, index] : cases)
        EXPECT_EQ(kelvara::multicast::get_wavelength_index(wanted, list), index) << wanted;
    // An empty list gives 0, which is no valid index, so a caller must check for it before
    // subtracting 1 to address a channel.
    EXPECT_EQ(kelvara::multicast::get_wavelength_index(500, std::vector<double>{}), 0u);
    EXPECT_EQ(kelvara::multicast::get_wavelength_index(300, std::vector<double>{555}), 1u);
}

// data_filter takes its threshold from a global and not from an argument, so the fixture sets it
// before each test.
class DataFilter : public ::testing::Test {
  protected:
    void SetUp() override { setGlobal("MC_FILTER_THRESHOLD", Value(10.0)); }
    // Globals outlive a test; resetting this one to an empty value keeps the threshold from
    // leaking into tests that run later.
    void TearDown() override { setGlobal("MC_FILTER_THRESHOLD", Value()); }
};

// 25 samples on ln v = 2 − 0.1 z with two far outliers: the band (5 standard errors wide at
// threshold 10) drops exactly those, and the refit finds the line again.
TEST_F(DataFilter, RejectsTheOutliersAndRefitsTheRest) {
    std::vector<double> z, v;
    // Depths run from 0.5 to 10.1. The ripple of one per cent keeps the residuals, and so the
    // standard errors, above zero. In the logarithm the outliers are off by ln 4 = 1.39 and ln 5 =
    // 1.61, far beyond the ripple's 0.01.
    for (int k = 0; k < 25; ++k) {
        z.push_back(0.5 + 0.4 * k);
        v.push_back(std::exp(2 - 0.1 * z.back()) * (1 + 0.01 * std::sin(3.0 * k)));
    }
    v[6] *= 4;
    v[17] /= 5;
    // The fit runs on -z against ln v, so its slope is K itself with a positive sign and its
    // intercept is the logarithm of the surface value. data_filter expects m and b in this form.
    const kelvara::Regress2Result first = kelvara::regress2(
        [&] {
            std::vector<double> x;
            for (double d : z) x.push_back(-d);
            return x;
        }(),
        [&] {
            std::vector<double> y;
            for (double d : v) y.push_back(std::log(d));
            return y;
        }());
    const auto f =
        kelvara::multicast::data_filter(first.b, first.std_err_b, z, v, first.m, 490, "Ed", 0);
    // Positions count from 1: the samples changed at indexes 6 and 17 are reported as 7 and 18.
    EXPECT_EQ(f.bad_points, (std::vector<std::size_t>{7, 18}));
    EXPECT_EQ(f.good_points.size(), 23u);
    EXPECT_NEAR(f.filtered_K, 0.1, 2e-3);
    EXPECT_NEAR(f.filtered_logNorm, 2, 2e-2);
    EXPECT_LT(f.filtered_SE, first.std_err_b);  // the intercept's error, not the slope's
    EXPECT_LT(f.filtered_SE_K, f.filtered_SE);
    ASSERT_EQ(f.LinePres.size(), 25u);
    EXPECT_DOUBLE_EQ(f.LinePres[3], -z[3]);
    // Half the band's width in standard errors: threshold times the root of the sample count, over
    // 10, so 10 * 5 / 10 = 5 for 25 samples. The root offsets the way a standard error shrinks as
    // samples are added, so the width stays tied to the scatter of the data.
    const double scaled = 10 * std::sqrt(25.0) / 10;
    // The shift is added to the logarithm, so in plain values the edges are the fitted curve times
    // a constant factor above and below it.
    EXPECT_NEAR(f.HighLine[3],
                std::exp(first.b + scaled * first.std_err_b) * std::exp(-z[3] * first.m), 1e-9);
    EXPECT_NEAR(f.LowLine[3],
                std::exp(first.b - scaled * first.std_err_b) * std::exp(-z[3] * first.m), 1e-9);
}

// Samples exactly on an edge count as good. A threshold of 0 makes both edges coincide with the
// line, so sample 2, raised by one per cent, and sample 4, lowered by one per cent, fall outside.
TEST_F(DataFilter, KeepsSamplesOnTheBandEdgesAndAppliesTheDepthCorrection) {
    setGlobal("MC_FILTER_THRESHOLD", Value(0.0));  // the band is the line itself
    const std::vector<double> z{1, 2, 3, 4};
    std::vector<double> v;
    // Written as a product of two exponentials, the same form as the band lines. A band of zero
    // width leaves no tolerance, so a differently rounded expression could push the good samples
    // off the line.
    for (const double d : z) v.push_back(std::exp(1.0) * std::exp(-(d + 1) * 1.0));
    v[1] *= 1.01;
    v[3] *= 0.99;
    const auto f = kelvara::multicast::data_filter(1, 0.5, z, v, 1, 490, "Lu", 1);
    // With the correction the line is ln v = 1 − (z + 1): samples 1 and 3 lie on it.
    EXPECT_EQ(f.good_points, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(f.bad_points, (std::vector<std::size_t>{2, 4}));
    // The correction is added to the depth before the sign changes: depth 1 with correction 1
    // gives -2.
    EXPECT_EQ(f.LinePres, (std::vector<double>{-2, -3, -4, -5}));
}

// Two instruments of each frame type; the first qualifying instrument with the sensor wins.
class OpticalData : public ::testing::Test {
  protected:
    static Value instrument(std::vector<std::string> sensors) { return Value::cellstrRow(sensors); }
    void SetUp() override {
        // The six sets are parallel: the outer position is the instrument and, in the sensor sets,
        // the inner one is the sensor. Instrument 1 is combined and has Ed, 2 is the shutter
        // instrument with LU and ED, 3 has frame type Anc, and 4 is combined with ES.
        SensorC = Value::cellRow({instrument({"Ed", "PRES"}), instrument({"LU", "ED"}),
                                  instrument({"ED"}), instrument({"ES"})});
        // A sensor's wavelengths form one comma-separated text. The doubled comma in
        // "412,,443,490" must yield three wavelengths, to match the three data channels of that
        // sensor.
        ExtC = Value::cellRow({Value::cellstrRow({"412,443", "NONE"}),
                               Value::cellstrRow({"500", "412,,443,490"}),
                               Value::cellstrRow({"600"}), Value::cellstrRow({"700"})});
        UnitsC = Value::cellRow({Value::cellRow({Value::cellstrRow({"u1"}), Value()}),
                                 Value::cellRow({Value(), Value::cellstrRow({"u2"})}),
                                 Value::cellRow({Value::cellstrRow({"u3"})}),
                                 Value::cellRow({Value::cellstrRow({"u4"})})});
        // Channel k holds the row {tag + k, tag}. The tags differ by tens, so the first number
        // alone tells which sensor and which channel a result came from.
        const auto data = [](double tag, std::size_t channels) {
            std::vector<Value> c;
            for (std::size_t k = 0; k < channels; ++k) c.push_back(Value::row({tag + k, tag}));
            return Value::cellRow(c);
        };
        DatC = Value::cellRow({Value::cellRow({data(10, 2), data(0, 1)}),
                               Value::cellRow({data(20, 1), data(30, 3)}),
                               Value::cellRow({data(40, 1)}), Value::cellRow({data(50, 1)})});
        // The attribute name is spelled in two cases here, and the frame types below vary as well,
        // so the selection has to ignore case in both.
        ASensorC =
            Value::cellRow({Value::cellstrRow({"FRAMETYPE"}), Value::cellstrRow({"FrameType"}),
                            Value::cellstrRow({"FRAMETYPE"}), Value::cellstrRow({"FRAMETYPE"})});
        ADatC = Value::cellRow({Value::cellstrRow({"LightAncCombined"}),
                                Value::cellstrRow({"shutterlight"}), Value::cellstrRow({"Anc"}),
                                Value::cellstrRow({"LIGHTANCCOMBINED"})});
    }
    // Instruments are numbered from 1, as positions in the sets above.
    kelvara::multicast::GetOpticalDataResult select(std::vector<double> instruments,
                                                    const char* kind) const {
        return kelvara::multicast::get_optical_data(Value::row(instruments), kind,
                                                    kelvara::testing::setOf({.SensorC = SensorC,
                                                                             .ExtC = ExtC,
                                                                             .UnitsC = UnitsC,
                                                                             .DatC = DatC,
                                                                             .ASensorC = ASensorC,
                                                                             .ADatC = ADatC}));
    }
    Value SensorC, ExtC, UnitsC, DatC, ASensorC, ADatC;
};

// Instrument 1 comes first and has Ed, but instrument 2 is the shutter one and wins. The value 32
// is tag 30 plus channel 2, from its second sensor.
TEST_F(OpticalData, ShutterInstrumentsComeFirstWhateverTheirCase) {
    const auto r = select({1, 2}, "ed");
    EXPECT_EQ(r.optWaveLenC, (std::vector<std::string>{"412", "443", "490"}));
    ASSERT_EQ(r.optDataV.numel(), 3u);
    EXPECT_EQ(r.optDataV.cellAt(2).number(0), 32);
    EXPECT_EQ(r.optUnitsC.cellAt(0).text(), "u2");
}

// Instrument 3 is listed first and has ED, but its frame type Anc does not qualify. Instrument 1
// is taken instead: 11 is tag 10 plus channel 1.
TEST_F(OpticalData, CombinedInstrumentsOnlyWhenNoneIsAShutterInstrument) {
    const auto r = select({3, 1, 4}, "ED");
    EXPECT_EQ(r.optWaveLenC, (std::vector<std::string>{"412", "443"}));
    EXPECT_EQ(r.optDataV.cellAt(1).number(0), 11);
    EXPECT_EQ(select({4}, "ES").optUnitsC.cellAt(0).text(), "u4");
    // A shutter instrument without Es hides the combined one that has it.
    EXPECT_THROW(select({2, 4}, "ES"), platform::runtime::RuntimeError);
    // With no instruments to choose from the call throws; it does not return an empty selection.
    EXPECT_THROW(select({}, "ED"), platform::runtime::RuntimeError);
}

// Casts of a profiler through light that decays as exp(−K z): the pooled fits per wavelength.
class ValuesFit : public ::testing::Test {
  protected:
    // The fits read their options from these globals. All ten are set again before each test, so a
    // test may change one without restoring it for the others in this fixture.
    void SetUp() override {
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, Value>>{{"MC_DATA_FILTER", Value("ON")},
                                                        {"MC_FILTER_THRESHOLD", Value(10.0)},
                                                        {"MC_PLOT_LOWER_WLEN", Value(443.0)},
                                                        {"MC_PLOT_UPPER_WLEN", Value(700.0)},
                                                        {"EXTRAP_DEPTH_AUTO_ED", Value("ON")},
                                                        {"EXTRAP_DEPTH_AUTO_LU", Value("ON")},
                                                        {"OPTICAL_DEPTH_LIMIT", Value(2.5)},
                                                        {"K_RANGE_CHECK_ED", Value("ON")},
                                                        {"K_RANGE_CHECK_LU", Value("ON")},
                                                        {"LU_DIST_SURF", Value(-0.5)}})
            setGlobal(name, value);
        // Three casts of 40 depths, 0.5 to 10.25, are joined into 120 samples. The depth starts
        // over with each cast, so the samples are not in order of depth.
        for (int cast = 0; cast < 3; ++cast)
            for (int k = 0; k < 40; ++k) pres.push_back(0.5 + 0.25 * k);
    }
    // One channel per K, values v0·exp(−K (z + offset)) with a ripple of a per cent.
    ChannelMatrix profile(const std::vector<double>& K, const std::vector<double>& v0,
                          double offset = 0) const {
        // One row per sample and one column per wavelength. The ripple depends on the sample
        // number and not on the depth, so the three casts differ slightly at the same depth.
        ChannelMatrix m(pres.size(), K.size());
        for (std::size_t c = 0; c < K.size(); ++c)
            for (std::size_t j = 0; j < pres.size(); ++j)
                m.channel(c)[j] = v0[c] * std::exp(-K[c] * (pres[j] + offset)) *
                                  (1 + 0.01 * std::sin(1.7 * static_cast<double>(j)));
        return m;
    }
    std::vector<double> pres;
    const std::vector<double> wl{412, 443, 490};
    // One limit per wavelength in wl; the K range checks compare the fitted K with it.
    const std::vector<double> Kw{0.008, 0.0095, 0.017};
};

TEST_F(ValuesFit, EdComesBackWithItsKAndSurfaceValueAndTheLayerCutAtTheOpticalDepth) {
    ChannelMatrix ed = profile({0.05, 0.04, 0.48}, {100, 110, 90});
    // Index 10 of the 443 channel, which MC_PLOT_LOWER_WLEN selects. It must show up as position
    // 11 in the lower list of bad points, and the K of that channel must still come out right.
    ed.channel(1)[10] *= 5;  // an outlier at the lower plot wavelength
    CapturePrint out;
    const auto r = kelvara::multicast::multicast_Ed_values(wl, ed, pres, Kw);
    const std::vector<double> K{0.05, 0.04, 0.48}, v0{100, 110, 90};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.K[i], K[i], 0.003) << wl[i];
        EXPECT_NEAR(r.Norm0neg[i], v0[i], 0.02 * v0[i]) << wl[i];
        // The two bounds lie on either side of the surface value, one standard error down and one
        // up.
        EXPECT_LT(r.Norm0neg_SEneg[i], r.Norm0neg[i]);
        EXPECT_GT(r.Norm0neg_SEpos[i], r.Norm0neg[i]);
    }
    EXPECT_EQ(r.lower_bad_points, (std::vector<std::size_t>{11}));
    EXPECT_EQ(r.lower_LinePres.size(), pres.size());
    // 2.5 optical depths of K 0.48 is 5.2 m: the 490 channel keeps the samples above it.
    EXPECT_EQ(r.last_index[0], pres.size());
    // The limit is 2.5 / 0.48 = 5.21 m. Depths 0.5 to 5.0 in steps of 0.25 are 19 samples per
    // cast, and 5.25 is already too deep, so three casts keep 57. For K 0.05 the limit is 50 m,
    // below the deepest sample, and nothing is cut.
    EXPECT_EQ(r.last_index[2], 3u * 19u);
    EXPECT_EQ(r.cut_presV.channel(2)[r.last_index[2] - 1], 5.0);
    // The cut matrices keep their full height: the kept samples move to the front and zeros fill
    // the rest. Only the first last_index entries of a channel may be read.
    EXPECT_EQ(r.cut_presV.channel(2)[r.last_index[2]], 0);
    // The upper plot wavelength lies above the list: the last channel, after its refit.
    EXPECT_EQ(r.upper_LinePres.size(), 3u * 19u);
    // The searches stop after the leading digits because the ripple shifts the later ones.
    EXPECT_NE(out.text().find("multicast_level4: Warning - extrapolation depth threshold of 5.2"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("m exceeded for Ed490.00, recomputing extraoplation\r\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("multicast_level4: K(Ed)490.00 recomputed at 0.4"),
              std::string::npos);
}

TEST_F(ValuesFit, FloorsNonPositiveValuesAndLeavesTheListsEmptyWithoutTheFilter) {
    setGlobal("MC_DATA_FILTER", Value("OFF"));
    ChannelMatrix ed = profile({0.05, 0.04, 0.03}, {100, 110, 90});
    // The fit takes logarithms, which zero and negative values do not have, so such samples are
    // raised to 1e-07 first.
    ed.channel(0)[5] = 0;
    ed.channel(0)[6] = -3;
    const auto r = kelvara::multicast::multicast_Ed_values(wl, ed, pres, Kw);
    EXPECT_EQ(r.cut_NormV.channel(0)[5], 1e-07);
    EXPECT_EQ(r.cut_NormV.channel(0)[6], 1e-07);
    EXPECT_EQ(ed.channel(0)[6], -3);  // the caller's data stays
    // These lists are filled by the filter, so with it off they are empty and a reader must check
    // their size first.
    EXPECT_TRUE(r.lower_good_points.empty() && r.lower_bad_points.empty() &&
                r.upper_good_points.empty() && r.lower_LinePres.empty());
    // Only the untouched 443 channel is compared. In channel 0 the two floored samples sit at ln
    // 1e-07 = -16.1, against about 4.5 for their neighbours, and pull that fit away.
    EXPECT_NEAR(r.K[1], 0.04, 0.002);
}

// K 0.004 lies below the 443 limit of 0.0095. The first warning is printed with the check on or
// off; the setting decides only what is stored afterwards.
TEST_F(ValuesFit, AKBelowPureWaterIsNaNWithTheRangeCheckAndKeptWithout) {
    ChannelMatrix ed = profile({0.05, 0.004, 0.03}, {100, 110, 90});
    for (const bool check : {true, false}) {
        setGlobal("K_RANGE_CHECK_ED", Value(check ? "ON" : "OFF"));
        CapturePrint out;
        const auto r = kelvara::multicast::multicast_Ed_values(wl, ed, pres, Kw);
        EXPECT_NE(out.text().find("multicast_level4: Warning - K(Ed)443.00 (0.00"),
                  std::string::npos)
            << out.text();
        EXPECT_NE(out.text().find("/m) less than Kw443.00 (0.0095/m) recalculating\r\n"),
                  std::string::npos);
        EXPECT_NEAR(r.K[0], 0.05, 0.003);
        if (check) {
            // K, the surface value and the error become NaN, while logNorm keeps its number, so
            // logNorm alone does not tell a rejected channel from a good one.
            EXPECT_TRUE(std::isnan(r.K[1]) && std::isnan(r.Norm0neg[1]) && std::isnan(r.SE[1]));
            EXPECT_FALSE(std::isnan(r.logNorm[1]));
            EXPECT_NE(out.text().find("and set to NaN, check data and extrapolation depth\r\n"),
                      std::string::npos);
        } else {
            // The stored K is not the fitted 0.004 but the limit less 0.001: 0.0095 - 0.001 =
            // 0.0085, the number the line below also prints.
            EXPECT_NEAR(r.K[1], 0.0095 - 0.001, 1e-12);
            EXPECT_NE(out.text().find("mutlicast_level4: Warning - K(Ed)443.00 (0.0085/m) less "
                                      "than Kw443.00 (0.0095/m) \r\n"),
                      std::string::npos)
                << out.text();
        }
    }
}

TEST_F(ValuesFit, TooFewDepthsOrSamplesGiveNaNWithALineNeverInfinity) {
    // Every sample at one depth: no fit.
    const std::vector<double> flat(6, 2.0);
    // Six equal samples at 2 m leave no spread in depth. The slope's denominator is then zero, and
    // without a guard the division could give an infinity.
    ChannelMatrix one(6, 1, 5.0);
    CapturePrint out;
    const auto r = kelvara::multicast::multicast_Ed_values(std::vector<double>{412}, one, flat,
                                                           std::vector<double>{0.008});
    EXPECT_TRUE(std::isnan(r.K[0]) && std::isnan(r.Norm0neg[0]) && std::isnan(r.Norm0neg_SEpos[0]));
    EXPECT_NE(out.text().find("multicast_level4: Ed412.00 cannot be fitted from 6 samples"),
              std::string::npos)
        << out.text();
    // K 3 cuts at 0.83 m: only two samples are shallower, too few to refit.
    out.clear();
    const std::vector<double> p{0.5, 0.75, 1, 1.5, 2, 3};
    ChannelMatrix steep(p.size(), 1);
    // Exact decay without ripple, so K is 3 and the limit 2.5 / 3 = 0.83 m lies between the second
    // and third depths.
    for (std::size_t j = 0; j < p.size(); ++j) steep.channel(0)[j] = 50 * std::exp(-3 * p[j]);
    // With the filter off, the count of two samples comes from the depth cut alone.
    setGlobal("MC_DATA_FILTER", Value("OFF"));
    const auto s = kelvara::multicast::multicast_Ed_values(std::vector<double>{412}, steep, p,
                                                           std::vector<double>{0.008});
    // The count of kept samples is still reported although they are too few. Two points leave n -
    // 2 = 0 degrees of freedom, so no standard error can be formed.
    EXPECT_EQ(s.last_index[0], 2u);
    EXPECT_TRUE(std::isnan(s.K[0]) && std::isnan(s.Norm0neg_SEpos[0]));
    EXPECT_NE(out.text().find("Ed412.00 cannot be fitted from 2 samples"), std::string::npos);
}

// Lu is stricter about sign than about size: a K of 0.005 lies below the limit of 0.0095 but stays
// a number, while Ed's range check turns such a K into NaN.
TEST_F(ValuesFit, LuTakesItsSensorDepthAndOnlyANegativeKIsNaN) {
    const ChannelMatrix lu = profile({0.05, 0.005, 0.03}, {1.5, 1.8, 1.2}, -0.5);
    CapturePrint out;
    const auto r = kelvara::multicast::multicast_Lu_values(wl, lu, pres, Kw);
    // LU_DIST_SURF is added to the pressure depth. Without the shift the fit would give 1.5 *
    // exp(0.05 * 0.5) = 1.54, which is outside the tolerance of 0.03.
    EXPECT_NEAR(r.Norm0neg[0], 1.5, 0.03);  // at the Lu sensor's depth 0, not the pressure's
    // The cut depths carry the shift too: 0.5 - 0.5 = 0.
    EXPECT_EQ(r.cut_presV.channel(0)[0], 0.0);
    // A K between 0 and Kw keeps its values, with the "check data" line; Ed's recalculating
    // warning has Lu's misspelt prefix.
    EXPECT_NE(out.text().find("mutlicast_level4: Warning - K(Lu)443.00"), std::string::npos);
    EXPECT_NE(out.text().find("less than Kw443.00 (0.0095/m), check data and extrapolation "
                              "depth\r\n"),
              std::string::npos)
        << out.text();
    EXPECT_FALSE(std::isnan(r.K[1]));

    // A negative K describes light that grows with depth. K, the surface value and its error bound
    // must all be NaN then.
    const ChannelMatrix rising = profile({0.05, -0.02, 0.03}, {1.5, 1.8, 1.2}, -0.5);
    setGlobal("EXTRAP_DEPTH_AUTO_LU", Value("OFF"));
    out.clear();
    const auto n = kelvara::multicast::multicast_Lu_values(wl, rising, pres, Kw);
    EXPECT_TRUE(std::isnan(n.K[1]) && std::isnan(n.Norm0neg[1]) && std::isnan(n.Norm0neg_SEneg[1]));
    EXPECT_NE(out.text().find("less than zero, set to NaN\r\n"), std::string::npos);
    EXPECT_NE(out.text().find("LuNorm0neg ="), std::string::npos);

    // The distance has no default: with the global empty the call throws and does not fit at an
    // unshifted depth.
    setGlobal("LU_DIST_SURF", Value());
    EXPECT_THROW(kelvara::multicast::multicast_Lu_values(wl, lu, pres, Kw),
                 platform::runtime::RuntimeError);
}

}  // namespace
