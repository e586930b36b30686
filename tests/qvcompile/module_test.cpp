/*
 * Tests the module's exported functions: registering and unregistering, handing out class
 * factories, and telling whether it can be unloaded. Registration writes one file for the type
 * library and one for each class into the fixture's folder, and the tests inspect or damage those
 * files directly. Creating an object by program id needs that registration, while asking the
 * module itself for a class object does not. The class table below is shared by the tests, and its
 * order counts as well as its content.
 */
#include <fstream>

#include "qvcompile_client.h"

namespace {

using namespace qvcompile_client;

struct MapRow {
    const char* name;
    CLSID clsid;
    // False for classes that are registered but have no factory; clients reach such objects
    // through others, as with the annotation obtained from the options.
    bool creatable;
};
// Listed in the order of registration. The test with a failing class relies on this, as it expects
// the rows before the blocked one to be written and those after it to be absent.
const MapRow kClasses[] = {
    {"ZCLCompiler", CLSID_ZCLCompiler, true},
    {"ZCLOptions", CLSID_ZCLOptions, true},
    {"ZCLAnnotation", CLSID_ZCLAnnotation, false},
    {"ZCLFormatOut", CLSID_ZCLFormatOut, false},
    {"ZCLOptimization", CLSID_ZCLOptimization, false},
    {"ZCLCodeGen", CLSID_ZCLCodeGen, false},
    {"ZCLFunctionWrapper", CLSID_ZCLFunctionWrapper, true},
    {"ZCLEnumPath", CLSID_ZCLEnumPath, true},
    {"ZCLZlb_Path", CLSID_ZCLZlb_Path, true},
    {"ZCLInputFiles", CLSID_ZCLInputFiles, true},
    {"ZCLComponentInfo", CLSID_ZCLComponentInfo, true},
    {"ZCLBundle", CLSID_ZCLBundle, false},
    {"ZCLCompilerWarning", CLSID_ZCLCompilerWarning, false},
};

fs::path classEntry(const fs::path& dir, const CLSID& clsid) {
    return dir / (formatGuid(clsid) + ".class");
}
const char* kTypeLibEntry = "{CB64070C-39EC-4E2E-9D9F-399E58F52E43}-1.0.typelib";

class QvcompileModule : public Component {
  protected:
    // The tests start from an empty folder and call registerServer themselves, so that they can
    // check its result and what it writes.
    QvcompileModule() { registerFirst = false; }
};

TEST_F(QvcompileModule, RegistersTheTypeLibraryAndEveryClassAndRemovesThemAgain) {
    ASSERT_EQ(exports().registerServer(), S_OK);
    EXPECT_TRUE(fs::is_regular_file(dir / kTypeLibEntry));
    for (const MapRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(fs::is_regular_file(classEntry(dir, row.clsid)));
        // Each class is found by its program id and its versioned program id.
        std::string progId = std::string("QVCompile.") + row.name;
        // The version is appended without a dot, as in QVCompile.ZCLOptions1.0.
        for (const std::string& id : {progId, progId + "1.0"}) {
            CLSID found;
            ASSERT_EQ(CLSIDFromProgID(utf16FromUtf8(id).c_str(), &found), S_OK) << id;
            EXPECT_EQ(found, row.clsid);
        }
    }
    std::string entry;
    {
        std::ifstream in(classEntry(dir, CLSID_ZCLOptions));
        entry.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(entry.find("threading=Both"), std::string::npos);
    EXPECT_NE(entry.find("typelib={CB64070C-39EC-4E2E-9D9F-399E58F52E43}"), std::string::npos);
    EXPECT_NE(entry.find("version=1.0"), std::string::npos);

    ASSERT_EQ(exports().unregisterServer(), S_OK);
    // Nothing may be left over, the type library's file included.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(QvcompileModule, AFailingClassStopsRegistrationAndLeavesTheEarlierOnes) {
    // The fourth class's entry cannot be written: a folder stands in its place.
    fs::create_directory(classEntry(dir, CLSID_ZCLFormatOut));
    EXPECT_EQ(exports().registerServer(), REGDB_E_WRITEREGDB);
    EXPECT_TRUE(fs::is_regular_file(dir / kTypeLibEntry));
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        // The blocked entry is a folder and belongs to neither group.
        if (i == 3) continue;
        // Rows 0 to 2 stay registered and rows 4 onwards were never reached: a failure ends the
        // loop but does not undo earlier work.
        EXPECT_EQ(fs::is_regular_file(classEntry(dir, kClasses[i].clsid)), i < 3)
            << kClasses[i].name;
    }
    // Removal ignores what it cannot remove.
    EXPECT_EQ(exports().unregisterServer(), S_OK);
    // The one remaining item is the folder that stood in the way; the files of the first three
    // classes and of the type library are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(QvcompileModule, CreatesObjectsByProgramIdAndVersionedProgramId) {
    ASSERT_EQ(exports().registerServer(), S_OK);
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler1.0");
    ASSERT_TRUE(compiler);
    EXPECT_EQ(compiler->Compile(), S_OK);
    // The lower-case spelling shows that program ids are looked up without regard to case.
    auto options = create<IZCLOptions>(u"qvcompile.zcloptions");
    ASSERT_TRUE(options);
    for (const char16_t* progId :
         {u"QVCompile.ZCLFunctionWrapper", u"QVCompile.ZCLEnumPath", u"QVCompile.ZCLZlb_Path",
          u"QVCompile.ZCLInputFiles", u"QVCompile.ZCLComponentInfo"})
        EXPECT_TRUE(create<IDispatch>(progId)) << utf8FromUtf16(progId);
}

TEST_F(QvcompileModule, ClassObjectsAnswerWithTheSpecifiedCodes) {
    ComPtr<IClassFactory> factory;
    for (const MapRow& row : kClasses) {
        HRESULT hr = exports().getClassObject(row.clsid, IClassFactory::iid, factory.putVoid());
        // A known class that cannot be created gives E_NOTIMPL, while an id the module does not
        // know gives CLASS_E_CLASSNOTAVAILABLE.
        EXPECT_EQ(hr, row.creatable ? S_OK : E_NOTIMPL) << row.name;
    }
    const CLSID unknown = guid("{00000000-1111-2222-3333-444444444444}");
    EXPECT_EQ(exports().getClassObject(unknown, IClassFactory::iid, factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(exports().getClassObject(CLSID_ZCLOptions, IClassFactory::iid, factory.putVoid()),
              S_OK);

    // Aggregation is refused and makes nothing; an interface the class lacks destroys the
    // object made for it.
    ComPtr<IUnknown> object;
    // Registration is needed only from here on, because the outer object is created by its program
    // id.
    ASSERT_EQ(exports().registerServer(), S_OK);
    ComPtr<IUnknown> outer = create<IUnknown>(u"QVCompile.ZCLEnumPath");
    EXPECT_EQ(factory->CreateInstance(outer.get(), IUnknown::iid, object.putVoid()),
              CLASS_E_NOAGGREGATION);
    // The factory makes options objects, which do not answer the compiler's interface.
    EXPECT_EQ(factory->CreateInstance(nullptr, IZCLCompiler::iid, object.putVoid()), E_NOINTERFACE);
    EXPECT_FALSE(object);
    // The outer object counts as well, so it has to go before the check. S_OK then proves that
    // neither refused call left an object behind.
    outer.reset();
    EXPECT_EQ(exports().canUnloadNow(), S_OK);
}

TEST_F(QvcompileModule, CanUnloadOnlyWithoutObjectsAndServerLocks) {
    ASSERT_EQ(exports().registerServer(), S_OK);
    EXPECT_EQ(exports().canUnloadNow(), S_OK);
    auto compiler = create<IZCLCompiler>(u"QVCompile.ZCLCompiler");
    EXPECT_EQ(exports().canUnloadNow(), S_FALSE);
    compiler.reset();
    EXPECT_EQ(exports().canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(exports().getClassObject(CLSID_ZCLCompiler, IClassFactory::iid, factory.putVoid()),
              S_OK);
    EXPECT_EQ(exports().canUnloadNow(), S_OK);  // a factory is not counted
    // A lock keeps the module loaded without any object, until the matching call with 0 releases
    // it.
    factory->LockServer(1);
    EXPECT_EQ(exports().canUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(exports().canUnloadNow(), S_OK);
}

TEST_F(QvcompileModule, ObjectsWithoutTheirTypeLibraryWorkButHoldNoGroupValues) {
    ASSERT_EQ(exports().registerServer(), S_OK);
    // Only the type library's file is removed; the class entries stay, so objects can still be
    // created.
    fs::remove(dir / kTypeLibEntry);
    auto options = newOptions();
    ASSERT_TRUE(options);
    ComPtr<ITypeInfo> info;
    // Success comes with a null pointer here, so a caller has to test the pointer as well as the
    // result.
    EXPECT_EQ(options->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_FALSE(info);
    // The dual interface still works; dispatch has nothing to read.
    Bstr out;
    EXPECT_EQ(options->put_OutDirOpt(Bstr("out").get()), S_OK);
    EXPECT_EQ(options->get_OutDirOpt(out.out()), S_OK);
    EXPECT_EQ(out.utf8(), "out");
    Variant ignored;
    EXPECT_EQ(getProperty(options.get(), "OutDirOpt", &ignored), E_INVALIDARG);

    ComPtr<IZCLAnnotation> annotation;
    ASSERT_EQ(options->get_Annotation(annotation.put()), S_OK);
    VARIANT_BOOL on = 0;
    // Reading and writing a group value both fail without the type library, unlike the plain
    // options property above, which keeps its text.
    EXPECT_EQ(annotation->get_LineOn(&on), DISP_E_BADINDEX);
    EXPECT_EQ(annotation->put_LineOn(VARIANT_TRUE), DISP_E_BADINDEX);
    ComPtr<IZCLCompilerWarning> warnings;
    ASSERT_EQ(options->get_CompilerWarning(warnings.put()), S_OK);
    // Setting all warnings at once reports success even now, although no single warning can be
    // read back afterwards.
    EXPECT_EQ(warnings->put_all_warnings(2), S_OK);
    LONG state = 0;
    EXPECT_EQ(warnings->get_undefined_variable(&state), DISP_E_BADINDEX);
    // The null pointer is noticed before the missing value, hence E_INVALIDARG and not
    // DISP_E_BADINDEX.
    EXPECT_EQ(warnings->get_undefined_variable(nullptr), E_INVALIDARG);
}

}  // namespace
