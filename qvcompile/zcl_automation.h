// The pattern every class of the component follows: a dual interface over the registered type
// library, reference counts tied to the module's object count (or to the object that embeds it),
// failure reports through the thread's error information, connection-point containers.
#pragma once

#include <atomic>
#include <new>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "qvcompile/options/zcl_base.h"
#include "qvcompile/zcl_module.h"
#include "qvcompile/zcl_typelib.h"

namespace qvcompile::automation {

using platform::com::ComPtr;
using platform::com::DISPID;
using platform::com::DISPPARAMS;
using platform::com::EXCEPINFO;
using platform::com::IConnectionPoint;
using platform::com::IConnectionPointContainer;
using platform::com::IEnumConnectionPoints;
using platform::com::ISupportErrorInfo;
using platform::com::ITypeInfo;
using platform::com::IUnknown;
using platform::com::LCID;
using platform::com::UINT;
using platform::com::ULONG;
using platform::com::VARIANT;
using platform::com::WORD;

// Sets the thread's error information: the message, the GUID `iid` and the versioned program id
// of `clsid` as source.
void reportError(const CLSID& clsid, const IID& iid, std::string_view message);

// The type description of an interface from the registered type library; null when the library
// is not registered or the module is not initialised.
ITypeInfo* loadTypeInfo(const IID& iid);
// Whether the registered type library can be loaded: without it the option groups get no values
// arrays.
bool typeLibraryLoads();

// IDispatch over the type description of `Dual`.
template <class Dual>
class CZCLDispatch : public Dual {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 1;
        return platform::com::S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return platform::com::S_OK;
        *info = nullptr;
        if (index != 0) return platform::com::DISP_E_BADINDEX;
        if (typeInfo_) typeInfo_->AddRef();
        *info = typeInfo_;
        return platform::com::S_OK;
    }
    HRESULT GetIDsOfNames(const IID& riid, platform::com::LPOLESTR* names, UINT count, LCID,
                          DISPID* ids) override {
        if (riid != platform::com::IID_NULL) return platform::com::DISP_E_UNKNOWNINTERFACE;
        return platform::com::DispGetIDsOfNames(typeInfo_, names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID& riid, LCID, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        if (riid != platform::com::IID_NULL) return platform::com::DISP_E_UNKNOWNINTERFACE;
        return platform::com::DispInvoke(static_cast<Dual*>(this), typeInfo_, id, flags, params,
                                         result, exception, argError);
    }

  protected:
    CZCLDispatch() = default;
    ~CZCLDispatch() {
        if (typeInfo_) typeInfo_->Release();
    }
    // Loads the type description once; false when it cannot be had.
    bool loadOwnTypeInfo() {
        if (!typeInfo_) typeInfo_ = loadTypeInfo(Dual::iid);
        return typeInfo_ != nullptr;
    }
    ITypeInfo* typeInfo_ = nullptr;
};

// Base of the top-level objects. A top-level object embedded in another object counts its
// references on the outermost one (setOwner), so that a reference to it keeps its owner alive.
template <class Dual>
class CZCLAutomationObject : public CZCLDispatch<Dual>,
                             public ISupportErrorInfo,
                             public IConnectionPointContainer {
  public:
    HRESULT QueryInterface(const IID& riid, void** object) override {
        if (!object) return platform::com::E_POINTER;
        if (riid == Dual::iid || riid == IUnknown::iid || riid == platform::com::IDispatch::iid)
            *object = static_cast<Dual*>(this);
        else if (riid == ISupportErrorInfo::iid)
            *object = static_cast<ISupportErrorInfo*>(this);
        else if (riid == IConnectionPointContainer::iid)
            *object = static_cast<IConnectionPointContainer*>(this);
        else
            return *object = nullptr, platform::com::E_NOINTERFACE;
        AddRef();
        return platform::com::S_OK;
    }
    ULONG AddRef() override { return owner_ ? owner_->AddRef() : ++references_; }
    ULONG Release() override {
        if (owner_) return owner_->Release();
        ULONG n = --references_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& riid) override {
        return riid == Dual::iid ? platform::com::S_OK : platform::com::S_FALSE;
    }

    HRESULT FindConnectionPoint(const IID&, IConnectionPoint** point) override {
        if (!point) return platform::com::E_POINTER;
        return platform::com::CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;

    // Loads the type description; the creators ignore the result.
    virtual HRESULT initialise() {
        return this->loadOwnTypeInfo() ? platform::com::S_OK : platform::com::E_FAIL;
    }
    // Counts every later reference on `owner` (not counted itself).
    void setOwner(IUnknown* owner) { owner_ = owner; }
    IUnknown* outermost() { return owner_ ? owner_ : static_cast<Dual*>(this); }

    virtual ~CZCLAutomationObject() {
        if (connectionPoint_) connectionPoint_->Release();
        module().unlock();
    }

  protected:
    explicit CZCLAutomationObject(const CLSID& clsid) : clsid_(clsid) { module().lock(); }
    void report(std::string_view message) { reportError(clsid_, Dual::iid, message); }

    IConnectionPoint* connectionPoint_ = nullptr;

  private:
    const CLSID& clsid_;
    std::atomic<ULONG> references_{1};
    IUnknown* owner_ = nullptr;
};

// Base of the contained objects: no count of their own, every reference counts on the options
// object that owns them.
template <class Dual>
class CZCLContainedObject : public CZCLDispatch<Dual> {
  public:
    HRESULT QueryInterface(const IID& riid, void** object) override {
        if (!object) return platform::com::E_POINTER;
        if (riid != Dual::iid && riid != IUnknown::iid && riid != platform::com::IDispatch::iid)
            return *object = nullptr, platform::com::E_NOINTERFACE;
        AddRef();
        *object = static_cast<Dual*>(this);
        return platform::com::S_OK;
    }
    ULONG AddRef() override { return owner_ ? owner_->AddRef() : 1; }
    ULONG Release() override { return owner_ ? owner_->Release() : 1; }

    bool initialise(IUnknown* owner) {
        if (owner) owner_ = owner;
        return this->loadOwnTypeInfo();
    }

  private:
    IUnknown* owner_ = nullptr;
};

inline IUnknown* unknownOf(IConnectionPoint* point) {
    return point;
}
inline IUnknown* unknownOf(const platform::com::CONNECTDATA& connection) {
    return connection.pUnk;
}

// Enumerates connection points or connections; each entry and the enumerated object hold one
// reference for the enumerator's whole life.
template <class IEnum, class Item>
class CZCLEnumerator final : public platform::com::ComObject<IEnum> {
  public:
    CZCLEnumerator(IUnknown* object, std::vector<Item> items, ULONG position)
        : object_(object), position_(position), items_(std::move(items)) {
        object_->AddRef();
    }
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || !fetched) return platform::com::E_INVALIDARG;
        *fetched = 0;
        while (*fetched < count) {
            ULONG at = position_.load();
            if (at >= items_.size()) return platform::com::S_FALSE;
            if (!position_.compare_exchange_weak(at, at + 1)) continue;
            unknownOf(items_[at])->AddRef();
            out[(*fetched)++] = items_[at];
        }
        return platform::com::S_OK;
    }
    HRESULT Skip(ULONG count) override {
        ULONG at = position_.load();
        ULONG end = static_cast<ULONG>(items_.size());
        if (at >= end) return platform::com::S_FALSE;
        ULONG to = count >= end - at ? end : at + count;
        position_.store(to);
        return to == end ? platform::com::S_FALSE : platform::com::S_OK;
    }
    HRESULT Reset() override {
        position_.store(0);
        return platform::com::S_OK;
    }
    HRESULT Clone(IEnum** copy) override {
        if (!copy) return platform::com::E_INVALIDARG;
        for (const Item& item : items_) unknownOf(item)->AddRef();
        auto* e = new (std::nothrow) CZCLEnumerator(object_, items_, position_.load());
        if (!e) {
            for (const Item& item : items_) unknownOf(item)->Release();
            return platform::com::E_OUTOFMEMORY;
        }
        *copy = e;
        return platform::com::S_OK;
    }

  private:
    ~CZCLEnumerator() override {
        for (const Item& item : items_) unknownOf(item)->Release();
        object_->Release();
    }
    IUnknown* object_;
    std::atomic<ULONG> position_;
    std::vector<Item> items_;
};

using CZCLEnumConnectionPoints = CZCLEnumerator<IEnumConnectionPoints, IConnectionPoint*>;
using CZCLEnumConnections =
    CZCLEnumerator<platform::com::IEnumConnections, platform::com::CONNECTDATA>;

// Makes an enumerator over `point` (none when null) of `object`, queried into `out`.
HRESULT enumerateConnectionPoints(IUnknown* object, IConnectionPoint* point,
                                  IEnumConnectionPoints** out);

template <class Dual>
HRESULT CZCLAutomationObject<Dual>::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points) return platform::com::E_POINTER;
    return enumerateConnectionPoints(static_cast<Dual*>(this), connectionPoint_, points);
}

// The generic lock messages of the component's guarded members.
inline constexpr qvcompile::LockMessages kGenericLock = qvcompile::kGenericLockMessages;

}  // namespace qvcompile::automation
