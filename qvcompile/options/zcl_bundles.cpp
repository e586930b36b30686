/*
 * Drives the ready-made bundles from constant tables instead of one class per bundle. A row of
 * kRecipes names a row to apply first, the steps to write and the conditions to test. Applying
 * goes through applyRecipe, which recurses into the starting row, and applyStep, which turns a
 * step into calls on IZCLOptions. Checking goes through test, which reads a setting back, and
 * compare, which judges it against the table.
 */
#include "qvcompile/options/zcl_bundles.h"

#include <span>
#include <string_view>

namespace qvcompile {

CZCLBundlePreset::CZCLBundlePreset(std::int32_t value, ValuesArrays arrays) {
    if (arrays == ValuesArrays::Made && initialise(1)) values_.put(0, value);
}

HResult CZCLBundlePreset::IsValid(VariantBool*, IZCLOptions*) {
    return kE_FAIL;
}

HResult CZCLBundlePreset::Apply(IZCLOptions*) {
    return kS_OK;
}

namespace {

// What one step of a preset writes, or one condition of its check reads.
enum class Setting { Translate, Helper, Excel, Entry, TargetLang, WrapperType, Link, Compile, Zlb };

struct Item {
    Setting setting;
    std::int32_t value = kVariantTrue;  // the switches are always set to, and checked for, true
    std::u16string_view file = {};
};

using Items = std::span<const Item>;

constexpr Item lang(std::int32_t value) {
    return {Setting::TargetLang, value};
}
constexpr Item wrapper(std::int32_t kind) {
    return {Setting::WrapperType, kind};
}
constexpr Item link(std::int32_t target) {
    return {Setting::Link, target};
}
constexpr Item compile(std::int32_t target) {
    return {Setting::Compile, target};
}
constexpr Item zlb(std::u16string_view file) {
    return {Setting::Zlb, 0, file};
}
constexpr Item kTranslate{Setting::Translate};
constexpr Item kHelper{Setting::Helper};
constexpr Item kExcel{Setting::Excel};
constexpr Item kEntry{Setting::Entry};

// Steps of apply, per bundle value; kCppMain is the C++ main-program step that only ZglCpp
// starts from.
constexpr std::int32_t kCppMain = kBundleCount;
constexpr std::int32_t kNoStart = -1;

constexpr Item kApplyS[] = {kTranslate,         kHelper,    lang(zclC),
                            wrapper(FWhalvern), link(Tzex), zlb(u"libzcrzx.zlb")};
constexpr Item kApplyX[] = {kTranslate, lang(zclC), wrapper(FWzex), link(TzexLibrary),
                            zlb(u"libzcrzx.zlb")};
constexpr Item kApplyM[] = {kTranslate,      kHelper,    lang(zclC),
                            wrapper(FWmain), link(Texe), zlb(u"libzfuncs.zlb")};
constexpr Item kApplyPCode[] = {kTranslate, lang(zclPCode)};
constexpr Item kApplyCCom[] = {kTranslate,     kHelper,    lang(zclC),
                               wrapper(FWcom), link(Tlib), zlb(u"libzfuncs.zlb")};
constexpr Item kApplyCExcel[] = {kExcel, kEntry, lang(zclC)};
constexpr Item kApplyCpp[] = {lang(zclCPP)};
constexpr Item kApplyCppExcel[] = {lang(zclCPP), kExcel, kEntry};
constexpr Item kApplyCppLib[] = {lang(zclCPP), compile(Tlib)};
constexpr Item kApplyExcel[] = {kExcel, kEntry};
// Names no language: C was set by the M steps, reached through Zgl. The wrapper and link target
// here replace the main-program ones set on the way.
constexpr Item kApplyCZglCom[] = {kTranslate, kHelper, wrapper(FWcomqg), link(Tlib)};
constexpr Item kApplyCZglExcel[] = {lang(zclC)};
constexpr Item kApplyCZglSharedLib[] = {kTranslate,       kHelper,    lang(zclC),
                                        wrapper(FWlibqg), link(Tlib), zlb(u"libzfuncs.zlb")};
constexpr Item kApplyCSharedLib[] = {kTranslate,     kHelper,    lang(zclC),
                                     wrapper(FWlib), link(Tlib), zlb(u"libzfuncs.zlb")};
// Used by Zgl after the M steps and by ZglCpp after the C++ main-program step, so the language and
// the Texe link target stay as that start set them.
constexpr Item kApplyZgl[] = {wrapper(FWmainqg), zlb(u"libqvzglm.zlb")};
constexpr Item kApplyCppMain[] = {kTranslate,      kHelper,    lang(zclCPP),
                                  wrapper(FWmain), link(Texe), zlb(u"libqvzglm.zlb")};

// Conditions of the check, in test order. CExcel and CppExcel first run their inherited
// conditions as a stage of their own.
constexpr Item kCheckS[] = {lang(zclC), kTranslate, kHelper, wrapper(FWhalvern), link(Tzex)};
constexpr Item kCheckX[] = {lang(zclC), kTranslate, wrapper(FWzex), link(TzexLibrary)};
constexpr Item kCheckM[] = {lang(zclC), kTranslate, kHelper, wrapper(FWmain), link(Texe)};
constexpr Item kCheckCCom[] = {kTranslate, kHelper, lang(zclC), wrapper(FWcom), link(Tlib)};
// The language and wrapper conditions are in the first stage too. Testing them again matters when
// a read fails there: the first stage drops the failure, this one returns it.
constexpr Item kCheckCExcel[] = {kExcel, kEntry, lang(zclC), wrapper(FWcom)};
constexpr Item kCheckCppCom[] = {lang(zclCPP), kTranslate,     kHelper,
                                 lang(zclCPP), wrapper(FWcom), link(Tlib)};
constexpr Item kCheckExcel[] = {kExcel, kEntry};
constexpr Item kCheckCppLib[] = {lang(zclCPP),   kTranslate, kHelper,
                                 wrapper(FWlib), link(Tlib), compile(Tlib)};
constexpr Item kCheckCppZglCom[] = {lang(zclCPP), kTranslate, kHelper, wrapper(FWcomqg),
                                    link(Tlib)};
constexpr Item kCheckCppZglExcel[] = {lang(zclCPP), kTranslate, kHelper, wrapper(FWcomqg),
                                      link(Tlib),   kExcel,     kEntry};
constexpr Item kCheckCZglCom[] = {lang(zclC), kTranslate, kHelper, wrapper(FWcomqg), link(Tlib)};
constexpr Item kCheckCZglSharedLib[] = {lang(zclC), kTranslate, kHelper, wrapper(FWlibqg),
                                        link(Tlib)};
constexpr Item kCheckCSharedLib[] = {lang(zclC), kTranslate, kHelper, wrapper(FWlib), link(Tlib)};
constexpr Item kCheckZgl[] = {lang(zclC), kTranslate, kHelper, wrapper(FWmainqg), link(Texe)};
constexpr Item kCheckZglCpp[] = {lang(zclCPP), kTranslate, kHelper, wrapper(FWmainqg), link(Texe)};

enum class CheckKind {
    Conditions,    // the common steps over firstStage (if any) and conditions
    AlwaysValid,   // None: nothing to test
    BothAtTheEnd,  // PCode: reads both options, then writes the result once
};

// startsFrom is a row number or kNoStart and affects applying alone. A check does not follow it,
// so a bundle built on another has to list the inherited conditions itself, in firstStage or in
// conditions.
struct Recipe {
    std::int32_t startsFrom;
    Items apply;
    CheckKind check;
    Items firstStage;
    Items conditions;
};

// Indexed directly by bundle value, so the rows must stay in the order of the zclBundle constants.
// The extra last row is a shared start and no bundle: makeBundlePreset refuses its number. The
// startsFrom links must not form a circle, or applyRecipe would recurse without end.
constexpr Recipe kRecipes[kBundleCount + 1] = {
    /* None */ {kNoStart, {}, CheckKind::AlwaysValid, {}, {}},
    /* S */ {kNoStart, kApplyS, CheckKind::Conditions, {}, kCheckS},
    /* X */ {kNoStart, kApplyX, CheckKind::Conditions, {}, kCheckX},
    /* M */ {kNoStart, kApplyM, CheckKind::Conditions, {}, kCheckM},
    /* PCode */ {kNoStart, kApplyPCode, CheckKind::BothAtTheEnd, {}, {}},
    /* CCom */ {kNoStart, kApplyCCom, CheckKind::Conditions, {}, kCheckCCom},
    /* CExcel */ {zclBundleCCom, kApplyCExcel, CheckKind::Conditions, kCheckCCom, kCheckCExcel},
    /* CppCom */ {zclBundleCCom, kApplyCpp, CheckKind::Conditions, {}, kCheckCppCom},
    /* CppExcel */
    {zclBundleCCom, kApplyCppExcel, CheckKind::Conditions, kCheckCppCom, kCheckExcel},
    /* CppLib */ {zclBundleCSharedLib, kApplyCppLib, CheckKind::Conditions, {}, kCheckCppLib},
    /* CppZglCom */ {zclBundleCZglCom, kApplyCpp, CheckKind::Conditions, {}, kCheckCppZglCom},
    /* CppZglExcel */
    {zclBundleCppZglCom, kApplyExcel, CheckKind::Conditions, {}, kCheckCppZglExcel},
    /* CZglCom */ {zclBundleZgl, kApplyCZglCom, CheckKind::Conditions, {}, kCheckCZglCom},
    /* CZglExcel */ {zclBundleCZglCom, kApplyCZglExcel, CheckKind::Conditions, {}, kCheckCZglCom},
    /* CZglSharedLib */
    {kNoStart, kApplyCZglSharedLib, CheckKind::Conditions, {}, kCheckCZglSharedLib},
    /* CSharedLib */ {kNoStart, kApplyCSharedLib, CheckKind::Conditions, {}, kCheckCSharedLib},
    /* Zgl */ {zclBundleM, kApplyZgl, CheckKind::Conditions, {}, kCheckZgl},
    /* ZglCpp */ {kCppMain, kApplyZgl, CheckKind::Conditions, {}, kCheckZglCpp},
    /* C++ main-program step */ {kNoStart, kApplyCppMain, CheckKind::Conditions, {}, {}},
};

using BoolGetter = HResult (IZCLOptions::*)(VariantBool*);
using BoolSetter = HResult (IZCLOptions::*)(VariantBool);

struct Switch {
    BoolGetter get;
    BoolSetter put;
};

// EntryOpt is the default case, so a setting that is no switch would silently act on it. applyStep
// sorts the others out first; test relies on the check tables holding no Zlb condition.
Switch switchOf(Setting setting) {
    switch (setting) {
        case Setting::Translate:
            return {&IZCLOptions::get_TranslateOpt, &IZCLOptions::put_TranslateOpt};
        case Setting::Helper:
            return {&IZCLOptions::get_HelperOpt, &IZCLOptions::put_HelperOpt};
        case Setting::Excel:
            return {&IZCLOptions::get_ExcelFunctions, &IZCLOptions::put_ExcelFunctions};
        default:
            return {&IZCLOptions::get_EntryOpt, &IZCLOptions::put_EntryOpt};
    }
}

// Return codes of the put_ calls are dropped, so a refused setting does not keep later steps from
// running. Wrapper type and targets sit in sub-objects: the step fetches one, changes it and hands
// it back, or does nothing if it cannot be had.
void applyStep(IZCLOptions& options, const Item& step) {
    switch (step.setting) {
        case Setting::TargetLang:
            options.put_TargetLangOpt(step.value);
            return;
        case Setting::WrapperType: {
            IZCLFunctionWrapper* wrapper = nullptr;
            if (failed(options.get_FunctionWrapper(&wrapper)) || !wrapper) return;
            wrapper->put_Type(step.value);
            options.put_FunctionWrapper(wrapper);
            return;
        }
        case Setting::Link:
        case Setting::Compile: {
            IZCLCodeGen* codeGen = nullptr;
            if (failed(options.get_CodeGen(&codeGen)) || !codeGen) return;
            if (step.setting == Setting::Link)
                codeGen->put_Link(step.value);
            else
                codeGen->put_Compile(step.value);
            options.put_CodeGen(codeGen);
            return;
        }
        case Setting::Zlb: {
            IZCLZlb_Path* files = nullptr;
            if (failed(options.get_Zlb_Path(&files)) || !files) return;
            // Libraries of earlier rows are not cleared first: Zgl adds libzfuncs.zlb in the M
            // steps and then libqvzglm.zlb.
            files->Add(step.file);
            return;
        }
        default:
            (options.*switchOf(step.setting).put)(kVariantTrue);
            return;
    }
}

// The starting row runs first so that this row's later writes win. For CppZglExcel the chain is M,
// Zgl, CZglCom, CppZglCom, CppZglExcel: the wrapper goes from FWmain over FWmainqg to FWcomqg, the
// link target from Texe to Tlib and the language from zclC to zclCPP, as kCheckCppZglExcel
// expects.
void applyRecipe(IZCLOptions& options, std::int32_t bundle) {
    const Recipe& recipe = kRecipes[bundle];
    if (recipe.startsFrom != kNoStart) applyRecipe(options, recipe.startsFrom);
    for (const Item& step : recipe.apply) applyStep(options, step);
}

enum class Outcome { Holds, DoesNotHold, ReadFailed };
struct Reading {
    Outcome outcome;
    HResult hr = kS_OK;
};

// A failed read is judged before the value, which the getter may not have written. Switches arrive
// widened from 16 bits and must equal kVariantTrue exactly: a stored 1 is not -1 and so does not
// hold.
Reading compare(HResult hr, std::int32_t actual, std::int32_t expected) {
    if (failed(hr)) return {Outcome::ReadFailed, hr};
    return {actual == expected ? Outcome::Holds : Outcome::DoesNotHold};
}

Reading test(IZCLOptions& options, const Item& condition) {
    switch (condition.setting) {
        case Setting::TargetLang: {
            std::int32_t language = 0;
            HResult hr = options.get_TargetLangOpt(&language);
            return compare(hr, language, condition.value);
        }
        case Setting::WrapperType: {
            IZCLFunctionWrapper* wrapper = nullptr;
            // An options object that yields no wrapper passes the condition, while a failing
            // get_Type on a wrapper it did yield becomes ReadFailed. The code generator below is
            // treated the same way.
            if (failed(options.get_FunctionWrapper(&wrapper)) || !wrapper) return {Outcome::Holds};
            std::int32_t kind = 0;
            HResult hr = wrapper->get_Type(&kind);
            return compare(hr, kind, condition.value);
        }
        case Setting::Link:
        case Setting::Compile: {
            IZCLCodeGen* codeGen = nullptr;
            if (failed(options.get_CodeGen(&codeGen)) || !codeGen) return {Outcome::Holds};
            std::int32_t target = 0;
            HResult hr = condition.setting == Setting::Link ? codeGen->get_Link(&target)
                                                            : codeGen->get_Compile(&target);
            return compare(hr, target, condition.value);
        }
        default: {
            VariantBool flag = 0;
            HResult hr = (options.*switchOf(condition.setting).get)(&flag);
            return compare(hr, flag, condition.value);
        }
    }
}

// One derived class serves every bundle value: the recipe it was made with decides what it does.
class ZCLBundle final : public CZCLBundlePreset {
  public:
    ZCLBundle(std::int32_t bundle, ValuesArrays arrays)
        : CZCLBundlePreset(bundle, arrays), recipe_(bundle) {}

    // Answers kS_OK even for a null options object or refused settings; calling IsValid afterwards
    // tells whether the tested settings took hold.
    HResult Apply(IZCLOptions* options) override {
        if (options) applyRecipe(*options, recipe_);
        return kS_OK;
    }

    // In the staged check *result starts as true and can only be lowered, so a false from the
    // first stage survives the second. For CExcel with a link target other than Tlib, kCheckCCom
    // fails at its last condition; kCheckCExcel may hold throughout, yet the answer is false.
    HResult IsValid(VariantBool* result, IZCLOptions* options) override {
        if (!result || !options) return kE_INVALIDARG;
        const Recipe& recipe = kRecipes[recipe_];
        switch (recipe.check) {
            case CheckKind::AlwaysValid:
                *result = kVariantTrue;
                return kS_OK;
            case CheckKind::BothAtTheEnd:
                return checkPCode(result, *options);
            case CheckKind::Conditions:
                break;
        }
        *result = kVariantTrue;
        // The inherited stage ends at its first failing condition or read, without returning.
        for (const Item& condition : recipe.firstStage) {
            Reading reading = test(*options, condition);
            if (reading.outcome == Outcome::ReadFailed) break;
            if (reading.outcome == Outcome::DoesNotHold) {
                *result = kVariantFalse;
                break;
            }
        }
        // A failed read here returns the getter's code after *result has been written, so a caller
        // has to look at the code first. Once a condition does not hold, later settings are not
        // read and their failures go unnoticed.
        for (const Item& condition : recipe.conditions) {
            Reading reading = test(*options, condition);
            if (reading.outcome == Outcome::ReadFailed) return reading.hr;
            if (reading.outcome == Outcome::DoesNotHold) {
                *result = kVariantFalse;
                return kS_OK;
            }
        }
        return kS_OK;
    }

  private:
    // Unlike the condition loop, this reads the language even when translation is off, so a
    // failing get_TargetLangOpt is still returned. On either failure *result stays untouched.
    static HResult checkPCode(VariantBool* result, IZCLOptions& options) {
        VariantBool translate = 0;
        std::int32_t language = 0;
        HResult hr = options.get_TranslateOpt(&translate);
        if (failed(hr)) return hr;
        hr = options.get_TargetLangOpt(&language);
        if (failed(hr)) return hr;
        *result = translate == kVariantTrue && language == zclPCode ? kVariantTrue : kVariantFalse;
        return kS_OK;
    }

    std::int32_t recipe_;
};

}  // namespace

// The range test keeps recipe_ a usable index into kRecipes, which is not tested again: 0 to 17
// give a preset, -1 and 18 give nullptr. The caller owns the preset.
std::unique_ptr<CZCLBundlePreset> makeBundlePreset(std::int32_t bundle, ValuesArrays arrays) {
    if (bundle < 0 || bundle >= kBundleCount) return nullptr;
    return std::make_unique<ZCLBundle>(bundle, arrays);
}

}  // namespace qvcompile
