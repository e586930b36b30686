/*
 * Edits a Developer Studio project file as text so that it takes in the sources, libraries and
 * switches of a makefile. The driver backs the project up, walks the makefile line by line and
 * makes one separate edit for each thing it finds. An edit reads the whole project, builds the new
 * text in memory, writes it to a ".tmp" file and copies that over the project if a version mark
 * was seen. Each edit starts from the file on disk and so sees the earlier ones; a failure stops
 * the run and leaves those earlier edits in place. A Failure without a value means success.
 */
#include "ideaddin/project_updater.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/print.h"

namespace ideaddin {

namespace {

using Lines = std::vector<std::string>;

// Fills in the first "%s" only: "%s.tmp" with "app.dsp" gives "app.dsp.tmp". The path is inserted
// as plain text, so percent signs in it have no effect.
std::string formatPath(const char* format, const std::string& path) {
    std::string text = format;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

// The whole file, or no value when it cannot be read.
std::optional<std::string> readBytes(const std::string& path) {
    // Binary mode keeps the line breaks as they are in the file; splitLines deals with them.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The text is printed and also returned, so it shows in the output and travels up as the failure.
Failure failReading(const std::string& path) {
    std::string text = formatPath("could not open %s for reading", path);
    platform::runtime::print(text);
    return text;
}

Failure failWriting(const std::string& path) {
    // This first message is only printed; the caller gets the second one.
    platform::runtime::print(formatPath("could not write %s", path));
    std::string text = formatPath("could not open %s for writing", path);
    platform::runtime::print(text);
    return text;
}

// Lines without their breaks; CR LF and LF both end a line, whatever their length.
Lines splitLines(const std::string& bytes) {
    // "a\r\nb\n" gives "a" and "b": a final break adds no empty line, and a last line without a
    // break is still kept.
    Lines lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = last ? end : end + 1;
    }
    return lines;
}

std::optional<Lines> readLines(const std::string& path) {
    auto bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    return splitLines(*bytes);
}

// An exception from the file object and a false result both end in the same Failure, so callers
// have a single way to check.
Failure writeWhole(const std::string& path, std::string_view bytes) {
    try {
        platform::runtime::AtomicFile out(path);
        if (out.write(bytes) && out.keep()) return std::nullopt;
    } catch (const std::exception&) {
    }
    return failWriting(path);
}

// Collects the lines a pass keeps, each ended by CR LF.
class Scratch {
  public:
    // Input lines come without their breaks, so a project file with bare LF ends up with CR LF
    // throughout after a pass.
    void line(std::string_view text) {
        bytes_.append(text);
        bytes_.append("\r\n");
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// The end of every pass: the scratch file is written whole, and it replaces the project file
// only when the project file carried a version mark.
Failure finishPass(const std::string& project, const Scratch& scratch, bool known,
                   const char* unknownText) {
    const std::string tmp = formatPath("%s.tmp", project);
    // Written before the version check, so even for an unknown version the result can be looked at
    // in the ".tmp" file while the project stays unchanged.
    if (auto failed = writeWhole(tmp, scratch.bytes())) return failed;
    if (!known) return std::string(unknownText);
    return CopyTextFile(tmp, project);
}

bool startsWith(std::string_view line, std::string_view key) {
    return line.substr(0, key.size()) == key;
}

bool holds(std::string_view line, std::string_view part) {
    return line.find(part) != std::string_view::npos;
}

// A version mark the source-file pass accepts: "Format Version " and then 5, 6 or the end.
bool knownVersionMark(std::string_view line) {
    const auto at = line.find("Format Version ");
    if (at == std::string_view::npos) return false;
    const auto next = at + std::strlen("Format Version ");
    return next >= line.size() ||
           std::string_view("5,6").find(line[next]) != std::string_view::npos;
}

// A source that begins with a quote comes from parseRule, which cuts the closing one, so only the
// end is quoted: "my file.zs becomes SOURCE="my file.zs".
void writeSourceBlock(Scratch& out, const std::string& source,
                      const std::optional<std::string>& rule,
                      const std::optional<std::string>& command) {
    out.line("# Begin Source File");
    const bool quoted = !source.empty() && source.front() == '"';
    out.line("SOURCE=" + std::string(quoted ? "" : "\"") + source + "\"");
    if (rule) {
        out.line("# PROP Ignore_Default_Tool 1");
        out.line("# Begin Custom Build");
        out.line(*rule);
        out.line(command.value_or(""));
        // The empty line closes the command list. AddSourceFile relies on it when it later looks
        // through this block for a command.
        out.line("");
        out.line("# End Custom Build");
    }
    out.line("# End Source File");
}

// Tokens of an option line that end in `suffix`: each begins after the nearest earlier
// character equal to the one that follows the suffix (a blank at the end of the line).
// `skipAfterImplib` leaves out tokens that start at or after a "/implib:" following the
// previous token.
std::vector<std::string> suffixTokens(const std::string& line, std::string_view suffix,
                                      bool skipAfterImplib) {
    // In "link a.lib b.lib" the first suffix is followed by a blank, so the token starts after the
    // blank before it: "a.lib". The second ends the line, which counts as a blank, and gives
    // "b.lib". In a quoted path the closing quote plays this part, so blanks inside the path
    // survive.
    std::vector<std::string> tokens;
    std::size_t from = 0;
    while (true) {
        const auto at = FindNoCase(line, suffix, from);
        if (at == std::string::npos) break;
        const auto end = at + suffix.size();
        const char after = end < line.size() ? line[end] : ' ';
        const auto before = at == 0 ? std::string::npos : line.rfind(after, at - 1);
        const auto start = before == std::string::npos ? 0 : before + 1;
        // The name after /implib: is a library the linker writes, not one it reads. "/implib:x.lib
        // y.lib" gives only "y.lib": the first token starts at the switch, and the next search
        // begins behind it.
        const auto implib = FindNoCase(line, "/implib:", from);
        if (!skipAfterImplib || implib == std::string::npos || start < implib)
            tokens.push_back(line.substr(start, end - start));
        from = end;
    }
    return tokens;
}

// One makefile rule, reduced to its target and first dependency. The dependency may keep an
// opening quote without its closing one.
struct Rule {
    std::string target;
    std::string dependency;
};

std::optional<Rule> parseRule(const std::string& line) {
    // "app.obj : app.c app.h" gives target "app.obj" and dependency "app.c". The blank after the
    // colon is required, so a drive such as "C:\src" does not split the line. Lines that build an
    // exe or dll give no rule and are searched for options instead.
    const auto colon = line.find(": ");
    if (colon == std::string::npos || holds(line, "exe : ") || holds(line, "dll : "))
        return std::nullopt;
    Rule rule;
    rule.target = line.substr(0, colon);
    while (!rule.target.empty() && rule.target.back() == ' ') rule.target.pop_back();
    std::string dep = line.substr(colon + 2);
    // A dependency part of blanks alone becomes empty.
    dep.erase(0, dep.find_first_not_of(' ') == std::string::npos ? dep.size()
                                                                 : dep.find_first_not_of(' '));
    if (!dep.empty() && dep.front() == '"') {
        // Cutting at the closing quote keeps blanks inside the name; the opening quote stays as
        // the sign that the name was quoted.
        const auto close = dep.find('"', 1);
        if (close != std::string::npos) dep.erase(close);
    } else {
        const auto blank = dep.find(' ');
        if (blank != std::string::npos) dep.erase(blank);
    }
    rule.dependency = std::move(dep);
    return rule;
}

// One line can hold libraries, resource files and switches together, so all the searches run over
// it. Each hit rewrites the project on its own, and the first failure stops the rest.
Failure handleOptionLine(const std::string& line, const std::string& project) {
    for (const auto& token : suffixTokens(line, ".lib", true))
        if (auto failed = AddProjectOption(project, token, "# ADD LINK32")) return failed;
    for (const auto& token : suffixTokens(line, ".rc", false))
        if (auto failed = AddSourceFile(token, project, kCppGroupLine, std::nullopt, std::nullopt))
            return failed;
    struct Switch {
        const char* text;
        const char* format;
        const char* key;
    };
    // Each entry gives the makefile's switch, its form in the project and the project line that
    // takes it: -I"inc" becomes /I "inc" on a "# ADD CPP" line. The leading blank makes a switch
    // match only at the start of a word.
    static const Switch switches[] = {
        {" -I", "/I \"%s\"", "# ADD CPP"},
        {" -D", "/D %s", "# ADD CPP"},
        {" /LIBPATH:", "/libpath:\"%s\"", "# ADD LINK32"},
        {" /def:", "/def:\"%s\"", "# ADD LINK32"},
        {" /export:", "/export:\"%s\"", "# ADD LINK32"},
    };
    for (const auto& s : switches)
        if (auto failed = CopySwitchValues(line, s.text, project, s.format, s.key)) return failed;
    return std::nullopt;
}

}  // namespace

// Gives the position of the first match at or after `from`. A start beyond the end finds nothing.
std::size_t FindNoCase(std::string_view text, std::string_view part, std::size_t from) {
    if (part.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + part.size() <= text.size(); ++i)
        if (CompareNoCase(text.substr(i), part, part.size()) == 0) return i;
    return std::string_view::npos;
}

// Compares at most n characters and folds only A to Z, whatever the locale. The end of a text
// counts as 0, so "ab" against "abc" with n = 3 gives 0 - 99 = -99, while with n = 2 they are
// equal.
int CompareNoCase(std::string_view a, std::string_view b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        const int la = (ca >= 'A' && ca <= 'Z') ? ca + ('a' - 'A') : ca;
        const int lb = (cb >= 'A' && cb <= 'Z') ? cb + ('a' - 'A') : cb;
        if (la != lb) return la - lb;
        if (ca == 0) return 0;
    }
    return 0;
}

std::string ReplaceAllText(std::string line, std::string_view oldText, std::string_view newText) {
    // A replacement that holds the old text would otherwise never end in the original loop.
    if (oldText.empty() || holds(newText, oldText)) return line;
    // The search goes on behind the inserted text, so what was just put in is not looked at again.
    std::size_t at = 0;
    while ((at = line.find(oldText, at)) != std::string::npos) {
        line.replace(at, oldText.size(), newText);
        at += newText.size();
    }
    return line;
}

// "a/app.dsw" with "dsp" gives "a/app.dsp". A dot in a folder name is no extension: in "src.d/app"
// the dot at 3 lies before the name at 6, so the result is "src.d/app.dsp".
std::string ReplaceExtension(const std::string& path, std::string_view extension) {
    const auto slash = path.find_last_of("/\\");
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    const std::string stem =
        (dot != std::string::npos && dot >= nameStart) ? path.substr(0, dot) : path;
    return stem + "." + std::string(extension);
}

bool HasExtension(std::string_view text, std::string_view extension) {
    std::string dotted(1, '.');
    dotted.append(extension);
    const auto at = text.find(dotted);
    if (at == std::string_view::npos) return false;
    // What follows must end the name: "main.cpp" does not have the extension "c", because a "p"
    // comes after ".c".
    const auto end = at + dotted.size();
    return end == text.size() || text[end] == '"' || text[end] == ' ';
}

// The source is read completely before the target is written, and the bytes are copied without
// touching line breaks.
Failure CopyTextFile(const std::string& source, const std::string& target) {
    auto bytes = readBytes(source);
    if (!bytes) return failReading(source);
    return writeWhole(target, *bytes);
}

// Makes sure that each target lists the source in the group named by groupLine. The pass copies
// the project line by line and moves from outside to inTarget, inGroup, afterGroup and back. A
// missing group is added at the end of the target, and a missing entry at the end of its group. An
// entry already there is kept and at most gains the build command.
Failure AddSourceFile(const std::string& source, const std::string& project,
                      const std::string& groupLine, const std::optional<std::string>& buildRule,
                      const std::optional<std::string>& buildCommand) {
    auto lines = readLines(project);
    if (!lines) return failReading(project);
    // Must have the same form as the SOURCE line of writeSourceBlock, or entries added by an
    // earlier run would not be recognised and would be added twice.
    const std::string key = (!source.empty() && source.front() == '"')
                                ? "SOURCE=" + source + "\""
                                : "SOURCE=\"" + source + "\"";
    enum class State { outside, inTarget, inGroup, afterGroup } state = State::outside;
    bool present = false;
    bool known = false;
    Scratch out;
    const Lines& in = *lines;
    std::size_t next = 0;
    while (next < in.size()) {
        // /Yu makes the compiler expect stdafx.h in every source, which generated files need not
        // include; /YX handles precompiled headers automatically. Lines inside the group's source
        // blocks are read further down and keep their text.
        const std::string line = ReplaceAllText(in[next++], "/Yu\"stdafx.h\"", "/YX");
        if (knownVersionMark(line)) known = true;
        if (state == State::outside) {
            out.line(line);
            // Ends the pass; lines after this one are not carried over.
            if (line == "# End Project") break;
            if (line == "# Begin Target") {
                // Each target has its own list, so a hit in one says nothing about the next.
                present = false;
                state = State::inTarget;
            }
        } else if (state == State::inTarget) {
            if (line == "# End Target") {
                // Reaching the end of the target in this state means that the group was never met,
                // so it is created whole.
                out.line(groupLine);
                if (!present) writeSourceBlock(out, source, buildRule, buildCommand);
                out.line("# End Group");
                out.line("# End Target");
                state = State::outside;
            } else {
                out.line(line);
                if (line == groupLine) state = State::inGroup;
            }
        } else if (state == State::inGroup) {
            if (line == "# End Group") {
                if (!present) writeSourceBlock(out, source, buildRule, buildCommand);
                out.line(line);
                // The rest of the target is only copied, so a second group with the same line does
                // not get the source again.
                state = State::afterGroup;
            } else if (line == "# Begin Source File") {
                out.line(line);
                // Copy runs: lines pass unchanged and each run also ends at the end of the file.
                std::string current = line;
                while (next < in.size() && CompareNoCase(current, "SOURCE", 6) != 0) {
                    current = in[next++];
                    out.line(current);
                }
                // Equal length is needed besides equal text, because the comparison stops at the
                // key's length and would accept a longer line. Case is ignored, so SOURCE="APP.C"
                // matches SOURCE="app.c".
                const bool matched = CompareNoCase(current, "SOURCE", 6) == 0 &&
                                     current.size() == key.size() &&
                                     CompareNoCase(current, key, key.size()) == 0;
                if (matched) {
                    present = true;
                    if (buildRule) {
                        // Copies up to the rule line, which carries $(SOURCE); the commands follow
                        // it.
                        while (next < in.size() && !holds(current, "$(SOURCE)")) {
                            current = in[next++];
                            out.line(current);
                        }
                        bool hasCommand = false;
                        while (next < in.size()) {
                            current = in[next++];
                            if (current.empty()) {
                                // The empty line ends the commands. If none of them held the
                                // wanted one, it goes in just before, behind those already there.
                                if (!hasCommand) out.line(buildCommand.value_or(""));
                                out.line(current);
                                break;
                            }
                            if (buildCommand && holds(current, *buildCommand)) hasCommand = true;
                            out.line(current);
                        }
                    }
                }
                // Copies what is left of the block, so the outer loop goes on with the line after
                // it.
                while (next < in.size() && current != "# End Source File") {
                    current = in[next++];
                    out.line(current);
                }
            } else {
                out.line(line);
            }
        } else {
            out.line(line);
            if (line == "# End Target") state = State::outside;
        }
    }
    return finishPass(project, out, known, "Unknown Visual C++ DSP Version.");
}

// Lines in a row that start with the key form a run, and each run is judged on its own. With "/MD"
// and "# ADD CPP", a run of "# ADD CPP /nologo" gets the extra line "# ADD CPP /MD", while a run
// that already holds " /MD" stays as it is. Repeating the edit therefore adds nothing new.
Failure AddProjectOption(const std::string& project, const std::string& option,
                         const std::string& key) {
    auto lines = readLines(project);
    if (!lines) return failReading(project);
    Scratch out;
    bool known = false;
    bool inRun = false;
    bool runHolds = false;
    const std::string wanted = " " + option;
    for (const auto& line : *lines) {
        // Any version number is enough here, unlike in the source-file pass.
        if (holds(line, "Format Version ")) known = true;
        if (startsWith(line, key)) {
            if (!inRun) runHolds = false;
            inRun = true;
            if (holds(line, wanted)) runHolds = true;
        } else if (inRun) {
            // The run is known to be over only at the first other line, so the addition is written
            // before that line is copied.
            if (!runHolds) out.line(key + " " + option);
            inRun = false;
        }
        out.line(line);
    }
    return finishPass(project, out, known, "Unknown Visual C++ DSP Version");
}

Failure SetProjectProperty(const std::string& project, const std::string& key,
                           const std::string& value) {
    auto lines = readLines(project);
    if (!lines) return failReading(project);
    Scratch out;
    bool known = false;
    for (const auto& line : *lines) {
        if (holds(line, "Format Version ")) known = true;
        // The whole line is replaced, including its old value. A project without such a line gains
        // none.
        out.line(startsWith(line, key) ? key + " " + value : line);
    }
    return finishPass(project, out, known, "Unknown Visual C++ DSP Version");
}

// Hands each value of one switch to the project as an option of its own. A line without the switch
// is a success that changes nothing.
Failure CopySwitchValues(const std::string& makefileLine, const std::string& switchText,
                         const std::string& project, const std::string& format,
                         const std::string& key) {
    std::size_t from = 0;
    while (true) {
        const auto at = FindNoCase(makefileLine, switchText, from);
        if (at == std::string::npos) return std::nullopt;
        auto begin = at + switchText.size();
        // The character after the switch decides where the value ends: -I"my inc" runs to the next
        // quote and gives "my inc", while -I inc and -DNAME run to the next blank or the end of
        // the line.
        char stop = ' ';
        if (begin < makefileLine.size() &&
            (makefileLine[begin] == ' ' || makefileLine[begin] == '"')) {
            stop = makefileLine[begin];
            ++begin;
        }
        auto end = makefileLine.find(stop, begin);
        if (end == std::string::npos) end = makefileLine.size();
        const std::string value = makefileLine.substr(begin, end - begin);
        if (auto failed = AddProjectOption(project, formatPath(format.c_str(), value), key))
            return failed;
        // The search resumes at the stop character, not behind it. In " -DA -DB" the blank after A
        // belongs to the next match, " -DB", which would otherwise be missed.
        from = end;
    }
}

// Both paths may come with another extension; it is replaced by "dsp" and "mak".
Failure UpdateProjectFile(const std::string& projectPath, const std::string& makefilePath) {
    const std::string project = ReplaceExtension(projectPath, "dsp");
    // The backup comes before the first edit, and a failed backup stops the run. Each run
    // overwrites it, so it shows the project as it was before the latest update.
    if (auto failed = CopyTextFile(project, formatPath("%s.org", project))) return failed;
    const std::string makefile = ReplaceExtension(makefilePath, "mak");
    platform::runtime::print("Updating " + project + " from " + makefile + "\n");
    auto lines = readLines(makefile);
    if (!lines) return failReading(makefile);
    const Lines& in = *lines;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& line = in[i];
        const auto rule = parseRule(line);
        if (!rule) {
            if (auto failed = handleOptionLine(line, project)) return failed;
            continue;
        }
        const auto& dep = rule->dependency;
        if ((HasExtension(rule->target, "cpp") || HasExtension(rule->target, "c")) &&
            HasExtension(dep, "zs")) {
            // The line below the rule is its command. It is taken out of the loop even for the
            // targets skipped next, so it is never searched for options.
            const std::string command = i + 1 < in.size() ? in[++i] : std::string();
            if (holds(rule->target, "_main.c") || holds(rule->target, "_mainqg")) continue;
            // For target "app.c" this starts with "app.c: $(SOURCE)", the marker AddSourceFile
            // looks for when the entry already exists.
            const std::string buildRule = rule->target + ": $(SOURCE) \"$(INTDIR)\" \"$(OUTDIR)\"";
            if (auto failed = AddSourceFile(dep, project, kZsGroupLine, buildRule, command))
                return failed;
            platform::runtime::print("Added " + dep + "\n");
        } else if (HasExtension(rule->target, "obj") &&
                   (HasExtension(dep, "cpp") || HasExtension(dep, "c"))) {
            // These sources need no custom build step. Their compile line is not skipped: the loop
            // reads it next, and its -I and -D switches reach the project that way.
            if (auto failed =
                    AddSourceFile(dep, project, kCppGroupLine, std::nullopt, std::nullopt))
                return failed;
            platform::runtime::print("Added " + dep + "\n");
        }
    }
    if (auto failed = AddProjectOption(project, "/MD", "# ADD CPP")) return failed;
    if (auto failed = SetProjectProperty(project, "# PROP Output_Dir", "\"\"")) return failed;
    // A separate call is needed because the key must match the start of the line, and "# PROP
    // Output_Dir" does not match the BASE form.
    if (auto failed = SetProjectProperty(project, "# PROP BASE Output_Dir", "\"\"")) return failed;
    platform::runtime::print("Update completed successfully.\n");
    return std::nullopt;
}

}  // namespace ideaddin
