/*
 * Builds one HDF4 file from header tags and a set of instruments. The file object is created,
 * given its attributes, filled by level1b2vgroup one instrument after another and then committed,
 * while a single status carries the first failure past the remaining steps. A failure is printed
 * and becomes the return value 1. The entry point unpacks the runtime's argument list and calls
 * the same function.
 */
#include "kelvara/level2/write2level2hdf.h"

#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "kelvara/level2/level1b2vgroup.h"
#include "kelvara/levelfile/logger_start.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::textOf;
using platform::runtime::Value;

double write2level2hdf(const std::string& level2_directory, const std::string& level2_file_name,
                       const Value& fulltagC, const Value& tagDatC,
                       const InstrumentSet& instruments, const std::string& loggerStart) {
    const InstrumentSet& s = instruments;
    printLine("(Level 2) Writing HDF File: " + level2_file_name);
    // The name is joined to the directory below, so it is checked before a file is created.
    if (!platform::runtime::isPlainName(level2_file_name)) {
        printLine("master_level1b_level2: cannot create file: " + level2_file_name);
        return 1;
    }
    // Declared outside the block so that it outlives the file object, which is destroyed before
    // the outcome is reported.
    hdf4::Status status;
    {
        // Written under a temporary name: the final name appears only for a complete file.
        hdf4::Result<hdf4::File> file =
            hdf4::File::create(std::filesystem::path(level2_directory) / level2_file_name);
        if (!file) {
            const bool started = file.status().routine() != "Vstart";
            printLine(std::string("master_level1b_level2: cannot ") +
                      (started ? "create" : "start") + " file: " + level2_file_name);
            return 1;
        }
        std::vector<std::pair<std::string, Value>> attributes;
        // Tags and values pair by position and fulltagC sets the count, so surplus entries in
        // tagDatC are not written.
        for (std::size_t i = 0; i < fulltagC.numel(); ++i)
            attributes.emplace_back(textOf(fulltagC.cellAt(i)), elementOrEmpty(tagDatC, i));
        attributes.emplace_back("PROCESSING_LEVEL", Value("2"));
        attributes.emplace_back(
            "FILE_CREATION_TIME",
            Value(platform::runtime::dateText(platform::runtime::creationClock())));
        if (!loggerStart.empty())
            attributes.emplace_back(levelfile::kLoggerStartAttribute, Value(loggerStart));
        status = file->setFileAttributes(attributes);
        // The status is tested before each instrument: a failure, also one from setFileAttributes,
        // skips the remaining vgroups and the commit.
        for (std::size_t j = 0; j < s.count() && status.ok(); ++j)
            status = level1b2vgroup(s, j, *file);
        if (status.ok()) status = file->commit();
    }
    if (!status.ok()) {
        printLine("master_level1b_level2: cannot write file: " + level2_file_name + " (" +
                  status.failedText() + ")");
        return 1;
    }
    return 0;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerWrite2Level2Hdf() {
    platform::runtime::registerEntryPoint({
        "write2level2hdf",
        [](int, const Args& args) -> Results {
            // Arguments 0 to 3 are directory, file name, tags and values; 4 to 11 are the
            // instrument lists, of which 9 is passed before 8. No loggerStart is passed, so files
            // written through this entry lack that attribute.
            platform::runtime::checkArgumentCount(args.size(), 12, 12);
            // SensorC, ExtC, UnitsC, DatC, Instrument_typeC, PosFrameC, ASensorC, ADatC.
            const InstrumentSet instruments = InstrumentSet::fromLists(
                {args[4], args[5], args[6], args[7], args[9], args[8], args[10], args[11]});
            return {Value(
                write2level2hdf(textOf(args[0]), textOf(args[1]), args[2], args[3], instruments))};
        },
        12,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void write2level2hdf() {
    registerWrite2Level2Hdf();
}
}  // namespace entries

}  // namespace kelvara
