// What the raw-file fuzz targets share: the runtime made ready, a scratch folder, and the two
// contexts they parse with, picked by the input's first byte: the simulator's logger context
// (long frame tags, as real files have them) or a small one with two-byte tags that the fuzzer
// finds on its own, with a binary and a text instrument.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "../tables_fixture.h"
#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace fuzz_support {

// For LLVMFuzzerInitialize: the decoders call some functions by name, so the entry-point table is
// filled; no window opens, and the console is silent unless FUZZ_VERBOSE is set (to see what a
// crashing input printed).
inline void prepareRuntime() {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    if (!std::getenv("FUZZ_VERBOSE")) platform::runtime::setPrintSink([](std::string_view) {});
    platform::runtime::setGlobal("GUI_ENABLE", 0.0);
    platform::runtime::setGlobal("DYNAMIC_FILES", 0.0);
}

// The folder of this process's fuzz target for its files, named after `name` on the first call
// (a target has one), and removed when the process ends normally.
inline std::filesystem::path scratchFolder(const std::string& name) {
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder{std::filesystem::temp_directory_path() /
                               ("kelvara_fuzz_" + name + "_" + std::to_string(::getpid()))};
    std::filesystem::create_directories(folder.path);
    return folder.path;
}

inline kelvara::InstrumentContext simulatorContext() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kelvara_fuzz_context_" + std::to_string(::getpid()));
    const sim::Context context = sim::loggerContext();
    sim::writeContext(context, folder);
    auto t = kelvara::read_qnt_calfiles(folder.string(), context.name + ".cfs");
    std::filesystem::remove_all(folder);
    return t;
}

inline kelvara::InstrumentContext smallContext() {
    using level1a_test::Def;
    return level1a_test::tables({Def{"B.cal",
                                     "Reference",
                                     "AB",
                                     {"INSTRUMENT", "V", "W"},
                                     {"2", "2", "1"},
                                     {"AS", "BU", "AI"},
                                     {}},
                                 Def{"T.tdf",
                                     "Meter",
                                     "$X",
                                     {"$X", "A", "B", "Terminator"},
                                     {"2", "1", "1", "2"},
                                     {"AS", "AF", "BU", "AS"},
                                     {"", "','", "','", ""}}});
}

// The context the input's first byte picks.
inline const kelvara::InstrumentContext& contextFor(std::uint8_t first) {
    static const kelvara::InstrumentContext logger = simulatorContext();
    static const kelvara::InstrumentContext small = smallContext();
    return (first & 1) ? small : logger;
}

}  // namespace fuzz_support
