// Every stiff solver on a table of hard stiff problems, as a numerical-methods user runs
// them: Robertson's reaction on long horizons with long steps (where the trapezoidal rule's
// undamped stiff mode shows), E5 with its tiny absolute tolerance, HIRES, the Oregonator and
// Van der Pol with mu = 1000, at a loose and a tight tolerance. The program stops the solver
// at each output time. Each run either ends near the reference or reports a failure; it never
// reports success on a solution that left the problem.
//
// The references (fixtures/stiff_table.txt, written by fixtures/make_stiff_table.py) are
// SciPy's Radau at RelTol 1e-12; beside them the file keeps the largest error SciPy's BDF and
// LSODA make at each tolerance, which sets each row's allowance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace table {

struct Reference {
    std::vector<double> absTol;
    std::vector<std::pair<double, std::vector<double>>> outputs;
    std::map<double, double> betterPeer;  // RelTol -> the smaller of the peers' worst errors
};

std::map<std::string, Reference> loadReferences() {
    std::map<std::string, Reference> refs;
    std::ifstream in(ODESOLVER_FIXTURES "/stiff_table.txt");
    Reference* cur = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "problem") {
            std::string name;
            words >> name;
            cur = &refs[name];
        } else if (kind == "absTol") {
            for (double v; words >> v;) cur->absTol.push_back(v);
        } else if (kind == "output") {
            double t;
            words >> t;
            std::vector<double> y;
            for (double v; words >> v;) y.push_back(v);
            cur->outputs.emplace_back(t, y);
        } else if (kind == "peer") {
            double rtol, worst;
            std::string method;
            words >> rtol >> method >> worst;
            auto [it, fresh] = cur->betterPeer.try_emplace(rtol, worst);
            if (!fresh) it->second = std::min(it->second, worst);
        }
    }
    return refs;
}

void e5(TestODE& ode) {
    constexpr double A = 7.89e-10, B = 1.1e7, C = 1.13e3, M = 1e6;
    ode.derivative = [](double, const double* y, double* d) {
        d[0] = -A * y[0] - B * y[0] * y[2];
        d[1] = A * y[0] - M * C * y[1] * y[2];
        d[3] = B * y[0] * y[2] - C * y[3];
        d[2] = d[1] - d[3];
        return 0;
    };
    ode.jacobian = [](double, const double* y, double* J) {
        const double rows[4][4] = {{-A - B * y[2], 0, -B * y[0], 0},
                                   {A, -M * C * y[2], -M * C * y[1], 0},
                                   {A - B * y[2], -M * C * y[2], -B * y[0] - M * C * y[1], C},
                                   {B * y[2], 0, B * y[0], -C}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) J[j * 4 + i] = rows[i][j];
        return 0;
    };
}

void oregonator(TestODE& ode) {
    ode.derivative = [](double, const double* y, double* d) {
        d[0] = 77.27 * (y[1] + y[0] * (1 - 8.375e-6 * y[0] - y[1]));
        d[1] = (y[2] - (1 + y[0]) * y[1]) / 77.27;
        d[2] = 0.161 * (y[0] - y[2]);
        return 0;
    };
}

void vanDerPol1000(TestODE& ode) {
    vanDerPol(ode, 1000.0);
}

struct Row {
    std::string problem;
    void (*model)(TestODE&);
    std::vector<double> x0;
    double rtol;
    double hMax;
    std::vector<double> outputs;  // times the program stops at; the last is the end
};

std::vector<Row> rows() {
    std::vector<Row> list;
    const std::vector<double> few = {0.4, 40, 4e5, 4e10};
    for (double rtol : {1e-3, 1e-4})
        for (double end : {1e11, 1e12})
            for (double hMax : {1e10, 1e11, end})
                for (bool many : {true, false}) {
                    std::vector<double> outputs = many ? few : std::vector<double>{};
                    if (many && end > 1e11) outputs.push_back(1e11);
                    outputs.push_back(end);
                    list.push_back({"Robertson", robertson, {1, 0, 0}, rtol, hMax, outputs});
                }
    for (double rtol : {1e-3, 1e-6}) {
        list.push_back(
            {"E5", e5, {1.76e-3, 0, 0, 0}, rtol, 1e300, {10, 1e3, 1e5, 1e7, 1e9, 1e11, 1e13}});
        list.push_back({"HIRES",
                        hiresReactions,
                        {1, 0, 0, 0, 0, 0, 0, 0.0057},
                        rtol,
                        1e300,
                        {1, 5, 50, 200, 321.8122}});
        list.push_back({"Oregonator", oregonator, {1, 2, 3}, rtol, 1e300, {30, 90, 150, 240, 360}});
        list.push_back(
            {"VanDerPol1000", vanDerPol1000, {2, 0}, rtol, 1e300, {400, 1000, 1500, 2000, 3000}});
    }
    return list;
}

struct TableSettings : StiffSettings {
    TableSettings(const Row& row, const Reference& ref)
        : StiffSettings(static_cast<int>(row.x0.size()), row.rtol) {
        absTols = ref.absTol;
        hMax = row.hMax;
    }
};

const std::vector<double>& referenceAt(const Reference& ref, double t) {
    for (const auto& [time, y] : ref.outputs)
        if (time == t) return y;
    ADD_FAILURE() << "no reference at t = " << t;
    static const std::vector<double> none;
    return none;
}

TEST(StiffTable, EveryStiffSolverEndsNearTheReferenceOrReportsAFailure) {
    const std::map<std::string, Reference> refs = loadReferences();
    ASSERT_EQ(refs.size(), 5u) << "fixture " ODESOLVER_FIXTURES "/stiff_table.txt";
    for (const Row& row : rows()) {
        const Reference& ref = refs.at(row.problem);
        for (const char* name : {"ode15s", "ode23s", "ode23t", "ode23tb"}) {
            // Ten tolerances, or five times what the better of two independent variable-order
            // codes makes; the second-order solvers' global error (the phase error of the
            // relaxation oscillators above all) is up to a hundred times theirs. A solution that
            // left the problem is off by 1e12 and more.
            const double factor = std::string(name) == "ode15s" ? 5.0 : 100.0;
            const double bound = std::max(10.0, factor * ref.betterPeer.at(row.rtol));
            std::ostringstream label;
            label << row.problem << " " << name << " RelTol " << row.rtol << " HMax " << row.hMax
                  << " to " << row.outputs.back() << " with " << row.outputs.size() << " outputs";
            SCOPED_TRACE(label.str());
            TestODE ode(row.x0);
            row.model(ode);
            TableSettings s(row, ref);
            Params params = s.params();
            SolverHandle solver(name, &ode, params);
            ASSERT_NE(solver.solver, nullptr);
            double worst = 0.0;
            int status = 0, steps = 0;
            std::size_t next = 0;
            for (bool first = true; status == 0 && next < row.outputs.size(); first = false) {
                ode.stop = row.outputs[next];
                status = solver->step(first);
                ++steps;
                if (status != 0 || ode.time < ode.stop) continue;
                const std::vector<double>& y = referenceAt(ref, ode.stop);
                for (std::size_t i = 0; i < y.size(); ++i) {
                    const double e =
                        std::fabs(ode.x[i] - y[i]) / (row.rtol * std::fabs(y[i]) + ref.absTol[i]);
                    worst = std::max(worst, std::isnan(e) ? slvrConstants::INF : e);
                }
                ++next;
            }
            // ODESOLVER_TABLE_TRACE=1 lists every run with its worst error and its cost.
            if (std::getenv("ODESOLVER_TABLE_TRACE") != nullptr)
                std::printf(
                    "%s: worst %.3g bound %.3g status %d at t = %g, %d steps, %d "
                    "evaluations\n",
                    label.str().c_str(), worst, bound, status, ode.time, steps,
                    ode.derivativeCalls);
            // A failure may be reported; a success must be near the reference.
            if (status != 0) continue;
            EXPECT_LT(worst, bound);
        }
    }
}

// One run on Robertson's long tail, stopping at each output time. Past t = 1e10 y2 is in
// equilibrium and y1 follows y1' = -3e7·y2² with y2 = 0.04·y1/1e4, so y1 = 1/(4.8e-4·t) to
// within 1e-5 of itself; a solution that crossed zero blows up and ends off by 1e12
// tolerances and more. Returns the step's status, with *error y1's error at the end in
// tolerances (RelTol·y1 + AbsTol(1)).
struct TailRun {
    const char* solver;
    std::vector<double> absTol;
    double rtol;
    double hMax;
    std::vector<double> outputs;  // the last is the end
    int maxOrder = 5;

    std::string label() const {
        std::ostringstream s;
        s << solver << " AbsTol " << absTol[0] << " " << absTol[1] << " RelTol " << rtol << " HMax "
          << hMax << " to " << outputs.back() << " with " << outputs.size() << " outputs, MaxOrder "
          << maxOrder;
        return s.str();
    }
};

int runTail(const TailRun& run, double* error) {
    TestODE ode({1, 0, 0});
    robertson(ode);
    StiffSettings s(3, run.rtol);
    s.absTols = run.absTol;
    s.hMax = run.hMax;
    s.maxOrder = run.maxOrder;
    Params params = s.params();
    SolverHandle solver(run.solver, &ode, params);
    EXPECT_NE(solver.solver, nullptr);
    if (solver.solver == nullptr) return -1;
    int status = 0;
    std::size_t next = 0;
    for (bool first = true; status == 0 && next < run.outputs.size(); first = false) {
        ode.stop = run.outputs[next];
        status = solver->step(first);
        if (status == 0 && ode.time >= ode.stop) ++next;
    }
    const double y1 = 1.0 / (4.8e-4 * run.outputs.back());
    const double e = std::fabs(ode.x[0] - y1) / (run.rtol * y1 + run.absTol[0]);
    *error = std::isnan(e) ? slvrConstants::INF : e;
    return status;
}

// Each run ends within a hundred tolerances of the tail or reports a failure.
void expectTailsBounded(const std::vector<TailRun>& runs) {
    for (const TailRun& run : runs) {
        SCOPED_TRACE(run.label());
        double error = 0.0;
        if (runTail(run, &error) == 0) {
            EXPECT_LT(error, 100.0);
        }
    }
}

std::vector<double> decadesTo(double end) {
    std::vector<double> outputs;
    for (double t = 1.0; t < end; t *= 10.0) outputs.push_back(t);
    outputs.push_back(end);
    return outputs;
}

// Robertson's long tail around the table's rows: loose and tight tolerances, absolute
// tolerances far above y1, step limits up to the end time, and an output at every decade or
// only at the end. The solvers that damp their stiff modes, and the trapezoidal solver, end
// within a hundred tolerances or report a failure.
TEST(StiffTable, RobertsonsLongTailStaysBoundedAcrossTolerancesAndStepLimits) {
    std::vector<TailRun> runs;
    for (const char* name : {"ode15s", "ode23s", "ode23t", "ode23tb"})
        for (const std::vector<double>& absTol :
             std::vector<std::vector<double>>{{1e-6, 1e-10, 1e-6}, {1e-4, 1e-8, 1e-4}})
            for (double rtol : {1e-2, 1e-3, 1e-4, 1e-5})
                for (double end : {1e12, 1e13})
                    for (double hMax : {1e10, 1e11, 1e12, 1e13})
                        for (bool decades : {true, false})
                            runs.push_back({name, absTol, rtol, hMax,
                                            decades ? decadesTo(end) : std::vector<double>{end}});
    expectTailsBounded(runs);
}

// Absolute tolerances for Robertson's three species, y1 and y3 alike, all far above y1 and y2
// on the tail.
const std::vector<std::vector<double>> kTailAbsTols = {
    {1e-6, 1e-10, 1e-6}, {1e-4, 1e-8, 1e-4}, {1e-7, 1e-11, 1e-7}, {1e-8, 1e-12, 1e-8},
    {1e-6, 1e-6, 1e-6},  {1e-5, 1e-9, 1e-5}, {1e-6, 1e-12, 1e-6}};

// The NDF solver around the table's two Robertson rows at RelTol 1e-4 (HMax 1e10, one output
// at 1e11 or at 1e12), which once ended at y1 = -4e6 and -4e8 with success: y1, a hundredth
// of its absolute tolerance, drifted below zero by iteration errors the error test could not
// see. Every tolerance, absolute tolerance set, step limit, end and output set of the
// neighbourhood ends near the tail.
TEST(StiffTable, TheNdfSolverKeepsRobertsonsTailBoundedAroundTheTableRows) {
    std::vector<TailRun> runs;
    for (double rtol : {1e-3, 1e-4, 1e-5})
        for (const std::vector<double>& absTol : kTailAbsTols)
            for (double end : {1e11, 1e12})
                for (double hMax : {1e10, 1e11, end})
                    for (bool many : {true, false}) {
                        std::vector<double> outputs;
                        if (many) outputs = {0.4, 40, 4e5, 4e10};
                        if (many && end > 1e11) outputs.push_back(1e11);
                        outputs.push_back(end);
                        runs.push_back({"ode15s", absTol, rtol, hMax, outputs});
                    }
    expectTailsBounded(runs);
}

// The wider neighbourhood, some fourteen thousand runs (ten seconds): RelTol from 1e-2 to
// 1e-5, more absolute tolerance sets, step limits from 1e9, ends to 1e13, outputs at the
// table's times, at every decade or only at the end, and every order limit. Run by hand with
// --gtest_also_run_disabled_tests.
TEST(StiffTable, DISABLED_TheNdfSolverKeepsRobertsonsTailBoundedAcrossTheWideNeighbourhood) {
    std::vector<std::vector<double>> absTols = kTailAbsTols;
    for (const std::vector<double>& a : std::vector<std::vector<double>>{{1e-3, 1e-7, 1e-3},
                                                                         {1e-6, 1e-8, 1e-6},
                                                                         {1e-5, 1e-11, 1e-5},
                                                                         {3e-6, 1e-10, 3e-6},
                                                                         {1e-6, 1e-14, 1e-6},
                                                                         {1e-7, 1e-7, 1e-7},
                                                                         {1e-4, 1e-4, 1e-4}})
        absTols.push_back(a);
    std::vector<TailRun> runs;
    for (int maxOrder : {1, 2, 3, 5})
        for (double rtol : {1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 3e-5, 1e-5})
            for (const std::vector<double>& absTol : absTols)
                for (double end : {1e11, 1e12, 1e13})
                    for (double hMax : {1e9, 1e10, 1e11, end})
                        for (int outputSet = 0; outputSet < 3; ++outputSet) {
                            std::vector<double> outputs;
                            if (outputSet == 0)
                                for (double t : {0.4, 40.0, 4e5, 4e10, 1e11, 1e12})
                                    if (t < end) outputs.push_back(t);
                            outputs.push_back(end);
                            if (outputSet == 1) outputs = decadesTo(end);
                            runs.push_back({"ode15s", absTol, rtol, hMax, outputs, maxOrder});
                        }
    expectTailsBounded(runs);
}

}  // namespace table
}  // namespace odesolver::testing
