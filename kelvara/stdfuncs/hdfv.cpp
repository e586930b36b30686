#include "hdf_gateway.h"

namespace kelvara {

Results hdfv(int nargout, const Args& args) {
    Args all;
    all.reserve(args.size() + 1);
    all.emplace_back("V");
    all.insert(all.end(), args.begin(), args.end());
    // A caller that asks for nothing still gets the first result back.
    return hdf(nargout < 1 ? 1 : nargout, all);
}

namespace {
const platform::runtime::EntryRegistrar register_hdfv({"hdfv", hdfv, -1, -1});
}  // namespace

}  // namespace kelvara
