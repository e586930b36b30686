// The parameter editor's rules headless: dependent enabling, the checks of typed numbers, the
// bin lists that follow the depth resolution, and a stored set shown again.
#include "kelvara/editors/parameters.h"
#include "kelvara/editors/parameters_bins.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "parameters_support.h"

namespace kelvara::testing {
namespace {

// A control's expected state: its Enable ("" not checked) and chosen entries (none: not
// checked).
struct Expected {
    const char* tag;
    const char* enable;
    // Entries are numbered from 1 as in the popup's Value. Because an empty list means "not
    // checked", this struct cannot ask for a popup without a choice; the stored-set test checks
    // that case directly with value(tag).empty().
    std::vector<double> entries = {};
};

// Helpers that open the editor in its two modes, play a user's choices and compare control states.
// Their control access goes through the base fixture, so they need an open editor window.
class ParametersRules : public ParametersEditorTest {
  protected:
    // A first argument of 1 opens a new set; openLoaded passes 2 and the name of a stored one.
    void openNew() { parameters(0, {Value(1.0)}); }
    // A stored set chosen in the main window, then opened for editing.
    void openLoaded(const rt::MatVariables& vars) {
        // The editor shows what loadparameters left in the globals, so the file, its path and the
        // load must all come before the window opens. Each call writes over the same "Loaded"
        // file, which lets a loop over cases reuse the name.
        rt::matSave(setFile("Loaded").string(), vars);
        rt::setGlobal("PARAMETERS_PATH", Value(setFile("Loaded").string()));
        rt::feval("loadparameters", 0, {});
        parameters(0, {Value(2.0), Value("Loaded")});
    }
    // The entry is the popup's 1-based position. The scripted user throws on a control that is
    // disabled or hidden, so choices that switch a control on have to come before choices made in
    // it.
    static void choose(const char* tag, double entry) {
        pg::ScriptedUser::setValueNow(control(tag), Value(entry));
    }
    // Uses EXPECT rather than ASSERT, so one wrong control does not hide the rest of the case; the
    // case name and tag in the message tell which one it was.
    void expectStates(const std::string& name, const std::vector<Expected>& expected) {
        for (const auto& e : expected) {
            if (*e.enable) {
                EXPECT_EQ(enable(e.tag), e.enable) << name << ": " << e.tag;
            }
            if (!e.entries.empty()) {
                EXPECT_EQ(value(e.tag), e.entries) << name << ": " << e.tag;
            }
        }
    }
};

// Plays choices in a newly opened editor and compares the controls that depend on them. Switching
// a group off usually also puts its popups back to entry 1, which differs from what opening a
// stored set does, as the stored-set test below shows.
TEST_F(ParametersRules, ChoicesEnableDisableAndResetTheControlsThatDependOnThem) {
    struct Case {
        const char* name;
        // Tag and entry pairs, played in this order; the order is part of the case, since an
        // earlier choice can enable or reset a later control.
        std::vector<std::pair<const char*, double>> choices;
        std::vector<Expected> expected;
    };
    // With multicast off, the popups listed here must be disabled and back at entry 1, while for
    // the text boxes the Enable state is what gets checked.
    const std::vector<Expected> multicastOff = {
        {"editMinPressure", "off"},         {"editMaxPressure", "off"},
        {"popupNormalization", "off", {1}}, {"popupDataFiltering", "off", {1}},
        {"editFilterThreshold", "off"},     {"popupKRangeCheckEd", "off", {1}},
        {"popupKRangeCheckLu", "off", {1}}, {"popupExtrapDepthAuto", "off", {1}},
        {"editOpticalDepthLimit", "off"},   {"popupGraphs", "off", {1}},
        {"editPlotLowerWLen", "off"},       {"editPlotUpperWLen", "off"}};
    // Several cases pin effects that the last choice alone does not explain. Leaving Shutter for
    // Cal resets the deglitch popup from 2 to 1, and returning to Shutter enables it without
    // bringing the 2 back. Switching profile editing on puts multicast at entry 2 and enables
    // normalization, filtering and graphs, yet the K range check, filter threshold and optical
    // depth limit stay off as the earlier multicast choice left them.
    const std::vector<Case> cases = {
        // The deglitch popup is off until Shutter is chosen; choosing Shutter again keeps it.
        {"shutter keeps the deglitch entry",
         {{"popupAutoDark", 3}, {"popupShutDarkDeglitch", 2}, {"popupAutoDark", 3}},
         {{"popupShutDarkDeglitch", "on", {2}}, {"editDarkBins", "off"}}},
        {"bin",
         {{"popupAutoDark", 2}},
         {{"editDarkBins", "on"}, {"popupShutDarkDeglitch", "off", {1}}}},
        {"null",
         {{"popupAutoDark", 4}},
         {{"editDarkBins", "off"}, {"popupShutDarkDeglitch", "off", {1}}}},
        {"shutter, deglitch on, cal, shutter again",
         {{"popupAutoDark", 3},
          {"popupShutDarkDeglitch", 2},
          {"popupAutoDark", 1},
          {"popupAutoDark", 3}},
         {{"popupShutDarkDeglitch", "on", {1}}}},
        {"surface editing off", {{"popupSurfaceEdit", 1}}, {{"editSurfHighTilt", "off"}}},
        {"surface editing on",
         {{"popupSurfaceEdit", 1}, {"popupSurfaceEdit", 2}},
         {{"editSurfHighTilt", "on"}}},
        {"profile editing off",
         {{"popupMulticast", 2}, {"popupProfileEdit", 1}},
         {{"popupAutoEdit", "off", {1}},
          {"editProLowVelocity", "off"},
          {"editProHighTilt", "off"},
          {"popupMulticast", "off", {1}},
          {"editMinPressure", "off"},
          {"editMaxPressure", "off"},
          {"popupNormalization", "off", {1}},
          {"popupDataFiltering", "off", {1}},
          {"popupGraphs", "off", {1}},
          {"editPlotLowerWLen", "off"},
          {"editPlotUpperWLen", "off"},
          // left as multicast "ON" made them
          {"editFilterThreshold", "on"},
          {"popupKRangeCheckEd", "on", {1}},
          {"popupExtrapDepthAuto", "on", {1}},
          {"editOpticalDepthLimit", "on"}}},
        {"profile editing on after multicast off",
         {{"popupMulticast", 1}, {"popupProfileEdit", 2}},
         {{"popupAutoEdit", "on", {2}},
          {"popupMulticast", "on", {2}},
          {"popupNormalization", "on", {1}},
          {"popupDataFiltering", "on", {1}},
          {"popupGraphs", "on", {2}},
          {"editPlotUpperWLen", "on"},
          {"popupKRangeCheckEd", "off", {1}},
          {"editFilterThreshold", "off"},
          {"editOpticalDepthLimit", "off"}}},
        {"multicast off", {{"popupMulticast", 2}, {"popupMulticast", 1}}, multicastOff},
        {"multicast on",
         {{"popupMulticast", 2}},
         {{"editMinPressure", "on"},
          {"popupNormalization", "on", {1}},
          {"popupDataFiltering", "on", {1}},
          {"editFilterThreshold", "on"},
          {"popupKRangeCheckLu", "on", {1}},
          {"popupExtrapDepthAuto", "on", {1}},
          {"editOpticalDepthLimit", "on"},
          {"popupGraphs", "on", {2}},
          {"editPlotLowerWLen", "on"},
          {"popupMulticast", "on", {2}}}},
        {"automatic editing off",
         {{"popupAutoEdit", 1}},
         {{"editProLowVelocity", "off"}, {"editProHighTilt", "off"}}},
        {"data filtering off", {{"popupDataFiltering", 1}}, {{"editFilterThreshold", "off"}}},
        {"extrapolation off", {{"popupExtrapDepthAuto", 1}}, {{"editOpticalDepthLimit", "off"}}},
        {"graphs off",
         {{"popupGraphs", 1}},
         {{"editPlotLowerWLen", "off"}, {"editPlotUpperWLen", "off"}}},
        {"profiler deglitching on",
         {{"popupDeglitchProData", 2}},
         {{"editProNoiseThresh", "on"},
          {"editUpperPresLevel", "on"},
          {"editLowerPresLevel", "on"}}},
        {"reference deglitching on", {{"popupDeglitchRefData", 2}}, {{"editRefNoiseThresh", "on"}}},
        {"reference deglitching off again",
         {{"popupDeglitchRefData", 2}, {"popupDeglitchRefData", 1}},
         {{"editRefNoiseThresh", "off"}}},
    };
    for (const auto& c : cases) {
        // Each case gets its own new window, closed again by Cancel, so no state passes from one
        // case to the next.
        openNew();
        for (const auto& [tag, entry] : c.choices) choose(tag, entry);
        expectStates(c.name, c.expected);
        pg::ScriptedUser::pressNow(control("cmdCancel"));
    }
}

// The two buttons act as one choice: pressing either must set it to 1 and the other to 0. The last
// press, 10, is the one that has to reach the file.
TEST_F(ParametersRules, SolarSpectrumButtonsClearEachOtherAndDecideTheStoredText) {
    openNew();
    pg::ScriptedUser::pressNow(control("radioSolarSpec10"));
    EXPECT_EQ(value("radioSolarSpec10"), std::vector<double>{1});
    EXPECT_EQ(value("radioSolarSpec09"), std::vector<double>{0});
    pg::ScriptedUser::pressNow(control("radioSolarSpec09"));
    EXPECT_EQ(value("radioSolarSpec10"), std::vector<double>{0});
    EXPECT_EQ(value("radioSolarSpec09"), std::vector<double>{1});
    pg::ScriptedUser::pressNow(control("radioSolarSpec10"));
    saveAs("Sun");
    // Read back from the saved file instead of from the window, and as text: the set stores the
    // spectrum as the string "10", not as a number.
    EXPECT_EQ(rt::textOf(*rt::findVariable(rt::matLoad(setFile("Sun").string()), "et_solarspec")),
              "10");
}

// Types into the boxes and looks at three results of each entry: whether a message box came, its
// exact words, and the text left in the box.
TEST_F(ParametersRules, TypedNumbersAreCheckedAndRefusedOnesGetTheirDefaultBack) {
    // In the count fields this message is for text that is no number at all, such as "12x" or an
    // empty box. Text that does read as a number but is not an allowed count, Inf included, gets
    // one of the two integer messages below.
    const std::string number = "You must enter a positive numeric value for ";
    // A field that is not a count takes any finite number here, negative ones too (its range is
    // checked at saving), and its message says so.
    const std::string finite = "You must enter a finite numeric value for ";
    const std::string integer = "You must enter a positive integer value (i.e. 1, 2, 11 etc.) for ";
    const std::string odd = "You must enter a positive odd integer value (i.e. 1, 3, 11 etc.) for ";
    struct Case {
        const char* tag;
        const char* typed;
        std::string refusal;  // empty: accepted and kept as typed
        // The box's text afterwards: an accepted entry stays exactly as typed, so "1e3" is not
        // rewritten and " 1.34" keeps its space, while a refused one is replaced by the field's
        // default.
        const char* shown;
    };
    // The cases run in one window, so their order carries meaning. After "3" is accepted in
    // editDarkBins, the refused "20.5" must bring back 20, the default, and not 3, the last good
    // value. The near misses 20.05 and 5.05 show that a count is not rounded to the closest whole
    // number, and 4 is refused for Integration Points because it is even.
    const std::vector<Case> cases = {
        {"editLowerPresLevel", "", finite + "Lower Depth Level", "10000"},
        {"editDefaultSalinity", "abc", finite + "Default Salinity", "35.0"},
        // "-0.2" and "Inf" in each kind of field: one that takes negative numbers, one that
        // does not (refused at saving), a count and an odd count.
        {"editProLowVelocity", "-0.2", "", "-0.2"},
        {"editProLowVelocity", "Inf", finite + "Low Velocity", "0.1"},
        {"editProLowVelocity", "-Inf", finite + "Low Velocity", "0.1"},
        {"editDefaultSalinity", "-0.2", "", "-0.2"},
        {"editDefaultSalinity", "Inf", finite + "Default Salinity", "35.0"},
        {"editDarkBins", "-0.2", integer + "Dark Bins", "20"},
        {"editIntegrationPoints", "-0.2", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "Inf", odd + "Integration Points", "5"},
        {"editDarkBins", "12x", number + "Dark Bins", "20"},
        {"editDarkBins", "3", "", "3"},
        {"editDarkBins", "20.5", integer + "Dark Bins", "20"},
        // whole and at least 1, as the message asks
        {"editDarkBins", "20.05", integer + "Dark Bins", "20"},
        {"editDarkBins", "0", integer + "Dark Bins", "20"},
        {"editDarkBins", "-4", integer + "Dark Bins", "20"},
        {"editDarkBins", "Inf", integer + "Dark Bins", "20"},
        {"editIntegrationPoints", "7", "", "7"},
        {"editIntegrationPoints", "1", "", "1"},
        {"editIntegrationPoints", "4", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "0", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "5.5", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "5.05", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "-3", odd + "Integration Points", "5"},
        {"editIntegrationPoints", "", number + "Integration Points", "5"},
        {"editProLowVelocity", "-5", "", "-5"},
        {"editUpperPresLevel", "0", "", "0"},
        {"editLowerPresLevel", "1e3", "", "1e3"},
        {"editRefractiveIndex", " 1.34", "", " 1.34"},
        // the three boxes that reach the processing as numbers unchecked otherwise
        {"editSurfHighTilt", "steep", finite + "Surface High Tilt", "5"},
        {"editTimeInterval", "2.5", integer + "Time Interval", "2"},
        {"editTimeWidth", "0", integer + "Time Width", "1"},
        {"editTimeInterval", "10", "", "10"},
    };
    openNew();
    // A new set leaves the dark-bin count and the deglitching levels switched off: no one can type
    // into them until Bin and profiler deglitching are chosen.
    for (const char* tag : {"editDarkBins", "editUpperPresLevel", "editLowerPresLevel"}) {
        // The scripted user reports a disabled control by throwing, so reaching ADD_FAILURE means
        // that the box took the text. The catch then checks the words, so that another runtime
        // error does not pass for this one.
        try {
            pg::ScriptedUser::setValueNow(control(tag), Value("3"));
            ADD_FAILURE() << "typed into " << tag;
        } catch (const rt::RuntimeError& e) {
            EXPECT_EQ(e.message(),
                      "Scripted user: the control '" + std::string(tag) + "' is not enabled.");
        }
    }
    // These two choices switch on the three boxes just tried; without them the cases for those
    // boxes would throw instead of reaching the number check.
    choose("popupAutoDark", 2);         // BIN
    choose("popupDeglitchProData", 2);  // ON
    for (const auto& c : cases) {
        // Emptied for every case, so that the comparison below proves exactly one box for a
        // refusal and none for an accepted entry.
        boxes.clear();
        // The answer has to be queued before the text is typed, because the message box opens
        // while setValueNow is still running.
        if (!c.refusal.empty()) answerBox();
        pg::ScriptedUser::setValueNow(control(c.tag), Value(c.typed));
        // Zero pending means that the queued answer was used, so the expected box really opened.
        EXPECT_EQ(pg::scriptedUser().pending(), 0u) << c.tag << " " << c.typed;
        // Drops an answer left over after a failure, which could otherwise answer a box of the
        // next case and blur its result.
        pg::scriptedUser().clear();
        if (c.refusal.empty())
            EXPECT_TRUE(boxes.empty()) << c.tag << " " << c.typed;
        else
            EXPECT_EQ(boxes, std::vector<std::string>{"Input Error: " + c.refusal})
                << c.tag << " " << c.typed;
        EXPECT_EQ(text(c.tag), c.shown) << c.tag << " " << c.typed;
    }
}

// Runs the editor's local check by itself for the label "Bin Width". The minimum wavelength box
// merely holds the text: the control, the label and the default to restore are all passed as
// arguments.
TEST_F(ParametersRules, TenthStepRuleServesItsLabels) {
    openNew();
    const double box = control("editOutMinWLength");
    // Values on a tenth pass, and 0.301 passes too, being only a thousandth away from 0.3. 0.35
    // and 0.05 lie halfway between two tenths and are refused.
    for (const auto& [typed, refused] : std::vector<std::pair<const char*, bool>>{
             {"0.3", false}, {"1.2", false}, {"0.301", false}, {"0.35", true}, {"0.05", true}}) {
        boxes.clear();
        // The text is written straight into the box, and the check is then called by hand, so the
        // outcome does not depend on which label the box's own callback would use.
        pg::set(box, "String", Value(typed));
        if (refused) answerBox();
        rt::feval("localCheckVariable", 0, {Value(box), Value("Bin Width"), Value("0.50")},
                  "parameters");
        EXPECT_EQ(pg::scriptedUser().pending(), 0u) << typed;
        EXPECT_EQ(boxes.size(), refused ? 1u : 0u) << typed;
        EXPECT_EQ(text("editOutMinWLength"), refused ? "0.50" : typed);
    }
}

// A resolution brings its own bin lists and a preset choice in each. The popups show metres, while
// the saved set must hold centimetres.
TEST_F(ParametersRules, DepthResolutionPresetsItsBinListsAndTheSetStoresCentimetres) {
    struct Case {
        // Position in the depth resolution popup, followed by the size of each bin list and the
        // text that must be chosen in it after the switch.
        double entry;
        std::size_t widths;
        const char* width;
        std::size_t intervals;
        const char* interval;
    };
    openNew();
    // Each width list is one longer than its interval list, for example 20 against 19. That fits
    // the two front() checks below: widths begin with "0", a width the set can store, while
    // intervals do not offer zero first.
    for (const Case& c : {Case{3, 20, "0.60", 19, "0.30"}, Case{1, 22, "0.10", 21, "0.05"},
                          Case{2, 18, "0.20", 17, "0.10"}, Case{4, 20, "0.50", 19, "1.00"}}) {
        // an earlier bin choice is not kept
        choose("popupBinWidth", 2);
        choose("popupDepthResolution", c.entry);
        EXPECT_EQ(entries("popupBinWidth").size(), c.widths) << c.entry;
        EXPECT_EQ(chosen("popupBinWidth"), c.width) << c.entry;
        EXPECT_EQ(entries("popupBinInterval").size(), c.intervals) << c.entry;
        EXPECT_EQ(chosen("popupBinInterval"), c.interval) << c.entry;
        EXPECT_EQ(entries("popupBinWidth").front(), "0");
        EXPECT_NE(entries("popupBinInterval").front(), "0");
    }
    // 1.20 m is a multiple of 2 cm just as 1.60 m is, yet only the latter is offered. The list is
    // therefore a fixed selection, not every multiple of the resolution.
    choose("popupDepthResolution", 2);
    const auto twoCm = entries("popupBinWidth");
    EXPECT_NE(std::find(twoCm.begin(), twoCm.end(), "1.60"), twoCm.end());
    EXPECT_EQ(std::find(twoCm.begin(), twoCm.end(), "1.20"), twoCm.end());

    // The resolution has to be chosen before the bins, since changing it replaces both bin choices
    // with its presets.
    choose("popupDepthResolution", 3);
    choose("popupBinWidth", 1);      // "0"
    choose("popupBinInterval", 19);  // "5.00"
    EXPECT_EQ(chosen("popupBinInterval"), "5.00");
    saveAs("Fine");
    const auto stored = rt::matLoad(setFile("Fine").string());
    // Entry 3 is the 5 cm resolution and is stored as 5. The width "0" stays 0, and the interval
    // "5.00" metres becomes 5.00 * 100 = 500 centimetres.
    EXPECT_EQ(rt::findVariable(stored, "depth_resolution")->scalarValue(), 5);
    EXPECT_EQ(rt::findVariable(stored, "bin_width")->scalarValue(), 0);
    EXPECT_EQ(rt::findVariable(stored, "bin_interval")->scalarValue(), 500);
}

// Opening a stored set must not alter it: a disabled popup keeps its stored entry here, where the
// same state reached by hand would have reset it to 1. Enabling is also worked out from the stored
// values, so some controls end up in states that the choices test does not produce.
TEST_F(ParametersRules, StoredSetIsShownWithTheEnablingItsChoicesRequire) {
    struct Case {
        const char* name;
        // Differences from the default set, applied by setWith; a parameter not named here keeps
        // its default.
        std::vector<rt::MatVariable> changes;
        std::vector<Expected> expected;
    };
    // The plot limits follow mc_graphs even while multicast is off, and the velocity and tilt
    // limits follow pro_auto_edit even while profile editing is off. With multicast on, the filter
    // threshold is enabled although the data filter is stored as OFF. In the 2.50 m case both bins
    // are 250, but the width is entry 15 and the interval entry 14, because the width list has the
    // extra "0" at its head.
    const std::vector<Case> cases = {
        {"bin with shutter deglitching on",
         {{"autodark", Value("BIN")}, {"shut_dark_deglitch", Value("ON")}},
         {{"popupShutDarkDeglitch", "off", {2}}, {"editDarkBins", "on"}}},
        {"cal with shutter deglitching on",
         {{"shut_dark_deglitch", Value("ON")}},
         {{"popupShutDarkDeglitch", "off", {2}}, {"editDarkBins", "off"}}},
        {"shutter", {{"autodark", Value("SHUTTER")}}, {{"popupShutDarkDeglitch", "on", {1}}}},
        {"profile editing off, automatic editing on",
         {{"profile_edit", Value("OFF")}, {"pro_auto_edit", Value("ON")}},
         {{"popupAutoEdit", "off", {2}}, {"editProLowVelocity", "on"}, {"editProHighTilt", "on"}}},
        {"multicast off, graphs on",
         {{"mc_graphs", Value("ON")}},
         {{"popupGraphs", "off", {2}},
          {"editPlotLowerWLen", "on"},
          {"editPlotUpperWLen", "on"},
          {"editMinPressure", "off"}}},
        {"profile editing off, multicast on",
         {{"profile_edit", Value("OFF")}, {"multicast", Value("ON")}},
         {{"popupMulticast", "off", {2}},
          {"editMinPressure", "on"},
          {"popupKRangeCheckEd", "on", {2}},
          {"editOpticalDepthLimit", "on"}}},
        {"multicast on, data filter off",
         {{"multicast", Value("ON")}, {"mc_data_filter", Value("OFF")}},
         {{"popupDataFiltering", "on", {1}}, {"editFilterThreshold", "on"}}},
        {"deglitching on",
         {{"deglitch_prodat", Value("ON")}, {"deglitch_refdat", Value("ON")}},
         {{"editProNoiseThresh", "on"},
          {"editLowerPresLevel", "on"},
          {"editRefNoiseThresh", "on"}}},
        {"surface editing off", {{"surface_edit", Value("OFF")}}, {{"editSurfHighTilt", "off"}}},
        {"5 cm bins of 2.50 m",
         {{"depth_resolution", Value(5.0)},
          {"bin_width", Value(250.0)},
          {"bin_interval", Value(250.0)}},
         {{"popupDepthResolution", "", {3}},
          {"popupBinWidth", "", {15}},
          {"popupBinInterval", "", {14}}}},
        {"5 cm, interval 5.00 m",
         {{"depth_resolution", Value(5.0)}, {"bin_interval", Value(500.0)}},
         {{"popupBinInterval", "", {19}}}},
        {"wavelength interpolation 10",
         {{"wavel_interp", Value(10.0)}},
         {{"popupWaveInterp", "", {5}}}},
        {"normalization at the cast end",
         {{"mc_normalization", Value("CAST END")}},
         {{"popupNormalization", "off", {4}}}},
    };
    for (const auto& c : cases) {
        // The set is written, loaded and opened anew for each case, so the globals of the case
        // before are replaced by the loader.
        openLoaded(setWith(c.changes));
        expectStates(c.name, c.expected);
        pg::ScriptedUser::pressNow(control("cmdCancel"));
    }

    // Values the editor never writes leave their popups without one chosen entry. The loader
    // refuses words no step knows, so those reach the globals only from elsewhere.
    rt::matSave(setFile("Loaded").string(), setWith({{"depth_resolution", Value(2.0)},
                                                     {"bin_width", Value(12.0)},
                                                     {"et_solarspec", Value("10")}}));
    // The steps of openLoaded are spelled out here because the two globals below must be changed
    // after the load and before the window opens.
    rt::setGlobal("PARAMETERS_PATH", Value(setFile("Loaded").string()));
    rt::feval("loadparameters", 0, {});
    // The popup's own word is "ON", the text checked after saving below, so the lower-case "on"
    // matches no entry and leaves the popup without a choice.
    rt::setGlobal("STRAYLIGHT", Value("on"));
    // "CAST" is only part of an entry's text and fits three of them, so the popup ends up with
    // entries 2, 3 and 4 chosen at once. Several choices count as no choice when the set is saved.
    rt::setGlobal("MC_NORMALIZATION", Value("CAST"));
    parameters(0, {Value(2.0), Value("Loaded")});
    EXPECT_TRUE(value("popupStrayLight").empty());
    EXPECT_EQ(value("popupNormalization"), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(entries("popupBinWidth").size(), 18u);
    // The 2 cm list is loaded in full, with its 18 entries, but the stored width of 12 cm is not
    // among them, so nothing is chosen.
    EXPECT_TRUE(value("popupBinWidth").empty());
    EXPECT_EQ(value("radioSolarSpec10"), std::vector<double>{1});
    EXPECT_EQ(value("radioSolarSpec09"), std::vector<double>{0});
    // A set that cannot be stored as shown is not stored at all: Save As names the popups that
    // show no choice before it asks for a name.
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Input Error: The parameters cannot be saved: Stray-Light Correction, "
                         "Normalization and Bin Width show no choice. Choose one of the entries "
                         "first."});
    // The single queued answer went to the refusal box, and the window must still be open so that
    // the user can put the choices right.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_TRUE(editorOpen());
    // Once each is chosen, the set saves; the normalisation is chosen with multicast on.
    choose("popupStrayLight", 2);
    // Multicast comes first because the normalization popup is disabled while it is off, and the
    // scripted user would throw on it.
    choose("popupMulticast", 2);
    choose("popupNormalization", 3);
    choose("popupBinWidth", 4);
    saveAs("Odd");
    // The earlier refusal is still in the list, so the confirmation is looked for at its end.
    EXPECT_EQ(boxes.back(),
              "Parameters Creation Confirmation: The Parameters context Odd has been saved.");
    const auto stored = rt::matLoad(setFile("Odd").string());
    EXPECT_EQ(rt::textOf(*rt::findVariable(stored, "straylight")), "ON");
    // Entry 3 of the normalization popup. The file must hold the whole entry text in place of the
    // partial "CAST" that the window was opened with.
    EXPECT_EQ(rt::textOf(*rt::findVariable(stored, "mc_normalization")), "CAST MIDDLE");
    EXPECT_EQ(rt::findVariable(stored, "bin_width")->scalarValue(), 6);  // "0.06" at 2 cm
}

// What the popups offer is what their parameters admit: no entry of any depth resolution's
// lists, and no wavelength step, may be refused when the set is loaded again.
TEST(ParametersOffered, EveryPopupEntryIsAdmittedByItsParameter) {
    namespace catalogue = parameter_catalogue;
    // Passes a value through the catalogue's own reader and takes a filled result as admitted. The
    // lookup is dereferenced unchecked, so the names used here must be stored names that the
    // catalogue holds.
    const auto admitted = [](const char* stored, double v) {
        return catalogue::read(*catalogue::byStored(stored), Value(v)).value.has_value();
    };
    // Counts what the loops visit, since an empty list would pass them without a single check.
    std::size_t entries = 0;
    for (const auto& r : parameter_bins::resolutions()) {
        EXPECT_TRUE(admitted("depth_resolution", r.value)) << r.label;
        for (double w : r.widths.values)
            EXPECT_TRUE(admitted("bin_width", w)) << r.label << " " << w;
        for (double i : r.intervals.values)
            EXPECT_TRUE(admitted("bin_interval", i)) << r.label << " " << i;
        entries += 1 + r.widths.values.size() + r.intervals.values.size();
    }
    // Four resolutions plus the width and interval lists of each, 160 in all. The sizes are the
    // ones the depth resolution test expects from the popups, so a list that grows or shrinks has
    // to be changed in both tests.
    EXPECT_EQ(entries, 4u + 22 + 21 + 18 + 17 + 20 + 19 + 20 + 19);
    // Written out by hand, unlike the bin lists, so a new wavelength step in the popup has to be
    // added here as well.
    for (double step : {0.0, 1.0, 2.0, 5.0, 10.0}) EXPECT_TRUE(admitted("wavel_interp", step));
    for (double state : {0.0, 1.0}) {
        EXPECT_TRUE(admitted("seabass_l2s", state));
        EXPECT_TRUE(admitted("seabass_l3a", state));
    }
}

// Values each admitted alone that cannot work together are not saved: the box names both
// parameters of each pair, and the window stays open for the user to mend them.
TEST_F(ParametersRules, CrossedLimitsAreNotSavedAndTheBoxNamesBothParameters) {
    openNew();
    // Switches on the two pressure boxes, which are disabled while multicast is off.
    choose("popupMulticast", 2);
    // Each number is acceptable in its own box; only the pairs cross, with a maximum of 300 under
    // a minimum of 350 and a maximum of 2 under a minimum of 10. No box is expected while typing,
    // so no answer is queued yet.
    for (const auto& [tag, text] : {std::pair{"editOutMinWLength", "350"},
                                    {"editOutMaxWLength", "300"},
                                    {"editMinPressure", "10"},
                                    {"editMaxPressure", "2"}}) {
        // type queues the entry and step carries it out. The assertion stops the test if an entry
        // was not played, as the pairs would then not cross as intended.
        pg::scriptedUser().type(tag, text);
        ASSERT_TRUE(pg::scriptedUser().step());
    }
    // One answer is enough, because both pairs have to be reported in a single box.
    answerBox();
    pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    // The two rules differ at equality: the maximum wavelength may equal the minimum, as one
    // channel can still lie there, but the maximum pressure has to be strictly above the minimum.
    EXPECT_EQ(boxes,
              std::vector<std::string>{
                  "Input Error: The parameters cannot be saved: out_max_wlen (Output Maximum "
                  "Wavelength) is 300 nm with out_min_wlen (Output Minimum Wavelength) 350 nm, "
                  "not above 0 and at least it: no channel would lie between the two, and no "
                  "optical table could be written; max_pro_pres (Max Pressure) is 2 dbar with "
                  "min_pro_pres (Min Pressure) 10 dbar, not above it: no record of the cast would "
                  "lie between the two, and no cast could be cut."});
    EXPECT_TRUE(editorOpen());
    EXPECT_FALSE(std::filesystem::exists(setFile("Crossed")));
    pg::ScriptedUser::pressNow(control("cmdCancel"));
}

// The three time popups hold no parameter: the layout keeps them hidden, so no one can choose in
// them, and opening a set leaves their lists and choices as laid out.
TEST_F(ParametersRules, TimePopupsAreHiddenAndLeftAsLaidOut) {
    // The second loop compares by position, so laidOut is filled in the order of these tags, and
    // its bound of 3 must follow the length of this array.
    const char* const tags[] = {"popupTimeResolution", "popupTimeInterval", "popupTimeWidth"};
    openNew();
    // For each popup its entries and its chosen Value, taken from a new set as the reference for
    // the stored one.
    std::vector<std::pair<std::vector<std::string>, std::vector<double>>> laidOut;
    for (const char* tag : tags) {
        EXPECT_EQ(pg::get(control(tag), "Visible").text(), "off") << tag;
        laidOut.emplace_back(entries(tag), value(tag));
        // An empty list would make the later comparison pass without showing anything.
        EXPECT_FALSE(laidOut.back().first.empty()) << tag;
        // The refusal must say "not visible" and not "not enabled": hiding is what keeps these
        // popups out of reach. As it throws, the choice recorded above stays as it was laid out.
        try {
            choose(tag, 2);
            ADD_FAILURE() << "chose in " << tag;
        } catch (const rt::RuntimeError& e) {
            EXPECT_EQ(e.message(),
                      "Scripted user: the control '" + std::string(tag) + "' is not visible.");
        }
    }
    pg::ScriptedUser::pressNow(control("cmdCancel"));
    // Opens through the other mode, with a stored set, so that filling the window from loaded
    // values is shown to leave these popups alone.
    openLoaded(defaultSet());
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(entries(tags[k]), laidOut[k].first) << tags[k];
        EXPECT_EQ(value(tags[k]), laidOut[k].second) << tags[k];
    }
}

}  // namespace
}  // namespace kelvara::testing
