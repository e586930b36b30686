/*
 * Runs kelvara::registerKelvara first, then returns kelvara::startup's result as exit status.
 */
#include "kelvara/app/startup.h"
#include "kelvara/registration.h"

int main(int argc, char** argv) {
    kelvara::registerKelvara();
    return kelvara::startup(argc, argv);
}
