// MAT extraction: records of the three level classes read back with SciPy, the choice of level
// and groups, and what a file that fails leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "kelvara/tools/extractmat.h"
#include "level_fixtures.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "tests/support/outside_tools.h"

namespace kelvara::toolstest {
namespace {

namespace fs = std::filesystem;
namespace rt = platform::runtime;
using rt::Args;
using rt::Results;

// Runs `assertions` (Python, with `h` the loaded hdfdata and `np` numpy) and returns its output.
std::string scipyCheck(const fs::path& mat, const std::string& assertions) {
    // The script is written beside the MAT file, so the "Mat Files" folder must already exist, and
    // a later listing of that folder would include check.py.
    const fs::path script = mat.parent_path() / "check.py";
    {
        // The inner block closes the stream, which flushes the script to disk before Python is
        // started on it.
        std::ofstream out(script);
        // SciPy adds its own entries with names starting "__". Leaving those out, the file must
        // hold exactly one variable, hdfdata.
        out << "import sys, numpy as np, scipy.io\n"
               "m = scipy.io.loadmat(sys.argv[1])\n"
               "assert [k for k in m if not k.startswith('__')] == ['hdfdata'], list(m)\n"
               "h = m['hdfdata']\n"
            << assertions << "\nprint('ok')\n";
    }
    std::string out;
    // Standard error is merged into the output, so a failed Python assertion comes back as its
    // traceback and shows up in the caller's comparison with "ok\n". The exit status is not looked
    // at. The quotes are needed because the path contains "Mat Files" with a space.
    FILE* p = ::popen(
        (testing::testPython() + " '" + script.string() + "' '" + mat.string() + "' 2>&1").c_str(),
        "r");
    if (!p) return "no python";
    std::array<char, 4096> buf;
    // The buffer is not null-terminated, so exactly the n bytes read are appended.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test carry on. The do-while makes it a single statement.
#define NEED_SCIPY()                                               \
    do {                                                           \
        if (!testing::pythonHas("scipy.io"))                       \
            GTEST_SKIP() << "python3 with scipy is not installed"; \
    } while (0)

// Fixes withUnits at its default, so these tables have "u1", "u2" and so on as units, which the
// checks on the *_units fields count on.
TableDef unitTable(const std::string& name, const std::vector<std::string>& fields,
                   std::size_t records, double base = 0) {
    return numericTable(name, fields, records, base);
}

// Replaces two program-wide hooks for the length of a test: the file dialog, which extract()
// answers with the names it is given, and the progress bar, which is recorded and still drawn.
// Tests write level files into dir_, call extract(), then compare the printed text and the MAT
// files.
class MatExtraction : public ToolsFolderTest {
  protected:
    void SetUp() override {
        ToolsFolderTest::SetUp();
        savedSelectFiles_ = kelvara::mainProgram().selectFiles;
        const kelvara::ProgressBarFunctions drawn = kelvara::drawnProgressBar();
        // The lambdas capture `this` and a copy of the drawn bar's functions. They record first
        // and then pass the call on, so a real figure is opened and its closing can be tested as
        // well.
        kelvara::progressBarFunctions().open = [this, drawn](double fraction,
                                                             const std::string& message) {
            progress_.push_back(fraction);
            messages_.push_back(message);
            return drawn.open(fraction, message);
        };
        kelvara::progressBarFunctions().update = [this, drawn](double bar, double fraction,
                                                               const std::string* message) {
            progress_.push_back(fraction);
            // A null message means that only the fraction changes, so progress_ can grow without
            // messages_.
            if (message) messages_.push_back(*message);
            drawn.update(bar, fraction, message);
        };
    }
    void TearDown() override {
        // The hooks point into this fixture and must be put back before it is destroyed, or the
        // next use of the bar would call into a dead object.
        kelvara::progressBarFunctions() = savedBar_;
        kelvara::mainProgram().selectFiles = savedSelectFiles_;
        ToolsFolderTest::TearDown();
    }
    // The files the dialog gives; extracts them and returns what was printed.
    std::string extract(const std::vector<std::string>& names) {
        const Value list = Value::cellstrRow(names);
        // An empty selection goes with an empty folder value, which is how a dialog closed without
        // a choice is imitated here.
        const Value folder = names.empty() ? Value() : Value(dir_.string());
        // The list and folder are captured by value, since the hook stays installed after
        // extract() returns. The check on purpose confirms that the extraction asks for files as
        // "mat".
        kelvara::mainProgram().selectFiles = [list, folder](const std::string& purpose) {
            EXPECT_EQ(purpose, "mat");
            return kelvara::FileSelection{list, folder};
        };
        // Capturing must begin before the call, because the messages for failed files are printed
        // while it runs and are the only text returned.
        rt::CapturePrint capture;
        rt::feval("extractmat", 0, {});
        return capture.text();
    }
    fs::path mat(const std::string& name) const { return dir_ / "Mat Files" / name; }

    // This initializer runs when the fixture is constructed, before SetUp replaces the functions,
    // so it holds the original ones.
    kelvara::ProgressBarFunctions savedBar_ = kelvara::progressBarFunctions();
    std::function<kelvara::FileSelection(const std::string&)> savedSelectFiles_;
    std::vector<double> progress_;
    std::vector<std::string> messages_;
};

// A level 2 file gives a struct array with one element per chosen group. Here Profiler and
// Reference are taken and Housekeeping is left out, hence the 1-by-2 shape.
TEST_F(MatExtraction, LowLevelGivesOneElementPerGroup) {
    NEED_SCIPY();
    // Field names that read as numbers become wavelengths, and "abc" becomes NaN. Base 10 makes
    // the second record 10.1, 11.1, 12.1, which must come back as the second row: records run down
    // and fields across.
    TableDef lu = unitTable("LU", {"412.5", "443", "abc"}, 2, 10);
    TableDef pres = unitTable("PRES", {"PRES", "TEMP"}, 2);
    // At this level the dashes are dropped from the name, so the fields begin with "ABC_".
    TableDef dashed = unitTable("A-B-C", {"x"}, 1);
    writeLevelFile(
        dir_ / "abc_L2.hdf", {{"PROCESSING_LEVEL", Value("2")}},
        {{"Profiler",
          {lu, pres, dashed},
          {{"FRAMETAG", Value("SATPRO0001")},
           {"CalFileName", Value("pro.cal")},
           {"Other", Value("x")}},
          {}},
         {"Reference", {unitTable("ONLY2", {"v"}, 1)}, {{"Frametype", Value("Dark")}}, {}},
         {"Housekeeping", {unitTable("H", {"h"}, 1)}, {}, {}}});
    EXPECT_EQ(extract({"abc_L2.hdf"}), "");
    // Elements of a struct array share their field names, so a field that one group lacks is
    // present but empty in its element: ONLY2_data in the first, instrument in the second. Names
    // stand in order of first appearance, which puts frame_type after the fields of the first
    // group.
    EXPECT_EQ(scipyCheck(mat("abc_L2.mat"), R"(
assert h.shape == (1, 2), h.shape
assert h.dtype.names == ('file_name', 'file_level', 'instrument', 'calfile', 'LU_data',
  'LU_wavelengths', 'LU_units', 'PRES_data', 'PRES_fields', 'PRES_units', 'ABC_data', 'ABC_fields',
  'ABC_units', 'frame_type', 'ONLY2_data', 'ONLY2_fields', 'ONLY2_units'), h.dtype.names
a, b = h[0, 0], h[0, 1]
assert a['file_name'][0] == 'abc_L2.hdf' and b['file_level'][0] == '2'
assert a['instrument'][0] == 'SATPRO0001' and a['calfile'][0] == 'pro.cal'
assert b['instrument'].size == 0 and a['frame_type'].size == 0 and b['frame_type'][0] == 'Dark'
assert np.array_equal(a['LU_data'], [[10, 11, 12], [10.1, 11.1, 12.1]]), a['LU_data']
w = a['LU_wavelengths']
assert w.shape == (3, 1) and w[0, 0] == 412.5 and w[1, 0] == 443 and np.isnan(w[2, 0])
assert [x[0] for x in a['PRES_fields'][:, 0]] == ['PRES', 'TEMP']
assert [x[0] for x in a['PRES_units'][0]] == ['u1', 'u2']
assert a['ONLY2_data'].size == 0 and b['ONLY2_data'][0, 0] == 0
)"),
              "ok\n");
}

TEST_F(MatExtraction, MidLevelSplitsTagsDepthAndChannels) {
    NEED_SCIPY();
    // The date tag, time tag and depth take positions 0 to 2, so the channels start at position 3.
    // That is why the first record of LU_data is 3, 4, 5 and the units begin at "u4".
    TableDef withDepth = unitTable("LU", {"Datetag", "Timetag2", "Depth", "412", "443", "490"}, 2);
    // Without a depth field the channels start one position earlier, so ES_data is 2 and no
    // ES_depth field is made.
    TableDef noDepth = unitTable("ES", {"Datetag", "Timetag2", "412"}, 1);
    // Nothing is left once the two tags are split off, so the data, fields and units are all
    // expected to be present and empty.
    TableDef tagsOnly = unitTable("PRES", {"Datetag", "Timetag2"}, 1);
    // "DEPTH" is recognised whatever its case, whereas "Dept" in the next table is not and stays
    // an ordinary field.
    TableDef depthUpper = unitTable("TEMP", {"Datetag", "Timetag2", "DEPTH", "T"}, 1);
    TableDef dept = unitTable("SAL", {"Datetag", "Timetag2", "Dept", "S"}, 1);
    // The attribute name is in lower case here and must still be found.
    writeLevelFile(dir_ / "c_L2s.hdf", {{"processing_level", Value("2s")}},
                   {{"Profiler", {withDepth, noDepth, tagsOnly, depthUpper, dept}, {}, {}}});
    EXPECT_EQ(extract({"c_L2s.hdf"}), "");
    EXPECT_EQ(scipyCheck(mat("c_L2s.mat"), R"(
assert h.shape == (1, 1)
r = h[0, 0]
assert r['file_level'][0] == '2s'
assert np.array_equal(r['LU_wavelengths'], [[412], [443], [490]])
assert np.array_equal(r['LU_data'], [[3, 4, 5], [3.1, 4.1, 5.1]])
assert np.array_equal(r['LU_depth'], [[2], [2.1]]) and np.array_equal(r['LU_timetag2'], [[1], [1.1]])
assert np.array_equal(r['LU_datetag'], [[0], [0.1]])
assert [x[0] for x in r['LU_units'][0]] == ['u4', 'u5', 'u6']
assert 'ES_depth' not in r.dtype.names and np.array_equal(r['ES_data'], [[2]])
assert r['PRES_fields'].size == 0 and r['PRES_units'].size == 0 and r['PRES_data'].size == 0
assert np.array_equal(r['TEMP_depth'], [[2]]) and r['TEMP_fields'][0, 0][0] == 'T'
assert 'SAL_depth' not in r.dtype.names and [x[0] for x in r['SAL_fields'][:, 0]] == ['Dept', 'S']
)"),
              "ok\n");
}

// At this level both groups go into one record, so two tables called LU compete for the same
// fields. The later one wins and a message is printed.
TEST_F(MatExtraction, MidLevelRepeatedNameReplacesTheEarlierTable) {
    writeLevelFile(
        dir_ / "r_L3a.hdf", {{"PROCESSING_LEVEL", Value("3a")}},
        {{"Profiler", {unitTable("LU", {"Datetag", "Timetag2", "Depth", "412"}, 1)}, {}, {}},
         {"Reference", {unitTable("LU", {"Datetag", "Timetag2", "412"}, 1, 7)}, {}, {}}});
    EXPECT_EQ(extract({"r_L3a.hdf"}),
              "extractmat.zs: Vdata LU of r_L3a.hdf repeats an earlier name; it replaces the "
              "earlier one\n");
    const Value h = rt::matLoad(mat("r_L3a.mat").string()).at(0).value;
    // The second table has no depth. The field made by the first remains, but it must be emptied,
    // or old depths would stand beside the new data.
    EXPECT_TRUE(h.field("LU_depth").isEmpty());
    // Base 7 plus position 2 gives 9. The earlier table would have given 3, from base 0 and
    // position 3.
    EXPECT_EQ(h.field("LU_data").scalarValue(), 9);
}

TEST_F(MatExtraction, HighLevelStemsAndWholeTables) {
    NEED_SCIPY();
    TableDef q = unitTable("Q", {"412", "443"}, 1);
    // A further attribute on the first field makes Q_units three long instead of two: "u1", "u2"
    // and an empty entry.
    q.fields[0].attributes.push_back({"Note", Value("x")});
    // In these names "(0-)" becomes "_surface", "(0+)" and "/" vanish, and spaces and dashes
    // become underscores. So "a (0-)/b-c (0+)" turns into "a_" + "_surface" + "b_c_", and adding
    // "_data" gives a__surfaceb_c__data. A dash is treated differently here than at level 2, where
    // it is dropped.
    writeLevelFile(
        dir_ / "s_L4.hdf", {{"PROCESSING_LEVEL", Value("4")}},
        {{"Surface Optical Data",
          {unitTable("LU(0-)", {"412"}, 1), unitTable("ED(0+)", {"412"}, 1),
           unitTable("K_LU", {"Depth", "412"}, 2), q, unitTable("a (0-)/b-c (0+)", {"v"}, 1)},
          {},
          {}}});
    EXPECT_EQ(extract({"s_L4.hdf"}), "");
    // Depth is not split off at this level: K_LU keeps it as its first column, with 0 and 0.1 in
    // the two records.
    EXPECT_EQ(scipyCheck(mat("s_L4.mat"), R"(
r = h[0, 0]
assert r.dtype.names == ('file_name', 'file_level', 'LU_surface_data', 'LU_surface_fields',
  'LU_surface_units', 'ED_data', 'ED_fields', 'ED_units', 'K_LU_data', 'K_LU_fields', 'K_LU_units',
  'Q_data', 'Q_fields', 'Q_units', 'a__surfaceb_c__data', 'a__surfaceb_c__fields',
  'a__surfaceb_c__units'), r.dtype.names
assert np.array_equal(r['K_LU_data'], [[0, 1], [0.1, 1.1]])
assert [x[0] for x in r['K_LU_fields'][:, 0]] == ['Depth', '412']
u = r['Q_units'][0]
assert len(u) == 3 and u[0][0] == 'u1' and u[1][0] == 'u2' and u[2].size == 0, u
)"),
              "ok\n");
}

TEST_F(MatExtraction, LevelsAndGroupsThatAreChosen) {
    const std::vector<std::pair<std::string, Value>> none;
    // The level value is matched with its case, so "2S" is not taken for "2s", although the
    // attribute's name may be in either case.
    writeLevelFile(dir_ / "upper.hdf", {{"PROCESSING_LEVEL", Value("2S")}},
                   {{"Profiler", {unitTable("A", {"a"}, 1)}, {}, {}}});
    // An attribute whose name is only the start of the expected one does not count as the level.
    writeLevelFile(dir_ / "nolevel.hdf", {{"PROCESSING", Value("2")}},
                   {{"Profiler", {unitTable("A", {"a"}, 1)}, {}, {}}});
    // Profiler sits inside Holder and so is not a lone vgroup, and Housekeeping is not a chosen
    // name. No group is read, yet a file is still written, holding just file_name and file_level.
    writeLevelFile(dir_ / "empty_L2s.hdf", {{"PROCESSING_LEVEL", Value("2s")}},
                   {{"Housekeeping", {unitTable("A", {"a"}, 1)}, {}, {}},
                    {"Profiler", {unitTable("B", {"b"}, 1)}, {}, "Holder"}});
    // With no group to read, the level 2 reader assigns no result and the file is reported as
    // failed, unlike the 2s file above. The level 4 file without groups ends the same way.
    writeLevelFile(dir_ / "empty_L2.hdf", {{"PROCESSING_LEVEL", Value("2")}},
                   {{"Housekeeping", {unitTable("A", {"a"}, 1)}, {}, {}}});
    writeLevelFile(dir_ / "empty_L4.hdf", {{"PROCESSING_LEVEL", Value("4")}}, {});
    // Group names are matched without regard to case, so "surface" and "PROFILER" are both taken,
    // giving two elements.
    writeLevelFile(dir_ / "prefix_L1a.hdf", {{"PROCESSING_LEVEL", Value("1a")}},
                   {{"surface", {unitTable("A", {"a"}, 1)}, {}, {}},
                    {"PROFILER", {unitTable("B", {"b"}, 1)}, {}, {}}});
    EXPECT_EQ(extract({"upper.hdf", "nolevel.hdf", "empty_L2s.hdf", "empty_L2.hdf", "empty_L4.hdf",
                       "prefix_L1a.hdf"}),
              "extractmat.zs: Unable to determine file processing level for HDF file: upper.hdf\n"
              "extractmat.zs: Unable to determine file processing level for HDF file: nolevel.hdf\n"
              "extractmat.zs: Unable to extract HDF file: empty_L2.hdf: Output argument "
              "\"hdfdata\" (and maybe others) not assigned during call to "
              "\"extractmat/localLowLevelExtraction\".\n"
              "extractmat.zs: Unable to extract HDF file: empty_L4.hdf: Output argument "
              "\"hdfdata\" (and maybe others) not assigned during call to "
              "\"extractmat/localHighLevelExtraction\".\n");
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir_ / "Mat Files"))
        written.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"empty_L2s.mat", "prefix_L1a.mat"}));
    const Value empty = rt::matLoad(mat("empty_L2s.mat").string()).at(0).value;
    EXPECT_EQ(empty.fieldNames(), (std::vector<std::string>{"file_name", "file_level"}));
    const Value both = rt::matLoad(mat("prefix_L1a.mat").string()).at(0).value;
    EXPECT_EQ(both.numel(), 2u);
    EXPECT_TRUE(both.hasField("A_data") && both.hasField("B_data"));
    // Covers the files that failed as well as those that were written: no HDF4 identifier may stay
    // open after either.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(MatExtraction, AFileThatFailsLeavesTheOthersWritten) {
    writeLevelFile(dir_ / "a_L2.hdf", {{"PROCESSING_LEVEL", Value("2")}},
                   {{"GPS", {unitTable("A", {"a"}, 1)}, {}, {}}});
    // The table name keeps its dash at level 2s, so the first field to be made, "A-B_datetag", is
    // not a valid name and the file fails partway through extraction. At level 2 the same dash
    // would have been dropped.
    writeLevelFile(dir_ / "c_L2s.hdf", {{"PROCESSING_LEVEL", Value("2s")}},
                   {{"GPS", {unitTable("A-B", {"d", "t", "a"}, 1)}, {}, {}}});
    writeLevelFile(dir_ / "d_L2.hdf", {{"PROCESSING_LEVEL", Value("2")}},
                   {{"GPS", {unitTable("T", {"x"}, 1)}, {}, {}}});
    // b_L2.hdf was never written, so it fails on opening, while c_L2s.hdf fails during extraction.
    // The good files on either side show that the loop goes on after both kinds of failure.
    EXPECT_EQ(extract({"a_L2.hdf", "b_L2.hdf", "c_L2s.hdf", "d_L2.hdf"}),
              "extractmat.zs: Unable to open HDF file: b_L2.hdf\n"
              "extractmat.zs: Unable to extract HDF file: c_L2s.hdf: Invalid field name: "
              "'A-B_datetag'\n");
    EXPECT_TRUE(fs::exists(mat("a_L2.mat")));
    EXPECT_FALSE(fs::exists(mat("c_L2s.mat")));
    EXPECT_TRUE(fs::exists(mat("d_L2.mat")));
    // The first 0 goes with "Processing". Then file k of 4 reports (k - 1) / 4, so the second
    // gives 0.25 and the last 0.75. Files that fail still move the bar on.
    EXPECT_EQ(progress_, (std::vector<double>{0, 0, 0.25, 0.5, 0.75}));
    // Underscores in the file names are expected with a backslash in front of them in the bar's
    // text.
    EXPECT_EQ(messages_,
              (std::vector<std::string>{
                  "Processing", "Extracting HDF File a\\_L2.hdf", "Extracting HDF File b\\_L2.hdf",
                  "Extracting HDF File c\\_L2s.hdf", "Extracting HDF File d\\_L2.hdf"}));
    // The bar drawn during the run must be gone afterwards, even though two of the files failed.
    EXPECT_TRUE(platform::graphics::children(platform::graphics::kRoot, true).empty());
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

TEST_F(MatExtraction, ReadersAreReachedByNameWithTheirArgumentChecks) {
    writeLevelFile(dir_ / "m_L3a.hdf", {{"PROCESSING_LEVEL", Value("3a")}},
                   {{"Profiler", {unitTable("T", {"Datetag", "Timetag2", "T"}, 1)}, {}, {}}});
    {
        hdf4::Result<hdf4::File> f = hdf4::File::open(dir_ / "m_L3a.hdf");
        ASSERT_TRUE(f.ok());
        hdf4::VgroupId vg;
        const std::vector<hdf4::Ref> lone = hdf4::vLone(f->id()).value();
        // The loop leaves with Profiler still attached, because the reader needs its identifier. A
        // vgroup of another name is detached before the next is tried.
        for (const hdf4::Ref ref : lone) {
            vg = hdf4::vAttach(f->id(), ref, "r").value();
            if (hdf4::vGetName(vg).valueOr("") == "Profiler") break;
            ASSERT_TRUE(hdf4::vDetach(vg).ok());
        }
        // The last argument names the function file in which the local reader is looked up. The
        // inputs are the file and vgroup identifiers, the group names, the level and the file
        // name.
        const Value r =
            rt::feval("localMidLevelExtraction", 1,
                      {Value(f->id().value), Value(vg.value), Value::cellstrRow({"Profiler"}),
                       Value("3a"), Value("m_L3a.hdf")},
                      "extractmat")[0];
        // T stands at position 2, after the two tags, so with base 0 its single value is 2.
        EXPECT_EQ(r.field("T_data").scalarValue(), 2);
        // The reader takes over the vgroup and detaches it, so a caller must not use or detach the
        // identifier afterwards.
        EXPECT_FALSE(hdf4::vGetName(vg).ok()) << "the reader detached the vgroup";
    }
    try {
        // Six inputs are too many. The values are all empty, and the error must name the function,
        // which shows that the count is refused for the local reader itself.
        rt::feval("localHighLevelExtraction", 1, Args(6, Value()), "extractmat");
        FAIL() << "six inputs were taken";
    } catch (const rt::RuntimeError& e) {
        EXPECT_NE(e.message().find("extractmat/localHighLevelExtraction"), std::string::npos)
            << e.message();
    }
}

// An empty selection must return before the bar is opened or the output folder is made, and
// without printing anything.
TEST_F(MatExtraction, NothingChosenDoesNothing) {
    EXPECT_EQ(extract({}), "");
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(fs::exists(dir_ / "Mat Files"));
    // extractmat takes its files from the dialog, so even one input argument is an error.
    EXPECT_THROW(rt::feval("extractmat", 0, {Value(1)}), rt::RuntimeError);
}

}  // namespace
}  // namespace kelvara::toolstest
