/*
 * Entry point of a test program: it passes the command line and five registration functions to
 * runTests, whose result becomes the exit status.
 */
#include "kelvara/app/registration.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/editors/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "tests/support/test_main.h"

int main(int argc, char** argv) {
    return kelvara::test::runTests(
        argc, argv,
        {kelvara::registerStdfuncs, kelvara::registerLevelfile, kelvara::registerCalfiles,
         kelvara::registerEditors, kelvara::registerApp});
}
