/*
 * Exercises saving and loading MAT-files through `matSave`, `matLoad`, `load` and `findVariable`,
 * with real files in a scratch folder. One set of sample values is written and read back, and the
 * same set is handed to SciPy, so the writer is judged both by the reader here and by an
 * independent one. Files made by SciPy are read in the other direction. Damaged input comes from
 * cutting or altering valid files and from assembling raw elements by hand. For such input the
 * tests ask for a `RuntimeError` or a result, and where the input cannot be valid, for the error.
 */
#include "platform/runtime/matfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/runtime/errors.h"

namespace fs = std::filesystem;
namespace rt = platform::runtime;
using rt::ClassId;
using rt::Value;

namespace {

// Gives each test its own empty folder, created before the body runs and deleted afterwards, so
// that a test can count the files it left behind.
class MatFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep parallel test processes, and tests within
        // one process, out of each other's folders.
        root_ = fs::temp_directory_path() /
                ("kelvara_matfile_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended before `TearDown` may have left a folder of
        // the same name; its files would upset the file count in the save test.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    std::string readBytes(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeBytes(const std::string& p, const std::string& bytes) const {
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before a caller loads it. An existing file is truncated
        // first, which lets the loops below reuse one name.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Loading must either fail with a RuntimeError naming the file or succeed; never crash.
    void expectCleanFailureOrResult(const std::string& p, bool mustFail) const {
        // Only `RuntimeError` is caught. An exception of another type, such as a failed allocation
        // caused by an absurd size, leaves this function and fails the test.
        try {
            (void)rt::matLoad(p);
            EXPECT_FALSE(mustFail) << "loaded without error";
        } catch (const rt::RuntimeError& e) {
            EXPECT_NE(e.message().find(p), std::string::npos) << e.message();
        }
    }
    fs::path root_;
};

// Builds a 1-by-2 struct array whose elements hold different classes and shapes under the same
// fields. The field names are deliberately out of alphabetical order here, so a writer or reader
// that sorted them would be noticed. The nesting runs struct, struct, cell, text, and the second
// element ends in a struct array that has a field but no elements.
Value nestedStruct() {
    Value inner = Value::record({{"deep", Value::cellRow({Value("x"), Value(2.0)})}});
    Value s = Value::structArray(1, 2, {"zeta", "alpha", "inner"});
    s.setField("zeta", Value(1.0), 0);
    s.setField("alpha", Value("first"), 0);
    s.setField("inner", inner, 0);
    s.setField("zeta", Value::row({4, 5}), 1);
    s.setField("alpha", Value(), 1);
    s.setField("inner", Value::structArray(0, 0, {"q"}), 1);
    return s;
}

// The order of this list matters: the round trip compares by position, and the SciPy test spells
// out the same names in the same order. A variable added here must be added to that expected text
// too.
rt::MatVariables sampleVariables() {
    // Numbers are given column by column. After the reshape to 2-by-3-by-2, the zero-based element
    // (1, 2, 1) is at 1 + 2*2 + 1*6 = 11 and holds 12, which is what the SciPy test prints.
    Value nd = Value::matrix(2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    nd.reshape({2, 3, 2});
    Value cell = Value::cell(2, 2);
    cell.setCell(0, Value(1.0));
    // Linear index 1 is the second row of the first column, so SciPy finds "two" at `c[1, 0]` and
    // the nested row, set at index 2, at `c[0, 1]`.
    cell.setCell(1, Value("two"));
    cell.setCell(2, Value::cellRow({Value(3.0), Value::cell(0, 0)}));
    cell.setCell(3, Value::record({{"f", Value("g")}}));
    return {
        {"d", Value::matrix(2, 3, {1, 2, 3, 4.5, NAN, -INFINITY})},
        {"scalar", Value(350.0)},
        {"text", Value("In Water")},
        {"emptyText", Value("")},
        {"emptyDouble", Value()},
        {"charMatrix", Value::charMatrix({"Profiler", "GPS"})},
        {"flags", Value::row({1, 0, 1}, ClassId::Logical)},
        {"single", Value::row({0.5, 1.25}, ClassId::Single)},
        {"i8", Value::row({-128, 127}, ClassId::Int8)},
        {"u8", Value::integer(ClassId::UInt8, 200)},
        {"i16", Value::integer(ClassId::Int16, -300)},
        {"u16", Value::integer(ClassId::UInt16, 60000)},
        {"i32", Value::integer(ClassId::Int32, -70000)},
        {"u32", Value::integer(ClassId::UInt32, 4e9)},
        {"i64", Value::row({-9007199254740992.0, 1e30}, ClassId::Int64)},
        {"u64", Value::integer(ClassId::UInt64, 1e30)},
        {"nd", nd},
        {"cell", cell},
        {"s", nestedStruct()},
        {"latin", Value("caf\xE9")},
        {"noFields", Value::record()},
        {"emptyCell", Value::cell(0, 0)},
        {"emptyStruct", Value::structArray(0, 1, {"a", "b"})},
        {"emptyRows", Value::zeros(0, 5, ClassId::Char)},
    };
}

// Runs the Python interpreter with SciPy; empty optional when it is not there.
std::string python() {
    const char* env = std::getenv("KELVARA_TEST_PYTHON");
    // An environment variable that is set but empty counts as unset and falls back to the system
    // interpreter.
    const std::string py = env && *env ? env : "/usr/bin/python3";
    if (!fs::exists(py)) return {};
    // Importing the module is the real check: an interpreter without SciPy yields the empty string
    // as well, and the tests that need it are then skipped rather than failed.
    if (std::system((py + " -c 'import scipy.io' >/dev/null 2>&1").c_str()) != 0) return {};
    return py;
}

// The script and the argument are placed between single quotes for the shell, so neither may
// contain a single quote; the scripts here use double quotes throughout. Error output is merged
// into the result, so a Python traceback shows up in the failed comparison. The exit status is not
// looked at, which is why the scripts that write files print "ok" as their last step.
std::string runPython(const std::string& py, const std::string& script, const std::string& arg) {
    const std::string cmd = py + " -c '" + script + "' '" + arg + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Raw pieces of a little-endian version 5 file, for files no writer would make.
void put32(std::string& s, std::uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 1000000, or 0x000F4240, becomes 40 42 0F
    // 00.
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Lays out a type word, a size word and the data, padded with zeros to a multiple of eight. The
// size counts the data without the padding: "abc" is recorded as 3 and followed by 5 zeros, while
// 0 or 8 bytes get none, thanks to the outer remainder.
std::string element(std::uint32_t type, const std::string& data) {
    std::string e;
    put32(e, type);
    put32(e, static_cast<std::uint32_t>(data.size()));
    e += data;
    e.append((8 - data.size() % 8) % 8, '\0');
    return e;
}
// Produces the flags, dimensions and name that open an array; the caller appends the contents and
// wraps the whole in an element of type 14. Dimensions are passed as unsigned words so that a test
// can write the bit pattern of a negative one, 0xFFFFFFFF for -1.
std::string arrayHeader(std::uint32_t cls, const std::vector<std::uint32_t>& dims,
                        const std::string& name) {
    std::string flags, d;
    put32(flags, cls);
    put32(flags, 0);
    for (auto x : dims) put32(d, x);
    return element(6, flags) + element(5, d) + element(1, name);
}
// Pads the text to 124 bytes and adds 4 more, so the elements start at byte 128. The length is
// given for the last four because the literal begins with a zero byte, which would otherwise end
// the string at once.
std::string fileOf(const std::string& elements) {
    std::string h = "test file";
    h.resize(124, ' ');
    h += std::string("\x00\x01IM", 4);
    return h + elements;
}

}  // namespace

TEST_F(MatFile, RoundTripKeepsClassesShapesOrderAndContents) {
    const auto vars = sampleVariables();
    rt::matSave(path("all.mat"), vars);
    const auto back = rt::matLoad(path("all.mat"));
    // Stops the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(back.size(), vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i) {
        EXPECT_EQ(back[i].name, vars[i].name);
        const Value& a = vars[i].value;
        const Value& b = back[i].value;
        EXPECT_EQ(b.classId(), a.classId()) << vars[i].name;
        EXPECT_EQ(b.dims(), a.dims()) << vars[i].name;
        if (vars[i].name == "d") {
            // NaN never equals itself; compare the others and the NaN's place.
            for (std::size_t k = 0; k < a.numel(); ++k)
                if (std::isnan(a.number(k)))
                    EXPECT_TRUE(std::isnan(b.number(k)));
                else
                    EXPECT_EQ(b.number(k), a.number(k));
        } else {
            // `equals` compares contents as well, but is false for values holding NaN, hence the
            // separate branch for "d".
            EXPECT_TRUE(b.equals(a)) << vars[i].name;
        }
    }
    const Value& s = *rt::findVariable(back, "s");
    EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"zeta", "alpha", "inner"}));
    EXPECT_EQ(s.field("inner", 0).field("deep").cellAt(0).text(), "x");
    EXPECT_EQ(rt::findVariable(back, "charMatrix")->rowTexts(),
              (std::vector<std::string>{"Profiler", "GPS     "}));
    // The stored 1e30 was clamped to the largest 64-bit integer. As a double this literal rounds
    // to 2^63, so the comparison is between doubles and not exact integers.
    EXPECT_EQ(rt::findVariable(back, "i64")->number(1), 9223372036854775807.0);
    EXPECT_EQ(rt::findVariable(back, "missing"), nullptr);
}

TEST_F(MatFile, LoadAssignsOnlyVariablesPresentInTheFile) {
    rt::matSave(path("set.mat"),
                {{"dark_bins", Value("5")}, {"bin_width", Value(100.0)}, {"other", Value(1.0)}});
    // The starting values show what a load touches: `straylight` has no variable in the file and
    // must keep its text, while `binWidth` starts as text and must become a number.
    Value darkBins, binWidth("unchanged"), straylight("OFF");
    const auto assigned =
        rt::load(path("set.mat"),
                 {{"straylight", &straylight}, {"bin_width", &binWidth}, {"dark_bins", &darkBins}});
    // The names come back in the order of the slots passed in, not in file order, where
    // "dark_bins" is first.
    EXPECT_EQ(assigned, (std::vector<std::string>{"bin_width", "dark_bins"}));
    EXPECT_EQ(straylight.text(), "OFF");
    EXPECT_EQ(binWidth.scalarValue(), 100.0);
    EXPECT_EQ(darkBins.text(), "5");

    // Asks in an order that differs from the file's and includes a name the file lacks, which is
    // left out of the result without an error.
    const auto some = rt::matLoad(path("set.mat"), {"other", "dark_bins", "nope"});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].name, "dark_bins");  // file order
    EXPECT_EQ(some[1].name, "other");

    // A failing load changes no slot.
    Value keep("before");
    EXPECT_THROW(rt::load(path("absent.mat"), {{"dark_bins", &keep}}), rt::RuntimeError);
    EXPECT_EQ(keep.text(), "before");
}

TEST_F(MatFile, SaveReplacesWholeFileAndFailsCleanly) {
    const std::string p = path("options.mat");
    rt::matSave(
        p,
        {{"parse_enable", Value(1.0)}, {"parse_size", Value(5.0)}, {"dynamic_files", Value(0.0)}});
    // The second save has the same names with other values; three variables afterwards, not six,
    // show that it replaced the file and did not append.
    rt::matSave(
        p,
        {{"parse_enable", Value(0.0)}, {"parse_size", Value(1.0)}, {"dynamic_files", Value(1.0)}});
    const auto back = rt::matLoad(p);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name, "parse_enable");
    EXPECT_EQ(back[2].name, "dynamic_files");
    EXPECT_EQ(back[2].value.scalarValue(), 1.0);
    const std::string before = readBytes(p);

    // Refused saves leave the earlier file as it was and no temporary file behind.
    EXPECT_THROW(rt::matSave(p, {{"1bad", Value(1.0)}}), rt::RuntimeError);
    EXPECT_THROW(rt::matSave(p, {{"a", Value(1.0)}, {"a", Value(2.0)}}), rt::RuntimeError);
    EXPECT_THROW(rt::matSave(p, {{"s", Value::record({{"bad field", Value(1.0)}})}}),
                 rt::RuntimeError);
    EXPECT_EQ(readBytes(p), before);
    try {
        // A missing parent folder is an error and is not created; the count below would also
        // include a stray "no" folder.
        rt::matSave(path("no/folder/x.mat"), {{"a", Value(1.0)}});
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const rt::RuntimeError& e) {
        EXPECT_NE(e.message().find("no/folder/x.mat"), std::string::npos);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_)) ++files;
    // Only options.mat may remain.
    EXPECT_EQ(files, 1u);
}

TEST_F(MatFile, MissingForeignTruncatedAndGarbageFilesGiveCleanErrors) {
    const std::string missing = path("missing.mat");
    try {
        rt::matLoad(missing);
        ADD_FAILURE();
    } catch (const rt::RuntimeError& e) {
        // The whole message is compared here, so a change to its wording must be made in both
        // places.
        EXPECT_EQ(e.message(), "Unable to read MAT-file " + missing + ": no such file.");
    }
    writeBytes(path("empty.mat"), "");
    expectCleanFailureOrResult(path("empty.mat"), true);
    // At 300 bytes this is longer than the 128 bytes before the first element, so it cannot be
    // refused merely for being too short.
    writeBytes(path("text.mat"), std::string(300, 'x'));
    expectCleanFailureOrResult(path("text.mat"), true);
    std::string noise(4096, '\0');
    unsigned seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same noise on each run. The bytes
    // come from bits 16 to 23, because the low bits of such a generator repeat after short
    // periods.
    for (auto& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    writeBytes(path("noise.mat"), noise);
    expectCleanFailureOrResult(path("noise.mat"), true);
    // A folder given in place of a file must also end in a `RuntimeError` that names it.
    expectCleanFailureOrResult(root_.string(), true);

    // Every truncation of a valid file: an error, or the variables before the cut.
    // A few variables of each kind, nested ones included, keep the file small.
    rt::MatVariables some;
    for (const auto& v : sampleVariables())
        if (v.name == "d" || v.name == "charMatrix" || v.name == "i16" || v.name == "cell" ||
            v.name == "s")
            some.push_back(v);
    rt::matSave(path("good.mat"), some);
    const std::string good = readBytes(path("good.mat"));
    const std::size_t all = some.size();
    // Cuts at each byte up to 200, through the header and the start of the first variable, then at
    // each seventh. Since 7 and 8 share no factor, the later cuts fall at all offsets within the
    // eight-byte alignment. The full length is not tried, so the last variable is always
    // incomplete.
    for (std::size_t len = 0; len < good.size(); len += (len < 200 ? 1 : 7)) {
        writeBytes(path("cut.mat"), good.substr(0, len));
        try {
            const auto vars = rt::matLoad(path("cut.mat"));
            // A cut that falls between two variables may load without error, but it can never
            // yield the full number.
            EXPECT_LT(vars.size(), all) << "cut at " << len;
        } catch (const rt::RuntimeError& e) {
            EXPECT_NE(e.message().find("cut.mat"), std::string::npos);
        }
    }
    // Damaged bytes inside the variables: never a crash.
    for (std::size_t pos = 128; pos < good.size(); pos += 3) {
        std::string bad = good;
        // The exclusive or with a non-zero constant changes the byte whatever it was. Success is
        // allowed afterwards, because a changed data byte can simply be another valid number.
        bad[pos] = static_cast<char>(bad[pos] ^ 0x5A);
        writeBytes(path("bad.mat"), bad);
        expectCleanFailureOrResult(path("bad.mat"), false);
    }
}

TEST_F(MatFile, FileWrittenHereReadsInScipy) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "Python with SciPy not available";
    rt::matSave(path("out.mat"), sampleVariables());
    // Characters are stored as 16-bit code units; SciPy decodes them as such only when told.
    const std::string script = R"PY(
import sys, scipy.io, numpy as np
m = scipy.io.loadmat(sys.argv[1], uint16_codec="utf_16_le")
keys = [k for k in m if not k.startswith("__")]
print(",".join(keys))
print(m["d"].shape, m["d"].dtype, m["d"][1, 1], m["d"][0, 2], m["d"][1, 2])
print(m["scalar"].dtype, m["scalar"][0, 0])
print(repr(str(m["text"][0])), m["emptyText"].size, m["emptyDouble"].shape)
print(list(m["charMatrix"]))
print(m["flags"].dtype, m["flags"].tolist())
print(m["single"].dtype, m["i8"].dtype, m["i8"].tolist(), m["u64"].dtype, int(m["u64"][0, 0]))
print(m["nd"].shape, m["nd"][1, 2, 1])
c = m["cell"]
print(c.shape, c[0, 0][0, 0], str(c[1, 0][0]), c[0, 1][0, 0][0, 0], c[1, 1]["f"][0, 0][0])
s = m["s"]
print(s.shape, s.dtype.names, str(s[0, 0]["alpha"][0]), s[0, 1]["zeta"].tolist())
print(str(s[0, 0]["inner"][0, 0]["deep"][0, 0][0]))
print([ord(ch) for ch in str(m["latin"][0])])
print(m["noFields"].shape, m["emptyCell"].shape, m["emptyStruct"].shape, m["emptyStruct"].dtype.names)
)PY";
    const std::string out = runPython(py, script, path("out.mat"));
    // Each line answers one `print` in the script. In the second, 4.5 at `[1, 1]` confirms column
    // order: row 1 of column 1 in a two-row matrix is element 3 of the list. The `u64` value is
    // exactly 2^64 - 1, which a double cannot hold, so the clamped integer must reach the file
    // without passing through a rounded double at the end.
    const std::string expected =
        "d,scalar,text,emptyText,emptyDouble,charMatrix,flags,single,i8,u8,i16,u16,i32,u32,i64,u64,"
        "nd,cell,s,latin,noFields,emptyCell,emptyStruct,emptyRows\n"
        "(2, 3) float64 4.5 nan -inf\n"
        "float64 350.0\n"
        "'In Water' 0 (0, 0)\n"
        "['Profiler', 'GPS     ']\n"
        "uint8 [[1, 0, 1]]\n"
        "float32 int8 [[-128, 127]] uint64 18446744073709551615\n"
        "(2, 3, 2) 12.0\n"
        "(2, 2) 1.0 two 3.0 g\n"
        "(1, 2) ('zeta', 'alpha', 'inner') first [[4.0, 5.0]]\n"
        "x\n"
        "[99, 97, 102, 233]\n"
        "(1, 1) (0, 0) (0, 1) ('a', 'b')\n";
    EXPECT_EQ(out, expected);
}

TEST_F(MatFile, FileWrittenByScipyReadsHere) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "Python with SciPy not available";
    const std::string script = R"PY(
import sys, scipy.io, numpy as np
base = sys.argv[1]
cell = np.empty((1, 3), dtype=object)
cell[0, 0] = np.array([[1.0, 2.0]])
cell[0, 1] = "abc"
cell[0, 2] = np.empty((0, 0), dtype=object)
data = {
    "autodark": "CAL",
    "depth_resolution": np.array([[10.0]]),
    "m": np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
    "n": np.int32(-7),
    "flag": np.array([[True, False]]),
    "names": np.array(["ab ", "cde"]),
    "c": cell,
    "rec": {"zeta": 1.5, "alpha": "txt"},
}
scipy.io.savemat(base + "_plain.mat", data)
scipy.io.savemat(base + "_zip.mat", data, do_compression=True)
print("ok")
)PY";
    // The argument is a base name to which the script adds two endings, giving a plain and a
    // compressed file of the same data. Without both, the rest of the test has nothing to read, so
    // it stops here.
    ASSERT_EQ(runPython(py, script, path("scipy")), "ok\n");
    // Both files must give identical results; the trace says which one failed.
    for (const char* suffix : {"_plain.mat", "_zip.mat"}) {
        SCOPED_TRACE(suffix);
        const auto vars = rt::matLoad(path(std::string("scipy") + suffix));
        std::vector<std::string> names;
        for (const auto& v : vars) names.push_back(v.name);
        EXPECT_EQ(names, (std::vector<std::string>{"autodark", "depth_resolution", "m", "n", "flag",
                                                   "names", "c", "rec"}));
        EXPECT_EQ(rt::findVariable(vars, "autodark")->text(), "CAL");
        EXPECT_EQ(rt::findVariable(vars, "depth_resolution")->scalarValue(), 10.0);
        const Value& m = *rt::findVariable(vars, "m");
        EXPECT_EQ(m.dims(), (Value::Dims{2, 3}));
        // Row 1 of column 0, so 4; reading in row order would give 2.
        EXPECT_EQ(m.number(1), 4.0);  // column-major
        EXPECT_EQ(rt::findVariable(vars, "n")->classId(), ClassId::Int32);
        EXPECT_EQ(rt::findVariable(vars, "n")->scalarValue(), -7.0);
        EXPECT_TRUE(rt::findVariable(vars, "flag")->isLogical());
        EXPECT_EQ(rt::findVariable(vars, "names")->rowTexts(),
                  (std::vector<std::string>{"ab ", "cde"}));
        const Value& c = *rt::findVariable(vars, "c");
        ASSERT_TRUE(c.isCell());
        EXPECT_EQ(c.cellAt(0).number(1), 2.0);
        EXPECT_EQ(c.cellAt(1).text(), "abc");
        EXPECT_TRUE(c.cellAt(2).isEmpty());
        const Value& rec = *rt::findVariable(vars, "rec");
        EXPECT_EQ(rec.fieldNames(), (std::vector<std::string>{"zeta", "alpha"}));
        EXPECT_EQ(rec.field("alpha").text(), "txt");
    }
    // Damaged compressed data: never a crash.
    const std::string zipped = readBytes(path("scipy_zip.mat"));
    // One altered byte in a compressed block can upset the decompression itself or only what comes
    // out of it, so either outcome is accepted as long as an error is a `RuntimeError` naming the
    // file.
    for (std::size_t pos = 128; pos < zipped.size(); pos += 5) {
        std::string bad = zipped;
        bad[pos] = static_cast<char>(bad[pos] ^ 0x33);
        writeBytes(path("bad.mat"), bad);
        expectCleanFailureOrResult(path("bad.mat"), false);
    }
}

// A complex array cannot be loaded, and the error must name both the file and the variable. The
// ordinary variable beside it stays reachable when asked for by name, so one unsupported variable
// does not make the whole file useless.
TEST_F(MatFile, UnsupportedVariablesAreNamedInTheError) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "Python with SciPy not available";
    const std::string script = R"PY(
import sys, scipy.io, scipy.sparse, numpy as np
scipy.io.savemat(sys.argv[1], {"ok": 1.0, "z": np.array([[1 + 2j]])})
print("ok")
)PY";
    ASSERT_EQ(runPython(py, script, path("complex.mat")), "ok\n");
    try {
        rt::matLoad(path("complex.mat"));
        ADD_FAILURE();
    } catch (const rt::RuntimeError& e) {
        EXPECT_NE(e.message().find("complex.mat"), std::string::npos);
        EXPECT_NE(e.message().find("'z'"), std::string::npos) << e.message();
    }
    // Only the variables asked for are converted.
    EXPECT_EQ(rt::matLoad(path("complex.mat"), {"ok"}).size(), 1u);
}

// Builds files byte by byte to reach states a proper writer does not produce: first one odd but
// acceptable cell, then a table of contradictions that must all be refused.
TEST_F(MatFile, HandMadeFilesAreCheckedBeforeTheyAreRead) {
    // A cell whose element is written without any header is a cell holding the empty array.
    const std::string cell =
        element(14, arrayHeader(1, {1, 2}, "c") + element(14, "") +
                        element(14, arrayHeader(6, {1, 1}, "") +
                                        element(9, std::string("\0\0\0\0\0\0\xF0\x3F", 8))));
    // The second cell element holds the eight bytes of the double 1.0, lowest first, so F0 3F come
    // last. It shows that reading goes on correctly after the element of size zero.
    writeBytes(path("cell.mat"), fileOf(cell));
    const auto vars = rt::matLoad(path("cell.mat"));
    ASSERT_EQ(vars.size(), 1u);
    ASSERT_TRUE(vars[0].value.isCell());
    EXPECT_TRUE(vars[0].value.cellAt(0).isEmpty());
    EXPECT_EQ(vars[0].value.cellAt(1).scalarValue(), 1.0);

    // Sizes are the main theme. A million numbers are claimed over 8 bytes of data; 0x7FFFFFFF
    // squared is nearly 2^62 elements, whose size at 8 bytes each would overflow 64 bits; a cell
    // claims 1000 elements and has one; and an inner element claims 65535 bytes with none
    // following. A reader must therefore compare such claims with the bytes at hand before it
    // allocates or reads.
    struct Case {
        const char* what;
        std::string elements;
    } cases[] = {
        // Dimensions that claim far more numbers than the data holds.
        {"dims beyond data",
         element(14, arrayHeader(6, {1, 1000000}, "big") + element(9, std::string(8, '\0')))},
        {"huge dims", element(14, arrayHeader(6, {0x7FFFFFFF, 0x7FFFFFFF}, "big") +
                                      element(9, std::string(8, '\0')))},
        {"negative dim",
         element(14, arrayHeader(6, {0xFFFFFFFF, 1}, "neg") + element(9, std::string(8, '\0')))},
        {"cell short of elements", element(14, arrayHeader(1, {1, 1000}, "c") + element(14, ""))},
        {"element past its parent",
         element(14, arrayHeader(6, {1, 1}, "x") + std::string("\x09\0\0\0\xFF\xFF\0\0", 8))},
        {"object", element(14, arrayHeader(3, {1, 1}, "obj"))},
        {"unknown element", element(99, "abc")},
        {"compressed garbage", element(15, "not zlib data")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("bad.mat"), fileOf(c.elements));
        expectCleanFailureOrResult(path("bad.mat"), true);
    }
}
