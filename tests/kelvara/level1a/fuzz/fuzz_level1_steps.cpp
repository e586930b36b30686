// Arbitrary bytes as a raw telemetry file, taken through the Level 1a step and, when that writes
// a file, the Level 1b step; the first byte picks the context (fuzz_support.h) and the workers.
// Whatever the bytes, each step either writes its level file, which reads back, or reports an
// error and leaves none; its input stays as it was, no temporary file is left beside it, and no
// file stays open in the library.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/level1b/registration.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/workers.h"
#include "tests/fuzz_values.h"

namespace {

namespace fs = std::filesystem;

using fuzz_values::mustHold;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t fileCount(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

std::time_t fixedMoment() {
    return 1700000000;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareRuntime();
    kelvara::registerLevel1b();
    kelvara::setLevel1bClock(fixedMoment);
    platform::runtime::setGlobal("AUTODARK", "CAL");
    platform::runtime::setGlobal("DARK_BINS", 5.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = fuzz_support::scratchFolder("level1_steps");
    if (size < 1) return 0;
    const auto& context = fuzz_support::contextFor(data[0]);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(folder / "fuzz.raw", std::ios::binary);
        out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    platform::runtime::setWorkerCount((data[0] & 2) ? 3 : 1);
    const auto level1a =
        kelvara::master_level1_level1a("fuzz.raw", folder.string(), context, fixedMoment);
    mustHold(contents(folder / "fuzz.raw") == raw);
    mustHold(kelvara::hdf4::openIdentifierCount() == 0);
    if (level1a.error) {
        mustHold(fileCount(folder) == 1);
        platform::runtime::setWorkerCount(0);
        return 0;
    }
    mustHold(fileCount(folder) == 2 && fs::exists(folder / "fuzz_L1a.hdf"));
    mustHold(kelvara::get_level1a_data(folder.string() + "/", "fuzz_L1a.hdf").status != -1);
    mustHold(kelvara::hdf4::openIdentifierCount() == 0);

    const std::string level1aFile = contents(folder / "fuzz_L1a.hdf");
    const auto level1b = kelvara::master_level1a_level1b("fuzz_L1a.hdf", folder.string());
    platform::runtime::setWorkerCount(0);
    mustHold(contents(folder / "fuzz_L1a.hdf") == level1aFile);
    mustHold(kelvara::hdf4::openIdentifierCount() == 0);
    if (level1b.error != 0) {
        mustHold(fileCount(folder) == 2);
        return 0;
    }
    mustHold(fileCount(folder) == 3 && fs::exists(folder / "fuzz_L1b.hdf"));
    mustHold(kelvara::get_level1b_data(folder.string() + "/", "fuzz_L1b.hdf").error == 0);
    mustHold(kelvara::hdf4::openIdentifierCount() == 0);
    return 0;
}
