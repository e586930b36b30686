// The zero-crossing detector shared by the variable-step ODE solvers and the variable-step
// discrete solver.
#pragma once

#include "odesolver/framework.h"

namespace odesolver {

class slvrZeroCross {
  public:
    // Reads "HMax" and "Refine" (copies; a null value is error 8) and the system's signals.
    slvrZeroCross(slvrSysDynEqn* system, int paramCount, slvrParamInfo** params);
    slvrZeroCross(const slvrZeroCross&) = delete;
    slvrZeroCross& operator=(const slvrZeroCross&) = delete;
    virtual void releaseBuffers();
    virtual ~slvrZeroCross();

    // Searches [tL, tR] for the earliest crossing(s), with refined output on the way when
    // refine > 1. Afterwards numEvents > 0 means [tL, tR] is the located bracket.
    int locate(slvrSysDynEqn* system, slvrDynEqnSolver* solver);
    // Lists the signals crossing between a and b (ascending, into eventIndex); their count.
    int findCrossings(const double* a, const double* b);
    bool anyCrossing(const double* a, const double* b) const;

    double tL = 0.0;
    double* sigL = nullptr;
    double tR = 0.0;
    double* sigR = nullptr;
    double* spare = nullptr;
    int numEvents = 0;
    int* eventIndex = nullptr;
    double tolFactor = 0.0;
    int sideCount = 0;
    double* lastCross = nullptr;
    double lastEventTime = 0.0;
    double minGap = 0.0;
    double gap = 0.0;
    double maxStep = -1.0;
    int m = 0;
    const int* directions = nullptr;
    int searching = 0;
    int refine = 0;
    int outputCalls = 0;
    // Per signal: the direction (+1, -1) of a reported crossing that ended exactly on zero, so
    // that leaving zero the same way is not reported again; 0 otherwise.
    int* landedOnZero = nullptr;

  private:
    bool crosses(int i, double a, double b) const;
    void updateEventHistory(double tStart);
    void allocate();
};

// Detectors live in the library's storage; failures as for the solvers' own buffers.
slvrZeroCross* newDetector(slvrSysDynEqn* system, int paramCount, slvrParamInfo** params);
void deleteDetector(slvrZeroCross*& detector);

}  // namespace odesolver
