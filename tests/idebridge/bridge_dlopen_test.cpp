// The bridge library as an outside program uses it: loaded with dlopen, attached to the recording
// environment registered as the active application.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devstudio/test_host.h"

namespace {

namespace ds = platform::devstudio;
using platform::com::E_FAIL;

const std::string kBrNotAtBreak =
    "Error: Debugger not in breakpoint. To solve this, run your program and stop it on a "
    "breakpoint.";
const std::string kBrNoProcess =
    "Error: Cannot locate debugged process. Make sure the name of the exe is the same as the name "
    "of the project.";
const std::string kBrNoPid = "Error: Cannot locate process id.";
const std::string kBrAlreadyInit = "Lib already init or cannot release default allocator.";

// Loads the library afresh for each test and reaches it purely through its exported C functions.
// The scripted host stands in for the environment, but SetUp does not register it as active: a
// test does that before init if the bridge is to find it.
class Bridge : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails here and not
        // in the middle of a test. RTLD_LOCAL keeps its symbols out of global lookup, which leaves
        // dlsym as the way in.
        module = dlopen(IDEBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        init = reinterpret_cast<void (*)()>(dlsym(module, "IdeBridgeInit"));
        done = reinterpret_cast<void (*)()>(dlsym(module, "IdeBridgeDone"));
        evaluatePtr = reinterpret_cast<void* (*)(const char*)>(dlsym(module, "EvaluatePtr"));
        evaluatePid =
            reinterpret_cast<std::uint32_t (*)(const char*)>(dlsym(module, "EvaluatePid"));
        projectName = reinterpret_cast<void (*)(char*)>(dlsym(module, "EvaluateProjectName"));
        evaluateError = reinterpret_cast<int (*)(char*)>(dlsym(module, "EvaluateError"));
        ASSERT_TRUE(init && done && evaluatePtr && evaluatePid && projectName && evaluateError);
        auto& s = host.script();
        s.debuggerState = ds::kDebuggerAtBreak;
        // An entry holds the result code, the value text and the error description. The text after
        // the number in "p" must be ignored, and "wide" needs more than 32 bits.
        s.values["p"] = {0, "0x1234abcd rest", ""};
        s.values["wide"] = {0, "0x00007f12345678ab", ""};
        s.values["pid"] = {0, "4242", ""};
        s.values["word"] = {0, "unknown", ""};
        s.values["zero"] = {0, "0", ""};
        s.values["short"] = {0, "5", ""};
        s.values["nohex"] = {0, "0xzz", ""};
        s.values["refused"] = {E_FAIL, "", "Expression cannot be evaluated"};
    }
    void TearDown() override {
        // The bridge is shut down before the library is unloaded, since the function pointers are
        // invalid afterwards. Both checks are needed because TearDown also runs when SetUp stopped
        // at a failed assertion. The host is a member and still exists at this point.
        if (done) done();
        if (module) dlclose(module);
    }

    // The last-error text and the count EvaluateError gives for it.
    std::pair<int, std::string> lastError() {
        // Room for 199 characters and the terminator, the length at which the bridge cuts a longer
        // text. The count returned with it includes the terminator.
        char buffer[200];
        const int n = evaluateError(buffer);
        return {n, std::string(buffer)};
    }

    ds::testing::Host host;
    void* module = nullptr;
    void (*init)() = nullptr;
    void (*done)() = nullptr;
    void* (*evaluatePtr)(const char*) = nullptr;
    std::uint32_t (*evaluatePid)(const char*) = nullptr;
    void (*projectName)(char*) = nullptr;
    int (*evaluateError)(char*) = nullptr;
};

TEST_F(Bridge, AttachedAtABreakReadsPointersProcessIdsAndTheProjectName) {
    ASSERT_EQ(host.registerActive(), platform::com::S_OK);
    init();
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"Visible(true)", "Debugger"}));
    EXPECT_EQ(evaluatePtr("p"), reinterpret_cast<void*>(0x1234abcd));
    EXPECT_EQ(evaluatePtr("wide"), reinterpret_cast<void*>(0x00007f12345678abULL));
    EXPECT_EQ(evaluatePid("pid"), 4242u);
    char name[260] = "x";
    projectName(name);
    EXPECT_STREQ(name, "demo");
}

// States 2 and 0 both give the text about the missing breakpoint. When the evaluation itself
// fails, the two functions differ: EvaluatePtr passes on the environment's description, whereas
// EvaluatePid replaces it with its own text about the process. A value of 0 is not accepted as a
// process id.
TEST_F(Bridge, FailuresRecordTheirTexts) {
    ASSERT_EQ(host.registerActive(), platform::com::S_OK);
    init();
    struct Case {
        const char* what;
        ds::LONG state;
        bool pointer;  // EvaluatePtr, else EvaluatePid
        const char* expression;
        std::string text;
    };
    const Case cases[] = {
        {"running", 2, true, "p", kBrNotAtBreak},
        {"no program", 0, false, "pid", kBrNotAtBreak},
        {"not a number", 1, false, "word", kBrNoPid},
        {"zero", 1, false, "zero", kBrNoPid},
        {"evaluation fails", 1, false, "refused", kBrNoProcess},
        {"described failure", 1, true, "refused", "Expression cannot be evaluated"},
        {"too short", 1, true, "short", "Error: The value 5 is not a pointer."},
        {"no digits", 1, true, "nohex", "Error: The value 0xzz is not a pointer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.script().debuggerState = c.state;
        if (c.pointer)
            EXPECT_EQ(evaluatePtr(c.expression), nullptr);
        else
            EXPECT_EQ(evaluatePid(c.expression), 0u);
        // One more than the length of the text, for the terminator: the 32 characters of the
        // process id message are reported as 33.
        const auto expected = std::pair{static_cast<int>(c.text.size()) + 1, c.text};
        EXPECT_EQ(lastError(), expected);
        // The text stays until another failure replaces it.
        EXPECT_EQ(lastError(), expected);
    }
    EXPECT_EQ(kBrNotAtBreak.size() + 1, 96u);
    EXPECT_EQ(kBrNoPid.size() + 1, 33u);
    // A success leaves the last text in place.
    host.script().debuggerState = 1;
    EXPECT_NE(evaluatePtr("p"), nullptr);
    // This is the text of the table's last case, so adding or reordering cases changes what is
    // expected here.
    EXPECT_EQ(lastError().second, "Error: The value 0xzz is not a pointer.");
}

// A second init is refused with an error text of 53 characters, reported as 54, and does not
// contact the environment at all. The first attachment goes on working, as the process id read
// afterwards shows.
TEST_F(Bridge, SecondInitKeepsTheFirstAttachment) {
    ASSERT_EQ(host.registerActive(), platform::com::S_OK);
    init();
    host.clearCalls();
    init();
    EXPECT_EQ(lastError(), (std::pair{54, kBrAlreadyInit}));
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(evaluatePid("pid"), 4242u);
    // After the matching end the bridge attaches afresh.
    done();
    // Clearing the list makes the first entry belong to the new init, so "Visible(true)" proves
    // that the bridge really attached again.
    host.clearCalls();
    init();
    EXPECT_EQ(host.calls().front(), "Visible(true)");
    EXPECT_EQ(evaluatePid("pid"), 4242u);
}

TEST_F(Bridge, LongDescriptionsAreCutAndMissingObjectsReported) {
    ASSERT_EQ(host.registerActive(), platform::com::S_OK);
    host.script().stateResult = E_FAIL;
    // Of the 250 characters 199 are kept, and the reported count is 200 with the terminator, not
    // the original length.
    host.script().stateErrorText = std::string(250, 'd');
    init();
    EXPECT_EQ(evaluatePtr("p"), nullptr);
    EXPECT_EQ(lastError(), (std::pair{200, std::string(199, 'd')}));

    host.script().hasProject = false;
    // The old content makes the difference visible: on failure the caller's buffer is set to an
    // empty string and is not left as it was.
    char name[260] = "old";
    projectName(name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(lastError().second, "Error: No project is open.");
    host.script().hasProject = true;
    // A caller's buffer of 260 holds 259 characters and the terminator. Unlike an error text, a
    // longer project name is rejected as a whole, because a shortened name would denote another
    // project.
    host.script().projectName = std::string(300, 'n');
    projectName(name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(lastError().second, "Error: The project name is longer than 259 characters.");
}

TEST_F(Bridge, WithoutEnvironmentOrDebuggerNothingIsEvaluated) {
    // No active environment: the failure carries no description, so its code is named.
    init();
    EXPECT_EQ(lastError().second, "Error: COM call failed with code 0x800401E3.");
    EXPECT_EQ(evaluatePtr("p"), nullptr);
    EXPECT_EQ(lastError().second,
              "Error: Not attached to Developer Studio or its debugger. Call IdeBridgeInit first.");
    done();

    // The environment is now found but offers no debugger. Evaluation fails with the same text as
    // without any environment, so a caller cannot tell the two situations apart by it.
    host.script().hasDebugger = false;
    ASSERT_EQ(host.registerActive(), platform::com::S_OK);
    init();
    EXPECT_EQ(evaluatePid("pid"), 0u);
    EXPECT_EQ(lastError().second,
              "Error: Not attached to Developer Studio or its debugger. Call IdeBridgeInit first.");
}

}  // namespace
