// The graphics system's named errors: each raises one fixed message text with one identifier
// (as the runtime's named errors do), so that a caller's error handler, a test and a scripted
// user's script see the same pair wherever the fault is found.
#pragma once

#include <string>
#include <string_view>

namespace platform::graphics {

// --- objects, handles and properties --------------------------------------------------------

[[noreturn]] void unknownType(std::string_view type);
[[noreturn]] void invalidHandle();
[[noreturn]] void invalidFigure();
[[noreturn]] void unknownUnits(std::string_view units);
// A property name that an object of the type does not have.
[[noreturn]] void noSuchProperty(std::string_view type, std::string_view name);
// A root default ("DefaultFigureColor") that names no property of any type.
[[noreturn]] void noSuchRootProperty(std::string_view name);
// why: what the property takes ("a valid handle is expected").
[[noreturn]] void badPropertyValue(std::string_view type, std::string_view name,
                                   std::string_view why);
[[noreturn]] void readOnlyProperty(std::string_view type, std::string_view name);
[[noreturn]] void wrongParent(std::string_view type, std::string_view parentType);
[[noreturn]] void emptyParent(std::string_view type);
// The root's CurrentFigure or a figure's CurrentAxes set to an object of another kind.
enum class Current { figure, axes };
[[noreturn]] void wrongCurrentObject(Current which);
// What is wrong with a property list: a name that is no text, a name without its value, or a
// record that is no struct.
enum class PropertyListFault { nameNotText, unpaired, notAStruct };
[[noreturn]] void badPropertyList(PropertyListFault fault);
[[noreturn]] void unsupportedCallback(std::string_view text);
[[noreturn]] void noRectangle(std::string_view type);
[[noreturn]] void rootNotDeletable();
// A modal wait on a window no one can see, so no one can answer.
[[noreturn]] void waitOnHiddenWindow(std::string_view windowName);

// --- display views and dialogs ---------------------------------------------------------------

// What needs a display the view has not: showing a window, exporting an image, printing.
[[noreturn]] void showNeedsDisplay();
[[noreturn]] void exportNeedsDisplay(std::string_view path);
[[noreturn]] void printNeedsDisplay();
[[noreturn]] void imageNotWritten(std::string_view path);
[[noreturn]] void badCreateMode();

// --- plots ----------------------------------------------------------------------------------

enum class ColormapFault { notThreeColumns, outOfRange };
[[noreturn]] void badColormap(ColormapFault fault);
enum class SurfaceFault { arguments, notNumeric };
[[noreturn]] void badSurfaceData(SurfaceFault fault);
[[noreturn]] void invalidLineStyle(std::string_view spec);
[[noreturn]] void vectorLengthsDiffer();
[[noreturn]] void plotDataNotNumeric();
[[noreturn]] void badDateAxis();
[[noreturn]] void unsupportedDateFormat(int number);

// --- layout files ---------------------------------------------------------------------------

// A fault inside a layout file; where: the place in the file ("objects[0].properties.Units"),
// empty for the whole file.
[[noreturn]] void badLayout(std::string_view file, std::string_view where, std::string_view what);
[[noreturn]] void layoutNotFound(std::string_view file);
// searched: the folders looked in, "; " between them.
[[noreturn]] void layoutNotFound(std::string_view file, std::string_view searched);
[[noreturn]] void layoutUnreadable(std::string_view path);
[[noreturn]] void layoutNotJson(std::string_view path, std::string_view why);

// --- the scripted user ------------------------------------------------------------------------

// What the script names is not there ("no control 'OK' in any open window.").
[[noreturn]] void scriptedUserFindsNothing(std::string_view what);
// What the script asks is not what a person could do ("the control 'OK' is not enabled.").
[[noreturn]] void scriptedUserCannot(std::string_view what);

}  // namespace platform::graphics
