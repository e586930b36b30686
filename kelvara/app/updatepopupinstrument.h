// Keeps the context popup, the selection globals, the buttons and the start-up file in step
// with the list of instrument contexts.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

// Reads "instrument.icf", fills the popup `popupInstrument` of the handles record, selects
// instrumentName, sets the selection globals, refreshes the buttons and remembers the name in
// "startupinstrument.icf". A list file that cannot be opened raises before anything changes.
void updatepopupinstrument(const std::string& instrumentName,
                           const platform::runtime::Value& handles);

}  // namespace kelvara

namespace kelvara::mainwin {

// Sets a popup's entries and selection in one property call (" " when there is no entry).
void fillPopup(const platform::runtime::Value& handles, const char* tag,
               const std::vector<std::string>& names, const std::string& selected);

}  // namespace kelvara::mainwin
