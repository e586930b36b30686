// Shared set-up of the parameter-editor tests: the window tests' data folder and scripted user,
// the main window's functions registered, and helpers that read the editor's controls.
#pragma once

#include <cstdio>

#include "kelvara/app/registration.h"
#include "platform/runtime/builtins_text.h"
#include "tests/kelvara/app/window_test_support.h"

namespace kelvara::testing {

// Fixture whose helpers find controls by tag through the scripted user, so the editor has to be
// open before they are called. A test queues its answers first, then presses a button, and
// afterwards reads the controls, the files and boxes.
class ParametersEditorTest : public WindowTest {
  protected:
    // The base set-up runs first because data() and root_ are used right below it. The folder is
    // created here since setFile only builds a path.
    void SetUp() override {
        WindowTest::SetUp();
        registerApp();
        rt::setGlobal("APPDATA_PATH", Value(data().string()));
        rt::setGlobal("LAST_PATH", Value(root_.string()));
        fs::create_directories(data() / "Processing Parameters");
    }

    fs::path setFile(const std::string& name) const {
        return data() / "Processing Parameters" / (name + ".mat");
    }
    // A list file that does not exist reads the same as an empty one.
    std::string list() const {
        return fs::exists(data() / "parameters.icf") ? readFile(data() / "parameters.icf") : "";
    }

    static double control(const char* tag) { return pg::ScriptedUser::findControl(tag); }
    // Reaches the window through one control it contains, so it needs an open editor. To ask
    // whether one is open, use editorOpen, which searches from the root and accepts an empty
    // result.
    static double editor() { return pg::figureOf(control("popupAutoDark")); }
    static bool editorOpen() {
        return !pg::findall(pg::kRoot, {{"Tag", Value("parameters")}}).empty();
    }
    static std::string text(const char* tag) { return rt::textOf(pg::get(control(tag), "String")); }
    static std::string enable(const char* tag) { return pg::get(control(tag), "Enable").text(); }
    // Returns every element, so an empty Value gives an empty vector and a multiple selection
    // gives several numbers.
    static std::vector<double> value(const char* tag) {
        const Value v = pg::get(control(tag), "Value");
        std::vector<double> out;
        for (std::size_t i = 0; i < v.numel(); ++i) out.push_back(v.number(i));
        return out;
    }
    static std::vector<std::string> entries(const char* tag) {
        return pg::get(control(tag), "String").cellTexts();
    }
    // The text of the chosen entry of a popup ("" unless exactly one is chosen).
    static std::string chosen(const char* tag) {
        const auto v = value(tag);
        const auto e = entries(tag);
        // The control counts entries from 1 and the vector from 0: with three entries, a value of
        // 3 gives e[2], while 0 or 4 fails the range check and gives "".
        return v.size() == 1 && v[0] >= 1 && v[0] <= e.size()
                   ? e[static_cast<std::size_t>(v[0]) - 1]
                   : "";
    }

    // Queues: note the newest box's title and text, then press its button.
    void answerBox(const std::string& button = "OK") { answerNextBox(boxes, button); }
    // Queues the name entry of Save As: the name typed and accepted.
    void enterName(const std::string& name) {
        pg::scriptedUser().type("txtFileName", name).press("cmdSave");
    }
    // Save As under a name, with the confirmation answered.
    void saveAs(const std::string& name) {
        // Both answers must be queued before the press, because pressNow acts at once and the name
        // entry and the confirmation come up while it runs. The name comes first, matching the
        // order in which they are asked for.
        enterName(name);
        answerBox();
        pg::ScriptedUser::pressNow(control("cmdSaveAs"));
    }

    // Filled as queued answers run, so read it after the press. Each test gets a new fixture and
    // starts with an empty list.
    std::vector<std::string> boxes;
};

// The default set as it is stored, in file order.
inline rt::MatVariables defaultSet() {
    // The types matter as much as the values: most numbers are stored as text, such as "20", but a
    // few, such as depth_resolution, are real numbers. Changing one form to the other makes this a
    // different set.
    return {{"autodark", Value("CAL")},
            {"dark_bins", Value("20")},
            {"shut_dark_deglitch", Value("OFF")},
            {"straylight", Value("OFF")},
            {"thermalresp", Value("OFF")},
            {"out_min_wlen", Value("350.0")},
            {"out_max_wlen", Value("900.0")},
            {"surface_edit", Value("ON")},
            {"surf_high_tilt", Value("5")},
            {"profile_edit", Value("ON")},
            {"pro_auto_edit", Value("ON")},
            {"pro_low_vel", Value("0.1")},
            {"pro_high_tilt", Value("5")},
            {"multicast", Value("OFF")},
            {"min_pro_pres", Value("0.0")},
            {"max_pro_pres", Value("10.0")},
            {"mc_normalization", Value("OFF")},
            {"mc_data_filter", Value("ON")},
            {"mc_filter_threshold", Value("10.0")},
            {"k_range_check_ed", Value("ON")},
            {"k_range_check_lu", Value("ON")},
            {"extrap_depth_auto", Value("ON")},
            {"optical_depth_limit", Value("2.5")},
            {"mc_graphs", Value("ON")},
            {"plot_lower_wlen", Value("490.0")},
            {"plot_upper_wlen", Value("700.0")},
            {"deglitch_prodat", Value("OFF")},
            {"pro_noise_thresh", Value("5")},
            {"upper_pres_level", Value("0")},
            {"lower_pres_level", Value("10000")},
            {"deglitch_refdat", Value("OFF")},
            {"ref_noise_thresh", Value("20")},
            {"depth_resolution", Value(10.0)},
            {"seabass_l2s", Value(0.0)},
            {"bin_interval", Value(100.0)},
            {"bin_width", Value(50.0)},
            {"time_interval", Value("2")},
            {"time_width", Value("1")},
            {"wavel_interp", Value(0.0)},
            {"seabass_l3a", Value(0.0)},
            {"integration_points", Value("5")},
            {"reflection_albedo", Value("0.043")},
            {"reflectance_index", Value("0.021")},
            {"refractive_index", Value("1.345")},
            {"et_solarspec", Value("09")},
            {"default_salinity", Value("35.0")},
            {"selfshade", Value("OFF")}};
}

// A stored set: the default set with some variables replaced.
inline rt::MatVariables setWith(const std::vector<rt::MatVariable>& changes) {
    rt::MatVariables vars = defaultSet();
    // Replaces in place, so the file order stays. A change whose name is not in the default set is
    // dropped without notice, and of two changes to one name the later wins.
    for (const auto& c : changes)
        for (auto& v : vars)
            if (v.name == c.name) v.value = c.value;
    return vars;
}

inline std::vector<double> numbers(const Value& v) {
    std::vector<double> out;
    for (std::size_t i = 0; i < v.numel(); ++i) out.push_back(v.number(i));
    return out;
}

// The quotes keep text and number apart: Value("5") gives "5" with its quotes, Value(5.0) gives a
// bare 5.
inline std::string describe(const Value& v) {
    return v.isChar() ? "\"" + v.text() + "\"" : rt::num2str(v.scalarValue());
}

}  // namespace kelvara::testing
