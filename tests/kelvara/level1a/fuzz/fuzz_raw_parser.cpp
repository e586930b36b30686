// Arbitrary bytes as a raw telemetry file for the raw-file parser, the first byte picking the
// context (fuzz_support.h). With a sound context nothing may be raised, whatever the bytes.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "kelvara/level1a/qnt_binary2ascii.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& context = fuzz_support::contextFor(data[0]);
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
