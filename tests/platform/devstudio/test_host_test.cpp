/*
 * Exercises a fake development studio host through its COM interfaces. Each test builds its own
 * host. The first sets the host's script, calls through the application object and compares the
 * results and the recorded call log; the others try the event connection points and the lookup of
 * the active object.
 */
#include "platform/devstudio/test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ds = platform::devstudio;
using namespace platform::com;

// A sink that answers only IUnknown: the host's event points must refuse it.
class PlainSink final : public IUnknown {
  public:
    // COM wants a null out pointer when an interface is refused, so the pointer is set first and
    // the result follows from it.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        *object = riid == IUnknown::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The sink lives on the test's stack, so the counts are fixed and Release deletes nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

TEST(DevStudioHost, ObjectsAnswerAsScriptedAndRecordTheirCalls) {
    ds::testing::Host host;
    host.script().debuggerState = ds::kDebuggerAtBreak;
    // A scripted value holds the result code, the value's text and the error description.
    host.script().values["x"] = {S_OK, "0x10", ""};
    host.script().values["bad"] = {E_FAIL, "", "Syntax error"};
    ds::IApplication* app = host.application();

    ComPtr<IDispatch> debugger;
    ASSERT_EQ(app->get_Debugger(debugger.put()), S_OK);
    ComPtr<ds::IDebugger> dbg;
    ASSERT_EQ(debugger.as(dbg), S_OK);
    Bstr value;
    EXPECT_EQ(dbg->Evaluate(Bstr("x").get(), value.out()), S_OK);
    EXPECT_EQ(value.utf8(), "0x10");
    EXPECT_EQ(dbg->Evaluate(Bstr("bad").get(), value.out()), E_FAIL);
    EXPECT_EQ(takeErrorReport().description, "Syntax error");
    // An expression the script does not hold fails too, and is still logged.
    EXPECT_EQ(dbg->Evaluate(Bstr("unknown").get(), value.out()), E_FAIL);

    // The project's default member converts it to its name.
    ComPtr<IDispatch> project;
    ASSERT_EQ(app->get_ActiveProject(project.put()), S_OK);
    Variant object(project.get());
    Variant name;
    ASSERT_EQ(VariantChangeType(&name, &object, 0, VT_BSTR), S_OK);
    EXPECT_EQ(utf8FromBstr(name.bstrVal), "demo");

    // The script is read at each call, so changes made now take effect on the application already
    // fetched. An absent object is S_OK with a null pointer, not an error.
    host.script().hasProject = false;
    host.script().hasDebugger = false;
    ASSERT_EQ(app->get_ActiveProject(project.put()), S_OK);
    EXPECT_FALSE(project);
    ASSERT_EQ(app->get_Debugger(debugger.put()), S_OK);
    EXPECT_FALSE(debugger);
    // Project.Name is logged by VariantChangeType, which reads the default member.
    EXPECT_EQ(host.calls(), (std::vector<std::string>{
                                "Debugger", "Debugger.Evaluate(x)", "Debugger.Evaluate(bad)",
                                "Debugger.Evaluate(unknown)", "ActiveProject", "Project.Name",
                                "ActiveProject", "Debugger"}));
}

TEST(DevStudioHost, EventPointsHoldOnlySinksOfTheirInterface) {
    ds::testing::Host host;
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(
        host.application()->QueryInterface(IConnectionPointContainer::iid, container.putVoid()),
        S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(ds::IDebuggerEvents::iid, point.put()),
              CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(ds::IApplicationEvents::iid, point.put()), S_OK);
    PlainSink sink;
    DWORD cookie = 0;
    // The sink refuses IApplicationEvents, so Advise must fail and keep nothing.
    EXPECT_EQ(point->Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(host.applicationSinks(), 0u);
    EXPECT_EQ(point->Unadvise(5), CONNECT_E_NOCONNECTION);
}

TEST(DevStudioHost, ActiveApplicationIsFoundUntilTheHostEnds) {
    {
        // The host ends with this block, after app and active, which are declared later and so
        // released first.
        ds::testing::Host host;
        ASSERT_EQ(host.registerActive(), S_OK);
        ComPtr<IUnknown> active;
        ASSERT_EQ(GetActiveObject(ds::CLSID_Application, nullptr, active.put()), S_OK);
        ComPtr<ds::IApplication> app;
        ASSERT_EQ(active.as(app), S_OK);
        EXPECT_EQ(app.get(), host.application());
    }
    ComPtr<IUnknown> active;
    EXPECT_EQ(GetActiveObject(ds::CLSID_Application, nullptr, active.put()), MK_E_UNAVAILABLE);
}

}  // namespace
