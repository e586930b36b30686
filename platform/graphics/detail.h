// Internals shared by the model's source files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/graphics/graphics.h"
#include "platform/runtime/ascii_case.h"

namespace platform::graphics::detail {

// A callback implemented in C++ (standard dialogs' buttons), called with the object.
Value nativeCallback(std::function<void(double)> fn);

bool isKnownType(std::string_view type);
// The canonical name of a property of `type` (unambiguous prefixes accepted), or "" when the
// type has no such property.
std::string canonicalProperty(std::string_view type, std::string_view name);
// Whether the property holds a callback.
bool isCallbackProperty(std::string_view type, std::string_view canonicalName);
// Raises the error that setting the property to the value would raise (read-only properties
// included); handles are not checked.
void checkValue(std::string_view type, std::string_view name, const Value& value);
// Whether an object of `type` may be a child of an object of `parentType`.
bool allowedParent(std::string_view type, std::string_view parentType);

// How a person knows a window: its title, else its tag, else its number ("Figure 3").
std::string windowName(double fig);

// The default colour map (64 rows of a blue-to-red map).
Value defaultColormap();

// Creates an object under an explicit parent without running CreateFcn (the layout loader
// runs the creation callbacks itself once a whole object is built).
double createUnder(std::string_view type, double parent, const PropertyList& pairs,
                   bool runCreateFcn);

}  // namespace platform::graphics::detail
