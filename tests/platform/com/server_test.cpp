/*
 * Tests registration and creation of components, and beside them the table of active objects and
 * the kernel mutex. The registration tests load the built server library, call its exported
 * register and unregister functions, and then act as a client that knows only ids. Entries are
 * files in the folder named by COMPONENT_REGISTRATION_DIR; the fixture points it at a fresh
 * temporary folder, which must happen before any registration call. The mutex tests use a second
 * thread, because ownership shows only between threads.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/com/server.h"
#include "widget.h"

using namespace platform::com;
using namespace widget_test;
namespace fs = std::filesystem;

namespace {

// A registration folder of its own for each test; the variable is restored afterwards.
class ComRegistration : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so pattern must be writable and holds the
        // real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "com-reg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        setenv("COMPONENT_REGISTRATION_DIR", dir.c_str(), 1);
        // RTLD_LOCAL keeps the server's symbols out of the global scope, so the exports are
        // fetched with dlsym through this handle.
        module = dlopen(COM_TEST_WIDGET_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllUnregisterServer"));
        ASSERT_TRUE(registerServer && unregisterServer);
        takeErrorReport();
    }
    void TearDown() override {
        unsetenv("COMPONENT_REGISTRATION_DIR");
        // The error_code form keeps a failed clean-up from throwing a filesystem_error out of the
        // fixture.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    void* module = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;
};

TEST_F(ComRegistration, RegisteredClassIsCreatedByIdOrProgramIdAndRemovedAgain) {
    ASSERT_EQ(registerServer(), S_OK);
    // formatGuid supplies the braces in the file name. The library's entry also carries its
    // version, so 1.0 is part of the name.
    EXPECT_TRUE(fs::is_regular_file(dir / (formatGuid(kWidgetClsid) + ".class")));
    EXPECT_TRUE(fs::is_regular_file(dir / (formatGuid(kWidgetLibid) + "-1.0.typelib")));

    // Both the plain and the versioned program id lead to the class, and case does not matter:
    // test.widget1.0 finds Test.Widget1.0.
    for (const char16_t* progId : {u"Test.Widget", u"test.widget1.0"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, kWidgetClsid);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Test.Widget2.0", &clsid), CO_E_CLASSSTRING);

    ComPtr<IDispatch> widget;
    ASSERT_EQ(CoCreateInstance(kWidgetClsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               widget.putVoid()),
              S_OK);
    // The server loaded its type description from the registered library: dispatch by name.
    Variant size;
    ASSERT_EQ(putProperty(widget.get(), "Size", Variant(LONG{9})), S_OK);
    ASSERT_EQ(getProperty(widget.get(), "Size", &size), S_OK);
    EXPECT_EQ(size.lVal, 9);
    // Error information set inside the server reaches the client's thread.
    EXPECT_EQ(invokeByName(widget.get(), "Fail", DISPATCH_METHOD, {}, nullptr), E_FAIL);
    ErrorReport report = takeErrorReport();
    EXPECT_TRUE(report.present);
    EXPECT_EQ(report.source, "Widget1.0");

    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(kWidgetLibid, 1, 0, 0, lib.put()), S_OK);
    // The major version has to match: a library registered as 1.0 does not serve a request for
    // 2.0.
    EXPECT_EQ(LoadRegTypeLib(kWidgetLibid, 2, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(CoCreateInstance(kWidgetClsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               widget.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(LoadRegTypeLib(kWidgetLibid, 1, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(ComRegistration, AnEntryThatCannotBeWrittenFailsOnlyThatEntry) {
    // A folder in the way of the class entry.
    fs::create_directory(dir / (formatGuid(kWidgetClsid) + ".class"));
    // The server registers its type library before its class, so the library entry is already in
    // place when the class entry fails, and the code returned is that of the second step.
    EXPECT_EQ(registerServer(), REGDB_E_WRITEREGDB);
    EXPECT_TRUE(fs::is_regular_file(dir / (formatGuid(kWidgetLibid) + "-1.0.typelib")));
    EXPECT_TRUE(fs::is_directory(dir / (formatGuid(kWidgetClsid) + ".class")));
    // Removal leaves what is not an entry of ours.
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_TRUE(fs::is_directory(dir / (formatGuid(kWidgetClsid) + ".class")));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // With the variable unset, registration answers the same code as for a blocked entry, and
    // creation reports the class as not registered.
    unsetenv("COMPONENT_REGISTRATION_DIR");
    EXPECT_EQ(RegisterServer("/x.so", kWidgetClsid, kWidgetLibid, 1, 0, "Widget", "Test.Widget",
                             "Test.Widget1.0", "Both"),
              REGDB_E_WRITEREGDB);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kWidgetClsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                               object.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComRegistration, AMissingLibraryIsReportedAtCreation) {
    // Registration does not check that the library exists, so the missing file comes to light only
    // when an object is requested.
    ASSERT_EQ(RegisterServer((dir / "missing.so").string(), kWidgetClsid, kWidgetLibid, 1, 0,
                             "Widget", "Test.Widget", "Test.Widget1.0", "Both"),
              S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kWidgetClsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                               object.putVoid()),
              CO_E_DLLNOTFOUND);
    EXPECT_FALSE(object);
}

TEST(ComActiveObjects, HoldOneReferencePerRegistration) {
    // Lives on the stack and never deletes itself, so its count can still be read after the
    // references are given back.
    struct Counted : IUnknown {
        int refs = 1;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return static_cast<ULONG>(++refs); }
        ULONG Release() override { return static_cast<ULONG>(--refs); }
    } object;
    constexpr CLSID app = guid("{FB7FDAE2-89B8-11CF-9BE8-00A0C90A632C}");
    IUnknown* found = nullptr;
    EXPECT_EQ(GetActiveObject(app, nullptr, &found), MK_E_UNAVAILABLE);
    DWORD registration = 0;
    ASSERT_EQ(RegisterActiveObject(&object, app, ACTIVEOBJECT_STRONG, &registration), S_OK);
    // The table's strong reference comes on top of the object's own: 1 + 1 = 2.
    EXPECT_EQ(object.refs, 2);
    ASSERT_EQ(GetActiveObject(app, nullptr, &found), S_OK);
    EXPECT_EQ(found, &object);
    // GetActiveObject hands out a counted pointer. Without this release the count after the revoke
    // would be 2 and not 1.
    found->Release();
    EXPECT_EQ(RevokeActiveObject(registration, nullptr), S_OK);
    EXPECT_EQ(object.refs, 1);
    // A registration number is good for one revoke; the second is refused.
    EXPECT_EQ(RevokeActiveObject(registration, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetActiveObject(app, nullptr, &found), MK_E_UNAVAILABLE);
}

TEST(ComKernelMutex, IsReentrantForItsOwnerOnly) {
    KernelMutex mutex;
    ASSERT_EQ(mutex.wait(), WAIT_OBJECT_0);
    ASSERT_EQ(mutex.wait(), WAIT_OBJECT_0);  // the owner takes it again

    // acquired is read while the other thread runs and so is atomic. foreignRelease is read only
    // after join, which orders the two accesses, so a plain bool will do.
    std::atomic<bool> acquired{false};
    bool foreignRelease = true;
    std::thread other([&] {
        foreignRelease = mutex.release();
        mutex.wait();
        acquired = true;
        mutex.release();
    });
    // The pause gives the other thread time to take the mutex wrongly. If that thread starts late,
    // the check still passes for a correct mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired);
    // The mutex was taken twice, so this release leaves one hold, and only the next one lets the
    // other thread in.
    EXPECT_TRUE(mutex.release());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired);  // still held once
    EXPECT_TRUE(mutex.release());
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(foreignRelease);
    EXPECT_FALSE(mutex.release());  // not held at all
}

TEST(ComKernelMutex, TestSeamFailsRequestsAndReleases) {
    KernelMutex mutex;
    // The argument says how many of the coming requests fail: the first wait is refused, the
    // second succeeds.
    faults::failLockRequests(1);
    EXPECT_EQ(mutex.wait(), WAIT_FAILED);
    EXPECT_EQ(mutex.wait(), WAIT_OBJECT_0);
    faults::failLockReleases(1);
    EXPECT_FALSE(mutex.release());
    // The failed release gave the mutex up all the same.
    std::thread other([&] {
        // The check needs another thread, since the mutex would let its own owner in again even if
        // it were still held.
        EXPECT_EQ(mutex.wait(), WAIT_OBJECT_0);
        EXPECT_TRUE(mutex.release());
    });
    other.join();
}

}  // namespace
