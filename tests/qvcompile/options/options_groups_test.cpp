/*
 * Checks that the typed properties of the option groups are views of one array of 32-bit entries
 * per group. A test sizes the array with initialise, writes through a property and compares all
 * entries from groupEntries, so a write to a wrong neighbour is noticed. OptimAll, OptimNone and
 * all_warnings are the members that reach beyond their own entry, and the order of writes matters
 * for them. Groups without an array and null out pointers cover the refusals.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "options_reading.h"

namespace qvcompile {
namespace {

// One typed property: how to write it, how to read it back, which entry it views.
struct GroupProperty {
    const char* name;
    std::function<HResult(std::int32_t)> put;
    std::function<HResult(std::int32_t*)> get;
    std::int32_t entry;
};

// Wraps a setter and getter of any value type as functions on 32-bit integers, so boolean and
// numeric properties fit one table. Value is deduced from both pointers and must therefore agree.
// The lambdas hold the group by reference, so the group has to outlive the returned object.
template <class Group, class Value>
GroupProperty groupProperty(const char* name, Group& group, HResult (Group::*put)(Value),
                            HResult (Group::*get)(Value*), std::int32_t entry) {
    return {name, [&group, put](std::int32_t v) { return (group.*put)(static_cast<Value>(v)); },
            [&group, get](std::int32_t* out) {
                // Starts from zero so that a failing getter, which may write nothing, does not
                // pass on an indeterminate value.
                Value v{};
                HResult hr = (group.*get)(&v);
                *out = v;
                return hr;
            },
            entry};
}

TEST(QvOptionGroups, EachPropertyViewsItsOwnEntryOnly) {
    ZCLAnnotation annotation;
    ZCLFormatOut format;
    ZCLOptimization optimization;
    ZCLCodeGen codeGen;
    // Optimization needs eight entries because its properties reach index 7; the other three
    // groups use indexes 0 to 2.
    for (CZCLContainedObject* group :
         std::initializer_list<CZCLContainedObject*>{&annotation, &format, &optimization, &codeGen})
        ASSERT_TRUE(group->initialise(group == &optimization ? 8 : 3));

    struct Case {
        GroupProperty property;
        // Kept beside the property because its functions hide which group they write to, and the
        // test needs that group to read all entries.
        CZCLContainedObject* group;
        std::int32_t value;
    };
    using A = ZCLAnnotation;
    using F = ZCLFormatOut;
    using O = ZCLOptimization;
    using C = ZCLCodeGen;
    // The values are nonzero, so a write shows against the zero entries of a new array. OptimAll
    // and OptimNone are given 1, not true: true would also write the single switches and break the
    // expectation that one entry changes.
    const std::vector<Case> cases = {
        {groupProperty("AnnotationType", annotation, &A::put_AnnotationType, &A::get_AnnotationType,
                       0),
         &annotation, 7},
        {groupProperty("LineOn", annotation, &A::put_LineOn, &A::get_LineOn, 1), &annotation,
         kVariantTrue},
        {groupProperty("DebugLineOn", annotation, &A::put_DebugLineOn, &A::get_DebugLineOn, 2),
         &annotation, 5},
        {groupProperty("Expression", format, &F::put_Expression, &F::get_Expression, 0), &format,
         12},
        {groupProperty("Page", format, &F::put_Page, &F::get_Page, 1), &format, -5},
        {groupProperty("Statement", format, &F::put_Statement, &F::get_Statement, 2), &format,
         70000},
        {groupProperty("FoldScalar", optimization, &O::put_FoldScalar, &O::get_FoldScalar, 2),
         &optimization, kVariantTrue},
        {groupProperty("FoldNonScalar", optimization, &O::put_FoldNonScalar, &O::get_FoldNonScalar,
                       3),
         &optimization, kVariantTrue},
        {groupProperty("ArrayIndex", optimization, &O::put_ArrayIndex, &O::get_ArrayIndex, 4),
         &optimization, kVariantTrue},
        {groupProperty("OptimIntLoop", optimization, &O::put_OptimIntLoop, &O::get_OptimIntLoop, 5),
         &optimization, kVariantTrue},
        {groupProperty("OptimCond", optimization, &O::put_OptimCond, &O::get_OptimCond, 6),
         &optimization, kVariantTrue},
        {groupProperty("Speculate", optimization, &O::put_Speculate, &O::get_Speculate, 7),
         &optimization, kVariantTrue},
        {groupProperty("OptimAll", optimization, &O::put_OptimAll, &O::get_OptimAll, 1),
         &optimization, 1},
        {groupProperty("OptimNone", optimization, &O::put_OptimNone, &O::get_OptimNone, 0),
         &optimization, 1},
        {groupProperty("CodeGenOpt", codeGen, &C::put_CodeGenOpt, &C::get_CodeGenOpt, 0), &codeGen,
         kVariantTrue},
        {groupProperty("Compile", codeGen, &C::put_Compile, &C::get_Compile, 1), &codeGen, Tlib},
        {groupProperty("Link", codeGen, &C::put_Link, &C::get_Link, 2), &codeGen, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property.name);
        // Taken afresh for each case, because the groups keep the values written by earlier rows.
        std::vector<std::int32_t> expected = groupEntries(*c.group);
        expected[c.property.entry] = c.value;
        EXPECT_EQ(c.property.put(c.value), kS_OK);
        EXPECT_EQ(groupEntries(*c.group), expected);
        std::int32_t back = 0;
        EXPECT_EQ(c.property.get(&back), kS_OK);
        EXPECT_EQ(back, c.value);  // a boolean true stays -1, a client's 1 stays 1
    }
}

// Entry 0 is OptimNone, entry 1 is OptimAll, and 2 to 7 are the single switches. True on OptimAll
// turns the singles on, true on OptimNone turns them off, and any other value is stored in the
// switch's own entry alone. Switching OptimAll off therefore leaves the singles on.
TEST(QvOptionGroups, GroupSwitchesSetTheSingleSwitchesOnlyWhenExactlyTrue) {
    ZCLOptimization optimization;
    ASSERT_TRUE(optimization.initialise(ZCLOptimization::kValueCount));
    const std::int32_t t = kVariantTrue;

    EXPECT_EQ(optimization.put_OptimAll(kVariantTrue), kS_OK);
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{0, t, t, t, t, t, t, t}));
    EXPECT_EQ(optimization.put_OptimAll(kVariantFalse), kS_OK);
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{0, 0, t, t, t, t, t, t}));
    EXPECT_EQ(optimization.put_OptimNone(1), kS_OK);  // not exactly true
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{1, 0, t, t, t, t, t, t}));
    EXPECT_EQ(optimization.put_OptimAll(kVariantTrue), kS_OK);
    EXPECT_EQ(optimization.put_OptimNone(kVariantTrue), kS_OK);
    // Entry 1 is still true: OptimNone clears the single switches but does not reset OptimAll.
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{t, t, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(optimization.put_OptimNone(kVariantFalse), kS_OK);
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{0, t, 0, 0, 0, 0, 0, 0}));
}

// With four entries, true reaches index 1, 2 and 3 before index 4 is refused. What was stored up
// to then stays, so a failed call can leave the group partly changed.
TEST(QvOptionGroups, GroupSwitchOnAShortArrayStoresWhatFitsThenFails) {
    ZCLOptimization optimization;
    ASSERT_TRUE(optimization.initialise(4));
    EXPECT_EQ(optimization.put_OptimAll(kVariantTrue), kDISP_E_BADINDEX);
    EXPECT_EQ(groupEntries(optimization), (std::vector<std::int32_t>{0, -1, -1, -1}));
}

// None of the groups is initialised, so there is no entry to view. The exception is
// put_all_warnings, which has no entry to write and still reports kS_OK. The odd start values 123
// and 7 reveal any write to an out pointer.
TEST(QvOptionGroups, WithoutValuesArrayEveryMemberAnswersBadIndexAndWritesNothing) {
    ZCLCodeGen codeGen;
    ZCLOptimization optimization;
    ZCLCompilerWarning warnings;
    std::int32_t number = 123;
    VariantBool flag = 7;
    EXPECT_EQ(codeGen.get_Link(&number), kDISP_E_BADINDEX);
    EXPECT_EQ(codeGen.get_CodeGenOpt(&flag), kDISP_E_BADINDEX);
    EXPECT_EQ(codeGen.put_Compile(Tlib), kDISP_E_BADINDEX);
    EXPECT_EQ(optimization.put_OptimNone(kVariantTrue), kDISP_E_BADINDEX);
    EXPECT_EQ(warnings.get_undefined_variable(&number), kDISP_E_BADINDEX);
    EXPECT_EQ(warnings.put_undefined_variable(wError), kDISP_E_BADINDEX);
    EXPECT_EQ(warnings.put_all_warnings(wError), kS_OK);
    EXPECT_EQ(number, 123);
    EXPECT_EQ(flag, 7);
}

TEST(QvOptionGroups, NullOutPointerIsAnArgumentError) {
    ZCLAnnotation annotation;
    ZCLCompilerWarning warnings;
    // The arrays exist here, so a bad index cannot be the reason for the refusals below.
    ASSERT_TRUE(annotation.initialise(3));
    ASSERT_TRUE(warnings.initialise(ZCLCompilerWarning::kValueCount));
    EXPECT_EQ(annotation.get_LineOn(nullptr), kE_INVALIDARG);
    EXPECT_EQ(annotation.get_AnnotationType(nullptr), kE_INVALIDARG);
    EXPECT_EQ(warnings.get_missing_lib_sentinel(nullptr), kE_INVALIDARG);
}

// The named warning members in id order, as the interface lists them.
struct QvWarningMember {
    const char* name;
    HResult (IZCLCompilerWarning::*put)(std::int32_t);
    HResult (IZCLCompilerWarning::*get)(std::int32_t*);
};
// QVCOMPILE_WARNINGS applies this to each of its rows. Just the name is used, turned into a string
// and into the put_ and get_ members; the trailing comma separates the list elements.
#define QVCOMPILE_TEST_WARNING_MEMBER(name, state, putHelp, getHelp) \
    QvWarningMember{#name, &IZCLCompilerWarning::put_##name, &IZCLCompilerWarning::get_##name},
const std::vector<QvWarningMember> qvWarningMembers = {
    QVCOMPILE_WARNINGS(QVCOMPILE_TEST_WARNING_MEMBER)};
#undef QVCOMPILE_TEST_WARNING_MEMBER

std::vector<std::int32_t> warningEntries(const ZCLCompilerWarning& warnings) {
    return groupEntries(warnings);
}

// The count and the three fixed positions anchor the list, since inserting or moving a warning
// would shift the entry numbers that the other tests use, such as 29 for undefined_variable.
TEST(QvCompilerWarnings, ThirtyEightWarningsEachNamedMemberOnItsOwnEntry) {
    ASSERT_EQ(qvWarningMembers.size(), 38u);
    EXPECT_EQ(ZCLCompilerWarning::kWarnings.front().name, "all_warnings");
    EXPECT_EQ(ZCLCompilerWarning::kWarnings.back().name, "missing_lib_sentinel");
    EXPECT_EQ(ZCLCompilerWarning::kWarnings[29].name, "undefined_variable");

    ZCLCompilerWarning warnings;
    ASSERT_TRUE(warnings.initialise(ZCLCompilerWarning::kValueCount));
    // Entry 0 is all_warnings, which writes every entry; the others write their own only.
    for (std::size_t i = 1; i < qvWarningMembers.size(); ++i) {
        SCOPED_TRACE(qvWarningMembers[i].name);
        std::vector<std::int32_t> expected = warningEntries(warnings);
        // Gives 1, 2 or 7 in turn, for example 7 for entry 3 and 1 for entry 4. The value is never
        // 0, so each write differs from the initial entry.
        expected[i] = static_cast<std::int32_t>(i % 3 == 0 ? 7 : i % 3);
        EXPECT_EQ((warnings.*qvWarningMembers[i].put)(expected[i]), kS_OK);
        EXPECT_EQ(warningEntries(warnings), expected);
        std::int32_t back = -9;
        EXPECT_EQ((warnings.*qvWarningMembers[i].get)(&back), kS_OK);
        EXPECT_EQ(back, expected[i]);
    }
}

// The later call wins. all_warnings overwrites earlier single values, so a single warning has to
// be set after it, as entry 29 is here.
TEST(QvCompilerWarnings, AllWarningsSetsEveryEntryAndSinglesOverrideAfterwards) {
    ZCLCompilerWarning warnings;
    ASSERT_TRUE(warnings.initialise(ZCLCompilerWarning::kValueCount));
    EXPECT_EQ(warnings.put_all_warnings(wError), kS_OK);
    EXPECT_EQ(warningEntries(warnings), std::vector<std::int32_t>(38, wError));

    EXPECT_EQ(warnings.put_all_warnings(wDisable), kS_OK);
    EXPECT_EQ(warnings.put_undefined_variable(wEnable), kS_OK);
    std::vector<std::int32_t> expected(38, wDisable);
    expected[29] = wEnable;
    EXPECT_EQ(warningEntries(warnings), expected);
}

TEST(QvCompilerWarnings, CopyReproducesAMixtureInsteadOfTheAllWarningsState) {
    ZCLCompilerWarning source;
    ZCLCompilerWarning target;
    ASSERT_TRUE(source.initialise(ZCLCompilerWarning::kValueCount));
    ASSERT_TRUE(target.initialise(ZCLCompilerWarning::kValueCount));
    // all_warnings first, as it writes every entry; then the singles.
    std::vector<std::int32_t> mixture;
    for (std::int32_t i = 0; i < 38; ++i) {
        // From entry 1 on the values run 3, 2, 1, 0 and repeat: 7 % 4 = 3, 14 % 4 = 2, 21 % 4 = 1,
        // 28 % 4 = 0. Entry 0 gets wEnable, which the first write spreads to all entries before
        // the singles replace it.
        mixture.push_back(i == 0 ? wEnable : (i * 7) % 4);
        ASSERT_EQ(source.putWarning(i, mixture.back()), kS_OK) << i;
    }
    // Confirms that the source really holds the mixture, so a mismatch after the copy must come
    // from copyFrom.
    ASSERT_EQ(warningEntries(source), mixture);

    // The copy has to write entry 0 before the others; written last, it would flatten the mixture
    // to wEnable.
    EXPECT_EQ(target.copyFrom(source), kS_OK);
    EXPECT_EQ(warningEntries(target), mixture);
}

// The source has no array, so its first read already fails. The copy returns that result and the
// target keeps wError in all 38 entries.
TEST(QvCompilerWarnings, CopyStopsAtTheFirstFailingRead) {
    ZCLCompilerWarning emptySource;
    ZCLCompilerWarning target;
    ASSERT_TRUE(target.initialise(ZCLCompilerWarning::kValueCount));
    target.put_all_warnings(wError);
    EXPECT_EQ(target.copyFrom(emptySource), kDISP_E_BADINDEX);
    EXPECT_EQ(warningEntries(target), std::vector<std::int32_t>(38, wError));
}

}  // namespace
}  // namespace qvcompile
