/*
 * Calls the registration function of each folder that the build has switched on, one after the
 * other, to fill the program's entry points at start-up. A macro per folder guards both the
 * include of its header and the call below, so a folder that is switched off is neither declared
 * nor called.
 */
#include "kelvara/registration.h"

// A developer build may leave folders out (KELVARA_ONLY); CMake says which are present.
#ifdef KELVARA_WITH_STDFUNCS
#include "kelvara/stdfuncs/registration.h"
#endif
#ifdef KELVARA_WITH_LEVELFILE
#include "kelvara/levelfile/registration.h"
#endif
#ifdef KELVARA_WITH_CALFILES
#include "kelvara/calfiles/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL1A
#include "kelvara/level1a/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL1B
#include "kelvara/level1b/registration.h"
#endif
#ifdef KELVARA_WITH_CORRECTIONS
#include "kelvara/corrections/registration.h"
#endif
#ifdef KELVARA_WITH_EDITING
#include "kelvara/editing/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL2
#include "kelvara/level2/registration.h"
#endif
#ifdef KELVARA_WITH_EXPORT
#include "kelvara/export/registration.h"
#endif
#ifdef KELVARA_WITH_TOOLS
#include "kelvara/tools/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL2S
#include "kelvara/level2s/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL3A
#include "kelvara/level3a/registration.h"
#endif
#ifdef KELVARA_WITH_LEVEL4
#include "kelvara/level4/registration.h"
#endif
#ifdef KELVARA_WITH_MULTICAST
#include "kelvara/multicast/registration.h"
#endif
#ifdef KELVARA_WITH_EDITORS
#include "kelvara/editors/registration.h"
#endif
#ifdef KELVARA_WITH_APP
#include "kelvara/app/registration.h"
#endif

namespace kelvara {

// The order of the calls is fixed and a folder may count on those above it having run. A new
// folder needs the same macro in two places, around its include and around its call: with the call
// alone enabled, the function would be undeclared.
void registerKelvara() {
#ifdef KELVARA_WITH_STDFUNCS
    registerStdfuncs();
#endif
#ifdef KELVARA_WITH_LEVELFILE
    registerLevelfile();
#endif
#ifdef KELVARA_WITH_CALFILES
    registerCalfiles();
#endif
#ifdef KELVARA_WITH_LEVEL1A
    registerLevel1a();
#endif
#ifdef KELVARA_WITH_LEVEL1B
    registerLevel1b();
#endif
#ifdef KELVARA_WITH_CORRECTIONS
    registerCorrections();
#endif
#ifdef KELVARA_WITH_EDITING
    registerEditing();
#endif
#ifdef KELVARA_WITH_LEVEL2
    registerLevel2();
#endif
#ifdef KELVARA_WITH_EXPORT
    registerExport();
#endif
#ifdef KELVARA_WITH_TOOLS
    registerTools();
#endif
#ifdef KELVARA_WITH_LEVEL2S
    registerLevel2s();
#endif
#ifdef KELVARA_WITH_LEVEL3A
    registerLevel3a();
#endif
#ifdef KELVARA_WITH_LEVEL4
    registerLevel4();
#endif
#ifdef KELVARA_WITH_MULTICAST
    // Does more than add entry points: it also fills the multicast slots of laterSteps(), so those
    // slots are not set by this call when the macro is off.
    registerMulticast();
#endif
#ifdef KELVARA_WITH_EDITORS
    registerEditors();
#endif
#ifdef KELVARA_WITH_APP
    registerApp();
#endif
}

}  // namespace kelvara
