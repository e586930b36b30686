// The object graphics system: a tree of objects (root 0, figures, controls, menus, tool bars,
// axes, lines, patches, surfaces, texts) with named properties, application data, callbacks
// dispatched by name, modal waits and standard dialogs. The model has no toolkit dependency; a
// view shows it. The headless view (the default) draws nothing and lets a scripted user act;
// the Qt view (platform_graphics_qt, platform::graphics::qt::useQtView()) shows real windows.
// The program picks the view at start-up: the Qt view when it opens its main window, the
// headless one otherwise (batch mode), with setBatchMode(true) for runs that must never wait.
//
// Everything runs on the program's one thread. Callbacks nest inside modal waits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace platform::graphics {

using runtime::Args;
using runtime::Value;

// Ordered property/value pairs; names are matched without regard to case.
using PropertyList = std::vector<std::pair<std::string, Value>>;

// ---- start, stop, view, batch mode -----------------------------------------------------------

class View;

// Starts the system with a fresh root (every earlier object is dropped without callbacks).
void startGraphics();
// Deletes what is left without running callbacks, leaves batch mode and returns to the
// headless view.
void stopGraphics();
// Replaces the view (nullptr: the headless view). The model tells the new view about every
// existing object.
void setView(std::unique_ptr<View> view);
View& view();

// Batch mode: no window is shown and nothing waits for a person. Message, error, warning, help
// and question boxes print their title and text as one console line and return at once; file
// and folder dialogs answer "nothing chosen".
void setBatchMode(bool batch);
bool batchMode();

// The program's event loop: returns when no figure is left, at once when none is open, and
// also when the view can no longer deliver any event (the headless view once its scripted
// user has nothing left to do).
void waitForAllFigures();

// The screen the root reports ("ScreenSize" [0 0 width height] in pixels and
// "ScreenPixelsPerInch"). The headless view's screen is 1280 by 1024 pixels at 96 per inch.
void setScreen(double widthPixels, double heightPixels, double pixelsPerInch);

// ---- handles and properties ------------------------------------------------------------------

constexpr double kRoot = 0;

bool isHandle(double h);
// Element-wise handle test of a value (false for non-numeric values).
std::vector<bool> ishandle(const Value& v);
// True when v holds exactly one element that is a valid handle.
bool isSingleHandle(const Value& v);
std::string typeOf(double h);

// Creates an object of `type` ("figure", "uicontrol", "uimenu", "uitoolbar", "axes", "line",
// "patch", "surface", "text"). A "Parent" pair names the parent; otherwise figures go under the
// root, controls, menus, tool bars and axes under the current figure, the rest under the
// current axes. Pairs are applied in their order, then "CreateFcn" runs.
double create(std::string_view type, const PropertyList& pairs = {});

Value get(double h, std::string_view name);
// Sets the pairs in their order; an error stops at the pair that raised it.
void set(double h, const PropertyList& pairs);
void set(double h, std::string_view name, const Value& value);
// Pairs given as alternating name and value arguments, or a struct whose fields are names.
PropertyList propertyList(const Args& args, std::size_t first = 0);
PropertyList propertyList(const Value& record);

// Application data.
void setappdata(double h, std::string_view key, const Value& value);
Value getappdata(double h, std::string_view key);  // empty when absent
bool isappdata(double h, std::string_view key);
void rmappdata(double h, std::string_view key);

// The rectangle of a figure (its inner area on the screen), control or axes (in its figure)
// in pixels, [left bottom width height] from the lower-left corner.
std::vector<double> pixelPosition(double h);

// The left edge of a text `width` wide anchored at `x` as `align` ("left", "center", "right")
// says, kept between `lo` and `hi` where it fits: a text that would run past one side is
// anchored at `x` from the other, and moved inside when that is not enough. A label placed at
// an axis limit so stays whole (the model's Extent and the window both place texts so).
double textLeftInside(double x, double width, double lo, double hi, std::string_view align);

double parentOf(double h);  // kRoot's parent is -1
double figureOf(double h);  // the figure holding h (h itself for a figure); -1 when none
std::vector<double> children(double h, bool includeHidden);

// Every object under `root` (root itself first, then depth first in creation order) whose
// properties equal the pairs (texts exactly, "Type" without regard to case). Hidden handles
// are included only when includeHidden; depth 0 looks at root alone, 1 adds its children, -1
// has no limit.
std::vector<double> find(double root, const PropertyList& match, bool includeHidden,
                         int depth = -1);
inline std::vector<double> findall(double root, const PropertyList& match = {}) {
    return find(root, match, true);
}
std::vector<double> findobj(double root, const PropertyList& match = {});

// ---- current objects and callbacks -----------------------------------------------------------

double gcf();   // the current figure; creates one when there is none
double gca();   // the current axes of the current figure; creates one when there is none
double gcbo();  // object whose callback runs, -1 outside callbacks
double gcbf();  // figure of that object, -1 outside callbacks
// Makes a figure current (and, for axes, its figure and axes current).
void makeCurrent(double h);

// A callback bound as (function, callback name): the function is called by name through the
// entry-point table with the callback's name, the object, an empty event and the GUI data of
// the object's figure. Other callback values: a function name alone (called with no
// arguments), "closereq" (deletes the figure being closed), the text
// "delete( allchild( 0 ) )" (deletes every figure), the texts "uiresume(gcf)" and
// "close(gcf)" (resume or close the current figure) and a cell {name, extra...} (called with
// the object, the event and the extra arguments). A control's "Callback" first makes its
// figure the current one and the control that figure's current object.
Value callbackBinding(std::string_view function, std::string_view callback);
// A list box shows its rows from "ListboxTop" on; when the user scrolls it, the view sets
// "ListboxTop" to the first row shown and runs the list's "ScrollFcn".
// Runs the callback held in property `prop` of h as the user's action would. Errors raised by
// it are printed on the console and do not propagate.
void runCallback(double h, std::string_view prop, const Value& event = {});

// ---- deleting, closing, waiting --------------------------------------------------------------

// Deletes objects and their children; "DeleteFcn" runs first. Deleted handles are ignored.
void deleteObject(double h);
void deleteObjects(const std::vector<double>& hs);
// Runs each figure's "CloseRequestFcn". With `all`, every figure with a visible handle
// (hidden ones too when includeHidden).
void close(double fig);
void closeAll(bool includeHidden);

// Waits until uiresume(fig) or until fig is deleted; callbacks run meanwhile. Returns at once
// for a handle that is no figure and in batch mode. False when the wait ended only because the
// view can deliver no further event (the headless view's script ran out).
bool uiwait(double fig);
void uiresume(double fig);
// Redraw request and flush of pending events.
void drawnow();

// ---- plotting helpers ------------------------------------------------------------------------

// Prepares the current axes for a new plot: clears its children unless it is held.
double newplot();
bool ishold(double axes);
void hold(double axes, bool on);
// 2: the flat view [0 90]; 3: the default three-dimensional view [-37.5 30].
void view(double axes, int dims);
void grid(double axes, bool on);
// Colour map of a figure; an empty value restores the default one.
void colormap(double fig, const Value& map);
// Surface creation: Z | X, Y, Z | X, Y, Z, C followed by property pairs.
double surface(const Args& args);
// Line from x and y data with property pairs.
double line(const Value& x, const Value& y, const PropertyList& pairs = {});
// Patch from x and y data and a colour with property pairs.
double patch(const Value& x, const Value& y, const Value& color, const PropertyList& pairs = {});
// Line plot: x and y paired as the array language's plot pairs them (two vectors of one
// length: one line; a single value and a vector: one point per element; a vector and a matrix:
// one line per column, or per row when the rows do not match the vector's length; two matrices
// of one size: column by column). The lines take
// the rows of the axes' ColorOrder from the first on, wrapping; `lineSpec` may name a marker
// ("*", "o", ...), which is then drawn without a line. Prepares the axes as newplot() does and
// returns the lines in order. Raises "Vectors must be the same lengths." when nothing pairs.
std::vector<double> plot(double axes, const Value& x, const Value& y,
                         std::string_view lineSpec = {});
// plot() with a logarithmic x axis.
std::vector<double> semilogx(double axes, const Value& x, const Value& y);
// Legend of the lines of an axes, labelled in order; the texts are kept as given (padding
// blanks included). `location` is the position code (0: the best place).
void legend(double axes, const std::vector<std::string>& labels, int location = 0);
// The texts of the axes' legend, in order; none when it shows no legend.
std::vector<std::string> legendStrings(double axes);

// How an axes' legend stands, so that it hides none of the lines: inside the box while it
// covers no more than a small share of it; otherwise beside the box, which narrows to make
// room; and with more entries than the box's height holds, the first ones followed by
// "... and N more". Sizes in pixels, from the view's text metrics and the legend metrics
// below, which the window's legend uses too.
struct LegendLayout {
    bool shown = false;
    bool outside = false;
    std::vector<std::string> entries;  // the lines' texts shown, in order
    std::size_t more = 0;              // the lines left out, which the last row counts
    std::string moreText;              // "... and N more"; empty when none are left out
    double width = 0, height = 0;      // the legend's box
    double boxWidth = 0;               // the axes' box beside an outside legend
};
inline constexpr double kLegendShare = 0.15;  // of the box a legend inside may cover
inline constexpr double kLegendIconWidth = 32, kLegendIconHeight = 18, kLegendIconPadding = 7;
inline constexpr double kLegendMarginX = 7, kLegendMarginY = 5, kLegendRowSpacing = 3;
inline constexpr double kLegendGap = 8;  // between the box and a legend beside it
LegendLayout legendLayout(double axes);
// Colour scale beside an axes; its tick labels in `fontPoints` points.
void colorbar(double axes, bool on = true);
void colorbarFont(double axes, double fontPoints);
// Date ticks: the axis shows serial dates formatted with a date format ("HH:MM", "dd-mmm").
void datetick(double axes, char axis, std::string_view format);
// The date format of the array language's numbered date formats (13: "HH:MM:SS").
std::string dateFormat(int number);
// The interactive modes of a figure: zooming (and panning) its axes with the mouse, and
// turning the view of its axes.
void zoom(double fig, bool on);
void rotate3d(double fig, bool on);
// The bypass operation of labels: the axes' application data under `key` may name a function,
// called with (axes, key, text, pairs...) for the handle it returns; otherwise the label is
// set plainly.
double bypassLabel(double axes, std::string_view key, const Value& text, const Args& pairs);

// A text object's string as its interpreter shows it: "tex" drops the backslash before an
// escaped special character ("a\_1" shows as "a_1") and the braces that only group.
std::string interpretedText(std::string_view text, std::string_view interpreter);

// PNG export and printing through the view (the headless view draws nothing and refuses).
// What is exported or printed: the whole window, or only its axes with what they draw (the
// figure without its controls).
enum class FigureContent { Everything, AxesOnly };
void exportPng(double fig, const std::string& path,
               FigureContent content = FigureContent::Everything);
void printFigure(double fig, FigureContent content = FigureContent::Everything);

// ---- standard dialogs ------------------------------------------------------------------------

// Message box ("none", "error", "warn", "help" icon) with create mode "modal", "non-modal" or
// "replace" (an open box of the same title is replaced). Returns the box's figure at once.
// In batch mode it prints "<title>: <text>" and returns -1.
double msgbox(const std::vector<std::string>& lines, std::string_view title,
              std::string_view icon = "none", std::string_view createMode = "non-modal");
double errordlg(const std::vector<std::string>& lines, std::string_view title,
                std::string_view createMode = "non-modal");
double warndlg(const std::vector<std::string>& lines, std::string_view title,
               std::string_view createMode = "non-modal");
// Question box: waits for an answer; returns the label pressed, or "" when the box was closed
// (or in batch mode).
std::string questdlg(const std::vector<std::string>& lines, std::string_view title,
                     const std::vector<std::string>& buttons, std::string_view defaultButton);

// File open and save dialogs: the chosen names (several only when multiSelect) and their
// folder; both empty when the user cancels. `filter` is a pattern such as "*.raw" (several
// joined by ';'); a filter list pairs each pattern with the description the dialog shows, as
// "Config File (*.cfs)" (an empty description shows the pattern).
struct FileFilter {
    std::string pattern;
    std::string description;
    bool operator==(const FileFilter&) const = default;
};
struct FileChoice {
    std::vector<std::string> names;
    std::string folder;
    bool cancelled() const { return names.empty(); }
};
FileChoice uigetfile(std::string_view filter, std::string_view title,
                     std::string_view initialFolder, bool multiSelect = false);
FileChoice uigetfile(const std::vector<FileFilter>& filters, std::string_view title,
                     std::string_view initialFolder, bool multiSelect = false);
FileChoice uiputfile(std::string_view filter, std::string_view title, std::string_view initialName);
// The folder picker service: the chosen folder, or "" when cancelled (or in batch mode).
std::string uigetfolder(std::string_view title, std::string_view initialFolder);

// Application-data key under which a standard dialog figure names its kind ("msgbox",
// "questdlg", "uigetfile", "uiputfile", "uigetfolder"), and the key of its answer.
inline constexpr const char* kDialogKindKey = "StandardDialogKind";
inline constexpr const char* kDialogAnswerKey = "StandardDialogAnswer";
// Application-data key of a file dialog's filters: a cell of two columns, pattern and
// description, one row per filter in the order offered.
inline constexpr const char* kDialogFiltersKey = "Filter";

}  // namespace platform::graphics

#include "platform/graphics/layout.h"
#include "platform/graphics/view.h"
