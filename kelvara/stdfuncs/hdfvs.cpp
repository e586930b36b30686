#include "hdf_gateway.h"

namespace kelvara {

Results hdfvs(int nargout, const Args& args) {
    Args all;
    all.reserve(args.size() + 1);
    all.emplace_back("VS");
    all.insert(all.end(), args.begin(), args.end());
    // A caller that asks for nothing still gets the first result back.
    return hdf(nargout < 1 ? 1 : nargout, all);
}

namespace {
void register_hdfvs() {
    platform::runtime::registerEntryPoint({"hdfvs", hdfvs, -1, -1});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void hdfvs() {
    register_hdfvs();
}
}  // namespace entries

}  // namespace kelvara
