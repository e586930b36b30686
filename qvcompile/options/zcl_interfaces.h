// The option objects as clients and the bundle presets see them: one abstract class per dual
// interface, members in interface order. A sub-object getter hands out the embedded object itself,
// which lives as long as the object that embeds it.
#pragma once

#include <cstdint>
#include <string_view>

#include "qvcompile/options/zcl_base.h"
#include "qvcompile/options/zcl_warning_list.h"

namespace qvcompile {

// Carried through get_AnnotationType and put_AnnotationType as a plain 32-bit number, so
// renumbering changes what clients read back. A new options object with value arrays starts at
// zclAnnotationAll.
enum zclAnnotationType : std::int32_t {
    zclAnnotationAll = 0,
    zclAnnotationComments = 1,
    zclAnnotationNone = 2,
};

// Zero is a real target here, so an unset entry cannot be told by a zero value. The options
// constructor therefore stores Tnone, -1, explicitly for both Compile and Link.
enum zclCodeGenTargets : std::int32_t { Tnone = -1, Tzex = 0, TzexLibrary = 1, Texe = 2, Tlib = 3 };

enum zclWarningOptions : std::int32_t { wDisable = 0, wEnable = 1, wError = 2 };

// put_FunctionWrapper starts from FWnone before it reads the kind of the given wrapper, and stores
// a kind only when that read succeeded.
enum zclFunctionWrapperOpts : std::int32_t {
    FWnone = 0,
    FWzex = 1,
    FWzextest = 2,
    FWmain = 3,
    FWhalvern = 4,
    FWlib = 5,
    FWmainqg = 6,
    FWlibqg = 7,
    FWcom = 8,
    FWcomqg = 9,
};

// Each value is also the index of its preset in the options object's preset array, so the
// numbering has to stay dense and start at 0.
enum zclBundleOptions : std::int32_t {
    zclBundleNone = 0,
    zclBundleS = 1,
    zclBundleX = 2,
    zclBundleM = 3,
    zclBundlePCode = 4,
    zclBundleCCom = 5,
    zclBundleCExcel = 6,
    zclBundleCppCom = 7,
    zclBundleCppExcel = 8,
    zclBundleCppLib = 9,
    zclBundleCppZglCom = 10,
    zclBundleCppZglExcel = 11,
    zclBundleCZglCom = 12,
    zclBundleCZglExcel = 13,
    zclBundleCZglSharedLib = 14,
    zclBundleCSharedLib = 15,
    zclBundleZgl = 16,
    zclBundleZglCpp = 17,
};
// One more than the last bundle value, 17 + 1 = 18, and to be raised with every bundle added.
// put_Bundle accepts 0 to 17; -1 and 18 both fail with kE_FAIL.
inline constexpr std::int32_t kBundleCount = 18;

enum zclTargetLanguage : std::int32_t { zclC = 0, zclCPP = 1, zclPCode = 2 };

// An options object copies a given annotation group property by property through these members, so
// the source may be any implementation of the interface, not just the embedded class.
class IZCLAnnotation {
  public:
    virtual HResult get_AnnotationType(std::int32_t* pAnnot) = 0;
    virtual HResult put_AnnotationType(std::int32_t value) = 0;
    virtual HResult get_LineOn(VariantBool* pbLineOn) = 0;
    virtual HResult put_LineOn(VariantBool value) = 0;
    virtual HResult get_DebugLineOn(VariantBool* pbDebugLineOn) = 0;
    virtual HResult put_DebugLineOn(VariantBool value) = 0;

  protected:
    // Protected and non-virtual, so a client cannot delete an object through its interface
    // pointer. That matters because the pointers handed out lead to objects embedded in an owner;
    // the interfaces below follow the same rule.
    ~IZCLAnnotation() = default;
};

// Three plain numbers. A new options object with value arrays holds 4 for Expression, 80 for Page
// and 2 for Statement.
class IZCLFormatOut {
  public:
    virtual HResult get_Expression(std::int32_t* plExp) = 0;
    virtual HResult put_Expression(std::int32_t value) = 0;
    virtual HResult get_Page(std::int32_t* plPage) = 0;
    virtual HResult put_Page(std::int32_t value) = 0;
    virtual HResult get_Statement(std::int32_t* plStatement) = 0;
    virtual HResult put_Statement(std::int32_t value) = 0;

  protected:
    ~IZCLFormatOut() = default;
};

// All and None are more than flags: storing exactly kVariantTrue in either also rewrites the six
// single switches, so the order of calls matters. put_OptimAll(true) followed by
// put_Speculate(false) leaves five singles on and one off; the reverse order leaves all six on.
class IZCLOptimization {
  public:
    virtual HResult get_OptimAll(VariantBool* pbAll) = 0;
    virtual HResult put_OptimAll(VariantBool value) = 0;
    virtual HResult get_OptimNone(VariantBool* pbNone) = 0;
    virtual HResult put_OptimNone(VariantBool value) = 0;
    virtual HResult get_FoldScalar(VariantBool* pbFoldScalar) = 0;
    virtual HResult put_FoldScalar(VariantBool value) = 0;
    virtual HResult get_FoldNonScalar(VariantBool* pbFoldNonScalar) = 0;
    virtual HResult put_FoldNonScalar(VariantBool value) = 0;
    virtual HResult get_ArrayIndex(VariantBool* pbArraryIndex) = 0;
    virtual HResult put_ArrayIndex(VariantBool value) = 0;
    virtual HResult get_OptimIntLoop(VariantBool* pbOptimIntLoops) = 0;
    virtual HResult put_OptimIntLoop(VariantBool value) = 0;
    virtual HResult get_OptimCond(VariantBool* pbOptimCond) = 0;
    virtual HResult put_OptimCond(VariantBool value) = 0;
    virtual HResult get_Speculate(VariantBool* pbSpeculate) = 0;
    virtual HResult put_Speculate(VariantBool value) = 0;

  protected:
    ~IZCLOptimization() = default;
};

// CodeGenOpt is a flag, while Compile and Link hold zclCodeGenTargets numbers, although their
// parameter names begin like those of the flags.
class IZCLCodeGen {
  public:
    virtual HResult get_CodeGenOpt(VariantBool* pbCodeGenOpt) = 0;
    virtual HResult put_CodeGenOpt(VariantBool value) = 0;
    virtual HResult get_Compile(std::int32_t* pbCompileTo) = 0;
    virtual HResult put_Compile(std::int32_t value) = 0;
    virtual HResult get_Link(std::int32_t* pbLinkInto) = 0;
    virtual HResult put_Link(std::int32_t value) = 0;

  protected:
    ~IZCLCodeGen() = default;
};

// Setter before getter, per warning in id order.
class IZCLCompilerWarning {
  public:
// One setter and getter pair per entry of the warning list. The same list also generates the entry
// numbers, the overriding bodies and the member table used for copying, so a warning added there
// reaches all of them in the same order. The state and help arguments are unused here.
#define QVCOMPILE_WARNING_MEMBERS(name, state, putHelp, getHelp) \
    virtual HResult put_##name(std::int32_t value) = 0;          \
    virtual HResult get_##name(std::int32_t* pwOpt) = 0;
    QVCOMPILE_WARNINGS(QVCOMPILE_WARNING_MEMBERS)
#undef QVCOMPILE_WARNING_MEMBERS

  protected:
    ~IZCLCompilerWarning() = default;
};

class IZCLComponentInfo {
  public:
    virtual HResult get_Component(Text* psComp) = 0;
    virtual HResult put_Component(std::u16string_view value) = 0;
    virtual HResult get_Class(Text* psClass) = 0;
    virtual HResult put_Class(std::u16string_view value) = 0;
    virtual HResult get_Version(Text* psVer) = 0;
    virtual HResult put_Version(std::u16string_view value) = 0;

  protected:
    ~IZCLComponentInfo() = default;
};

// The kind, the library flag and text, and the component details of the wrapper. put_Type may
// affect the library flag, so code that copies a wrapper stores the kind first and the flag
// afterwards.
class IZCLFunctionWrapper {
  public:
    virtual HResult get_Type(std::int32_t* pFunWrap) = 0;
    virtual HResult put_Type(std::int32_t value) = 0;
    // Read-only through the interface. When a wrapper is copied, put_FunctionWrapper has to store
    // the flag through the concrete class instead.
    virtual HResult get_LibBool(VariantBool* pbLibBool) = 0;
    virtual HResult get_LibString(Text* psLibString) = 0;
    virtual HResult put_LibString(std::u16string_view value) = 0;
    // Component info is optional to put_FunctionWrapper: a failed call and a null pointer both
    // count as having none, and the copy still succeeds.
    virtual HResult get_ComponentInfo(IZCLComponentInfo** ppCompInfo) = 0;
    virtual HResult put_ComponentInfo(IZCLComponentInfo* info) = 0;

  protected:
    ~IZCLFunctionWrapper() = default;
};

// The members the three path lists share; each list's own Clone lives on its class.
class IZCLStringList {
  public:
    virtual HResult get_Item(std::int32_t nIndex, Text* pbstr) = 0;
    virtual HResult get_Count(std::int32_t* pnCount) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Skip(std::int32_t nSkipElms) = 0;
    // Moves the same single cursor as Reset and Skip, so two readers enumerating one list at the
    // same time take items from each other.
    virtual HResult Next(Text* pbstrPath, std::int32_t* pnRetElms) = 0;
    virtual HResult Clear() = 0;
    virtual HResult Add(std::u16string_view bstr) = 0;
    virtual HResult Remove(std::int32_t nIndex) = 0;
    virtual HResult SetAt(std::int32_t nIndex, std::u16string_view bstr) = 0;

  protected:
    ~IZCLStringList() = default;
};
// Adds no members; the separate type keeps the three lists apart at compile time, so put_EnumPath
// cannot be given a library list or the input files by mistake. The two list interfaces after it
// serve the same end.
class IZCLEnumPath : public IZCLStringList {
  protected:
    ~IZCLEnumPath() = default;
};
class IZCLZlb_Path : public IZCLStringList {
  protected:
    ~IZCLZlb_Path() = default;
};
class IZCLInputFiles : public IZCLStringList {
  protected:
    ~IZCLInputFiles() = default;
};

// The view of a bundle preset that get_Bundle hands out. Selecting a bundle goes through
// put_Bundle of the options object, which takes the number and not this interface.
class IZCLBundle {
  public:
    virtual HResult put_BundleOption(std::int32_t value) = 0;
    virtual HResult get_BundleOption(std::int32_t* pBOption) = 0;

  protected:
    ~IZCLBundle() = default;
};

// Clone and the options dump are members of the concrete class, which makes the new object.
class IZCLOptions {
  public:
    // Writes through the returned pointer change the options at once. put_Annotation, by contrast,
    // copies the values out of the given object and keeps no pointer to it; the other groups work
    // the same way.
    virtual HResult get_Annotation(IZCLAnnotation** ppAnnot) = 0;
    virtual HResult put_Annotation(IZCLAnnotation* value) = 0;
    virtual HResult get_ExcelFunctions(VariantBool* pExcelFun) = 0;
    virtual HResult put_ExcelFunctions(VariantBool value) = 0;
    virtual HResult get_COnlyOpt(VariantBool* pCOnly) = 0;
    virtual HResult put_COnlyOpt(VariantBool value) = 0;
    virtual HResult get_OutDirOpt(Text* pOutDir) = 0;
    virtual HResult put_OutDirOpt(std::u16string_view value) = 0;
    virtual HResult get_FormatOut(IZCLFormatOut** ppFormatOut) = 0;
    virtual HResult put_FormatOut(IZCLFormatOut* value) = 0;
    virtual HResult get_OptionsFileOpt(Text* pOptFile) = 0;
    virtual HResult put_OptionsFileOpt(std::u16string_view value) = 0;
    virtual HResult get_DebugOpt(VariantBool* pDebug) = 0;
    virtual HResult put_DebugOpt(VariantBool value) = 0;
    virtual HResult get_HelperOpt(VariantBool* pHelper) = 0;
    virtual HResult put_HelperOpt(VariantBool value) = 0;
    virtual HResult get_EntryOpt(VariantBool* pEntry) = 0;
    virtual HResult put_EntryOpt(VariantBool value) = 0;
    virtual HResult get_EnumPath(IZCLEnumPath** ppEnumPath) = 0;
    // Appends to the embedded list and does not replace it: giving a list of two paths to an
    // object that holds three makes five. put_InputFiles and put_Zlb_Path do the same, so a client
    // that wants a replacement clears the embedded list first.
    virtual HResult put_EnumPath(IZCLEnumPath* value) = 0;
    virtual HResult get_TargetLangOpt(std::int32_t* pTargetLang) = 0;
    virtual HResult put_TargetLangOpt(std::int32_t value) = 0;
    virtual HResult get_LineOpt(VariantBool* pLine) = 0;
    virtual HResult put_LineOpt(VariantBool value) = 0;
    virtual HResult get_CompilerStringOpt(Text* pCompilerString) = 0;
    virtual HResult put_CompilerStringOpt(std::u16string_view value) = 0;
    virtual HResult get_OutFileOpt(Text* pOutFile) = 0;
    virtual HResult put_OutFileOpt(std::u16string_view value) = 0;
    virtual HResult get_Optimization(IZCLOptimization** ppOptim) = 0;
    virtual HResult put_Optimization(IZCLOptimization* value) = 0;
    virtual HResult get_TranslateOpt(VariantBool* pTranslate) = 0;
    virtual HResult put_TranslateOpt(VariantBool value) = 0;
    virtual HResult get_CodeGen(IZCLCodeGen** ppCodeGen) = 0;
    virtual HResult put_CodeGen(IZCLCodeGen* value) = 0;
    virtual HResult get_InputHFunOpt(std::int32_t* pInputHFun) = 0;
    virtual HResult put_InputHFunOpt(std::int32_t value) = 0;
    virtual HResult get_VerboseOpt(VariantBool* pVerbose) = 0;
    virtual HResult put_VerboseOpt(VariantBool value) = 0;
    virtual HResult get_FunctionWrapper(IZCLFunctionWrapper** ppFunWrap) = 0;
    virtual HResult put_FunctionWrapper(IZCLFunctionWrapper* value) = 0;
    virtual HResult get_OutputHFunOpt(std::int32_t* pOutputHFun) = 0;
    virtual HResult put_OutputHFunOpt(std::int32_t value) = 0;
    virtual HResult get_LibPathOpt(Text* pLibPath) = 0;
    virtual HResult put_LibPathOpt(std::u16string_view value) = 0;
    virtual HResult get_Bundle(IZCLBundle** ppBundle) = 0;
    // Unlike the other sub-object setters this takes a number, a zclBundleOptions value, and has a
    // wide effect: the chosen preset is applied to the whole options object.
    virtual HResult put_Bundle(std::int32_t value) = 0;
    // Has no setter, because the answer is worked out on each call by the current preset, which is
    // given the options object to examine.
    virtual HResult get_IsBundleValid(VariantBool* pValid) = 0;
    virtual HResult get_CompilerWarning(IZCLCompilerWarning** ppWarn) = 0;
    virtual HResult put_CompilerWarning(IZCLCompilerWarning* value) = 0;
    virtual HResult get_InputFiles(IZCLInputFiles** ppInFiles) = 0;
    virtual HResult put_InputFiles(IZCLInputFiles* value) = 0;
    virtual HResult get_Zlb_Path(IZCLZlb_Path** ppZlb) = 0;
    virtual HResult put_Zlb_Path(IZCLZlb_Path* value) = 0;

  protected:
    ~IZCLOptions() = default;
};

}  // namespace qvcompile
