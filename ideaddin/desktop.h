// The add-in's windows: message boxes, the open-file dialog and the project setup dialog, all
// through the graphics model (headless in tests, real windows under the Qt view).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ideaddin/settings.h"

namespace ideaddin {

// The title of the add-in's message boxes.
inline constexpr const char* kAddinTitle = "Zorvat Add-in";

// A modal box with an OK button, with the exclamation icon or none.
void ShowMessageBox(const std::string& text, bool exclamation);

// The open-file dialog with multiple selection. `filter` is a filter text of the form
// "Name (*.ext)|*.ext||". The folder of the previous answer is offered again. No value when
// cancelled, and also when the chosen names do not fit the dialog's 1024-character buffer.
std::optional<std::vector<std::string>> ChooseFilesToAdd(const std::string& title,
                                                         const std::string& filter);

// The setup dialog of the five settings, from the layout file "project_setup_dialog.fig".
class ProjectSetupDialog {
  public:
    ProjectSettings settings;

    // Shows the dialog modally on the settings; true when left with OK (the settings then hold
    // what was chosen), false otherwise (they stay as they were).
    bool DoModal();
};

}  // namespace ideaddin
