#include "kelvara/editing/editpro.h"

#include "platform/runtime/print.h"

namespace kelvara {

// Until the editor window exists no record range can be chosen by hand: the caller treats the
// zero range as a failed edit.
AutoRecSearchResult editpro(const platform::runtime::Value&, const platform::runtime::Value&,
                            const platform::runtime::Value&, std::span<const double>,
                            std::span<const double>, std::span<const double>) {
    platform::runtime::printLine("editpro: the profile editor is not available in this version");
    return {};
}

}  // namespace kelvara
