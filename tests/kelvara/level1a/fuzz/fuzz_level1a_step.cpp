// Arbitrary bytes as a raw telemetry file, taken through the whole Level 1a step, the first byte
// picking the context (fuzz_support.h) and the workers. Whatever the bytes, the step either
// writes a Level 1a file that reads back, or reports an error and leaves no file; the raw file
// stays as it was, and no temporary file is left beside it.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/levelfile/get_level1a_data.h"
#include "platform/runtime/workers.h"

namespace {

void mustHold(bool ok) {
    if (!ok) __builtin_trap();
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path folder = fuzz_support::scratchFolder("level1a_step");
    if (size < 1) return 0;
    const auto& context = fuzz_support::contextFor(data[0]);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(folder / "fuzz.raw", std::ios::binary);
        out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    platform::runtime::setWorkerCount((data[0] & 2) ? 3 : 1);
    const auto result = kelvara::master_level1_level1a("fuzz.raw", folder.string(), context,
                                                       [] { return std::time_t{1700000000}; });
    platform::runtime::setWorkerCount(0);
    mustHold(contents(folder / "fuzz.raw") == raw);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    if (result.error) {
        mustHold(files == 1);
        return 0;
    }
    mustHold(files == 2 && fs::exists(folder / "fuzz_L1a.hdf"));
    mustHold(kelvara::get_level1a_data(folder.string() + "/", "fuzz_L1a.hdf").status != -1);
    return 0;
}
