// Every SeaBASS file the demo's jobs write (the sample, water, survey and multicast jobs, Level 3a
// exports switched on) passes the archive's published format rules, checked by
// tests/support/seabass_check.py, and carries the station metadata the simulated operator
// entered. The checker itself refuses each rule's breach in a file written by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/file_text.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace seabass_rules {

namespace fs = std::filesystem;
using kelvara::testing::fileText;
using kelvara::testing::runProgram;
using platform::runtime::Value;

// The checker is run from the source tree, not from beside the program, so a change to the script
// takes effect without a new build.
const fs::path kChecker = fs::path(KELVARA_SOURCE_DIR) / "tests/support/seabass_check.py";

// Runs the checker once on all the files, through testPython(), with the script as first argument
// and the files after it. The caller gets one exit status and one output for the whole list, so a
// test that wants to know which file was refused has to read the output or pass a single file.
kelvara::testing::ProgramRun check(const std::vector<fs::path>& files) {
    std::vector<std::string> args{kChecker.string()};
    for (const fs::path& f : files) args.push_back(f.string());
    return runProgram(kelvara::testing::testPython(), args);
}

// The "/key=value" lines of a SeaBASS header.
std::map<std::string, std::string> headerKeys(const std::string& text) {
    // Reading stops at /end_header so that data rows are not taken for keys. Lines without a
    // leading slash, such as the "!" comments, are passed over, and so is a slash line without
    // "=", such as /begin_header. A key given twice keeps its last value.
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line) && line != "/end_header";) {
        if (!line.starts_with("/")) continue;
        const std::string keyValue = line.substr(1);
        // The split is at the first "=", so a value may itself hold one: "/a=b=c" gives key "a"
        // and value "b=c".
        const auto eq = std::find(keyValue.begin(), keyValue.end(), '=');
        if (eq != keyValue.end())
            keys[std::string(keyValue.begin(), eq)] = std::string(eq + 1, keyValue.end());
    }
    return keys;
}

// Header values may not hold white space, so the operator's entries are compared in this form.
// Blanks are replaced one for one: two in a row become two underscores.
std::string underscored(std::string v) {
    std::replace(v.begin(), v.end(), ' ', '_');
    return v;
}

// "48 07.038 N" as signed decimal degrees.
double degreesOf(const std::string& text) {
    // Worked through: 48 + 7.038 / 60 = 48.1173, kept positive for N; the same figures with S give
    // -48.1173. Text without a hemisphere letter leaves the 'N' set here and so counts as
    // positive.
    std::istringstream in(text);
    double degrees = 0, minutes = 0;
    char hemisphere = 'N';
    in >> degrees >> minutes >> hemisphere;
    const double v = degrees + minutes / 60;
    return hemisphere == 'S' || hemisphere == 'W' ? -v : v;
}

// Runs demo jobs side by side under one root. job() writes simulated data and a parameter set and
// hands over to run(), which starts kelvara and collects the SeaBASS files; a test that prepares
// its own folders calls run() directly. The base's kelvara() does not serve here, since it is tied
// to the single folders "appdata" and "raw".
class SeabassRules : public kelvara::testing::SampleJobTest {
  protected:
    // The skip returns from SetUp before anything is written, and gtest then leaves out the test
    // body.
    void SetUp() override {
        if (!fs::exists(kelvara::testing::testPython()))
            GTEST_SKIP() << kelvara::testing::testPython() << " is not installed";
        // Has to come before the copies: it empties root and creates "work". copy_file is called
        // without an overwrite option, so it would throw if a table were already there.
        SampleJobTest::SetUp();
        // The demo's run folder: the installation's tables beside the program.
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT", "solar09.dat"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
    }

    // A job of the demo in its own folders, its parameter set exporting Level 3a SeaBASS files
    // too, run in batch to `level`; its SeaBASS files.
    std::vector<fs::path> job(const std::string& name, const std::string& level,
                              sim::Sample sample) {
        // Both folders carry the job's name, so several jobs in one test share root and "work" but
        // neither data nor results. Two jobs of one test therefore need different names.
        const fs::path appdata = root / ("appdata_" + name), raw = root / name;
        sim::writeSample(appdata, raw, sample);
        platform::runtime::MatVariables set = sim::standardParameterSet();
        // Only an existing entry is changed; nothing is added if the set has no variable of this
        // name. The counts of _L3a.dat files in the tests would then show it.
        for (auto& [variable, value] : set)
            if (variable == "seabass_l3a") value = Value(1.0);
        // The file name without its ending is what run() is given as the parameter set on the next
        // line, so the two must change together.
        platform::runtime::matSave(
            (appdata / "Kelvara 8.0" / "Processing Parameters" / "SimStandard.mat").string(), set);
        return run(appdata, raw, sample.contextName, "SimStandard", level);
    }

    // Returns the full paths in sorted order. A failed run is reported but does not stop the
    // function, so the caller still receives whatever files were written.
    std::vector<fs::path> run(const fs::path& appdata, const fs::path& raw,
                              const std::string& context, const std::string& set,
                              const std::string& level) {
        const auto r =
            runProgram(KELVARA_EXE, {"-I", context, "-P", set, "-R", raw.string(), "-L", level},
                       {{"APPDATA", appdata.string()}}, (root / "work").string());
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("LS_DIST_SURF"), std::string::npos) << r.output;
        std::vector<fs::path> files;
        // directory_iterator throws on a folder that does not exist. With this test a job that
        // exported nothing gives an empty list, which the callers see as a count of 0.
        if (fs::exists(raw / "SeaBASS Files"))
            for (const auto& e : fs::directory_iterator(raw / "SeaBASS Files"))
                files.push_back(e.path());
        // A directory is listed in no particular order; sorting makes the checker's arguments and
        // the failure messages the same from run to run.
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Compares the end of the file name only, with case. The cast is there because count_if returns a
// signed number, while the tests compare with unsigned ones.
std::size_t countEnding(const std::vector<fs::path>& files, const std::string& ending) {
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(),
                      [&](const fs::path& f) { return f.filename().string().ends_with(ending); }));
}

TEST_F(SeabassRules, EveryExportOfTheDemoJobsPassesTheArchivesRulesAndNamesItsStation) {
    std::vector<fs::path> all;
    const std::vector<fs::path> sample = job("sample", "4", sim::Sample{});
    const std::vector<fs::path> water = job("water", "4", sim::waterSample());
    const std::vector<fs::path> survey = job("survey", "2s", sim::surveySample());
    const fs::path stationAppdata = root / "appdata_station", station = root / "station";
    // The station does not go through job(): it has its own writer, context and parameter set. The
    // Level 3a switch is not set for it here, so only its Level 2s and Level 4 files are counted
    // below.
    sim::writeMulticastStation(stationAppdata, station);
    const std::vector<fs::path> multicast =
        run(stationAppdata, station, "SimProfiler", "SimMulticast", "2");
    // The sample's six recordings and the water job's two, each with Lu, Ed and Es files (the
    // water job also with Eu) at Level 2s and 3a; the survey's two casts; the station's three
    // casts and its Level 4 file.
    EXPECT_EQ(countEnding(sample, "_L2s.dat"), 18u);
    // Six recordings times three files (Lu, Ed, Es) make 18 at each level; in the water job two
    // recordings times four, with Eu, make 8.
    EXPECT_EQ(countEnding(sample, "_L3a.dat"), 18u);
    EXPECT_EQ(countEnding(water, "_L2s.dat"), 8u);
    EXPECT_EQ(countEnding(water, "_L3a.dat"), 8u);
    // The survey job stops at Level 2s, so its two casts times three files give 6 and no Level 3a
    // count is expected, although its set has that export on.
    EXPECT_EQ(countEnding(survey, "_L2s.dat"), 6u);
    EXPECT_EQ(countEnding(multicast, "_L2s.dat"), 9u);
    EXPECT_EQ(countEnding(multicast, "_MC_SB_L4.dat"), 1u);
    // Files with endings not counted above are taken in too, so an unexpected export also has to
    // pass the checker.
    for (const auto* files : {&sample, &water, &survey, &multicast})
        all.insert(all.end(), files->begin(), files->end());

    const auto checked = check(all);
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The whole output is compared, number included, so a checker that passed over some files
    // would fail here even with status 0.
    EXPECT_EQ(checked.output, std::to_string(all.size()) + " SeaBASS files pass\n");

    // What the operator entered for each recording (its station number counts the recordings),
    // in every file: the metadata keys, the position as the GPS's first fix.
    const std::vector<std::pair<std::string, std::string>> entered =
        sim::stationMetadata(sim::RawRecording{});
    // The tags come from a default recording and serve for every file. The station is left out of
    // the pairs below because its number differs between recordings; only its "ST" beginning is
    // checked.
    std::map<std::string, std::string> tags(entered.begin(), entered.end());
    const std::vector<std::pair<std::string, std::string>> keys{{"investigators", "INVESTIGATOR"},
                                                                {"affiliations", "AFFILIATION"},
                                                                {"contact", "CONTACT"},
                                                                {"experiment", "EXPERIMENT"},
                                                                {"cruise", "CRUISE-ID"},
                                                                {"cloud_percent", "CLOUD_PERCENT"},
                                                                {"wave_height", "WAVE_HEIGHT"},
                                                                {"wind_speed", "WIND_SPEED"}};
    for (const fs::path& file : all) {
        SCOPED_TRACE(file.filename().string());
        const auto header = headerKeys(fileText(file));
        // at() throws when a header lacks the key, which gtest reports as a failure and which ends
        // the test at that file.
        for (const auto& [key, tag] : keys) EXPECT_EQ(header.at(key), underscored(tags.at(tag)));
        EXPECT_TRUE(header.at("station").starts_with("ST")) << header.at("station");
        // A file states one position, so its north and south limits must both equal the one
        // latitude, and east and west the one longitude.
        for (const auto& [key, tag] :
             {std::pair{"north_latitude", "LATITUDE"}, std::pair{"south_latitude", "LATITUDE"},
              std::pair{"east_longitude", "LONGITUDE"}, std::pair{"west_longitude", "LONGITUDE"}}) {
            const std::string& v = header.at(key);
            // Must stop the test before the next line, which cuts off the five characters of
            // "[DEG]": on a shorter value, size() - 5 would wrap round. "48.1173[DEG]" has 12
            // characters, and the first 7 are read as the number.
            ASSERT_TRUE(v.ends_with("[DEG]")) << v;
            EXPECT_NEAR(std::stod(v.substr(0, v.size() - 5)), degreesOf(tags.at(tag)), 1e-4) << key;
        }
        // A table without a depth column lies at the reference's distance to the surface, 0 in
        // the sample's context.
        const bool depth = fileText(file).find("\n/fields=date,time,depth,") != std::string::npos;
        // Checked both ways: the key must be there without a depth column and must be absent with
        // one.
        EXPECT_EQ(header.count("measurement_depth"), depth ? 0u : 1u);
        if (!depth) {
            EXPECT_EQ(header.at("measurement_depth"), "0");
        }
    }
}

// The GPS receiver's clock 3 minutes ahead of the logger's and 5 minutes behind it: the rows are
// on the GPS's time, and so is every header's start and end, the first and last row's date and
// time, in every SeaBASS file of Levels 2s and 3a; the files pass the archive's rules.
TEST_F(SeabassRules, EveryHeaderStartsAndEndsAtItsFirstAndLastRow) {
    for (const double ahead : {180.0, -300.0}) {
        SCOPED_TRACE(ahead);
        sim::Sample s;
        s.casts = 1;
        s.tiltedCast = s.restartingCast = false;
        s.gpsClockAhead = ahead;
        // The two passes run in one test under one root, so each clock offset needs a job name of
        // its own; otherwise the second pass would find the first one's files.
        const std::vector<fs::path> files = job(ahead > 0 ? "ahead" : "behind", "3a", s);
        EXPECT_EQ(countEnding(files, "_L2s.dat"), 6u);
        EXPECT_EQ(countEnding(files, "_L3a.dat"), 6u);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            const std::string text = fileText(file);
            const auto header = headerKeys(text);
            std::vector<std::string> rows;
            // 12 is the length of "/end_header" and its line break, so reading starts at the first
            // data row.
            std::istringstream in(text.substr(text.find("/end_header\n") + 12));
            for (std::string line; std::getline(in, line);) rows.push_back(line);
            // Stops here on a file without rows, since front() and back() below are undefined on
            // an empty vector.
            ASSERT_FALSE(rows.empty());
            // The helper below takes the first two columns by position, so this order of the
            // fields has to hold first.
            ASSERT_TRUE(header.at("fields").starts_with("date,time,")) << header.at("fields");
            // For "20080307,14:06:00,1.00" the commas lie at 8 and 17: the date is the 8
            // characters from 0, the time the 17 - 8 - 1 = 8 characters from 9.
            const auto dateAndTime = [](const std::string& row) {
                const auto first = row.find(','), second = row.find(',', first + 1);
                return std::pair{row.substr(0, first), row.substr(first + 1, second - first - 1)};
            };
            const auto [firstDate, firstTime] = dateAndTime(rows.front());
            const auto [lastDate, lastTime] = dateAndTime(rows.back());
            // Dates and times are compared as text, so the header must repeat the row's spelling
            // exactly, with "[GMT]" added to the time.
            EXPECT_EQ(header.at("start_date"), firstDate);
            EXPECT_EQ(header.at("start_time"), firstTime + "[GMT]");
            EXPECT_EQ(header.at("end_date"), lastDate);
            EXPECT_EQ(header.at("end_time"), lastTime + "[GMT]");
        }
        const auto checked = check(files);
        EXPECT_EQ(checked.status, 0) << checked.output;
    }
}

// A file that passes, written by hand as the rules describe it, and one breach of each rule: the
// checker names every one.
TEST(SeabassChecker, RefusesEachBreachOfTheRules) {
    if (!fs::exists(kelvara::testing::testPython()))
        GTEST_SKIP() << kelvara::testing::testPython() << " is not installed";
    // The process number keeps runs at the same time apart; the folder is emptied first in case an
    // earlier process with the same number left files.
    const fs::path dir =
        fs::temp_directory_path() / ("kelvara_sbcheck_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The second row holds -999, the declared /missing value, in two columns, so the passing file
    // also shows that missing data is accepted. Many breaches below depend on the exact text and
    // on what occurs first in it, so an edit here has to be checked against them.
    const std::string good =
        "/begin_header\n/investigators=A_Person\n/affiliations=A_Lab\n/contact=a@b.org\n"
        "/experiment=X\n/cruise=C1\n/station=S1\n/data_file_name=c.raw\n/documents=readme.txt\n"
        "/calibration_files=a.cal\n/data_type=cast\n/data_status=preliminary\n"
        "/start_date=20080307\n/end_date=20080307\n/start_time=14:05:33[GMT]\n"
        "/end_time=14:08:42[GMT]\n/north_latitude=48.1173[DEG]\n/south_latitude=48.1173[DEG]\n"
        "/east_longitude=-11.5167[DEG]\n/west_longitude=-11.5167[DEG]\n/water_depth=NA\n"
        "!\n! a comment may hold blanks\n!\n/missing=-999\n/delimiter=comma\n"
        "/fields=date,time,depth,Wt,pvel,Ed412.00\n"
        "/units=yyyymmdd,hh:mm:ss,m,degreesC,m/s,uW/cm^2/nm\n/end_header\n"
        "20080307,14:06:00,1.00,18.00000000,0.60000000,95.00000000\n"
        "20080307,14:06:01,1.60,-999.00000000,0.60000000,-999.00000000\n";
    // Replaces the first occurrence only, in a fresh copy of the good text. If `from` does not
    // occur, std::string::replace throws, so a breach that no longer matches the text cannot
    // quietly test the good file.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // `named` is a piece of the message expected from the checker, not the whole line.
    struct Breach {
        std::string text, named;
    };
    // Each entry spoils one thing and leaves the rest valid. For the end time 14:05:00, the start
    // stays at 14:05:33 and so comes after it. The "cond" entry makes two edits, since the field
    // needs a unit of its own: the position found in `good` still fits the changed text because
    // "cond" is as long as "pvel".
    const std::vector<Breach> breaches = {
        {replaced("/begin_header\n", ""), "does not begin with /begin_header"},
        {replaced("/end_header\n", ""), "has no /end_header"},
        {replaced("/investigators=A_Person", "/investigators=NA"), "/investigators is NA"},
        {replaced("/north_latitude=48.1173[DEG]", "/north_latitude=NA"), "/north_latitude is NA"},
        {replaced("/north_latitude=48.1173[DEG]", "/north_latitude=48.1173"),
         "/north_latitude=48.1173 is not decimal degrees followed by [DEG]"},
        {replaced("/south_latitude=48.1173[DEG]", "/south_latitude=49[DEG]"),
         "/north_latitude lies south of /south_latitude"},
        {replaced("/contact=a@b.org\n", ""), "required /contact is missing"},
        {replaced("/water_depth=NA\n", ""), "required /water_depth is missing"},
        {replaced("/experiment=X", "/experiment=North Sea"), "holds white space"},
        {replaced("/start_date=20080307", "/start_date=20080230"),
         "/start_date=20080230 is not a date yyyymmdd"},
        {replaced("/end_time=14:08:42[GMT]", "/end_time=14:08:42"), "is not a time hh:mm:ss[GMT]"},
        {replaced("/end_time=14:08:42[GMT]", "/end_time=14:05:00[GMT]"), "is after the end"},
        {replaced("/missing=-999", "/missing=none"), "/missing=none is not a number"},
        {replaced("/delimiter=comma", "/delimiter=semicolon"), "is not one of comma, space, tab"},
        {replaced("m,degreesC,m/s", "m,degreesC"), "/fields has 6 entries and /units 5"},
        {replaced("m/s,uW", "m/sec,uW"), "pvel has the unit 'm/sec', which the archive does not"},
        {replaced("m,degreesC", "m,'C'"), "Wt has the unit \"'C'\""},
        {replaced(",m/s,", ",,"), "pvel has no unit"},
        {replaced("pvel,Ed", "cond,Ed").replace(good.find("m/s,uW"), 3, "mS/cm"),
         "cond has the unit 'mS/cm', which the archive does not spell so"},
        {replaced("pvel,Ed", ",Ed"), "field 5 has no name"},
        {replaced("m/s,uW/cm^2/nm\n", "m/s,uW/cm^2/nm/sr\n"),
         "Ed412.00 has the unit 'uW/cm^2/nm/sr'; the archive's field takes 'uW/cm^2/nm'"},
        {replaced("date,time,depth,", "date,time,Depth2,"),
         "without a depth field the file needs a numeric /measurement_depth"},
        {replaced(",95.00000000\n", ",NA\n"), "Ed412.00 holds 'NA', not a number"},
        {replaced(",95.00000000\n", ",NaN\n"), "Ed412.00 holds 'NaN', not a number"},
        {replaced(",95.00000000\n", ",\n"), "Ed412.00 holds '', not a number"},
        {replaced(",0.60000000,95.00000000\n", ",95.00000000\n"), "holds 5 values for 6 fields"},
        {replaced("20080307,14:06:00", "20080307,14:61:00"), "time '14:61:00' is not hh:mm:ss"},
        {replaced("20080307,14:06:00", "20080308,14:06:00"), "lies outside the header's"},
    };
    const fs::path goodFile = dir / "good.sb";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the checker opens it. Binary mode keeps the line breaks as written.
    std::ofstream(goodFile, std::ios::binary) << good;
    // The untouched text has to pass first; otherwise a refusal below could come from something
    // other than the breach.
    const auto passed = check({goodFile});
    EXPECT_EQ(passed.status, 0) << passed.output;
    for (std::size_t k = 0; k < breaches.size(); ++k) {
        SCOPED_TRACE(breaches[k].named);
        const fs::path file = dir / ("breach" + std::to_string(k) + ".sb");
        std::ofstream(file, std::ios::binary) << breaches[k].text;
        const auto r = check({file});
        // Python also exits with 1 on an uncaught exception, so the status alone proves little;
        // the next two checks require the file's path and the expected message in the output.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(file.string() + ": "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(breaches[k].named), std::string::npos) << r.output;
    }
    fs::remove_all(dir);
}

}  // namespace seabass_rules
