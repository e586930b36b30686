#include "kelvara/stdfuncs/gui_mainfcn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kelvara/stdfuncs/guidata.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// A framework window "demo_gui" whose opening, output and callback functions are set per test.
struct Window {
    std::function<void(const Args&)> opening = [](const Args&) {};
    std::function<Results(int, const Args&)> output = [](int, const Args& a) {
        return Results{a[0]};
    };
    std::function<void(const std::string&, const Args&)> callback = [](const std::string&,
                                                                       const Args&) {};
    std::vector<Args> openingCalls;
    std::vector<Args> outputCalls;
    std::vector<std::pair<std::string, Args>> callbackCalls;
};

Window& window() {
    static Window w;
    return w;
}

Value demoState(const Value& callback = Value()) {
    return Value::record({{"gui_Name", Value("demo_gui")},
                          {"gui_Singleton", Value(1)},
                          {"gui_OpeningFcn", Value("demo_gui_OpeningFcn")},
                          {"gui_OutputFcn", Value("demo_gui_OutputFcn")},
                          {"gui_LayoutFcn", Value()},
                          {"gui_Callback", callback}});
}

void registerDemoWindow() {
    namespace rt = platform::runtime;
    rt::registerEntryPoint({"demo_gui",
                            [](int nargout, const Args& args) {
                                Value callback;
                                if (!args.empty() && args[0].isChar()) callback = args[0];
                                return kelvara::gui_mainfcn(nargout, demoState(callback), args);
                            },
                            -1, -1});
    rt::registerLocalFunction("demo_gui", {"demo_gui_OpeningFcn",
                                           [](int, const Args& a) {
                                               window().openingCalls.push_back(a);
                                               window().opening(a);
                                               return Results{};
                                           },
                                           -4, 0});
    rt::registerLocalFunction("demo_gui", {"demo_gui_OutputFcn",
                                           [](int nargout, const Args& a) {
                                               window().outputCalls.push_back(a);
                                               return window().output(nargout, a);
                                           },
                                           3, -1});
    for (const char* cb :
         {"editName_Callback", "popupSize_Callback", "checkEnable_Callback", "cmdSave_Callback"}) {
        const std::string name = cb;
        rt::registerLocalFunction("demo_gui", {name,
                                               [name](int, const Args& a) {
                                                   window().callbackCalls.emplace_back(name, a);
                                                   window().callback(name, a);
                                                   return Results{};
                                               },
                                               3, 0});
    }
}

class GuiMainfcn : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        pg::setLayoutSearchPath({fs::path(__FILE__).parent_path().parent_path().parent_path() /
                                 "platform" / "graphics" / "layouts"});
        window() = Window();
        registerDemoWindow();
    }
    void TearDown() override {
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
    static Results open(const Args& args, int nargout = 1) {
        return platform::runtime::feval("demo_gui", nargout, args);
    }
};

double control(const std::string& tag) {
    const auto h = pg::findall(pg::kRoot, {{"Tag", Value(tag)}});
    return h.empty() ? -1 : h.front();
}

TEST_F(GuiMainfcn, ModalWindowDrivenByTheScriptedUser) {
    // The dialog waits on its own window; its callbacks arrive inside that wait, keep their data
    // in the window and end the wait after a question box.
    window().opening = [](const Args& a) {
        Value handles = a[2];
        handles.setField("output", a[0]);
        handles.setField("answer", Value(""));
        kelvara::guidata(a[0], handles);
        // The framework shows a window only after its opening: one that waits in its opening
        // shows itself first, or no one could answer it.
        pg::set(a[0].scalarValue(), "Visible", Value("on"));
        pg::uiwait(a[0].scalarValue());
    };
    window().callback = [](const std::string& name, const Args& a) {
        Value handles = a[2];
        if (name == "editName_Callback")
            handles.setField("name", pg::get(a[0].scalarValue(), "String"));
        if (name == "cmdSave_Callback") {
            const std::string answer =
                pg::questdlg({"Save the name?"}, "Confirm", {"Yes", "No"}, "No");
            handles.setField("answer", Value(answer));
            kelvara::guidata(a[0], handles);
            pg::uiresume(handles.field("figure1").scalarValue());
            return;
        }
        kelvara::guidata(a[0], handles);
    };
    window().output = [](int, const Args& a) {
        const Value& handles = a[2];
        const Results out = {handles.field("answer"), handles.field("name")};
        pg::deleteObject(a[0].scalarValue());
        return out;
    };
    pg::scriptedUser()
        .type("editName", "Cast 7")
        .setValue("popupSize", Value(2))
        .press("checkEnable")
        .press("cmdSave")
        .answer("Yes");

    const Results r = open({}, 2);
    EXPECT_EQ(r[0].text(), "Yes");
    EXPECT_EQ(r[1].text(), "Cast 7");
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());

    const auto& calls = window().callbackCalls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].first, "editName_Callback");
    EXPECT_EQ(calls[1].first, "popupSize_Callback");
    EXPECT_EQ(calls[2].first, "checkEnable_Callback");
    EXPECT_EQ(calls[3].first, "cmdSave_Callback");
    // Each callback got its control, an empty event and the window's record, which already
    // held what the earlier callbacks stored.
    const Args& save = calls[3].second;
    ASSERT_EQ(save.size(), 3u);
    EXPECT_EQ(save[0].scalarValue(), save[2].field("cmdSave").scalarValue());
    EXPECT_TRUE(save[1].isEmpty());
    EXPECT_EQ(save[2].field("name").text(), "Cast 7");
    EXPECT_EQ(calls[1].second[2].field("popupSize").scalarValue(),
              calls[1].second[0].scalarValue());
    EXPECT_EQ(window().openingCalls.size(), 1u);
}

TEST_F(GuiMainfcn, MissingStateFieldsAreNamed) {
    Value noName = demoState();
    noName.removeField("gui_Name");
    try {
        kelvara::gui_mainfcn(0, noName, {});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Could not find field gui_Name in the gui_State struct in GUI ZS-file ");
    }
    Value options = demoState();
    options.setField("gui_Name", Value("options_gui"));
    options.removeField("gui_Callback");
    try {
        kelvara::gui_mainfcn(0, options, {});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Could not find field gui_Callback in the gui_State struct in GUI ZS-file "
                  "options_gui.zs");
    }
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

TEST_F(GuiMainfcn, CallbackCallVersusOpeningCall) {
    const double fig = open({})[0].scalarValue();
    ASSERT_EQ(window().openingCalls.size(), 1u);
    EXPECT_EQ(window().openingCalls[0].size(), 3u);  // no arguments: exactly three
    const Value handles = kelvara::guidata(Value(fig));

    // A text first and a valid handle second, four arguments: the callback runs, the figure is
    // left alone.
    const double save = control("cmdSave");
    open({Value("cmdSave_Callback"), Value(save), Value(), handles}, 0);
    ASSERT_EQ(window().callbackCalls.size(), 1u);
    EXPECT_EQ(window().callbackCalls[0].second[0].scalarValue(), save);
    EXPECT_EQ(window().openingCalls.size(), 1u);

    struct Case {
        const char* what;
        Args args;
    };
    const std::vector<Case> openings = {
        {"a number and a prompt", {Value(1), Value("Name of the context")}},
        {"three arguments, a text first", {Value("cmdSave_Callback"), Value(save), Value()}},
        {"a callback name and no handle",
         {Value("cmdSave_Callback"), Value(12345), Value(), Value()}},
    };
    for (const auto& c : openings) {
        const auto before = window().openingCalls.size();
        const std::string name = pg::get(fig, "Name").text();
        open(c.args);
        ASSERT_EQ(window().openingCalls.size(), before + 1) << c.what;
        const Args& got = window().openingCalls.back();
        ASSERT_EQ(got.size(), 3 + c.args.size()) << c.what;
        EXPECT_EQ(got[0].scalarValue(), fig) << c.what;          // the single instance is reused
        EXPECT_EQ(pg::get(fig, "Name").text(), name) << c.what;  // no pair was applied
    }
    EXPECT_EQ(window().callbackCalls.size(), 1u);
}

TEST_F(GuiMainfcn, VisibilityScanAndPairs) {
    struct Case {
        Args pairs;
        const char* visible;
    };
    const std::vector<Case> cases = {
        {{Value("Visible"), Value("off")}, "off"},
        {{Value("v"), Value("ON")}, "on"},
        {{Value("VIS"), Value("of")}, "off"},
        {{Value("Visible"), Value("offline")}, "off"},
        {{Value("Visible"), Value("o")},
         "on"},  // one character: ignored by the scan, refused by the figure
        {{Value("Visible"), Value("off"), Value("Name")}, "off"},
        {{Value("Name"), Value("Renamed"), Value("Visible"), Value("off"), Value("Visible"),
          Value("on")},
         "on"},
    };
    for (const auto& c : cases) {
        pg::startGraphics();
        const double fig = open(c.pairs)[0].scalarValue();
        EXPECT_EQ(pg::get(fig, "Visible").text(), c.visible)
            << c.pairs.size() << " " << c.pairs[0].text();
    }
    // Pairs after a rejected one are not applied.
    pg::startGraphics();
    const double fig =
        open({Value("Name"), Value("A"), Value("Bogus"), Value(1), Value("Tag"), Value("x")})[0]
            .scalarValue();
    EXPECT_EQ(pg::get(fig, "Name").text(), "A");
    EXPECT_EQ(pg::get(fig, "Tag").text(), "figure1");
}

TEST_F(GuiMainfcn, CallbackHandleVisibilityIsOpenedDuringTheWindowFunctions) {
    std::vector<std::string> seen;
    static std::vector<std::string>* log = nullptr;
    log = &seen;
    window().opening = [](const Args& a) {
        log->push_back(pg::get(a[0].scalarValue(), "HandleVisibility").text());
    };
    window().output = [](int, const Args& a) {
        log->push_back(pg::get(a[0].scalarValue(), "HandleVisibility").text());
        return Results{a[0]};
    };
    const double fig = open({})[0].scalarValue();
    pg::set(fig, "HandleVisibility", Value("callback"));
    open({});
    EXPECT_EQ(pg::get(fig, "HandleVisibility").text(), "callback");
    pg::set(fig, "HandleVisibility", Value("off"));
    open({});
    EXPECT_EQ(pg::get(fig, "HandleVisibility").text(), "off");
    EXPECT_EQ(seen, (std::vector<std::string>{"on", "on", "on", "on", "off", "off"}));
    log = nullptr;
}

TEST_F(GuiMainfcn, ShownSingleInstanceKeepsColourAndData) {
    const double fig = open({})[0].scalarValue();
    // syscolorfig: the window took the control background colour.
    EXPECT_TRUE(
        pg::get(fig, "Color").equals(pg::get(pg::kRoot, "DefaultUicontrolBackgroundColor")));
    EXPECT_TRUE(pg::isappdata(fig, "GUIOnScreen"));
    EXPECT_FALSE(pg::isappdata(fig, "InGUIInitialization"));
    Value handles = kelvara::guidata(Value(fig));
    handles.setField("stored", Value(42));
    kelvara::guidata(Value(fig), handles);
    pg::set(fig, "Color", Value::row({0, 0, 1}));

    const double again = open({})[0].scalarValue();
    EXPECT_EQ(again, fig);
    EXPECT_EQ(pg::get(fig, "Color").numbers()[2], 1);
    EXPECT_EQ(window().openingCalls.back()[2].field("stored").scalarValue(), 42);
    EXPECT_EQ(window().outputCalls.size(), 2u);
}

TEST_F(GuiMainfcn, OpeningFunctionThatClosesItsWindow) {
    window().opening = [](const Args& a) { pg::deleteObject(a[0].scalarValue()); };
    open({});
    ASSERT_EQ(window().outputCalls.size(), 1u);
    EXPECT_TRUE(window().outputCalls[0][2].isEmpty());
}

TEST_F(GuiMainfcn, UnfinishedOpeningIsRepairedNextTime) {
    window().opening = [](const Args&) { platform::runtime::error("opening failed"); };
    EXPECT_THROW(open({}), RuntimeError);
    const auto figs = pg::children(pg::kRoot, true);
    ASSERT_EQ(figs.size(), 1u);
    EXPECT_TRUE(pg::isappdata(figs[0], "InGUIInitialization"));
    pg::setappdata(figs[0], "broken", Value(1));

    window().opening = [](const Args&) {};
    const double fig = open({})[0].scalarValue();
    EXPECT_EQ(pg::children(pg::kRoot, true).size(), 1u);
    EXPECT_FALSE(pg::isappdata(fig, "broken"));  // a new figure, not the half-opened one
    EXPECT_FALSE(pg::isappdata(fig, "InGUIInitialization"));
}

TEST_F(GuiMainfcn, LayoutFunctionAndMissingOptionsRecord) {
    // A layout function makes the figure itself, from the policy; this one has no options
    // record, which the first showing needs.
    static std::vector<std::string> policies;
    policies.clear();
    platform::runtime::registerLocalFunction("demo_gui",
                                             {"demo_gui_LayoutFcn",
                                              [](int, const Args& a) {
                                                  policies.push_back(a[0].text());
                                                  return Results{Value(pg::create("figure"))};
                                              },
                                              1, 1});
    Value state = demoState();
    state.setField("gui_LayoutFcn", Value("demo_gui_LayoutFcn"));
    state.setField("gui_Singleton", Value(0));
    try {
        kelvara::gui_mainfcn(0, state, {});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Attempt to reference field of non-structure array.");
    }
    EXPECT_EQ(policies, (std::vector<std::string>{"new"}));
    EXPECT_TRUE(window().openingCalls.empty());
}

TEST_F(GuiMainfcn, LocalOpenfigAsksForTheDeclaredInputsOfOpenfig) {
    // openfig declares three inputs, so the window opens hidden under "auto".
    const double fig = kelvara::local_openfig("demo_gui", "reuse");
    EXPECT_EQ(pg::get(fig, "Visible").text(), "off");
    EXPECT_EQ(platform::runtime::findEntryPoint("openfig")->nin, 3);
}

}  // namespace
