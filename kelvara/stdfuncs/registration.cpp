/*
 * Fills the entry point table for this folder by calling the registration function of each module
 * in turn.
 */
#include "kelvara/stdfuncs/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
// A new module needs both a declaration here and a call below. The definitions sit in the modules'
// own sources, so a wrong name is noticed only when the program is linked.
void dataread();
void gui_mainfcn();
void guidata();
void guihandles();
void hdfh();
void hdfsd();
void hdfv();
void hdfvs();
void hdfzl();
void helpdlg();
void iskeyword();
void isvarname();
void lasterror();
void movegui();
void openfig();
void strread();
void surf();
void title();
void uigetfolder_win32();
void waitbar();
}  // namespace entries

void registerStdfuncs() {
    entries::dataread();
    entries::gui_mainfcn();
    entries::guidata();
    entries::guihandles();
    entries::hdfh();
    entries::hdfsd();
    entries::hdfv();
    entries::hdfvs();
    entries::hdfzl();
    entries::helpdlg();
    entries::iskeyword();
    entries::isvarname();
    entries::lasterror();
    entries::movegui();
    entries::openfig();
    entries::strread();
    entries::surf();
    entries::title();
    entries::uigetfolder_win32();
    entries::waitbar();
}

}  // namespace kelvara
