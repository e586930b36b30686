/*
 * Checks how the program starts and ends: the exit status drawn from a function's results, the
 * globals a run declares, the report of an uncaught error, and the argument counts enforced in
 * calls by name. Messages are compared whole, so a changed word or blank in one fails here. Where
 * printed text matters, a CapturePrint is set up before the call that prints. The globals test
 * reads state left behind by its own run of the entry function, so that run has to come first.
 */
#include "kelvara/app/startup.h"

#include <gtest/gtest.h>

#include "kelvara/app/kelvara.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

using namespace platform::runtime;

// The status is the first element of the first result, cut toward zero: 2.7 gives 2, -2.2 gives
// -2, -0.5 gives 0 and the row {3, 9} gives 3. No result, or an empty one, counts as 0.
TEST(Startup, ExitStatusFromTheFirstResult) {
    struct Case {
        Results results;
        int status;
    } cases[] = {
        {{}, 0},
        {{Value()}, 0},
        {{Value(2.7)}, 2},
        {{Value(-0.5)}, 0},
        {{Value::row({3, 9})}, 3},
        {{Value(-2.2)}, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvara::exitStatusOf(c.results), c.status);
}

TEST(Startup, GlobalsAreRegisteredSortedAndEmpty) {
    const auto& names = kelvara::globalVariableNames();
    EXPECT_EQ(names.size(), 89u);
    // The order is by byte value: at the fifth character 'A' (65) comes before '_' (95), which a
    // case-blind or locale sort could turn round.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Byte order: upper case before the underscore before lower case.
    EXPECT_LT(std::find(names.begin(), names.end(), "SURFACE_EDIT"),
              std::find(names.begin(), names.end(), "SURF_HIGH_TILT"));
    EXPECT_LT(std::find(names.begin(), names.end(), "SURF_HIGH_TILT"),
              std::find(names.begin(), names.end(), "Sensor"));
    CapturePrint capture;
    EXPECT_EQ(kelvara::runEntryFunction({"-H"}), 0);
    for (const auto& n : names) EXPECT_TRUE(isGlobalDeclared(n)) << n;
    EXPECT_TRUE(getGlobal("SBASS_END_DATE").isEmpty());
    // The version is the exception to the empty start: the run has already filled it in.
    EXPECT_EQ(getGlobal("KELVARA_VERSION").text(), "Kelvara 8.0-RC5");
}

TEST(Startup, UncaughtErrorReportWithHeadAndTail) {
    CapturePrint capture;
    RuntimeError e("went wrong", "X:y", "module.m", 42);
    e.head = "HEAD";
    e.tail = "TAIL";
    kelvara::reportUncaughtError(e);
    EXPECT_EQ(capture.text(), "HEAD\nException!  File: module.m, Line: 42\n    went wrong\nTAIL\n");
    capture.clear();
    // An exception that is no RuntimeError has no file, line, head or tail, so the report uses
    // fixed fillers.
    kelvara::reportUncaughtError(std::bad_alloc());
    EXPECT_EQ(
        capture.text(),
        "Exception!  File: No File Info., Line: 0\n    A memory allocation request failed.\n");
}

TEST(Startup, CallsByNameCheckTheDeclaredCounts) {
    // A module's main function names itself; a local function names module/function.
    struct Case {
        std::string name;
        std::string module;
        std::size_t nargs;
        int nargout;
        std::string message;
    } cases[] = {
        {"loadparameters", "", 1, 0,
         "Run-time Error: File: loadparameters Line: 1 Column: 1 The function \"loadparameters\" "
         "was called "
         "with more than the declared number of inputs (0)."},
        {"SetInstrumentContext", "kelvara", 2, 0,
         "Run-time Error: File: kelvara/SetInstrumentContext Line: 241 Column: 1 The function "
         "\"kelvara/SetInstrumentContext\" was called with more than the declared number of inputs "
         "(1)."},
        {"localErrorHandler", "kelvara", 1, 1,
         "Run-time Error: File: kelvara/localErrorHandler Line: 1166 Column: 1 The function "
         "\"kelvara/localErrorHandler\" was called with more than the declared number of outputs "
         "(0)."},
    };
    for (const auto& c : cases) {
        try {
            // Each case goes over one limit only: the first two pass one input too many, the last
            // asks for one output where none is declared.
            feval(c.name, c.nargout, Args(c.nargs, Value("x")), c.module);
            // FAIL returns from the whole test, so the cases after a call that did not throw are
            // not run.
            FAIL() << c.name;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // kelvara declares variable lists: no count is ever refused.
    CapturePrint capture;
    EXPECT_NO_THROW(feval("kelvara", 0, {Value("-H"), Value("a"), Value("b"), Value("c")}));
}
