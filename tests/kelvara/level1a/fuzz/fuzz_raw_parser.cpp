// Arbitrary bytes as a raw telemetry file for the raw-file parser. The first byte picks the
// context: the simulator's logger context (long frame tags, as real files have them) or a small
// one with two-byte tags that the fuzzer finds on its own, with a binary and a text instrument.
// With a sound context nothing may be raised, whatever the bytes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "../tables_fixture.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "kelvara/level1a/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace {

kelvara::InstrumentContext simulatorContext() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kelvara_fuzz_raw_parser_" + std::to_string(::getpid()));
    const sim::Context context = sim::loggerContext();
    sim::writeContext(context, folder);
    auto t = kelvara::read_qnt_calfiles(folder.string(), context.name + ".cfs");
    std::filesystem::remove_all(folder);
    return t;
}

kelvara::InstrumentContext smallContext() {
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

}  // namespace

// The decoders call some functions by name: the entry-point table is filled once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    kelvara::registerLevel1a();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        platform::runtime::setPrintSink([](std::string_view) {});
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        return true;
    }();
    (void)silenced;
    static const kelvara::InstrumentContext logger = simulatorContext();
    static const kelvara::InstrumentContext small = smallContext();
    if (size < 1) return 0;
    const auto& context = (data[0] & 1) ? small : logger;
    const auto r =
        kelvara::qnt_binary2ascii_bytes(std::span(data + 1, size - 1), "fuzz.raw", context);
    if (r.status == -1) return 0;
    // Every decoded field of a binary instrument has one row per frame position kept, so the
    // frame numbers and the data of the Level 1a file line up.
    for (std::size_t i = 0; i < r.DatC.numel(); ++i) {
        const std::string file = r.CalFileNameC.cellAt(i).text();
        if (!file.ends_with(".cal")) continue;
        const std::size_t frames = r.frame_start_positions.cellAt(i).numel();
        const auto& fields = r.DatC.cellAt(i);
        for (std::size_t k = 0; fields.isCell() && k < fields.numel(); ++k) {
            const auto& f = fields.cellAt(k);
            if (!f.isEmpty() && f.rows() != frames) __builtin_trap();
        }
    }
    return 0;
}
