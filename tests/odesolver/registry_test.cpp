/*
 * Pins down what callers can observe of the solver registry: the fixed ids and metadata of the
 * built-in solvers, the answers to unknown queries, the error codes of registration and creation,
 * and the printed debug table. Small helpers flatten a solver's parameter and diagnostic lists
 * into strings and ints, which are compared with one expectation table indexed by solver id. The
 * registry and the last error code are shared by the tests, so the one that removes a solver does
 * it in a child process. The closing tests cover static diagnostics, exception texts, constants
 * and the default bodies of the system classes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

// Keeps the registry's own order, because callers compare whole vectors. It also checks that a
// registered parameter carries no value: the registry only describes names, and values arrive with
// createSolver. With a count of 0 or -1 the loop never touches p, which may then be null, as it is
// for FixedStepDiscrete.
std::vector<std::string> paramNames(int id) {
    std::vector<std::string> names;
    slvrParamInfo** p = slvrSolverPkg::getSolverParamInfos(id);
    for (int i = 0; i < slvrSolverPkg::getNumSolverParams(id); ++i) {
        names.emplace_back(p[i]->getName());
        EXPECT_EQ(p[i]->getValue(), nullptr) << names.back();
    }
    return names;
}

std::vector<std::string> diagnosticNames(int id) {
    std::vector<std::string> names;
    slvrDiagnosticInfo** d = slvrSolverPkg::getSolverDiagnosticInfos(id);
    for (int i = 0; i < slvrSolverPkg::getNumSolverDiagnostics(id); ++i)
        names.emplace_back(d[i]->getName());
    return names;
}

// Works only for diagnostics whose text is fixed at registration, since it passes a null solver.
// The buffer must have TEXT_BUFFER_SIZE bytes because getValue may fill all of them, terminator
// included. It starts zeroed, so a name that matches nothing comes back as an empty string.
std::string staticText(int id, const char* name) {
    char text[slvrStaticDiagnostic::TEXT_BUFFER_SIZE] = {};
    slvrDiagnosticInfo** d = slvrSolverPkg::getSolverDiagnosticInfos(id);
    for (int i = 0; i < slvrSolverPkg::getNumSolverDiagnostics(id); ++i)
        if (std::string(d[i]->getName()) == name) d[i]->getValue(nullptr, text);
    return text;
}

int staticInt(int id, const char* name) {
    // No row of the table expects -99, so a diagnostic that is absent shows up as a mismatch
    // instead of passing by chance as 0.
    int value = -99;
    slvrDiagnosticInfo** d = slvrSolverPkg::getSolverDiagnosticInfos(id);
    for (int i = 0; i < slvrSolverPkg::getNumSolverDiagnostics(id); ++i)
        if (std::string(d[i]->getName()) == name) d[i]->getValue(nullptr, &value);
    return value;
}

struct BuiltinRow {
    const char* name;
    const char* step;
    const char* description;
    int sequence;
};

// The position in this array is the solver id: ode45 is entry 12, and other tests use 12 directly.
// The names are in byte order, capitals first, so "ode113" comes before "ode2". The sequence
// numbers count separately within the fixed-step and the variable-step solvers, which is why both
// discrete solvers have 0 and both ode5 and ode45 have 1.
const BuiltinRow kBuiltins[] = {
    {"FixedStepDiscrete", "Fixed Step", "discrete (no continuous states)", 0},
    {"VariableStepDiscrete", "Variable Step", "discrete (no continuous states)", 0},
    {"ode1", "Fixed Step", "ode1 (Euler)", 5},
    {"ode113", "Variable Step", "ode113 (Adams)", 3},
    {"ode15s", "Variable Step", "ode15s (stiff/NDF)", 4},
    {"ode2", "Fixed Step", "ode2 (Heun)", 4},
    {"ode23", "Variable Step", "ode23 (Bogacki-Shampine)", 2},
    {"ode23s", "Variable Step", "ode23s (stiff/Mod. Rosenbrock)", 5},
    {"ode23t", "Variable Step", "ode23t (mod. stiff/Trapezoidal)", 6},
    {"ode23tb", "Variable Step", "ode23tb (stiff/TR-BDF2)", 7},
    {"ode3", "Fixed Step", "ode3 (Bogacki-Shampine)", 3},
    {"ode4", "Fixed Step", "ode4 (Runge-Kutta)", 2},
    {"ode45", "Variable Step", "ode45 (Dormand-Prince)", 1},
    {"ode5", "Fixed Step", "ode5 (Dormand-Prince)", 1},
};

// Order matters here: the lists are compared element by element, and a later test expects RelTol
// at index 4.
const std::vector<std::string> kVarParams = {
    "HIni", "DoStateProjection", "HMin", "HMax", "RelTol", "AbsTol", "AutoAbsTol", "Refine"};
const std::vector<std::string> kVarDiagnostics = {
    "SolverStep",       "MaxError",       "MaxErrorStateIndex", "NonFiniteStateIndex",
    "FailedStepSize",   "NumFailedSteps", "StepSize",           "SearchingForZeroCrossings",
    "NumZCOutputCalls", "Description",    "BuiltinSequence"};

TEST(SolverRegistry, BuiltinSolversHaveFixedIdsNamesAndDescriptions) {
    // Must be an ASSERT, because the loop below indexes the table and the registry with these 14
    // ids.
    ASSERT_EQ(slvrSolverPkg::getNumSolvers(), 14);
    for (int id = 0; id < 14; ++id) {
        const BuiltinRow& row = kBuiltins[id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(slvrSolverPkg::getSolverId(row.name), id);
        EXPECT_STREQ(slvrSolverPkg::getSolverName(id), row.name);
        EXPECT_EQ(staticText(id, "SolverStep"), row.step);
        EXPECT_EQ(staticText(id, "Description"), row.description);
        EXPECT_EQ(staticInt(id, "BuiltinSequence"), row.sequence);

        std::vector<std::string> params, diagnostics;
        const std::string name = row.name;
        // The expected lists fall into four groups: the two discrete solvers separately, the other
        // fixed-step solvers, and the other variable-step solvers. The last group shares a common
        // list, with extras appended at the end, so ode15s has nine parameters and twelve
        // diagnostics while ode45 has eight and eleven.
        if (name == "FixedStepDiscrete") {
            diagnostics = {"SolverStep", "Description", "BuiltinSequence"};
        } else if (name == "VariableStepDiscrete") {
            params = {"Refine", "HMax"};
            diagnostics = {"SolverStep", "Description", "BuiltinSequence"};
        } else if (std::string(row.step) == "Fixed Step") {
            params = {"HIni", "DoStateProjection"};
            diagnostics = {"SolverStep", "Description", "BuiltinSequence"};
        } else {
            params = kVarParams;
            if (name == "ode15s") params.push_back("MaxOrder");
            diagnostics = kVarDiagnostics;
            if (name == "ode15s" || name == "ode23t" || name == "ode23tb")
                diagnostics.push_back("NewtonLimitingStateIndex");
        }
        EXPECT_EQ(paramNames(id), params);
        EXPECT_EQ(diagnosticNames(id), diagnostics);
        // The name forms answer like the id forms.
        EXPECT_EQ(slvrSolverPkg::getNumSolverParams(row.name), static_cast<int>(params.size()));
        EXPECT_EQ(slvrSolverPkg::getNumSolverDiagnostics(row.name),
                  static_cast<int>(diagnostics.size()));
    }
}

// A failed lookup has a different result per return type: an empty string for a name, -1 for an id
// or a count, and null for a pointer. Id 14 is one past the last built-in solver and so checks the
// upper edge of the range.
TEST(SolverRegistry, QueriesOutsideTheRegistryGiveTheirNotFoundResults) {
    EXPECT_STREQ(slvrSolverPkg::getSolverName(99), "");
    EXPECT_EQ(slvrSolverPkg::getNumSolverParams(-1), -1);
    EXPECT_EQ(slvrSolverPkg::getNumSolverDiagnostics(14), -1);
    EXPECT_EQ(slvrSolverPkg::getSolverParamInfos(99), nullptr);
    EXPECT_EQ(slvrSolverPkg::getSolverDiagnosticInfos(-3), nullptr);
    EXPECT_EQ(slvrSolverPkg::getSolverId("ODE45"), -1);
    EXPECT_EQ(slvrSolverPkg::getNumSolverParams("nosuch"), -1);
    // FixedStepDiscrete is registered but has no parameters, so a null array does not by itself
    // mean an unknown solver. The count tells them apart: 0 here, -1 for "nosuch".
    EXPECT_EQ(slvrSolverPkg::getSolverParamInfos("FixedStepDiscrete"), nullptr);
    ASSERT_NE(slvrSolverPkg::getSolverParamInfo(12, "HIni"), nullptr);
    // Registry lookups respect case, both for solver names and for parameter names. This differs
    // from the parameter list given to createSolver, where "hini" is accepted.
    EXPECT_EQ(slvrSolverPkg::getSolverParamInfo(12, "hini"), nullptr);
    EXPECT_EQ(slvrSolverPkg::getSolverParamInfo("ode45", "RelTol"),
              slvrSolverPkg::getSolverParamInfos(12)[4]);
    // No expectation follows; the call just has to return normally when given null.
    slvrSolverPkg::destroySolver(nullptr);
}

// A valid factory pointer for registration tests. No test creates a solver through it, so its null
// result is never used.
slvrSolver* createNothing(slvrSysEqn*, int, slvrParamInfo**) {
    return nullptr;
}

// The codes seen here are 5 for a name already taken, 3 for an empty or null name and 4 for a null
// factory. The return value is -1 in all these cases, so only the code gives the reason.
TEST(SolverRegistry, AddSolverRejectsBadRegistrationsWithTheirCodes) {
    slvrError::set(0);
    EXPECT_EQ(slvrSolverPkg::addSolver("ode45", &createNothing, nullptr), -1);
    EXPECT_EQ(slvrError::get(), 5);
    EXPECT_EQ(slvrSolverPkg::addSolver("", &createNothing, nullptr), -1);
    EXPECT_EQ(slvrError::get(), 3);
    EXPECT_EQ(slvrSolverPkg::addSolver(nullptr, &createNothing, nullptr), -1);
    EXPECT_EQ(slvrError::get(), 3);
    EXPECT_EQ(slvrSolverPkg::addSolver("mine", nullptr, nullptr), -1);
    EXPECT_EQ(slvrError::get(), 4);
    // The count is unchanged, so a rejected registration leaves no partial entry behind.
    EXPECT_EQ(slvrSolverPkg::getNumSolvers(), 14);
}

// The info callback is a plain function that receives only an id, so it has to report back through
// globals.
int infoCalls = 0;
int infoId = -1;
// The registry hands back this very address, which the test checks by pointer comparison, so the
// object needs static lifetime.
slvrParam ownParam("Gain");
void countInfo(int id) {
    ++infoCalls;
    infoId = id;
    slvrSolverPkg::addSolverParam(id, &ownParam);
}

// Removal changes the process-wide registry, so it runs in a child process.
TEST(SolverRegistry, RemovedSolverFreesItsIdForTheNextRegistration) {
    // Id 5 belongs to ode2. Removing it leaves a hole instead of shifting the later ids, so ode23
    // stays at 6, and the next registration fills the hole and gets 5. The callback must have run
    // exactly once, with that id, by the time addSolver returns. Expectations made in the child
    // would not reach the parent, so the checks are gathered in ok and sent back as the exit code.
    // _Exit skips static destructors and exit handlers, hence the explicit flush before it.
    EXPECT_EXIT(
        {
            slvrSolverPkg::removeSolver("ode2");
            slvrSolverPkg::removeSolver("not registered");
            bool ok = slvrSolverPkg::getNumSolvers() == 13 &&
                      slvrSolverPkg::getSolverId("ode2") == -1 &&
                      std::string(slvrSolverPkg::getSolverName(5)).empty();
            // The registry keeps its own copy of the name.
            char name[16];
            std::strcpy(name, "myode");
            const int id = slvrSolverPkg::addSolver(name, &createNothing, &countInfo);
            std::strcpy(name, "xxxxx");
            ok = ok && id == 5 && infoCalls == 1 && infoId == 5 &&
                 slvrSolverPkg::getSolverId("myode") == 5 &&
                 slvrSolverPkg::getSolverParamInfo(5, "Gain") == &ownParam &&
                 slvrSolverPkg::getSolverId("ode23") == 6;
            std::fflush(stdout);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Creation returns null on failure, and the error code gives the reason: 7 when the system is of
// the wrong kind for the solver, 6 for an unknown solver name, 11 for a bad parameter value. The
// kind is checked both ways, a discrete system with ode45 and an ODE with FixedStepDiscrete.
TEST(SolverRegistry, CreateSolverReportsWhyItFailed) {
    TestODE ode({1.0});
    ode.derivative = [](double, const double*, double* dx) {
        dx[0] = 0;
        return 0;
    };
    TestDisc disc;
    VarStepSettings s(1);
    Params p = s.params();

    EXPECT_EQ(slvrSolverPkg::createSolver("ode45", &disc, p.count(), p.list()), nullptr);
    EXPECT_EQ(slvrError::get(), 7);
    EXPECT_EQ(slvrSolverPkg::createSolver("FixedStepDiscrete", &ode, 0, nullptr), nullptr);
    EXPECT_EQ(slvrError::get(), 7);
    EXPECT_EQ(slvrSolverPkg::createSolver("ode99", &ode, p.count(), p.list()), nullptr);
    EXPECT_EQ(slvrError::get(), 6);

    // A code left by an earlier failure does not fail the next creation.
    SolverHandle good("ode45", &ode, p);
    EXPECT_NE(good.solver, nullptr);
    EXPECT_EQ(slvrError::get(), 0);
    EXPECT_STREQ(good.solver->getName(), "ode45");
    EXPECT_EQ(good.solver->getId(), 12);

    // Missing HIni fails without a code; a null value is error 11.
    Params noHIni;
    EXPECT_EQ(slvrSolverPkg::createSolver("ode4", &ode, 0, noHIni.list()), nullptr);
    EXPECT_EQ(slvrError::get(), 0);
    Params nullHIni;
    nullHIni.add("HIni", nullptr);
    EXPECT_EQ(slvrSolverPkg::createSolver("ode4", &ode, 1, nullHIni.list()), nullptr);
    EXPECT_EQ(slvrError::get(), 11);

    // Parameter names given to a solver are matched without regard to case.
    double h = 0.1;
    Params lower;
    lower.add("hini", &h);
    SolverHandle ode4("ode4", &ode, lower);
    EXPECT_NE(ode4.solver, nullptr);
}

TEST(SolverRegistry, VariableStepSolverWithoutItsTolerancesFailsConstruction) {
    TestODE ode({1.0});
    // Each round copies the full parameter list except for one name. Only the name and the value
    // pointer go into p, so the values themselves stay where the full list found them. Unlike a
    // missing HIni for ode4, which leaves code 0, a missing tolerance or step limit gives 11.
    for (const char* missing : {"HMin", "HMax", "RelTol", "AbsTol", "AutoAbsTol"}) {
        SCOPED_TRACE(missing);
        VarStepSettings s(1);
        Params all = s.params();
        Params p;
        slvrParamInfo** list = all.list();
        for (int i = 0; i < all.count(); ++i)
            if (std::string(list[i]->getName()) != missing)
                p.add(list[i]->getName(), list[i]->getValue());
        for (const char* name : {"ode45", "ode23"}) {
            EXPECT_EQ(slvrSolverPkg::createSolver(name, &ode, p.count(), p.list()), nullptr);
            EXPECT_EQ(slvrError::get(), 11);
        }
    }
    // Refine may be left out.
    VarStepSettings s(1);
    Params p = s.params();
    SolverHandle ok("ode23", &ode, p);
    EXPECT_NE(ok.solver, nullptr);
    Params withNull = s.params();
    // The list now holds RelTol twice, first with a valid value and then with null. Creation still
    // fails, so a null entry is not excused by an earlier good one.
    withNull.add("RelTol", nullptr);
    EXPECT_EQ(slvrSolverPkg::createSolver("ode45", &ode, withNull.count(), withNull.list()),
              nullptr);
    EXPECT_EQ(slvrError::get(), 11);
}

TEST(SolverRegistry, StiffAndMultistepSolversNeedAnOdeSystem) {
    TestODE ode({1.0});
    TestDisc disc;
    VarStepSettings s(1);
    // Only ode15s lists MaxOrder among its parameters, yet the same list goes to all five solvers.
    // The other four must still be created, so a parameter that a solver does not know is no
    // error.
    int maxOrder = 5;
    Params p = s.params();
    p.add("MaxOrder", &maxOrder);
    for (const char* name : {"ode113", "ode15s", "ode23s", "ode23t", "ode23tb"}) {
        SCOPED_TRACE(name);
        SolverHandle ok(name, &ode, p);
        ASSERT_NE(ok.solver, nullptr);
        EXPECT_EQ(ok.solver->getId(), slvrSolverPkg::getSolverId(name));
        EXPECT_STREQ(ok.solver->getName(), name);
        EXPECT_EQ(slvrSolverPkg::createSolver(name, &disc, p.count(), p.list()), nullptr);
        EXPECT_EQ(slvrError::get(), 7);
    }
}

TEST(SolverRegistry, DebugTableListsTheBuiltinSolversInSequence) {
    ::testing::internal::CaptureStdout();
    slvrSetIsDebug(0);
    // Pushes out text still held in the stdio buffer, which the capture would otherwise miss.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(slvrGetIsDebug(), 0);

    ::testing::internal::CaptureStdout();
    slvrSetIsDebug(1);
    std::fflush(stdout);
    const std::string table = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(slvrGetIsDebug(), 1);
    // Restores the flag, because it would otherwise stay on for tests that run later in this
    // process.
    slvrSetIsDebug(0);
    const std::string eq = "\t==================================================\n";
    // Pads the id to 2 characters and the name to 20. "VariableStepDiscrete" fills its column
    // exactly, while "ode45" is followed by 15 spaces before the tab.
    auto row = [](int id, const char* name, const char* description) {
        char line[128];
        std::snprintf(line, sizeof line, "\t%-2d\t%-20s\t%s\n", id, name, description);
        return std::string(line);
    };
    char header[64];
    std::snprintf(header, sizeof header, "\n\t%-2s\t%-20s\t%s\n", "Id", "Name", "Description");
    // Variable-step solvers come first, then a dashed line, then the fixed-step ones, each block
    // sorted by its sequence number and not by id. The first block therefore has ids 1, 12, 6, 3,
    // 4, 7, 8, 9 for sequences 0 to 7.
    const std::string expected =
        header + eq + row(1, "VariableStepDiscrete", "discrete (no continuous states)") +
        row(12, "ode45", "ode45 (Dormand-Prince)") + row(6, "ode23", "ode23 (Bogacki-Shampine)") +
        row(3, "ode113", "ode113 (Adams)") + row(4, "ode15s", "ode15s (stiff/NDF)") +
        row(7, "ode23s", "ode23s (stiff/Mod. Rosenbrock)") +
        row(8, "ode23t", "ode23t (mod. stiff/Trapezoidal)") +
        row(9, "ode23tb", "ode23tb (stiff/TR-BDF2)") +
        "\t--------------------------------------------------\n" +
        row(0, "FixedStepDiscrete", "discrete (no continuous states)") +
        row(13, "ode5", "ode5 (Dormand-Prince)") + row(11, "ode4", "ode4 (Runge-Kutta)") +
        row(10, "ode3", "ode3 (Bogacki-Shampine)") + row(5, "ode2", "ode2 (Heun)") +
        row(2, "ode1", "ode1 (Euler)") + eq + "\n";
    EXPECT_EQ(table, expected);
}

TEST(SolverRegistry, StaticTextDiagnosticIsCutToTheBufferSize) {
    const std::string longText(300, 'a');
    slvrStaticDiagnostic d("Long", longText.c_str());
    // The 16 extra bytes filled with '#' act as a guard. The copy may use TEXT_BUFFER_SIZE bytes,
    // that is one less of text plus the terminator, and the first byte after them must still be
    // '#'.
    char buffer[slvrStaticDiagnostic::TEXT_BUFFER_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(d.getValue(nullptr, buffer), 0);
    EXPECT_EQ(std::string(buffer), longText.substr(0, slvrStaticDiagnostic::TEXT_BUFFER_SIZE - 1));
    EXPECT_EQ(buffer[slvrStaticDiagnostic::TEXT_BUFFER_SIZE], '#');

    slvrStaticDiagnostic number("N", 42);
    int value = 0;
    number.getValue(nullptr, &value);
    EXPECT_EQ(value, 42);
    EXPECT_STREQ(number.getName(), "N");
}

TEST(SolverRegistry, ExceptionsConstantsAndVersion) {
    slvrException base;
    slvrInvParamException inv;
    slvrOutOfMemoryException oom;
    EXPECT_EQ(base.getMessage(), nullptr);
    EXPECT_STREQ(inv.getMessage(), "Invalid parameter specified");
    EXPECT_STREQ(oom.getMessage(), "Out of memory - type HELP MEMORY for your options");
    EXPECT_EQ(slvrConstants::EPS, 2.220446049250313e-16);
    // Exact equality is sound here: EPS is 2^-52, its root 2^-26 is a power of two as well, and so
    // the product has no rounding.
    EXPECT_EQ(slvrConstants::SQRT_EPS * slvrConstants::SQRT_EPS, slvrConstants::EPS);
    EXPECT_EQ(slvrConstants::REAL_MIN, 2.2250738585072014e-308);
    // isinf is true for both signs, so the comparison with 0 is what settles the sign.
    EXPECT_TRUE(std::isinf(slvrConstants::INF) && slvrConstants::INF > 0);
    EXPECT_EQ(slvrConstants::MINUS_INF, -slvrConstants::INF);
    EXPECT_EQ(slvrConstants::INVALID_ID, -1);
    EXPECT_STREQ(libqvhv_solver_version, "6.5.0.180609");
    EXPECT_STREQ(libqvhv_solver_build_date, "Jun 14 2002");
}

TEST(SolverRegistry, DefaultSystemBodies) {
    TestDisc disc;
    EXPECT_EQ(disc.getNumEquations(), 0);
    TestODE ode({1.0, 2.0, 3.0});
    EXPECT_EQ(ode.getNumEquations(), 3);
    // The qualified calls bypass virtual dispatch and reach the base class bodies even where
    // TestODE overrides them. The default error handler returns the code it was given, 15 in and
    // 15 out, so an error is not swallowed; the other defaults return 0.
    EXPECT_EQ(ode.slvrSysODE::handleError(nullptr, 15), 15);
    EXPECT_EQ(ode.slvrSysODE::logData(nullptr, 0.0, true), 0);
    EXPECT_EQ(ode.slvrSysODE::projectStates(0.0, nullptr, false, true), 0);
    EXPECT_EQ(ode.slvrSysODE::handleZeroCrossingEvents(nullptr, 0, nullptr, 0.0, 1.0), 0);
}

}  // namespace
}  // namespace odesolver::testing
