#include "kelvara/app/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "kelvara/tools/registration.h"
#include "tests/support/test_main.h"

int main(int argc, char** argv) {
    return kelvara::test::runTests(argc, argv,
                                   {kelvara::registerStdfuncs, kelvara::registerLevelfile,
                                    kelvara::registerTools, kelvara::registerApp});
}
