/*
 * Exercises the string lists behind the path and input file options, whose items are numbered from
 * one and which carry a cursor for Next and Skip. Most tests fill a list, perform one operation,
 * then read what the cursor still yields and finally the whole content. That order matters:
 * reading the rest moves the cursor to the end, and reading the whole list resets it first. The
 * last test installs a lock provider that refuses requests, to show that a list it cannot lock
 * stays unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lock_faults.h"
#include "qvcompile/options/zcl_collections.h"

namespace qvcompile {
namespace {

using Items = std::vector<Text>;

// Leaves the cursor on the last item added, which is the starting position many of the tables
// below assume. A failed ASSERT leaves just this helper, so the calling test goes on.
void fillList(CZCLStringCollection& list, const Items& items) {
    for (const Text& item : items) ASSERT_EQ(list.add(item), kS_OK);
}

// What Next yields from the cursor on, up to its first refusal.
Items restOfList(CZCLStringCollection& list) {
    Items rest;
    Text item;
    std::int32_t fetched = -1;
    // Ends with the cursor past the last item, so a second call in a row yields nothing.
    while (list.next(&item, &fetched) == kS_OK) {
        EXPECT_EQ(fetched, 1);
        rest.push_back(item);
    }
    // The refused call must overwrite the count with 0; on an empty list this replaces the initial
    // -1.
    EXPECT_EQ(fetched, 0);
    return rest;
}

// The result of reset is ignored because an empty list answers kS_FALSE, which is no error here.
// The cursor is at the end afterwards.
Items wholeList(CZCLStringCollection& list) {
    list.reset();
    return restOfList(list);
}

TEST(QvPathLists, NewListIsEmptyAndRefusesEveryRead) {
    ZCLEnumPath list;
    std::int32_t count = -1;
    EXPECT_EQ(list.get_Count(&count), kS_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list.Reset(), kS_FALSE);
    Text item = u"untouched";
    std::int32_t fetched = -1;
    EXPECT_EQ(list.Next(&item, &fetched), kS_FALSE);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(item, u"untouched");
    EXPECT_EQ(list.get_Item(1, &item), kDISP_E_BADINDEX);
    EXPECT_EQ(list.Skip(1), kS_FALSE);
}

TEST(QvPathLists, ItemCountsFromOneAndMovesTheCursor) {
    ZCLZlb_Path list;
    fillList(list, {u"a", u"b"});
    struct Case {
        std::int32_t index;
        HResult result;
        Text item;
        Items nextAfter;  // what Next yields afterwards
    };
    // A successful read puts the cursor on the item itself, not behind it: after reading item 2 of
    // a, b, Next yields b once more.
    const Case cases[] = {
        {1, kS_OK, u"a", {u"a", u"b"}},  {2, kS_OK, u"b", {u"b"}},
        {0, kDISP_E_BADINDEX, u"", {}},  {3, kDISP_E_BADINDEX, u"", {}},
        {-1, kDISP_E_BADINDEX, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        list.skip(5);  // cursor to the end, so a refused Item leaves it there
        // Declared anew for each row, so a refused index must leave it empty.
        Text item;
        EXPECT_EQ(list.get_Item(c.index, &item), c.result);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(restOfList(list), c.nextAfter);
    }
}

TEST(QvPathLists, AddPutsTheCursorOnTheNewItem) {
    ZCLInputFiles list;
    fillList(list, {u"a", u"b"});
    EXPECT_EQ(restOfList(list), Items{u"b"});
    EXPECT_EQ(wholeList(list), (Items{u"a", u"b"}));
    EXPECT_EQ(list.Add(std::u16string_view{}), kS_OK);  // a missing text is an empty item
    EXPECT_EQ(wholeList(list), (Items{u"a", u"b", u""}));
}

// The result tells whether the cursor still stands on an item. Skipping 3 of 3 items moves over
// all of them and yet gives kS_FALSE, whereas zero and negative counts move nothing and give kS_OK
// as long as an item is left.
TEST(QvPathLists, SkipReportsReachingTheEndEvenOnTheLastRequestedItem) {
    struct Case {
        std::int32_t n;
        HResult result;
        Items nextAfter;
    };
    const Case cases[] = {
        {1, kS_OK, {u"b", u"c"}},
        {2, kS_OK, {u"c"}},
        {3, kS_FALSE, {}},
        {9, kS_FALSE, {}},
        {0, kS_OK, {u"a", u"b", u"c"}},
        {-4, kS_OK, {u"a", u"b", u"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ZCLEnumPath list;
        fillList(list, {u"a", u"b", u"c"});
        // Needed because filling left the cursor on c, and the counts in the table start from a.
        list.Reset();
        EXPECT_EQ(list.Skip(c.n), c.result);
        EXPECT_EQ(restOfList(list), c.nextAfter);
        EXPECT_EQ(list.Skip(0), kS_FALSE);  // at the end nothing is skipped
    }
}

// Removal puts the cursor where the removed item was, or on the new last item if that place is
// gone. Removing 2 from a, b, c leaves it on c; removing 2 from a, b moves it back to a. A refused
// index leaves it on the last item, where filling had put it.
TEST(QvPathLists, RemoveClosesTheGapAndKeepsTheCursorInside) {
    struct Case {
        Items before;
        std::int32_t index;
        HResult result;
        Items after;
        Items nextAfter;
    };
    const Case cases[] = {
        {{u"a", u"b", u"c"}, 2, kS_OK, {u"a", u"c"}, {u"c"}},
        {{u"a", u"b"}, 2, kS_OK, {u"a"}, {u"a"}},
        {{u"a"}, 1, kS_OK, {}, {}},
        {{u"a", u"b", u"c"}, 1, kS_OK, {u"b", u"c"}, {u"b", u"c"}},
        {{u"a", u"b"}, 3, kDISP_E_BADINDEX, {u"a", u"b"}, {u"b"}},
        {{u"a", u"b"}, 0, kDISP_E_BADINDEX, {u"a", u"b"}, {u"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.size() << " items, remove " << c.index);
        ZCLEnumPath list;
        fillList(list, c.before);
        EXPECT_EQ(list.Remove(c.index), c.result);
        // Has to come before wholeList, whose reset would lose the cursor position under test.
        EXPECT_EQ(restOfList(list), c.nextAfter);
        EXPECT_EQ(wholeList(list), c.after);
    }
}

TEST(QvPathLists, SetAtReplacesAndMovesTheCursor) {
    ZCLEnumPath list;
    fillList(list, {u"a", u"b"});
    EXPECT_EQ(list.SetAt(1, u"x"), kS_OK);
    EXPECT_EQ(restOfList(list), (Items{u"x", u"b"}));
    EXPECT_EQ(list.SetAt(3, u"y"), kDISP_E_BADINDEX);
    EXPECT_EQ(wholeList(list), (Items{u"x", u"b"}));
    EXPECT_EQ(list.Clear(), kS_OK);
    std::int32_t count = -1;
    EXPECT_EQ(list.get_Count(&count), kS_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(wholeList(list), Items{});
}

TEST(QvPathLists, NullArgumentsAreRefusedButCountAcceptsOne) {
    ZCLEnumPath list;
    fillList(list, {u"a"});
    list.Reset();
    std::int32_t fetched = 7;
    EXPECT_EQ(list.Next(nullptr, &fetched), kE_INVALIDARG);
    // The count is cleared even though the missing item pointer makes the call fail.
    EXPECT_EQ(fetched, 0);
    Text item;
    EXPECT_EQ(list.Next(&item, nullptr), kE_INVALIDARG);
    EXPECT_EQ(list.get_Item(1, nullptr), kE_INVALIDARG);
    EXPECT_EQ(list.get_Count(nullptr), kS_OK);
    EXPECT_EQ(list.Clone(nullptr), kE_INVALIDARG);
    EXPECT_EQ(restOfList(list), Items{u"a"});  // the refusals moved nothing
}

// The clone takes over the position on b, while cloning leaves the source at its end. Both
// remainders are read before either list is reset, and the caller owns the clone.
TEST(QvPathLists, CloneKeepsItemsAndCursorAndLeavesTheSourceAtItsEnd) {
    ZCLZlb_Path source;
    fillList(source, {u"a", u"b", u"c"});
    Text item;
    ASSERT_EQ(source.get_Item(2, &item), kS_OK);  // cursor at 1
    std::unique_ptr<ZCLZlb_Path> clone;
    ASSERT_EQ(source.Clone(&clone), kS_OK);
    EXPECT_EQ(restOfList(*clone), (Items{u"b", u"c"}));
    EXPECT_EQ(restOfList(source), Items{});
    EXPECT_EQ(wholeList(*clone), (Items{u"a", u"b", u"c"}));
    EXPECT_EQ(wholeList(source), (Items{u"a", u"b", u"c"}));
}

// Cloning an empty list succeeds and gives a usable object: reads answer kS_FALSE, and an item can
// be added later.
TEST(QvPathLists, CloneOfAnEmptyListIsPastItsEndUntilItGrows) {
    ZCLInputFiles source;
    std::unique_ptr<ZCLInputFiles> clone;
    ASSERT_EQ(source.Clone(&clone), kS_OK);
    Text item;
    std::int32_t fetched = -1;
    EXPECT_EQ(clone->Next(&item, &fetched), kS_FALSE);
    EXPECT_EQ(clone->Skip(1), kS_FALSE);
    EXPECT_EQ(clone->Reset(), kS_FALSE);
    EXPECT_EQ(clone->Add(u"x"), kS_OK);
    EXPECT_EQ(wholeList(*clone), Items{u"x"});
}

// Only the items present at the start are appended, so a, b grows to four items even though the
// source grows with the target.
TEST(QvPathLists, AppendingAListToItselfEndsWithEveryItemOnceMore) {
    ZCLEnumPath list;
    ZCLEnumPath other;
    fillList(list, {u"a", u"b"});
    fillList(other, {u"x", u"y"});
    EXPECT_EQ(list.appendFrom(list), kS_OK);
    EXPECT_EQ(wholeList(list), (Items{u"a", u"b", u"a", u"b"}));
    EXPECT_EQ(list.appendFrom(other), kS_OK);
    EXPECT_EQ(wholeList(list), (Items{u"a", u"b", u"a", u"b", u"x", u"y"}));
}

TEST(QvPathLists, AListWhoseLockIsRefusedFailsAndChangesNothing) {
    ZCLEnumPath list;
    fillList(list, {u"a"});
    {
        // The constructor installs the provider and the destructor removes it at the closing
        // brace. Filling the list before and reading it after must stay outside this block, since
        // they need the lock too.
        RefusingLockProvider refusing(RefusingLockProvider::Refuse::Request);
        EXPECT_EQ(list.Add(u"b"), kE_FAIL);
        EXPECT_EQ(list.Remove(1), kE_FAIL);
        EXPECT_EQ(list.Clear(), kE_FAIL);
    }
    EXPECT_EQ(wholeList(list), Items{u"a"});
}

}  // namespace
}  // namespace qvcompile
