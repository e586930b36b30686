// The K values: the sliding profile regression against LAPACK's least squares, its windows and
// NaN retry, and the product that writes "K Values" and fills Products.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvara/level4/profile_regression.h"
#include "kelvara/level4/profilerregression.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/level4/level4_tables.h"

// The Fortran routine takes every argument by address and expects column-major matrices.
extern "C" void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
                       const int* lda, double* b, const int* ldb, double* work, const int* lwork,
                       int* info);

namespace {

namespace fs = std::filesystem;
using kelvara::regression::fitProfile;
using kelvara::regression::ProfileFit;
using platform::runtime::setGlobal;
using platform::runtime::Value;
constexpr double kNaNValue = std::numeric_limits<double>::quiet_NaN();

// A profile n x m (column-major) of E0 e^(-K z) with a little noise, depths rising unevenly.
struct Profile {
    std::size_t n, m;
    std::vector<double> depth, data;
};
// Each depth step is 0.5 to 1.5 times the mean spacing, so depths strictly increase and no window
// can have all its depths equal. For 2000 samples over 200 m that is 0.05 to 0.15 m. The fixed
// seed repeats the same profile on each run.
Profile noisyProfile(std::size_t n, std::size_t m, double maxDepth, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Profile p{n, m, std::vector<double>(n), std::vector<double>(n * m)};
    double z = 0.5;
    for (std::size_t r = 0; r < n; ++r) {
        z += maxDepth / static_cast<double>(n) * (0.5 + u(rng));
        p.depth[r] = z;
        // Each column has its own amplitude and K, so mixed-up columns would show. The noise
        // factor stays between 0.975 and 1.025, which keeps every value positive and its logarithm
        // finite.
        for (std::size_t j = 0; j < m; ++j)
            p.data[j * n + r] = (50 + 10 * static_cast<double>(j % 7)) *
                                std::exp(-(0.02 + 0.002 * static_cast<double>(j)) * z) *
                                (1 + 0.05 * (u(rng) - 0.5));
    }
    return p;
}

// LAPACK's least squares of [x 1] p = ln(y) over rows [lo, hi): slope and intercept per column.
void dgelsWindow(const Profile& p, std::size_t lo, std::size_t hi, std::vector<double>& slope,
                 std::vector<double>& intercept) {
    const int rows = static_cast<int>(hi - lo), two = 2, nrhs = static_cast<int>(p.m);
    // dgels overwrites both arrays with its factors and solution, so they are built afresh for
    // each window.
    std::vector<double> a(2 * (hi - lo)), b((hi - lo) * p.m);
    for (std::size_t r = lo; r < hi; ++r) {
        a[r - lo] = p.depth[r];
        a[(hi - lo) + (r - lo)] = 1;
        // A sample at or below zero has no logarithm and is replaced by 1e-7, the same floor the
        // fit under test applies.
        for (std::size_t j = 0; j < p.m; ++j)
            b[j * (hi - lo) + (r - lo)] =
                std::log(p.data[j * p.n + r] <= 0 ? 1e-07 : p.data[j * p.n + r]);
    }
    // A work length of -1 only asks for the best workspace size, which comes back in query. The
    // second call does the solving.
    int lwork = -1, info = 0;
    double query = 0;
    dgels_("N", &rows, &two, &nrhs, a.data(), &rows, b.data(), &rows, &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgels_("N", &rows, &two, &nrhs, a.data(), &rows, b.data(), &rows, work.data(), &lwork, &info);
    // A fatal assertion may only stand in a function returning void, which is why the results go
    // out through reference parameters.
    ASSERT_EQ(info, 0);
    slope.resize(p.m);
    intercept.resize(p.m);
    for (std::size_t j = 0; j < p.m; ++j) {
        // The solution replaces the top of each column of b: slope first, then intercept. This
        // needs windows of at least two rows.
        slope[j] = b[j * (hi - lo)];
        intercept[j] = b[j * (hi - lo) + 1];
    }
}

// Compares every sample and column with an independent solver and keeps only the worst difference,
// so a failure prints one line per window length rather than thousands.
TEST(ProfileRegression, MatchesLapackLeastSquaresOnEveryWindow) {
    for (const double points : {5.0, 9.0, 4.0}) {
        const Profile p = noisyProfile(2000, 64, 200, 7);
        const ProfileFit fit = fitProfile(p.data, p.n, p.m, p.depth, points);
        ASSERT_FALSE(fit.failed);
        // Rows before and after the sample: 5 points give 2 and 2, 9 give 4 and 4. An even count
        // is lopsided, with 4 points giving ceil(1.5) = 2 before and floor(1.5) = 1 after.
        const std::size_t up = static_cast<std::size_t>(std::ceil(points / 2 - 0.5));
        const std::size_t down = static_cast<std::size_t>(std::floor(points / 2 - 0.5));
        ASSERT_EQ(fit.surfRows, p.n - up);
        std::vector<double> slope, intercept;
        double worstK = 0, worstSurf = 0;
        for (std::size_t i = 0; i < p.n; ++i) {
            // The window is cut at both ends of the profile. The test on i also keeps the unsigned
            // subtraction from wrapping below zero.
            const std::size_t lo = i < up ? 0 : i - up, hi = std::min(p.n, i + down + 1);
            dgelsWindow(p, lo, hi, slope, intercept);
            for (std::size_t j = 0; j < p.m; ++j) {
                // K is the negative slope, so the sum of the two should vanish.
                worstK = std::max(worstK, std::fabs(fit.k[j * p.n + i] + slope[j]));
                // The first up samples have no surface value, so row i of the profile is row i -
                // up of surf. The fit stores the exponential of the intercept, hence the logarithm
                // in the comparison.
                if (i >= up)
                    worstSurf = std::max(
                        worstSurf,
                        std::fabs(std::log(fit.surf[j * fit.surfRows + i - up]) - intercept[j]));
            }
        }
        EXPECT_LT(worstK, 1e-10) << points << " points";
        EXPECT_LT(worstSurf, 1e-10) << points << " points";
    }
}

// The logarithm of a pure exponential is a straight line, so every window, even a cut one, must
// return the same K and surface value: 0.1 and 80 in the first column, 0.45 and 3 in the second.
TEST(ProfileRegression, ExactExponentialGivesKAndSurfaceValue) {
    const std::size_t n = 12, m = 2;
    std::vector<double> depth(n), data(n * m);
    for (std::size_t r = 0; r < n; ++r) {
        depth[r] = 1 + 0.7 * static_cast<double>(r);
        data[r] = 80 * std::exp(-0.1 * depth[r]);
        data[n + r] = 3 * std::exp(-0.45 * depth[r]);
    }
    const ProfileFit fit = fitProfile(data, n, m, depth, 5);
    ASSERT_EQ(fit.surfRows, n - 2);
    for (std::size_t r = 0; r < n; ++r) {
        EXPECT_NEAR(fit.k[r], 0.1, 1e-13);
        EXPECT_NEAR(fit.k[n + r], 0.45, 1e-13);
    }
    for (std::size_t r = 0; r < fit.surfRows; ++r) {
        EXPECT_NEAR(fit.surf[r], 80, 1e-11);
        EXPECT_NEAR(fit.surf[fit.surfRows + r], 3, 1e-12);
    }
}

TEST(ProfileRegression, WindowRowsOfFivePoints) {
    // Each sample's K is the direct fit of exactly its window's rows.
    const Profile p = noisyProfile(9, 3, 20, 3);
    const ProfileFit fit = fitProfile(p.data, p.n, p.m, p.depth, 5);
    // fitRows takes logarithms, while fitProfile takes the raw data and forms them itself.
    std::vector<double> logs(p.data.size());
    for (std::size_t k = 0; k < logs.size(); ++k) logs[k] = std::log(p.data[k]);
    // The rows are written out rather than computed, so an error in the window arithmetic cannot
    // repeat itself here. Windows are cut at both ends, from three rows up to five.
    const std::vector<std::vector<std::size_t>> windows{
        {0, 1, 2},       {0, 1, 2, 3},    {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {2, 3, 4, 5, 6},
        {3, 4, 5, 6, 7}, {4, 5, 6, 7, 8}, {5, 6, 7, 8},    {6, 7, 8}};
    std::vector<double> slope(p.m), intercept(p.m);
    for (std::size_t i = 0; i < p.n; ++i) {
        kelvara::regression::fitRows(p.depth, logs, p.n, p.m, windows[i], slope.data(),
                                     intercept.data());
        for (std::size_t j = 0; j < p.m; ++j) {
            EXPECT_NEAR(fit.k[j * p.n + i], -slope[j], 1e-12) << "sample " << i;
            // Samples 1 and 2 are cut short at the top and leave no 0- value.
            if (i >= 2) {
                EXPECT_NEAR(std::log(fit.surf[j * fit.surfRows + i - 2]), intercept[j], 1e-12);
            }
        }
    }
}

TEST(ProfileRegression, FloorNaNAndDegenerateWindows) {
    const std::size_t n = 7;
    // All ones, so every logarithm is zero except where a value is changed below.
    std::vector<double> depth{1, 2, 3, 4, 5, 6, 7}, data(2 * n, 1.0);
    data[3] = 0;              // column 0, row 3: ln(1e-7)
    data[n + 5] = kNaNValue;  // column 1, row 5
    const ProfileFit fit = fitProfile(data, n, 2, depth, 3);
    // Rows 2..4 of column 0 hold 0, ln 1e-7, 0: a V with zero slope.
    EXPECT_NEAR(fit.k[3], 0, 1e-15);
    // With three points, row 2 of surf belongs to sample 3. Its slope is zero, so the intercept is
    // the mean of the three logarithms, -16.118 / 3 or about -5.373.
    EXPECT_NEAR(std::log(fit.surf[2]), std::log(1e-07) / 3, 1e-12);
    // Over depths 2, 3 and 4 the slope is -16.118 / 2, so K is about 8.06.
    EXPECT_NEAR(fit.k[2], -std::log(1e-07) / 2, 1e-12);  // rows 1..3: 0, 0, ln 1e-7
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN spoils just the windows that contain it, here samples 4 to 6, and leaves the other
        // column alone.
        const bool hasNaN = i >= 4;  // windows holding row 5
        EXPECT_EQ(std::isnan(fit.k[n + i]), hasNaN) << i;
        EXPECT_FALSE(std::isnan(fit.k[i])) << i;
    }
    // Equal depths determine no line; one sample neither.
    const std::vector<double> flat{2, 2, 2}, ones{1, 1, 1};
    EXPECT_TRUE(std::isnan(fitProfile(ones, 3, 1, flat, 3).k[1]));
    EXPECT_TRUE(std::isnan(fitProfile(ones, 3, 1, std::vector<double>{1, 2, 3}, 1).k[0]));
}

// A 7-row window (9 samples, 7 points) whose rows `bad` are NaN in 3 of 4 wavelengths and whose
// fourth wavelength is NaN in every row, so that every 0- value of the window is NaN.
ProfileFit retryFit(const std::vector<std::size_t>& bad, double points = 7) {
    const std::size_t n = 9, m = 4;
    std::vector<double> depth(n), data(n * m);
    for (std::size_t r = 0; r < n; ++r) {
        depth[r] = static_cast<double>(r);
        // Every good sample lies on one exact line, so a refit from any two or more good rows
        // gives K 0.2 and surface value 10.
        for (std::size_t j = 0; j < m; ++j) data[j * n + r] = 10 * std::exp(-0.2 * depth[r]);
        data[3 * n + r] = kNaNValue;
    }
    for (std::size_t r : bad)
        for (std::size_t j = 0; j < 3; ++j) data[j * n + r] = kNaNValue;
    return fitProfile(data, n, m, depth, points);
}

// Three bad rows of seven are under half, so the first complete window is refitted from rows 1, 3,
// 4 and 6. Four are over half and the NaN stays. One bad row of three is also under half, yet so
// short a window gets no retry.
TEST(ProfileRegression, NaNRetryOnlyWhenFewerThanHalfTheRowsAreBad) {
    // Rows 0, 2, 5 of the first complete window (rows 0..6, sample 3): refitted from 4 rows.
    const ProfileFit three = retryFit({0, 2, 5});
    EXPECT_NEAR(three.k[3], 0.2, 1e-12);
    EXPECT_NEAR(three.surf[0], 10, 1e-11);
    // Index 3 * 9 + 3 is sample 3 of the fourth wavelength, which has no good row to refit from.
    EXPECT_TRUE(std::isnan(three.k[3 * 9 + 3]));
    // Only the first complete window is retried.
    EXPECT_TRUE(std::isnan(three.k[4]));
    // Four of seven: no retry.
    const ProfileFit four = retryFit({0, 2, 5, 6});
    EXPECT_TRUE(std::isnan(four.k[3]));
    EXPECT_TRUE(std::isnan(four.surf[0]));
    // A window of 3 rows is never retried.
    EXPECT_TRUE(std::isnan(retryFit({1}, 3).surf[0]));
    // Without a bad row the other wavelengths keep their values.
    EXPECT_NEAR(retryFit({}).surf[0], 10, 1e-11);
}

// The outputs are the surface values, K and a failure flag, in that order. Three depths for six
// data rows make the regression fail, but its NaN results keep the normal sizes: six rows of K and
// four of surface values, since a five-point window leaves out the first two.
TEST(ProfileRegression, EntryReportsAFailedRegressionAsNaN) {
    setGlobal("INTEGRATION_POINTS", Value(5.0));
    const Value data = Value::matrix(6, 2, std::vector<double>(12, 1.0));
    const auto r = platform::runtime::feval("localRegressionCalculation", 3,
                                            {data, Value::column({1, 2, 3})}, "profilerregression");
    EXPECT_EQ(r[2].scalarValue(), 1);
    ASSERT_EQ(r[1].rows(), 6u);
    EXPECT_TRUE(std::isnan(r[1].number(0)));
    ASSERT_EQ(r[0].rows(), 4u);
    EXPECT_TRUE(std::isnan(r[0].number(0)));
    const auto ok =
        platform::runtime::feval("localRegressionCalculation", 3,
                                 {data, Value::column({1, 2, 3, 4, 5, 6})}, "profilerregression");
    EXPECT_EQ(ok[2].scalarValue(), 0);
    EXPECT_EQ(ok[0].rows(), 4u);
    // Constant data has logarithm zero everywhere, so K is zero.
    EXPECT_NEAR(ok[1].number(0), 0, 1e-15);
}

// An instrument record array as the Level 4 reader builds it.
Value profilerWith(const std::vector<std::string>& tables, std::size_t depths,
                   const std::string& type = "Profiler") {
    // Table t has surface value 10 + t, and wavelength j has K 0.1 + 0.1 j, so expected results
    // follow from a table's place in the list. Depths are 0.5, 1.0, 1.5 and so on, the same for
    // every table.
    Value I = Value::structArray(1, 1);
    I.setField("type", Value(type));
    I.setField("vdataNames", Value::cellstrRow(tables));
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::vector<double> depth(depths), data(depths * 3);
        for (std::size_t r = 0; r < depths; ++r) {
            depth[r] = 0.5 * static_cast<double>(r + 1);
            for (std::size_t j = 0; j < 3; ++j)
                data[j * depths + r] = (10.0 + static_cast<double>(t)) *
                                       std::exp(-(0.1 + 0.1 * static_cast<double>(j)) * depth[r]);
        }
        I.setField(tables[t] + "_depth", Value::column(depth));
        I.setField(tables[t] + "_data", Value::matrix(depths, 3, data));
        I.setField(tables[t] + "_wavelengths", Value::row({412, 490.5, 555}));
        I.setField(tables[t] + "_datetag", Value::column(std::vector<double>(depths, 2024100)));
        I.setField(tables[t] + "_timetag2", Value::column(std::vector<double>(depths, 1e8)));
    }
    return I;
}

// Each run writes k_L4.hdf in a directory of its own test and commits it, so that the checks can
// read the file back.
class KValues : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("l4_kvalues_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Set again before every test, because one of them replaces it with NaN and globals
        // outlive a test.
        setGlobal("INTEGRATION_POINTS", Value(5.0));
    }
    void TearDown() override { fs::remove_all(dir); }
    kelvara::ProfilerRegressionResult run(const Value& Instrument, const Value& Products = {}) {
        auto file = kelvara::hdf4::File::create(dir / "k_L4.hdf");
        EXPECT_TRUE(file.ok());
        kelvara::ProfilerRegressionResult r =
            kelvara::profilerregression(Instrument, kelvara::Products::fromValue(Products), *file);
        EXPECT_TRUE(file->commit().ok());
        return r;
    }
    fs::path dir;
};

// The instrument lists ED before LU, but the output goes LU, ED, EU. ES gives no K and is passed
// over without a message.
TEST_F(KValues, WritesOneTablePerProfileInPrefixOrder) {
    platform::runtime::CapturePrint out;
    const auto r = run(profilerWith({"ED_downcast", "LU_downcast", "EU_downcast", "ES"}, 8));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(out.text(),
              "ProfilerRegression: Computing 0- for LU_downcast_data_surf\n"
              "ProfilerRegression: Computing 0- for ED_downcast_data_surf\n"
              "ProfilerRegression: Computing 0- for EU_downcast_data_surf\n");
    const std::vector<std::string> fields{
        "LU_downcast_K", "LU_downcast_data_surf", "LU_downcast_data_surf_wavelengths",
        "ED_downcast_K", "ED_downcast_data_surf", "ED_downcast_data_surf_wavelengths",
        "EU_downcast_K", "EU_downcast_data_surf", "EU_downcast_data_surf_wavelengths"};
    EXPECT_EQ(r.Products.fieldNames(), fields);
    const Value& surf = r.Products.field("ED_downcast_data_surf");
    ASSERT_EQ(surf.cols(), 3u);
    // ED is the first table given, so its surface value is 10 although it is written second.
    EXPECT_NEAR(surf.number(0), 10, 1e-11);
    // K is column-major with eight samples per column, so this is sample 5 of the third
    // wavelength.
    EXPECT_NEAR(r.Products.field("LU_downcast_K").number(8 * 2 + 5), 0.3, 1e-12);

    const auto groups = kelvara::testing::readWrittenGroups((dir / "k_L4.hdf").string());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "K Values");
    ASSERT_EQ(groups[0].attributes.size(), 1u);
    EXPECT_EQ(groups[0].attributes[0].first, "Integration Points");
    EXPECT_EQ(groups[0].attributes[0].second, "5");
    ASSERT_EQ(groups[0].tables.size(), 3u);
    // Table names keep only the part before the underscore, while the Products fields keep the
    // whole name.
    EXPECT_EQ(groups[0].tables[0].name, "K_LU");
    EXPECT_EQ(groups[0].tables[1].name, "K_ED");
    EXPECT_EQ(groups[0].tables[2].name, "K_EU");
    const auto& t = groups[0].tables[1];
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Depth", "412.00", "490.50", "555.00"}));
    EXPECT_EQ(t.units, (std::vector<std::string>{"m", "/m", "/m", "/m"}));
    ASSERT_EQ(t.columns[0].size(), 8u);
    EXPECT_EQ(t.columns[0][7], 4.0);
    // Column 0 is the depth, so column 2 is 490.5 nm, where K is 0.2.
    EXPECT_NEAR(t.columns[2][4], 0.2, 1e-12);
}

TEST_F(KValues, ShortProfilesOtherInstrumentsAndEmptyDataAreSkipped) {
    platform::runtime::CapturePrint out;
    Value I = profilerWith({"LU_downcast"}, 4);  // one depth fewer than the window
    const auto none = run(I);
    EXPECT_EQ(none.error, 0);
    EXPECT_TRUE(none.Products.empty());
    EXPECT_TRUE(run(profilerWith({"LU_downcast"}, 9, "Reference")).Products.empty());
    // Skipped profiles leave no console line, and no empty vgroup in the file either.
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(kelvara::testing::readWrittenGroups((dir / "k_L4.hdf").string()).empty());
    // Exactly INTEGRATION_POINTS samples, a lower-case name keeping its case.
    const auto five = run(profilerWith({"lu_cast"}, 5));
    EXPECT_TRUE(five.Products.has("lu_cast_K"));
    EXPECT_EQ(five.Products.field("lu_cast_K").rows(), 5u);
    const auto groups = kelvara::testing::readWrittenGroups((dir / "k_L4.hdf").string());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tables[0].name, "K_lu");
}

TEST_F(KValues, FailedRegressionAndBadWindowLength) {
    // The last regression fails after the vgroup was opened: its flag is the product's.
    Value I = profilerWith({"LU_downcast", "ED_downcast"}, 8);
    I.setField("ED_downcast_depth", Value::column({1, 2, 3, 4, 5, 6}));  // fewer depths than rows
    platform::runtime::CapturePrint out;
    const auto r = run(I);
    EXPECT_EQ(r.error, 1);
    // LU was fitted before ED failed and keeps its values. The failed table still gets its fields,
    // filled with NaN.
    EXPECT_FALSE(std::isnan(r.Products.field("LU_downcast_data_surf").number(0)));
    EXPECT_TRUE(std::isnan(r.Products.field("ED_downcast_K").number(0)));
    EXPECT_TRUE(std::isnan(r.Products.field("ED_downcast_data_surf").number(0)));
    EXPECT_NE(out.text().find("ProfilerRegression: Regression failed for ED_downcast"),
              std::string::npos);
    out.clear();
    // A NaN window length is refused before any profile is handled, so the console holds this one
    // message and no "Computing" line.
    setGlobal("INTEGRATION_POINTS", Value(kNaNValue));
    const auto bad = run(profilerWith({"ED_downcast"}, 8));
    EXPECT_EQ(bad.error, 1);
    EXPECT_EQ(out.text(),
              "ProfilerRegression: INTEGRATION_POINTS is NaN, not a number of depth "
              "samples\n");
}

// A failed attribute costs only that attribute: the table stays, the next profile is still handled
// and the error is 0. Without a vgroup there is nowhere to write, so the product stops after LU,
// returns error 1 and does not reach ED.
TEST_F(KValues, ATableWrittenInPartIsNamedAndAVgroupNotMadeEndsTheProduct) {
    struct Case {
        const char* failing;
        double error;
        std::string console;
        std::vector<std::string> tables;  // of "K Values"; none: no vgroup at all
    };
    const std::string lu = "ProfilerRegression: Computing 0- for LU_downcast_data_surf\n";
    const std::string ed = "ProfilerRegression: Computing 0- for ED_downcast_data_surf\n";
    const Case cases[] = {
        // Carrying on, the table is kept with all it could hold (not the depth's unit).
        {"VSsetattr",
         0,
         lu + "ProfilerRegression: Unable to write K_LU of LU_downcast in full\n" + ed,
         {"K_LU", "K_ED"}},
        {"Vattach", 1, lu + "OpenNewVgroup: Unable to attach Vgroup to hdf file\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        platform::runtime::CapturePrint out;
        kelvara::hdf4::setFaultPlan({0, c.failing, 1});
        const auto r = run(profilerWith({"LU_downcast", "ED_downcast"}, 8));
        // Cleared before the file is read back, so that an injected failure cannot touch the
        // reading.
        kelvara::hdf4::clearFaultPlan();
        EXPECT_EQ(r.error, c.error);
        // Products are filled even when the table could not be written.
        EXPECT_TRUE(r.Products.has("LU_downcast_K"));
        EXPECT_EQ(out.text(), c.console);
        const auto groups = kelvara::testing::readWrittenGroups((dir / "k_L4.hdf").string());
        std::vector<std::string> tables;
        for (const auto& g : groups)
            for (const auto& t : g.tables) tables.push_back(t.name);
        EXPECT_EQ(groups.size(), c.tables.empty() ? 0u : 1u);
        EXPECT_EQ(tables, c.tables);
        // After a failure too, every HDF identifier opened along the way must have been released.
        EXPECT_EQ(kelvara::hdf4::openIdentifierCount(), 0);
    }
}

// Called by name, the product gets the file as a number and returns the error and then the
// Products. The test still owns the file and commits it, so the product must leave it open.
TEST_F(KValues, EntryTakesTheFileIdentifier) {
    auto file = kelvara::hdf4::File::create(dir / "e_L4.hdf");
    ASSERT_TRUE(file.ok());
    const auto r = platform::runtime::feval(
        "profilerregression", 2,
        {profilerWith({"ED_downcast"}, 6), Value(), Value(static_cast<double>(file->id().value))});
    EXPECT_EQ(r[0].scalarValue(), 0);
    EXPECT_TRUE(r[1].hasField("ED_downcast_K"));
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(kelvara::testing::readWrittenGroups((dir / "e_L4.hdf").string()).size(), 1u);
}

}  // namespace
