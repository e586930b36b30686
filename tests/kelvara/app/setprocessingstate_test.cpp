// Which buttons of the main window can be pressed.
#include "kelvara/app/setprocessingstate.h"

#include "window_test_support.h"

namespace kelvara::testing {
namespace {

// These four stay usable in multicast mode, while the six below are switched off by it. Level 1 to
// 4 belongs here because in that mode it runs only as far as Level 2.
const char* kFour[] = {"cmdLevel1to4", "cmdLevel1to1a", "cmdLevel1ato1b", "cmdLevel1bto2"};
const char* kSix[] = {"cmdLevel1to2",  "cmdLevel1to2s", "cmdLevel1to3a",
                      "cmdLevel2to2s", "cmdLevel2to3a", "cmdLevel3ato4"};

// Builds the buttons as bare controls in one figure and collects their handles by tag, the form in
// which setprocessingstate() receives them. The tests set the globals, call it and read the
// buttons back through state().
class ButtonStates : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Editors that do nothing, present so that the edit buttons have a function behind them.
        stand.windowToolFunctions().instrumentEditor = [](int, const std::string&) {};
        stand.windowToolFunctions().parametersEditor = [](int, const std::string&) {};
        const double fig = pg::create("figure");
        for (const char* tag : {"cmdEditInstrument", "cmdDeleteInstrument", "cmdEditParameters",
                                "cmdDeleteParameters", "cmdNewInstrument"})
            handles.setField(tag, Value(pg::create("uicontrol", {{"Parent", Value(fig)}})));
        for (const char* tag : kFour)
            handles.setField(tag, Value(pg::create("uicontrol", {{"Parent", Value(fig)}})));
        for (const char* tag : kSix)
            handles.setField(tag, Value(pg::create("uicontrol", {{"Parent", Value(fig)}})));
    }
    // Returns the Enable text and, for the level buttons, checks on the way that the background
    // agrees with it: the light grey when on, the darker one when off. The instrument and
    // parameter buttons are not held to a colour.
    std::string state(const char* tag) const {
        const double h = handles.field(tag).scalarValue();
        std::string s = pg::get(h, "Enable").text();
        const Value c = pg::get(h, "BackgroundColor");
        if (std::string(tag).rfind("cmdLevel", 0) == 0) {
            EXPECT_TRUE(c.equals(s == "on" ? Value::row({0.831, 0.816, 0.784})
                                           : Value::row({0.7, 0.7, 0.7})))
                << tag;
        }
        return s;
    }
    Value handles;
};

TEST_F(ButtonStates, TruthTable) {
    struct Case {
        // Held as Value so that a row can also leave a global empty, as before anything was
        // loaded.
        Value instrument, parameters, multicast;
        // Expected states: `context` for the two instrument buttons, `sets` for the two parameter
        // buttons, `four` and `six` for the level buttons listed above.
        const char *context, *sets, *four, *six;
    };
    // A level button needs both an instrument and parameters. Multicast takes away the six only
    // when spelled "ON"; "on", "OFF" and an empty value leave them usable. An empty loaded mark
    // counts like 0.
    const Case cases[] = {
        {Value(1.0), Value(1.0), Value("OFF"), "on", "on", "on", "on"},
        {Value(1.0), Value(1.0), Value("ON"), "on", "on", "on", "off"},
        {Value(1.0), Value(1.0), Value("on"), "on", "on", "on", "on"},
        {Value(1.0), Value(0.0), Value("OFF"), "on", "off", "off", "off"},
        {Value(0.0), Value(1.0), Value("OFF"), "off", "on", "off", "off"},
        {Value(0.0), Value(0.0), Value("ON"), "off", "off", "off", "off"},
        {Value(), Value(), Value(), "off", "off", "off", "off"},
        {Value(1.0), Value(1.0), Value(), "on", "on", "on", "on"},
    };
    // The same controls serve all rows, so a row also shows that the state left by the one before
    // is undone: the six go off in the second row and come back in the third.
    for (const auto& c : cases) {
        rt::setGlobal("LOADED_INSTRUMENT", c.instrument);
        rt::setGlobal("LOADED_PARAMETERS", c.parameters);
        rt::setGlobal("MULTICAST", c.multicast);
        setprocessingstate(handles);
        const std::string label =
            (c.instrument.isEmpty() ? "-" : std::to_string(c.instrument.scalarValue())) + "/" +
            (c.parameters.isEmpty() ? "-" : std::to_string(c.parameters.scalarValue())) + "/" +
            (c.multicast.isChar() ? c.multicast.text() : "-");
        EXPECT_EQ(state("cmdEditInstrument"), c.context) << label;
        EXPECT_EQ(state("cmdDeleteInstrument"), c.context) << label;
        EXPECT_EQ(state("cmdEditParameters"), c.sets) << label;
        EXPECT_EQ(state("cmdDeleteParameters"), c.sets) << label;
        for (const char* t : kFour) EXPECT_EQ(state(t), c.four) << label << " " << t;
        for (const char* t : kSix) EXPECT_EQ(state(t), c.six) << label << " " << t;
    }
    // Multicast switched off again turns the six back on; New is never touched.
    rt::setGlobal("MULTICAST", Value("OFF"));
    rt::setGlobal("LOADED_INSTRUMENT", Value(1.0));
    rt::setGlobal("LOADED_PARAMETERS", Value(1.0));
    // "inactive" is neither of the two states the function sets, so any write to this button would
    // be noticed.
    pg::set(handles.field("cmdNewInstrument").scalarValue(), "Enable", Value("inactive"));
    setprocessingstate(handles);
    for (const char* t : kSix) EXPECT_EQ(state(t), "on") << t;
    EXPECT_EQ(pg::get(handles.field("cmdNewInstrument").scalarValue(), "Enable").text(),
              "inactive");
}

TEST_F(ButtonStates, ButtonsOfLevelsThisBuildLacksStayOffAndSayWhy) {
    // Takes away one processing step and the function behind editing an instrument, while the
    // globals below would allow every button.
    stand.remove("masterlevel4");
    stand.remove("configurationfile");
    rt::setGlobal("LOADED_INSTRUMENT", Value(1.0));
    rt::setGlobal("LOADED_PARAMETERS", Value(1.0));
    rt::setGlobal("MULTICAST", Value("OFF"));
    setprocessingstate(handles);
    EXPECT_EQ(state("cmdLevel1to4"), "off");
    EXPECT_EQ(state("cmdLevel3ato4"), "off");
    // A chain that ends at Level 3a does not need the missing step and stays on. Likewise an
    // instrument can still be deleted when it cannot be edited.
    EXPECT_EQ(state("cmdLevel1to3a"), "on");
    EXPECT_EQ(state("cmdEditInstrument"), "off");
    EXPECT_EQ(state("cmdDeleteInstrument"), "on");
    EXPECT_EQ(pg::get(handles.field("cmdLevel3ato4").scalarValue(), "TooltipString").text(),
              "Not available in this build (missing: masterlevel4)");

    // In multicast mode the Level 4 button runs up to Level 2 only.
    rt::setGlobal("MULTICAST", Value("ON"));
    setprocessingstate(handles);
    EXPECT_EQ(state("cmdLevel1to4"), "on");
    // The reason shown while a button is off must not linger once it can be pressed.
    EXPECT_EQ(pg::get(handles.field("cmdLevel1to4").scalarValue(), "TooltipString").text(), "");
}

}  // namespace
}  // namespace kelvara::testing
