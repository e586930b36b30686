// A ball dropped from 10 m, bouncing with restitution 0.8: how a program meets odesolver.
// The program implements the system (states, derivatives, a zero-crossing signal for the
// height and the bounce itself), hands its settings to a solver by name and steps it to
// each output time, printing the trajectory and every bounce.
#include <cstdio>

#include "odesolver/odesolver.h"

using namespace odesolver;

namespace {

class BouncingBall : public slvrSysODE {
  public:
    double stopTime = 0.0;

    void setTime(double t) override { time_ = t; }
    double getTime() override { return time_; }
    double getStopTime() override { return stopTime; }
    int getNumZcSignals() override { return 1; }
    const int* getZcDirections() override { return &falling_; }
    bool needsZcSignalReset() override { return take(zcReset_); }
    int getNumStates() override { return 2; }
    double* getStates() override { return x_; }
    const bool* getStateHoldFlags() override { return hold_; }
    bool needsDerivativeReset() override { return take(derivativeReset_); }

    int computeDerivatives(double* dx, double, const double* x, bool) override {
        if (x == nullptr) x = x_;
        dx[0] = x[1];
        dx[1] = -9.81;
        return 0;
    }
    int computeJacobian(double*, double, const double*, const double*, bool) override { return 0; }
    // The signal is the height; a falling crossing is a bounce.
    int computeZcSignalsAt(double* signals, double, const double* x, bool) override {
        signals[0] = (x != nullptr ? x : x_)[0];
        return 0;
    }
    int handleZcEvents(int, const int*, double, double*, double tRight, double* xRight) override {
        std::printf("bounce    t = %9.6f  v = %+9.5f\n", tRight, xRight[1]);
        x_[0] = 0.0;
        x_[1] = -0.8 * xRight[1];
        // The states changed outside the solver: its derivative and signals must restart.
        zcReset_ = derivativeReset_ = true;
        return 0;
    }

  private:
    static bool take(bool& flag) {
        const bool value = flag;
        flag = false;
        return value;
    }

    double time_ = 0.0;
    double x_[2] = {10.0, 0.0};
    bool hold_[2] = {false, false};
    int falling_ = -1;
    bool zcReset_ = true;
    bool derivativeReset_ = true;
};

}  // namespace

int main() {
    BouncingBall ball;
    double hIni = 0.0, hMin = 0.0, hMax = 0.1, relTol = 1e-6;
    double absTol[2] = {1e-8, 1e-8};
    unsigned char autoAbsTol[2] = {0, 0};
    slvrParam params[] = {{"HIni", &hIni},     {"HMin", &hMin},    {"HMax", &hMax},
                          {"RelTol", &relTol}, {"AbsTol", absTol}, {"AutoAbsTol", autoAbsTol}};
    slvrParamInfo* list[] = {&params[0], &params[1], &params[2],
                             &params[3], &params[4], &params[5]};

    slvrSolver* solver = slvrSolverPkg::createSolver("ode45", &ball, 6, list);
    if (solver == nullptr) {
        std::fprintf(stderr, "cannot create ode45 (error %d)\n", slvrError::get());
        return 1;
    }
    auto* ode = static_cast<slvrDynEqnSolver*>(solver);
    std::printf("%s: ball dropped from %.1f m\n", solver->getName(), ball.getStates()[0]);
    const double outputStep = 0.25, finalTime = 4.0;
    int outputs = 0;
    bool first = true;
    while (ball.getTime() < finalTime) {
        ball.stopTime = (outputs + 1) * outputStep;
        const int status = ode->step(first);
        first = false;
        if (status != 0) {
            std::fprintf(stderr, "step failed at t = %g with %d\n", ball.getTime(), status);
            slvrSolverPkg::destroySolver(solver);
            return 1;
        }
        if (ball.getTime() >= ball.stopTime) {
            ++outputs;
            std::printf("t = %5.2f  height = %9.5f  velocity = %+9.5f\n", ball.getTime(),
                        ball.getStates()[0], ball.getStates()[1]);
        }
    }
    slvrSolverPkg::destroySolver(solver);
    return 0;
}
