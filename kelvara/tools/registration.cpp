#include "kelvara/tools/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void asciidataextraction();
void extractmat();
}  // namespace entries

void registerTools() {
    entries::asciidataextraction();
    entries::extractmat();
}

}  // namespace kelvara
