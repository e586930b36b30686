// The error report, type descriptions and the connection-point enumerator shared by every class.
#include "qvcompile/zcl_automation.h"

#include <new>

namespace qvcompile::automation {

using namespace platform::com;

void reportError(const CLSID& clsid, const IID& iid, std::string_view message) {
    ComPtr<ICreateErrorInfo> create;
    // Reporting is best effort: when no error object can be created, the thread's earlier error
    // information stays in place.
    if (FAILED(CreateErrorInfo(create.put()))) return;
    // The messages are ASCII: they come out unchanged in UTF-16.
    Bstr description(message);
    const char* source = module().versionedProgId(clsid);
    Bstr sourceText(source ? source : "");
    create->SetDescription(description.get());
    create->SetGUID(iid);
    create->SetSource(sourceText.get());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.as(info))) SetErrorInfo(0, info.get());
}

// The caller owns the returned reference and must release it. The library pointer is released on
// return.
ITypeInfo* loadTypeInfo(const IID& iid) {
    if (!module().initialised()) return nullptr;
    ComPtr<ITypeLib> lib;
    if (FAILED(LoadRegTypeLib(module().libid(), module().major(), module().minor(), 0, lib.put())))
        return nullptr;
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfoOfGuid(iid, &info))) return nullptr;
    return info;
}

bool typeLibraryLoads() {
    // Only success matters here; the ComPtr takes over the loaded reference and drops it on
    // return.
    ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::adopt(loadTypeInfo(IZCLOptions::iid));
    return static_cast<bool>(info);
}

HRESULT enumerateConnectionPoints(IUnknown* object, IConnectionPoint* point,
                                  IEnumConnectionPoints** out) {
    std::vector<IConnectionPoint*> points;
    if (point) {
        IConnectionPoint* queried = nullptr;
        if (SUCCEEDED(
                point->QueryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&queried))))
            points.push_back(queried);
    }
    // From here the enumerator owns the queried reference and releases it in its destructor. A
    // null point, or one that fails the query, gives an empty enumerator whose Next answers
    // S_FALSE when asked for an item.
    auto* e = new (std::nothrow) CZCLEnumConnectionPoints(object, points, 0);
    if (!e) {
        // Without an enumerator nobody else would release the queried points.
        for (IConnectionPoint* p : points) p->Release();
        return E_OUTOFMEMORY;
    }
    HRESULT hr = e->QueryInterface(IEnumConnectionPoints::iid, reinterpret_cast<void**>(out));
    // Drops the creation reference: after a successful query the count goes from 2 to 1, held by
    // the caller; after a failed one the enumerator is destroyed.
    e->Release();
    return hr;
}

}  // namespace qvcompile::automation
