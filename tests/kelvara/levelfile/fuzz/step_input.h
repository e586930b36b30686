// What the fuzz targets of the steps after Level 1b share: a level file the chain wrote for a
// sample cast, read whole into a model (file attributes; groups with their attributes; tables
// with their fields' types, orders, units and records), changed as the fuzzer's bytes say
// (tables, fields, groups and attributes dropped, renamed or retyped, values made NaN, infinite,
// huge or negative, records cut, repeated or reordered) and written back as the next step's input.
// The step then either writes its level file, which reads back, or fails with a console line and
// writes none; in both cases its input stays as it was, no temporary file is left and no file
// stays open in the library.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/corrections/registration.h"
#include "kelvara/editing/registration.h"
#include "kelvara/export/registration.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/level1b/registration.h"
#include "kelvara/level2/master_level1b_level2.h"
#include "kelvara/level2/registration.h"
#include "kelvara/level2s/masterlevel2merging.h"
#include "kelvara/level2s/registration.h"
#include "kelvara/level3a/masterlevel3a.h"
#include "kelvara/level3a/registration.h"
#include "kelvara/level4/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/registration.h"
#include "kelvara/tools/extraction_common.h"
#include "kelvara/tools/registration.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/fuzz_values.h"

namespace step_input {

namespace fs = std::filesystem;
namespace h4 = kelvara::hdf4;
using fuzz_values::mustHold;
using platform::runtime::ClassId;
using platform::runtime::Value;

using Attributes = std::vector<std::pair<std::string, Value>>;

struct Field {
    std::string name;
    Value records;  // order by records, as the library reads it
    Value units;    // empty when the field has none
};
struct Table {
    std::string name, cls;
    h4::Interlace interlace = h4::Interlace::No;
    std::vector<Field> fields;
    Attributes attributes;
};
struct Group {
    std::string name, cls;
    Attributes attributes;
    std::vector<Table> tables;
};
struct LevelFile {
    Attributes attributes;
    std::vector<Group> groups;
};

template <class T>
T checked(h4::Result<T> r) {
    mustHold(r.ok());
    return std::move(r.value());
}

inline Attributes tableAttributes(h4::VdataId vs) {
    Attributes out;
    for (std::int32_t k = 0;; ++k) {
        h4::Result<h4::AttributeInfo> info = h4::vsAttrInfo(vs, h4::kTableAttribute, k);
        h4::Result<Value> value = h4::vsGetAttr(vs, h4::kTableAttribute, k);
        if (!info || !value) break;
        if (info->name != h4::kChainPartsAttribute) out.emplace_back(info->name, *value);
    }
    return out;
}

// The level file whole (a chained table as one), as the chain wrote it.
inline LevelFile readLevelFile(const fs::path& path) {
    LevelFile file;
    for (auto& a : kelvara::extraction::readFileAttributes(path.string()))
        file.attributes.emplace_back(a.name, a.value);
    h4::Result<h4::File> opened = h4::File::open(path);
    mustHold(opened.ok());
    for (const h4::Ref ref : checked(h4::vLone(opened->id()))) {
        h4::Result<h4::Vgroup> vg = opened->attachVgroup(ref);
        mustHold(vg.ok());
        Group g{checked(h4::vGetName(vg->id())), checked(h4::vGetClass(vg->id())), {}, {}};
        if (g.cls == "CDF0.0") continue;  // the file attributes' group
        const std::int32_t n = checked(h4::vNAttrs(vg->id()));
        for (std::int32_t k = 0; k < n; ++k)
            g.attributes.emplace_back(checked(h4::vAttrInfo(vg->id(), k)).name,
                                      checked(h4::vGetAttr(vg->id(), k)));
        for (const h4::Ref t : checked(kelvara::levelfile::groupTables(opened->id(), vg->id()))) {
            h4::Result<h4::Vdata> vd = opened->attachVdata(t);
            mustHold(vd.ok());
            const kelvara::extraction::Table read =
                kelvara::extraction::readTable(opened->id(), vd->id());
            Table table{read.name,
                        checked(h4::vsGetClass(vd->id())),
                        checked(h4::vsInquire(vd->id())).interlace,
                        {},
                        tableAttributes(vd->id())};
            for (std::size_t f = 0; f < read.fields.size(); ++f)
                table.fields.push_back(
                    {read.fields[f], read.columns[f], read.units[f].value_or(h4::Value())});
            g.tables.push_back(std::move(table));
        }
        file.groups.push_back(std::move(g));
    }
    mustHold(opened->commit().ok());
    return file;
}

// Writes the model as the level file `path`; false when the library refuses it (a name it
// cannot take, say), which is no input for the step.
inline bool writeLevelFile(const fs::path& path, const LevelFile& file) {
    h4::Result<h4::File> created = h4::File::create(path);
    if (!created || !created->setFileAttributes(file.attributes)) return false;
    for (const Group& g : file.groups) {
        h4::Result<h4::Vgroup> vg = created->newVgroup(g.name, g.cls);
        if (!vg) return false;
        for (const auto& [name, value] : g.attributes)
            if (h4::canBeAttribute(value) && !vg->setAttr(name, value)) return false;
        for (const Table& t : g.tables) {
            h4::Result<h4::Vdata> vd = created->newVdata(t.name, t.cls);
            if (!vd || !vd->setInterlace(t.interlace)) return false;
            std::vector<h4::FieldSpec> specs;
            std::vector<Value> records;
            std::size_t count = 0;
            for (const Field& f : t.fields) {
                h4::FieldSpec spec{
                    f.name,
                    h4::numberTypeOf(f.records),
                    static_cast<std::int32_t>(std::max<std::size_t>(f.records.rows(), 1)),
                    {}};
                if (h4::canBeAttribute(f.units)) spec.attributes.emplace_back("Units", f.units);
                specs.push_back(std::move(spec));
                records.push_back(f.records);
                count = std::max(count, f.records.cols());
            }
            if (specs.empty() || !vd->defineFields(specs)) return false;
            for (const auto& [name, value] : t.attributes)
                if (h4::canBeAttribute(value) && !vd->setAttr(h4::kTableAttribute, name, value))
                    return false;
            // Every field holds as many records as the table; the library writes none of an
            // empty table.
            for (const Field& f : t.fields)
                if (f.records.cols() != count) return false;
            if (count > 0 && !vd->write(records)) return false;
            if (!vg->insert(*vd) || !vd->detach()) return false;
        }
        if (!vg->detach()) return false;
    }
    return created->commit().ok();
}

// ---------------------------------------------------------------------------------------------
// Changes chosen by the fuzzer's bytes.

inline double oddNumber(FuzzedDataProvider& in) {
    static const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 0.0,
                                 -1.0,
                                 1e300,
                                 -1e300,
                                 std::numeric_limits<double>::denorm_min(),
                                 2147483648.0,
                                 -9999.0};
    if (in.ConsumeBool()) return in.PickValueInArray(odd);
    return in.ConsumeFloatingPoint<double>();
}

// A name from a plain alphabet, or one already in the file (so a table can take another's).
inline std::string someName(FuzzedDataProvider& in, const std::vector<std::string>& known) {
    if (!known.empty() && in.ConsumeBool())
        return known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
    std::string name;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 12);
    static const char letters[] = "ABCDELSUabdest0123456789_ .";
    for (std::size_t k = 0; k < n; ++k) name += in.PickValueInArray(letters);
    while (!name.empty() && (name.back() == '\0')) name.pop_back();
    return name.empty() ? "X" : name;
}

template <class T>
T* pick(FuzzedDataProvider& in, std::vector<T>& items) {
    if (items.empty()) return nullptr;
    return &items[in.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)];
}

template <class T>
void dropOne(FuzzedDataProvider& in, std::vector<T>& items) {
    if (!items.empty())
        items.erase(items.begin() +
                    static_cast<std::ptrdiff_t>(
                        in.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)));
}

// A value an attribute can hold instead of the one it had: text, a number, NaN, several.
inline Value someAttribute(FuzzedDataProvider& in, const std::vector<std::string>& names) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return Value(someName(in, names));
        case 1:
            return Value(oddNumber(in));
        case 2:
            return Value::row({oddNumber(in), oddNumber(in)});
        default:
            return Value(std::to_string(oddNumber(in)));
    }
}

// The records of a field retyped: numbers stored as another number type, or as text, and text
// as numbers.
inline Value retyped(FuzzedDataProvider& in, const Value& v) {
    static const ClassId classes[] = {ClassId::Single, ClassId::Int16, ClassId::UInt8,
                                      ClassId::UInt16, ClassId::Int32, ClassId::Double,
                                      ClassId::Char};
    return v.cast(in.PickValueInArray(classes));
}

// The records `keep` of a field (columns of its order-by-records value), of its class.
inline Value someRecords(const Value& v, const std::vector<std::size_t>& keep) {
    std::vector<double> numbers;
    for (std::size_t r : keep)
        for (std::size_t k = 0; k < v.rows(); ++k) numbers.push_back(v.number(r * v.rows() + k));
    return Value::matrix(v.rows(), keep.size(), std::move(numbers)).cast(v.classId());
}

inline void changeRecords(FuzzedDataProvider& in, Table& t) {
    std::size_t records = 0;
    for (const Field& f : t.fields) records = std::max(records, f.records.cols());
    std::vector<std::size_t> keep;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:  // cut to the first n
            for (std::size_t r = 0, n = in.ConsumeIntegralInRange<std::size_t>(0, records); r < n;
                 ++r)
                keep.push_back(r);
            break;
        case 1:  // backwards
            for (std::size_t r = records; r-- > 0;) keep.push_back(r);
            break;
        case 2:  // one record repeated in place of another
            for (std::size_t r = 0; r < records; ++r) keep.push_back(r);
            if (records > 1)
                keep[in.ConsumeIntegralInRange<std::size_t>(0, records - 1)] =
                    in.ConsumeIntegralInRange<std::size_t>(0, records - 1);
            break;
        default:  // a record dropped from the middle
            for (std::size_t r = 0; r < records; ++r) keep.push_back(r);
            if (!keep.empty())
                keep.erase(keep.begin() +
                           static_cast<std::ptrdiff_t>(
                               in.ConsumeIntegralInRange<std::size_t>(0, keep.size() - 1)));
            break;
    }
    for (Field& f : t.fields)
        if (f.records.cols() == records) f.records = someRecords(f.records, keep);
}

inline void setValues(FuzzedDataProvider& in, Field& f) {
    if (f.records.isEmpty() || f.records.isChar()) return;
    const ClassId cls = f.records.classId();
    std::vector<double> numbers(f.records.numel());
    for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = f.records.number(k);
    if (in.ConsumeBool()) {
        const double v = oddNumber(in);
        for (double& x : numbers) x = v;  // the whole field
    } else {
        for (int n = in.ConsumeIntegralInRange(1, 4); n-- > 0;)
            numbers[in.ConsumeIntegralInRange<std::size_t>(0, numbers.size() - 1)] = oddNumber(in);
    }
    f.records = Value::matrix(f.records.rows(), f.records.cols(), std::move(numbers)).cast(cls);
}

inline std::vector<std::string> namesIn(const LevelFile& file) {
    std::vector<std::string> names;
    for (const auto& [n, v] : file.attributes) names.push_back(n);
    for (const Group& g : file.groups) {
        names.push_back(g.name);
        for (const Table& t : g.tables) {
            names.push_back(t.name);
            for (const Field& f : t.fields) names.push_back(f.name);
        }
    }
    return names;
}

// Applies the changes the bytes ask for, one after another until they run out.
inline void mutate(FuzzedDataProvider& in, LevelFile& file) {
    const std::vector<std::string> names = namesIn(file);
    while (in.remaining_bytes() > 0) {
        Group* g = pick(in, file.groups);
        Table* t = g ? pick(in, g->tables) : nullptr;
        Field* f = t ? pick(in, t->fields) : nullptr;
        switch (in.ConsumeIntegralInRange(0, 15)) {
            case 0:
                dropOne(in, file.attributes);
                break;
            case 1:
                if (auto* a = pick(in, file.attributes)) a->second = someAttribute(in, names);
                break;
            case 2:
                dropOne(in, file.groups);
                break;
            case 3:
                if (g) (in.ConsumeBool() ? g->name : g->cls) = someName(in, names);
                break;
            case 4:
                if (g) dropOne(in, g->tables);
                break;
            case 5:
                if (t) t->name = someName(in, names);
                break;
            case 6:
                if (t) dropOne(in, t->fields);
                break;
            case 7:
                if (f) f->name = someName(in, names);
                break;
            case 8:
                if (f) f->records = retyped(in, f->records);
                break;
            case 9:
                if (f) setValues(in, *f);
                break;
            case 10:
                if (t) changeRecords(in, *t);
                break;
            case 11:
                if (f) f->units = in.ConsumeBool() ? Value() : someAttribute(in, names);
                break;
            case 12:
                if (g && !g->attributes.empty()) {
                    if (in.ConsumeBool())
                        dropOne(in, g->attributes);
                    else
                        pick(in, g->attributes)->second = someAttribute(in, names);
                }
                break;
            case 13:  // a field of one value a record as one of two (each value twice)
                if (f && f->records.rows() == 1) {
                    std::vector<double> twice;
                    for (std::size_t r = 0; r < f->records.cols(); ++r)
                        twice.insert(twice.end(), 2, f->records.number(r));
                    f->records = Value::matrix(2, f->records.cols(), std::move(twice))
                                     .cast(f->records.classId());
                }
                break;
            case 14:  // a field more: a copy of another under a new name
                if (f) {
                    Field copy = *f;
                    copy.name = someName(in, names);
                    t->fields.push_back(std::move(copy));
                }
                break;
            default:  // a table more: a copy of another
                if (t) {
                    Table copy = *t;
                    copy.name = someName(in, names);
                    g->tables.push_back(std::move(copy));
                }
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The sample cast and the step's run.

inline std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder of this process's target for its files, removed when the process ends normally.
inline fs::path scratchFolder(const std::string& name) {
    struct Folder {
        fs::path path;
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Folder folder{fs::temp_directory_path() /
                               ("kelvara_fuzz_" + name + "_" + std::to_string(::getpid()))};
    fs::create_directories(folder.path);
    return folder.path;
}

// The chain's folders, registered for the functions its steps call by name.
inline void registerChain() {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    kelvara::registerLevel1b();
    kelvara::registerCorrections();
    kelvara::registerEditing();
    kelvara::registerLevel2();
    kelvara::registerExport();
    kelvara::registerTools();
    kelvara::registerLevel2s();
    kelvara::registerLevel3a();
    kelvara::registerLevel4();
}

// The sample's parameter set in the parameter globals, each value read as the loader reads it.
inline void loadParameterSet(const fs::path& file) {
    const std::vector<std::string> stored = [] {
        std::vector<std::string> names;
        for (const auto& p : kelvara::parameter_catalogue::all()) names.emplace_back(p.stored);
        return names;
    }();
    const auto values = platform::runtime::matLoad(file.string(), stored);
    for (const auto& p : kelvara::parameter_catalogue::all()) {
        const auto it = std::find_if(values.begin(), values.end(),
                                     [&](const auto& v) { return v.name == p.stored; });
        mustHold(it != values.end());
        const kelvara::parameter_catalogue::Reading r =
            kelvara::parameter_catalogue::read(p, it->value);
        mustHold(r.value.has_value());
        platform::runtime::setGlobal(p.global, *r.value);
    }
    platform::runtime::setGlobal("PARAMETERS_PATH", Value(file.string()));
    platform::runtime::setGlobal("PARAMETERS_NAME", Value(file.filename().string()));
}

// For LLVMFuzzerInitialize: the sample's one cast taken through the chain to `level`, in
// `scratch`/"sample", with the globals a batch run sets (no window, no level folders); the console
// is silent unless FUZZ_VERBOSE is set (to see what a crashing input printed). Returns the model of
// the cast's file of that level.
inline LevelFile prepare(const fs::path& scratch, const std::string& level) {
    using platform::runtime::setGlobal;
    registerChain();
    const fs::path sample = scratch / "sample", raw = sample / "raw";
    const sim::Sample job{
        .casts = 1, .tiltedCast = false, .soakedCast = false, .restartingCast = false};
    sim::writeSample(sample / "appdata", raw, job);
    const fs::path data = sample / "appdata" / "Kelvara 8.0";
    setGlobal("GUI_ENABLE", Value(0.0));
    setGlobal("DYNAMIC_FILES", Value(0.0));
    setGlobal("KELVARA_VERSION", Value("Kelvara 8.0-RC5"));
    setGlobal("INSTALL_PATH", Value(sample.string()));
    setGlobal("INSTRUMENT_CONTEXT", Value(job.contextName));
    setGlobal("INSTRUMENT_PATH", Value((data / "Instruments" / job.contextName).string()));
    loadParameterSet(data / "Processing Parameters" / (job.parameterSetName + ".mat"));

    std::string console;
    platform::runtime::setPrintSink([&](std::string_view s) { console += s; });
    const kelvara::InstrumentContext context = kelvara::read_qnt_calfiles(
        (data / "Instruments" / job.contextName).string(), job.contextName + ".cfs");
    setGlobal("CONTEXT_CHANGE", Value(0.0));
    const std::string folder = raw.string();
    // Each step, as failed or not, on the file the one before made, until `level` is made.
    const std::vector<std::pair<std::string, std::function<bool()>>> chain = {
        {"1a", [&] { return kelvara::master_level1_level1a("cast01.raw", folder, context).error; }},
        {"1b",
         [&] { return kelvara::master_level1a_level1b("cast01_L1a.hdf", folder).error != 0; }},
        {"2", [&] { return kelvara::master_level1b_level2("cast01_L1b.hdf", folder).error != 0; }},
        {"2s", [&] { return kelvara::masterlevel2merging("cast01_L2.hdf", folder).error != 0; }},
        {"3a", [&] { return kelvara::masterlevel3a("cast01_L2s.hdf", folder).error != 0; }}};
    bool ok = context.error == 0;
    for (const auto& [made, step] : chain) {
        ok = ok && !step();
        if (made == level) break;
    }
    platform::runtime::setPrintSink({});
    if (!ok) {
        platform::runtime::printLine(console);
        mustHold(false);
    }
    if (!std::getenv("FUZZ_VERBOSE")) platform::runtime::setPrintSink([](std::string_view) {});
    return readLevelFile(raw / ("cast01_L" + level + ".hdf"));
}

// The sample cast's file of `level`, read once; the first call names the target's scratch folder
// and runs the sample there.
inline const LevelFile& sampleFile(const std::string& target, const std::string& level) {
    static const LevelFile file = prepare(scratchFolder(target), level);
    return file;
}

// The Level 4 products a batch run asks for: all of them.
inline Value everyProduct() {
    Value options = Value::structArray(1, 1);
    for (const char* name :
         {"k_value", "surf_value", "lwn_value", "par_value", "rsr_surf_value", "rsr_prof_value",
          "rfl_surf_value", "rfl_prof_value", "chla_prof_value", "chla_surf_oc2_value",
          "chla_surf_gordon_value", "energy_flux_value", "water_prop_value", "scattering_value"})
        options.setField(name, Value(1.0));
    return options;
}

// Whether a name is one AtomicFile gives a temporary, anywhere below `folder`.
inline bool temporaryLeft(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (platform::runtime::isTemporaryName(e.path().filename().string())) return true;
    return false;
}

// True when the console holds a line that is not one of the steps' progress lines.
inline bool saysMoreThanProgress(const std::string& console) {
    std::size_t from = 0;
    while (from < console.size()) {
        const std::size_t end = std::min(console.find('\n', from), console.size());
        const std::string_view line(console.data() + from, end - from);
        if (!line.empty() && !line.starts_with("(Level ")) return true;
        from = end + 1;
    }
    return false;
}

// One input: the cast's file of the step's input level changed as the bytes say and written as
// `input` in an empty folder, then `step` run on it (true when it failed). `made` is the name the
// step's level file has. The console's lines are kept to see that a failure says so.
inline void runStepOn(const std::uint8_t* data, std::size_t size, const LevelFile& base,
                      const std::string& input, const std::string& made,
                      const std::function<bool(const std::string&, const std::string&)>& step) {
    static const fs::path folder = scratchFolder("") / "step";
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    FuzzedDataProvider in(data, size);
    LevelFile file = base;
    mutate(in, file);
    if (!writeLevelFile(folder / input, file)) {
        mustHold(kelvara::hdf4::openIdentifierCount() == 0);
        return;
    }
    const std::string before = contents(folder / input);
    std::string console;
    const auto previous =
        platform::runtime::setPrintSink([&](std::string_view s) { console += s; });
    bool failed = false;
    try {
        failed = step(input, folder.string());
    } catch (const platform::runtime::RuntimeError& e) {
        // In batch mode the run names the file and goes on with the next one.
        console += std::string(e.what()) + "\n";
        failed = true;
    }
    platform::runtime::setPrintSink(previous);
    if (std::getenv("FUZZ_VERBOSE")) platform::runtime::print(console);
    mustHold(kelvara::hdf4::openIdentifierCount() == 0);
    mustHold(contents(folder / input) == before);
    mustHold(!temporaryLeft(folder));
    mustHold(size > 0 || !failed);  // the cast's file as the chain wrote it goes through
    // A failure says so: the step's progress lines ("(Level 2s) Reading HDF File: ...") are not
    // enough. It may come after the level file is written (in the tables made from it); the file
    // is whole then too.
    if (failed) {
        mustHold(saysMoreThanProgress(console));
        if (!fs::exists(folder / made)) return;
    }
    mustHold(fs::is_regular_file(folder / made));
    h4::Result<h4::File> back = h4::File::open(folder / made);
    mustHold(back.ok() && back->commit().ok());
}

}  // namespace step_input
