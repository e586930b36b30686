// The eighteen ready-made bundles of settings: each writes its settings into an options object
// and tells whether an options object still holds them, both only through the options interface.
#pragma once

#include <cstdint>
#include <memory>

#include "qvcompile/options/zcl_groups.h"
#include "qvcompile/options/zcl_interfaces.h"

namespace qvcompile {

// The bare preset: its check fails with kE_FAIL and writes nothing, applying it changes nothing.
// Its one value, BundleOption, is a label: changing it never changes what a preset applies or
// checks.
class CZCLBundlePreset : public CZCLContainedObject, public IZCLBundle {
  public:
    explicit CZCLBundlePreset(std::int32_t value = zclBundleNone,
                              ValuesArrays arrays = ValuesArrays::Made);
    virtual ~CZCLBundlePreset() = default;
    CZCLBundlePreset(const CZCLBundlePreset&) = delete;
    CZCLBundlePreset& operator=(const CZCLBundlePreset&) = delete;

    HResult put_BundleOption(std::int32_t value) override { return values_.put(0, value); }
    HResult get_BundleOption(std::int32_t* pBOption) override { return values_.get(0, pBOption); }

    virtual HResult IsValid(VariantBool* result, IZCLOptions* options);
    virtual HResult Apply(IZCLOptions* options);
};

// The preset of one bundle value, its settings fixed when it is made.
std::unique_ptr<CZCLBundlePreset> makeBundlePreset(std::int32_t bundle,
                                                   ValuesArrays arrays = ValuesArrays::Made);

}  // namespace qvcompile
