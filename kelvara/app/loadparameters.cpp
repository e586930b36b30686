#include "loadparameters.h"

#include <map>
#include <string>

#include "kelvara/parameters/parameter_catalogue.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

void loadparameters() {
    using parameter_catalogue::Parameter;
    const auto& table = parameter_catalogue::all();
    std::map<std::string, Value> stored;
    for (const Parameter& p : table)
        if (p.loaderDefault) stored[p.stored] = *p.loaderDefault;

    const Value& path = platform::runtime::getGlobal("PARAMETERS_PATH");
    const std::string file = path.isChar() ? path.text() : std::string();
    std::vector<std::string> names;
    for (const Parameter& p : table) names.emplace_back(p.stored);
    // Only the set's own variables are converted, so anything else in the file cannot spoil it.
    for (auto& [name, value] : platform::runtime::matLoad(file, names)) stored[name] = value;

    // Every row is checked before any global changes, so a set missing a parameter or holding a
    // value no step could use leaves the globals of the previous set intact. Each refused value
    // gets its own line.
    std::vector<Value> values;
    std::map<std::string, Value> admitted;
    std::string refused;
    const auto refuse = [&](const std::string& what) {
        platform::runtime::printLine("loadparameters: " + file + ": " + what);
        refused += (refused.empty() ? "" : "; ") + what;
    };
    for (const Parameter& p : table) {
        const auto it = stored.find(p.stored);
        if (it == stored.end()) {
            platform::runtime::printLine("loadparameters: " + file + " has no variable " +
                                         p.stored);
            platform::runtime::undefinedError(p.stored);
        }
        // The set stores texts and numbers; anything else was written by some other means.
        const Value& v = it->second;
        if (!v.isChar() && v.classId() != platform::runtime::ClassId::Double) {
            refuse("variable " + std::string(p.stored) + " is of class " +
                   std::string(v.className()) + ", not " + parameter_catalogue::admitted(p));
            continue;
        }
        const parameter_catalogue::Reading reading = parameter_catalogue::read(p, v);
        if (!reading.value) {
            refuse(parameter_catalogue::refusalLine(p, reading));
            continue;
        }
        values.push_back(*reading.value);
        admitted[p.stored] = *reading.value;
    }
    // Values each admitted alone may still not fit together.
    for (const std::string& pair : parameter_catalogue::pairRefusals([&](std::string_view name) {
             const auto it = admitted.find(std::string(name));
             return it == admitted.end() ? nullptr : &it->second;
         }))
        refuse(pair);
    if (!refused.empty()) platform::runtime::error(parameter_catalogue::kRefused, refused);
    for (std::size_t i = 0; i < table.size(); ++i)
        platform::runtime::setGlobal(table[i].global, values[i]);
    platform::runtime::setGlobal("LOADED_PARAMETERS", Value(1.0));
}

namespace {
void registerLoadparameters() {
    platform::runtime::registerEntryPoint({
        "loadparameters",
        [](int, const platform::runtime::Args&) -> platform::runtime::Results {
            loadparameters();
            return {};
        },
        0,
        0,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void loadparameters() {
    registerLoadparameters();
}
}  // namespace entries

}  // namespace kelvara
