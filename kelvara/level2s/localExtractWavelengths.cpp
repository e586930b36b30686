/*
 * Cuts a field list at its commas and converts the pieces to a row of doubles in list order. The
 * same function is registered as a local function of masterlevel2merging that takes exactly one
 * argument.
 */
#include "kelvara/level2s/localExtractWavelengths.h"

#include <algorithm>
#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value localExtractWavelengths(const std::string& field_list) {
    std::vector<double> waveLengths;
    std::size_t pos = 0;
    while (pos < field_list.size()) {
        // Leading commas are skipped; the rest keeps the comma that ends the token, so a final
        // comma leaves one more, empty, token.
        while (pos < field_list.size() && field_list[pos] == ',') ++pos;
        // When no comma is left, find gives npos and the minimum brings it back to the end of the
        // text. The list "412,443," thus gives 412, 443 and, from the empty piece after the last
        // comma, NaN.
        const std::size_t end = std::min(field_list.find(',', pos), field_list.size());
        waveLengths.push_back(platform::runtime::str2double(field_list.substr(pos, end - pos)));
        pos = end;
    }
    return Value::row(std::move(waveLengths));
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerLocalExtractWavelengths() {
    platform::runtime::registerLocalFunction(
        "masterlevel2merging",
        {"localExtractWavelengths",
         [](int, const Args& args) -> Results {
             platform::runtime::checkArgumentCount(args.size(), 1, 1);
             return {localExtractWavelengths(platform::runtime::textOf(args[0]))};
         },
         1, 1, "masterlevel2merging/localExtractWavelengths", 1046});
}
}  // namespace

namespace entries {
void localExtractWavelengths() {
    registerLocalExtractWavelengths();
}
}  // namespace entries

}  // namespace kelvara
