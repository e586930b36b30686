// The Level 4 surface table: compared with a golden file and read back column by column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kelvara/level4/products.h"
#include "kelvara/level4/surface_l4_write_ascii.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using kelvara::Products;
using platform::runtime::Value;

// Binary mode keeps every byte, line ends included, for the exact comparisons below. A file that
// cannot be opened reads as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test writes the table into its own folder through write(), which returns the console text
// and leaves the writer's verdict in written. The file itself is then read from table().
class SurfaceTable : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kelvara_surface_table_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The file name is fixed, so a second call in the same test writes to the same path.
    std::string write(const Value& Instrument, const Products& p,
                      const std::vector<std::string>& names = {},
                      const std::vector<std::string>& values = {}) {
        platform::runtime::CapturePrint capture;
        written = kelvara::surface_l4_write_ascii(dir.string(), "cast01_SRF_L4.dat", Instrument, p,
                                                  names, values);
        return capture.text();
    }
    // The writer makes the "Ascii Files" folder itself; SetUp() does not.
    fs::path table() const { return dir / "Ascii Files" / "cast01_SRF_L4.dat"; }

    fs::path dir;
    bool written = false;  // what the last write() said
};

// Two instruments, with the wavelength list on the first alone, so the writer has to find it in an
// array where the second has none.
Value instrumentWith(const std::string& field, const std::vector<double>& wavelengths) {
    Value in = Value::structArray(1, 2);
    in.setField(field, Value::row(wavelengths), 0);
    return in;
}

// Every block of the table over 412, 443 and 490 nm, with values the table must zero.
Products everyBlock() {
    Products p;
    p.set("ES_data_surf", Value::row({100, -0.5, NAN}));
    // Stored column by column: the first row is 0.05, -0.02, 0.03 and the second is all 9. The
    // table takes the first row, so a 9 in the output would mean that rows and columns were mixed
    // up.
    p.set("LU_downcast_K", Value::matrix(2, 3, {0.05, 9, -0.02, 9, 0.03, 9}));
    p.set("K_LS", Value::row({0.1}));  // shorter than the list: completed with zeros
    p.set("ED_downcast_K", Value::row({NAN, 0.04, 0.05}));
    p.set("LS_data_surf", Value::row({1, 2, 3}));
    p.set("LU_downcast_data_surf", Value::row({1.5, 1.25, 1.0}));
    p.set("ED_downcast_data_surf", Value::row({95, 110, 120}));
    p.set("LW_LS_data_surf", Value::row({0.5, 0.6, 0.7}));
    p.set("LW_LU_downcast_data_surf", Value::row({0.7, 0.6, 0.5}));
    p.set("ED_above_data_surf", Value::row({99, 114, 125}));
    p.set("F0_ES_downcast", Value::row({170.5, 190.25, 195}));
    p.set("Lwn_LS_ES", Value::row({1, 2, 3, 4}));  // longer: only the first three
    p.set("Lwn_LU_ES_downcast", Value::row({1.1, 1.2, 1.3}));
    // The first value has eight decimals, as many as the table prints.
    p.set("Q_data_surf", Value::row({3.14159265, 4, 5}));
    return p;
}

TEST_F(SurfaceTable, EqualsTheGoldenFileWithNegativeAndNanWrittenAsZero) {
    // Both checks are switched on to show that the writer goes without them, as its console line
    // says, and still leaves the settings at "ON" afterwards.
    platform::runtime::setGlobal("K_RANGE_CHECK_ED", Value("ON"));
    platform::runtime::setGlobal("K_RANGE_CHECK_LU", Value("ON"));
    const std::string console =
        write(instrumentWith("ES_wavelengths", {412, 443, 490}), everyBlock(),
              {"PROCESSING_LEVEL", "FILE_CREATION_TIME", "EMPTY"}, {"4", "then", ""});
    EXPECT_EQ(console,
              "(Level 4) Writing Surface ASCII File: cast01_SRF_L4.dat\n"
              "surface_L4_write_ascii: K Range Check Disabled \r\n");
    std::string text = readAll(table());
    const std::regex now(
        "FILE_CREATION_TIME : \\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_search(text, now)) << text;
    // The time differs from run to run, so it is replaced by a fixed mark before the text is
    // compared with the golden file.
    text = std::regex_replace(text, now, "FILE_CREATION_TIME : <now>\n");
    EXPECT_EQ(text, readAll(fs::path(KELVARA_SOURCE_DIR) /
                            "tests/kelvara/level4/fixtures/surface_table_412_443_490.dat"));
    // The parameter set's own settings are left as they were.
    EXPECT_EQ(platform::runtime::getGlobal("K_RANGE_CHECK_ED").text(), "ON");
    EXPECT_EQ(platform::runtime::getGlobal("K_RANGE_CHECK_LU").text(), "ON");
}

// The 443 nm column as `cut` reads it: a negative LU K there zeroes K_LU, LU(0-), LW and LWN
// from LU, and leaves the LS-based blocks alone.
TEST_F(SurfaceTable, ANegativeLuAttenuationZeroesTheLuProductsOfItsColumn) {
    const std::string cut = kelvara::testing::onPath("cut");
    if (cut.empty()) GTEST_SKIP() << "no cut";
    Products p = everyBlock();
    // These two spectra lose their negative and NaN values, which leaves the LU attenuation of
    // -0.02 at 443 nm as the cause of the LU zeros below.
    p.set("ES_data_surf", Value::row({100, 101, 102}));
    p.set("ED_downcast_K", Value::row({0.03, 0.04, 0.05}));
    write(instrumentWith("LU_downcast_wavelengths", {412, 443, 490}), p);
    // Columns are separated by tabs, so field 2 is the second wavelength. cut passes lines without
    // a tab through whole, which keeps the empty lines and so the count of four per block.
    const auto column = kelvara::testing::runProgram(cut, {"-f", "2", table().string()});
    ASSERT_EQ(column.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(column.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The empty line after the header, then four lines per block: label, wavelength, value, "".
    std::vector<std::pair<std::string, std::string>> cells;
    // Index 0 is the empty line that ends the header. Blocks start at 1, 5, 9 and so on, and the
    // bound k + 2 keeps a cut-off last block from being read past the end.
    for (std::size_t k = 1; k + 2 < lines.size(); k += 4) {
        EXPECT_EQ(lines[k + 1], "443.00");
        cells.emplace_back(lines[k], lines[k + 2]);
    }
    // In the LW and LWN pairs the LS-based block comes first. The LU inputs here were 1.25, 0.6
    // and 1.2, and all three are zeroed. K_LS is zero for another reason: its spectrum has one
    // value, and 443 nm is the second channel.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"AVG_ES ('uW/cm^2/nm')", "101.00000000"},
        {"K_LU (/m)", "0.00000000"},
        {"K_LS (/m)", "0.00000000"},
        {"K_ED (/m)", "0.04000000"},
        {"LS(0-) ('uW/cm^2/nm/sr')", "2.00000000"},
        {"LU(0-) ('uW/cm^2/nm/sr')", "0.00000000"},
        {"ED(0-) ('uW/cm^2/nm')", "110.00000000"},
        {"LW ('uW/cm^2/nm/sr')", "0.60000000"},
        {"LW ('uW/cm^2/nm/sr')", "0.00000000"},
        {"ED(0+) ('uW/cm^2/nm')", "114.00000000"},
        {"F0 ('uW/cm^2/nm')", "190.25000000"},
        {"LWN ('uW/cm^2/nm/sr')", "2.00000000"},
        {"LWN ('uW/cm^2/nm/sr')", "0.00000000"},
        {"Q ('sr')", "4.00000000"}};
    EXPECT_EQ(cells, want);
}

TEST_F(SurfaceTable, WithoutAWavelengthListOnlyTheHeaderIsWritten) {
    // The first listed field decides, even when it is empty and a later one is filled.
    Value in = instrumentWith("ES_wavelengths", {});
    in.setField("LU_downcast_wavelengths", Value::row({412, 443}), 0);
    const std::string console = write(in, everyBlock(), {"PROCESSING_LEVEL"}, {"4"});
    EXPECT_NE(console.find("surface_L4_write_ascii: Did not locate wavelength list in cell array "
                           "Instrument\r\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(readAll(table()), "PROCESSING_LEVEL : 4\n\n");
    // Without header entries the empty line that closes the header is still written, and it
    // replaces the earlier content.
    write(Value(), Products());
    EXPECT_EQ(readAll(table()), "\n");
}

TEST_F(SurfaceTable, AFolderThatCannotBeMadeIsALineAndNoFile) {
    // "Ascii Files" is taken by a file: nothing can be written under it.
    std::ofstream(dir / "Ascii Files") << "x";
    const std::string console = write(instrumentWith("ES_wavelengths", {412}), everyBlock());
    EXPECT_FALSE(written);
    EXPECT_NE(console.find("surface_L4_write_ascii: Unable to open a new ascii file to write to. "
                           "Unable to write file " +
                           table().string() + ": Not a directory.\n"),
              std::string::npos)
        << console;
    // The file standing in the way must survive the failed attempt unchanged.
    EXPECT_EQ(readAll(dir / "Ascii Files"), "x");
}

TEST_F(SurfaceTable, ASecondRunReplacesTheTable) {
    Products p;
    p.set("Q_data_surf", Value::row({1.0}));
    write(instrumentWith("EV_wavelengths", {500}), p);
    p.set("Q_data_surf", Value::row({2.0}));
    write(instrumentWith("EV_wavelengths", {500}), p);
    // A single block with the new value shows that the table was replaced and not appended to, and
    // that products which are not given leave no empty blocks.
    EXPECT_EQ(readAll(table()), "\nQ ('sr')\t\n500.00\t\n2.00000000\t\n\n");
    // One entry in the folder means that the second run leaves no temporary or backup file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Ascii Files"), fs::directory_iterator()),
              1);
}

TEST_F(SurfaceTable, ByNameItTakesSixInputsAndGivesNothing) {
    const auto* ep = platform::runtime::findEntryPoint("surface_l4_write_ascii");
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->nin, 6);
    EXPECT_EQ(ep->nout, 0);
    platform::runtime::CapturePrint quiet;
    // The inputs are folder, file name, instruments, products, header names and header values. The
    // products are empty, so the header is all that gets written, and the number 4.0 appears in it
    // as "4".
    platform::runtime::callChecked(
        *ep, 0,
        {Value(dir.string()), Value("cast01_SRF_L4.dat"), instrumentWith("LS_wavelengths", {412}),
         Value(), Value::cellRow({Value("LEVEL"), Value("CREATOR")}),
         Value::cellRow({Value(4.0), Value("me")})});
    EXPECT_EQ(readAll(table()), "LEVEL : 4\nCREATOR : me\n\n");
}

}  // namespace
