#include "instrument_set.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

void instrumentListsDisagree(const std::array<std::size_t, 8>& lengths) {
    static constexpr std::array<const char*, 8> kLists{
        "sensors",         "channel labels", "units",           "data",
        "frame positions", "types",          "ancillary names", "ancillary values"};
    std::string counts;
    for (std::size_t k = 0; k < kLists.size(); ++k)
        counts += (k ? ", " : "") + std::string(kLists[k]) + " " + std::to_string(lengths[k]);
    platform::runtime::error("kelvara:instrumentListsDisagree",
                             "The instruments' lists disagree in length (" + counts + ").");
}

void InstrumentSet::checkListLengths(const ListLengths& n) {
    std::size_t count = 0;
    for (std::size_t k : n) {
        if (k == 0) continue;
        if (count != 0 && k != count) instrumentListsDisagree(n);
        count = k;
    }
}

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
