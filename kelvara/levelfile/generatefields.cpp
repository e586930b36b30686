/*
 * Formats numbers with two decimals and joins them with commas into a single text.
 */
#include "generatefields.h"

#include <cmath>
#include <cstdio>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

std::string twoDecimals(double d) {
    // Non-finite values are spelled out here because printf's %f would write them in lower case.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Inf" : "-Inf";
    char buf[64];
    // Rounding can make neighbours identical: 443 and 443.004 both give 443.00.
    std::snprintf(buf, sizeof buf, "%.2f", d);
    return buf;
}

}  // namespace

Value generatefields(const Value& fieldVector) {
    // Empty input raises the index error instead of giving an empty text, and input that is not
    // numeric raises the same one.
    if (fieldVector.isEmpty() || !fieldVector.isNumberLike()) platform::runtime::indexOutOfRange();
    std::string fields;
    const auto v = fieldVector.numbers();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) fields += ',';
        fields += twoDecimals(v[i]);
    }
    return Value::str(fields);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGeneratefields() {
    platform::runtime::registerEntryPoint({
        "generatefields",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {generatefields(args[0])};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void generatefields() {
    registerGeneratefields();
}
}  // namespace entries

}  // namespace kelvara
