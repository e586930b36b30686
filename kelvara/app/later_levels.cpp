#include "later_levels.h"

#include <filesystem>
#include <system_error>

#include "kelvara/levelfile/level_rules.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::textOf;

namespace {

// A file of the cast's later levels as the chain would name and place it.
struct LaterFile {
    std::size_t step;
    fs::path path;
    std::string input;  // the name the step would have made it from
};

std::vector<LaterFile> laterFiles(std::size_t madeStep, const StepResult& made, bool multicast) {
    const auto steps = chainSteps();
    std::vector<LaterFile> out;
    std::string name = textOf(made.fileName);
    fs::path folder(levelfile::trimmedFolder(textOf(made.directory)));
    if (name.empty()) return out;
    for (std::size_t t = madeStep + 1; t < steps.size(); ++t) {
        // Where the step would have put it: with level folders each level's folder beside the one
        // before, otherwise every level in one folder.
        folder = StepFiles(*steps[t].files, name, folder.string()).outputFolder();
        if (multicast && steps[t].level == "2") {
            // A record's casts each have a Level 2 file; the steps after them run inside the
            // multicast Level 2 step under names of its own.
            std::error_code ec;
            for (std::size_t c = 1;; ++c) {
                const fs::path p = folder / levelfile::castOutputName(name, c);
                if (!fs::exists(fs::symlink_status(p, ec))) break;
                out.push_back({t, p, name});
            }
            break;
        }
        const std::string next = levelfile::outputName(name, steps[t].level);
        out.push_back({t, folder / next, name});
        name = next;
    }
    return out;
}

}  // namespace

std::vector<std::string> settleLaterLevels(std::string_view who, std::size_t madeStep,
                                           const StepResult& made, std::size_t lastStep,
                                           bool multicast) {
    std::vector<std::string> lines;
    const std::string newer = textOf(made.fileName);
    std::error_code madeError;
    const fs::file_time_type madeAt = fs::last_write_time(
        fs::path(levelfile::trimmedFolder(textOf(made.directory))) / newer, madeError);
    if (madeError) return lines;
    for (const LaterFile& f : laterFiles(madeStep, made, multicast)) {
        std::error_code ec;
        // Only a plain file: a link or a folder of that name is no file the chain writes. One
        // written since the cast's new file may be this run's own (a multicast step that stopped
        // after some of its casts).
        if (!fs::is_regular_file(fs::symlink_status(f.path, ec))) continue;
        const fs::file_time_type at = fs::last_write_time(f.path, ec);
        if (ec || at >= madeAt) continue;
        const std::string source = platform::runtime::runOutputSource(f.path);
        const bool replaceable = f.step <= lastStep && (source.empty() || source == f.input);
        std::string line;
        if (replaceable && fs::remove(f.path, ec)) {
            line = std::string(who) + ": removed " + f.path.string() +
                   ": an earlier run made it, and this run made " + newer +
                   " again but could not go on to make it anew";
        } else {
            line = std::string(who) + ": " + f.path.string() +
                   " is not from this run: it was made before " + newer + " was made again" +
                   (ec ? " (it could not be removed: " + ec.message() + ")" : std::string());
        }
        platform::runtime::printLine(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace kelvara
