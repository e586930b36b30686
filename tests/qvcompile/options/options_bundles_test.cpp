/*
 * Applies the preset for each bundle number to a new options object, compares the resulting
 * settings with a table, and then asks whether the preset still accepts the object. Application
 * goes through ZCLOptions::put_Bundle, and checks go through get_IsBundleValid or, by way of
 * presetCheck, straight to a preset from makeBundlePreset. The remaining tests start from an
 * applied bundle, change one setting and see whether the verdict follows. A subclass with
 * switchable failures covers reads that fail and a wrapper that is missing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "options_reading.h"
#include "qvcompile/options/zcl_bundles.h"

namespace qvcompile {
namespace {

// Checks compare with exactly these two values; a stored 1 is neither of them.
constexpr VariantBool T = kVariantTrue;
constexpr VariantBool F = kVariantFalse;

// Runs the check of one preset on an object that may have been set up by another bundle. The
// verdict starts as 5, neither T nor F, so a check that returns kS_OK without writing one shows up
// in the caller's comparison. The bundle must lie in 0 to kBundleCount - 1, because
// makeBundlePreset returns null outside that range and the result is dereferenced here.
VariantBool presetCheck(std::int32_t bundle, ZCLOptions& options) {
    VariantBool valid = 5;
    EXPECT_EQ(makeBundlePreset(bundle)->IsValid(&valid, &options), kS_OK) << bundle;
    return valid;
}

TEST(QvBundlePresets, EachPresetWritesItsSettingsAndThenAcceptsThem) {
    const Text funcs = u"libzfuncs.zlb";
    const Text zglm = u"libqvzglm.zlb";
    const Text crzx = u"libzcrzx.zlb";
    // A new options object: nothing translated, C, no wrapper, no targets, no library files.
    const BundleSettings fresh{F, F, zclC, F, F, FWnone, F, Tnone, Tnone, {}};
    // Pairs a bundle with the complete state expected after applying it to a new object, so a
    // setting the preset should have left alone is compared too.
    struct Case {
        std::int32_t bundle;
        BundleSettings after;
    };
    const Case cases[] = {
        {zclBundleNone, fresh},
        {zclBundleS, {T, T, zclC, F, F, FWhalvern, F, Tnone, Tzex, {crzx}}},
        {zclBundleX, {T, F, zclC, F, F, FWzex, F, Tnone, TzexLibrary, {crzx}}},
        {zclBundleM, {T, T, zclC, F, F, FWmain, F, Tnone, Texe, {funcs}}},
        {zclBundlePCode, {T, F, zclPCode, F, F, FWnone, F, Tnone, Tnone, {}}},
        {zclBundleCCom, {T, T, zclC, F, F, FWcom, F, Tnone, Tlib, {funcs}}},
        {zclBundleCExcel, {T, T, zclC, T, T, FWcom, F, Tnone, Tlib, {funcs}}},
        {zclBundleCppCom, {T, T, zclCPP, F, F, FWcom, F, Tnone, Tlib, {funcs}}},
        {zclBundleCppExcel, {T, T, zclCPP, T, T, FWcom, F, Tnone, Tlib, {funcs}}},
        {zclBundleCppLib, {T, T, zclCPP, F, F, FWlib, T, Tlib, Tlib, {funcs}}},
        {zclBundleCppZglCom, {T, T, zclCPP, F, F, FWcomqg, F, Tnone, Tlib, {funcs, zglm}}},
        {zclBundleCppZglExcel, {T, T, zclCPP, T, T, FWcomqg, F, Tnone, Tlib, {funcs, zglm}}},
        {zclBundleCZglCom, {T, T, zclC, F, F, FWcomqg, F, Tnone, Tlib, {funcs, zglm}}},
        {zclBundleCZglExcel, {T, T, zclC, F, F, FWcomqg, F, Tnone, Tlib, {funcs, zglm}}},
        {zclBundleCZglSharedLib, {T, T, zclC, F, F, FWlibqg, F, Tnone, Tlib, {funcs}}},
        {zclBundleCSharedLib, {T, T, zclC, F, F, FWlib, T, Tnone, Tlib, {funcs}}},
        {zclBundleZgl, {T, T, zclC, F, F, FWmainqg, F, Tnone, Texe, {funcs, zglm}}},
        {zclBundleZglCpp, {T, T, zclCPP, F, F, FWmainqg, F, Tnone, Texe, {zglm, zglm}}},
    };
    // A bundle added without a row stops the test here instead of going untested.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kBundleCount));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        // Needs a new object for each row, since applying is cumulative and library files from an
        // earlier row would stay in the list.
        ZCLOptions options;
        EXPECT_EQ(options.put_Bundle(c.bundle), kS_OK);
        EXPECT_EQ(bundleSettings(options), c.after);
        VariantBool valid = 5;
        EXPECT_EQ(options.get_IsBundleValid(&valid), kS_OK);
        EXPECT_EQ(valid, kVariantTrue);
        IZCLBundle* current = nullptr;
        // This must stop the test on failure, as the pointer is dereferenced right below.
        ASSERT_EQ(options.get_Bundle(&current), kS_OK);
        // Starts at -1, which is no bundle number, so a label that was not written cannot match a
        // row.
        std::int32_t label = -1;
        EXPECT_EQ(current->get_BundleOption(&label), kS_OK);
        EXPECT_EQ(label, c.bundle);
    }
}

// The settings a check can read, each with a change that breaks it when the check tests it.
enum QvChecked : unsigned {
    // Each value is a single bit, so the settings of a check combine with | and a loop can visit
    // them by shifting from 1 up to 128.
    kQvTranslate = 1,
    kQvHelper = 2,
    kQvLanguage = 4,
    kQvExcel = 8,
    kQvEntry = 16,
    kQvWrapper = 32,
    kQvLink = 64,
    kQvCompile = 128,
};

// Moves one setting away from what the bundle wrote. Switches are inverted; numeric settings get 7
// or 42, which the callers rely on being different from the value any check expects. Exactly one
// setting may change per call, otherwise a rejection could not be traced to it.
void qvChangeSetting(ZCLOptions& options, unsigned setting) {
    // Takes the getter and setter as member pointers so that the four switches share one body. Any
    // stored value other than T turns into T.
    auto toggle = [&options](HResult (ZCLOptions::*get)(VariantBool*),
                             HResult (ZCLOptions::*put)(VariantBool)) {
        VariantBool flag = 0;
        (options.*get)(&flag);
        (options.*put)(flag == T ? F : T);
    };
    // Wrapper and code generation settings live in sub-objects owned by the options; writing
    // through these pointers changes the options themselves.
    IZCLFunctionWrapper* wrapper = nullptr;
    IZCLCodeGen* codeGen = nullptr;
    options.get_FunctionWrapper(&wrapper);
    options.get_CodeGen(&codeGen);
    switch (setting) {
        case kQvTranslate:
            toggle(&ZCLOptions::get_TranslateOpt, &ZCLOptions::put_TranslateOpt);
            break;
        case kQvHelper:
            toggle(&ZCLOptions::get_HelperOpt, &ZCLOptions::put_HelperOpt);
            break;
        case kQvLanguage:
            options.put_TargetLangOpt(7);
            break;
        case kQvExcel:
            toggle(&ZCLOptions::get_ExcelFunctions, &ZCLOptions::put_ExcelFunctions);
            break;
        case kQvEntry:
            toggle(&ZCLOptions::get_EntryOpt, &ZCLOptions::put_EntryOpt);
            break;
        case kQvWrapper:
            wrapper->put_Type(42);
            break;
        case kQvLink:
            codeGen->put_Link(42);
            break;
        case kQvCompile:
            codeGen->put_Compile(42);
            break;
    }
}

// Tries each bundle with each of the eight settings. As the bundle was just applied, its check
// would accept the object, so the single change is the sole possible cause of a rejection.
TEST(QvBundlePresets, EachCheckTestsExactlyItsOwnSettings) {
    // The five bits shared by most presets: 1 + 2 + 4 + 32 + 64 = 103. With the two Excel bits, 8
    // + 16, a mask becomes 127.
    constexpr unsigned core = kQvTranslate | kQvHelper | kQvLanguage | kQvWrapper | kQvLink;
    constexpr unsigned excel = kQvExcel | kQvEntry;
    // Indexed by bundle number, so the rows must stay in numeric order. X drops the helper bit,
    // 103 - 2 = 101; PCode tests 1 + 4 = 5; CppLib adds the compile target, 103 + 128 = 231.
    const unsigned tested[kBundleCount] = {
        /* None */ 0,
        /* S */ core,
        /* X */ core & ~kQvHelper,
        /* M */ core,
        /* PCode */ kQvTranslate | kQvLanguage,
        /* CCom */ core,
        /* CExcel */ core | excel,
        /* CppCom */ core,
        /* CppExcel */ core | excel,
        /* CppLib */ core | kQvCompile,
        /* CppZglCom */ core,
        /* CppZglExcel */ core | excel,
        /* CZglCom */ core,
        /* CZglExcel */ core,
        /* CZglSharedLib */ core,
        /* CSharedLib */ core,
        /* Zgl */ core,
        /* ZglCpp */ core,
    };
    for (std::int32_t bundle = 0; bundle < kBundleCount; ++bundle) {
        // Runs through 1, 2, 4 and so on to 128; the next shift gives 256 and ends the loop.
        for (unsigned setting = kQvTranslate; setting <= kQvCompile; setting <<= 1) {
            SCOPED_TRACE(testing::Message() << "bundle " << bundle << " setting " << setting);
            ZCLOptions options;
            ASSERT_EQ(options.put_Bundle(bundle), kS_OK);
            qvChangeSetting(options, setting);
            VariantBool valid = 5;
            EXPECT_EQ(options.get_IsBundleValid(&valid), kS_OK);
            // For PCode the mask is 5: changing the helper gives 5 & 2 = 0 and the object stays
            // valid, while changing the language gives 5 & 4 = 4 and it becomes invalid.
            EXPECT_EQ(valid, (tested[bundle] & setting) ? F : T);
        }
    }
}

// Writes chosen values instead of inverting, which also allows a translate value that is neither
// true nor false.
TEST(QvBundlePresets, ChecksNoticeTheSettingsTheyTestAndOnlyThose) {
    struct Case {
        const char* what;
        std::int32_t bundle;
        // Points into the interface, so the call reaches ZCLOptions by virtual dispatch, as it
        // would for a client that holds only an IZCLOptions.
        HResult (IZCLOptions::*put)(VariantBool);
        VariantBool value;
        VariantBool valid;
    };
    const Case cases[] = {
        {"CCom without helper", zclBundleCCom, &IZCLOptions::put_HelperOpt, F, F},
        {"X ignores helper", zclBundleX, &IZCLOptions::put_HelperOpt, F, T},
        {"PCode ignores helper", zclBundlePCode, &IZCLOptions::put_HelperOpt, F, T},
        {"CExcel without entry", zclBundleCExcel, &IZCLOptions::put_EntryOpt, F, F},
        {"CppZglExcel without Excel", zclBundleCppZglExcel, &IZCLOptions::put_ExcelFunctions, F, F},
        {"S ignores Excel", zclBundleS, &IZCLOptions::put_ExcelFunctions, T, T},
        {"translate stored as 1", zclBundleZgl, &IZCLOptions::put_TranslateOpt, 1, F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZCLOptions options;
        ASSERT_EQ(options.put_Bundle(c.bundle), kS_OK);
        (options.*c.put)(c.value);
        VariantBool valid = 5;
        EXPECT_EQ(options.get_IsBundleValid(&valid), kS_OK);
        EXPECT_EQ(valid, c.valid);
    }
}

// Every preset except None requires translate to equal kVariantTrue, which is -1, so a 1 is
// rejected although it is not zero. None tests no setting and accepts it.
TEST(QvBundlePresets, TranslateStoredAsOneMakesEveryPresetButNoneInvalid) {
    for (std::int32_t bundle = 0; bundle < kBundleCount; ++bundle) {
        SCOPED_TRACE(bundle);
        ZCLOptions options;
        ASSERT_EQ(options.put_Bundle(bundle), kS_OK);
        options.put_TranslateOpt(1);
        EXPECT_EQ(presetCheck(bundle, options), bundle == zclBundleNone ? T : F);
    }
}

TEST(QvBundlePresets, ApplyingIsCumulativeAndNeverRemovesLibraryFiles) {
    ZCLOptions options;
    options.put_Bundle(zclBundleS);
    options.put_Bundle(zclBundleS);
    // Each application adds its library again without looking for an existing entry, so two
    // applications leave two equal items.
    EXPECT_EQ(listItems(options.zlbPath()), (std::vector<Text>{u"libzcrzx.zlb", u"libzcrzx.zlb"}));

    // PCode touches only the translate switch and the language.
    ZCLOptions cppLib;
    cppLib.put_Bundle(zclBundleCppLib);
    // Taken before PCode is applied. CppLib has already turned translate on, so the language is
    // the one difference left to expect.
    BundleSettings expected = bundleSettings(cppLib);
    cppLib.put_Bundle(zclBundlePCode);
    expected.language = zclPCode;
    EXPECT_EQ(bundleSettings(cppLib), expected);
}

TEST(QvBundlePresets, CZglExcelWritesAndAcceptsWhatCZglComDoes) {
    ZCLOptions viaCom;
    ZCLOptions viaExcel;
    viaCom.put_Bundle(zclBundleCZglCom);
    viaExcel.put_Bundle(zclBundleCZglExcel);
    EXPECT_EQ(bundleSettings(viaCom), bundleSettings(viaExcel));
    // Compares the two checks on the state left by each bundle, not just on their own, so they
    // must agree on rejections as well as on acceptance.
    for (std::int32_t bundle = 0; bundle < kBundleCount; ++bundle) {
        SCOPED_TRACE(bundle);
        ZCLOptions options;
        options.put_Bundle(bundle);
        EXPECT_EQ(presetCheck(zclBundleCZglCom, options), presetCheck(zclBundleCZglExcel, options));
    }
}

// The label is plain stored data. A preset made for X and relabelled CCom still writes the FWzex
// wrapper, not FWcom, because the behaviour belongs to the object that makeBundlePreset chose.
TEST(QvBundlePresets, TheLabelNeverChangesWhatAPresetDoes) {
    std::unique_ptr<CZCLBundlePreset> preset = makeBundlePreset(zclBundleX);
    ASSERT_EQ(preset->put_BundleOption(zclBundleCCom), kS_OK);
    std::int32_t label = 0;
    EXPECT_EQ(preset->get_BundleOption(&label), kS_OK);
    EXPECT_EQ(label, zclBundleCCom);
    ZCLOptions options;
    EXPECT_EQ(preset->Apply(&options), kS_OK);
    EXPECT_EQ(bundleSettings(options).wrapperKind, FWzex);
    EXPECT_EQ(preset->get_BundleOption(nullptr), kE_INVALIDARG);
}

// The base class has no settings to test: its check fails with kE_FAIL and leaves the verdict at
// 5, while Apply succeeds. The loop then shows that each real preset, None included, refuses a
// null verdict pointer or null options before writing anything.
TEST(QvBundlePresets, BarePresetRefusesItsCheckAndBadArgumentsAreRefusedByAll) {
    CZCLBundlePreset bare;
    ZCLOptions options;
    VariantBool valid = 5;
    EXPECT_EQ(bare.IsValid(&valid, &options), kE_FAIL);
    EXPECT_EQ(valid, 5);
    EXPECT_EQ(bare.Apply(&options), kS_OK);
    for (std::int32_t bundle = 0; bundle < kBundleCount; ++bundle) {
        SCOPED_TRACE(bundle);
        std::unique_ptr<CZCLBundlePreset> preset = makeBundlePreset(bundle);
        valid = 5;
        EXPECT_EQ(preset->IsValid(nullptr, &options), kE_INVALIDARG);
        EXPECT_EQ(preset->IsValid(&valid, nullptr), kE_INVALIDARG);
        EXPECT_EQ(valid, 5);
    }
    // kBundleCount is the first number past the end, so this and -1 cover both sides of the range.
    EXPECT_EQ(makeBundlePreset(kBundleCount), nullptr);
    EXPECT_EQ(makeBundlePreset(-1), nullptr);
}

// An options object whose chosen reads fail, or whose wrapper cannot be reached.
class QvFaultyOptions final : public ZCLOptions {
  public:
    // All three flags start off, so the object behaves like ZCLOptions and a test can apply a
    // bundle before switching a failure on.
    bool failTranslate = false;
    bool failLanguage = false;
    bool noWrapper = false;
    HResult get_TranslateOpt(VariantBool* out) override {
        // The failing path returns without writing to out.
        return failTranslate ? kE_OUTOFMEMORY : ZCLOptions::get_TranslateOpt(out);
    }
    HResult get_TargetLangOpt(std::int32_t* out) override {
        return failLanguage ? kE_OUTOFMEMORY : ZCLOptions::get_TargetLangOpt(out);
    }
    HResult get_FunctionWrapper(IZCLFunctionWrapper** out) override {
        // Reports success with a null pointer, so a caller has to test the pointer as well as the
        // result.
        if (noWrapper) {
            *out = nullptr;
            return kS_OK;
        }
        return ZCLOptions::get_FunctionWrapper(out);
    }
};

// The bundle is applied while all reads still work; failures are switched on afterwards, so they
// affect the checks alone.
TEST(QvBundlePresets, FailingReadsEndTheCheckExceptInTheInheritedStage) {
    QvFaultyOptions options;
    options.put_Bundle(zclBundleCExcel);
    options.failLanguage = true;
    VariantBool valid = 5;
    // S reads the language first: its failure is the result, after true was written.
    EXPECT_EQ(makeBundlePreset(zclBundleS)->IsValid(&valid, &options), kE_OUTOFMEMORY);
    EXPECT_EQ(valid, T);
    // PCode writes nothing before both reads succeed.
    valid = 5;
    EXPECT_EQ(makeBundlePreset(zclBundlePCode)->IsValid(&valid, &options), kE_OUTOFMEMORY);
    EXPECT_EQ(valid, 5);

    // CExcel's inherited CCom stage ends at the failing translate read without a verdict; its
    // own conditions all hold.
    options.failLanguage = false;
    options.failTranslate = true;
    EXPECT_EQ(makeBundlePreset(zclBundleCExcel)->IsValid(&valid, &options), kS_OK);
    EXPECT_EQ(valid, T);
    // A failed inherited condition stays failed although the own ones hold.
    options.failTranslate = false;
    // CCom's stage rejects the missing helper and writes F. The Excel and entry conditions that
    // follow still hold, but they must not turn the verdict back to T.
    options.put_HelperOpt(F);
    EXPECT_EQ(makeBundlePreset(zclBundleCExcel)->IsValid(&valid, &options), kS_OK);
    EXPECT_EQ(valid, F);
}

// With the wrapper out of reach, applying CCom still sets the link target to Tlib but leaves the
// wrapper kind at FWnone. The check skips the wrapper in the same way and accepts; once the
// wrapper can be reached, FWnone is not the required FWcom and the same settings are rejected.
TEST(QvBundlePresets, AnUnreachableWrapperIsSkippedWhenApplyingAndChecking) {
    QvFaultyOptions options;
    options.noWrapper = true;
    EXPECT_EQ(options.put_Bundle(zclBundleCCom), kS_OK);
    options.noWrapper = false;
    BundleSettings settings = bundleSettings(options);
    EXPECT_EQ(settings.wrapperKind, FWnone);
    EXPECT_EQ(settings.link, Tlib);
    options.noWrapper = true;
    EXPECT_EQ(presetCheck(zclBundleCCom, options), T);
    options.noWrapper = false;
    EXPECT_EQ(presetCheck(zclBundleCCom, options), F);
}

}  // namespace
}  // namespace qvcompile
