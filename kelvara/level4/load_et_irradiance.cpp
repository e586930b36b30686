#include "kelvara/level4/load_et_irradiance.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kelvara/level4/kelvara_directory.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The numbers at the start of the text, as "%f" applied as often as it matches reads them.
std::vector<double> leadingNumbers(const std::string& text) {
    std::vector<double> numbers;
    const char* p = text.c_str();
    while (true) {
        char* next = nullptr;
        const double v = std::strtod(p, &next);  // skips white space before the number
        if (next == p) return numbers;
        numbers.push_back(v);
        p = next;
    }
}

}  // namespace

LoadEtIrradianceResult load_et_irradiance() {
    const Value& spec = platform::runtime::getGlobal("ET_SOLARSPEC");
    const std::string file_name =
        spec.isChar() && spec.text() == "09" ? "solar09.dat" : "solar10.dat";
    LoadEtIrradianceResult r;
    std::ifstream in(kelvaraDirectoryFile(file_name), std::ios::binary);
    if (!in) {
        platform::runtime::printLine("load_et_irradiance: Make sure " + file_name +
                                     " is in the Kelvara directory");
        return r;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<double> numbers = leadingNumbers(text);
    if (numbers.empty()) {
        platform::runtime::printLine(
            "load_et_irradiance : could not load mean extraterrestrial irradiance file");
        return r;
    }
    // An odd count leaves the last wavelength without its irradiance: it reads as 0.
    for (std::size_t k = 0; k < numbers.size(); k += 2) {
        r.solarwlV.push_back(numbers[k]);
        r.SE.push_back(k + 1 < numbers.size() ? numbers[k + 1] : 0.0);
    }
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

Value columnOrEmpty(const std::vector<double>& v) {
    return v.empty() ? Value() : Value::column(v);
}

void registerLoadEtIrradiance() {
    platform::runtime::registerEntryPoint({
        "load_et_irradiance",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 0);
            const LoadEtIrradianceResult r = load_et_irradiance();
            return {columnOrEmpty(r.solarwlV), columnOrEmpty(r.SE)};
        },
        0,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void load_et_irradiance() {
    registerLoadEtIrradiance();
}
}  // namespace entries

}  // namespace kelvara
