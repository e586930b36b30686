// A minimal component model with the binary interfaces and the semantics of Windows COM and OLE
// Automation that our components and their clients rely on.
//
// Two libraries:
//   platform_com_client  strings, variants, error information, creation of objects by class id
//                        or program id from the registration folder, dispatch by name, the
//                        type-library stand-in (metadata tables) and DispInvoke over it.
//   platform_com         what a server adds: writing and removing registration entries,
//                        registering its type library, its module path, a re-entrant mutex.
//
// Registration: one text entry per class ("{CLSID}.class") and per type library
// ("{LIBID}-1.0.typelib") in the folder named by the environment variable
// COMPONENT_REGISTRATION_DIR. A server library exports DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer with C linkage; CoCreateInstance finds the entry,
// dlopens the library named in it and asks DllGetClassObject for a factory.
//
// Process-wide state (the thread's error information, the active-object table, the lock fault
// seam) lives once per process even though each server library links its own copy of these
// libraries: the copy in the program (exported by platform_com_client's link options) is found
// at run time and used by every other copy.
//
// Declaring an automation object
// ------------------------------
// 1. The interface is an abstract class deriving from IDispatch; its members are pure virtual,
//    in vtable order, every one returning HRESULT. It names its IID as a static member `iid`:
//
//        struct IWidget : platform::com::IDispatch {
//            static constexpr IID iid = platform::com::guid("{...}");
//            virtual HRESULT get_Size(LONG* value) = 0;
//            virtual HRESULT put_Size(LONG value) = 0;
//            virtual HRESULT get_Name(BSTR* value) = 0;
//            virtual HRESULT Resize(LONG width, VARIANT_BOOL keep) = 0;
//        };
//
// 2. Its metadata table lists every member with its DISPID and help string; the entry templates
//    read the parameter types from the member pointer (LONG and enums are VT_I4, VARIANT_BOOL is
//    VT_BOOL, BSTR, double, VARIANT, interface pointers; a property getter's last pointer
//    parameter is its return value, other pointer parameters are passed by reference):
//
//        constexpr DispMember kWidgetMembers[] = {
//            propget<&IWidget::get_Size>("Size", 1, "property Size"),
//            propput<&IWidget::put_Size>("Size", 1, "property Size"),
//            propget<&IWidget::get_Name>("Name", 2, "property Name"),
//            method<&IWidget::Resize>("Resize", 3, "Method Resize", {"width", "keep"}),
//        };
//        constexpr InterfaceDesc kWidgetInterface{"IWidget", IWidget::iid, kDual, "IWidget
//            Interface", kWidgetMembers};
//
// 3. The type library lists coclasses, interfaces and enumerations in order (TypeLibDesc) and is
//    embedded in the server by one static EmbeddedTypeLib object; DllRegisterServer calls
//    LoadTypeLibEx(path, REGKIND_REGISTER) and objects load their ITypeInfo with LoadRegTypeLib
//    and ITypeLib::GetTypeInfoOfGuid.
//
// 4. The object derives from ComObject<IWidget> (reference counting, QueryInterface) or counts
//    its references itself; its GetIDsOfNames and Invoke forward to
//    DispGetIDsOfNames(typeInfo, ...) and DispInvoke(static_cast<IWidget*>(this), typeInfo, ...),
//    as Windows objects do.
//
// 5. The library exports the four functions with C linkage and default visibility; everything
//    else stays hidden (link with --exclude-libs,ALL or a version script).
//
// tests/platform/com/widget.h and widget_server.cpp are a complete small example.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/com/types.h"

namespace platform::com {

// ---- the base interfaces, in their slot order ----

// Interfaces have no virtual destructor, as in COM: an object is destroyed by its own Release.
struct IUnknown {
    static constexpr IID iid = guid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

struct ITypeInfo;
struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;

struct IDispatch : IUnknown {
    static constexpr IID iid = guid("{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;

  protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = guid("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// ---- variants ----

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_HRESULT = 25,
    VT_USERDEFINED = 29,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        SHORT iVal;
        VARIANT_BOOL boolVal;
        double dblVal;
        ULONG ulVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        LONG* plVal;
        SHORT* piVal;
        VARIANT_BOOL* pboolVal;
        double* pdblVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts between VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_UI4, VT_R8, VT_BOOL, VT_BSTR, VT_ERROR,
// VT_DISPATCH and VT_UNKNOWN (objects through QueryInterface; an object to a plain value through
// its default member, DISPID 0, unless VARIANT_NOVALUEPROP). Texts of numbers are decimal; a
// boolean text is "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL. dest may be src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// Owns a VARIANT; clears it on destruction.
struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    explicit Variant(LONG value) : Variant() { vt = VT_I4, lVal = value; }
    static Variant boolean(bool value) {
        Variant v;
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    explicit Variant(std::string_view utf8) : Variant() {
        vt = VT_BSTR, bstrVal = bstrFromUtf8(utf8);
    }
    // Holds its own reference to the object.
    explicit Variant(IDispatch* object) : Variant() {
        vt = VT_DISPATCH, pdispVal = object;
        if (object) object->AddRef();
    }
    Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
    Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    Variant& operator=(Variant other) noexcept {
        std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(other));
        return *this;
    }
    ~Variant() { VariantClear(this); }
};

// ---- dispatch ----

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// rgvarg holds the arguments in reverse order, as the caller of Invoke lays them out.
struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};
// Frees the texts an EXCEPINFO holds and zeroes it.
void clearExcepInfo(EXCEPINFO* info);

// ---- error information (per thread) ----

struct IErrorInfo : IUnknown {
    static constexpr IID iid = guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

  protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = guid("{22F03340-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the calling thread's error information (null clears it).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the thread's error information to the caller and clears it; S_FALSE when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

// The thread's error information as plain texts, taken (and so cleared) in one call.
struct ErrorReport {
    bool present = false;
    GUID guid;
    std::string source;
    std::string description;
};
ErrorReport takeErrorReport();

// ---- connection points ----

struct IConnectionPointContainer;
struct IEnumConnections;
struct IConnectionPoint;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    DWORD dwCookie = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

  protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetConnectionInterface(IID* riid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

  protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnections : IUnknown {
    static constexpr IID iid = guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;

  protected:
    ~IEnumConnections() = default;
};

// ---- creation ----

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;

// Initialisation is counted per thread: S_OK for the first, S_FALSE while an earlier one has not
// been undone; nothing else is set up.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// Finds the class's entry in the registration folder, loads its library (kept loaded) and asks
// its DllGetClassObject. REGDB_E_CLASSNOTREG when no entry names the class; CO_E_DLLNOTFOUND or
// CO_E_ERRORINDLL when the library cannot be loaded or lacks the export.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
// Program id or versioned program id to class id; CO_E_CLASSSTRING when no entry has it.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// The running-object table: one active object per class id.
inline constexpr DWORD ACTIVEOBJECT_STRONG = 0;
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, void* reserved);
// MK_E_UNAVAILABLE when no object is registered for the class.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

// The signatures of a server library's exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// Absolute path of the loaded module (program or shared library) that holds `address`; empty
// when it cannot be found.
std::string modulePath(const void* address);

// Seams through which tests make the mutexes of server objects fail (KernelMutex, server.h):
// the next `count` lock requests, or releases, in the process fail.
namespace faults {
void failLockRequests(int count);
void failLockReleases(int count);
// For lock implementations: true when the calling request (or release) is to fail.
bool takeLockRequestFault();
bool takeLockReleaseFault();
}  // namespace faults

// ---- client-side dispatch by name ----

// Looks the member up with GetIDsOfNames and calls Invoke; args in natural order. A failing
// member's code is returned as the member returned it (not DISP_E_EXCEPTION), and its error
// information stays with the thread.
HRESULT invokeByName(IDispatch* object, std::string_view name, WORD flags,
                     std::span<const VARIANT> args, VARIANT* result);
// The same with the arguments listed in place (shallow copies: the caller keeps ownership).
inline HRESULT invokeByName(IDispatch* object, std::string_view name, WORD flags,
                            std::initializer_list<VARIANT> args, VARIANT* result) {
    return invokeByName(object, name, flags, std::span<const VARIANT>(args.begin(), args.size()),
                        result);
}
HRESULT getProperty(IDispatch* object, std::string_view name, VARIANT* result);
HRESULT putProperty(IDispatch* object, std::string_view name, const VARIANT& value);

// Reference counting and QueryInterface for a plain object implementing `Primary` and `Others`:
// it answers IUnknown, IDispatch when Primary derives from it, and each interface's own iid; the
// last Release deletes it. Objects whose counting follows other rules write their own.
template <class Primary, class... Others>
class ComObject : public Primary, public Others... {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IUnknown::iid || riid == Primary::iid ||
            (std::is_base_of_v<IDispatch, Primary> && riid == IDispatch::iid))
            *object = static_cast<Primary*>(this);
        else
            (void)((riid == Others::iid ? (*object = static_cast<Others*>(this), true) : false) ||
                   ...);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG n = --references_;
        if (n == 0) delete this;
        return n;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    std::atomic<ULONG> references_{1};
};

// Smart pointer for an interface: releases its reference on destruction.
template <class I>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over one reference the caller holds.
    static ComPtr adopt(I* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Out-parameter slot: releases what is held first.
    I** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    template <class J>
    HRESULT as(ComPtr<J>& other) const {
        return p_ ? p_->QueryInterface(J::iid, other.putVoid()) : E_POINTER;
    }

  private:
    I* p_ = nullptr;
};

}  // namespace platform::com

#include "platform/com/typelib.h"
