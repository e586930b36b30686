/*
 * Fills the program's entry-point table and connects the main program's hooks to this folder's
 * functions. Each function declared in the entries namespace belongs to one module, and
 * registerApp calls them all before it sets the callbacks on the shared object from mainProgram().
 * Code that holds only that object can then open menus, ask for names or refresh the window
 * without including these headers.
 */
#include "kelvara/app/registration.h"

#include "kelvara/app/contextfilename.h"
#include "kelvara/app/hdf_selection_menu.h"
#include "kelvara/app/loadparameters.h"
#include "kelvara/app/setprocessingstate.h"
#include "kelvara/app/updatepopupinstrument.h"
#include "kelvara/app/updatepopupparameters.h"
#include "kelvara/stdfuncs/main_program.h"
#include "platform/runtime/errors.h"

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
    // What the editors and tools ask of the main program.
    MainProgram& main = mainProgram();
    main.selectFiles = [](const std::string& purpose) { return hdf_selection_menu(purpose); };
    main.askName = [](const std::string& prompt) {
        using platform::runtime::Value;
        const platform::runtime::Results r = contextfilename(1, {Value(1.0), Value(prompt)});
        // One result was asked for, so an empty list is raised as an error here; r[0] below must
        // not be read without an element.
        if (r.empty()) platform::runtime::tooManyOutputs();
        return platform::runtime::textOf(r[0]);
    };
    main.showInstrument = updatepopupinstrument;
    main.showParameters = updatepopupparameters;
    main.loadParameters = loadparameters;
    main.setProcessingState = setprocessingstate;
}

}  // namespace kelvara
