/*
 * Checks which figure kelvara::openfig returns for a layout file, whether that figure is visible
 * and where it lands on the screen. Before a test runs, the fixture starts the graphics system,
 * writes small layout files into a temporary folder and puts that folder on the layout search
 * path. Opened figures are registered as application data of the root, in a row of figure numbers
 * under the key that openfigToken makes from the file name. Several tests read that row directly,
 * because it decides what a later call with "reuse" finds.
 */
#include "kelvara/stdfuncs/openfig.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class Openfig : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        // The process id keeps test programs running side by side apart. Tests of one process
        // share the folder name, so TearDown has to remove the folder or layouts written by one
        // test would be found by the next.
        dir_ = fs::temp_directory_path() / ("kelvara_openfig_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        writeLayout("shown.fig", "on");
        writeLayout("hidden.fig", "off");
        writeLayout("parameters.fig", "on");
        writeLayout("options_gui.fig", "on");
        pg::setLayoutSearchPath({dir_});
    }
    void TearDown() override {
        pg::stopGraphics();
        fs::remove_all(dir_);
    }
    // The layouts differ in their Visible value alone. The stored position, 50 pixels left of the
    // screen and 2000 up, is what FiguresArePlacedOnScreen needs. The stream is a temporary, so
    // the file is complete on disk when the statement ends.
    void writeLayout(const std::string& name, const char* visible) {
        std::ofstream(dir_ / name)
            << R"({"format": "kelvara-layout", "version": 1, "objects": [
            {"type": "figure", "properties": {"Visible": ")"
            << visible << R"(", "Units": "pixels", "Position": [-50, 2000, 300, 200]}}]})";
    }
    static double open(Args args) { return kelvara::openfig(args); }
    // Gives the error text of a call, or an empty string if nothing was thrown, so a call that
    // wrongly succeeds fails the comparison with the expected message.
    static std::string message(Args args) {
        try {
            open(std::move(args));
        } catch (const RuntimeError& e) {
            return e.message();
        }
        return "";
    }
    fs::path dir_;
};

TEST_F(Openfig, SingleInstanceKeys) {
    // The key holds the file name reversed, without its dot: 8 characters of prefix, 13 of name
    // and 10 of suffix make 31. That is also the limit: options_gui.fig would give 32, so its last
    // N is cut. Slashes, blanks and colons are dropped too, while underscores stay.
    EXPECT_EQ(kelvara::openfigToken("parameters.fig"), "OpenFig_gifsretemarap_SINGLETON");
    EXPECT_EQ(kelvara::openfigToken("parameters.fig").size(), 31u);
    EXPECT_EQ(kelvara::openfigToken("options_gui.fig"), "OpenFig_gifiug_snoitpo_SINGLETO");
    EXPECT_EQ(kelvara::openfigToken("/a b/c:d.x.fig"), "OpenFig_gifxdcba_SINGLETON");

    const double fig = open({Value("parameters"), Value("reuse")});
    const Value row = pg::getappdata(pg::kRoot, "OpenFig_gifsretemarap_SINGLETON");
    EXPECT_EQ(row.numel(), 1u);
    EXPECT_EQ(row.number(0), fig);
    // The name with the ending shares the key; a capital ending has a key of its own.
    EXPECT_EQ(open({Value("parameters.fig"), Value("reuse")}), fig);
    writeLayout("parameters.FIG", "on");
    EXPECT_NE(open({Value("parameters.FIG"), Value("reuse")}), fig);
}

TEST_F(Openfig, AClosedFiguresNumberTakenByAnotherWindowIsNotReused) {
    const double shown = open({Value("shown"), Value("reuse")});
    // Deleting the figure frees its number, and the unrelated window created next receives it. The
    // number registered for shown.fig is then a live handle again, so being alive is not enough to
    // allow reuse.
    pg::deleteObject(shown);
    const double other = pg::create("figure", {{"Name", Value("Definitions")}});
    ASSERT_EQ(other, shown);  // the lowest free number comes back
    const double again = open({Value("shown"), Value("reuse")});
    EXPECT_NE(again, other);
    EXPECT_EQ(pg::get(other, "Name").text(), "Definitions");
    // The replacement was registered by the call before, so this call finds it instead of loading
    // a third figure.
    EXPECT_EQ(open({Value("shown"), Value("reuse")}), again);

    // Nor a figure of another layout file that now holds the number.
    pg::deleteObject(again);
    const double hidden = open({Value("hidden"), Value("new")});
    ASSERT_EQ(hidden, again);
    EXPECT_NE(open({Value("shown"), Value("reuse")}), hidden);
    EXPECT_EQ(open({Value("hidden"), Value("reuse")}), hidden);
}

TEST_F(Openfig, ArgumentErrors) {
    EXPECT_EQ(message({Value("shown.txt")}), "Argument must be a .fig file");
    // The second argument is compared with its case, unlike the visibility and the file ending,
    // which are accepted in any case below.
    EXPECT_EQ(message({Value("shown"), Value("Reuse")}),
              "Second input argument must be 'new' or 'reuse'.");
    EXPECT_EQ(message({Value("shown"), Value("reuse"), Value("shown")}),
              "Third input argument must be 'invisible' or 'visible'.");
    // The third argument is tested first.
    EXPECT_EQ(message({Value("shown"), Value("bad"), Value("bad")}),
              "Third input argument must be 'invisible' or 'visible'.");
    EXPECT_EQ(message({}), "Not enough input arguments.");
    EXPECT_NE(message({Value("missing"), Value("reuse")}).find("'missing.fig' was not found"),
              std::string::npos);
    // The failed calls above must leave neither a window nor a registration under the key of the
    // missing file.
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_FALSE(pg::isappdata(pg::kRoot, kelvara::openfigToken("missing.fig")));
    // Accepted forms: any case of the ending and of the visibility, an empty third argument.
    EXPECT_NO_THROW(open({Value("shown.Fig"), Value("new"), Value("VISIBLE")}));
    EXPECT_NO_THROW(open({Value("shown"), Value("new"), Value("")}));
}

// Without a third argument, or with an empty one, a new figure takes the layout's value and a
// reused one the root's default. An explicit "visible" or "invisible" wins over both. With "auto"
// a new figure stays hidden, while a reused one follows the default: hidden.fig, already open,
// with a default of "on" ends up "on".
TEST_F(Openfig, VisibilityTable) {
    struct Case {
        const char* file;
        const char* visible;  // nullptr: no third argument
        bool reuseOpen;       // an instance is open already
        const char* rootDefault;
        const char* expected;
    };
    const Case cases[] = {
        {"shown", nullptr, false, "off", "on"},  // the layout's stored value
        {"hidden", nullptr, false, "on", "off"},
        {"hidden", nullptr, true, "on", "on"},  // reused: the root's default
        {"shown", "invisible", false, "on", "off"},
        {"hidden", "visible", true, "off", "on"},
        {"shown", "auto", false, "on", "off"},  // a new figure stays hidden
        {"shown", "auto", true, "off", "off"},
        {"hidden", "auto", true, "on", "on"},
        {"shown", "", false, "off", "on"},
    };
    for (const auto& c : cases) {
        // Starts over for each row, because a figure left open by an earlier row would turn a row
        // meant to load a new figure into a reuse.
        pg::startGraphics();
        if (c.reuseOpen) open({Value(c.file), Value("reuse")});
        // Set after the first instance is open, so the default is the one in force when the call
        // under test runs.
        pg::set(pg::kRoot, "DefaultFigureVisible", Value(c.rootDefault));
        Args args = {Value(c.file), Value("reuse")};
        if (c.visible) args.push_back(Value(c.visible));
        const double fig = open(args);
        EXPECT_EQ(pg::get(fig, "Visible").text(), c.expected)
            << c.file << " " << (c.visible ? c.visible : "-") << " reuse=" << c.reuseOpen;
    }
}

TEST_F(Openfig, ReuseNewAndClosedInstances) {
    const double a = open({Value("shown"), Value("new")});
    const double b = open({Value("shown"), Value("new")});
    EXPECT_NE(a, b);
    EXPECT_EQ(open({Value("shown"), Value("reuse")}), b);  // the newest
    EXPECT_EQ(pg::getappdata(pg::kRoot, kelvara::openfigToken("shown.fig")).numel(), 2u);

    // Figure numbers are handed out again after deletion, so c may equal a or b. The marker tells
    // a newly loaded figure from an old one where the number cannot.
    pg::setappdata(a, "old", Value(1));
    pg::setappdata(b, "old", Value(1));
    pg::deleteObject(b);
    pg::deleteObject(a);
    const double c = open({Value("shown"), Value("reuse")});
    EXPECT_FALSE(pg::isappdata(c, "old"));  // newly loaded
    const Value row = pg::getappdata(pg::kRoot, kelvara::openfigToken("shown.fig"));
    // Both dead entries must be gone from the row, not merely skipped, or it would hold three
    // numbers here.
    ASSERT_EQ(row.numel(), 1u);
    EXPECT_EQ(row.number(0), c);
}

TEST_F(Openfig, FiguresArePlacedOnScreen) {
    // The layout stores a window partly off the screen; openfig moves it back on.
    const double fig = open({Value("shown"), Value("reuse")});
    const Value pos = pg::get(fig, "Position");
    // The left edge moves from -50 to 0 and the bottom from 2000 down to 800, while the height of
    // 200 is kept.
    EXPECT_EQ(pos.number(0), 0);
    EXPECT_EQ(pos.number(1),
              1024 - 200 - 24);  // the top of the estimated frame at the screen's top
    // Called by name without a result, it still opens and registers.
    platform::runtime::feval("openfig", 0, {Value("hidden"), Value("reuse")});
    EXPECT_EQ(pg::getappdata(pg::kRoot, kelvara::openfigToken("hidden.fig")).numel(), 1u);
}

}  // namespace
