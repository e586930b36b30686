// The component's root object: it hands out its options object, compiles nothing and offers a
// connection point for the event interface.
#pragma once

#include <vector>

#include "qvcompile/zcl_automation.h"

namespace qvcompile::automation {

using platform::com::CONNECTDATA;
using platform::com::DWORD;
using platform::com::IEnumConnections;

class CZCLConnectionPoint final : public platform::com::ComObject<IConnectionPoint> {
  public:
    explicit CZCLConnectionPoint(IConnectionPointContainer* container);
    HRESULT GetConnectionInterface(IID* riid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

  private:
    ~CZCLConnectionPoint() override;
    IConnectionPointContainer* container_;  // not counted: the container owns this point
    std::atomic<platform::com::LONG> cookies_{0};
    std::vector<CONNECTDATA> connections_;
    qvcompile::ObjectLock lock_;
};

class ZCLCompiler final : public CZCLAutomationObject<IZCLCompiler> {
  public:
    ZCLCompiler() : CZCLAutomationObject(CLSID_ZCLCompiler) {}
    ~ZCLCompiler() override;
    HRESULT initialise() override;

    HRESULT get_Options(IZCLOptions** ppOptions) override;
    HRESULT put_Options(IZCLOptions* options) override;
    HRESULT Compile() override { return platform::com::S_OK; }
    HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** point) override;

  private:
    qvcompile::ObjectLock lock_;
    IZCLOptions* options_ = nullptr;
};

}  // namespace qvcompile::automation
