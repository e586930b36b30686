// The automation objects over the option models, and the adapters through which the models read
// objects that clients hand in.
#include "qvcompile/zcl_objects.h"

#include <new>

namespace qvcompile::automation {

using namespace platform::com;
using qvcompile::HResult;
using qvcompile::VariantBool;

// Puts COM objects over the option models and, in the other direction, lets the models read
// objects that clients pass in. A getter hands out a part object that wraps a piece of the model,
// so no separate copy of the settings lives in the COM layer. A put method wraps the client's
// object in an adapter that lasts for the call and passes it to the model. ZCLOptions ties the
// parts together: its constructor builds them around the model, initialise must run afterwards,
// and Clone wraps a copied model in a new object.
HRESULT textOut(const Text& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR counts as empty text. The length comes from the BSTR itself, so embedded null
// characters are kept. The view owns nothing and is valid only while the BSTR lives.
std::u16string_view textView(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

namespace {

// A model's text getter over an automation getter.
template <class Get>
HResult textFrom(Text* out, Get&& get) {
    // A null target is passed on as null, so the client's object decides how to answer it.
    if (!out) return get(nullptr);
    BSTR text = nullptr;
    HResult hr = get(&text);
    // Only S_OK delivers text. With another success code, such as S_FALSE at the end of a list,
    // the caller's text stays unchanged.
    if (hr == S_OK) *out = Text(textView(text));
    // Runs on every outcome; SysFreeString accepts the null left by a getter that returned
    // nothing.
    SysFreeString(text);
    return hr;
}

// Lends the callee a temporary BSTR. By the COM rule for input arguments the callee copies what it
// wants to keep, so the copy is freed whatever the result.
HResult textTo(std::u16string_view text, auto&& put) {
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy) return E_OUTOFMEMORY;
    HResult hr = put(copy);
    SysFreeString(copy);
    return hr;
}

// Numbers and booleans need no conversion between the two sides, so these macros forward the call
// and its result as they are. Only the text macros go through textFrom and textTo.
#define QV_ADAPT_GET_LONG(name)                    \
    HResult get_##name(std::int32_t* v) override { \
        return com_->get_##name(v);                \
    }
#define QV_ADAPT_PUT_LONG(name)                   \
    HResult put_##name(std::int32_t v) override { \
        return com_->put_##name(v);               \
    }
#define QV_ADAPT_GET_BOOL(name)                   \
    HResult get_##name(VariantBool* v) override { \
        return com_->get_##name(v);               \
    }
#define QV_ADAPT_PUT_BOOL(name)                  \
    HResult put_##name(VariantBool v) override { \
        return com_->put_##name(v);              \
    }
#define QV_ADAPT_GET_TEXT(name)                                           \
    HResult get_##name(Text* v) override {                                \
        return textFrom(v, [&](BSTR* b) { return com_->get_##name(b); }); \
    }
#define QV_ADAPT_PUT_TEXT(name)                                        \
    HResult put_##name(std::u16string_view v) override {               \
        return textTo(v, [&](BSTR b) { return com_->put_##name(b); }); \
    }
// Picks the macro by pasting direction and kind: GET and TEXT with a given name become
// QV_ADAPT_GET_TEXT(name). The id and help columns are ignored. A new direction or kind in a
// member list needs a macro of the matching name above, or the adapters no longer compile.
#define QV_ADAPT(dir, kind, name, id, help, ...) QV_ADAPT_##dir##_##kind(name)

// Defines a model interface whose members, generated from the member list, call the client's
// object. The pointer is not counted, so an adapter must not outlive the reference its maker
// holds.
#define QV_ADAPTER_CLASS(Name, Model, Com, MEMBERS) \
    class Name final : public Model {               \
      public:                                       \
        explicit Name(Com* com) : com_(com) {}      \
        MEMBERS(QV_ADAPT)                           \
                                                    \
      private:                                      \
        Com* com_;                                  \
    };

// The model interfaces and the COM interfaces share their names and differ only by namespace,
// which is why both are written out in full.
QV_ADAPTER_CLASS(AnnotationAdapter, qvcompile::IZCLAnnotation, automation::IZCLAnnotation,
                 QV_ANNOTATION_MEMBERS)
QV_ADAPTER_CLASS(FormatOutAdapter, qvcompile::IZCLFormatOut, automation::IZCLFormatOut,
                 QV_FORMATOUT_MEMBERS)
QV_ADAPTER_CLASS(OptimizationAdapter, qvcompile::IZCLOptimization, automation::IZCLOptimization,
                 QV_OPTIMIZATION_MEMBERS)
QV_ADAPTER_CLASS(CodeGenAdapter, qvcompile::IZCLCodeGen, automation::IZCLCodeGen,
                 QV_CODEGEN_MEMBERS)
QV_ADAPTER_CLASS(ComponentInfoAdapter, qvcompile::IZCLComponentInfo, automation::IZCLComponentInfo,
                 QV_COMPONENTINFO_MEMBERS)

class WarningAdapter final : public qvcompile::IZCLCompilerWarning {
  public:
    explicit WarningAdapter(automation::IZCLCompilerWarning* com) : com_(com) {}
// The warning list has columns of its own, so it cannot go through QV_ADAPT. Each entry yields a
// put and a get under the same name.
#define QV_ADAPT_WARNING(name, state, putHelp, getHelp) \
    QV_ADAPT_PUT_LONG(name)                             \
    QV_ADAPT_GET_LONG(name)
    QVCOMPILE_WARNINGS(QV_ADAPT_WARNING)
#undef QV_ADAPT_WARNING

  private:
    automation::IZCLCompilerWarning* com_;
};

// The wrapper a client hands in, with the component information it holds.
class FunctionWrapperAdapter final : public qvcompile::IZCLFunctionWrapper {
  public:
    explicit FunctionWrapperAdapter(automation::IZCLFunctionWrapper* com) : com_(com) {}
    HResult get_Type(std::int32_t* v) override { return com_->get_Type(v); }
    HResult put_Type(std::int32_t v) override { return com_->put_Type(v); }
    HResult get_LibBool(VariantBool* v) override { return com_->get_LibBool(v); }
    HResult get_LibString(Text* v) override {
        return textFrom(v, [&](BSTR* b) { return com_->get_LibString(b); });
    }
    HResult put_LibString(std::u16string_view v) override {
        return textTo(v, [&](BSTR b) { return com_->put_LibString(b); });
    }
    // The pointer handed out belongs to this adapter. It is valid until the next call of this
    // method or the end of the adapter, and the caller must not delete it.
    HResult get_ComponentInfo(qvcompile::IZCLComponentInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        HRESULT hr = com_->get_ComponentInfo(info_.put());
        if (FAILED(hr)) return hr;
        // A client's getter may report success and still deliver null; that is turned into a
        // failure so the model never gets an adapter over nothing.
        if (!info_) return E_FAIL;
        // info_ keeps the client's object counted for as long as this inner adapter points to it.
        infoAdapter_ = std::make_unique<ComponentInfoAdapter>(info_.get());
        *out = infoAdapter_.get();
        return S_OK;
    }
    // The adapter is there for the model to read from, so replacing the client's component
    // information is refused.
    HResult put_ComponentInfo(qvcompile::IZCLComponentInfo*) override { return E_NOTIMPL; }

  private:
    automation::IZCLFunctionWrapper* com_;
    ComPtr<automation::IZCLComponentInfo> info_;
    // Declared after info_ and therefore destroyed before it, so the inner adapter never outlasts
    // the object it points to.
    std::unique_ptr<ComponentInfoAdapter> infoAdapter_;
};

// One template covers the include, library and input lists, as their interfaces have the same
// members and differ only in type.
template <class Model, class Com>
class PathListAdapter final : public Model {
  public:
    explicit PathListAdapter(Com* com) : com_(com) {}
    HResult get_Item(std::int32_t index, Text* v) override {
        return textFrom(v, [&](BSTR* b) { return com_->get_Item(index, b); });
    }
    HResult get_Count(std::int32_t* v) override { return com_->get_Count(v); }
    HResult Reset() override { return com_->Reset(); }
    HResult Skip(std::int32_t n) override { return com_->Skip(n); }
    // At the end of the list the client's status comes back unchanged and `v` keeps its old text,
    // so a caller has to look at the status or at `fetched`.
    HResult Next(Text* v, std::int32_t* fetched) override {
        return textFrom(v, [&](BSTR* b) { return com_->Next(b, fetched); });
    }
    HResult Clear() override { return com_->Clear(); }
    HResult Add(std::u16string_view v) override {
        return textTo(v, [&](BSTR b) { return com_->Add(b); });
    }
    HResult Remove(std::int32_t index) override { return com_->Remove(index); }
    HResult SetAt(std::int32_t index, std::u16string_view v) override {
        return textTo(v, [&](BSTR b) { return com_->SetAt(index, b); });
    }

  private:
    Com* com_;
};

// Hands out `object` queried for its dual interface.
template <class Dual, class Object>
HRESULT handOut(Object* object, Dual** out) {
    if (!out) return E_INVALIDARG;
    // The query takes a reference on behalf of the caller, who has to release it.
    return object->QueryInterface(Dual::iid, reinterpret_cast<void**>(out));
}

// Makes a fresh top-level object, runs its initialiser and hands it out as `Dual`.
template <class Dual, class Object>
HRESULT handOutNew(Object* made, Dual** out) {
    // Callers pass the result of a non-throwing new straight in, so the failed allocation is dealt
    // with here for all of them.
    if (!made) return E_OUTOFMEMORY;
    made->initialise();
    HRESULT hr = made->QueryInterface(Dual::iid, reinterpret_cast<void**>(out));
    // Gives up the creation reference. After a successful query the caller holds the only one;
    // after a failed query the object is destroyed here.
    made->Release();
    return hr;
}

}  // namespace

// ---- component information and function wrapper ----

ZCLComponentInfo::ZCLComponentInfo()
    : CZCLAutomationObject(CLSID_ZCLComponentInfo),
      owned_(std::make_unique<qvcompile::ZCLComponentInfo>()),
      model_(owned_.get()) {}

// Wraps component information that is part of another model. owned_ stays empty, so destroying
// this object leaves that model alone, and the model has to live longer than this object.
ZCLComponentInfo::ZCLComponentInfo(qvcompile::IZCLComponentInfo* embedded)
    : CZCLAutomationObject(CLSID_ZCLComponentInfo), model_(embedded) {}

ZCLFunctionWrapper::ZCLFunctionWrapper()
    : CZCLAutomationObject(CLSID_ZCLFunctionWrapper),
      owned_(std::make_unique<qvcompile::ZCLFunctionWrapper>()),
      model_(owned_.get()) {
    // Belongs in the body, after model_ is set, because it asks the model for its component
    // information.
    embedInfo();
}

// Used for the wrapper inside an options object: model_ points into the options model and is not
// owned.
ZCLFunctionWrapper::ZCLFunctionWrapper(qvcompile::ZCLFunctionWrapper* embedded)
    : CZCLAutomationObject(CLSID_ZCLFunctionWrapper), model_(embedded) {
    embedInfo();
}

// Builds the component object around the model's own information, so a change made through either
// is seen by both. Until setOwnerChain says otherwise, this wrapper is its owner.
void ZCLFunctionWrapper::embedInfo() {
    qvcompile::IZCLComponentInfo* info = nullptr;
    model_->get_ComponentInfo(&info);
    info_ = new ZCLComponentInfo(info);
    info_->setOwner(static_cast<IZCLFunctionWrapper*>(this));
}

ZCLFunctionWrapper::~ZCLFunctionWrapper() {
    // The embedded object is owned by pointer and deleted directly, not through Release.
    delete info_;
}

HRESULT ZCLFunctionWrapper::initialise() {
    // The part is initialised first and its result dropped; only the wrapper's own result reaches
    // the caller.
    info_->initialise();
    return CZCLAutomationObject::initialise();
}

// For a wrapper that is itself embedded. The component information must name the outermost object
// as its owner too, replacing the wrapper that embedInfo set, so the two calls belong together.
void ZCLFunctionWrapper::setOwnerChain(IUnknown* owner) {
    setOwner(owner);
    info_->setOwner(owner);
}

HRESULT ZCLFunctionWrapper::get_LibString(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_LibString(t); });
}

HRESULT ZCLFunctionWrapper::get_ComponentInfo(IZCLComponentInfo** value) {
    return handOut(info_, value);
}

HRESULT ZCLFunctionWrapper::put_ComponentInfo(IZCLComponentInfo* value) {
    if (!value) return E_INVALIDARG;
    // The adapter lives on the stack, so the model must take what it needs during the call and
    // keep no pointer to it. info_ is not replaced: the getter goes on handing out the same
    // object.
    ComponentInfoAdapter given(value);
    return model_->put_ComponentInfo(&given);
}

// ---- path lists ----

template <class Dual, class Model>
HRESULT ZCLPathList<Dual, Model>::Clone(Dual** out) {
    // Copies the model first and then wraps the copy in a new list that owns it, so the clone does
    // not work on this list's model.
    if (!out) return E_INVALIDARG;
    std::unique_ptr<Model> copy;
    HRESULT hr = static_cast<Model*>(model_)->Clone(&copy);
    if (FAILED(hr)) return hr;
    return handOutNew(new (std::nothrow) ZCLPathList(std::move(copy)), out);
}

// Clone is defined in this source file and not in the header, so the three list types are
// instantiated here for the rest of the program to link against. A new list type needs a line of
// its own.
template class ZCLPathList<IZCLEnumPath, qvcompile::ZCLEnumPath>;
template class ZCLPathList<IZCLZlb_Path, qvcompile::ZCLZlb_Path>;
template class ZCLPathList<IZCLInputFiles, qvcompile::ZCLInputFiles>;

// Makes a list that stands alone and owns its model, unlike the lists in ZCLOptions::embed, which
// are given a pointer into the options model.
ZCLEnumPath* newEnumPath() {
    return new ZCLEnumPath(std::make_unique<qvcompile::ZCLEnumPath>());
}
ZCLZlb_Path* newZlbPath() {
    return new ZCLZlb_Path(std::make_unique<qvcompile::ZCLZlb_Path>());
}
ZCLInputFiles* newInputFiles() {
    return new ZCLInputFiles(std::make_unique<qvcompile::ZCLInputFiles>());
}

// ---- options ----

ZCLOptions::ZCLOptions()
    : ZCLOptions(std::make_unique<qvcompile::ZCLOptions>(
          typeLibraryLoads() ? qvcompile::ValuesArrays::Made : qvcompile::ValuesArrays::Missing)) {}

// The default constructor and Clone both come through here, so a cloned object gets the same set
// of parts as a new one.
ZCLOptions::ZCLOptions(std::unique_ptr<qvcompile::ZCLOptions> model)
    : CZCLAutomationObject(CLSID_ZCLOptions), model_(std::move(model)) {
    embed();
}

// Asks the model for each of its nine parts and builds one COM object around each. The parts keep
// plain pointers into the model, so model_ must be set before this runs and must stay the same
// object afterwards.
void ZCLOptions::embed() {
    qvcompile::ZCLOptions& m = *model_;
    qvcompile::IZCLAnnotation* annotation = nullptr;
    qvcompile::IZCLFormatOut* format = nullptr;
    qvcompile::IZCLOptimization* optimization = nullptr;
    qvcompile::IZCLCodeGen* codeGen = nullptr;
    qvcompile::IZCLCompilerWarning* warnings = nullptr;
    qvcompile::IZCLFunctionWrapper* wrapper = nullptr;
    qvcompile::IZCLEnumPath* includePath = nullptr;
    qvcompile::IZCLInputFiles* inputFiles = nullptr;
    qvcompile::IZCLZlb_Path* zlbPath = nullptr;
    m.get_Annotation(&annotation);
    m.get_FormatOut(&format);
    m.get_Optimization(&optimization);
    m.get_CodeGen(&codeGen);
    m.get_CompilerWarning(&warnings);
    m.get_FunctionWrapper(&wrapper);
    m.get_EnumPath(&includePath);
    m.get_InputFiles(&inputFiles);
    m.get_Zlb_Path(&zlbPath);
    annotation_ = std::make_unique<ZCLAnnotation>(annotation);
    format_ = std::make_unique<ZCLFormatOut>(format);
    optimization_ = std::make_unique<ZCLOptimization>(optimization);
    codeGen_ = std::make_unique<ZCLCodeGen>(codeGen);
    warnings_ = std::make_unique<ZCLCompilerWarning>(warnings);
    // The model embeds exactly these classes.
    IUnknown* self = static_cast<IZCLOptions*>(this);
    wrapper_ = new ZCLFunctionWrapper(static_cast<qvcompile::ZCLFunctionWrapper*>(wrapper));
    // Called once the wrapper is built, because its constructor has already made the component
    // information that must be redirected to this object.
    wrapper_->setOwnerChain(self);
    includePath_ = new ZCLEnumPath(static_cast<qvcompile::ZCLEnumPath*>(includePath));
    inputFiles_ = new ZCLInputFiles(static_cast<qvcompile::ZCLInputFiles*>(inputFiles));
    zlbPath_ = new ZCLZlb_Path(static_cast<qvcompile::ZCLZlb_Path*>(zlbPath));
    includePath_->setOwner(self);
    inputFiles_->setOwner(self);
    zlbPath_->setOwner(self);
}

// These four are held by plain pointer and deleted here; the other parts are smart pointers. The
// body runs before the members are destroyed, so the model still exists while these parts go away.
ZCLOptions::~ZCLOptions() {
    delete wrapper_;
    delete includePath_;
    delete inputFiles_;
    delete zlbPath_;
}

// The first five parts learn their owner here, as their constructors got only the model part. The
// other four were given theirs in embed and need no argument. Results of the parts are dropped and
// the object's own is returned.
HRESULT ZCLOptions::initialise() {
    IUnknown* self = static_cast<IZCLOptions*>(this);
    annotation_->initialise(self);
    format_->initialise(self);
    optimization_->initialise(self);
    codeGen_->initialise(self);
    warnings_->initialise(self);
    wrapper_->initialise();
    includePath_->initialise();
    inputFiles_->initialise();
    zlbPath_->initialise();
    return CZCLAutomationObject::initialise();
}

// Hands out the part itself and not a copy, so what the client sets on it goes straight into this
// object's model.
HRESULT ZCLOptions::get_Annotation(IZCLAnnotation** value) {
    return handOut(annotation_.get(), value);
}
// Passes the client's object to the model through an adapter that ends with the call. annotation_
// stays the same object, so references handed out earlier keep working. The other put methods of
// this class follow the same pattern.
HRESULT ZCLOptions::put_Annotation(IZCLAnnotation* value) {
    if (!value) return E_INVALIDARG;
    AnnotationAdapter given(value);
    return model_->put_Annotation(&given);
}
HRESULT ZCLOptions::get_FormatOut(IZCLFormatOut** value) {
    return handOut(format_.get(), value);
}
HRESULT ZCLOptions::put_FormatOut(IZCLFormatOut* value) {
    if (!value) return E_INVALIDARG;
    FormatOutAdapter given(value);
    return model_->put_FormatOut(&given);
}
HRESULT ZCLOptions::get_Optimization(IZCLOptimization** value) {
    return handOut(optimization_.get(), value);
}
HRESULT ZCLOptions::put_Optimization(IZCLOptimization* value) {
    if (!value) return E_INVALIDARG;
    OptimizationAdapter given(value);
    return model_->put_Optimization(&given);
}
HRESULT ZCLOptions::get_CodeGen(IZCLCodeGen** value) {
    return handOut(codeGen_.get(), value);
}
HRESULT ZCLOptions::put_CodeGen(IZCLCodeGen* value) {
    if (!value) return E_INVALIDARG;
    CodeGenAdapter given(value);
    return model_->put_CodeGen(&given);
}
HRESULT ZCLOptions::get_CompilerWarning(IZCLCompilerWarning** value) {
    return handOut(warnings_.get(), value);
}
HRESULT ZCLOptions::put_CompilerWarning(IZCLCompilerWarning* value) {
    if (!value) return E_INVALIDARG;
    WarningAdapter given(value);
    return model_->put_CompilerWarning(&given);
}
HRESULT ZCLOptions::get_FunctionWrapper(IZCLFunctionWrapper** value) {
    return handOut(wrapper_, value);
}
HRESULT ZCLOptions::put_FunctionWrapper(IZCLFunctionWrapper* value) {
    if (!value) return E_INVALIDARG;
    // The adapter also supplies the client's component information when the model asks for it, and
    // holds that object until this call ends.
    FunctionWrapperAdapter given(value);
    return model_->put_FunctionWrapper(&given);
}
HRESULT ZCLOptions::get_EnumPath(IZCLEnumPath** value) {
    return handOut(includePath_, value);
}
HRESULT ZCLOptions::put_EnumPath(IZCLEnumPath* value) {
    if (!value) return E_INVALIDARG;
    // Reset, Skip and Next go straight to the client's list, so a model that walks the list with
    // them moves the client's own position.
    PathListAdapter<qvcompile::IZCLEnumPath, IZCLEnumPath> given(value);
    return model_->put_EnumPath(&given);
}
HRESULT ZCLOptions::get_InputFiles(IZCLInputFiles** value) {
    return handOut(inputFiles_, value);
}
HRESULT ZCLOptions::put_InputFiles(IZCLInputFiles* value) {
    if (!value) return E_INVALIDARG;
    PathListAdapter<qvcompile::IZCLInputFiles, IZCLInputFiles> given(value);
    return model_->put_InputFiles(&given);
}
HRESULT ZCLOptions::get_Zlb_Path(IZCLZlb_Path** value) {
    return handOut(zlbPath_, value);
}
HRESULT ZCLOptions::put_Zlb_Path(IZCLZlb_Path* value) {
    if (!value) return E_INVALIDARG;
    PathListAdapter<qvcompile::IZCLZlb_Path, IZCLZlb_Path> given(value);
    return model_->put_Zlb_Path(&given);
}

HRESULT ZCLOptions::get_OutDirOpt(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_OutDirOpt(t); });
}
HRESULT ZCLOptions::get_OptionsFileOpt(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_OptionsFileOpt(t); });
}
HRESULT ZCLOptions::get_CompilerStringOpt(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_CompilerStringOpt(t); });
}
HRESULT ZCLOptions::get_OutFileOpt(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_OutFileOpt(t); });
}
HRESULT ZCLOptions::get_LibPathOpt(BSTR* v) {
    return textGet(v, [&](Text* t) { return model_->get_LibPathOpt(t); });
}

HRESULT ZCLOptions::Clone(IZCLOptions** ppOptions) {
    if (!ppOptions) return E_INVALIDARG;
    std::unique_ptr<qvcompile::ZCLOptions> copy;
    HRESULT hr = model_->Clone(&copy);
    if (FAILED(hr)) return hr;
    // The new object builds its own parts around the copied model, so parts fetched from the clone
    // are not those of this object.
    return handOutNew(new (std::nothrow) ZCLOptions(std::move(copy)), ppOptions);
}

HRESULT ZCLOptions::get_Bundle(IZCLBundle** value) {
    if (!value) return E_INVALIDARG;
    qvcompile::IZCLBundle* preset = nullptr;
    HRESULT hr = model_->get_Bundle(&preset);
    if (FAILED(hr)) return hr;
    ZCLBundle* bundle = nullptr;
    {
        std::lock_guard lock(bundlesMutex_);
        // Indexing adds an empty slot for a preset seen for the first time. Two calls with the
        // same preset therefore yield the same bundle object, and a change to another preset and
        // back finds the first one again.
        auto& slot = bundles_[preset];
        if (!slot) {
            slot = std::make_unique<ZCLBundle>(preset);
            // Done once for each bundle, together with its creation, so later calls only look it
            // up.
            slot->initialise(static_cast<IZCLOptions*>(this));
        }
        // The bundle has its own allocation, so the pointer stays good after the lock is dropped
        // even if the map grows. The lock covers the map only, and the query below runs without
        // it.
        bundle = slot.get();
    }
    return handOut(bundle, value);
}

HRESULT ZCLOptions::get_CurrentOptions(BSTR* fileName) {
    // The writer takes a plain function pointer, so this lambda can capture nothing and names the
    // class and interface ids itself. The file name is set before the writing starts, so the
    // caller may receive one along with a failure and has to free it.
    return writeCurrentOptions(*model_, fileName, [](std::string_view message) {
        reportError(CLSID_ZCLOptions, IZCLOptions::iid, message);
    });
}

}  // namespace qvcompile::automation
