#include "kelvara/level4/masterlevel4.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level4/energyflux.h"
#include "kelvara/level4/gordonpigmentsurface.h"
#include "kelvara/level4/morelpigmentprofile.h"
#include "kelvara/level4/photosyntheticradiation.h"
#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/profilerregression.h"
#include "kelvara/level4/propogatesurfacedata.h"
#include "kelvara/level4/reflectanceprofile.h"
#include "kelvara/level4/reflectancesurface.h"
#include "kelvara/level4/remotesensingreflectanceprofile.h"
#include "kelvara/level4/remotesensingreflectancesurface.h"
#include "kelvara/level4/seabamoc2pigmentsurface.h"
#include "kelvara/level4/surface_l4_write_ascii.h"
#include "kelvara/level4/waterleavingradiance.h"
#include "kelvara/level4/waterproperties.h"
#include "kelvara/level4/waterscattering.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/isvarname.h"
#include "kelvara/tools/asciidataextraction.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::strcmpiText;
using platform::runtime::Value;

namespace {

const std::vector<std::string> kInstrumentGroups = {"Profiler", "Reference", "ECO Series IOP"};
const std::vector<std::string> optical_sensors = {"Lu", "Eu", "Ed", "Ld", "Ls", "Es", "Ev", "Ef"};
// The parameters the Level 4 file records, by the globals they fill: the numbers under their
// globals' names, the solar spectrum as the name of its table.
const char* const kRecordedNumbers[] = {"INTEGRATION_POINTS", "REFLECTION_ALBEDO",
                                        "REFLECTANCE_INDEX", "REFRACTIVE_INDEX"};
constexpr const char* kSolarSpectrum = "ET_SOLARSPEC";

struct LocalReadVdataResult {
    Value depth;
    Value timetag2;
    Value datetag;
    Value data;
    Value wavelengths;
};

// A failed library call of the reader: the step's run-time error naming the file and routine.
const levelfile::StepErrors kReadErrors{"kelvara:level4:read", "MasterLevel4: "};

bool isOptical(const std::string& vdata_name) {
    if (vdata_name.size() < 2) return false;
    for (const std::string& prefix : optical_sensors)
        if (strcmpiText(vdata_name.substr(0, 2), prefix)) return true;
    return false;
}

// A Level 3a table is read without its units, and its tags split from a depth in its third field
// (a table of fewer than three fields is out of range).
levelfile::ReadOptions level3aRead() {
    levelfile::ReadOptions options;
    options.units = false;
    return options;
}
constexpr levelfile::TagSplitOptions kLevel3aTags{.minimumFields = 3};

// One table of a Level 3a file (a wide table with all its parts) as the instrument record holds
// it: depth, time and date tags, the channel matrix and the channel wavelengths (or names, for a
// non-optical table).
LocalReadVdataResult localReadVdata(const levelfile::Table& table, const std::string& vdata_name) {
    const std::vector<std::string>& field_list_cells = table.fields;
    levelfile::TagSplit split = levelfile::splitTags(table, kLevel3aTags);
    LocalReadVdataResult r;
    r.depth = std::move(split.depth);
    r.timetag2 = std::move(split.timetag2);
    r.datetag = std::move(split.datetag);
    r.data = std::move(split.data);
    const std::size_t n = split.firstChannel;
    const std::vector<std::string> channels(field_list_cells.begin() + static_cast<long>(n),
                                            field_list_cells.end());
    if (isOptical(vdata_name)) {
        std::vector<double> wavelengths;
        for (const std::string& name : channels)
            wavelengths.push_back(platform::runtime::str2double(name));
        r.wavelengths = channels.empty() ? Value() : Value::row(std::move(wavelengths));
    } else if (!channels.empty()) {
        r.wavelengths = Value::charMatrix(channels);
    }
    return r;
}

// The values the parameter set file stores for the recorded parameters, as stored (the
// parameter editor's texts), by the globals they fill; the catalogue names their variables.
using StoredParameters = std::map<std::string, Value, std::less<>>;
StoredParameters loadParameters() {
    std::vector<const char*> globals(std::begin(kRecordedNumbers), std::end(kRecordedNumbers));
    globals.push_back(kSolarSpectrum);
    std::vector<std::string> stored;
    for (const char* global : globals)
        stored.emplace_back(parameter_catalogue::byGlobal(global)->stored);
    const Value& path = getGlobal("PARAMETERS_PATH");
    const std::string file = path.isText() ? path.text() : std::string();
    const platform::runtime::MatVariables variables = platform::runtime::matLoad(file, stored);
    StoredParameters values;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        const Value* value = platform::runtime::findVariable(variables, stored[k]);
        if (!value) {
            printLine("MasterLevel4: " + file + " has no variable " + stored[k]);
            platform::runtime::undefinedError(stored[k]);
        }
        values.emplace(globals[k], *value);
    }
    return values;
}

// An attribute value as text: a text unchanged, a number as num2str writes it, else "".
Value asText(const Value& v) {
    if (v.isChar()) return v;
    if (v.isNumberLike() && !v.isEmpty()) return Value(platform::runtime::num2str(v.number(0)));
    return Value("");
}

using Attributes = levelfile::FileAttributes;

// Sets an attribute as the library does: an existing name keeps its place.
void setAttribute(Attributes& attributes, const std::string& name, Value value) {
    for (auto& a : attributes)
        if (a.first == name) {
            a.second = std::move(value);
            return;
        }
    attributes.emplace_back(name, std::move(value));
}

const Value& flag(const Value& Options, const char* name) {
    if (!Options.isStruct() || !Options.hasField(name)) platform::runtime::undefinedError(name);
    return Options.field(name);
}

bool flagSet(const Value& Options, const char* name) {
    return flag(Options, name).isTrue();
}

// The instrument records of the accepted lone vgroups, in file order; empty when none is.
Value readInstruments(const hdf4::File& file, const std::string& level3a_file_name) {
    // A wide table's continuation parts come with its head.
    const std::vector<levelfile::Group> kept = kReadErrors.take(levelfile::listGroups(
        file.id(), {.wanted =
                        [](const std::string& name) {
                            return std::any_of(std::begin(kInstrumentGroups),
                                               std::end(kInstrumentGroups),
                                               [&](const std::string& accepted) {
                                                   return strcmpiText(name, accepted);
                                               });
                        },
                    .tables = true}));
    if (kept.empty()) return Value();
    Value Instrument = Value::structArray(1, kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Instrument.setField("type", Value(kept[i].name), i);
        std::vector<std::string> vdataNames;
        for (const levelfile::TableHead& head : kept[i].tables) {
            const std::string& vdata_name = head.name;
            if (!isvarname(Value(vdata_name + "_wavelengths")))
                platform::runtime::error("kelvara:level4:tableName",
                                         "MasterLevel4: " + level3a_file_name +
                                             ": the table name \"" + vdata_name +
                                             "\" cannot name the fields of an instrument record");
            vdataNames.push_back(vdata_name);
            LocalReadVdataResult r = platform::runtime::inStage(
                "reading table " + vdata_name + " of group " + kept[i].name, [&] {
                    return localReadVdata(
                        kReadErrors.take(levelfile::readTable(file.id(), head.ref, level3aRead())),
                        vdata_name);
                });
            Instrument.setField(vdata_name + "_depth", std::move(r.depth), i);
            Instrument.setField(vdata_name + "_timetag2", std::move(r.timetag2), i);
            Instrument.setField(vdata_name + "_datetag", std::move(r.datetag), i);
            Instrument.setField(vdata_name + "_data", std::move(r.data), i);
            Instrument.setField(vdata_name + "_wavelengths", std::move(r.wavelengths), i);
        }
        Instrument.setField("vdataNames", Value::cellstrRow(vdataNames), i);
    }
    return Instrument;
}

// What the products of one run share: the instrument records of the Level 3a file, the
// products record through which each hands its results on, and the open Level 4 file.
struct Level4Run {
    const Value& Instrument;
    const Value& Options;
    const std::string& level3a_file_name;
    hdf4::File& file;
    Products products{};
    level4::ChlorophyllGroup* chlorophyll = nullptr;  // while the chlorophyll estimates run
    double error = 0;                                 // set by a product that ends the step
};

// One product of the table: the Options switch that asks for it (`asked` decides), the text of
// its console line before the Level 3a file's name, and the product.
struct Level4Product {
    const char* option;
    const char* text;
    void (*run)(Level4Run&);
    bool (*asked)(const Value& Options, const char* option) = flagSet;
    const char* close = ")";
};

// The surface values are asked for by the number 1 alone.
bool isOne(const Value& Options, const char* option) {
    const Value& surf = flag(Options, option);
    return surf.isNumberLike() && surf.numel() == 1 && surf.number(0) == 1;
}

bool anyChlorophyll(const Value& Options, const char*) {
    return flagSet(Options, "chla_prof_value") || flagSet(Options, "chla_surf_oc2_value") ||
           flagSet(Options, "chla_surf_gordon_value");
}

// Runs the asked products in order; false when one ended the step (set the run's error).
bool runProducts(std::span<const Level4Product> products, Level4Run& run) {
    for (const Level4Product& p : products) {
        if (!p.asked(run.Options, p.option)) continue;
        if (p.text) printLine(std::string(p.text) + run.level3a_file_name + p.close);
        p.run(run);
        if (run.error != 0) return false;
    }
    return true;
}

const Level4Product kChlorophyllEstimates[] = {
    {"chla_surf_oc2_value",
     "(Level 4) Calculating chlorophyll surface estimates (SeaBAM OC2) (File ",
     [](Level4Run& r) {
         const level4::LightSource light{r.Instrument, r.level3a_file_name};
         seabamoc2pigmentsurface(r.products, *r.chlorophyll, &light);
     }},
    {"chla_surf_gordon_value",
     "(Level 4) Calculating chlorophyll surface estimates (Gordon 88) (File ",
     [](Level4Run& r) {
         const level4::LightSource light{r.Instrument, r.level3a_file_name};
         gordonpigmentsurface(r.products, *r.chlorophyll, &light);
     }},
    {"chla_prof_value", "(Level 4) Calculating chlorophyll profile estimates (Morel 2001) (File ",
     [](Level4Run& r) { morelpigmentprofile(r.Instrument, r.products, *r.chlorophyll); }},
};

// The estimates write into one vgroup, opened by the first that has something to write and
// closed once all have run.
void chlorophyllEstimates(Level4Run& run) {
    level4::ChlorophyllGroup group(run.file);
    run.chlorophyll = &group;
    runProducts(kChlorophyllEstimates, run);
    run.chlorophyll = nullptr;
}

// The products in the order each may use what the earlier ones added to the products record.
// A failed K value ends the step.
const Level4Product kProducts[] = {
    {"k_value", "(Level 4) Calculating K values (File ",
     [](Level4Run& r) {
         ProfilerRegressionResult k = profilerregression(r.Instrument, r.products, r.file);
         r.products = std::move(k.Products);
         r.error = k.error;
     }},
    {"surf_value", "(Level 4) Calculating surface optical values (File ",
     [](Level4Run& r) { r.products = propogatesurfacedata(r.Instrument, r.products, r.file); },
     isOne},
    {"lwn_value", "(Level 4) Calculating water leaving radiance values (File ",
     [](Level4Run& r) {
         const level4::LightSource light{r.Instrument, r.level3a_file_name};
         r.products = waterleavingradiance(r.products, r.file, &light);
     }},
    {"rfl_surf_value", "(Level 4) Calculating surface reflectance values (File ",
     [](Level4Run& r) {
         const level4::LightSource light{r.Instrument, r.level3a_file_name};
         reflectancesurface(r.Instrument, r.products, r.file, &light);
     }},
    {"rsr_surf_value", "(Level 4) Calculating surface remote sensing reflectance values (File ",
     [](Level4Run& r) {
         const level4::LightSource light{r.Instrument, r.level3a_file_name};
         r.products = remotesensingreflectancesurface(r.products, r.file, &light);
     }},
    {nullptr, nullptr, chlorophyllEstimates, anyChlorophyll},
    {"water_prop_value", "(Level 4) Calculating water properties (File ",
     [](Level4Run& r) { r.products = waterproperties(r.Instrument, r.products, r.file); }},
    {"rsr_prof_value", "(Level 4) Calculating remote sensing reflectance profile values (File ",
     [](Level4Run& r) { remotesensingreflectanceprofile(r.Instrument, r.file); }},
    {"rfl_prof_value", "(Level 4) Calculating reflectance profile values (File ",
     [](Level4Run& r) { reflectanceprofile(r.Instrument, r.file); }},
    {"par_value", "(Level 4) Calculating photosynthetically available radiation values (File ",
     [](Level4Run& r) { photosyntheticradiation(r.Instrument, r.products, r.file); }},
    {"energy_flux_value", "(Level 4) Calculating vertical energy fluxes (File ",
     [](Level4Run& r) { energyflux(r.Instrument, r.file); }},
    {"scattering_value", "(Level 4) Calculating scattering values (File ",
     [](Level4Run& r) { waterscattering(r.Instrument, r.products, r.file); }, flagSet, ") "},
};

bool anyProductAsked(const Value& Options) {
    return std::any_of(std::begin(kProducts), std::end(kProducts),
                       [&](const Level4Product& p) { return p.asked(Options, p.option); });
}

// The product groups written into the Level 4 file so far.
std::size_t productGroups(const hdf4::File& file) {
    const hdf4::Result<std::vector<levelfile::OpenGroup>> groups =
        levelfile::openGroups(file.id(), levelfile::isProductGroup, levelfile::OnFailure::CarryOn);
    return groups ? groups->size() : 0;
}

// How many records the instrument tables hold at most, as the reason no product was made.
std::string recordsText(const Value& Instrument) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < Instrument.numel(); ++i)
        for (const std::string& table : Instrument.field("vdataNames", i).cellTexts()) {
            const Value& data = Instrument.field(table + "_data", i);
            if (!data.isEmpty()) most = std::max(most, data.rows());
        }
    return "its instrument tables hold " +
           (most == 0 ? std::string("no record")
                      : "at most " + std::to_string(most) + (most == 1 ? " record" : " records"));
}

LevelStepResult failed(LevelStepResult r) {
    r.error = 1;
    return r;
}

}  // namespace

LevelStepResult masterlevel4(const std::string& level3a_file_name, const std::string& directory,
                             const Value& Options) {
    StepFiles files("masterlevel4", level3a_file_name, directory);
    return masterlevel4(files, Options);
}

LevelStepResult masterlevel4(StepFiles& files, const Value& Options) {
    const std::string& level3a_file_name = files.inputName();
    const std::string& directory = files.inputFolder();
    LevelStepResult result;
    const fs::path level3a_file_path = fs::path(directory) / level3a_file_name;
    const StoredParameters parameters = loadParameters();

    std::string why;
    std::optional<hdf4::File> level3a = hdf4::openLevelFile(directory, level3a_file_name, why);
    if (!level3a) {
        printLine("MasterLevel4: Unable to open HDF file " + level3a_file_name + ": " + why);
        return failed(result);
    }
    printLine("(Level 4) Reading HDF File: " + level3a_file_name);
    if (!checkProcessingLevel("MasterLevel4", level3a_file_path, "3a")) return failed(result);
    const Value Instrument = readInstruments(*level3a, level3a_file_name);
    kReadErrors.check(level3a->commit());
    level3a.reset();
    // Without an instrument no Level 4 file can be made: the file failed, as in Level 3a.
    if (Instrument.isEmpty()) {
        printLine(
            "Invalid instrument for level 4 or incorrect level 3a parameters to enable level 4 "
            "data processing of file: " +
            level3a_file_name);
        return failed(result);
    }
    // The Level 3a file's attributes carry on into the Level 4 file; what cannot be read is not.
    Attributes attributes =
        levelfile::readFileAttributes(level3a_file_path, levelfile::OnFailure::CarryOn).valueOr({});

    const std::string level4_file_name = levelfile::outputName(level3a_file_name, "4");

    const std::string& level4_directory = files.outputFolder();
    if (!files.readyToWrite()) return failed(result);
    result.fileName = Value(level4_file_name);
    result.directory = Value(level4_directory);

    hdf4::Result<hdf4::File> created =
        hdf4::File::create(fs::path(level4_directory) / level4_file_name);
    if (!created) {
        printLine("MasterLevel4: " + created.status().message());
        return failed(result);
    }
    hdf4::File& level4 = *created;

    setAttribute(attributes, "PROCESSING_LEVEL", Value("4"));
    setAttribute(attributes, "FILE_CREATION_TIME",
                 Value(platform::runtime::dateText(platform::runtime::creationClock())));
    for (const char* global : kRecordedNumbers)
        setAttribute(attributes, global, asText(parameters.at(global)));
    const Value& et = parameters.at(kSolarSpectrum);
    setAttribute(attributes, "ET_SOLAR_SPECTRUM",
                 Value(et.isText() && et.text() == "09" ? "Thuillier" : "Neckel & Labs"));
    setAttribute(attributes, "WATER_MEDIUM", getGlobal("WATER_MEDIUM"));
    // The distance belongs to the instruments of this file, as the Level 2s step took it from
    // the sensor table, and not to whatever step ran last in this process: a Level 4 file made
    // in a later run than its Level 2s file holds what one made in the same run does.
    if (const std::optional<Value> distance = sensorSurfaceDistance("LU"))
        platform::runtime::setGlobal("LS_DIST_SURF", *distance);
    setAttribute(attributes, "LS_DISTANCE_SURF", asText(getGlobal("LS_DIST_SURF")));
    if (hdf4::Status s = level4.setFileAttributes(attributes); !s) {
        printLine("MasterLevel4: " + s.message());
        return failed(result);
    }
    // The surface table's header: what the file holds (the library stores no empty value).
    std::vector<Value> header_attribute_names, header_attribute_values;
    for (const auto& [name, value] : attributes)
        if (hdf4::canBeAttribute(value)) {
            header_attribute_names.emplace_back(name);
            header_attribute_values.push_back(value);
        }

    Level4Run run{Instrument, Options, level3a_file_name, level4};
    if (!runProducts(kProducts, run)) {
        result.error = run.error != 0;
        if (hdf4::Status s = level4.commit(); !s) printLine("MasterLevel4: " + s.message());
        return result;
    }
    // Products asked for that none could be made of: the Level 4 file holds its attributes alone.
    const bool noProduct = anyProductAsked(Options) && productGroups(level4) == 0;
    if (hdf4::Status s = level4.commit(); !s) {
        printLine("MasterLevel4: " + s.message());
        return failed(result);
    }
    // The Level 4 file is complete: a failed run left the input where it was.
    files.written();

    const std::string level4_ascii_file_name =
        (level3a_file_name.size() > 8 ? level3a_file_name.substr(0, level3a_file_name.size() - 8)
                                      : std::string()) +
        "_SRF_L4.dat";
    result.unwrittenOutputs += !surface_l4_write_ascii(
        level4_directory, level4_ascii_file_name, Instrument, run.products,
        Value::cellRow(header_attribute_names), Value::cellRow(header_attribute_values));
    result.unwrittenOutputs += asciidataextraction(level4_directory, {level4_file_name});
    if (noProduct) {
        printLine("MasterLevel4: " + level4_file_name + ": none of the products asked for could " +
                  "be made from " + level3a_file_name + " (" + recordsText(Instrument) +
                  "); the file holds its attributes alone");
        ++result.unwrittenOutputs;
    }
    printLine("MasterLevel4: Level 4 processing complete");
    return result;
}

namespace {

std::string textArgument(const Value& v) {
    return levelStepText(v, "kelvara:level4:argument", "masterlevel4");
}

void registerMasterLevel4() {
    platform::runtime::registerEntryPoint({
        "masterlevel4",
        [](int, const Args& args) -> Results {
            if (args.size() < 1) platform::runtime::undefinedError("level3a_file_name");
            if (args.size() < 2) platform::runtime::undefinedError("directory");
            if (args.size() < 3) platform::runtime::undefinedError("Options");
            LevelStepResult r = masterlevel4(textArgument(args[0]), textArgument(args[1]), args[2]);
            platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
            return {Value(r.error), r.fileName, r.directory};
        },
        3,
        3,
    });
    platform::runtime::registerLocalFunction(
        "masterlevel4",
        {"localReadVdata",
         [](int, const Args& a) -> Results {
             if (a.size() < 1) platform::runtime::undefinedError("idVdata");
             if (a.size() < 2) platform::runtime::undefinedError("vdata_name");
             const auto vs = hdf4::idFromNumber<hdf4::VdataId>(a[0].scalarValue());
             LocalReadVdataResult r = localReadVdata(
                 kReadErrors.take(levelfile::readTable(hdf4::fileOf(vs), vs, level3aRead())),
                 textArgument(a[1]));
             return {r.depth, r.timetag2, r.datetag, r.data, r.wavelengths};
         },
         2, 5, "masterlevel4/localReadVdata", 352});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void masterlevel4() {
    registerMasterLevel4();
}
}  // namespace entries

}  // namespace kelvara
