/*
 * Maps ancillary channel names to short names by prefix, using an ordered rule table, and offers
 * the mapping to the runtime as a local function of masterlevel2merging.
 */
#include "kelvara/level2s/RenameAncillaryFields.h"

#include <array>
#include <string_view>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

std::vector<std::string> RenameAncillaryFields(std::vector<std::string> ancillary_fields) {
    // In this order: "TRANS" must be renamed before every remaining "T..." becomes "Wt".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kRules = {{
        {"ABS_TILT", "tilt"},
        {"COMP", "compass"},
        {"COND", "cond"},
        {"FLUOR", "fluor"},
        {"NTR_CONC", "nitrate"},
        {"PAR", "par"},
        {"SAL", "salinity"},
        {"TRANS", "trans"},
        {"T", "Wt"},
        {"VELOCITY", "pvel"},
    }};
    // The rules run in the outer loop, so a renamed field still meets the later rules. It survives
    // them because matching is case-sensitive: "TRANS_1" becomes "trans", which no longer starts
    // with "T", while "TEMP" becomes "Wt". Several fields may end up with the same name.
    for (const auto& [key, name] : kRules)
        for (std::string& field : ancillary_fields)
            if (field.starts_with(key)) field = name;
    return ancillary_fields;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerRenameAncillaryFields() {
    platform::runtime::registerLocalFunction(
        "masterlevel2merging",
        {"RenameAncillaryFields",
         [](int, const Args& args) -> Results {
             // An empty argument skips cellTexts and comes back as a 0 by 0 cell.
             platform::runtime::checkArgumentCount(args.size(), 1, 1);
             const auto renamed = RenameAncillaryFields(
                 args[0].isEmpty() ? std::vector<std::string>{} : args[0].cellTexts());
             return {renamed.empty() ? Value::cell(0, 0) : Value::cellstrRow(renamed)};
         },
         1, 1, "masterlevel2merging/RenameAncillaryFields", 908});
}
}  // namespace

namespace entries {
void RenameAncillaryFields() {
    registerRenameAncillaryFields();
}
}  // namespace entries

}  // namespace kelvara
