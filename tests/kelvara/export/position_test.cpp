/*
 * Checks how free-form position texts become decimal degrees, a hemisphere letter and a console
 * message. A parameterised test sends each text of a table to latitude or longitud while printed
 * output is captured, then compares all three results. A separate test reaches both functions
 * through the runtime's entry points, checking that a surplus input is refused and that the
 * hemisphere comes second among the outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kelvara/export/latitude.h"
#include "kelvara/export/longitud.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace {

using platform::runtime::Value;

// One row of the table. Degrees that were not found are expected as -999 and a missing hemisphere
// as "NotAvailable"; console is compared in full, newline included, so an empty string demands
// silence.
struct PositionCase {
    bool east;  // longitud instead of latitude
    std::string text;
    double degrees;  // NaN: not a number
    std::string hemi;
    std::string console;
};

class PositionTextTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTextTest, DegreesHemisphereAndMessage) {
    const PositionCase& c = GetParam();
    platform::runtime::CapturePrint out;
    double degrees;
    std::string hemi;
    if (c.east) {
        auto r = kelvara::longitud(c.text);
        degrees = r.lon_deg;
        hemi = r.hemi;
    } else {
        auto r = kelvara::latitude(c.text);
        degrees = r.lat_deg;
        hemi = r.hemi;
    }
    // NaN compares unequal even to itself, so EXPECT_NEAR would fail where NaN is the expected
    // result.
    if (std::isnan(c.degrees))
        EXPECT_TRUE(std::isnan(degrees)) << degrees;
    else
        EXPECT_NEAR(degrees, c.degrees, 1e-12);
    EXPECT_EQ(hemi, c.hemi);
    EXPECT_EQ(out.text(), c.console);
}

const std::string kNoDegrees = "latitude: ERROR - missing integer part of degrees\n";

// Minutes count 1/60 and seconds 1/3600 of a degree: 33:30:36N gives 33 + 0.5 + 0.01 = 33.51. The
// hemisphere overrules a minus sign, so "-33 N" is 33, and numbers after a separate hemisphere
// word are dropped. The letters d and m do not separate numbers, so 33d30m reads as 3330. "West"
// gives E because the word holds an e.
INSTANTIATE_TEST_SUITE_P(
    Texts, PositionTextTest,
    ::testing::Values(
        PositionCase{false, "33 30 S", -33.5, "S", ""},
        PositionCase{false, "33:30:36N", 33.51, "N", ""},
        PositionCase{false, "33.5S", -33.5, "S", ""},
        PositionCase{false, "33.5 30", 33.5, "NotAvailable", ""},
        PositionCase{false, "33 45.5 N 15", 33 + 45.5 / 60, "N", ""},
        PositionCase{false, "-33 30", -33.5, "NotAvailable", ""},
        PositionCase{false, "33 30", 33.5, "NotAvailable", ""},
        PositionCase{false, "0 30 S", -0.5, "S", ""},
        PositionCase{false, "-0 30", -0.5, "NotAvailable", ""},
        PositionCase{false, "0 30 N", 0.5, "N", ""}, PositionCase{false, "-33 N", 33, "N", ""},
        PositionCase{false, "33 30' S", -33.5, "S", ""},
        PositionCase{false, "33 N 30", 33, "N", ""},
        PositionCase{false, "N 33 30", -999, "N", kNoDegrees},
        PositionCase{false, "N33 30", 33.5, "N", ""},
        PositionCase{false, "33d30m S", -3330, "S", ""},
        PositionCase{false, "33' 30", NAN, "NotAvailable", ""},
        PositionCase{false, "33,30/36\\1", 33.51, "NotAvailable", ""},
        PositionCase{false, "min 30", -999, "N",
                     kNoDegrees},  // any word holding the letter marks the hemisphere
        PositionCase{false, "", -999, "NotAvailable", "latitude: missing latitude info\n"},
        PositionCase{false, "   ", -999, "NotAvailable", ""},
        PositionCase{false, ",/,", -999, "NotAvailable", ""},
        PositionCase{false, "missing", -999, "N", kNoDegrees},
        PositionCase{true, "123 30 W", -123.5, "W", ""},
        PositionCase{true, "123 30 West", 123.5, "E", ""},
        PositionCase{true, "12.25 E", 12.25, "E", ""},
        PositionCase{true, "", -999, "NotAvailable", "longitude: missing longitude info\n"},
        PositionCase{true, "W", -999, "W",
                     "longitude: ERROR - missing integer part of degrees\n"}));

TEST(PositionTextEntries, DeclareOneInputTwoOutputs) {
    for (const char* name : {"latitude", "longitud"}) {
        const auto* ep = platform::runtime::findEntryPoint(name);
        ASSERT_NE(ep, nullptr) << name;
        try {
            // One input more than declared has to throw, so the next line is reached only if the
            // call was accepted.
            platform::runtime::callChecked(*ep, 1, {Value("1"), Value("2")});
            ADD_FAILURE() << name << " took two inputs";
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), std::string("Run-time Error: File: ") + name +
                                       " Line: 1 Column: 1 The function \"" + name +
                                       "\" was called with more than the declared number of "
                                       "inputs (1).");
        }
        const auto r = platform::runtime::callChecked(*ep, 2, {Value("45 30 S")});
        // Index 1 is the second output, the hemisphere. The third letter tells the names apart, t
        // in latitude and n in longitud; S is no hemisphere for longitud.
        EXPECT_EQ(r.at(1).text(), name[2] == 't' ? "S" : "NotAvailable");
    }
}

}  // namespace
