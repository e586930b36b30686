// Per-thread error information.
#include <atomic>

#include "platform/com/detail.h"

namespace platform::com {
namespace {

// Keeps at most one error object per thread and hands it from failing code to reporting code. The
// failing side makes an object with CreateErrorInfo, fills it through the setters and stores it
// with SetErrorInfo. GetErrorInfo or takeErrorReport then takes it out and leaves the slot empty.
// The slot is reached through the process state, so library copies that share that state also
// share the slot.
class ErrorInfo final : public ComObject<IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = guid_, S_OK) : E_INVALIDARG; }
    HRESULT GetSource(BSTR* s) override { return copyOut(source_, s); }
    HRESULT GetDescription(BSTR* s) override { return copyOut(description_, s); }
    HRESULT GetHelpFile(BSTR* s) override { return copyOut(helpFile_, s); }
    HRESULT GetHelpContext(DWORD* c) override { return c ? (*c = context_, S_OK) : E_INVALIDARG; }

    HRESULT SetGUID(REFGUID guid) override { return guid_ = guid, S_OK; }
    HRESULT SetSource(LPOLESTR s) override { return source_ = Bstr(s), S_OK; }
    HRESULT SetDescription(LPOLESTR s) override { return description_ = Bstr(s), S_OK; }
    HRESULT SetHelpFile(LPOLESTR s) override { return helpFile_ = Bstr(s), S_OK; }
    HRESULT SetHelpContext(DWORD c) override { return context_ = c, S_OK; }

  private:
    // A null text gives a null BSTR and S_OK; the explicit length keeps zero characters inside the
    // text.
    static HRESULT copyOut(const Bstr& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = text.get() ? SysAllocStringLen(text.get(), text.length()) : nullptr;
        return S_OK;
    }

    GUID guid_;
    Bstr source_, description_, helpFile_;
    DWORD context_ = 0;
};

IErrorInfo*& threadSlot() {
    return *detail::processState().threadErrorSlot();
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfo;
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
    // Taken before the old object is released: storing the object already in the slot could
    // otherwise drop its last reference. A null info just empties the slot.
    if (info) info->AddRef();
    IErrorInfo*& slot = threadSlot();
    if (slot) slot->Release();
    slot = info;
    return S_OK;
}

// The slot's reference passes to the caller, so a second call in a row gives S_FALSE and null.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = std::exchange(threadSlot(), nullptr);
    return *info ? S_OK : S_FALSE;
}

ErrorReport takeErrorReport() {
    ErrorReport report;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK) return report;
    report.present = true;
    info->GetGUID(&report.guid);
    Bstr text;
    if (SUCCEEDED(info->GetSource(text.out()))) report.source = text.utf8();
    if (SUCCEEDED(info->GetDescription(text.out()))) report.description = text.utf8();
    return report;
}

}  // namespace platform::com
