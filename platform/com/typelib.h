// Type libraries as static metadata tables, the type-description objects over them and the
// standard dispatch (DispGetIDsOfNames, DispInvoke) that reads them. Included by com.h.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform::com {

enum class MemberKind : WORD {
    method = DISPATCH_METHOD,
    propget = DISPATCH_PROPERTYGET,
    propput = DISPATCH_PROPERTYPUT,
    propputref = DISPATCH_PROPERTYPUTREF,
};

inline constexpr std::size_t kMaxDispParams = 6;

struct ParamDesc {
    VARTYPE vt = VT_EMPTY;       // VT_I4, VT_BOOL, VT_BSTR, VT_R8, VT_VARIANT, VT_DISPATCH...
    bool out = false;            // passed by reference (VT_BYREF | vt)
    const IID* iid = nullptr;    // the interface an object parameter must answer
    const char* name = nullptr;  // optional
};

// One row of an interface's member table.
struct DispMember {
    const char* name = nullptr;
    DISPID id = 0;
    MemberKind kind = MemberKind::method;
    const char* help = nullptr;
    VARTYPE retval = VT_EMPTY;  // type of the [out, retval] parameter, VT_EMPTY when none
    const IID* retvalIid = nullptr;
    const char* retvalName = nullptr;                // its name in the type library
    std::array<ParamDesc, kMaxDispParams> params{};  // not counting the return value
    UINT paramCount = 0;
    // Calls the member on the interface pointer `self`; args hold the parameters in natural
    // order, already converted to their declared types; result receives the return value.
    HRESULT (*call)(void* self, VARIANT* args, VARIANT* result) = nullptr;
};

enum TypeFlags : unsigned {
    kDual = 0x1,
    kOleAutomation = 0x2,
    kHidden = 0x4,
    kDispatchOnly = 0x8,  // a dispinterface: no vtable members beyond IDispatch
    kCreatable = 0x10,
    kNonCreatable = 0x20,
};

struct InterfaceDesc {
    const char* name = nullptr;
    IID iid{};
    unsigned flags = 0;
    const char* help = nullptr;
    std::span<const DispMember> members;
};

struct EnumConstant {
    const char* name = nullptr;
    LONG value = 0;
};

struct EnumDesc {
    const char* name = nullptr;
    GUID guid{};
    const char* help = nullptr;
    std::span<const EnumConstant> constants;
};

struct CoclassDesc {
    const char* name = nullptr;
    CLSID clsid{};
    unsigned flags = 0;
    const char* help = nullptr;
    const InterfaceDesc* defaultInterface = nullptr;
    const InterfaceDesc* defaultSource = nullptr;
};

// One type description of a library: exactly one of the three is set.
struct TypeEntry {
    const InterfaceDesc* iface = nullptr;
    const CoclassDesc* coclass = nullptr;
    const EnumDesc* enumeration = nullptr;

    constexpr TypeEntry(const InterfaceDesc& d) : iface(&d) {}
    constexpr TypeEntry(const CoclassDesc& d) : coclass(&d) {}
    constexpr TypeEntry(const EnumDesc& d) : enumeration(&d) {}
    const char* name() const;
    GUID guid() const;
    const char* help() const;
};

struct TypeLibDesc {
    const char* name = nullptr;
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    const char* help = nullptr;
    std::span<const TypeEntry> types;
};

// ---- type-description objects ----

struct ITypeInfo : IUnknown {
    static constexpr IID iid = guid("{00020401-0000-0000-C000-000000000046}");
    virtual HRESULT GetGuid(GUID* guid) = 0;
    // Name and help string of a member, or of the type itself for MEMBERID -1.
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* help) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
    // The metadata the description stands for.
    virtual const TypeEntry* describe() = 0;

  protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    static constexpr IID iid = guid("{00020402-0000-0000-C000-000000000046}");
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    // Index -1: the library's own name and help string.
    virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* help) = 0;
    virtual const TypeLibDesc* describe() = 0;

  protected:
    ~ITypeLib() = default;
};

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
// Calls the member of `instance` (the interface pointer the description describes). A failing
// member gives DISP_E_EXCEPTION with its code in exception->scode and the thread's error
// information copied into it (the thread keeps its error information).
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError);

// A library's type library, as a resource of the module it is linked into. One static object per
// type library; its lifetime is the module's.
class EmbeddedTypeLib {
  public:
    explicit EmbeddedTypeLib(const TypeLibDesc& desc);
    ~EmbeddedTypeLib();
    EmbeddedTypeLib(const EmbeddedTypeLib&) = delete;
    EmbeddedTypeLib& operator=(const EmbeddedTypeLib&) = delete;

  private:
    const TypeLibDesc& desc_;
};

enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };
inline constexpr int SYS_WIN32 = 1;

// Loads the type library embedded in the module at `path` (loading the module when needed);
// with REGKIND_REGISTER it is also registered. TYPE_E_CANTLOADLIBRARY when the module holds none.
HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib);
// Writes the library's registration entry (help folder unused).
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir);
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, int syskind);
// TYPE_E_LIBNOTREGISTERED when no entry registers the library with that version.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

// ---- building member tables from member pointers ----

namespace detail {

template <class F>
struct MemberFn;
template <class I, class... A>
struct MemberFn<HRESULT (I::*)(A...)> {
    using Iface = I;
    using Args = std::tuple<A...>;
    static constexpr std::size_t count = sizeof...(A);
};

template <class T>
inline constexpr bool isObjectPtr =
    std::is_pointer_v<T>&& std::is_class_v<std::remove_pointer_t<T>>&&
        std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

// The automation type of a value parameter.
template <class T>
constexpr ParamDesc valueParam() {
    if constexpr (std::is_same_v<T, LONG>)
        return {VT_I4};
    else if constexpr (std::is_same_v<T, ULONG>)
        return {VT_UI4};
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return {VT_BOOL};
    else if constexpr (std::is_same_v<T, double>)
        return {VT_R8};
    else if constexpr (std::is_same_v<T, BSTR>)
        return {VT_BSTR};
    else if constexpr (std::is_same_v<T, VARIANT>)
        return {VT_VARIANT};
    else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) == sizeof(LONG), "automation enums are 32 bits wide");
        return {VT_I4};
    } else if constexpr (isObjectPtr<T>) {
        using I = std::remove_pointer_t<T>;
        if constexpr (std::is_base_of_v<IDispatch, I>)
            return {VT_DISPATCH, false, &I::iid};
        else
            return {VT_UNKNOWN, false, &I::iid};
    } else {
        static_assert(sizeof(T) == 0, "no automation type for this parameter");
    }
}

template <class T>
constexpr ParamDesc param() {
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !isObjectPtr<T>) {
        ParamDesc d = valueParam<std::remove_pointer_t<T>>();
        d.out = true;
        return d;
    } else {
        return valueParam<T>();
    }
}

template <class T>
T argFrom(VARIANT& v) {
    if constexpr (std::is_same_v<T, LONG>)
        return v.lVal;
    else if constexpr (std::is_same_v<T, ULONG>)
        return v.ulVal;
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return v.boolVal;
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
    else if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return v;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(v.lVal);
    // Objects arrive already queried for their interface; out-parameters as the caller's slot.
    else
        return static_cast<T>(v.byref);
}

template <class U>
void storeResult(VARIANT* r, U& value) {
    if constexpr (std::is_same_v<U, LONG> || std::is_enum_v<U>)
        r->vt = VT_I4, r->lVal = static_cast<LONG>(value);
    else if constexpr (std::is_same_v<U, ULONG>)
        r->vt = VT_UI4, r->ulVal = value;
    else if constexpr (std::is_same_v<U, VARIANT_BOOL>)
        r->vt = VT_BOOL, r->boolVal = value;
    else if constexpr (std::is_same_v<U, double>)
        r->vt = VT_R8, r->dblVal = value;
    else if constexpr (std::is_same_v<U, BSTR>)
        r->vt = VT_BSTR, r->bstrVal = std::exchange(value, nullptr);
    else if constexpr (std::is_same_v<U, VARIANT>)
        *r = value, value.vt = VT_EMPTY;
    else if constexpr (isObjectPtr<U>) {
        using I = std::remove_pointer_t<U>;
        if constexpr (std::is_base_of_v<IDispatch, I>)
            r->vt = VT_DISPATCH;
        else
            r->vt = VT_UNKNOWN;
        r->byref = static_cast<void*>(std::exchange(value, nullptr));
    } else {
        static_assert(sizeof(U) == 0, "no automation type for this return value");
    }
}

template <class U>
U emptyValue() {
    if constexpr (std::is_same_v<U, VARIANT>) {
        VARIANT v;
        VariantInit(&v);
        return v;
    } else {
        return U{};
    }
}

template <auto M, bool Retval>
HRESULT callMember(void* self, VARIANT* args, VARIANT* result) {
    using F = MemberFn<decltype(M)>;
    using I = typename F::Iface;
    I* object = static_cast<I*>(self);
    constexpr std::size_t inputs = F::count - (Retval ? 1 : 0);
    return [&]<std::size_t... Is>(std::index_sequence<Is...>)->HRESULT {
        if constexpr (Retval) {
            using U = std::remove_pointer_t<std::tuple_element_t<F::count - 1, typename F::Args>>;
            U out = emptyValue<U>();
            HRESULT hr = (object->*M)(
                argFrom<std::tuple_element_t<Is, typename F::Args>>(args[Is])..., &out);
            VARIANT scratch;
            VARIANT* target = result ? result : &scratch;
            VariantInit(target);
            storeResult(target, out);
            if (FAILED(hr) || !result) VariantClear(target);
            return hr;
        } else {
            (void)args;
            (void)result;
            return (object->*M)(argFrom<std::tuple_element_t<Is, typename F::Args>>(args[Is])...);
        }
    }
    (std::make_index_sequence<inputs>{});
}

template <auto M, bool Retval>
constexpr DispMember makeMember(const char* name, DISPID id, MemberKind kind, const char* help,
                                std::initializer_list<const char*> names) {
    using F = MemberFn<decltype(M)>;
    DispMember m;
    m.name = name;
    m.id = id;
    m.kind = kind;
    m.help = help;
    m.call = &callMember<M, Retval>;
    [&]<std::size_t... Is>(std::index_sequence<Is...>) {
        ((m.params[Is] = param<std::tuple_element_t<Is, typename F::Args>>()), ...);
    }
    (std::make_index_sequence<F::count>{});
    static_assert(F::count <= kMaxDispParams);
    m.paramCount = static_cast<UINT>(F::count);
    // The names go with the parameters in order, the return value's last.
    std::size_t i = 0;
    for (const char* n : names)
        if (i < m.paramCount) m.params[i++].name = n;
    if constexpr (Retval) {
        static_assert(F::count > 0, "a return value needs an out-pointer parameter");
        m.paramCount -= 1;
        m.retval = m.params[m.paramCount].vt;
        m.retvalIid = m.params[m.paramCount].iid;
        m.retvalName = m.params[m.paramCount].name;
        m.params[m.paramCount] = {};
    }
    return m;
}

}  // namespace detail

// A property getter: its last parameter is the out-pointer that becomes the return value.
template <auto M>
constexpr DispMember propget(const char* name, DISPID id, const char* help,
                             std::initializer_list<const char*> paramNames = {}) {
    return detail::makeMember<M, true>(name, id, MemberKind::propget, help, paramNames);
}
template <auto M>
constexpr DispMember propput(const char* name, DISPID id, const char* help,
                             std::initializer_list<const char*> paramNames = {}) {
    return detail::makeMember<M, false>(name, id, MemberKind::propput, help, paramNames);
}
template <auto M>
constexpr DispMember propputref(const char* name, DISPID id, const char* help,
                                std::initializer_list<const char*> paramNames = {}) {
    return detail::makeMember<M, false>(name, id, MemberKind::propputref, help, paramNames);
}
// A method; with `retval` its last pointer parameter becomes the return value.
template <auto M>
constexpr DispMember method(const char* name, DISPID id, const char* help,
                            std::initializer_list<const char*> paramNames = {}) {
    return detail::makeMember<M, false>(name, id, MemberKind::method, help, paramNames);
}
template <auto M>
constexpr DispMember methodRetval(const char* name, DISPID id, const char* help,
                                  std::initializer_list<const char*> paramNames = {}) {
    return detail::makeMember<M, true>(name, id, MemberKind::method, help, paramNames);
}

// A member of a pure dispatch interface (an event interface a client's sink implements): no
// vtable slot, only its name, id and parameter types.
constexpr DispMember dispMethod(const char* name, DISPID id, const char* help,
                                std::initializer_list<ParamDesc> params) {
    DispMember m;
    m.name = name;
    m.id = id;
    m.kind = MemberKind::method;
    m.help = help;
    for (const ParamDesc& p : params)
        if (m.paramCount < kMaxDispParams) m.params[m.paramCount++] = p;
    return m;
}

}  // namespace platform::com
