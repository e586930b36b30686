/*
 * Keeps the chosen wrapper kind, the library flag derived from it, a library text and an embedded
 * set of three component texts. Constructors set the defaults through one helper that carries on
 * when the lock fails, whereas later text access goes through guarded() with the object's own
 * lock. Kind and flag are atomics, so their getters read them without the lock. The component
 * object has a lock of its own, so work on its texts does not hold the wrapper's lock.
 */
#include "qvcompile/options/zcl_wrapper.h"

namespace qvcompile {

namespace {

// Defaults are set under the object's lock; a lock failure is reported and construction goes on.
template <class Work>
void constructUnderLock(ObjectLock& lock, std::string_view source, const LockMessages& messages,
                        Work&& work) {
    // The result is remembered because work runs either way, and a lock that was not obtained must
    // not be released.
    const bool held = lock.request();
    if (!held) reportError(source, messages.request);
    work();
    if (held && !lock.release()) reportError(source, messages.release);
}

}  // namespace

ZCLComponentInfo::ZCLComponentInfo() {
    constructUnderLock(
        lock_, kSource,
        {"Request for lock failed in the default constructor of CZCLComponentInfo",
         "Release of local lock failed in the default constructor of CZCLComponentInfo"},
        [this] {
            component_.clear();
            class_.clear();
            version_.clear();
        });
}

HResult ZCLComponentInfo::getText(const Text& stored, Text* out) {
    // A null target is turned away before the lock is requested, so this failure does not depend
    // on the lock.
    if (!out) return kE_INVALIDARG;
    return guarded(lock_, kSource, kGenericLockMessages, [&] {
        *out = stored;
        return kS_OK;
    });
}

HResult ZCLComponentInfo::putText(Text& stored, std::u16string_view value) {
    return guarded(lock_, kSource, kGenericLockMessages, [&] {
        stored = Text(value);
        return kS_OK;
    });
}

ZCLFunctionWrapper::ZCLFunctionWrapper() {
    constructUnderLock(
        lock_, kSource,
        {"Request for lock failed in the default constructor of CZCLFunctionWrapper",
         "Release of local lock failed in the default constructor of CZCLFunctionWrapper"},
        [this] {
            kind_.store(FWnone);
            libFlag_.store(kVariantFalse);
            libText_.clear();
        });
}

HResult ZCLFunctionWrapper::get_Type(std::int32_t* pFunWrap) {
    if (!pFunWrap) return kE_INVALIDARG;
    *pFunWrap = kind_.load();
    return kS_OK;
}

HResult ZCLFunctionWrapper::put_Type(std::int32_t value) {
    return guarded(lock_, kSource, kGenericLockMessages, [&] {
        kind_.store(value);
        // put_Type(FWlib) makes the flag kVariantTrue, and a later put_Type(FWnone) makes it
        // kVariantFalse but leaves libText_ alone. A flag stored through storeLibBool is
        // overwritten here too, so a copier has to set the kind first.
        libFlag_.store(value == FWlib ? kVariantTrue : kVariantFalse);
        return kS_OK;
    });
}

HResult ZCLFunctionWrapper::get_LibBool(VariantBool* pbLibBool) {
    if (!pbLibBool) return kE_INVALIDARG;
    *pbLibBool = static_cast<VariantBool>(libFlag_.load());
    return kS_OK;
}

HResult ZCLFunctionWrapper::get_LibString(Text* psLibString) {
    if (!psLibString) return kE_INVALIDARG;
    return guarded(lock_, kSource, kGenericLockMessages, [&] {
        *psLibString = libText_;
        return kS_OK;
    });
}

HResult ZCLFunctionWrapper::put_LibString(std::u16string_view value) {
    return guarded(lock_, kSource, kGenericLockMessages, [&] {
        libText_ = Text(value);
        return kS_OK;
    });
}

HResult ZCLFunctionWrapper::get_ComponentInfo(IZCLComponentInfo** ppCompInfo) {
    if (!ppCompInfo) return kE_INVALIDARG;
    *ppCompInfo = &info_;
    // The pointer is valid only while this wrapper lives, and writes through it change the
    // wrapper's own data.
    return kS_OK;
}

HResult ZCLFunctionWrapper::put_ComponentInfo(IZCLComponentInfo* info) {
    if (!info) return kE_INVALIDARG;
    using Getter = HResult (IZCLComponentInfo::*)(Text*);
    using Setter = HResult (IZCLComponentInfo::*)(std::u16string_view);
    static constexpr std::pair<Getter, Setter> kTexts[] = {
        {&IZCLComponentInfo::get_Component, &IZCLComponentInfo::put_Component},
        {&IZCLComponentInfo::get_Class, &IZCLComponentInfo::put_Class},
        {&IZCLComponentInfo::get_Version, &IZCLComponentInfo::put_Version},
    };
    IZCLComponentInfo& own = info_;
    for (const auto& [get, put] : kTexts) {
        // Each text passes through a local, so reading the source is finished before the own
        // setter asks for its lock. If the second getter fails, the component text is already
        // replaced while class and version keep their old values.
        Text text;
        HResult hr = (info->*get)(&text);
        if (failed(hr)) return hr;
        hr = (own.*put)(text);
        if (failed(hr)) return hr;
    }
    return kS_OK;
}

}  // namespace qvcompile
