#include "kelvara/multicast/multicast_writer_inputs.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

MulticastWriterInputs MulticastWriterInputs::fromArgs(const Args& a) {
    // Every input is required; one not passed is undefined when read.
    if (a.size() < 19) platform::runtime::inputUndefined();
    return {a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9], a[10],
            a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18]};
}

namespace multicast_writer {

Value numericVector(const Value& v, const char* name) {
    if (v.isEmpty() || v.isNumberLike()) return v;
    platform::runtime::error(
        "kelvara:multicast:argument",
        std::string(name) + " must be a numeric vector, not " + std::string(v.className()));
}

std::string stopLine(const std::string& writer, const std::string& file, const std::string& why) {
    return writer + ": Unable to write " + file + ": " + why + "; the file is not written.";
}

std::string shortVector(const std::string& quantity, std::size_t values, std::size_t wavelengths) {
    return quantity + " holds " + std::to_string(values) + " values for " +
           std::to_string(wavelengths) + " wavelengths";
}

void registerWriter(const char* name, int line, WriterFunction writer) {
    const auto entry = [writer](int, const Args& a) -> Results {
        if (a.size() < 2) platform::runtime::inputUndefined();
        const int status = writer(platform::runtime::textOf(a[0]), platform::runtime::textOf(a[1]),
                                  MulticastWriterInputs::fromArgs(a), systemClock);
        // Also when no result is asked for: the caller's check of the last call.
        return {Value(static_cast<double>(status))};
    };
    platform::runtime::registerEntryPoint({name, entry, 19, 1, name, line});
}

}  // namespace multicast_writer

}  // namespace kelvara
