/*
 * Drives the HDF4 gateway words (hdfh, hdfv, hdfvs, hdfsd, hdfzl, hdf) against real files in a
 * folder made for the running test. Files are written through chained identifiers, then reopened
 * to compare shapes, classes, names and attributes. A file identifier comes first, the V interface
 * is started on it, and vgroups and vdatas are attached, detached and ended in the reverse
 * direction before the file is closed. Open identifiers are shared by the whole process, so the
 * tests compare hdfOpenIdentifierCount() with exact numbers and the fixture empties the table
 * afterwards.
 */
#include "kelvara/stdfuncs/hdf_gateway.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::ClassId;
using platform::runtime::Value;

// Gives a test its own folder and leaves no identifier open behind it. Tests may therefore return
// early from a failed ASSERT_, or simply stop with vdatas attached, without upsetting the
// identifier counts of the next test.
class HdfGateway : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep the folders apart when several test
        // processes run at once.
        dir_ = fs::temp_directory_path() /
               ("hdf_gateway_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // closeall has to come before the folder is removed, because files that are still open
        // would otherwise be closed, or their temporary files dropped, after their folder is gone.
        hdfzl(0, {"closeall"});
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The number of entries in the folder: no temporary file of any name is left.
    std::size_t entries() const {
        // directory_iterator leaves out the dot entries and does not descend, so an empty folder
        // gives 0 and one finished file gives 1.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    // Takes only the first result, which suits words that answer with a single identifier, status
    // or count. Words whose status comes later in the list are indexed by hand in the tests.
    static double one(const Results& r) { return r.at(0).scalarValue(); }
    fs::path dir_;
};

// Writes one vgroup holding one vdata with a double, an int16 of order 2 and a char8 field.
void writeSample(const std::string& file) {
    // This function returns void because the ASSERT_ macros leave it with a plain return. A failed
    // ASSERT_ here ends only this helper, and the calling test then carries on.
    const double fid = hdfh(1, {"open", file, "create", 0.0})[0].scalarValue();
    ASSERT_GE(fid, 0);
    ASSERT_EQ(hdfv(1, {"start", fid})[0].scalarValue(), 0);
    // The SD interface is started by path while the same file is still open for creation under
    // fid, and it is ended before fid is closed. Its attributes land in the file being created.
    const double sd = hdfsd(1, {"start", file, "write"})[0].scalarValue();
    ASSERT_GE(sd, 0);
    EXPECT_EQ(hdfsd(1, {"setattr", sd, "PROCESSING_LEVEL", "1a"})[0].scalarValue(), 0);
    EXPECT_EQ(hdfsd(1, {"setattr", sd, "GAIN", Value::row({2.5, 3})})[0].scalarValue(), 0);
    hdfsd(1, {"end", sd});
    // A reference of -1 with mode "w" makes a new vgroup; reading code passes an existing
    // reference instead.
    const double vg = hdfv(1, {"attach", fid, -1.0, "w"})[0].scalarValue();
    ASSERT_GE(vg, 0);
    hdfv(1, {"setname", vg, "Profiler"});
    hdfv(1, {"setclass", vg, "Instrument"});
    EXPECT_EQ(hdfv(1, {"setattr", vg, "SN", "0042"})[0].scalarValue(), 0);
    const double vs = hdfvs(1, {"attach", fid, -1.0, "w"})[0].scalarValue();
    ASSERT_GE(vs, 0);
    hdfvs(1, {"setname", vs, "LU"});
    // Fields are defined first and then chosen by setfields, whose order fixes both the field
    // indices and the order of the cells given to write. Here 412 is field 0, PAIR is 1 and TAG is
    // 2.
    EXPECT_EQ(hdfvs(1, {"fdefine", vs, "412", "double", 1.0})[0].scalarValue(), 0);
    EXPECT_EQ(hdfvs(1, {"fdefine", vs, "PAIR", "int16", 2.0})[0].scalarValue(), 0);
    EXPECT_EQ(hdfvs(1, {"fdefine", vs, "TAG", "char8", 3.0})[0].scalarValue(), 0);
    EXPECT_EQ(hdfvs(1, {"setfields", vs, "412,PAIR,TAG"})[0].scalarValue(), 0);
    EXPECT_EQ(hdfvs(1, {"setinterlace", vs, "no"})[0].scalarValue(), 0);
    // One column is one record, so the 2 by 3 matrix holds three records of the order-2 field:
    // (1,2), (3,4) and (-5,6). The values are doubles although the field is int16; the gateway
    // converts them on writing.
    const Value pairs = Value::matrix(2, 3, {1, 2, 3, 4, -5, 6}, ClassId::Double);
    const Value tags = Value::charMatrix({"aaa", "bbb", "ccc"});  // transposed below
    // charMatrix puts each string in a row, while a record must be a column. Storage is column by
    // column, so element (r, c) sits at c * 3 + r, and record 0 becomes the column "aaa".
    Value tagCols = Value::zeros(3, 3, ClassId::Char);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) tagCols.mutableChars()[c * 3 + r] = tags.rowText(c)[r];
    // write answers with the number of records written, 3 here, not with a 0 status.
    EXPECT_EQ(
        hdfvs(1, {"write", vs, Value::cellRow({Value::row({1.5, 2.5, 3.5}), pairs, tagCols})})[0]
            .scalarValue(),
        3);
    // The number after the vdata is a field index, so Units belongs to field 0, the one named 412.
    EXPECT_EQ(hdfvs(1, {"setattr", vs, 0.0, "Units", "uW/cm^2/nm/sr"})[0].scalarValue(), 0);
    // insert gives the position within the vgroup, so any value from 0 up is a success.
    EXPECT_GE(hdfv(1, {"insert", vg, vs})[0].scalarValue(), 0);
    hdfvs(1, {"detach", vs});
    hdfv(1, {"detach", vg});
    hdfv(1, {"end", fid});
    EXPECT_EQ(hdfh(1, {"close", fid})[0].scalarValue(), 0);
}

// Reads back what writeSample stored, going from the lone vgroups to the vgroup, its vdata and the
// fields, and then through the SD interface for the file's own attributes.
TEST_F(HdfGateway, RoundTripKeepsShapesClassesAndAttributes) {
    const std::string file = path("sample.hdf");
    writeSample(file);
    // Checks that writeSample released everything. A leftover here would otherwise show up only in
    // the count at the end of the test.
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);

    const double fid = one(hdfh(1, {"open", file, "read", 0.0}));
    ASSERT_GE(fid, 0);
    hdfv(1, {"start", fid});
    // lone is called twice: with room for 0 references it still reports the count as its second
    // result, and that count is then the room asked for.
    Results lone = hdfv(2, {"lone", fid, 0.0});
    const double n = lone[1].scalarValue();
    lone = hdfv(1, {"lone", fid, n});
    ASSERT_EQ(lone[0].numel(), static_cast<std::size_t>(n));
    double profilerRef = -1;
    // The vgroup is picked by its name and not by its place in the list, so the test still holds
    // if the file has other lone vgroups. The starting value of -1 makes the ASSERT_GT below fail
    // when none matches.
    for (double ref : lone[0].numbers()) {
        const double vg = one(hdfv(1, {"attach", fid, ref, "r"}));
        if (hdfv(1, {"getname", vg})[0].text() == "Profiler") profilerRef = ref;
        hdfv(1, {"detach", vg});
    }
    ASSERT_GT(profilerRef, 0);
    const double vg = one(hdfv(1, {"attach", fid, profilerRef, "r"}));
    Results cls = hdfv(2, {"getclass", vg});
    EXPECT_EQ(cls[0].text(), "Instrument");
    EXPECT_EQ(one(hdfv(1, {"nattrs", vg})), 1);
    Results info = hdfv(5, {"attrinfo", vg, 0.0});
    EXPECT_EQ(info[0].text(), "SN");
    // attrinfo carries its status in the fifth result: 0 for attribute 0, and -1 for index 1,
    // which is past the single attribute of this vgroup.
    EXPECT_EQ(info[4].scalarValue(), 0);
    EXPECT_EQ(hdfv(1, {"getattr", vg, 0.0})[0].text(), "0042");
    EXPECT_EQ(hdfv(5, {"attrinfo", vg, 1.0})[4].scalarValue(), -1);
    // The results are tags, references and the count. The room of 10 is an upper limit, and only
    // one pair comes back because only the vdata was inserted.
    Results tr = hdfv(3, {"gettagrefs", vg, 10.0});
    ASSERT_EQ(tr[2].scalarValue(), 1);
    const double vs = one(hdfvs(1, {"attach", fid, tr[1].numbers()[0], "r"}));
    Results inq = hdfvs(6, {"inquire", vs});
    EXPECT_EQ(inq[0].scalarValue(), 3);
    EXPECT_EQ(inq[2].text(), "412,PAIR,TAG");
    EXPECT_EQ(inq[4].text(), "LU");
    EXPECT_EQ(inq[5].scalarValue(), 0);
    Results gf = hdfvs(2, {"getfields", vs});
    EXPECT_EQ(gf[1].scalarValue(), 3);
    // The field list reported by inquire is fed straight back to setfields, which must come before
    // read because it decides which cells read returns and in what order.
    EXPECT_EQ(one(hdfvs(1, {"setfields", vs, inq[2].text()})), 0);
    Results rd = hdfvs(2, {"read", vs, 3.0});
    ASSERT_EQ(rd[1].scalarValue(), 3);
    const Value& data = rd[0];
    ASSERT_EQ(data.numel(), 3u);
    EXPECT_EQ(data.cellAt(0).dims(), (Value::Dims{1, 3}));
    EXPECT_TRUE(data.cellAt(0).isDouble());
    EXPECT_EQ(data.cellAt(0).numbers()[2], 3.5);
    EXPECT_EQ(data.cellAt(1).dims(), (Value::Dims{2, 3}));
    // The class comes from the field definition and not from what was handed to write: doubles
    // went in and int16 comes out.
    EXPECT_EQ(data.cellAt(1).classId(), ClassId::Int16);
    // Index 4 in column order is row 0 of column 2, the first value of the third record.
    EXPECT_EQ(data.cellAt(1).numbers()[4], -5);
    EXPECT_TRUE(data.cellAt(2).isChar());
    EXPECT_EQ(data.cellAt(2).dims(), (Value::Dims{3, 3}));
    // The text is taken in storage order, so the three record columns follow one another.
    EXPECT_EQ(data.cellAt(2).text(), "aaabbbccc");
    Results fx = hdfvs(2, {"findex", vs, "PAIR"});
    EXPECT_EQ(fx[0].scalarValue(), 1);
    // An unknown field name is reported in the second result, the status, and raises nothing.
    EXPECT_EQ(hdfvs(2, {"findex", vs, "NOPE"})[1].scalarValue(), -1);
    // The two numbers are the field index and then the attribute index within that field. The next
    // check asks for attribute 0 of field 1, PAIR, which was given none.
    EXPECT_EQ(hdfvs(1, {"getattr", vs, 0.0, 0.0})[0].text(), "uW/cm^2/nm/sr");
    EXPECT_EQ(hdfvs(5, {"attrinfo", vs, 1.0, 0.0})[4].scalarValue(), -1);
    hdfvs(1, {"detach", vs});
    hdfv(1, {"detach", vg});
    hdfv(1, {"end", fid});
    hdfh(1, {"close", fid});

    // The SD interface opens the file by path on its own, so it works after the file identifier
    // has been closed.
    const double sd = one(hdfsd(1, {"start", file, "read"}));
    ASSERT_GE(sd, 0);
    EXPECT_EQ(hdfsd(1, {"attrinfo", sd, 0.0})[0].text(), "PROCESSING_LEVEL");
    Results ra = hdfsd(2, {"readattr", sd, 1.0});
    EXPECT_EQ(ra[1].scalarValue(), 0);
    EXPECT_EQ(ra[0].dims(), (Value::Dims{1, 2}));
    EXPECT_EQ(ra[0].numbers()[0], 2.5);
    // Two attributes were set, with indices 0 and 1, so index 2 is the first one past the end and
    // gives status -1.
    EXPECT_EQ(hdfsd(2, {"readattr", sd, 2.0})[1].scalarValue(), -1);
    hdfsd(1, {"end", sd});
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

// Big tables stored with and without interlace: read whole, in two reads, and past the end.
TEST_F(HdfGateway, ReadsContinueWhereTheLastStoppedAndSpanSlices) {
    for (const char* interlace : {"no", "full"}) {
        SCOPED_TRACE(interlace);
        // 1000 records of an order-1100 double field and a char field: more than one staging slice.
        const std::size_t n = 1000, order = 1100;
        const double fid =
            one(hdfh(1, {"open", path(std::string("big_") + interlace + ".hdf"), "create", 0.0}));
        hdfv(1, {"start", fid});
        const double vs = one(hdfvs(1, {"attach", fid, -1.0, "w"}));
        hdfvs(1, {"setname", vs, "BIG"});
        hdfvs(1, {"fdefine", vs, "spectrum", "double", static_cast<double>(order)});
        hdfvs(1, {"fdefine", vs, "flag", "char8", 1.0});
        hdfvs(1, {"setfields", vs, "spectrum,flag"});
        hdfvs(1, {"setinterlace", vs, interlace});
        Value spectrum = Value::zeros(order, n);
        auto d = spectrum.mutableNumbers();
        // Each element holds its own index, so a value copied to a wrong place, or a slice
        // repeated or skipped, breaks the comparison below.
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<double>(i);
        Value flags = Value::zeros(1, n, ClassId::Char);
        for (std::size_t r = 0; r < n; ++r)
            flags.mutableChars()[r] = static_cast<char>('a' + r % 26);
        ASSERT_EQ(one(hdfvs(1, {"write", vs, Value::cellRow({spectrum, flags})})),
                  static_cast<double>(n));
        hdfvs(1, {"detach", vs});
        hdfv(1, {"end", fid});
        hdfh(1, {"close", fid});

        const double rf =
            one(hdfh(1, {"open", path(std::string("big_") + interlace + ".hdf"), "read", 0.0}));
        hdfv(1, {"start", rf});
        const double rv = one(hdfvs(1, {"attach", rf, one(hdfvs(1, {"find", rf, "BIG"})), "r"}));
        hdfvs(1, {"setfields", rv, "spectrum,flag"});
        Results all = hdfvs(2, {"read", rv, static_cast<double>(n)});
        ASSERT_EQ(all[1].scalarValue(), static_cast<double>(n));
        EXPECT_TRUE(all[0].cellAt(0).equals(spectrum));
        EXPECT_TRUE(all[0].cellAt(1).equals(flags));
        // The vdata is detached and attached again so that the next reads start from the first
        // record; rv has already been read to its end.
        hdfvs(1, {"detach", rv});
        // Two reads in a row: the second starts after the first and stops at the last record.
        const double rv2 = one(hdfvs(1, {"attach", rf, one(hdfvs(1, {"find", rf, "BIG"})), "r"}));
        // Choosing only the second field also checks that the reader skips the wide spectrum field
        // in both storage orders.
        hdfvs(1, {"setfields", rv2, "flag"});
        EXPECT_EQ(hdfvs(1, {"read", rv2, 2.0})[0].cellAt(0).text(), "ab");
        // 5000 is more than what remains. After the first 2 of 1000 records the read returns 998,
        // starting with the third flag, 'c'.
        Results rest = hdfvs(2, {"read", rv2, 5000.0});
        EXPECT_EQ(rest[1].scalarValue(), static_cast<double>(n - 2));
        EXPECT_EQ(rest[0].cellAt(0).text().substr(0, 3), "cde");
        // Once the end is reached, a further read reports 0 records; -1 is kept for a failed read.
        EXPECT_EQ(hdfvs(2, {"read", rv2, 1.0})[1].scalarValue(), 0);
        hdfvs(1, {"detach", rv2});
        hdfv(1, {"end", rf});
        hdfh(1, {"close", rf});
    }
}

// Failures that depend on files or identifiers come back as -1 and raise nothing, so a caller can
// test the result. The identifier -1 used below is what a failed open would have passed on to the
// next word.
TEST_F(HdfGateway, FailuresComeBackAsMinusOne) {
    EXPECT_EQ(one(hdfh(1, {"open", path("missing.hdf"), "read", 0.0})), -1);
    { std::ofstream(path("text.hdf")) << "not an HDF4 file at all\n"; }
    EXPECT_EQ(one(hdfh(1, {"open", path("text.hdf"), "read", 0.0})), -1);
    EXPECT_EQ(one(hdfsd(1, {"start", path("text.hdf"), "read"})), -1);
    EXPECT_EQ(one(hdfv(1, {"attach", -1.0, 3.0, "r"})), -1);
    EXPECT_EQ(one(hdfvs(1, {"attach", -1.0, -1.0, "w"})), -1);
    EXPECT_EQ(one(hdfvs(1, {"setfields", -1.0, "a,b"})), -1);
    Results rd = hdfvs(2, {"read", -1.0, 5.0});
    // A failed read puts -1 in its second result, where the record count normally goes.
    EXPECT_EQ(rd[1].scalarValue(), -1);
    // None of the refused calls may leave an identifier registered, including the opens that
    // failed on a file that does exist.
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

// Mistakes in the call itself raise an error where a failed operation would give -1. They cover an
// unknown word, missing arguments, an unknown field type, an unknown interface prefix and too many
// results.
TEST_F(HdfGateway, MalformedCallsRaiseErrors) {
    EXPECT_THROW(hdfh(1, {"frobnicate"}), platform::runtime::RuntimeError);
    EXPECT_THROW(hdfv(1, {"attach", 1.0}), platform::runtime::RuntimeError);
    // Nothing is open here, so identifier 1 is not valid either; the bad type name must still
    // raise and not turn into a -1.
    EXPECT_THROW(hdfvs(1, {"fdefine", 1.0, "x", "complex128", 1.0}),
                 platform::runtime::RuntimeError);
    EXPECT_THROW(hdf(1, {"XX", "open"}), platform::runtime::RuntimeError);
    // Asking for more results than a routine has.
    EXPECT_THROW(hdfh(3, {"close", -1.0}), platform::runtime::RuntimeError);
}

TEST_F(HdfGateway, CloseallReleasesEverythingLeftOpen) {
    const std::string file = path("left_open.hdf");
    const double fid = one(hdfh(1, {"open", file, "create", 0.0}));
    hdfv(1, {"start", fid});
    const double vg = one(hdfv(1, {"attach", fid, -1.0, "w"}));
    hdfv(1, {"setname", vg, "G"});
    const double vs = one(hdfvs(1, {"attach", fid, -1.0, "w"}));
    hdfvs(1, {"fdefine", vs, "x", "double", 1.0});
    hdfvs(1, {"setfields", vs, "x"});
    hdfvs(1, {"write", vs, Value::cellRow({Value::row({1, 2})})});
    // Four calls opened something: the file, the V interface started on it, the vgroup and the
    // vdata.
    EXPECT_EQ(hdfOpenIdentifierCount(), 4);
    // Captures printed output so that a message from closeall, which here has to release items in
    // mid-write, would be noticed.
    platform::runtime::CapturePrint cap;
    EXPECT_TRUE(hdfzl(0, {"closeall"}).empty());
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    // The file was closed and, never closed by its writer, dropped.
    EXPECT_EQ(entries(), 0u);
    // closeall gives no result, so a caller asking for one is told so.
    EXPECT_THROW(hdfzl(1, {"closeall"}), platform::runtime::RuntimeError);
}

// A created file is built under another name and takes its final name on a successful close, so
// readers of the path see either the older file or the finished one.
TEST_F(HdfGateway, CreatedFilesAppearOnlyWhenClosed) {
    const std::string file = path("new.hdf");
    const double fid = one(hdfh(1, {"open", file, "create", 0.0}));
    ASSERT_GE(fid, 0);
    // SD access to the path reaches the file being created.
    const double sd = one(hdfsd(1, {"start", file, "write"}));
    EXPECT_EQ(one(hdfsd(1, {"setattr", sd, "LEVEL", "2"})), 0);
    hdfsd(1, {"end", sd});
    // The attribute has been written and the SD interface ended, but the path must stay empty
    // until hdfh closes the file.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(one(hdfh(1, {"close", fid})), 0);
    EXPECT_TRUE(fs::exists(file));
    // One entry means the finished file is there and no temporary file stayed beside it.
    EXPECT_EQ(entries(), 1u);
    const double rsd = one(hdfsd(1, {"start", file, "read"}));
    EXPECT_EQ(hdfsd(2, {"readattr", rsd, 0.0})[0].text(), "2");
    hdfsd(1, {"end", rsd});
    // A file left open by a failed step is dropped, and an older file of that name stays.
    const double again = one(hdfh(1, {"open", file, "create", 0.0}));
    hdfv(1, {"start", again});
    // The vgroup is left attached on purpose, standing for work that stopped halfway; closeall
    // then has to drop the new file without touching the finished one.
    hdfv(1, {"attach", again, -1.0, "w"});
    hdfzl(0, {"closeall"});
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(entries(), 1u);
    const double old = one(hdfsd(1, {"start", file, "read"}));
    // The level is still "2", the value from the first file, which shows that the old content
    // survived and not merely that a file of that name exists.
    EXPECT_EQ(hdfsd(2, {"readattr", old, 0.0})[0].text(), "2");
    hdfsd(1, {"end", old});
}

// Opens two files with the same set of items, so releasing by a wrong owner would show in the
// counts.
TEST_F(HdfGateway, CloseFileReleasesOnlyThatFile) {
    const double a = one(hdfh(1, {"open", path("a.hdf"), "create", 0.0}));
    const double b = one(hdfh(1, {"open", path("b.hdf"), "create", 0.0}));
    for (double fid : {a, b}) {
        hdfv(1, {"start", fid});
        // The vgroup identifier is used once and not kept, nor is that of the vdata below, so
        // hdfCloseFile has to find what belongs to the file by itself.
        hdfv(1, {"setname", one(hdfv(1, {"attach", fid, -1.0, "w"})), "G"});
        hdfvs(1, {"attach", fid, -1.0, "w"});
    }
    EXPECT_EQ(hdfOpenIdentifierCount(), 8);
    // Each file accounts for four identifiers, so the count falls from 8 to 4 and then to 0.
    hdfCloseFile(a);
    EXPECT_EQ(hdfOpenIdentifierCount(), 4);
    hdfCloseFile(b);
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
    // hdfCloseFile does not finish a file being created as the close word does: both new files are
    // dropped.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(HdfGateway, LoneWithZeroGivesCountOnly) {
    writeSample(path("lone.hdf"));
    const double fid = one(hdfh(1, {"open", path("lone.hdf"), "read", 0.0}));
    hdfv(1, {"start", fid});
    Results r = hdfv(2, {"lone", fid, 0.0});
    EXPECT_TRUE(r[0].isEmpty());
    EXPECT_GE(r[1].scalarValue(), 1);
    // Room asked for beyond any count costs nothing.
    EXPECT_EQ(hdfv(2, {"lone", fid, 2e9})[0].numel(), static_cast<std::size_t>(r[1].scalarValue()));
    const double vg = one(hdfv(1, {"attach", fid, hdfv(1, {"lone", fid, 1.0})[0].number(0), "r"}));
    EXPECT_EQ(hdfv(3, {"gettagrefs", vg, 2e9})[2].scalarValue(), one(hdfv(1, {"ntagrefs", vg})));
    hdfv(1, {"detach", vg});
    // A caller asking for nothing still gets one result.
    EXPECT_EQ(hdfv(0, {"end", fid}).size(), 1u);
    hdfh(1, {"close", fid});
}

// A selection wider than one vdata: a new vdata becomes a chain that every later word reaches;
// any other vdata refuses it before the library overflows.
TEST_F(HdfGateway, WideSelectionsBecomeAChain) {
    // In this file the fields f0 to f299 split after f254: the head vdata takes 255 fields and the
    // continuation takes the other 45.
    const double fid = one(hdfh(1, {"open", path("wide.hdf"), "create", 0.0}));
    hdfv(1, {"start", fid});
    const double vg = one(hdfv(1, {"attach", fid, -1.0, "w"}));
    const double vs = one(hdfvs(1, {"attach", fid, -1.0, "w"}));
    hdfvs(1, {"setinterlace", vs, "no"});
    std::string list;
    std::vector<Value> data;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Only the last field has another type, so a type taken from the wrong part or index would
        // be seen when f299 is read back.
        hdfvs(1, {"fdefine", vs, name, i == 299 ? "int16" : "double", 1.0});
        if (i) list += ',';
        list += name;
        // Two records for a field, i and i + 0.5, so the values identify both the field and the
        // record.
        data.push_back(Value::row({static_cast<double>(i), i + 0.5}));
    }
    // A name that was never defined creates nothing.
    EXPECT_EQ(one(hdfvs(1, {"setfields", vs, list + ",nope"})), -1);
    // The count is still the four identifiers opened above, so the bad list was refused before a
    // continuation vdata was made.
    EXPECT_EQ(hdfOpenIdentifierCount(), 4);
    ASSERT_EQ(one(hdfvs(1, {"setfields", vs, list})), 0);
    EXPECT_EQ(hdfOpenIdentifierCount(), 5);  // the continuation part
    // The name is given after the chain exists, and it must reach the continuation too, which is
    // later found as "WIDE:2".
    EXPECT_EQ(one(hdfvs(1, {"setname", vs, "WIDE"})), 0);
    const Results fx = hdfvs(2, {"findex", vs, "f290"});
    // The index counts through the whole chain, and the same index is then accepted by setattr
    // although the field lives in the second part.
    EXPECT_EQ(fx[0].scalarValue(), 290);
    EXPECT_EQ(one(hdfvs(1, {"setattr", vs, fx[0], "Units", "m"})), 0);
    EXPECT_EQ(one(hdfvs(1, {"write", vs, Value::cellRow(data)})), 2);
    EXPECT_GE(one(hdfv(1, {"insert", vg, vs})), 0);
    EXPECT_EQ(one(hdfvs(1, {"detach", vs})), 0);
    // Detaching the head releases the continuation with it, so the count drops by two, from 5 to
    // 3.
    EXPECT_EQ(hdfOpenIdentifierCount(), 3);
    hdfv(1, {"detach", vg});
    hdfv(1, {"end", fid});
    hdfh(1, {"close", fid});

    const double rf = one(hdfh(1, {"open", path("wide.hdf"), "read", 0.0}));
    hdfv(1, {"start", rf});
    // For reading, each part is an ordinary vdata with its own name, so the continuation can be
    // attached and checked alone.
    const double part = one(hdfvs(1, {"attach", rf, one(hdfvs(1, {"find", rf, "WIDE:2"})), "r"}));
    EXPECT_EQ(hdfvs(2, {"getclass", part})[0].text(), hdf4::kChainPartClass);
    EXPECT_EQ(hdfvs(2, {"getfields", part})[1].scalarValue(), 45);
    // Index 35 is counted within the part: 290 - 255 = 35.
    EXPECT_EQ(hdfvs(1, {"getattr", part, 35.0, 0.0})[0].text(), "m");  // f290
    hdfvs(1, {"setfields", part, "f298,f299"});
    const Value got = hdfvs(1, {"read", part, 2.0})[0];
    EXPECT_TRUE(got.cellAt(0).equals(Value::row({298, 298.5})));
    // Only the class of f299 is compared, since its second value, 299.5, has no exact int16 form.
    EXPECT_EQ(got.cellAt(1).classId(), ClassId::Int16);
    const double head = one(hdfvs(1, {"attach", rf, one(hdfvs(1, {"find", rf, "WIDE"})), "r"}));
    EXPECT_EQ(hdfvs(2, {"getfields", head})[1].scalarValue(), 255);
    // A vdata attached for reading cannot grow a chain, so the 300-name list gives -1. The
    // identifiers still open here are released by TearDown.
    EXPECT_EQ(one(hdfvs(1, {"setfields", head, list})), -1);  // refused on a vdata being read
}

}  // namespace
}  // namespace kelvara
