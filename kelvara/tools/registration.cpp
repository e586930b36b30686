#include "kelvara/tools/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void asciidataextraction();
}  // namespace entries

void registerTools() {
    entries::asciidataextraction();
}

}  // namespace kelvara
