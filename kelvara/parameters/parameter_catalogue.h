// The 47 processing parameters of a parameter set: the variable the set file stores, the global
// it fills, its form, its default, the values it may take (and why) and the editor control that
// holds it. The loader, the parameters editor, the start-up globals, the depth grid, the
// simulator's sets and the tests all read this one table, so each rule is written once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::parameter_catalogue {

// How the set file holds a parameter.
enum class Form {
    Word,        // one text of a fixed list, exact case ("ON", "CAST BEGIN")
    NumberText,  // a number typed into an edit box, kept as the typed text
    Number,      // a number chosen from a popup or a check box, kept as a double
};

// The control of the parameters editor that shows a parameter.
enum class Control {
    WordPopup,        // one entry per word
    Edit,             // the typed text
    ResolutionPopup,  // the depth resolutions
    IntervalPopup,    // the bin intervals of the chosen resolution
    WidthPopup,       // the bin widths of the chosen resolution
    WavePopup,        // the wavelength-grid steps
    Check,            // a check box, 0 or 1
    SolarRadios,      // the pair of solar-spectrum radio buttons
};

// The numbers a parameter admits: finite, between the bounds, whole or odd where asked, or 0
// where 0 switches the feature off below the smallest working value.
struct Range {
    double low;
    bool lowOpen;
    double high;  // +Inf: no upper bound (the value must still be finite)
    bool highOpen;
    bool whole = false;
    bool odd = false;
    bool orZero = false;
};

struct Parameter {
    const char* stored;  // the variable of the set file
    const char* global;  // the global the loader fills from it
    Form form;
    std::vector<std::string> words;  // Word: the texts admitted
    Range range;                     // NumberText and Number
    const char* unit;                // "" when the value has none
    const char* why;                 // what the range stands on
    // The value the loader gives a set that lacks the variable; none: the set must hold it.
    std::optional<platform::runtime::Value> loaderDefault;
    // The editor.
    const char* tag;
    Control control;
    const char* label;  // how the editor's messages name the field
    // What a new set shows: an edit box's text, a popup's word or number; empty where the layout
    // or the chosen depth resolution decides.
    platform::runtime::Value newSet;
    bool disabledInNewSet;
};

// The identifier of the error that refuses a parameter set holding a value no step could use.
inline constexpr const char* kRefused = "kelvara:parameters:refused";

// The 47 parameters in the order of the set file.
const std::vector<Parameter>& all();
// The parameter stored under `stored`, or null.
const Parameter* byStored(std::string_view stored);
// The parameter filling the global `global`, or null.
const Parameter* byGlobal(std::string_view global);

// What a stored value gives the parameter's global: the word itself, or the number as a double
// (a number stored as text is read as the number it writes); or, when it is refused, why.
struct Reading {
    std::optional<platform::runtime::Value> value;
    // "is \"1,345\", not a number from 1 to 1.5": follows a name of the parameter.
    std::string refusal;
};
Reading read(const Parameter& p, const platform::runtime::Value& stored);

// The number the global `global` holds now, read by its parameter's rule (a number typed as text
// is the number it writes). A value the parameter does not admit, or a global of none, is the
// run-time error `id`: "<who>: DEPTH_RESOLUTION is 0, not a number above 0 cm".
double globalNumber(std::string_view global, const char* id, std::string_view who);

// "refractive_index (Refractive Index) is \"1,345\", not a number from 1 to 1.5".
std::string refusalLine(const Parameter& p, const Reading& r);

// The pairs of parameters that must agree with each other: a bin width that fills a bin at the
// set's depth step, and wavelength and multicast pressure limits that are not crossed. `value`
// gives a parameter's value as read (null when the set lacks it or it was refused on its own, so
// its pairs are not judged). One refusal per pair that disagrees, naming both parameters and
// their values: "bin_width (Bin Width) is 5 cm with depth_resolution (Depth Resolution) 10 cm,
// not 0 or a whole multiple of it: ...".
std::vector<std::string> pairRefusals(
    const std::function<const platform::runtime::Value*(std::string_view stored)>& value);

// What the parameter admits, as the refusals say it: "one of OFF, ON", "a number above 0 cm".
std::string admitted(const Parameter& p);

// A stored value as a refusal shows it: a text quoted, a number as num2str writes it.
std::string describe(const platform::runtime::Value& v);

}  // namespace kelvara::parameter_catalogue
