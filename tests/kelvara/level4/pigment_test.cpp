/*
 * Checks three chlorophyll estimates, OC2 and Gordon 88 at the surface and Morel 2001 by depth,
 * first as bare formulas and then as tables in an HDF4 file. The formula tests reach a module's
 * local function through feval and compare it with hand-worked band ratios. The file tests fill a
 * Products record, run the products on a shared chlorophyll vgroup inside withFile, then compare
 * the printed text and read the file back with groups(). A Morel test that expects a profile must
 * call installTables first, because the coefficients come from files in the test's own
 * INSTALL_PATH directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level4/gordonpigmentsurface.h"
#include "kelvara/level4/morelpigmentprofile.h"
#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/read_fit.h"
#include "kelvara/level4/seabamoc2pigmentsurface.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/kelvara/level4/product_file.h"

namespace {

namespace fs = std::filesystem;
using kelvara::Products;
using kelvara::level4::ChlorophyllGroup;
using kelvara::testing::instrumentRecords;
using kelvara::testing::SensorTable;
using platform::runtime::feval;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The last argument of feval names the module, which is needed because both surface modules have a
// local function of this name. Values and wavelengths go in as parallel rows.
double local(const char* module, std::vector<double> values, std::vector<double> wavelengths) {
    return feval("localChlorophyllCalculation", 1,
                 {Value::row(std::move(values)), Value::row(std::move(wavelengths))}, module)
        .at(0)
        .scalarValue();
}

// The record form of the vgroup, as the by-name entry points take and return it. An empty idVgroup
// means it is not open yet, and withFile applies the same test before closing one.
Value chlorophyllGroup(const Value& idHdf) {
    return Value::record(
        {{"idHdf", idHdf}, {"idVgroup", Value()}, {"name", Value("Chlorophyll Estimates")}});
}

// The wavelengths are tied to their spectrum by the name suffix alone, so both rows need the same
// length and channel order.
void setSpectrum(Products& p, const std::string& name, std::vector<double> values,
                 std::vector<double> wavelengths) {
    p.set(name, Value::row(std::move(values)));
    p.set(name + "_wavelengths", Value::row(std::move(wavelengths)));
}

// ---------------------------------------------------------------------------------------------
// The band-ratio estimates of one spectrum.

struct BandCase {
    // Labels a failure, and in the OC2 test also selects the row whose expected value is worked
    // out in the loop, so the text "interpolated" must match there.
    const char* what;
    std::vector<double> values, wavelengths;
    double expected;  // NaN: the estimate is NaN
};

TEST(SurfaceChlorophyll, SeabamOc2BandRatio) {
    // Equal bands make the logarithm 0, which leaves just the constant term: 10^0.2974 - 0.0929,
    // about 1.8905.
    const double R0 = std::pow(10.0, 0.2974) - 0.0929;
    // For a ratio of 2, R is about 0.301 and the exponent about -0.302, giving 0.4986 - 0.0929,
    // about 0.4057.
    const double R2 = [] {
        const double R = std::log10(2.0);
        return std::pow(10.0, 0.2974 - 2.2429 * R + 0.8358 * R * R - 0.0077 * R * R * R) - 0.0929;
    }();
    // 443 / 510 give 490 at 47/67 of the way; 510 / 560 give 555 at 45/50.
    const double at490 = 7 - (490.0 - 443) / 67 * 5, at555 = 2 + 45.0 / 50 * 2;
    // The last row stops at 550, so 555 lies outside the measured range and the estimate is NaN
    // instead of an extrapolated value.
    const BandCase cases[] = {
        {"equal bands", {0.003, 0.004, 0.004}, {443, 490, 555}, R0},
        {"490 twice 555", {0.008, 0.004}, {490, 555}, R2},
        {"interpolated", {1, 7, 2, 4, 9}, {412, 443, 510, 560, 665}, kNaN},
        {"short of 555", {1, 1, 1}, {400, 490, 550}, kNaN},
    };
    for (const BandCase& c : cases) {
        // The interpolated row gets its expectation here, from about 3.49 at 490 over 3.8 at 555.
        // Without this step its NaN in the table would be taken as the wanted result.
        double expected = c.expected;
        if (std::string(c.what) == "interpolated") {
            const double R = std::log10(at490 / at555);
            expected =
                std::pow(10.0, 0.2974 - 2.2429 * R + 0.8358 * R * R - 0.0077 * R * R * R) - 0.0929;
        }
        const double got = local("seabamoc2pigmentsurface", c.values, c.wavelengths);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_NEAR(got, expected, 1e-12) << c.what;
    }
    // Ties the expectations themselves to rounded numbers, so a slip in the formula as typed in
    // this test shows up too.
    EXPECT_NEAR(R0, 1.8905, 5e-5);
    EXPECT_NEAR(R2, 0.4057, 5e-5);
}

TEST(SurfaceChlorophyll, Gordon88BandRatio) {
    // 490 / 510 give 500 halfway; 555 / 665 give 560 at 5/110.
    const double at500 = 3, at560 = 4 + 5.0 / 110 * 11;
    // The interpolated row gives 3 / 4.5, and 3.64 * (2/3)^-2.62 is about 10.53. A NaN in a band
    // that is used carries through to the estimate.
    const BandCase cases[] = {
        {"equal bands", {2, 5, 2}, {500, 530, 560}, 3.64},
        {"interpolated",
         {9, 2, 4, 4, 15, 1},
         {412, 490, 510, 555, 665, 700},
         3.64 * std::pow(at500 / at560, -2.62)},
        {"short of 560", {1, 1, 1}, {400, 500, 555}, kNaN},
        {"NaN at 500", {kNaN, 1}, {500, 560}, kNaN},
    };
    for (const BandCase& c : cases) {
        const double got = local("gordonpigmentsurface", c.values, c.wavelengths);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
    }
    // A measured band is used as it is, even where its neighbours would interpolate otherwise.
    EXPECT_NEAR(local("gordonpigmentsurface", {1, 2, 100, 2, 1}, {490, 500, 510, 560, 600}), 3.64,
                1e-12);
    // Channels out of order are interpolated in wavelength order.
    EXPECT_NEAR(local("gordonpigmentsurface", {1, 3, 2}, {510, 490, 560}), 3.64, 1e-12);
    // Caught by hand instead of with EXPECT_THROW because the text matters: it has to name the
    // module, the local function and the line number.
    try {
        feval("localChlorophyllCalculation", 1, {Value(1.0), Value(2.0), Value(3.0)},
              "gordonpigmentsurface");
        FAIL() << "a third input went unnoticed";
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.message().find("gordonpigmentsurface/localChlorophyllCalculation Line: 93"),
                  std::string::npos)
            << e.message();
    }
}

// ---------------------------------------------------------------------------------------------
// The products and their shared vgroup.

class Chlorophyll : public kelvara::testing::ProductFile {
  protected:
    // The shipped Morel 2001 tables in the Kelvara directory.
    void installTables() {
        // SetUp has made dir_ the INSTALL_PATH, which is where the products look for these tables.
        // copy_file fails on an existing target, so call this once per test.
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_SOURCE_DIR) / "kelvara" / "data" / f, dir_ / f);
    }
    // The shipped table value at a wavelength.
    static double tableAt(const char* table, double w) {
        const kelvara::ReadFitResult r = kelvara::read_fit(table);
        // The match is exact, which suits whole wavelengths such as 490. A wavelength with no row
        // gives NaN, so a caller should check for that before using the number.
        for (std::size_t k = 0; k < r.x.size(); ++k)
            if (r.x[k] == w) return r.y[k];
        return kNaN;
    }
};

// OC2 reads the Rsr_ spectra at 490 and 555 and Gordon the Lwn_ spectra at 500 and 560, so each
// product has its own sources in one record. The Rsr_LS_ES_downcast spectrum adds no column to the
// OC2 table.
TEST_F(Chlorophyll, SurfaceEstimatesShareOneVgroup) {
    Products p;
    setSpectrum(p, "Lwn_LU_ED_downcast", {2, 2}, {500, 560});
    setSpectrum(p, "Rsr_LU_ED_downcast", {0.004, 0.004}, {490, 555});
    setSpectrum(p, "Lwn_LU_ES_downcast", {2, 1}, {500, 560});
    setSpectrum(p, "Rsr_LU_ES_downcast", {0.008, 0.004}, {490, 555});
    setSpectrum(p, "Lwn_LS_ES_downcast", {1, 1}, {500, 560});
    setSpectrum(p, "Rsr_LS_ES_downcast", {1, 1}, {490, 555});
    // Gordon takes this spectrum as well as the _downcast one above. Both get the same label,
    // which is why the LS(0+)/ES field is expected twice.
    setSpectrum(p, "Lwn_LS_ES", {1, 1}, {500, 560});
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::seabamoc2pigmentsurface(p, group);
        EXPECT_TRUE(group.isOpen());
        // Kept to show that the second product reuses the vgroup the first one opened instead of
        // attaching another.
        const Value opened = group.descriptor().field("idVgroup");
        kelvara::gordonpigmentsurface(p, group);
        EXPECT_EQ(group.descriptor().field("idVgroup").scalarValue(), opened.scalarValue());
        // An empty result gives withFile nothing to close, so the vgroup has to be released
        // without its help or its count of open identifiers would not be zero.
        return Value();
    });
    EXPECT_EQ(out, "");
    const auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "Chlorophyll Estimates");
    ASSERT_EQ(written[0].tables.size(), 2u);

    const auto& oc2 = written[0].tables[0];
    EXPECT_EQ(oc2.name, "SeaBAM_OC2_Chl");
    EXPECT_EQ(oc2.fields, (std::vector<std::string>{"Depth", "LU(0+)/ED(0+)", "LU(0+)/ES"}));
    EXPECT_EQ(oc2.units, (std::vector<std::string>{"m", "ug/l", "ug/l"}));
    ASSERT_EQ(oc2.columns.size(), 3u);
    // A surface estimate is a table of one row at depth 0.
    EXPECT_EQ(oc2.columns[0], std::vector<double>{0});
    EXPECT_NEAR(oc2.columns[1].at(0), 1.8905, 5e-5);
    EXPECT_NEAR(oc2.columns[2].at(0), 0.4057, 5e-5);

    const auto& gordon = written[0].tables[1];
    EXPECT_EQ(gordon.name, "Gordon_88_Chl");
    EXPECT_EQ(gordon.fields, (std::vector<std::string>{
                                 "Depth", "LU(0+)/ED(0+) Chla > 1 ug/l", "LU(0+)/ES Chla > 1 ug/l",
                                 "LS(0+)/ES Chla > 1 ug/l", "LS(0+)/ES Chla > 1 ug/l"}));
    EXPECT_EQ(gordon.units, (std::vector<std::string>{"m", "ug/l", "ug/l", "ug/l", "ug/l"}));
    ASSERT_EQ(gordon.columns.size(), 5u);
    EXPECT_NEAR(gordon.columns[1].at(0), 3.64, 1e-12);
    // The LU/ES bands are 2 and 1, so the estimate is 3.64 * 2^-2.62, about 0.592.
    EXPECT_NEAR(gordon.columns[2].at(0), 3.64 * std::pow(2.0, -2.62), 1e-12);
}

TEST_F(Chlorophyll, NoSourceGivesALineAndLeavesTheVgroupClosed) {
    Products lsOnly;
    // The record is not empty, yet neither product can use it: OC2 wants an LU spectrum and Gordon
    // an Lwn_ one. That is what separates the printed line from the silence for an empty record.
    setSpectrum(lsOnly, "Rsr_LS_ES", {1, 1}, {490, 555});
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        // An empty record is passed over in silence.
        ChlorophyllGroup group(file);
        kelvara::seabamoc2pigmentsurface(Products(), group);
        kelvara::gordonpigmentsurface(Products(), group);
        kelvara::morelpigmentprofile(Value(), Products(), group);
        kelvara::seabamoc2pigmentsurface(lsOnly, group);
        kelvara::gordonpigmentsurface(lsOnly, group);
        // The vgroup is opened when there is a table to write, not when the group is constructed,
        // so a cast without estimates leaves no empty vgroup behind.
        EXPECT_FALSE(group.isOpen());
        return Value();
    });
    EXPECT_EQ(out,
              "SeabamOC2PigmentSurface: SeaBAM OC2 surface chlorophyll could not be calculated.\n"
              "GordonPigmentSurface: Gordon 88 surface chlorophyll could not be calculated.\n");
    EXPECT_TRUE(groups().empty());
}

TEST_F(Chlorophyll, AVgroupThatCannotBeOpenedIsLeftForTheNext) {
    Products p;
    setSpectrum(p, "Rsr_LU_ED_downcast", {1, 1}, {490, 555});
    setSpectrum(p, "Lwn_LU_ED_downcast", {1, 1}, {500, 560});
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        // Set after withFile has created the file, so the fault meets the first product's attempt
        // to attach. The second product's attempt succeeds, and withFile clears the plan
        // afterwards.
        kelvara::hdf4::setFaultPlan({0, "Vattach", 1});
        ChlorophyllGroup group(file);
        kelvara::seabamoc2pigmentsurface(p, group);
        EXPECT_FALSE(group.isOpen());
        kelvara::gordonpigmentsurface(p, group);
        EXPECT_TRUE(group.isOpen());
        return Value();
    });
    // The failed attach is reported once, with no "could not be calculated" line from OC2. Its
    // table is lost, and Gordon's is the one that gets written.
    EXPECT_EQ(out, "OpenNewVgroup: Unable to attach Vgroup to hdf file\n");
    const auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].tables.size(), 1u);
    EXPECT_EQ(written[0].tables[0].name, "Gordon_88_Chl");
}

// K(Ed) rows at depths 1, 2, 3 with channels at `wavelengths`; every channel holds `k`.
Products kProducts(const std::vector<double>& wavelengths, const std::vector<double>& k) {
    Products p;
    std::vector<double> m;
    // Matrices are stored by column and a channel is a column, so k is appended once per channel:
    // two wavelengths with k = {a, b, c} give a b c a b c, a 3 by 2 matrix.
    for (std::size_t c = 0; c < wavelengths.size(); ++c) m.insert(m.end(), k.begin(), k.end());
    p.set("ED_downcast_K", Value::matrix(k.size(), wavelengths.size(), m));
    // K has no wavelengths under its own name; its channels are matched through those of the
    // surface spectrum, which must therefore have the same channel count.
    p.set("ED_downcast_data_surf", Value::row(std::vector<double>(wavelengths.size(), 1)));
    p.set("ED_downcast_data_surf_wavelengths", Value::row(wavelengths));
    return p;
}

// Supplies the depths for the K rows: 1, 2 and so on up to `depths`. The count is separate from
// kProducts so that a test can make the two disagree.
Value edDowncast(std::size_t depths) {
    SensorTable ed{"ED_downcast", {490}, {}, {}};
    for (std::size_t r = 0; r < depths; ++r) {
        ed.depth.push_back(1.0 + static_cast<double>(r));
        ed.rows.push_back({1});
    }
    return instrumentRecords({{"Reference", {{"ES", {490}, {0}, {{1}}}}}, {"Profiler", {ed}}});
}

TEST_F(Chlorophyll, MorelTakesTheBandNearest490) {
    installTables();
    struct Case {
        std::vector<double> wavelengths;
        const char* field;
    };
    // 480 and 500 are equally far from 490, and the longer one wins. 488 beats 493 by 2 nm against
    // 3. The field name is the rounded wavelength, so 489.6 appears as "490".
    const Case cases[] = {{{480, 500}, "500"}, {{412, 488, 493, 555}, "488"},
                          {{490, 510}, "490"}, {{443, 489.6}, "490"},
                          {{510, 555}, "510"}, {{412, 443}, "443"}};
    for (const Case& c : cases) {
        const std::string out = withFile([&](kelvara::hdf4::File& file) {
            ChlorophyllGroup group(file);
            kelvara::morelpigmentprofile(edDowncast(3), kProducts(c.wavelengths, {1, 1, 1}), group);
            return Value();
        });
        EXPECT_EQ(out, "");
        const auto written = groups();
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(written[0].tables.size(), 1u);
        EXPECT_EQ(written[0].tables[0].name, "Morel_Chl");
        EXPECT_EQ(written[0].tables[0].fields, (std::vector<std::string>{"Depth", c.field}))
            << c.field;
        EXPECT_EQ(written[0].tables[0].units, (std::vector<std::string>{"m", "ug/l"}));
        // Every case writes to the same path_, so the file is removed before the next one starts.
        std::filesystem::remove(path_);
    }
}

TEST_F(Chlorophyll, MorelInvertsKAtEveryDepth) {
    installTables();
    const double Kw = tableAt("MOR2001KW.FIT", 490), chi = tableAt("MOR2001CHI.FIT", 490),
                 e = tableAt("MOR2001EPS.FIT", 490);
    ASSERT_FALSE(std::isnan(Kw + chi + e));
    // The profile solves K = Kw + chi * chl^e for chl. These rows should therefore give 0, NaN for
    // a K below that of pure water, 1 and 2.
    const std::vector<double> k = {Kw, Kw - 0.001, Kw + chi, Kw + chi * std::pow(2.0, e)};
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::morelpigmentprofile(edDowncast(4), kProducts({443, 490}, k), group);
        return Value();
    });
    EXPECT_EQ(out, "");
    const auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    const auto& t = written[0].tables.at(0);
    EXPECT_EQ(t.columns.at(0), (std::vector<double>{1, 2, 3, 4}));
    const std::vector<double>& chl = t.columns.at(1);
    ASSERT_EQ(chl.size(), 4u);
    // Exact equality holds because K is the very table value that gets subtracted.
    EXPECT_EQ(chl[0], 0);
    EXPECT_TRUE(std::isnan(chl[1]));
    EXPECT_NEAR(chl[2], 1, 1e-12);
    EXPECT_NEAR(chl[3], 2, 1e-12);
}

TEST_F(Chlorophyll, MorelWithoutKOrTablesSaysSo) {
    const std::string line =
        "MorelPigmentProfile: Morel 2001 Chlorophyll Profile could not be calculated.\n";
    // Holds a product but no ED_downcast_K. It must not be empty, since an empty record is passed
    // over without a message.
    Products other;
    other.set("ES_data_surf", Value(1.0));
    // No tables: read_fit names each, and the profile is reported as not calculated.
    std::string out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::morelpigmentprofile(edDowncast(3), kProducts({490}, {1, 1, 1}), group);
        return Value();
    });
    // A search, not a full comparison, because the readfit lines also name the files that are
    // absent.
    EXPECT_NE(out.find("readfit: file "), std::string::npos) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    installTables();
    std::filesystem::remove(path_);
    out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::morelpigmentprofile(edDowncast(3), other, group);
        return Value();
    });
    EXPECT_EQ(out, line);
    // K rows without their depths make no profile.
    std::filesystem::remove(path_);
    out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::morelpigmentprofile(edDowncast(2), kProducts({490}, {1, 1, 1}), group);
        return Value();
    });
    EXPECT_EQ(out,
              "MorelPigmentProfile: ED_downcast_K has 3 depths but ED_downcast has 2\n" + line);
    // Looks at the file of the last run; those of the two earlier runs were removed.
    EXPECT_TRUE(groups().empty());
}

// A Kw table cut in a row once made the profile from the wrong row of chi and e; now the cut
// table is named and no profile is written.
TEST_F(Chlorophyll, MorelWithADamagedTableWritesNoProfile) {
    installTables();
    const fs::path kw = dir_ / "MOR2001KW.FIT";
    std::string text;
    {
        // The inner block closes the input before the same file is truncated and rewritten.
        std::ifstream in(kw, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The + 4 keeps the newline and the three digits, so the file ends in a bare "509" with no
    // value. The temporary stream is closed at the end of the statement, before the product reads
    // the table.
    std::ofstream(kw, std::ios::binary | std::ios::trunc)
        << text.substr(0, text.find("\n509 ") + 4);
    // With an intact table this K would give a chlorophyll of 1 at 490. The damaged row is 509, so
    // the test shows that the table is refused whole, not just at the row that is cut.
    const double Kw = 0.0166, chi = 0.07242;  // the published rows at 490 nm
    const std::string out = withFile([&](kelvara::hdf4::File& file) {
        ChlorophyllGroup group(file);
        kelvara::morelpigmentprofile(edDowncast(2), kProducts({443, 490}, {Kw + chi, Kw + chi}),
                                     group);
        return Value();
    });
    EXPECT_EQ(out, "load_morel_table: " + kw.string() +
                       " is damaged: line 161 holds \"509\", not a wavelength and a value\n"
                       "MorelPigmentProfile: Morel 2001 Chlorophyll Profile could not be "
                       "calculated.\n");
    EXPECT_TRUE(groups().empty());
}

TEST_F(Chlorophyll, EntryPointsByName) {
    installTables();
    Products p;
    // Suits OC2 alone. Gordon and Morel find no source and must hand the vgroup record on
    // unchanged in use, so that one table is expected at the end.
    setSpectrum(p, "Rsr_LU_ES_downcast", {1, 1}, {490, 555});
    withFile([&](kelvara::hdf4::File& file) {
        const Value id = kelvara::testing::fileNumber(file.id());
        Value Vgroup =
            feval("seabamoc2pigmentsurface", 1, {p.toValue(), chlorophyllGroup(id)}).at(0);
        Vgroup = feval("gordonpigmentsurface", 1, {p.toValue(), Vgroup}).at(0);
        Vgroup = feval("morelpigmentprofile", 1, {Value(), p.toValue(), Vgroup}).at(0);
        EXPECT_THROW(feval("gordonpigmentsurface", 1, {p.toValue(), Vgroup, Value()}),
                     RuntimeError);
        EXPECT_THROW(feval("morelpigmentprofile", 2, {Value(), p.toValue(), Vgroup}), RuntimeError);
        // No ChlorophyllGroup lives in this test, so the record is returned for withFile to close.
        return Vgroup;
    });
    const auto written = groups();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].tables.size(), 1u);
}

}  // namespace
