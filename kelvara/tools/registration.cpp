#include "kelvara/tools/registration.h"

#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/tools/asciidataextraction.h"
#include "kelvara/tools/extractmat.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void asciidataextraction();
void extractmat();
}  // namespace entries

void registerTools() {
    entries::asciidataextraction();
    entries::extractmat();
    WindowTools& tools = windowTools();
    tools.asciiExtraction = [](const FileSelection& chosen) { asciidataextraction(chosen); };
    tools.matExtraction = [] { extractmat(); };
}

}  // namespace kelvara
