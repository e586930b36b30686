// The add-in as installed: a copy of the library in a folder of its own, far from the source and
// build trees, with its setup dialog's layout beside it or in the installation's data folder,
// loaded with dlopen and driven by the recording environment. With the Qt view the dialog is
// drawn offscreen and answered as its user would, by pressing OK.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/devstudio/test_host.h"
#include "tests/ideaddin/project_fixtures.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QPushButton>
#include <QTimer>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace {

namespace fs = std::filesystem;
namespace ds = platform::devstudio;
using namespace platform::com;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::sampleProject;
using ideaddin::testing::ScopedVariables;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

constexpr CLSID kAddinClsid = guid("{E9643B33-00F3-11D4-953F-0010A4E16892}");
constexpr const char* kLayout = "project_setup_dialog.fig";

// Where the installation puts the dialog's layout.
enum class Layout { Beside, DataFolder, None };

class InstalledAddin : public ::testing::Test {
  protected:
    // Installs the built library (and, but for Layout::None, the layout the build put beside
    // it) into the scratch folder, loads the copy and connects it to the environment.
    void install(Layout layout) {
        const fs::path built(IDEADDIN_LIBRARY);
        ASSERT_FALSE(fs::exists(lib / built.filename()));
        fs::create_directories(lib);
        fs::copy_file(built, lib / built.filename());
        if (layout != Layout::None) {
            const fs::path to = layout == Layout::Beside ? lib : root.path() / "share" / "ideaddin";
            fs::create_directories(to);
            fs::copy_file(built.parent_path() / kLayout, to / kLayout);
        }
        module = dlopen((lib / built.filename()).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
        ASSERT_NE(getClassObject, nullptr);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(kAddinClsid, IClassFactory::iid, factory.putVoid()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, ds::IDSAddIn::iid, addin.putVoid()), S_OK);
        VARIANT_BOOL connected = 0;
        ASSERT_EQ(addin->OnConnection(host.application(), VARIANT_TRUE, 1, &connected), S_OK);
        ASSERT_EQ(connected, VARIANT_TRUE);
    }
    void SetUp() override {
        fs::create_directories(project.parent_path());
        writeBytes(project, crlf(sampleProject()));
        host.script().projectFullName = project.string();
        // The packager on the search path notes the arguments it was started with.
        fs::create_directories(bin);
        writeBytes(bin / "zpackager.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
        fs::permissions(bin / "zpackager.exe", fs::perms::owner_all);
        vars.set("PATH", bin.string() + ":/usr/bin:/bin");
    }
    void TearDown() override {
        if (addin) addin->OnDisconnection(VARIANT_TRUE);
        addin.reset();
    }
    // What the packager was started with, once it has written it (it runs on its own).
    std::string packagerArguments() const {
        const fs::path args = bin / "zpackager.exe.args";
        for (int i = 0; i < 500 && !fs::exists(args); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return readBytes(args);
    }

    ScratchFolder root{"installed"};
    fs::path lib = root.path() / "lib";
    fs::path bin = root.path() / "bin";
    fs::path project = root.path() / "work" / "demo.dsp";
    ScopedVariables vars;
    ds::testing::Host host;
    void* module = nullptr;
    ComPtr<ds::IDSAddIn> addin;
};

// Without its layout the copy cannot show the dialog and says where it looked: it has no other
// place to read the layout from, not the source tree nor the build tree beside the original.
TEST_F(InstalledAddin, WithoutItsLayoutTheCopySaysWhereItLooked) {
    install(Layout::None);
    ASSERT_EQ(host.runCommand("ZaddinOptionsMethod"), S_OK);
    ASSERT_EQ(host.output().size(), 1u);
    const std::string& report = host.output()[0];
    EXPECT_EQ(report.rfind("Zorvat Add-in: the project setup dialog cannot be shown: its layout "
                           "project_setup_dialog.fig is installed in none of " +
                               fs::canonical(lib).string() + ", ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find((fs::canonical(root.path()) / "share" / "ideaddin").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(project.parent_path() / "zcc.opt"));
    ASSERT_EQ(host.runCommand("ZaddinPackagerMethod"), S_OK);
    EXPECT_EQ(host.output().size(), 2u);
    EXPECT_FALSE(fs::exists(bin / "zpackager.exe.args"));
}

#ifdef KELVARA_QT_VIEW

// A project without settings: the packager asks with the dialog and starts with the kind
// chosen, writing no settings; Configure shows the same dialog and OK saves its settings. The
// layout is read from beside the library or from the installation's data folder alike.
TEST_F(InstalledAddin, PackagerAndConfigureShowTheInstalledDialog) {
    for (const Layout layout : {Layout::Beside, Layout::DataFolder}) {
        SCOPED_TRACE(layout == Layout::Beside ? "beside the library" : "in the data folder");
        TearDown();
        fs::remove_all(lib);
        fs::remove_all(root.path() / "share");
        fs::remove(project.parent_path() / "zcc.opt");
        fs::remove(bin / "zpackager.exe.args");
        install(layout);
        // The person at the dialog presses OK once it is shown.
        int dialogs = 0;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (QPushButton* b : top->findChildren<QPushButton*>())
                    if (b->text() == "OK" && b->isVisible() && b->isEnabled() &&
                        top->windowTitle() == "Zorvat Add-in Project Setup") {
                        ++dialogs;
                        b->click();
                        return;
                    }
        });
        press.start(50);
        ASSERT_EQ(host.runCommand("ZaddinPackagerMethod"), S_OK);
        EXPECT_GE(dialogs, 1);
        EXPECT_TRUE(host.output().empty()) << host.output().front();
        EXPECT_EQ(packagerArguments(),
                  "-msvc\n" + project.parent_path().string() + "/\n.\ndemo\nexe\n");
        EXPECT_FALSE(fs::exists(project.parent_path() / "zcc.opt"));

        dialogs = 0;
        ASSERT_EQ(host.runCommand("ZaddinOptionsMethod"), S_OK);
        EXPECT_GE(dialogs, 1);
        EXPECT_EQ(readBytes(project.parent_path() / "zcc.opt"),
                  crlf({"Windows Console EXE", "NOQG", "ADDMAIN", "C", "DEBUG"}));
        EXPECT_TRUE(host.output().empty());
    }
}

#else

// Without the view the dialog cannot be answered; the test is there all the same, skipped with
// the reason.
TEST_F(InstalledAddin, PackagerAndConfigureShowTheInstalledDialog) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}

#endif

}  // namespace

#ifdef KELVARA_QT_VIEW
// The environment's application, whose event loop the add-in's dialog waits in, on a screen
// of its own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
#endif
