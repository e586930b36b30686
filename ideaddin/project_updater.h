// Brings the files and options of the compiler's makefile into a Developer Studio project file.
// Each change is one pass over the project file: the kept lines go to a scratch file beside it,
// which then replaces the project file whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ideaddin {

// A failed step: the text the caller shows. No value means success.
using Failure = std::optional<std::string>;

inline constexpr const char* kCppGroupLine = "# Begin Group \"Zorvat C/C++ files\"";
inline constexpr const char* kZsGroupLine = "# Begin Group \"Zorvat ZS-files\"";

Failure UpdateProjectFile(const std::string& projectPath, const std::string& makefilePath);

// A build rule and command are given together or not at all.
Failure AddSourceFile(const std::string& source, const std::string& project,
                      const std::string& groupLine, const std::optional<std::string>& buildRule,
                      const std::optional<std::string>& buildCommand);
Failure AddProjectOption(const std::string& project, const std::string& option,
                         const std::string& key);
Failure SetProjectProperty(const std::string& project, const std::string& key,
                           const std::string& value);
// `format` holds one "%s" where the value goes.
Failure CopySwitchValues(const std::string& makefileLine, const std::string& switchText,
                         const std::string& project, const std::string& format,
                         const std::string& key);
// Byte copy; the target is replaced whole or left as it was.
Failure CopyTextFile(const std::string& source, const std::string& target);

// Text operations (letters compared without case are ASCII letters).
std::size_t FindNoCase(std::string_view text, std::string_view part, std::size_t from = 0);
// Like strncasecmp: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b, std::size_t n);
std::string ReplaceAllText(std::string line, std::string_view oldText, std::string_view newText);
std::string ReplaceExtension(const std::string& path, std::string_view extension);
// The first "." + extension in the text ends it or stands before a quote or a blank.
bool HasExtension(std::string_view text, std::string_view extension);
inline bool LacksExtension(std::string_view text, std::string_view extension) {
    return !HasExtension(text, extension);
}

}  // namespace ideaddin
