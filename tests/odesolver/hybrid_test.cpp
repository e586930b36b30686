// Hybrid systems as a client program builds them, through the public header only: event
// handlers that write the states (a bouncing ball, a thermostat's relay, a locking clutch) and
// smooth signals with known crossings, run with every variable-step solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "odesolver/odesolver.h"

namespace {

using namespace odesolver;

const char* const kVariableStepSolvers[] = {"ode45",  "ode23",  "ode113", "ode15s",
                                            "ode23s", "ode23t", "ode23tb"};

struct Event {
    double time;
    int signal;
    int direction;  // +1 rising, -1 falling
};

// A client's system: n states, m signals, an event handler that may write the right-end states
// and then asks for new derivatives and, if the program is of that kind, passes reinit on the
// next step.
class HybridSystem : public slvrSysODE {
  public:
    HybridSystem(std::vector<double> x0, std::vector<int> directions)
        : x(std::move(x0)), hold(x.size(), 0), dirs(std::move(directions)) {}

    std::function<void(double t, const double* x, double* dx)> f;
    std::function<void(const double* x, double* s)> g;
    // Writes new states into xR; whether it changed them.
    std::function<bool(int signal, double* xR)> jump;

    std::vector<double> x;
    std::vector<char> hold;
    std::vector<int> dirs;
    double time = 0.0, stop = 0.0;
    std::vector<Event> events;
    bool restartNext = true;
    // Programs differ: some pass reinit after their handler changed the states, some leave
    // it to the solver to notice.
    bool reinitAfterChange = true;

    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return stop; }
    int getNumZcSignals() override { return static_cast<int>(dirs.size()); }
    const int* getZcDirections() override { return dirs.data(); }
    bool needsZcSignalReset() override { return take(resetSignals_); }
    int getNumStates() override { return static_cast<int>(x.size()); }
    double* getStates() override { return x.data(); }
    const bool* getStateHoldFlags() override { return reinterpret_cast<const bool*>(hold.data()); }
    bool needsDerivativeReset() override { return take(resetDerivatives_); }
    int computeDerivatives(double* dx, double t, const double* xs, bool) override {
        f(t, xs != nullptr ? xs : x.data(), dx);
        return 0;
    }
    int computeJacobian(double* J, double t, const double* xs, const double* dx, bool) override {
        const std::size_t n = x.size();
        const double* at = xs != nullptr ? xs : x.data();
        std::vector<double> y(at, at + n), fy(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double d = 1e-7 * std::max(1.0, std::fabs(y[j]));
            y[j] += d;
            f(t, y.data(), fy.data());
            for (std::size_t i = 0; i < n; ++i) J[j * n + i] = (fy[i] - dx[i]) / d;
            y[j] = at[j];
        }
        return 0;
    }
    int computeZcSignalsAt(double* s, double, const double* xs, bool) override {
        g(xs != nullptr ? xs : x.data(), s);
        return 0;
    }
    int handleZcEvents(int count, const int* idx, double, double* xL, double tR,
                       double* xR) override {
        std::vector<double> sL(dirs.size()), sR(dirs.size());
        g(xL, sL.data());
        g(xR, sR.data());
        bool changed = false;
        for (int k = 0; k < count; ++k) {
            const int i = idx[k];
            events.push_back({tR, i, sR[i] > sL[i] ? 1 : -1});
            if (jump && jump(i, xR)) changed = true;
        }
        // Integration goes on from the right end of the bracket, with the signals there.
        std::copy(xR, xR + x.size(), x.begin());
        resetSignals_ = true;
        if (changed) {
            restartNext = reinitAfterChange;
            resetDerivatives_ = true;
        }
        return 0;
    }

  private:
    static bool take(bool& flag) {
        const bool v = flag;
        flag = false;
        return v;
    }
    bool resetSignals_ = true;
    bool resetDerivatives_ = true;
};

struct Outcome {
    bool finished = false;
    int steps = 0;
};

// Steps to the stop time as a program does: reinit on the first step and when the system asks
// for it; gives up (finished false) on a failed step or after maxSteps.
Outcome simulate(const char* solverName, HybridSystem& sys, double rtol, double atol,
                 int maxSteps = 200000) {
    const std::size_t n = sys.x.size();
    double hIni = 0.0, hMin = 0.0, hMax = sys.stop / 10.0;
    std::vector<double> absTol(n, atol);
    std::vector<unsigned char> autoAbsTol(n, 0);
    int refine = 1, maxOrder = 5;
    unsigned char project = 0;
    std::vector<slvrParam> params = {{"HIni", &hIni},
                                     {"DoStateProjection", &project},
                                     {"HMin", &hMin},
                                     {"HMax", &hMax},
                                     {"RelTol", &rtol},
                                     {"AbsTol", absTol.data()},
                                     {"AutoAbsTol", autoAbsTol.data()},
                                     {"Refine", &refine},
                                     {"MaxOrder", &maxOrder}};
    std::vector<slvrParamInfo*> list;
    for (auto& p : params) list.push_back(&p);
    slvrError::set(0);
    slvrSolver* solver = slvrSolverPkg::createSolver(solverName, &sys, 9, list.data());
    Outcome run;
    if (solver == nullptr) return run;
    auto* ode = static_cast<slvrDynEqnSolver*>(solver);
    while (sys.time < sys.stop && run.steps < maxSteps) {
        const bool reinit = sys.restartNext;
        sys.restartNext = false;
        if (ode->step(reinit) != 0) break;
        ++run.steps;
    }
    run.finished = sys.time >= sys.stop;
    slvrSolverPkg::destroySolver(solver);
    return run;
}

std::string listed(const std::vector<Event>& events) {
    std::string text;
    for (const Event& e : events)
        text += std::to_string(e.time) + " (" + std::to_string(e.signal) + ", " +
                std::to_string(e.direction) + ")\n";
    return text;
}

constexpr double kGravity = 9.81;

// Dropped from 10 m at rest; each bounce keeps 0.8 of the speed.
HybridSystem bouncingBall() {
    HybridSystem s({10.0, 0.0}, {-1});
    s.stop = 10.0;
    s.f = [](double, const double* x, double* dx) {
        dx[0] = x[1];
        dx[1] = -kGravity;
    };
    s.g = [](const double* x, double* sig) { sig[0] = x[0]; };
    s.jump = [](int, double* x) {
        x[0] = 0.0;
        x[1] = -0.8 * x[1];
        return true;
    };
    return s;
}

std::vector<double> analyticBounces(double until, double* finalHeight, double* finalVelocity) {
    std::vector<double> times;
    double t = std::sqrt(2.0 * 10.0 / kGravity);
    double v = kGravity * t;
    double lastT = 0.0, lastV = 0.0, lastH = 10.0;
    while (t < until) {
        times.push_back(t);
        v *= 0.8;
        lastT = t;
        lastV = v;
        lastH = 0.0;
        t += 2.0 * v / kGravity;
    }
    const double dt = until - lastT;
    *finalHeight = lastH + lastV * dt - 0.5 * kGravity * dt * dt;
    *finalVelocity = lastV - kGravity * dt;
    return times;
}

TEST(HybridSystems, BouncingBallBouncesSevenTimesWithEverySolver) {
    double hEnd = 0.0, vEnd = 0.0;
    const std::vector<double> bounces = analyticBounces(10.0, &hEnd, &vEnd);
    ASSERT_EQ(bounces.size(), 7u);
    // AbsTol 1e-3 rules a height near zero at either RelTol (1e-3 per step): only with AbsTol
    // shrunk as well is the tighter run more accurate.
    const struct {
        double rtol, atol, timeTol, stateTol;
    } tolerances[] = {{1e-6, 1e-3, 1e-3, 2e-2}, {1e-9, 1e-3, 1e-3, 2e-2}, {1e-9, 1e-6, 1e-5, 1e-4}};
    for (const char* name : kVariableStepSolvers)
        for (const auto& tol : tolerances)
            for (const bool reinit : {true, false}) {
                ::testing::Message trace;
                trace << name << " RelTol " << tol.rtol << " AbsTol " << tol.atol
                      << (reinit ? " reinit" : " no reinit");
                SCOPED_TRACE(trace);
                HybridSystem ball = bouncingBall();
                ball.reinitAfterChange = reinit;
                const Outcome run = simulate(name, ball, tol.rtol, tol.atol);
                ASSERT_TRUE(run.finished) << "stopped at t = " << ball.time << " after "
                                          << ball.events.size() << " events";
                ASSERT_EQ(ball.events.size(), bounces.size());
                for (std::size_t i = 0; i < bounces.size(); ++i) {
                    EXPECT_NEAR(ball.events[i].time, bounces[i], tol.timeTol * bounces[i]) << i;
                    EXPECT_EQ(ball.events[i].direction, -1);
                }
                EXPECT_NEAR(ball.x[0], hEnd, tol.stateTol);
                EXPECT_NEAR(ball.x[1], vEnd, tol.stateTol * 10.0);
            }
}

// A room heated by a relay with hysteresis: T' = -a·(T - ambient) + b·u, the heater u a state
// that only the events change (on below 19, off above 21).
TEST(HybridSystems, ThermostatSwitchesAtTheAnalyticTimes) {
    const double a = 0.5, b = 10.0, ambient = 10.0, low = 19.0, high = 21.0;
    const double onLevel = ambient + b / a;  // where the heated room would settle
    // Heating from low to high and cooling from high to low take fixed times.
    const double heat = std::log((onLevel - low) / (onLevel - high)) / a;
    const double cool = std::log((high - ambient) / (low - ambient)) / a;
    for (const char* name : kVariableStepSolvers)
        for (const bool reinit : {true, false}) {
            SCOPED_TRACE(std::string(name) + (reinit ? " reinit" : " no reinit"));
            HybridSystem room({15.0, 1.0}, {1, -1});
            room.reinitAfterChange = reinit;
            room.stop = 20.0;
            room.f = [=](double, const double* x, double* dx) {
                dx[0] = -a * (x[0] - ambient) + b * x[1];
                dx[1] = 0.0;
            };
            room.g = [=](const double* x, double* s) {
                s[0] = x[1] > 0.5 ? x[0] - high : -1.0;
                s[1] = x[1] < 0.5 ? x[0] - low : 1.0;
            };
            room.jump = [](int signal, double* x) {
                x[1] = signal == 0 ? 0.0 : 1.0;
                return true;
            };
            const Outcome run = simulate(name, room, 1e-8, 1e-8);
            ASSERT_TRUE(run.finished) << "stopped at t = " << room.time;
            std::vector<Event> expected;
            double t = std::log((onLevel - 15.0) / (onLevel - high)) / a;
            for (int k = 0; t < room.stop; ++k) {
                const bool off = k % 2 == 0;
                expected.push_back({t, off ? 0 : 1, off ? 1 : -1});
                t += off ? cool : heat;
            }
            ASSERT_EQ(room.events.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_NEAR(room.events[i].time, expected[i].time, 1e-5 * expected[i].time);
                EXPECT_EQ(room.events[i].signal, expected[i].signal);
                EXPECT_EQ(room.events[i].direction, expected[i].direction);
            }
        }
}

// A clutch between an engine (inertia 1) spinning at 10 and a load (inertia 3) at rest: while
// it slips, a friction torque of 2 brakes the engine and drives the load; when the speeds meet
// it locks (the mode state is set), and both then run down together under a drag of 0.4·w.
TEST(HybridSystems, ClutchLocksOnceAndRunsDownTogether) {
    const double j1 = 1.0, j2 = 3.0, friction = 2.0, drag = 0.4;
    const double lockTime = 10.0 / (friction * (1.0 / j1 + 1.0 / j2));
    const double lockSpeed = 10.0 - friction / j1 * lockTime;
    for (const char* name : kVariableStepSolvers)
        for (const bool reinit : {true, false}) {
            SCOPED_TRACE(std::string(name) + (reinit ? " reinit" : " no reinit"));
            HybridSystem clutch({10.0, 0.0, 0.0}, {-1});
            clutch.reinitAfterChange = reinit;
            clutch.stop = 10.0;
            clutch.f = [=](double, const double* x, double* dx) {
                if (x[2] > 0.5) {
                    dx[0] = dx[1] = -drag * x[0] / (j1 + j2);
                } else {
                    dx[0] = -friction / j1;
                    dx[1] = friction / j2;
                }
                dx[2] = 0.0;
            };
            clutch.g = [](const double* x, double* s) { s[0] = x[2] > 0.5 ? 1.0 : x[0] - x[1]; };
            clutch.jump = [=](int, double* x) {
                // Momentum is kept when the plates lock.
                x[0] = x[1] = (j1 * x[0] + j2 * x[1]) / (j1 + j2);
                x[2] = 1.0;
                return true;
            };
            const Outcome run = simulate(name, clutch, 1e-8, 1e-8);
            ASSERT_TRUE(run.finished) << "stopped at t = " << clutch.time;
            ASSERT_EQ(clutch.events.size(), 1u);
            EXPECT_NEAR(clutch.events[0].time, lockTime, 1e-6);
            const double w = lockSpeed * std::exp(-drag / (j1 + j2) * (clutch.stop - lockTime));
            EXPECT_NEAR(clutch.x[0], w, 1e-5);
            EXPECT_NEAR(clutch.x[1], w, 1e-5);
        }
}

// x'' = -x from (1, 0): signals cos t - 0.3 and -sin t - 0.6 cross in both directions at known
// times; each crossing is reported once, with its signal and direction, and no state changes.
TEST(HybridSystems, SmoothSignalsGiveExactlyTheKnownCrossings) {
    const double c1 = 0.3, c2 = 0.6, stop = 20.0;
    std::vector<Event> expected;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 4; ++k) {
        const double a = std::acos(c1), s = std::asin(c2);
        // cos t = c1: falling at a + 2kπ, rising at 2π - a + 2kπ.
        expected.push_back({a + 2 * k * pi, 0, -1});
        expected.push_back({2 * pi - a + 2 * k * pi, 0, 1});
        // -sin t = c2: rising at π + asin(c2), falling at 2π - asin(c2).
        expected.push_back({pi + s + 2 * k * pi, 1, 1});
        expected.push_back({2 * pi - s + 2 * k * pi, 1, -1});
    }
    std::sort(expected.begin(), expected.end(),
              [](const Event& l, const Event& r) { return l.time < r.time; });
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [&](const Event& e) { return e.time >= stop; }),
                   expected.end());
    ASSERT_EQ(expected.size(), 12u);
    for (const char* name : kVariableStepSolvers) {
        SCOPED_TRACE(name);
        HybridSystem osc({1.0, 0.0}, {0, 0});
        osc.stop = stop;
        osc.f = [](double, const double* x, double* dx) {
            dx[0] = x[1];
            dx[1] = -x[0];
        };
        osc.g = [=](const double* x, double* s) {
            s[0] = x[0] - c1;
            s[1] = x[1] - c2;
        };
        const Outcome run = simulate(name, osc, 1e-6, 1e-8);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(osc.events.size(), expected.size()) << listed(osc.events);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(osc.events[i].time, expected[i].time, 1e-3);
            EXPECT_EQ(osc.events[i].signal, expected[i].signal);
            EXPECT_EQ(osc.events[i].direction, expected[i].direction);
        }
    }
}

// The same oscillator with signals that cross forty times and a handler that changes nothing:
// the program passes no reinit, so the multistep and implicit solvers keep their order and
// step size across each event; the run costs little more than one without signals and ends on
// the same solution.
TEST(HybridSystems, CrossingsThatChangeNoStateKeepTheOrderAndTheStep) {
    const double stop = 20.0 * std::acos(-1.0);
    for (const char* name : kVariableStepSolvers) {
        SCOPED_TRACE(name);
        const auto oscillator = [stop](std::vector<int> directions) {
            HybridSystem osc({1.0, 0.0}, std::move(directions));
            osc.stop = stop;
            osc.f = [](double, const double* x, double* dx) {
                dx[0] = x[1];
                dx[1] = -x[0];
            };
            osc.g = [](const double* x, double* s) {
                s[0] = x[0] - 0.5;
                s[1] = x[1] - 0.5;
            };
            return osc;
        };
        HybridSystem quiet = oscillator({});
        const Outcome plain = simulate(name, quiet, 1e-6, 1e-8);
        HybridSystem watched = oscillator({0, 0});
        const Outcome crossed = simulate(name, watched, 1e-6, 1e-8);
        ASSERT_TRUE(plain.finished);
        ASSERT_TRUE(crossed.finished);
        ASSERT_EQ(watched.events.size(), 40u);
        EXPECT_LE(crossed.steps, plain.steps + 2 * 40);
        // The second-order methods drift by up to 1e-3 over ten periods at this tolerance.
        EXPECT_NEAR(quiet.x[0], std::cos(stop), 1e-3);
        EXPECT_NEAR(quiet.x[1], -std::sin(stop), 1e-3);
        EXPECT_NEAR(watched.x[0], quiet.x[0], 1e-4);
        EXPECT_NEAR(watched.x[1], quiet.x[1], 1e-4);
    }
}

}  // namespace
