/*
 * Starts the multicast test program: main hands the command line and one registration function for
 * each of nine kelvara modules, multicast's last, to the shared runTests and returns its result as
 * the exit code.
 */
#include "kelvara/editing/registration.h"
#include "kelvara/export/registration.h"
#include "kelvara/level2s/registration.h"
#include "kelvara/level3a/registration.h"
#include "kelvara/level4/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/multicast/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "kelvara/tools/registration.h"
#include "tests/support/test_main.h"

int main(int argc, char** argv) {
    return kelvara::test::runTests(
        argc, argv,
        {kelvara::registerStdfuncs, kelvara::registerLevelfile, kelvara::registerEditing,
         kelvara::registerExport, kelvara::registerTools, kelvara::registerLevel2s,
         kelvara::registerLevel3a, kelvara::registerLevel4, kelvara::registerMulticast});
}
