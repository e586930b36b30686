#include "hdf_gateway.h"

namespace kelvara {

Results hdfh(int nargout, const Args& args) {
    Args all;
    all.reserve(args.size() + 1);
    all.emplace_back("H");
    all.insert(all.end(), args.begin(), args.end());
    // A caller that asks for nothing still gets the first result back.
    return hdf(nargout < 1 ? 1 : nargout, all);
}

namespace {
void register_hdfh() {
    platform::runtime::registerEntryPoint({"hdfh", hdfh, -1, -1});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void hdfh() {
    register_hdfh();
}
}  // namespace entries

}  // namespace kelvara
