// Feeds arbitrary bytes to the context readers as a calibration file, a telemetry-definition file
// and the rows of a context file that names both. No input may crash them or make them throw.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelvara/calfiles/read_calfile.h"
#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/calfiles/read_tdfile.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace {

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        dir = std::filesystem::temp_directory_path() /
              ("kelvara_fuzz_definitions_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        platform::runtime::setPrintSink([](std::string_view) {});
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void write(const char* name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
    }
};

}  // namespace

// The decoders call some functions by name: the entry-point table is filled once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    const std::string text(reinterpret_cast<const char*>(data), size);
    scratch.write("f.cal", text);
    scratch.write("f.tdf", text);
    scratch.write("c.cfs",
                  "PressureTare\tIn Water\nWaterMedium\tsea water\n"
                  "CalFileName\tf.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n"
                  "CalFileName\tf.tdf\tGPS\tx\tx\tx\tB\n" +
                      text);
    const std::string folder = scratch.dir.string();
    kelvara::read_calfile(folder, "f.cal");
    kelvara::read_tdfile(folder, "f.tdf");
    kelvara::read_qnt_calfiles(folder, "c.cfs");
    return 0;
}
