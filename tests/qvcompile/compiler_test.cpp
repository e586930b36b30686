/*
 * Drives the compiler object and its options object the way a COM client does: through their own
 * interfaces, through dispatch by name, and through the registered type library. The compiler
 * hands out one options object that clients may replace, and it accepts event sinks at a
 * connection point. Objects depend on entries in the registration folder, so one test deletes an
 * entry to force a failure and registers again to recover. Reference counts matter throughout:
 * pointers received raw are released by hand, and the sinks count their references so a test can
 * see whether the compiler let go of them.
 */
#include "qvcompile_client.h"

namespace {

using namespace qvcompile_client;

using QvcompileCompiler = Component;

// A client's event sink; answers the event interface only when asked to.
class EventSink final : public IDispatch {
  public:
    explicit EventSink(bool answersEvents) : answersEvents_(answersEvents) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        // Refusing the event interface is what makes Advise fail, so one class can play both a
        // fitting and an unfitting sink.
        if (riid == IUnknown::iid || riid == IDispatch::iid ||
            (answersEvents_ && riid == IID__IZCLCompilerEvents)) {
            AddRef();
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching zero deletes nothing, because the sinks live on the test's stack and only the
    // number is of interest.
    ULONG Release() override { return static_cast<ULONG>(--references); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Starts with the test's own reference, so a value of 1 means that nobody else holds the sink.
    int references = 1;

  private:
    bool answersEvents_;
};

TEST_F(QvcompileCompiler, HandsOutOneOptionsObjectUntilAnotherIsPut) {
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler");
    // Compiling must work even before a client has asked for the options.
    EXPECT_EQ(compiler->Compile(), S_OK);
    ComPtr<IZCLOptions> first, second;
    ASSERT_EQ(compiler->get_Options(first.put()), S_OK);
    ASSERT_EQ(compiler->get_Options(second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(compiler->Compile(), S_OK);

    auto own = newOptions();
    ASSERT_EQ(compiler->put_Options(own.get()), S_OK);
    ASSERT_EQ(compiler->get_Options(second.put()), S_OK);
    EXPECT_EQ(second.get(), own.get());
    // A null pointer is refused in both directions with E_INVALIDARG, not with the E_POINTER that
    // EnumConnectionPoints gives.
    EXPECT_EQ(compiler->put_Options(nullptr), E_INVALIDARG);
    EXPECT_EQ(compiler->get_Options(nullptr), E_INVALIDARG);

    // Through dispatch the options object comes back as an object.
    Variant options = property(compiler.get(), "Options");
    ASSERT_EQ(options.vt, VT_DISPATCH);
    // The two pointers have different interface types, so they are compared as plain addresses.
    EXPECT_EQ(static_cast<void*>(options.pdispVal), static_cast<void*>(own.get()));
    EXPECT_EQ(invokeByName(compiler.get(), "Compile", DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(QvcompileCompiler, OptionsThatCannotBeCreatedAreTriedAgainLater) {
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler");
    // The compiler exists already; only the later creation of its options needs this entry.
    fs::remove(dir / (formatGuid(CLSID_ZCLOptions) + ".class"));
    ComPtr<IZCLOptions> options;
    EXPECT_EQ(compiler->get_Options(options.put()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(options);
    // Registering writes the entry back, and the same compiler then succeeds, which shows that the
    // earlier failure was not remembered.
    ASSERT_EQ(exports().registerServer(), S_OK);
    EXPECT_EQ(compiler->get_Options(options.put()), S_OK);
    EXPECT_TRUE(options);

    // One lock request is made to fail. The options object exists by now, so the error can come
    // only from the lock, and it must leave a full error report naming the versioned program id as
    // its source.
    faults::failLockRequests(1);
    EXPECT_EQ(compiler->get_Options(options.put()), E_FAIL);
    ErrorReport report = takeErrorReport();
    EXPECT_EQ(report.description, "Local lock request failed");
    EXPECT_EQ(report.source, "QVCompile.ZCLCompiler1.0");
    EXPECT_EQ(report.guid, IZCLCompiler::iid);
}

TEST_F(QvcompileCompiler, ConnectionsGetCookiesInTurnAndNeverCookieZero) {
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler");
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(compiler.as(container), S_OK);
    ComPtr<IConnectionPoint> point;
    // Only the event interface has a connection point; asking for another one is an error, not an
    // empty result.
    EXPECT_EQ(container->FindConnectionPoint(IUnknown::iid, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(IID__IZCLCompilerEvents, point.put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID__IZCLCompilerEvents);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), container.get());

    EventSink stranger(false);
    // A value other than zero, so that the check below proves a failed Advise clears the cookie.
    DWORD cookie = 77;
    EXPECT_EQ(point->Advise(&stranger, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    EventSink sinks[3] = {EventSink(true), EventSink(true), EventSink(true)};
    for (DWORD expected = 1; expected <= 3; ++expected) {
        ASSERT_EQ(point->Advise(&sinks[expected - 1], &cookie), S_OK);
        EXPECT_EQ(cookie, expected);
    }
    // Zero is never given out and 9 has not been, so both fail alike. A client can therefore keep
    // 0 to mean that it is not connected.
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(9), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Unadvise(1), S_OK);
    // The count is back to the test's own reference, so Unadvise released what Advise had taken.
    EXPECT_EQ(sinks[0].references, 1);
    EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[3];
    ULONG fetched = 0;
    // Cookies 2 and 3 remain. Asking for three delivers both and returns S_FALSE because the
    // request was not filled, so fetched, not the result code, tells how many entries are valid.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, 2u);
    EXPECT_EQ(data[1].dwCookie, 3u);
    // Each entry carries a reference that now belongs to the receiver. Without this release the
    // counts at the end would not return to 1.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    ASSERT_EQ(connections->Reset(), S_OK);
    EXPECT_EQ(connections->Skip(1), S_OK);
    // The first Skip passes cookie 2 and leaves one connection. The second passes the last one and
    // is expected to answer S_FALSE.
    EXPECT_EQ(connections->Skip(1), S_FALSE);
    connections.reset();

    // A new sink after a removal takes the next cookie, not a freed one.
    EventSink late(true);
    ASSERT_EQ(point->Advise(&late, &cookie), S_OK);
    EXPECT_EQ(cookie, 4u);

    // Releasing the compiler releases the sinks still connected.
    point.reset();
    // The point, both container pointers and the compiler pointer all have to go, since any one
    // left could keep the compiler and its sinks alive.
    back.reset();
    container.reset();
    compiler.reset();
    // These sinks were never unadvised, so only the end of the compiler can have released them.
    EXPECT_EQ(sinks[1].references, 1);
    EXPECT_EQ(sinks[2].references, 1);
    EXPECT_EQ(late.references, 1);
}

TEST_F(QvcompileCompiler, ContainersEnumerateTheirConnectionPoints) {
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler");
    auto options = newOptions();
    struct Case {
        IUnknown* object;
        ULONG points;
    };
    // The options object also answers the container interface, but it has no events and so lists
    // no points.
    const Case cases[] = {{compiler.get(), 1}, {options.get(), 0}};
    for (const Case& c : cases) {
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(c.object->QueryInterface(IConnectionPointContainer::iid, container.putVoid()),
                  S_OK);
        ComPtr<IEnumConnectionPoints> e;
        ASSERT_EQ(container->EnumConnectionPoints(e.put()), S_OK);
        IConnectionPoint* got[2] = {};
        // Preset to a wrong number, so the empty container must really write 0.
        ULONG fetched = 9;
        // Two are requested and neither object has more than one, so both cases end in S_FALSE.
        EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
        EXPECT_EQ(fetched, c.points);
        for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
        ComPtr<IConnectionPoint> none;
        if (c.points == 0) {
            EXPECT_EQ(container->FindConnectionPoint(IID__IZCLCompilerEvents, none.put()),
                      CONNECT_E_NOCONNECTION);
        }
        EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
    }
}

TEST_F(QvcompileCompiler, DispatchFollowsTheRegisteredTypeLibrary) {
    auto options = newOptions();
    ComPtr<ITypeInfo> info;
    // Each object describes one interface, at index 0; other indexes are rejected.
    EXPECT_EQ(options->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
    ASSERT_EQ(options->GetTypeInfo(0, 0, info.put()), S_OK);
    ASSERT_TRUE(info);
    GUID id;
    info->GetGuid(&id);
    EXPECT_EQ(id, IZCLOptions::iid);

    Bstr name("OutDirOpt");
    LPOLESTR names[] = {name.get()};
    DISPID dispid = 0;
    // The interface argument of GetIDsOfNames is reserved and must be IID_NULL, so even the
    // object's own id is refused.
    const IID other = IZCLOptions::iid;
    EXPECT_EQ(options->GetIDsOfNames(other, names, 1, 0, &dispid), DISP_E_UNKNOWNINTERFACE);
    ASSERT_EQ(options->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK);
    EXPECT_EQ(dispid, 5);

    ASSERT_EQ(putProperty(options.get(), "OutDirOpt", Variant("out")), S_OK);
    EXPECT_EQ(text(options.get(), "OutDirOpt"), "out");
    // Bundle holds an object, yet it accepts a plain value, which lands in that object's
    // BundleOption and is converted from the text 9 to the number 9.
    ASSERT_EQ(putProperty(options.get(), "Bundle", Variant("9")), S_OK);
    // The temporary Variant lasts until the end of the whole expression, so its raw pointer is
    // still usable inside the call.
    EXPECT_EQ(number(property(options.get(), "Bundle").pdispVal, "BundleOption"), 9);
    // Clone's copy comes back through a reference argument.
    IDispatch* copy = nullptr;
    Variant slot;
    // The argument holds the address of copy, so the callee writes the new object there and the
    // test must release it.
    slot.vt = VT_BYREF | VT_DISPATCH;
    slot.ppdispVal = &copy;
    ASSERT_EQ(invokeByName(options.get(), "Clone", DISPATCH_METHOD, {slot}, nullptr), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(copy, "OutDirOpt"), "out");
    copy->Release();

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(options.as(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IZCLOptions::iid), S_OK);
    // An object vouches for error reports on its own interface only; S_FALSE is the regular answer
    // for others.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IZCLCompiler::iid), S_FALSE);

    // The collection interfaces are hidden from browsers; the others are not.
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_QVCompile, 1, 0, 0, lib.put()), S_OK);
    for (const IID& iid : {IZCLEnumPath::iid, IZCLZlb_Path::iid, IZCLInputFiles::iid,
                           IZCLOptions::iid, IZCLCompiler::iid}) {
        ComPtr<ITypeInfo> t;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(iid, t.put()), S_OK);
        bool hidden = t->describe()->iface->flags & kHidden;
        EXPECT_EQ(hidden, iid == IZCLEnumPath::iid || iid == IZCLZlb_Path::iid ||
                              iid == IZCLInputFiles::iid);
    }
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID__IZCLCompilerEvents, events.put()), S_OK);
    EXPECT_TRUE(events->describe()->iface->flags & kDispatchOnly);
}

// A type-library browser reads each getter's result under the name of its out-parameter, in
// the member order of the interface; setters leave their parameter unnamed.
TEST_F(QvcompileCompiler, TypeLibraryNamesTheGettersResults) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_QVCompile, 1, 0, 0, lib.put()), S_OK);
    const auto resultNames = [&lib](const IID& iid) {
        ComPtr<ITypeInfo> info;
        // A fatal assertion cannot be used in a lambda that returns a value, so the failure is
        // only recorded and the null check below ends the work.
        EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, info.put()), S_OK);
        std::vector<std::string> names;
        if (!info) return names;
        for (const DispMember& m : info->describe()->iface->members) {
            if (m.kind == MemberKind::propput) {
                EXPECT_EQ(m.params[0].name, nullptr) << m.name;
                continue;
            }
            // Members without a result are left out. One with an unnamed result adds an empty
            // string, so it shows up as a difference instead of going unnoticed.
            if (m.retval != VT_EMPTY) names.push_back(m.retvalName ? m.retvalName : "");
        }
        return names;
    };
    EXPECT_EQ(
        resultNames(IZCLOptions::iid),
        (std::vector<std::string>{"ppAnnot",         "pExcelFun",  "pCOnly",      "pOutDir",
                                  "ppFormatOut",     "pOptFile",   "pDebug",      "pHelper",
                                  "pEntry",          "ppEnumPath", "pTargetLang", "pLine",
                                  "pCompilerString", "pOutFile",   "ppOptim",     "pTranslate",
                                  "ppCodeGen",       "pInputHFun", "pVerbose",    "ppFunWrap",
                                  "pOutputHFun",     "pLibPath",   "ppBundle",    "pValid",
                                  "ppWarn",          "ppInFiles",  "fileName",    "ppZlb"}));
    EXPECT_EQ(resultNames(IZCLCompiler::iid), std::vector<std::string>{"ppOptions"});
    EXPECT_EQ(resultNames(IZCLAnnotation::iid),
              (std::vector<std::string>{"pAnnot", "pbLineOn", "pbDebugLineOn"}));
    EXPECT_EQ(resultNames(IZCLFormatOut::iid),
              (std::vector<std::string>{"plExp", "plPage", "plStatement"}));
    EXPECT_EQ(resultNames(IZCLOptimization::iid),
              (std::vector<std::string>{"pbAll", "pbNone", "pbFoldScalar", "pbFoldNonScalar",
                                        "pbArraryIndex", "pbOptimIntLoops", "pbOptimCond",
                                        "pbSpeculate"}));
    EXPECT_EQ(resultNames(IZCLCodeGen::iid),
              (std::vector<std::string>{"pbCodeGenOpt", "pbCompileTo", "pbLinkInto"}));
    // All 38 warning getters share one name, so here the comparison really checks their number.
    EXPECT_EQ(resultNames(IZCLCompilerWarning::iid), std::vector<std::string>(38, "pwOpt"));
    EXPECT_EQ(resultNames(IZCLFunctionWrapper::iid),
              (std::vector<std::string>{"pFunWrap", "pbLibBool", "psLibString", "ppCompInfo"}));
    EXPECT_EQ(resultNames(IZCLComponentInfo::iid),
              (std::vector<std::string>{"psComp", "psClass", "psVer"}));
    EXPECT_EQ(resultNames(IZCLBundle::iid), std::vector<std::string>{"pBOption"});
    // The three list interfaces have the same two getters in the same order, one for an entry and
    // one for the count.
    for (const IID& list : {IZCLEnumPath::iid, IZCLZlb_Path::iid, IZCLInputFiles::iid})
        EXPECT_EQ(resultNames(list), (std::vector<std::string>{"pbstr", "pnCount"}));
}

}  // namespace
