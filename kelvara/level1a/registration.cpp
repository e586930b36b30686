#include "kelvara/level1a/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void convdouble();
void get_additional_sensorlist();
void get_remove_sensorlist();
void largefileparser();
void master_level1_level1a();
void my_deblank();
void qnt_binary2ascii();
void transbytepos2framepos();
void vaulxparser();
}  // namespace entries

void registerLevel1a() {
    entries::convdouble();
    entries::get_additional_sensorlist();
    entries::get_remove_sensorlist();
    entries::largefileparser();
    entries::master_level1_level1a();
    entries::my_deblank();
    entries::qnt_binary2ascii();
    entries::transbytepos2framepos();
    entries::vaulxparser();
}

}  // namespace kelvara
