// The profile editor driven headless: a scripted user operates the window while editpro waits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "kelvara/editing/editpro.h"
#include "kelvara/editing/profedit.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace profile_editor_tests {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

// Negated pressure: 0.4 above the surface, then down to the deepest value -8 (records 6 and 7)
// and up again. Untouched limits are 0 and -8: records 2 to 5.
const std::vector<double> kPres = {0.4, -0.5, -2, -4, -6, -8, -8, -5};
// One velocity per record of kPres, so the lengths must stay equal; the drawing test compares the
// green curve with this vector element by element.
const std::vector<double> kVel = {0, 0.2, 0.5, 0.6, 0.6, 0.1, 0, -0.2};
// Tilt per record of kPres. It runs from 2 to 20, so it passes both sides of the warning threshold
// of 5 that editpro falls back to, while the x axis still ends at 6.
const std::vector<double> kTilt = {20, 9, 3, 2, 2, 4, 8, 15};

// Tests queue the user's steps first and call edit() last, because edit() returns only when the
// edit is over. A step passed to then() runs inside that call, so it may capture the test's locals
// by reference and look at the open window.
class ProfileEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        // An empty value makes editpro use its own threshold, 5, which it writes back to this
        // global. TearDown empties it again so that neither that 5 nor a value set by a test
        // reaches the next one.
        rt::setGlobal("PRO_HIGH_TILT", Value());
    }
    void TearDown() override {
        // Drops steps that a test queued but never used, so they cannot act on the next test's
        // window.
        pg::scriptedUser().clear();
        pg::stopGraphics();
        rt::setGlobal("PRO_HIGH_TILT", Value());
    }
    // Runs one edit of cruise C1, station S1, cast 3, the names noRangeLine() expects in the
    // printed text. A cast as long as kPres gets kVel and kTilt; one of another length gets
    // constant curves of its own length, with a tilt of 2 that stays under the threshold.
    kelvara::AutoRecSearchResult edit(const std::vector<double>& pres = kPres) {
        std::vector<double> vel(pres.size(), 0.5), tilt(pres.size(), 2);
        if (pres.size() == kPres.size()) vel = kVel, tilt = kTilt;
        return kelvara::editpro(Value("S1"), Value("C1"), Value(3.0), vel, tilt, pres);
    }
    // The editor's parts, found while it is open.
    static double editor() {
        // Looks the window up anew on each call, so no handle outlives the edit it came from.
        // Without the check, a step that runs with no editor open would read the front of an empty
        // vector; the error names the cause instead.
        const auto f = pg::findall(pg::kRoot, {{"Name", Value("ProfileEditor")}});
        if (f.empty()) rt::error("no profile editor is open");
        return f.front();
    }
    // The figure's UserData is a cell array of handles, and the profedit_cells constants are
    // positions in it. BuildsTheNineControlsAndTheWindowAsLaidOut pins down that order.
    static double cell(std::size_t i) {
        return pg::get(editor(), "UserData").cellAt(i).scalarValue();
    }
    static double lowerSlider() { return cell(kelvara::profedit_cells::sliderZminH); }
    static double upperSlider() { return cell(kelvara::profedit_cells::sliderZmaxH); }
    static double lowerBox() { return cell(kelvara::profedit_cells::ZminH); }
    static double upperBox() { return cell(kelvara::profedit_cells::ZmaxH); }
    static double radio() { return cell(kelvara::profedit_cells::RadioH); }
    static double axes() { return cell(kelvara::profedit_cells::AxesH); }
    // A limit line is level, with the same y at both ends, so its first YData element is the
    // limit.
    static double lowerLine() {
        return pg::get(cell(kelvara::profedit_cells::MinLineH), "YData").number(0);
    }
    static double upperLine() {
        return pg::get(cell(kelvara::profedit_cells::MaxLineH), "YData").number(0);
    }
    static double value(double h) { return pg::get(h, "Value").scalarValue(); }
    static std::string text(double h) { return pg::get(h, "String").text(); }
    // Copied into a vector so that a test can compare both ends at once with a literal pair, lower
    // end first.
    static std::vector<double> ylim() {
        const auto y = pg::get(axes(), "YLim").numbers();
        return {y.begin(), y.end()};
    }
    // The state of both limits: slider, line and box of each.
    struct Limits {
        // The boxes are kept as text, not numbers, since a refused entry such as "abc" stays in
        // its box while the slider and line hold the last accepted value. Equality is exact and
        // covers all six members.
        double lowerSlider, lowerLine, upperSlider, upperLine;
        std::string lowerBox, upperBox;
        bool operator==(const Limits&) const = default;
    };
    static Limits limits() {
        return {value(lowerSlider()), lowerLine(),      value(upperSlider()),
                upperLine(),          text(lowerBox()), text(upperBox())};
    }
    // Acts at once, so the next statement already sees what the control's callback did. Use it
    // inside a then() step, where the editor is open; a slider takes a number, an edit box takes
    // text.
    static void act(double h, const Value& v) { pg::ScriptedUser::setValueNow(h, v); }
    // Only queues the press. Call it after the then() steps, whose order it follows, and before
    // edit().
    static void confirm() { pg::scriptedUser().press("Confirm"); }
    // Unlike editor(), this returns false when there is no window, so it can be asked after the
    // edit has ended.
    static bool editorOpen() {
        return !pg::findall(pg::kRoot, {{"Name", Value("ProfileEditor")}}).empty();
    }
};

// With limits 0 and -8, record 1 at 0.4 is above the surface and record 2 at -0.5 is the first at
// or below 0. Record 6 is the first to reach -8, so the range ends one earlier, at 5.
TEST_F(ProfileEditor, ConfirmWithoutTouchingKeepsSurfaceToJustBeforeTheDeepest) {
    confirm();
    rt::CapturePrint cap;
    const auto r = edit();
    EXPECT_EQ(r.first_rec, 2);
    EXPECT_EQ(r.last_rec, 5);
    EXPECT_EQ(cap.text(), "");
    EXPECT_FALSE(editorOpen());
    // The fallback threshold is left in the global after the edit, not just used within it.
    EXPECT_EQ(rt::getGlobal("PRO_HIGH_TILT").scalarValue(), 5);

    // A first record already at the deepest value lies on the lower line and is kept alone.
    confirm();
    // Record 2 is both the first at or below 0 and the first at -8. Ending one before it would
    // give record 1, ahead of the start, so the range becomes 2 to 2.
    const auto alone = edit({0.5, -8, -7, -8});
    EXPECT_EQ(alone.first_rec, 2);
    EXPECT_EQ(alone.last_rec, 2);
}

// The line that ends a cast no range was chosen for: the cast, why, and that it gets no file.
std::string noRangeLine(const std::string& why) {
    // Tests compare the whole captured output with this, so spacing, punctuation and the final
    // newline count. Cast 3.0 is printed as 3.
    return "editpro: cruise C1, station S1, cast 3: " + why +
           "; no records were chosen, so no Level 2 file is written for this cast\n";
}

TEST_F(ProfileEditor, CancellingOrClosingChoosesNoRangeAndSaysSo) {
    const std::string cancelled = "the profile editor was cancelled or closed without Confirm";
    // The first two ways share one reason, while an empty queue has its own: nobody answers and
    // the wait ends without a button or a close. "Fig1" is the window's Tag; editor() finds the
    // same window by its Name.
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> ways = {
        {"Cancel", [] { pg::scriptedUser().press("Cancel"); }, cancelled},
        {"window closed", [] { pg::scriptedUser().closeWindow("Fig1"); }, cancelled},
        {"left unanswered", [] {}, "the profile editor was left without Confirm"},
    };
    for (const auto& [name, leave, why] : ways) {
        SCOPED_TRACE(name);
        // Queues the step, if there is one; nothing happens to a window until edit() opens it.
        leave();
        rt::CapturePrint cap;
        const auto r = edit();
        // The zero range is the failed edit, never the whole cast as if it had been confirmed.
        EXPECT_EQ(r.first_rec, 0);
        // Records count from 1, so 0 cannot be mistaken for a chosen record.
        EXPECT_EQ(r.last_rec, 0);
        EXPECT_EQ(cap.text(), noRangeLine(why));
        EXPECT_FALSE(editorOpen());
    }
}

// No step is queued, because editpro has to give up before it opens a window. The root having no
// children at the end shows that none was left behind.
TEST_F(ProfileEditor, BatchModeOpensNoWindowAndChoosesNoRange) {
    pg::setBatchMode(true);
    rt::CapturePrint cap;
    const auto r = edit();
    EXPECT_EQ(r.first_rec, 0);
    EXPECT_EQ(r.last_rec, 0);
    EXPECT_EQ(cap.text(), noRangeLine("interactive editing needs windows"));
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

TEST_F(ProfileEditor, RefusedDragsSnapBackToTheLineAndChangeNothing) {
    // Declared outside the steps because one step fills it and the next compares with it. It
    // cannot be filled here, since limits() needs the open editor.
    Limits before{};
    pg::scriptedUser().then([&] { before = limits(); }).then([&] {
        using Drag = std::pair<double (*)(), double>;
        // The limits stand at -8 and 0. A drag onto the other limit is refused just like one
        // beyond it: the lower slider is sent to 0 and 0.5, the upper to -8 and -9. As each is
        // refused, the same starting state serves for all four.
        for (auto [slider, to] : {Drag{lowerSlider, 0.0}, Drag{lowerSlider, 0.5},
                                  Drag{upperSlider, -8.0}, Drag{upperSlider, -9.0}}) {
            act(slider(), Value(to));  // onto or across the other limit
            EXPECT_EQ(limits(), before);
        }
        // The next move is compared with where the lower limit really is.
        act(upperSlider(), Value(-3.0));
        // An accepted move reaches slider, line and box together; with the axis mode off, the
        // plot's y range stays at -8 to 0.
        EXPECT_EQ(value(upperSlider()), -3);
        EXPECT_EQ(upperLine(), -3);
        EXPECT_EQ(text(upperBox()), "-3");
        EXPECT_EQ(ylim(), (std::vector<double>{-8, 0}));  // Axis Limits is off
        act(lowerSlider(), Value(-2.0));                  // above the moved upper limit
        // -2 would have been allowed under the first upper limit of 0, but not under the present
        // -3, so the slider goes back to -8.
        EXPECT_EQ(value(lowerSlider()), -8);
        EXPECT_EQ(lowerLine(), -8);
    });
    confirm();
    const auto r = edit();
    // Record 4 at -4 is the first at or below -3. The lower limit never moved, so the end is still
    // record 5, just before the first -8.
    EXPECT_EQ(r.first_rec, 4);  // first at or below -3
    EXPECT_EQ(r.last_rec, 5);
}

TEST_F(ProfileEditor, TypedValuesOutsideTheRangeOrAcrossTheOtherLimitChangeNothing) {
    struct Typed {
        bool upper;
        const char* text;
    };
    // The upper limit accepts values above the lower line, up to and including 0; the lower
    // accepts values from -8 up to but not including the upper line. So "-8" is refused in the
    // upper box and "0" in the lower, though each is an end of the range.
    const std::vector<Typed> refused = {
        {true, "abc"},  {true, ""},       {true, "0.5"}, {true, "-8"}, {true, "-9"},
        {false, "abc"}, {false, "-8.01"}, {false, "0"},  {false, "1"}, {false, "NaN"}};
    pg::scriptedUser().then([&] {
        for (const auto& t : refused) {
            SCOPED_TRACE(t.text);
            // Taken before typing, then changed in one box only, so the comparison fails if the
            // entry moves a line or slider, or if the box's text is rewritten.
            Limits expected = limits();
            (t.upper ? expected.upperBox : expected.lowerBox) = t.text;
            act(t.upper ? upperBox() : lowerBox(), Value(t.text));
            EXPECT_EQ(limits(), expected);  // the text stays as typed, nothing else moves
            EXPECT_EQ(ylim(), (std::vector<double>{-8, 0}));
            // Types the value the line still has, so the next case starts with box, line and
            // slider in agreement.
            act(t.upper ? upperBox() : lowerBox(), Value(t.upper ? "0" : "-8"));
        }
        // The range's ends are allowed; a value inside moves line and slider, not the axes.
        act(upperBox(), Value("-1"));
        EXPECT_EQ(upperLine(), -1);
        EXPECT_EQ(value(upperSlider()), -1);
        // A refused text left in the upper box does not let the lower limit cross the upper
        // line that the plot shows.
        act(upperBox(), Value("5"));
        // -0.5 is below the 5 left in the upper box but above the upper line at -1. It is refused,
        // which shows that the check uses the line and not the text.
        act(lowerBox(), Value("-0.5"));
        EXPECT_EQ(lowerLine(), -8);
        EXPECT_EQ(value(lowerSlider()), -8);
        // -4.5 lies between -8 and the upper line at -1, so this entry is accepted.
        act(lowerBox(), Value("-4.5"));
        EXPECT_EQ(lowerLine(), -4.5);
        EXPECT_EQ(value(lowerSlider()), -4.5);
        EXPECT_EQ(ylim(), (std::vector<double>{-8, 0}));
    });
    confirm();
    const auto r = edit();
    // Limits are now -1 and -4.5. Record 3 at -2 is the first at or below -1, and record 5 at -6
    // is the first past -4.5, so the range ends at record 4.
    EXPECT_EQ(r.first_rec, 3);  // first at or below -1
    EXPECT_EQ(r.last_rec, 4);   // -6 is below -4.5
}

TEST_F(ProfileEditor, AxisLimitsModeFollowsTheSlidersAndTheButtonRestoresTheFirstLimits) {
    pg::scriptedUser().then([&] {
        const double ax = axes();
        // The button's UserData holds the first x and y limits as four numbers, which switching
        // the mode off puts back.
        EXPECT_EQ(pg::get(radio(), "UserData").numbers().size(), 4u);
        pg::ScriptedUser::pressNow(radio());  // on
        EXPECT_EQ(value(radio()), 1);
        // In this mode a drag sets its own end of the y axis and keeps the other: the top goes to
        // -2, and the lower slider then brings the bottom to -6.
        act(upperSlider(), Value(-2.0));
        EXPECT_EQ(ylim(), (std::vector<double>{-8, -2}));
        EXPECT_EQ(text(upperBox()), "-2");
        act(lowerSlider(), Value(-6.0));
        EXPECT_EQ(ylim(), (std::vector<double>{-6, -2}));
        // A typed value moves its slider but not the axes; the next drag keeps the axes'
        // other end only while the pair still increases.
        act(lowerBox(), Value("-7"));
        EXPECT_EQ(ylim(), (std::vector<double>{-6, -2}));
        // -6.5 is a valid upper limit, since the lower one is at -7, so the line moves. For the
        // axes it would give the pair -6 and -6.5, which does not increase, so they keep -6 to -2.
        act(upperSlider(), Value(-6.5));
        EXPECT_EQ(upperLine(), -6.5);
        EXPECT_EQ(ylim(), (std::vector<double>{-6, -2}));
        const Limits kept = limits();
        pg::ScriptedUser::pressNow(radio());  // off, and back to the first limits
        EXPECT_EQ(value(radio()), 0);
        const auto x = pg::get(ax, "XLim").numbers();
        // The x axis ends one degree beyond the tilt threshold: 5 + 1 = 6.
        EXPECT_EQ(std::vector<double>(x.begin(), x.end()), (std::vector<double>{0, 6}));
        EXPECT_EQ(ylim(), (std::vector<double>{-8, 0}));
        // Restoring the axes leaves the chosen limits alone; they are still -7 and -6.5.
        EXPECT_EQ(limits(), kept);
        act(upperSlider(), Value(-1.0));  // mode off: the axes stay
        EXPECT_EQ(ylim(), (std::vector<double>{-8, 0}));
    });
    confirm();
    edit();
}

TEST_F(ProfileEditor, DrawsTheCastWithItsLabelsAndTiltMarker) {
    pg::scriptedUser().then([&] {
        const double ax = axes();
        const auto labelText = [&](const char* p) {
            return pg::get(pg::get(ax, p).scalarValue(), "String").text();
        };
        // Underscores in the cruise and station names get a backslash, so the title shows them
        // instead of reading them as subscripts. The cast name appears as given: "4_b" has none.
        EXPECT_EQ(labelText("Title"), "C\\_1 Station: S\\_7;Cast: 4_b");
        EXPECT_EQ(labelText("XLabel"), "GREEN=Velocity (m/sec)  BLUE=Tilt (deg)");
        EXPECT_EQ(labelText("YLabel"), "Pressure  /dbar");
        EXPECT_EQ(pg::get(ax, "XGrid").text(), "on");
        EXPECT_EQ(pg::get(editor(), "Name").text(), "ProfileEditor");
        // Two limit lines, the tilt marker, velocity and tilt.
        const auto lines = pg::findall(ax, {{"Type", Value("line")}});
        // The checks below index this list up to 4, so a wrong count has to stop the step here.
        // The order is part of the test: 2 is the tilt marker, 3 velocity and 4 tilt.
        ASSERT_EQ(lines.size(), 5u);
        const auto xs = [](double h) {
            const auto n = pg::get(h, "XData").numbers();
            return std::vector<double>(n.begin(), n.end());
        };
        const auto color = [](double h) {
            const auto n = pg::get(h, "Color").numbers();
            return std::vector<double>(n.begin(), n.end());
        };
        // The marker is upright at the threshold, so both of its x values are 5.
        EXPECT_EQ(xs(lines[2]), (std::vector<double>{5, 5}));
        EXPECT_EQ(color(lines[2]), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(xs(lines[3]), kVel);
        EXPECT_EQ(color(lines[3]), (std::vector<double>{0, 1, 0}));
        EXPECT_EQ(xs(lines[4]), kTilt);
        EXPECT_EQ(color(lines[4]), (std::vector<double>{0, 0, 1}));
        const auto texts = pg::findall(ax, {{"String", Value("Tilt Warning!")}});
        ASSERT_EQ(texts.size(), 1u);
        const auto pos = pg::get(texts[0], "Position").numbers();
        EXPECT_EQ(pos[0], 5);
        // Half-way between the deepest value and the highest, which is 0.4 and not the surface: -8
        // + 8.4 / 2 = -3.8.
        EXPECT_DOUBLE_EQ(pos[1], -8 + (0.4 + 8) / 2);
        EXPECT_EQ(pg::get(texts[0], "Color").numbers()[0], 1);
        const auto x = pg::get(ax, "XLim").numbers();
        EXPECT_EQ(x[1], 6);
        // The warning is wider than the one degree right of the marker: it ends at the marker
        // instead, whole inside the plot.
        const Value extent = pg::get(texts[0], "Extent");
        const auto e = extent.numbers();
        // Extent is left, bottom, width and height. The marker at 5 leaves only 1 degree before
        // the axis ends at 6, and the text is wider than that. Its right edge, left plus width,
        // must therefore be 5, and its left edge must not pass the start of the axis.
        EXPECT_GT(e[2], 1);
        EXPECT_DOUBLE_EQ(e[0] + e[2], 5);
        EXPECT_GE(e[0], x[0]);
    });
    confirm();
    // Calls editpro directly because edit() has fixed names without underscores.
    kelvara::editpro(Value("S_7"), Value("C_1"), Value("4_b"), kVel, kTilt, kPres);
}

TEST_F(ProfileEditor, NumericNamesShowAsTheirText) {
    // A threshold set beforehand is used and kept: the x axis ends at 8 + 1 = 9 and the global is
    // still 8 afterwards.
    rt::setGlobal("PRO_HIGH_TILT", Value(8.0));
    // Checked after the edit, so the test also fails if the step never ran and this stayed empty.
    std::string shown;
    pg::scriptedUser().then([&] {
        shown = pg::get(pg::get(axes(), "Title").scalarValue(), "String").text();
        EXPECT_EQ(pg::get(axes(), "XLim").numbers()[1], 9);
    });
    confirm();
    kelvara::editpro(Value(7.0), Value(2026.0), Value(3.0), kVel, kTilt, kPres);
    EXPECT_EQ(shown, "2026 Station: 7;Cast: 3");
    EXPECT_EQ(rt::getGlobal("PRO_HIGH_TILT").scalarValue(), 8);
}

// In both casts the first record at or below the upper limit is already deeper than the lower one.
// That differs from a record lying exactly on the lower line, which is kept alone.
TEST_F(ProfileEditor, LimitsWithNoRecordBetweenThemChooseNoRange) {
    struct Case {
        const char* name;
        std::vector<double> pres;
        const char* lower;
        const char* upper;
        const char* warning;
    };
    // In the first cast, record 1 at -5 is already past -1. In the second, the window is -2 to -5
    // and the cast goes from -1 straight to -6, so record 3 is the first under both limits.
    const std::vector<Case> cases = {
        // Every record lies below the raised lower limit.
        {"cast below the window", {-5, -6, -7, -8}, "-1", "0", "last_record is reset to N"},
        // The cast jumps across the window between two records.
        {"cast steps over the window", {0, -1, -6, -8}, "-5", "-2", "last_record is reset to N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pg::scriptedUser()
            .then([&] {
                act(lowerBox(), Value(c.lower));
                act(upperBox(), Value(c.upper));
                // Makes sure the entries were accepted; had they been refused, the edit would run
                // with the untouched limits and test something else.
                EXPECT_EQ(text(lowerBox()), c.lower);
                EXPECT_EQ(lowerLine(), std::stod(c.lower));
                EXPECT_EQ(upperLine(), std::stod(c.upper));
            })
            .press("Confirm");
        rt::CapturePrint cap;
        const auto r = edit(c.pres);
        EXPECT_EQ(r.first_rec, 0);
        EXPECT_EQ(r.last_rec, 0);
        // The three messages must come in this order with nothing between them, as the whole
        // output is compared.
        EXPECT_EQ(cap.text(), "editpro: editing unsuccessful\neditpro: WARNING !!! " +
                                  std::string(c.warning) + "\n" +
                                  noRangeLine("no record lies between the limits"));
        EXPECT_FALSE(editorOpen());
    }
}

TEST_F(ProfileEditor, ArgumentCountsAreChecked) {
    // Six inputs, so the call with three outputs can fail only on the number of outputs.
    const std::vector<Value> six = {Value("S"),      Value("C"),      Value("1"),
                                    Value::row({1}), Value::row({1}), Value::row({-1})};
    // Calls by name, with n as the number of outputs asked for. A call that raises nothing returns
    // "no error", so it shows up as a text mismatch.
    const auto message = [](const char* name, int n, const rt::Args& a) {
        try {
            rt::feval(name, n, a);
        } catch (const rt::RuntimeError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("editpro", 3, six),
              "Run-time Error: File: editpro Line: 16 Column: 1 The function \"editpro\" was "
              "called with more than the declared number of outputs (2).");
    EXPECT_EQ(message("profedit", 10, {}),
              "Run-time Error: File: profedit Line: 18 Column: 1 The function \"profedit\" was "
              "called with more than the declared number of outputs (9).");
    // The counts are checked before any work is done, so the refused calls opened no window.
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    for (const char* cb : {"set_depth_maxlimit", "set_depth_minlimit", "set_ndepth_maxlimit",
                           "set_ndepth_minlimit", "set_axis_limits"})
        EXPECT_EQ(message(cb, 0, {Value(1.0)}),
                  std::string("Run-time Error: File: ") + cb +
                      " Line: 1 Column: 1 The function \"" + cb +
                      "\" was called with more than the declared number of inputs (0).");
}

// These tests call profedit directly. It builds the window and returns its handles without
// waiting, so no scripted user is needed.
class ProfeditWindow : public ::testing::Test {
  protected:
    void SetUp() override { pg::startGraphics(); }
    void TearDown() override { pg::stopGraphics(); }
    static std::vector<double> nums(double h, const char* p) {
        const auto n = pg::get(h, p).numbers();
        return {n.begin(), n.end()};
    }
};

TEST_F(ProfeditWindow, BuildsTheNineControlsAndTheWindowAsLaidOut) {
    // The row is xmin, xmax, ymin, ymax. The y pair also gives the sliders' range, the boxes'
    // first texts and the heights of the two limit lines.
    const kelvara::ProfeditResult w = kelvara::profedit({Value::row({0, 5, -120, 0})});
    EXPECT_EQ(pg::get(w.FigureH, "Name").text(), "ProfileEditor");
    EXPECT_EQ(pg::get(w.FigureH, "Tag").text(), "Fig1");
    EXPECT_EQ(pg::get(w.FigureH, "NumberTitle").text(), "off");
    EXPECT_EQ(nums(w.FigureH, "Position"), (std::vector<double>{120, 90, 560, 420}));
    EXPECT_EQ(nums(w.FigureH, "PaperPosition"), (std::vector<double>{18, 180, 576, 432}));
    EXPECT_EQ(pg::get(w.FigureH, "PaperUnits").text(), "points");
    EXPECT_EQ(nums(w.FigureH, "Color"), (std::vector<double>{0.8, 0.8, 0.8}));
    // The Confirm and Cancel callbacks act on gcf, so the new window has to be the current figure.
    EXPECT_EQ(pg::gcf(), w.FigureH);

    EXPECT_EQ(pg::get(w.AxesH, "Tag").text(), "Axes1");
    EXPECT_EQ(pg::get(w.AxesH, "Box").text(), "on");
    EXPECT_EQ(nums(w.AxesH, "Position"), (std::vector<double>{0.1661, 0.0857, 0.6893, 0.7595}));
    EXPECT_EQ(nums(w.AxesH, "XLim"), (std::vector<double>{0, 5}));
    EXPECT_EQ(nums(w.AxesH, "YLim"), (std::vector<double>{-120, 0}));
    for (const char* mode : {"XLimMode", "YLimMode", "ZLimMode"})
        EXPECT_EQ(pg::get(w.AxesH, mode).text(), "manual") << mode;
    // One space before the slash here; editpro later sets its own label, which has two.
    EXPECT_EQ(pg::get(pg::get(w.AxesH, "YLabel").scalarValue(), "String").text(), "Pressure /dbar");
    // "add" keeps what is already in the axes, so curves plotted later do not wipe out the limit
    // lines.
    EXPECT_EQ(pg::get(w.AxesH, "NextPlot").text(), "add");

    struct Expected {
        double handle;  // -1: a label that is not returned
        const char* style;
        const char* tag;
        std::vector<double> position;
        const char* string;
        const char* callback;
    };
    // Rows stand in the order findall returns the controls, since the loop pairs them by index.
    // Tags cannot tell them apart, as both sliders, both labels, both boxes and both push buttons
    // share theirs.
    const std::vector<Expected> table = {
        {w.sliderZmaxH,
         "slider",
         "Slider1",
         {0.9179, 0.0762, 0.0304, 0.7690},
         "",
         "set_depth_maxlimit"},
        {w.sliderZminH,
         "slider",
         "Slider1",
         {0.0464, 0.0762, 0.0304, 0.7690},
         "",
         "set_depth_minlimit"},
        {-1, "text", "StaticText1", {0.0304, 0.8810, 0.0714, 0.0548}, "MinZ", ""},
        {-1, "text", "StaticText1", {0.8893, 0.8810, 0.0714, 0.0548}, "MaxZ", ""},
        {w.ZminH,
         "edit",
         "EditText1",
         {0.175, 0.8857, 0.1071, 0.05},
         "-120",
         "set_ndepth_minlimit"},
        {w.ZmaxH, "edit", "EditText1", {0.7304, 0.8857, 0.1071, 0.05}, "0", "set_ndepth_maxlimit"},
        {w.ConfH,
         "pushbutton",
         "Pushbutton1",
         {0.4232, 0.9190, 0.0804, 0.0643},
         "Confirm",
         "uiresume(gcf)"},
        {w.MenuH,
         "pushbutton",
         "Pushbutton1",
         {0.3054, 0.9190, 0.0804, 0.0643},
         "Cancel",
         "close(gcf)"},
        {w.RadioH,
         "radiobutton",
         "Radiobutton1",
         {0.5339, 0.9190, 0.1214, 0.0595},
         "Axis Limits",
         "set_axis_limits"},
    };
    const auto controls = pg::findall(w.FigureH, {{"Type", Value("uicontrol")}});
    ASSERT_EQ(controls.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Expected& e = table[i];
        const double h = controls[i];
        SCOPED_TRACE(std::string(e.tag) + " " + e.string);
        // The two labels have no handle in the result, so only their properties are checked.
        if (e.handle >= 0) {
            EXPECT_EQ(h, e.handle);
        }
        EXPECT_EQ(pg::get(h, "Style").text(), e.style);
        EXPECT_EQ(pg::get(h, "Tag").text(), e.tag);
        EXPECT_EQ(pg::get(h, "Units").text(), "normalized");
        EXPECT_EQ(nums(h, "Position"), e.position);
        EXPECT_EQ(pg::get(h, "String").text(), e.string);
        EXPECT_EQ(pg::get(h, "Callback").text(), e.callback);
        EXPECT_EQ(pg::get(h, "ListboxTop").scalarValue(), 0);
    }
    // controls[2] and controls[3] are the MinZ and MaxZ labels, reached by index because no handle
    // is returned for them.
    const std::vector<double> grey = {0.7529, 0.7529, 0.7529}, white = {1, 1, 1};
    for (double h : {w.ConfH, w.MenuH, w.RadioH}) EXPECT_EQ(nums(h, "BackgroundColor"), grey);
    for (double h : {controls[2], controls[3], w.ZminH, w.ZmaxH})
        EXPECT_EQ(nums(h, "BackgroundColor"), white);
    EXPECT_EQ(pg::get(controls[2], "FontWeight").text(), "bold");
    for (double s : {w.sliderZminH, w.sliderZmaxH}) {
        EXPECT_EQ(pg::get(s, "Min").scalarValue(), -120);
        EXPECT_EQ(pg::get(s, "Max").scalarValue(), 0);
    }
    EXPECT_EQ(pg::get(w.sliderZminH, "Value").scalarValue(), -120);
    EXPECT_EQ(pg::get(w.sliderZmaxH, "Value").scalarValue(), 0);
    // The limits as passed in, kept for the axis mode to restore.
    EXPECT_EQ(nums(w.RadioH, "UserData"), (std::vector<double>{0, 5, -120, 0}));

    const Value handC = pg::get(w.FigureH, "UserData");
    ASSERT_EQ(handC.numel(), 8u);
    // The fixed order of the first six cells, upper box first. Code that reads the figure's
    // UserData relies on it, so a change here must go together with profedit_cells.
    const double expected[] = {w.ZmaxH, w.ZminH, w.sliderZminH, w.sliderZmaxH, w.RadioH, w.AxesH};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(handC.cellAt(i).scalarValue(), expected[i]);
    // Cell 6 is the lower line at ymin and cell 7 the upper at ymax, each spanning the full x
    // range.
    for (std::size_t i : {6u, 7u}) {
        const double line = handC.cellAt(i).scalarValue();
        EXPECT_EQ(pg::parentOf(line), w.AxesH);
        EXPECT_EQ(nums(line, "XData"), (std::vector<double>{0, 5}));
        const double y = i == 6 ? -120 : 0;
        EXPECT_EQ(nums(line, "YData"), (std::vector<double>{y, y}));
        EXPECT_EQ(pg::get(line, "LineWidth").scalarValue(), 2);
        EXPECT_EQ(nums(line, "Color"), (std::vector<double>{1, 0, 0}));
    }
}

TEST_F(ProfeditWindow, UnusableLimitsLeaveTheEmptyAxesOwn) {
    const double nan = std::nan("");
    // Each row fails one condition: exactly four numbers, xmax above xmin, ymax above ymin. Equal
    // ends are refused too, and a NaN end is not below the other, so it does not pass as
    // increasing.
    const std::vector<std::pair<const char*, rt::Args>> cases = {
        {"no input", {}},
        {"three elements", {Value::row({0, 5, -120})}},
        {"five elements", {Value::row({0, 5, -120, 0, 1})}},
        {"xmax equal to xmin", {Value::row({5, 5, -120, 0})}},
        {"ymax below ymin", {Value::row({0, 5, 0, -120})}},
        {"NaN", {Value::row({0, 5, nan, 0})}},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        const kelvara::ProfeditResult w = kelvara::profedit(args);
        // The limits fall back to 0 to 1 on both axes, and the sliders, boxes and stored limits
        // all follow them.
        EXPECT_EQ(nums(w.RadioH, "UserData"), (std::vector<double>{0, 1, 0, 1}));
        EXPECT_EQ(nums(w.AxesH, "YLim"), (std::vector<double>{0, 1}));
        EXPECT_EQ(pg::get(w.sliderZmaxH, "Max").scalarValue(), 1);
        EXPECT_EQ(pg::get(w.sliderZminH, "Value").scalarValue(), 0);
        EXPECT_EQ(pg::get(w.ZmaxH, "String").text(), "1");
        // Removes this case's window so that the next one starts without it.
        pg::deleteObject(w.FigureH);
    }
    // A second input is ignored.
    const kelvara::ProfeditResult w =
        kelvara::profedit({Value::row({0, 2, -3, 0}), Value::row({0, 9, -90, 0})});
    EXPECT_EQ(nums(w.RadioH, "UserData"), (std::vector<double>{0, 2, -3, 0}));
}

}  // namespace profile_editor_tests
