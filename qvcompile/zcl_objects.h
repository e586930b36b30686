// The automation objects over the option models: each member converts texts and objects
// between the binary interface and the model and otherwise leaves the work to the model.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "qvcompile/options/zcl_bundles.h"
#include "qvcompile/options/zcl_collections.h"
#include "qvcompile/options/zcl_groups.h"
#include "qvcompile/options/zcl_options.h"
#include "qvcompile/options/zcl_wrapper.h"
#include "qvcompile/zcl_automation.h"

namespace qvcompile::automation {

using qvcompile::Text;

// A new automation string holding `text`; fails only for lack of memory.
HRESULT textOut(const Text& text, BSTR* out);
// An automation string as the models take it (a null string is the empty text).
std::u16string_view textView(BSTR text);

// Model getters of texts, called with a slot the automation string is made from.
template <class Get>
HRESULT textGet(BSTR* out, Get&& get) {
    // A null `out` goes on to the model as a null slot, so the model decides the error code for a
    // missing argument and this layer needs no check of its own.
    if (!out) return get(nullptr);
    Text text;
    HRESULT hr = get(&text);
    // Only a text actually handed back is written (S_FALSE leaves the slot alone).
    if (hr != platform::com::S_OK) return hr;
    // Reached only when the model answered S_OK. The model fills a Text first and the automation
    // string is made last, so no string is allocated for a getter that fails or has nothing to
    // hand back.
    return textOut(text, out);
}

// The QV_FORWARD_* macros each write one override that calls the model member of the same name.
// The get_ or put_ name therefore has to exist with a matching signature in both the automation
// interface and the model class, or the expansion does not compile.
#define QV_FORWARD_GET_LONG(name)          \
    HRESULT get_##name(LONG* v) override { \
        return model_->get_##name(v);      \
    }
#define QV_FORWARD_PUT_LONG(name)         \
    HRESULT put_##name(LONG v) override { \
        return model_->put_##name(v);     \
    }
#define QV_FORWARD_GET_BOOL(name)                  \
    HRESULT get_##name(VARIANT_BOOL* v) override { \
        return model_->get_##name(v);              \
    }
#define QV_FORWARD_PUT_BOOL(name)                 \
    HRESULT put_##name(VARIANT_BOOL v) override { \
        return model_->put_##name(v);             \
    }
#define QV_FORWARD_GET_TEXT(name)                                          \
    HRESULT get_##name(BSTR* v) override {                                 \
        return textGet(v, [&](Text* t) { return model_->get_##name(t); }); \
    }
// The view borrows the caller's string and copies nothing, so it holds only for the length of the
// call.
#define QV_FORWARD_PUT_TEXT(name)               \
    HRESULT put_##name(BSTR v) override {       \
        return model_->put_##name(textView(v)); \
    }
// Picks the forwarder by pasting direction and kind: a row (GET, BOOL, X, ...) becomes
// QV_FORWARD_GET_BOOL(X), which defines get_X. The id, the help text and the trailing parameter
// name are dropped here; the type library uses the same rows and needs them there.
#define QV_FORWARD(dir, kind, name, id, help, ...) QV_FORWARD_##dir##_##kind(name)

// ---- contained objects ----

#define QV_CONTAINED_CLASS(Name, Dual, Model, MEMBERS)    \
    class Name final : public CZCLContainedObject<Dual> { \
      public:                                             \
        explicit Name(Model* model) : model_(model) {}    \
        MEMBERS(QV_FORWARD)                               \
                                                          \
      private:                                            \
        Model* model_;                                    \
    };

// Inside this namespace a plain IZCLAnnotation means the automation interface, so the model type
// has to be written with `qvcompile::`. The generated classes keep a bare pointer to the model and
// never delete it, so the model must outlive them.
QV_CONTAINED_CLASS(ZCLAnnotation, IZCLAnnotation, qvcompile::IZCLAnnotation, QV_ANNOTATION_MEMBERS)
QV_CONTAINED_CLASS(ZCLFormatOut, IZCLFormatOut, qvcompile::IZCLFormatOut, QV_FORMATOUT_MEMBERS)
QV_CONTAINED_CLASS(ZCLOptimization, IZCLOptimization, qvcompile::IZCLOptimization,
                   QV_OPTIMIZATION_MEMBERS)
QV_CONTAINED_CLASS(ZCLCodeGen, IZCLCodeGen, qvcompile::IZCLCodeGen, QV_CODEGEN_MEMBERS)
QV_CONTAINED_CLASS(ZCLBundle, IZCLBundle, qvcompile::IZCLBundle, QV_BUNDLE_MEMBERS)

class ZCLCompilerWarning final : public CZCLContainedObject<IZCLCompilerWarning> {
  public:
    explicit ZCLCompilerWarning(qvcompile::IZCLCompilerWarning* model) : model_(model) {}
// The warning list has one row per warning with no direction or kind, so QV_FORWARD does not fit
// it. This adapter makes a put and a get out of each row, both as LONG, and ignores the state and
// the help texts.
#define QV_FORWARD_WARNING(name, state, putHelp, getHelp) \
    QV_FORWARD_PUT_LONG(name)                             \
    QV_FORWARD_GET_LONG(name)
    QVCOMPILE_WARNINGS(QV_FORWARD_WARNING)
#undef QV_FORWARD_WARNING

  private:
    // Borrowed, not owned: the model must stay alive as long as this object can be called.
    qvcompile::IZCLCompilerWarning* model_;
};

// ---- top-level objects ----

// Owns its model when it stands alone; an embedded one works on its owner's model.
class ZCLComponentInfo final : public CZCLAutomationObject<IZCLComponentInfo> {
  public:
    ZCLComponentInfo();
    // Works on a model that belongs to someone else, which therefore has to live at least as long
    // as this object.
    explicit ZCLComponentInfo(qvcompile::IZCLComponentInfo* embedded);
    QV_COMPONENTINFO_MEMBERS(QV_FORWARD)

  private:
    std::unique_ptr<qvcompile::ZCLComponentInfo> owned_;
    // The forwarders go through this pointer in both modes, so they need not know whether the
    // model is owned or embedded.
    qvcompile::IZCLComponentInfo* model_;
};

// Like the component information, it can stand alone or work on an embedded model. It adds a child
// object, info_, which has to follow the same owner for its reference counting; that is why it has
// an initialising step and an owner chain besides its constructors.
class ZCLFunctionWrapper final : public CZCLAutomationObject<IZCLFunctionWrapper> {
  public:
    ZCLFunctionWrapper();
    explicit ZCLFunctionWrapper(qvcompile::ZCLFunctionWrapper* embedded);
    ~ZCLFunctionWrapper() override;

    // A separate step after construction, because it can return an HRESULT and a constructor
    // cannot.
    HRESULT initialise() override;
    // The component information counts on the outermost object as this one does.
    void setOwnerChain(IUnknown* owner);

    HRESULT get_Type(LONG* v) override { return model_->get_Type(v); }
    HRESULT put_Type(LONG v) override { return model_->put_Type(v); }
    // Read-only: there is no put_LibBool, and the type library lists only the getter.
    HRESULT get_LibBool(VARIANT_BOOL* v) override { return model_->get_LibBool(v); }
    HRESULT get_LibString(BSTR* v) override;
    HRESULT put_LibString(BSTR v) override { return model_->put_LibString(textView(v)); }
    HRESULT get_ComponentInfo(IZCLComponentInfo** value) override;
    HRESULT put_ComponentInfo(IZCLComponentInfo* value) override;

  private:
    void embedInfo();
    std::unique_ptr<qvcompile::ZCLFunctionWrapper> owned_;
    qvcompile::ZCLFunctionWrapper* model_;
    // A plain pointer, unlike owned_: destroying this member releases nothing by itself, so giving
    // up the object has to be done explicitly. It is null until the child is set.
    ZCLComponentInfo* info_ = nullptr;
};

// Chooses the class id from the interface type at compile time. The last branch catches every
// other type, so a further kind of list needs its own branch above it or it would take the id of
// ZCLInputFiles.
template <class Dual>
constexpr const CLSID& pathListClsid() {
    if constexpr (std::is_same_v<Dual, IZCLEnumPath>)
        return CLSID_ZCLEnumPath;
    else if constexpr (std::is_same_v<Dual, IZCLZlb_Path>)
        return CLSID_ZCLZlb_Path;
    else
        return CLSID_ZCLInputFiles;
}

// One implementation for the three path lists, which differ only in interface, model type and
// class id. Position, bounds and contents are kept by the model; this layer converts the strings
// and passes on the result codes.
template <class Dual, class Model>
class ZCLPathList final : public CZCLAutomationObject<Dual> {
  public:
    // model_ is read from owned_, which works because owned_ is declared first and so is
    // initialised first. Swapping the two members would read owned_ before it exists.
    explicit ZCLPathList(std::unique_ptr<Model> owned)
        : CZCLAutomationObject<Dual>(pathListClsid<Dual>()),
          owned_(std::move(owned)),
          model_(owned_.get()) {}
    // owned_ stays empty here, so destroying the list leaves the embedded model alone.
    explicit ZCLPathList(Model* embedded)
        : CZCLAutomationObject<Dual>(pathListClsid<Dual>()), model_(embedded) {}

    HRESULT get_Item(LONG index, BSTR* out) override {
        return textGet(out, [&](Text* t) { return model_->get_Item(index, t); });
    }
    HRESULT get_Count(LONG* count) override { return model_->get_Count(count); }
    HRESULT Reset() override { return model_->Reset(); }
    HRESULT Skip(LONG n) override { return model_->Skip(n); }
    HRESULT Next(BSTR* out, LONG* fetched) override {
        // With an argument missing, the model still gets null in exactly the place where the
        // caller passed null. If only `fetched` is null, `unused` stands in for the text and the
        // caller's string is not touched.
        if (!out || !fetched) {
            Text unused;  // the model reports the missing argument
            return model_->Next(out ? &unused : nullptr, fetched);
        }
        // The model writes `fetched` directly, whatever it returns, while `out` is written only on
        // S_OK.
        return textGet(out, [&](Text* t) { return model_->Next(t, fetched); });
    }
    HRESULT Clear() override { return model_->Clear(); }
    HRESULT Add(BSTR text) override { return model_->Add(textView(text)); }
    HRESULT Remove(LONG index) override { return model_->Remove(index); }
    HRESULT SetAt(LONG index, BSTR text) override { return model_->SetAt(index, textView(text)); }
    HRESULT Clone(Dual** out) override;

  private:
    std::unique_ptr<Model> owned_;
    Model* model_;
};

using ZCLEnumPath = ZCLPathList<IZCLEnumPath, qvcompile::ZCLEnumPath>;
using ZCLZlb_Path = ZCLPathList<IZCLZlb_Path, qvcompile::ZCLZlb_Path>;
using ZCLInputFiles = ZCLPathList<IZCLInputFiles, qvcompile::ZCLInputFiles>;

// Creation through the class factories.
ZCLEnumPath* newEnumPath();
ZCLZlb_Path* newZlbPath();
ZCLInputFiles* newInputFiles();

// The root of the options objects. Plain values go straight to the model, while groups and lists
// are handed out as interface pointers to the objects kept in the members below.
class ZCLOptions final : public CZCLAutomationObject<IZCLOptions> {
  public:
    ZCLOptions();
    // Takes over a ready model instead of starting from a new one.
    explicit ZCLOptions(std::unique_ptr<qvcompile::ZCLOptions> model);
    ~ZCLOptions() override;
    HRESULT initialise() override;

    HRESULT get_Annotation(IZCLAnnotation** value) override;
    HRESULT put_Annotation(IZCLAnnotation* value) override;
    HRESULT Clone(IZCLOptions** ppOptions) override;
    HRESULT get_ExcelFunctions(VARIANT_BOOL* v) override { return model_->get_ExcelFunctions(v); }
    HRESULT put_ExcelFunctions(VARIANT_BOOL v) override { return model_->put_ExcelFunctions(v); }
    HRESULT get_COnlyOpt(VARIANT_BOOL* v) override { return model_->get_COnlyOpt(v); }
    HRESULT put_COnlyOpt(VARIANT_BOOL v) override { return model_->put_COnlyOpt(v); }
    HRESULT get_OutDirOpt(BSTR* v) override;
    HRESULT put_OutDirOpt(BSTR v) override { return model_->put_OutDirOpt(textView(v)); }
    HRESULT get_FormatOut(IZCLFormatOut** value) override;
    HRESULT put_FormatOut(IZCLFormatOut* value) override;
    HRESULT get_OptionsFileOpt(BSTR* v) override;
    HRESULT put_OptionsFileOpt(BSTR v) override { return model_->put_OptionsFileOpt(textView(v)); }
    HRESULT get_DebugOpt(VARIANT_BOOL* v) override { return model_->get_DebugOpt(v); }
    HRESULT put_DebugOpt(VARIANT_BOOL v) override { return model_->put_DebugOpt(v); }
    HRESULT get_HelperOpt(VARIANT_BOOL* v) override { return model_->get_HelperOpt(v); }
    HRESULT put_HelperOpt(VARIANT_BOOL v) override { return model_->put_HelperOpt(v); }
    HRESULT get_EntryOpt(VARIANT_BOOL* v) override { return model_->get_EntryOpt(v); }
    HRESULT put_EntryOpt(VARIANT_BOOL v) override { return model_->put_EntryOpt(v); }
    HRESULT get_EnumPath(IZCLEnumPath** value) override;
    HRESULT put_EnumPath(IZCLEnumPath* value) override;
    HRESULT get_TargetLangOpt(LONG* v) override { return model_->get_TargetLangOpt(v); }
    HRESULT put_TargetLangOpt(LONG v) override { return model_->put_TargetLangOpt(v); }
    HRESULT get_LineOpt(VARIANT_BOOL* v) override { return model_->get_LineOpt(v); }
    HRESULT put_LineOpt(VARIANT_BOOL v) override { return model_->put_LineOpt(v); }
    HRESULT get_CompilerStringOpt(BSTR* v) override;
    HRESULT put_CompilerStringOpt(BSTR v) override {
        return model_->put_CompilerStringOpt(textView(v));
    }
    HRESULT get_OutFileOpt(BSTR* v) override;
    HRESULT put_OutFileOpt(BSTR v) override { return model_->put_OutFileOpt(textView(v)); }
    HRESULT get_Optimization(IZCLOptimization** value) override;
    HRESULT put_Optimization(IZCLOptimization* value) override;
    HRESULT get_TranslateOpt(VARIANT_BOOL* v) override { return model_->get_TranslateOpt(v); }
    HRESULT put_TranslateOpt(VARIANT_BOOL v) override { return model_->put_TranslateOpt(v); }
    HRESULT get_CodeGen(IZCLCodeGen** value) override;
    HRESULT put_CodeGen(IZCLCodeGen* value) override;
    HRESULT get_InputHFunOpt(LONG* v) override { return model_->get_InputHFunOpt(v); }
    HRESULT put_InputHFunOpt(LONG v) override { return model_->put_InputHFunOpt(v); }
    HRESULT get_VerboseOpt(VARIANT_BOOL* v) override { return model_->get_VerboseOpt(v); }
    HRESULT put_VerboseOpt(VARIANT_BOOL v) override { return model_->put_VerboseOpt(v); }
    HRESULT get_FunctionWrapper(IZCLFunctionWrapper** value) override;
    HRESULT put_FunctionWrapper(IZCLFunctionWrapper* value) override;
    HRESULT get_OutputHFunOpt(LONG* v) override { return model_->get_OutputHFunOpt(v); }
    HRESULT put_OutputHFunOpt(LONG v) override { return model_->put_OutputHFunOpt(v); }
    HRESULT get_LibPathOpt(BSTR* v) override;
    HRESULT put_LibPathOpt(BSTR v) override { return model_->put_LibPathOpt(textView(v)); }
    HRESULT get_Bundle(IZCLBundle** value) override;
    // Takes a number although the getter hands out an object, so a client cannot put back the
    // bundle it has read.
    HRESULT put_Bundle(LONG value) override { return model_->put_Bundle(value); }
    HRESULT get_IsBundleValid(VARIANT_BOOL* v) override { return model_->get_IsBundleValid(v); }
    HRESULT get_CompilerWarning(IZCLCompilerWarning** value) override;
    HRESULT put_CompilerWarning(IZCLCompilerWarning* value) override;
    HRESULT get_InputFiles(IZCLInputFiles** value) override;
    HRESULT put_InputFiles(IZCLInputFiles* value) override;
    // Reading this property has a side effect: the type library describes it as printing the
    // current options to a file, and the string returned is the file name.
    HRESULT get_CurrentOptions(BSTR* fileName) override;
    HRESULT get_Zlb_Path(IZCLZlb_Path** value) override;
    HRESULT put_Zlb_Path(IZCLZlb_Path* value) override;

  private:
    void embed();

    // Declared first so that it is destroyed last: members go in reverse order, and the contained
    // objects and bundles below hold bare pointers into models.
    std::unique_ptr<qvcompile::ZCLOptions> model_;
    std::unique_ptr<ZCLAnnotation> annotation_;
    std::unique_ptr<ZCLFormatOut> format_;
    std::unique_ptr<ZCLOptimization> optimization_;
    std::unique_ptr<ZCLCodeGen> codeGen_;
    std::unique_ptr<ZCLCompilerWarning> warnings_;
    // These four derive from CZCLAutomationObject and are held as plain pointers, while the
    // contained objects above are held by unique_ptr. Nothing is released just by destroying the
    // members.
    ZCLFunctionWrapper* wrapper_ = nullptr;
    ZCLEnumPath* includePath_ = nullptr;
    ZCLInputFiles* inputFiles_ = nullptr;
    ZCLZlb_Path* zlbPath_ = nullptr;
    // One automation object per preset the model hands out, made on first use.
    std::mutex bundlesMutex_;
    // Keyed by the model's address, so asking again for the same preset finds the same automation
    // object. A std::map does not allow lookups during an insertion from another thread, so use it
    // with bundlesMutex_ held.
    std::map<qvcompile::IZCLBundle*, std::unique_ptr<ZCLBundle>> bundles_;
};

// Writes the dump file of the options; the file name goes to *fileName first.
HRESULT writeCurrentOptions(qvcompile::ZCLOptions& options, BSTR* fileName,
                            void (*report)(std::string_view message));

}  // namespace qvcompile::automation
