// A Level-1a-shaped table (50,000 records x 300 double fields, 120 MB) written and read back
// through the level-file layer, beside the same bytes written with plain fwrite and the same
// table written and read with the HDF4 library alone (pre-packed buffers, no array values), so
// the layer's own share of the time shows. KELVARA_BENCH_RECORDS changes the record count.
#include <benchmark/benchmark.h>
#include <mfhdf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "kelvara/stdfuncs/hdf4file.h"

namespace {

using platform::runtime::Value;

// Both writers and the read-back check rely on this count, so the field names run from F0 to F299.
constexpr std::size_t kFields = 300;

std::size_t records() {
    const char* e = std::getenv("KELVARA_BENCH_RECORDS");
    // An unset or empty variable gives 50000. strtoul stops at the first character that is no
    // digit, so "2e4" gives 2 records, and a text without leading digits gives 0.
    return e && *e ? std::strtoul(e, nullptr, 10) : 50000;
}

std::string scratch(const std::string& name) {
    // The process id keeps the files of two runs at the same time apart, and the name keeps the
    // benchmarks of one run apart.
    return (std::filesystem::temp_directory_path() /
            ("kelvara_bench_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// The table as the level steps hold it: one 1-by-records row per field.
struct Table {
    // Names joined by commas, in the order of the cells of data: the name at position f belongs to
    // cell f.
    std::string fields;
    Value data;
    // Counts the field values only, without names or file structure, so that every benchmark here
    // reports its rate over the same number of bytes.
    std::size_t bytes = 0;
};

const Table& table() {
    // Built at the first call and kept until the process ends, so every benchmark sees the same
    // values and the record count is fixed from then on.
    static const Table t = [] {
        Table t;
        const std::size_t n = records();
        std::vector<Value> columns;
        for (std::size_t f = 0; f < kFields; ++f) {
            if (f) t.fields += ',';
            t.fields += "F" + std::to_string(f);
            Value col = Value::zeros(1, n);
            auto d = col.mutableNumbers();
            // The whole part starts at the field number and each record adds a thousandth: field 2
            // holds 2.5 at record 500. No two columns are equal, so a column read back in the
            // wrong place fails the comparison.
            for (std::size_t r = 0; r < n; ++r)
                d[r] = static_cast<double>(f) + 1e-3 * static_cast<double>(r);
            columns.push_back(std::move(col));
        }
        t.data = Value::cellRow(std::move(columns));
        t.bytes = kFields * n * sizeof(double);
        return t;
    }();
    return t;
}

// Writes the table through opennewvgroup and writevdatatable into a new file.
void layerWrite(const std::string& file) {
    const Table& t = table();
    namespace h4 = kelvara::hdf4;
    const h4::FileId file_id = h4::openFile(file, h4::Access::Create).valueOr({});
    const double fid = file_id.value;
    // The vgroup id goes in as a default Value, and the id to write under and to detach later is
    // taken from the returned Vgroup record.
    const kelvara::OpenNewVgroupResult g = kelvara::opennewvgroup(
        Value::record({{"idHdf", fid}, {"idVgroup", Value()}, {"name", Value("Profiler")}}));
    const Value idVgroup = g.Vgroup.field("idVgroup");
    kelvara::writevdatatable(Value::record({{"idHdf", fid},
                                            {"idVgroup", idVgroup},
                                            {"name", Value("LU")},
                                            {"fields", Value(t.fields)},
                                            {"data", t.data}}));
    // The vgroup must be detached before the V interface ends, and that must end before the file
    // closes. The calls run from left to right, and each one runs even when an earlier one reports
    // a failure, since its result is an argument of add.
    const h4::Status s = h4::vDetach(h4::idFromNumber<h4::VgroupId>(idVgroup.scalarValue()))
                             .add(h4::vEnd(file_id))
                             .add(h4::closeFile(file_id));
    if (!s) throw std::runtime_error(s.message());
}

void BM_LayerWrite(benchmark::State& state) {
    const std::string file = scratch("layer.hdf");
    for (auto _ : state) layerWrite(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table().bytes));
    std::filesystem::remove(file);
}

void BM_LayerRead(benchmark::State& state) {
    const std::string file = scratch("layer_read.hdf");
    // The file is written once before the loop, so the timed part only reads.
    layerWrite(file);
    for (auto _ : state) {
        kelvara::hdf4::Result<kelvara::hdf4::File> f = kelvara::hdf4::File::open(file);
        // A failed open and a failed listing both end as an empty list, so the one test below
        // covers both.
        const std::vector<kelvara::hdf4::Ref> lone =
            f ? kelvara::hdf4::vLone(f->id()).valueOr({}) : std::vector<kelvara::hdf4::Ref>{};
        if (lone.empty()) {
            state.SkipWithError("the file written cannot be listed");
            break;
        }
        const kelvara::ObtainVgroupVdataResult r =
            kelvara::obtain_vgroup_vdata(f->id().value, Value(static_cast<double>(lone[0])));
        const Value& fields = r.DatC.cellAt(0).cellAt(0);
        // The count is tested first, so cell 299 is reached only when there are 300 fields. Of the
        // values only the last column is compared, and this comparison is part of the timed loop.
        if (fields.numel() != kFields ||
            !fields.cellAt(kFields - 1).equals(table().data.cellAt(kFields - 1)))
            state.SkipWithError("the table read back differs from the one written");
        (void)f->commit();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table().bytes));
    std::filesystem::remove(file);
}

// The same table with the library alone: the chain's two vdatas written from buffers that are
// already packed field after field, then read back into such buffers.
void libraryWrite(const std::string& file, const std::vector<double>& packed, std::size_t n) {
    const int32 fid = Hopen(file.c_str(), DFACC_CREATE, 0);
    // The V and VS calls below need Vstart after Hopen, and Vend has to come before Hclose.
    Vstart(fid);
    // A reference of -1 asks the library for a new vgroup; the same value makes a new vdata in
    // VSattach below.
    const int32 vg = Vattach(fid, -1, "w");
    Vsetname(vg, "Profiler");
    for (std::size_t first = 0; first < kFields;
         first += static_cast<std::size_t>(kelvara::hdf4::kSafeFieldCount)) {
        // The last vdata takes what is left when the field count is no multiple of the step, so
        // the range never runs past field 299.
        const std::size_t last =
            std::min(kFields, first + static_cast<std::size_t>(kelvara::hdf4::kSafeFieldCount));
        const int32 vs = VSattach(fid, -1, "w");
        std::string list;
        for (std::size_t f = first; f < last; ++f) {
            const std::string name = "F" + std::to_string(f);
            VSfdefine(vs, name.c_str(), DFNT_FLOAT64, 1);
            if (f > first) list += ',';
            list += name;
        }
        // The fields must be defined before they are listed here, and the list must be set before
        // VSwrite, because it fixes which fields the buffer holds and in what order.
        VSsetfields(vs, list.c_str());
        VSsetname(vs, "LU");
        // This sets the layout in the file, while the argument of VSwrite names the layout of the
        // buffer. With both field after field, the library has no records to rearrange.
        VSsetinterlace(vs, NO_INTERLACE);
        // Field f starts at element f * n of the buffer: with 50,000 records field 10 starts at
        // element 500,000.
        VSwrite(vs, reinterpret_cast<const uint8*>(packed.data() + first * n),
                static_cast<int32>(n), NO_INTERLACE);
        // Vinsert takes the id of an attached vdata, so it has to come before VSdetach.
        Vinsert(vg, vs);
        VSdetach(vs);
    }
    Vdetach(vg);
    Vend(fid);
    Hclose(fid);
}

// Joins the columns end to end, so record r of field f stands at f * n + r, the layout that
// libraryWrite and BM_LibraryRead count on.
const std::vector<double>& packed() {
    static const std::vector<double> p = [] {
        const Table& t = table();
        std::vector<double> p;
        p.reserve(t.bytes / sizeof(double));
        for (std::size_t f = 0; f < kFields; ++f) {
            const auto col = t.data.cellAt(f).numbers();
            p.insert(p.end(), col.begin(), col.end());
        }
        return p;
    }();
    return p;
}

void BM_LibraryWrite(benchmark::State& state) {
    const std::string file = scratch("library.hdf");
    const auto& p = packed();
    for (auto _ : state) libraryWrite(file, p, records());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table().bytes));
    std::filesystem::remove(file);
}

// With argument 1 each read goes to a fresh buffer, as the arrays the layer returns are fresh.
void BM_LibraryRead(benchmark::State& state) {
    const std::string file = scratch("library_read.hdf");
    libraryWrite(file, packed(), records());
    std::vector<double> buf(packed().size());
    const std::size_t n = records();
    for (auto _ : state) {
        if (state.range(0)) {
            // Assigning an empty vector frees the old buffer first, so two full tables are never
            // held at once. The new buffer is filled with zeros, and that cost falls inside the
            // timed loop.
            buf = std::vector<double>();
            buf = std::vector<double>(packed().size());
        }
        const int32 fid = Hopen(file.c_str(), DFACC_READ, 0);
        Vstart(fid);
        // VSgetid returns the first vdata for -1 and the one after ref otherwise, until FAIL ends
        // the walk.
        int32 ref = -1;
        std::size_t first = 0;
        while ((ref = VSgetid(fid, ref)) != FAIL) {
            const int32 vs = VSattach(fid, ref, "r");
            // The field list is rebuilt from the vdata itself, so reading does not depend on how
            // the writer split the table.
            const int32 nf = VFnfields(vs);
            std::string list;
            for (int32 i = 0; i < nf; ++i) {
                if (i) list += ',';
                list += VFfieldname(vs, i);
            }
            VSsetfields(vs, list.c_str());
            VSread(vs, reinterpret_cast<uint8*>(buf.data() + first * n), static_cast<int32>(n),
                   NO_INTERLACE);
            // Moves the target on by the fields just read; the buffer matches packed() as long as
            // the vdatas come back in the order written.
            first += static_cast<std::size_t>(nf);
            VSdetach(vs);
        }
        benchmark::DoNotOptimize(buf.data());
        Vend(fid);
        Hclose(fid);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table().bytes));
    std::filesystem::remove(file);
}

// The disk's pace for the same bytes: one fwrite of the packed table.
void BM_PlainFwrite(benchmark::State& state) {
    const std::string file = scratch("plain.bin");
    const auto& p = packed();
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(p.data(), sizeof(double), p.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table().bytes));
    std::filesystem::remove(file);
}

BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
