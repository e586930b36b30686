// The add-in library as the environment uses it: loaded with dlopen, registered, created through
// its registration and connected to a recording environment.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/devstudio/test_host.h"
#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace ds = platform::devstudio;
using namespace platform::com;
using ideaddin::testing::readBytes;
using ideaddin::testing::ScopedVariables;
using ideaddin::testing::ScratchFolder;

// The ids are spelled out because this test reaches the add-in through dlopen and its
// registration, without including its headers. They also name the registration files read below,
// so they must match what the library registers.
constexpr CLSID kAddinClsid = guid("{E9643B33-00F3-11D4-953F-0010A4E16892}");
constexpr GUID kAddinLibid = guid("{E9643B38-00F3-11D4-953F-0010A4E16892}");

// This table and the three below run in parallel, one index per command. Each text holds four
// fields separated by newlines, and the first field equals the entry at the same index of
// kDlNames. Index 2, for example, combines "Packager", ZaddinPackagerMethod and glyph "3".
const std::vector<std::string> kDlCommandTexts = {
    "ZaddinCommand\nAdd zs-files\nAdd zs-files to current project\nAdd zs-files to current "
    "project",
    "ZaddinViewer\nMatrix Viewer\nZorvat Matrix Viewer\nMatrix Viewer",
    "Packager\nZorvat Add-in Packager\nZorvat Add-in Packager\nZorvat Add-in Packager",
    "ZaddinAbout\nZorvat Add-in Help\nZorvat Add-in Help\nZorvat Add-in Help"};
// A method name can't be derived from its command name: Packager runs ZaddinPackagerMethod, while
// the other three just append "Method".
const char* const kDlMethods[] = {"ZaddinCommandMethod", "ZaddinViewerMethod",
                                  "ZaddinPackagerMethod", "ZaddinAboutMethod"};
// Kept as text because they are pasted straight into the expected call strings. The sequence skips
// 1, so an index can't stand in for the glyph.
const char* const kDlGlyphs[] = {"0", "2", "3", "4"};
const char* const kDlNames[] = {"ZaddinCommand", "ZaddinViewer", "Packager", "ZaddinAbout"};

// The calls a connection with cookie 7 makes, up to `commands` commands, with or without buttons.
std::vector<std::string> dlRegistrations(std::size_t commands, bool buttons) {
    std::vector<std::string> calls;
    // Each command is followed at once by its own button, so the order of the strings matters as
    // much as their content. Two commands with buttons give four strings: command, button,
    // command, button.
    for (std::size_t i = 0; i < commands; ++i) {
        calls.push_back("AddCommand(" + kDlCommandTexts[i] + ", " + kDlMethods[i] + ", " +
                        kDlGlyphs[i] + ", 7)");
        if (buttons) calls.push_back(std::string("AddCommandBarButton(1, ") + kDlNames[i] + ", 7)");
    }
    return calls;
}

// Reads a registration file of key=value lines into a map. Lines without an equals sign are
// skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> dlEntry(const fs::path& file) {
    std::map<std::string, std::string> entry;
    std::string text = readBytes(file);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const auto eq = line.find('=');
        // The split is at the first equals sign, so a value may itself contain more of them.
        if (eq != std::string::npos) entry[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return entry;
}

// Loads the built library for each test, fetches its four entry points by name and registers it in
// a scratch folder. Tests can then create the add-in through connect() or call the entry points
// directly.
class AddinLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be set before registerServer() runs, since the tests look for the registration
        // entries in this folder.
        vars.set("COMPONENT_REGISTRATION_DIR", reg.path().string());
        // RTLD_NOW resolves the library's undefined functions here, so an unresolved one fails the
        // load with a dlerror() text instead of at a later call. RTLD_LOCAL keeps its symbols out
        // of the global scope, which is why the functions are fetched with dlsym.
        module = dlopen(IDEADDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllUnregisterServer"));
        canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
        ASSERT_TRUE(registerServer && unregisterServer && canUnload && getClassObject);
        // connect() creates the add-in from its class id, so the registration has to be in place
        // before a test body starts.
        ASSERT_EQ(registerServer(), S_OK);
    }

    // The add-in connected to `host` with cookie 7; the connected flag in `connected`.
    ComPtr<ds::IDSAddIn> connect(ds::testing::Host& host, bool firstTime, VARIANT_BOOL& connected) {
        // EXPECT is used instead of ASSERT because a fatal assertion needs a function returning
        // void. If creation fails, the caller gets a null pointer and the connection is not
        // attempted.
        ComPtr<ds::IDSAddIn> addin;
        EXPECT_EQ(CoCreateInstance(kAddinClsid, nullptr, CLSCTX_INPROC_SERVER, ds::IDSAddIn::iid,
                                   addin.putVoid()),
                  S_OK);
        if (addin) {
            EXPECT_EQ(addin->OnConnection(host.application(), firstTime ? VARIANT_TRUE : 0, 7,
                                          &connected),
                      S_OK);
        }
        return addin;
    }

    // Members are destroyed in reverse order, so vars goes before the folder its variable points
    // to.
    ScratchFolder reg{"registration"};
    ScopedVariables vars;
    void* module = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;
    DllCanUnloadNowFn canUnload = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
};

// Registering twice must leave the class entry byte for byte the same, and unregistering removes
// that entry but leaves the type library's.
TEST_F(AddinLibrary, RegistrationEntriesAndTheirRemoval) {
    const fs::path classEntry = reg.path() / (formatGuid(kAddinClsid) + ".class");
    const fs::path libEntry = reg.path() / (formatGuid(kAddinLibid) + "-1.0.typelib");
    const std::string first = readBytes(classEntry);
    // SetUp has already registered once, so this is the second registration over an existing
    // entry.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(readBytes(classEntry), first);
    // Not const, because operator[] inserts missing keys. A key absent from the file reads as an
    // empty string and fails its comparison below.
    auto entry = dlEntry(classEntry);
    EXPECT_EQ(entry["name"], "Zorvat Add-in");
    EXPECT_EQ(entry["progid"], "ZADDIN Developer Studio Add-in");
    EXPECT_EQ(entry["versioned_progid"], "Zaddin.DSAddIn.1");
    EXPECT_EQ(entry["threading"], "both");
    EXPECT_EQ(entry["description"], "Integrate Zorvat zs-files into Visual C++ projects");
    // Both paths are made canonical so that symbolic links or relative parts don't matter.
    // canonical() throws when a path doesn't exist, so a missing module entry fails the test too.
    EXPECT_EQ(fs::canonical(entry["module"]), fs::canonical(IDEADDIN_LIBRARY));
    auto lib = dlEntry(libEntry);
    EXPECT_EQ(lib["name"], "Zaddin");
    EXPECT_EQ(lib["help"], "Visual Zorvat Developer Studio Add-in");
    EXPECT_EQ(lib["lcid"], "1033");
    // The versioned and the plain program id must both lead to the same class.
    for (const char16_t* progId : {u"Zaddin.DSAddIn.1", u"ZADDIN Developer Studio Add-in"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, kAddinClsid);
    }

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(fs::exists(classEntry));
    EXPECT_TRUE(fs::exists(libEntry));
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Zaddin.DSAddIn.1", &clsid), CO_E_CLASSSTRING);
}

TEST_F(AddinLibrary, ClassObjectServesOnlyTheAddinAndRefusesAggregation) {
    ComPtr<IClassFactory> factory;
    // This id differs from the add-in's only in the last digit of its first group, 35 against 33,
    // so the whole id has to be compared.
    EXPECT_EQ(getClassObject(guid("{E9643B35-00F3-11D4-953F-0010A4E16892}"), IClassFactory::iid,
                             factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(kAddinClsid, IClassFactory::iid, factory.putVoid()), S_OK);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(getClassObject(kAddinClsid, IClassFactory::iid, again.putVoid()), S_OK);
    // Repeated requests hand out the same factory object.
    EXPECT_EQ(factory.get(), again.get());
    ComPtr<IUnknown> object;
    // A non-null outer object asks for aggregation. The factory serves only as a convenient
    // IUnknown to pass.
    EXPECT_EQ(factory->CreateInstance(factory.get(), IUnknown::iid, object.putVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, ds::IApplication::iid, object.putVoid()),
              E_NOINTERFACE);
    // Two factory pointers are still held here, so references to the factory don't keep the
    // library loaded, and the two refused creations left no object behind.
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, object.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    // Released before the lock is taken, so that the next S_FALSE can come only from LockServer.
    object.reset();
    factory->LockServer(1);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(AddinLibrary, FirstConnectionRegistersCommandsButtonsAndBothSinks) {
    {
        // The inner block ends the lives of host and add-in before the final unload check. The
        // add-in pointer, declared later, is released first.
        ds::testing::Host host;
        VARIANT_BOOL connected = 0;
        auto addin = connect(host, true, connected);
        EXPECT_EQ(connected, VARIANT_TRUE);
        // The order is part of the check: the application sink, then the debugger and its sink,
        // then the add-in's info, and the commands last.
        std::vector<std::string> expected = {"Advise(IApplicationEvents)", "Debugger",
                                             "Advise(IDebuggerEvents)",
                                             "SetAddInInfo(128, 129, 7)"};
        for (const auto& call : dlRegistrations(4, true)) expected.push_back(call);
        EXPECT_EQ(host.calls(), expected);
        EXPECT_EQ(host.applicationSinks(), 1u);
        EXPECT_EQ(host.debuggerSinks(), 1u);
        // Every handler of both sinks does nothing and succeeds.
        EXPECT_EQ(host.fireAllEvents(), 2);

        host.clearCalls();
        // Disconnecting takes back both sinks and makes no call to remove commands or buttons.
        ASSERT_EQ(addin->OnDisconnection(VARIANT_TRUE), S_OK);
        EXPECT_EQ(host.calls(),
                  (std::vector<std::string>{"Unadvise(IApplicationEvents)", "Debugger",
                                            "Unadvise(IDebuggerEvents)"}));
        EXPECT_EQ(host.applicationSinks(), 0u);
        EXPECT_EQ(host.debuggerSinks(), 0u);
        // The add-in is disconnected, but the pointer still holds the object, so the library must
        // stay loaded.
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    // With the environment gone, nothing of the add-in is alive.
    EXPECT_EQ(canUnload(), S_OK);
}

// Runs one connection per scripted host and checks the connected flag, the exact call sequence and
// the sinks, then checks that disconnecting works after each outcome, refused ones included.
TEST_F(AddinLibrary, ConnectionOutcomes) {
    struct Case {
        const char* what;
        bool firstTime;
        ds::testing::HostScript script;
        VARIANT_BOOL connected;
        std::vector<std::string> calls;
        std::size_t debuggerSinks;
    };
    ds::testing::HostScript noDebugger;
    noDebugger.hasDebugger = false;
    ds::testing::HostScript refusing;
    refusing.refusedCommands = {"Packager"};
    ds::testing::HostScript noApplication;
    noApplication.answersApplication = false;

    // Takes both lists by value, so the shared lists it is given stay unchanged for the other
    // cases.
    auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> both = {"Advise(IApplicationEvents)", "Debugger",
                                           "Advise(IDebuggerEvents)", "SetAddInInfo(128, 129, 7)"};
    // A later connection adds commands without buttons. In the refused case, two commands with
    // their buttons succeed, then the third AddCommand is recorded and refused: it gets no button
    // and the fourth command is never tried. The sinks advised before the refusal stay in place
    // until disconnection.
    const Case cases[] = {
        {"again", false, {}, VARIANT_TRUE, with(both, dlRegistrations(4, false)), 1},
        {"no debugger", true, noDebugger, VARIANT_TRUE,
         with({"Advise(IApplicationEvents)", "Debugger", "SetAddInInfo(128, 129, 7)"},
              dlRegistrations(4, true)),
         0},
        {"refused", true, refusing, VARIANT_FALSE,
         with(both, with(dlRegistrations(2, true),
                         {"AddCommand(" + kDlCommandTexts[2] + ", ZaddinPackagerMethod, 3, 7)"})),
         1},
        {"no application", true, noApplication, VARIANT_FALSE, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ds::testing::Host host(c.script);
        // Starts at 1, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so either
        // expected outcome has to be written by OnConnection.
        VARIANT_BOOL connected = 1;
        auto addin = connect(host, c.firstTime, connected);
        EXPECT_EQ(connected, c.connected);
        EXPECT_EQ(host.calls(), c.calls);
        EXPECT_EQ(host.debuggerSinks(), c.debuggerSinks);
        host.clearCalls();
        ASSERT_EQ(addin->OnDisconnection(VARIANT_TRUE), S_OK);
        // With no debugger at connection, disconnecting doesn't ask for one again.
        if (std::string(c.what) == "no debugger") {
            EXPECT_EQ(host.calls(), std::vector<std::string>{"Unadvise(IApplicationEvents)"});
        }
        EXPECT_EQ(host.applicationSinks(), 0u);
    }
}

TEST_F(AddinLibrary, ButtonsRunTheCommandsThroughDispatch) {
    ds::testing::Host host;
    // Without a project, the packaging, file and options methods each answer with a message
    // instead of starting work.
    host.script().hasProject = false;
    VARIANT_BOOL connected = 0;
    auto addin = connect(host, true, connected);
    ASSERT_EQ(connected, VARIANT_TRUE);
    // Outside programs are looked for on the search path only.
    vars.set("PATH", reg.path().string());
    struct Case {
        const char* method;
        std::string report;
    };
    // ZaddinOptionsMethod is not among the registered commands of kDlMethods, yet it can be run by
    // name through the same command object.
    const Case cases[] = {
        {"ZaddinViewerMethod", "Could not run Matrix Viewer."},
        {"ZaddinPackagerMethod", "Please open a project before packaging."},
        {"ZaddinCommandMethod",
         "Please create a project using File | New | Projects | Zorvat Project Wizard,\nOr open "
         "your existing project before adding more files."},
        {"ZaddinOptionsMethod",
         "Please create a project using File | New | Projects | Zorvat Project Wizard,\nOr open "
         "your existing project before adding more files."},
    };
    for (const auto& c : cases) {
        host.clearCalls();
        EXPECT_EQ(host.runCommand(c.method), S_OK) << c.method;
        EXPECT_EQ(host.output(), std::vector<std::string>{c.report});
        ASSERT_FALSE(host.calls().empty());
        // The environment is made modal before anything else and released last, even though these
        // commands end in a report.
        EXPECT_EQ(host.calls().front(), "EnableModeless(false)");
        EXPECT_EQ(host.calls().back(), "EnableModeless(true)");
    }
    Variant result;
    EXPECT_EQ(invokeByName(host.commandObject(), "NoSuchMethod", DISPATCH_METHOD, {}, &result),
              DISP_E_UNKNOWNNAME);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(host.commandObject()->GetTypeInfo(0, 0, info.put()), S_OK);
    Bstr name, help;
    // Member id 2 is the viewer method, the second entry of kDlMethods, and its help text is the
    // word "method" followed by the name.
    ASSERT_EQ(info->GetDocumentation(2, name.out(), help.out()), S_OK);
    EXPECT_EQ(name.utf8(), "ZaddinViewerMethod");
    EXPECT_EQ(help.utf8(), "method ZaddinViewerMethod");
    addin->OnDisconnection(VARIANT_TRUE);
}

}  // namespace
