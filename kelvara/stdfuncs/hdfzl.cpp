#include "hdf_gateway.h"

#include "platform/runtime/print.h"

namespace kelvara {

Results hdfzl(int nargout, const Args& args) {
    Args all;
    all.reserve(args.size() + 1);
    all.emplace_back("ZL");
    all.insert(all.end(), args.begin(), args.end());
    if (nargout >= 1) return hdf(nargout, all);
    platform::runtime::Value ans;
    const Results r = hdf(0, all);
    if (!r.empty()) {
        ans = r[0];
        platform::runtime::printLine("ans =");
        platform::runtime::disp(ans);
    }
    if (ans.isEmpty()) return {};
    return {ans};
}

namespace {
void register_hdfzl() {
    platform::runtime::registerEntryPoint({"hdfzl", hdfzl, -1, -1});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void hdfzl() {
    register_hdfzl();
}
}  // namespace entries

}  // namespace kelvara
