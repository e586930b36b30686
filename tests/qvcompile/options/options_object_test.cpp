/*
 * Drives ZCLOptions through its getters and setters and checks defaults, storage, error codes,
 * error reports, bundle selection, cloning and use from several threads. Tests build their own
 * options objects, so nothing carries over between them except the last error that a thread keeps.
 * Groups and lists are reached through pointers the object hands out, and a write through such a
 * pointer changes the object itself. Helpers turn groups, lists and bundle results into values
 * that can be compared, while lock refusals and report collection last for the scope of a local
 * object.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "lock_faults.h"
#include "options_reading.h"

namespace qvcompile {
namespace {

// The getter's signature fixes the template argument, so passing get_Annotation yields an
// IZCLAnnotation pointer without a cast. EXPECT_EQ records a failed getter but does not stop the
// test; if nothing was written, null goes back, so callers that dereference the result at once
// depend on the getter succeeding.
template <class Interface>
Interface* subObject(ZCLOptions& options, HResult (ZCLOptions::*get)(Interface**)) {
    Interface* object = nullptr;
    EXPECT_EQ((options.*get)(&object), kS_OK);
    return object;
}

TEST(QvOptionsObject, NewObjectHoldsTheDefaultsOfEveryGroup) {
    ZCLOptions options;
    // groupEntries takes the concrete group class rather than the interface, hence the downcast.
    // It holds as long as the options object hands out its own ZCLAnnotation, ZCLFormatOut and
    // ZCLCodeGen objects.
    auto& annotation =
        *static_cast<ZCLAnnotation*>(subObject(options, &ZCLOptions::get_Annotation));
    auto& format = *static_cast<ZCLFormatOut*>(subObject(options, &ZCLOptions::get_FormatOut));
    auto& codeGen = *static_cast<ZCLCodeGen*>(subObject(options, &ZCLOptions::get_CodeGen));
    EXPECT_EQ(groupEntries(annotation), (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(groupEntries(format), (std::vector<std::int32_t>{4, 80, 2}));
    EXPECT_EQ(groupEntries(options.optimization()),
              (std::vector<std::int32_t>{0, -1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(groupEntries(codeGen), (std::vector<std::int32_t>{-1, -1, -1}));
    // Positions in the raw warnings group, counted from 0. The loop below builds 38 expected
    // entries from them: 5 are wDisable and the remaining 33 are wEnable, so a warning added to or
    // moved within the group breaks the comparison.
    const std::set<std::int32_t> disabled = {0, 8, 27, 28, 29};
    std::vector<std::int32_t> warnings;
    for (std::int32_t i = 0; i < 38; ++i)
        warnings.push_back(disabled.count(i) ? wDisable : wEnable);
    EXPECT_EQ(groupEntries(options.warnings()), warnings);

    struct Flag {
        const char* name;
        HResult (ZCLOptions::*get)(VariantBool*);
    };
    for (const Flag& flag :
         {Flag{"ExcelFunctions", &ZCLOptions::get_ExcelFunctions},
          Flag{"COnlyOpt", &ZCLOptions::get_COnlyOpt}, Flag{"DebugOpt", &ZCLOptions::get_DebugOpt},
          Flag{"HelperOpt", &ZCLOptions::get_HelperOpt},
          Flag{"EntryOpt", &ZCLOptions::get_EntryOpt}, Flag{"LineOpt", &ZCLOptions::get_LineOpt},
          Flag{"TranslateOpt", &ZCLOptions::get_TranslateOpt},
          Flag{"VerboseOpt", &ZCLOptions::get_VerboseOpt}}) {
        // Starting from 5, which is neither truth value, exposes a getter that returns kS_OK
        // without writing its result.
        VariantBool value = 5;
        EXPECT_EQ((options.*flag.get)(&value), kS_OK) << flag.name;
        EXPECT_EQ(value, kVariantFalse) << flag.name;
    }
    std::int32_t number = 5;
    options.get_TargetLangOpt(&number);
    EXPECT_EQ(number, zclC);
    options.get_InputHFunOpt(&number);
    EXPECT_EQ(number, -1);
    options.get_OutputHFunOpt(&number);
    EXPECT_EQ(number, -1);
    Text text = u"x";
    EXPECT_EQ(options.get_OutDirOpt(&text), kS_OK);
    EXPECT_EQ(text, u"");
    // The three getters return different interface types, so the element type is spelled out to
    // convert them to the common list base; a plain braced list could not deduce one.
    for (IZCLStringList* list : std::initializer_list<IZCLStringList*>{
             subObject(options, &ZCLOptions::get_EnumPath),
             subObject(options, &ZCLOptions::get_InputFiles), &options.zlbPath()})
        EXPECT_TRUE(listItems(*list).empty());
}

// Built without values arrays, the groups still exist and can be fetched, but they have zero
// entries, so reads of an entry answer kDISP_E_BADINDEX. The outputs must keep their 5, which
// shows that a failed read writes nothing. Options stored outside the groups are not affected.
TEST(QvOptionsObject, WithoutValuesArraysGroupsAnswerBadIndexAndPlainOptionsStillWork) {
    ZCLOptions options(ValuesArrays::Missing);
    VariantBool flag = 5;
    std::int32_t number = 5;
    EXPECT_EQ(subObject(options, &ZCLOptions::get_Annotation)->get_LineOn(&flag), kDISP_E_BADINDEX);
    EXPECT_EQ(subObject(options, &ZCLOptions::get_FormatOut)->get_Page(&number), kDISP_E_BADINDEX);
    EXPECT_EQ(subObject(options, &ZCLOptions::get_CompilerWarning)->get_all_warnings(&number),
              kDISP_E_BADINDEX);
    EXPECT_EQ(options.optimization().valueCount(), 0);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(number, 5);

    // Selecting still applies what can be applied; the preset's own value cannot be read.
    EXPECT_EQ(options.put_Bundle(zclBundleCppLib), kS_OK);
    // The language and the library list live outside the groups, so the selection reaches them
    // although the group entries it would also write do not exist.
    options.get_TargetLangOpt(&number);
    EXPECT_EQ(number, zclCPP);
    EXPECT_EQ(listItems(options.zlbPath()), std::vector<Text>{u"libzfuncs.zlb"});
    IZCLBundle* bundle = nullptr;
    options.get_Bundle(&bundle);
    EXPECT_EQ(bundle->get_BundleOption(&number), kDISP_E_BADINDEX);

    // The clone lacks the arrays as well: its warnings group counts zero entries, yet Clone
    // succeeds and the language set by the bundle arrives.
    std::unique_ptr<ZCLOptions> clone;
    ASSERT_EQ(options.Clone(&clone), kS_OK);
    EXPECT_EQ(clone->warnings().valueCount(), 0);
    clone->get_TargetLangOpt(&number);
    EXPECT_EQ(number, zclCPP);
}

TEST(QvOptionsObject, SwitchesAndNumbersKeepWhatIsStoredEachInItsOwnField) {
    using O = ZCLOptions;
    // One row per option, with either the flag pair or the number pair filled in. The null member
    // pointers tell the loops which pair to call, so a new row must leave exactly one pair null.
    struct Field {
        const char* name;
        HResult (O::*putFlag)(VariantBool);
        HResult (O::*getFlag)(VariantBool*);
        HResult (O::*putNumber)(std::int32_t);
        HResult (O::*getNumber)(std::int32_t*);
    };
    const Field fields[] = {
        {"ExcelFunctions", &O::put_ExcelFunctions, &O::get_ExcelFunctions, nullptr, nullptr},
        {"COnlyOpt", &O::put_COnlyOpt, &O::get_COnlyOpt, nullptr, nullptr},
        {"DebugOpt", &O::put_DebugOpt, &O::get_DebugOpt, nullptr, nullptr},
        {"HelperOpt", &O::put_HelperOpt, &O::get_HelperOpt, nullptr, nullptr},
        {"EntryOpt", &O::put_EntryOpt, &O::get_EntryOpt, nullptr, nullptr},
        {"LineOpt", &O::put_LineOpt, &O::get_LineOpt, nullptr, nullptr},
        {"TranslateOpt", &O::put_TranslateOpt, &O::get_TranslateOpt, nullptr, nullptr},
        {"VerboseOpt", &O::put_VerboseOpt, &O::get_VerboseOpt, nullptr, nullptr},
        {"TargetLangOpt", nullptr, nullptr, &O::put_TargetLangOpt, &O::get_TargetLangOpt},
        {"InputHFunOpt", nullptr, nullptr, &O::put_InputHFunOpt, &O::get_InputHFunOpt},
        {"OutputHFunOpt", nullptr, nullptr, &O::put_OutputHFunOpt, &O::get_OutputHFunOpt},
    };
    ZCLOptions options;
    // Distinct values per field show that no two members share storage.
    std::int32_t stored = 100;
    // All fields are written before the first is read. With 11 rows the flags receive 100 to 107
    // and the numbers 108 to 110; if two options shared storage, the earlier one would read back
    // the later one's value.
    for (const Field& f : fields) {
        if (f.putFlag)
            EXPECT_EQ((options.*f.putFlag)(static_cast<VariantBool>(stored)), kS_OK);
        else
            EXPECT_EQ((options.*f.putNumber)(stored), kS_OK);
        ++stored;
    }
    std::int32_t expected = 100;
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        if (f.getFlag) {
            VariantBool back = 0;
            EXPECT_EQ((options.*f.getFlag)(&back), kS_OK);
            // The flag comes back as the number that was stored, for example 100, and is not
            // reduced to true or false.
            EXPECT_EQ(back, expected);
            EXPECT_EQ((options.*f.putFlag)(kVariantTrue), kS_OK);
            EXPECT_EQ((options.*f.getFlag)(&back), kS_OK);
            EXPECT_EQ(back, kVariantTrue);
            // Plain option getters answer a null output with kE_POINTER, whereas the getters for
            // sub-objects, tested further down, answer kE_INVALIDARG. Callers can see the
            // difference, so the two must not be merged.
            EXPECT_EQ((options.*f.getFlag)(nullptr), kE_POINTER);
        } else {
            std::int32_t back = 0;
            EXPECT_EQ((options.*f.getNumber)(&back), kS_OK);
            EXPECT_EQ(back, expected);
            EXPECT_EQ((options.*f.getNumber)(nullptr), kE_POINTER);
        }
        ++expected;
    }
}

using TextGetter = HResult (ZCLOptions::*)(Text*);
using TextSetter = HResult (ZCLOptions::*)(std::u16string_view);
// Pairs a text option's accessors with the four messages they report when a lock request or a lock
// release is refused.
struct QvTextMember {
    const char* name;
    TextGetter get;
    TextSetter put;
    const char* getRequest;
    const char* getRelease;
    const char* putRequest;
    const char* putRelease;
};
// The wording is uneven and compared exactly: put_OutDirOpt names itself when the request fails
// but not when the release does, and the LibPathOpt messages have no "in". Changing a message in
// the options class means changing its row here.
const QvTextMember qvTextMembers[] = {
    {"OutDirOpt", &ZCLOptions::get_OutDirOpt, &ZCLOptions::put_OutDirOpt,
     "Local lock request failed", "Local lock release failed",
     "Local lock request failed in put_OutDirOpt", "Local lock release failed"},
    {"OptionsFileOpt", &ZCLOptions::get_OptionsFileOpt, &ZCLOptions::put_OptionsFileOpt,
     "Local lock request failed", "Local lock release failed",
     "Local lock request failed in put_OptionsFileOpt",
     "Local lock release failed in put_OptionsFileOpt"},
    {"CompilerStringOpt", &ZCLOptions::get_CompilerStringOpt, &ZCLOptions::put_CompilerStringOpt,
     "Local lock request failed in get_CompilerStringOpt", "Local lock release failed",
     "Local lock request failed in put_CompilerStringOpt",
     "Local lock release failed in put_CompilerStringOpt"},
    {"OutFileOpt", &ZCLOptions::get_OutFileOpt, &ZCLOptions::put_OutFileOpt,
     "Local lock request failed in get_OutFileOpt", "Local lock release failed in get_OutFileOpt",
     "Local lock request failed in put_OutFileOpt", "Local lock release failed in put_OutFileOpt"},
    {"LibPathOpt", &ZCLOptions::get_LibPathOpt, &ZCLOptions::put_LibPathOpt,
     "Local lock request failed get_LibPathOpt", "Local lock release failed get_LibPathOpt",
     "Local lock request failed put_LibPathOpt", "Local lock release failed put_LibPathOpt"},
};

TEST(QvOptionsObject, TextsAreCopiedInAndOutEachInItsOwnField) {
    ZCLOptions options;
    for (const QvTextMember& m : qvTextMembers) {
        const std::string name = m.name;
        // Each option stores its own name, widened character by character, which works because the
        // names are plain ASCII. A mix-up between two options then shows up as the wrong name in
        // the second loop.
        EXPECT_EQ((options.*m.put)(Text(name.begin(), name.end())), kS_OK);
    }
    for (const QvTextMember& m : qvTextMembers) {
        SCOPED_TRACE(m.name);
        const std::string name = m.name;
        Text back;
        EXPECT_EQ((options.*m.get)(&back), kS_OK);
        EXPECT_EQ(back, Text(name.begin(), name.end()));
        EXPECT_EQ((options.*m.get)(nullptr), kE_POINTER);
    }
}

TEST(QvOptionsObject, LockFailuresReportTheMessageOfEachMember) {
    ZCLOptions options;
    ASSERT_EQ(options.put_OutDirOpt(u"before"), kS_OK);
    for (const QvTextMember& m : qvTextMembers) {
        SCOPED_TRACE(m.name);
        Text text;
        // A fresh collector for each member keeps the comparison to exactly the four reports that
        // member causes.
        CollectedReports reports;
        {
            RefusingLockProvider refusing(RefusingLockProvider::Refuse::Request);
            EXPECT_EQ((options.*m.get)(&text), kE_FAIL);
            EXPECT_EQ((options.*m.put)(u"refused"), kE_FAIL);
        }
        {
            // With the release refused the call has already done its work but still returns
            // kE_FAIL, so a caller cannot take kE_FAIL from a text setter to mean that the old
            // text is still there.
            RefusingLockProvider refusing(RefusingLockProvider::Refuse::Release);
            EXPECT_EQ((options.*m.get)(&text), kE_FAIL);
            EXPECT_EQ((options.*m.put)(u"released late"), kE_FAIL);
        }
        const std::string source(ZCLOptions::kSource);
        // The order follows the calls above: both accessors under refused requests, then both
        // under refused releases.
        const std::vector<ReportedError> expected = {{source, m.getRequest},
                                                     {source, m.putRequest},
                                                     {source, m.getRelease},
                                                     {source, m.putRelease}};
        EXPECT_EQ(reports.taken(), expected);
    }
    CollectedReports reports;
    VariantBool valid = 5;
    {
        // No bundle is selected here, which by itself also makes get_IsBundleValid return kE_FAIL.
        // The collected lock message is what shows that the refused request was the cause this
        // time.
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Request);
        EXPECT_EQ(options.get_IsBundleValid(&valid), kE_FAIL);
    }
    EXPECT_EQ(valid, 5);
    EXPECT_EQ(
        reports.taken(),
        (std::vector<ReportedError>{{"QVCompile.ZCLOptions1.0", "Local lock request failed"}}));
}

TEST(QvOptionsObject, ReportsWithoutAReporterStayWithTheCallingThread) {
    ZCLOptions options;
    // Tests running earlier on this thread may have left an error behind, so it is cleared before
    // the call under test.
    clearReportedError();
    EXPECT_EQ(options.put_Bundle(18), kE_FAIL);
    ASSERT_TRUE(lastReportedError().has_value());
    EXPECT_EQ(lastReportedError()->source, "QVCompile.ZCLOptions1.0");
    EXPECT_EQ(lastReportedError()->message, "No Bundle defined. Did not set anything!!!");
    // A new thread starts with no error of its own, although the main thread has just stored one.
    // Joining at once makes sure the check has run before the test ends.
    std::thread([] { EXPECT_FALSE(lastReportedError().has_value()); }).join();
}

TEST(QvOptionsObject, AnUndefinedBundleFailsAndChangesNothing) {
    for (std::int32_t bundle : {18, -1, 1000}) {
        SCOPED_TRACE(bundle);
        ZCLOptions options;
        // Selecting S first gives the object settings and a label that a half-done selection could
        // damage; on a new object, some losses would look like defaults.
        ASSERT_EQ(options.put_Bundle(zclBundleS), kS_OK);
        const BundleSettings before = bundleSettings(options);
        CollectedReports reports;
        EXPECT_EQ(options.put_Bundle(bundle), kE_FAIL);
        EXPECT_EQ(reports.taken(),
                  (std::vector<ReportedError>{
                      {"QVCompile.ZCLOptions1.0", "No Bundle defined. Did not set anything!!!"}}));
        EXPECT_EQ(bundleSettings(options), before);
        // The label is read separately because bundleSettings covers what a bundle writes to the
        // options, not which bundle is current.
        IZCLBundle* current = nullptr;
        options.get_Bundle(&current);
        std::int32_t label = -1;
        current->get_BundleOption(&label);
        EXPECT_EQ(label, zclBundleS);
    }
}

// Before a selection get_Bundle still returns a usable object labelled zclBundleNone, so neither
// the pointer nor the label tells whether anything was selected. That is what bundleSelected is
// for, and get_IsBundleValid fails without touching its output.
TEST(QvOptionsObject, BeforeAnySelectionTheBundleIsAStandByThatCannotBeChecked) {
    ZCLOptions options;
    IZCLBundle* current = nullptr;
    ASSERT_EQ(options.get_Bundle(&current), kS_OK);
    ASSERT_NE(current, nullptr);
    std::int32_t label = -1;
    EXPECT_EQ(current->get_BundleOption(&label), kS_OK);
    EXPECT_EQ(label, zclBundleNone);
    VariantBool valid = 5;
    EXPECT_EQ(options.get_IsBundleValid(&valid), kE_FAIL);
    EXPECT_EQ(valid, 5);
    EXPECT_FALSE(options.bundleSelected());

    // Selecting bundle 0 is a selection: its check holds and says so.
    EXPECT_EQ(options.put_Bundle(zclBundleNone), kS_OK);
    EXPECT_EQ(options.get_IsBundleValid(&valid), kS_OK);
    EXPECT_EQ(valid, kVariantTrue);

    EXPECT_EQ(options.get_Bundle(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.get_IsBundleValid(nullptr), kE_INVALIDARG);
}

TEST(QvOptionsObject, SubObjectsAreHandedOutThemselvesAndSettersCopyValues) {
    ZCLOptions options;
    ZCLOptions other;
    IZCLAnnotation* annotation = subObject(options, &ZCLOptions::get_Annotation);
    EXPECT_EQ(annotation, subObject(options, &ZCLOptions::get_Annotation));
    // Set on the target, not on the source, so that the copy below has something to overwrite:
    // LineOn must drop back to false because the source never set it.
    ASSERT_EQ(annotation->put_LineOn(kVariantTrue), kS_OK);

    IZCLAnnotation* source = subObject(other, &ZCLOptions::get_Annotation);
    source->put_AnnotationType(zclAnnotationNone);
    source->put_DebugLineOn(kVariantTrue);
    EXPECT_EQ(options.put_Annotation(source), kS_OK);
    source->put_AnnotationType(zclAnnotationComments);  // copied, not kept
    EXPECT_EQ(groupEntries(*static_cast<ZCLAnnotation*>(annotation)),
              (std::vector<std::int32_t>{zclAnnotationNone, kVariantFalse, kVariantTrue}));

    // The copy of a group reproduces all entries whatever their combination.
    IZCLOptimization* optimization = subObject(other, &ZCLOptions::get_Optimization);
    // Entries 0 and 7 of the copy come from these two calls. Although OptimNone is set together
    // with another switch, the setter must carry over the entries as they are and not rework the
    // combination.
    optimization->put_OptimNone(kVariantTrue);
    optimization->put_Speculate(kVariantTrue);
    EXPECT_EQ(options.put_Optimization(optimization), kS_OK);
    EXPECT_EQ(groupEntries(options.optimization()),
              (std::vector<std::int32_t>{-1, -1, 0, 0, 0, 0, 0, -1}));

    // A source whose reads fail part-way keeps what was copied before the failure.
    ZCLOptimization shortSource;
    // The source has entries 0 to 2 only. The copy brings over 0, 0, -1, fails on reading index 3
    // and returns that error; entries 3 to 7 stay as the previous copy left them, which is why the
    // last one is still -1.
    ASSERT_TRUE(shortSource.initialise(3));
    shortSource.put_FoldScalar(kVariantTrue);
    EXPECT_EQ(options.put_Optimization(&shortSource), kDISP_E_BADINDEX);
    EXPECT_EQ(groupEntries(options.optimization()),
              (std::vector<std::int32_t>{0, 0, -1, 0, 0, 0, 0, -1}));

    // A null source or a null output is refused with kE_INVALIDARG for sub-objects, in setters and
    // getters alike.
    EXPECT_EQ(options.put_Annotation(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.put_FormatOut(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.put_FunctionWrapper(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.put_EnumPath(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.put_CompilerWarning(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.get_CodeGen(nullptr), kE_INVALIDARG);
    EXPECT_EQ(options.get_Zlb_Path(nullptr), kE_INVALIDARG);
}

// Unlike the group setters, which overwrite, a path list setter adds to what is there, so passing
// the same list twice leaves its two items twice, in order.
TEST(QvOptionsObject, PathListSettersAppendTheGivenItems) {
    ZCLOptions options;
    ZCLEnumPath given;
    given.Add(u"/inc/a");
    given.Add(u"/inc/b");
    EXPECT_EQ(options.put_EnumPath(&given), kS_OK);
    EXPECT_EQ(options.put_EnumPath(&given), kS_OK);
    IZCLEnumPath* includes = subObject(options, &ZCLOptions::get_EnumPath);
    EXPECT_EQ(listItems(*includes),
              (std::vector<Text>{u"/inc/a", u"/inc/b", u"/inc/a", u"/inc/b"}));
    EXPECT_EQ(options.put_EnumPath(includes), kS_OK);  // its own list: ends, each item once more
    // Four items become eight. A copy that looked at the growing count again after each append
    // would never reach the end when source and target are the same list.
    EXPECT_EQ(listItems(*includes).size(), 8u);
}

TEST(QvOptionsObject, WrapperSetterCopiesKindTextsAndTheSourceFlagAsRead) {
    ZCLOptions options;
    ZCLFunctionWrapper given;
    given.put_Type(FWlib);
    given.put_LibString(u"mylib");
    IZCLComponentInfo* info = nullptr;
    // The info object belongs to the wrapper, so texts written through this pointer end up in the
    // wrapper that is about to be copied.
    given.get_ComponentInfo(&info);
    info->put_Component(u"comp");
    info->put_Version(u"1.2");
    EXPECT_EQ(options.put_FunctionWrapper(&given), kS_OK);
    IZCLFunctionWrapper* wrapper = subObject(options, &ZCLOptions::get_FunctionWrapper);
    std::int32_t kind = 0;
    VariantBool lib = 0;
    Text text;
    wrapper->get_Type(&kind);
    wrapper->get_LibBool(&lib);
    wrapper->get_LibString(&text);
    EXPECT_EQ(kind, FWlib);
    // Nobody set the library flag by hand: it comes from the kind FWlib, and the copied wrapper
    // must report it too.
    EXPECT_EQ(lib, kVariantTrue);
    EXPECT_EQ(text, u"mylib");
    IZCLComponentInfo* copiedInfo = nullptr;
    wrapper->get_ComponentInfo(&copiedInfo);
    // The target keeps its own info object and takes over the texts. Sharing the pointer would tie
    // the options to the lifetime of the wrapper passed in.
    EXPECT_NE(copiedInfo, info);
    copiedInfo->get_Version(&text);
    EXPECT_EQ(text, u"1.2");
}

// Clone copies the values and then repeats the source's bundle selection on the copy. The result
// is therefore not always equal to the source: settings the bundle writes are reset, and its
// library file is added once more.
TEST(QvOptionsObject, CloneCopiesEveryValueAndSelectsTheBundleAgain) {
    ZCLOptions source;
    source.put_OutDirOpt(u"/out");
    source.put_LibPathOpt(u"/lib");
    source.put_VerboseOpt(kVariantTrue);
    source.put_InputHFunOpt(3);
    IZCLAnnotation* annotation = subObject(source, &ZCLOptions::get_Annotation);
    annotation->put_LineOn(kVariantTrue);
    IZCLEnumPath* includes = subObject(source, &ZCLOptions::get_EnumPath);
    includes->Add(u"/inc");
    IZCLInputFiles* inputs = subObject(source, &ZCLOptions::get_InputFiles);
    inputs->Add(u"main.zs");
    IZCLCompilerWarning* warnings = subObject(source, &ZCLOptions::get_CompilerWarning);
    warnings->put_all_warnings(wEnable);
    warnings->put_zex_or_p_file(wError);
    // The bundle is selected after the other values are set, and the helper switch is turned off
    // after that. The source thus has a selected bundle whose settings no longer match, the case
    // where clone and source must differ.
    ASSERT_EQ(source.put_Bundle(zclBundleS), kS_OK);
    source.put_HelperOpt(kVariantFalse);  // no longer what S wrote

    std::unique_ptr<ZCLOptions> clone;
    ASSERT_EQ(source.Clone(&clone), kS_OK);
    ASSERT_NE(clone, nullptr);
    Text text;
    clone->get_OutDirOpt(&text);
    EXPECT_EQ(text, u"/out");
    clone->get_LibPathOpt(&text);
    EXPECT_EQ(text, u"/lib");
    std::int32_t number = 0;
    clone->get_InputHFunOpt(&number);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(
        groupEntries(*static_cast<ZCLAnnotation*>(subObject(*clone, &ZCLOptions::get_Annotation))),
        (std::vector<std::int32_t>{0, -1, 0}));
    EXPECT_EQ(listItems(*subObject(*clone, &ZCLOptions::get_EnumPath)), std::vector<Text>{u"/inc"});
    EXPECT_EQ(listItems(*subObject(*clone, &ZCLOptions::get_InputFiles)),
              std::vector<Text>{u"main.zs"});
    EXPECT_EQ(groupEntries(clone->warnings()), groupEntries(source.warnings()));

    // The copy selects S again, which applies it to the copied values: helper is back on, the
    // bundle holds again, and the bundle's library file follows the one the source has. The
    // source keeps what the client changed.
    IZCLBundle* bundle = nullptr;
    clone->get_Bundle(&bundle);
    std::int32_t label = -1;
    bundle->get_BundleOption(&label);
    EXPECT_EQ(label, zclBundleS);
    BundleSettings settings = bundleSettings(*clone);
    EXPECT_EQ(settings.helper, kVariantTrue);
    // One entry was copied from the source's list and the other was added by the new selection.
    // Code that clones a clone should expect the list to grow again.
    EXPECT_EQ(settings.zlb, (std::vector<Text>{u"libzcrzx.zlb", u"libzcrzx.zlb"}));
    VariantBool valid = 0;
    ASSERT_EQ(clone->get_IsBundleValid(&valid), kS_OK);
    EXPECT_EQ(valid, kVariantTrue);
    // The source is still labelled S, but its helper switch is off, so its check runs and answers
    // false, while the clone's answers true.
    ASSERT_EQ(source.get_IsBundleValid(&valid), kS_OK);
    EXPECT_EQ(valid, kVariantFalse);
    EXPECT_EQ(bundleSettings(source).helper, kVariantFalse);

    // The copy is separate from its source.
    clone->put_OutDirOpt(u"/elsewhere");
    source.get_OutDirOpt(&text);
    EXPECT_EQ(text, u"/out");
    EXPECT_EQ(source.Clone(nullptr), kE_INVALIDARG);
}

TEST(QvOptionsObject, CloneOfAnObjectWithoutSelectionHasNoneEither) {
    ZCLOptions source;
    IZCLBundle* standBy = nullptr;
    source.get_Bundle(&standBy);
    // Writing the label on the stand-by object makes it read zclBundleCCom without selecting
    // anything. Clone must go by whether a selection took place; going by the label would leave
    // the copy with a selected bundle.
    standBy->put_BundleOption(zclBundleCCom);  // a label, not a selection
    std::unique_ptr<ZCLOptions> clone;
    ASSERT_EQ(source.Clone(&clone), kS_OK);
    EXPECT_FALSE(clone->bundleSelected());
    EXPECT_TRUE(listItems(clone->zlbPath()).empty());
}

TEST(QvOptionsObject, SeveralThreadsSettingOneObject) {
    ZCLOptions options;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The counter t is captured by value because the loop changes it while threads already
        // run; options is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&options, t] {
            for (int i = 0; i < 200; ++i) {
                // Texts are 1 to 5 copies of one letter per thread, for example "bbb" for t = 1
                // and i = 2. Another thread may replace the text before it is read back, so only
                // the length range can be checked.
                const Text text(static_cast<std::size_t>(1 + i % 5),
                                static_cast<char16_t>(u'a' + t));
                options.put_OutDirOpt(text);
                Text back;
                EXPECT_EQ(options.get_OutDirOpt(&back), kS_OK);
                EXPECT_EQ(back.size() >= 1 && back.size() <= 5, true);
                options.put_TargetLangOpt(t);
                // Threads start 5 bundles apart and step through the range; the remainder keeps
                // the number below kBundleCount, so the selection is not refused as undefined.
                options.put_Bundle((t * 5 + i) % kBundleCount);
                VariantBool valid = 0;
                // This thread has already selected a bundle, so the check has one to work on. Its
                // answer is not compared, since another thread may change a setting in between.
                EXPECT_EQ(options.get_IsBundleValid(&valid), kS_OK);
                IZCLEnumPath* includes = nullptr;
                options.get_EnumPath(&includes);
                includes->Add(text);
                options.optimization().put_OptimAll(kVariantTrue);
                std::unique_ptr<ZCLOptions> clone;
                // Cloning happens at i = 0, 50, 100 and 150, so copies are taken while other
                // threads are writing, without copying the growing include list on every pass.
                if (i % 50 == 0) {
                    EXPECT_EQ(options.Clone(&clone), kS_OK);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::int32_t count = 0;
    IZCLEnumPath* includes = nullptr;
    options.get_EnumPath(&includes);
    includes->get_Count(&count);
    // Each of the 800 additions must survive. A smaller count would mean that two threads appended
    // at once and one item was lost.
    EXPECT_EQ(count, 4 * 200);
}

}  // namespace
}  // namespace qvcompile
