#include "unfinished_casts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "chain_steps.h"
#include "kelvara/levelfile/level_rules.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::FileLock;
using platform::runtime::printLine;

namespace {

fs::path levelFolder(const fs::path& base, std::string_view level) {
    return base / levelfile::levelRule(level).folder;
}

fs::path recordPath(const fs::path& level1aFile) {
    std::string name(".");
    name += level1aFile.filename().string();
    name += ".unfinished";
    return level1aFile.parent_path() / name;
}

// The name the step `step` gives the file it makes from `input`. A multicast record's Level 2
// files carry the cast's number; the first one stands for them all.
std::string madeName(const std::string& input, const ChainStep& step, bool multicast) {
    if (multicast && step.level == "2") return levelfile::castOutputName(input, 1);
    return levelfile::outputName(input, step.level);
}

// The input of step `step` of the cast whose Level 1a file is `level1a`, as the chain names it.
std::string inputOf(const std::string& level1a, std::size_t step, bool multicast) {
    const auto steps = chainSteps();
    std::string file = level1a;
    for (std::size_t s = 1; s < step && s < steps.size(); ++s)
        file = madeName(file, steps[s], multicast);
    return file;
}

std::string stoppedIn(const ChainStep& step, const std::string& file, const fs::path& folder) {
    return "batchProcessing: an earlier run stopped in Level " + std::string(step.level) +
           " processing of " + file + " in " + folder.string();
}

// What a record says: the step and its input.
struct Record {
    std::size_t step = 0;
    std::string file;
};

std::optional<Record> readRecord(const FileLock& lock) {
    char buf[1024];
    const ssize_t n = ::pread(lock.fd(), buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    const std::string text(buf, static_cast<std::size_t>(n));
    const std::size_t eol = text.find('\n');
    if (eol == std::string::npos || text.back() != '\n') return std::nullopt;
    const std::string level = text.substr(0, eol);
    const std::string file = text.substr(eol + 1, text.size() - eol - 2);
    const auto steps = chainSteps();
    for (std::size_t s = 1; s < steps.size(); ++s)
        if (steps[s].level == level && platform::runtime::isPlainName(file)) return Record{s, file};
    return std::nullopt;
}

// Makes the record of a cast no record names yet, held from its making on; not held when one
// appeared meanwhile (another run's).
FileLock claimRecord(const fs::path& recordFile, std::string_view level, const std::string& file) {
    platform::runtime::AtomicFile record(recordFile, std::nothrow);
    FileLock held = record.takeLock();
    if (!record.write(std::string(level) + "\n" + file + "\n") ||
        !record.keep(platform::runtime::AtomicFile::Existing::KeepEarlier))
        return {};
    return held;
}

}  // namespace

std::string leftToAnotherRun(const std::string& what) {
    return "batchProcessing: " + what +
           " is being processed by another run; it is left to that run";
}

fs::path levelFoldersBase(const std::string& rawDirectory) {
    fs::path base(rawDirectory);
    if (!base.has_filename()) base = base.parent_path();
    if (platform::runtime::strcmpiText(base.filename().string(), levelfile::kRawRule.folder))
        base = base.parent_path();
    return base;
}

UnfinishedCasts findUnfinishedCasts(const fs::path& base, std::size_t last, bool multicast) {
    UnfinishedCasts found;
    const auto steps = chainSteps();
    const fs::path level1aFolder = levelFolder(base, steps[0].level);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(level1aFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(levelfile::levelRule(steps[0].level).suffix) && e.is_regular_file(ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    for (const std::string& level1a : names) {
        const fs::path level1aFile = level1aFolder / level1a;
        const fs::path recordFile = recordPath(level1aFile);
        FileLock lock = FileLock::tryTake(recordFile);
        struct stat st {};
        if (!lock.held() || ::fstat(lock.fd(), &st) != 0 ||
            !platform::runtime::changedBefore(st, platform::runtime::processStartTime())) {
            // A record that another run holds, or wrote since this one started.
            if (::lstat(recordFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                printLine(leftToAnotherRun(level1a + " in " + level1aFolder.string()));
                found.heldElsewhere.push_back(level1aFile.lexically_normal());
                continue;
            }
            lock.release();
        }
        if (lock.held()) {
            std::optional<Record> record = readRecord(lock);
            // A record speaks only for the cast it lies beside: one naming another cast's file
            // (copied or moved here) is not followed.
            if (record && record->file != inputOf(level1a, record->step, multicast)) {
                printLine("batchProcessing: " + recordFile.string() + " names " + record->file +
                          ", not a file of the cast of " + level1a +
                          "; it is not followed, the cast's level files show how far it went");
                record.reset();
            }
            if (record) {
                const ChainStep& step = steps[record->step];
                const fs::path folder = levelFolder(base, steps[record->step - 1].level);
                const std::string line = stoppedIn(step, record->file, folder);
                if (record->step > last) {
                    printLine(line + "; this run goes only to Level " +
                              std::string(steps[last].level) +
                              ", so that cast stays unfinished (removing " + recordFile.string() +
                              " gives it up)");
                    found.left.push_back(record->file);
                    continue;
                }
                // An input since removed: the level files left say where to go on.
                if (fs::is_regular_file(folder / record->file, ec)) {
                    printLine(line + "; finishing it");
                    found.toFinish.push_back(
                        {level1aFile, record->file, folder, record->step, std::move(lock)});
                    continue;
                }
            }
        }
        // No record, or one that says nothing: the level files show how far the cast went.
        std::string file = level1a;
        fs::path folder = level1aFolder;
        bool toFinish = false;
        for (std::size_t s = 1; s <= last && !toFinish; ++s) {
            const std::string made = madeName(file, steps[s], multicast);
            const fs::path madeFolder = levelFolder(base, steps[s].level);
            if (!fs::is_regular_file(madeFolder / made, ec)) {
                // Claimed by a record of this run's, which another run starting beside it cannot
                // make too.
                if (!lock.held()) lock = claimRecord(recordFile, steps[s].level, file);
                if (!lock.held() && fs::exists(fs::symlink_status(recordFile, ec))) {
                    printLine(leftToAnotherRun(level1a + " in " + level1aFolder.string()));
                    found.heldElsewhere.push_back(level1aFile.lexically_normal());
                    break;
                }
                printLine("batchProcessing: " + file + " in " + folder.string() + " has no Level " +
                          std::string(steps[s].level) +
                          " file; an earlier run stopped after Level " +
                          std::string(steps[s - 1].level) + ", finishing it");
                found.toFinish.push_back({level1aFile, file, folder, s, std::move(lock)});
                toFinish = true;
                continue;
            }
            file = made;
            folder = madeFolder;
        }
        // A record a dead run left for a cast its files show finished says nothing more.
        if (!toFinish && lock.held()) fs::remove(recordFile, ec);
    }
    return found;
}

CastRecord::CastRecord(fs::path level1aFile, FileLock held)
    : path_(recordPath(level1aFile)), lock_(std::move(held)) {}

void CastRecord::before(std::size_t step, const std::string& file) {
    // The new record is another file than the one held so far; it is held from its making on,
    // so that no other run finds it unheld.
    platform::runtime::AtomicFile record(path_, std::nothrow);
    FileLock held = record.takeLock();
    if (!record.write(std::string(chainSteps()[step].level) + "\n" + file + "\n") ||
        !record.keep()) {
        printLine("batchProcessing: cannot note how far " + file + " went: " + record.errorText());
        return;
    }
    lock_ = std::move(held);
}

void CastRecord::finished() {
    std::error_code ec;
    fs::remove(path_, ec);
    lock_.release();
}

}  // namespace kelvara
