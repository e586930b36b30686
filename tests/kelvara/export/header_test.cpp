/*
 * Tests the text headers written above exported tables, from single values up to whole blocks.
 * Time stamps are parsed into parts, tags and values are turned into SeaBASS keys plus leftover
 * comments, and the two writers print the result, which is compared character by character where
 * the layout matters. The fixture pins the time zone, the end date and time globals and the clock,
 * so the expected text does not depend on when or where the tests run. The last test calls the
 * local functions through the runtime's entry table to check their input counts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kelvara/export/ascii_write_header.h"
#include "kelvara/export/parse_time_stamp.h"
#include "kelvara/export/seabass_units.h"
#include "kelvara/export/seabass_write_header.h"
#include "kelvara/export/set_seabass_headers.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/value_lists.h"

namespace {

using platform::runtime::Value;

// 07-Mar-2008 14:05:09 in UTC, the zone these tests run the clock in.
constexpr std::time_t kCreation = 1204898709;

// Fixture that fixes what the headers take from their surroundings. Tests pass fixedClock as the
// last argument wherever a creation time ends up in the compared output.
class HeaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The creation time is expected as 14:05:09, which holds only in UTC. Setting the variable
        // is not enough by itself: tzset makes the C library read it again.
        setenv("TZ", "UTC", 1);
        tzset();
        // The end date and time come from these globals, not from a tag. Globals outlive a test,
        // and one test below changes the end time, so they are set anew each time.
        platform::runtime::setGlobal("SBASS_END_DATE", Value("20070621"));
        platform::runtime::setGlobal("SBASS_END_TIME", Value("01:02:03"));
    }
    static std::time_t fixedClock() { return kCreation; }
    static Value tags(const std::vector<std::string>& t) { return Value::cellstrRow(t); }
};

// One stamp and its expected parts in the order year, month, day, hour, minute, second, as text
// with leading zeros.
struct StampCase {
    std::string text;
    std::vector<std::string> parts;  // empty: not a time stamp
};

TEST_F(HeaderTest, TimeStampsOfTheLoggerFormAndOthers) {
    // The accepted forms pad a one-digit day to "05" and allow a trailing line end, but not a
    // further word. The date itself is checked: 29 February passes for 2008 and fails for 2007.
    // The weekday is not compared with the date, since 31 December 1999 was a Friday and the stamp
    // saying Sun is accepted.
    const std::vector<StampCase> cases = {
        {"Wed Jun 20 14:22:05 2007", {"2007", "06", "20", "14", "22", "05"}},
        {"Tue Jun  5 00:00:59 2007", {"2007", "06", "05", "00", "00", "59"}},
        {"Fri Feb 29 23:59:59 2008", {"2008", "02", "29", "23", "59", "59"}},
        {"Sun Dec 31 01:02:03 1999\r\n", {"1999", "12", "31", "01", "02", "03"}},
        {"Missing", {}},
        {"", {}},
        {"Wed Jun 20 14:22:05", {}},
        {"Wed Jux 20 14:22:05 2007", {}},
        {"Thu Feb 29 14:22:05 2007", {}},
        {"Wed Jun 20 14-22-05 2007", {}},
        {"Wed Jun 20 14:22:05 07", {}},
        {"Wed Jun 20 14:22:05 2007 extra", {}},
        {"2007-06-20T14:22:05", {}},
    };
    for (const StampCase& c : cases) {
        // One comparison covers both kinds of case. A bad stamp that parses yields six parts,
        // which never equal the empty list, and a good stamp that throws fails the check in the
        // handler.
        try {
            const auto r = kelvara::parse_time_stamp(c.text);
            EXPECT_EQ((std::vector<std::string>{r.year, r.month, r.mday, r.hh, r.mm, r.ss}),
                      c.parts)
                << c.text;
        } catch (const platform::runtime::RuntimeError&) {
            EXPECT_TRUE(c.parts.empty()) << c.text;
        }
    }
}

TEST_F(HeaderTest, KeysFromTagsAndWhatIsLeftForComments) {
    // Names and values are paired by position, so an entry added to one list needs its partner in
    // the other. The entries "latitude" and "LATITUDE " test that tags match exactly, in case and
    // in trailing blanks: they must not override the real LATITUDE.
    const Value names = tags({"INVESTIGATOR",
                              "AFFILIATION",
                              "CONTACT",
                              "EXPERIMENT",
                              "CRUISE-ID",
                              "STATION-ID",
                              "RAW_FILE_NAME",
                              "CAL_FILE_NAMES",
                              "TIME-STAMP",
                              "LATITUDE",
                              "LONGITUDE",
                              "CLOUD_PERCENT",
                              "WAVE_HEIGHT",
                              "WIND_SPEED",
                              "DOCUMENT",
                              "WAVELENGTH_UNITS",
                              "LU_UNITS",
                              "ED_UNITS",
                              "ES_UNITS",
                              "PROCESSING_LEVEL",
                              "FILE_CREATION_TIME",
                              "DEPTH_RESOLUTION",
                              "latitude",
                              "LATITUDE ",
                              ""});
    const Value values = tags({"Missing",
                               "Lab",
                               "a@b",
                               "North Sea Survey",
                               "C1",
                               "S2",
                               "raw.raw",
                               "x.cal",
                               "Wed Jun 20 14:22:05 2007",
                               "45 30 S",
                               "12.25 E",
                               "10",
                               "1.5",
                               "3",
                               "doc.txt",
                               "nm",
                               "uW",
                               "uW",
                               "uW",
                               "2",
                               "old",
                               "10 m",
                               "1 N",
                               "2 N",
                               "kept"});
    const auto r = kelvara::set_seabass_headers(names, values, "2s", fixedClock);
    EXPECT_EQ(r.seabassHdrC,
              (std::vector<std::string>{
                  "/investigators",  "/affiliations",   "/contact",        "/experiment",
                  "/cruise",         "/station",        "/data_file_name", "/calibration_files",
                  "/data_type",      "/data_status",    "/start_date",     "/end_date",
                  "/start_time",     "/end_time",       "/north_latitude", "/south_latitude",
                  "/east_longitude", "/west_longitude", "/cloud_percent",  "/secchi_depth",
                  "/water_depth",    "/wave_height",    "/wind_speed",     "/documents"}));
    // Runs parallel to the key list above. "45 30 S" is degrees and minutes, 45 + 30/60 = 45.5,
    // negative for south, and fills both the north and the south key; "12.25 E" does the same for
    // east and west. The start comes from the time stamp and the end from the globals. Secchi and
    // water depth have no tag here and stay empty.
    EXPECT_EQ(r.seabassDatC, (std::vector<std::string>{"Missing",
                                                       "Lab",
                                                       "a@b",
                                                       "North Sea Survey",
                                                       "C1",
                                                       "S2",
                                                       "raw.raw",
                                                       "x.cal",
                                                       "cast",
                                                       "preliminary",
                                                       "20070620",
                                                       "20070621",
                                                       "14:22:05[GMT]",
                                                       "01:02:03[GMT]",
                                                       "-45.5[DEG]",
                                                       "-45.5[DEG]",
                                                       "12.25[DEG]",
                                                       "12.25[DEG]",
                                                       "10",
                                                       "",
                                                       "",
                                                       "1.5",
                                                       "3",
                                                       "doc.txt"}));
    // Used tags are blanked, not removed, so positions still match the names. The first 19 go this
    // way, including the four unit tags, which feed no key. The processing level and creation time
    // are replaced by the arguments' values, and the rest passes through unchanged.
    std::vector<std::string> left(19, "");
    left.insert(left.end(), {"2s", "07-Mar-2008 14:05:09", "10 m", "1 N", "2 N", "kept"});
    EXPECT_EQ(kelvara::testing::texts(r.tagDatC), left);
    // Slot 19 is PROCESSING_LEVEL, which the result holds as "2s"; the blanking and replacing must
    // happen on a copy.
    EXPECT_EQ(kelvara::testing::texts(values)[19], "2") << "the caller's list is not changed";
}

// One set of tags and the value expected at a single position of the key list, for instance 10 for
// the start date and 14 to 17 for the four latitude and longitude limits.
struct KeyCase {
    std::vector<std::string> names, values;
    std::size_t key;  // position from 0
    std::string expected;
};

TEST_F(HeaderTest, SingleKeyRules) {
    platform::runtime::CapturePrint quiet;
    // Only the exact word "Missing" marks an absent position and gives "NA"; lower-case "missing"
    // is taken as a coordinate that cannot be read and gives -999[DEG]. A missing document falls
    // back to readme.txt, a missing time stamp leaves start date and time empty, and of two equal
    // tags the later one wins.
    const std::vector<KeyCase> cases = {
        {{"LATITUDE"}, {"Missing"}, 15, "NA"},
        {{"LATITUDE"}, {"missing"}, 14, "-999[DEG]"},
        {{"LONGITUDE"}, {"Missing"}, 17, "NA"},
        {{"DOCUMENT"}, {"Missing"}, 23, "readme.txt"},
        {{}, {}, 23, "readme.txt"},
        {{"TIME-STAMP"}, {"Missing"}, 10, ""},
        {{"TIME-STAMP"}, {"Missing"}, 12, ""},
        {{"TIME-STAMP"}, {"Tue Jun  5 09:08:07 2007"}, 10, "20070605"},
        {{}, {}, 10, ""},
        {{"CRUISE-ID", "CRUISE-ID"}, {"first", "second"}, 4, "second"},
    };
    for (const KeyCase& c : cases) {
        const auto r =
            kelvara::set_seabass_headers(tags(c.names), tags(c.values), "2s", fixedClock);
        // at() turns a key list that is too short into an exception instead of a read past its
        // end.
        EXPECT_EQ(r.seabassDatC.at(c.key), c.expected) << c.names.size() << " " << c.key;
    }
}

TEST_F(HeaderTest, ValueListShorterThanAReadTagIsAnIndexError) {
    // CONTACT is the second name but there is only one value, so reading its value has to fail.
    EXPECT_THROW(kelvara::set_seabass_headers(tags({"A", "CONTACT"}), tags({"x"}), "2s"),
                 platform::runtime::RuntimeError);
    // Tags that are only replaced lengthen the list instead.
    const auto r = kelvara::set_seabass_headers(tags({"A", "FILE_CREATION_TIME"}), tags({"x"}),
                                                "2s", fixedClock);
    // The creation time is written without reading the old value, so the list grows from one entry
    // to two and "x" keeps its place.
    EXPECT_EQ(kelvara::testing::texts(r.tagDatC),
              (std::vector<std::string>{"x", "07-Mar-2008 14:05:09"}));
}

TEST_F(HeaderTest, SeabassHeaderWholeBlock) {
    // Shows that the zone is appended to whatever the global holds: the block below expects
    // /end_time=NA[GMT].
    platform::runtime::setGlobal("SBASS_END_TIME", Value("NA"));
    // Besides ordinary tags this holds a value without a name and a name without a value, which
    // the comment section treats differently.
    const Value names = tags({"EXPERIMENT", "LATITUDE", "TIME-STAMP", "NOTE", "", "EMPTY",
                              "PROCESSING_LEVEL", "FILE_CREATION_TIME"});
    const Value values = tags({"North Sea\tSurvey ", "45 30 S", "Wed Jun 20 14:22:05 2007",
                               "100% \\n done", "nameless", "", "2", "x"});
    std::ostringstream out;
    kelvara::seabass_write_header(out, names, values, "date,time,Lu412.50", "yyyymmdd,hh:mm:ss,uW",
                                  Value(0), "2s", std::nullopt, fixedClock);
    // In key values each blank or tab becomes an underscore, even the trailing one, and an empty
    // value prints as NA. Comments keep their text as it is, so the percent sign and the backslash
    // in NOTE must not be taken as formatting. The nameless value still gets a line, while EMPTY
    // gets none, just like the tags blanked because a key used them.
    EXPECT_EQ(out.str(),
              "/begin_header\n"
              "/investigators=NA\n/affiliations=NA\n/contact=NA\n"
              "/experiment=North_Sea_Survey_\n/cruise=NA\n/station=NA\n/data_file_name=NA\n"
              "/calibration_files=NA\n/data_type=cast\n/data_status=preliminary\n"
              "/start_date=20070620\n/end_date=20070621\n/start_time=14:22:05[GMT]\n"
              "/end_time=NA[GMT]\n/north_latitude=-45.5[DEG]\n/south_latitude=-45.5[DEG]\n"
              "/east_longitude=NA\n/west_longitude=NA\n/cloud_percent=NA\n/secchi_depth=NA\n"
              "/water_depth=NA\n/wave_height=NA\n/wind_speed=NA\n/documents=readme.txt\n"
              "!\n"
              "!NOTE : 100% \\n done\n"
              "! : nameless\n"
              "!PROCESSING_LEVEL : 2s\n"
              "!FILE_CREATION_TIME : 07-Mar-2008 14:05:09\n"
              "!\n"
              "/missing=-999\n/delimiter=comma\n/fields=date,time,Lu412.50\n"
              "/units=yyyymmdd,hh:mm:ss,uW\n/end_header\n");
}

TEST_F(HeaderTest, SeabassLegendOnlyForFlagOne) {
    // Only a single 1 switches the legend on; other numbers and an empty flag leave it off.
    for (const Value& flag : {Value(0), Value(2), Value(-1), Value(), Value(1)}) {
        std::ostringstream out;
        kelvara::seabass_write_header(out, tags({}), tags({}), "", "", flag, "4", std::nullopt,
                                      fixedClock);
        const std::string s = out.str();
        std::size_t lone = 0;
        // The search resumes one character on, not after the whole match, because the line end
        // closing one "!" line also opens the next: "\n!\n!\n" counts as two.
        for (std::size_t p = s.find("\n!\n"); p != std::string::npos; p = s.find("\n!\n", p + 1))
            ++lone;
        // The size is tested first, so the empty flag is never asked for an element.
        const bool legend = flag.numel() == 1 && flag.number(0) == 1;
        // With no tags, two bare "!" lines enclose an empty comment section; the legend adds one
        // more.
        EXPECT_EQ(lone, legend ? 3u : 2u);
        EXPECT_EQ(s.find("!Kl = diffuse attenuation coefficient of Lu\n") != std::string::npos,
                  legend);
        EXPECT_NE(s.find("!\n/missing=-999\n/delimiter=comma\n/fields=\n/units=\n/end_header\n"),
                  std::string::npos);
        if (legend) {
            EXPECT_NE(s.find("!Lwn = normalized water leaving radiance\n!\n/missing"),
                      std::string::npos);
        }
    }
}

// The units of the level files as the archive spells them: a calibration file's quoted units,
// the chain's own "m/sec", other cases, an empty unit; a unit the archive has no other spelling
// for stays as it is.
TEST_F(HeaderTest, SeabassUnitsInTheArchivesSpelling) {
    // Quotes and outer blanks are stripped and case is ignored before the spelling is looked up,
    // so "''" ends up as empty and becomes none, and "MMHO/CM" becomes mmho/cm.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"m/sec", "m/s"},
        {"'m/sec'", "m/s"},
        {"'C'", "degreesC"},
        {"degC", "degreesC"},
        {"'uW/cm^2/nm'", "uW/cm^2/nm"},
        {"uw/cm^2/nm/sr", "uW/cm^2/nm/sr"},
        {"'mS/cm'", "mmho/cm"},
        {"MMHO/CM", "mmho/cm"},
        {"psu", "PSU"},
        {"'degrees'", "degrees"},
        {"DBAR", "dbar"},
        {" m ", "m"},
        {"", "none"},
        {"''", "none"},
        {"None", "none"},
        {"1/m", "1/m"},
        {"uE", "uE"},
    };
    for (const auto& [unit, spelled] : cases)
        EXPECT_EQ(kelvara::seabassUnit(unit), spelled) << unit;

    std::ostringstream out;
    // The units belong to the fields by position. The two commas in a row are the empty unit of x,
    // which must come out as none; skipping it would shift the last unit onto the wrong field.
    kelvara::seabass_write_header(out, tags({}), tags({}), "date,time,depth,Wt,pvel,x,Lu412.00",
                                  "yyyymmdd,hh:mm:ss,m,'C',m/sec,,'uW/cm^2/nm/sr'", Value(0), "2s",
                                  std::nullopt, fixedClock);
    EXPECT_NE(out.str().find("\n/fields=date,time,depth,Wt,pvel,x,Lu412.00\n"
                             "/units=yyyymmdd,hh:mm:ss,m,degreesC,m/s,none,uW/cm^2/nm/sr\n"
                             "/end_header\n"),
              std::string::npos)
        << out.str();
}

// A table without a depth column says where it was measured, after the metadata keys in their
// order; one with a depth column does not.
TEST_F(HeaderTest, SeabassMeasurementDepthOfATableWithoutDepths) {
    // A depth of 0.0 is still a given depth and has to be printed. Only the empty optional leaves
    // the key out.
    for (const std::optional<double> depth :
         {std::optional<double>(0.35), std::optional(0.0), std::optional<double>()}) {
        std::ostringstream out;
        kelvara::seabass_write_header(out, tags({}), tags({}), "date,time,Es412.00",
                                      "yyyymmdd,hh:mm:ss,uW/cm^2/nm", Value(0), "2s", depth,
                                      fixedClock);
        // Two different questions are asked here: !depth tests whether there is a depth at all,
        // and *depth, reached only if there is one, tests whether it is non-zero and so picks
        // "0.35" or "0".
        const std::string around =
            !depth ? "/water_depth=NA\n/wave_height=NA\n/wind_speed=NA\n/documents=readme.txt\n!\n"
                   : "/water_depth=NA\n/wave_height=NA\n/wind_speed=NA\n/documents=readme.txt\n"
                     "/measurement_depth=" +
                         std::string(*depth ? "0.35" : "0") + "\n!\n";
        EXPECT_NE(out.str().find(around), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("/measurement_depth") == std::string::npos, !depth);
    }
}

TEST_F(HeaderTest, AsciiHeaderWholeBlock) {
    // PROCESSING_LEVEL appears twice with different values, and once in lower case, to show which
    // of them are replaced.
    const Value names = tags({"PROCESSING_LEVEL", "FILE_CREATION_TIME", "processing_level", "",
                              "PCT", "EMPTY", "PROCESSING_LEVEL"});
    const Value values = tags({"2", "old", "2", "nameless", "5%s \\t", "", "3"});
    std::ostringstream out;
    kelvara::ascii_write_header(out, names, values, "date\tdoy", "yyyymmdd\tDDD", "0\t0", Value(),
                                "L2s", fixedClock);
    // Both exact PROCESSING_LEVEL tags take the new level, while the lower-case one keeps its 2.
    // Unlike the SeaBASS block, this form drops the nameless value and keeps EMPTY with nothing
    // after the colon. Values are again copied literally, "5%s \\t" included. A blank line parts
    // the tags from the three column lines.
    EXPECT_EQ(out.str(),
              "PROCESSING_LEVEL : L2s\nFILE_CREATION_TIME : 07-Mar-2008 14:05:09\n"
              "processing_level : 2\nPCT : 5%s \\t\nEMPTY : \nPROCESSING_LEVEL : L2s\n"
              "\ndate\tdoy\nyyyymmdd\tDDD\n0\t0\n");
    std::ostringstream bare;
    kelvara::ascii_write_header(bare, tags({}), tags({}), "", "", "", Value(0), "L3a");
    // Without tags the separating blank line and the three column lines remain, each empty, which
    // makes four line ends.
    EXPECT_EQ(bare.str(), "\n\n\n\n");
}

TEST_F(HeaderTest, LocalEntriesCheckTheirCounts) {
    struct EntryCase {
        const char* name;
        std::size_t inputs;
        std::string message;
    };
    const std::string head = "Run-time Error: File: seabass_write_header Line: ";
    const std::string tail =
        " Column: 1 The function \"seabass_write_header\" was called with "
        "more than the declared number of inputs (";
    // Each case passes one input more than the function declares: three against two, and two
    // against one. The number closing the message is the declared count, not the count passed.
    for (const EntryCase& c : {EntryCase{"set_seabass_headers", 3, head + "87" + tail + "2)."},
                               EntryCase{"parse_time_stamp", 2, head + "263" + tail + "1)."}}) {
        // The assertion ends the test on a failed lookup, before the pointer is dereferenced
        // below.
        const auto* ep = platform::runtime::findLocalFunction("seabass_write_header", c.name);
        ASSERT_NE(ep, nullptr) << c.name;
        try {
            platform::runtime::callChecked(*ep, 1, std::vector<Value>(c.inputs, Value("x")));
            // Records the failure without leaving the test, so the other function is still
            // checked.
            ADD_FAILURE() << c.name;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
