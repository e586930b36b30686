#include "surf.h"

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// "parent" or any abbreviation of it, in any case. The empty text names nothing.
bool namesParent(const Value& v) {
    if (!v.isChar()) return false;
    const std::string s = v.text();
    static const std::string parent = "parent";
    if (s.empty() || s.size() > parent.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != parent[i]) return false;
    }
    return true;
}

}  // namespace

Results surf(int nargout, const Args& args) {
    const std::size_t n = args.size();
    platform::runtime::checkArgumentCount(n, 1, static_cast<std::size_t>(-1));
    Value cax;
    if (n > 1) {
        for (std::size_t i = 0; i < n; ++i)
            if (namesParent(args[i]) && i + 1 < n) {
                cax = args[i + 1];
                break;
            }
    }
    if (cax.isEmpty()) cax = Value(pg::newplot());
    const double h = pg::surface(args);
    const double ax = cax.scalarValue();
    if (!pg::ishold(ax)) {
        pg::view(ax, 3);
        pg::grid(ax, true);
    }
    if (nargout == 1) return {Value(h)};
    return {};
}

namespace {

void registerSurf() {
    platform::runtime::registerEntryPoint({"surf", surf, -1, 1});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void surf() {
    registerSurf();
}
}  // namespace entries

}  // namespace kelvara
