// The main window: opening, context and parameter-set selection, menus, the text-file window
// and closing.
#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Opens the main window through the view in use and restores the last run's folder, context
// and parameter set.
void openMainWindow();

// The window branch of the entry function: shows the main window where a display is
// available; returns the exit status (non-zero when no window could be shown).
int mainWindowBranch();

// The main window's local functions by name (callbacks, menus, text window, closing, the
// processing buttons); empty when the name is none of them.
platform::runtime::EntryFunction windowLocalFunction(const std::string& name);

// Shows a text file of the program folder in the text-file window.
void localDisplayTextFile(const std::string& fileName, const std::string& title);

}  // namespace kelvara
