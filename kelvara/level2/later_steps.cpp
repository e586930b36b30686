#include "kelvara/level2/later_steps.h"

namespace kelvara {

LaterSteps& laterSteps() {
    static LaterSteps steps;
    return steps;
}

}  // namespace kelvara
