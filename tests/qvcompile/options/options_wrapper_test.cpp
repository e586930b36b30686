/*
 * Checks the function wrapper and the component info embedded in it: defaults, the library flag
 * derived from the kind, copying of texts and behaviour when locks are refused. The wrapper hands
 * out its embedded info by pointer, so writes through that pointer change the wrapper, while
 * put_ComponentInfo copies texts from another object. Lock refusals last for a block, and the
 * collected reports are compared in the order of the calls.
 */
#include <gtest/gtest.h>

#include "lock_faults.h"
#include "qvcompile/options/zcl_wrapper.h"

namespace qvcompile {
namespace {

struct InfoTexts {
    Text component, cls, version;
    bool operator==(const InfoTexts&) const = default;
};

InfoTexts infoTexts(IZCLComponentInfo& info) {
    InfoTexts texts;
    EXPECT_EQ(info.get_Component(&texts.component), kS_OK);
    EXPECT_EQ(info.get_Class(&texts.cls), kS_OK);
    EXPECT_EQ(info.get_Version(&texts.version), kS_OK);
    return texts;
}

// Returns a reference into the wrapper, so it must not be used after the wrapper is gone.
IZCLComponentInfo& embeddedInfo(ZCLFunctionWrapper& wrapper) {
    IZCLComponentInfo* info = nullptr;
    EXPECT_EQ(wrapper.get_ComponentInfo(&info), kS_OK);
    return *info;
}

TEST(QvFunctionWrapper, NewWrapperHoldsNoKindAndEmptyTexts) {
    ZCLFunctionWrapper wrapper;
    // Starting values that differ from the defaults show that the getters really write.
    std::int32_t kind = -9;
    VariantBool lib = 9;
    Text libText = u"x";
    EXPECT_EQ(wrapper.get_Type(&kind), kS_OK);
    EXPECT_EQ(wrapper.get_LibBool(&lib), kS_OK);
    EXPECT_EQ(wrapper.get_LibString(&libText), kS_OK);
    EXPECT_EQ(kind, FWnone);
    EXPECT_EQ(lib, kVariantFalse);
    EXPECT_EQ(libText, u"");
    EXPECT_EQ(infoTexts(embeddedInfo(wrapper)), InfoTexts{});
}

TEST(QvFunctionWrapper, LibraryFlagFollowsTheKindAndOnlyTheKind) {
    ZCLFunctionWrapper wrapper;
    // FWlib comes back after other kinds so that the flag is seen going both up and down. The kind
    // 42 is stored as given, not rejected, and leaves the flag false.
    const std::pair<std::int32_t, VariantBool> cases[] = {
        {FWlib, kVariantTrue}, {FWlibqg, kVariantFalse}, {FWlib, kVariantTrue},
        {42, kVariantFalse},   {FWcom, kVariantFalse},   {FWlib, kVariantTrue},
    };
    for (const auto& [kind, flag] : cases) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(wrapper.put_Type(kind), kS_OK);
        std::int32_t back = 0;
        VariantBool lib = 0;
        EXPECT_EQ(wrapper.get_Type(&back), kS_OK);
        EXPECT_EQ(wrapper.get_LibBool(&lib), kS_OK);
        EXPECT_EQ(back, kind);
        EXPECT_EQ(lib, flag);
    }
    // The last kind was FWlib, so the flag is true and must stay so: setting the library text has
    // no say in it.
    EXPECT_EQ(wrapper.put_LibString(u"libname"), kS_OK);
    VariantBool lib = 0;
    wrapper.get_LibBool(&lib);
    EXPECT_EQ(lib, kVariantTrue);
}

TEST(QvFunctionWrapper, ComponentInfoIsTheEmbeddedObjectAndPutCopiesTexts) {
    ZCLFunctionWrapper wrapper;
    IZCLComponentInfo& first = embeddedInfo(wrapper);
    EXPECT_EQ(&first, &embeddedInfo(wrapper));
    EXPECT_EQ(first.put_Component(u"comp"), kS_OK);
    EXPECT_EQ(infoTexts(embeddedInfo(wrapper)).component, u"comp");

    ZCLComponentInfo standalone;
    standalone.put_Component(u"name");
    standalone.put_Class(u"klass");
    standalone.put_Version(u"2.1");
    EXPECT_EQ(wrapper.put_ComponentInfo(&standalone), kS_OK);
    // Changed after the copy; the wrapper must still hold 2.1.
    standalone.put_Version(u"3.0");
    EXPECT_EQ(infoTexts(embeddedInfo(wrapper)), (InfoTexts{u"name", u"klass", u"2.1"}));
    EXPECT_EQ(wrapper.put_ComponentInfo(nullptr), kE_INVALIDARG);
    EXPECT_EQ(wrapper.get_ComponentInfo(nullptr), kE_INVALIDARG);
    EXPECT_EQ(wrapper.get_LibString(nullptr), kE_INVALIDARG);
    EXPECT_EQ(standalone.get_Class(nullptr), kE_INVALIDARG);
}

// Hands out a component name, then fails on the class.
class QvFailingClassInfo final : public IZCLComponentInfo {
  public:
    HResult get_Component(Text* out) override {
        *out = u"first";
        return kS_OK;
    }
    HResult put_Component(std::u16string_view) override { return kS_OK; }
    // The failure sits between two working getters, so the test can tell what was copied before it
    // from what would come after.
    HResult get_Class(Text*) override { return kE_FAIL; }
    HResult put_Class(std::u16string_view) override { return kS_OK; }
    HResult get_Version(Text* out) override {
        *out = u"never";
        return kS_OK;
    }
    HResult put_Version(std::u16string_view) override { return kS_OK; }
};

TEST(QvFunctionWrapper, CopyOfComponentInfoStopsAtTheFirstFailingRead) {
    ZCLFunctionWrapper wrapper;
    QvFailingClassInfo failing;
    EXPECT_EQ(wrapper.put_ComponentInfo(&failing), kE_FAIL);
    // The component was written before the class read failed, and nothing is rolled back. The
    // version text "never" is missing because the copy did not get that far.
    EXPECT_EQ(infoTexts(embeddedInfo(wrapper)), (InfoTexts{u"first", u"", u""}));
}

TEST(QvFunctionWrapper, LockFailuresAreReportedWithTheClassSource) {
    ZCLFunctionWrapper wrapper;
    ASSERT_EQ(wrapper.put_Type(FWcom), kS_OK);
    IZCLComponentInfo& info = embeddedInfo(wrapper);
    CollectedReports reports;
    {
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Request);
        EXPECT_EQ(wrapper.put_Type(FWlib), kE_FAIL);
        EXPECT_EQ(info.put_Class(u"x"), kE_FAIL);
        Text text;
        // Reading this text needs the lock too, so it fails and is reported like the setters.
        EXPECT_EQ(wrapper.get_LibString(&text), kE_FAIL);
    }
    {
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Release);
        EXPECT_EQ(wrapper.put_LibString(u"kept"), kE_FAIL);
    }
    std::int32_t kind = 0;
    wrapper.get_Type(&kind);
    EXPECT_EQ(kind, FWcom);  // a refused request changed nothing
    Text libText;
    wrapper.get_LibString(&libText);
    EXPECT_EQ(libText, u"kept");  // the work was done before the release failed
    // The info object reports under its own source name even though it is embedded in the wrapper.
    // The reads after the two blocks add nothing.
    const std::vector<ReportedError> expected = {
        {"QVCompile.ZCLFunctionWrapper1.0", "Local lock request failed"},
        {"QVCompile.ZCLComponentInfo1.0", "Local lock request failed"},
        {"QVCompile.ZCLFunctionWrapper1.0", "Local lock request failed"},
        {"QVCompile.ZCLFunctionWrapper1.0", "Local lock release failed"},
    };
    EXPECT_EQ(reports.taken(), expected);
}

TEST(QvFunctionWrapper, ConstructionReportsLockFailuresAndStillBuildsTheDefaults) {
    CollectedReports reports;
    {
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Request);
        ZCLFunctionWrapper wrapper;
        std::int32_t kind = -1;
        // Requests are still refused here, yet reading the kind succeeds and adds no report to the
        // list below, unlike reading the library text.
        EXPECT_EQ(wrapper.get_Type(&kind), kS_OK);
        EXPECT_EQ(kind, FWnone);
    }
    {
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Release);
        ZCLComponentInfo info;
    }
    // The embedded info is built before the wrapper's own constructor body runs, so its report
    // comes first. The third report belongs to the standalone info object built while releases are
    // refused.
    const std::vector<ReportedError> expected = {
        {"QVCompile.ZCLComponentInfo1.0",
         "Request for lock failed in the default constructor of CZCLComponentInfo"},
        {"QVCompile.ZCLFunctionWrapper1.0",
         "Request for lock failed in the default constructor of CZCLFunctionWrapper"},
        {"QVCompile.ZCLComponentInfo1.0",
         "Release of local lock failed in the default constructor of CZCLComponentInfo"},
    };
    EXPECT_EQ(reports.taken(), expected);
}

}  // namespace
}  // namespace qvcompile
