#include "kelvara/app/startup.h"

int main(int argc, char** argv) {
    return kelvara::startup(argc, argv);
}
