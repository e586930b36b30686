// The question both editors ask before a save replaces something stored on disk that their list
// does not name (left by an older save, or put there by hand).
#pragma once

#include <filesystem>
#include <string>

namespace kelvara {

// Asks whether `what` (for example "The parameters file Shelf.mat"), found in `folder` though
// the list does not name it, may be replaced; true only when the user answers Yes.
bool confirmReplacingUnlisted(const std::string& what, const std::filesystem::path& folder);

}  // namespace kelvara
