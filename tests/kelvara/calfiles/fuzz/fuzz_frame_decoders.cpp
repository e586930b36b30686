// Arbitrary definitions and bytes for both frame decoders. The input's first bytes describe the
// fields (type, byte count, delimiter, role), the rest is the raw data. Only the specified error
// (a bad "\x" delimiter escape) may be raised.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/registration.h"
#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/levelfile/registration.h"
#include "kelvara/stdfuncs/registration.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

// The decoders call some functions by name: the entry-point table is filled once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvara::registerStdfuncs();
    kelvara::registerLevelfile();
    kelvara::registerCalfiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        platform::runtime::setPrintSink([](std::string_view) {});
        return true;
    }();
    (void)silenced;
    if (size < 2) return 0;
    static const char* const kTypes[] = {"BU", "BF", "BD", "AS", "AI", "AF", "bu", "XX"};
    static const char* const kDelimiters[] = {"",    ",",     "','",   "\\x2C",
                                              "'*'", "\\x0D", "\\xZZ", "\r\n"};
    static const char* const kNames[] = {"F", "F", "F", "Terminator", "DATETAG", "TIMETAG2"};
    const std::size_t nFields = 1 + data[0] % 16;
    const bool gps = data[1] & 1;
    std::size_t pos = 2;
    std::vector<std::string> names, bytes, delimiters, types;
    std::size_t recordLength = 0;
    bool timeTags = false;
    for (std::size_t k = 0; k < nFields && pos + 4 <= size; ++k, pos += 4) {
        types.emplace_back(kTypes[data[pos] % 8]);
        const unsigned width = data[pos + 1] % 12;
        bytes.push_back(data[pos + 1] >= 250 ? std::string() : std::to_string(width));
        recordLength += width;
        delimiters.emplace_back(kDelimiters[data[pos + 2] % 8]);
        names.emplace_back(kNames[data[pos + 3] % 6]);
        timeTags = timeTags || names.back() == "TIMETAG2";
    }
    const std::span<const std::uint8_t> raw(data + pos, size - pos);

    // Binary frames every record length, and one that starts past the end.
    std::vector<double> starts;
    const std::size_t step = recordLength > 0 ? recordLength : 1;
    for (std::size_t p = 0; p < raw.size() && starts.size() < 4096; p += step)
        starts.push_back(static_cast<double>(p + 1));
    starts.push_back(static_cast<double>(raw.size() + 3));
    kelvara::trans_dat(raw, starts, bytes, types, names.size(), recordLength);

    // Text frames end at each CR LF, as the raw-file parser finds them, plus one out of bounds.
    std::vector<double> frameStarts, frameEnds;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < raw.size() && frameStarts.size() < 4096; ++i) {
        if (raw[i] != 13 || raw[i + 1] != 10) continue;
        frameStarts.push_back(static_cast<double>(start + 1));
        frameEnds.push_back(static_cast<double>(i + 1 + (timeTags ? 8 : 1)));
        start = i + 2;
    }
    frameStarts.push_back(0);
    frameEnds.push_back(static_cast<double>(raw.size() + 9));
    try {
        kelvara::parsetdfframe(raw, frameStarts.size(), frameStarts, frameEnds,
                               gps ? "GPS" : "PROFILER", names, bytes, delimiters, types);
    } catch (const platform::runtime::RuntimeError& e) {
        if (e.message().find("hexadecimal") == std::string::npos &&
            e.message().find("byte counts") == std::string::npos)
            throw;
    }
    return 0;
}
