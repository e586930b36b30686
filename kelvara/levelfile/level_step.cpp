/*
 * Keeps the program-wide slots in which level steps and three other hooks are installed and found,
 * and carries out a step's file rule. A StepFiles settles the output folder when it is built;
 * readyToWrite() then makes the folders and may move the input, and written() moves it for the
 * rules that wait for the output. With level folders off both leave the disk alone and the output
 * folder is the input's. The slots are plain statics without a lock, and a finder's pointer refers
 * straight into them.
 */
#include "level_step.h"

#include <map>
#include <system_error>
#include <utility>

#include "kelvara/levelfile/level_rules.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace {

// The map is made on first call, so a step may be installed during static initialization of
// another source file. The transparent comparison lets a string_view be looked up without building
// a string.
std::map<std::string, LevelStep, std::less<>>& installedSteps() {
    static std::map<std::string, LevelStep, std::less<>> steps;
    return steps;
}

// One slot of each kind of hook.
template <class Hook>
Hook& slot() {
    // There is one static per type, so two kinds of hook declared with the same function signature
    // would share a slot.
    static Hook hook;
    return hook;
}

template <class Hook>
Hook install(Hook hook) {
    return std::exchange(slot<Hook>(), std::move(hook));
}

template <class Hook>
const Hook* find() {
    // An empty std::function counts as not installed, which is why installing an empty hook
    // removes the old one.
    const Hook& hook = slot<Hook>();
    return hook ? &hook : nullptr;
}

}  // namespace

LevelStep installLevelStep(std::string_view entry, LevelStep step) {
    auto& steps = installedSteps();
    LevelStep before;
    // The old entry has to go first, since emplace leaves an existing key unchanged. A pointer
    // that findLevelStep gave for this entry is invalid from here on.
    if (auto it = steps.find(entry); it != steps.end()) {
        before = std::move(it->second);
        steps.erase(it);
    }
    if (step) steps.emplace(std::string(entry), std::move(step));
    return before;
}

const LevelStep* findLevelStep(std::string_view entry) {
    const auto& steps = installedSteps();
    const auto it = steps.find(entry);
    return it == steps.end() ? nullptr : &it->second;
}

bool levelFoldersOn() {
    return platform::runtime::getGlobal("DYNAMIC_FILES").isTrue();
}

const StepFileRule& stepFileRule(std::string_view entry) {
    for (const StepFileRule& rule : kStepFileRules)
        if (rule.entry == entry) return rule;
    platform::runtime::error("kelvara:levelfile:step",
                             "There is no level step \"" + std::string(entry) + "\"");
}

StepFiles::StepFiles(const StepFileRule& rule, std::string inputName, std::string inputFolder)
    : rule_(&rule),
      inputName_(std::move(inputName)),
      inputFolder_(std::move(inputFolder)),
      levelFolders_(levelFoldersOn()),
      outputFolder_(inputFolder_) {
    // The option is read once, at construction, so a later change of it cannot split one step
    // between two folders.
    if (!levelFolders_) return;
    // Returning here leaves inputLevelFolder_ empty, and that alone makes a later moveInput() do
    // nothing.
    if (rule.move == InputMove::Never) {
        outputFolder_ = levelfile::siblingLevelFolder(inputFolder_, rule.outputLevel).string();
        return;
    }
    levelfile::LevelFolders folders =
        levelfile::levelFolders(inputFolder_, rule.inputLevel, rule.outputLevel);
    outputFolder_ = folders.output.string();
    inputLevelFolder_ = std::move(folders.input);
}

bool StepFiles::readyToWrite(const std::filesystem::path& output) {
    if (!levelFolders_) return true;
    if (rule_->inputFolder == InputFolderMade::First && inputLevelFolder_ &&
        !levelfile::makeLevelFolder(*inputLevelFolder_, rule_->who))
        return false;
    if (!levelfile::makeLevelFolder(outputFolder_, rule_->who, output)) return false;
    if (rule_->move == InputMove::BeforeWrite) moveInput();
    return true;
}

void StepFiles::written() {
    if (levelFolders_ && rule_->move == InputMove::AfterWrite) moveInput();
}

void StepFiles::moveInput() {
    if (!inputLevelFolder_) return;
    const std::filesystem::path& folder = *inputLevelFolder_;
    // The result is dropped on purpose: the output does not depend on this folder, and the move
    // below copes with a folder that is not there.
    if (rule_->inputFolder == InputFolderMade::AtMove)
        levelfile::makeLevelFolder(folder, rule_->who);
    const std::filesystem::path input =
        std::filesystem::path(levelfile::trimmedFolder(inputFolder_)) / inputName_;
    if (!rule_->moveNamesPath) {
        levelfile::moveIntoLevelFolder(input, folder, rule_->who, inputName_);
        return;
    }
    // Only a rule with moveNamesPath, such as 1a to 1b, checks the folder itself, so that the line
    // printed gives the full path of the input.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        platform::runtime::printLine(std::string(rule_->who) + ": cannot move " + input.string() +
                                     ": " + folder.string() + " is not a folder");
        return;
    }
    levelfile::moveIntoLevelFolder(input, folder, rule_->who, input.string());
}

StepFiles stepFiles(const LevelStepInput& in, std::string_view entry, const std::string& id) {
    std::string name = levelStepText(in.fileName, id, entry);
    std::string folder = levelStepText(in.directory, id, entry);
    return StepFiles(in.files ? *in.files : stepFileRule(entry), std::move(name),
                     std::move(folder));
}

std::string levelStepText(const platform::runtime::Value& v, const std::string& id,
                          std::string_view step) {
    if (!v.isText())
        platform::runtime::error(id, std::string(step) + ": file name and folder must be texts");
    return v.text();
}

ContextReader installContextReader(ContextReader reader) {
    return install(std::move(reader));
}

const ContextReader* findContextReader() {
    return find<ContextReader>();
}

LargeFileCutter installLargeFileCutter(LargeFileCutter cutter) {
    return install(std::move(cutter));
}

const LargeFileCutter* findLargeFileCutter() {
    return find<LargeFileCutter>();
}

RecordingSplitter installRecordingSplitter(RecordingSplitter splitter) {
    return install(std::move(splitter));
}

const RecordingSplitter* findRecordingSplitter() {
    return find<RecordingSplitter>();
}

}  // namespace kelvara
