// Variants: initialisation, clearing, copying and the conversions dispatch needs.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/com/com.h"
#include "platform/com/detail.h"

namespace platform::com {

namespace {

// Manages the life cycle of a VARIANT and converts one from type to type. VariantClear and
// VariantCopy decide ownership: texts and objects held directly are owned, while anything marked
// VT_BYREF is only borrowed. VariantChangeType builds on both: it takes an owned copy of the
// source, resolves references and objects itself, and leaves plain values to convertPlain. That
// helper passes most numeric and text conversions through a double, so the target type alone
// decides rounding and range. The destination is replaced only after the whole conversion has
// succeeded.
bool isObject(VARTYPE vt) {
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// Rounds half to even, as automation conversions to integers do.
bool toInteger(double d, double low, double high, LONG& out) {
    if (std::isnan(d)) return false;
    // Rounding comes before the range check, so with a high of 32767 the value 32767.4 passes as
    // 32767, while 32767.5 becomes 32768 and is refused. In the default rounding mode 2.5 gives 2
    // and 3.5 gives 4.
    double r = std::nearbyint(d);
    if (r < low || r > high) return false;
    out = static_cast<LONG>(r);
    return true;
}

HRESULT parseNumber(BSTR text, double& out) {
    std::string s = utf8FromBstr(text);
    std::size_t a = s.find_first_not_of(" \t");
    std::size_t b = s.find_last_not_of(" \t");
    // Empty or all-blank text is a type mismatch, not zero; leaving here also keeps npos out of
    // the substr arithmetic.
    if (a == std::string::npos) return DISP_E_TYPEMISMATCH;
    s = s.substr(a, b - a + 1);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    // The whole trimmed text must be consumed, so "12x" is a mismatch. "1e999" sets ERANGE and
    // reports overflow, whereas a spelled-out "inf" leaves errno at 0 and reports a mismatch.
    if (end != s.c_str() + s.size() || std::isinf(d) || std::isnan(d))
        return errno == ERANGE ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    out = d;
    return S_OK;
}

std::string numberText(double d) {
    char buffer[32];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. The longest result,
    // sign and exponent included, fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.15g", d);
    return buffer;
}

// The numeric value of a plain (non-object, non-text) variant.
bool numericValue(const VARIANT& v, double& out) {
    switch (v.vt) {
        case VT_EMPTY:
            out = 0;
            return true;
        case VT_I2:
            out = v.iVal;
            return true;
        case VT_I4:
            out = v.lVal;
            return true;
        case VT_UI4:
            out = v.ulVal;
            return true;
        case VT_R8:
            out = v.dblVal;
            return true;
        case VT_BOOL:
            // True is stored as -1, so it converts to -1 as a signed integer and overflows as
            // VT_UI4.
            out = v.boolVal;
            return true;
        default:
            return false;
    }
}

// Converts a plain value; out is initialised by the caller.
HRESULT convertPlain(VARIANT& out, const VARIANT& in, USHORT flags, VARTYPE vt) {
    // Only the payload of out is written here; the caller sets out.vt after success. Null, empty
    // and error targets are settled first because none of them has a numeric route.
    if (in.vt == VT_NULL) return vt == VT_NULL ? S_OK : DISP_E_TYPEMISMATCH;
    if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (vt == VT_EMPTY) return in.vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
    if (in.vt == VT_ERROR || vt == VT_ERROR)
        return in.vt == vt ? (out.scode = in.scode, S_OK) : DISP_E_TYPEMISMATCH;
    double d = 0;
    if (in.vt == VT_BSTR) {
        if (vt == VT_BSTR) {
            out.bstrVal = SysAllocStringLen(in.bstrVal, SysStringLen(in.bstrVal));
            return out.bstrVal || !in.bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        // Only the two words are special. Other text goes on to parseNumber, so "2" becomes true
        // and "yes" is a type mismatch.
        if (vt == VT_BOOL) {
            std::string s = utf8FromBstr(in.bstrVal);
            if (runtime::equalsIgnoringCase(s, "true")) return out.boolVal = VARIANT_TRUE, S_OK;
            if (runtime::equalsIgnoringCase(s, "false")) return out.boolVal = VARIANT_FALSE, S_OK;
        }
        if (HRESULT hr = parseNumber(in.bstrVal, d); FAILED(hr)) return hr;
    } else if (!numericValue(in, d)) {
        return DISP_E_BADVARTYPE;
    }
    LONG l = 0;
    switch (vt) {
        case VT_I2:
            if (!toInteger(d, -32768.0, 32767.0, l)) return DISP_E_OVERFLOW;
            out.iVal = static_cast<SHORT>(l);
            return S_OK;
        case VT_I4:
            if (!toInteger(d, -2147483648.0, 2147483647.0, l)) return DISP_E_OVERFLOW;
            out.lVal = l;
            return S_OK;
        // Range-checked here because toInteger delivers a signed LONG, which cannot hold values
        // above 2147483647.
        case VT_UI4: {
            if (std::isnan(d)) return DISP_E_OVERFLOW;
            double r = std::nearbyint(d);
            if (r < 0 || r > 4294967295.0) return DISP_E_OVERFLOW;
            out.ulVal = static_cast<ULONG>(r);
            return S_OK;
        }
        case VT_R8:
            out.dblVal = d;
            return S_OK;
        case VT_BOOL:
            out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_BSTR: {
            std::string text;
            // A boolean is worded from its own field; the flag chooses between "True"/"False" and
            // "-1"/"0".
            if (in.vt == VT_BOOL)
                text = (flags & VARIANT_ALPHABOOL) ? (in.boolVal ? "True" : "False")
                                                   : (in.boolVal ? "-1" : "0");
            else
                text = numberText(d);
            out.bstrVal = bstrFromUtf8(text);
            return out.bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        default:
            return DISP_E_BADVARTYPE;
    }
}

}  // namespace

// Overwrites without releasing anything, so it suits fresh storage or a variant whose contents
// have been handed on; an owning one needs VariantClear.
void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->dblVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        else if (isObject(v->vt) && v->punkVal)
            v->punkVal->Release();
    }
    // Resetting to empty makes a second clear harmless.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // The duplicate is completed before dest is touched, so running out of memory leaves dest as
    // it was. A by-reference source is copied as it stands and still points at the same storage.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt == VT_BSTR && src->bstrVal) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if (isObject(src->vt) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    // Read through a reference first.
    VARIANT in;
    // Working on an owned copy lets dest and src be the same variant.
    VariantInit(&in);
    if (src->vt & VT_BYREF) {
        VARTYPE base = src->vt & VT_TYPEMASK;
        if (!src->byref) return E_INVALIDARG;
        // A borrowed view of the referenced value: VariantCopy below takes the owned duplicate, so
        // view itself must not be cleared.
        VARIANT view;
        VariantInit(&view);
        view.vt = base;
        switch (base) {
            case VT_I2:
                view.iVal = *src->piVal;
                break;
            case VT_I4:
                view.lVal = *src->plVal;
                break;
            case VT_R8:
                view.dblVal = *src->pdblVal;
                break;
            case VT_BOOL:
                view.boolVal = *src->pboolVal;
                break;
            case VT_BSTR:
                view.bstrVal = *src->pbstrVal;
                break;
            case VT_DISPATCH:
                view.pdispVal = *src->ppdispVal;
                break;
            case VT_UNKNOWN:
                view.punkVal = *src->ppunkVal;
                break;
            case VT_VARIANT:
                view = *src->pvarVal;
                break;
            default:
                return DISP_E_BADVARTYPE;
        }
        if (HRESULT hr = VariantCopy(&in, &view); FAILED(hr)) return hr;
    } else if (HRESULT hr = VariantCopy(&in, src); FAILED(hr)) {
        return hr;
    }

    VARIANT out;
    VariantInit(&out);
    HRESULT hr = S_OK;
    if (in.vt == vt) {
        out = in;
        // Ownership moves to out; without this reset, clearing in below would free the text or
        // object that out now holds.
        VariantInit(&in);
    } else if (isObject(in.vt) && isObject(vt)) {
        // A null object converts to a null object. Otherwise QueryInterface supplies a new
        // reference for out, and the one in in is released below.
        if (!in.punkVal)
            hr = S_OK, out.punkVal = nullptr;
        else
            hr = in.punkVal->QueryInterface(vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid,
                                            reinterpret_cast<void**>(&out.punkVal));
    } else if (in.vt == VT_DISPATCH) {
        // An object stands for its default value.
        if (flags & VARIANT_NOVALUEPROP || !in.pdispVal) {
            hr = DISP_E_TYPEMISMATCH;
        } else {
            VARIANT value;
            VariantInit(&value);
            DISPPARAMS none;
            hr = in.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                                     nullptr, nullptr);
            if (SUCCEEDED(hr)) {
                // A default value that is itself a dispatch object is refused, so the recursion
                // does not follow a chain of objects.
                hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH
                                             : VariantChangeType(&out, &value, flags, vt);
                if (SUCCEEDED(hr)) vt = out.vt;
            }
            VariantClear(&value);
        }
    } else if (isObject(in.vt) || isObject(vt)) {
        // Left over here are a VT_UNKNOWN source with a plain target, which has no default value
        // to read, and a plain source with an object target.
        hr = DISP_E_TYPEMISMATCH;
    } else {
        hr = convertPlain(out, in, flags, vt);
    }
    VariantClear(&in);
    // On failure dest still holds its old value.
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    // The type is set last, so until success out reads as empty and clearing it frees nothing.
    out.vt = vt;
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

void clearExcepInfo(EXCEPINFO* info) {
    // Frees the three texts and then resets the whole record, so no freed pointer remains in it
    // and it can be filled again.
    if (!info) return;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
}

}  // namespace platform::com
