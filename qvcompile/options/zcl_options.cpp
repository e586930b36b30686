/*
 * Implements the options object: scalar helpers work on atomics without the lock, texts are copied
 * under the object's lock, and groups and lists are embedded and handed out by pointer. Assigning
 * a group copies it property by property through its interface, while assigning a list appends to
 * the embedded one. Selecting a bundle makes one of the presets built by the constructor current
 * and applies it to this object. Clone makes a fresh object with the same arrays choice; copyInto
 * then replays the state through getters and setters and selects the bundle last.
 */
#include "qvcompile/options/zcl_options.h"

namespace qvcompile {

namespace {

// Each pair holds the text for a failed lock request, then the one for a failed release. kL1
// serves get_OutDirOpt, get_OptionsFileOpt and get_IsBundleValid; each later pair belongs to one
// text accessor.
constexpr LockMessages kL1 = kGenericLockMessages;
constexpr LockMessages kL2{"Local lock request failed in put_OutDirOpt",
                           "Local lock release failed"};
constexpr LockMessages kL3{"Local lock request failed in put_OptionsFileOpt",
                           "Local lock release failed in put_OptionsFileOpt"};
constexpr LockMessages kL4{"Local lock request failed in get_CompilerStringOpt",
                           "Local lock release failed"};
constexpr LockMessages kL5{"Local lock request failed in put_CompilerStringOpt",
                           "Local lock release failed in put_CompilerStringOpt"};
constexpr LockMessages kL6{"Local lock request failed in get_OutFileOpt",
                           "Local lock release failed in get_OutFileOpt"};
constexpr LockMessages kL7{"Local lock request failed in put_OutFileOpt",
                           "Local lock release failed in put_OutFileOpt"};
constexpr LockMessages kL8{"Local lock request failed get_LibPathOpt",
                           "Local lock release failed get_LibPathOpt"};
constexpr LockMessages kL9{"Local lock request failed put_LibPathOpt",
                           "Local lock release failed put_LibPathOpt"};

// Copies one property of a group: read from the given object, stored in the embedded one.
template <class Interface, class Value>
HResult copyProperty(Interface& from, Interface& to, HResult (Interface::*get)(Value*),
                     HResult (Interface::*put)(Value)) {
    // Value is deduced from both member pointers, so a getter and setter of different types do not
    // compile together. A failed read returns before the store and leaves the target property as
    // it was.
    Value value{};
    HResult hr = (from.*get)(&value);
    if (failed(hr)) return hr;
    return (to.*put)(value);
}

// Runs the copies in order; the first failure ends them and is returned.
template <class... Copies>
HResult firstFailure(Copies&&... copies) {
    // The fold over && runs left to right and stops at the first failure. Properties copied before
    // that stay copied; nothing is rolled back. Success codes other than kS_OK are returned as
    // kS_OK.
    HResult hr = kS_OK;
    (void)((hr = copies(), !failed(hr)) && ...);
    return failed(hr) ? hr : kS_OK;
}

}  // namespace

ZCLOptions::ZCLOptions(ValuesArrays arrays) : arrays_(arrays) {
    // A group whose array cannot be made keeps no values, and so no defaults.
    auto made = [arrays](CZCLContainedObject& group, std::int32_t count) {
        // The comparison comes first, so no array is even attempted unless arrays is Made.
        return arrays == ValuesArrays::Made && group.initialise(count);
    };
    if (made(annotation_, ZCLAnnotation::kValueCount))
        annotation_.storeDefaults({zclAnnotationAll, kVariantFalse, kVariantFalse});
    // In entry order: Expression 4, Page 80, Statement 2.
    if (made(format_, ZCLFormatOut::kValueCount)) format_.storeDefaults({4, 80, 2});
    // All optimisations on, the no-optimisation switch off, the singles off.
    if (made(optimization_, ZCLOptimization::kValueCount))
        optimization_.storeDefaults({kVariantFalse, kVariantTrue, 0, 0, 0, 0, 0, 0});
    if (made(warnings_, ZCLCompilerWarning::kValueCount)) {
        for (std::int32_t i = 0; i < ZCLCompilerWarning::kValueCount; ++i)
            warnings_.storeDefault(i, ZCLCompilerWarning::kWarnings[i].newOptionsState);
    }
    if (made(codeGen_, ZCLCodeGen::kValueCount))
        codeGen_.storeDefaults({kVariantTrue, Tnone, Tnone});
    // Every preset is built up front at the index equal to its bundle number, which lets
    // put_Bundle find it by plain indexing.
    for (std::int32_t bundle = 0; bundle < kBundleCount; ++bundle)
        presets_[bundle] = makeBundlePreset(bundle, arrays);
}

HResult ZCLOptions::getBool(const std::atomic<std::int32_t>& stored, VariantBool* out) {
    // A null out gives kE_POINTER here and in the number and text getters, whereas the sub-object
    // getters answer kE_INVALIDARG.
    if (!out) return kE_POINTER;
    *out = static_cast<VariantBool>(stored.load());
    return kS_OK;
}

HResult ZCLOptions::putBool(std::atomic<std::int32_t>& stored, VariantBool value) {
    // The value is kept as given, not normalised to true or false, so a client reads back exactly
    // what it stored.
    stored.store(value);
    return kS_OK;
}

HResult ZCLOptions::getNumber(const std::atomic<std::int32_t>& stored, std::int32_t* out) {
    if (!out) return kE_POINTER;
    *out = stored.load();
    return kS_OK;
}

HResult ZCLOptions::putNumber(std::atomic<std::int32_t>& stored, std::int32_t value) {
    stored.store(value);
    return kS_OK;
}

HResult ZCLOptions::getText(const Text& stored, Text* out, const LockMessages& messages) {
    if (!out) return kE_POINTER;
    // A text cannot be read atomically, so the copy is made under the lock that putText holds
    // while replacing it. The null check above needs no lock and comes first.
    return guarded(lock_, kSource, messages, [&] {
        *out = stored;
        return kS_OK;
    });
}

HResult ZCLOptions::putText(Text& stored, std::u16string_view value, const LockMessages& messages) {
    return guarded(lock_, kSource, messages, [&] {
        // The new text is complete before the old one is replaced, so value may even be a view
        // into stored.
        stored = Text(value);
        return kS_OK;
    });
}

HResult ZCLOptions::get_OutDirOpt(Text* out) {
    return getText(outDir_, out, kL1);
}
HResult ZCLOptions::put_OutDirOpt(std::u16string_view value) {
    return putText(outDir_, value, kL2);
}
HResult ZCLOptions::get_OptionsFileOpt(Text* out) {
    return getText(optionsFile_, out, kL1);
}
HResult ZCLOptions::put_OptionsFileOpt(std::u16string_view value) {
    return putText(optionsFile_, value, kL3);
}
HResult ZCLOptions::get_CompilerStringOpt(Text* out) {
    return getText(compilerString_, out, kL4);
}
HResult ZCLOptions::put_CompilerStringOpt(std::u16string_view value) {
    return putText(compilerString_, value, kL5);
}
HResult ZCLOptions::get_OutFileOpt(Text* out) {
    return getText(outFile_, out, kL6);
}
HResult ZCLOptions::put_OutFileOpt(std::u16string_view value) {
    return putText(outFile_, value, kL7);
}
HResult ZCLOptions::get_LibPathOpt(Text* out) {
    return getText(libPath_, out, kL8);
}
HResult ZCLOptions::put_LibPathOpt(std::u16string_view value) {
    return putText(libPath_, value, kL9);
}

namespace {

template <class Interface, class Embedded>
HResult handOut(Embedded& embedded, Interface** out) {
    // No lock is needed: the embedded object's address stays the same for the whole life of the
    // options object. The caller gets a borrowed pointer that must not outlive it.
    if (!out) return kE_INVALIDARG;
    *out = &embedded;
    return kS_OK;
}

}  // namespace

HResult ZCLOptions::get_Annotation(IZCLAnnotation** out) {
    return handOut(annotation_, out);
}
HResult ZCLOptions::get_FormatOut(IZCLFormatOut** out) {
    return handOut(format_, out);
}
HResult ZCLOptions::get_EnumPath(IZCLEnumPath** out) {
    return handOut(includePath_, out);
}
HResult ZCLOptions::get_Optimization(IZCLOptimization** out) {
    return handOut(optimization_, out);
}
HResult ZCLOptions::get_CodeGen(IZCLCodeGen** out) {
    return handOut(codeGen_, out);
}
HResult ZCLOptions::get_FunctionWrapper(IZCLFunctionWrapper** out) {
    return handOut(wrapper_, out);
}
HResult ZCLOptions::get_CompilerWarning(IZCLCompilerWarning** out) {
    return handOut(warnings_, out);
}
HResult ZCLOptions::get_InputFiles(IZCLInputFiles** out) {
    return handOut(inputFiles_, out);
}
HResult ZCLOptions::get_Zlb_Path(IZCLZlb_Path** out) {
    return handOut(zlbPath_, out);
}

HResult ZCLOptions::put_Annotation(IZCLAnnotation* value) {
    if (!value) return kE_INVALIDARG;
    // The setters are called through the interface because copyProperty needs the source and the
    // target to have the same type.
    IZCLAnnotation& own = annotation_;
    using I = IZCLAnnotation;
    return firstFailure(
        [&] { return copyProperty(*value, own, &I::get_AnnotationType, &I::put_AnnotationType); },
        [&] { return copyProperty(*value, own, &I::get_LineOn, &I::put_LineOn); },
        [&] { return copyProperty(*value, own, &I::get_DebugLineOn, &I::put_DebugLineOn); });
}

HResult ZCLOptions::put_FormatOut(IZCLFormatOut* value) {
    if (!value) return kE_INVALIDARG;
    IZCLFormatOut& own = format_;
    using I = IZCLFormatOut;
    return firstFailure(
        [&] { return copyProperty(*value, own, &I::get_Expression, &I::put_Expression); },
        [&] { return copyProperty(*value, own, &I::get_Page, &I::put_Page); },
        [&] { return copyProperty(*value, own, &I::get_Statement, &I::put_Statement); });
}

HResult ZCLOptions::put_Optimization(IZCLOptimization* value) {
    if (!value) return kE_INVALIDARG;
    // For a source with OptimAll true and FoldScalar false, put_OptimAll first turns all six
    // singles on, and the later FoldScalar copy turns that one off again. Copied in the other
    // order, FoldScalar would end up true.
    IZCLOptimization& own = optimization_;
    using I = IZCLOptimization;
    // The two group switches first, so that the singles copied after them win.
    return firstFailure(
        [&] { return copyProperty(*value, own, &I::get_OptimAll, &I::put_OptimAll); },
        [&] { return copyProperty(*value, own, &I::get_OptimNone, &I::put_OptimNone); },
        [&] { return copyProperty(*value, own, &I::get_FoldScalar, &I::put_FoldScalar); },
        [&] { return copyProperty(*value, own, &I::get_FoldNonScalar, &I::put_FoldNonScalar); },
        [&] { return copyProperty(*value, own, &I::get_ArrayIndex, &I::put_ArrayIndex); },
        [&] { return copyProperty(*value, own, &I::get_OptimIntLoop, &I::put_OptimIntLoop); },
        [&] { return copyProperty(*value, own, &I::get_OptimCond, &I::put_OptimCond); },
        [&] { return copyProperty(*value, own, &I::get_Speculate, &I::put_Speculate); });
}

HResult ZCLOptions::put_CodeGen(IZCLCodeGen* value) {
    if (!value) return kE_INVALIDARG;
    IZCLCodeGen& own = codeGen_;
    using I = IZCLCodeGen;
    return firstFailure(
        [&] { return copyProperty(*value, own, &I::get_CodeGenOpt, &I::put_CodeGenOpt); },
        [&] { return copyProperty(*value, own, &I::get_Compile, &I::put_Compile); },
        [&] { return copyProperty(*value, own, &I::get_Link, &I::put_Link); });
}

HResult ZCLOptions::put_FunctionWrapper(IZCLFunctionWrapper* value) {
    if (!value) return kE_INVALIDARG;
    // The kind, flag and text are required: the first one that fails ends the copy and is
    // returned, with the parts already stored left in place.
    std::int32_t kind = FWnone;
    HResult hr = value->get_Type(&kind);
    if (failed(hr)) return hr;
    if (failed(hr = wrapper_.put_Type(kind))) return hr;
    // The source's flag as read, whatever the kind just stored made of it.
    VariantBool lib = kVariantFalse;
    if (failed(hr = value->get_LibBool(&lib))) return hr;
    // The interface has no setter for the flag, so it goes straight into the embedded class. This
    // has to follow put_Type, or the kind could override the flag just copied.
    wrapper_.storeLibBool(lib);
    Text libText;
    if (failed(hr = value->get_LibString(&libText))) return hr;
    if (failed(hr = wrapper_.put_LibString(libText))) return hr;
    IZCLComponentInfo* info = nullptr;
    // Missing component info is no error: the embedded wrapper then keeps its own, and the result
    // of storing it is not reported either.
    if (!failed(value->get_ComponentInfo(&info)) && info) wrapper_.put_ComponentInfo(info);
    return kS_OK;
}

HResult ZCLOptions::put_CompilerWarning(IZCLCompilerWarning* value) {
    if (!value) return kE_INVALIDARG;
    // A failure partway leaves the target mixed, since the first warning member has by then
    // already written every entry.
    return warnings_.copyFrom(*value);
}

HResult ZCLOptions::put_EnumPath(IZCLEnumPath* value) {
    if (!value) return kE_INVALIDARG;
    return includePath_.appendFrom(*value);
}

HResult ZCLOptions::put_InputFiles(IZCLInputFiles* value) {
    if (!value) return kE_INVALIDARG;
    return inputFiles_.appendFrom(*value);
}

HResult ZCLOptions::put_Zlb_Path(IZCLZlb_Path* value) {
    if (!value) return kE_INVALIDARG;
    return zlbPath_.appendFrom(*value);
}

HResult ZCLOptions::get_Bundle(IZCLBundle** ppBundle) {
    if (!ppBundle) return kE_INVALIDARG;
    *ppBundle = current_.load();
    return kS_OK;
}

HResult ZCLOptions::put_Bundle(std::int32_t value) {
    // The value indexes presets_ directly, so this check is what keeps a client's number inside
    // the array. A rejected value leaves the current preset and all options unchanged.
    if (value < 0 || value >= kBundleCount) {
        reportError(kSource, kNoBundleMessage);
        return kE_FAIL;
    }
    CZCLBundlePreset* preset = presets_[value].get();
    // The preset becomes current before it is applied and is not switched back, so after a failing
    // Apply the new bundle still counts as the current one.
    current_.store(preset);
    HResult hr = preset->Apply(this);
    return failed(hr) ? hr : kS_OK;
}

HResult ZCLOptions::get_IsBundleValid(VariantBool* pValid) {
    if (!pValid) return kE_INVALIDARG;
    // The preset runs with lock_ held, so the texts cannot change while it examines them, though
    // values kept in atomics still can. Calls it makes back into this object happen on a thread
    // that already holds the lock.
    return guarded(lock_, kSource, kL1, [&] { return current_.load()->IsValid(pValid, this); });
}

// Results of the single steps are dropped, so one part that cannot be copied does not stop the
// rest.
void ZCLOptions::copyInto(ZCLOptions& fresh) {
    // A text that cannot be read is copied as an empty one; a group that cannot be copied keeps
    // the defaults of the new object.
    auto copyText = [&](HResult (ZCLOptions::*get)(Text*),
                        HResult (ZCLOptions::*put)(std::u16string_view)) {
        Text text;
        if (failed((this->*get)(&text))) text.clear();
        (fresh.*put)(text);
    };
    auto copyFlag = [&](HResult (ZCLOptions::*get)(VariantBool*),
                        HResult (ZCLOptions::*put)(VariantBool)) {
        // Preset so that a failing getter still passes on a defined value; copyNumber starts from
        // 0 for the same reason.
        VariantBool flag = kVariantFalse;
        (this->*get)(&flag);
        (fresh.*put)(flag);
    };
    auto copyNumber = [&](HResult (ZCLOptions::*get)(std::int32_t*),
                          HResult (ZCLOptions::*put)(std::int32_t)) {
        std::int32_t number = 0;
        (this->*get)(&number);
        (fresh.*put)(number);
    };
    using O = ZCLOptions;
    // The embedded groups are passed to the setters clients use, so a property added to a group's
    // setter is carried into clones as well.
    fresh.put_Annotation(&annotation_);
    copyFlag(&O::get_ExcelFunctions, &O::put_ExcelFunctions);
    copyFlag(&O::get_COnlyOpt, &O::put_COnlyOpt);
    copyText(&O::get_OutDirOpt, &O::put_OutDirOpt);
    copyText(&O::get_OptionsFileOpt, &O::put_OptionsFileOpt);
    copyFlag(&O::get_DebugOpt, &O::put_DebugOpt);
    fresh.put_FormatOut(&format_);
    copyFlag(&O::get_HelperOpt, &O::put_HelperOpt);
    copyFlag(&O::get_EntryOpt, &O::put_EntryOpt);
    copyText(&O::get_CompilerStringOpt, &O::put_CompilerStringOpt);
    copyText(&O::get_OutFileOpt, &O::put_OutFileOpt);
    fresh.put_Optimization(&optimization_);
    // The setter appends, but the lists of a new object are empty, so the result is the same items
    // in the same order. Calling copyInto on an object already filled would add to its lists.
    fresh.put_EnumPath(&includePath_);
    fresh.put_Zlb_Path(&zlbPath_);
    fresh.put_InputFiles(&inputFiles_);
    copyNumber(&O::get_TargetLangOpt, &O::put_TargetLangOpt);
    fresh.put_CodeGen(&codeGen_);
    fresh.put_CompilerWarning(&warnings_);
    fresh.put_FunctionWrapper(&wrapper_);
    copyFlag(&O::get_LineOpt, &O::put_LineOpt);
    copyFlag(&O::get_TranslateOpt, &O::put_TranslateOpt);
    copyNumber(&O::get_InputHFunOpt, &O::put_InputHFunOpt);
    copyFlag(&O::get_VerboseOpt, &O::put_VerboseOpt);
    copyNumber(&O::get_OutputHFunOpt, &O::put_OutputHFunOpt);
    copyText(&O::get_LibPathOpt, &O::put_LibPathOpt);

    // A selected bundle is selected again in the copy, by the value its preset reports, and so
    // applied to the copy's values: what the client changed after the selection gives way to
    // the bundle's settings, and its library files are added once more. An undefined value
    // leaves the copy on its stand-by preset. The stand-by preset of an object that never had a
    // selection is not a selection, whatever value it is labelled with.
    if (!bundleSelected()) return;
    std::int32_t bundle = 0;
    // The result is not looked at: a number put_Bundle rejects, or a preset that fails to apply,
    // still lets Clone succeed.
    if (!failed(current_.load()->get_BundleOption(&bundle))) fresh.put_Bundle(bundle);
}

HResult ZCLOptions::Clone(std::unique_ptr<ZCLOptions>* ppOptions) {
    if (!ppOptions) return kE_INVALIDARG;
    // The copy has to share the arrays choice. Groups without arrays fail every read, so a copy
    // that had arrays would keep its defaults where the source has no values at all.
    auto fresh = std::make_unique<ZCLOptions>(arrays_);
    copyInto(*fresh);
    *ppOptions = std::move(fresh);
    // The caller's pointer is replaced only once the copy is complete, so an exception thrown
    // while copying leaves it untouched.
    return kS_OK;
}

}  // namespace qvcompile
