/*
 * Checks the record of the last error, which is one shared state: raising an error fills it,
 * setLastError writes it directly, and lasterror reads or replaces it. As the state carries over
 * between tests, each test sets it before looking at it.
 */
#include "kelvara/stdfuncs/lasterror.h"

#include <gtest/gtest.h>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

using namespace platform::runtime;

TEST(Lasterror, ReadsTheLastRaisedError) {
    try {
        // The record is filled when the error is raised and stays after the error has been caught.
        error("Some:id", "boom");
    } catch (const RuntimeError&) {
    }
    const Value le = kelvara::lasterror();
    EXPECT_EQ(le.fieldNames(), (std::vector<std::string>{"message", "identifier"}));
    EXPECT_EQ(le.field("message").text(), "boom");
    EXPECT_EQ(le.field("identifier").text(), "Some:id");
}

TEST(Lasterror, ReplaceReturnsTheOldRecord) {
    setLastError("old", "Old:id");
    // The call returns the record as it was before the change. The new struct has no identifier,
    // which therefore becomes empty and does not keep "Old:id"; the field "extra" is ignored.
    const Value old =
        kelvara::lasterror(Value::record({{"message", Value("new")}, {"extra", Value(1.0)}}));
    EXPECT_EQ(old.field("message").text(), "old");
    EXPECT_EQ(old.field("identifier").text(), "Old:id");
    const Value now = kelvara::lasterror();
    EXPECT_EQ(now.field("message").text(), "new");
    EXPECT_EQ(now.field("identifier").text(), "");
    // A struct without fields clears the message too.
    kelvara::lasterror(Value::structArray(1, 1));
    EXPECT_EQ(lasterr(), "");
}

TEST(Lasterror, RefusesAnythingButAStruct) {
    for (const Value& v : {Value("text"), Value(3.0), Value::cellstrRow({"a"})}) {
        // Set again on each pass, so the message left by the pass before cannot satisfy the check
        // at the end.
        setLastError("kept", "Kept:id");
        try {
            kelvara::lasterror(v);
            FAIL();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), "Input must be a structure.");
        }
        // The refusal is itself a raised error, so it takes the place of "kept" in the record.
        EXPECT_EQ(lasterr(), "Input must be a structure.");
    }
    EXPECT_THROW(feval("lasterror", 1, {Value::structArray(1, 1), Value()}), RuntimeError);
}
