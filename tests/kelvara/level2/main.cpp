/*
 * Starts the Level 2 test program by handing the shared runner the command line and seven
 * packages' registration functions, Level 2's last.
 */
#include "kelvara/calfiles/registration.h"
#include "kelvara/corrections/registration.h"
#include "kelvara/editing/registration.h"
#include "kelvara/level1b/registration.h"
#include "kelvara/level2/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "tests/support/test_main.h"

// What runTests returns becomes the exit status, which is how the caller learns the outcome.
int main(int argc, char** argv) {
    return kelvara::test::runTests(
        argc, argv,
        {kelvara::registerStdfuncs, kelvara::registerLevelfile, kelvara::registerCalfiles,
         kelvara::registerLevel1b, kelvara::registerCorrections, kelvara::registerEditing,
         kelvara::registerLevel2});
}
