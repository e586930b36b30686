/*
 * Checks the Products container, which keeps named values in the order they were first set and
 * converts to and from a runtime record. The first test follows that order through replacement and
 * a round trip; the second covers the ways to look a name up and the error for a missing one.
 */
#include "kelvara/level4/products.h"

#include <gtest/gtest.h>

#include "platform/runtime/errors.h"
#include "tests/support/value_lists.h"

namespace {

using kelvara::Products;
using platform::runtime::Value;

TEST(Products, KeepsTheOrderOfFirstSettingAndReplacesInPlace) {
    Products p;
    EXPECT_TRUE(p.empty());
    EXPECT_TRUE(p.toValue().isEmpty());
    p.set("LU_downcast_K", Value::row({0.1, 0.2}));
    p.set("ED_downcast_data_surf", Value::row({5}));
    // Replacing a value must not move its name to the end, because the field order is compared
    // below and carries over into the record.
    p.set("LU_downcast_K", Value::row({0.3}));
    EXPECT_EQ(p.fieldNames(), (std::vector<std::string>{"LU_downcast_K", "ED_downcast_data_surf"}));
    EXPECT_EQ(kelvara::testing::nums(p.get("LU_downcast_K")), std::vector<double>{0.3});

    const Value v = p.toValue();
    ASSERT_TRUE(v.isStruct());
    EXPECT_EQ(v.fieldNames(), p.fieldNames());
    const Products back = Products::fromValue(v);
    EXPECT_EQ(back.fieldNames(), p.fieldNames());
    EXPECT_TRUE(back.get("ED_downcast_data_surf").equals(Value::row({5})));
    EXPECT_TRUE(Products::fromValue(Value()).empty());
}

TEST(Products, LooksNamesUpExactlyIgnoringCaseOrByPrefix) {
    Products p;
    p.set("lwn_LU_ED_downcast", Value(1.0));
    p.set("Lwn_LU_ED_downcast_wavelengths", Value(2.0));
    p.set("Rsr_LU_ES", Value(3.0));
    p.set("LWN_LS_ES", Value(4.0));
    EXPECT_TRUE(p.has("Rsr_LU_ES"));
    EXPECT_FALSE(p.has("rsr_lu_es"));
    EXPECT_EQ(p.findCaseBlind("RSR_lu_es"), "Rsr_LU_ES");
    // The whole name has to match apart from case; a mere prefix gives an empty string.
    EXPECT_EQ(p.findCaseBlind("Rsr_LU"), "");
    // The prefix is matched without regard to case, names come back as they were spelled when set,
    // and the _wavelengths companion is left out.
    EXPECT_EQ(p.withPrefix("Lwn_"), (std::vector<std::string>{"lwn_LU_ED_downcast", "LWN_LS_ES"}));
    EXPECT_THROW((void)p.get("Q_data_surf"), platform::runtime::RuntimeError);
    // A missing field read as a record's field fails as the record itself would.
    const auto failure = [](auto read) {
        try {
            read();
        } catch (const platform::runtime::RuntimeError& e) {
            return std::make_pair(e.identifier(), e.message());
        }
        return std::make_pair(std::string("none"), std::string());
    };
    EXPECT_EQ(failure([&] { (void)p.field("Q_data_surf"); }),
              failure([&] { (void)p.toValue().field("Q_data_surf"); }));
    EXPECT_TRUE(kelvara::listsName(p.fieldNames(), "rsr_lu_es"));
}

}  // namespace
