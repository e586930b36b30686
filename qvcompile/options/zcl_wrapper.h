// Which wrapper the compiler generates around the compiled functions, with the library name and
// the component data some kinds need.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "qvcompile/options/zcl_base.h"
#include "qvcompile/options/zcl_interfaces.h"

namespace qvcompile {

// Name, class and version of the component to build; all three under the object's lock.
class ZCLComponentInfo final : public IZCLComponentInfo {
  public:
    static constexpr std::string_view kSource = "QVCompile.ZCLComponentInfo1.0";

    ZCLComponentInfo();

    HResult get_Component(Text* psComp) override { return getText(component_, psComp); }
    HResult put_Component(std::u16string_view value) override { return putText(component_, value); }
    HResult get_Class(Text* psClass) override { return getText(class_, psClass); }
    HResult put_Class(std::u16string_view value) override { return putText(class_, value); }
    HResult get_Version(Text* psVer) override { return getText(version_, psVer); }
    HResult put_Version(std::u16string_view value) override { return putText(version_, value); }

  private:
    HResult getText(const Text& stored, Text* out);
    HResult putText(Text& stored, std::u16string_view value);

    ObjectLock lock_;
    Text component_;
    Text class_;
    Text version_;
};

class ZCLFunctionWrapper final : public IZCLFunctionWrapper {
  public:
    static constexpr std::string_view kSource = "QVCompile.ZCLFunctionWrapper1.0";

    ZCLFunctionWrapper();

    HResult get_Type(std::int32_t* pFunWrap) override;
    // Any value is kept; the library flag follows: true for FWlib alone.
    HResult put_Type(std::int32_t value) override;
    HResult get_LibBool(VariantBool* pbLibBool) override;
    HResult get_LibString(Text* psLibString) override;
    HResult put_LibString(std::u16string_view value) override;
    // The embedded component information itself, never a copy.
    HResult get_ComponentInfo(IZCLComponentInfo** ppCompInfo) override;
    // Copies the three texts of info; the first failure ends the copy.
    HResult put_ComponentInfo(IZCLComponentInfo* info) override;

    // The library flag has no setter; an options object copying a wrapper takes its source's
    // flag as read.
    void storeLibBool(VariantBool value) { libFlag_.store(value); }

  private:
    ObjectLock lock_;
    std::atomic<std::int32_t> kind_{FWnone};
    std::atomic<std::int32_t> libFlag_{kVariantFalse};
    Text libText_;
    ZCLComponentInfo info_;
};

}  // namespace qvcompile
