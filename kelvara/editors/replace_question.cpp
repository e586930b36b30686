/*
 * Puts a Yes or No question to the user and reduces the answer to a bool.
 */
#include "kelvara/editors/replace_question.h"

#include "platform/graphics/graphics.h"

namespace kelvara {

// Any answer other than the text Yes counts as a refusal.
bool confirmReplacingUnlisted(const std::string& what, const std::filesystem::path& folder) {
    return platform::graphics::questdlg({what + " already exists in " + folder.string() +
                                             ", though the list does not name it.",
                                         "Replace it? No keeps it as it is."},
                                        "Confirm Replace", {"Yes", "No"}, "No") == "Yes";
}

}  // namespace kelvara
