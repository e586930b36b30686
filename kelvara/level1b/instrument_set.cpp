#include "instrument_set.h"

#include "platform/runtime/builtins_text.h"

namespace kelvara {

using platform::runtime::Value;

std::string InstrumentSet::ancillary(std::size_t i, std::string_view name,
                                     AncillaryLookup how) const {
    if (i >= ASensorC.numel() || i >= ADatC.numel()) return {};
    const Value& names = ASensorC.cellAt(i);
    const Value& values = ADatC.cellAt(i);
    for (std::size_t k = 0; k < names.numel() && k < values.numel(); ++k) {
        const Value& n = names.cellAt(k);
        if (!n.isChar() || !platform::runtime::strcmpiText(n.text(), name)) continue;
        const Value& v = values.cellAt(k);
        const bool text = v.isChar();
        if ((!text && how.skipNonText) || (text && v.text().empty() && how.skipEmpty)) continue;
        return text ? v.text() : std::string();
    }
    return {};
}

}  // namespace kelvara
