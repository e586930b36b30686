// The compiler object, its connection point and the enumerator of its connections.
#include "qvcompile/zcl_compiler.h"

#include <new>

namespace qvcompile::automation {

using namespace platform::com;

namespace {
// Keeps one options object for a compiler and lets clients subscribe event sinks through a
// connection point. The compiler's initialise has to run before its connection point can be found,
// whereas the options object is made at the first request for it. Advise files a counted sink
// under a new cookie, Unadvise takes it out by that cookie, and EnumConnections gives an
// enumerator its own counted snapshot. Calls reach the options pointer and the sink list under the
// lock of the object that holds them.
constexpr std::string_view kCompilerSource = "QVCompile.ZCLCompiler1.0";
}

// ---- compiler ----

ZCLCompiler::~ZCLCompiler() {
    if (options_) options_->Release();
}

HRESULT ZCLCompiler::initialise() {
    HRESULT hr = CZCLAutomationObject::initialise();
    if (FAILED(hr)) return hr;
    auto* point =
        new (std::nothrow) CZCLConnectionPoint(static_cast<IConnectionPointContainer*>(this));
    if (!point) return E_OUTOFMEMORY;
    point->QueryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&connectionPoint_));
    // Drops only the reference from creation; the one QueryInterface took for connectionPoint_
    // keeps the point alive.
    point->Release();
    return S_OK;
}

HRESULT ZCLCompiler::get_Options(IZCLOptions** ppOptions) {
    if (!ppOptions) return E_INVALIDARG;
    *ppOptions = nullptr;
    return qvcompile::guarded(lock_, kCompilerSource, kGenericLock, [&]() -> HRESULT {
        // Made on first use, so a client that calls put_Options first never causes a default
        // object to be created.
        if (!options_) {
            HRESULT hr = CoCreateInstance(CLSID_ZCLOptions, nullptr, CLSCTX_INPROC_SERVER,
                                          IZCLOptions::iid, reinterpret_cast<void**>(&options_));
            if (FAILED(hr)) {
                // With the pointer null again, the next call tries the creation afresh instead of
                // handing out a half-made object.
                options_ = nullptr;
                return hr;
            }
        }
        options_->AddRef();
        *ppOptions = options_;
        return S_OK;
    });
}

HRESULT ZCLCompiler::put_Options(IZCLOptions* options) {
    if (!options) return E_INVALIDARG;
    return qvcompile::guarded(lock_, kCompilerSource, kGenericLock, [&]() -> HRESULT {
        // The new object is counted before the old one is released. When a client puts back the
        // object already held, the opposite order could destroy it before it is stored.
        options->AddRef();
        if (options_) options_->Release();
        options_ = options;
        return S_OK;
    });
}

HRESULT ZCLCompiler::FindConnectionPoint(const IID& riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    // A compiler whose initialise has not run has no connection point and gives the same answer as
    // for an unknown interface.
    if (riid != IID__IZCLCompilerEvents || !connectionPoint_) return CONNECT_E_NOCONNECTION;
    connectionPoint_->AddRef();
    *point = connectionPoint_;
    return S_OK;
}

// ---- connection point ----

CZCLConnectionPoint::CZCLConnectionPoint(IConnectionPointContainer* container)
    : container_(container) {}

CZCLConnectionPoint::~CZCLConnectionPoint() {
    // Gives back the references of sinks that were never unadvised.
    for (CONNECTDATA& c : connections_) c.pUnk->Release();
}

HRESULT CZCLConnectionPoint::GetConnectionInterface(IID* riid) {
    if (!riid) return E_INVALIDARG;
    *riid = IID__IZCLCompilerEvents;
    return S_OK;
}

HRESULT CZCLConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    if (!container_) return E_UNEXPECTED;
    container_->AddRef();
    *container = container_;
    return S_OK;
}

HRESULT CZCLConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IUnknown* events = nullptr;
    // The list holds the sink's event interface, not the pointer passed in, and this query takes
    // the reference that the list then owns.
    if (FAILED(sink->QueryInterface(IID__IZCLCompilerEvents, reinterpret_cast<void**>(&events))) ||
        !events)
        return CONNECT_E_CANNOTCONNECT;
    // The increment comes first, so the first cookie is 1. Zero stays free to mean no connection:
    // Advise writes it before it can fail, and Unadvise refuses it.
    DWORD issued = static_cast<DWORD>(++cookies_);
    HRESULT hr =
        qvcompile::guarded(lock_, "QVCompile.ZCLCompiler1.0", kGenericLock, [&]() -> HRESULT {
            connections_.push_back({events, issued});
            return S_OK;
        });
    if (FAILED(hr)) {
        events->Release();
        return hr;
    }
    *cookie = issued;
    return S_OK;
}

HRESULT CZCLConnectionPoint::Unadvise(DWORD cookie) {
    if (cookie == 0) return CONNECT_E_NOCONNECTION;
    IUnknown* removed = nullptr;
    HRESULT hr =
        qvcompile::guarded(lock_, "QVCompile.ZCLCompiler1.0", kGenericLock, [&]() -> HRESULT {
            for (auto it = connections_.begin(); it != connections_.end(); ++it) {
                if (it->dwCookie == cookie) {
                    // The list's reference passes to `removed`, so erasing the entry must not
                    // release it as well.
                    removed = it->pUnk;
                    connections_.erase(it);
                    return S_OK;
                }
            }
            return CONNECT_E_NOCONNECTION;
        });
    // Released outside the lock: the sink may call back in.
    if (removed) removed->Release();
    return hr;
}

HRESULT CZCLConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<CONNECTDATA> copy;
    HRESULT hr =
        qvcompile::guarded(lock_, "QVCompile.ZCLCompiler1.0", kGenericLock, [&]() -> HRESULT {
            copy = connections_;
            // Each copied entry gets its own reference, so a later Unadvise cannot destroy a sink
            // that the enumerator still lists.
            for (CONNECTDATA& c : copy) c.pUnk->AddRef();
            return S_OK;
        });
    if (FAILED(hr)) return hr;
    auto* e = new (std::nothrow)
        CZCLEnumConnections(static_cast<IConnectionPoint*>(this), std::move(copy), 0);
    if (!e) return E_OUTOFMEMORY;
    hr = e->QueryInterface(IEnumConnections::iid, reinterpret_cast<void**>(out));
    e->Release();
    return FAILED(hr) ? E_UNEXPECTED : S_OK;
}

}  // namespace qvcompile::automation
