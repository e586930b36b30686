// The instrument-context model without a window: name and type rules, building entries from
// definition lines and from a stored context, the ".cfs" text and its round trip through the
// context reader, the context list, gathering files and packages, and the list operations.
#include <gtest/gtest.h>

#include <cmath>

#include "configurationfile_test_support.h"
#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "platform/runtime/print.h"

namespace kelvara::context_test {
namespace {

using namespace context;
namespace rt = platform::runtime;
using Lines = std::vector<std::pair<std::string, std::string>>;

// Tags and identifiers of a definition, as the readers give them.
std::pair<std::vector<std::string>, std::vector<std::string>> split(const Lines& lines) {
    // The two vectors run in parallel: element i of the first is the tag of line i and element i
    // of the second its identifier. Repeated tags are kept, since a sensor has one line per head.
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const auto& [t, id] : lines) {
        out.first.push_back(t);
        out.second.push_back(id);
    }
    return out;
}

// Builds entries for added files, capturing the console.
struct Added {
    CalibrationModel model;
    std::string console;
};
// The model is taken by value and handed back changed, so a caller can still compare the result
// with the model it passed in. Type, ID and names run in parallel, one element per file in the
// order given.
Added addFiles(CalibrationModel model, const std::vector<std::pair<std::string, Lines>>& files) {
    std::vector<std::vector<std::string>> Type, ID;
    std::vector<std::string> names;
    for (const auto& [name, lines] : files) {
        auto [t, id] = split(lines);
        Type.push_back(t);
        ID.push_back(id);
        names.push_back(name);
    }
    std::string console;
    // The sink writes into the local string through a reference, so the old sink has to be back in
    // place before this function returns.
    auto old = rt::setPrintSink([&](std::string_view s) { console += s; });
    // The empty table means there is no stored context, so settings and distances come from the
    // file names and sensor kinds. The round trip test below makes the opposite call, with a
    // stored table and no names.
    localInitializeCalibrationFile(model, Type, ID, ContextTable{}, names);
    rt::setPrintSink(old);
    return {model, console};
}

// The four settings are instrument type, immersion, measurement mode and frame type. Letter case
// does not matter here: hpe0233a.cal gets the same treatment as an upper-case name would, unlike
// the default distances tested further down.
TEST(ContextNameRules, SettingsFollowTheFirstLettersOfTheName) {
    struct Case {
        const char* name;
        InstrumentSettings expected;
    };
    // The table pairs names that differ in few letters. HPE and PED differ in the frame type
    // alone, HPE and HSE in the first three settings. QNTBB2F1 and QNTBB2X share six letters but
    // get different settings, so the rule for them must read further. HP is too short for a
    // three-letter prefix and falls to the same settings as an unknown name.
    const Case cases[] = {
        {"hpe0233a.cal", {"Profiler", "Water", "FreeFall", "ShutterLight"}},
        {"PED0233A.cal", {"Profiler", "Water", "FreeFall", "ShutterDark"}},
        {"HPL0234.cal", {"Profiler", "Water", "FreeFall", "ShutterLight"}},
        {"PLD0234.cal", {"Profiler", "Water", "FreeFall", "ShutterDark"}},
        {"HSE0111.cal", {"Reference", "Air", "Surface", "ShutterLight"}},
        {"HED0111.cal", {"Reference", "Air", "Surface", "ShutterDark"}},
        {"MPR0042.cal", {"Profiler", "Water", "FreeFall", "Anc"}},
        {"qntfl3_12.tdf", {"ECO Series IOP", "Not Required", "FreeFall", "Not Required"}},
        {"QNTBB2F1.tdf", {"ECO Series IOP", "Not Required", "FreeFall", "Not Required"}},
        {"QNTBB2X.tdf", {"Profiler", "Water", "FreeFall", "LightAncCombined"}},
        {"GPS.tdf", {"Profiler", "Water", "FreeFall", "LightAncCombined"}},
        {"HP", {"Profiler", "Water", "FreeFall", "LightAncCombined"}},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsForName(c.name), c.expected) << c.name;
}

TEST(ContextNameRules, InstrumentTypesOfferTheirListsAndDefaults) {
    // Instrument types are numbered from one, and so are the defaults checked below, which are
    // positions in these lists. For type 2, HPE0233.cal has immersion 2, which is Water, and
    // HSE0111.cal has 1, which is Air.
    EXPECT_EQ(dependentLists(2).immersionCoefficients, (std::vector<std::string>{"Air", "Water"}));
    EXPECT_EQ(dependentLists(6).measurementModes,
              (std::vector<std::string>{"FreeFall", "Surface"}));
    EXPECT_EQ(dependentLists(3).frameTypes, (std::vector<std::string>{"LightAncCombined"}));
    // Type 7 has no frame types to offer, so code that takes a position in this list must allow
    // for an empty one.
    EXPECT_TRUE(dependentLists(7).frameTypes.empty());
    struct Case {
        std::size_t type;
        const char* name;
        std::size_t imm, mode, frame;
        // A null pointer stands for no surface global. In this table type 1 sets refresh even
        // where there is no such global, as for MPR0042.cal, so the two fields have to be checked
        // separately.
        const char* surfaceGlobal;
        bool refresh;
    };
    const Case cases[] = {
        {1, "hpl0234.cal", 1, 1, 1, "ProfilerLuSurfaceHyper", true},
        {1, "PED0233.cal", 1, 1, 2, "ProfilerEdSurfaceHyper", true},
        {1, "MPR0042.cal", 1, 1, 3, nullptr, true},
        {1, "HSE0111.cal", 1, 1, 4, nullptr, true},
        {2, "HPE0233.cal", 2, 1, 1, "SurfaceEuSurfaceHyper", true},
        {2, "HSE0111.cal", 1, 1, 1, nullptr, false},
        {2, "MPR0042.cal", 2, 1, 3, nullptr, false},
        {2, "XYZ.cal", 1, 1, 4, nullptr, false},
        {3, "HPE0233.cal", 1, 1, 1, nullptr, false},
        {4, "HPE0233.cal", 1, 1, 4, nullptr, false},
        {5, "GPS.tdf", 1, 1, 1, nullptr, false},
        {6, "QNTFL3.tdf", 1, 1, 1, nullptr, false},
    };
    for (const auto& c : cases) {
        const TypeDefaults d = typeDefaults(c.type, c.name);
        EXPECT_EQ(std::vector<std::size_t>({d.immersion, d.mode, d.frame}),
                  std::vector<std::size_t>({c.imm, c.mode, c.frame}))
            << c.type << " " << c.name;
        // Both pointers are turned into strings first: comparing them directly would compare
        // addresses, and building a string from a null pointer is undefined. A null therefore
        // compares as an empty text.
        EXPECT_EQ(d.surfaceGlobal ? std::string(d.surfaceGlobal) : "",
                  c.surfaceGlobal ? std::string(c.surfaceGlobal) : "")
            << c.type << " " << c.name;
        EXPECT_EQ(d.refreshSensor, c.refresh) << c.type << " " << c.name;
    }
}

using ContextModelBuild = ScratchFolder;

TEST_F(ContextModelBuild, DefaultDistancesGoByTheNameAsWrittenAndTheSensorKind) {
    struct Case {
        const char* name;
        const char* sensor;
        double surface, pressure;
    };
    // Name and sensor kind have to match together. HPE0233.cal with ED gets a pressure distance of
    // 0.786, but the same name with LU gets 0, and so does hpe0233.cal with ED, because letter
    // case counts for distances.
    const Case cases[] = {
        {"HPE0233.cal", "ED", 0.0, 0.786}, {"PED0233.cal", "EU", 0.2, 0.47},
        {"HPL0234.cal", "LU", 0.316, 0.0}, {"PLD0234.cal", "LS", 0.2, 0.0},
        {"hpe0233.cal", "ED", 0.0, 0.0},   {"HPE0233.cal", "LU", 0.0, 0.0},
        {"HSE0111.cal", "ES", 0.0, 0.0},   {"QNTFL3.tdf", "ECO SERIES IOP", 0.0, 0.0},
    };
    for (const auto& c : cases) {
        // The model holds one file with one sensor and no distances, so whatever is read back
        // below was set by the call. In a sensor entry the surface distance comes before the
        // pressure distance.
        CalibrationModel m{{c.name, "", "", "", "", "", {{c.sensor, {}, {}, {}}}}};
        m = localConfigureSensorDimensions(c.sensor, ContextTable{}, 1, 1, m, 0);
        EXPECT_EQ(m[0].sensor[0].surfaceDistance, c.surface) << c.name << " " << c.sensor;
        EXPECT_EQ(m[0].sensor[0].pressureDistance, c.pressure) << c.name << " " << c.sensor;
    }
}

TEST_F(ContextModelBuild, StoredDistanceRowsAreFoundByFileThenBySensor) {
    ContextTable t;
    // Spreads one line over the seven columns of the table, so each call has to give seven fields.
    // The columns stay equally long, and a row is one index across all of them.
    auto row = [&](std::vector<std::string> f) {
        for (std::size_t c = 0; c < 7; ++c) t.columns[c].push_back(f[c]);
    };
    row({"CalFileName", "A.cal", "Profiler", "Water", "FreeFall", "Anc", "TAG"});
    row({"CalFileName", "B.cal", "Profiler", "Water", "FreeFall", "Anc", "TAG"});
    row({"DISTANCE", "A.cal", "Pressure", "XX", "1", "1", "0.47"});
    row({"DISTANCE", "A.cal", "Surface", "XX", "1", "1", "0.25"});
    // The distance rows name B.calx while the entry is B.cal, and they are still expected to be
    // found, so the file names are not compared for equality. Having two rows of each kind, this
    // file needs the sensor name to choose between them.
    row({"DISTANCE", "B.calx", "Pressure", "LU", "1", "1", "1.5"});
    row({"DISTANCE", "B.calx", "Surface", "LU", "1", "1", "2.5"});
    row({"DISTANCE", "B.calx", "Pressure", "ED", "1", "1", "3.5"});
    row({"DISTANCE", "B.calx", "Surface", "ED", "1", "1", "none"});
    CalibrationModel m{{"A.cal", "", "", "", "", "", {{"ED", {}, {}, {}}}},
                       {"B.cal", "", "", "", "", "", {{"LU", {}, {}, {}}, {"ED", {}, {}, {}}}}};
    // The fourth argument is the sensor's position counted from one. With the third held at 1, a
    // last argument of 0 reaches m[0] and 1 reaches m[1].
    m = localConfigureSensorDimensions("ED", t, 1, 1, m, 0);
    m = localConfigureSensorDimensions("LU", t, 1, 1, m, 1);
    m = localConfigureSensorDimensions("ED", t, 1, 2, m, 1);
    // One row of each kind serves whatever sensor it names.
    EXPECT_EQ(m[0].sensor[0].pressureDistance, 0.47);
    EXPECT_EQ(m[0].sensor[0].surfaceDistance, 0.25);
    EXPECT_EQ(m[1].sensor[0].pressureDistance, 1.5);
    EXPECT_EQ(m[1].sensor[0].surfaceDistance, 2.5);
    EXPECT_EQ(m[1].sensor[1].pressureDistance, 3.5);
    // The stored text "none" is not a number, so the distance is left without a value instead of
    // becoming zero. Such an entry cannot be written to a context file, as the unwritableField
    // test shows.
    EXPECT_FALSE(m[1].sensor[1].surfaceDistance.has_value());
}

TEST_F(ContextModelBuild, AddedFilesGetSensorsHeadsFrameTagsAndConsoleLines) {
    // The sensor lines are deliberately out of order, and two of the three ES lines hold a form of
    // "none" in different letter case. The other files cover a definition without optical sensors,
    // a QNTFL3 name and a missing serial number.
    const Added a = addFiles({}, {{"hpe0233a.cal",
                                   {{"INSTRUMENT", "SATHPE"},
                                    {"SN", "0233"},
                                    {"ES", "NONE"},
                                    {"ES", "401"},
                                    {"ES", "none_x"},
                                    {"EV", "1"},
                                    {"LS", "2"},
                                    {"LU", "3"},
                                    {"ED", "4"}}},
                                  {"GPS.tdf", {{"VLF_INSTRUMENT", "$GPRMC"}, {"SN", "7"}}},
                                  {"QNTFL3x.tdf", {{"VLF_INSTRUMENT", "QNTFL3"}, {"SN", "99"}}},
                                  {"MPR0042.cal", {{"INSTRUMENT", "SATMPR"}, {"PRES", "1"}}}});
    ASSERT_EQ(a.model.size(), 4u);
    const CalibrationEntry& hpe = a.model[0];
    // The frame tag is the instrument identifier followed by the serial number, SATHPE + 0233. The
    // VLF_INSTRUMENT line works the same way for GPS.tdf, and without an SN line the identifier
    // stands alone, as for MPR0042.cal.
    EXPECT_EQ(hpe.frameTag, "SATHPE0233");
    EXPECT_EQ(hpe.instrumentType, "Profiler");
    EXPECT_EQ(hpe.frameType, "ShutterLight");
    std::vector<std::string> order;
    for (const auto& s : hpe.sensor) order.push_back(s.name);
    // Sensors come in a fixed order, not in that of the lines, which had ES, EV, LS, LU, ED. Of
    // the ES heads 401 alone is kept: NONE and none_x are dropped.
    EXPECT_EQ(order, (std::vector<std::string>{"LU", "ED", "ES", "LS", "EV"}));
    EXPECT_EQ(hpe.sensor[2].heads, (std::vector<std::string>{"401"}));
    // Letter case of the name counts for default distances.
    EXPECT_EQ(hpe.sensor[1].pressureDistance, 0.0);

    const SensorEntry gps{"GPS", {"None"}, 0.0, 0.0};
    EXPECT_EQ(a.model[1].sensor, std::vector<SensorEntry>{gps});
    EXPECT_EQ(a.model[1].frameTag, "$GPRMC7");
    EXPECT_EQ(a.model[1].instrumentType, "Profiler");
    EXPECT_EQ(a.model[2].sensor.front().name, "ECO SERIES IOP");
    EXPECT_EQ(a.model[2].instrumentType, "ECO Series IOP");
    const SensorEntry anc{"ANC", {"None"}, 0.0, 0.0};
    // The PRES line does not become a sensor of its own. The file gets a single ANC sensor with
    // the head None, so that it still has an entry to carry distances.
    EXPECT_EQ(a.model[3].sensor, std::vector<SensorEntry>{anc});
    EXPECT_EQ(a.model[3].frameTag, "SATMPR");
    EXPECT_EQ(a.console,
              "Calfile = hpe0233a.cal\r\nCalfile = GPS.tdf\r\nCalfile = QNTFL3x.tdf\r\n"
              "Calfile = MPR0042.cal\r\n");
}

TEST_F(ContextModelBuild, AnEuSensorTurnsTheFilesOfTheSameAdditionToSurfaceUse) {
    const Lines lu{{"INSTRUMENT", "SATHPL"}, {"SN", "1"}, {"LU", "400"}};
    const Lines eu{{"INSTRUMENT", "SATHPE"}, {"SN", "2"}, {"EU", "400"}};
    // Alone the radiance file stays a profiler.
    const Added alone = addFiles({}, {{"HPL0001.cal", lu}});
    EXPECT_EQ(alone.model[0].instrumentType, "Profiler");
    EXPECT_EQ(alone.model[0].sensor[0].surfaceDistance, 0.316);

    // The EU file comes second and still changes the file before it, so the decision depends on
    // the whole addition and not on the files seen so far. The surface distance of the radiance
    // file drops from 0.316 to 0.2 along with its settings.
    const Added both = addFiles({}, {{"HPL0001.cal", lu}, {"XEU0002.cal", eu}});
    EXPECT_EQ(both.model[0].instrumentType, "Reference");
    EXPECT_EQ(both.model[0].measurementMode, "Surface");
    EXPECT_EQ(both.model[0].frameType, "ShutterLight");
    EXPECT_EQ(both.model[0].sensor[0].surfaceDistance, 0.2);
    EXPECT_EQ(both.model[0].sensor[0].pressureDistance, 0.0);
    EXPECT_EQ(both.model[1].instrumentType, "Profiler");  // no surface rule for its name

    // Entries of an earlier addition keep their values.
    const Added later = addFiles(alone.model, {{"XEU0002.cal", eu}});
    EXPECT_EQ(later.model[0], alone.model[0]);
    EXPECT_EQ(later.model.size(), 2u);
}

// ---- the context file
// ----------------------------------------------------------------------------

TEST(ContextFileText, IsByteExactWithTabsAndLineFeeds) {
    EXPECT_EQ(configurationFileText("On Deck", "sea water", {}),
              "PressureTare\tOn Deck\nWaterMedium\tsea water\n");
    const CalibrationModel one{hyperEdEntry()};
    // The text is compared whole, so tabs, line feeds and number format all count. The pressure
    // row comes before the surface row, the reverse of the order in the sensor entry, and a zero
    // distance is written as a plain 0.
    EXPECT_EQ(configurationFileText("In Water", "fresh water", one),
              "PressureTare\tIn Water\n"
              "WaterMedium\tfresh water\n"
              "CalFileName\tHPE0233.cal\tProfiler\tWater\tFreeFall\tShutterLight\tSATHPE0233\n"
              "Head\tHPE0233.cal\tED\t1\t1\t400.1\tDY\n"
              "Head\tHPE0233.cal\tED\t1\t1\t402.5\tDY\n"
              "DISTANCE\tHPE0233.cal\tPressure\tED\t1\t1\t0.786\n"
              "DISTANCE\tHPE0233.cal\tSurface\tED\t1\t1\t0\n");
}

TEST(ContextFileText, OrdersRowsByFileSensorAndHead) {
    CalibrationModel m;
    for (const char* f : {"A.cal", "B.cal"}) {
        CalibrationEntry e{f, "Profiler", "Water", "FreeFall", "Anc", "T", {}};
        for (const char* s : {"LU", "ED"})
            e.sensor.push_back(
                {s, {std::string(s) + "1", std::string(s) + "2", std::string(s) + "3"}, 0.5, 1.5});
        m.push_back(e);
    }
    // A file without sensors adds its CalFileName row but no Head or DISTANCE rows.
    m.push_back({"C.tdf", "GPS", "Not Required", "Not Required", "Not Required", "G", {}});
    std::istringstream in(configurationFileText("In Water", "sea water", m));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Two header lines, three file rows, 2 files * 2 sensors * 3 heads = 12 head rows, and 2 * 2 *
    // 2 = 8 distance rows. Heads therefore fill indices 5 to 16 and distances 17 to 24, with all
    // heads written before the first distance.
    ASSERT_EQ(lines.size(), 2u + 3 + 12 + 8);
    EXPECT_EQ(lines[4].substr(0, 17), "CalFileName\tC.tdf");
    EXPECT_EQ(lines[5], "Head\tA.cal\tLU\t1\t1\tLU1\tDY");
    EXPECT_EQ(lines[10], "Head\tA.cal\tED\t1\t1\tED3\tDY");
    EXPECT_EQ(lines[16], "Head\tB.cal\tED\t1\t1\tED3\tDY");
    EXPECT_EQ(lines[17], "DISTANCE\tA.cal\tPressure\tLU\t1\t1\t1.5");
    EXPECT_EQ(lines[18], "DISTANCE\tA.cal\tSurface\tLU\t1\t1\t0.5");
    EXPECT_EQ(lines[24], "DISTANCE\tB.cal\tSurface\tED\t1\t1\t0.5");
}

TEST(ContextFileText, AModelTheReaderWouldNotGetBackIsNamed) {
    const CalibrationEntry good{
        "A.cal", "Profiler", "Water", "FreeFall", "Anc", "T", {{"ED", {"1"}, 0.0, 0.0}}};
    // An empty result means the model can be written; otherwise the text names the file and the
    // field.
    EXPECT_EQ(unwritableField({good}), "");
    struct Case {
        const char* what;
        CalibrationEntry entry;
        const char* message;
    };
    // Applies one change to a copy of the good entry, so each case below has a single cause for
    // its message.
    auto with = [&](auto change) {
        CalibrationEntry e = good;
        change(e);
        return e;
    };
    const Case cases[] = {
        {"frame tag", with([](auto& e) { e.frameTag.clear(); }), "A.cal: frameTag is empty"},
        {"type", with([](auto& e) { e.instrumentType.clear(); }), "A.cal: instrumentType is empty"},
        {"tab", with([](auto& e) { e.frameType = "a\tb"; }),
         "A.cal: frameType holds a TAB or line break"},
        {"head", with([](auto& e) { e.sensor[0].heads = {""}; }),
         "A.cal: a head of sensor ED is empty or holds a TAB or line break"},
        {"distance", with([](auto& e) { e.sensor[0].surfaceDistance.reset(); }),
         "A.cal: surfaceDistance of sensor ED is empty"},
        // A context read from an older file or built in code can hold what the box refuses.
        {"infinite", with([](auto& e) { e.sensor[0].pressureDistance = HUGE_VAL; }),
         "A.cal: pressureDistance of sensor ED is Inf, not a finite number of metres"},
        {"minus infinite", with([](auto& e) { e.sensor[0].surfaceDistance = -HUGE_VAL; }),
         "A.cal: surfaceDistance of sensor ED is -Inf, not a finite number of metres"},
        {"negative", with([](auto& e) { e.sensor[0].surfaceDistance = -0.2; }), ""},
    };
    // The good entry stands first, so the check has to go past it to find the problem. A negative
    // distance is accepted and gives an empty message.
    for (const auto& c : cases) EXPECT_EQ(unwritableField({good, c.entry}), c.message) << c.what;
}

using ContextRoundTrip = ScratchFolder;

TEST_F(ContextRoundTrip, TheContextReaderGivesBackTheSameModel) {
    const std::vector<std::pair<std::string, Lines>> files{
        {"HPE0233.cal", kHyperEdLines},
        {"HSE0111.cal", {{"INSTRUMENT", "SATHSE"}, {"SN", "0111"}, {"ES", "400"}, {"ES", "NONE"}}},
        {"MPR0042.cal", {{"INSTRUMENT", "SATMPR"}, {"SN", "42"}, {"PRES", "1"}}},
        {"GPS.tdf", {{"VLF_INSTRUMENT", "$GPRMC"}, {"SN", "1"}}}};
    CalibrationModel model = addFiles({}, files).model;
    // These two values differ from what the name rules would give, 0 and Surface. They can come
    // back just by way of the context file, which shows that the stored values win over the
    // defaults.
    model[0].sensor[0].surfaceDistance = 0.125;
    model[1].measurementMode = "Logger";
    // The definition files go into the same folder as the context, because the folder and the name
    // of the context file are all that the reader is given.
    for (const auto& [name, lines] : files) writeText(dir / name, definitionText(lines));
    writeText(dir / "ctx.cfs", configurationFileText("On Deck", "fresh water", model));

    const InstrumentContext read = read_qnt_calfiles(dir.string(), "ctx.cfs");
    ASSERT_EQ(read.error, 0);
    // The two header lines of the text come back through globals, not through the returned
    // structure.
    EXPECT_EQ(rt::getGlobal("PRESS_TARE").text(), "On Deck");
    EXPECT_EQ(rt::getGlobal("WATER_MEDIUM").text(), "fresh water");
    CalibrationModel back;
    // The model starts empty and is rebuilt from what the reader returned. The empty name list
    // leaves the stored table as the source of the file names, and the result must equal the model
    // that was written.
    localInitializeCalibrationFile(back, nestedTexts(read.SensorC), nestedTexts(read.ExtC),
                                   contextTableFrom(read.configC), {});
    EXPECT_EQ(back, model);
}

// ---- the context list ---------------------------------------------------------------------------

TEST(ContextNameList, OnlyAWholeNameConflictsAndTrailingBlanksDoNotCount) {
    // Padding blanks and a carriage return at the end of a list entry must not hide a conflict.
    // Letter case does count here, and a shorter name such as Alph does not match Alpha.
    const std::vector<std::string> list{"Alpha", "Beta  ", "Gamma\r"};
    struct Case {
        const char* name;
        bool held;
    };
    for (const Case c : {Case{"Alpha", true}, Case{"alpha", false}, Case{"Alph", false},
                         Case{"Beta", true}, Case{"Gamma", true}, Case{"", false}})
        EXPECT_EQ(listHoldsName(list, c.name), c.held) << c.name;
}

// ---- gathering
// -------------------------------------------------------------------------------------

using ContextGathering = ScratchFolder;

TEST_F(ContextGathering, CopiesLooseFilesUnpacksPackagesAndListsCalBeforeTdf) {
    const fs::path from = dir / "chosen", work = dir / "work";
    fs::create_directories(work);
    writeText(from / "HPE0233.cal", "a");
    writeText(from / "GPS.tdf", "b");
    writeText(from / "notes.txt", "c");
    // The package mixes a file in a sub-folder, a file of another kind, a plain entry and two
    // paths that lead outside. Its own extension is in upper case and must still be recognised.
    writePackage(from / "pack.QIP", {{"inner/HPL0234.CAL", "d"},
                                     {"inner/readme.txt", "e"},
                                     {"ECO.tdf", "f"},
                                     {"../escape.cal", "g"},
                                     {"/tmp/absolute.cal", "h"}});
    const auto problems = gatherFiles(
        from, {"HPE0233.cal", "GPS.tdf", "pack.QIP", "notes.txt", "../HPE0233.cal"}, work);
    // The entry inner/HPL0234.CAL lands directly in the work folder without its sub-folder and
    // keeps its letter case. ECO.tdf comes from the package and GPS.tdf from the loose files, yet
    // they are listed together after the cal files.
    EXPECT_EQ(listWorkFolder(work),
              (std::vector<std::string>{"HPE0233.cal", "HPL0234.CAL", "ECO.tdf", "GPS.tdf"}));
    EXPECT_EQ(readAll(work / "HPL0234.CAL"), "d");
    EXPECT_FALSE(fs::exists(dir / "escape.cal"));
    // A refused entry must not turn up under its bare name either, although inner/HPL0234.CAL was
    // stored that way.
    EXPECT_FALSE(fs::exists(work / "escape.cal"));
    EXPECT_FALSE(fs::exists(work / "absolute.cal"));
    const std::vector<std::string> expected{
        "pack.QIP: entry ../escape.cal refused (it would leave the work folder)",
        "pack.QIP: entry /tmp/absolute.cal refused (it would leave the work folder)",
        "notes.txt: not a calibration, telemetry-definition or package file",
        "../HPE0233.cal: not a plain file name"};
    // Problems follow the order of the chosen files and do not stop the rest from being gathered.
    // The loose notes.txt is reported, while readme.txt inside the package is passed over without
    // a message.
    EXPECT_EQ(problems, expected);
}

TEST_F(ContextGathering, AMissingFileOrBrokenPackageIsNamed) {
    writeText(dir / "broken.qip", "not a zip");
    // Neither file can be used, and each gets its own message: the missing one does not keep the
    // package from being tried.
    const auto problems = gatherFiles(dir, {"missing.cal", "broken.qip"}, dir / "none");
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "missing.cal: cannot be read");
    EXPECT_EQ(problems[1], "broken.qip: not a readable package");
}

TEST_F(ContextGathering, EmptyingTheWorkFolderKeepsSubFolders) {
    const fs::path work = makeWorkFolder(dir / "Temp");
    // The work folder lies directly under the given parent, which this test also uses for a
    // neighbouring file.
    EXPECT_EQ(work.parent_path(), dir / "Temp");
    writeText(work / "a b.cal", "x");
    writeText(work / "sub" / "keep.cal", "y");
    writeText(dir / "Temp" / "other.cal", "z");
    emptyFolder(work);
    // Emptying removes the files directly in the folder. What lies in a sub-folder or beside the
    // work folder has to stay.
    EXPECT_FALSE(fs::exists(work / "a b.cal"));
    EXPECT_TRUE(fs::exists(work / "sub" / "keep.cal"));
    EXPECT_TRUE(fs::exists(dir / "Temp" / "other.cal"));
}

// ---- list operations
// ------------------------------------------------------------------------------

TEST(ContextLists, AddTakesTheUnloadedChoiceAndMovesTheSelectionOn) {
    const std::vector<std::string> six{"a.cal", "b.cal", "c.cal", "d.cal", "e.cal", "f.tdf"};
    // Rows 2 and 4 are chosen, but b.cal is already loaded under the name B.CAL, so letter case is
    // ignored and d.cal alone is offered. Both rows still move on by one, to 3 and 5, whether or
    // not their file was taken.
    AddChoice c = chooseForAdd(six, {"B.CAL"}, {2, 4});
    EXPECT_EQ(c.potentialFiles, std::vector<std::string>{"d.cal"});
    EXPECT_EQ(c.nextSelection, (std::vector<double>{3, 5}));
    // Row 6 is the last, so moving on would give 7, beyond the six files. The whole selection then
    // goes back to row 1, including the row 5 that could have moved to 6.
    c = chooseForAdd(six, {}, {5, 6});
    EXPECT_EQ(c.potentialFiles, (std::vector<std::string>{"e.cal", "f.tdf"}));
    EXPECT_EQ(c.nextSelection, std::vector<double>{1});
}

TEST(ContextLists, RemovingRowsRemovesTheSameEntries) {
    CalibrationModel m;
    std::vector<std::string> rows;
    for (const char* n : {"1.cal", "2.cal", "3.cal", "4.cal", "5.cal"}) {
        m.push_back({n, "", "", "", "", "", {}});
        rows.push_back(n);
    }
    // The positions refer to the lists as they were before the removal. If row 2 were removed
    // first and 4 then applied to the shortened list, 5.cal would go instead of 4.cal.
    removeSelected(m, rows, {2, 4});
    EXPECT_EQ(rows, (std::vector<std::string>{"1.cal", "3.cal", "5.cal"}));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].name, "3.cal");
}

TEST(ContextModelValue, KeepsEveryFieldThroughTheWindowsForm) {
    // The model includes the forms a conversion could easily lose: a distance without a value, a
    // sensor without heads and a file without sensors.
    const CalibrationModel m{{"A.cal",
                              "Reference",
                              "Air",
                              "Surface",
                              "Anc",
                              "T",
                              {{"ED", {"1", "2"}, 0.5, std::nullopt}, {"LU", {}, 1.0, 2.0}}},
                             {"B.tdf", "GPS", "x", "y", "z", "G", {}}};
    const rt::Value v = toValue(m);
    EXPECT_EQ(v.numel(), 2u);
    EXPECT_EQ(modelFromValue(v), m);
    // An empty model has to give an empty value, which is the form a window holds before a file is
    // added.
    EXPECT_TRUE(toValue({}).isEmpty());
}

}  // namespace
}  // namespace kelvara::context_test
