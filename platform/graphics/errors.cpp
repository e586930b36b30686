/*
 * Turns each fault of the graphics system into a thrown runtime::RuntimeError with a fixed
 * identifier and an English message. The public functions only build the text, putting the
 * caller's names, paths or reasons into it, and pass it with the identifier to one local helper
 * that throws. Control therefore never comes back to the caller, which is what the header's
 * [[noreturn]] promises. No state is kept, so the functions can be called in any order.
 */
#include "platform/graphics/errors.h"

#include "platform/runtime/errors.h"

namespace platform::graphics {

namespace {

// Takes the identifier first, while RuntimeError takes the message first, so the two swap places
// here. [[noreturn]] matters to the callers below: several put a second raise after an if or a
// case and rely on the first one not returning.
[[noreturn]] void raise(const char* identifier, std::string message) {
    throw runtime::RuntimeError(message, identifier);
}

// Copies the view into a string of its own, as a string_view cannot be joined with + directly.
// Nothing is escaped: an empty text gives '' and a quote inside the text stays as it is.
std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

}  // namespace

void unknownType(std::string_view type) {
    raise("Zorvat:graphics:unknownType", "Unknown graphics object type " + quoted(type) + ".");
}

void invalidHandle() {
    raise("Zorvat:graphics:invalidHandle", "Invalid handle");
}

void invalidFigure() {
    raise("Zorvat:graphics:invalidFigure", "Invalid figure handle.");
}

void unknownUnits(std::string_view units) {
    raise("Zorvat:graphics:unknownUnits", "Unknown units " + quoted(units) + ".");
}

void noSuchProperty(std::string_view type, std::string_view name) {
    raise("Zorvat:graphics:unknownProperty",
          "There is no " + quoted(name) + " property of the " + quoted(type) + " class.");
}

void noSuchRootProperty(std::string_view name) {
    raise("Zorvat:graphics:unknownRootProperty",
          "There is no " + quoted(name) + " property of the root.");
}

// The full stop is added here, so `why` comes without one: "figure", "Units" and "a valid handle
// is expected" give "Bad value for figure property 'Units': a valid handle is expected."
void badPropertyValue(std::string_view type, std::string_view name, std::string_view why) {
    raise("Zorvat:graphics:badValue", "Bad value for " + std::string(type) + " property " +
                                          quoted(name) + ": " + std::string(why) + ".");
}

void readOnlyProperty(std::string_view type, std::string_view name) {
    raise("Zorvat:graphics:readOnly", "Attempt to modify the read-only " + std::string(type) +
                                          " property " + quoted(name) + ".");
}

void wrongParent(std::string_view type, std::string_view parentType) {
    raise("Zorvat:graphics:wrongParent", "A " + std::string(type) +
                                             " object cannot be a child of a " +
                                             std::string(parentType) + " object.");
}

void emptyParent(std::string_view type) {
    raise("Zorvat:graphics:emptyParent",
          "The Parent of a " + std::string(type) + " cannot be empty.");
}

void wrongCurrentObject(Current which) {
    if (which == Current::axes)
        raise("Zorvat:graphics:currentAxes", "The CurrentAxes of a figure must be an axes of it.");
    raise("Zorvat:graphics:currentFigure", "The root's CurrentFigure must be a figure.");
}

// Leaving out a default lets a compiler warn when a new enumerator has no case.
void badPropertyList(PropertyListFault fault) {
    switch (fault) {
        case PropertyListFault::nameNotText:
            raise("Zorvat:graphics:propertyName", "Property names must be texts.");
        case PropertyListFault::unpaired:
            raise("Zorvat:graphics:propertyPairs", "Property/value pairs must come in pairs.");
        case PropertyListFault::notAStruct:
            break;
    }
    // Reached by notAStruct through its break, and by a value outside the enumerators, so the
    // function cannot run off its end.
    raise("Zorvat:graphics:propertyRecord", "A property record must be a struct.");
}

void unsupportedCallback(std::string_view text) {
    raise("Zorvat:graphics:callback", "Unsupported callback text " + quoted(text) + ".");
}

void noRectangle(std::string_view type) {
    raise("Zorvat:graphics:noRectangle", "A " + std::string(type) + " has no rectangle.");
}

void rootNotDeletable() {
    raise("Zorvat:graphics:deleteRoot", "The root object cannot be deleted.");
}

void waitOnHiddenWindow(std::string_view windowName) {
    raise("Zorvat:graphics:waitOnHidden",
          "uiwait: the window " + quoted(windowName) + " is not shown, so no one can answer it.");
}

// Shares its identifier with exportNeedsDisplay and printNeedsDisplay: a handler can catch all
// three by it, and only the text tells them apart.
void showNeedsDisplay() {
    raise("Zorvat:graphics:noDisplay", "Cannot show a window: no display is available.");
}

void exportNeedsDisplay(std::string_view path) {
    raise("Zorvat:graphics:noDisplay",
          "Cannot export " + quoted(path) + ": image export needs a display view.");
}

void printNeedsDisplay() {
    raise("Zorvat:graphics:noDisplay", "Printing needs a display view.");
}

void imageNotWritten(std::string_view path) {
    raise("Zorvat:graphics:imageWrite", "Cannot write the image " + quoted(path) + ".");
}

void badCreateMode() {
    raise("Zorvat:graphics:createMode",
          "The create mode of a message box is 'modal', 'non-modal' or 'replace'.");
}

void badColormap(ColormapFault fault) {
    // Only outOfRange is tested; another value is reported as a wrong shape.
    if (fault == ColormapFault::outOfRange)
        raise("Zorvat:plot:colormapRange", "Colour map values lie in 0 to 1.");
    raise("Zorvat:plot:colormapShape", "A colour map is a matrix of three columns.");
}

void badSurfaceData(SurfaceFault fault) {
    if (fault == SurfaceFault::notNumeric)
        raise("Zorvat:plot:surfaceData", "Surface Z data must be a numeric matrix.");
    raise("Zorvat:plot:surfaceArguments",
          "Surface data must be Z, or X, Y and Z, optionally followed by C.");
}

void invalidLineStyle(std::string_view spec) {
    raise("Zorvat:plot:lineSpec", "Invalid line style " + quoted(spec) + ".");
}

void vectorLengthsDiffer() {
    raise("Zorvat:plot:vectorLengths", "Vectors must be the same lengths.");
}

void plotDataNotNumeric() {
    raise("Zorvat:plot:dataNotNumeric", "Plot data must be numeric.");
}

void badDateAxis() {
    raise("Zorvat:plot:dateAxis", "Date ticks are drawn on the x or the y axis.");
}

void unsupportedDateFormat(int number) {
    raise("Zorvat:plot:dateFormat",
          "Unsupported date format number " + std::to_string(number) + ".");
}

void badLayout(std::string_view file, std::string_view where, std::string_view what) {
    // An empty `where` drops out together with its colon. With file "a.json", where "objects[0]"
    // and what "bad type" the text is "Layout file 'a.json': objects[0]: bad type"; without
    // `where` it is "Layout file 'a.json': bad type".
    raise("Zorvat:layout:invalid", "Layout file " + quoted(file) + ": " +
                                       (where.empty() ? "" : std::string(where) + ": ") +
                                       std::string(what));
}

void layoutNotFound(std::string_view file) {
    raise("Zorvat:layout:notFound", "Layout file " + quoted(file) + " was not found.");
}

// Same identifier as the overload without folders. The list goes in as given, with no full stop
// after the last folder.
void layoutNotFound(std::string_view file, std::string_view searched) {
    raise("Zorvat:layout:notFound",
          "Layout file " + quoted(file) + " was not found in: " + std::string(searched));
}

void layoutUnreadable(std::string_view path) {
    raise("Zorvat:layout:unreadable", "Layout file " + quoted(path) + " cannot be read.");
}

void layoutNotJson(std::string_view path, std::string_view why) {
    raise("Zorvat:layout:notJson",
          "Layout file " + quoted(path) + " is not valid JSON: " + std::string(why));
}

// `what` ends the message unchanged, so it brings its own full stop; the same holds for
// scriptedUserCannot.
void scriptedUserFindsNothing(std::string_view what) {
    raise("Zorvat:scriptedUser:notFound", "Scripted user: " + std::string(what));
}

void scriptedUserCannot(std::string_view what) {
    raise("Zorvat:scriptedUser:cannot", "Scripted user: " + std::string(what));
}

}  // namespace platform::graphics
