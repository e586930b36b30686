// kelvara-sim: writes synthetic instrument data for tests and the sample folder.
//
//   kelvara-sim context FOLDER [--name NAME] [--split-profiler] [--crlf]
//   kelvara-sim sample APPDATA RAWFOLDER [--split-profiler]
//   kelvara-sim survey APPDATA RAWFOLDER
//   kelvara-sim water APPDATA RAWFOLDER
//   kelvara-sim multicast APPDATA RAWFOLDER
#include <iostream>
#include <string>
#include <vector>

#include "platform/runtime/file_names.h"
#include "sim/context.h"
#include "sim/sample.h"

namespace {

// Returns the exit status as well as printing, so a caller can write `return usage()`. Status 2
// stands for a command line that was refused, 1 for a job that threw while it ran, and 0 for
// success.
int usage() {
    std::cerr << "usage: kelvara-sim context FOLDER [--name NAME] [--split-profiler] [--crlf]\n"
                 "       kelvara-sim sample APPDATA RAWFOLDER [--split-profiler]\n"
                 "       kelvara-sim survey APPDATA RAWFOLDER\n"
                 "       kelvara-sim water APPDATA RAWFOLDER\n"
                 "       kelvara-sim multicast APPDATA RAWFOLDER\n";
    return 2;
}

// A sample job: a context and a parameter set in a data folder, raw casts in a raw folder.
int writeSampleJob(const std::string& appdata, const std::string& rawFolder,
                   const sim::Sample& sample) {
    // A standard exception ends here as one line on stderr and status 1. The success line is
    // printed only after writeSample has returned, because it reports the number of raw files from
    // its result.
    try {
        const auto raws = sim::writeSample(appdata, rawFolder, sample);
        std::cout << "kelvara-sim: context " << sample.contextName << " and parameter set "
                  << sample.parameterSetName << " written under " << appdata << ", " << raws.size()
                  << " raw files in " << rawFolder << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvara-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// A multicast station: the sample's data folder with the multicast parameter set, one record.
int writeStationJob(const std::string& appdata, const std::string& rawFolder) {
    try {
        const std::string raw = sim::writeMulticastStation(appdata, rawFolder);
        std::cout << "kelvara-sim: parameter set SimMulticast written under " << appdata
                  << ", multicast record " << raw << " in " << rawFolder << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvara-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so args[0] is the subcommand and args[1] its first folder.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The count is tested before args[0] is read, so an empty command line is never indexed. A
    // subcommand with the wrong number of arguments matches none of these branches and falls
    // through: `sample A` reaches the context test below and gets the usage text.
    if ((args.size() == 3 || args.size() == 4) && args[0] == "sample") {
        sim::Sample sample;
        if (args.size() == 4) {
            if (args[3] != "--split-profiler") return usage();
            sample.splitProfilerHeads = true;
        }
        return writeSampleJob(args[1], args[2], sample);
    }
    if (args.size() == 3 && args[0] == "survey")
        return writeSampleJob(args[1], args[2], sim::surveySample());
    if (args.size() == 3 && args[0] == "water")
        return writeSampleJob(args[1], args[2], sim::waterSample());
    if (args.size() == 3 && args[0] == "multicast") return writeStationJob(args[1], args[2]);
    // Everything not handled above ends here: no arguments, an unknown subcommand, a known one
    // with a wrong count, or `context` without its folder. Past this line args[1] exists.
    if (args.size() < 2 || args[0] != "context") return usage();
    sim::ContextOptions options;
    sim::LineEnd lineEnd = sim::LineEnd::LF;
    // Options start at index 2, behind the subcommand and the folder, and may come in any order.
    // When one is repeated, the last --name wins.
    for (std::size_t i = 2; i < args.size(); ++i) {
        // The value is consumed by the ++i: with `context F --name A --crlf`, i is 2 here, the
        // name comes from args[3] and the loop goes on at 4. A --name in last place fails the
        // bound, matches no other branch and ends in the usage text.
        if (args[i] == "--name" && i + 1 < args.size())
            options.name = args[++i];
        else if (args[i] == "--split-profiler")
            options.splitProfilerHeads = true;
        else if (args[i] == "--crlf")
            lineEnd = sim::LineEnd::CRLF;
        else
            return usage();
    }
    // The name becomes part of a file name, "<name>.cfs", inside the folder, so it is tested
    // before anything is written. The default name passes through the same test.
    if (!platform::runtime::isPlainName(options.name)) {
        std::cerr << "kelvara-sim: the context name must be a plain file name\n";
        return 2;
    }
    try {
        sim::writeContext(sim::standardContext(options), args[1], lineEnd);
    } catch (const std::exception& e) {
        std::cerr << "kelvara-sim: " << e.what() << "\n";
        return 1;
    }
    std::cout << "kelvara-sim: context " << options.name << " written to " << args[1] << "\n";
    return 0;
}
