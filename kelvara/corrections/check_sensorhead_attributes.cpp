/*
 * Filters a list of candidate instrument positions by name/value attributes. The pairs are split
 * and upper-cased once, then each candidate's ancillary names and values are upper-cased and
 * searched for every pair, and the candidates that pass are picked out of the input list in their
 * given order. The registered entry point builds the instrument set from its second and third
 * arguments and treats whatever follows as the pairs.
 */
#include "check_sensorhead_attributes.h"

#include <cmath>
#include <string>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

std::size_t candidateIndex(const Value& instr_typeV, std::size_t j, std::size_t count) {
    const double p = instr_typeV.number(j);
    if (!(p >= 1) || p != std::floor(p) || p > static_cast<double>(count))
        platform::runtime::indexOutOfRange();
    return static_cast<std::size_t>(p) - 1;
}

}  // namespace

Value check_sensorhead_attributes(const Value& instr_typeV, const InstrumentSet& instruments,
                                  const std::vector<Value>& pairs) {
    const std::size_t nn = pairs.size();
    if (nn % 2 != 0) {
        printLine("check_sensorhead_attributes: ERROR; Attributes should be given pairwise:");
        printLine("Attribute Name; Attribute Value");
        return Value();
    }
    const std::size_t mm = nn / 2;
    std::vector<Value> AttNameC(mm), AttValC(mm);
    // Even slots hold names and odd slots values: for {Type, Ref, SN, 12}, mm is 2, AttNameC is
    // TYPE, SN and AttValC is REF, 12.
    for (std::size_t k = 0; k < mm; ++k) {
        AttNameC[k] = platform::runtime::upper(pairs[2 * k]);
        AttValC[k] = platform::runtime::upper(pairs[2 * k + 1]);
    }
    const std::size_t ll = instr_typeV.numel();
    std::vector<std::size_t> qualifying;
    for (std::size_t j = 0; j < ll; ++j) {
        // Upper-cased copies: the caller's cells keep their letter case.
        const std::size_t ins = candidateIndex(instr_typeV, j, instruments.count());
        const Value names = platform::runtime::upper(instruments[ins].ancillaryNames);
        const Value values = platform::runtime::upper(instruments[ins].ancillaryValues);
        bool all = true;
        for (std::size_t k = 0; k < mm; ++k) {
            std::vector<std::size_t> inda;
            for (std::size_t n = 0; n < names.numel(); ++n)
                if (platform::runtime::strcmp(names.cellAt(n), AttNameC[k]).isTrue())
                    inda.push_back(n);
            // A missing name rules the candidate out, but the remaining pairs are still checked,
            // so their uniqueness warnings still appear.
            if (inda.empty()) {
                all = false;
                continue;
            }
            if (inda.size() > 1) {
                printLine("check_sensorhead_attributes: WARNING " + AttNameC[k].text() +
                          " is not unique");
                printLine(" will be using the first value");
            }
            if (!platform::runtime::strcmp(values.cellAt(inda.front()), AttValC[k]).isTrue())
                all = false;
        }
        // Without the mm test, an empty pair list would let every candidate through, because all
        // starts out true.
        if (all && mm > 0) qualifying.push_back(j);
    }
    if (qualifying.empty()) return Value();
    return instr_typeV.elements(qualifying);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerCheckSensorheadAttributes() {
    platform::runtime::registerEntryPoint({
        "check_sensorhead_attributes",
        [](int, const Args& args) -> Results {
            // The cast of -1 is the largest size_t, so the argument count has no practical upper
            // limit.
            platform::runtime::checkArgumentCount(args.size(), 3, static_cast<std::size_t>(-1));
            const InstrumentSet instruments =
                InstrumentSet::fromLists({.ASensorC = args[1], .ADatC = args[2]});
            return {check_sensorhead_attributes(args[0], instruments,
                                                std::vector<Value>(args.begin() + 3, args.end()))};
        },
        -4,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void check_sensorhead_attributes() {
    registerCheckSensorheadAttributes();
}
}  // namespace entries

}  // namespace kelvara
