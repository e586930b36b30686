#include "kelvara/stdfuncs/hdf4file.h"

#include <gtest/gtest.h>
#include <mfhdf.h>
#include <sys/xattr.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"
#include "tests/kelvara/levelfile/test_support.h"
#include "tests/support/file_contents.h"
#include "tests/support/outside_tools.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
namespace h4 = hdf4;
using platform::runtime::Value;

class Hdf4File : public testing::TempFolderTest {
  protected:
    void TearDown() override {
        h4::clearFaultPlan();
        TempFolderTest::TearDown();
    }

    // A small level file: file attributes, a vgroup with an attribute, a vdata of two fields
    // with units, inserted into the group. The first failure comes back. `during` is called
    // after the file attributes and after the table's records.
    static h4::Status writeSample(
        const fs::path& target, const std::function<void()>& during = [] {}) {
        h4::Result<h4::File> file = h4::File::create(target);
        if (!file) return file.status();
        if (h4::Status s = file->setFileAttributes({{"PROCESSING_LEVEL", Value("1a")}}); !s)
            return s;
        during();
        h4::Result<h4::Vgroup> vg = file->newVgroup("Profiler", "Instrument");
        if (!vg) return vg.status();
        if (h4::Status s = vg->setAttr("FrameType", Value("Normal")); !s) return s;
        h4::Result<h4::Vdata> vd = file->newVdata("ES", "OPTIC");
        if (!vd) return vd.status();
        h4::Status s = vd->setInterlace(h4::Interlace::No);
        s.add(vd->defineFields({{"ES_412", h4::NumberType::Float64, 1, {{"Units", Value("uW")}}},
                                {"ES_443", h4::NumberType::UInt16, 1, {}}}));
        if (s) s.add(vd->write({Value::row({1, 2, 3}), Value::row({4, 5, 6})}));
        if (s) during();
        if (s) s.add(vg->insert(*vd));
        if (s) s.add(vd->detach());
        if (s) s.add(vg->detach());
        if (s) s.add(file->commit());
        return s;
    }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }
    static std::string bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(Hdf4File, CreatedFileAppearsWholeUnderItsNameOnlyOnCommit) {
    const fs::path target = dir_ / "cast01_L1a.hdf";
    std::string temporary;
    {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file) << file.status().message();
        ASSERT_TRUE(file->setFileAttributes({{"A", Value("x")}, {"EMPTY", Value("")}}));
        ASSERT_EQ(entries().size(), 1u);
        temporary = *entries().begin();
        EXPECT_NE(temporary, "cast01_L1a.hdf");
        ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(entries(), std::set<std::string>{"cast01_L1a.hdf"});
    EXPECT_EQ(h4::openIdentifierCount(), 0);
    // Neither the temporary name nor the folder is stored anywhere in the file, not even in
    // space the library no longer uses.
    const std::string content = bytes(target);
    EXPECT_EQ(content.find(temporary), std::string::npos);
    EXPECT_EQ(content.find(dir_.string()), std::string::npos);
    EXPECT_NE(content.find("cast01_L1a.hdf"), std::string::npos);

    // Left without commit: nothing under any name, the earlier file unchanged.
    const std::string earlier = bytes(target);
    {
        h4::Result<h4::File> again = h4::File::create(target);
        ASSERT_TRUE(again);
        ASSERT_TRUE(again->setFileAttributes({{"A", Value("y")}}));
    }
    EXPECT_EQ(entries(), std::set<std::string>{"cast01_L1a.hdf"});
    EXPECT_EQ(bytes(target), earlier);
}

// A header tag of a damaged raw file can be a name the library cannot store: after another
// attribute it would crash on a long one, and with an empty one it could not end the file. The
// write fails instead, saying why.
TEST_F(Hdf4File, FileAttributeNameTheLibraryCannotStoreFailsTheWrite) {
    const fs::path target = dir_ / "cast01_L1a.hdf";
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string(256, 'T'), ""},
        {std::string(257, 'T'), "an attribute name of 257 bytes (at most 256)"},
        {std::string(5000, 'T'), "an attribute name of 5000 bytes (at most 256)"},
        {"", "an empty attribute name"},
        {std::string("\0  DATETAG", 10), "an attribute name holding a NUL byte"},
        {std::string("DATE\0TAG", 8), "an attribute name holding a NUL byte"}};
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name.size());
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        const h4::Status s = file->setFileAttributes({{"KELVARA", Value("1")}, {name, Value("x")}});
        if (why.empty()) {
            EXPECT_TRUE(s) << s.message();
            EXPECT_TRUE(file->commit());
            continue;
        }
        ASSERT_FALSE(s);
        EXPECT_EQ(s.failedText(), "SDsetattr failed: " + why);
    }
    EXPECT_TRUE(fs::exists(target)) << "the file of the name the library takes";
}

// The library writes the file through its temporary while the temporary stays locked and marked,
// reopening it by name as it goes: a sweep for what dead writers left never takes it, and the file
// that takes its name reads back whole.
TEST_F(Hdf4File, ALevelFileBeingWrittenIsHeldAgainstASweepForLeftTemporaries) {
    KELVARA_NEED_HDP();
    const timespec later{std::time(nullptr) + 3600, 0};
    int checks = 0;
    ASSERT_TRUE(writeSample(dir_ / "cast01_L1b.hdf", [&] {
        ASSERT_EQ(entries().size(), 1u);
        const std::string temporary = *entries().begin();
        EXPECT_FALSE(platform::runtime::FileLock::tryTake(dir_ / temporary).held());
        // The library's opening it by name keeps the mark that tells it from a user's file.
        EXPECT_GT(::getxattr((dir_ / temporary).c_str(), "user.kelvara.temporary", nullptr, 0), 0);
        EXPECT_EQ(platform::runtime::removeStaleTemporaries(dir_, later),
                  std::vector<std::string>{});
        EXPECT_EQ(entries(), std::set<std::string>{temporary});
        ++checks;
    }));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(entries(), std::set<std::string>{"cast01_L1b.hdf"});
    const std::string dump = testing::runTool("hdp dumpvd -n ES '" + path("cast01_L1b.hdf") + "'");
    EXPECT_NE(dump.find("number of records = 3;"), std::string::npos) << dump;
}

// A table whose fields repeat a name (as a damaged input's may, copied into the next level) is
// refused before the library sees it: the library would take the second field in place of the
// first and lose the first name's memory. Nothing is written.
TEST_F(Hdf4File, AFieldNameGivenTwiceIsRefusedNamingIt) {
    const fs::path target = dir_ / "cast01_L3a.hdf";
    {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("ED_downcast", "");
        ASSERT_TRUE(vd);
        const h4::Status s = vd->defineFields({{"ED_412", h4::NumberType::Float64, 1, {}},
                                               {"ED_443", h4::NumberType::Float64, 1, {}},
                                               {"ED_412", h4::NumberType::Float32, 1, {}}});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), "VSfdefine failed on " + target.string() +
                                   ": the field name \"ED_412\" is given twice");
    }
    EXPECT_EQ(entries(), std::set<std::string>{});
    EXPECT_EQ(h4::openIdentifierCount(), 0);
}

TEST_F(Hdf4File, IndependentReaderSeesTheFinalNameOnly) {
    KELVARA_NEED_HDP();
    ASSERT_TRUE(writeSample(dir_ / "cast01_L1b.hdf"));
    const std::string dump = testing::runTool("hdp dumpvg '" + path("cast01_L1b.hdf") + "'");
    // After the dump's own "File name:" line.
    const std::string groups = dump.substr(std::min(dump.find("Vgroup:0"), dump.size()));
    EXPECT_NE(groups.find("name = cast01_L1b.hdf; class = CDF0.0;"), std::string::npos) << groups;
    EXPECT_EQ(groups.find(dir_.string()), std::string::npos) << groups;
    EXPECT_NE(groups.find("name = Profiler; class = Instrument;"), std::string::npos) << groups;
}

TEST_F(Hdf4File, EveryLibraryCallOfAWriteCanFailAndLeavesTheEarlierFile) {
    const fs::path target = dir_ / "cast01_L1b.hdf";
    h4::clearFaultPlan();
    ASSERT_TRUE(writeSample(target));
    const long calls = h4::libraryCallCount();
    ASSERT_GT(calls, 20);
    const std::string earlier = bytes(target);
    std::set<std::string> routines;
    for (long n = 1; n <= calls; ++n) {
        h4::setFaultPlan({n, "", 1});
        const h4::Status s = writeSample(target);
        ASSERT_FALSE(s) << "call " << n;
        EXPECT_EQ(s.file(), target.string()) << "call " << n;
        EXPECT_FALSE(s.routine().empty()) << "call " << n;
        routines.insert(s.routine());
        EXPECT_EQ(entries(), std::set<std::string>{"cast01_L1b.hdf"}) << s.message();
        EXPECT_EQ(bytes(target), earlier) << s.message();
        EXPECT_EQ(h4::openIdentifierCount(), 0) << s.message();
    }
    for (const char* r : {"Hopen", "Vstart", "SDstart", "SDsetattr", "SDend", "Vattach", "Vsetname",
                          "Vsetattr", "VSattach", "VSfdefine", "VSsetfields", "VSsetattr",
                          "VSwrite", "Vinsert", "VSdetach", "Vdetach", "Vend", "Hclose"})
        EXPECT_TRUE(routines.count(r)) << r;
    // Without a fault the same write succeeds again.
    h4::clearFaultPlan();
    EXPECT_TRUE(writeSample(target));
}

TEST_F(Hdf4File, AFailureNamesTheRoutineAndTheFile) {
    h4::setFaultPlan({0, "VSwrite", 1});
    const h4::Status s = writeSample(dir_ / "a.hdf");
    EXPECT_EQ(s.routine(), "VSwrite");
    EXPECT_EQ(s.message(), "VSwrite failed on " + path("a.hdf"));
    EXPECT_TRUE(entries().empty());
    // The nth call of a routine: the second SDsetattr of a file with one attribute never comes.
    h4::setFaultPlan({0, "SDsetattr", 2});
    EXPECT_TRUE(writeSample(dir_ / "a.hdf"));
}

TEST_F(Hdf4File, WideTableIsOneTableToItsWriterWithEachFieldsAttributes) {
    const fs::path target = dir_ / "wide.hdf";
    {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("Lu", "OPTIC");
        ASSERT_TRUE(vd);
        std::vector<h4::FieldSpec> fields;
        std::vector<Value> columns;
        for (int k = 0; k < 300; ++k) {
            fields.push_back({"L" + std::to_string(k), h4::NumberType::Float64, 1, {}});
            if (k != 260)
                fields.back().attributes.push_back({"Units", Value("u" + std::to_string(k))});
            columns.push_back(Value::row({double(k), double(k) + 0.5}));
        }
        ASSERT_TRUE(vd->defineFields(fields));
        ASSERT_TRUE(vd->write(columns));
        ASSERT_TRUE(vd->detach());
        ASSERT_TRUE(file->commit());
    }
    h4::Result<h4::File> file = h4::File::open(target);
    ASSERT_TRUE(file);
    const h4::Ref ref = h4::vsFind(file->id(), "Lu").valueOr(0);
    h4::Result<h4::Vdata> head = file->attachVdata(ref);
    ASSERT_TRUE(head);
    const h4::ChainedTable table(file->id(), head->id());
    ASSERT_EQ(table.ids().size(), 2u);
    EXPECT_TRUE(h4::isChainPart(table.ids()[1]));
    for (const int k : {0, 254, 255, 259, 260, 299}) {
        const h4::VdataId part = table.ids()[k / h4::kSafeFieldCount];
        const std::string name = "L" + std::to_string(k);
        const h4::Result<std::int32_t> index = h4::vsFIndex(part, name);
        ASSERT_TRUE(index) << name;
        const h4::Result<std::int32_t> unit = h4::vsFindAttr(part, *index, "Units");
        if (k == 260) {
            EXPECT_FALSE(unit) << name;
            continue;
        }
        ASSERT_TRUE(unit) << name;
        EXPECT_EQ(h4::vsGetAttr(part, *index, *unit)->text(), "u" + std::to_string(k));
    }
    ASSERT_TRUE(h4::vsSetFields(table.ids()[1], {"L255", "L299"}));
    const h4::Result<std::vector<Value>> read = h4::vsRead(table.ids()[1], 2);
    ASSERT_TRUE(read);
    EXPECT_TRUE((*read)[1].equals(Value::row({299, 299.5})));
}

// Typed columns give the same file as array values: numbers kept, rounded and saturated into an
// integer field, text into a char field of several characters a record, values already in the
// field's type, a filler, and a table wide enough to be a chain whose columns are one matrix
// (handed over part by part without packing).
TEST_F(Hdf4File, TypedColumnsWriteTheBytesOfTheValueWrite) {
    const std::vector<double> reals{1.25, -2.5, 1e300}, counts{-3.5, 2.5, 70000};
    const std::string text = "abcdefghi";  // three records of three characters
    const std::vector<std::int16_t> shorts{-7, 0, 32767};
    const std::vector<float> floats{0.5f, 1.5f, -2.25f};
    std::vector<h4::FieldSpec> wide;
    std::vector<std::vector<double>> wideData;
    for (int k = 0; k < 260; ++k) {
        wide.push_back({"W" + std::to_string(k), h4::NumberType::Float64, 1, {}});
        wideData.push_back({double(k), -double(k), 0.5 * k});
    }
    auto write = [&](const fs::path& target, bool typed) -> h4::Status {
        h4::Result<h4::File> file = h4::File::create(target);
        if (!file) return file.status();
        h4::Result<h4::Vgroup> vg = file->newVgroup("Profiler", "Instrument");
        h4::Result<h4::Vdata> vd = file->newVdata("MIX", "OPTIC");
        h4::Result<h4::Vdata> wd = file->newVdata("WIDE", "OPTIC");
        if (!vg || !vd || !wd) return h4::Status::failure(target.string(), "attach");
        h4::Status s = vd->setInterlace(h4::Interlace::No);
        s.add(vd->defineFields({{"R", h4::NumberType::Float64, 1, {}},
                                {"C", h4::NumberType::UInt16, 1, {}},
                                {"T", h4::NumberType::Char8, 3, {}},
                                {"S", h4::NumberType::Int16, 1, {}},
                                {"F", h4::NumberType::Float32, 1, {}}}));
        s.add(wd->setInterlace(h4::Interlace::No));
        s.add(wd->defineFields(wide));
        if (!s) return s;
        if (typed) {
            const std::vector<h4::Column> columns{
                h4::Column::of(reals), h4::Column::of(counts), h4::Column::ofText(text),
                h4::Column::ofNative(h4::NumberType::Int16, std::span<const std::int16_t>(shorts)),
                h4::Column::filled(3, [&](unsigned char* dst, std::size_t n) {
                    std::memcpy(dst, floats.data(), n * sizeof(float));
                })};
            s.add(vd->write(columns));
            // The wide table's columns lie one after the other, as a matrix's do.
            std::vector<double> matrix;
            for (const auto& d : wideData) matrix.insert(matrix.end(), d.begin(), d.end());
            std::vector<h4::Column> wideColumns;
            for (std::size_t k = 0; k < wideData.size(); ++k)
                wideColumns.push_back(
                    h4::Column::of(std::span<const double>(matrix).subspan(3 * k, 3)));
            s.add(wd->write(wideColumns));
        } else {
            Value t = Value::zeros(3, 3, platform::runtime::ClassId::Char);
            std::copy(text.begin(), text.end(), t.mutableChars().begin());
            s.add(vd->write({Value::row(reals), Value::row(counts), t,
                             Value::row({-7, 0, 32767}, platform::runtime::ClassId::Int16),
                             Value::row({0.5, 1.5, -2.25}, platform::runtime::ClassId::Single)}));
            std::vector<Value> wideValues;
            for (const auto& d : wideData) wideValues.push_back(Value::row(d));
            s.add(wd->write(wideValues));
        }
        if (s) s.add(vg->insert(*vd));
        if (s) s.add(vg->insert(*wd));
        if (s) s.add(vd->detach());
        if (s) s.add(wd->detach());
        if (s) s.add(vg->detach());
        if (s) s.add(file->commit());
        return s;
    };
    fs::create_directories(dir_ / "values");
    fs::create_directories(dir_ / "typed");
    ASSERT_TRUE(write(dir_ / "values" / "a.hdf", false));
    ASSERT_TRUE(write(dir_ / "typed" / "a.hdf", true));
    EXPECT_EQ(bytes(dir_ / "typed" / "a.hdf"), bytes(dir_ / "values" / "a.hdf"));

    h4::Result<h4::File> file = h4::File::open(dir_ / "typed" / "a.hdf");
    ASSERT_TRUE(file);
    h4::Result<h4::Vdata> mix = file->attachVdata(h4::vsFind(file->id(), "MIX").valueOr(0));
    ASSERT_TRUE(mix);
    ASSERT_TRUE(h4::vsSetFields(mix->id(), {"R", "C", "T", "S", "F"}));
    const h4::Result<std::vector<Value>> read = h4::vsRead(mix->id(), 3);
    ASSERT_TRUE(read);
    EXPECT_TRUE((*read)[0].equals(Value::row(reals)));
    EXPECT_EQ((*read)[1].numbers()[0], 0);  // rounded half away, saturated
    EXPECT_EQ((*read)[1].numbers()[1], 3);
    EXPECT_EQ((*read)[1].numbers()[2], 65535);
    EXPECT_EQ((*read)[2].rowText(0), "adg");
    EXPECT_EQ((*read)[3].numbers()[2], 32767);
    EXPECT_EQ((*read)[4].numbers()[2], -2.25);
}

// A table stored field after field reads back through the layer as the library itself reads it:
// every stored type, fields of several values, a selection of some fields in another order, reads
// that go on where the last one ended, and fields longer than the part read at a time.
TEST_F(Hdf4File, StoredFieldsReadAsTheLibraryReadsThem) {
    struct Spec {
        const char* name;
        h4::NumberType type;
        std::size_t order;
        double first, step;
    };
    const std::vector<Spec> specs{
        {"D", h4::NumberType::Float64, 1, -1e300, 3.7e298},
        {"F", h4::NumberType::Float32, 2, -7.25, 1.5},
        {"I8", h4::NumberType::Int8, 1, -128, 7},
        {"U8", h4::NumberType::UInt8, 2, 255, -7},
        {"I16", h4::NumberType::Int16, 1, -32768, 1771},
        {"U16", h4::NumberType::UInt16, 1, 65535, -1777},
        {"I32", h4::NumberType::Int32, 1, -2147483648.0, 116'000'017},
        {"U32", h4::NumberType::UInt32, 3, 4294967295.0, -116'000'017},
        {"C", h4::NumberType::Char8, 4, 0, 0},
        {"UC", h4::NumberType::UChar8, 1, 0, 6},
    };
    const std::size_t nrec = 30'011;
    const fs::path target = dir_ / "stored.hdf";
    {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("ALL", "OPTIC");
        ASSERT_TRUE(vd);
        std::vector<h4::FieldSpec> fields;
        std::vector<Value> data;
        for (const Spec& f : specs) {
            fields.push_back({f.name, f.type, static_cast<std::int32_t>(f.order), {}});
            const std::size_t n = f.order * nrec;
            if (f.type == h4::NumberType::Char8) {
                Value t = Value::zeros(f.order, nrec, platform::runtime::ClassId::Char);
                for (std::size_t k = 0; k < n; ++k) t.mutableChars()[k] = char('!' + k % 90);
                data.push_back(t);
                continue;
            }
            std::vector<double> v(n);
            for (std::size_t k = 0; k < n; ++k) v[k] = f.first + f.step * double(k % 37);
            data.push_back(Value::matrix(f.order, nrec, v));
        }
        h4::Status s = vd->setInterlace(h4::Interlace::No);
        s.add(vd->defineFields(fields));
        if (s) s.add(vd->write(data));
        if (s) s.add(vd->detach());
        if (s) s.add(file->commit());
        ASSERT_TRUE(s) << s.message();
    }
    // The library's own read of the whole table, field after field.
    std::vector<std::vector<double>> expected;
    std::vector<std::string> expectedText;
    {
        const int32 fid = Hopen(target.c_str(), DFACC_READ, 0);
        ASSERT_NE(fid, FAIL);
        ASSERT_NE(Vstart(fid), FAIL);
        const int32 vs = VSattach(fid, VSfind(fid, "ALL"), "r");
        ASSERT_NE(vs, FAIL);
        ASSERT_NE(VSsetfields(vs, "D,F,I8,U8,I16,U16,I32,U32,C,UC"), FAIL);
        std::vector<unsigned char> buf(
            std::size_t(VSsizeof(vs, const_cast<char*>("D,F,I8,U8,I16,U16,I32,U32,C,UC"))) * nrec);
        ASSERT_EQ(VSread(vs, buf.data(), nrec, NO_INTERLACE), int32(nrec));
        const unsigned char* p = buf.data();
        for (const Spec& f : specs) {
            const std::size_t n = f.order * nrec;
            std::vector<double> v(n);
            auto take = [&]<class T>() {
                for (std::size_t k = 0; k < n; ++k, p += sizeof(T)) {
                    T t;
                    std::memcpy(&t, p, sizeof t);
                    v[k] = double(t);
                }
            };
            switch (f.type) {
                case h4::NumberType::Float64:
                    take.operator()<double>();
                    break;
                case h4::NumberType::Float32:
                    take.operator()<float>();
                    break;
                case h4::NumberType::Int8:
                    take.operator()<std::int8_t>();
                    break;
                case h4::NumberType::UInt8:
                case h4::NumberType::UChar8:
                    take.operator()<std::uint8_t>();
                    break;
                case h4::NumberType::Int16:
                    take.operator()<std::int16_t>();
                    break;
                case h4::NumberType::UInt16:
                    take.operator()<std::uint16_t>();
                    break;
                case h4::NumberType::Int32:
                    take.operator()<std::int32_t>();
                    break;
                case h4::NumberType::UInt32:
                    take.operator()<std::uint32_t>();
                    break;
                case h4::NumberType::Char8:
                    expectedText.emplace_back(reinterpret_cast<const char*>(p), n);
                    p += n;
                    break;
            }
            expected.push_back(std::move(v));
        }
        VSdetach(vs);
        Vend(fid);
        Hclose(fid);
    }
    // The selection in another order: U32, C, D, I8, F, UC, U16.
    const std::vector<std::size_t> chosen{7, 8, 0, 2, 1, 9, 5};
    for (const bool asDouble : {false, true}) {
        SCOPED_TRACE(asDouble);
        h4::Result<h4::File> file = h4::File::open(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->attachVdata(h4::vsFind(file->id(), "ALL").valueOr(0));
        ASSERT_TRUE(vd);
        std::vector<std::string> names;
        for (std::size_t k : chosen) names.emplace_back(specs[k].name);
        ASSERT_TRUE(h4::vsSetFields(vd->id(), names));
        std::size_t from = 0;
        for (const std::int32_t want : {10, 25'000, 100'000}) {
            const h4::Result<std::vector<Value>> read = h4::vsRead(vd->id(), want, asDouble);
            ASSERT_TRUE(read);
            ASSERT_EQ(read->size(), chosen.size());
            const std::size_t n = std::min<std::size_t>(want, nrec - from);
            for (std::size_t c = 0; c < chosen.size(); ++c) {
                const Spec& f = specs[chosen[c]];
                const Value& got = (*read)[c];
                SCOPED_TRACE(f.name);
                ASSERT_EQ(got.rows(), f.order);
                ASSERT_EQ(got.cols(), n);
                if (f.type == h4::NumberType::Char8) {
                    EXPECT_EQ(std::string(got.chars().begin(), got.chars().end()),
                              expectedText[0].substr(from * f.order, n * f.order));
                    continue;
                }
                EXPECT_EQ(got.isDouble(), asDouble || f.type == h4::NumberType::Float64);
                const std::vector<double>& e = expected[chosen[c]];
                EXPECT_TRUE(std::equal(got.numbers().begin(), got.numbers().end(),
                                       e.begin() + std::ptrdiff_t(from * f.order)));
            }
            from += n;
        }
        EXPECT_EQ(from, nrec);
    }
}

// Fields of one number per record read as the columns of one matrix, from where the reading
// stands and after what the vector held; a text field or one of several numbers per record leaves
// the whole selection to vsRead, the vector as it was.
TEST_F(Hdf4File, NumbersReadAsTheColumnsOfOneMatrix) {
    const fs::path target = dir_ / "numbers.hdf";
    const std::size_t nrec = 20'003;
    std::vector<double> d(nrec), w(nrec), s16(nrec), f(2 * nrec);
    for (std::size_t k = 0; k < nrec; ++k) {
        d[k] = -1e300 + 3.7e298 * double(k % 37);
        w[k] = 4294967295.0 - 116'000'017.0 * double(k % 37);
        s16[k] = -32768 + 1771 * double(k % 37);
        f[2 * k] = f[2 * k + 1] = 1.5 * double(k % 7);
    }
    {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("N", "OPTIC");
        ASSERT_TRUE(vd);
        h4::Status st = vd->setInterlace(h4::Interlace::No);
        st.add(vd->defineFields({{"D", h4::NumberType::Float64, 1, {}},
                                 {"W", h4::NumberType::UInt32, 1, {}},
                                 {"S", h4::NumberType::Int16, 1, {}},
                                 {"F", h4::NumberType::Float32, 2, {}},
                                 {"C", h4::NumberType::Char8, 3, {}}}));
        Value text = Value::zeros(3, nrec, platform::runtime::ClassId::Char);
        for (char& c : text.mutableChars()) c = 'x';
        if (st)
            st.add(vd->write(
                {Value::row(d), Value::row(w), Value::row(s16), Value::matrix(2, nrec, f), text}));
        if (st) st.add(vd->detach());
        if (st) st.add(file->commit());
        ASSERT_TRUE(st) << st.message();
    }
    h4::Result<h4::File> file = h4::File::open(target);
    ASSERT_TRUE(file);
    const h4::Ref ref = h4::vsFind(file->id(), "N").valueOr(0);
    {
        h4::Result<h4::Vdata> vd = file->attachVdata(ref);
        ASSERT_TRUE(vd);
        ASSERT_TRUE(h4::vsSetFields(vd->id(), {"S", "D", "W"}));
        ASSERT_TRUE(h4::vsRead(vd->id(), 10));
        std::vector<double> columns{-1}, want{-1};
        columns.reserve(1 + 3 * nrec);
        const auto read = h4::vsReadNumbers(vd->id(), 100'000, columns);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, std::int32_t(nrec - 10));
        for (const std::vector<double>* v : {&s16, &d, &w})
            want.insert(want.end(), v->begin() + 10, v->end());
        EXPECT_TRUE(columns == want);
    }
    for (const std::vector<std::string>& mixed :
         {std::vector<std::string>{"D", "C"}, std::vector<std::string>{"F", "D"}}) {
        h4::Result<h4::Vdata> vd = file->attachVdata(ref);
        ASSERT_TRUE(vd);
        ASSERT_TRUE(h4::vsSetFields(vd->id(), mixed));
        std::vector<double> columns{-1};
        EXPECT_FALSE(h4::vsReadNumbers(vd->id(), 5, columns)) << mixed[0] << mixed[1];
        EXPECT_EQ(columns.size(), 1u);
        ASSERT_TRUE(h4::vsSetFields(vd->id(), {"D"}));
        EXPECT_TRUE(h4::vsReadNumbers(vd->id(), 5, columns)) << "a field alone";
    }
}

TEST_F(Hdf4File, TypedColumnThatDoesNotFitItsFieldIsRefused) {
    const std::vector<std::int32_t> ints{1, 2};
    const std::vector<double> two{1, 2};
    const h4::Column good = h4::Column::of(two);
    const std::vector<h4::Column> cases[] = {
        // another stored type, text for a wider type, fewer values than records
        {good, h4::Column::ofNative(h4::NumberType::Int32, std::span<const std::int32_t>(ints))},
        {good, h4::Column::ofText("ab")},
        {good, h4::Column::of(std::span<const double>(two).first(1))},
    };
    for (const auto& columns : cases) {
        h4::Result<h4::File> file = h4::File::create(dir_ / "bad.hdf");
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("X", "OPTIC");
        ASSERT_TRUE(vd);
        ASSERT_TRUE(vd->defineFields(
            {{"A", h4::NumberType::Float64, 1, {}}, {"B", h4::NumberType::Float32, 1, {}}}));
        const h4::Status s = vd->write(columns);
        EXPECT_EQ(s.routine(), "VSwrite");
        EXPECT_EQ(s.file(), path("bad.hdf"));
    }
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(h4::openIdentifierCount(), 0);
}

// Long columns of doubles of a file read with deferLongColumns stay in the file until they are
// looked at: they then read as the library reads them, bit for bit, also when cut first, after
// the file is closed and its name given to another file; written to a new file they make the same
// bytes as the numbers in memory. Short columns and other types are read at once.
TEST_F(Hdf4File, LongColumnsOfAFileThatDefersThemAreReadFromItWhenNeeded) {
    const std::size_t nrec = 70'001;
    std::vector<double> a(nrec), b(nrec);
    for (std::size_t k = 0; k < nrec; ++k) {
        a[k] = 0.1 * double(k) - 3e3;
        b[k] = std::ldexp(1.0, int(k % 2000) - 1000);
    }
    std::uint64_t payload = 0x7ff8dead0000beefULL;
    std::memcpy(&a[5], &payload, sizeof payload);
    a[6] = -0.0;
    a[7] = -std::numeric_limits<double>::infinity();
    a[nrec - 1] = std::numeric_limits<double>::denorm_min();
    const auto write = [&](const fs::path& target, const std::vector<Value>& long_,
                           const Value& shortColumn) {
        h4::Result<h4::File> file = h4::File::create(target);
        ASSERT_TRUE(file);
        h4::Result<h4::Vdata> vd = file->newVdata("LONG", "OPTIC");
        ASSERT_TRUE(vd);
        h4::Status s = vd->setInterlace(h4::Interlace::No);
        s.add(vd->defineFields({{"A", h4::NumberType::Float64, 1, {}},
                                {"B", h4::NumberType::Float64, 1, {}},
                                {"I", h4::NumberType::Int32, 1, {}}}));
        if (s) s.add(vd->write(long_));
        if (s) s.add(vd->detach());
        h4::Result<h4::Vdata> sd = file->newVdata("SHORT", "OPTIC");
        ASSERT_TRUE(sd);
        s.add(sd->setInterlace(h4::Interlace::No));
        s.add(sd->defineFields({{"S", h4::NumberType::Float64, 1, {}}}));
        if (s) s.add(sd->write({shortColumn}));
        if (s) s.add(sd->detach());
        if (s) s.add(file->commit());
        ASSERT_TRUE(s) << s.message();
    };
    std::vector<double> ints(nrec);
    for (std::size_t k = 0; k < nrec; ++k) ints[k] = double(k % 5000) - 2500;
    const Value shortColumn = Value::row(std::vector<double>(a.begin(), a.begin() + 1000));
    const fs::path source = dir_ / "source.hdf";
    write(source, {Value::row(a), Value::row(b), Value::row(ints)}, shortColumn);

    // Reads the tables of `path`; deferred when asked.
    const auto read = [&](const fs::path& path, bool defer) {
        h4::Result<h4::File> file = h4::File::open(path);
        EXPECT_TRUE(file);
        if (defer) h4::deferLongColumns(file->id());
        std::vector<Value> out;
        for (const auto& [name, fields] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"LONG", {"A", "B", "I"}}, {"SHORT", {"S"}}}) {
            h4::Result<h4::Vdata> vd = file->attachVdata(h4::vsFind(file->id(), name).valueOr(0));
            EXPECT_TRUE(vd);
            EXPECT_TRUE(h4::vsSetFields(vd->id(), fields));
            h4::Result<std::vector<Value>> columns = h4::vsRead(vd->id(), 1 << 30, false);
            EXPECT_TRUE(columns);
            for (Value& c : *columns) out.push_back(std::move(c));
            EXPECT_TRUE(vd->detach());
        }
        EXPECT_TRUE(file->commit());
        return out;
    };
    const std::vector<Value> eager = read(source, false);
    std::vector<Value> deferred = read(source, true);
    ASSERT_EQ(deferred.size(), 4u);
    EXPECT_TRUE(deferred[0].isDeferred());
    EXPECT_TRUE(deferred[1].isDeferred());
    EXPECT_FALSE(deferred[2].isDeferred());  // int32
    EXPECT_FALSE(deferred[3].isDeferred());  // short
    const auto sameBits = [](const Value& x, const Value& y) {
        return x.dims() == y.dims() && x.classId() == y.classId() &&
               std::memcmp(x.numbers().data(), y.numbers().data(),
                           x.numel() * sizeof(double)) == 0;
    };

    // The file's name is given to another file before anything is read.
    const fs::path kept = dir_ / "kept.hdf";
    fs::copy_file(source, kept);
    const std::vector<Value> keptEager = read(kept, false);
    write(dir_ / "other.hdf", {Value::row(b), Value::row(a), Value::row(ints)}, shortColumn);
    fs::rename(dir_ / "other.hdf", source);

    std::vector<std::size_t> rows;
    for (std::size_t k = 3; k < 60'000; ++k) rows.push_back(k);
    const Value cut = deferred[0].elements(rows);
    EXPECT_TRUE(cut.isDeferred());
    EXPECT_TRUE(sameBits(cut, eager[0].elements(rows)));

    // Written as they are stored, cut or whole, and as numbers in memory: the same file.
    write(dir_ / "from_deferred.hdf", {cut, deferred[1].elements(rows), eager[2].elements(rows)},
          shortColumn);
    EXPECT_TRUE(deferred[1].isDeferred());
    write(dir_ / "from_memory.hdf",
          {eager[0].elements(rows), eager[1].elements(rows), eager[2].elements(rows)},
          shortColumn);
    EXPECT_EQ(testing::fileContents(dir_ / "from_deferred.hdf"),
              testing::fileContents(dir_ / "from_memory.hdf"));

    for (std::size_t k = 0; k < eager.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(sameBits(deferred[k], eager[k]));
        EXPECT_TRUE(sameBits(deferred[k], keptEager[k]));
    }
}

// A deferred column whose file was cut short after it was read raises an error naming the file
// when it is looked at, and a table written from it fails: no file appears under its name.
TEST_F(Hdf4File, ADeferredColumnWhoseFileWasCutShortFailsItsReadAndItsWrite) {
    const std::size_t nrec = 100'000;
    std::vector<double> v(nrec);
    for (std::size_t k = 0; k < nrec; ++k) v[k] = double(k);
    const fs::path source = dir_ / "source.hdf";
    const auto write = [&](const fs::path& target, const Value& column) {
        h4::Result<h4::File> file = h4::File::create(target);
        if (!file) return file.status();
        h4::Result<h4::Vdata> vd = file->newVdata("LONG", "OPTIC");
        if (!vd) return vd.status();
        h4::Status s = vd->setInterlace(h4::Interlace::No);
        s.add(vd->defineFields({{"A", h4::NumberType::Float64, 1, {}}}));
        if (s) s.add(vd->write({column}));
        if (s) s.add(vd->detach());
        if (s) s.add(file->commit());
        return s;
    };
    ASSERT_TRUE(write(source, Value::row(v)));
    Value deferred;
    {
        h4::Result<h4::File> file = h4::File::open(source);
        ASSERT_TRUE(file);
        h4::deferLongColumns(file->id());
        h4::Result<h4::Vdata> vd = file->attachVdata(h4::vsFind(file->id(), "LONG").valueOr(0));
        ASSERT_TRUE(vd);
        ASSERT_TRUE(h4::vsSetFields(vd->id(), {"A"}));
        h4::Result<std::vector<Value>> columns = h4::vsRead(vd->id(), int32_t(nrec), false);
        ASSERT_TRUE(columns);
        deferred = (*columns)[0];
        ASSERT_TRUE(vd->detach());
        ASSERT_TRUE(file->commit());
    }
    ASSERT_TRUE(deferred.isDeferred());
    fs::resize_file(source, fs::file_size(source) / 2);
    try {
        (void)deferred.numbers();
        ADD_FAILURE() << "read a column beyond the end of its file";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(e.message().find(source.string()), std::string::npos) << e.message();
    }
    const h4::Status written = write(dir_ / "copy.hdf", deferred);
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(fs::exists(dir_ / "copy.hdf"));
}

TEST_F(Hdf4File, TypedIdsFromNumbers) {
    EXPECT_EQ(h4::idFromNumber<h4::FileId>(7.0).value, 7);
    EXPECT_FALSE(h4::idFromNumber<h4::VdataId>(7.5).valid());
    EXPECT_FALSE(h4::idFromNumber<h4::VdataId>(1e12).valid());
    // An invalid id is refused by the library and named as such.
    const h4::Status s = h4::vsSetName(h4::VdataId{}, "x");
    EXPECT_EQ(s.routine(), "VSsetname");
}

}  // namespace
}  // namespace kelvara
