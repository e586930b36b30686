#include "level_step.h"

#include <map>
#include <utility>

#include "platform/runtime/errors.h"

namespace kelvara {

namespace {

std::map<std::string, LevelStep, std::less<>>& installedSteps() {
    static std::map<std::string, LevelStep, std::less<>> steps;
    return steps;
}

// One slot of each kind of hook.
template <class Hook>
Hook& slot() {
    static Hook hook;
    return hook;
}

template <class Hook>
Hook install(Hook hook) {
    return std::exchange(slot<Hook>(), std::move(hook));
}

template <class Hook>
const Hook* find() {
    const Hook& hook = slot<Hook>();
    return hook ? &hook : nullptr;
}

}  // namespace

LevelStep installLevelStep(std::string_view entry, LevelStep step) {
    auto& steps = installedSteps();
    LevelStep before;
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
