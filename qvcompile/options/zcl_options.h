// One complete set of options of the array-language compiler: switches, numbers and texts, the
// option groups, warnings, function wrapper and path lists it embeds for its whole life, and the
// choice among the eighteen bundles.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "qvcompile/options/zcl_base.h"
#include "qvcompile/options/zcl_bundles.h"
#include "qvcompile/options/zcl_collections.h"
#include "qvcompile/options/zcl_groups.h"
#include "qvcompile/options/zcl_interfaces.h"
#include "qvcompile/options/zcl_wrapper.h"

namespace qvcompile {

// Switches and numbers are single atomic stores and reads; texts and the bundle check run under
// the object's lock; sub-object members hand out or copy into the embedded objects, which guard
// themselves.
class ZCLOptions : public IZCLOptions {
  public:
    static constexpr std::string_view kSource = "QVCompile.ZCLOptions1.0";
    static constexpr std::string_view kNoBundleMessage =
        "No Bundle defined. Did not set anything!!!";

    // Without values arrays (the type library not loadable) the groups, warnings and presets
    // answer kDISP_E_BADINDEX and hold no defaults; a clone is made the same way.
    explicit ZCLOptions(ValuesArrays arrays = ValuesArrays::Made);
    virtual ~ZCLOptions() = default;
    ZCLOptions(const ZCLOptions&) = delete;
    ZCLOptions& operator=(const ZCLOptions&) = delete;

    HResult get_Annotation(IZCLAnnotation** ppAnnot) override;
    HResult put_Annotation(IZCLAnnotation* value) override;
    HResult get_ExcelFunctions(VariantBool* out) override { return getBool(excelFunctions_, out); }
    HResult put_ExcelFunctions(VariantBool value) override {
        return putBool(excelFunctions_, value);
    }
    HResult get_COnlyOpt(VariantBool* out) override { return getBool(cOnly_, out); }
    HResult put_COnlyOpt(VariantBool value) override { return putBool(cOnly_, value); }
    HResult get_OutDirOpt(Text* pOutDir) override;
    HResult put_OutDirOpt(std::u16string_view value) override;
    HResult get_FormatOut(IZCLFormatOut** ppFormatOut) override;
    HResult put_FormatOut(IZCLFormatOut* value) override;
    HResult get_OptionsFileOpt(Text* pOptFile) override;
    HResult put_OptionsFileOpt(std::u16string_view value) override;
    HResult get_DebugOpt(VariantBool* out) override { return getBool(debug_, out); }
    HResult put_DebugOpt(VariantBool value) override { return putBool(debug_, value); }
    HResult get_HelperOpt(VariantBool* out) override { return getBool(helper_, out); }
    HResult put_HelperOpt(VariantBool value) override { return putBool(helper_, value); }
    HResult get_EntryOpt(VariantBool* out) override { return getBool(entry_, out); }
    HResult put_EntryOpt(VariantBool value) override { return putBool(entry_, value); }
    HResult get_EnumPath(IZCLEnumPath** ppEnumPath) override;
    HResult put_EnumPath(IZCLEnumPath* value) override;
    HResult get_TargetLangOpt(std::int32_t* out) override { return getNumber(targetLang_, out); }
    HResult put_TargetLangOpt(std::int32_t value) override { return putNumber(targetLang_, value); }
    HResult get_LineOpt(VariantBool* out) override { return getBool(line_, out); }
    HResult put_LineOpt(VariantBool value) override { return putBool(line_, value); }
    HResult get_CompilerStringOpt(Text* pCompilerString) override;
    HResult put_CompilerStringOpt(std::u16string_view value) override;
    HResult get_OutFileOpt(Text* pOutFile) override;
    HResult put_OutFileOpt(std::u16string_view value) override;
    HResult get_Optimization(IZCLOptimization** ppOptim) override;
    HResult put_Optimization(IZCLOptimization* value) override;
    HResult get_TranslateOpt(VariantBool* out) override { return getBool(translate_, out); }
    HResult put_TranslateOpt(VariantBool value) override { return putBool(translate_, value); }
    HResult get_CodeGen(IZCLCodeGen** ppCodeGen) override;
    HResult put_CodeGen(IZCLCodeGen* value) override;
    HResult get_InputHFunOpt(std::int32_t* out) override { return getNumber(inputHFun_, out); }
    HResult put_InputHFunOpt(std::int32_t value) override { return putNumber(inputHFun_, value); }
    HResult get_VerboseOpt(VariantBool* out) override { return getBool(verbose_, out); }
    HResult put_VerboseOpt(VariantBool value) override { return putBool(verbose_, value); }
    HResult get_FunctionWrapper(IZCLFunctionWrapper** ppFunWrap) override;
    HResult put_FunctionWrapper(IZCLFunctionWrapper* value) override;
    HResult get_OutputHFunOpt(std::int32_t* out) override { return getNumber(outputHFun_, out); }
    HResult put_OutputHFunOpt(std::int32_t value) override { return putNumber(outputHFun_, value); }
    HResult get_LibPathOpt(Text* pLibPath) override;
    HResult put_LibPathOpt(std::u16string_view value) override;
    // The current preset; before any selection the bare stand-by preset (value 0), whose check
    // fails with kE_FAIL.
    HResult get_Bundle(IZCLBundle** ppBundle) override;
    // Makes the preset of the value current and applies it; an undefined value is reported and
    // fails with kE_FAIL, changing nothing.
    HResult put_Bundle(std::int32_t value) override;
    HResult get_IsBundleValid(VariantBool* pValid) override;
    HResult get_CompilerWarning(IZCLCompilerWarning** ppWarn) override;
    HResult put_CompilerWarning(IZCLCompilerWarning* value) override;
    HResult get_InputFiles(IZCLInputFiles** ppInFiles) override;
    HResult put_InputFiles(IZCLInputFiles* value) override;
    HResult get_Zlb_Path(IZCLZlb_Path** ppZlb) override;
    HResult put_Zlb_Path(IZCLZlb_Path* value) override;

    // A new object with this one's values; a selected bundle is selected (and so applied) again
    // in the copy.
    HResult Clone(std::unique_ptr<ZCLOptions>* ppOptions);
    // Copies this object's values into fresh, a newly made object, as Clone does.
    void copyInto(ZCLOptions& fresh);

    // The embedded objects, for the component's own code (the options dump, the automation
    // wrappers).
    ZCLOptimization& optimization() { return optimization_; }
    ZCLCompilerWarning& warnings() { return warnings_; }
    ZCLZlb_Path& zlbPath() { return zlbPath_; }
    bool bundleSelected() const { return current_.load() != &standby_; }

  private:
    static HResult getBool(const std::atomic<std::int32_t>& stored, VariantBool* out);
    static HResult putBool(std::atomic<std::int32_t>& stored, VariantBool value);
    static HResult getNumber(const std::atomic<std::int32_t>& stored, std::int32_t* out);
    static HResult putNumber(std::atomic<std::int32_t>& stored, std::int32_t value);
    HResult getText(const Text& stored, Text* out, const LockMessages& messages);
    HResult putText(Text& stored, std::u16string_view value, const LockMessages& messages);

    ValuesArrays arrays_;
    ObjectLock lock_;
    ZCLAnnotation annotation_;
    std::atomic<std::int32_t> excelFunctions_{kVariantFalse};
    std::atomic<std::int32_t> cOnly_{kVariantFalse};
    Text outDir_;
    Text optionsFile_;
    std::atomic<std::int32_t> debug_{kVariantFalse};
    ZCLFormatOut format_;
    std::atomic<std::int32_t> helper_{kVariantFalse};
    std::atomic<std::int32_t> entry_{kVariantFalse};
    Text compilerString_;
    Text outFile_;
    ZCLOptimization optimization_;
    ZCLEnumPath includePath_;
    ZCLInputFiles inputFiles_;
    std::atomic<std::int32_t> targetLang_{zclC};
    ZCLFunctionWrapper wrapper_;
    ZCLCompilerWarning warnings_;
    ZCLCodeGen codeGen_;
    std::atomic<std::int32_t> line_{kVariantFalse};
    std::atomic<std::int32_t> translate_{kVariantFalse};
    std::atomic<std::int32_t> inputHFun_{-1};
    std::atomic<std::int32_t> verbose_{kVariantFalse};
    std::atomic<std::int32_t> outputHFun_{-1};
    Text libPath_;
    CZCLBundlePreset standby_{zclBundleNone, arrays_};
    std::atomic<CZCLBundlePreset*> current_{&standby_};
    ZCLZlb_Path zlbPath_;
    std::array<std::unique_ptr<CZCLBundlePreset>, kBundleCount> presets_;
};

}  // namespace qvcompile
