#include "kelvara/editing/editpro.h"

#include <algorithm>
#include <string>

#include "kelvara/editing/profedit.h"
#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/stdfuncs/title.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

std::string nameText(const Value& v) {
    if (v.isNumberLike() && !v.isChar()) return platform::runtime::num2str(v).text();
    return v.text();
}

// No range was chosen: the caller takes the zero range as a failed edit, as it does when the
// automatic search finds none, and writes no Level 2 file for the cast. The line says so, naming
// the cast and why.
AutoRecSearchResult noRecordsChosen(const std::string& castName, const std::string& why) {
    printLine("editpro: " + castName + ": " + why +
              "; no records were chosen, so no Level 2 file is written for this cast");
    return {};
}

}  // namespace

AutoRecSearchResult editpro(const Value& station, const Value& cruise, const Value& cast,
                            std::span<const double> VEL, std::span<const double> PTILT,
                            std::span<const double> PRES) {
    if (platform::runtime::getGlobal("PRO_HIGH_TILT").isEmpty())
        platform::runtime::setGlobal("PRO_HIGH_TILT", Value(5.0));
    const double tilt = platform::runtime::getGlobal("PRO_HIGH_TILT").scalarValue();
    const std::size_t N = PRES.size();
    const std::string castName = "cruise " + nameText(cruise) + ", station " + nameText(station) +
                                 ", cast " + nameText(cast);
    const auto notEdited = [&castName](const std::string& why) {
        return noRecordsChosen(castName, why);
    };
    if (N == 0) return notEdited("no pressure records");
    // A person has to choose the range; a run that must not wait cannot.
    if (pg::batchMode()) return notEdited("interactive editing needs windows");

    const double pmax = *std::max_element(PRES.begin(), PRES.end());
    const double pmin = *std::min_element(PRES.begin(), PRES.end());

    const std::string plot_label = fixunderscore(nameText(cruise)) +
                                   " Station: " + fixunderscore(nameText(station)) +
                                   ";Cast: " + nameText(cast);
    const Value axis_limits = Value::row({0, tilt + 1, pmin, 0});

    const ProfeditResult w = profedit({axis_limits});
    pg::set(w.FigureH, "Name", Value("ProfileEditor"));
    pg::set(w.FigureH, "CurrentAxes", Value(w.AxesH));
    pg::makeCurrent(w.AxesH);
    pg::hold(w.AxesH, true);

    const Value red = Value::row({1, 0, 0});
    pg::line(Value::row({tilt, tilt}), Value::row({pmin, pmax}), {{"Color", red}});
    const double TEXTA =
        pg::create("text", {{"Parent", Value(w.AxesH)},
                            {"Position", Value::row({tilt, pmin + (pmax - pmin) / 2, 0})},
                            {"String", Value("Tilt Warning!")}});
    pg::set(TEXTA, "Color", Value("Red"));

    const Value pres = Value::row(std::vector<double>(PRES.begin(), PRES.end()));
    pg::line(Value::row(std::vector<double>(VEL.begin(), VEL.end())), pres,
             {{"Color", Value::row({0, 1, 0})}});
    pg::line(Value::row(std::vector<double>(PTILT.begin(), PTILT.end())), pres,
             {{"Color", Value::row({0, 0, 1})}});

    xlabel(0, {Value("GREEN=Velocity (m/sec)  BLUE=Tilt (deg)")});
    const double labh = pg::get(w.AxesH, "ylabel").scalarValue();
    pg::set(labh, "String", Value("Pressure  /dbar"));
    title(0, {Value(plot_label)});
    const double axes = pg::gca();
    pg::grid(axes, pg::get(axes, "XGrid").text() != "on");
    pg::drawnow();

    const bool answered = pg::uiwait(w.FigureH);
    if (!pg::isHandle(w.FigureH))
        return notEdited("the profile editor was cancelled or closed without Confirm");
    if (!answered) {
        pg::close(w.FigureH);
        return notEdited("the profile editor was left without Confirm");
    }

    const double min_pres = pg::get(w.sliderZminH, "Value").scalarValue();
    const double max_pres = pg::get(w.sliderZmaxH, "Value").scalarValue();
    // The kept stretch runs from the first record at or below the upper limit while the
    // records stay above the lower one (a first record on the lower line is kept alone). When
    // that first record is not between the lines, the range would hold records the window
    // never showed as kept: nothing is chosen.
    std::size_t first = 0;
    while (first < N && !(PRES[first] <= max_pres)) ++first;
    if (first == N || !(PRES[first] >= min_pres)) {
        pg::close(w.FigureH);
        printLine("editpro: editing unsuccessful");
        // Each warning names the record limit that was not found.
        printLine(first == N ? "editpro: WARNING !!! first_record is reset to 1"
                             : "editpro: WARNING !!! last_record is reset to N");
        return notEdited("no record lies between the limits");
    }
    std::size_t last = first;
    if (PRES[first] > min_pres)
        while (last + 1 < N && PRES[last + 1] > min_pres) ++last;
    pg::close(w.FigureH);
    return {static_cast<double>(first + 1), static_cast<double>(last + 1)};
}

namespace {

std::vector<double> numbersOf(const Value& v) {
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

void registerEditpro() {
    platform::runtime::registerEntryPoint(
        {"editpro",
         [](int, const Args& a) -> Results {
             platform::runtime::checkArgumentCount(a.size(), 6, 6);
             const auto vel = numbersOf(a[3]);
             const auto tilt = numbersOf(a[4]);
             const auto pres = numbersOf(a[5]);
             const AutoRecSearchResult r = editpro(a[0], a[1], a[2], vel, tilt, pres);
             return {Value(r.first_rec), Value(r.last_rec)};
         },
         6, 2, "editpro", 16});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void editpro() {
    registerEditpro();
}
}  // namespace entries

}  // namespace kelvara
