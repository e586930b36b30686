// The add-in's windows: message boxes, the open-file dialog and the project setup dialog, all
// through the graphics model (headless in tests, real windows under the Qt view).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ideaddin/settings.h"

namespace ideaddin {

// The folder of the module that holds the add-in's code (the library the environment loaded,
// or a program it is linked into); empty when it cannot be told.
std::filesystem::path AddinFolder();

// A file installed with the add-in: beside it, or in the data folder of its installation
// ("share/ideaddin" beside the library's "lib" folder, or one or two folders above it). No
// value when it is in neither.
std::optional<std::filesystem::path> InstalledFile(std::string_view name);

// How the add-in's windows reach the screen. The library the environment loads sets up a view
// that shows them on the display; linked into a program, they stay with its graphics view.
void SetWindowSetUp(void (*setUp)());

// The title of the add-in's message boxes.
inline constexpr const char* kAddinTitle = "Zorvat Add-in";

// A modal box with an OK button, with the exclamation icon or none.
void ShowMessageBox(const std::string& text, bool exclamation);

// The open-file dialog with multiple selection. `filter` is a filter text of the form
// "Name (*.ext)|*.ext||". The folder of the previous answer is offered again. No value when
// cancelled, and also when the chosen names do not fit the dialog's 1024-character buffer.
std::optional<std::vector<std::string>> ChooseFilesToAdd(const std::string& title,
                                                         const std::string& filter);

// The setup dialog of the five settings, from the layout file "project_setup_dialog.fig"
// installed with the add-in.
class ProjectSetupDialog {
  public:
    ProjectSettings settings;

    // Shows the dialog modally on the settings; true when left with OK (the settings then hold
    // what was chosen), false otherwise (they stay as they were). Throws, naming the places
    // looked in, when the layout is not installed.
    bool DoModal();
};

}  // namespace ideaddin
