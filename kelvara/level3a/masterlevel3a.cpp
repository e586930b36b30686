/*
 * Runs the Level 3a step on one Level 2s file: it reads the merged instruments' tables into a
 * record, bins them in place and writes the HDF and ASCII outputs and, if switched on, the SeaBASS
 * ones. Reading also collects candidates for the depth grid and the time base, and the step stops
 * when neither turns up. Channel plan, matching and binning then work on the same record and must
 * run in that order. A failed check up to the HDF write gives an error result; tables without bins
 * and unwritten text files are only counted. The last part registers the step under its name.
 */
#include "kelvara/level3a/masterlevel3a.h"

#include <filesystem>
#include <optional>

#include "kelvara/level3a/binning_pass.h"
#include "kelvara/level3a/level3a_record.h"
#include "kelvara/level3a/localReadVdata.h"
#include "kelvara/level3a/writelevel3a_ascii_files.h"
#include "kelvara/level3a/writelevel3a_hdf.h"
#include "kelvara/level3a/writelevel3a_seabass_files.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::Value;
using namespace level3a;

namespace {

// A failed library call raises the message naming the file and the routine.
const levelfile::StepErrors hdfErrors{};

LevelStepResult failed() {
    LevelStepResult r;
    r.error = 1;
    return r;
}

// "_" and the second token of a two-token name; "_" and the whole name of a one-token name that
// holds "cast"; else nothing.
std::string castType(const std::vector<std::string>& tokens, const std::string& name) {
    if (tokens.size() == 2) return "_" + tokens[1];
    if (tokens.size() == 1 && name.find("cast") != std::string::npos) return "_" + name;
    return {};
}

// Keeps the best depth grid and time base seen so far while tables are offered in file order.
// ED_downcast and ES take precedence wherever they stand in the file; the other names only fill a
// place that is still empty.
struct Candidates {
    Value master_depth_downcast;
    Value master_time;

    // Also used by `readGroups` to decide which tables must have a Depth field, so a name added
    // here becomes subject to that check as well.
    static bool givesDepthGrid(const std::string& text) {
        return text == "ED_downcast" || text == "LU_downcast" || text == "EU_downcast" ||
               text == "T_downcast";
    }

    void offer(const Table& t, const std::string& text) {
        // Replaces whatever grid is held, so an LU_downcast read earlier gives way, and of several
        // ED_downcast tables the last one counts.
        if (text == "ED_downcast") {
            master_depth_downcast = t.depth;
        } else if (givesDepthGrid(text)) {
            if (master_depth_downcast.isEmpty()) master_depth_downcast = t.depth;
        } else if (text == "ES") {
            // Example: LU read first sets the time base, ES then replaces it, and an ED read after
            // that changes nothing because the base is no longer empty.
            master_time = generateserialdate(t.timetag2, t.datetag);
        } else if (text == "ED" || text == "LS" || text == "LU" || text == "LT") {
            if (master_time.isEmpty()) master_time = generateserialdate(t.timetag2, t.datetag);
        }
    }
};

std::string mergedGroupNames() {
    std::string names;
    for (const levelfile::LevelGroup& g : levelfile::kLevelGroups)
        if (g.merged) names += (names.empty() ? "" : ", ") + std::string(g.name);
    return names;
}

// "its groups are A, B", or that it has none.
std::string groupsText(const std::vector<std::string>& groups) {
    if (groups.empty()) return "it has no group at all";
    std::string list;
    for (const std::string& g : groups) list += (list.empty() ? "" : ", ") + g;
    return (groups.size() == 1 ? "its one group is " : "its groups are ") + list;
}

// Reads the accepted groups and their tables; nullopt after the console line when none is, or
// when a table lacks a field it must have.
std::optional<std::vector<Instrument>> readGroups(const hdf4::File& file, const std::string& name,
                                                  Candidates& candidates) {
    std::vector<Instrument> instruments;
    std::vector<std::string> others;  // the groups that are no merged instrument's
    // Only tables are read; a wide table's continuation parts come with its head.
    const std::vector<levelfile::Group> groups = hdfErrors.take(levelfile::listGroups(
        file.id(),
        {.wanted = [](const std::string& group) { return levelfile::isMergedGroup(group); },
         .others = true,
         .tables = true}));
    // Groups that are not wanted are kept by name only, for the message printed when no merged
    // instrument is found.
    for (const levelfile::Group& listed : groups) {
        const std::string& group = listed.name;
        if (!listed.wanted) {
            others.push_back(group);
            continue;
        }
        Instrument instrument;
        instrument.vgroup_name = group;
        for (const levelfile::TableHead& head : listed.tables) {
            const std::string& vdata_name = head.name;
            // The stage text names the table and its group, so that a failure while reading can be
            // traced to them.
            LocalReadVdataResult read = platform::runtime::inStage(
                "reading table " + vdata_name + " of group " + group, [&] {
                    return localReadVdata(
                        hdfErrors.take(levelfile::readTable(file.id(), head.ref)));
                });
            Table t;
            t.datetag = std::move(read.data_datetag);
            t.timetag2 = std::move(read.data_timetag2);
            t.depth = std::move(read.depth);
            t.data = std::move(read.data);
            t.fields = std::move(read.field_list);
            t.units = std::move(read.units);
            t.vdata_name = vdata_name;
            const std::vector<std::string> tokens = strread(t.vdata_name, "_");
            t.cast_type = castType(tokens, t.vdata_name);
            // "ED_downcast" is put together again as "ED_downcast" and "ES" stays "ES". A
            // one-token name such as "downcast" becomes "downcast_downcast", which is no
            // candidate. The comparisons are case-sensitive.
            const std::string text = (tokens.empty() ? std::string() : tokens[0]) + t.cast_type;
            // A profiler's down-cast holds the depths it was merged on: without them it gives
            // no depth grid, and the file is damaged.
            if (Candidates::givesDepthGrid(text) &&
                platform::runtime::upper(t.fields).find("DEPTH") == std::string::npos) {
                printLine("MasterLevel3a: " + name + ": table " + t.vdata_name + " of group " +
                          group + " has no Depth field; the file is not processed");
                // One such table ends the whole file, even when another table could have given the
                // grid.
                return std::nullopt;
            }
            // The offer must come before the move on the next line, which takes the depth and tag
            // columns out of `t`.
            candidates.offer(t, text);
            instrument.tables.push_back(std::move(t));
        }
        instruments.push_back(std::move(instrument));
    }
    // An accepted group is added even when it has no tables, so an empty list means that no group
    // was accepted.
    if (instruments.empty()) {
        printLine(
            "Invalid instrument for level 3a or incorrect level 2s parameters to enable "
            "level 3a data processing of file: " +
            name + ": it holds no group of a merged instrument (" + mergedGroupNames() + "); " +
            groupsText(others));
        return std::nullopt;
    }
    return instruments;
}

// Names each table that binning left without a bin, and why; gives their number.
std::size_t reportTablesWithoutBins(const std::vector<Instrument>& instruments,
                                    const std::string& name) {
    std::size_t n = 0;
    for (const Instrument& instrument : instruments)
        for (const Table& t : instrument.tables) {
            // Tables left out were already named on the console during binning and are not counted
            // here; an empty `noBin` means there is nothing to report.
            if (t.leftOut || t.noBin.empty()) continue;
            printLine("MasterLevel3a: " + name + ": " + instrument.vgroup_name + " " +
                      t.vdata_name + " forms no bin (" + t.noBin +
                      "); it is missing from the Level 3a file");
            ++n;
        }
    return n;
}

// Meaningful only after `binTables`, which empties the data of tables without bins; before that,
// the data as read would count as binned.
bool anyTableBinned(const std::vector<Instrument>& instruments) {
    for (const Instrument& instrument : instruments)
        for (const Table& t : instrument.tables)
            if (!t.data.isEmpty()) return true;
    return false;
}

// The file attributes of the Level 2s file, in their stored order.
FileAttributes readAttributes(const fs::path& path) {
    return hdfErrors.take(levelfile::readFileAttributes(path, levelfile::OnFailure::CarryOn));
}

}  // namespace

LevelStepResult masterlevel3a(const std::string& level2s_file_name, const std::string& directory) {
    StepFiles files("masterlevel3a", level2s_file_name, directory);
    return masterlevel3a(files);
}

LevelStepResult masterlevel3a(StepFiles& files) {
    const std::string& level2s_file_name = files.inputName();
    const std::string& directory = files.inputFolder();
    const fs::path level2s_file_path = fs::path(directory) / level2s_file_name;
    std::string why;
    std::optional<hdf4::File> file = hdf4::openLevelFile(directory, level2s_file_name, why);
    if (!file) {
        printLine("Error: MasterLevel3a.zs: Unable to open HDF file " + level2s_file_name + ": " +
                  why);
        return failed();
    }
    printLine("(Level 3a) Reading HDF File: " + level2s_file_name);
    if (!checkProcessingLevel("Error: MasterLevel3a.zs", level2s_file_path, "2s")) return failed();
    Candidates candidates;
    std::optional<std::vector<Instrument>> instruments =
        readGroups(*file, level2s_file_name, candidates);
    // The handle is given up before the result is looked at, so a refused file is let go too. The
    // attributes are read later by path and do not need it.
    hdfErrors.check(file->commit());
    file.reset();
    if (!instruments) return failed();

    MasterCoordinates master;
    master.master_depth_downcast = candidates.master_depth_downcast;
    master.master_time = candidates.master_time;
    // A depth grid decides the bin type even when a time base was found as well. Both are still
    // passed on, because tables that are not down-casts are binned on time.
    if (!master.master_depth_downcast.isEmpty())
        master.binType = "Pressure";
    else if (!master.master_time.isEmpty())
        master.binType = "Time";
    else {
        printLine("MasterLevel3a: " + level2s_file_name +
                  ": no down-cast table (ED, LU, EU or T) gives a depth grid and no ES, ED, LS, "
                  "LU or LT table a time base; the file is not processed");
        return failed();
    }
    platform::runtime::print("MasterLevel3a: Master coordinates are " + master.binType + "\r\n");

    // The plan is built from the channels as read. Matching then cuts the radiance channels and
    // records in the plan those it kept, and binning puts irradiance on exactly these; binning
    // first would leave it without target wavelengths.
    ChannelPlan plan = channelPlan(*instruments);
    const FileAttributes attributes = readAttributes(level2s_file_path);
    matchRadianceChannels(*instruments, plan);
    binTables(*instruments, plan, master);
    // A table that forms no bin is a product the Level 3a file lacks; a file in which none does
    // would hold nothing to process further.
    const std::size_t unbinned = reportTablesWithoutBins(*instruments, level2s_file_name);
    // Losing some tables still gives a product, but losing all of them ends the step before an
    // output is begun.
    if (!anyTableBinned(*instruments)) {
        printLine("MasterLevel3a: " + level2s_file_name +
                  ": no table forms a bin; no Level 3a file is written");
        return failed();
    }
    platform::runtime::print("MasterLevel3a: Writing Level 3a HDF file\r\n");

    const std::string level3a_file_name = levelfile::outputStem(level2s_file_name);
    const std::string level3a_hdf_file_name = levelfile::outputName(level2s_file_name, "3a");

    const std::string& level3a_directory = files.outputFolder();
    // Asked before the first output, so that a refusal ends the step with none of the writers
    // called.
    if (!files.readyToWrite()) return failed();
    // The HDF file comes first and is the one output whose failure ends the step; the text exports
    // after it only add to the count.
    if (!writelevel3a_hdf(level3a_directory, level3a_hdf_file_name, attributes, *instruments))
        return failed();
    std::vector<Value> names, values;
    // Splits the pairs into two parallel rows, as the text writers take them; name k belongs to
    // value k.
    for (const auto& [n, v] : attributes) {
        names.emplace_back(n);
        values.push_back(v);
    }
    const Value attribute_name = Value::cellRow(names), attribute_value = Value::cellRow(values);
    const Value& seabass = getGlobal("SEABASS_L3A");
    LevelStepResult r;
    // Two tables without bins and one text file not written give 3, so the caller learns of losses
    // in a step that otherwise succeeded.
    r.unwrittenOutputs = unbinned;
    // Only a single number equal to 1 switches the SeaBASS files on; an array or another number
    // leaves them off. The ASCII files do not depend on it.
    if (seabass.isNumberLike() && seabass.numel() == 1 && seabass.number(0) == 1)
        r.unwrittenOutputs += writelevel3a_seabass_files(
            level3a_directory, level3a_file_name, attribute_name, attribute_value, *instruments);
    r.unwrittenOutputs += writelevel3a_ascii_files(level3a_directory, level3a_file_name,
                                                   attribute_name, attribute_value, *instruments);
    // Every read of the input is done, and a failed write left it where it was.
    files.written();
    printLine("MasterLevel3a: Level 3a processing complete");
    r.fileName = Value(level3a_hdf_file_name);
    r.directory = Value(level3a_directory);
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

std::string textArgument(const Value& v) {
    return levelStepText(v, "kelvara:level3a:argument", "masterlevel3a");
}

// The step takes two texts, file name and folder, and gives three results: error, output name and
// output folder. The count of unwritten outputs is noted with the runtime instead of being
// returned.
void registerMasterLevel3a() {
    platform::runtime::registerEntryPoint({
        "masterlevel3a",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            LevelStepResult r = masterlevel3a(textArgument(args[0]), textArgument(args[1]));
            platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
            return {Value(r.error), r.fileName, r.directory};
        },
        2,
        3,
    });
    // Makes the field list splitter callable by itself, with one argument and four results in the
    // order depth, time tag, date tag, wavelengths. A missing depth is returned as a default
    // value, not as an empty text.
    platform::runtime::registerLocalFunction(
        "masterlevel3a", {"localExtractWavelengths",
                          [](int, const Args& a) -> Results {
                              platform::runtime::checkArgumentCount(a.size(), 1, 1);
                              const ExtractWavelengthsResult r =
                                  localExtractWavelengths(platform::runtime::textOf(a[0]));
                              return {r.depth.empty() ? Value() : Value(r.depth), Value(r.timetag2),
                                      Value(r.datetag), Value::row(r.waveLengths)};
                          },
                          1, 4, "masterlevel3a/localExtractWavelengths", 949});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Shares its name with the step but lives in `entries`; it only registers and processes no file.
void masterlevel3a() {
    registerMasterLevel3a();
}
}  // namespace entries

}  // namespace kelvara
