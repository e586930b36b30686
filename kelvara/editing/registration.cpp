/*
 * Runs the registration function of each editing module named here, so one call to registerEditing
 * covers them all. A new module needs two edits, a declaration in the entries namespace and a call
 * in registerEditing; without the call nothing here runs its registration.
 */
#include "kelvara/editing/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void createtimedatatimer();
void createtimedatarate();
void filtertimedata();
void timer_interp_data();
void auto_rec_search();
void profile_editing();
void surface_editing();
void multicast_profile_editing();
void editpro();
void profedit();
void profedit_callbacks();
void pres_tare_dialog();
}  // namespace entries

void registerEditing() {
    entries::createtimedatatimer();
    entries::createtimedatarate();
    entries::filtertimedata();
    entries::timer_interp_data();
    entries::auto_rec_search();
    entries::profile_editing();
    entries::surface_editing();
    entries::multicast_profile_editing();
    entries::editpro();
    entries::profedit();
    entries::profedit_callbacks();
    entries::pres_tare_dialog();
}

}  // namespace kelvara
