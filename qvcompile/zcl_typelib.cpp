// The type library: every interface's member table, the coclasses and the enumerations, in the
// order the library holds them.
#include "qvcompile/zcl_typelib.h"

#include <array>
#include <string_view>

#include "qvcompile/options/zcl_groups.h"

namespace qvcompile::automation {

namespace {

using namespace platform::com;

// The member pointer is a template argument, so a row naming a member that the interface lacks
// stops the build. The comma at the end lets rows follow each other directly inside an initializer
// list.
#define QV_META_GET(I, name, id, help, out) propget<&I::get_##name>(#name, id, help, {out}),
// A put has no result parameter to name, so it takes one argument fewer than a get.
#define QV_META_PUT(I, name, id, help) propput<&I::put_##name>(#name, id, help),
// The kind is dropped, so the types have to come from the member pointer. __VA_OPT__ adds a comma
// only when a row carries a parameter name: (GET, BOOL, X, 3, "h", "p") becomes
// QV_META_GET(QV_IFACE, X, 3, "h", "p"), and a put row without a name ends after the help text
// with no stray comma.
#define QV_META(dir, kind, name, id, help, ...) \
    QV_META_##dir(QV_IFACE, name, id, help __VA_OPT__(, ) __VA_ARGS__)

// QV_IFACE is looked up when a table expands, not when QV_META is defined. Each table therefore
// defines it just before use and undefines it after, or the next definition would clash with this
// one.
#define QV_IFACE IZCLAnnotation
// The rows are the same ones that generate the forwarders of ZCLAnnotation in zcl_objects.h, so a
// change to the list reaches the class and its description together.
constexpr DispMember kAnnotationMembers[] = {QV_ANNOTATION_MEMBERS(QV_META)};
#undef QV_IFACE
#define QV_IFACE IZCLFormatOut
constexpr DispMember kFormatOutMembers[] = {QV_FORMATOUT_MEMBERS(QV_META)};
#undef QV_IFACE
#define QV_IFACE IZCLOptimization
constexpr DispMember kOptimizationMembers[] = {QV_OPTIMIZATION_MEMBERS(QV_META)};
#undef QV_IFACE
#define QV_IFACE IZCLCodeGen
constexpr DispMember kCodeGenMembers[] = {QV_CODEGEN_MEMBERS(QV_META)};
#undef QV_IFACE
#define QV_IFACE IZCLComponentInfo
// One table serves the component information whether it stands alone or is embedded in a function
// wrapper, since both are the same class behind the same interface.
constexpr DispMember kComponentInfoMembers[] = {QV_COMPONENTINFO_MEMBERS(QV_META)};
#undef QV_IFACE
#define QV_IFACE IZCLBundle
constexpr DispMember kBundleMembers[] = {QV_BUNDLE_MEMBERS(QV_META)};
#undef QV_IFACE

// A warning's dispatch id is its position in kWarnings plus one: the first entry gets 1, the fifth
// gets 5. Inserting or reordering entries there renumbers the members, which breaks clients that
// have stored the ids. The tables are constexpr, so the search runs at compile time.
constexpr DISPID warningId(std::string_view name) {
    const auto& warnings = qvcompile::ZCLCompilerWarning::kWarnings;
    for (std::size_t i = 0; i < warnings.size(); ++i)
        if (warnings[i].name == name) return static_cast<DISPID>(i + 1);
    // A name that is not in the list yields 0, a value no listed warning can have because their
    // numbering starts at 1.
    return 0;
}
// Makes two entries from one row, the put before the get, in the same order as the forwarders in
// zcl_objects.h; the hand-written tables below list the get first. Both share one id, and
// Automation tells them apart by the kind of call. The state is not needed here.
#define QV_META_WARNING(name, state, putHelp, getHelp)                           \
    propput<&IZCLCompilerWarning::put_##name>(#name, warningId(#name), putHelp), \
        propget<&IZCLCompilerWarning::get_##name>(#name, warningId(#name), getHelp, {"pwOpt"}),
// The expansion leaves a comma after its last entry, which an initializer list allows.
constexpr DispMember kWarningMembers[] = {QVCOMPILE_WARNINGS(QV_META_WARNING)};
#undef QV_META_WARNING

// Written out by hand because its members mix plain values with an object. The get and put of a
// property share an id, and LibBool (2) has a get only, which makes it read-only to clients.
constexpr DispMember kFunctionWrapperMembers[] = {
    propget<&IZCLFunctionWrapper::get_Type>("Type", 1, "Defines what function wrapper to generate",
                                            {"pFunWrap"}),
    propput<&IZCLFunctionWrapper::put_Type>("Type", 1, "Defines what function wrapper to generate"),
    propget<&IZCLFunctionWrapper::get_LibBool>(
        "LibBool", 2, "Check if the Lib String value is valid or not", {"pbLibBool"}),
    propget<&IZCLFunctionWrapper::get_LibString>(
        "LibString", 3, "String value for library type fuction wrapper", {"psLibString"}),
    propput<&IZCLFunctionWrapper::put_LibString>("LibString", 3,
                                                 "String value for library type fuction wrapper"),
    propget<&IZCLFunctionWrapper::get_ComponentInfo>(
        "ComponentInfo", 4, "Component object information for fuction wrapper", {"ppCompInfo"}),
    propput<&IZCLFunctionWrapper::put_ComponentInfo>(
        "ComponentInfo", 4, "Component object information for fuction wrapper"),
};

// Builds the table for any of the path list interfaces, which have equal member names, ids and
// parameters and differ only in the type behind &I. The array size is part of the return type, so
// adding an eleventh member means raising the 10 as well.
template <class I>
constexpr std::array<DispMember, 10> pathListMembers() {
    // Ids run from 0 to 9 in row order. Item has id 0, which Automation treats as the default
    // member, so a script can index the list object directly without naming Item. Parameter names
    // stand in the order of the method's parameters, with the result last: Item takes nIndex, then
    // pbstr.
    return {
        propget<&I::get_Item>("Item", 0, "property Item", {"nIndex", "pbstr"}),
        propget<&I::get_Count>("Count", 1, "property Count", {"pnCount"}),
        method<&I::Reset>("Reset", 2, "Method Reset"),
        method<&I::Skip>("Skip", 3, "Method Skip", {"nSkipElms"}),
        method<&I::Next>("Next", 4, "Method Next", {"pbstrPath", "pnRetElms"}),
        method<&I::Clear>("Clear", 5, "Method Clear"),
        method<&I::Add>("Add", 6, "Method Add", {"bstr"}),
        method<&I::Remove>("Remove", 7, "Method Remove", {"nIndex"}),
        method<&I::SetAt>("SetAt", 8, "Method SetAt", {"nIndex", "bstr"}),
        method<&I::Clone>("Clone", 9, "Method Clone", {"ppEnum"}),
    };
}
// Each list needs its own table although the texts are equal, because the entries are built from
// member pointers of different interfaces.
constexpr auto kEnumPathMembers = pathListMembers<IZCLEnumPath>();
constexpr auto kZlbPathMembers = pathListMembers<IZCLZlb_Path>();
constexpr auto kInputFilesMembers = pathListMembers<IZCLInputFiles>();

using O = IZCLOptions;
// Rows stand in the same order as the overrides in ZCLOptions, and the ids do not always follow
// it: CompilerWarning has id 21 but comes after IsBundleValid with 27, and 24 is not used. Take
// ids from the rows, never from the position, and give a new member an id that is still free. Each
// get and put pair shares one id. IsBundleValid and CurrentOptions have no put, and IsBundleValid
// has no help text.
constexpr DispMember kOptionsMembers[] = {
    propget<&O::get_Annotation>("Annotation", 1, "property Annotation", {"ppAnnot"}),
    propput<&O::put_Annotation>("Annotation", 1, "property Annotation"),
    method<&O::Clone>("Clone", 2, "Method Clone", {"ppOptions"}),
    propget<&O::get_ExcelFunctions>("ExcelFunctions", 3, "property ExcelFunctions", {"pExcelFun"}),
    propput<&O::put_ExcelFunctions>("ExcelFunctions", 3, "property ExcelFunctions"),
    propget<&O::get_COnlyOpt>("COnlyOpt", 4, "property get for Creating C Code only", {"pCOnly"}),
    propput<&O::put_COnlyOpt>("COnlyOpt", 4, "property put for Creating C Code only"),
    propget<&O::get_OutDirOpt>("OutDirOpt", 5, "property to set the output directory", {"pOutDir"}),
    propput<&O::put_OutDirOpt>("OutDirOpt", 5, "property to set the output directory"),
    propget<&O::get_FormatOut>("FormatOut", 6, "property FormatOut", {"ppFormatOut"}),
    propput<&O::put_FormatOut>("FormatOut", 6, "property FormatOut"),
    propget<&O::get_OptionsFileOpt>("OptionsFileOpt", 7, "property to set the options file",
                                    {"pOptFile"}),
    propput<&O::put_OptionsFileOpt>("OptionsFileOpt", 7, "property to set the options file"),
    propget<&O::get_DebugOpt>("DebugOpt", 8, "property Turn debugging option ON/OFF", {"pDebug"}),
    propput<&O::put_DebugOpt>("DebugOpt", 8, "property Turn Debug option ON/OFF"),
    propget<&O::get_HelperOpt>("HelperOpt", 9, "property Compile helper functions (true/false)",
                               {"pHelper"}),
    propput<&O::put_HelperOpt>("HelperOpt", 9, "property Compile helper functions (true/false)"),
    propget<&O::get_EntryOpt>(
        "EntryOpt", 10,
        "property if turned on, when generating a library include only entry points mentioned on "
        "the command line in the list of exported symbols",
        {"pEntry"}),
    propput<&O::put_EntryOpt>(
        "EntryOpt", 10,
        "property property if turned on, when generating a library include only entry points "
        "mentioned on the command line in the list of exported symbols"),
    propget<&O::get_EnumPath>("EnumPath", 11, "property that stores in the include path",
                              {"ppEnumPath"}),
    propput<&O::put_EnumPath>("EnumPath", 11, "property that stores in the include path"),
    propget<&O::get_TargetLangOpt>(
        "TargetLangOpt", 12, "property to set the target language to C/CPP/PCode", {"pTargetLang"}),
    propput<&O::put_TargetLangOpt>("TargetLangOpt", 12,
                                   "property to set the target language to C/CPP/PCode"),
    propget<&O::get_LineOpt>(
        "LineOpt", 13,
        "property Generates code that reports file name and line numbers on run-time errors",
        {"pLine"}),
    propput<&O::put_LineOpt>(
        "LineOpt", 13,
        "property Generates code that reports file name and line numbers on run-time errors"),
    propget<&O::get_CompilerStringOpt>(
        "CompilerStringOpt", 14,
        "property to set the string to be passed to the ZBUILD or ZEX script", {"pCompilerString"}),
    propput<&O::put_CompilerStringOpt>(
        "CompilerStringOpt", 14,
        "property to set the string to be passed to the ZBUILD or ZEX script"),
    propget<&O::get_OutFileOpt>("OutFileOpt", 15, "property to set the output filename",
                                {"pOutFile"}),
    propput<&O::put_OutFileOpt>("OutFileOpt", 15, "property to set the output filename"),
    propget<&O::get_Optimization>("Optimization", 16, "property to set the Optimizations",
                                  {"ppOptim"}),
    propput<&O::put_Optimization>("Optimization", 16, "property to set the Optimizations"),
    propget<&O::get_TranslateOpt>("TranslateOpt", 17,
                                  "property if ON will translate ZS Code to target language",
                                  {"pTranslate"}),
    propput<&O::put_TranslateOpt>("TranslateOpt", 17,
                                  "property if ON will translate ZS Code to target language"),
    propget<&O::get_CodeGen>("CodeGen", 18, "property to set the Code generation options",
                             {"ppCodeGen"}),
    propput<&O::put_CodeGen>("CodeGen", 18, "property to set the code generation options"),
    propget<&O::get_InputHFunOpt>("InputHFunOpt", 19,
                                  "property to set the number of inputs for an Halvern H-Function",
                                  {"pInputHFun"}),
    propput<&O::put_InputHFunOpt>("InputHFunOpt", 19,
                                  "property to set the number of inputs for an Halvern H-Function"),
    propget<&O::get_VerboseOpt>("VerboseOpt", 20, "property to turn the Verbose mode ON/OFF",
                                {"pVerbose"}),
    propput<&O::put_VerboseOpt>("VerboseOpt", 20, "property to turn the Verbose mode ON/OFF"),
    propget<&O::get_FunctionWrapper>("FunctionWrapper", 22, "property to set the function wrapper",
                                     {"ppFunWrap"}),
    propput<&O::put_FunctionWrapper>("FunctionWrapper", 22, "property to set the Function wrapper"),
    propget<&O::get_OutputHFunOpt>(
        "OutputHFunOpt", 23, "property to set the number of outputs for an Halvern H-Function",
        {"pOutputHFun"}),
    propput<&O::put_OutputHFunOpt>(
        "OutputHFunOpt", 23, "property to set the number of outputs for an Halvern H-Function"),
    propget<&O::get_LibPathOpt>("LibPathOpt", 25, "property to specify library path", {"pLibPath"}),
    propput<&O::put_LibPathOpt>("LibPathOpt", 25, "property to specify library path"),
    propget<&O::get_Bundle>("Bundle", 26, "property to specify Bundle option", {"ppBundle"}),
    propput<&O::put_Bundle>("Bundle", 26, "property to specify Bundle Option"),
    propget<&O::get_IsBundleValid>("IsBundleValid", 27, nullptr, {"pValid"}),
    propget<&O::get_CompilerWarning>("CompilerWarning", 21,
                                     "property to enable/disable the Warnings", {"ppWarn"}),
    propput<&O::put_CompilerWarning>("CompilerWarning", 21, "property to enable/disable"),
    propget<&O::get_InputFiles>("InputFiles", 28, "This property is used to set the input files",
                                {"ppInFiles"}),
    propput<&O::put_InputFiles>("InputFiles", 28, "property is used to set the input files"),
    propget<&O::get_CurrentOptions>(
        "CurrentOptions", 29,
        " This is just for testing purposes. It prints the current options to a file",
        {"fileName"}),
    propget<&O::get_Zlb_Path>("Zlb_Path", 30, "property that stores in the zlbs", {"ppZlb"}),
    propput<&O::put_Zlb_Path>("Zlb_Path", 30, "property that stores in the zlbs"),
};

// Compile takes no parameters, so in this interface the Options property is the only way to tell
// it what to do.
constexpr DispMember kCompilerMembers[] = {
    propget<&IZCLCompiler::get_Options>("Options", 1, "property Options", {"ppOptions"}),
    propput<&IZCLCompiler::put_Options>("Options", 1, "property Options"),
    method<&IZCLCompiler::Compile>("Compile", 2, "Method Compile"),
};

// Events are calls the library makes into a client's sink, and no C++ interface member is used to
// describe them. Their parameters are therefore spelled out here: one string each. A sink receives
// the id through IDispatch::Invoke, 1 for information and 2 for errors, so the ids have to match
// what the code raising the events sends.
constexpr DispMember kEventMembers[] = {
    dispMethod("InfoMessage", 1, "method InfoMessage", {{VT_BSTR, false, nullptr, "bstrMessage"}}),
    dispMethod("ErrorMessage", 2, "method ErrorMessage",
               {{VT_BSTR, false, nullptr, "bstrMessage"}}),
};

// Dual means a client can call through the vtable or through IDispatch; the second flag promises
// that the members use Automation types only, which lets the standard marshaler handle them.
constexpr unsigned kDualFlags = kDual | kOleAutomation;
// Hidden keeps an interface out of object browsers but does not stop anyone calling it. The three
// path list interfaces use it.
constexpr unsigned kHiddenDualFlags = kDual | kOleAutomation | kHidden;

// Dispatch-only, unlike the dual interfaces below: a sink has to implement only IDispatch. The
// compiler's coclass refers to it as its event interface.
constexpr InterfaceDesc kEvents{"_IZCLCompilerEvents", IID__IZCLCompilerEvents, kDispatchOnly,
                                "_IZCLCompilerEvents Interface", kEventMembers};
// The interface id comes from the interface type itself, so the id in the library cannot drift
// from the one the C++ code uses. The same holds for the other dual interfaces below.
constexpr InterfaceDesc kEnumPathIf{"IZCLEnumPath", IZCLEnumPath::iid, kHiddenDualFlags,
                                    "IZCLEnumPath interface", kEnumPathMembers};
constexpr InterfaceDesc kZlbPathIf{"IZCLZlb_Path", IZCLZlb_Path::iid, kHiddenDualFlags,
                                   "IZCLZlb_Path interface", kZlbPathMembers};
constexpr InterfaceDesc kAnnotationIf{"IZCLAnnotation", IZCLAnnotation::iid, kDualFlags,
                                      "IZCLAnnotation Interface", kAnnotationMembers};
constexpr InterfaceDesc kFormatOutIf{"IZCLFormatOut", IZCLFormatOut::iid, kDualFlags,
                                     "IZCLFormatOuput Interface", kFormatOutMembers};
constexpr InterfaceDesc kOptimizationIf{"IZCLOptimization", IZCLOptimization::iid, kDualFlags,
                                        "IZCLOptimization Interface", kOptimizationMembers};
constexpr InterfaceDesc kCodeGenIf{"IZCLCodeGen", IZCLCodeGen::iid, kDualFlags,
                                   "IZCLCodeGen Interface", kCodeGenMembers};
constexpr InterfaceDesc kWarningIf{"IZCLCompilerWarning", IZCLCompilerWarning::iid, kDualFlags,
                                   "IZCLCompilerWarning Interface", kWarningMembers};
constexpr InterfaceDesc kFunctionWrapperIf{"IZCLFunctionWrapper", IZCLFunctionWrapper::iid,
                                           kDualFlags, "IZCLFunctionWrapper Interface",
                                           kFunctionWrapperMembers};
constexpr InterfaceDesc kComponentInfoIf{"IZCLComponentInfo", IZCLComponentInfo::iid, kDualFlags,
                                         "IZCLComponentInfo Interface", kComponentInfoMembers};
// Describes the bundle object that the Bundle property hands out; setting that property takes a
// number instead.
constexpr InterfaceDesc kBundleIf{"IZCLBundle", IZCLBundle::iid, kDualFlags, "IZCLBundle Interface",
                                  kBundleMembers};
constexpr InterfaceDesc kInputFilesIf{"IZCLInputFiles", IZCLInputFiles::iid, kHiddenDualFlags,
                                      "IZCLInputFiles interface", kInputFilesMembers};
// The Options table refers to the other interfaces through its getters, which is how a client
// reaches the objects that it cannot create itself.
constexpr InterfaceDesc kOptionsIf{"IZCLOptions", IZCLOptions::iid, kDualFlags,
                                   "IZCLOptions Interface", kOptionsMembers};
constexpr InterfaceDesc kCompilerIf{"IZCLCompiler", IZCLCompiler::iid, kDualFlags,
                                    "IZCLCompiler Interface", kCompilerMembers};

// Names for clients only. The interface members shown in zcl_objects.h carry such choices as LONG,
// so listing a value here does not limit what a caller can pass.
constexpr EnumConstant kAnnotationTypes[] = {
    {"zclAnnotationAll", 0}, {"zclAnnotationComments", 1}, {"zclAnnotationNone", 2}};
// Starts at -1, so a value is not its position: Tzex is the second entry and has value 0. Look
// entries up by value, not by index.
constexpr EnumConstant kCodeGenTargets[] = {
    {"Tnone", -1}, {"Tzex", 0}, {"TzexLibrary", 1}, {"Texe", 2}, {"Tlib", 3}};
constexpr EnumConstant kWarningOptions[] = {{"wDisable", 0}, {"wEnable", 1}, {"wError", 2}};
// Values run from 0 to 9 without gaps. The wrapper's Type property is a plain LONG, so a new
// constant here has to be matched by what the model accepts.
constexpr EnumConstant kWrapperOptions[] = {
    {"FWnone", 0}, {"FWzex", 1},    {"FWzextest", 2}, {"FWmain", 3}, {"FWhalvern", 4},
    {"FWlib", 5},  {"FWmainqg", 6}, {"FWlibqg", 7},   {"FWcom", 8},  {"FWcomqg", 9}};
// Runs from 0 to 17 without gaps. put_Bundle takes a LONG, so these names give clients readable
// values for it, while get_Bundle returns an object and not one of these numbers.
constexpr EnumConstant kBundleOptions[] = {
    {"zclBundleNone", 0},        {"zclBundleS", 1},          {"zclBundleX", 2},
    {"zclBundleM", 3},           {"zclBundlePCode", 4},      {"zclBundleCCom", 5},
    {"zclBundleCExcel", 6},      {"zclBundleCppCom", 7},     {"zclBundleCppExcel", 8},
    {"zclBundleCppLib", 9},      {"zclBundleCppZglCom", 10}, {"zclBundleCppZglExcel", 11},
    {"zclBundleCZglCom", 12},    {"zclBundleCZglExcel", 13}, {"zclBundleCZglSharedLib", 14},
    {"zclBundleCSharedLib", 15}, {"zclBundleZgl", 16},       {"zclBundleZglCpp", 17}};
// The three languages named in the help text of TargetLangOpt: C is 0, C++ is 1 and P-code is 2.
constexpr EnumConstant kTargetLanguages[] = {{"zclC", 0}, {"zclCPP", 1}, {"zclPCode", 2}};

// The ids of the enumerations are spelled out here, whereas interfaces and coclasses take theirs
// from named constants. Clients built against the library may refer to a type by its id, so it
// must stay the same once published.
constexpr EnumDesc kAnnotationEnum{"zclAnnotationType",
                                   guid("{64F55247-ECF1-4CD7-9F88-D15505EFF4D7}"),
                                   "Annotation options", kAnnotationTypes};
constexpr EnumDesc kCodeGenEnum{"zclCodeGenTargets", guid("{A7ED1442-7DE1-496F-AF43-DBB3497C077A}"),
                                "Translate options", kCodeGenTargets};
constexpr EnumDesc kWarningEnum{"zclWarningOptions", guid("{4AA4ED7C-F29E-448F-9C24-C778CB60A7D1}"),
                                "Warning options", kWarningOptions};
constexpr EnumDesc kWrapperEnum{"zclFunctionWrapperOpts",
                                guid("{D2AAAFF3-C571-483E-8CE5-9B791247529C}"), "Wrapper options",
                                kWrapperOptions};
constexpr EnumDesc kBundleEnum{"zclBundleOptions", guid("{1B80B568-1AFE-43AF-A25A-032D115D824D}"),
                               "Bundle options", kBundleOptions};
constexpr EnumDesc kTargetEnum{"zclTargetLanguage", guid("{377F82A8-2675-4297-8282-0614B657F8DA}"),
                               "Target language options", kTargetLanguages};

// A coclass points to its default interface and, in the last field, to its event interface or
// null. The pointers need descriptors that already exist, which is why the interfaces are defined
// above.
constexpr CoclassDesc kEnumPathClass{"ZCLEnumPath",       CLSID_ZCLEnumPath, kCreatable,
                                     "ZCLEnumPath Class", &kEnumPathIf,      nullptr};
constexpr CoclassDesc kZlbPathClass{"ZCLZlb_Path",       CLSID_ZCLZlb_Path, kCreatable,
                                    "ZCLZlb_Path Class", &kZlbPathIf,       nullptr};
// Non-creatable: a client cannot make one through a class factory and gets it from a property of
// the options object instead. The creatable classes are the three path lists, the options and the
// compiler.
constexpr CoclassDesc kAnnotationClass{"ZCLAnnotation",       CLSID_ZCLAnnotation, kNonCreatable,
                                       "ZCLAnnotation Class", &kAnnotationIf,      nullptr};
constexpr CoclassDesc kFormatOutClass{"ZCLFormatOut",       CLSID_ZCLFormatOut, kNonCreatable,
                                      "ZCLFormatOut Class", &kFormatOutIf,      nullptr};
constexpr CoclassDesc kOptimizationClass{"ZCLOptimization", CLSID_ZCLOptimization,
                                         kNonCreatable,     "ZCLOptimization Class",
                                         &kOptimizationIf,  nullptr};
constexpr CoclassDesc kCodeGenClass{"ZCLCodeGen",       CLSID_ZCLCodeGen, kNonCreatable,
                                    "ZCLCodeGen Class", &kCodeGenIf,      nullptr};
constexpr CoclassDesc kWarningClass{"ZCLCompilerWarning", CLSID_ZCLCompilerWarning,
                                    kNonCreatable,        "ZCLCompilerWarning Class",
                                    &kWarningIf,          nullptr};
constexpr CoclassDesc kFunctionWrapperClass{"ZCLFunctionWrapper", CLSID_ZCLFunctionWrapper,
                                            kNonCreatable,        "ZCLFunctionWrapper Class",
                                            &kFunctionWrapperIf,  nullptr};
constexpr CoclassDesc kBundleClass{"ZCLBundle",       CLSID_ZCLBundle, kNonCreatable,
                                   "ZCLBundle Class", &kBundleIf,      nullptr};
// Non-creatable too, although its C++ class can stand alone: clients reach it through the
// ComponentInfo property of a function wrapper.
constexpr CoclassDesc kComponentInfoClass{"ZCLComponentInfo", CLSID_ZCLComponentInfo,
                                          kNonCreatable,      "ZCLComponentInfo Class",
                                          &kComponentInfoIf,  nullptr};
constexpr CoclassDesc kInputFilesClass{"ZCLInputFiles",       CLSID_ZCLInputFiles, kCreatable,
                                       "ZCLInputFiles Class", &kInputFilesIf,      nullptr};
// The null in the fourth field is the help text, which this coclass goes without; the one in the
// last field means it raises no events.
constexpr CoclassDesc kOptionsClass{"ZCLOptions", CLSID_ZCLOptions, kCreatable,
                                    nullptr,      &kOptionsIf,      nullptr};
// The only coclass with an event interface, so it is the one a client connects a sink to for the
// messages in kEventMembers.
constexpr CoclassDesc kCompilerClass{"ZCLCompiler",       CLSID_ZCLCompiler, kCreatable,
                                     "ZCLCompiler Class", &kCompilerIf,      &kEvents};

// The position here is the index of a type in the library, from kEvents at 0 to kCompilerIf at 32,
// so new entries belong at the end if existing indexes are to hold. The order is irregular: a
// class mostly comes just before its interface, but kComponentInfoIf stands four places ahead of
// its class. A descriptor defined above but left out of this list is not part of the library's
// type list, even if a coclass points to it.
constexpr TypeEntry kTypes[] = {
    kEvents,         kEnumPathClass,      kEnumPathIf,           kZlbPathClass,
    kZlbPathIf,      kAnnotationClass,    kAnnotationIf,         kAnnotationEnum,
    kFormatOutClass, kFormatOutIf,        kOptimizationClass,    kOptimizationIf,
    kCodeGenClass,   kCodeGenIf,          kCodeGenEnum,          kWarningClass,
    kWarningIf,      kWarningEnum,        kFunctionWrapperClass, kFunctionWrapperIf,
    kWrapperEnum,    kComponentInfoIf,    kBundleClass,          kBundleIf,
    kBundleEnum,     kComponentInfoClass, kInputFilesClass,      kInputFilesIf,
    kOptionsClass,   kOptionsIf,          kTargetEnum,           kCompilerClass,
    kCompilerIf,
};

// The version comes from kLibMajor and kLibMinor, but the help text spells out 1.0 by itself, so a
// version change has to touch both.
constexpr TypeLibDesc kLibrary{
    "QVCompile", LIBID_QVCompile, kLibMajor, kLibMinor, 1033, "QVCompile 1.0 Type Library", kTypes};

}  // namespace

// The only name this source file exports; the tables above have internal linkage. It returns a
// reference to a compile-time constant, so it can be called at any time, even during static
// initialisation, and from several threads without a lock. The caller must not free it.
const platform::com::TypeLibDesc& typeLibrary() {
    return kLibrary;
}

}  // namespace qvcompile::automation
