#include "kelvara/app/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void kelvara();
void loadparameters();
void setprocessingstate();
void updatepopupinstrument();
void updatepopupparameters();
void hdf_selection_menu();
void level4_options_menu();
void options_gui();
void uigetfolder_standalone();
void contextfilename();
}  // namespace entries

void registerApp() {
    entries::kelvara();
    entries::loadparameters();
    entries::setprocessingstate();
    entries::updatepopupinstrument();
    entries::updatepopupparameters();
    entries::hdf_selection_menu();
    entries::level4_options_menu();
    entries::options_gui();
    entries::uigetfolder_standalone();
    entries::contextfilename();
}

}  // namespace kelvara
