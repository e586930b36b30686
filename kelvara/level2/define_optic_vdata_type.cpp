#include "kelvara/level2/define_optic_vdata_type.h"

#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/value.h"

namespace kelvara {

std::string define_optic_vdata_type(const std::string& SenS) {
    using platform::runtime::Value;
    static const std::vector<std::string> OpticSensorsC =
        strm2cellv(Value::charMatrix({"LU", "LD", "LT", "EU", "ED", "LS", "ES", "EF"})).cellTexts();
    const std::string upperName = platform::runtime::upper(SenS);
    for (const std::string& kind : OpticSensorsC)
        if (upperName == kind) return "OPTIC";
    return "ANCILLARY";
}

}  // namespace kelvara
