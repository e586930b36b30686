#pragma once

#include <optional>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Moves a figure to a named place of the screen ("north", "south", "east", "west",
// "northeast", "southeast", "northwest", "southwest", "center", "onscreen") or to an offset
// [x y] from the screen's edges, keeping its size (reduced to the screen's). Arguments: an
// optional handle, an optional position, and inside a callback an event value second.
void movegui(const platform::runtime::Args& args);

// The figure holding h, or empty.
platform::runtime::Value get_parent_fig(const platform::runtime::Value& h);

// Tests choose the host branch (a Unix-like host estimates the outer rectangle from the inner
// one); nullopt restores the real host.
void setMoveguiUnixHostForTest(std::optional<bool> unix);

}  // namespace kelvara
