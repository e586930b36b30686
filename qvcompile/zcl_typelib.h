// The component's dual interfaces as clients see them (IUnknown and IDispatch slots first, then
// the members in type-library order) and its type library: coclasses, interfaces, enumerations.
#pragma once

#include "platform/com/com.h"
#include "qvcompile/options/zcl_interfaces.h"

namespace qvcompile::automation {

using platform::com::BSTR;
using platform::com::GUID;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::LONG;
using platform::com::VARIANT_BOOL;

// Member lists: X(direction, value kind, name, DISPID, help string[, out-parameter name]), in
// vtable order; a getter names its out-parameter as the type library does, a setter's parameter
// is unnamed. The value kinds LONG, BOOL and TEXT are the three plain kinds the interfaces pass.
// clang-format off
#define QV_ANNOTATION_MEMBERS(X) \
    X(GET, LONG, AnnotationType, 1, "property AnnotationType", "pAnnot") \
    X(PUT, LONG, AnnotationType, 1, "property AnnotationType") \
    X(GET, BOOL, LineOn, 2, "property LineOn", "pbLineOn") \
    X(PUT, BOOL, LineOn, 2, "property LineOn") \
    X(GET, BOOL, DebugLineOn, 3, "property DebugLineOn", "pbDebugLineOn") \
    X(PUT, BOOL, DebugLineOn, 3, "property DebugLineOn")

// List order is binary layout, because each entry becomes one virtual function. After the three
// IUnknown and four IDispatch slots, get_Expression is slot 7 counted from zero and put_Statement
// is slot 12. Inserting or reordering entries moves the later slots under clients that were built
// against the old order. A getter and its setter share one DISPID, since Automation tells them
// apart by the invoke flags.
#define QV_FORMATOUT_MEMBERS(X) \
    X(GET, LONG, Expression, 1, "property expression-indent", "plExp") \
    X(PUT, LONG, Expression, 1, "property expression-indent") \
    X(GET, LONG, Page, 2, "property page-width", "plPage") \
    X(PUT, LONG, Page, 2, "property page-width") \
    X(GET, LONG, Statement, 3, "property statement-indent", "plStatement") \
    X(PUT, LONG, Statement, 3, "property statement-indent")

// Sixteen entries for eight properties, from get_OptimAll in slot 7 to put_Speculate in slot 22.
// The help strings and out-parameter names play no part in the C++ declarations: QV_DECLARE
// accepts them and drops them, so editing that text changes no signature or slot.
#define QV_OPTIMIZATION_MEMBERS(X) \
    X(GET, BOOL, OptimAll, 1, "property All Optimizations", "pbAll") \
    X(PUT, BOOL, OptimAll, 1, "property All Optimizations") \
    X(GET, BOOL, OptimNone, 2, "property No Optimization", "pbNone") \
    X(PUT, BOOL, OptimNone, 2, "property No Optimization") \
    X(GET, BOOL, FoldScalar, 3, "property Fold-Scalar-ZXArrays", "pbFoldScalar") \
    X(PUT, BOOL, FoldScalar, 3, "property Fold-Scalar-ZXArrays") \
    X(GET, BOOL, FoldNonScalar, 4, "property Fold-Non-Scalar-ZXArrays", "pbFoldNonScalar") \
    X(PUT, BOOL, FoldNonScalar, 4, "property Fold-Non-Scalar-ZXArrays") \
    X(GET, BOOL, ArrayIndex, 5, "property Arrar-Indexing", "pbArraryIndex") \
    X(PUT, BOOL, ArrayIndex, 5, "property Array-Indexing") \
    X(GET, BOOL, OptimIntLoop, 6, "property Optimize interger for loops", "pbOptimIntLoops") \
    X(PUT, BOOL, OptimIntLoop, 6, "property Optimize interger for loops") \
    X(GET, BOOL, OptimCond, 7, "property Optimize conditionals", "pbOptimCond") \
    X(PUT, BOOL, OptimCond, 7, "property Optimize conditionals") \
    X(GET, BOOL, Speculate, 8, "property speculation (W22)", "pbSpeculate") \
    X(PUT, BOOL, Speculate, 8, "property speculation (W22)")

// The kind column alone decides the C++ type. Compile and Link are LONG although their
// out-parameter names begin with pb, so their getters take a LONG* and not a VARIANT_BOOL*.
#define QV_CODEGEN_MEMBERS(X) \
    X(GET, BOOL, CodeGenOpt, 1, "Translate to C/C++ and generate wrapper files", "pbCodeGenOpt") \
    X(PUT, BOOL, CodeGenOpt, 1, "Translate to C/C++ and generate wrapper files") \
    X(GET, LONG, Compile, 2, "Compile option for code generation", "pbCompileTo") \
    X(PUT, LONG, Compile, 2, "Compile option for code generation") \
    X(GET, LONG, Link, 3, "Link option for Translate", "pbLinkInto") \
    X(PUT, LONG, Link, 3, "Link option for Code generation")

// TEXT members travel as BSTR. By COM convention the caller frees the string a getter returns,
// while a string given to a setter stays the caller's, so an implementation has to copy what it
// wants to keep.
#define QV_COMPONENTINFO_MEMBERS(X) \
    X(GET, TEXT, Component, 1, "Stores the information regarding the Component name for the component info", "psComp") \
    X(PUT, TEXT, Component, 1, "Stores the information regarding the Component name for the component info") \
    X(GET, TEXT, Class, 2, "Stores the information regarding the Component class for the component info", "psClass") \
    X(PUT, TEXT, Class, 2, "Stores the information regarding the Component class for the component info") \
    X(GET, TEXT, Version, 3, "Stores the information regarding the Component name for the component info", "psVer") \
    X(PUT, TEXT, Version, 3, "Stores the information regarding the Component version for the component info")

// The setter comes first here, so put_BundleOption is slot 7 and get_BundleOption slot 8, the
// reverse of the lists above. Putting the pair in the usual order would make clients call the
// wrong one of the two.
#define QV_BUNDLE_MEMBERS(X) \
    X(PUT, LONG, BundleOption, 1, "property Bundle") \
    X(GET, LONG, BundleOption, 1, "property BOption", "pBOption")
// clang-format on

#define QV_DECLARE_GET_LONG(name) virtual HRESULT get_##name(LONG* value) = 0;
// The name of each of these helpers must be QV_DECLARE_, a direction, an underscore and a kind,
// because QV_DECLARE builds it by token pasting. A new value kind needs both a GET and a PUT
// helper before a member list can use it in both directions.
#define QV_DECLARE_PUT_LONG(name) virtual HRESULT put_##name(LONG value) = 0;
// VARIANT_BOOL is Automation's 16-bit truth value, with -1 for true and 0 for false. It is not
// interchangeable with a C++ bool in a signature that clients call through the vtable.
#define QV_DECLARE_GET_BOOL(name) virtual HRESULT get_##name(VARIANT_BOOL* value) = 0;
#define QV_DECLARE_PUT_BOOL(name) virtual HRESULT put_##name(VARIANT_BOOL value) = 0;
// The extra level of pointer makes this an out-parameter: the callee stores a string there for the
// caller to own.
#define QV_DECLARE_GET_TEXT(name) virtual HRESULT get_##name(BSTR* value) = 0;
#define QV_DECLARE_PUT_TEXT(name) virtual HRESULT put_##name(BSTR value) = 0;
// Chooses the helper from the first two columns. X(GET, LONG, Page, 2, "property page-width",
// "plPage") turns into QV_DECLARE_GET_LONG(Page), and that into get_Page(LONG* value). Operands of
// ## are not macro-expanded first, so GET and LONG stay plain words here even if some header
// defines them as macros. The trailing dots take the out-parameter name, which a setter entry
// leaves out.
#define QV_DECLARE(dir, kind, name, id, help, ...) QV_DECLARE_##dir##_##kind(name)

// MEMBERS is the name of a list macro, which is called with QV_DECLARE as its X. The destructor is
// protected and not virtual on purpose of layout: a virtual one would add entries to the vtable,
// and a public one would let clients delete an object whose lifetime belongs to Release. Being
// constexpr, iid is worked out from its text at compile time.
#define QV_INTERFACE(Name, iidText, MEMBERS)                     \
    struct Name : IDispatch {                                    \
        static constexpr platform::com::IID iid = guid(iidText); \
        MEMBERS(QV_DECLARE)                                      \
                                                                 \
      protected:                                                 \
        ~Name() = default;                                       \
    };

// The macro supplies the closing semicolon, so these lines have none. They must come before
// IZCLFunctionWrapper and IZCLOptions, which use the interfaces by name. An interface id stands
// for one exact vtable layout, as a client that asks for it through QueryInterface then calls by
// slot number.
QV_INTERFACE(IZCLAnnotation, "{3ADECB1D-1FE9-4AA5-97A4-35060D72FD99}", QV_ANNOTATION_MEMBERS)
QV_INTERFACE(IZCLFormatOut, "{BD5176C0-175D-4325-938C-40A7CF6AB868}", QV_FORMATOUT_MEMBERS)
QV_INTERFACE(IZCLOptimization, "{D50CDDB2-DAEF-4CAF-8A99-D8F2EB3C3AE3}", QV_OPTIMIZATION_MEMBERS)
QV_INTERFACE(IZCLCodeGen, "{B093EA8D-3A3E-4657-878E-99A2FB154600}", QV_CODEGEN_MEMBERS)
QV_INTERFACE(IZCLComponentInfo, "{32AAF282-692C-4E60-A1FE-97EDA56A55F1}", QV_COMPONENTINFO_MEMBERS)
QV_INTERFACE(IZCLBundle, "{CE7BF4B1-41B9-4A43-B639-8B13C098501D}", QV_BUNDLE_MEMBERS)

// Setter before getter, warning by warning in id order.
struct IZCLCompilerWarning : IDispatch {
    // Written out by hand because the members come from the warning list, whose entries have
    // different columns from the X lists above.
    static constexpr platform::com::IID iid = guid("{6CF189DE-2267-4330-872B-F30CB24563E0}");
// Takes the four columns of a QVCOMPILE_WARNINGS entry but uses only the name, since state and
// help text have no place in a declaration. Every warning fills two slots: counting warnings from
// zero, number n has its setter at 7 + 2n and its getter at 8 + 2n, so warning 3 has slots 13 and
// 14.
#define QV_DECLARE_WARNING(name, state, putHelp, getHelp) \
    virtual HRESULT put_##name(LONG value) = 0;           \
    virtual HRESULT get_##name(LONG* value) = 0;
    // The interface grows with the shared list. Adding a warning anywhere but at the end shifts
    // the slots of those after it.
    QVCOMPILE_WARNINGS(QV_DECLARE_WARNING)
#undef QV_DECLARE_WARNING

  protected:
    ~IZCLCompilerWarning() = default;
};

// The three plain kinds of the member lists can't express an interface pointer, which
// ComponentInfo passes, so the members are declared directly. The slots run from get_Type at 7 to
// put_ComponentInfo at 13.
struct IZCLFunctionWrapper : IDispatch {
    static constexpr platform::com::IID iid = guid("{DD0C36A4-1E6E-4152-B9A2-64F9089DA8FC}");
    virtual HRESULT get_Type(LONG* value) = 0;
    virtual HRESULT put_Type(LONG value) = 0;
    // Has no setter, so clients can only read it, and the pairs after it start one slot earlier
    // than a full pair would make them.
    virtual HRESULT get_LibBool(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_LibString(BSTR* value) = 0;
    virtual HRESULT put_LibString(BSTR value) = 0;
    // By COM convention a getter that returns an interface pointer adds a reference for the
    // caller, who must Release it. The setter's caller keeps its own reference, and an
    // implementation that stores the pointer has to add one.
    virtual HRESULT get_ComponentInfo(IZCLComponentInfo** value) = 0;
    virtual HRESULT put_ComponentInfo(IZCLComponentInfo* value) = 0;

  protected:
    ~IZCLFunctionWrapper() = default;
};

// The three path lists share their members; each Clone hands out its own interface.
template <class Self>
struct IZCLPathListOf : IDispatch {
    virtual HRESULT get_Item(LONG nIndex, BSTR* pbstr) = 0;
    virtual HRESULT get_Count(LONG* pnCount) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Skip(LONG nSkipElms) = 0;
    // Carries one string per call and, unlike Next on the standard COM enumerators, has no
    // parameter for the number of elements wanted.
    virtual HRESULT Next(BSTR* pbstrPath, LONG* pnRetElms) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Add(BSTR bstr) = 0;
    virtual HRESULT Remove(LONG nIndex) = 0;
    virtual HRESULT SetAt(LONG nIndex, BSTR bstr) = 0;
    // Self is still incomplete when the base class is instantiated, which is allowed because only
    // a pointer to it is named. The cloned list therefore arrives in the caller's own interface
    // type without a cast.
    virtual HRESULT Clone(Self** ppEnum) = 0;

  protected:
    ~IZCLPathListOf() = default;
};
// Adds no virtual function, so the layout is the template's: get_Item in slot 7 through Clone in
// slot 16. The iid has to be declared in each derived interface because the template has none of
// its own.
struct IZCLEnumPath : IZCLPathListOf<IZCLEnumPath> {
    static constexpr platform::com::IID iid = guid("{B04145F7-ED63-468B-9599-EA615A7C5037}");

  protected:
    ~IZCLEnumPath() = default;
};
// Has the same layout as IZCLEnumPath but is an unrelated type with its own id, so the compiler
// rejects one list where put_Zlb_Path or put_EnumPath expects the other.
struct IZCLZlb_Path : IZCLPathListOf<IZCLZlb_Path> {
    static constexpr platform::com::IID iid = guid("{FFC50BE8-B90E-40FA-AA78-12CEE004C178}");

  protected:
    ~IZCLZlb_Path() = default;
};
struct IZCLInputFiles : IZCLPathListOf<IZCLInputFiles> {
    static constexpr platform::com::IID iid = guid("{011CAEF8-D00F-4715-840F-02D440018021}");

  protected:
    ~IZCLInputFiles() = default;
};

// Ties the smaller interfaces together: clients reach each settings object through a getter here,
// except IZCLComponentInfo, which hangs off the function wrapper. The declaration order is the
// vtable order, and new members can't go between existing ones without breaking clients.
struct IZCLOptions : IDispatch {
    static constexpr platform::com::IID iid = guid("{463CD761-2389-4AC6-B0B5-D33851D1143D}");
    virtual HRESULT get_Annotation(IZCLAnnotation** value) = 0;
    virtual HRESULT put_Annotation(IZCLAnnotation* value) = 0;
    // Sits between two property pairs, in slot 9, so get_ExcelFunctions is slot 10. Moving it to
    // the end for tidiness would shift everything after it.
    virtual HRESULT Clone(IZCLOptions** ppOptions) = 0;
    virtual HRESULT get_ExcelFunctions(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_ExcelFunctions(VARIANT_BOOL value) = 0;
    virtual HRESULT get_COnlyOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_COnlyOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_OutDirOpt(BSTR* value) = 0;
    virtual HRESULT put_OutDirOpt(BSTR value) = 0;
    virtual HRESULT get_FormatOut(IZCLFormatOut** value) = 0;
    virtual HRESULT put_FormatOut(IZCLFormatOut* value) = 0;
    virtual HRESULT get_OptionsFileOpt(BSTR* value) = 0;
    virtual HRESULT put_OptionsFileOpt(BSTR value) = 0;
    virtual HRESULT get_DebugOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_DebugOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_HelperOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_HelperOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_EntryOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_EntryOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_EnumPath(IZCLEnumPath** value) = 0;
    virtual HRESULT put_EnumPath(IZCLEnumPath* value) = 0;
    virtual HRESULT get_TargetLangOpt(LONG* value) = 0;
    virtual HRESULT put_TargetLangOpt(LONG value) = 0;
    virtual HRESULT get_LineOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_LineOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_CompilerStringOpt(BSTR* value) = 0;
    virtual HRESULT put_CompilerStringOpt(BSTR value) = 0;
    virtual HRESULT get_OutFileOpt(BSTR* value) = 0;
    virtual HRESULT put_OutFileOpt(BSTR value) = 0;
    virtual HRESULT get_Optimization(IZCLOptimization** value) = 0;
    virtual HRESULT put_Optimization(IZCLOptimization* value) = 0;
    virtual HRESULT get_TranslateOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_TranslateOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_CodeGen(IZCLCodeGen** value) = 0;
    virtual HRESULT put_CodeGen(IZCLCodeGen* value) = 0;
    virtual HRESULT get_InputHFunOpt(LONG* value) = 0;
    virtual HRESULT put_InputHFunOpt(LONG value) = 0;
    virtual HRESULT get_VerboseOpt(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_VerboseOpt(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FunctionWrapper(IZCLFunctionWrapper** value) = 0;
    virtual HRESULT put_FunctionWrapper(IZCLFunctionWrapper* value) = 0;
    virtual HRESULT get_OutputHFunOpt(LONG* value) = 0;
    virtual HRESULT put_OutputHFunOpt(LONG value) = 0;
    virtual HRESULT get_LibPathOpt(BSTR* value) = 0;
    virtual HRESULT put_LibPathOpt(BSTR value) = 0;
    virtual HRESULT get_Bundle(IZCLBundle** value) = 0;
    // Takes a LONG although the getter hands out an IZCLBundle. A bundle object can't be assigned
    // like the other settings objects, so code that copies properties pair by pair needs a special
    // case here.
    virtual HRESULT put_Bundle(LONG value) = 0;
    // Read-only, as is get_CurrentOptions below, so neither can be restored through a matching
    // setter when options are copied.
    virtual HRESULT get_IsBundleValid(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_CompilerWarning(IZCLCompilerWarning** value) = 0;
    virtual HRESULT put_CompilerWarning(IZCLCompilerWarning* value) = 0;
    virtual HRESULT get_InputFiles(IZCLInputFiles** value) = 0;
    virtual HRESULT put_InputFiles(IZCLInputFiles* value) = 0;
    virtual HRESULT get_CurrentOptions(BSTR* fileName) = 0;
    virtual HRESULT get_Zlb_Path(IZCLZlb_Path** value) = 0;
    virtual HRESULT put_Zlb_Path(IZCLZlb_Path* value) = 0;

  protected:
    ~IZCLOptions() = default;
};

// Compile takes no arguments and returns only an HRESULT, so a client passes its settings through
// the Options property before the call.
struct IZCLCompiler : IDispatch {
    static constexpr platform::com::IID iid = guid("{55C926E0-B402-4409-9FB2-D0EB72B19CE3}");
    virtual HRESULT get_Options(IZCLOptions** ppOptions) = 0;
    virtual HRESULT put_Options(IZCLOptions* options) = 0;
    virtual HRESULT Compile() = 0;

  protected:
    ~IZCLCompiler() = default;
};

// The event interface a client's sink implements: dispatch only.
inline constexpr platform::com::IID IID__IZCLCompilerEvents =
    guid("{70FA9159-8C25-4FD1-926A-664F53E28DEB}");

// Class ids, in object-map order.
inline constexpr GUID CLSID_ZCLCompiler = guid("{D739D94E-5110-4D78-93E9-9A4F79319821}");
// A client creates an object by class id and asks for an interface by iid, so the two kinds of id
// are not interchangeable even where the names match. As inline constexpr, each is one object
// across all source files that include the header.
inline constexpr GUID CLSID_ZCLOptions = guid("{11844908-CE64-48F8-A360-54333A295CBE}");
inline constexpr GUID CLSID_ZCLAnnotation = guid("{5C712451-A46F-48CB-A833-3ADA7CA8B90D}");
inline constexpr GUID CLSID_ZCLFormatOut = guid("{F7C57631-D266-4C74-83E2-AE4F68F24F87}");
inline constexpr GUID CLSID_ZCLOptimization = guid("{75E0C993-F28D-45B8-9E3F-1A98450F3631}");
inline constexpr GUID CLSID_ZCLCodeGen = guid("{220D351B-BCBF-4482-A1D9-8E1AB98BB28C}");
inline constexpr GUID CLSID_ZCLFunctionWrapper = guid("{20F9EF01-3C9E-4545-8EF3-C0AD8A668D52}");
inline constexpr GUID CLSID_ZCLEnumPath = guid("{CCC909C0-4E0A-4FC4-969A-AE61205A2A6B}");
inline constexpr GUID CLSID_ZCLZlb_Path = guid("{9E0B9A4D-7670-4CCD-AFF1-D96AECD2A680}");
inline constexpr GUID CLSID_ZCLInputFiles = guid("{AED9895E-36A5-45D3-9E59-B42C5B53BEB4}");
inline constexpr GUID CLSID_ZCLComponentInfo = guid("{A6A72D2A-5C6F-4589-B2F9-320736F3E68B}");
inline constexpr GUID CLSID_ZCLBundle = guid("{E89A673D-71FE-473F-BA31-A89839DDFE0C}");
inline constexpr GUID CLSID_ZCLCompilerWarning = guid("{62AA29E7-5C05-428B-AAAC-E9D2DAAED014}");

// Registered type libraries are looked up by this id together with a version, so it is used with
// the major and minor numbers below, here 1.0.
inline constexpr GUID LIBID_QVCompile = guid("{CB64070C-39EC-4E2E-9D9F-399E58F52E43}");
inline constexpr platform::com::WORD kLibMajor = 1;
inline constexpr platform::com::WORD kLibMinor = 0;

// The library's description, embedded in the module.
const platform::com::TypeLibDesc& typeLibrary();

}  // namespace qvcompile::automation
