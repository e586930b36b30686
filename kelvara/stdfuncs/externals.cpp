/*
 * Keeps a process-wide table from names to functions, which installers fill and callExternal
 * searches at each call, so replacing an entry takes effect from the next call.
 */
#include "externals.h"

#include <map>
#include <string>

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;

namespace {
std::map<std::string, ExternalFunction, std::less<>>& externals() {
    // Built at first use, so it exists for whichever caller comes first.
    static std::map<std::string, ExternalFunction, std::less<>> table;
    return table;
}
}  // namespace

void setExternalFunction(std::string_view name, ExternalFunction fn) {
    if (fn)
        externals().insert_or_assign(std::string(name), std::move(fn));
    else
        externals().erase(std::string(name));
}

ExternalFunction externalFunction(std::string_view name) {
    auto it = externals().find(name);
    return it == externals().end() ? ExternalFunction() : it->second;
}

Results callExternal(std::string_view name, int nargout, const Args& args) {
    auto it = externals().find(name);
    if (it == externals().end()) platform::runtime::undefinedError(std::string(name));
    Results out = it->second(nargout, args);
    if (out.size() < static_cast<std::size_t>(std::max(nargout, 0)))
        platform::runtime::tooManyOutputs();
    // Drops surplus results: one result for an nargout of 0 becomes an empty list.
    out.resize(static_cast<std::size_t>(std::max(nargout, 0)));
    return out;
}

}  // namespace kelvara
