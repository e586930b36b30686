#include "kelvara/level2s/qntnetdkshandler.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The first five characters of a head's channel list as a number (its first wavelength for a
// radiometer); NaN when they are no number.
double leadingNumber(const Value& fields) {
    const std::string text = textOf(fields).substr(0, 5);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() || *end != '\0' ? std::numeric_limits<double>::quiet_NaN() : v;
}

// Puts the heads of one data name on one time base; two heads are resampled on the span they
// share and joined, the one with the smaller first wavelength first.
Value localIntegrate(Value Dks, const std::string& dataName, const std::string& fileName) {
    merge::StreamHeads heads = merge::streamHeads(Dks, dataName, fileName, nullptr);
    if (heads.data.size() > 1) {
        std::vector<std::span<const double>> spans;
        for (const auto& t : heads.time) spans.emplace_back(t.serialDate);
        const std::vector<double> grid =
            merge::overlapGrid(spans, merge::smallestInterval(heads.intervals()));
        merge::resampleHeads(heads, grid);
        if (!(leadingNumber(heads.fields[0]) < leadingNumber(heads.fields[1]))) {
            std::swap(heads.data[0], heads.data[1]);
            std::swap(heads.fields[0], heads.fields[1]);
            std::swap(heads.units[0], heads.units[1]);
        }
        heads.data.resize(2);
        heads.fields.resize(2);
        heads.units.resize(2);
        merge::setGridTags(Dks, "timetag2" + dataName, "datetag" + dataName, grid);
    } else {
        Dks.setField("timetag2" + dataName, heads.time.front().timetag2);
        Dks.setField("datetag" + dataName, heads.time.front().datetag);
    }
    const merge::JoinedHeads joined =
        merge::joinHeads(heads.data, heads.fields, heads.units, false);
    merge::storeJoined(Dks, dataName, joined);
    return Dks;
}

}  // namespace

Value qntnetdkshandler(const Value& Dks, const std::string& fileName) {
    Value merged = Dks;
    for (const std::string& name : merge::dataFieldNames(Dks))
        if (!Dks.field(name).isEmpty())
            merged = localIntegrate(std::move(merged), name.substr(4), fileName);
    return merged;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerQntnetdkshandler() {
    platform::runtime::registerEntryPoint({
        "qntnetdkshandler",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {qntnetdkshandler(args[0], args[1].text())};
        },
        2,
        1,
    });
    platform::runtime::registerLocalFunction(
        "qntnetdkshandler", {"localIntegrate",
                             [](int, const Args& args) -> Results {
                                 platform::runtime::checkArgumentCount(args.size(), 3, 3);
                                 return {localIntegrate(args[0], args[1].text(), args[2].text())};
                             },
                             3, 1, "qntnetdkshandler/localIntegrate", 27});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qntnetdkshandler() {
    registerQntnetdkshandler();
}
}  // namespace entries

}  // namespace kelvara
