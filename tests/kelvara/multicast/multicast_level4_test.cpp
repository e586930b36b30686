// The multicast Level 4 driver on a station of three casts with known K, Ed(0-) and Lu(0-),
// under a surface irradiance that drifts in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelvara/multicast/multicast_level4.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"
#include "tests/support/value_lists.h"

namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;

// 412, 443 and 490 nm; Ed and Es also carry 700 nm, Lu 380 nm, which the others lack.
const std::vector<double> kStationK{0.05, 0.04, 0.06};
// Ed just below the surface at the first record, where the drift factor is 1. One value per shared
// channel, in the order 412, 443, 490; the two lists below follow the same order.
const std::vector<double> kStationEd0{100, 110, 120};
const std::vector<double> kStationLu0{1.5, 1.8, 2.0};
const std::vector<double> kStationEs0{120, 130, 140};
constexpr double kDrift = 0.0005;   // relative change of the light per second
constexpr double kFallSpeed = 0.5;  // m/s: 0.25 m every half second
// Added to the pressure to get the depth at which Lu is measured: a record at 0.5 has its Lu taken
// at 0.2. A driver that ignored it would miss the known Lu(0-).
constexpr double kLuDistance = -0.3;

// Builds a station whose answers are known in advance, writes the settings the driver reads from
// globals, and lets a test change either before calling run(). The data members are what run()
// hands over, so a test may rebuild or clear them first.
class Station : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() /
              ("mc_station_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A copy, because some tests delete or damage the table and must not touch the one in the
        // source tree.
        fs::copy_file(fs::path(KELVARA_SOURCE_DIR) / "kelvara" / "data" / "MOR2001KW.FIT",
                      dir / "MOR2001KW.FIT");
        // Two points make the solar spectrum a straight line, 100 at 350 nm to 200 at 750 nm, so
        // the expected value at each channel can be worked out by hand.
        std::ofstream(dir / "solar10.dat") << "350 100\n750 200\n";
        // The driver takes its settings from globals, which outlive a test. The full set is
        // written each time, so a mode or switch changed by one test does not reach the next.
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, Value>>{{"INSTALL_PATH", Value(dir.string())},
                                                        {"GUI_ENABLE", Value(0.0)},
                                                        {"MC_NORMALIZATION", Value("CAST BEGIN")},
                                                        {"MC_DATA_FILTER", Value("ON")},
                                                        {"MC_FILTER_THRESHOLD", Value(5.0)},
                                                        {"MC_GRAPHS", Value("OFF")},
                                                        {"MC_PLOT_LOWER_WLEN", Value(443.0)},
                                                        {"MC_PLOT_UPPER_WLEN", Value(700.0)},
                                                        {"K_RANGE_CHECK_ED", Value("ON")},
                                                        {"K_RANGE_CHECK_LU", Value("ON")},
                                                        {"EXTRAP_DEPTH_AUTO", Value("ON")},
                                                        {"OPTICAL_DEPTH_LIMIT", Value(2.5)},
                                                        {"OUT_MIN_WLEN", Value(350.0)},
                                                        {"OUT_MAX_WLEN", Value(900.0)},
                                                        {"REFLECTION_ALBEDO", Value(0.043)},
                                                        {"REFLECTANCE_INDEX", Value(0.021)},
                                                        {"REFRACTIVE_INDEX", Value(1.34)},
                                                        {"ET_SOLARSPEC", Value("10")},
                                                        {"WATER_MEDIUM", Value("sea water")}})
            setGlobal(name, value);
        Value sensors = Value::structArray(1, 2, {"name", "distanceSurface"});
        sensors.setField("name", Value("ED"), 0);
        sensors.setField("distanceSurface", Value(0.1), 0);
        // Spelt "Lu" where the data group is called "LU". The distance is expected to be found all
        // the same, so the match cannot depend on case.
        sensors.setField("name", Value("Lu"), 1);
        sensors.setField("distanceSurface", Value(kLuDistance), 1);
        setGlobal("Sensor", sensors);
        // Three casts of 40 records, 120 in all; several expected texts and times depend on that
        // count.
        build(3, 40);
    }
    void TearDown() override {
        // Cleared here are the folder path, which is about to become invalid, the sensor list, and
        // values a run may leave behind. The other settings are overwritten by the next SetUp.
        for (const char* name :
             {"INSTALL_PATH", "Sensor", "LU_DIST_SURF", "SBASS_END_DATE", "SBASS_END_TIME"})
            setGlobal(name, Value());
        fs::remove_all(dir);
    }

    // Grows linearly from 1 at the first record. The last of 120 records is 59.5 s later, which
    // gives 1 + 0.0005 * 59.5 = 1.02975.
    double light(double t) const { return 1 + kDrift * (t - timeV.front()); }

    // `casts` drops from 0.5 m in steps of 0.25 m, one record every half second.
    void build(int casts, int records) {
        // Emptied first, so that a test can call build() again with another size after SetUp has
        // done so.
        presV.clear();
        timeV.clear();
        for (int c = 0; c < casts; ++c)
            for (int k = 0; k < records; ++k) {
                // Depth starts over with each cast while the clock runs on. Record 40, the first
                // of the second cast, is back at 0.5 m but 20 s after the start.
                presV.push_back(0.5 + 0.25 * k);
                timeV.push_back(252000 + 0.5 * static_cast<double>(presV.size() - 1));
            }
        std::vector<Value> ed, lu, es;
        std::vector<double> datetag, timetag;
        for (std::size_t c = 0; c < 4; ++c) {
            std::vector<double> e, u, s;
            for (std::size_t j = 0; j < presV.size(); ++j) {
                // Half a per cent of deterministic noise, shifted per channel, so that the fits
                // have something to average out and still give the same result on each run. Es
                // gets none and stays an exact line.
                const double ripple = 1 + 0.005 * std::sin(1.3 * static_cast<double>(j) + c);
                // The fourth channel, 700 nm, has no constants of its own and repeats those of 490
                // nm.
                const std::size_t w = std::min<std::size_t>(c, 2);
                e.push_back(kStationEd0[w] * light(timeV[j]) * std::exp(-kStationK[w] * presV[j]) *
                            ripple);
                // The same decay as Ed, but at the depth of the Lu sensor, which is the pressure
                // shifted by its distance.
                u.push_back(kStationLu0[w] * light(timeV[j]) *
                            std::exp(-kStationK[w] * (presV[j] + kLuDistance)) * ripple);
                s.push_back(kStationEs0[w] * light(timeV[j]));
            }
            ed.push_back(Value::row(e));
            lu.push_back(Value::row(u));
            es.push_back(Value::row(s));
        }
        for (std::size_t j = 0; j < presV.size(); ++j) {
            // 14:05:33 plus half a second per record.
            const double seconds = 14 * 3600 + 5 * 60 + 33 + 0.5 * static_cast<double>(j);
            const double h = std::floor(seconds / 3600), m = std::floor((seconds - h * 3600) / 60);
            // Time is packed as hours, minutes, seconds and milliseconds in one number: 14:05:33.5
            // becomes 140533500.
            timetag.push_back(h * 1e7 + m * 1e5 + (seconds - h * 3600 - m * 60) * 1000);
            // Year and day of the year. Day 67 of the leap year 2008 is 7 March, which the end
            // date test expects as 20080307.
            datetag.push_back(2008067);
        }
        const auto cells = [](std::vector<Value> v) { return Value::cellRow(std::move(v)); };
        const Value profilerTags =
            cells({cells({Value::row(datetag)}), cells({Value::row(timetag)})});
        // Two groups: first the profiler with Ed, Lu and its time tags, then the surface reference
        // with Es. The lists below repeat this nesting, and entry k of each must describe the same
        // sensor.
        SensorC = cells(
            {Value::cellstrRow({"ED", "LU", "DATETAG", "TIMETAG2"}), Value::cellstrRow({"ES"})});
        ExtC = cells({Value::cellstrRow({"412,443,490,700", "380,412,443,490", "NONE", "NONE"}),
                      Value::cellstrRow({"412,443,490,700"})});
        // The two time tags have no unit, but they need their empty places to keep the entries in
        // step with the sensors.
        UnitsC = cells({cells({Value::cellstrRow({"uW/cm^2/nm"}),
                               Value::cellstrRow({"uW/cm^2/nm/sr"}), Value(), Value()}),
                        cells({Value::cellstrRow({"uW/cm^2/nm"})})});
        // Lu's first channel is 380 nm (its own data), then 412..490 as Ed's first three.
        std::vector<Value> luChannels{Value::row(std::vector<double>(presV.size(), 3.0))};
        // Just the first three channels are taken, so Lu has no 700 nm and the channels common to
        // all three sensors come out as 412, 443 and 490.
        luChannels.insert(luChannels.end(), lu.begin(), lu.begin() + 3);
        DatC = cells(
            {cells({cells(ed), cells(luChannels), profilerTags.cellAt(0), profilerTags.cellAt(1)}),
             cells({cells(es)})});
        ASensorC = cells({Value::cellstrRow({"FRAMETYPE"}), Value::cellstrRow({"FRAMETYPE"})});
        ADatC = cells(
            {Value::cellstrRow({"LightAncCombined"}), Value::cellstrRow({"LightAncCombined"})});
        fulltagC = Value::cellstrRow({"RAW_FILE_NAME"});
        tagDatC = Value::cellstrRow({"station01.raw"});
    }

    // The first two arguments pick the groups: 1 is the profiler, 2 the Es reference. The
    // reference can be replaced, so that a test can pass an empty one. The method is const and
    // leaves the station as it was for a further run.
    kelvara::MulticastLevel4Result run(Value reference = Value(2.0)) const {
        const kelvara::InstrumentSet instruments = kelvara::testing::setOf({.SensorC = SensorC,
                                                                            .ExtC = ExtC,
                                                                            .UnitsC = UnitsC,
                                                                            .DatC = DatC,
                                                                            .ASensorC = ASensorC,
                                                                            .ADatC = ADatC});
        return kelvara::multicast_level4(Value(1.0), reference, fulltagC, tagDatC, instruments,
                                         presV, timeV);
    }

    std::string tag(const kelvara::MulticastLevel4Result& r, const std::string& name) const {
        const auto names = kelvara::testing::texts(r.fulltagC);
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k] == name) return r.tagDatC.cellAt(k).text();
        return "<none>";
    }

    fs::path dir;
    std::vector<double> presV, timeV;
    Value SensorC, ExtC, UnitsC, DatC, ASensorC, ADatC, fulltagC, tagDatC;
};

// Every mode gives K, and Ed(0-) and Lu(0-) at its normalisation time, within a few per cent.
TEST_F(Station, EveryModeRecoversKAndTheSurfaceValues) {
    struct Mode {
        const char* name;
        std::size_t record;  // whose light the surface values carry
        double tolerance;    // relative
    };
    // 120 records, so the middle one is index 59, the 60th. With the mode off there is no single
    // reference record; the values carry roughly the mean light of the station, hence index 60 and
    // the wider tolerance.
    const std::size_t M = presV.size();
    for (const Mode& mode :
         {Mode{"CAST BEGIN", 0, 0.01}, Mode{"CAST MIDDLE", M / 2 - 1, 0.01},
          Mode{"CAST END", M - 1, 0.01}, Mode{"ENTER TIME", 0, 0.01}, Mode{"OFF", M / 2, 0.03}}) {
        SCOPED_TRACE(mode.name);
        setGlobal("MC_NORMALIZATION", Value(mode.name));
        CapturePrint out;
        const kelvara::MulticastLevel4Result r = run();
        ASSERT_EQ(r.error, 0) << out.text();
        ASSERT_EQ(r.OptWaveLenV, (std::vector<double>{412, 443, 490}));
        const double atNorm = light(timeV[mode.record]);
        for (std::size_t w = 0; w < 3; ++w) {
            // Normalised, the light field's K; unnormalised, the attenuation the falling
            // profiler met, the drift of the light included; both within 0.5 %.
            const bool off = std::string(mode.name) == "OFF";
            // Unnormalised, the rising light hides part of the decay: 0.0005 per second at 0.5 m/s
            // is 0.001 per metre, so a K of 0.05 is seen as 0.049.
            const double K = kStationK[w] - (off ? kDrift / kFallSpeed : 0);
            EXPECT_NEAR(r.EdK[w], K, 0.005 * K) << w;
            EXPECT_NEAR(r.LuK[w], K, 0.005 * K) << w;
            EXPECT_NEAR(r.Ed0neg[w], kStationEd0[w] * atNorm, mode.tolerance * kStationEd0[w]);
            EXPECT_NEAR(r.Lu0neg[w], kStationLu0[w] * atNorm, mode.tolerance * kStationLu0[w]);
            // Ed above the surface is Ed below it times one plus the REFLECTION_ALBEDO of 0.043
            // set in SetUp.
            EXPECT_NEAR(r.Ed0pos[w], r.Ed0neg[w] * 1.043, 1e-9 * r.Ed0neg[w]);
            // Transmission through the surface, from the two indices set in SetUp: 0.979 / 1.7956,
            // about 0.545 of Lu(0-).
            EXPECT_NEAR(r.LuLw[w], r.Lu0neg[w] * (1 - 0.021) / (1.34 * 1.34), 1e-9);
            EXPECT_NEAR(r.EsAvg[w], kStationEs0[w] * atNorm, mode.tolerance * kStationEs0[w]);
            // Linear interpolation in the two-point table: 412 nm gives 100 + 100 * 62 / 400 =
            // 115.5.
            const double solar = 100 + 100 * (r.OptWaveLenV[w] - 350) / 400;
            EXPECT_NEAR(r.SolIrradAvg[w], solar, 1e-9);
            // Computed from the run's own LuLw and EsAvg, so the tolerance can be tight: the fit
            // errors are already in both and do not count again.
            EXPECT_NEAR(r.Lwn[w], r.LuLw[w] * solar / r.EsAvg[w], 1e-9);
        }
        EXPECT_NE(out.text().find("multicast_level4: Level 4 processing complete\r\n"),
                  std::string::npos);
    }
}

TEST_F(Station, TheMiddleRecordIsHalfTheCountRoundedUp) {
    setGlobal("MC_NORMALIZATION", Value("CAST MIDDLE"));
    // Counted from one: 7 records give (7 + 1) / 2 = 4, and 8 records give 4 as well. A plain half
    // would give 3 for the odd count.
    for (const auto& [records, middle] : std::vector<std::pair<int, std::size_t>>{{7, 4}, {8, 4}}) {
        build(1, records);
        CapturePrint out;
        const kelvara::MulticastLevel4Result r = run();
        ASSERT_EQ(r.error, 0) << out.text();
        // The Es line is exact: its value at the middle record (up to the rounding of a fit on
        // a timer far from zero).
        EXPECT_NEAR(r.EsAvg[0], kStationEs0[0] * light(timeV[middle - 1]), 1e-5 * kStationEs0[0]);
        // The fourth record is 1.5 s after 14:05:33. The cast cuts 34.5 to 34, since the tag shows
        // whole seconds.
        const double seconds = 33 + 0.5 * static_cast<double>(middle - 1);
        EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"),
                  "14:05:" + std::to_string(static_cast<int>(seconds)));
    }
}

TEST_F(Station, AppendsTheFourteenTagsAndTheSeabassEnd) {
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    ASSERT_EQ(r.error, 0) << out.text();
    const std::vector<std::string> names = kelvara::testing::texts(r.fulltagC);
    // The tag the station came with stays in front and the new ones follow in this order.
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "RAW_FILE_NAME", "LU_REGRESSION_POINTS", "ES/ED(0+)_RATIO_443",
                  "ES/ED(0+)_RATIO_700", "EXTRAPOLATION_NORMALIZATION_TIME", "K_RANGE_CHECK_LU",
                  "K_RANGE_CHECK_ED", "MULTICAST_DATA_FILTER", "EXTRAP_DEPTH_AUTO_LU",
                  "EXTRAP_DEPTH_AUTO_ED", "REFLECTION_ALBEDO", "REFLECTANCE_INDEX",
                  "REFRACTIVE_INDEX", "ET_SOLAR_SPECTRUM", "WATER_MEDIUM"}));
    // No record is lost: the deepest is at 10.25 m, which at the largest K of 0.06 is 0.615
    // optical depths, well within the limit of 2.5.
    EXPECT_EQ(tag(r, "LU_REGRESSION_POINTS"), "120");
    EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"), "14:05:33");
    EXPECT_EQ(tag(r, "MULTICAST_DATA_FILTER"), "5.00 SE per 100 points");
    EXPECT_EQ(tag(r, "EXTRAP_DEPTH_AUTO_LU"), "2.50 OD");
    EXPECT_EQ(tag(r, "EXTRAP_DEPTH_AUTO_ED"), "2.50 OD");
    EXPECT_EQ(tag(r, "REFLECTION_ALBEDO"), "0.043");
    EXPECT_EQ(tag(r, "ET_SOLAR_SPECTRUM"), "Neckel & Labs");
    EXPECT_EQ(tag(r, "WATER_MEDIUM"), "sea water");
    // Normalised: the ratio is 1 / Ed(0+) at 443 nm, and 700 nm stands for the last channel.
    EXPECT_EQ(tag(r, "ES/ED(0+)_RATIO_443"),
              platform::runtime::sprintf("%.3f", 1 / (r.Ed0pos[1] / r.EsAvg[1])));
    EXPECT_EQ(platform::runtime::textOf(platform::runtime::getGlobal("SBASS_END_DATE")),
              "20080307");
    // The last record is at 14:06:32.5. Leaving out the final digit keeps the check independent of
    // how that half second is rounded.
    EXPECT_EQ(
        platform::runtime::textOf(platform::runtime::getGlobal("SBASS_END_TIME")).substr(0, 7),
        "14:06:3");
    // The driver publishes the distance it found for the Lu sensor, so a match proves that it read
    // the second entry of the list.
    EXPECT_EQ(platform::runtime::getGlobal("LU_DIST_SURF").scalarValue(), kLuDistance);
}

TEST_F(Station, TheConsoleNamesTheDroppedWavelengthsAndTheSettings) {
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    ASSERT_EQ(r.error, 0) << out.text();
    const std::string& t = out.text();
    // The line endings are part of the expectation: some lines end in a bare newline, others in
    // carriage return and newline.
    const std::vector<std::string> inOrder{
        "multicast profile data record count: 120\n",
        "multicast_level4: Lu wavelengths outside the Ed or Es channels left out: 380.00 nm\r\n",
        "multicast profile calculating water leaving radiance values\n",
        "multicast_level4: K Range Check Enabled \r\n",
        "multicast_level4: Auto Extrapolation Depth Enabled \r\n",
        "multicast_level4: interpolating Kw to Es wavelengths for K check\r\n",
        "multicast_level4: Computing Es normalized Ed extrapolation\r\n",
        "multicast_level4: Computing Es normalized Lu extrapolation\r\n",
        "multicast_level4: Computing unnormalizing to beginning of casts\r\n",
        "multicast_level4: Multicast graphs off\r\n",
        "multicast_level4: Generate level 4 headers\r\n",
        "multicast_level4: Level 4 processing complete\r\n"};
    std::size_t at = 0;
    for (const std::string& line : inOrder) {
        // Each search starts behind the previous hit, so the lines must come in this order, while
        // other output may stand between them.
        const std::size_t found = t.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << t;
        at = found + line.size();
    }
}

TEST_F(Station, WithoutTheKwTableTheRunGoesOnWithZeros) {
    fs::remove(dir / "MOR2001KW.FIT");
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    EXPECT_EQ(r.error, 0);
    // Both messages are searched as one string, so the second must follow the first directly.
    EXPECT_NE(out.text().find("K check set to zero outside this range  \r\nmulticast_level4: "
                              "Morel 2001 Kw file MOR2001KW.FIT not found, setting Kw check "
                              "values to zero\r\n"),
              std::string::npos)
        << out.text();
    // Kw check values of zero must not reject the fitted K; it is as close as with the table in
    // place.
    EXPECT_NEAR(r.EdK[0], kStationK[0], 0.005 * kStationK[0]);
}

// Damaged tables are no more usable than missing ones: the K check runs against zero, the
// normalised radiances are NaN, each with its line, and the run counts both tables as refused.
TEST_F(Station, WithDamagedTablesTheRunGoesOnAndCountsThemRefused) {
    // Appended after the table's last wavelength, so the rows before it remain valid and just the
    // extra one is at fault.
    std::ofstream(dir / "MOR2001KW.FIT", std::ios::app) << "701 0.7\n";
    // Opening without the append flag replaces the whole file; the second row now has a negative
    // irradiance.
    std::ofstream(dir / "solar10.dat") << "350 100\n750 -200\n";
    // The list of refused tables belongs to the process, not to the run. It is emptied before, so
    // that the count is this run's own, and again at the end for the tests that follow.
    platform::runtime::forgetRefusedTables();
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    EXPECT_EQ(r.error, 0);
    for (const std::string& line :
         {"load_morel_table: " + (dir / "MOR2001KW.FIT").string() +
              " is damaged: line 353: wavelength 701 nm lies past 700 nm\n",
          std::string("multicast_level4: Morel 2001 Kw file MOR2001KW.FIT is damaged, setting Kw "
                      "check values to zero\r\n"),
          "load_et_irradiance: " + (dir / "solar10.dat").string() +
              " is damaged: line 2: the irradiance at 750 nm is -200, not a positive number\n",
          std::string("multicast_level4: no extraterrestrial solar table; Lwn is not "
                      "calculated\r\n")})
        EXPECT_NE(out.text().find(line), std::string::npos) << line << "\n" << out.text();
    EXPECT_NEAR(r.EdK[0], kStationK[0], 0.1 * kStationK[0]);
    ASSERT_FALSE(r.Lwn.empty());
    // A missing solar spectrum does not shorten the result: Lwn keeps its entries, each NaN, and
    // the run still reports no error.
    for (const double v : r.Lwn) EXPECT_TRUE(std::isnan(v));
    // Names without their folder, in the order in which the run met them.
    EXPECT_EQ(platform::runtime::refusedTables(),
              (std::vector<std::string>{"MOR2001KW.FIT", "solar10.dat"}));
    platform::runtime::forgetRefusedTables();
}

TEST_F(Station, FailuresEndTheRunWithTheirLine) {
    {
        // The mode names are matched by exact case, so this spelling is unknown.
        setGlobal("MC_NORMALIZATION", Value("Cast Begin"));
        CapturePrint out;
        const kelvara::MulticastLevel4Result r = run();
        EXPECT_EQ(r.error, 1);
        EXPECT_NE(out.text().find("multicast_level4: unknown MC_NORMALIZATION \"Cast Begin\""),
                  std::string::npos)
            << out.text();
        // The mode is refused before any fit is made, so not even K is filled in.
        EXPECT_TRUE(r.EdK.empty());
        // A valid mode again, so that the next block gets past this check and fails at the one it
        // is about.
        setGlobal("MC_NORMALIZATION", Value("OFF"));
    }
    {
        CapturePrint out;
        // An empty reference names no group to take Es from.
        const kelvara::MulticastLevel4Result r = run(Value());
        EXPECT_EQ(r.error, 1);
        // The whole output is compared, not searched: after the failure line nothing more may be
        // printed.
        EXPECT_EQ(out.text(),
                  "multicast profile data record count: 120\nmulticast_level4: Get Es dark "
                  "corrected data error.\n");
        EXPECT_EQ(kelvara::testing::texts(r.fulltagC), std::vector<std::string>{"RAW_FILE_NAME"});
    }
    // No record at all is an error of the run, never a read past the end.
    presV.clear();
    timeV.clear();
    CapturePrint out;
    EXPECT_THROW(run(), platform::runtime::RuntimeError);
}

// The windows of a run are put back as they were after a test that put stand-ins in their place.
struct WindowStandIns {
    // Copied when the object is created, so it has to be declared before a window is replaced.
    const kelvara::multicast::StationWindows saved = kelvara::multicast::stationWindows();
    // Runs on each way out of a test, an early return from a failed ASSERT included.
    ~WindowStandIns() { kelvara::multicast::stationWindows() = saved; }
};

// The module's graphs are drawn and the run goes on; a failing one ends the run with its line and
// no values after it.
TEST_F(Station, AFailingGraphEndsTheRun) {
    setGlobal("MC_GRAPHS", Value("ON"));
    {
        CapturePrint out;
        const kelvara::MulticastLevel4Result r = run();
        EXPECT_EQ(r.error, 0) << out.text();
        EXPECT_FALSE(r.Lwn.empty()) << out.text();
    }
    std::vector<std::string> calls;
    const WindowStandIns restore;
    kelvara::multicast::StationWindows& windows = kelvara::multicast::stationWindows();
    // Makes a window that notes its name and the file it was given. The open parameter list lets
    // one lambda serve all three windows, whose arguments differ.
    const auto stand_in = [&calls](const char* name, bool fails) {
        return [&calls, name, fails](const Value& file, const auto&...) {
            calls.push_back(name + std::string(" ") + platform::runtime::textOf(file));
            // Raises a run-time error, the way a real window would fail in the middle of drawing.
            if (fails) platform::runtime::error("no window");
        };
    };
    windows.esTimeseries = stand_in("graph_ES_timeseries", false);
    windows.edProfile = stand_in("graph_ED_profile", false);
    // The last kind to be drawn is the one that fails, so the calls before it show how far the run
    // got.
    windows.luProfile = stand_in("graph_LU_profile", true);
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    EXPECT_EQ(r.error, 1);
    // The Es graph has no file name yet; the profiles have the raw file's.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "graph_ES_timeseries ", "graph_ED_profile station01.raw",
                         "graph_ED_profile station01.raw", "graph_LU_profile station01.raw"}));
    EXPECT_NE(out.text().find("multicast_level4: Graph Lu profile function error.\n"),
              std::string::npos);
    EXPECT_EQ(out.text().find("Generate level 4 headers"), std::string::npos);
    // The surface values and wavelengths are withheld while K, fitted before the graphs, is still
    // returned. A caller must therefore look at error and not at whether a field is filled.
    EXPECT_TRUE(r.Ed0neg.empty() && r.Lwn.empty() && r.OptWaveLenV.empty());
    EXPECT_FALSE(r.EdK.empty());
    // The tags are appended after the graphs, so a run that stops there hands back the list it was
    // given.
    EXPECT_EQ(kelvara::testing::texts(r.fulltagC), std::vector<std::string>{"RAW_FILE_NAME"});
}

TEST_F(Station, ByNameTheDriverAndItsLocalsCheckTheirCounts) {
    const auto* driver = platform::runtime::findEntryPoint("multicast_level4");
    ASSERT_NE(driver, nullptr);
    try {
        // One output more than the 18 declared. The call must be refused before the driver looks
        // at its empty arguments.
        platform::runtime::callChecked(*driver, 19, platform::runtime::Args(12));
        FAIL() << "19 outputs accepted";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: multicast_level4 Line: 38 Column: 1 The function "
                  "\"multicast_level4\" was called with more than the declared number of "
                  "outputs (18).");
    }
    // Local functions are found through the name of the driver they belong to, and their error
    // messages carry both names.
    const auto* filter = platform::runtime::findLocalFunction("multicast_level4", "data_filter");
    ASSERT_NE(filter, nullptr);
    try {
        platform::runtime::callChecked(*filter, 1, platform::runtime::Args(9));
        FAIL() << "9 inputs accepted";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: multicast_level4/data_filter Line: 1480 Column: 1 The "
                  "function \"multicast_level4/data_filter\" was called with more than the "
                  "declared number of inputs (8).");
    }
    const auto* index =
        platform::runtime::findLocalFunction("multicast_level4", "get_wavelength_index");
    ASSERT_NE(index, nullptr);
    // The result counts from one, so 410 in the second place gives 2.
    EXPECT_EQ(platform::runtime::callChecked(*index, 1, {Value(410.0), Value::row({400, 410, 420})})
                  .at(0)
                  .scalarValue(),
              2);
    // No wavelengths to search gives an empty result, not an error.
    EXPECT_TRUE(platform::runtime::callChecked(*index, 1, {Value(410.0), Value()}).at(0).isEmpty());
}

// A dialog that answers at once, as a scripted user would: the entered time, or a closed window.
class EnterTime : public Station {
  protected:
    // The base class goes first: it writes GUI_ENABLE as 0 and the mode as CAST BEGIN, which would
    // otherwise undo the two settings here.
    void SetUp() override {
        Station::SetUp();
        platform::graphics::startGraphics();
        setGlobal("GUI_ENABLE", Value(1.0));
        setGlobal("MC_NORMALIZATION", Value("ENTER TIME"));
    }
    void TearDown() override {
        platform::graphics::stopGraphics();
        Station::TearDown();
    }
    void dialog(std::string answer, bool close) {
        kelvara::multicast::stationWindows().normTimeDialog =
            [answer, close](int, const platform::runtime::Args&) -> platform::runtime::Results {
            namespace g = platform::graphics;
            // Shown, as the dialog shows itself: the driver waits on it next.
            const double fig = g::create("figure", {{"Name", Value("Normalization Time")}});
            // Empty controls under the tags the built-in dialog uses, so that a lookup by one of
            // these tags finds something.
            for (const char* t : {"textT0", "textTN", "editHours", "editMinutes", "editSeconds"})
                g::create("uicontrol", {{"Parent", Value(fig)}, {"Tag", Value(t)}});
            // A closed window is played by deleting the figure and still returning its handle,
            // which by then points to nothing. Otherwise the answer is left on the figure as its
            // NormTime data.
            if (close)
                g::deleteObject(fig);
            else
                g::setappdata(fig, "NormTime", Value(answer));
            return {Value(fig)};
        };
    }
    // The stand-ins replace the dialog built in, which the later tests use again.
    const WindowStandIns restore;
};

TEST_F(EnterTime, TheEnteredTimeGivesEsOnTheFittedLine) {
    dialog("14:06:03", false);  // 30 s after the first record
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    ASSERT_EQ(r.error, 0) << out.text();
    // Es at 412 nm is 120 * (1 + 0.0005 * 30) = 121.8. The tolerance can be this small because the
    // Es samples carry no ripple.
    EXPECT_NEAR(r.EsAvg[0], kStationEs0[0] * (1 + kDrift * 30), 1e-6);
    EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"), "14:06:03");
}

TEST_F(EnterTime, NoWindowsAClosedDialogOrABadTimeMeanTheFirstRecord) {
    struct Case {
        bool windows, close;
        std::string answer, line;
    };
    for (const Case& c :
         {Case{false, false, "14:06:03", "No normalization time dialog without windows"},
          Case{true, true, "", "The normalization time dialog was closed."},
          Case{true, false, "24:00:00", "Get normalization time index error."}}) {
        SCOPED_TRACE(c.line);
        setGlobal("GUI_ENABLE", Value(c.windows ? 1.0 : 0.0));
        dialog(c.answer, c.close);
        CapturePrint out;
        const kelvara::MulticastLevel4Result r = run();
        ASSERT_EQ(r.error, 0) << out.text();
        EXPECT_NE(out.text().find(c.line), std::string::npos) << out.text();
        // Each case prints its own reason and then this common line.
        EXPECT_NE(out.text().find("Set normalization time is t(0)."), std::string::npos);
        EXPECT_NEAR(r.EsAvg[0], kStationEs0[0], 1e-6 * kStationEs0[0]);
        EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"), "14:05:33");
    }
}

// The dialog built in, answered by a scripted user: a refused hour first, then a time 30 s
// after the first record; closing the window instead means the first record.
TEST_F(EnterTime, TheScriptedUserEntersTheTimeInTheDialog) {
    namespace g = platform::graphics;
    // The built-in dialog is built from a layout file, so the folder in the source tree has to be
    // known before the run opens it.
    g::setLayoutSearchPath({fs::path(KELVARA_SOURCE_DIR) / "kelvara" / "layouts"});
    // The script is shared by the whole process; steps left over from elsewhere would be played
    // first.
    g::scriptedUser().clear();
    // The steps are queued now and played during the run, when the dialog is open. The first one
    // looks at the pre-filled fields before anything is typed.
    g::scriptedUser()
        .then([] {
            const double t0 = g::ScriptedUser::findControl("textT0");
            EXPECT_EQ(g::get(t0, "String").text(), "T(0) = 14:05:33");
            EXPECT_EQ(g::get(g::ScriptedUser::findControl("editHours"), "String").text(), "14");
        })
        .type("editHours", "24")
        .press("OK")
        .type("editHours", "14")
        .type("editMinutes", "06")
        .type("editSeconds", "03")
        .press("OK");
    CapturePrint out;
    kelvara::MulticastLevel4Result r = run();
    ASSERT_EQ(r.error, 0) << out.text();
    // All steps were used up, so the refused hour of 24 left the dialog open for the typing after
    // it.
    EXPECT_EQ(g::scriptedUser().pending(), 0u);
    EXPECT_TRUE(g::findall(g::kRoot, {{"Type", Value("figure")}}).empty());
    EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"), "14:06:03");
    EXPECT_NEAR(r.EsAvg[0], kStationEs0[0] * (1 + kDrift * 30), 1e-6 * kStationEs0[0]);

    // Queued for the second run, which opens a new dialog on the same station. Its result must not
    // keep the time entered in the first.
    g::scriptedUser().closeWindow("figure1");
    r = run();
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(tag(r, "EXTRAPOLATION_NORMALIZATION_TIME"), "14:05:33");
    EXPECT_NEAR(r.EsAvg[0], kStationEs0[0], 1e-6 * kStationEs0[0]);
}

// With graphs on, the Es series and the four profiles are drawn, each in its own window and
// registered in call order.
TEST_F(Station, WithGraphsOnTheFiveWindowsAreRecordedInOrder) {
    namespace g = platform::graphics;
    // The base fixture does not start the graphics model, so this test does it and stops it again
    // at the end.
    g::startGraphics();
    setGlobal("MC_GRAPHS", Value("ON"));
    setGlobal("MC_GRAPH_FIGURES", Value());
    CapturePrint out;
    const kelvara::MulticastLevel4Result r = run();
    EXPECT_EQ(r.error, 0) << out.text();
    std::vector<std::string> names;
    for (double f : kelvara::testing::nums(platform::runtime::getGlobal("MC_GRAPH_FIGURES")))
        names.push_back(g::get(f, "Name").text());
    // One Es window, then two for each profile. The upper limit of 700 nm has no channel common to
    // all sensors, so the second window of each pair is drawn at 490.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Multicast TimeSeries - Es(443)", "Multicast Profile - Ed(443)",
                         "Multicast Profile - Ed(490)", "Multicast Profile - Lu(443)",
                         "Multicast Profile - Lu(490)"}));
    // Emptied before the model stops, so that no handles of windows from this test stay
    // registered.
    setGlobal("MC_GRAPH_FIGURES", Value());
    g::stopGraphics();
}

}  // namespace
